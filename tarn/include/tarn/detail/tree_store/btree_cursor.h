#pragma once

// The read cursor: walks the leaves of one B-tree in key order, forwards or
// backwards, one entry at a time. A seek descends from the root; stepping to
// a neighbouring leaf climbs the remembered branch path only as far as it
// must. The cursor never writes a page.
//
// Position: a gap between two entries of the current leaf. Gap e lies just
// before entry e, so 0 is before the first entry and the pair count after the
// last; next() yields the entry after the gap, prev() the one before it. The
// end gap of one leaf and gap 0 of the following leaf are the same place in
// key order (see normalize_forward_gap).

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/base.h"
#include "tarn/detail/page_store/page.h"
#include "tarn/detail/page_store/page_resolver.h"
#include "tarn/detail/tree_store/btree_base.h"
#include "tarn/detail/tree_store/leaf_page.h"
#include "tarn/detail/tree_store/page_layout.h"
#include "tarn/detail/tree_store/tree_types.h"
#include "tarn/error.h"

namespace tarn::btree_cursor {

enum class ScanDirection : std::uint8_t {
  Forward,   // towards larger keys
  Backward,  // towards smaller keys
};

// Where a seek puts the cursor. The key of AtOrAfter and After is a stored
// byte form, borrowed for the duration of the seek.
struct SeekTarget {
  enum class Kind : std::uint8_t {
    Start,      // gap 0 of the leftmost leaf
    End,        // after the last entry of the rightmost leaf
    AtOrAfter,  // just before the first entry whose key is >= key
    After,      // just after the last entry whose key is <= key
  };

  Kind kind = Kind::Start;
  ByteSpan key;

  static SeekTarget start() noexcept { return SeekTarget{Kind::Start, {}}; }
  static SeekTarget end() noexcept { return SeekTarget{Kind::End, {}}; }
  static SeekTarget at_or_after(ByteSpan key) noexcept { return SeekTarget{Kind::AtOrAfter, key}; }
  static SeekTarget after(ByteSpan key) noexcept { return SeekTarget{Kind::After, key}; }
};

// The gap (0..num_pairs) of `leaf` where a seek for `target` stops, once the
// descent has reached that leaf.
std::size_t seek_gap(const LeafAccessor& leaf, const SeekTarget& target, CompareFn compare);

// One entry yielded by a step: a shared reference to its leaf page and the
// absolute byte ranges of its key and value there. Stays valid after the
// cursor moves on or is dropped.
struct CursorEntry {
  PageImpl page;
  ItemRange key_range;
  ItemRange value_range;

  ByteSpan key() const { return page.memory().subspan(key_range.start, key_range.size()); }
  ByteSpan value() const { return page.memory().subspan(value_range.start, value_range.size()); }
  // Guards on the key or the value, sharing the page.
  UntypedAccessGuard key_guard() const { return UntypedAccessGuard::read_page(page, key_range); }
  UntypedAccessGuard value_guard() const { return UntypedAccessGuard::read_page(page, value_range); }
};

// An entry seen in place, in the cursor's current leaf: valid until the
// cursor steps again or is dropped. entry() takes a page reference of its own.
struct LeafEntryRef {
  const PageImpl* page;
  ItemRange key_range;
  ItemRange value_range;

  ByteSpan key() const { return page->memory().subspan(key_range.start, key_range.size()); }
  ByteSpan value() const { return page->memory().subspan(value_range.start, value_range.size()); }
  CursorEntry entry() const { return CursorEntry{*page, key_range, value_range}; }
};

// One level of the branch path: a branch page and the child taken from it.
struct Branch {
  PageImpl page;
  std::size_t child_index = 0;

  // (index, page) of the child next to the one taken, in `direction`; none
  // at the branch's edge.
  std::optional<std::pair<std::size_t, PageNumber>> adjacent_child(ScanDirection direction) const;
};

// The current leaf: its page (absent until the first seek), the gap, and the
// pair count and entry ranges read when the leaf was entered.
struct LeafState {
  std::optional<PageImpl> page;
  std::size_t entry_index = 0;
  std::size_t pair_count = 0;
  LeafEntryWalk entries;

