#pragma once

// Removal while scanning: a forward scan of a writable B-tree that takes
// entries out as it goes, without rebuilding the path from the root for
// each one.
//
// Taking an entry only records its index in the current leaf; the leaf is
// rewritten once, when the scan leaves it or the scan is flushed. A leaf
// that would drop below a third of a page is not rewritten alone: its
// survivors join an open run with the following leaves of the same parent
// branch, and the whole run is replaced by freshly packed leaves in one
// splice. After every rewrite the cursor seeks again just after the last key
// of the rewritten leaf.
//
// Only the front end of a range is ever driven; the back end is a bound.
// Yielded guards share the unchanged leaf page, so a leaf whose entries
// were handed out is rebuilt rather than edited in place.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/btree_header.h"
#include "tarn/detail/page_store/page.h"
#include "tarn/detail/page_store/page_allocator.h"
#include "tarn/detail/page_store/page_tracker.h"
#include "tarn/detail/tree_store/btree.h"
#include "tarn/detail/tree_store/btree_base.h"
#include "tarn/detail/tree_store/btree_cursor.h"
#include "tarn/detail/tree_store/btree_iters.h"
#include "tarn/detail/tree_store/btree_mutator.h"
#include "tarn/detail/tree_store/entry_buffer.h"
#include "tarn/error.h"
#include "tarn/table.h"

namespace tarn {

using btree_cursor::ScanDirection;
using btree_cursor::SeekTarget;

// Where the cursor stands: the branch path (root first), the leaf, the gap
// before entry `entry_index`, and the leaf's entry count.
struct CursorPosition {
  std::vector<BranchPathEntry> path;
  PageImpl leaf;
  std::size_t entry_index = 0;
  std::size_t entry_count = 0;
};

// Survivors of consecutive leaves [first_child, end_child) of one parent
// branch, waiting to be written out as new leaves.
struct LeafRun {
  OwnedEntryBuffer buffer;
  PageNumber parent;
  std::size_t first_child = 0;
  std::size_t end_child = 0;
  std::uint64_t removed = 0;
  ScanDirection direction = ScanDirection::Forward;
};

struct CursorState {
  std::vector<std::size_t> removed_indexes;  // taken from the current leaf, ascending, not yet removed
  std::optional<CursorPosition> position;
  std::optional<LeafRun> leaf_run_rewrite;
  bool leaf_handed_out = false;  // the leaf's bytes are shared with yielded guards
  bool failed = false;           // a rewrite failed; every later step is PreviousIo
};

// The tree both ends of a range share: its root record (owned by the
// caller, rewritten by every splice), the transaction's allocator and
// tracker, and the shared freed list that pages the rewrites give up go to.
class CursorTree {
 public:
  CursorTree(std::optional<BtreeHeader>& root, PageAllocator allocator, std::shared_ptr<PageTracker> page_tracker,
             std::shared_ptr<FreedPageList> freed_list, TreeTypes types) noexcept
      : root_(&root),
        allocator_(std::move(allocator)),
        page_tracker_(std::move(page_tracker)),
        freed_list_(std::move(freed_list)),
        types_(types) {}

  // Settles the pages the last step freed: the transaction's own pages are
  // freed at once, the others go to the shared freed list.
  void drain_freed();

  std::optional<BtreeHeader>& root() noexcept { return *root_; }
  PageAllocator& allocator() noexcept { return allocator_; }
  PageTracker& page_tracker() noexcept { return *page_tracker_; }
  std::vector<PageNumber>& freed() noexcept { return freed_; }
  const TreeTypes& types() const noexcept { return types_; }

 private:
  std::optional<BtreeHeader>* root_;
  PageAllocator allocator_;
  std::shared_ptr<PageTracker> page_tracker_;
  std::shared_ptr<FreedPageList> freed_list_;
  TreeTypes types_;
  std::vector<PageNumber> freed_;  // pages given up by the current step
};

// What closing the current leaf did.
struct LeafClosed {
  enum class Kind : std::uint8_t {
    Unchanged,    // nothing to write
    Absorbed,     // survivors joined the open run; step to the next leaf
    ResumeAfter,  // the tree was rewritten; seek again after `key`
  };
  Kind kind = Kind::Unchanged;
  ByteVec key;
};

// One step's view of a live end: its state and the shared tree.
class CursorMut {
 public:
  CursorMut(CursorState& state, CursorTree& tree) noexcept : state_(state), tree_(tree) {}

  // REQUIRES: no open run and no pending removals.
  std::expected<void, StorageError> seek_to(SeekTarget target);
  // True when the cursor stands before an entry, closing and leaving
  // finished leaves on the way; false at the end of the tree.
  std::expected<bool, StorageError> ensure_has_entry();
  // Moves to the first leaf right of the current one; false at the edge.
  std::expected<bool, StorageError> step_to_adjacent_leaf();
  // Applies the current leaf's pending removals (alone, or into the run).
  std::expected<LeafClosed, StorageError> close_current_leaf(ScanDirection direction);
  // Writes the open run out; the cursor has no position afterwards.
  std::expected<void, StorageError> splice_open_run();

