#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tarn/backends.h"
#include "tarn/builder.h"
#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/base.h"
#include "tarn/detail/page_store/btree_header.h"
#include "tarn/detail/page_store/cached_file.h"
#include "tarn/detail/page_store/header.h"
#include "tarn/detail/page_store/layout.h"
#include "tarn/detail/page_store/page.h"
#include "tarn/detail/page_store/page_resolver.h"
#include "tarn/detail/page_store/page_tracker.h"
#include "tarn/detail/page_store/region.h"
#include "tarn/error.h"
#include "tarn/ids.h"

namespace tarn {

// How far a durable commit gives back trailing free space of the last region.
enum class ShrinkPolicy : std::uint8_t {
  Default = 0,  // half of the trailing free pages, once at least half the region is free
  Maximum = 1,  // every trailing free page (a single region keeps one data page)
  Never = 2,
};

// The layout after giving back trailing free pages of the last region, or
// none when the policy gives nothing back. `trailing_free` is the last
// region's run of free pages at its end.
std::optional<DatabaseLayout> shrunk_layout(const DatabaseLayout& layout, std::uint32_t trailing_free,
                                            ShrinkPolicy policy);

// The layout a file grows to when no region has room for a block of `order`:
// a lone partial region at least doubles; otherwise the trailing region is
// completed, or one or two full regions are added.
DatabaseLayout grown_layout(const DatabaseLayout& layout, std::uint8_t order);

// The working header and the allocators, guarded together by the page
// manager's state mutex.
struct InMemoryState {
  DatabaseHeader header;
  std::optional<Allocators> allocators;  // absent until loaded or rebuilt, and after invalidation
  // The latest commit is non-durable and lives in the header's secondary slot.
  bool read_from_secondary = false;
};

// Pages allocated or freed by non-durable commits that no durable commit
// covers yet. Invariants: every key of allocation_txn names an entry of
// unpersisted_allocations holding that page; post_commit_allocations and the
// pages of allocation_txn are subsets of unpersisted_pages.
struct UnpersistedState {
  std::unordered_set<PageNumber> unpersisted_pages;
  std::unordered_map<PageNumber, TransactionId> allocation_txn;
  std::unordered_set<PageNumber> post_commit_allocations;
  std::map<TransactionId, std::unordered_set<PageNumber>> unpersisted_allocations;  // never an empty set
  std::map<TransactionId, std::vector<PageNumber>> unpersisted_data_freed;

  // Removes the page from every field; false (changing nothing) when it was not unpersisted.
  bool claim(PageNumber page);
};

// The page manager: one per open database, shared by reference counting
// between the database, its transactions and its tree handles. Owns the page
// cache (and through it the backend), the working header, the allocators and
// the record of non-durable commits.
//
// Locks, in order: `state_` before the page cache's shard locks. `state_` and
// `unpersisted_state_` are never held together. PageTracker locks and
// UncommittedPages shards are never taken while `state_` is held. A durable
// commit holds `state_` only to shrink and to install the new header, so
// readers and allocation are not blocked by its file writes and syncs.
class TransactionalMemory {
  struct Passkey {};

 public:
  // Whether an empty backend gets a new database or is refused.
  enum class OnEmpty { Initialize, Refuse };

  // Opens the database in `backend` with the page, region and cache sizes of
  // `settings` (creating it in an empty backend unless `on_empty` refuses):
  // judges the super-header, repairs the header after an unclean shutdown.
  static std::expected<std::shared_ptr<TransactionalMemory>, DatabaseError> create(
      std::unique_ptr<StorageBackend> backend, const Builder& settings, OnEmpty on_empty = OnEmpty::Initialize);

  TransactionalMemory(Passkey, DatabaseHeader header, std::uint64_t region_size, std::uint64_t region_header_size,
                      std::unique_ptr<PagedCachedFile> storage, std::uint32_t page_size);
  TransactionalMemory(const TransactionalMemory&) = delete;
  TransactionalMemory& operator=(const TransactionalMemory&) = delete;

  // ---- Pages ----

