/*
 * Walks the entries of a B-tree between two encoded key bounds, from the front, the back or both
 * at once. Each side gets its own cursor, placed by seek on that side's first step and then moved
 * one entry per step. A step ends the walk when the two cursors meet, when the tree runs out, or
 * when a key passes the far bound while the other side is unused. Ending goes through close(),
 * which finishes both sides together, so later steps on either return nullopt.
 */
#include "tarn/detail/tree_store/btree_cursor_range.h"

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/page_manager.h"
#include "tarn/detail/tree_store/key_search.h"

namespace tarn {

using btree_cursor::Cursor;
using btree_cursor::CursorEntry;
using btree_cursor::LeafEntryRef;
using btree_cursor::SeekTarget;

namespace {

// Two bounds on the same key leave room for it only if both include it: 5 included to 5 included
// can hold key 5, while 5 included to 5 excluded holds nothing.
bool empty_between(const EncodedBound& start, const EncodedBound& end, CompareFn compare) {
  if (!start.is_bounded() || !end.is_bounded()) return false;
  const auto order = compare(start.bytes, end.bytes);
  if (order > 0) return true;
  return order == 0 && (start.kind == EncodedBound::Kind::Excluded || end.kind == EncodedBound::Kind::Excluded);
}

}  // namespace

BtreeCursorRange::BtreeCursorRange(EncodedBound start, EncodedBound end, std::optional<BtreeHeader> root,
                                   std::shared_ptr<TransactionalMemory> mem, ReadHint hint, TreeTypes types) noexcept
    : start_(std::move(start)),
      end_(std::move(end)),
      root_(root),
      mem_(std::move(mem)),
      hint_(hint),
      types_(types) {}

BtreeCursorRange BtreeCursorRange::from_bounds(EncodedBound start, EncodedBound end, std::optional<BtreeHeader> root,
                                               std::shared_ptr<TransactionalMemory> mem, ReadHint hint,
                                               TreeTypes types) {
  if (!root || empty_between(start, end, types.compare)) {
    BtreeCursorRange range(EncodedBound::unbounded(), EncodedBound::unbounded(), std::nullopt, std::move(mem), hint,
                           types);
    // Both slots must be finished here: an uninitialized one would send the first step into seek,
    // which is fatal without a root.
    range.close();
    return range;
  }
  return BtreeCursorRange(std::move(start), std::move(end), root, std::move(mem), hint, types);
}

void BtreeCursorRange::close() noexcept {
  root_.reset();
  front_.state = Slot::Finished{};
  back_.state = Slot::Finished{};
}

std::expected<void, StorageError> BtreeCursorRange::seek(RangeSide side) {
  if (!slot(side).uninitialized()) fatal("internal error: range side sought twice");
  if (!root_) fatal("range cursor must have a root");
  const EncodedBound& bound = side == RangeSide::Front ? start_ : end_;
  // A cursor rests in a gap between entries, so the bound's kind picks the side of the key. For 3
  // included to 7 included, the front starts before 3 and the back after 7, so the first step back
  // returns 7 itself.
  SeekTarget target = side == RangeSide::Front ? SeekTarget::start() : SeekTarget::end();
  if (bound.kind == EncodedBound::Kind::Included) {
    target = side == RangeSide::Front ? SeekTarget::at_or_after(bound.bytes) : SeekTarget::after(bound.bytes);
  } else if (bound.kind == EncodedBound::Kind::Excluded) {
    target = side == RangeSide::Front ? SeekTarget::after(bound.bytes) : SeekTarget::at_or_after(bound.bytes);
  }
  Cursor cursor(root_->root, root_->checksum, PageResolver(mem_), hint_, types_);
  // On failure the slot stays uninitialized, so the next step on this side seeks again.
  if (auto sought = cursor.seek_to(target); !sought) return sought;
  slot(side).state = std::move(cursor);
  return {};
}

bool BtreeCursorRange::past_far_bound(RangeSide side, ByteSpan key) const {
  const EncodedBound& bound = side == RangeSide::Front ? end_ : start_;
  if (!bound.is_bounded()) return false;
  const auto order = compare_keys(key_kind(types_.compare, types_.key_width), types_.compare, key, bound.bytes);
  const bool included = bound.kind == EncodedBound::Kind::Included;
  // A key equal to the bound is past it only when the bound is excluded.
  if (side == RangeSide::Front) return included ? order > 0 : order >= 0;
  return included ? order < 0 : order <= 0;
}

std::expected<std::optional<CursorEntry>, StorageError> BtreeCursorRange::next_from(RangeSide side) {
  auto seen = next_in_place(side);
  if (!seen) return std::unexpected(std::move(seen.error()));
  if (!*seen) return std::nullopt;
  return (*seen)->entry();
}

std::expected<std::optional<LeafEntryRef>, StorageError> BtreeCursorRange::next_in_place_general(RangeSide side) {
  if (slot(side).uninitialized()) [[unlikely]] {
    if (auto sought = seek(side); !sought) return std::unexpected(std::move(sought.error()));
  }
  if (!slot(side).active()) return std::nullopt;

  // Meeting test. The front gap is normalized first: the end of one leaf and
  // the start of the next are the same place, and must compare equal.
  if (front_.active() && back_.active()) {
    Cursor& front = std::get<Cursor>(front_.state);
    if (auto normalized = front.normalize_forward_gap(); !normalized) {
      return std::unexpected(std::move(normalized.error()));
    }
    // Equal positions mean no entry is left between the sides; stepping on would return one the
    // other side already gave out.
    if (Cursor::compare_position(front, std::get<Cursor>(back_.state)) >= 0) {
      close();
      return std::nullopt;
    }
  }

  auto* cursor = std::get_if<Cursor>(&slot(side).state);
  if (cursor == nullptr) fatal("cursor must be active");
  auto entry = side == RangeSide::Front ? cursor->next_in_place() : cursor->prev_in_place();
  if (!entry) return std::unexpected(std::move(entry.error()));
  if (!*entry) {
    close();
    return std::nullopt;
  }

  // With the other side still unused its bound stops the walk; a live other
  // side already did through the meeting test.
  if (other(side).uninitialized() && past_far_bound(side, (*entry)->key())) {
    // This side has already returned everything up to the far bound, so the unused side has
    // nothing left and both can finish.
    close();
    return std::nullopt;
  }
  return entry;
}

}  // namespace tarn
