#pragma once

// The whole-database fixture of the engine's tests:
//   TestDb          an in-memory database behind a probe that records every
//                   write, reopened from exactly what was synced (what
//                   survives a crash), with access to its directory and pages
//   open_image      a database over a copy of an image
//   read_table, checksums_verify, CommitWorkload
//                   a deterministic commit workload with its expected
//                   states, for crash-safety tests
// Error values that must not occur go through ok() and ASSERT_OK
// (lumora_base/testing/expected.h).

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include <gtest/gtest.h>

#include "lumora_base/testing/expected.h"
#include "support/access.h"
#include "support/fault_backend.h"
#include "tarn/backends.h"
#include "tarn/database.h"
#include "tarn/detail/base/base.h"
#include "tarn/detail/tree_store/table_tree.h"
#include "tarn/transactions.h"

namespace tarn::testing {

// The text of an error that must occur.
template <class T, class E>
std::string error_text(const std::expected<T, E>& result) {
  if (result) return "<no error>";
  return result.error().message();
}

inline std::string text(ByteSpan bytes) { return std::string(as_string_view(bytes)); }

class TestDb {
 public:
  TestDb() { open(std::make_unique<InMemoryBackend>()); }

  Database& db() { return *db_; }
  BackendProbe& probe() { return *probe_; }

  // Closes the database and opens it again from what the store had synced.
  void reopen() {
    db_.reset();
    const ByteVec image = probe_->durable_image();
    open(in_memory_backend_with(image));
  }

  // The data directory of the latest commit, outside any transaction.
  TableTree latest_directory() {
    const auto& mem = testing::Access::page_manager(*db_);
    return ok(TableTree::create(mem->get_data_root(), ReadHint::Default, TransactionGuard::untracked(), mem));
  }

  // Every page of the table `name` in the latest commit.
  std::vector<PageNumber> table_pages(std::string_view name, TableKind kind) {
    const TableTree directory = latest_directory();
    auto definition = ok(directory.get_table_untyped(name, kind));
    if (!definition) throw std::runtime_error("no table " + std::string(name));
    std::vector<PageNumber> pages;
    ok(definition->visit_all_pages(testing::Access::page_manager(*db_), ReadHint::Default,
                                   [&pages](std::span<const PageNumber> path) -> std::expected<void, StorageError> {
                                     pages.push_back(path.back());
                                     return {};
                                   }));
    return pages;
  }

  // Overwrites bytes of a page in the cache, as a damaged file would read.
  void damage(PageNumber page, std::size_t offset, ByteSpan bytes) {
    auto writable = ok(testing::Access::page_manager(*db_)->get_page_mut(page));
    std::copy(bytes.begin(), bytes.end(), writable.memory_mut().begin() + static_cast<std::ptrdiff_t>(offset));
  }

 private:
  void open(std::unique_ptr<StorageBackend> inner) {
    auto probed = probe_backend(std::move(inner));
    probe_ = probed.probe;
    probe_->start_recording();
    db_.emplace(ok(Database::create(std::move(probed.backend))));
  }

  std::shared_ptr<BackendProbe> probe_;
  std::optional<Database> db_;
};

// Address space that must never be touched: a byte string of any length
// whose bytes fault when read, for limits that must be checked first.
class UntouchableBytes {
 public:
  explicit UntouchableBytes(std::size_t length) : length_(length) {
    base_ = ::mmap(nullptr, length_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base_ == MAP_FAILED) throw std::runtime_error("mmap failed");
  }
  UntouchableBytes(const UntouchableBytes&) = delete;
  UntouchableBytes& operator=(const UntouchableBytes&) = delete;
  ~UntouchableBytes() { ::munmap(base_, length_); }

  ByteSpan bytes(std::size_t length) const { return ByteSpan(static_cast<const std::byte*>(base_), length); }

 private:
  std::size_t length_;
  void* base_;
};


// Contents of the workload's table: key -> value.
using TableModel = std::map<std::uint64_t, std::uint64_t>;

inline constexpr std::string_view kWorkloadTable = "crash";

// Opens the database held in `image`, in memory.
std::expected<Database, DatabaseError> open_image(ByteSpan image);

// The workload's table in the latest commit; empty when it does not exist.
// Throws std::runtime_error on a read failure.
TableModel read_table(const Database& db, std::string_view name = kWorkloadTable);

// True when every page of the latest commit matches its checksum (both
// directories and every table). Throws std::runtime_error on a read failure.
bool checksums_verify(const Database& db);

// A deterministic sequence of commits over one table: commit i (from 1)
// inserts and overwrites a few dozen keys and removes a few. states()[i] is
// the table after commit i; states()[0] is empty.
class CommitWorkload {
 public:
  explicit CommitWorkload(std::size_t commits, std::size_t keys_per_commit = 24);

  std::size_t commits() const noexcept { return states_.size() - 1; }
  const std::vector<TableModel>& states() const noexcept { return states_; }

  // Runs commit i (1-based) in one write transaction, durably unless
  // `durable` is false; the error text on failure.
  std::expected<void, std::string> apply(const Database& db, std::size_t i, bool durable = true) const;

 private:
  struct Change {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> puts;
    std::vector<std::uint64_t> removes;
  };
  std::vector<Change> changes_;  // changes_[i - 1] is commit i
  std::vector<TableModel> states_;
};

// For every region, which data pages the allocators hold as allocated.
std::vector<std::vector<bool>> allocated_pages(TransactionalMemory& mem);

// Which of `states` `actual` equals, searched from `from` to `to` inclusive;
// none when it equals none of them.
std::optional<std::size_t> matching_state(const std::vector<TableModel>& states, const TableModel& actual,
                                          std::size_t from, std::size_t to);

}  // namespace tarn::testing
