#pragma once

// The division of a database file into regions:
//
//   [0, page_size)                 super-header page (first 320 bytes used)
//   region 0, region 1, ...        num_full_regions full regions, then an
//                                  optional trailing region
//
// Each region is header_pages header pages (skipped by every offset
// computation) followed by its data pages: num_pages of the full region
// layout, or of the trailing layout for the last region. All sizes are
// computed in 64-bit unsigned arithmetic; an overflow is an InternalError.

#include <cstdint>
#include <optional>

namespace tarn {

// One region: `num_pages` data pages (at least 1) after `header_pages` header pages.
class RegionLayout {
 public:
  // REQUIRES: num_pages > 0 (else InternalError "assertion failed: num_pages > 0").
  RegionLayout(std::uint32_t num_pages, std::uint32_t header_pages, std::uint32_t page_size);

  std::uint32_t num_pages() const noexcept { return num_pages_; }
  std::uint32_t header_pages() const noexcept { return header_pages_; }
  std::uint32_t page_size() const noexcept { return page_size_; }

  // Bytes of the header pages.
  std::uint64_t header_bytes() const noexcept { return std::uint64_t{header_pages_} * page_size_; }
  // Bytes of the data pages.
  std::uint64_t usable_bytes() const noexcept { return std::uint64_t{num_pages_} * page_size_; }
  // Bytes of the whole region: (header_pages + num_pages) × page_size.
  std::uint64_t len() const noexcept { return header_bytes() + usable_bytes(); }

  friend bool operator==(const RegionLayout&, const RegionLayout&) = default;

 private:
  std::uint32_t num_pages_;
  std::uint32_t header_pages_;
  std::uint32_t page_size_;
};

class DatabaseLayout {
 public:
  // REQUIRES: a trailing layout has the full layout's header_pages and page_size.
  DatabaseLayout(std::uint32_t num_full_regions, RegionLayout full_region_layout,
                 std::optional<RegionLayout> trailing_region_layout);

  // The smallest layout whose data pages hold `desired_usable_bytes`, with
  // regions of `page_capacity` data pages. A request that fits one region's
  // capacity (even exactly) gives only a trailing region.
  // REQUIRES: desired_usable_bytes > 0, page_capacity > 0.
  static DatabaseLayout calculate(std::uint64_t desired_usable_bytes, std::uint32_t page_capacity,
                                  std::uint32_t region_header_pages, std::uint32_t page_size);

  // The layout covering a file of `file_len` bytes as far as whole regions
  // and pages go; a remainder too small for a trailing region is ignored.
  // REQUIRES: file_len >= page_size, region_max_data_pages > 0.
  static DatabaseLayout recalculate(std::uint64_t file_len, std::uint32_t region_header_pages,
                                    std::uint32_t region_max_data_pages, std::uint32_t page_size);

  std::uint32_t num_full_regions() const noexcept { return num_full_regions_; }
  const RegionLayout& full_region_layout() const noexcept { return full_region_layout_; }
  const std::optional<RegionLayout>& trailing_region_layout() const noexcept { return trailing_region_layout_; }

  std::uint32_t num_regions() const;
  // Layout of region i. REQUIRES: i < num_regions().
  const RegionLayout& region_layout(std::uint32_t region) const;
  // First byte of region i: page_size + i × full region length.
  std::uint64_t region_base_address(std::uint32_t region) const;
  // Bytes of a full region (R) and of a region's header pages (H).
  std::uint64_t full_region_size() const noexcept { return full_region_layout_.len(); }
  std::uint64_t region_header_size() const noexcept { return full_region_layout_.header_bytes(); }
  // Data bytes of all regions.
  std::uint64_t usable_bytes() const;
  // File length the layout describes: start of the last region plus its
  // length. REQUIRES: at least one region.
  std::uint64_t len() const;

  friend bool operator==(const DatabaseLayout&, const DatabaseLayout&) = default;

 private:
  std::uint32_t num_full_regions_;
  RegionLayout full_region_layout_;
  std::optional<RegionLayout> trailing_region_layout_;
};

}  // namespace tarn
