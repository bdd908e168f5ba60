#pragma once

// Byte layout of B-tree pages. All integers are little-endian; offsets stored
// in a page are absolute (counted from the page's first byte).
//
// Leaf page, n pairs, key width kw or variable, value width vw or variable:
//
//   offset                 size      content
//   0                      1         page type, LEAF (1)
//   1                      1         reserved, written as 0
//   2                      2         n, pair count (at most MAX_PAIRS)
//   4                      4·n       key end offsets, u32 (variable keys only)
//   next                   4·n       value end offsets, u32 (variable values only)
//   K0                     keys      keys of pairs 0..n-1, back to back, in key order
//   V0 = end of last key   values    values of pairs 0..n-1, same order
//
//   K0 = 4 + 4·n (variable keys) + 4·n (variable values). Item i starts where
//   item i-1 ends (item 0 at the start of its area). The used length is the
//   end of the last value; bytes after it are free and never interpreted.
//
// Branch page, N separator keys, N + 1 children:
//
//   offset                 size      content
//   0                      1         page type, BRANCH (2)
//   1                      1         reserved, written as 0
//   2                      2         N, key count (at most MAX_PAIRS)
//   4                      4         reserved, written as 0
//   8                      16·(N+1)  child checksums, u128 (child i at 8 + 16·i)
//   16·N + 24              8·(N+1)   child page numbers, packed PageNumber
//   24·N + 32              4·N       key end offsets, u32 (variable keys only)
//   24·N + 32 (fixed) or   keys      separator keys 0..N-1, back to back
//   28·N + 32 (variable)
//
//   Child i holds keys greater than key i-1 and at most key i; child N has no
//   upper bound. The used length is the end of the last key.
//
// The reserved bytes lie below the used length, so the checksum covers them:
// builders write them as zeros so that equal contents always hash the same.

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "tarn/detail/base/base.h"

namespace tarn {

// Little-endian integers at a raw address, for the inline page walkers and
// editors, which bounds-check a whole area once before they touch it.
template <std::unsigned_integral T>
T load_le_unchecked(const std::byte* at) noexcept {
  T value;
  std::memcpy(&value, at, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) value = std::byteswap(value);
  return value;
}

template <std::unsigned_integral T>
void store_le_unchecked(std::byte* at, T value) noexcept {
  if constexpr (std::endian::native == std::endian::big) value = std::byteswap(value);
  std::memcpy(at, &value, sizeof(T));
}

inline constexpr std::uint8_t LEAF = 1;
inline constexpr std::uint8_t BRANCH = 2;

// Pair and key counts are 16-bit.
inline constexpr std::size_t MAX_PAIRS = 0xFFFF;

// Bytes of the page type, reserved byte and count that open every page.
inline constexpr std::size_t PAGE_HEADER_SIZE = 4;

// The width of every byte form of a key or value type, or none (variable).
using FixedWidth = std::optional<std::size_t>;

// Bytes that one pair adds to a leaf's end-offset arrays.
inline constexpr std::size_t leaf_offset_bytes_per_pair(FixedWidth key_width, FixedWidth value_width) noexcept {
  return (key_width ? 0 : 4) + (value_width ? 0 : 4);
}

// Where a leaf's keys start: after its header and end-offset arrays.
inline constexpr std::size_t leaf_keys_start(std::size_t num_pairs, FixedWidth key_width,
                                             FixedWidth value_width) noexcept {
  return PAGE_HEADER_SIZE + num_pairs * leaf_offset_bytes_per_pair(key_width, value_width);
}

// Where a leaf's value end offsets start: after the key end offsets, if any.
inline constexpr std::size_t leaf_value_ends_start(std::size_t num_pairs, FixedWidth key_width) noexcept {
  return PAGE_HEADER_SIZE + (key_width ? 0 : 4 * num_pairs);
}

// Used length of a leaf with `num_pairs` pairs holding `pair_bytes` key and value bytes.
inline constexpr std::size_t leaf_page_size(std::size_t num_pairs, std::size_t pair_bytes, FixedWidth key_width,
                                            FixedWidth value_width) noexcept {
  return PAGE_HEADER_SIZE + pair_bytes + num_pairs * leaf_offset_bytes_per_pair(key_width, value_width);
}

// Used length of a branch with `num_keys` keys holding `key_bytes` bytes.
inline constexpr std::size_t branch_page_size(std::size_t num_keys, std::size_t key_bytes,
                                              FixedWidth key_width) noexcept {
  return 32 + key_bytes + num_keys * (key_width ? 24 : 28);
}

// A byte range [start, end) within a page or buffer.
struct ItemRange {
  std::size_t start = 0;
  std::size_t end = 0;

  std::size_t size() const noexcept { return end - start; }
  friend bool operator==(const ItemRange&, const ItemRange&) = default;
};

// Equality assertion of the page code: a broken invariant reports both values.
template <class L, class R>
inline void ensure_eq(const L& left, const R& right, std::string_view what) {
  if (!(left == right)) [[unlikely]] {
    fatal(fmt::format("assertion `left == right` failed: {}\n  left: {}\n right: {}", what, left, right));
  }
}

}  // namespace tarn
