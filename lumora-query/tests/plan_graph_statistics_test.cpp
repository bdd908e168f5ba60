// The planner's statistics read from a real graph store, and a plan made from them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumora_base/testing/expected.h"
#include "lumora_graph/graph_store.h"
#include "plan/explain.h"
#include "plan/graph_statistics.h"
#include "plan/seek_keys.h"
#include "support/exec_rows.h"
#include "support/plan.h"

namespace lumora_query::testing {
namespace {

using lumora_graph::GraphStore;
using lumora_graph::PropertyMap;

TEST(GraphStatisticsTest, CountsIndexesAndNumericallyEqualKeysComeFromTheStore) {
  auto store = GraphStore::open_memory();
  ASSERT_OK(store);
  auto txn = store->begin_write();
  ASSERT_OK(txn);
  std::vector<lumora_graph::NodeId> ids;
  for (PropertyValue x : {PropertyValue(std::int64_t{1}), PropertyValue(1.0), PropertyValue(std::int64_t{2}),
                          PropertyValue(0.0), PropertyValue(-0.0), PropertyValue(std::int64_t{0})}) {
    auto id = GraphStore::create_node_in_txn(*txn, {"P"}, PropertyMap{{"x", x}});
    ASSERT_OK(id);
    ids.push_back(*id);
  }
  ASSERT_OK(GraphStore::create_node_in_txn(*txn, {"Q"}, {}));
  ASSERT_OK(GraphStore::create_edge_in_txn(*txn, "T", ids[0], ids[1], {}));
  ASSERT_OK(GraphStore::create_edge_in_txn(*txn, "T", ids[1], ids[2], {}));
  ASSERT_OK(GraphStore::create_edge_in_txn(*txn, "U", ids[2], ids[0], {}));
  ASSERT_OK(GraphStore::create_index_in_txn(*txn, "P", "x", false));

  planner::GraphStatistics stats(*txn);
  // The second round answers from what the first read.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(stats.node_count(), 7u);
    EXPECT_EQ(stats.edge_count(), 3u);
    EXPECT_EQ(stats.label_count("P"), 6u);
    EXPECT_EQ(stats.label_count("Missing"), 0u);
    EXPECT_EQ(stats.rel_type_count("T"), 2u);
    EXPECT_EQ(stats.rel_type_count("Missing"), 0u);
    EXPECT_EQ(stats.has_index("P", "x"), true);
    EXPECT_EQ(stats.has_index("P", "y"), false);
    EXPECT_EQ(stats.has_index("Missing", "x"), false);
    EXPECT_EQ(stats.index_match_count("P", "x", *planner::equal_keys(std::int64_t{1})), 2u);
    EXPECT_EQ(stats.index_match_count("P", "x", *planner::equal_keys(2.0)), 1u);
    EXPECT_EQ(stats.index_match_count("P", "x", *planner::equal_keys(std::int64_t{0})), 3u);
    EXPECT_EQ(stats.index_match_count("P", "x", std::vector<PropertyValue>{std::int64_t{1}}), 1u);
  }

