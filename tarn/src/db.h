#pragma once

// The engine's database object: the page manager and the transaction
// tracker of one open database, and the entry to its transactions.
//
// Opening loads the allocator state saved by the last clean close, or
// repairs the database (repair.h). Releasing the database runs a
// maintenance commit that saves the allocator state, then closes the page
// store; while a writer is live both are left to it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

#include "error.h"
#include "repair.h"
#include "transaction_tracker.h"
#include "transactions.h"
#include "tree_store/page_store/backends.h"
#include "tree_store/page_store/page_allocator.h"
#include "tree_store/page_store/page_manager.h"

namespace tarn {

inline constexpr std::uint64_t DEFAULT_PAGE_SIZE = 4096;
inline constexpr std::uint64_t DEFAULT_CACHE_SIZE = std::uint64_t{1} << 30;

class Database {
 public:
  // Opens the file at `path` (created with mode 0666 when absent, never
  // truncated) under an exclusive lock, with the default settings.
  static std::expected<Database, DatabaseError> create(const std::filesystem::path& path);
  // Opens the database in `backend` with the default settings.
  static std::expected<Database, DatabaseError> create(std::unique_ptr<StorageBackend> backend);
  // Opens the database in `backend`, initialising an empty one, and repairs
  // it when it was not closed cleanly; `repair_callback` sees the repair's
  // progress and may abort it (RepairAborted).
  static std::expected<Database, DatabaseError> open(std::unique_ptr<StorageBackend> backend, std::uint64_t page_size,
                                                     std::optional<std::uint64_t> region_size,
                                                     std::uint64_t cache_size, const RepairCallback& repair_callback);

  Database(Database&&) noexcept = default;
  Database& operator=(Database&&) = delete;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  // The maintenance commit and the close, or both left to a live writer.
  // Failures are ignored.
  ~Database();

  // A snapshot of the latest commit; never waits for writers.
  std::expected<ReadTransaction, TransactionError> begin_read() const;
  // The write transaction; waits while another one is live. Refused after an
  // I/O failure (PreviousIo, or DatabaseClosed after a close) and after a
  // failed commit discarded the allocator state.
  std::expected<WriteTransaction, TransactionError> begin_write() const;

  const std::shared_ptr<TransactionalMemory>& page_manager() const noexcept { return mem_; }
  const std::shared_ptr<TransactionTracker>& tracker() const noexcept { return tracker_; }

 private:
  Database(std::shared_ptr<TransactionalMemory> mem, std::shared_ptr<TransactionTracker> tracker) noexcept;

  // Fields in this order; the destructor releases them explicitly.
  std::shared_ptr<TransactionalMemory> mem_;  // null once moved from
  std::shared_ptr<TransactionTracker> tracker_;
};

// The write transaction with an allocation policy (Lowest for the
// maintenance commit).
std::expected<WriteTransaction, TransactionError> begin_write_with_allocation_policy(
    const std::shared_ptr<TransactionTracker>& tracker, const std::shared_ptr<TransactionalMemory>& mem,
    AllocationPolicy policy);

// The maintenance commit: saves the allocator state (two-phase) and gives
// trailing free space back, without processing freed pages afterwards.
std::expected<void, Error> ensure_allocator_state_table_and_trim(const std::shared_ptr<TransactionTracker>& tracker,
                                                                 const std::shared_ptr<TransactionalMemory>& mem);

}  // namespace tarn