  // Makes `leaf` (checked with the tree's widths) the current leaf, with the
  // gap at its start (forward) or its end (backward). Inline: every seek
  // that leaves its leaf and every step to the next leaf enters one.
  void enter(PageImpl&& leaf, ScanDirection direction, const TreeTypes& types) {
    entries = LeafEntryWalk(leaf.memory(), types.key_width, types.value_width);
    page = std::move(leaf);
    pair_count = entries.num_pairs();
    entry_index = direction == ScanDirection::Forward ? 0 : pair_count;
  }
};

// Makes sure an entry lies next to the gap in `direction`, moving to the
// neighbouring leaf (and passing over leaves without pairs) as needed. True
// when there is one, false at the tree's edge. Leaf and path change together
// per leaf entered, so they stay consistent after an error.
std::expected<bool, StorageError> prepare_leaf(LeafState& leaf, std::vector<Branch>& path, ScanDirection direction,
                                               const PageResolver& resolver, ReadHint hint, const TreeTypes& types);

// An owned copy of the key of entry `entry_index` of a leaf page.
// REQUIRES: the entry exists ("cursor entry must exist" otherwise).
ByteVec key_data(ByteSpan page, std::size_t entry_index, FixedWidth key_width, FixedWidth value_width);

// A cursor over one tree, made unpositioned; only seek_to() positions it.
// Used by one thread at a time. After an error an operation leaves the cursor
// where it was, so the call can be repeated.
class Cursor {
 public:
  // `root_checksum` verifies the root page when it comes from the backend.
  Cursor(PageNumber root, u128 root_checksum, PageResolver resolver, ReadHint hint, TreeTypes types) noexcept
      : resolver_(std::move(resolver)), root_(root), root_checksum_(root_checksum), hint_(hint), types_(types) {}

  // Positions the cursor from the root. Page read errors and
  // "Btree exceeded maximum depth" (more than 128 branch levels) are returned.
  std::expected<void, StorageError> seek_to(SeekTarget target);

  // The entry after the gap, moving the gap past it; none at the end of the
  // tree (or when never positioned).
  std::expected<std::optional<CursorEntry>, StorageError> next();
  // The entry before the gap, moving the gap before it; none at the start.
  std::expected<std::optional<CursorEntry>, StorageError> prev();
  // The entry next to the gap in `direction` when it lies in the current
  // leaf, moving the gap past it; none when a step would leave the leaf (or
  // the cursor was never positioned). Reads no page: the common step of a walk.
  std::optional<LeafEntryRef> step_in_leaf(ScanDirection direction) {
    if (!leaf_.page) return std::nullopt;
    if (direction == ScanDirection::Forward) {
      if (leaf_.entry_index >= leaf_.pair_count) return std::nullopt;
      const auto [key, value] = leaf_.entries.entry_ranges(leaf_.entry_index++);
      return LeafEntryRef{&*leaf_.page, key, value};
    }
    if (leaf_.entry_index == 0) return std::nullopt;
    const auto [key, value] = leaf_.entries.entry_ranges(--leaf_.entry_index);
    return LeafEntryRef{&*leaf_.page, key, value};
  }
  // Moves the gap past the next n entries of the current leaf, as n forward
  // steps within it would. REQUIRES: that many entries follow the gap.
  void skip_in_leaf(std::size_t n) {
    if (n > leaf_.pair_count - leaf_.entry_index) [[unlikely]] fatal("internal error: skip past a leaf's end");
    leaf_.entry_index += n;
  }
  // next() and prev() without a page reference per entry: the entry is seen
  // in place (see LeafEntryRef).
  std::expected<std::optional<LeafEntryRef>, StorageError> next_in_place();
  std::expected<std::optional<LeafEntryRef>, StorageError> prev_in_place();

