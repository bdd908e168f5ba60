#include "tarn/detail/tree_store/leaf_page.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <tuple>
#include <vector>

#include "tarn/detail/base/base.h"
#include "tarn/detail/tree_store/key_search.h"
#include "tree_store/end_offsets.h"

namespace tarn {

namespace {

constexpr std::size_t U32_LIMIT = 0xFFFFFFFF;

// The used length of a non-empty leaf of fixed-width keys and values of no
// fixed width: its last value end offset, read in place and checked to lie
// between the end of the keys and the end of the page.
[[gnu::always_inline]] inline std::size_t fixed_keys_used_length(ByteSpan page, std::size_t num_pairs,
                                                                 std::size_t key_width) {
  const std::size_t slot = PAGE_HEADER_SIZE + 4 * (num_pairs - 1);
  if (slot + 4 > page.size()) [[unlikely]] fatal("internal error: leaf value offsets unreadable");
  const std::size_t used = load_le_unchecked<std::uint32_t>(page.data() + slot);
  if (used < leaf_keys_start(num_pairs, key_width, std::nullopt) + num_pairs * key_width || used > page.size())
      [[unlikely]] {
    fatal("internal error: leaf value offsets unreadable");
  }
  return used;
}

void ensure_u32(std::size_t offset) {
  if (offset > U32_LIMIT) [[unlikely]] fatal(fmt::format("internal error: leaf offset {} exceeds 32 bits", offset));
}

// Writes the `count` u32 offset slots at `from` to `to`, each raised by
// `add`. The last slot goes first, so `to` may overlap `from` from above.
// The two areas are checked once; the loop then runs over raw slots.
void raise_offsets(MutByteSpan page, std::size_t from, std::size_t to, std::size_t count, std::uint32_t add) {
  if (count == 0) return;
  const std::size_t len = 4 * count;
  if (to < from || from > page.size() || page.size() - from < len || to > page.size() || page.size() - to < len)
      [[unlikely]] {
    fatal("internal error: leaf offset slots outside the page");
  }
  std::byte* const slots = page.data();
  for (std::size_t j = count; j-- > 0;) {
    store_le_unchecked<std::uint32_t>(slots + to + 4 * j, load_le_unchecked<std::uint32_t>(slots + from + 4 * j) + add);
  }
}

void move_bytes(MutByteSpan page, std::size_t from, std::size_t to, std::size_t len) {
  if (len == 0) return;
  if (from > page.size() || page.size() - from < len || to > page.size() || page.size() - to < len) [[unlikely]] {
    fatal("internal error: leaf byte move outside the page");
  }
  std::memmove(page.data() + to, page.data() + from, len);
}

// One area of a leaf (its keys or its values) taking new items in
// LeafMutator::insert_sorted: new item j goes before the old item that
// starts `before[j]` bytes into the area, and the area's last old item moves
// up by `shift`, the room every new pair takes below it.
struct GrowingArea {
  std::size_t start;
  std::span<const std::size_t> before;
  std::size_t shift;
};

// Moves the old items of `area`, which end at `end`, up in pieces, the last
// piece first so that no byte is overwritten before it has moved, and puts
// `item(j)` just below the piece that follows it.
template <class Item>
void open_gaps(MutByteSpan page, const GrowingArea& area, std::size_t end, Item item) {
  std::size_t shift = area.shift;
  for (std::size_t j = area.before.size(); j-- > 0;) {
    const std::size_t from = area.start + area.before[j];
    move_bytes(page, from, from + shift, end - from);
    const ByteSpan bytes = item(j);
    shift -= bytes.size();
    store_bytes(page, from + shift, bytes);
    end = from;
  }
  move_bytes(page, area.start, area.start + shift, end - area.start);
}

// The end offsets of `area` after open_gaps: the `old_pairs` old slots at
// `old_base` move to `new_base`, each raised by the bytes that now lie below its item,
// leaving a slot at positions[j] + j for new item j. The last slot goes
// first, so every old slot is read before anything lands on it.
template <class Item>
void open_slots(MutByteSpan page, const GrowingArea& area, std::span<const std::size_t> positions,
                std::size_t old_pairs, std::size_t old_base, std::size_t new_base, Item item) {
  std::size_t last = old_pairs;
  std::size_t add = area.shift;
  for (std::size_t j = positions.size(); j-- > 0;) {
    const std::size_t p = positions[j];
    raise_offsets(page, old_base + 4 * p, new_base + 4 * (p + j + 1), last - p, static_cast<std::uint32_t>(add));
    store_le<std::uint32_t>(page, new_base + 4 * (p + j), static_cast<std::uint32_t>(area.start + area.before[j] + add));
    add -= item(j).size();
    last = p;
  }
  raise_offsets(page, old_base, new_base, last, static_cast<std::uint32_t>(add));
}

// Where the next pair of a leaf image being written goes: its key's and its
// value's offset, and its index among the image's `pairs` pairs.
struct LeafImageCursor {
  std::size_t key;
  std::size_t value;
  std::size_t entry;
  std::size_t pairs;
};

// The page ranges of the first and the last pair of a slice.
struct SliceEnds {
  ItemRange first_key;
  ItemRange first_value;
  ItemRange last_key;
  ItemRange last_value;
};

// The ends of pairs [begin, end) of the leaf `walk` walks. REQUIRES: begin < end.
SliceEnds slice_ends(const LeafEntryWalk& walk, std::size_t begin, std::size_t end) {
  SliceEnds ends;
  std::tie(ends.first_key, ends.first_value) = walk.entry_ranges(begin);
  std::tie(ends.last_key, ends.last_value) = walk.entry_ranges(end - 1);
  return ends;
}

// Copies the pairs of `slice`, whose end pairs lie at `ends`, into the image
// `out` at `at`, as one block per area; only the end offsets are written
// pair by pair. REQUIRES: `out` holds the image's used length and is not the
// leaf's bytes.
void copy_pairs(const LeafSlice& slice, const SliceEnds& ends, MutByteSpan out, LeafImageCursor& at) {
  const std::size_t begin = slice.begin;
  const std::size_t end = slice.end;
  const FixedWidth key_width = slice.leaf.key_width();
  const FixedWidth value_width = slice.leaf.value_width();
  const std::byte* const from = slice.leaf.page().data();
  std::byte* const to = out.data();
  if (!key_width || !value_width) {
    const std::size_t n = slice.leaf.num_pairs();
    const std::size_t key_shift = at.key - ends.first_key.start;
    const std::size_t value_shift = at.value - ends.first_value.start;
    // Both areas of slots are checked once; the loop then runs over raw slots.
    const std::size_t read_keys = PAGE_HEADER_SIZE;
    const std::size_t read_values = leaf_value_ends_start(n, key_width);
    const std::size_t write_keys = PAGE_HEADER_SIZE;
    const std::size_t write_values = leaf_value_ends_start(at.pairs, key_width);
    if (leaf_keys_start(n, key_width, value_width) > slice.leaf.page().size() ||
        write_values + 4 * (at.entry + end - begin) > out.size()) [[unlikely]] {
      fatal("internal error: leaf offset slots outside the image");
    }
    for (std::size_t i = begin, entry = at.entry; i < end; ++i, ++entry) {
      if (!key_width) {
        store_le_unchecked<std::uint32_t>(
            to + write_keys + 4 * entry,
            static_cast<std::uint32_t>(load_le_unchecked<std::uint32_t>(from + read_keys + 4 * i) + key_shift));
      }
      if (!value_width) {
        store_le_unchecked<std::uint32_t>(
            to + write_values + 4 * entry,
            static_cast<std::uint32_t>(load_le_unchecked<std::uint32_t>(from + read_values + 4 * i) + value_shift));
      }
    }
  }
  const std::size_t key_bytes = ends.last_key.end - ends.first_key.start;
  const std::size_t value_bytes = ends.last_value.end - ends.first_value.start;
  std::memcpy(to + at.key, from + ends.first_key.start, key_bytes);
  std::memcpy(to + at.value, from + ends.first_value.start, value_bytes);
  at.key += key_bytes;
  at.value += value_bytes;
  at.entry += end - begin;
}

}  // namespace

// ---------------------------------------------------------------- LeafAccessor

std::optional<std::size_t> LeafAccessor::key_end(std::size_t i) const {
  if (key_width_) return keys_start() + (i + 1) * *key_width_;
  const std::size_t slot = PAGE_HEADER_SIZE + 4 * i;
  if (slot + 4 > page_.size()) return std::nullopt;
  return load_le<std::uint32_t>(page_, slot);
}

std::optional<std::size_t> LeafAccessor::value_end(std::size_t i) const {
  if (value_width_) {
    const auto values_start = num_pairs_ == 0 ? std::optional<std::size_t>(keys_start()) : key_end(num_pairs_ - 1);
    if (!values_start) return std::nullopt;
    return *values_start + (i + 1) * *value_width_;
  }
  const std::size_t slot = leaf_value_ends_start(num_pairs_, key_width_) + 4 * i;
  if (slot + 4 > page_.size()) return std::nullopt;
  return load_le<std::uint32_t>(page_, slot);
}

ItemRange LeafAccessor::checked(std::size_t start, std::size_t end) const {
  if (start > end || end > page_.size()) [[unlikely]] {
    fatal(fmt::format("internal error: leaf item range [{}, {}) outside a page of {} bytes", start, end,
                      page_.size()));
  }
  return ItemRange{start, end};
}

std::optional<ItemRange> LeafAccessor::key_range(std::size_t i) const {
  if (i >= num_pairs_) return std::nullopt;
  // Every lookup reads a key or two: fixed widths by arithmetic alone.
  if (key_width_) {
    const std::size_t start = keys_start() + i * *key_width_;
    return checked(start, start + *key_width_);
  }
  const auto start = i == 0 ? std::optional<std::size_t>(keys_start()) : key_end(i - 1);
  const auto end = key_end(i);
  if (!start || !end) return std::nullopt;
  return checked(*start, *end);
}

std::optional<ItemRange> LeafAccessor::value_range(std::size_t i) const {
  if (i >= num_pairs_) return std::nullopt;
  // Values with end offsets (every found lookup of a byte-keyed tree, and
  // every edit of a leaf of variable values): the slots read lie below value
  // i's, so one bound covers them. Value 0 starts where the keys end.
  if (!value_width_) {
    const std::size_t value_slots = leaf_value_ends_start(num_pairs_, key_width_);
    if (value_slots + 4 * i + 4 <= page_.size()) {
      const std::byte* const base = page_.data();
      std::size_t start = 0;
      if (i > 0) {
        start = load_le_unchecked<std::uint32_t>(base + value_slots + 4 * (i - 1));
      } else if (key_width_) {
        start = keys_start() + num_pairs_ * *key_width_;
      } else {
        start = load_le_unchecked<std::uint32_t>(base + PAGE_HEADER_SIZE + 4 * (num_pairs_ - 1));
      }
      return checked(start, load_le_unchecked<std::uint32_t>(base + value_slots + 4 * i));
    }
  }
  std::optional<std::size_t> start;
  if (i == 0) {
    start = key_end(num_pairs_ - 1);
  } else {
    start = value_end(i - 1);
  }
  const auto end = value_end(i);
  if (!start || !end) return std::nullopt;
  return checked(*start, *end);
}

std::optional<std::pair<ItemRange, ItemRange>> LeafAccessor::entry_ranges(std::size_t i) const {
  const auto key = key_range(i);
  const auto value = value_range(i);
  if (!key || !value) return std::nullopt;
  return std::pair{*key, *value};
}

std::optional<std::pair<ByteSpan, ByteSpan>> LeafAccessor::entry(std::size_t i) const {
  const auto ranges = entry_ranges(i);
  if (!ranges) return std::nullopt;
  return std::pair{page_.subspan(ranges->first.start, ranges->first.size()),
                   page_.subspan(ranges->second.start, ranges->second.size())};
}

std::pair<std::size_t, bool> LeafAccessor::search_position(ByteSpan query, CompareFn compare) const {
  // The graph's index keys: a call per comparison shows in every lookup.
  if (key_kind(compare, key_width_) == KeyKind::Bytes) return position_of_bytes(query);
  return search_ordered(num_pairs_, [&](std::size_t i) { return compare(query, key_unchecked(i)); });
}

// compare_bytewise inline, with the key end offsets read in place.
std::pair<std::size_t, bool> LeafAccessor::position_of_bytes(ByteSpan query) const {
  if (num_pairs_ == 0) return {0, false};
  if (PAGE_HEADER_SIZE + 4 * num_pairs_ > page_.size()) [[unlikely]] {
    fatal("internal error: leaf key offsets outside the page");
  }
  const std::byte* const base = page_.data();
  const std::size_t first = keys_start();
  return search_ordered(num_pairs_, [&](std::size_t i) {
    const std::size_t start = i == 0 ? first : load_le_unchecked<std::uint32_t>(base + PAGE_HEADER_SIZE + 4 * (i - 1));
    const std::size_t end = load_le_unchecked<std::uint32_t>(base + PAGE_HEADER_SIZE + 4 * i);
    if (start > end || end > page_.size()) [[unlikely]] {
      fatal(fmt::format("internal error: leaf key {} of {} unreadable", i, num_pairs_));
    }
    return order_bytes(query.data(), query.size(), base + start, end - start);
  });
}

ByteSpan LeafAccessor::key_unchecked(std::size_t i) const {
  const auto range = key_range(i);
  if (!range) [[unlikely]] fatal(fmt::format("internal error: leaf key {} of {} unreadable", i, num_pairs_));
  return page_.subspan(range->start, range->size());
}

std::pair<ByteSpan, ByteSpan> LeafAccessor::last_entry() const {
  if (num_pairs_ == 0) [[unlikely]] fatal("internal error: last entry of a leaf without pairs");
  const auto last = entry(num_pairs_ - 1);
  if (!last) [[unlikely]] fatal("internal error: last leaf entry unreadable");
  return *last;
}

std::optional<std::size_t> LeafAccessor::offset_of_value(std::size_t i) const {
  if (num_pairs_ == 0 || i > num_pairs_) return std::nullopt;
  if (i == num_pairs_) {
    const auto last = value_range(num_pairs_ - 1);
    if (!last) return std::nullopt;
    return last->end;
  }
  const auto range = value_range(i);
  if (!range) return std::nullopt;
  return range->start;
}

std::size_t LeafAccessor::offset_of_first_value() const {
  if (num_pairs_ == 0) [[unlikely]] fatal("internal error: value area of a leaf without pairs");
  const auto start = key_end(num_pairs_ - 1);
  if (!start || *start > page_.size()) [[unlikely]] fatal("internal error: leaf value area outside the page");
  return *start;
}

std::size_t LeafAccessor::length_of_keys(std::size_t start, std::size_t end) const {
  if (start > end || end > num_pairs_) [[unlikely]] {
    fatal(fmt::format("internal error: leaf key span [{}, {}) beyond {} pairs", start, end, num_pairs_));
  }
  if (start == end) return 0;
  if (key_width_) {
    // Every insert sizes the keys before its slot: by arithmetic, with the
    // end keys' bounds checked as key_range checks them.
    const std::size_t width = *key_width_;
    const std::size_t keys = keys_start();
    checked(keys + start * width, keys + (start + 1) * width);
    checked(keys + (end - 1) * width, keys + end * width);
    return (end - start) * width;
  }
  const auto first = key_range(start);
  const auto last = key_range(end - 1);
  if (!first || !last || last->end < first->start) [[unlikely]] fatal("internal error: leaf key offsets unreadable");
  return last->end - first->start;
}

std::size_t LeafAccessor::length_of_pairs(std::size_t start, std::size_t end) const {
  if (start > end || end > num_pairs_) [[unlikely]] {
    fatal(fmt::format("internal error: leaf pair span [{}, {}) beyond {} pairs", start, end, num_pairs_));
  }
  if (start == end) return 0;
  const auto first = value_range(start);
  const auto last = value_range(end - 1);
  if (!first || !last || last->end < first->start) [[unlikely]] {
    fatal("internal error: leaf value offsets unreadable");
  }
  return length_of_keys(start, end) + (last->end - first->start);
}

std::size_t LeafAccessor::total_length() const {
  if (num_pairs_ == 0) [[unlikely]] fatal("internal error: used length of a leaf without pairs");
  // Fixed widths: the last value's range by arithmetic, checked as value_range checks it.
  if (key_width_ && value_width_) {
    const std::size_t end = keys_start() + num_pairs_ * (*key_width_ + *value_width_);
    return checked(end - *value_width_, end).end;
  }
  const auto last = value_range(num_pairs_ - 1);
  if (!last) [[unlikely]] fatal("internal error: leaf value offsets unreadable");
  return last->end;
}

// --------------------------------------------------------------- LeafEntryWalk

void LeafEntryWalk::out_of_page(std::size_t i) const {
  fatal(fmt::format("internal error: leaf entry {} of {} lies outside a page of {} bytes", i, num_pairs_, size_));
}

// -------------------------------------------------------------- RawLeafBuilder

RawLeafBuilder::RawLeafBuilder(MutByteSpan page, std::size_t num_pairs, FixedWidth key_width,
                               FixedWidth value_width, std::size_t provisioned_key_bytes)
    : page_(page),
      key_width_(key_width),
      value_width_(value_width),
      num_pairs_(num_pairs),
      provisioned_key_bytes_(provisioned_key_bytes),
      keys_start_(leaf_keys_start(num_pairs, key_width, value_width)),
      value_ends_start_(leaf_value_ends_start(num_pairs, key_width)),
      next_key_(keys_start_),
      next_value_(keys_start_ + provisioned_key_bytes) {
  if (page.size() < PAGE_HEADER_SIZE) [[unlikely]] fatal("internal error: leaf buffer shorter than its header");
  if (num_pairs > MAX_PAIRS) [[unlikely]] fatal(fmt::format("internal error: {} pairs exceed a leaf", num_pairs));
  page_[0] = std::byte{LEAF};
  page_[1] = std::byte{0};
  store_le<std::uint16_t>(page_, 2, static_cast<std::uint16_t>(num_pairs));
}

std::size_t RawLeafBuilder::keys_start() const noexcept {
  return leaf_keys_start(num_pairs_, key_width_, value_width_);
}

std::size_t RawLeafBuilder::key_end(std::size_t i) const {
  if (key_width_) return keys_start() + (i + 1) * *key_width_;
  return load_le<std::uint32_t>(page_, PAGE_HEADER_SIZE + 4 * i);
}

// The offsets run on from the pair before rather than being read back from
// the page: a leaf rebuild appends every pair it keeps.
void RawLeafBuilder::append(ByteSpan key, ByteSpan value) {
  const std::size_t i = pairs_written_;
  if (i >= num_pairs_) [[unlikely]] fatal("assertion failed: more pairs appended than announced");
  if (key_width_) ensure_eq(key.size(), *key_width_, "fixed key width");
  if (value_width_) ensure_eq(value.size(), *value_width_, "fixed value width");

  const std::size_t key_pos = next_key_;
  const std::size_t value_pos = next_value_;
  if (!key_width_) {
    ensure_u32(key_pos + key.size());
    store_le<std::uint32_t>(page_, PAGE_HEADER_SIZE + 4 * i, static_cast<std::uint32_t>(key_pos + key.size()));
  }
  const std::size_t written_key_len = key_pos + key.size() - keys_start_;
  ensure(written_key_len <= provisioned_key_bytes_,
         "assertion failed: written_key_len <= self.provisioned_key_bytes");
  store_bytes(page_, key_pos, key);

  if (!value_width_) {
    ensure_u32(value_pos + value.size());
    store_le<std::uint32_t>(page_, value_ends_start_ + 4 * i, static_cast<std::uint32_t>(value_pos + value.size()));
  }
  store_bytes(page_, value_pos, value);
  next_key_ = key_pos + key.size();
  next_value_ = value_pos + value.size();
  ++pairs_written_;
}

void RawLeafBuilder::finish() {
  ensure_eq(pairs_written_, num_pairs_, "pairs appended to a leaf");
  const std::size_t keys_end = num_pairs_ == 0 ? keys_start() : key_end(num_pairs_ - 1);
  ensure_eq(keys_end, keys_start() + provisioned_key_bytes_, "end of the leaf's key area");
}

// ---------------------------------------------------------------- LeafMutator

LeafMutator::LeafMutator(MutByteSpan page, FixedWidth key_width, FixedWidth value_width)
    : page_(page), key_width_(key_width), value_width_(value_width) {
  ensure(!page.empty(), "assertion failed: !page.is_empty()");
  ensure_eq(std::to_integer<unsigned>(page[0]), unsigned{LEAF}, "leaf page type");
}

bool LeafMutator::sufficient_insert_inplace_space(ByteSpan page, std::uint8_t page_order, std::size_t position,
                                                  FixedWidth key_width, FixedWidth value_width,
                                                  std::size_t key_len, std::size_t value_len) {
  const LeafAccessor leaf(page, key_width, value_width);
  const std::size_t n = leaf.num_pairs();
  if (n >= MAX_PAIRS) return false;
  if (page_order > 0 && position < n) return false;
  // Asked before every insert: with fixed keys, the last value end offset read in place.
  const std::size_t used =
      key_width && !value_width && n > 0 ? fixed_keys_used_length(page, n, *key_width) : leaf.total_length();
  const std::size_t need = key_len + value_len + leaf_offset_bytes_per_pair(key_width, value_width);
  return need <= page.size() - used && used + need <= U32_LIMIT;
}

bool LeafMutator::sufficient_replace_inplace_space(ByteSpan page, std::size_t position, FixedWidth key_width,
                                                   FixedWidth value_width, std::size_t new_value_len) {
  const LeafAccessor leaf(page, key_width, value_width);
  const std::size_t used = leaf.total_length();
  const auto old_range = leaf.value_range(position);
  const std::size_t old_len = old_range ? old_range->size() : 0;
  if (new_value_len <= old_len) return true;
  const std::size_t growth = new_value_len - old_len;
  if (used + growth > U32_LIMIT) return false;
  return growth <= page.size() - used;
}

void LeafMutator::write_offsets(std::size_t num_pairs, std::span<const std::size_t> key_ends,
                                std::span<const std::size_t> value_ends) {
  store_le<std::uint16_t>(page_, 2, static_cast<std::uint16_t>(num_pairs));
  if (!key_width_) {
    for (std::size_t j = 0; j < num_pairs; ++j) {
      ensure_u32(key_ends[j]);
      store_le<std::uint32_t>(page_, PAGE_HEADER_SIZE + 4 * j, static_cast<std::uint32_t>(key_ends[j]));
    }
  }
  if (!value_width_) {
    const std::size_t base = leaf_value_ends_start(num_pairs, key_width_);
    for (std::size_t j = 0; j < num_pairs; ++j) {
      ensure_u32(value_ends[j]);
      store_le<std::uint32_t>(page_, base + 4 * j, static_cast<std::uint32_t>(value_ends[j]));
    }
  }
}

void LeafMutator::insert(std::size_t i, ByteSpan key, ByteSpan value) {
  const LeafAccessor leaf = accessor();
  const std::size_t n = leaf.num_pairs();
  ensure(n < MAX_PAIRS, "assertion failed: num_pairs < u16::MAX");
  ensure(i <= n, "assertion failed: i <= num_pairs");
  if (key_width_) ensure_eq(key.size(), *key_width_, "fixed key width");
  if (value_width_) ensure_eq(value.size(), *value_width_, "fixed value width");
  const std::size_t g = leaf_offset_bytes_per_pair(key_width_, value_width_);
  const std::size_t lk = key.size();
  const std::size_t lv = value.size();
  const std::size_t delta = lk + lv + g;
  const std::size_t keys_start = leaf_keys_start(n, key_width_, value_width_);
  std::size_t used = 0;
  std::size_t values_start = 0;
  std::size_t keys_before = 0;
  std::size_t values_before = 0;
  if (key_width_ && n > 0) {
    // Fixed keys, the usual insert: the sizes by arithmetic and at most two
    // value end offsets, read once the offset table is known to lie in the page.
    values_start = keys_start + n * *key_width_;
    keys_before = i * *key_width_;
    if (value_width_) {
      used = values_start + n * *value_width_;
      values_before = i * *value_width_;
    } else {
      used = fixed_keys_used_length(page_, n, *key_width_);
      const std::size_t before_end =
          i == 0 ? values_start : load_le_unchecked<std::uint32_t>(page_.data() + PAGE_HEADER_SIZE + 4 * (i - 1));
      if (before_end < values_start || before_end > used) [[unlikely]] {
        fatal("internal error: leaf value offsets unreadable");
      }
      values_before = before_end - values_start;
    }
  } else {
    used = leaf.total_length();
    values_start = leaf.offset_of_first_value();
    keys_before = leaf.length_of_keys(0, i);
    values_before = i == 0 ? 0 : leaf.value_range(i - 1)->end - values_start;
  }
  if (used > page_.size() || used + delta > page_.size()) [[unlikely]] {
    fatal(fmt::format("assertion failed: used length {} plus required delta {} must not exceed page length {}", used,
                      delta, page_.size()));
  }

  ensure_u32(used + delta);

  // Move towards the end of the page, last region first, so that no byte is
  // overwritten before it has moved.
  const std::size_t split_key = keys_start + keys_before;
  const std::size_t split_value = values_start + values_before;
  move_bytes(page_, split_value, split_value + delta, used - split_value);
  store_bytes(page_, split_value + g + lk, value);
  move_bytes(page_, split_key, split_key + g + lk, split_value - split_key);
  store_bytes(page_, split_key + g, key);
  move_bytes(page_, keys_start, keys_start + g, keys_before);

  // Each offset array gains a slot at i; the value array also moves up past
  // the key array's new slot. Slots are rewritten from the last down, so every
  // old slot is read before anything lands on it.
  store_le<std::uint16_t>(page_, 2, static_cast<std::uint16_t>(n + 1));
  if (!value_width_) {
    const std::size_t old_base = leaf_value_ends_start(n, key_width_);
    const std::size_t new_base = leaf_value_ends_start(n + 1, key_width_);
    raise_offsets(page_, old_base + 4 * i, new_base + 4 * (i + 1), n - i, static_cast<std::uint32_t>(delta));
    store_le<std::uint32_t>(page_, new_base + 4 * i,
                            static_cast<std::uint32_t>(values_start + g + lk + values_before + lv));
    raise_offsets(page_, old_base, new_base, i, static_cast<std::uint32_t>(g + lk));
  }
  if (!key_width_) {
    raise_offsets(page_, PAGE_HEADER_SIZE + 4 * i, PAGE_HEADER_SIZE + 4 * (i + 1), n - i,
                  static_cast<std::uint32_t>(g + lk));
    store_le<std::uint32_t>(page_, PAGE_HEADER_SIZE + 4 * i, static_cast<std::uint32_t>(split_key + g + lk));
    raise_offsets(page_, PAGE_HEADER_SIZE, PAGE_HEADER_SIZE, i, static_cast<std::uint32_t>(g));
  }
}

// insert() for several pairs: each area moves up in pieces, the last piece
// first, every old pair past the tables' growth and the new bytes before it;
// each new pair lands just below the piece that follows it. The value
// tables are rewritten before the key table, which grows over them.
void LeafMutator::insert_sorted(std::span<const std::size_t> positions, std::span<const LeafPair> pairs) {
  const LeafAccessor leaf = accessor();
  const std::size_t n = leaf.num_pairs();
  const std::size_t k = pairs.size();
  ensure(k == positions.size() && k > 0 && k <= kMaxSortedInserts && n > 0 && n + k <= MAX_PAIRS,
         "assertion failed: a few pairs into a leaf with room for their count");
  const std::size_t g = leaf_offset_bytes_per_pair(key_width_, value_width_);
  const std::size_t keys_start = leaf_keys_start(n, key_width_, value_width_);
  const std::size_t values_start = leaf.offset_of_first_value();
  std::array<std::size_t, kMaxSortedInserts> keys_before{};
  std::array<std::size_t, kMaxSortedInserts> values_before{};
  std::size_t key_bytes = 0;
  std::size_t value_bytes = 0;
  for (std::size_t j = 0; j < k; ++j) {
    if (key_width_) ensure_eq(pairs[j].key.size(), *key_width_, "fixed key width");
    if (value_width_) ensure_eq(pairs[j].value.size(), *value_width_, "fixed value width");
    ensure(positions[j] <= n && (j == 0 || positions[j - 1] <= positions[j]), "assertion failed: ordered positions");
    keys_before[j] = leaf.length_of_keys(0, positions[j]);
    values_before[j] = positions[j] == 0 ? 0 : leaf.value_range(positions[j] - 1)->end - values_start;
    key_bytes += pairs[j].key.size();
    value_bytes += pairs[j].value.size();
  }
  const std::size_t grown = k * g;
  const std::size_t used = leaf.total_length();
  if (used + grown + key_bytes + value_bytes > page_.size()) [[unlikely]] {
    fatal(fmt::format("assertion failed: used length {} plus required delta {} must not exceed page length {}", used,
                      grown + key_bytes + value_bytes, page_.size()));
  }
  ensure_u32(used + grown + key_bytes + value_bytes);

  const auto value_of = [&](std::size_t j) { return pairs[j].value; };
  const auto key_of = [&](std::size_t j) { return pairs[j].key; };
  const GrowingArea values{values_start, std::span(values_before).first(k), grown + key_bytes + value_bytes};
  const GrowingArea keys{keys_start, std::span(keys_before).first(k), grown + key_bytes};
  // Both areas move before any slot is written: the grown tables reach over old keys.
  open_gaps(page_, values, used, value_of);
  open_gaps(page_, keys, values_start, key_of);
  store_le<std::uint16_t>(page_, 2, static_cast<std::uint16_t>(n + k));
  if (!value_width_) {
    open_slots(page_, values, positions, n, leaf_value_ends_start(n, key_width_), leaf_value_ends_start(n + k, key_width_),
               value_of);
  }
  if (!key_width_) open_slots(page_, keys, positions, n, PAGE_HEADER_SIZE, PAGE_HEADER_SIZE, key_of);
}

void LeafMutator::replace(std::size_t i, ByteSpan value) {
  const LeafAccessor leaf = accessor();
  const std::size_t n = leaf.num_pairs();
  ensure(n > 0, "assertion failed: num_pairs > 0");
  const auto old = leaf.value_range(i);
  ensure(old.has_value(), "assertion failed: i < num_pairs");
  if (value_width_) ensure_eq(value.size(), *value_width_, "fixed value width");
  const std::size_t used = leaf.total_length();
  const bool grows = value.size() > old->size();
  const std::size_t diff = grows ? value.size() - old->size() : old->size() - value.size();
  if (grows && used + diff > page_.size()) [[unlikely]] {
    fatal(fmt::format("assertion failed: used length {} plus value delta {} must not exceed page length {}", used,
                      diff, page_.size()));
  }
  if (!value_width_ && diff != 0) {
    const std::size_t base = leaf_value_ends_start(n, key_width_);
    for (std::size_t j = i; j < n; ++j) {
      const std::size_t end = load_le<std::uint32_t>(page_, base + 4 * j);
      const std::size_t moved = grows ? end + diff : end - diff;
      ensure_u32(moved);
      store_le<std::uint32_t>(page_, base + 4 * j, static_cast<std::uint32_t>(moved));
    }
  }
  const std::size_t new_end = old->start + value.size();
  move_bytes(page_, old->end, new_end, used - old->end);
  store_bytes(page_, old->start, value);
}

void LeafMutator::remove(std::size_t i) { write_without_pair(accessor(), i, page_); }

void LeafMutator::write_with_pairs(const LeafAccessor& leaf, std::span<const std::size_t> positions,
                                   std::span<const LeafPair> pairs, MutByteSpan out) {
  const std::size_t n = leaf.num_pairs();
  const std::size_t k = pairs.size();
  ensure_eq(positions.size(), k, "one position per inserted pair");
  ensure(n > 0, "assertion failed: num_pairs > 0");
  ensure(n + k <= MAX_PAIRS, "assertion failed: num_pairs <= u16::MAX");
  const FixedWidth key_width = leaf.key_width();
  const FixedWidth value_width = leaf.value_width();
  const std::size_t g = leaf_offset_bytes_per_pair(key_width, value_width);
  const ByteSpan page = leaf.page();
  if (out.size() != page.size()) [[unlikely]] fatal("internal error: leaf image and leaf of different lengths");
  std::size_t new_key_bytes = 0;
  std::size_t added = 0;
  for (std::size_t j = 0; j < k; ++j) {
    if (key_width) ensure_eq(pairs[j].key.size(), *key_width, "fixed key width");
    if (value_width) ensure_eq(pairs[j].value.size(), *value_width, "fixed value width");
    ensure(positions[j] <= n && (j == 0 || positions[j - 1] <= positions[j]), "assertion failed: ordered positions");
    new_key_bytes += pairs[j].key.size();
    added += pairs[j].size() + g;
  }
  const std::size_t used = leaf.total_length();
  const std::size_t old_values = leaf.offset_of_first_value();
  if (used + added > out.size()) [[unlikely]] {
    fatal(fmt::format("assertion failed: used length {} plus required delta {} must not exceed page length {}", used,
                      added, out.size()));
  }
  ensure_u32(used + added);

  const std::size_t m = n + k;
  const std::size_t old_keys = leaf_keys_start(n, key_width, value_width);
  const std::size_t new_keys = leaf_keys_start(m, key_width, value_width);
  const std::size_t key_ends = PAGE_HEADER_SIZE;
  const std::size_t value_ends = leaf_value_ends_start(m, key_width);
  const std::byte* const from = page.data();
  std::byte* const to = out.data();
  std::memcpy(to, from, PAGE_HEADER_SIZE);
  store_le<std::uint16_t>(out, 2, static_cast<std::uint16_t>(m));

  // Old pairs between two new ones move as one block per area; only the
  // end offsets are written pair by pair.
  LeafImageCursor at{new_keys, new_keys + (old_values - old_keys) + new_key_bytes, 0, m};
  std::size_t i = 0;
  const LeafEntryWalk walk(page, key_width, value_width);
  const auto copy_old = [&](std::size_t stop) {
    if (i < stop) copy_pairs(LeafSlice{leaf, i, stop}, slice_ends(walk, i, stop), out, at);
    i = stop;
  };
  for (std::size_t j = 0; j < k; ++j, ++at.entry) {
    copy_old(positions[j]);
    const LeafPair& pair = pairs[j];
    if (!pair.key.empty()) std::memcpy(to + at.key, pair.key.data(), pair.key.size());
    if (!pair.value.empty()) std::memcpy(to + at.value, pair.value.data(), pair.value.size());
    at.key += pair.key.size();
    at.value += pair.value.size();
    if (!key_width) store_le<std::uint32_t>(out, key_ends + 4 * at.entry, static_cast<std::uint32_t>(at.key));
    if (!value_width) store_le<std::uint32_t>(out, value_ends + 4 * at.entry, static_cast<std::uint32_t>(at.value));
  }
  copy_old(n);
  // Past the used length the copy keeps the leaf's own bytes, as inserts
  // into a copy of it would.
  std::memcpy(to + at.value, from + at.value, out.size() - at.value);
}

void LeafMutator::write_without_pair(const LeafAccessor& leaf, std::size_t i, MutByteSpan out) {
  const std::size_t n = leaf.num_pairs();
  ensure(i < n, "assertion failed: i < num_pairs");
  ensure(n > 1, "assertion failed: num_pairs > 1");
  const FixedWidth key_width = leaf.key_width();
  const FixedWidth value_width = leaf.value_width();
  const std::size_t g = leaf_offset_bytes_per_pair(key_width, value_width);
  const auto [removed_key, removed_value] = *leaf.entry_ranges(i);
  const std::size_t lk = removed_key.size();
  const std::size_t lv = removed_value.size();
  const std::size_t used = leaf.total_length();
  const std::size_t keys_start = leaf_keys_start(n, key_width, value_width);
  if (keys_start > removed_key.start || removed_key.end > removed_value.start || removed_value.end > used)
      [[unlikely]] {
    fatal("internal error: leaf areas out of order");
  }
  if (out.size() < used - g - lk - lv) [[unlikely]] fatal("internal error: leaf image longer than its buffer");

  // Each offset array loses slot i and the value array moves down past the
  // key array's lost slot; the key array goes first, before the value array
  // lands on its freed last slot, and both before the body moves over them.
  // The same order serves an image written over the leaf itself.
  const std::byte* const from = leaf.page().data();
  std::byte* const to = out.data();
  if (to != from) std::memcpy(to, from, 2);  // page type and reserved byte
  if (!key_width) {
    drop_end_slot(from + PAGE_HEADER_SIZE, to + PAGE_HEADER_SIZE, n, i, static_cast<std::uint32_t>(g),
                  static_cast<std::uint32_t>(g + lk));
  }
  if (!value_width) {
    drop_end_slot(from + leaf_value_ends_start(n, key_width), to + leaf_value_ends_start(n - 1, key_width), n, i,
                  static_cast<std::uint32_t>(g + lk), static_cast<std::uint32_t>(g + lk + lv));
  }
  store_le<std::uint16_t>(out, 2, static_cast<std::uint16_t>(n - 1));

  // Towards the start of the page, first region first.
  std::memmove(to + keys_start - g, from + keys_start, removed_key.start - keys_start);
  std::memmove(to + removed_key.end - g - lk, from + removed_key.end, removed_value.start - removed_key.end);
  std::memmove(to + removed_value.end - g - lk - lv, from + removed_value.end, used - removed_value.end);
}

void LeafMutator::remove_indices(std::span<const std::size_t> indices) {
  const LeafAccessor leaf = accessor();
  const std::size_t n = leaf.num_pairs();
  ensure(!indices.empty(), "assertion failed: !indices.is_empty()");
  for (std::size_t k = 1; k < indices.size(); ++k) {
    ensure(indices[k - 1] < indices[k], "assertion failed: indices are strictly increasing");
  }
  ensure(indices.back() < n, "assertion failed: *indices.last().unwrap() < accessor.num_pairs()");
  ensure(indices.size() < n, "assertion failed: indices.len() < accessor.num_pairs()");

  const std::size_t kept = n - indices.size();
  std::vector<ItemRange> keys;
  std::vector<ItemRange> values;
  keys.reserve(kept);
  values.reserve(kept);
  std::size_t next_removed = 0;
  for (std::size_t j = 0; j < n; ++j) {
    if (next_removed < indices.size() && indices[next_removed] == j) {
      ++next_removed;
      continue;
    }
    const auto [key_range, value_range] = *leaf.entry_ranges(j);
    keys.push_back(key_range);
    values.push_back(value_range);
  }

  // Every kept item moves towards the start, in ascending order: its target
  // never reaches an item that has not moved yet.
  std::vector<std::size_t> key_ends(kept);
  std::vector<std::size_t> value_ends(kept);
  std::size_t cursor = leaf_keys_start(kept, key_width_, value_width_);
  for (std::size_t j = 0; j < kept; ++j) {
    move_bytes(page_, keys[j].start, cursor, keys[j].size());
    cursor += keys[j].size();
    key_ends[j] = cursor;
  }
  for (std::size_t j = 0; j < kept; ++j) {
    move_bytes(page_, values[j].start, cursor, values[j].size());
    cursor += values[j].size();
    value_ends[j] = cursor;
  }
  write_offsets(kept, key_ends, value_ends);
}

// ------------------------------------------------------------- leaf size rules

bool leaf_split_required(std::size_t num_pairs, std::size_t pair_bytes, FixedWidth key_width,
                         FixedWidth value_width, std::size_t page_size) {
  const bool too_big =
      num_pairs > MAX_PAIRS || page_size < leaf_page_size(num_pairs, pair_bytes, key_width, value_width);
  return too_big && num_pairs > 1;
}

bool is_single_large_value(const LeafAccessor& leaf, std::size_t page_size) {
  return leaf.num_pairs() == 1 && leaf.total_length() >= page_size;
}

std::pair<std::size_t, std::size_t> retained_after_removals(const LeafAccessor& leaf,
                                                            std::span<const std::size_t> indexes) {
  std::size_t bytes = leaf.length_of_pairs(0, leaf.num_pairs());
  for (const std::size_t i : indexes) bytes -= leaf.length_of_pairs(i, i + 1);
  ensure(indexes.size() <= leaf.num_pairs(), "assertion failed: indexes.len() <= num_pairs");
  return {leaf.num_pairs() - indexes.size(), bytes};
}

std::size_t leaf_split_cut(std::span<const LeafPair> pairs) {
  const std::size_t n = pairs.size();
  ensure(n <= 2 * MAX_PAIRS, "assertion failed: self.pairs.len() <= 2 * max_pairs");
  if (n < 2) return 0;
  std::size_t total = 0;
  for (const LeafPair& pair : pairs) total += pair.size();
  const std::size_t half = total / 2;

  std::size_t cut = n - 1;
  std::size_t left_bytes = 0;
  for (std::size_t i = 1; i < n; ++i) {
    left_bytes += pairs[i - 1].size();
    if (left_bytes >= half) {
      cut = i;
      break;
    }
  }
  const std::size_t lower = n >= MAX_PAIRS ? n - MAX_PAIRS : 0;
  return cut < lower ? lower : std::min(cut, MAX_PAIRS);
}

namespace {

// Copies the `width`-byte items `item(pairs[i])` back to back from `at` on,
// one copy per run of items that already lie back to back (a leaf rebuilt
// from old leaves has long runs).
template <class Item>
void store_fixed_items(MutByteSpan page, std::size_t at, std::span<const LeafPair> pairs, std::size_t width,
                       Item item) {
  if (width == 0) return;
  std::size_t i = 0;
  while (i < pairs.size()) {
    const std::byte* const run = item(pairs[i]).data();
    std::size_t end = i + 1;
    while (end < pairs.size() && item(pairs[end]).data() == run + (end - i) * width) ++end;
    store_bytes(page, at + i * width, ByteSpan(run, (end - i) * width));
    i = end;
  }
}

// write_leaf for fixed keys and values: the same image as RawLeafBuilder
// writes, with no offsets to keep.
void write_fixed_leaf(MutByteSpan page, std::span<const LeafPair> pairs, std::size_t key_width,
                      std::size_t value_width) {
  const std::size_t n = pairs.size();
  if (page.size() < PAGE_HEADER_SIZE) [[unlikely]] fatal("internal error: leaf buffer shorter than its header");
  if (n > MAX_PAIRS) [[unlikely]] fatal(fmt::format("internal error: {} pairs exceed a leaf", n));
  for (const LeafPair& pair : pairs) {
    ensure_eq(pair.key.size(), key_width, "fixed key width");
    ensure_eq(pair.value.size(), value_width, "fixed value width");
  }
  page[0] = std::byte{LEAF};
  page[1] = std::byte{0};
  store_le<std::uint16_t>(page, 2, static_cast<std::uint16_t>(n));
  store_fixed_items(page, PAGE_HEADER_SIZE, pairs, key_width, [](const LeafPair& pair) { return pair.key; });
  store_fixed_items(page, PAGE_HEADER_SIZE + n * key_width, pairs, value_width,
                    [](const LeafPair& pair) { return pair.value; });
}

}  // namespace

void write_fixed_runs(MutByteSpan page, std::span<const FixedRun> runs, std::size_t skip, std::size_t count,
                      std::size_t key_width, std::size_t value_width) {
  if (page.size() < PAGE_HEADER_SIZE) [[unlikely]] fatal("internal error: leaf buffer shorter than its header");
  if (count > MAX_PAIRS) [[unlikely]] fatal(fmt::format("internal error: {} pairs exceed a leaf", count));
  page[0] = std::byte{LEAF};
  page[1] = std::byte{0};
  store_le<std::uint16_t>(page, 2, static_cast<std::uint16_t>(count));
  std::size_t written = 0;
  for (const FixedRun& run : runs) {
    if (written == count) break;
    const std::size_t take = std::min(run.count - skip, count - written);
    if (key_width != 0) {
      store_bytes(page, PAGE_HEADER_SIZE + written * key_width,
                  ByteSpan(run.keys + skip * key_width, take * key_width));
    }
    if (value_width != 0) {
      store_bytes(page, PAGE_HEADER_SIZE + count * key_width + written * value_width,
                  ByteSpan(run.values + skip * value_width, take * value_width));
    }
    written += take;
    skip = 0;
  }
  ensure_eq(written, count, "pairs written to a leaf from runs");
}

void write_leaf(MutByteSpan page, std::span<const LeafPair> pairs, FixedWidth key_width, FixedWidth value_width) {
  if (key_width && value_width) {
    write_fixed_leaf(page, pairs, *key_width, *value_width);
    return;
  }
  std::size_t key_bytes = 0;
  for (const LeafPair& pair : pairs) key_bytes += pair.key.size();
  RawLeafBuilder builder(page, pairs.size(), key_width, value_width, key_bytes);
  for (const LeafPair& pair : pairs) builder.append(pair.key, pair.value);
  builder.finish();
}

void write_leaf_slices(MutByteSpan page, std::span<const LeafSlice> slices) {
  // The callers cut a leaf or two around at most one new pair.
  constexpr std::size_t kMaxSlices = 8;
  ensure(!slices.empty() && slices.size() <= kMaxSlices, "assertion failed: a leaf image of one to eight slices");
  const FixedWidth key_width = slices.front().leaf.key_width();
  const FixedWidth value_width = slices.front().leaf.value_width();
  std::array<SliceEnds, kMaxSlices> ends;
  std::size_t pairs = 0;
  std::size_t key_bytes = 0;
  std::size_t pair_bytes = 0;
  for (std::size_t i = 0; i < slices.size(); ++i) {
    const LeafSlice& slice = slices[i];
    ensure(slice.leaf.key_width() == key_width && slice.leaf.value_width() == value_width &&
               slice.begin <= slice.end && slice.end <= slice.leaf.num_pairs(),
           "assertion failed: slices of leaves of one tree");
    if (slice.begin == slice.end) continue;
    ends[i] = slice_ends(LeafEntryWalk(slice.leaf.page(), key_width, value_width), slice.begin, slice.end);
    key_bytes += ends[i].last_key.end - ends[i].first_key.start;
    pair_bytes += ends[i].last_key.end - ends[i].first_key.start + ends[i].last_value.end - ends[i].first_value.start;
    pairs += slice.end - slice.begin;
  }
  if (pairs > MAX_PAIRS) [[unlikely]] fatal(fmt::format("internal error: {} pairs exceed a leaf", pairs));
  const std::size_t used = leaf_page_size(pairs, pair_bytes, key_width, value_width);
  if (used > page.size()) [[unlikely]] {
    fatal(fmt::format("internal error: a leaf image of {} bytes exceeds its page of {}", used, page.size()));
  }
  ensure_u32(used);
  page[0] = std::byte{LEAF};
  page[1] = std::byte{0};
  store_le<std::uint16_t>(page, 2, static_cast<std::uint16_t>(pairs));
  const std::size_t keys = leaf_keys_start(pairs, key_width, value_width);
  LeafImageCursor at{keys, keys + key_bytes, 0, pairs};
  for (std::size_t i = 0; i < slices.size(); ++i) {
    if (slices[i].begin < slices[i].end) copy_pairs(slices[i], ends[i], page, at);
  }
}

}  // namespace tarn
