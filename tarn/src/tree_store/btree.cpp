#include "tarn/detail/tree_store/btree.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "tarn/detail/base/base.h"
#include "tarn/detail/tree_store/branch_page.h"
#include "tarn/detail/tree_store/btree_mutator.h"
#include "tarn/detail/tree_store/key_search.h"
#include "tarn/detail/tree_store/leaf_page.h"
#include "tree_store/btree_page_read.h"
#include "tree_store/page_checksum.h"

namespace tarn {

namespace {

constexpr std::string_view kNotUncommitted = "assertion failed: self.page_allocator.uncommitted(page_number)";

bool on_path(std::span<const PageNumber> path, PageNumber page) {
  return std::find(path.begin(), path.end(), page) != path.end();
}

// Nothing when a walk through damage may pass over `error`; else the error.
std::expected<void, StorageError> unless_passed_over(WalkMode mode, StorageError error) {
  if (mode == WalkMode::ThroughDamage && error.is<StorageError::Corrupted>()) return {};
  return std::unexpected(std::move(error));
}

// `walked` holds the pages a walk through damage has reached: damaged
// branches may name any page, and each is walked once (a strict walk leaves
// it empty and refuses cycles instead).
std::expected<void, StorageError> visit_subtree(const UntypedBtree& tree, std::vector<PageNumber>& path,
                                                const PageVisitor& visitor, std::unordered_set<PageNumber>& walked) {
  if (path.size() > MAX_BTREE_DEPTH) return unless_passed_over(tree.mode, exceeded_max_depth());
  const PageNumber page_number = path.back();
  if (tree.mode == WalkMode::ThroughDamage && !walked.insert(page_number).second) return {};
  if (auto visited = visitor(path); !visited) {
    if (auto passed = unless_passed_over(tree.mode, std::move(visited.error())); !passed) return passed;
  }

  // Walks get through damage as far as it can be read (repair marks every
  // reachable page), so they read without verification; the structure is
  // still checked before a child slot is used.
  auto page = read_unverified_page(*tree.mem, page_number, tree.hint);
  if (!page) return unless_passed_over(tree.mode, std::move(page.error()));
  const ByteSpan bytes = page->memory();
  auto type = checked_page_type(bytes, page_number);
  if (!type) return unless_passed_over(tree.mode, std::move(type.error()));
  if (*type == LEAF) return {};
  if (auto checked = check_branch_page(bytes, page_number, tree.key_width); !checked) {
    return unless_passed_over(tree.mode, std::move(checked.error()));
  }

  const BranchAccessor branch(bytes, tree.key_width);
  for (std::size_t i = 0; i < branch.count_children(); ++i) {
    const PageNumber child = *branch.child_page(i);
    if (tree.mode == WalkMode::Strict && on_path(path, child)) return std::unexpected(cycle_detected());
    path.push_back(child);
    auto visited = visit_subtree(tree, path, visitor, walked);
    path.pop_back();
    if (!visited) return visited;
  }
  return {};
}

// A page of the running transaction for writing; counted as a page read.
std::expected<PageMut, StorageError> fetch_writable(PageAllocator& allocator, PageNumber page) {
  ++btree_access_counters().page_reads;
  return allocator.get_page_mut(page);
}

StorageError empty_leaf(PageNumber page) {
  return StorageError::corrupted(fmt::format("Leaf page {} corrupted. Number of pairs is zero", page));
}

}  // namespace

void merge_freed_pages(FreedPageList& shared, std::vector<PageNumber>& local) {
  if (local.empty()) return;
  auto pages = shared.lock_or_throw();
  pages->insert(pages->end(), local.begin(), local.end());
  local.clear();
}

// ---------------------------------------------------------------- RawBtree

std::expected<bool, StorageError> RawBtree::verify_checksum() const {
  if (!root) return true;
  std::vector<PageNumber> path;
  path.reserve(MAX_BTREE_DEPTH);
  return verify_checksum_helper(root->root, root->checksum, path);
}

std::expected<bool, StorageError> RawBtree::verify_checksum_helper(PageNumber page_number, u128 expected,
                                                                   std::vector<PageNumber>& path) const {
  std::unordered_map<PageNumber, VerifiedPage> verified;
  return verify_page(page_number, expected, path, verified);
}

std::expected<bool, StorageError> RawBtree::verify_page(PageNumber page_number, u128 expected,
                                                        std::vector<PageNumber>& path,
                                                        std::unordered_map<PageNumber, VerifiedPage>& verified) const {
  if (path.size() >= MAX_BTREE_DEPTH || on_path(path, page_number)) return false;
  // A page met again, under the checksum it passed with and no deeper than
  // then, has the same answer. Without this, a file whose branches share
  // children (each level listing the next one twice) would take 2^depth
  // steps to verify. (A sound tree never reaches a page twice.)
  if (const auto it = verified.find(page_number);
      it != verified.end() && it->second.checksum == expected && path.size() <= it->second.depth) {
    return true;
  }
  const std::size_t depth = path.size();
  path.push_back(page_number);
  // Verification hashes every page itself, so it reads them unverified.
  auto page = read_unverified_page(*mem, page_number, hint);
  if (!page) return std::unexpected(std::move(page.error()));
  const ByteSpan bytes = page->memory();
  const auto type = bytes.size() < PAGE_HEADER_SIZE ? 0 : std::to_integer<std::uint8_t>(bytes[0]);

  bool sound = false;
  if (type == LEAF) {
    ++btree_access_counters().pages_hashed;
    const auto checksum = leaf_checksum(bytes, page_number, key_width, value_width);
    sound = checksum.has_value() && *checksum == expected;
  } else if (type == BRANCH) {
    ++btree_access_counters().pages_hashed;
    const auto checksum = branch_checksum(bytes, page_number, key_width);
    if (!checksum.has_value() || *checksum != expected) return false;
    // A matching checksum proves that the child slots lie inside the page.
    const BranchAccessor branch(bytes, key_width);
    for (std::size_t i = 0; i < branch.count_children(); ++i) {
      auto child = verify_page(*branch.child_page(i), *branch.child_checksum(i), path, verified);
      if (!child || !*child) return child;
    }
    sound = true;
  }
  if (sound) {
    path.pop_back();
    verified.insert_or_assign(page_number, VerifiedPage{expected, depth});
  }
  return sound;
}

std::unexpected<StorageError> stored_text_not_utf8() {
  return std::unexpected(StorageError::corrupted("Stored text is not valid UTF-8"));
}

// ---------------------------------------------------------------- UntypedBtree

std::expected<void, StorageError> UntypedBtree::visit_all_pages(const PageVisitor& visitor) const {
  if (!root) return {};
  return visit_pages_helper({root->root}, visitor);
}

std::expected<void, StorageError> UntypedBtree::visit_pages_helper(std::vector<PageNumber> path,
                                                                   const PageVisitor& visitor) const {
  if (path.empty()) fatal("internal error: page walk without a page");
  std::unordered_set<PageNumber> walked;
  return visit_subtree(*this, path, visitor, walked);
}

// ---------------------------------------------------------------- AllPageNumbersBtreeIter

std::optional<std::expected<PageNumber, StorageError>> AllPageNumbersBtreeIter::next() {
  if (stack_.empty()) return std::nullopt;
  const PageNumber page_number = stack_.back();
  stack_.pop_back();
  auto page = read_unverified_page(*mem_, page_number, hint_);
  if (!page) return std::unexpected(std::move(page.error()));
  const ByteSpan bytes = page->memory();
  auto type = checked_page_type(bytes, page_number);
  if (!type) return std::unexpected(std::move(type.error()));
  if (*type == BRANCH) {
    if (auto checked = check_branch_page(bytes, page_number, key_width_); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
    const BranchAccessor branch(bytes, key_width_);
    for (std::size_t i = branch.count_children(); i-- > 0;) stack_.push_back(*branch.child_page(i));
  }
  return page_number;
}

// ---------------------------------------------------------------- UntypedReadBtree

UntypedReadBtree::UntypedReadBtree(std::optional<BtreeHeader> root, std::optional<PageImpl> cached_root,
                                   ReadHint hint, std::shared_ptr<TransactionGuard> transaction_guard,
                                   std::shared_ptr<TransactionalMemory> mem, TreeTypes types) noexcept
    : root_(root),
      cached_root_(std::move(cached_root)),
      mem_(std::move(mem)),
      transaction_guard_(std::move(transaction_guard)),
      hint_(hint),
      types_(types) {}

std::expected<UntypedReadBtree, StorageError> UntypedReadBtree::create(
    std::optional<BtreeHeader> root, ReadHint hint, std::shared_ptr<TransactionGuard> transaction_guard,
    std::shared_ptr<TransactionalMemory> mem, TreeTypes types) {
  std::optional<PageImpl> cached_root;
  if (root) {
    auto page = read_raw_page(*mem, root->root, hint, root->checksum, types.key_width, types.value_width);
    if (!page) return std::unexpected(std::move(page.error()));
    cached_root = std::move(*page);
  }
  return UntypedReadBtree(root, std::move(cached_root), hint, std::move(transaction_guard), std::move(mem), types);
}

std::expected<std::optional<UntypedAccessGuard>, StorageError> UntypedReadBtree::get(ByteSpan key) const {
  if (!cached_root_) return std::nullopt;
  // The root was read without a check, so that verification of a damaged
  // tree can still answer false; check it before it is used.
  const std::uint32_t tag = tree_check_tag(types_.key_width, types_.value_width);
  if (auto checked = check_tree_page(*cached_root_, types_.key_width, types_.value_width, tag); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  const KeyKind kind = key_kind(types_.compare, types_.key_width);
  // The root is borrowed, not copied: a copy cost every lookup two count updates.
  const PageImpl* page = &*cached_root_;
  PageImpl below;  // the page read last, once the descent has left the root
  std::size_t branches = 0;
  while (tree_page_type(page->memory()) == BRANCH) {
    const BranchAccessor branch(page->memory(), types_.key_width);
    const BranchChild child = branch.child(branch.child_index_for_key(key, kind, types_.compare, NO_START));
    // Read straight into place: the branch is not looked at again.
    if (auto read = read_tree_page_into(below, *mem_, child.page, hint_, child.checksum, types_.key_width,
                                        types_.value_width, tag);
        !read) {
      return std::unexpected(std::move(read.error()));
    }
    if (++branches >= MAX_BTREE_DEPTH) return std::unexpected(exceeded_max_depth());
    page = &below;
  }

  const LeafAccessor leaf(page->memory(), types_.key_width, types_.value_width);
  const auto [index, found] = leaf.position(key, kind, types_.compare);
  if (!found) return std::nullopt;
  const auto range = leaf.value_range(index);
  if (!range) fatal("internal error: value range of a found entry is missing");
  // A root leaf is shared with the guard only now.
  if (page != &below) below = *page;
  // Built in place: each move of a guard showed in point reads.
  return std::expected<std::optional<UntypedAccessGuard>, StorageError>(std::in_place, std::in_place, std::move(below),
                                                                        *range);
}

// ---------------------------------------------------------------- UntypedLookupRun

bool UntypedLookupRun::covers(const Step& step, ByteSpan key) const {
  // Child i holds the keys above separator i - 1 up to separator i.
  const CompareFn compare = tree_.types_.compare;
  const KeyKind kind = key_kind(compare, tree_.types_.key_width);
  if (step.low && compare_keys(kind, compare, key, *step.low) <= 0) return false;
  return !step.high || compare_keys(kind, compare, key, *step.high) <= 0;
}

std::expected<void, StorageError> UntypedLookupRun::descend(PageImpl page, ByteSpan key, std::size_t from) {
  const TreeTypes& types = tree_.types_;
  const KeyKind kind = key_kind(types.compare, types.key_width);
  const std::uint32_t tag = tree_check_tag(types.key_width, types.value_width);
  while (tree_page_type(page.memory()) == BRANCH) {
    const BranchAccessor branch(page.memory(), types.key_width);
    const std::size_t child_index = branch.child_index_for_key(key, kind, types.compare, from);
    const BranchChild child = branch.child(child_index);
    from = NO_START;
    PageImpl next;
    if (auto read = read_tree_page_into(next, *tree_.mem_, child.page, tree_.hint_, child.checksum, types.key_width,
                                        types.value_width, tag);
        !read) {
      return std::unexpected(std::move(read.error()));
    }
    // A first or last child takes its branch's own bound on that side, so
    // that each level's bounds lie inside the level above's.
    std::optional<ByteSpan> low;
    if (child_index > 0) {
      low = branch.separator(child_index - 1);
    } else if (!path_.empty()) {
      low = path_.back().low;
    }
    std::optional<ByteSpan> high;
    if (child_index < branch.num_keys()) {
      high = branch.separator(child_index);
    } else if (!path_.empty()) {
      high = path_.back().high;
    }
    path_.emplace_back(std::move(page), child_index, low, high);
    if (path_.size() >= MAX_BTREE_DEPTH) return std::unexpected(exceeded_max_depth());
    page = std::move(next);
  }
  leaf_ = std::move(page);
  return {};
}

std::expected<std::optional<ItemRange>, StorageError> UntypedLookupRun::locate(ByteSpan key) {
  if (!tree_.cached_root_) return std::nullopt;
  // The levels whose child still covers the key stay; the descent resumes
  // at the first that does not, or at the leaf. A child's key range lies
  // inside its parent's, so the levels are tried from the deepest up.
  std::size_t kept = path_.size();
  if (leaf_) {
    while (kept > 0 && !covers(path_[kept - 1], key)) --kept;
  }
  if (!leaf_ || kept < path_.size()) {
    PageImpl page;
    std::size_t child = NO_START;
    if (!leaf_) {
      path_.clear();
      page = *tree_.cached_root_;
      // As get(): the root was read without a check.
      if (auto checked = check_tree_page(page, tree_.types_.key_width, tree_.types_.value_width); !checked) {
        return std::unexpected(std::move(checked.error()));
      }
    } else {
      page = std::move(path_[kept].page);
      child = path_[kept].child;
      path_.resize(kept);
    }
    leaf_.reset();
    if (auto reached = descend(std::move(page), key, child); !reached) {
      path_.clear();
      return std::unexpected(std::move(reached.error()));
    }
  }
  const TreeTypes& types = tree_.types_;
  const LeafAccessor leaf(leaf_->memory(), types.key_width, types.value_width);
  const auto [index, found] = leaf_position(leaf, key, key_kind(types.compare, types.key_width), types.compare);
  if (!found) return std::nullopt;
  const auto range = leaf.value_range(index);
  if (!range) fatal("internal error: value range of a found entry is missing");
  return *range;
}

std::expected<std::optional<UntypedAccessGuard>, StorageError> UntypedLookupRun::get(ByteSpan key) {
  auto range = locate(key);
  if (!range) return std::unexpected(std::move(range.error()));
  if (!*range) return std::nullopt;
  return UntypedAccessGuard::read_page(*leaf_, **range);
}

std::expected<std::optional<ByteSpan>, StorageError> UntypedLookupRun::get_in_place(ByteSpan key) {
  auto range = locate(key);
  if (!range) return std::unexpected(std::move(range.error()));
  if (!*range) return std::nullopt;
  return leaf_->memory().subspan((*range)->start, (*range)->size());
}

std::expected<std::optional<std::pair<UntypedAccessGuard, UntypedAccessGuard>>, StorageError>
UntypedReadBtree::last() const {
  if (!cached_root_) return std::nullopt;
  auto found = last_helper(*cached_root_, 0);
  if (!found) return std::unexpected(std::move(found.error()));
  return std::move(*found);
}

std::expected<std::pair<UntypedAccessGuard, UntypedAccessGuard>, StorageError> UntypedReadBtree::last_helper(
    PageImpl page, std::size_t depth) const {
  while (true) {
    if (depth > MAX_BTREE_DEPTH) return std::unexpected(exceeded_max_depth());
    const PageNumber page_number = page.get_page_number();
    if (auto checked = check_tree_page(page, types_.key_width, types_.value_width); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
    if (tree_page_type(page.memory()) == LEAF) {
      const LeafAccessor leaf(page.memory(), types_.key_width, types_.value_width);
      if (leaf.num_pairs() == 0) return std::unexpected(empty_leaf(page_number));
      const auto ranges = leaf.entry_ranges(leaf.num_pairs() - 1);
      if (!ranges) fatal("internal error: last entry of a leaf is missing");
      return std::pair{UntypedAccessGuard::read_page(page, ranges->first),
                       UntypedAccessGuard::read_page(page, ranges->second)};
    }
    const BranchAccessor branch(page.memory(), types_.key_width);
    auto child = read_raw_page(*mem_, *branch.child_page(branch.num_keys()), hint_,
                               *branch.child_checksum(branch.num_keys()), types_.key_width, types_.value_width);
    if (!child) return std::unexpected(std::move(child.error()));
    page = std::move(*child);
    ++depth;
  }
}

std::expected<bool, StorageError> UntypedReadBtree::verify_checksum() const {
  return RawBtree{root_, types_.key_width, types_.value_width, mem_, hint_}.verify_checksum();
}

std::expected<void, StorageError> UntypedReadBtree::visit_all_pages(const PageVisitor& visitor) const {
  return UntypedBtree{root_, types_.key_width, types_.value_width, mem_, hint_}.visit_all_pages(visitor);
}

// ---------------------------------------------------------------- UntypedBtreeMut

std::expected<std::optional<BtreeHeader>, StorageError> UntypedBtreeMut::finalize_dirty_checksums() {
  if (root && allocator.uncommitted(root->root)) {
    auto finalized = finalize_page(root->root, 1);
    if (!finalized) return std::unexpected(std::move(finalized.error()));
    root->root = finalized->first;
    root->checksum = finalized->second;
  }
  return root;
}

std::expected<std::pair<PageNumber, u128>, StorageError> UntypedBtreeMut::finalize_page(PageNumber page_number,
                                                                                       std::size_t level_pages) {
  // Both callers have just asked whether the page is uncommitted: asking
  // again would take the set's lock once more per dirty page.
  auto page = fetch_writable(allocator, page_number);
  if (!page) return std::unexpected(std::move(page.error()));
  // A page moves before its checksum is taken, and after its children's
  // new numbers are written into it.
  const auto place = [&]() -> std::expected<void, StorageError> {
    if (placement == TreePlacement::Stay || level_pages > kPlacedLevelPages) return {};
    if (tracker == nullptr) fatal("internal error: a tree's pages are placed without a page tracker");
    auto moved = allocator.move_to_run(std::move(*page), *tracker);
    if (!moved) return std::unexpected(std::move(moved.error()));
    page = std::move(*moved);
    page_number = page->get_page_number();
    return {};
  };

  if (tree_page_type(page->memory()) == LEAF) {
    if (auto placed = place(); !placed) return std::unexpected(std::move(placed.error()));
    ++btree_access_counters().pages_hashed;
    auto checksum = leaf_checksum(page->memory(), page_number, key_width, value_width);
    if (!checksum) return std::unexpected(std::move(checksum.error()));
    return std::pair{page_number, *checksum};
  }

  // Children first: a branch's checksum covers its children's final ones.
  struct Finalized {
    std::size_t index;
    PageNumber page;
    u128 checksum;
  };
  std::vector<Finalized> finalized;
  {
    const BranchAccessor branch(page->memory(), key_width);
    const std::size_t children = branch.count_children();
    const std::size_t child_level = level_pages > kPlacedLevelPages ? level_pages : level_pages * children;
    for (std::size_t i = 0; i < children; ++i) {
      const PageNumber child = *branch.child_page(i);
      if (!allocator.uncommitted(child)) continue;  // its stored checksum is final
      auto child_final = finalize_page(child, child_level);
      if (!child_final) return std::unexpected(std::move(child_final.error()));
      finalized.push_back(Finalized{i, child_final->first, child_final->second});
    }
  }
  if (!finalized.empty()) {
    const MutByteSpan bytes = page->memory_mut_keeping_check(tree_check_tag(key_width, value_width));
    if (tree_page_type(bytes) != BRANCH) unreachable();
    BranchMutator mutator(bytes);
    for (const Finalized& child : finalized) mutator.write_child_page(child.index, child.page, child.checksum);
  }
  if (auto placed = place(); !placed) return std::unexpected(std::move(placed.error()));
  ++btree_access_counters().pages_hashed;
  auto checksum = branch_checksum(page->memory(), page_number, key_width);
  if (!checksum) return std::unexpected(std::move(checksum.error()));
  return std::pair{page_number, *checksum};
}

std::expected<void, StorageError> UntypedBtreeMut::dirty_leaf_visitor(const DirtyLeafVisitor& visitor) {
  if (!root || !allocator.uncommitted(root->root)) return {};
  {
    auto page = fetch_writable(allocator, root->root);
    if (!page) return std::unexpected(std::move(page.error()));
    if (tree_page_type(page->memory()) == LEAF) return visitor(*page);
  }
  return dirty_leaf_visitor_helper(root->root, visitor);
}

std::expected<void, StorageError> UntypedBtreeMut::dirty_leaf_visitor_helper(PageNumber page_number,
                                                                             const DirtyLeafVisitor& visitor) {
  ensure(allocator.uncommitted(page_number), kNotUncommitted);
  auto page = fetch_writable(allocator, page_number);
  if (!page) return std::unexpected(std::move(page.error()));
  if (tree_page_type(page->memory()) == LEAF) return visitor(*page);

  const BranchAccessor branch(page->memory(), key_width);
  for (std::size_t i = 0; i < branch.count_children(); ++i) {
    const PageNumber child = *branch.child_page(i);
    if (!allocator.uncommitted(child)) continue;
    if (auto visited = dirty_leaf_visitor_helper(child, visitor); !visited) return visited;
  }
  return {};
}

// ---------------------------------------------------------------- UntypedBtreeHandle

UntypedBtreeHandle::UntypedBtreeHandle(std::optional<BtreeHeader> root,
                                       std::shared_ptr<TransactionGuard> transaction_guard, PageAllocator allocator,
                                       std::shared_ptr<FreedPageList> freed_pages,
                                       std::shared_ptr<PageTracker> page_tracker, TreeTypes types)
    : root_(root),
      allocator_(std::move(allocator)),
      transaction_guard_(std::move(transaction_guard)),
      freed_pages_(std::move(freed_pages)),
      page_tracker_(std::move(page_tracker)),
      types_(types) {
  ensure(freed_pages_ != nullptr && page_tracker_ != nullptr,
         "internal error: a writable tree needs the transaction's freed list and page tracker");
}

std::expected<UntypedReadBtree, StorageError> UntypedBtreeHandle::read_view() const {
  return UntypedReadBtree::create(root_, ReadHint::Default, transaction_guard_, allocator_.mem(), types_);
}

std::expected<std::optional<UntypedAccessGuard>, StorageError> UntypedBtreeHandle::get(ByteSpan key) const {
  auto view = read_view();
  if (!view) return std::unexpected(std::move(view.error()));
  return view->get(key);
}

std::expected<std::optional<UntypedAccessGuard>, StorageError> UntypedBtreeHandle::insert(ByteSpan key,
                                                                                        ByteSpan value) {
  UntypedMutateHelper helper(root_, allocator_, local_freed_, *page_tracker_, types_);
  helper.follow_runs(runs_);
  helper.follow_last_leaf(last_leaf_);
  auto inserted = helper.insert(key, value);
  merge_freed_pages(*freed_pages_, local_freed_);
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  return std::move(inserted->previous_value);
}

namespace {

// A sorted batch at least this long, over a tree at least kMergeSpread times
// its size, goes in by one merge walk: its keys then fall a few to a leaf,
// and a descent per key costs more than a walk that reads each page once.
// Denser batches go in as runs into the last leaf, which is cheaper there.
constexpr std::size_t kMergeBatch = 512;
constexpr std::uint64_t kMergeSpread = 4;
// A batch of first values (a statement's index keys) mostly lands all over
// the tree rather than at its end: the walk pays off over a tree no larger
// than the batch.
constexpr std::uint64_t kAbsentMergeSpread = 1;

bool merges(std::span<const std::pair<ByteSpan, ByteSpan>> pairs, const std::optional<BtreeHeader>& root,
            CompareFn compare, std::uint64_t spread = kMergeSpread) {
  if (pairs.size() < kMergeBatch || !root || root->length / spread < pairs.size() ||
      root->length > UINT64_MAX - pairs.size()) {
    return false;
  }
  for (std::size_t i = 1; i < pairs.size(); ++i) {
    if (compare(pairs[i - 1].first, pairs[i].first) >= 0) return false;
  }
  return true;
}

// Puts `pairs` in one after another: each run that goes into the last leaf
// in place takes one rewrite of it, and the pair after a run takes the whole
// path, which also finds the leaf for the pairs after it. With `present`, a
// present key is left as it is and its index appended there; without, it
// takes the new value. The number of keys that were absent.
std::expected<std::uint64_t, StorageError> insert_one_by_one(UntypedMutateHelper& helper,
                                                             std::span<const std::pair<ByteSpan, ByteSpan>> pairs,
                                                             std::vector<std::size_t>* present) {
  std::uint64_t added = 0;
  std::vector<std::size_t> found;
  for (std::size_t next = 0; next < pairs.size();) {
    found.clear();
    auto run = helper.insert_run_in_last_leaf(pairs.subspan(next), present ? &found : nullptr);
    if (!run) return std::unexpected(std::move(run.error()));
    for (const std::size_t at : found) present->push_back(next + at);
    added += *run - found.size();
    next += *run;
    if (next == pairs.size()) break;
    const auto [key, value] = pairs[next++];
    auto started = helper.start_next_last_leaf(key, value);
    if (!started) return std::unexpected(std::move(started.error()));
    if (*started) {
      ++added;
    } else if (present) {
      auto stored = helper.insert_if_absent(key, value);
      if (!stored) return std::unexpected(std::move(stored.error()));
      if (*stored) {
        present->push_back(next - 1);
      } else {
        ++added;
      }
    } else {
      auto inserted = helper.insert(key, value);
      if (!inserted) return std::unexpected(std::move(inserted.error()));
      if (!inserted->previous_value) ++added;
    }
  }
  return added;
}

}  // namespace

std::expected<std::uint64_t, StorageError> UntypedBtreeHandle::insert_pairs(
    std::span<const std::pair<ByteSpan, ByteSpan>> pairs) {
  return insert_batch(pairs, nullptr);
}

std::expected<std::uint64_t, StorageError> UntypedBtreeHandle::insert_absent_pairs(
    std::span<const std::pair<ByteSpan, ByteSpan>> pairs, std::vector<std::size_t>& present) {
  return insert_batch(pairs, &present);
}

std::expected<std::uint64_t, StorageError> UntypedBtreeHandle::insert_batch(
    std::span<const std::pair<ByteSpan, ByteSpan>> pairs, std::vector<std::size_t>* present) {
  UntypedMutateHelper helper(root_, allocator_, local_freed_, *page_tracker_, types_);
  std::expected<std::uint64_t, StorageError> added = 0;
  if (merges(pairs, root_, types_.compare, present ? kAbsentMergeSpread : kMergeSpread)) {
    last_leaf_.reset();
    added = helper.merge_sorted(pairs, present);
  } else {
    helper.follow_runs(runs_);
    helper.follow_last_leaf(last_leaf_);
    added = insert_one_by_one(helper, pairs, present);
  }
  merge_freed_pages(*freed_pages_, local_freed_);
  return added;
}

std::expected<std::uint64_t, StorageError> UntypedBtreeHandle::insert_keys(std::span<const ByteSpan> keys,
                                                                          ByteSpan value) {
  std::vector<std::pair<ByteSpan, ByteSpan>> pairs;
  pairs.reserve(keys.size());
  for (const ByteSpan key : keys) pairs.emplace_back(key, value);
  return insert_pairs(pairs);
}

std::expected<std::optional<UntypedAccessGuard>, StorageError> UntypedBtreeHandle::insert_if_absent(ByteSpan key,
                                                                                                  ByteSpan value) {
  UntypedMutateHelper helper(root_, allocator_, local_freed_, *page_tracker_, types_);
  helper.follow_runs(runs_);
  helper.follow_last_leaf(last_leaf_);
  auto present = helper.insert_if_absent(key, value);
  merge_freed_pages(*freed_pages_, local_freed_);
  return present;
}

std::expected<std::optional<UntypedAccessGuard>, StorageError> UntypedBtreeHandle::remove(ByteSpan key) {
  last_leaf_.reset();
  UntypedMutateHelper helper(root_, allocator_, local_freed_, *page_tracker_, types_);
  auto removed = helper.remove(key);
  merge_freed_pages(*freed_pages_, local_freed_);
  return removed;
}

std::expected<BtreeCursorRange, StorageError> UntypedBtreeHandle::range_bounds(EncodedBound start,
                                                                              EncodedBound end) const {
  // The range's cursors read the root when first used, so nothing is read here.
  return BtreeCursorRange::from_bounds(std::move(start), std::move(end), root_, allocator_.mem(),
                                       ReadHint::Default, types_);
}

std::expected<std::optional<std::pair<UntypedAccessGuard, UntypedAccessGuard>>, StorageError>
UntypedBtreeHandle::last() const {
  auto view = read_view();
  if (!view) return std::unexpected(std::move(view.error()));
  return view->last();
}

std::expected<void, StorageError> UntypedBtreeHandle::insert_inplace(ByteSpan key, ByteSpan value) {
  // A private freed list and a closed tracker: an overwrite in place must
  // neither allocate nor free a page, and either would be caught here.
  last_leaf_.reset();
  std::vector<PageNumber> fake_freed_pages;
  PageTracker closed_tracker(PageTracker::Policy::Closed);
  UntypedMutateHelper helper(root_, allocator_, fake_freed_pages, closed_tracker, types_);
  auto written = helper.insert_inplace(key, value);
  if (written && !fake_freed_pages.empty()) fatal("assertion failed: fake_freed_pages.is_empty()");
  return written;
}

std::expected<AccessGuardMutInPlace, StorageError> UntypedBtreeHandle::insert_reserve(ByteSpan key, ByteSpan value) {
  UntypedMutateHelper helper(root_, allocator_, local_freed_, *page_tracker_, types_);
  helper.follow_runs(runs_);
  helper.follow_last_leaf(last_leaf_);
  auto inserted = helper.insert(key, value);
  merge_freed_pages(*freed_pages_, local_freed_);
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  inserted->previous_value.reset();
  return std::move(inserted->write_location);
}

std::expected<std::optional<BtreeHeader>, StorageError> UntypedBtreeHandle::finalize_dirty_checksums() {
  last_leaf_.reset();
  UntypedBtreeMut view{root_,         types_.key_width,   types_.value_width,       allocator_,
                       freed_pages_, page_tracker_.get(), TreePlacement::UpperLevels};
  auto root = view.finalize_dirty_checksums();
  if (!root) return std::unexpected(std::move(root.error()));
  root_ = *root;
  return root_;
}

}  // namespace tarn
