#pragma once

// Leaf pages: the read view, the raw writer and the in-place editor.
// The layout is drawn in page_layout.h.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "tarn/detail/base/base.h"
#include "tarn/detail/tree_store/key_search.h"
#include "tarn/detail/tree_store/page_layout.h"
#include "tarn/types.h"

namespace tarn {

// Read view of one leaf page. Copies nothing: every span it returns points
// into the page, and stays valid as long as the page bytes do.
// Offsets are checked against the page length before every read: an offset
// entry past the page end makes an "absent" result absent, and an item range
// that runs backwards or past the page end is an InternalError.
class LeafAccessor {
 public:
  // REQUIRES: page holds at least 4 bytes (InternalError otherwise).
  LeafAccessor(ByteSpan page, FixedWidth key_width, FixedWidth value_width)
      : page_(page), key_width_(key_width), value_width_(value_width), num_pairs_(0) {
    if (page.size() < PAGE_HEADER_SIZE) [[unlikely]] fatal("internal error: leaf page shorter than its header");
    num_pairs_ = load_le<std::uint16_t>(page, 2);
  }

  std::size_t num_pairs() const noexcept { return num_pairs_; }
  ByteSpan page() const noexcept { return page_; }
  FixedWidth key_width() const noexcept { return key_width_; }
  FixedWidth value_width() const noexcept { return value_width_; }

  // (index, found): the index of `query`, or where it would be inserted.
  std::pair<std::size_t, bool> position(ByteSpan query, CompareFn compare) const {
    return position(query, key_kind(compare, key_width_), compare);
  }
  // The same for a caller that knows `kind`, key_kind(compare, key_width()).
  // The fixed-width kinds are searched inline (always: left to itself the
  // compiler calls it), as every lookup asks once.
  [[gnu::always_inline]] std::pair<std::size_t, bool> position(ByteSpan query, KeyKind kind,
                                                               CompareFn compare) const {
    if (fixed_key_kind(kind)) {
      if (const auto found = search_keys_inline(kind, page_, keys_start(), num_pairs_, query)) return *found;
    }
    return search_position(query, compare);
  }

  // Bytes of key i. REQUIRES: i < num_pairs().
  ByteSpan key_unchecked(std::size_t i) const;
  // (key bytes, value bytes) of pair i; absent when i >= num_pairs().
  std::optional<std::pair<ByteSpan, ByteSpan>> entry(std::size_t i) const;
  // Page ranges of key i and value i; absent when i >= num_pairs().
  std::optional<std::pair<ItemRange, ItemRange>> entry_ranges(std::size_t i) const;
  // Page range of value i; absent when i >= num_pairs().
  std::optional<ItemRange> value_range(std::size_t i) const;
  // entry(num_pairs() - 1). REQUIRES: at least one pair.
  std::pair<ByteSpan, ByteSpan> last_entry() const;
  // Start of value i for i <= num_pairs() (i = num_pairs() gives the used
  // length); absent beyond, and on a leaf without pairs.
  std::optional<std::size_t> offset_of_value(std::size_t i) const;
  // Start of the value area. REQUIRES: at least one pair.
  std::size_t offset_of_first_value() const;
  // Key bytes of pairs [start, end). REQUIRES: start <= end <= num_pairs().
  std::size_t length_of_keys(std::size_t start, std::size_t end) const;
  // Key and value bytes of pairs [start, end), offset arrays not counted.
  // REQUIRES: start <= end <= num_pairs().
  std::size_t length_of_pairs(std::size_t start, std::size_t end) const;
  // The used length. REQUIRES: at least one pair.
  std::size_t total_length() const;

 private:
  // position() past its inline case: byte strings, other kinds, and
  // fixed-width keys the inline search does not take.
  std::pair<std::size_t, bool> search_position(ByteSpan query, CompareFn compare) const;
  // position() for byte-string keys of any length, compared inline.
  std::pair<std::size_t, bool> position_of_bytes(ByteSpan query) const;
  std::size_t keys_start() const noexcept { return leaf_keys_start(num_pairs_, key_width_, value_width_); }
  std::optional<std::size_t> key_end(std::size_t i) const;
  std::optional<std::size_t> value_end(std::size_t i) const;
  std::optional<ItemRange> key_range(std::size_t i) const;
  ItemRange checked(std::size_t start, std::size_t end) const;

