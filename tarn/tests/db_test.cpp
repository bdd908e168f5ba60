// Whole-database behaviour over many commits: snapshot isolation of
// readers, and a file that stays bounded while pages are freed and reused.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "lumora_base/testing/expected.h"
#include "support/db_fixture.h"
#include "tarn/backends.h"
#include "tarn/table.h"
#include "tarn/transactions.h"

namespace tarn::testing {
namespace {

constexpr std::string_view kTable = "t";

// Commit i writes key (i % 64) -> i and key 1000 + (i % 7) -> i, and removes key (i * 5) % 64.
void apply_commit(const Database& db, std::uint64_t i, TableModel& model) {
  auto txn = db.begin_write();
  ASSERT_OK(txn);
  {
    auto table = txn->open_table<std::uint64_t, std::uint64_t>(kTable);
    ASSERT_OK(table);
    ASSERT_TRUE(table->insert(i % 64, i).has_value());
    ASSERT_TRUE(table->insert(1000 + i % 7, i).has_value());
    ASSERT_TRUE(table->remove((i * 5) % 64).has_value());
  }
  model[i % 64] = i;
  model[1000 + i % 7] = i;
  model.erase((i * 5) % 64);
  auto committed = std::move(*txn).commit();
  ASSERT_OK(committed);
}

TableModel snapshot_table(const ReadTransaction& txn) {
  auto table = ok(txn.open_table<std::uint64_t, std::uint64_t>(kTable));
  auto range = ok(table.range(KeyRange<std::uint64_t>::all()));
  TableModel out;
  while (auto entry = range.next().value()) out.emplace(entry->first.value(), entry->second.value());
  return out;
}

struct HeldReader {
  ReadTransaction txn;
  TableModel expected;
  std::uint64_t release_at;
};

TEST(DatabaseTest, ReadersKeepTheirSnapshotAcrossAThousandCommits) {
  auto db = Database::create(std::make_unique<InMemoryBackend>());
  ASSERT_TRUE(db.has_value());
  std::mt19937 rng(11);
  TableModel model;
  std::vector<HeldReader> readers;
  for (std::uint64_t i = 1; i <= 1000; ++i) {
    apply_commit(*db, i, model);
    if (::testing::Test::HasFatalFailure()) return;
    if (rng() % 8 == 0) {
      auto txn = db->begin_read();
      ASSERT_TRUE(txn.has_value());
      readers.push_back(HeldReader{std::move(*txn), model, i + 1 + rng() % 200});
    }
    for (auto it = readers.begin(); it != readers.end();) {
      if (it->release_at != i) {
        ++it;
        continue;
      }
      EXPECT_EQ(snapshot_table(it->txn), it->expected) << "reader released at commit " << i;
      it = readers.erase(it);
    }
  }
  for (const HeldReader& reader : readers) EXPECT_EQ(snapshot_table(reader.txn), reader.expected);
  readers.clear();
  EXPECT_EQ(read_table(*db, kTable), model);
}

// Freed pages are given back once no reader needs them, so ten thousand
// small commits with readers held for a while leave the file bounded.
TEST(DatabaseTest, FileStaysBoundedOverTenThousandCommitsWithReadersHeld) {
  auto backend = std::make_unique<InMemoryBackend>();
  InMemoryBackend* raw = backend.get();
  auto db = Database::create(std::move(backend));
  ASSERT_TRUE(db.has_value());
  std::mt19937 rng(5);
  TableModel model;
  std::vector<std::pair<ReadTransaction, std::uint64_t>> readers;  // reader, release at
  std::uint64_t max_len = 0;
  for (std::uint64_t i = 1; i <= 10000; ++i) {
    apply_commit(*db, i, model);
    if (::testing::Test::HasFatalFailure()) return;
    if (readers.size() < 3 && rng() % 50 == 0) {
      auto txn = db->begin_read();
      ASSERT_TRUE(txn.has_value());
      readers.emplace_back(std::move(*txn), i + 1 + rng() % 100);
    }
    std::erase_if(readers, [i](const auto& reader) { return reader.second <= i; });
    max_len = std::max(max_len, raw->len().value());
  }
  readers.clear();
  EXPECT_EQ(read_table(*db, kTable), model);
  // A reader held for up to 100 commits keeps about that many commits'
  // freed pages (a few each) from reuse: a few MiB at most. A single page
  // lost per commit would take the file past 40 MiB.
  EXPECT_LE(max_len, std::uint64_t{8} << 20) << "the file grew to " << max_len << " bytes";
}

TEST(DatabaseTest, SecondOpenOfAFileIsRefusedWhileTheFirstHoldsIt) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarn_db_test.XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path path = std::filesystem::path(pattern) / "locked.tarn";
  {
    auto first = Database::create(path);
    ASSERT_OK(first);
    auto second = Database::create(path);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().message(), "Database already open. Cannot acquire lock.");
  }
  EXPECT_TRUE(Database::create(path).has_value());
  std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace tarn::testing
