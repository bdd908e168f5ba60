#pragma once

// Databases for table and transaction tests: an in-memory store behind a
// probe that records every write, so that a test can reopen the database
// from exactly what was synced (what survives a crash), plus helpers that
// turn error values into test failures.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include <gtest/gtest.h>

#include "base/base.h"
#include "support/access.h"
#include "support/fault_backend.h"
#include "tarn/database.h"
#include "tarn/transactions.h"
#include "tree_store/table_tree.h"

namespace tarn::testing {

// The value of a result that must succeed; a failure throws with its text,
// which GoogleTest reports with the test.
template <class T, class E>
T ok(std::expected<T, E> result) {
  if (!result) throw std::runtime_error("unexpected error: " + result.error().message());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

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

}  // namespace tarn::testing
