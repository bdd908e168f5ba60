// End to end over the thirteen tables of the graph store: created in one
// write transaction, written, read back in a new read transaction, listed
// and counted, and found again after the database is reopened.

#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumora_base/testing/expected.h"
#include "support/db_fixture.h"
#include "tarn/types.h"

namespace tarn {
namespace {

using ::testing::ElementsAre;
using testing::error_text;
using testing::TestDb;
using testing::text;

using u32 = std::uint32_t;
using u64 = std::uint64_t;
using Str = std::string_view;
using Bytes = ByteSpan;
using Adjacency = std::tuple<u64, u32, u64>;

// Opens (creating when absent) every graph table in creation order and
// releases it again, as opening a database for graph use does.
void open_all_tables(WriteTransaction& txn) {
  // The returned table handle is a temporary that is destroyed at the end of its statement. This
  // matters because the same names are opened again in the same transaction, and a table that is
  // still open cannot be opened twice.
  ok(txn.open_table<Str, u64>("meta"));
  ok(txn.open_table<Str, u32>("label_to_id"));
  ok(txn.open_table<u32, Str>("id_to_label"));
  ok(txn.open_table<u64, Bytes>("nodes"));
  ok(txn.open_table<u64, Bytes>("edges"));
  ok(txn.open_table<Adjacency, u64>("adj_out"));
  ok(txn.open_table<Adjacency, u64>("adj_in"));
  ok(txn.open_table<u32, u64>("rel_type_counts"));
  ok(txn.open_multimap_table<u32, u64>("node_label_index"));
  ok(txn.open_table<Str, u32>("prop_to_id"));
  ok(txn.open_table<u32, Str>("id_to_prop"));
  ok(txn.open_table<Bytes, Bytes>("index_defs"));
  ok(txn.open_multimap_table<Bytes, u64>("property_index"));
}

// Nodes 1..3 labelled Person (id 1), node 3 also Robot (id 2); relationships
// 1: 1-[KNOWS]->2 and 2: 1-[KNOWS]->3 (type id 3); property "name" (id 0)
// indexed on Person.
void write_small_graph(WriteTransaction& txn) {
  {
    // Handles are kept in small blocks, so each group of tables is released before the next is
    // opened and all are released before the caller commits.
    auto meta = ok(txn.open_table<Str, u64>("meta"));
    // Both counters hold the next unused id: nodes 1 to 3 give 4, relationships 1 and 2 give 3.
    ok(meta.insert("schema_version", 2));
    ok(meta.insert("next_node_id", 4));
    ok(meta.insert("next_edge_id", 3));
  }
  {
    auto label_to_id = ok(txn.open_table<Str, u32>("label_to_id"));
    auto id_to_label = ok(txn.open_table<u32, Str>("id_to_label"));
    // The relationship type KNOWS takes its id from the same sequence as the node labels, and both
    // directions of the mapping are written together so that they agree.
    for (const auto& [name, id] : {std::pair<Str, u32>{"Person", 1}, {"Robot", 2}, {"KNOWS", 3}}) {
      ok(label_to_id.insert(name, id));
      ok(id_to_label.insert(id, name));
    }
  }
  {
    auto nodes = ok(txn.open_table<u64, Bytes>("nodes"));
    // The formatted string is a temporary, and the span points into it. It lives until the end of
    // the full statement, which covers the insert.
    for (u64 id = 1; id <= 3; ++id) ok(nodes.insert(id, as_byte_span(fmt::format("node record {}", id))));
    auto edges = ok(txn.open_table<u64, Bytes>("edges"));
    ok(edges.insert(1, as_byte_span("1 KNOWS 2")));
    ok(edges.insert(2, as_byte_span("1 KNOWS 3")));
  }
  {
    auto adj_out = ok(txn.open_table<Adjacency, u64>("adj_out"));
    auto adj_in = ok(txn.open_table<Adjacency, u64>("adj_in"));
    // The key is (node, type id, relationship id) and the value is the node at the other end.
    // Relationship 2, from 1 to 3, becomes (1, 3, 2) with value 3 here and (3, 3, 2) with value 1
    // in adj_in.
    ok(adj_out.insert({1, 3, 1}, 2));
    ok(adj_out.insert({1, 3, 2}, 3));
    ok(adj_in.insert({2, 3, 1}, 1));
    ok(adj_in.insert({3, 3, 2}, 1));
    auto counts = ok(txn.open_table<u32, u64>("rel_type_counts"));
    // Type 3 counts 2, which must match the two relationships written above.
    ok(counts.insert(3, 2));
  }
  {
    auto labels = ok(txn.open_multimap_table<u32, u64>("node_label_index"));
    // One key takes several values in a multimap: label 1 holds nodes 1, 2 and 3, and label 2
    // holds node 3 again, four pairs in all.
    for (u64 id = 1; id <= 3; ++id) ok(labels.insert(1, id));
    ok(labels.insert(2, 3));
    auto prop_to_id = ok(txn.open_table<Str, u32>("prop_to_id"));
    ok(prop_to_id.insert("name", 0));
    auto id_to_prop = ok(txn.open_table<u32, Str>("id_to_prop"));
    ok(id_to_prop.insert(0, "name"));
    auto index_defs = ok(txn.open_table<Bytes, Bytes>("index_defs"));
    ok(index_defs.insert(as_byte_span("Person.name"), as_byte_span("non-unique")));
    auto property_index = ok(txn.open_multimap_table<Bytes, u64>("property_index"));
    ok(property_index.insert(as_byte_span("Person.name=ann"), 1));
    ok(property_index.insert(as_byte_span("Person.name=bob"), 2));
    // A second value under the same key, so the lookup of "bob" must find two nodes.
    ok(property_index.insert(as_byte_span("Person.name=bob"), 3));
  }
}

void expect_small_graph(const ReadTransaction& txn) {
  EXPECT_EQ(ok(ok(txn.open_table<Str, u64>("meta")).get("schema_version"))->value(), 2u);
  EXPECT_EQ(ok(ok(txn.open_table<Str, u32>("label_to_id")).get("KNOWS"))->value(), 3u);
  EXPECT_EQ(ok(ok(txn.open_table<u32, Str>("id_to_label")).get(2))->value(), "Robot");

  const auto nodes = ok(txn.open_table<u64, Bytes>("nodes"));
  EXPECT_EQ(nodes.len(), 3u);
  EXPECT_EQ(text(ok(nodes.get(2))->value()), "node record 2");
  EXPECT_EQ(text(ok(ok(txn.open_table<u64, Bytes>("edges")).get(2))->value()), "1 KNOWS 3");

  // All rows of node 1, from (1, 0, 0) to (1, max, max).
  const auto adj_out = ok(txn.open_table<Adjacency, u64>("adj_out"));
  // Tuples compare field by field, so a closed range from the smallest to the largest type and
  // relationship id selects by node alone. Rows come in key order, (1, 3, 1) before (1, 3, 2),
  // hence targets 2 and then 3.
  auto rows = ok(adj_out.range(KeyRange<Adjacency>::closed(
      {1, 0, 0}, {1, std::numeric_limits<u32>::max(), std::numeric_limits<u64>::max()})));
  std::vector<u64> targets;
  while (auto row = ok(rows.next())) targets.push_back(row->second.value());
  EXPECT_THAT(targets, ElementsAre(2, 3));
  EXPECT_EQ(ok(ok(txn.open_table<Adjacency, u64>("adj_in")).get({3, 3, 2}))->value(), 1u);
  EXPECT_EQ(ok(ok(txn.open_table<u32, u64>("rel_type_counts")).get(3))->value(), 2u);

  const auto labels = ok(txn.open_multimap_table<u32, u64>("node_label_index"));
  // The length of a multimap counts pairs, not keys: two labels, but four pairs. For one key, as
  // in the next check, it counts that key's values.
  EXPECT_EQ(labels.len(), 4u);
  auto persons = ok(labels.get(1));
  EXPECT_EQ(persons.len(), 3u);
  std::vector<u64> ids;
  while (auto id = ok(persons.next())) ids.push_back(id->value());
  EXPECT_THAT(ids, ElementsAre(1, 2, 3));

  EXPECT_EQ(ok(ok(txn.open_table<Str, u32>("prop_to_id")).get("name"))->value(), 0u);
  EXPECT_EQ(ok(ok(txn.open_table<u32, Str>("id_to_prop")).get(0))->value(), "name");
  EXPECT_EQ(text(ok(ok(txn.open_table<Bytes, Bytes>("index_defs")).get(as_byte_span("Person.name")))->value()),
            "non-unique");
  const auto property_index = ok(txn.open_multimap_table<Bytes, u64>("property_index"));
  EXPECT_EQ(property_index.len(), 3u);
  EXPECT_EQ(ok(property_index.get(as_byte_span("Person.name=bob"))).len(), 2u);
}

TEST(GraphTables, CreatedWrittenReadBackListedCountedAndReopened) {
  TestDb env;
  {
    WriteTransaction txn = ok(env.db().begin_write());
    open_all_tables(txn);
    write_small_graph(txn);
    ok(std::move(txn).commit());
  }
  expect_small_graph(ok(env.db().begin_read()));

  // Needs a write transaction for the listing but changes nothing and drops it without a commit.
  // Names are expected in alphabetical order, not in the order of creation. The eleven tables and
  // two multimap tables must add up to the 13 counted in the directory of the latest commit.
  const auto check_catalogue = [&] {
    WriteTransaction txn = ok(env.db().begin_write());
    EXPECT_THAT(ok(txn.list_tables()),
                ElementsAre("adj_in", "adj_out", "edges", "id_to_label", "id_to_prop", "index_defs", "label_to_id",
                            "meta", "nodes", "prop_to_id", "rel_type_counts"));
    EXPECT_THAT(ok(txn.list_multimap_tables()), ElementsAre("node_label_index", "property_index"));
    EXPECT_EQ(ok(env.latest_directory().count_tables()), 13u);
    EXPECT_TRUE(ok(env.latest_directory().verify_checksums()));
  };
  check_catalogue();

  // Only synced bytes survive this step, so the checks after it prove that the commit made both
  // the contents and the list of tables durable.
  env.reopen();
  expect_small_graph(ok(env.db().begin_read()));
  check_catalogue();
  {
    // Opening again, as every open of a graph database does, keeps the contents.
    WriteTransaction txn = ok(env.db().begin_write());
    open_all_tables(txn);
    // Asking for another value type must fail with a message that names the stored types. The
    // refused open must not spoil the transaction, which still has to commit on the next line.
    EXPECT_EQ(error_text(txn.open_table<u64, u64>("nodes")), "nodes is of type Table<u64, &[u8]>");
    ok(std::move(txn).commit());
  }
  // Confirms that neither reopening the existing tables nor the refused open changed what was
  // stored.
  expect_small_graph(ok(env.db().begin_read()));
}

}  // namespace
}  // namespace tarn
