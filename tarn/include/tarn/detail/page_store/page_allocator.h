#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/base.h"
#include "tarn/detail/page_store/page.h"
#include "tarn/error.h"

namespace tarn {

class BackendPageCheck;
class PageTracker;
class TransactionalMemory;

// Every allocation takes the lowest free address; the policies differ in
// whether a small durable commit gathers its pages in runs.
enum class AllocationPolicy : std::uint32_t {
  Default = 0,  // ordinary write transactions
  Lowest = 1,   // the trim at close: no runs, pages packed low
};

// The pages the running write transaction has allocated (or adopted) and not
// freed: one bit per page index for each region and order that has any, so
// that the mutation code's frequent membership tests touch a few hot words.
// One mutex guards the whole set. It is a plain one: every change either
// completes or leaves the set as it was (a failed allocation throws before
// anything is written), so there is no half-made state to poison, and the
// test the mutation code runs several times per insert skips the poisoning
// guard's bookkeeping.
class UncommittedPages {
 public:
  // REQUIRES: the page is not recorded yet (InternalError otherwise).
  void insert(PageNumber page);
  // Removes the page; whether it was recorded.
  bool remove(PageNumber page);
  bool contains(PageNumber page);
  std::size_t size();
  // Empties the set and returns what it held.
  std::unordered_set<PageNumber> take_all();
  // Empties the set.
  void clear();

 private:
  struct Bits {
    std::uint32_t region;
    std::uint8_t order;
    std::vector<std::uint64_t> words;  // bit i: page index i
  };
  struct Pages {
    std::vector<Bits> sets;
    std::size_t count = 0;
    // The set of `page`, or null (created when `create`).
    Bits* find(PageNumber page, bool create);
  };

  std::mutex mutex_;
  Pages pages_;  // guarded by mutex_
};

// The runs of a small durable commit (see PageAllocator::begin_placement).
class CommitRuns;

// One write transaction's allocation front end. Copies share the page
// manager, the set of uncommitted pages and the commit's runs; the B-tree
// code allocates, frees, reads and writes pages only through it.
class PageAllocator {
 public:
  PageAllocator(std::shared_ptr<TransactionalMemory> mem, AllocationPolicy policy);

  // A zero-filled page of the smallest order holding `size` bytes, recorded
  // in `tracker` and as uncommitted.
  std::expected<PageMut, StorageError> allocate(std::uint64_t size, PageTracker& tracker) {
    return allocate_page(size, tracker, true);
  }
  // The same page with arbitrary bytes, for a caller that writes all of
  // them (a whole copy): no zero-fill pass first.
  std::expected<PageMut, StorageError> allocate_unfilled(std::uint64_t size, PageTracker& tracker) {
    return allocate_page(size, tracker, false);
  }
  // Frees the page at once.
  void free(PageNumber page, PageTracker& tracker);
  // Frees the page at once when this transaction allocated it; otherwise
  // appends it to `freed` for the transaction layer to free once no reader sees it.
  void conditional_free(PageNumber page, PageTracker& tracker, std::vector<PageNumber>& freed);
  // Frees the page and returns true when this transaction allocated it.
  bool free_if_uncommitted(PageNumber page, PageTracker& tracker);
  // Whether this transaction allocated the page.
  bool uncommitted(PageNumber page);
  std::size_t uncommitted_count() { return uncommitted_pages_->size(); }
  // Takes the page out of the uncommitted set without freeing it; whether it was there.
  bool remove_uncommitted(PageNumber page);

  // The page manager's reads (TransactionalMemory::get_page).
  std::expected<PageImpl, StorageError> get_page(PageNumber page, ReadHint hint,
                                                 const BackendPageCheck* check = nullptr) const;
  // REQUIRES: the page is uncommitted.
  std::expected<PageMut, StorageError> get_page_mut(PageNumber page) const;
  // Read-ahead for a later get_page(page, ReadHint::Default)
  // (TransactionalMemory::prefetch_page).
  void prefetch_page(PageNumber page, bool index_only, std::size_t bytes) const noexcept;
  std::uint32_t get_page_size() const noexcept { return page_size_; }

  // Abort: frees every uncommitted page and empties the set.
  void rollback_all();
  // Commit: the uncommitted pages, leaving the set empty.
  std::unordered_set<PageNumber> take_allocated_since_commit();
  // The same, for a commit that needs no list of them.
  void clear_allocated_since_commit();
  // Makes pages that non-durable post-commit work allocated pages of this
  // transaction. REQUIRES: each page is unpersisted.
  void adopt_unpersisted(std::unordered_set<PageNumber> pages);

  // A durable commit of at most this many pages (counted when it starts)
  // gathers them in runs.
  static constexpr std::size_t kPlacedCommitPages = 64;
  // Starts gathering the pages that checksum finalization moves (see
  // move_to_run) when the transaction is small and allocates by the default policy.
  void begin_placement();
  // Stops gathering and frees the run pages not handed out. Before the
  // allocator state is saved or the file shrinks.
  void end_placement();
  // Moves the transaction's single page `page` to the next page of a run:
  // copies its bytes, frees it at once and returns the new page, recorded in
  // `tracker` and as uncommitted. Returns `page` itself when no placement is
  // under way, when it already lies in a run or is larger than one page, and
  // when no free block is left for a run.
  std::expected<PageMut, StorageError> move_to_run(PageMut page, PageTracker& tracker);

  const std::shared_ptr<TransactionalMemory>& mem() const noexcept { return mem_; }
  AllocationPolicy allocation_policy() const noexcept { return policy_; }

 private:
  std::expected<PageMut, StorageError> allocate_page(std::uint64_t size, PageTracker& tracker, bool zero_fill);

  std::shared_ptr<TransactionalMemory> mem_;
  std::shared_ptr<UncommittedPages> uncommitted_pages_;
  std::shared_ptr<CommitRuns> runs_;
  AllocationPolicy policy_;
  std::uint32_t page_size_;  // the page manager's, fixed for the database
};

}  // namespace tarn