  // seek_to(SeekTarget::at_or_after(key)) from where the cursor stands, to
  // the same place: a key inside the current leaf's entries is searched
  // there (out from the gap), and any other key is found from the deepest
  // branch of the path whose child's key range holds it. A walk of many
  // near keys reads each page once. An unpositioned cursor seeks from the root.
  std::expected<void, StorageError> seek_near(ByteSpan key);
  // Hands the entries from the gap on to `visit(const LeafEntryRef&)` in
  // ascending order until it returns false; the gap then stands before that
  // entry (a later walk or step starts with it), else after the last entry.
  template <class Visit>
  std::expected<void, StorageError> visit_forward(Visit&& visit) {
    while (true) {
      for (; leaf_.entry_index < leaf_.pair_count; ++leaf_.entry_index) {
        const auto [key, value] = leaf_.entries.entry_ranges(leaf_.entry_index);
        if (!visit(LeafEntryRef{&*leaf_.page, key, value})) return {};
      }
      auto ready = prepare_leaf(leaf_, path_, ScanDirection::Forward, resolver_, hint_, types_);
      if (!ready) return std::unexpected(std::move(ready.error()));
      if (!*ready) return {};
    }
  }

  // visit_forward for a tree whose keys and values have fixed widths, a
  // leaf's stretch at a time: `visit(const LeafEntryWalk::FixedRun&)` gets
  // the entries from the gap to the leaf's end and returns how many of them
  // it took; fewer than all ends the walk with the gap before the first one
  // not taken. A walk of many short reads then pays per row only for what
  // the visitor itself reads.
  template <class Visit>
  std::expected<void, StorageError> visit_forward_runs(Visit&& visit) {
    return walk_forward_runs<&LeafEntryWalk::fixed_run>(visit);
  }
  // visit_forward_runs for a tree whose keys alone have a fixed width: the
  // runs handed out hold the keys only (their values are null).
  template <class Visit>
  std::expected<void, StorageError> visit_forward_key_runs(Visit&& visit) {
    return walk_forward_runs<&LeafEntryWalk::fixed_key_run>(visit);
  }

  // When the gap is after the last entry of its leaf and a following leaf
  // exists, re-expresses the same place as gap 0 of the next leaf that has
  // pairs (or of the last leaf, when none has).
  std::expected<void, StorageError> normalize_forward_gap();

  // Orders the gaps of two positioned cursors of the same tree by tree
  // position (page numbers and child indexes, never keys).
  static std::strong_ordering compare_position(const Cursor& a, const Cursor& b);

  bool positioned() const noexcept { return leaf_.page.has_value(); }
  const std::vector<Branch>& branch_path() const noexcept { return path_; }
  const LeafState& leaf_state() const noexcept { return leaf_; }
  PageNumber root() const noexcept { return root_; }
  const TreeTypes& types() const noexcept { return types_; }

 private:
  // The visit_forward_runs walk, with `(entries.*RunOf)(i)` making a leaf's run from entry i.
  template <auto RunOf, class Visit>
  std::expected<void, StorageError> walk_forward_runs(Visit& visit) {
    while (true) {
      if (leaf_.entry_index < leaf_.pair_count) {
        const LeafEntryWalk::FixedRun run = (leaf_.entries.*RunOf)(leaf_.entry_index);
        const std::size_t taken = visit(run);
        if (taken < run.count) {
          leaf_.entry_index += taken;
          return {};
        }
        leaf_.entry_index = leaf_.pair_count;
      }
      auto ready = prepare_leaf(leaf_, path_, ScanDirection::Forward, resolver_, hint_, types_);
      if (!ready) return std::unexpected(std::move(ready.error()));
      if (!*ready) return {};
    }
  }

  // A step in `direction`, moving to a neighbouring leaf when needed.
  std::expected<std::optional<LeafEntryRef>, StorageError> step(ScanDirection direction);
  // The first level of the path whose child's key range does not hold
  // `key` (path_.size() when the current leaf's does).
  std::size_t first_level_missing(ByteSpan key) const;

  std::vector<Branch> path_;  // root first; empty when the root is a leaf
  std::vector<Branch> tail_;  // seek_near's new levels, kept for their room
  LeafState leaf_;
  PageResolver resolver_;
  PageNumber root_;
  u128 root_checksum_;
  ReadHint hint_;
  TreeTypes types_;
};

}  // namespace tarn::btree_cursor
