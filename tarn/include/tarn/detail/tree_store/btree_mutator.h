#pragma once

// Copy-on-write mutation of one B-tree: insertion with splits, deletion with
// merges, in-place value replacement and bulk removal of leaf entries.
//
// Rules every step follows:
//  - a page the running write transaction allocated (PageAllocator::uncommitted)
//    may be edited in place when the edit fits; any other page is never
//    written: a new page replaces it;
//  - a page given up is freed at once when uncommitted, otherwise appended to
//    the operation's freed list, to be freed once no reader can see it;
//  - a page this transaction wrote is recorded, in its parent's slot or the
//    root record, with DEFERRED_CHECKSUM; the commit computes the real ones.
//
// One untyped core works on byte forms, the two fixed widths and the key
// order; MutateHelper<K, V> encodes typed arguments and wraps the guards.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/btree_header.h"
#include "tarn/detail/page_store/page.h"
#include "tarn/detail/page_store/page_allocator.h"
#include "tarn/detail/page_store/page_tracker.h"
#include "tarn/detail/tree_store/btree_base.h"
#include "tarn/detail/tree_store/entry_buffer.h"
#include "tarn/detail/tree_store/insert_runs.h"
#include "tarn/detail/tree_store/page_builders.h"
#include "tarn/detail/tree_store/tree_types.h"
#include "tarn/error.h"
#include "tarn/types.h"

namespace tarn {

class LeafEntryWalk;

// What one deletion step reports about the subtree below one page.
namespace deletion {
// The subtree is whole and rooted at `page`; its parent records it with DEFERRED_CHECKSUM.
struct Subtree {
  PageNumber page;
};
// The leaf lost its last entry; its page is already freed or queued.
struct EmptiedLeaf {};
// The leaf is under-full; its page is already freed or queued, and `page`
// keeps its bytes. Whoever takes it keeps every entry except `removed_entries`
// (ascending).
struct PartialLeaf {
  SharedBuffer page;
  std::vector<std::size_t> removed_entries;
};
// The branch is under-full (at least two children); its contents travel up.
struct PartialBranch {
  std::vector<BranchChild> children;
  std::vector<ByteVec> keys;
};
// The branch was left with one child, which takes its place with the
// checksum the branch's slot held for it.
struct CollapsedBranch {
  PageNumber page;
  u128 checksum;
};
}  // namespace deletion

using DeletionResult = std::variant<deletion::Subtree, deletion::EmptiedLeaf, deletion::PartialLeaf,
                                    deletion::PartialBranch, deletion::CollapsedBranch>;

// One level of a cursor's path: a branch page and the index of the child taken.
struct BranchPathEntry {
  PageImpl page;
  std::size_t child_index;
};

// The result of an insertion. Members are released in reverse order: the
// previous value's guard before the write location's page.
struct UntypedInsertResult {
  AccessGuardMutInPlace write_location;
  std::optional<UntypedAccessGuard> previous_value;
};

// One mutation of one tree, over byte forms. Holds four references, valid
// for the helper's life: the tree's root record (rewritten on success and
// left as it was on failure), the write transaction's page allocator, the
// operation's list of freed pages (the caller moves it to the transaction
// afterwards, also after a failure) and the transaction's page tracker.
// After a failure the tree may be inconsistent: the transaction must abort.
class UntypedMutateHelper {
 public:
  UntypedMutateHelper(std::optional<BtreeHeader>& root, PageAllocator& page_allocator,
                      std::vector<PageNumber>& freed_pages, PageTracker& page_tracker, TreeTypes types) noexcept
      : root_(root), allocator_(page_allocator), freed_pages_(freed_pages), tracker_(page_tracker), types_(types) {}

  // Inserts a pair, or replaces the value of an existing key. Returns the
  // previous value and a writable window on the new value in its leaf.
  // REQUIRES: no other handle on a page of this tree written by the running
  // transaction is alive.
  std::expected<UntypedInsertResult, StorageError> insert(ByteSpan key, ByteSpan value);

  // Inserts the longest prefix of `pairs` that goes, pair after pair, into
  // the last leaf (see LastInsertLeaf) in place, with one rewrite of that
  // leaf; the number of pairs taken. Without `present` a present key ends
  // the prefix; with it, such a key is taken and left as it is, and its
  // index into `pairs` appended there.
  std::expected<std::size_t, StorageError> insert_run_in_last_leaf(std::span<const std::pair<ByteSpan, ByteSpan>> pairs,
                                                                   std::vector<std::size_t>* present = nullptr);

