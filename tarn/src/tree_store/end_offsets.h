#pragma once

// Raw access to the u32 end-offset tables of leaf and branch pages, for the
// in-place editors: one bounds check by the caller, then plain loads and
// stores per slot.

#include <cstddef>
#include <cstdint>

#include "tarn/detail/tree_store/page_layout.h"

namespace tarn {

// Writes the end-offset table of `n` slots at `old_ends`, less slot `i`, to
// `new_ends` (the same buffer at most as far on, or another buffer): the
// ends before i are lowered by `before`, the ends after it by `after` and
// move down one slot. Slots are rewritten first to last, so each old slot is
// read before anything lands on it.
// REQUIRES: both tables lie inside their buffers (the caller checked).
inline void drop_end_slot(const std::byte* old_ends, std::byte* new_ends, std::size_t n, std::size_t i,
                          std::uint32_t before, std::uint32_t after) noexcept {
  using u32 = std::uint32_t;
  for (std::size_t j = 0; j < i; ++j) {
    store_le_unchecked<u32>(new_ends + 4 * j, load_le_unchecked<u32>(old_ends + 4 * j) - before);
  }
  for (std::size_t j = i; j + 1 < n; ++j) {
    store_le_unchecked<u32>(new_ends + 4 * j, load_le_unchecked<u32>(old_ends + 4 * (j + 1)) - after);
  }
}

}  // namespace tarn