  auto lines = explain::explain_statement(parse_ok("MATCH (n:P)-[:T]->(m:Q) WHERE n.x = 1 RETURN m"), stats);
  ASSERT_OK(lines);
  EXPECT_EQ(*lines, (std::vector<std::string>{"MATCH", "  Filter m:Q", "    Expand(n)-[:T]->(m)",
                                              "      IndexSeek(n:P {x: 1})", "RETURN m"}));
  ASSERT_OK(GraphStore::abort(std::move(*txn)));
}

TEST(GraphStatisticsTest, KeptCountsServeOnlyReadersOfTheCommitTheyWereReadAt) {
  auto store = GraphStore::open_memory();
  ASSERT_OK(store);
  const auto add = [&](int nodes, bool index) {
    auto txn = store->begin_write();
    ASSERT_OK(txn);
    for (int i = 0; i < nodes; ++i) {
      auto a = GraphStore::create_node_in_txn(*txn, {"P"}, PropertyMap{{"x", std::int64_t{i}}});
      ASSERT_OK(a);
      ASSERT_OK(GraphStore::create_edge_in_txn(*txn, "T", *a, *a, {}));
    }
    if (index) ASSERT_OK(GraphStore::create_index_in_txn(*txn, "P", "x", false));
    ASSERT_OK(GraphStore::commit(std::move(*txn)));
  };
  PlanningMemo memo;
  const auto counts = [&](const tarn::ReadTransaction& read) {
    planner::GraphStatistics stats(read, planner::SharedCounts{&memo.counts(), read.id().value()});
    // A failed read shows as the largest count; an index as 1, none as 0.
    constexpr std::uint64_t failed = UINT64_MAX;
    const auto indexed = [](planner::Planned<bool> has) -> std::uint64_t { return has ? *has : failed; };
    return std::vector<std::uint64_t>{stats.node_count().value_or(failed), stats.edge_count().value_or(failed),
                                      stats.label_count("P").value_or(failed),
                                      stats.rel_type_count("T").value_or(failed),
                                      stats.label_count("Missing").value_or(failed), indexed(stats.has_index("P", "x"))};
  };
  using Counts = std::vector<std::uint64_t>;
  add(2, false);
  auto older = store->begin_read();
  ASSERT_OK(older);
  EXPECT_EQ(counts(*older), (Counts{2u, 2u, 2u, 2u, 0u, 0u}));
  add(3, true);
  auto newer = store->begin_read();
  ASSERT_OK(newer);
  // Each reader sees its own commit's counts and indexes, in either order, twice.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(counts(*newer), (Counts{5u, 5u, 5u, 5u, 0u, 1u}));
    EXPECT_EQ(counts(*older), (Counts{2u, 2u, 2u, 2u, 0u, 0u}));
  }
}

// Read statements share the memo (as one database's statements do); each
// commit's names, relationships and indexes show in the next reads' rows,
// also in a second read of the same commit, answered from what the first kept.
TEST(GraphStatisticsTest, ReadsSharingTheMemoSeeWhatEachCommitAdds) {
  auto store = GraphStore::open_memory();
  ASSERT_OK(store);
  PlanningMemo memo;
  const std::string names = "MATCH (p:P) RETURN p.name AS name";
  const std::string one_hop = "MATCH (p:P {id: 1})-[:T]->(f) RETURN f.name AS name";
  const std::string typed = "MATCH (p:P {id: 1})-[:U]->(f:R) WHERE f.age = 3 RETURN f.name AS name";
  struct Step {
    std::string statement;
    std::vector<std::string> rows;
  };
  for (const auto& step : std::vector<Step>{
           {"CREATE (:P {id: 1})", {}},
           // The key `name`, the types T and U and the label R are missing here.
           {names, {"null"}},
           {one_hop, {}},
           {typed, {}},
           {"MATCH (p:P {id: 1}) CREATE (p)-[:T]->(:P {id: 2, name: 'b'})", {}},
           {names, {"null", "'b'"}},
           {one_hop, {"'b'"}},
           {typed, {}},
           {"CREATE INDEX ON :P(id)", {}},
           {one_hop, {"'b'"}},
           {"MATCH (p:P {id: 1}) CREATE (p)-[:U]->(:R {name: 'd', age: 3})", {}},
           {one_hop, {"'b'"}},
           {typed, {"'d'"}},
       }) {
    const int runs = step.statement.starts_with("MATCH (p:P") && !step.statement.contains("CREATE") ? 2 : 1;
    for (int run = 0; run < runs; ++run) {
      Executor executor(*store, &memo);
      auto result = executor.execute_with_options(exec_rows::parse(step.statement), {});
      EXPECT_EQ(exec_rows::lines_of(result), step.rows) << step.statement << " run " << run;
    }
  }
}