  // The page's bytes through the cache. Corrupted for an order above 20 and
  // for a page past the end of a full region. Bytes that come from the
  // backend pass `check` first (see PagedCachedFile::read). B-tree pages are
  // read through btree_page_read.h.
  std::expected<PageImpl, StorageError> get_page(PageNumber page, ReadHint hint,
                                                 const BackendPageCheck* check = nullptr);
  // get_page's buffer for a committed page (ReadHint::Committed or
  // CommittedOnce) that the read cache holds; an empty buffer when get_page
  // must run (a miss, or a page number it refuses). Inline: it is nearly
  // every page read of a descent, and the calls cost more than the lookup.
  [[gnu::always_inline]] SharedBuffer cached_committed_page(PageNumber page) const {
    if (!within_region(page)) [[unlikely]] return {};
    const ByteRange range = page_range(page);
    return storage_->find_committed(range.start, range.end - range.start);
  }
  // The page's current bytes lent out for writing. Corrupted as get_page
  // is. REQUIRES: the running write transaction allocated the page.
  std::expected<PageMut, StorageError> get_page_mut(PageNumber page);
  std::uint32_t get_page_size() const noexcept { return page_size_; }
  // The refusal of the first read of a page past the end of a full region,
  // none before one. A page that a verified page names there shows the
  // header's region size wrong: the repair refuses such a file.
  std::optional<StorageError> read_past_region_end();
  // A read-ahead hint for a page that a walk will read soon: with
  // `index_only` just its entry in the cache's page table, otherwise its
  // cached buffer up to `bytes` bytes. Never reads the page, never fails.
  // With ReadHint::Default the writer's own page comes first, as in get_page.
  void prefetch_page(PageNumber page, bool index_only, std::size_t bytes,
                     ReadHint hint = ReadHint::Committed) noexcept;

  // ---- Header and commits ----

  // Puts the 320 header bytes (magic included) into the write buffer; they
  // reach the file at the next flush.
  std::expected<void, StorageError> write_header(const DatabaseHeader& header);
  // Sets the on-disk recovery flag, which a clean close clears again.
  std::expected<void, StorageError> begin_writable();
  std::expected<void, StorageError> clear_recovery_required();
  // Durable commit: the new roots go into the secondary slot, which then
  // becomes primary; flushed and synced (twice when `two_phase`).
  std::expected<void, StorageError> commit(std::optional<BtreeHeader> data_root,
                                           std::optional<BtreeHeader> system_root, TransactionId transaction_id,
                                           bool two_phase, ShrinkPolicy shrink_policy);
  // Non-durable commit: the roots go into the in-memory secondary slot only;
  // `allocated` becomes unpersisted. No backend call.
  std::expected<void, StorageError> non_durable_commit(std::optional<BtreeHeader> data_root,
                                                       std::optional<BtreeHeader> system_root,
                                                       TransactionId transaction_id,
                                                       std::unordered_set<PageNumber> allocated);
  // Roots and ids of the latest commit (durable or not).
  std::optional<BtreeHeader> get_data_root();
  std::optional<BtreeHeader> get_system_root();
  std::expected<TransactionId, StorageError> get_last_committed_transaction_id(
      std::source_location location = std::source_location::current());
  std::expected<TransactionId, StorageError> get_last_durable_transaction_id(
      std::source_location location = std::source_location::current());
  bool used_two_phase_commit();
  // Makes the other slot primary, in memory (repair of a corrupted primary).
  void repair_primary_corrupted();
  // Writes what is buffered, clears the recovery flag and closes the backend.
  // A failed flush is reported and leaves the flag set on disk.
  std::expected<void, StorageError> close();

  // ---- Allocator state ----