  ByteSpan page_;
  FixedWidth key_width_;
  FixedWidth value_width_;
  std::size_t num_pairs_;
};

// The entry ranges of one leaf, for walks that visit its entries one by one
// (the read cursor): the area starts are read once, and each entry costs a
// few inline loads instead of the accessor's calls.
// REQUIRES: the leaf passed check_tree_page with these widths and its bytes
// do not change while the walk is used (a shared page's never do).
class LeafEntryWalk {
 public:
  LeafEntryWalk() noexcept = default;
  // Inline: a cursor makes one per leaf it enters.
  LeafEntryWalk(ByteSpan page, FixedWidth key_width, FixedWidth value_width)
      : data_(page.data()),
        size_(page.size()),
        key_width_(key_width.value_or(kVariable)),
        value_width_(value_width.value_or(kVariable)) {
    const LeafAccessor leaf(page, key_width, value_width);
    num_pairs_ = leaf.num_pairs();
    if (num_pairs_ == 0) return;
    // The offset tables lie below the keys, so one test covers all three.
    keys_start_ = leaf_keys_start(num_pairs_, key_width, value_width);
    if (keys_start_ > size_) [[unlikely]] out_of_page(0);
    key_ends_ = PAGE_HEADER_SIZE;
    value_ends_ = leaf_value_ends_start(num_pairs_, key_width);
    if (key_width) {
      // The values start where the fixed-width keys end.
      values_start_ = keys_start_ + num_pairs_ * *key_width;
      if (values_start_ > size_) [[unlikely]] out_of_page(0);
    } else {
      values_start_ = leaf.offset_of_first_value();
    }
    // Fixed-width items are tested here whole, so that entry_ranges tests
    // only the ranges it reads from an offset table.
    if (value_width && values_start_ + num_pairs_ * *value_width > size_) [[unlikely]] out_of_page(0);
  }

  std::size_t num_pairs() const noexcept { return num_pairs_; }

  // Page ranges of key i and value i. REQUIRES: i < num_pairs(); a range
  // outside the page is an InternalError.
  std::pair<ItemRange, ItemRange> entry_ranges(std::size_t i) const {
    if (i >= num_pairs_) [[unlikely]] out_of_page(i);
    return {item_range(key_width_, keys_start_, key_ends_, i), item_range(value_width_, values_start_, value_ends_, i)};
  }

  // Hands entries [i, num_pairs()) to `visit(ByteSpan key, ByteSpan value)`
  // in order until it returns false; returns how many it handed over. The
  // common layout of a table keyed by number, fixed keys and variable
  // values, carries each value's end on as the next one's start: a walk of a
  // leaf pays two loads and one range test per entry. REQUIRES: i <= num_pairs().
  template <class Visit>
  [[gnu::always_inline]] std::size_t visit_from(std::size_t i, Visit&& visit) const {
    const std::size_t first = i;
    if (key_width_ != kVariable && value_width_ == kVariable) {
      const std::byte* const data = data_;
      const std::size_t size = size_;
      const std::size_t width = key_width_;
      const std::byte* const value_ends = data + value_ends_;
      const std::byte* key = data + keys_start_ + i * width;
      std::size_t start = i == 0 ? values_start_ : load_le_unchecked<std::uint32_t>(value_ends + 4 * (i - 1));
      for (; i < num_pairs_; ++i, key += width) {
        const std::size_t end = load_le_unchecked<std::uint32_t>(value_ends + 4 * i);
        if (start > end || end > size) [[unlikely]] out_of_page(i);
        if (!visit(ByteSpan(key, width), ByteSpan(data + start, end - start))) return i + 1 - first;
        start = end;
      }
      return i - first;
    }
    for (; i < num_pairs_; ++i) {
      const auto [key, value] = entry_ranges(i);
      if (!visit(ByteSpan(data_ + key.start, key.size()), ByteSpan(data_ + value.start, value.size()))) {
        return i + 1 - first;
      }
    }
    return i - first;
  }

  // Entries [i, num_pairs()) of a leaf whose keys and values both have fixed
  // widths: key j of the run starts at keys + j * key width, value j at
  // values + j * value width. The whole run is checked against the page
  // once, so a walk over it reads by arithmetic alone.
  struct FixedRun {
    const std::byte* keys = nullptr;
    const std::byte* values = nullptr;
    std::size_t count = 0;
  };
  // REQUIRES: both widths fixed and i <= num_pairs() (an InternalError otherwise).
  FixedRun fixed_run(std::size_t i) const {
    // Fixed values follow fixed keys, so the end of the last value bounds both areas.
    if (i > num_pairs_ || key_width_ == kVariable || value_width_ == kVariable ||
        values_start_ + num_pairs_ * value_width_ > size_) [[unlikely]] {
      out_of_page(i);
    }
    return {data_ + keys_start_ + i * key_width_, data_ + values_start_ + i * value_width_, num_pairs_ - i};
  }
  // The keys alone of entries [i, num_pairs()) of a leaf whose keys have a
  // fixed width, whatever its values' (the run's values are null): the keys
  // lie back to back below the values, checked against the page on entry.
  // REQUIRES: the key width fixed and i <= num_pairs() (an InternalError otherwise).
  FixedRun fixed_key_run(std::size_t i) const {
    if (i > num_pairs_ || key_width_ == kVariable) [[unlikely]] out_of_page(i);
    if (i == num_pairs_) return {};
    return {data_ + keys_start_ + i * key_width_, nullptr, num_pairs_ - i};
  }