  // Inserts a pair whose key goes after the last leaf (see LastInsertLeaf)
  // at the tree's right edge when that leaf has no room for it: a new last
  // leaf holds it, as insert() would leave it. False, and nothing changed,
  // for any other pair.
  std::expected<bool, StorageError> start_next_last_leaf(ByteSpan key, ByteSpan value);

  // Inserts a pair whose key is absent. A present key's stored value comes
  // back instead and the tree is left unchanged: one descent answers both
  // the lookup and the insert. REQUIRES: as insert().
  std::expected<std::optional<UntypedAccessGuard>, StorageError> insert_if_absent(ByteSpan key, ByteSpan value);

  // Inserts `pairs`, whose keys strictly ascend, in one walk: each page on
  // the way is read once with the pairs that go below it, each touched leaf
  // is rewritten once with all of its new pairs, and each touched branch is
  // rebuilt once. Present keys get the new value; with `present`, they are
  // left as they are and their indexes appended there (ascending). The
  // number of new keys. The old pages are given up only once the new root
  // is in place.
  std::expected<std::uint64_t, StorageError> merge_sorted(std::span<const std::pair<ByteSpan, ByteSpan>> pairs,
                                                          std::vector<std::size_t>* present);

  // Lets this helper's inserts read and extend `runs` (see InsertRuns),
  // which must outlive it.
  void follow_runs(InsertRuns& runs) noexcept { runs_ = &runs; }
  // Lets this helper's inserts use and set `last` (see LastInsertLeaf),
  // which must outlive it.
  void follow_last_leaf(std::optional<LastInsertLeaf>& last) noexcept { last_leaf_ = &last; }

  // Removes the key's pair; none when the key is absent (the tree is then
  // unchanged). A removal from an uncommitted leaf that stays full enough is
  // completed by the release of the returned guard, which must happen before
  // the tree is used again.
  std::expected<std::optional<UntypedAccessGuard>, StorageError> remove(ByteSpan key);

  // remove() with the caller's choice whether the leaf may be edited in place.
  std::expected<std::optional<UntypedAccessGuard>, StorageError> delete_key(ByteSpan key, bool allow_inplace);

  // Overwrites the value of an existing key inside its leaf, allocating and
  // freeing nothing. REQUIRES: the tree has a root, every page on the path is
  // uncommitted, the key is present and the value is not longer than the stored one.
  std::expected<void, StorageError> insert_inplace(ByteSpan key, ByteSpan value);

  // Removes the entries at `indexes` (strictly increasing) of `leaf`, whose
  // path from the root is `branch_path`, and carries the change up to the root.
  std::expected<void, StorageError> delete_leaf_entries(PageImpl leaf, std::vector<BranchPathEntry> branch_path,
                                                        std::span<const std::size_t> indexes, bool allow_inplace);

  // Replaces the leaf children [start, end) of the deepest branch of
  // `branch_path` by leaves packed from `buffer` (the surviving entries of
  // those leaves, in key order), and lowers the entry count by `removed_count`.
  std::expected<void, StorageError> replace_leaf_children(std::vector<BranchPathEntry> branch_path,
                                                          std::size_t start, std::size_t end,
                                                          OwnedEntryBuffer buffer, std::uint64_t removed_count);

 private:
  struct SplitSibling {
    ByteVec key;
    PageNumber page;
    u128 checksum;
  };
  struct InsertionResult {
    PageNumber subtree_page;
    u128 subtree_checksum;
    std::optional<SplitSibling> split_sibling;
    // Empty only when insert_if_absent found the key (nothing was written).
    std::optional<AccessGuardMutInPlace> write_location;
    std::optional<UntypedAccessGuard> previous_value;
  };
  // Where a key goes in a leaf of `pairs` pairs: its index, and whether it is there already.
  struct LeafSlot {
    std::size_t position;
    bool found;
    std::size_t pairs;
  };
  // Children [start, end) of a branch.
  struct ChildSpan {
    std::size_t start;
    std::size_t end;
  };
  // Entries [begin, end) of a buffer that go into one new leaf, with their key and value bytes.
  struct LeafGroup {
    std::size_t begin;
    std::size_t end;
    std::size_t bytes;
  };
  struct LeafPacking {
    std::vector<LeafGroup> groups;
    bool split_tail = false;  // the last group is split into two leaves
  };
  struct NewLeaf {
    PageNumber page;
    ByteVec last_key;
  };

