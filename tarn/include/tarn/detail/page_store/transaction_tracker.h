#pragma once

// The registry of everything that still needs old data: live read
// transactions, persistent savepoints and the durable ancestors of commits
// not yet made durable. It also admits one write transaction at a time and
// hands out transaction ids.
//
// Lock order: the tracker's mutex before the page manager's state lock
// (register_read_transaction reads the last committed id while holding the
// former). Nothing in the page manager calls back into the tracker.

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/savepoint.h"
#include "tarn/error.h"
#include "tarn/ids.h"

namespace tarn {

// Corrupted: a stored transaction id too close to the largest id to count on
// from (only a damaged file holds one).
StorageError transaction_id_at_limit(TransactionId id);

class TransactionalMemory;

class TransactionTracker final : public SavepointRegistry {
 public:
  struct State {
    std::optional<TransactionId> live_write_transaction;
    SavepointId next_savepoint_id{0};
    // How many holders (readers, savepoints, pending non-durable commits)
    // need each snapshot; an entry exists only while its count is at least 1.
    std::map<TransactionId, std::uint64_t> live_read_transactions;
    // The last transaction id handed out.
    TransactionId transaction_counter{0};
    std::map<SavepointId, TransactionId> valid_savepoints;
    std::set<SavepointId> persistent_savepoints;
    // Non-durable commit -> the last durable transaction it builds on.
    std::map<TransactionId, TransactionId> pending_non_durable_commits;
    std::set<TransactionId> unprocessed_freed_non_durable_commits;
    // Set when the database was released while a writer was live; that
    // writer closes the page manager when it ends.
    std::shared_ptr<TransactionalMemory> deferred_close;
  };

  // `transaction_counter` is the last committed transaction id + 1, so the
  // first writer gets the last committed id + 2.
  explicit TransactionTracker(TransactionId transaction_counter);
  TransactionTracker(const TransactionTracker&) = delete;
  TransactionTracker& operator=(const TransactionTracker&) = delete;

  // Every operation takes the mutex for its own duration. A poisoned mutex is
  // an InternalError everywhere except in register_read_transaction.

  // Waits while another writer is live (no time limit), then hands out the
  // next transaction id and makes it the live writer. Corrupted, changing
  // nothing, when the ids of a stored commit leave no room for the writer
  // and its commit's follow-up id.
  std::expected<TransactionId, StorageError> start_write_transaction();
  // Frees the writer slot and wakes one waiting writer. Returns the page
  // manager left for this writer to close, or null.
  // REQUIRES: `id` is the live writer.
  std::shared_ptr<TransactionalMemory> end_write_transaction(TransactionId id);
  // Gives a follow-up commit of the live writer its own id.
  // REQUIRES: `writer_id` is the live writer and `id` the next id in sequence.
  void reserve_transaction_id(TransactionId id, TransactionId writer_id);
  // With a live writer: keeps `page_manager` for that writer to close when it
  // ends (replacing any earlier one) and returns true. Otherwise false.
  bool defer_close_if_write_transaction_live(std::shared_ptr<TransactionalMemory> page_manager);

  // Registers a reader of the last committed transaction and returns its id.
  // A poisoned tracker gives LockPoisoned; the page manager's error is
  // returned unchanged.
  std::expected<TransactionId, StorageError> register_read_transaction(TransactionalMemory& page_manager);
  // REQUIRES: `id` is registered.
  void deallocate_read_transaction(TransactionId id);
  std::optional<TransactionId> oldest_live_read_transaction();
  // Whether a read transaction is registered; the snapshots that pending
  // non-durable commits pin for themselves do not count.
  bool has_read_transactions();
  // The oldest live snapshot that is a pending non-durable commit.
  std::optional<TransactionId> oldest_live_read_nondurable_transaction();

  // Records a commit made without a durable flush; its durable ancestor
  // stays pinned as a live snapshot until clear_pending_non_durable_commits.
  // REQUIRES: `id` not registered yet.
  void register_non_durable_commit(TransactionId id, TransactionId durable_ancestor,
                                   bool has_unprocessed_freed_pages);
  // After a durable commit: forgets every pending non-durable commit and
  // unpins their ancestors.
  void clear_pending_non_durable_commits();
  bool is_unprocessed_non_durable_commit(TransactionId id);
  std::optional<TransactionId> oldest_unprocessed_non_durable_commit();
  // Ids not in the unprocessed set are ignored.
  void mark_non_durable_freed_pages_processed(TransactionId id);
  void mark_non_durable_freed_pages_processed(std::vector<TransactionId> ids);

  bool any_savepoint_exists();
  // Pins the savepoint's snapshot and records it as valid and persistent.
  void register_persistent_savepoint(const Savepoint& savepoint);
  // Forgets the savepoint (absent is fine), then unpins `transaction` in a
  // second critical section. Cannot throw (savepoints call it on release):
  // a broken invariant here leaves the tracker poisoned, so the next
  // operation on it fails instead.
  void deallocate_savepoint(SavepointId savepoint, TransactionId transaction) noexcept override;
  // Forgets the savepoints; their snapshot counts are left as they are.
  void invalidate_savepoints(std::set<SavepointId> savepoints);
  // REQUIRES: no savepoint registered.
  void restore_savepoint_counter_state(SavepointId next_savepoint_id);
  // The valid savepoint with the smallest id not in `excluded`.
  std::optional<std::pair<SavepointId, TransactionId>> oldest_savepoint_excluding(
      const std::set<SavepointId>& excluded);

 private:
  static void release_read(State& state, TransactionId id);
  static void pin_snapshot(State& state, TransactionId id);

  Mutex<State> state_;
  // Signalled when the writer slot becomes free; waited on only with state_ held.
  std::condition_variable live_write_transaction_available_;
};

// The registration of one transaction, shared by the transaction and every
// tree and table handle made from it. Releasing the last copy deregisters the
// reader or ends the writer; the untracked kind (trees read outside any
// transaction) does nothing.
class TransactionGuard {
 public:
  enum class Kind : std::uint8_t { Read, Write, Untracked };

  // REQUIRES: `id` came from tracker->register_read_transaction.
  static std::shared_ptr<TransactionGuard> read(TransactionId id, std::shared_ptr<TransactionTracker> tracker);
  // REQUIRES: `id` came from tracker->start_write_transaction.
  static std::shared_ptr<TransactionGuard> write(TransactionId id, std::shared_ptr<TransactionTracker> tracker);
  static std::shared_ptr<TransactionGuard> untracked();

  TransactionGuard(const TransactionGuard&) = delete;
  TransactionGuard& operator=(const TransactionGuard&) = delete;
  ~TransactionGuard();

  Kind kind() const noexcept { return kind_; }
  // The transaction's id. Calling it on an untracked guard is an InternalError.
  TransactionId id() const;

 private:
  TransactionGuard(Kind kind, TransactionId id, std::shared_ptr<TransactionTracker> tracker) noexcept;

  Kind kind_;
  TransactionId id_;
  // Null for an untracked guard. Released after the deregistration.
  std::shared_ptr<TransactionTracker> tracker_;
};

// The close that a released database left to its live writer: unless the
// thread is unwinding, the maintenance commit; then the page manager's
// close. Failures are ignored. Defined in database/database.cpp, with the maintenance commit.
void run_deferred_close(const std::shared_ptr<TransactionTracker>& tracker,
                        std::shared_ptr<TransactionalMemory> page_manager) noexcept;

}  // namespace tarn
