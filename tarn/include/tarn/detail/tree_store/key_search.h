#pragma once

// Inline searches of page keys for byte strings and the built-in unsigned
// key types, inside the one untyped tree code: the tree's comparison
// function tells the kind, and every other kind goes through that function.
// The page accessors search with these, inline in their headers.

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>

#include "tarn/detail/base/base.h"
#include "tarn/detail/tree_store/page_layout.h"
#include "tarn/types.h"

namespace tarn {

enum class KeyKind : std::uint8_t { Other, Bytes, U32, U64, U64U32U64 };

// The (u64, u32, u64) tuple key, decoded for an inline comparison: element
// by element, as its compare function orders it.
struct TripleKey {
  std::uint64_t first;
  std::uint32_t second;
  std::uint64_t third;
  friend auto operator<=>(const TripleKey&, const TripleKey&) = default;
};
inline constexpr std::size_t TRIPLE_WIDTH = 20;

inline TripleKey load_triple(const std::byte* bytes) noexcept {
  return {load_le_unchecked<std::uint64_t>(bytes), load_le_unchecked<std::uint32_t>(bytes + 8),
          load_le_unchecked<std::uint64_t>(bytes + 12)};
}

// compare_bytewise in place, eight bytes a step: the graph's index keys are
// byte strings that share their first eight bytes (the index's ids), and a
// memcmp call per probe showed in every index lookup.
[[gnu::always_inline]] inline std::strong_ordering order_bytes(const std::byte* a, std::size_t a_size,
                                                                const std::byte* b, std::size_t b_size) noexcept {
  const std::size_t common = a_size < b_size ? a_size : b_size;
  std::size_t i = 0;
  for (; common - i >= 8; i += 8) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) {
        x = std::byteswap(x);
        y = std::byteswap(y);
      }
      return x <=> y;
    }
  }
  for (; i < common; ++i) {
    if (a[i] != b[i]) return std::to_integer<std::uint8_t>(a[i]) <=> std::to_integer<std::uint8_t>(b[i]);
  }
  return a_size <=> b_size;
}

// Bytes: byte strings of any length in compare_bytewise order.
inline KeyKind key_kind(CompareFn compare, FixedWidth key_width) noexcept {
  if (compare == compare_fn<ByteSpan> && !key_width) return KeyKind::Bytes;
  if (compare == compare_fn<std::uint64_t> && key_width == 8) return KeyKind::U64;
  if (compare == compare_fn<std::uint32_t> && key_width == 4) return KeyKind::U32;
  if (compare == compare_fn<std::tuple<std::uint64_t, std::uint32_t, std::uint64_t>> && key_width == TRIPLE_WIDTH) {
    return KeyKind::U64U32U64;
  }
  return KeyKind::Other;
}

// compare(a, b), inline for the kinds handled here when both keys have the
// kind's width (any length for byte strings). Always inline: the merge
// calls it per pair, and a call there cost more than the compare.
[[gnu::always_inline]] inline std::strong_ordering compare_keys(KeyKind kind, CompareFn compare, ByteSpan a, ByteSpan b) {
  if (kind == KeyKind::Bytes) return order_bytes(a.data(), a.size(), b.data(), b.size());
  if (kind == KeyKind::U64 && a.size() == 8 && b.size() == 8) return load_le<std::uint64_t>(a) <=> load_le<std::uint64_t>(b);
  if (kind == KeyKind::U32 && a.size() == 4 && b.size() == 4) return load_le<std::uint32_t>(a) <=> load_le<std::uint32_t>(b);
  if (kind == KeyKind::U64U32U64 && a.size() == TRIPLE_WIDTH && b.size() == TRIPLE_WIDTH) {
    return load_triple(a.data()) <=> load_triple(b.data());
  }
  return compare(a, b);
}

// (index, found): the first of `count` ascending keys that is not below the
// query, and whether it equals it; `order_at(i)` orders the query against
// key i.
template <class OrderAt>
[[gnu::always_inline]] inline std::pair<std::size_t, bool> search_ordered(std::size_t count, OrderAt&& order_at) {
  std::size_t lo = 0;
  std::size_t hi = count;
  while (lo < hi) {
    // One fewer operation a probe than (lo & hi) + ((lo ^ hi) >> 1), the same midpoint.
    const std::size_t mid = lo + ((hi - lo) >> 1);
    const std::strong_ordering order = order_at(mid);
    if (order > 0) {
      lo = mid + 1;
    } else if (order < 0) {
      hi = mid;
    } else {
      return {mid, true};
    }
  }
  return {lo, false};
}

