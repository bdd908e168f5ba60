/*
 * Checks how StorageEngine prepares new, reopened and refused databases, and how a Txn behaves
 * over each transaction kind. File tests write through the raw engine first and then hand the same
 * file to from_db(). An open database holds the file's lock, so the inner blocks matter: they
 * release tables before a commit, and databases before the file is opened again.
 */
#include "lumora_storage/storage_engine.h"

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "lumora_base/testing/expected.h"

namespace lumora_storage {
namespace {

// Compared whole with list_tables(), order included, so a new graph table must be added here at
// its sorted place. Together with the multimap names below, these make up the thirteen graph
// tables.
const std::vector<std::string> kNormalTables = {"adj_in",      "adj_out",  "edges",      "id_to_label",
                                                "id_to_prop",  "index_defs", "label_to_id", "meta",
                                                "nodes",       "prop_to_id", "rel_type_counts"};
const std::vector<std::string> kMultimapTables = {"node_label_index", "property_index"};

// Owns a private directory, so the database file does not exist at first and everything created
// beside it is removed too. Declare it before the databases that use it, so that they close before
// the directory goes.
class TempFile {
 public:
  TempFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumora-storage-XXXXXX").string();
    // mkdtemp() replaces the X characters in the buffer itself, so it needs a writable string.
    dir_ = mkdtemp(pattern.data());
  }
  ~TempFile() {
    // Selects the overload that reports errors through a code, since a throw from a destructor
    // would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::filesystem::path path() const { return dir_ / "db"; }

 private:
  std::filesystem::path dir_;
};

// Also opens an existing file, which the reopening tests rely on. It throws because gtest's fatal
// assertions need a function returning void.
tarn::Database open_raw(const std::filesystem::path& path) {
  auto db = tarn::Database::create(path);
  if (!db) throw std::runtime_error(db.error().message());
  return std::move(*db);
}

// Reads through a read transaction, so looking for meta cannot create it. None covers both an
// absent table and an absent entry.
std::optional<std::uint64_t> stored_version(tarn::Database& db) {
  auto txn = db.begin_read().value();
  auto meta = txn.open_table<Text, std::uint64_t>("meta");
  if (!meta) return std::nullopt;
  auto value = meta->get(SCHEMA_VERSION_KEY).value();
  if (!value) return std::nullopt;
  return value->value();
}

// Writes `version` (none: no entry) to meta and creates `extra` (a u64 -> u64 table) in a raw file.
void write_raw(const std::filesystem::path& path, std::optional<std::uint64_t> version, const char* extra) {
  auto db = open_raw(path);
  auto txn = db.begin_write().value();
  if (version) {
    // The block closes the table before the commit below.
    auto meta = txn.open_table<Text, std::uint64_t>("meta").value();
    ASSERT_OK(meta.insert(SCHEMA_VERSION_KEY, *version));
  }
  if (extra) {
    auto table = txn.open_table<std::uint64_t, std::uint64_t>(extra).value();
    ASSERT_OK(table.insert(1, 1));
  }
  ASSERT_OK(std::move(txn).commit());
}

TEST(StorageEngine, NewMemoryDatabaseHasVersionAndAllTables) {
  auto engine = StorageEngine::open_memory();
  ASSERT_OK(engine);
  auto txn = engine->begin_write().value();
  EXPECT_EQ(txn.list_tables().value(), kNormalTables);
  EXPECT_EQ(txn.list_multimap_tables().value(), kMultimapTables);
  Txn view(txn);
  auto meta = view.open_table(META).value();
  // The version is the sole entry that preparing writes to meta.
  EXPECT_EQ(meta.len().value(), 1u);
  EXPECT_EQ(meta.get(SCHEMA_VERSION_KEY).value()->value(), SCHEMA_VERSION);
}

TEST(StorageEngine, ReopenKeepsContentsAndRecreatesMissingTables) {
  TempFile file;
  {
    auto engine = StorageEngine::from_db(open_raw(file.path()));
    ASSERT_OK(engine);
    auto txn = engine->begin_write().value();
    {
      auto nodes = txn.open_table<std::uint64_t, Bytes>("nodes").value();
      // Any bytes will do: the test counts the record and does not decode it.
      const std::byte record[] = {std::byte{0}, std::byte{0}, std::byte{0}};
      ASSERT_OK(nodes.insert(7, Bytes(record)));
    }
    ASSERT_OK(std::move(txn).commit());
  }
  {
    // Version 2 with one graph table missing.
    auto db = open_raw(file.path());
    auto txn = db.begin_write().value();
    ASSERT_OK(txn.open_table<Text, std::uint32_t>("prop_to_id"));
    ASSERT_OK(std::move(txn).commit());
  }
  auto engine = StorageEngine::from_db(open_raw(file.path()));
  ASSERT_OK(engine);
  // A read transaction cannot create tables, so each open below shows that the table was already
  // committed.
  auto read = engine->begin_read().value();
  Txn view(read);
  EXPECT_EQ(view.open_table(NODES).value().len().value(), 1u);
  EXPECT_EQ(view.open_table(PROP_TO_ID).value().len().value(), 0u);
  EXPECT_EQ(view.open_table(META).value().get(SCHEMA_VERSION_KEY).value()->value(), 2u);
}

TEST(StorageEngine, RefusesOtherVersionsAndLeavesNothingBehind) {
  struct Case {
    std::optional<std::uint64_t> version;
    const char* extra;
    std::uint64_t found;
  };
  // The first case has a table but no version, which is reported as version 1. The extra table is
  // what keeps that file from being treated as fresh and prepared.
  const Case cases[] = {{std::nullopt, "legacy", 1}, {3, nullptr, 3}, {0, nullptr, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.found);
    TempFile file;
    write_raw(file.path(), c.version, c.extra);
    auto engine = StorageEngine::from_db(open_raw(file.path()));
    ASSERT_FALSE(engine.has_value());
    EXPECT_EQ(engine.error().message(),
              fmt::format("unsupported database format version {}; this build supports 2..=2", c.found));
    // Nothing was written: no version and no graph table appeared, and the lock is gone.
    auto db = open_raw(file.path());
    // Compares with what write_raw() stored, so in the first case there must still be no version.
    EXPECT_EQ(stored_version(db), c.version);
    auto txn = db.begin_write().value();
    auto tables = txn.list_tables().value();
    EXPECT_EQ(std::count(tables.begin(), tables.end(), "nodes"), 0);
    // In the first case prepare() had already opened, and so created, meta before refusing; a
    // count of 0 shows that the abort undid it.
    EXPECT_EQ(std::count(tables.begin(), tables.end(), "meta"), c.version ? 1 : 0);
  }
}

// Opening and closing a raw database leaves a file without tables. It must be taken as fresh, not
// refused for lacking a version.
TEST(StorageEngine, EmptyExistingFileIsPrepared) {
  TempFile file;
  { auto db = open_raw(file.path()); }
  auto engine = StorageEngine::from_db(open_raw(file.path()));
  ASSERT_OK(engine);
}

TEST(StorageEngine, TxnKindsOpenTablesAlike) {
  auto engine = StorageEngine::open_memory().value();
  {
    auto read = engine.begin_read().value();
    Txn view(read);
    auto missing = view.open_table(TableDef<Text, std::uint64_t>{"nope"});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "table error: Table 'nope' does not exist");
    EXPECT_TRUE(is_missing_table(missing.error()));
    // A key with no values gives an empty result, not an error, even though the table exists.
    auto labels = view.open_multimap_table(NODE_LABEL_INDEX).value();
    auto values = labels.get(5).value();
    EXPECT_EQ(values.len(), 0u);
    EXPECT_FALSE(values.next().value().has_value());
  }
  auto write = engine.begin_write().value();
  Txn view(write);
  // The definition that failed in the read transaction succeeds here, because opening in a write
  // transaction creates the table. Nothing is committed, so it does not last.
  ASSERT_OK(view.open_table(TableDef<Text, std::uint64_t>{"nope"}));
  auto counts = view.open_table(REL_TYPE_COUNTS).value();
  EXPECT_EQ(counts.len().value(), 0u);
  auto all = counts.iter().value();
  EXPECT_FALSE(all.next().value().has_value());
}

}  // namespace
}  // namespace lumora_storage
