#pragma once

// Whole-database helpers for crash-safety and transaction tests: opening
// over any backend, a deterministic commit workload with its expected
// states, reading a table back, and checksum verification of a commit.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/base.h"
#include "tarn/backends.h"
#include "tarn/database.h"

namespace tarn::testing {

// Contents of the workload's table: key -> value.
using TableModel = std::map<std::uint64_t, std::uint64_t>;

inline constexpr std::string_view kWorkloadTable = "crash";

// Opens (creating when empty) the database in `backend`.
std::expected<Database, DatabaseError> open_database(std::unique_ptr<StorageBackend> backend);
// Opens (creating when absent) the database file at `path`.
std::expected<Database, DatabaseError> open_file_database(const std::string& path);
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

// Which of `states` `actual` equals, searched from `from` to `to` inclusive;
// none when it equals none of them.
std::optional<std::size_t> matching_state(const std::vector<TableModel>& states, const TableModel& actual,
                                          std::size_t from, std::size_t to);

}  // namespace tarn::testing