// No start: search_ordered_from then halves the whole range.
inline constexpr std::size_t NO_START = static_cast<std::size_t>(-1);

// search_ordered's answer, found by galloping out from key `from` (the
// answer of a near earlier query): a run of ascending queries takes a few
// probes each where it steps a key or two at a time. A `from` past the last
// key starts at the last.
template <class OrderAt>
[[gnu::always_inline]] inline std::pair<std::size_t, bool> search_ordered_from(std::size_t count, std::size_t from,
                                                                              OrderAt&& order_at) {
  if (from == NO_START) return search_ordered(count, order_at);
  if (count == 0) return {0, false};
  if (from >= count) from = count - 1;
  // Keys before lo are below the query, key hi (when there is one) above it.
  std::size_t lo = 0;
  std::size_t hi = count;
  const std::strong_ordering at_from = order_at(from);
  if (at_from == 0) return {from, true};
  if (at_from > 0) {
    lo = from + 1;
    for (std::size_t step = 1; step < count - from; step *= 2) {
      const std::strong_ordering order = order_at(from + step);
      if (order == 0) return {from + step, true};
      if (order < 0) {
        hi = from + step;
        break;
      }
      lo = from + step + 1;
    }
  } else {
    hi = from;
    for (std::size_t step = 1; step <= from; step *= 2) {
      const std::strong_ordering order = order_at(from - step);
      if (order == 0) return {from - step, true};
      if (order > 0) {
        lo = from - step + 1;
        break;
      }
      hi = from - step;
    }
  }
  const auto [index, found] = search_ordered(hi - lo, [&](std::size_t i) { return order_at(lo + i); });
  return {lo + index, found};
}

// The same over `count` little-endian keys stored back to back at `keys`.
template <class Int>
[[gnu::always_inline]] inline std::pair<std::size_t, bool> search_unsigned_keys(const std::byte* keys,
                                                                               std::size_t count, Int query,
                                                                               std::size_t from = NO_START) noexcept {
  return search_ordered_from(count, from,
                             [&](std::size_t i) { return query <=> load_le_unchecked<Int>(keys + i * sizeof(Int)); });
}

// The same over (u64, u32, u64) keys.
[[gnu::always_inline]] inline std::pair<std::size_t, bool> search_triple_keys(const std::byte* keys, std::size_t count,
                                                                             TripleKey query,
                                                                             std::size_t from = NO_START) noexcept {
  return search_ordered_from(count, from,
                             [&](std::size_t i) { return query <=> load_triple(keys + i * TRIPLE_WIDTH); });
}

// The search above for a fixed-width key kind handled inline, from `from`;
// none for Other and Bytes, for a query of the wrong width, or when the
// keys do not lie inside the page (the general path reports those).
[[gnu::always_inline]] inline std::optional<std::pair<std::size_t, bool>> search_keys_inline(
    KeyKind kind, ByteSpan page, std::size_t keys_start, std::size_t count, ByteSpan query,
    std::size_t from = NO_START) noexcept {
  const std::size_t width = kind == KeyKind::U64         ? 8
                            : kind == KeyKind::U32       ? 4
                            : kind == KeyKind::U64U32U64 ? TRIPLE_WIDTH
                                                         : 0;
  if (width == 0 || query.size() != width || keys_start > page.size() ||
      (page.size() - keys_start) / width < count) {
    return std::nullopt;
  }
  const std::byte* keys = page.data() + keys_start;
  if (kind == KeyKind::U64) return search_unsigned_keys<std::uint64_t>(keys, count, load_le<std::uint64_t>(query), from);
  if (kind == KeyKind::U64U32U64) return search_triple_keys(keys, count, load_triple(query.data()), from);
  return search_unsigned_keys<std::uint32_t>(keys, count, load_le<std::uint32_t>(query), from);
}

// Whether search_keys_inline handles the kind.
constexpr bool fixed_key_kind(KeyKind kind) noexcept {
  return kind == KeyKind::U64 || kind == KeyKind::U32 || kind == KeyKind::U64U32U64;
}

}  // namespace tarn
