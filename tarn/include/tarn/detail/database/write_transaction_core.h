#pragma once

// The state of one write transaction behind WriteTransaction: its two table
// namespaces (the caller's tables and the engine's system tables), its
// savepoint changes and its commit settings.
//
// Locks of a write transaction, in order: `tables` or `system_tables` (never
// both), then the freed-page list of that namespace, then the page manager's
// state lock. The tracker's mutex may be taken under a namespace mutex. The
// savepoint-state mutex is never held with a freed-page list. The queue of
// freed pages waiting for readers is taken with no other lock of the
// transaction held (the page manager's locks may be taken under it).

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/page_allocator.h"
#include "tarn/detail/page_store/page_manager.h"
#include "tarn/detail/page_store/page_tracker.h"
#include "tarn/detail/page_store/savepoint.h"
#include "tarn/detail/page_store/transaction_tracker.h"
#include "tarn/detail/tree_store/btree.h"
#include "tarn/detail/tree_store/table_tree.h"
#include "tarn/error.h"
#include "tarn/ids.h"
#include "tarn/table.h"
#include "tarn/types.h"

namespace tarn {

// Per-transaction choices the commit reads (commit.h). The graph store
// changes none of them; the maintenance commit at release sets
// save_allocator_state, skip_post_commit_frees and ShrinkPolicy::Maximum.
struct CommitSettings {
  bool durable = true;                // false: the commit is persisted by the next durable one
  bool two_phase_commit = false;      // sync the pages before writing the commit slot
  bool save_allocator_state = false;  // rebuild "allocator_state"; forces two_phase_commit
  bool skip_post_commit_frees = false;
  // Move the pages past the page manager's packing bound down first, so that
  // their old places at the file's end come free (a durable commit at release).
  bool move_pages_down = false;
  ShrinkPolicy shrink_policy = ShrinkPolicy::Default;
  std::optional<TransactionId> rollback_point;
};

// The caller's tables of one write transaction.
struct TableNamespace {
  TableNamespace(std::optional<BtreeHeader> data_root, std::shared_ptr<TransactionGuard> transaction_guard,
                 PageAllocator allocator);

  // Pages freed by writes to the caller's tables and to their directory.
  std::shared_ptr<FreedPageList> freed_pages;
  // Pages this transaction allocates; tracking until a table is opened
  // while no savepoint exists, which disables it.
  std::shared_ptr<PageTracker> allocated_pages;
  TableTreeMut table_tree;
  // A name is here exactly while a writable handle of it is alive, with
  // where it was opened.
  std::map<std::string, std::source_location, std::less<>> open_tables;

  // The root and length of `name` for a new handle, which is registered as
  // open; an empty table of K and V is created when the name is free.
  // TableAlreadyOpen (naming where the open handle was made) is decided
  // before the directory is read. A refusal changes nothing.
  std::expected<TableRoot, TableError> inner_open(std::string_view name, TableKind kind, const TableTypes& types,
                                                  std::source_location location);

  // Removes the name from the registry. REQUIRES: it is there.
  void close_table_without_update(std::string_view name);
};

// The engine's system tables of one write transaction (system_tables.h),
// written by its commit.
struct SystemNamespace {
  SystemNamespace(std::optional<BtreeHeader> system_root, std::shared_ptr<TransactionGuard> transaction_guard,
                  PageAllocator allocator);

  std::shared_ptr<FreedPageList> system_freed_pages;
  TableTreeMut table_tree;  // its page tracker is disabled
  std::shared_ptr<TransactionGuard> transaction_guard;
};

// Savepoint changes of one write transaction: applied by its commit, undone
// by its abort.
struct SavepointTransactionState {
  std::vector<std::pair<SavepointId, TransactionId>> deleted_savepoints;
  std::map<SavepointId, TransactionId> created_savepoints;
  std::set<SavepointId> invalidated_savepoints;
};

// The state of one write transaction, shared (weakly) with its table
// handles, which close themselves into it. WriteTransaction is its owner.
class WriteTransactionCore {
 public:
  // REQUIRES: the tracker admitted `transaction_guard` as the writer
  // (an untracked guard is an InternalError).
  // The directories start from `memo`'s definitions where they fit; a
  // successful commit leaves its own there.
  WriteTransactionCore(std::shared_ptr<TransactionGuard> transaction_guard,
                       std::shared_ptr<TransactionTracker> tracker, std::shared_ptr<TransactionalMemory> mem,
                       AllocationPolicy allocation_policy, std::shared_ptr<Mutex<DirectoryMemo>> memo = nullptr);
  WriteTransactionCore(const WriteTransactionCore&) = delete;
  WriteTransactionCore& operator=(const WriteTransactionCore&) = delete;
  // Aborts an unfinished transaction (unless an exception is unwinding or
  // the page store has failed), then releases the parts in order; the last
  // copy of the guard lets the next writer in.
  ~WriteTransactionCore();

  // Opens `name` for a new writable handle (TableNamespace::inner_open),
  // then stops page tracking unless a savepoint may need it.
  std::expected<OpenedTable, TableError> open(std::string_view name, TableKind kind, const TableTypes& types,
                                              std::source_location location);

  // A released handle's root and length: staged in the directory, or
  // dropped when the transaction is poisoned. No effect once it has ended.
  void close_table(std::string_view name, const std::optional<BtreeHeader>& root, std::uint64_t length);

  std::expected<std::vector<std::string>, StorageError> list_tables(TableKind kind);
  // A copy of the transaction's page allocator.
  PageAllocator page_allocator();

  TransactionId id() const noexcept { return transaction_id_; }
  bool is_poisoned() const noexcept { return poisoned_.load(std::memory_order_acquire); }
  // From now on closing a table stages nothing and the commit aborts instead,
  // reporting `cause` (what failed; the first cause is kept).
  void set_poisoned(std::string_view cause) noexcept;

  std::expected<void, CommitError> commit();
  std::expected<void, StorageError> abort();

  CommitSettings& commit_settings() noexcept { return commit_settings_; }

  // The persistent savepoints stored in the system tables (read at open).
  std::expected<std::optional<SavepointId>, StorageError> next_persistent_savepoint_id();
  std::expected<std::vector<SavepointId>, StorageError> list_persistent_savepoints();
  std::expected<std::optional<Savepoint>, StorageError> get_persistent_savepoint(SavepointId id);

 private:
  // Abort's work, shared with commit (of a poisoned transaction) and release.
  std::expected<void, StorageError> abort_inner();
  // Stops tracking allocated pages unless a savepoint may need them.
  void set_dirty(TableNamespace& tables);
  // Open handles at commit would lose their changes silently.
  void ensure_no_open_tables(std::string_view operation);

  // Released in this order by the destructor.
  std::shared_ptr<TransactionTracker> tracker_;
  std::shared_ptr<TransactionalMemory> mem_;
  std::shared_ptr<TransactionGuard> transaction_guard_;
  std::unique_ptr<Mutex<TableNamespace>> tables_;
  std::unique_ptr<Mutex<SystemNamespace>> system_tables_;
  std::unique_ptr<Mutex<SavepointTransactionState>> savepoints_;
  std::shared_ptr<Mutex<DirectoryMemo>> memo_;  // may be null

  CommitSettings commit_settings_;
  TransactionId transaction_id_;
  bool finished_ = false;  // set by commit and abort before they begin
  std::atomic<bool> poisoned_{false};
  Mutex<std::string> poison_cause_;  // set once, by the first set_poisoned
};

}  // namespace tarn
