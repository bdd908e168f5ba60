#pragma once

// The engine's database object: the page manager and the transaction
// tracker of one open database, and the entry to its transactions.
//
// Opening loads the allocator state saved by the last clean close, or
// repairs the database. Releasing the database runs a maintenance commit
// that saves the allocator state, then closes the page store; while a writer
// is live both are left to it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>

#include "tarn/backends.h"
#include "tarn/builder.h"
#include "tarn/error.h"
#include "tarn/transactions.h"

namespace tarn {

class TransactionalMemory;
class TransactionTracker;

namespace testing {
// Tests' access to the internals of public classes; defined with the tests.
struct Access;
}  // namespace testing

class Database {
 public:
  // Opens the file at `path` (created with mode 0666 when absent, never
  // truncated) under an exclusive lock, then as create(backend, settings).
  static std::expected<Database, DatabaseError> create(const std::filesystem::path& path,
                                                       const Builder& settings = {});
  // Opens the database in `backend`, initialising an empty one, and repairs
  // it when it was not closed cleanly; the settings' repair callback sees the
  // repair's progress and may abort it (RepairAborted).
  static std::expected<Database, DatabaseError> create(std::unique_ptr<StorageBackend> backend,
                                                       const Builder& settings = {});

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

 private:
  friend struct testing::Access;

  Database(std::shared_ptr<TransactionalMemory> mem, std::shared_ptr<TransactionTracker> tracker);

  // Fields in this order; the destructor releases them explicitly.
  std::shared_ptr<TransactionalMemory> mem_;  // null once moved from
  std::shared_ptr<TransactionTracker> tracker_;
  // Handed from each write transaction to the next.
  std::shared_ptr<Mutex<DirectoryMemo>> memo_;
  // Shared by the read transactions.
  std::shared_ptr<FoundTables> found_tables_;
};

}  // namespace tarn