  std::size_t page_size() const;
  // The structure-check note of this tree's pages (see memory_mut_keeping_check).
  std::uint32_t check_tag() const;
  // `checksum` is what the reference to the page holds (see PageExpectation).
  std::expected<PageImpl, StorageError> read_page(PageNumber page, u128 checksum) const;
  std::expected<PageImpl, StorageError> read_child(PageNumber page, u128 checksum, std::size_t depth) const;
  std::uint8_t page_type(ByteSpan page) const;
  AccessGuardMutInPlace write_location_in(PageMut page, std::size_t index) const;
  std::optional<UntypedAccessGuard> give_up_leaf(PageImpl page, ItemRange value_range);
  void conditional_free(PageNumber page);
  // Gives back a page this change allocated and nothing reaches yet (a later step failed).
  void free_unreached(PageMut page);

  // Two neighbouring leaves under one parent and how they are evened out:
  // the left one takes the first `cut` pairs of both (see plan_even_out).
  struct EvenOut {
    std::size_t start = 0;                          // the left leaf's child index in the parent
    std::array<std::optional<PageImpl>, 2> leaves;  // left, right
    std::size_t cut = 0;
    std::size_t left_bytes = 0;  // key and value bytes of the new left leaf
    std::size_t bytes = 0;       // of both
    std::array<ByteVec, 2> last_keys;  // of the new left and right leaves
  };

  // Evens out the full leaf that `key` goes to with a neighbour under the
  // same parent, when the two then keep room for the pair; true when done.
  std::expected<bool, StorageError> rebalance_for(ByteSpan key, std::size_t pair_bytes);
  // How the full `leaf`, child `index` of `parent` (at `depth`), is evened
  // out with a neighbour so that both keep room for a pair of `pair_bytes`;
  // none when no neighbour can take it. Writes nothing.
  std::expected<std::optional<EvenOut>, StorageError> plan_even_out(const PageImpl& parent, std::size_t index,
                                                                    const PageImpl& leaf, std::size_t pair_bytes,
                                                                    std::size_t depth) const;
  // One leaf of a plan as its planning saw it: the walk over its entries
  // (which views the leaf's page) and its key and value bytes.
  struct CutSide {
    const LeafEntryWalk* walk;
    std::size_t bytes;
  };
  // Finds the cut of `plan` from its leaves' walks, left then right; false
  // when one of the evened leaves would have no room for a pair of `pair_bytes`.
  bool find_cut(EvenOut& plan, CutSide first, CutSide second, std::size_t pair_bytes) const;
  // A new pair an evening-out writes among the pairs of its evened leaf
  // `side`, and where it went: its index there and a window on its value.
  struct EvenOutPair {
    ByteSpan key;
    ByteSpan value;
    std::size_t side;
    std::size_t position = 0;
    std::optional<AccessGuardMutInPlace> location;
  };
  // Writes the evened leaves of `plan`, with `pair` (when given) among them,
  // and lets go of its page handles; the pair's leaf stays held by its location.
  std::expected<std::array<NewLeaf, 2>, StorageError> write_even_out(EvenOut& plan, EvenOutPair* pair = nullptr);
  // Whether the evened leaves of `plan` can be recorded in `parent` in place.
  bool parent_takes_in_place(const PageImpl& parent, const EvenOut& plan) const;
  // Records the evened leaves in place in the parent `parent_number`, whose handles are all let go.
  std::expected<void, StorageError> record_in_parent(PageNumber parent_number, std::size_t start,
                                                     const std::array<NewLeaf, 2>& leaves);
  // During an insert's descent, at the parent of the full leaf the insert
  // asked to even out (full_leaf_): evens it out there and puts the pair
  // straight into the evened leaf that covers its key, or rebuilds the leaf
  // when no neighbour can take it. Asks for the rebalance again (left to
  // insert_with_rebalance) when the parent cannot take the leaves in place.
  std::expected<InsertionResult, StorageError> even_out_below(PageImpl parent, u128 checksum, std::size_t child_index,
                                                              ByteSpan key, ByteSpan value, bool rightmost,
                                                              std::size_t depth, std::optional<ByteSpan> upper);
  // insert() and insert_if_absent(): one try, and a second after a rebalance.
  std::expected<InsertionResult, StorageError> insert_with_rebalance(ByteSpan key, ByteSpan value);
  std::expected<InsertionResult, StorageError> insert_once(ByteSpan key, ByteSpan value);

