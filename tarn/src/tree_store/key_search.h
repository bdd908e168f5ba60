#pragma once

// Inline searches of page keys for the built-in unsigned key types, inside
// the one untyped tree code: the tree's comparison function tells the kind,
// and every other kind goes through that function.

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "tarn/detail/base/base.h"
#include "tarn/types.h"
#include "tarn/detail/tree_store/page_layout.h"

namespace tarn {

enum class KeyKind : std::uint8_t { Other, U32, U64 };

inline KeyKind key_kind(CompareFn compare, FixedWidth key_width) noexcept {
  if (compare == compare_fn<std::uint64_t> && key_width == 8) return KeyKind::U64;
  if (compare == compare_fn<std::uint32_t> && key_width == 4) return KeyKind::U32;
  return KeyKind::Other;
}

// compare(a, b), inline for the kinds handled here when both keys have the
// kind's width.
inline std::strong_ordering compare_keys(KeyKind kind, CompareFn compare, ByteSpan a, ByteSpan b) {
  if (kind == KeyKind::U64 && a.size() == 8 && b.size() == 8) return load_le<std::uint64_t>(a) <=> load_le<std::uint64_t>(b);
  if (kind == KeyKind::U32 && a.size() == 4 && b.size() == 4) return load_le<std::uint32_t>(a) <=> load_le<std::uint32_t>(b);
  return compare(a, b);
}

// (index, found): the first of `count` little-endian keys stored back to back
// at `keys` that is not below `query`, and whether it equals it.
template <class Int>
std::pair<std::size_t, bool> search_unsigned_keys(const std::byte* keys, std::size_t count, Int query) noexcept {
  std::size_t lo = 0;
  std::size_t hi = count;
  while (lo < hi) {
    const std::size_t mid = (lo & hi) + ((lo ^ hi) >> 1);
    const Int key = load_le_unchecked<Int>(keys + mid * sizeof(Int));
    if (query > key) {
      lo = mid + 1;
    } else if (query < key) {
      hi = mid;
    } else {
      return {mid, true};
    }
  }
  return {lo, false};
}

// The search above for a key kind handled inline; none for Other, for a
// query of the wrong width, or when the keys do not lie inside the page (the
// general path reports those).
inline std::optional<std::pair<std::size_t, bool>> search_keys_inline(KeyKind kind, ByteSpan page,
                                                                      std::size_t keys_start, std::size_t count,
                                                                      ByteSpan query) noexcept {
  const std::size_t width = kind == KeyKind::U64 ? 8 : kind == KeyKind::U32 ? 4 : 0;
  if (width == 0 || query.size() != width || keys_start > page.size() ||
      (page.size() - keys_start) / width < count) {
    return std::nullopt;
  }
  const std::byte* keys = page.data() + keys_start;
  if (kind == KeyKind::U64) return search_unsigned_keys<std::uint64_t>(keys, count, load_le<std::uint64_t>(query));
  return search_unsigned_keys<std::uint32_t>(keys, count, load_le<std::uint32_t>(query));
}

}  // namespace tarn