// Index seeks and the two-hop count keep the catalog ids and which key types
// an index holds per commit. Each step's rows are the same with the memo
// (twice: the second answered from it) and without one, whether the step
// reads a commit after new names, keys and indexes, or runs inside a write
// transaction that creates them and is then rolled back.
TEST(GraphStatisticsTest, SeeksSharingTheMemoFollowNamesKeysAndIndexesOfEachCommit) {
  auto store = GraphStore::open_memory();
  ASSERT_OK(store);
  PlanningMemo memo;
  const std::string seek = "MATCH (p:P {x: 1}) RETURN p.name AS name";
  const std::string float_seek = "MATCH (p:P {x: 1.0}) RETURN p.name AS name";
  const std::string two_hop = "MATCH (p:P {x: 1})-[:T]->()-[:T]->(c) RETURN count(DISTINCT c) AS n";
  const std::string other = "MATCH (r:R {y: 5}) RETURN r.name AS name";
  const std::string other_two_hop = "MATCH (r:R {y: 5})-[:T]->()-[:T]->(c) RETURN count(DISTINCT c) AS n";
  enum class In : std::uint8_t { Own, Open };  // a transaction of its own, or the open write transaction
  struct Step {
    std::string statement;
    std::vector<std::string> rows;
    In in = In::Own;
  };
  std::optional<tarn::WriteTransaction> open;
  for (const auto& step : std::vector<Step>{
           {"CREATE (:P {x: 1, name: 'a'})", {}},
           // The index is missing, then holds ints only; the type T is missing.
           {seek, {"'a'"}},
           {"CREATE INDEX ON :P(x)", {}},
           {seek, {"'a'"}},
           {float_seek, {"'a'"}},
           {two_hop, {"0"}},
           {"MATCH (a:P {x: 1}) CREATE (a)-[:T]->(:Q {name: 'm'})-[:T]->(:Q {name: 'e'})", {}},
           {two_hop, {"1"}},
           // The first float key, in a later commit.
           {"CREATE (:P {x: 1.0, name: 'f'})-[:T]->(:Q)-[:T]->(:Q)", {}},
           {seek, {"'a'", "'f'"}},
           {float_seek, {"'f'", "'a'"}},
           {two_hop, {"2"}},
           // A label, a key, a type and an index made in a write transaction, seen there, then rolled back.
           {"BEGIN", {}},
           {other, {}},
           {"CREATE (:R {y: 5, name: 'r'})-[:T]->(:Q)-[:T]->(:Q)", {}, In::Open},
           {"CREATE INDEX ON :R(y)", {}, In::Open},
           {other, {"'r'"}, In::Open},
           {other_two_hop, {"1"}, In::Open},
           {"CREATE (:P {x: 1, name: 'b'})-[:T]->(:Q)-[:T]->(:Q)", {}, In::Open},
           {seek, {"'a'", "'b'", "'f'"}, In::Open},
           {two_hop, {"3"}, In::Open},
           {other, {}},
           {seek, {"'a'", "'f'"}},
           {"ROLLBACK", {}},
           {other, {}},
           {other_two_hop, {"0"}},
           {seek, {"'a'", "'f'"}},
           {two_hop, {"2"}},
           // The same names in a commit of their own, after reads that found them missing.
           {"CREATE (:R {y: 5.0, name: 's'})-[:T]->(:Q)-[:T]->(:Q)", {}},
           {other, {"'s'"}},
           {"CREATE INDEX ON :R(y)", {}},
           {other, {"'s'"}},
           {other_two_hop, {"1"}},
       }) {
    SCOPED_TRACE(step.statement);
    if (step.statement == "BEGIN") {
      auto txn = store->begin_write();
      ASSERT_OK(txn);
      open.emplace(std::move(*txn));
      continue;
    }
    if (step.statement == "ROLLBACK") {
      ASSERT_OK(GraphStore::abort(std::move(*open)));
      open.reset();
      continue;
    }
    const bool reads = !step.statement.contains("CREATE");
    for (int run = 0; run < (reads ? 3 : 1); ++run) {
      Executor executor(*store, run < 2 ? &memo : nullptr);
      const auto statement = exec_rows::parse(step.statement);
      const auto result = step.in == In::Open ? executor.execute_in_write_transaction_with_options(statement, *open, {})
                                              : executor.execute_with_options(statement, {});
      EXPECT_EQ(exec_rows::lines_of(result), step.rows) << "run " << run;
    }
  }
}

}  // namespace
}  // namespace lumora_query::testing