  // Makes what an insert below the root left the tree's root; a split root
  // grows the tree by one level.
  std::expected<InsertionResult, StorageError> take_root_result(const BtreeHeader& old_root,
                                                                std::expected<InsertionResult, StorageError>&& result);
  // Records in the branch `page` (held with `checksum`) what an insert below
  // its child `child_index` left; `rightmost`: the branch is on the tree's right edge.
  std::expected<InsertionResult, StorageError> take_child_result(PageImpl page, u128 checksum, std::size_t child_index,
                                                                 bool rightmost,
                                                                 std::expected<InsertionResult, StorageError>&& below);
  // A branch an insert passed on its way down: the branch, the checksum
  // its parent (or the root record) holds for it, the child taken and what
  // the parent holds for that child, and what the descent knew above it.
  struct DescentLevel {
    PageImpl page;
    u128 checksum;
    std::size_t child_index;
    PageNumber child_page;
    u128 child_checksum;
    bool rightmost;                 // the branch lies on the tree's right edge
    std::optional<ByteSpan> upper;  // descent_upper_ above the branch
  };
  // Inserts below the root `page`, held with `checksum`: down to the leaf
  // for the key, and up again to the root.
  std::expected<InsertionResult, StorageError> insert_descending(PageImpl page, u128 checksum, ByteSpan key,
                                                                 ByteSpan value);
  std::expected<InsertionResult, StorageError> insert_leaf(PageImpl page, u128 checksum, ByteSpan key,
                                                           ByteSpan value, bool rightmost);
  // The page of the branch `page` after its child `child_index` split into
  // `below`: itself, rewritten in place (and `page` let go), or a new one;
  // none when the branch must split. REQUIRES: below.split_sibling.
  std::expected<std::optional<PageNumber>, StorageError> add_split_child(PageImpl& page, std::size_t child_index,
                                                                         const InsertionResult& below);
  std::expected<InsertionResult, StorageError> single_pair_leaf(ByteSpan key, ByteSpan value);
  // The insert into the last leaf (see LastInsertLeaf); none when the key
  // does not belong there or the leaf has no room for it in place.
  std::optional<std::expected<InsertionResult, StorageError>> insert_in_last_leaf(ByteSpan key, ByteSpan value);
  void remember_last_leaf(const std::expected<InsertionResult, StorageError>& result, LeafSlot slot, ByteSpan key);
  // The steps of insert_leaf.
  std::expected<InsertionResult, StorageError> insert_beside_large_value(const PageImpl& page, u128 checksum,
                                                                         LeafSlot slot, ByteSpan key, ByteSpan value);
  bool fits_in_place(const PageImpl& page, LeafSlot slot, ByteSpan key, ByteSpan value) const;
  std::expected<InsertionResult, StorageError> insert_in_place(PageImpl page, LeafSlot slot, ByteSpan key,
                                                               ByteSpan value);
  std::expected<InsertionResult, StorageError> overwrite_in_copy(PageImpl page, LeafSlot slot, ByteSpan value);
  std::expected<InsertionResult, StorageError> insert_in_copy(PageImpl page, LeafSlot slot, ByteSpan key,
                                                              ByteSpan value);
  // insert_in_place (else insert_in_copy), then the run hint and the last leaf told of it.
  std::expected<InsertionResult, StorageError> insert_noted(bool in_place, PageImpl page, LeafSlot slot, ByteSpan key,
                                                            ByteSpan value, std::size_t run);
  std::expected<InsertionResult, StorageError> start_greatest_key_leaf(const PageImpl& page, u128 checksum,
                                                                       ByteSpan key, ByteSpan value);
  std::expected<InsertionResult, StorageError> rebuild_leaf(PageImpl page, LeafSlot slot, ByteSpan key,
                                                            ByteSpan value);
  // rebuild_leaf of a new key that overflows the leaf: two leaves, the left
  // one in place when this transaction wrote the leaf.
  std::expected<InsertionResult, StorageError> split_leaf(PageImpl page, LeafSlot slot, ByteSpan key,
                                                          ByteSpan value);
  std::expected<InsertionResult, StorageError> split_at_insertion(PageImpl page, LeafSlot slot, ByteSpan key,
                                                                  ByteSpan value, std::size_t run);
  // Tells the run hint where a new key went in place (see InsertRuns).
  void note_run(const std::expected<InsertionResult, StorageError>& result, LeafSlot slot, std::size_t run);

