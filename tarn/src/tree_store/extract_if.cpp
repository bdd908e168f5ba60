/*
 * Removes the entries of a key range that a predicate picks, handing each one out as it goes. The
 * iterator peeks at the front entry, asks the predicate, then skips or removes it; a removal is at
 * first just an index noted against the current leaf. When the cursor moves past that leaf, the
 * noted removals are applied, either to the leaf alone or as part of a run of sibling leaves
 * replaced together. A rewrite gives up the cursor's position, so the scan seeks again from the
 * root by key. Ending the scan must flush the front, or the removals still pending would be lost.
 */
#include "tarn/detail/tree_store/extract_if.h"

#include <fmt/format.h>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/page_manager.h"
#include "tarn/detail/tree_store/branch_page.h"
#include "tarn/detail/tree_store/leaf_page.h"
#include "tarn/detail/tree_store/page_layout.h"
#include "tree_store/btree_page_read.h"

namespace tarn {

namespace {

LeafAccessor leaf_of(const CursorPosition& position, const TreeTypes& types) {
  return LeafAccessor(position.leaf.memory(), types.key_width, types.value_width);
}

// Returns a copy, so the key outlives the leaf; resume keys depend on this, as the leaf is given
// up before they are used.
ByteVec key_at(const CursorPosition& position, std::size_t index, const TreeTypes& types) {
  return btree_cursor::key_data(position.leaf.memory(), index, types.key_width, types.value_width);
}

ByteVec last_key(const CursorPosition& position, const TreeTypes& types) {
  // With no entries, entry_count - 1 would wrap around.
  ensure(position.entry_count > 0, "cursor entry must exist");
  return key_at(position, position.entry_count - 1, types);
}

// Descends from `page` to a leaf through the child `first` picks at every
// branch (or the child for `key`), appending to `path`.
std::expected<PageImpl, StorageError> descend(PageImpl page, std::vector<BranchPathEntry>& path,
                                              const SeekTarget& target, CursorTree& tree) {
  const TreeTypes& types = tree.types();
  while (tree_page_type(page.memory()) == BRANCH) {
    const BranchAccessor branch(page.memory(), types.key_width);
    std::pair<std::size_t, PageNumber> child;
    switch (target.kind) {
      case SeekTarget::Kind::Start:
        child = {0, *branch.child_page(0)};
        break;
      case SeekTarget::Kind::End:
        // A branch with n keys has n + 1 children, so the last child is at index n.
        child = {branch.num_keys(), *branch.child_page(branch.num_keys())};
        break;
      case SeekTarget::Kind::AtOrAfter:
      case SeekTarget::Kind::After:
        // Both kinds take the same child here; the difference is settled in the leaf by seek_gap.
        // The gap may fall after the leaf's last entry, and ensure_has_entry then moves on.
        child = branch.child_for_key(target.key, types.compare);
        break;
    }
    // Tested before the next read, so a loop of branch pages ends in an error instead of an
    // endless descent.
    if (path.size() >= MAX_BTREE_DEPTH) return std::unexpected(exceeded_max_depth());
    auto next = read_tree_page(*tree.allocator().mem(), child.second, ReadHint::Default,
                               *branch.child_checksum(child.first), types.key_width, types.value_width);
    if (!next) return std::unexpected(std::move(next.error()));
    // The branch accessor reads the memory of `page`, so the child's number and checksum must be
    // taken before the page moves into the path.
    path.push_back(BranchPathEntry{std::move(page), child.first});
    page = std::move(*next);
  }
  return page;
}

// Tests the upper bound alone; the lower one is met by where the cursor first seeks.
bool in_range(ByteSpan key, const EncodedBound& end, CompareFn compare) {
  switch (end.kind) {
    case EncodedBound::Kind::Unbounded:
      return true;
    case EncodedBound::Kind::Included:
      return compare(key, end.bytes) <= 0;
    case EncodedBound::Kind::Excluded:
      return compare(key, end.bytes) < 0;
  }
  unreachable();
}

}  // namespace

// ---------------------------------------------------------------- CursorTree

void CursorTree::drain_freed() {
  // Returning early spares the lock, as with_front calls this after every step. Pages still
  // uncommitted are freed at once, while the others go to the shared list.
  if (freed_.empty()) return;
  auto shared = freed_list_->lock_or_throw("Poisoned internal lock: freed pages");
  for (const PageNumber page : freed_) {
    if (allocator_.remove_uncommitted(page)) {
      allocator_.mem()->free_helper(page, *page_tracker_);
    } else {
      shared->push_back(page);
    }
  }
  freed_.clear();
}

// ---------------------------------------------------------------- CursorMut

StorageError CursorMut::fail(StorageError error) {
  // Makes the failure final: the position, the open run and the pending removals are dropped, and
  // later seeks, steps and splices report previous_io. The error is handed back so that callers
  // can return it directly.
  state_.failed = true;
  state_.position.reset();
  state_.leaf_run_rewrite.reset();
  state_.removed_indexes.clear();
  return error;
}

std::expected<void, StorageError> CursorMut::seek_to(SeekTarget target) {
  if (state_.failed) return std::unexpected(StorageError::previous_io());
  // Pending removals are indexes into the current leaf, and an open run names children of its
  // parent. Moving elsewhere would detach both from their pages, so they must be applied first.
  ensure(!state_.leaf_run_rewrite, "assertion failed: self.state.leaf_run_rewrite.is_none()");
  ensure(state_.removed_indexes.empty(), "assertion failed: self.state.removed_indexes.is_empty()");
  // Cleared before the root is looked at, so an empty tree or a failed read leaves the cursor
  // without a position.
  state_.position.reset();
  const auto& root = tree_.root();
  if (!root) return {};
  const TreeTypes& types = tree_.types();
  auto page = read_tree_page(*tree_.allocator().mem(), root->root, ReadHint::Default, root->checksum,
                             types.key_width, types.value_width);
  if (!page) return std::unexpected(std::move(page.error()));
  std::vector<BranchPathEntry> path;
  auto leaf_page = descend(std::move(*page), path, target, tree_);
  if (!leaf_page) return std::unexpected(std::move(leaf_page.error()));

  const LeafAccessor leaf(leaf_page->memory(), types.key_width, types.value_width);
  const std::size_t pairs = leaf.num_pairs();
  const std::size_t gap = btree_cursor::seek_gap(leaf, target, types.compare);
  // The gap is the index of the next entry to visit and may equal `pairs`, which means the leaf
  // has nothing left for this scan.
  state_.position = CursorPosition{std::move(path), std::move(*leaf_page), gap, pairs};
  return {};
}

std::expected<bool, StorageError> CursorMut::step_to_adjacent_leaf() {
  if (!state_.position) return false;
  auto& path = state_.position->path;
  const TreeTypes& types = tree_.types();
  // Climbs from the deepest branch to the first one with a child further right, then takes the
  // leftmost leaf below that child. With child indexes {0, 2} and two keys in each branch, the
  // lower branch is at its last child, so the root moves to child 1 and the new path is {1, 0}.
  for (std::size_t level = path.size(); level-- > 0;) {
    const BranchAccessor branch(path[level].page.memory(), types.key_width);
    if (path[level].child_index >= branch.num_keys()) continue;
    const std::size_t child_index = path[level].child_index + 1;
    const auto child = branch.child_page(child_index);
    if (!child) fatal("branch child must exist");
    auto page = read_tree_page(*tree_.allocator().mem(), *child, ReadHint::Default,
                               *branch.child_checksum(child_index), types.key_width, types.value_width);
    if (!page) return std::unexpected(std::move(page.error()));
    // Descend on a copy of the path's upper part, so that an error leaves
    // the position as it was.
    std::vector<BranchPathEntry> new_path(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(level + 1));
    new_path[level].child_index = child_index;
    auto leaf_page = descend(std::move(*page), new_path, SeekTarget::start(), tree_);
    if (!leaf_page) return std::unexpected(std::move(leaf_page.error()));
    const std::size_t pairs = LeafAccessor(leaf_page->memory(), types.key_width, types.value_width).num_pairs();
    state_.position = CursorPosition{std::move(new_path), std::move(*leaf_page), 0, pairs};
    return true;
  }
  // Every branch is at its last child, so this was the tree's last leaf. The position stays after
  // its last entry.
  return false;
}

std::expected<bool, StorageError> CursorMut::ensure_has_entry() {
  if (state_.failed) return std::unexpected(StorageError::previous_io());
  if (!state_.position) return false;
  // Removed entries must lie before the next one to visit, because this method closes leaves in
  // the forward direction.
  if (!state_.removed_indexes.empty()) {
    ensure(state_.removed_indexes.back() < state_.position->entry_index,
           "pending removals must match the scan direction");
  }
  // A loop, since the leaf reached next may have no entry to offer either, for instance when a
  // seek lands after its last key.
  while (state_.position->entry_index >= state_.position->entry_count) {
    auto closed = close_current_leaf(ScanDirection::Forward);
    if (!closed) return std::unexpected(std::move(closed.error()));
    switch (closed->kind) {
      case LeafClosed::Kind::Unchanged: {
        // Nothing was rewritten, so the pages and child indexes in the path still describe the
        // tree and can be used to step.
        auto stepped = step_to_adjacent_leaf();
        if (!stepped) return std::unexpected(std::move(stepped.error()));
        if (!*stepped) return false;
        break;
      }
      case LeafClosed::Kind::Absorbed: {
        // The run holds removals that only a splice applies: losing the
        // position now would lose them, so the cursor fails.
        auto stepped = step_to_adjacent_leaf();
        if (!stepped) return std::unexpected(fail(std::move(stepped.error())));
        // A leaf is absorbed only if its parent has another child in the scan direction, so there
        // must be a leaf to step to.
        ensure(*stepped, "assertion failed: stepped");
        break;
      }
      case LeafClosed::Kind::ResumeAfter: {
        // The rewrite used up the path, so the next entry is found from the root. The key may
        // itself have been removed; it serves just as a bound.
        auto sought = seek_to(SeekTarget::after(closed->key));
        if (!sought) return std::unexpected(std::move(sought.error()));
        break;
      }
    }
    // Removing the last entries can leave the tree without a root, and the seek then sets no
    // position.
    if (!state_.position) return false;
  }
  return true;
}

// Settles what happens to the current leaf once the scan is done with it. Unchanged keeps the
// position, Absorbed keeps it but leaves a run open that must still be spliced, and ResumeAfter
// means that the position is gone and the scan must seek past the returned key.
std::expected<LeafClosed, StorageError> CursorMut::close_current_leaf(ScanDirection direction) {
  if (!state_.position) fatal("cursor must be positioned");
  const TreeTypes& types = tree_.types();
  const CursorPosition& position = *state_.position;
  const std::size_t n = state_.removed_indexes.size();
  const std::size_t v = position.entry_count;

  if (n == 0) {
    if (!state_.leaf_run_rewrite) return LeafClosed{};
    // An untouched leaf ends the open run without joining it. Its edge key is copied first because
    // the splice consumes the position, and the scan has already passed this leaf.
    ByteVec key = direction == ScanDirection::Forward ? last_key(position, types) : key_at(position, 0, types);
    auto spliced = splice_open_run();
    if (!spliced) return std::unexpected(std::move(spliced.error()));
    return LeafClosed{LeafClosed::Kind::ResumeAfter, std::move(key)};
  }

  const LeafAccessor leaf = leaf_of(position, types);
  const auto [survivors, survivor_bytes] = retained_after_removals(leaf, state_.removed_indexes);
  const std::size_t survivor_size = leaf_page_size(survivors, survivor_bytes, types.key_width, types.value_width);
  // A leaf is small when it loses every entry or keeps less than a third of a page. With pages of
  // 4096 bytes the limit is 1365: survivors of 1364 bytes are small, those of 1365 are not.
  const bool small = n == v || survivor_size < page_size() / 3;
  const bool has_parent = !position.path.empty();

  // This comes down to two cases: the leaf is the root, so it has no siblings to merge with, or it
  // is still well filled and no run is open. A well-filled leaf that meets an open run joins it
  // instead.
  if ((small && !has_parent) || (!small && (!state_.leaf_run_rewrite || !has_parent))) {
    return rewrite_leaf_alone();
  }

  bool run_continues = false;
  // The run goes on while the leaf's survivors fit in one page and the same parent has a next
  // child in the scan direction. Runs do not cross parents, because their child indexes refer to a
  // single branch.
  if (small || (survivors <= MAX_PAIRS && survivor_size <= page_size())) {
    const BranchPathEntry& parent = position.path.back();
    const BranchAccessor branch(parent.page.memory(), types.key_width);
    run_continues = direction == ScanDirection::Forward ? parent.child_index + 1 <= branch.num_keys()
                                                        : parent.child_index > 0;
  }
  return join_run(direction, run_continues);
}

std::expected<LeafClosed, StorageError> CursorMut::rewrite_leaf_alone() {
  ensure(!state_.removed_indexes.empty(), "assertion failed: !self.state.removed_indexes.is_empty()");
  ensure(!state_.leaf_run_rewrite, "assertion failed: self.state.leaf_run_rewrite.is_none()");
  CursorPosition position = std::move(*state_.position);
  state_.position.reset();
  // Copied before the leaf is moved into the helper below.
  ByteVec resume = last_key(position, tree_.types());
  std::vector<std::size_t> indexes = std::move(state_.removed_indexes);
  state_.removed_indexes.clear();
  // remove_next has given out guards on this leaf page, and an edit in place would change the
  // bytes under them. The flag belongs to one leaf, so it is cleared for the next.
  const bool allow_inplace = !state_.leaf_handed_out;
  state_.leaf_handed_out = false;

  UntypedMutateHelper helper(tree_.root(), tree_.allocator(), tree_.freed(), tree_.page_tracker(), tree_.types());
  auto deleted = helper.delete_leaf_entries(std::move(position.leaf), std::move(position.path), indexes,
                                            allow_inplace);
  // The removals have already been taken out of the state, so after an error the cursor cannot go
  // on and is failed.
  if (!deleted) return std::unexpected(fail(std::move(deleted.error())));
  return LeafClosed{LeafClosed::Kind::ResumeAfter, std::move(resume)};
}

std::expected<LeafClosed, StorageError> CursorMut::join_run(ScanDirection direction, bool run_continues) {
  if (!state_.position) fatal("cursor must be positioned");
  CursorPosition& position = *state_.position;
  if (position.path.empty()) fatal("leaf runs require a parent branch");
  std::vector<std::size_t> removals = std::move(state_.removed_indexes);
  state_.removed_indexes.clear();
  state_.leaf_handed_out = false;

  const BranchPathEntry& parent = position.path.back();
  const PageNumber parent_page = parent.page.get_page_number();
  const std::size_t child = parent.child_index;
  if (!state_.leaf_run_rewrite) {
    // A run covers the children from first_child up to, but not including, end_child, and starts
    // empty at the edge the scan comes from. For child 3, a forward run starts as 3, 3 and becomes
    // 3, 4; a backward run starts as 4, 4 and also becomes 3, 4.
    const std::size_t edge = direction == ScanDirection::Forward ? child : child + 1;
    state_.leaf_run_rewrite = LeafRun{OwnedEntryBuffer{}, parent_page, edge, edge, 0, direction};
  }
  LeafRun& run = *state_.leaf_run_rewrite;
  ensure_eq(run.parent, parent_page, "run.parent == parent");
  ensure(run.direction == direction, "assertion failed: run.direction == direction");
  const LeafAccessor leaf = leaf_of(position, tree_.types());
  if (direction == ScanDirection::Forward) {
    // Leaves must join without a gap, since the splice replaces the whole child range and a
    // skipped child's entries would vanish.
    ensure_eq(child, run.end_child, "child_index == run.end_child");
    run.end_child = child + 1;
    run.buffer.extend_from_leaf(leaf, removals, OwnedEntryBuffer::Side::Back);
  } else {
    ensure_eq(child + 1, run.first_child, "child_index + 1 == run.first_child");
    run.first_child = child;
    // A backward scan meets lower keys later, so they go in front to keep the buffer in key order.
    run.buffer.extend_from_leaf(leaf, removals, OwnedEntryBuffer::Side::Front);
  }
  run.removed += removals.size();
  if (run_continues) return LeafClosed{LeafClosed::Kind::Absorbed, {}};

  // Taken before the splice, which gives up the position. It comes from the leaf as it was, so it
  // may be a key that is being removed.
  ByteVec resume = direction == ScanDirection::Forward ? last_key(position, tree_.types())
                                                       : key_at(position, 0, tree_.types());
  auto spliced = splice_open_run();
  if (!spliced) return std::unexpected(std::move(spliced.error()));
  return LeafClosed{LeafClosed::Kind::ResumeAfter, std::move(resume)};
}

std::expected<void, StorageError> CursorMut::splice_open_run() {
  if (state_.failed) return std::unexpected(StorageError::previous_io());
  if (!state_.leaf_run_rewrite) return {};
  // Run and position are both moved out first, so neither survives the splice, whether it succeeds
  // or fails; callers that go on must seek again.
  LeafRun run = std::move(*state_.leaf_run_rewrite);
  state_.leaf_run_rewrite.reset();
  if (!state_.position) fatal("open run requires a position");
  CursorPosition position = std::move(*state_.position);
  state_.position.reset();
  if (position.path.empty()) fatal("leaf runs require a parent branch");
  // first_child and end_child are indexes into run.parent and would pick the wrong children in
  // another branch.
  ensure_eq(position.path.back().page.get_page_number(), run.parent, "deepest branch == run.parent");

  UntypedMutateHelper helper(tree_.root(), tree_.allocator(), tree_.freed(), tree_.page_tracker(), tree_.types());
  auto replaced = helper.replace_leaf_children(std::move(position.path), run.first_child, run.end_child,
                                               std::move(run.buffer), run.removed);
  if (!replaced) return std::unexpected(fail(std::move(replaced.error())));
  return {};
}

// ---------------------------------------------------------------- RangeMut

template <class Step>
auto RangeMut::with_front(Step step) {
  // Runs a step on a cursor over the live front. Afterwards, even if the step failed, it copies a
  // cursor failure to the range and hands on the pages the step freed.
  auto* state = std::get_if<CursorState>(&front_);
  if (!state) fatal("internal error: entered unreachable code: end must be live");
  CursorMut cursor(*state, tree_);
  auto result = step(cursor, *state);
  if (state->failed) failed_ = true;
  tree_.drain_freed();
  return result;
}

std::expected<void, StorageError> RangeMut::activate_front() {
  // The first seek waits until an entry is wanted, and a front parked by flush_front is brought
  // back the same way.
  auto* unseeked = std::get_if<Unseeked>(&front_);
  if (!unseeked) return {};
  SeekTarget target = SeekTarget::start();
  switch (unseeked->bound.kind) {
    case EncodedBound::Kind::Included:
      target = SeekTarget::at_or_after(unseeked->bound.bytes);
      break;
    case EncodedBound::Kind::Excluded:
      target = SeekTarget::after(unseeked->bound.bytes);
      break;
    case EncodedBound::Kind::Unbounded:
      break;
  }
  // Built aside and stored after the seek succeeds, so an error leaves the front unseeked with its
  // bound intact.
  CursorState state;
  auto sought = CursorMut(state, tree_).seek_to(target);
  if (!sought) return std::unexpected(std::move(sought.error()));
  front_ = std::move(state);
  return {};
}

std::expected<bool, StorageError> RangeMut::settle() {
  if (failed_) return std::unexpected(StorageError::previous_io());
  // settled_ records that the front stands on an entry inside the range, so a peek followed by a
  // skip or removal does the search once. Whatever moves the front must clear it.
  if (settled_) return true;
  if (auto active = activate_front(); !active) return std::unexpected(std::move(active.error()));
  auto has_entry = with_front([](CursorMut& cursor, CursorState&) { return cursor.ensure_has_entry(); });
  if (!has_entry || !*has_entry) return has_entry;
  const auto& position = std::get<CursorState>(front_).position;
  if (!position) fatal("end is positioned");
  const auto entry = leaf_of(*position, tree_.types()).entry(position->entry_index);
  if (!entry) fatal("cursor entry must exist");
  // The cursor stays on this entry beyond the range, and removals noted earlier in its leaf wait
  // for flush_front.
  if (!in_range(entry->first, end_, tree_.types().compare)) return false;
  settled_ = true;
  return true;
}

std::expected<std::optional<btree_cursor::CursorEntry>, StorageError> RangeMut::peek_next() {
  auto settled = settle();
  if (!settled) return std::unexpected(std::move(settled.error()));
  if (!*settled) return std::nullopt;
  const auto* state = std::get_if<CursorState>(&front_);
  if (!state) fatal("internal error: entered unreachable code: settled end must be live");
  if (!state->position) fatal("settled end is positioned");
  const auto ranges = leaf_of(*state->position, tree_.types()).entry_ranges(state->position->entry_index);
  if (!ranges) fatal("cursor entry must exist");
  // The entry carries the leaf page along with the two ranges, and the front does not move.
  return btree_cursor::CursorEntry{state->position->leaf, ranges->first, ranges->second};
}

std::expected<std::optional<std::pair<UntypedAccessGuard, UntypedAccessGuard>>, StorageError>
RangeMut::remove_next() {
  using Result = std::expected<std::optional<std::pair<UntypedAccessGuard, UntypedAccessGuard>>, StorageError>;
  auto settled = settle();
  if (!settled) return std::unexpected(std::move(settled.error()));
  if (!*settled) return std::nullopt;
  settled_ = false;
  return with_front([this](CursorMut& cursor, CursorState& state) -> Result {
    // The entry was settled just now, so this finds it again without leaving the leaf.
    auto has_entry = cursor.ensure_has_entry();
    if (!has_entry) return std::unexpected(std::move(has_entry.error()));
    if (!*has_entry) fatal("settled entry must be removable");
    if (!state.position) fatal("cursor must be positioned");
    CursorPosition& position = *state.position;
    const std::size_t i = position.entry_index;
    if (!state.removed_indexes.empty()) {
      ensure(state.removed_indexes.back() < i, "removed indexes must be recorded monotonically in the scan direction");
    }
    // The leaf itself is not edited yet, so the indexes of its other entries hold and entry i can
    // still be read below.
    state.removed_indexes.push_back(i);
    position.entry_index = i + 1;
    state.leaf_handed_out = true;
    const auto ranges = leaf_of(position, tree_.types()).entry_ranges(i);
    if (!ranges) fatal("removed cursor entry must exist");
    return std::pair{UntypedAccessGuard::read_page(position.leaf, ranges->first),
                     UntypedAccessGuard::read_page(position.leaf, ranges->second)};
  });
}

std::expected<void, StorageError> RangeMut::skip_next() {
  auto settled = settle();
  if (!settled) return std::unexpected(std::move(settled.error()));
  if (!*settled) return {};
  settled_ = false;
  auto& state = std::get<CursorState>(front_);
  ++state.position->entry_index;
  return {};
}

// Applies what is pending and parks the front on a key bound, so that no leaf, path or run is held
// afterwards.
std::expected<void, StorageError> RangeMut::flush_front() {
  if (failed_) return std::unexpected(StorageError::previous_io());
  settled_ = false;
  if (std::holds_alternative<Unseeked>(front_)) return {};
  std::optional<EncodedBound> resume;
  auto flushed = with_front([&](CursorMut& cursor, CursorState& state) -> std::expected<void, StorageError> {
    if (state.failed) return std::unexpected(StorageError::previous_io());
    std::optional<StorageError> first_error;
    if (state.position && !state.removed_indexes.empty()) {
      const ScanDirection direction =
          state.leaf_run_rewrite ? state.leaf_run_rewrite->direction : ScanDirection::Forward;
      // This can absorb the leaf into a run and leave that run open; the block below then splices
      // it.
      auto closed = cursor.close_current_leaf(direction);
      if (!closed) {
        first_error = std::move(closed.error());
      } else if (closed->kind == LeafClosed::Kind::ResumeAfter) {
        resume = EncodedBound::excluded(std::move(closed->key));
      }
    }
    if (!first_error && state.leaf_run_rewrite && state.position) {
      ByteVec key = last_key(*state.position, tree_.types());
      if (auto spliced = cursor.splice_open_run(); !spliced) {
        first_error = std::move(spliced.error());
      } else {
        resume = EncodedBound::excluded(std::move(key));
      }
    }
    if (first_error) return std::unexpected(std::move(*first_error));
    // Nothing was rewritten in this case, so the front resumes at the entry it stands on, or after
    // the leaf's last key if it has passed them all.
    if (!resume && state.position) {
      const CursorPosition& position = *state.position;
      resume = position.entry_index < position.entry_count
                   ? EncodedBound::included(key_at(position, position.entry_index, tree_.types()))
               : position.entry_count > 0 ? EncodedBound::excluded(last_key(position, tree_.types()))
                                          : EncodedBound::unbounded();
    }
    return {};
  });
  // Park: the front keeps only where to resume.
  front_ = Unseeked{resume ? std::move(*resume) : EncodedBound::unbounded()};
  return flushed;
}

// ---------------------------------------------------------------- BtreeExtractIf

BtreeExtractIf::~BtreeExtractIf() {
  // An iterator dropped before its end still applies the removals of entries it has handed out.
  if (state_ != State::Active) return;
  state_ = State::Finished;
  try {
    if (!range_.flush_front()) failed_ = true;
  } catch (const InternalError&) {
    // A destructor cannot report it; the failed flag is all that remains.
    failed_ = true;
  }
}

std::expected<std::optional<BtreeExtractIf::Entry>, StorageError> BtreeExtractIf::finish_with(StorageError error) {
  if (state_ == State::Active) {
    // Leaves Active before flushing, so that if the flush throws, the destructor does not try it
    // again.
    state_ = State::Finished;
    // The caller gets the error that stopped the scan; one from this flush shows just in failed_.
    if (!range_.flush_front()) failed_ = true;
  }
  failed_ = true;
  state_ = State::Failed;
  return std::unexpected(std::move(error));
}

std::expected<std::optional<BtreeExtractIf::Entry>, StorageError> BtreeExtractIf::next() {
  if (state_ == State::Finished) return std::nullopt;
  if (state_ == State::Failed) return std::unexpected(StorageError::previous_io());
  while (true) {
    auto peeked = range_.peek_next();
    if (!peeked) return finish_with(std::move(peeked.error()));
    if (!*peeked) break;
    // Catches a predicate that calls back into this iterator. If the predicate throws, the flag
    // stays set, and the next call to reach an entry stops here.
    ensure(!predicate_running_, "assertion failed: !self.predicate_running");
    predicate_running_ = true;
    const bool take = predicate_((*peeked)->key(), (*peeked)->value());
    predicate_running_ = false;
    // Lets go of the peeked leaf page before the range moves on and may rewrite that leaf.
    peeked->reset();
    if (!take) {
      if (auto skipped = range_.skip_next(); !skipped) return finish_with(std::move(skipped.error()));
      continue;
    }
    auto removed = range_.remove_next();
    if (!removed) return finish_with(std::move(removed.error()));
    if (!*removed) fatal("peeked cursor entry must be removable");
    return std::move(*removed);
  }
  state_ = State::Finished;
  // The last leaf visited can still have noted removals or an open run, so the scan ends
  // successfully only once this flush does.
  if (auto flushed = range_.flush_front(); !flushed) {
    failed_ = true;
    state_ = State::Failed;
    return std::unexpected(std::move(flushed.error()));
  }
  if (range_.failed()) failed_ = true;
  return std::nullopt;
}

// Ends the scan early and, unlike the destructor, reports whether the pending removals were
// applied. On an iterator that finished without failure it does nothing.
std::expected<void, StorageError> BtreeExtractIf::close() {
  if (state_ == State::Active) {
    state_ = State::Finished;
    if (auto flushed = range_.flush_front(); !flushed) {
      failed_ = true;
      state_ = State::Failed;
      return std::unexpected(std::move(flushed.error()));
    }
  }
  if (state_ == State::Failed || failed()) {
    failed_ = true;
    return std::unexpected(StorageError::previous_io());
  }
  return {};
}

BtreeExtractIf extract_from_if(std::optional<BtreeHeader>& root, UntypedBtreeHandle& handle, ByteSpan key) {
  CursorTree tree(root, handle.allocator(), handle.page_tracker(), handle.freed_pages(), handle.types());
  // Takes the entries below `key`, not `key` itself: with keys 1 to 5 and a bound of 4 it yields
  // 1, 2 and 3. The bound is copied, so the caller's bytes need not outlive the iterator.
  RangeMut range(std::move(tree), EncodedBound::unbounded(), EncodedBound::excluded(ByteVec(key.begin(), key.end())));
  // The keys of the freed-page tables all have the bound key's width.
  return BtreeExtractIf(std::move(range), [width = key.size()](ByteSpan entry_key, ByteSpan) {
    ensure(entry_key.size() == width, "assertion failed: key.len() == TransactionIdWithPagination::fixed_width()");
    return true;
  });
}

}  // namespace tarn
