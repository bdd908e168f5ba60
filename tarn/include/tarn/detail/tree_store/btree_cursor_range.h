#pragma once

// A double-ended key range over one B-tree: entries between a start and an
// end bound, ascending from the front and descending from the back, each at
// most once; the two ends stop where they meet. Making a range reads
// nothing: each side's cursor is made and positioned on that side's first
// request, so a scan from one side never positions the other.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "tarn/detail/page_store/base.h"
#include "tarn/detail/page_store/btree_header.h"
#include "tarn/detail/tree_store/btree_cursor.h"
#include "tarn/detail/tree_store/btree_iters.h"
#include "tarn/detail/tree_store/tree_types.h"
#include "tarn/error.h"

namespace tarn {

class TransactionalMemory;

enum class RangeSide : std::uint8_t {
  Front,  // ascending keys
  Back,   // descending keys
};

// What a visitor of runs of entries took of a run: the first `taken`
// entries; the walk goes on only when that is all of them and `more` holds.
struct RunTaken {
  std::size_t taken = 0;
  bool more = true;
};

class BtreeCursorRange {
 public:
  // One side of the range.
  struct Slot {
    struct Uninitialized {};  // not used yet; no cursor
    struct Finished {};       // over for this side (empty, exhausted or closed)
    using State = std::variant<Uninitialized, btree_cursor::Cursor, Finished>;
    State state;

    bool uninitialized() const noexcept { return std::holds_alternative<Uninitialized>(state); }
    bool active() const noexcept { return std::holds_alternative<btree_cursor::Cursor>(state); }
    bool finished() const noexcept { return std::holds_alternative<Finished>(state); }
  };

  // A range over the tree rooted at `root` (none for an empty tree). Decides
  // at once, by comparing the bounds, whether the range is empty; reads no page.
  static BtreeCursorRange from_bounds(EncodedBound start, EncodedBound end, std::optional<BtreeHeader> root,
                                      std::shared_ptr<TransactionalMemory> mem, ReadHint hint, TreeTypes types);

  // The typed form: encode_bounds, then from_bounds.
  template <Key K, Value V>
  static BtreeCursorRange create(const KeyRange<K>& range, std::optional<BtreeHeader> root,
                                 std::shared_ptr<TransactionalMemory> mem, ReadHint hint) {
    auto [start, end] = btree_iters::encode_bounds<K>(range);
    return from_bounds(std::move(start), std::move(end), root, std::move(mem), hint, tree_types_of<K, V>());
  }

  BtreeCursorRange(BtreeCursorRange&&) noexcept = default;
  BtreeCursorRange& operator=(BtreeCursorRange&&) noexcept = default;
  BtreeCursorRange(const BtreeCursorRange&) = delete;
  BtreeCursorRange& operator=(const BtreeCursorRange&) = delete;

  // The next entry from `side`: none once the range is over for that side.
  // A failed first seek leaves that side unsought (the next call seeks
  // again); a failed step leaves the range open.
  std::expected<std::optional<btree_cursor::CursorEntry>, StorageError> next_from(RangeSide side);
  // next_from without a page reference per entry: the entry is seen in its
  // cursor's leaf, valid until the next call or until the range is dropped.
  std::expected<std::optional<btree_cursor::LeafEntryRef>, StorageError> next_in_place(RangeSide side) {
    // A walk from one side within its current leaf: no meeting test to make
    // and no page to read, only the far bound (when there is one) to test.
    if (other(side).uninitialized()) {
      if (auto* cursor = std::get_if<btree_cursor::Cursor>(&slot(side).state)) {
        const auto direction =
            side == RangeSide::Front ? btree_cursor::ScanDirection::Forward : btree_cursor::ScanDirection::Backward;
        if (auto entry = cursor->step_in_leaf(direction)) {
          const EncodedBound& far = side == RangeSide::Front ? end_ : start_;
          if (!far.is_bounded() || !past_far_bound(side, entry->key())) return entry;
          close();
          return std::nullopt;
        }
      }
    }
    return next_in_place_general(side);
  }

  // next_in_place from the front for every entry, handing each to
  // `visit(ByteSpan key, ByteSpan value)` until it returns false (that entry
  // is taken: a later call goes on after it), the range ends or a step fails.
  // The rest of a leaf after its first entry is walked by the leaf's own loop
  // (LeafEntryWalk::visit_from), with nothing of the cursor kept in memory
  // between entries.
  template <class Visit>
  std::expected<void, StorageError> visit_in_place(Visit&& visit) {
    while (true) {
      auto entry = next_in_place_general(RangeSide::Front);
      if (!entry) return std::unexpected(std::move(entry.error()));
      if (!*entry) return {};
      if (!visit((*entry)->key(), (*entry)->value())) return {};
      if (!back_.uninitialized()) continue;
      auto* cursor = std::get_if<btree_cursor::Cursor>(&front_.state);
      if (cursor == nullptr) continue;
      const btree_cursor::LeafState& leaf = cursor->leaf_state();
      if (!leaf.page) continue;
      bool stopped = false;
      bool past_end = false;
      const bool bounded = end_.is_bounded();
      const std::size_t handed = leaf.entries.visit_from(leaf.entry_index, [&](ByteSpan key, ByteSpan value) {
        if (bounded && past_far_bound(RangeSide::Front, key)) [[unlikely]] {
          past_end = true;
          return false;
        }
        if (!visit(key, value)) {
          stopped = true;
          return false;
        }
        return true;
      });
      if (past_end) {
        close();
        return {};
      }
      cursor->skip_in_leaf(handed);
      if (stopped) return {};
    }
  }