  // The deletion steps put the removed pair's value guard in `removed`, which
  // stays empty when the key is absent.
  std::expected<DeletionResult, StorageError> delete_helper(PageImpl page, ByteSpan key, bool allow_inplace,
                                                            std::size_t depth,
                                                            std::optional<UntypedAccessGuard>& removed);
  std::expected<DeletionResult, StorageError> delete_leaf(PageImpl page, ByteSpan key, bool allow_inplace,
                                                          std::optional<UntypedAccessGuard>& removed);
  std::expected<PageNumber, StorageError> build_leaf_except_indexes(const LeafAccessor& leaf,
                                                                    std::size_t expected_entries,
                                                                    std::span<const std::size_t> indexes);
  std::expected<DeletionResult, StorageError> apply_child_deletion_result(PageImpl branch, std::size_t child_index,
                                                                          DeletionResult child);
  std::expected<DeletionResult, StorageError> apply_subtree(PageImpl branch, std::size_t child_index,
                                                            PageNumber child);
  std::expected<DeletionResult, StorageError> apply_emptied_leaf(PageImpl branch, std::size_t child_index);
  std::expected<DeletionResult, StorageError> apply_partial_leaf(PageImpl branch, std::size_t child_index,
                                                                 deletion::PartialLeaf child);
  std::expected<DeletionResult, StorageError> apply_partial_or_collapsed_branch(PageImpl branch,
                                                                                std::size_t child_index,
                                                                                DeletionResult child);
  std::expected<DeletionResult, StorageError> finalize_branch_builder(BranchBuilder&& builder) const;
  // Writes the merged pair built in `merged_builder` and rebuilds `branch` around it, then
  // gives up the branch and the merge partner. REQUIRES: `accessor` views `branch`.
  template <class Builder>
  std::expected<DeletionResult, StorageError> replace_pair_with_merged(Builder& merged_builder,
                                                                       std::optional<BranchAccessor>& accessor,
                                                                       PageImpl branch, PageImpl neighbour,
                                                                       std::size_t child_index, std::size_t merge_with);
  std::expected<void, StorageError> finish_deletion(DeletionResult result, std::uint64_t new_length);
  std::expected<DeletionResult, StorageError> walk_up(std::vector<BranchPathEntry>& branch_path,
                                                      DeletionResult result);

  // The steps of replace_leaf_children.
  std::expected<void, StorageError> absorb_small_neighbour(const PageImpl& parent, ChildSpan& span,
                                                           OwnedEntryBuffer& buffer) const;
  LeafPacking pack_into_leaves(const OwnedEntryBuffer& buffer) const;
  std::expected<std::vector<NewLeaf>, StorageError> build_leaves(const OwnedEntryBuffer& buffer,
                                                                 const LeafPacking& packing);
  std::vector<PageNumber> children_in(const PageImpl& parent, ChildSpan span) const;
  std::expected<DeletionResult, StorageError> rebuild_parent(const PageImpl& parent, ChildSpan span,
                                                             const std::vector<NewLeaf>& leaves);
  std::expected<void, StorageError> walk_up_and_finish(std::vector<BranchPathEntry>& branch_path,
                                                       DeletionResult result, std::uint64_t removed_count);

  // The state of one merge_sorted() walk.
  class MergeWalk;

  std::expected<void, StorageError> insert_inplace_helper(PageMut page, ByteSpan key, ByteSpan value,
                                                          std::size_t depth);

