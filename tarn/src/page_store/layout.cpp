/*
 * Works out how a database file is divided: one leading page, then full regions of equal size,
 * then optionally a smaller trailing region. calculate starts from the space wanted and rounds up
 * to whole pages, while recalculate starts from an existing file length and rounds down. Addresses
 * and total sizes are derived from the resulting layout with checked arithmetic.
 */
#include "tarn/detail/page_store/layout.h"

#include <limits>

#include "tarn/detail/base/base.h"

namespace tarn {

namespace {

constexpr std::string_view kWhat = "database layout size";

std::uint32_t to_u32(std::uint64_t value) {
  ensure(value <= std::numeric_limits<std::uint32_t>::max(), "internal error: region count does not fit in 32 bits");
  return static_cast<std::uint32_t>(value);
}

// Adding b - 1 before dividing could overflow; testing the remainder cannot. For 8193 and 4096
// this gives 2 + 1 = 3.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

}  // namespace

RegionLayout::RegionLayout(std::uint32_t num_pages, std::uint32_t header_pages, std::uint32_t page_size)
    : num_pages_(num_pages), header_pages_(header_pages), page_size_(page_size) {
  ensure(num_pages > 0, "assertion failed: num_pages > 0");
}

DatabaseLayout::DatabaseLayout(std::uint32_t num_full_regions, RegionLayout full_region_layout,
                               std::optional<RegionLayout> trailing_region_layout)
    : num_full_regions_(num_full_regions),
      full_region_layout_(full_region_layout),
      trailing_region_layout_(trailing_region_layout) {
  if (trailing_region_layout_) {
    ensure(trailing_region_layout_->header_pages() == full_region_layout_.header_pages() &&
               trailing_region_layout_->page_size() == full_region_layout_.page_size(),
           "assertion failed: trailing region has the full region's header pages and page size");
  }
}

DatabaseLayout DatabaseLayout::calculate(std::uint64_t desired_usable_bytes, std::uint32_t page_capacity,
                                         std::uint32_t region_header_pages, std::uint32_t page_size) {
  ensure(desired_usable_bytes > 0, "assertion failed: desired_usable_bytes > 0");
  ensure(page_capacity > 0, "assertion failed: page_capacity > 0");
  ensure(page_size > 0, "assertion failed: page_size > 0");
  const RegionLayout full(page_capacity, region_header_pages, page_size);
  const std::uint64_t region_usable = full.usable_bytes();
  // An exact fit also lands here, so it becomes a trailing region with the full page count, not
  // one full region. Either way the layout has at least one region.
  if (desired_usable_bytes <= region_usable) {
    const auto pages = to_u32(ceil_div(desired_usable_bytes, page_size));
    return DatabaseLayout(0, full, RegionLayout(pages, region_header_pages, page_size));
  }
  const auto num_full_regions = to_u32(desired_usable_bytes / region_usable);
  // With 409600 usable bytes per region and 4096-byte pages, a request for 1000000 bytes gives 2
  // full regions and a remainder of 180800, which rounds up to 45 trailing pages.
  const std::uint64_t remainder = desired_usable_bytes % region_usable;
  std::optional<RegionLayout> trailing;
  if (remainder > 0) trailing = RegionLayout(to_u32(ceil_div(remainder, page_size)), region_header_pages, page_size);
  return DatabaseLayout(num_full_regions, full, trailing);
}

DatabaseLayout DatabaseLayout::recalculate(std::uint64_t file_len, std::uint32_t region_header_pages,
                                           std::uint32_t region_max_data_pages, std::uint32_t page_size) {
  const RegionLayout full(region_max_data_pages, region_header_pages, page_size);
  const std::uint64_t region_size = full.len();
  ensure(region_size > 0, "assertion failed: region_size > 0");
  // Guards the subtraction below, which would wrap for a file shorter than its leading page.
  ensure(file_len >= page_size, "assertion failed: file_len >= page_size");
  const std::uint64_t body = file_len - page_size;
  const auto num_full_regions = to_u32(body / region_size);
  const std::uint64_t remainder = body % region_size;
  std::optional<RegionLayout> trailing;
  // A trailing region needs its header pages and at least one data page.
  if (remainder >= (std::uint64_t{region_header_pages} + 1) * page_size) {
    // With 1 header page of 4096 bytes, a remainder of 10000 leaves 5904 bytes and thus 1 data
    // page. The last 1808 bytes are dropped, so len() can come out below file_len and callers that
    // need an exact match must compare the two.
    const std::uint64_t data_pages = (remainder - full.header_bytes()) / page_size;
    trailing = RegionLayout(to_u32(data_pages), region_header_pages, page_size);
  }
  return DatabaseLayout(num_full_regions, full, trailing);
}

std::uint32_t DatabaseLayout::num_regions() const {
  // The sum is made in 64 bits so that to_u32 sees an overflow instead of a count wrapped to zero.
  return trailing_region_layout_ ? to_u32(std::uint64_t{num_full_regions_} + 1) : num_full_regions_;
}

// Full regions come first, so the trailing region, if present, has the index num_full_regions_.
const RegionLayout& DatabaseLayout::region_layout(std::uint32_t region) const {
  if (region < num_full_regions_) return full_region_layout_;
  ensure(region == num_full_regions_ && trailing_region_layout_.has_value(),
         "assertion failed: region < num_regions");
  return *trailing_region_layout_;
}

// Region 0 starts right after the leading page. The full size also holds for the trailing region's
// base, as only full regions precede it; the index itself is not range-checked here.
std::uint64_t DatabaseLayout::region_base_address(std::uint32_t region) const {
  return checked_add(full_region_layout_.page_size(), checked_mul(region, full_region_size(), kWhat), kWhat);
}

std::uint64_t DatabaseLayout::usable_bytes() const {
  std::uint64_t total = checked_mul(num_full_regions_, full_region_layout_.usable_bytes(), kWhat);
  if (trailing_region_layout_) total = checked_add(total, trailing_region_layout_->usable_bytes(), kWhat);
  return total;
}

// The file ends where its last region ends. Without the check for zero regions, regions - 1 would
// wrap to the largest index.
std::uint64_t DatabaseLayout::len() const {
  const std::uint32_t regions = num_regions();
  ensure(regions > 0, "assertion failed: database layout has at least one region");
  const std::uint32_t last = regions - 1;
  return checked_add(region_base_address(last), region_layout(last).len(), kWhat);
}

}  // namespace tarn