 private:
  std::expected<LeafClosed, StorageError> rewrite_leaf_alone();
  std::expected<LeafClosed, StorageError> join_run(ScanDirection direction, bool run_continues);
  // Marks the cursor failed and drops what it held.
  StorageError fail(StorageError error);
  std::size_t page_size() const { return tree_.allocator().get_page_size(); }

  CursorState& state_;
  CursorTree& tree_;
};

// A key range over one writable tree, scanned from the front, whose entries
// can be taken as they are passed.
class RangeMut {
 public:
  RangeMut(CursorTree tree, EncodedBound start, EncodedBound end) noexcept
      : tree_(std::move(tree)), front_(Unseeked{std::move(start)}), end_(std::move(end)) {}

  // True when the front stands on an entry inside the range.
  std::expected<bool, StorageError> settle();
  // The entry the front stands on, none at the end of the range.
  std::expected<std::optional<btree_cursor::CursorEntry>, StorageError> peek_next();
  // Takes that entry: (key guard, value guard) sharing its leaf page.
  std::expected<std::optional<std::pair<UntypedAccessGuard, UntypedAccessGuard>>, StorageError> remove_next();
  // Steps over that entry, leaving it in the tree.
  std::expected<void, StorageError> skip_next();
  // Applies every pending removal and parks the front.
  std::expected<void, StorageError> flush_front();

  bool failed() const noexcept { return failed_; }

 private:
  struct Unseeked {
    EncodedBound bound;
  };

  std::expected<void, StorageError> activate_front();
  // Runs one step on the live front, then copies its failed flag and
  // settles the freed pages.
  template <class Step>
  auto with_front(Step step);

  CursorTree tree_;
  std::variant<Unseeked, CursorState> front_;
  EncodedBound end_;
  bool failed_ = false;
  bool settled_ = false;  // the front stands on an entry inside the range
};

// Yields and removes the entries of a range for which a predicate holds.
// The removals reach the tree when the scan leaves a leaf and, for the
// rest, at close() or release. The caller's root record follows every
// rewrite; it must outlive this object.
class BtreeExtractIf {
 public:
  using Predicate = std::function<bool(ByteSpan key, ByteSpan value)>;
  using Entry = std::pair<UntypedAccessGuard, UntypedAccessGuard>;

  BtreeExtractIf(RangeMut range, Predicate predicate) noexcept
      : range_(std::move(range)), predicate_(std::move(predicate)) {}
  BtreeExtractIf(const BtreeExtractIf&) = delete;
  BtreeExtractIf& operator=(const BtreeExtractIf&) = delete;
  // Applies the pending removals when neither exhausted nor closed; a
  // failure then only sets failed().
  ~BtreeExtractIf();

  // The next taken entry; none when the range is exhausted. After an error
  // every call is PreviousIo.
  std::expected<std::optional<Entry>, StorageError> next();
  // Applies the pending removals. A scan that failed at any point, here or
  // earlier, is reported (PreviousIo when its own error was already
  // returned): a close never reports success for a scan that lost removals.
  std::expected<void, StorageError> close();

  // Whether any rewrite failed, even one whose error was dropped.
  bool failed() const noexcept { return failed_ || range_.failed(); }
  // True when the predicate did not return normally (it threw out of next()).
  bool predicate_running() const noexcept { return predicate_running_; }

 private:
  enum class State : std::uint8_t { Active, Finished, Failed };

  std::expected<std::optional<Entry>, StorageError> finish_with(StorageError error);

  RangeMut range_;
  Predicate predicate_;
  bool predicate_running_ = false;
  bool failed_ = false;
  State state_ = State::Active;
};

// A scan taking every entry whose key lies below `key` (a 16-byte
// transaction-id-with-pagination key) from the tree whose root record is
// `root`, with the allocation context of `handle`. A key of another length
// met by the scan is an InternalError.
BtreeExtractIf extract_from_if(std::optional<BtreeHeader>& root, UntypedBtreeHandle& handle, ByteSpan key);

// A removing scan over a writable tree, optionally of a write transaction.
// Its release applies the pending removals; a scan that failed, or whose
// predicate did not return normally, poisons that transaction: some of its
// removals may be lost, so the transaction must not commit.
class ExtractIf {
 public:
  ExtractIf(std::unique_ptr<BtreeExtractIf> scan, std::weak_ptr<WriteTransactionCore> transaction) noexcept
      : scan_(std::move(scan)), transaction_(std::move(transaction)) {}
  ExtractIf(ExtractIf&&) noexcept = default;
  ExtractIf& operator=(ExtractIf&&) = delete;
  ExtractIf(const ExtractIf&) = delete;
  ExtractIf& operator=(const ExtractIf&) = delete;
  ~ExtractIf() {
    if (!scan_) return;
    try {
      (void)scan_->close();
    } catch (...) {
      // Reported through the failed flag below.
    }
    if (scan_->predicate_running()) {
      detail::poison(transaction_, "a removing scan ended while its predicate ran");
    } else if (scan_->failed()) {
      detail::poison(transaction_, "a removing scan failed");
    }
  }

  BtreeExtractIf& scan() noexcept { return *scan_; }

 private:
  std::unique_ptr<BtreeExtractIf> scan_;
  std::weak_ptr<WriteTransactionCore> transaction_;
};

}  // namespace tarn