  std::optional<BtreeHeader>& root_;
  PageAllocator& allocator_;
  std::vector<PageNumber>& freed_pages_;
  PageTracker& tracker_;
  TreeTypes types_;
  // An insert whose leaf would split asks for a rebalance first (see insert).
  bool may_rebalance_ = false;
  bool wants_rebalance_ = false;
  // The leaf that asked for the rebalance, until its parent takes it.
  std::optional<PageImpl> full_leaf_;
  // Where the pair goes in full_leaf_ (not there, and overflowing it).
  LeafSlot full_slot_{0, false, 0};
  // Set for insert_if_absent: a found key is left as it is.
  bool keep_present_ = false;
  InsertRuns* runs_ = nullptr;
  std::optional<LastInsertLeaf>* last_leaf_ = nullptr;
  // The last leaf an insert forgot, kept for its buffers until it remembers the next.
  std::optional<LastInsertLeaf> spare_last_leaf_;
  // The tightest upper bound of the keys below the branch the running
  // insert descends through (a view into that branch); none: no bound.
  std::optional<ByteSpan> descent_upper_;
};

// The result of a typed insertion: the previous value, then the window on
// the new one (released after the previous value's guard).
template <Value V>
struct InsertResult {
  AccessGuardMutInPlace write_location;
  std::optional<AccessGuard<V>> previous_value;
};

// The mutation of one tree of key type K and value type V: encodes typed
// arguments into byte forms and decodes guards; see UntypedMutateHelper.
template <Key K, Value V>
class MutateHelper {
 public:
  using KeyItem = typename ValueTraits<K>::SelfType;
  using ValueItem = typename ValueTraits<V>::SelfType;

  MutateHelper(std::optional<BtreeHeader>& root, PageAllocator& page_allocator,
               std::vector<PageNumber>& freed_pages, PageTracker& page_tracker) noexcept
      : core_(root, page_allocator, freed_pages, page_tracker, tree_types_of<K, V>()) {}

  std::expected<InsertResult<V>, StorageError> insert(const KeyItem& key, const ValueItem& value) {
    const auto key_bytes = ValueTraits<K>::as_bytes(key);
    const auto value_bytes = ValueTraits<V>::as_bytes(value);
    auto result = core_.insert(ByteSpan(key_bytes), ByteSpan(value_bytes));
    // Made in place: g++ 12 warns falsely on a std::unexpected temporary here.
    if (!result) return std::expected<InsertResult<V>, StorageError>(std::unexpect, std::move(result.error()));
    return InsertResult<V>{std::move(result->write_location), wrap(std::move(result->previous_value))};
  }

  // The mutation's delete: removes the key's pair.
  std::expected<std::optional<AccessGuard<V>>, StorageError> remove(const KeyItem& key) {
    const auto key_bytes = ValueTraits<K>::as_bytes(key);
    auto result = core_.remove(ByteSpan(key_bytes));
    // Made in place: g++ 12 warns falsely on a std::unexpected temporary here.
    if (!result) {
      return std::expected<std::optional<AccessGuard<V>>, StorageError>(std::unexpect, std::move(result.error()));
    }
    return wrap(std::move(*result));
  }

  std::expected<std::optional<AccessGuard<V>>, StorageError> delete_key(ByteSpan key, bool allow_inplace) {
    auto result = core_.delete_key(key, allow_inplace);
    if (!result) return std::unexpected(std::move(result.error()));
    return wrap(std::move(*result));
  }

  std::expected<void, StorageError> insert_inplace(const KeyItem& key, const ValueItem& value) {
    const auto key_bytes = ValueTraits<K>::as_bytes(key);
    const auto value_bytes = ValueTraits<V>::as_bytes(value);
    return core_.insert_inplace(ByteSpan(key_bytes), ByteSpan(value_bytes));
  }

  std::expected<void, StorageError> delete_leaf_entries(PageImpl leaf, std::vector<BranchPathEntry> branch_path,
                                                        std::span<const std::size_t> indexes, bool allow_inplace) {
    return core_.delete_leaf_entries(std::move(leaf), std::move(branch_path), indexes, allow_inplace);
  }

  std::expected<void, StorageError> replace_leaf_children(std::vector<BranchPathEntry> branch_path,
                                                          std::size_t start, std::size_t end,
                                                          OwnedEntryBuffer buffer, std::uint64_t removed_count) {
    return core_.replace_leaf_children(std::move(branch_path), start, end, std::move(buffer), removed_count);
  }

  UntypedMutateHelper& untyped() noexcept { return core_; }

 private:
  static std::optional<AccessGuard<V>> wrap(std::optional<UntypedAccessGuard> guard) {
    if (!guard) return std::nullopt;
    return AccessGuard<V>(std::move(*guard));
  }

  UntypedMutateHelper core_;
};

}  // namespace tarn
