#include "tarn/database.h"

#include <utility>

#include <fmt/format.h>

#include "database/repair.h"
#include "tarn/backends.h"
#include "tarn/detail/base/base.h"
#include "tarn/detail/database/write_transaction_core.h"
#include "tarn/detail/page_store/page_manager.h"
#include "tarn/detail/page_store/transaction_tracker.h"
#include "tarn/detail/tree_store/found_tables.h"

namespace tarn {

namespace {

// The write transaction with an allocation policy (Lowest for the
// maintenance commit).
std::expected<WriteTransaction, TransactionError> begin_write_with_allocation_policy(
    const std::shared_ptr<TransactionTracker>& tracker, const std::shared_ptr<TransactionalMemory>& mem,
    AllocationPolicy policy, std::shared_ptr<Mutex<DirectoryMemo>> memo = nullptr);

// The maintenance commit: saves the allocator state (two-phase) and gives
// trailing free space back, without processing freed pages afterwards.
std::expected<void, Error> ensure_allocator_state_table_and_trim(const std::shared_ptr<TransactionTracker>& tracker,
                                                                 const std::shared_ptr<TransactionalMemory>& mem);

constexpr std::string_view kAllocatorStateDiscarded =
    "Allocator state was discarded by a failed integrity check or commit; reopen the database to repair it";

// Out of line: g++ 12 warns spuriously (maybe-uninitialized) when a
// DatabaseError is moved through std::unexpected inline.
[[gnu::noinline]] std::unexpected<DatabaseError> open_failed(DatabaseError error) {
  return std::unexpected<DatabaseError>(std::in_place, std::move(error));
}

// PreviousIo, or DatabaseClosed after a close, once the page store has failed.
std::expected<void, TransactionError> check_store_sound(TransactionalMemory& mem) {
  if (auto sound = mem.cache().check_failed(); !sound) return std::unexpected(TransactionError(sound.error()));
  return {};
}

// Registers the persistent savepoints stored in the file with the tracker,
// through one write transaction that is then aborted.
std::expected<void, StorageError> restore_savepoints(const std::shared_ptr<TransactionTracker>& tracker,
                                                     const std::shared_ptr<TransactionalMemory>& mem) {
  auto txn = begin_write_with_allocation_policy(tracker, mem, AllocationPolicy::Default);
  if (!txn) return std::unexpected(std::move(txn.error()).into_storage_error());
  auto next_id = txn->next_persistent_savepoint_id();
  if (!next_id) return std::unexpected(std::move(next_id.error()));
  if (*next_id) tracker->restore_savepoint_counter_state(**next_id);
  auto ids = txn->list_persistent_savepoints();
  if (!ids) return std::unexpected(std::move(ids.error()));
  for (const SavepointId id : *ids) {
    auto savepoint = txn->get_persistent_savepoint(id);
    if (!savepoint) return std::unexpected(std::move(savepoint.error()));
    if (!*savepoint) unreachable();
    // A savepoint is of a commit before this open: a later one is damage, and
    // pinning it would overflow the id arithmetic of the commits to come.
    if (const TransactionId of = (*savepoint)->transaction_id(); of >= txn->id()) {
      return std::unexpected(StorageError::corrupted(fmt::format(
          "Savepoint {} is of transaction {}, after the last commit", id.value(), of.value())));
    }
    tracker->register_persistent_savepoint(**savepoint);
  }
  return std::move(*txn).abort();
}

// When much of the file is free space between pages in use, a commit that
// moves the pages past the packing bound down, so that the maintenance
// commit can cut the file's end off. Not while a reader or a savepoint may
// still need the old pages: they would stay, and the copies only add to them.
std::expected<void, Error> move_pages_down(const std::shared_ptr<TransactionTracker>& tracker,
                                           const std::shared_ptr<TransactionalMemory>& mem) {
  if (tracker->has_read_transactions() || tracker->oldest_savepoint_excluding({})) return {};
  if (!mem->packing_bound()) return {};
  auto txn = begin_write_with_allocation_policy(tracker, mem, AllocationPolicy::Lowest);
  if (!txn) return std::unexpected(Error(std::move(txn.error()).into_storage_error()));
  txn->commit_settings().move_pages_down = true;
  auto committed = std::move(*txn).commit();
  if (!committed) return std::unexpected(Error(std::move(committed.error())));
  return {};
}

// Steps 2 and 3 of a release: the maintenance commits (unless an exception
// is unwinding) and the close. Failures are ignored.
void close_database(const std::shared_ptr<TransactionTracker>& tracker,
                    const std::shared_ptr<TransactionalMemory>& mem) noexcept {
  try {
    if (!thread_is_unwinding()) {
      (void)move_pages_down(tracker, mem);
      (void)ensure_allocator_state_table_and_trim(tracker, mem);
    }
  } catch (const InternalError&) {
    // A release cannot report; the next open repairs.
  }
  try {
    (void)mem->close();
  } catch (const InternalError&) {
  }
}

}  // namespace

Database::Database(std::shared_ptr<TransactionalMemory> mem, std::shared_ptr<TransactionTracker> tracker)
    : mem_(std::move(mem)), tracker_(std::move(tracker)), memo_(std::make_shared<Mutex<DirectoryMemo>>()),
      found_tables_(std::make_shared<FoundTables>()) {}

std::expected<Database, DatabaseError> Database::create(const std::filesystem::path& path, const Builder& settings) {
  auto file = File::open(path);
  if (!file) return std::unexpected(DatabaseError(StorageError(std::move(file.error()))));
  auto backend = FileBackend::create(std::move(*file));
  if (!backend) return std::unexpected(std::move(backend.error()));
  return create(std::move(*backend), settings);
}

std::expected<Database, DatabaseError> Database::create(std::unique_ptr<StorageBackend> backend,
                                                        const Builder& settings) {
  auto mem = TransactionalMemory::create(std::move(backend), settings);
  if (!mem) return open_failed(std::move(mem.error()));
  if (auto loaded = load_or_repair(*mem, settings.repair_callback); !loaded) {
    return open_failed(std::move(loaded.error()));
  }
  if (auto begun = (*mem)->begin_writable(); !begun) return open_failed(DatabaseError(begun.error()));
  auto last_committed = (*mem)->get_last_committed_transaction_id();
  if (!last_committed) return open_failed(DatabaseError(last_committed.error()));
  const auto counter = last_committed->checked_add(1);
  if (!counter) return open_failed(DatabaseError(transaction_id_at_limit(*last_committed)));
  auto tracker = std::make_shared<TransactionTracker>(*counter);
  // From here a failure releases the database, which closes it.
  Database db(std::move(*mem), std::move(tracker));
  if (auto restored = restore_savepoints(db.tracker_, db.mem_); !restored) {
    return open_failed(DatabaseError(restored.error()));
  }
  return db;
}

Database::~Database() {
  if (!mem_) return;
  bool deferred = false;
  try {
    deferred = tracker_->defer_close_if_write_transaction_live(mem_);
  } catch (const InternalError&) {
    // The tracker's lock is poisoned: no writer can be trusted to close
    // later, so close here. A destructor cannot report; the next open repairs.
  }
  if (!deferred) close_database(tracker_, mem_);
  mem_.reset();
  tracker_.reset();
}

std::expected<ReadTransaction, TransactionError> Database::begin_read() const {
  auto id = tracker_->register_read_transaction(*mem_);
  if (!id) return std::unexpected(TransactionError(std::move(id.error())));
  // From here the guard deregisters the reader when it goes, on failure too.
  auto transaction = ReadTransaction::create(mem_, TransactionGuard::read(*id, tracker_), found_tables_);
  if (!transaction) return std::unexpected(TransactionError(std::move(transaction.error())));
  return std::move(*transaction);
}

std::expected<WriteTransaction, TransactionError> Database::begin_write() const {
  return begin_write_with_allocation_policy(tracker_, mem_, AllocationPolicy::Default, memo_);
}

namespace {

std::expected<WriteTransaction, TransactionError> begin_write_with_allocation_policy(
    const std::shared_ptr<TransactionTracker>& tracker, const std::shared_ptr<TransactionalMemory>& mem,
    AllocationPolicy policy, std::shared_ptr<Mutex<DirectoryMemo>> memo) {
  if (auto sound = check_store_sound(*mem); !sound) return std::unexpected(std::move(sound.error()));
  auto id = tracker->start_write_transaction();
  if (!id) return std::unexpected(TransactionError(std::move(id.error())));
  auto guard = TransactionGuard::write(*id, tracker);
  // The store may have failed while this writer waited; the guard frees the slot.
  if (auto sound = check_store_sound(*mem); !sound) return std::unexpected(std::move(sound.error()));
  if (!mem->allocator_state_loaded()) {
    return std::unexpected(TransactionError(StorageError::corrupted(std::string(kAllocatorStateDiscarded))));
  }
  return WriteTransaction(std::move(guard), tracker, mem, policy, std::move(memo));
}

std::expected<void, Error> ensure_allocator_state_table_and_trim(const std::shared_ptr<TransactionTracker>& tracker,
                                                                 const std::shared_ptr<TransactionalMemory>& mem) {
  auto txn = begin_write_with_allocation_policy(tracker, mem, AllocationPolicy::Lowest);
  if (!txn) return std::unexpected(Error(std::move(txn.error()).into_storage_error()));
  CommitSettings& settings = txn->commit_settings();
  settings.save_allocator_state = true;
  settings.skip_post_commit_frees = true;
  settings.shrink_policy = ShrinkPolicy::Maximum;
  auto committed = std::move(*txn).commit();
  if (!committed) return std::unexpected(Error(std::move(committed.error())));
  return {};
}

}  // namespace

void run_deferred_close(const std::shared_ptr<TransactionTracker>& tracker,
                        std::shared_ptr<TransactionalMemory> page_manager) noexcept {
  close_database(tracker, page_manager);
}

}  // namespace tarn
