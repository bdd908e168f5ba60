/*
 * Turns a page number into a byte range of the file, with its sums and products checked for
 * overflow. One leading page comes before region 0, and each region begins with its header.
 */
#include "tarn/detail/page_store/base.h"

#include "tarn/detail/base/base.h"

namespace tarn {

namespace {

constexpr std::string_view kWhat = "page address";

}  // namespace

std::uint64_t PageNumber::page_size_bytes(std::uint64_t page_size) const {
  ensure(page_order <= MAX_MAX_PAGE_ORDER, "assertion failed: page_order <= MAX_MAX_PAGE_ORDER");
  return checked_mul(page_size, std::uint64_t{1} << page_order, kWhat);
}

ByteRange PageNumber::address_range(std::uint64_t page_size, std::uint64_t region_size,
                                    std::uint64_t region_header_size) const {
  const std::uint64_t length = page_size_bytes(page_size);
  const std::uint64_t region_start = checked_add(page_size, checked_mul(region, region_size, kWhat), kWhat);
  // page_index counts blocks of the page's own order: with 4096-byte pages, index 3 of order 1
  // starts 3 * 8192 = 24576 bytes after the region header.
  const std::uint64_t start =
      checked_add(checked_add(region_start, region_header_size, kWhat), checked_mul(page_index, length, kWhat), kWhat);
  return ByteRange{start, checked_add(start, length, kWhat)};
}

}  // namespace tarn
