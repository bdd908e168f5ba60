#include "db.h"

#include <span>
#include <utility>

#include "tree_store/table_tree.h"

namespace tarn {

namespace {

constexpr std::string_view kAllocatorStateDiscarded =
    "Allocator state was discarded by a failed integrity check or commit; reopen the database to repair it";

// True when both directories of the commit in use, and every table in
// them, match their checksums. Damage met on the way is false.
std::expected<bool, StorageError> primary_verifies(const std::shared_ptr<TransactionalMemory>& mem) {
  for (const auto& root : {mem->get_data_root(), mem->get_system_root()}) {
    auto directory = TableTree::create(root, ReadHint::Default, TransactionGuard::untracked(), mem);
    if (!directory) {
      if (directory.error().is<StorageError::Corrupted>()) return false;
      return std::unexpected(std::move(directory.error()));
    }
    auto verified = directory->verify_checksums();
    if (!verified) {
      if (verified.error().is<StorageError::Corrupted>()) return false;
      return verified;
    }
    if (!*verified) return false;
  }
  return true;
}

// A commit cut short by a crash leaves a primary slot whose pages were not
// all written (a one-phase commit writes the slot and the pages in one
// flush); the slot before it is then the latest intact commit.
std::expected<void, StorageError> use_intact_commit(const std::shared_ptr<TransactionalMemory>& mem) {
  auto verified = primary_verifies(mem);
  if (!verified) return std::unexpected(std::move(verified.error()));
  if (*verified) return {};
  if (mem->used_two_phase_commit()) {
    return std::unexpected(StorageError::corrupted("Primary is corrupted despite 2-phase commit"));
  }
  mem->repair_primary_corrupted();
  mem->cache().invalidate_cache_all();
  verified = primary_verifies(mem);
  if (!verified) return std::unexpected(std::move(verified.error()));
  if (!*verified) return std::unexpected(StorageError::corrupted("Failed to repair database. All roots are corrupted"));
  return {};
}

// Every page reachable from the latest commit is marked in use; the rest of
// the store is free. REQUIRES: the commit verified.
std::expected<void, StorageError> rebuild_allocator_state(const std::shared_ptr<TransactionalMemory>& mem) {
  if (auto reset = mem->reset_allocator_state(); !reset) return reset;
  for (const auto& root : {mem->get_data_root(), mem->get_system_root()}) {
    auto directory = TableTree::create(root, ReadHint::Default, TransactionGuard::untracked(), mem);
    if (!directory) return std::unexpected(std::move(directory.error()));
    auto marked = directory->visit_all_pages(
        [&mem](std::span<const PageNumber> path) { return mem->mark_page_allocated(path.back()); });
    if (!marked) return marked;
  }
  // The allocators now match the file, so an interrupted session is repaired
  // (and a fallback to the older slot is made durable).
  if (mem->with_state([](InMemoryState& state) { return state.header.recovery_required; })) {
    return mem->clear_recovery_required();
  }
  return {};
}

// PreviousIo, or DatabaseClosed after a close, once the page store has failed.
std::expected<void, TransactionError> check_store_sound(TransactionalMemory& mem) {
  if (auto sound = mem.cache().check_failed(); !sound) return std::unexpected(TransactionError(sound.error()));
  return {};
}

}  // namespace

Database::Database(std::shared_ptr<TransactionalMemory> mem, std::shared_ptr<TransactionTracker> tracker) noexcept
    : mem_(std::move(mem)), tracker_(std::move(tracker)), freed_by_commit_(std::make_shared<FreedPagesByCommit>()) {}

std::expected<Database, DatabaseError> Database::create(std::unique_ptr<StorageBackend> backend) {
  auto mem = TransactionalMemory::create(std::move(backend), /*allow_initialize=*/true, DEFAULT_PAGE_SIZE,
                                         std::nullopt, DEFAULT_CACHE_SIZE);
  if (!mem) return std::unexpected(std::move(mem.error()));
  if (auto intact = use_intact_commit(*mem); !intact) return std::unexpected(DatabaseError(intact.error()));
  if (auto rebuilt = rebuild_allocator_state(*mem); !rebuilt) return std::unexpected(DatabaseError(rebuilt.error()));
  if (auto begun = (*mem)->begin_writable(); !begun) return std::unexpected(DatabaseError(begun.error()));
  auto last_committed = (*mem)->get_last_committed_transaction_id();
  if (!last_committed) return std::unexpected(DatabaseError(last_committed.error()));
  auto tracker = std::make_shared<TransactionTracker>(last_committed->next());
  return Database(std::move(*mem), std::move(tracker));
}

Database::~Database() {
  if (!mem_) return;
  if (tracker_->defer_close_if_write_transaction_live(mem_)) return;
  (void)mem_->close();
}

std::expected<ReadTransaction, TransactionError> Database::begin_read() const {
  auto id = tracker_->register_read_transaction(*mem_);
  if (!id) return std::unexpected(TransactionError(std::move(id.error())));
  // From here the guard deregisters the reader when it goes, on failure too.
  auto transaction = ReadTransaction::create(mem_, TransactionGuard::read(*id, tracker_));
  if (!transaction) return std::unexpected(TransactionError(std::move(transaction.error())));
  return std::move(*transaction);
}

std::expected<WriteTransaction, TransactionError> Database::begin_write() const {
  if (auto sound = check_store_sound(*mem_); !sound) return std::unexpected(std::move(sound.error()));
  auto guard = TransactionGuard::write(tracker_->start_write_transaction(), tracker_);
  // The store may have failed while this writer waited; the guard frees the slot.
  if (auto sound = check_store_sound(*mem_); !sound) return std::unexpected(std::move(sound.error()));
  if (!mem_->allocator_state_loaded()) {
    return std::unexpected(TransactionError(StorageError::corrupted(std::string(kAllocatorStateDiscarded))));
  }
  return WriteTransaction(std::move(guard), tracker_, mem_, AllocationPolicy::Default, freed_by_commit_);
}

}  // namespace tarn