  bool allocator_state_loaded();
  // Drops the allocators (even under a poisoned lock); writes are refused until reopen.
  void invalidate_allocator_state();
  // Every data page of the current layout free.
  std::expected<void, StorageError> reset_allocator_state();
  // Installs allocators read back from the stored state, brings them to the
  // current layout and clears the in-memory recovery flag, under one lock.
  void install_loaded_allocators(Allocators allocators);
  // Runs f(InMemoryState&) under the state mutex and returns its result.
  // REQUIRES: f takes no page-manager lock, no PageTracker and no
  // UncommittedPages shard; page reads and cache operations are fine.
  template <class F>
  decltype(auto) with_state(F&& f) {
    auto state = state_.lock_or_throw(kStatePoisoned);
    return std::forward<F>(f)(*state);
  }

  // ---- Allocation ----

  // A zero-filled page of the smallest order that holds `size` bytes, at the
  // lowest free address; the file grows (and is synced) when no region has
  // room. Never reads the file. Without `zero_fill` the bytes are
  // arbitrary: the caller writes every one of them.
  std::expected<PageMut, StorageError> allocate_helper(std::uint64_t size, bool zero_fill = true);
  // Frees the page at once: tracker, allocators, read cache, write buffer.
  void free_helper(PageNumber page, PageTracker& tracker);
  // free_helper for each page, the allocators locked once.
  void free_pages(std::span<const PageNumber> pages, PageTracker& tracker);
  // Where the pages in use of the last region would end if they were packed
  // at its start: PageNumber(last region, pages in use, 0). None unless the
  // free pages before its free end are worth moving pages for: at least an
  // eighth of the region and at least 64 pages.
  std::optional<PageNumber> packing_bound();
  // Takes the lowest free block of `order` whole without growing the file; none when
  // no region has one. Its pages count as allocated single pages from then on.
  std::optional<PageNumber> reserve_block(std::uint8_t order);
  // Takes the single page `page` when it is free; false (taking nothing)
  // when it is in use or lies beyond its region.
  bool reserve_page(PageNumber page);
  // A writable page for a page already allocated that holds nothing yet (a
  // page of a reserved block). Its bytes are to be overwritten whole.
  std::expected<PageMut, StorageError> blank_page_mut(PageNumber page);
  // Marks a page in use while the allocators are rebuilt; Corrupted when the
  // page lies outside the regions or overlaps an allocated page.
  std::expected<void, StorageError> mark_page_allocated(
      PageNumber page, std::source_location location = std::source_location::current());

  // ---- Non-durable commit bookkeeping ----

  bool unpersisted(PageNumber page);
  bool claim_unpersisted(PageNumber page);
  // Claims and frees the page when it is unpersisted; returns whether it did.
  bool free_if_unpersisted(PageNumber page, PageTracker& tracker);
  void record_unpersisted_allocations(TransactionId transaction_id, std::vector<PageNumber> pages);
  std::map<TransactionId, std::unordered_set<PageNumber>> take_unpersisted_allocations();
  void record_post_commit_allocations(const std::unordered_set<PageNumber>& pages);
  std::unordered_set<PageNumber> take_post_commit_allocations();
  void record_unpersisted_data_freed(TransactionId transaction_id, std::vector<PageNumber> pages);
  std::map<TransactionId, std::vector<PageNumber>> take_unpersisted_data_freed();
  std::vector<PageNumber> unpersisted_data_freed_pages();
  void drop_unpersisted_data_freed_after(TransactionId transaction_id);
  // Frees the still-unpersisted pages freed by non-durable commits with ids
  // in [first, end); returns the ids handled, ascending.
  std::vector<TransactionId> process_unpersisted_data_freed(TransactionId first, TransactionId end);

  // The page cache, for the few cache operations upper layers need
  // (invalidate_cache_all) and for diagnostics.
  PagedCachedFile& cache() noexcept { return *storage_; }

 private:
  static constexpr std::string_view kStatePoisoned = "Poisoned internal lock: page manager state";
  static constexpr std::string_view kUnpersistedPoisoned = "Poisoned internal lock: unpersisted state";
  static constexpr std::string_view kPastRegionEndPoisoned = "Poisoned internal lock: read past region end";

