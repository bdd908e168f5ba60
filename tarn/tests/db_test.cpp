// Whole-database behaviour over many commits: snapshot isolation of
// readers, and a file that stays bounded while pages are freed and reused.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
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

// A reader that outlives its Database keeps the database's state alive and
// answers from its snapshot, or, where the closed store would have to be
// read, fails with DatabaseClosed; never anything else.
class ReaderAfterReleaseTest : public ::testing::Test {
 public:
  using Values = std::map<std::uint64_t, std::string>;
  static constexpr std::string_view kClosed = "Database has been closed";

 protected:
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  std::expected<Database, DatabaseError> open(bool on_file, std::uint64_t cache_size) {
    if (!on_file) return Database::create(std::make_unique<InMemoryBackend>(), {.cache_size = cache_size});
    std::string pattern = (std::filesystem::temp_directory_path() / "tarn_reader_test.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    return Database::create(dir_ / "db.tarn", {.cache_size = cache_size});
  }

  // Rewrites random keys of "t" and "u" over many commits, so that
  // copy-on-write leaves free pages all through the file.
  static void rewrite(const Database& db, std::uint64_t seed, std::size_t commits, Values& model,
                      bool durable = true) {
    std::mt19937_64 rng(seed);
    for (std::size_t c = 0; c < commits; ++c) {
      auto txn = ok(db.begin_write());
      txn.set_durability(durable);
      {
        auto t = ok(txn.open_table<std::uint64_t, ByteSpan>("t"));
        auto u = ok(txn.open_table<std::uint64_t, std::uint64_t>("u"));
        for (int i = 0; i < 100; ++i) {
          const std::uint64_t key = rng() % 1500;
          std::string value(50 + rng() % 300, static_cast<char>('a' + rng() % 26));
          ok(t.insert(key, as_byte_span(value)));
          model[key] = std::move(value);
          ok(u.insert(rng() % 3000, c));
        }
      }
      ok(std::move(txn).commit());
    }
  }

  // Empties "t" and drops most of "u": the later commits no longer hold
  // the reader's pages, and the file is mostly free space at release.
  static void empty_tables(const Database& db) {
    auto txn = ok(db.begin_write());
    {
      auto t = ok(txn.open_table<std::uint64_t, ByteSpan>("t"));
      for (std::uint64_t key = 0; key < 1500; ++key) ok(t.remove(key));
      auto u = ok(txn.open_table<std::uint64_t, std::uint64_t>("u"));
      for (std::uint64_t key = 0; key < 3000; key += 1 + key % 7) ok(u.remove(key));
    }
    ok(std::move(txn).commit());
  }

  std::filesystem::path dir_;
};

// An error must be the closed store's; a value must be the snapshot's.
template <class T, class E>
bool answered(const std::expected<T, E>& result, std::size_t& closed) {
  if (result) return true;
  EXPECT_EQ(result.error().message(), ReaderAfterReleaseTest::kClosed);
  ++closed;
  return false;
}

// The entries still to come from `range` are those of `model` from `expected` on.
void expect_rest(Range<std::uint64_t, ByteSpan>& range, ReaderAfterReleaseTest::Values::const_iterator expected,
                 const ReaderAfterReleaseTest::Values& model, std::size_t& closed) {
  while (true) {
    auto entry = range.next();
    if (!answered(entry, closed)) return;
    if (!*entry) break;
    ASSERT_NE(expected, model.end()) << "more entries than the snapshot holds";
    ASSERT_EQ((*entry)->first.value(), expected->first);
    ASSERT_EQ(text((*entry)->second.value()), expected->second);
    ++expected;
  }
  EXPECT_EQ(expected, model.end()) << "fewer entries than the snapshot holds";
}

void expect_snapshot(const ReadOnlyTable<std::uint64_t, ByteSpan>& table, const ReaderAfterReleaseTest::Values& model,
                     std::size_t& closed) {
  EXPECT_EQ(table.len(), model.size());
  for (std::uint64_t key = 0; key < 1500; ++key) {
    const auto found = table.get(key);
    if (!answered(found, closed)) continue;
    const auto expected = model.find(key);
    ASSERT_EQ(found->has_value(), expected != model.end()) << key;
    if (expected != model.end()) {
      ASSERT_EQ(text((*found)->value()), expected->second) << key;
    }
  }
  auto range = table.range(KeyRange<std::uint64_t>::all());
  if (answered(range, closed)) expect_rest(*range, model.begin(), model, closed);
}

TEST_F(ReaderAfterReleaseTest, ReadsItsSnapshotOrReportsTheClose) {
  enum class Reader { Latest, Older, HeldTable, HeldRange };
  struct Case {
    const char* name;
    bool on_file;
    std::uint64_t cache_size;
    Reader reader;
    bool durable = true;       // the commits around the reader's
    bool writer_live = false;  // the release is left to a writer that commits after it
  };
  const Case cases[] = {
      {"memory, latest", false, DEFAULT_CACHE_SIZE, Reader::Latest},
      {"memory, older", false, DEFAULT_CACHE_SIZE, Reader::Older},
      {"memory, held table", false, DEFAULT_CACHE_SIZE, Reader::HeldTable},
      {"memory, held range", false, DEFAULT_CACHE_SIZE, Reader::HeldRange},
      {"file, latest", true, DEFAULT_CACHE_SIZE, Reader::Latest},
      {"file, older", true, DEFAULT_CACHE_SIZE, Reader::Older},
      {"file, held range", true, DEFAULT_CACHE_SIZE, Reader::HeldRange},
      {"file, older, non-durable", true, DEFAULT_CACHE_SIZE, Reader::Older, false},
      {"memory, latest, non-durable", false, DEFAULT_CACHE_SIZE, Reader::Latest, false},
      {"file, older, writer live", true, DEFAULT_CACHE_SIZE, Reader::Older, true, true},
      {"memory, held range, non-durable, writer live", false, DEFAULT_CACHE_SIZE, Reader::HeldRange, false, true},
      // A cache far smaller than the file: most reads reach the closed store.
      {"file, small cache, older", true, 64 << 10, Reader::Older},
      {"memory, small cache, held table", false, 64 << 10, Reader::HeldTable},
      {"file, small cache, older, non-durable, writer live", true, 64 << 10, Reader::Older, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    dir_.clear();
    Values model;
    std::optional<ReadTransaction> reader;
    std::optional<ReadOnlyTable<std::uint64_t, ByteSpan>> table;
    std::optional<Range<std::uint64_t, ByteSpan>> range;
    std::optional<WriteTransaction> writer;
    std::size_t closed = 0;
    {
      Database db = ok(open(c.on_file, c.cache_size));
      rewrite(db, 7, 30, model);
      rewrite(db, 9, 10, model, c.durable);
      reader.emplace(ok(db.begin_read()));
      if (c.reader != Reader::Latest) {
        Values later;
        empty_tables(db);
        rewrite(db, 8, 20, later, c.durable);
      }
      if (c.reader == Reader::HeldTable || c.reader == Reader::HeldRange) {
        table.emplace(ok(reader->open_table<std::uint64_t, ByteSpan>("t")));
      }
      if (c.reader == Reader::HeldRange) {
        range.emplace(ok(table->range(KeyRange<std::uint64_t>::all())));
        auto first = ok(range->next());
        ASSERT_TRUE(first.has_value());
        ASSERT_EQ(first->first.value(), model.begin()->first);
      }
      if (c.writer_live) writer.emplace(ok(db.begin_write()));
    }
    if (writer) {
      {
        auto t = ok(writer->open_table<std::uint64_t, ByteSpan>("t"));
        for (std::uint64_t key = 0; key < 1500; key += 3) ok(t.insert(key, as_byte_span("after the release")));
      }
      ok(std::move(*writer).commit());
      writer.reset();
    }
    if (range) {
      // The rest of a range begun before the release.
      expect_rest(*range, std::next(model.begin()), model, closed);
      if (::testing::Test::HasFatalFailure()) return;
      range.reset();
    }
    if (table) {
      expect_snapshot(*table, model, closed);
      if (::testing::Test::HasFatalFailure()) return;
    }
    auto opened = reader->open_table<std::uint64_t, ByteSpan>("t");
    if (answered(opened, closed)) expect_snapshot(*opened, model, closed);
    if (::testing::Test::HasFatalFailure()) return;
    const auto missing = reader->open_table<std::uint64_t, ByteSpan>("absent");
    ASSERT_FALSE(missing.has_value());
    EXPECT_THAT(missing.error().message(), ::testing::AnyOf("Table 'absent' does not exist", kClosed));
    if (c.cache_size == DEFAULT_CACHE_SIZE) {
      EXPECT_EQ(closed, 0U) << "every page the reader read was cached";
    }
  }
}

}  // namespace
}  // namespace tarn::testing
