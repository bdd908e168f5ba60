// Opening stores, transactions, the per-type count fill, and GraphError texts.

#include <gtest/gtest.h>

#include "lumora_graph/graph_store.h"
#include "test_util.h"

namespace lumora_graph {
namespace {

using lumora_storage::Bytes;
using test::TempDir;

// Opens the file below the graph layer, so none of the checks or repairs of GraphStore::open_file
// run. The handle holds the file's lock while it lives and must be gone before a store opens the
// same path. It throws because gtest's ASSERT macros work just in functions returning void.
tarn::Database open_raw(const std::filesystem::path& path) {
  auto db = tarn::Database::create(path);
  if (!db) throw std::runtime_error(db.error().message());
  return std::move(*db);
}

// The rows of rel_type_counts.
std::map<std::uint32_t, std::uint64_t> counts_of(const std::filesystem::path& path) {
  auto db = open_raw(path);
  auto txn = db.begin_read().value();
  auto table = txn.open_table<std::uint32_t, std::uint64_t>("rel_type_counts").value();
  auto rows = table.range(tarn::KeyRange<std::uint32_t>::all()).value();
  std::map<std::uint32_t, std::uint64_t> out;
  while (auto row = rows.next().value()) out[row->first.value()] = row->second.value();
  return out;
}

// Writes raw relationship records (and count rows) into a prepared file.
void write_edges(const std::filesystem::path& path, const std::vector<std::pair<EdgeId, ByteVec>>& edges,
                 const std::map<std::uint32_t, std::uint64_t>& counts) {
  // Changes the records and counts without keeping them in step, which is how the tests get a file
  // whose counts are missing or wrong. The inner block ends both table handles before the commit
  // consumes the transaction.
  auto db = open_raw(path);
  auto txn = db.begin_write().value();
  {
    auto table = txn.open_table<std::uint64_t, Bytes>("edges").value();
    for (const auto& [id, record] : edges) ASSERT_OK(table.insert(id, Bytes(record)));
    auto count_table = txn.open_table<std::uint32_t, std::uint64_t>("rel_type_counts").value();
    for (const auto& [type_id, count] : counts) ASSERT_OK(count_table.insert(type_id, count));
  }
  ASSERT_OK(std::move(txn).commit());
}

// A well-formed record with no properties. No nodes are written to go with it, and the count fill
// needs just the type.
ByteVec edge_of_type(std::uint32_t type_id) { return encode::edge_bytes(EdgeHeader{type_id, 1, 2}, {}).value(); }

TEST(GraphStoreLifecycle, NewFileIsPreparedAndReopens) {
  TempDir dir;
  const auto path = dir.file("graph.db");
  { ASSERT_OK(GraphStore::open_file(path)); }
  EXPECT_TRUE(std::filesystem::exists(path));
  // Works because the store opened in the block above is already destroyed; otherwise its lock
  // would refuse this raw open.
  EXPECT_TRUE(counts_of(path).empty());
  auto store = GraphStore::open_file(path);
  ASSERT_OK(store);
  auto txn = store->begin_write().value();
  // Adding or removing a table in the schema changes these two numbers.
  EXPECT_EQ(txn.list_tables().value().size(), 11u);
  EXPECT_EQ(txn.list_multimap_tables().value().size(), 2u);
  ASSERT_OK(GraphStore::abort(std::move(txn)));
}

TEST(GraphStoreLifecycle, SecondOpenOfAFileIsRefusedByTheLock) {
  TempDir dir;
  // Has to stay alive through the second open, since destroying it would release the lock.
  auto first = GraphStore::open_file(dir.file("graph.db"));
  ASSERT_OK(first);
  auto second = GraphStore::open_file(dir.file("graph.db"));
  ASSERT_FALSE(second.has_value());
  EXPECT_TRUE(second.error().is<GraphError::Storage>());
  EXPECT_EQ(second.error().message(), "storage error: database error: Database already open. Cannot acquire lock.");
}

TEST(GraphStoreLifecycle, UnsupportedVersionIsRefusedAndReleasesTheFile) {
  TempDir dir;
  const auto path = dir.file("graph.db");
  {
    // Builds a file holding nothing but a version row, so a table created by the refused open
    // would stand out in the listing below.
    auto db = open_raw(path);
    auto txn = db.begin_write().value();
    ASSERT_OK(txn.open_table<std::string_view, std::uint64_t>("meta").value().insert("schema_version", 3));
    ASSERT_OK(std::move(txn).commit());
  }
  auto store = GraphStore::open_file(path);
  ASSERT_FALSE(store.has_value());
  EXPECT_EQ(store.error().message(),
            "storage error: unsupported database format version 3; this build supports 2..=2");
  // No lock is left behind and no graph table was created.
  auto db = open_raw(path);
  auto txn = db.begin_write().value();
  EXPECT_EQ(txn.list_tables().value(), std::vector<std::string>{"meta"});
}

TEST(GraphStoreLifecycle, CountFill) {
  // The file is prepared by a first open, then given raw edges and stored counts. A second open
  // has to turn stored into expected.
  struct Case {
    const char* name;
    std::vector<std::uint32_t> edge_types;
    std::map<std::uint32_t, std::uint64_t> stored;
    std::map<std::uint32_t, std::uint64_t> expected;
  };
  // The open compares just the total of the counts with the number of edges. {4: 3, 7: 0} adds up
  // to 3 for three edges and is kept, though the split by type is wrong. {4: 1, 7: 5} adds up to
  // 6, so the counts are rebuilt, and type 7 keeps its row at 0.
  const Case cases[] = {
      {"missing counts are filled", {4, 4, 9}, {}, {{4, 2}, {9, 1}}},
      {"counts that add up stay", {4, 4, 9}, {{4, 3}, {7, 0}}, {{4, 3}, {7, 0}}},
      {"counts that do not add up are rebuilt", {4, 4, 9}, {{4, 1}, {7, 5}}, {{4, 2}, {7, 0}, {9, 1}}},
      {"no relationships, no counts", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir.file("graph.db");
    { ASSERT_OK(GraphStore::open_file(path)); }
    std::vector<std::pair<EdgeId, ByteVec>> edges;
    for (std::size_t i = 0; i < c.edge_types.size(); ++i) edges.emplace_back(i + 1, edge_of_type(c.edge_types[i]));
    write_edges(path, edges, c.stored);
    { ASSERT_OK(GraphStore::open_file(path)); }
    EXPECT_EQ(counts_of(path), c.expected);
  }
}

TEST(GraphStoreLifecycle, ShortRelationshipRecordFailsTheOpenAndWritesNothing) {
  TempDir dir;
  const auto path = dir.file("graph.db");
  { ASSERT_OK(GraphStore::open_file(path)); }
  // Nineteen bytes are too few for an edge header. The good record comes first, so a count for
  // type 3 may already be tallied when the bad one fails, and it must not reach the file.
  write_edges(path, {{1, edge_of_type(3)}, {2, ByteVec(19)}}, {});
  auto store = GraphStore::open_file(path);
  ASSERT_FALSE(store.has_value());
  EXPECT_EQ(store.error().message(), "corrupt database: record decode: edge header");
  EXPECT_TRUE(counts_of(path).empty());
}

TEST(GraphStoreLifecycle, TransactionsCommitAndAbort) {
  auto store = GraphStore::open_memory().value();
  {
    auto txn = store.begin_write().value();
    {
      // The context must end before the transaction is moved into commit or abort.
      WriteCtx ctx(txn);
      ASSERT_OK(labels::intern_label(ctx, "Person"));
    }
    ASSERT_OK(GraphStore::commit(std::move(txn)));
  }
  {
    auto txn = store.begin_write().value();
    {
      WriteCtx ctx(txn);
      ASSERT_OK(labels::intern_label(ctx, "Gone"));
    }
    ASSERT_OK(GraphStore::abort(std::move(txn)));
  }
  auto read = store.begin_read().value();
  // The first label interned gets id 1. The aborted one leaves no trace and is simply not found.
  EXPECT_EQ(GraphStore::label_id_for(read, "Person").value(), std::optional<std::uint32_t>(1));
  EXPECT_EQ(GraphStore::label_id_for(read, "Gone").value(), std::nullopt);
}

TEST(GraphErrorText, Forms) {
  EXPECT_EQ(GraphError(GraphError::NodeNotFound{12}).message(), "node NodeId(12) does not exist");
  EXPECT_EQ(GraphError(GraphError::NodeHasEdges{3}).message(), "node NodeId(3) has incident edges; use detach delete");
  EXPECT_EQ(GraphError(GraphError::UniqueConstraintViolation{"Person", "email"}).message(),
            "unique constraint violation: label \"Person\" property \"email\" already has a node with this value");
  // Names are quoted with escapes, so a quote or line break inside a name can't break up the
  // message or end the quoted part early.
  EXPECT_EQ(GraphError(GraphError::IndexNotFound{"a\"b", "c\nd"}).message(),
            "no index on label \"a\\\"b\" property \"c\\nd\"");
  EXPECT_EQ(GraphError(GraphError::IndexExists{"Person", "e\"mail"}).message(),
            "index on label \"Person\" property \"e\\\"mail\" already exists");
  // A codec error converts into a graph error and gains the encode prefix.
  EXPECT_EQ(GraphError(CodecError(CodecError::Kind::BadBool)).message(),
            "encode error: Found a bool that wasn't 0 or 1");
}

}  // namespace
}  // namespace lumora_graph