  // Corrupted for an order above 20 and for a page that would reach past
  // the end of a full region.
  std::expected<void, StorageError> check_page_number(PageNumber page) const;
  // What check_page_number accepts, tested without building its result.
  bool within_region(PageNumber page) const noexcept {
    return page.page_order <= MAX_MAX_PAGE_ORDER &&
           (std::uint64_t{page.page_index} + 1) << page.page_order <= region_data_pages_;
  }
  // Every page read or written passes here. Inline: every page read of a
  // descent computes one.
  [[gnu::always_inline]] ByteRange page_range(PageNumber page) const {
    // A page inside its region ends by its region's end, so in a region
    // whose end fits no sum can overflow.
    if (within_region(page) && page.region < fitting_regions_) [[likely]] {
      const std::uint64_t start = unchecked_page_start(page);
      return ByteRange{start, start + (std::uint64_t{page_size_} << page.page_order)};
    }
    // Elsewhere the sums are tested for overflow all at once, and only a page
    // whose address overflows takes the checked path, which names the failure.
    if (page.page_order <= MAX_MAX_PAGE_ORDER) {
      const std::uint64_t length = std::uint64_t{page_size_} << page.page_order;
      std::uint64_t region_start = 0;
      std::uint64_t index_start = 0;
      std::uint64_t start = 0;
      std::uint64_t end = 0;
      const bool overflow = __builtin_mul_overflow(std::uint64_t{page.region}, region_size_, &region_start) ||
                            __builtin_mul_overflow(std::uint64_t{page.page_index}, length, &index_start) ||
                            __builtin_add_overflow(region_start, std::uint64_t{page_size_}, &start) ||
                            __builtin_add_overflow(start, region_header_size_, &start) ||
                            __builtin_add_overflow(start, index_start, &start) ||
                            __builtin_add_overflow(start, length, &end);
      if (!overflow) [[likely]] return ByteRange{start, end};
    }
    return page.address_range(page_size_, region_size_, region_header_size_);
  }
  // The file offset of a page of order at most MAX_MAX_PAGE_ORDER, without
  // overflow tests.
  std::uint64_t unchecked_page_start(PageNumber page) const noexcept {
    return page_size_ + page.region * region_size_ + region_header_size_ +
           page.page_index * (std::uint64_t{page_size_} << page.page_order);
  }
  // The page lent out for writing: its current bytes, or (`overwrite`)
  // bytes that are to be overwritten whole.
  std::expected<PageMut, StorageError> writable_page(PageNumber page, bool overwrite);
  // Writes 320 header bytes through the write buffer.
  static std::expected<void, StorageError> write_header_bytes(PagedCachedFile& storage,
                                                              const std::array<std::byte, DB_HEADER_SIZE>& bytes);
  // Finds the lowest free block of `order` in the allocators, or none. REQUIRES: `state` held.
  std::optional<PageNumber> allocate_helper_retry(InMemoryState& state, std::uint8_t order);
  // Grows the file and the allocators for a block of `order`. REQUIRES: `state` held.
  std::expected<void, StorageError> grow(InMemoryState& state, std::uint8_t order);
  // Returns a block to its region's allocator. REQUIRES: `state` held.
  void free_block(InMemoryState& state, PageNumber page);
  // The shrink step of a durable commit; true when it ran. REQUIRES: `state` held.
  bool shrink(InMemoryState& state, ShrinkPolicy policy);

  Mutex<UnpersistedState> unpersisted_state_;  // guards the record of non-durable commits
  Mutex<InMemoryState> state_;                 // guards the working header, allocators, read_from_secondary
  Mutex<std::optional<StorageError>> read_past_region_end_;  // see read_past_region_end()
  const std::uint64_t region_size_;            // bytes of a full region, header pages included
  const std::uint64_t region_header_size_;     // bytes of a region's header pages
  const std::uint64_t region_data_pages_;      // data pages of a full region
  // How many regions, from the first, end within 64 bits (see page_range());
  // none when a region's header and data pages would not fit its size.
  const std::uint64_t fitting_regions_;
  std::unique_ptr<PagedCachedFile> storage_;
  const std::uint32_t page_size_;
};

}  // namespace tarn
