/*
 * Turns a page number into its size and its byte range in the flat store, failing on 64-bit
 * overflow so that a wrapped address is never returned.
 */
#include "tree_store/page_store/base.h"

#include "util/internal_error.h"

namespace tarn {

namespace {

std::uint64_t checked_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) fatal("internal error: page address overflows 64 bits");
  return out;
}

std::uint64_t checked_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) fatal("internal error: page address overflows 64 bits");
  return out;
}

}  // namespace

std::uint64_t PageNumber::page_size_bytes(std::uint64_t page_size) const {
  ensure(page_order <= MAX_MAX_PAGE_ORDER, "assertion failed: page_order <= MAX_MAX_PAGE_ORDER");
  return checked_mul(page_size, std::uint64_t{1} << page_order);
}

ByteRange PageNumber::address_range(std::uint64_t page_size, std::uint64_t region_size,
                                    std::uint64_t region_header_size) const {
  const std::uint64_t length = page_size_bytes(page_size);
  // The extra page_size skips one page before region 0. With page size 4096, region size 1048576
  // and header 4096, region 1, index 2, order 1 has length 8192 and starts at 1052672 + 4096 +
  // 16384 = 1073152.
  const std::uint64_t region_start = checked_add(page_size, checked_mul(region, region_size));
  const std::uint64_t start =
      checked_add(checked_add(region_start, region_header_size), checked_mul(page_index, length));
  return ByteRange{start, checked_add(start, length)};
}

}  // namespace tarn
