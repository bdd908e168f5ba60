// The built-in procedures: signatures by exact name, and their rows over an
// in-memory graph store.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumora_graph/graph_store.h"
#include "values/builtin_procedures.h"

namespace lumora_query {
namespace {

using lumora_graph::GraphStore;
namespace procs = builtin_procedures;

// Tests the built-in procedures in two steps, looking up a signature by name and then calling the
// procedure on a transaction. Results are flattened to text by rows_text, so one string comparison
// covers the values, their kinds and the row order. The row test follows one in-memory store from
// empty, through uncommitted writes, to a fresh read after the commit.
std::string rows_text(const std::expected<std::vector<ProcedureRow>, QueryError>& rows) {
  // The prefix keeps a failed call apart from a call without rows, which gives an empty string.
  if (!rows) return "error: " + rows.error().message();
  std::string out;
  for (const auto& row : rows.value()) {
    for (const Value& v : row) out += v.debug_text() + " ";
    // The bar closes a row, so expected texts end in "| " with its trailing space.
    out += "| ";
  }
  return out;
}

TEST(Procedures, Signatures) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> known = {
      {"db.labels", {"label", "count"}},
      {"db.relationshipTypes", {"relationshipType", "count"}},
      {"db.propertyKeys", {"propertyKey"}},
      {"db.indexes", {"label", "property", "unique"}},
  };
  for (const auto& [name, outputs] : known) {
    const auto sig = procs::signature(name);
    ASSERT_TRUE(sig.has_value()) << name;
    EXPECT_EQ(*sig, (ProcedureSignature{{}, {}, outputs})) << name;
  }
  // Near misses in case, length and trailing space, plus the empty name: lookup neither folds case
  // nor trims.
  for (const char* other : {"DB.LABELS", "db.Labels", "db.label", "db.labels ", "", "db.relationshiptypes"}) {
    EXPECT_FALSE(procs::signature(other).has_value()) << other;
  }
}

TEST(Procedures, RowsFollowTheCatalog) {
  auto store = GraphStore::open_memory();
  ASSERT_TRUE(store.has_value());
  {
    // The enclosing braces end this read transaction before the write one begins.
    auto read = store->begin_read();
    ASSERT_TRUE(read.has_value());
    for (const char* name : {"db.labels", "db.relationshipTypes", "db.propertyKeys", "db.indexes"}) {
      EXPECT_EQ(rows_text(procs::call(*read, name)), "") << name;
    }
  }
  auto write = store->begin_write();
  ASSERT_TRUE(write.has_value());
  lumora_graph::PropertyMap props{{"name", lumora_graph::PropertyValue("a")}};
  const auto a = GraphStore::create_node_in_txn(*write, {"Person"}, props);
  const auto b = GraphStore::create_node_in_txn(*write, {"Person", "Admin"}, {});
  const auto c = GraphStore::create_node_in_txn(*write, {"Temp"}, {{"age", lumora_graph::PropertyValue(1)}});
  // The results are dereferenced below, so a failed creation has to stop the test here.
  ASSERT_TRUE(a && b && c);
  ASSERT_TRUE(GraphStore::create_edge_in_txn(*write, "KNOWS", *a, *b, {}).has_value());
  ASSERT_TRUE(GraphStore::create_index_in_txn(*write, "Person", "name", false).has_value());
  // Uncommitted writes of the transaction are seen.
  EXPECT_EQ(rows_text(procs::call(*write, "db.labels")),
            "Literal(String(\"Admin\")) Literal(Int(1)) | Literal(String(\"Person\")) Literal(Int(2)) | "
            "Literal(String(\"Temp\")) Literal(Int(1)) | ");
  // The last Temp node goes, and its label with it; its property key stays.
  ASSERT_TRUE(GraphStore::delete_node_in_txn(*write, *c, false).has_value());
  // Commit takes the transaction by move, so write must not be used afterwards; the checks below
  // need a new read.
  ASSERT_TRUE(GraphStore::commit(std::move(*write)).has_value());

  auto read = store->begin_read();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(rows_text(procs::call(*read, "db.labels")),
            "Literal(String(\"Admin\")) Literal(Int(1)) | Literal(String(\"Person\")) Literal(Int(2)) | ");
  EXPECT_EQ(rows_text(procs::call(*read, "db.relationshipTypes")), "Literal(String(\"KNOWS\")) Literal(Int(1)) | ");
  EXPECT_EQ(rows_text(procs::call(*read, "db.propertyKeys")),
            "Literal(String(\"age\")) | Literal(String(\"name\")) | ");
  // The last column is the false given to create_index_in_txn above.
  EXPECT_EQ(rows_text(procs::call(*read, "db.indexes")),
            "Literal(String(\"Person\")) Literal(String(\"name\")) Literal(Bool(false)) | ");
}

TEST(Procedures, CallOfAnUnknownNameIsABrokenInvariant) {
  auto store = GraphStore::open_memory();
  ASSERT_TRUE(store.has_value());
  auto read = store->begin_read();
  ASSERT_TRUE(read.has_value());
  // An unknown name throws instead of coming back as a QueryError, so callers should check it with
  // signature() first. The cast discards the result on purpose.
  EXPECT_THROW((void)procs::call(*read, "db.nothing"), lumora_base::InternalError);
}

}  // namespace
}  // namespace lumora_query