 private:
  static constexpr std::size_t kVariable = ~std::size_t{0};

  std::size_t end_offset(std::size_t table, std::size_t i) const noexcept {
    return load_le_unchecked<std::uint32_t>(data_ + table + 4 * i);
  }
  [[noreturn]] void out_of_page(std::size_t i) const;
  // Item i < num_pairs() of one area: fixed widths by arithmetic (the
  // constructor tested the area), variable ones from the area's end-offset
  // table, tested against the page.
  ItemRange item_range(std::size_t width, std::size_t start, std::size_t ends, std::size_t i) const {
    if (width != kVariable) return {start + i * width, start + (i + 1) * width};
    const ItemRange item{i == 0 ? start : end_offset(ends, i - 1), end_offset(ends, i)};
    if (item.start > item.end || item.end > size_) [[unlikely]] out_of_page(i);
    return item;
  }

  const std::byte* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t num_pairs_ = 0;
  std::size_t key_width_ = kVariable;
  std::size_t value_width_ = kVariable;
  std::size_t key_ends_ = 0;    // the key end-offset table (variable keys)
  std::size_t value_ends_ = 0;  // the value end-offset table (variable values)
  std::size_t keys_start_ = 0;
  std::size_t values_start_ = 0;
};

// Writes one leaf image into a buffer it does not own.
// REQUIRES: append() exactly `num_pairs` times with keys totalling
// `provisioned_key_bytes`, then finish(), which checks that.
class RawLeafBuilder {
 public:
  RawLeafBuilder(MutByteSpan page, std::size_t num_pairs, FixedWidth key_width, FixedWidth value_width,
                 std::size_t provisioned_key_bytes);
  RawLeafBuilder(const RawLeafBuilder&) = delete;
  RawLeafBuilder& operator=(const RawLeafBuilder&) = delete;

  void append(ByteSpan key, ByteSpan value);
  // Checks that the image is complete (InternalError otherwise).
  void finish();

 private:
  std::size_t keys_start() const noexcept;
  std::size_t key_end(std::size_t i) const;

  MutByteSpan page_;
  FixedWidth key_width_;
  FixedWidth value_width_;
  std::size_t num_pairs_;
  std::size_t provisioned_key_bytes_;
  std::size_t pairs_written_ = 0;
  // Where the next key and value go: the ends of the ones written last.
  std::size_t keys_start_;
  std::size_t value_ends_start_;
  std::size_t next_key_;
  std::size_t next_value_;
};

// Edits a leaf page of the running transaction in place. Keeps no state: every
// operation reads the counts and offsets from the page. The page must hold
// the only reference to its buffer (callers take it through PageMut).
struct LeafPair;

class LeafMutator {
 public:
  // REQUIRES: page is not empty and byte 0 is LEAF.
  LeafMutator(MutByteSpan page, FixedWidth key_width, FixedWidth value_width);

  // Whether a pair of `key_len` + `value_len` bytes fits in place at
  // `position` of a leaf whose page has order `page_order`. A page of order
  // above 0 takes new pairs only at its end. REQUIRES: at least one pair.
  static bool sufficient_insert_inplace_space(ByteSpan page, std::uint8_t page_order, std::size_t position,
                                              FixedWidth key_width, FixedWidth value_width, std::size_t key_len,
                                              std::size_t value_len);
  // Whether the value of pair `position` can become `new_value_len` bytes in
  // place. A shrinking or same-length value always fits.
  static bool sufficient_replace_inplace_space(ByteSpan page, std::size_t position, FixedWidth key_width,
                                               FixedWidth value_width, std::size_t new_value_len);

