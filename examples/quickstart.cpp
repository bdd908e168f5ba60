// Quick start: create a database file, write a table in one transaction,
// reopen the file and read the rows back.
//
// Usage: quickstart [path]   (default: quickstart.tarn in the temp directory)

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "tarn/database.h"
#include "tarn/table.h"
#include "tarn/transactions.h"

namespace {

// Walks through the life of a small tarn database in main, from writing to reading back. Calls
// return a result that is tested before use, and the first failure goes to fail, whose 1 becomes
// the exit code. Nested blocks set the order in which handles close: table, then transaction, then
// database.
constexpr std::string_view kTable = "planets";

// Prints the error and fails the program.
template <class E>
int fail(std::string_view step, const E& error) {
  fmt::print(stderr, "quickstart: {}: {}\n", step, error.message());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path path =
      argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path() / "quickstart.tarn";
  // Tarn's create also opens an existing file, as the second call below shows, so an old file has
  // to be removed for a fresh start.
  std::filesystem::remove(path);

  {
    auto db = tarn::Database::create(path);
    if (!db) return fail("create", db.error());
    auto txn = db->begin_write();
    if (!txn) return fail("begin_write", txn.error());
    {
      auto table = txn->open_table<std::string_view, std::uint64_t>(kTable);
      if (!table) return fail("open_table", table.error());
      // Not in key order on purpose of the data: the scan below returns Earth, Mars, Mercury,
      // Venus.
      const std::pair<std::string_view, std::uint64_t> rows[] = {
          {"Mercury", 2439}, {"Venus", 6051}, {"Earth", 6371}, {"Mars", 3389}};
      for (const auto& [name, radius_km] : rows) {
        if (auto inserted = table->insert(name, radius_km); !inserted) return fail("insert", inserted.error());
      }
    }
    // Commit consumes the transaction, hence the move; the block above has already closed the
    // table.
    if (auto committed = std::move(*txn).commit(); !committed) return fail("commit", committed.error());
    fmt::print("wrote 4 rows to table '{}' in {}\n", kTable, path.string());
  }  // the database closes here

  auto db = tarn::Database::create(path);
  if (!db) return fail("reopen", db.error());
  auto txn = db->begin_read();
  if (!txn) return fail("begin_read", txn.error());
  auto table = txn->open_table<std::string_view, std::uint64_t>(kTable);
  if (!table) return fail("open_table", table.error());
  auto rows = table->range(tarn::KeyRange<std::string_view>::all());
  if (!rows) return fail("range", rows.error());
  fmt::print("reopened; rows in key order:\n");
  std::size_t count = 0;
  while (true) {
    auto row = rows->next();
    if (!row) return fail("read", row.error());
    // Two layers: the outer result reports a read error, while an empty inner value marks the end
    // of the range.
    if (!*row) break;
    fmt::print("  {:<8} radius {} km\n", (*row)->first.value(), (*row)->second.value());
    ++count;
  }
  // Catches rows lost between commit and reopening, which the loop alone would pass over in
  // silence.
  if (count != 4) {
    fmt::print(stderr, "quickstart: expected 4 rows, read {}\n", count);
    return 1;
  }
  return 0;
}