  // visit_in_place for a tree whose keys and values have fixed widths, a
  // leaf's stretch at a time: `visit(const LeafEntryWalk::FixedRun&)` gets
  // runs of entries and returns how many of a run it took. A range with no
  // end bound walked from the front alone (a pass over the whole table)
  // gets each leaf's entries as one run; any other one entry at a time.
  // Fewer than all taken ends the walk and the range: a pass that stops
  // early has no later use for it.
  template <class Visit>
  std::expected<void, StorageError> visit_runs_in_place(Visit&& visit) {
    while (true) {
      // The first entry (a seek or a leaf change, and the meeting test) as a run of one.
      auto entry = next_in_place_general(RangeSide::Front);
      if (!entry) return std::unexpected(std::move(entry.error()));
      if (!*entry) return {};
      const LeafEntryWalk::FixedRun first{(*entry)->key().data(), (*entry)->value().data(), 1};
      if (visit(first) < first.count) {
        close();
        return {};
      }
      auto* cursor = std::get_if<btree_cursor::Cursor>(&front_.state);
      if (cursor == nullptr || !back_.uninitialized() || end_.is_bounded()) continue;
      auto walked = cursor->visit_forward_runs(visit);
      if (!walked) return std::unexpected(std::move(walked.error()));
      close();  // past the last leaf, or stopped
      return {};
    }
  }

  // The walk above, of at most `limit` entries and able to stop and go on
  // (a listing in chunks): `visit(const LeafEntryWalk::FixedRun&)` gets the entries from the front
  // on to their leaf's end (or the limit) and returns a RunTaken; a walk that
  // ends goes on, in a later call, at the first entry not taken. No leaf past
  // the walk's end is read. REQUIRES: a range without an end bound, not
  // being walked from the back (an InternalError otherwise).
  template <class Visit>
  std::expected<void, StorageError> visit_runs_in_place(std::uint64_t limit, Visit&& visit) {
    // A range that ended (both sides finished) walks nothing below.
    if (end_.is_bounded() || back_.active()) [[unlikely]] {
      fatal("internal error: a walk in runs over a bounded range or one used from the back");
    }
    while (limit > 0) {
      // The general step seeks, changes leaves and ends the range.
      auto entry = next_in_place_general(RangeSide::Front);
      if (!entry) return std::unexpected(std::move(entry.error()));
      if (!*entry) return {};
      // An entry stepped to within its leaf: stepping back undoes the step,
      // and the entry heads the run.
      auto& cursor = std::get<btree_cursor::Cursor>(front_.state);
      cursor.step_in_leaf(btree_cursor::ScanDirection::Backward);
      const btree_cursor::LeafState& leaf = cursor.leaf_state();
      LeafEntryWalk::FixedRun run = leaf.entries.fixed_run(leaf.entry_index);
      run.count = static_cast<std::size_t>(std::min<std::uint64_t>(run.count, limit));
      const RunTaken took = visit(std::as_const(run));
      const std::size_t taken = std::min(took.taken, run.count);
      cursor.skip_in_leaf(taken);
      limit -= taken;
      if (taken < run.count || !took.more) return {};
    }
    return {};
  }

  // Ends the range for both sides, releasing the cursors' pages.
  void close() noexcept;

  const Slot& front() const noexcept { return front_; }
  const Slot& back() const noexcept { return back_; }
  std::optional<PageNumber> root() const noexcept {
    return root_ ? std::optional<PageNumber>(root_->root) : std::nullopt;
  }

 private:
  BtreeCursorRange(EncodedBound start, EncodedBound end, std::optional<BtreeHeader> root,
                   std::shared_ptr<TransactionalMemory> mem, ReadHint hint, TreeTypes types) noexcept;

  Slot& slot(RangeSide side) noexcept { return side == RangeSide::Front ? front_ : back_; }
  Slot& other(RangeSide side) noexcept { return side == RangeSide::Front ? back_ : front_; }
  std::expected<void, StorageError> seek(RangeSide side);
  // next_in_place for every case: seeks, leaf changes, the meeting test.
  std::expected<std::optional<btree_cursor::LeafEntryRef>, StorageError> next_in_place_general(RangeSide side);
  // Whether a key stepped to from `side` lies beyond the other side's bound.
  bool past_far_bound(RangeSide side, ByteSpan key) const;

  EncodedBound start_;
  EncodedBound end_;
  Slot front_;
  Slot back_;
  std::optional<BtreeHeader> root_;  // its checksum verifies the root page
  std::shared_ptr<TransactionalMemory> mem_;
  ReadHint hint_;
  TreeTypes types_;
};

}  // namespace tarn