  // Inserts a pair so that it becomes pair i (i <= num_pairs). Does not check
  // key order. REQUIRES: the page has room (sufficient_insert_inplace_space).
  void insert(std::size_t i, ByteSpan key, ByteSpan value);
  // Replaces the value of pair i. Bytes past the new used length keep their
  // contents. REQUIRES: the page has room for a longer value.
  void replace(std::size_t i, ByteSpan value);
  // Removes pair i. REQUIRES: i < num_pairs and num_pairs > 1.
  void remove(std::size_t i);
  // Writes into `out` the image of `leaf` without pair i: what remove(i)
  // leaves, without touching the leaf. REQUIRES: i < num_pairs, num_pairs >
  // 1, and `out` holds the image's used length.
  static void write_without_pair(const LeafAccessor& leaf, std::size_t i, MutByteSpan out);
  // Most pairs insert_sorted takes at once.
  static constexpr std::size_t kMaxSortedInserts = 8;
  // Inserts `pairs`, pair j before old pair positions[j], moving each byte
  // of the leaf once: what inserting them one by one leaves (bytes past the
  // used length included). REQUIRES: one to kMaxSortedInserts pairs, at
  // least one old pair, non-decreasing positions of at most num_pairs, keys
  // that keep the order, and room for them all.
  void insert_sorted(std::span<const std::size_t> positions, std::span<const LeafPair> pairs);
  // Writes into `out` the image of `leaf` with `pairs` inserted, pair j
  // before old pair positions[j]: what copying the leaf and inserting them
  // one by one leaves (bytes past the used length included), in one pass.
  // REQUIRES: at least one old pair, non-decreasing positions of at most
  // num_pairs, keys that keep the order, `out` as long as the leaf's page
  // and holding the image's used length.
  static void write_with_pairs(const LeafAccessor& leaf, std::span<const std::size_t> positions,
                               std::span<const LeafPair> pairs, MutByteSpan out);
  // Removes the pairs at strictly increasing `indices` in one pass.
  // REQUIRES: at least one index, and at least one pair stays.
  void remove_indices(std::span<const std::size_t> indices);

 private:
  LeafAccessor accessor() const { return LeafAccessor(page_, key_width_, value_width_); }
  void write_offsets(std::size_t num_pairs, std::span<const std::size_t> key_ends,
                     std::span<const std::size_t> value_ends);

  MutByteSpan page_;
  FixedWidth key_width_;
  FixedWidth value_width_;
};

// A pair held by reference; the bytes live in a page or a caller's buffer.
struct LeafPair {
  ByteSpan key;
  ByteSpan value;

  std::size_t size() const noexcept { return key.size() + value.size(); }
};

// Whether a leaf of `num_pairs` pairs with `pair_bytes` key and value bytes
// must be split: it has more than MAX_PAIRS pairs or exceeds the page size,
// and more than one pair (a single pair never splits, however large).
bool leaf_split_required(std::size_t num_pairs, std::size_t pair_bytes, FixedWidth key_width,
                         FixedWidth value_width, std::size_t page_size);

// Whether the leaf holds exactly one pair whose used length reaches the page size.
bool is_single_large_value(const LeafAccessor& leaf, std::size_t page_size);

// (pairs left, key and value bytes left) after removing the pairs at `indexes`.
std::pair<std::size_t, std::size_t> retained_after_removals(const LeafAccessor& leaf,
                                                            std::span<const std::size_t> indexes);

// The number of pairs that go to the left page when `pairs` are split in two:
// by bytes, the first cut whose left part reaches half of all bytes, then
// clamped so that neither side holds more than MAX_PAIRS pairs.
// REQUIRES: at most 2 × MAX_PAIRS pairs.
std::size_t leaf_split_cut(std::span<const LeafPair> pairs);

// Writes `pairs` as one leaf image into `page`, the image RawLeafBuilder writes.
// REQUIRES: the page holds leaf_page_size() bytes of these pairs.
void write_leaf(MutByteSpan page, std::span<const LeafPair> pairs, FixedWidth key_width, FixedWidth value_width);

// Pairs [begin, end) of one leaf.
struct LeafSlice {
  const LeafAccessor& leaf;
  std::size_t begin;
  std::size_t end;
};

// Writes the pairs of `runs`, in order, as one leaf image into `page`, whose
// bytes past the image's used length are left as they are. The runs' keys
// must keep their order; no run may lie in `page`.
void write_leaf_slices(MutByteSpan page, std::span<const LeafSlice> runs);

// Fixed-width pairs whose keys lie back to back from `keys` and values from
// `values`: an old leaf's pairs between two new ones, or one new pair.
struct FixedRun {
  const std::byte* keys;
  const std::byte* values;
  std::size_t count;
};

// write_leaf of the `count` pairs that start `skip` pairs into runs.front()
// and go on through the runs after it.
void write_fixed_runs(MutByteSpan page, std::span<const FixedRun> runs, std::size_t skip, std::size_t count,
                      std::size_t key_width, std::size_t value_width);

}  // namespace tarn
