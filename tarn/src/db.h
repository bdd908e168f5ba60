#pragma once

// The engine's database object: the page manager and the transaction
// tracker of one open database, and the entry to its transactions.
//
// This is the part of opening a database that transactions need. Until the
// allocator state is saved in the file, every open verifies the latest
// commit (falling back to the one before it when a crash cut it short) and
// rebuilds the allocators by walking its live trees.

#include <cstdint>
#include <expected>
#include <memory>

#include "error.h"
#include "transaction_tracker.h"
#include "transactions.h"
#include "tree_store/page_store/backends.h"
#include "tree_store/page_store/page_manager.h"

namespace tarn {

inline constexpr std::uint64_t DEFAULT_PAGE_SIZE = 4096;
inline constexpr std::uint64_t DEFAULT_CACHE_SIZE = std::uint64_t{1} << 30;

class Database {
 public:
  // Opens the database in `backend`, initialising an empty one, with the
  // default page and cache sizes.
  static std::expected<Database, DatabaseError> create(std::unique_ptr<StorageBackend> backend);

  Database(Database&&) noexcept = default;
  Database& operator=(Database&&) = delete;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  // Closes the page store, or leaves the close to a write transaction that
  // is still live. Transactions keep the page manager and tracker alive.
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

  std::shared_ptr<TransactionalMemory> mem_;  // null once moved from
  std::shared_ptr<TransactionTracker> tracker_;
  std::shared_ptr<FreedPagesByCommit> freed_by_commit_;
};

}  // namespace tarn
