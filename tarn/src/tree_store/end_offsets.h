#pragma once

// Raw access to the u32 end-offset tables of leaf and branch pages, for the
// in-place editors: one bounds check by the caller, then plain loads and
// stores per slot.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarn {

inline std::uint32_t get_u32(const std::byte* at) noexcept {
  std::uint32_t value;
  std::memcpy(&value, at, 4);
  if constexpr (std::endian::native == std::endian::big) value = std::byteswap(value);
  return value;
}

inline void put_u32(std::byte* at, std::uint32_t value) noexcept {
  if constexpr (std::endian::native == std::endian::big) value = std::byteswap(value);
  std::memcpy(at, &value, 4);
}

// Writes the end-offset table of `n` slots at `old_ends`, less slot `i`, to
// `new_ends` (the same buffer at most as far on, or another buffer): the
// ends before i are lowered by `before`, the ends after it by `after` and
// move down one slot. Slots are rewritten first to last, so each old slot is
// read before anything lands on it.
// REQUIRES: both tables lie inside their buffers (the caller checked).
inline void drop_end_slot(const std::byte* old_ends, std::byte* new_ends, std::size_t n, std::size_t i,
                          std::uint32_t before, std::uint32_t after) noexcept {
  for (std::size_t j = 0; j < i; ++j) put_u32(new_ends + 4 * j, get_u32(old_ends + 4 * j) - before);
  for (std::size_t j = i; j + 1 < n; ++j) put_u32(new_ends + 4 * j, get_u32(old_ends + 4 * (j + 1)) - after);
}

}  // namespace tarn
