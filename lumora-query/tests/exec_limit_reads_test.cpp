// A LIMIT stops the reads of the MATCH that feeds it: WITH ... LIMIT as well
// as RETURN ... LIMIT, with SKIP, over scans under filters and expansions.
// Counted in ids read and relationships expanded, never in time; the rows
// are the first ones of the same statement without the LIMIT.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "exec/run/executor_core.h"
#include "lumora_query/executor.h"
#include "support/exec_rows.h"
#include "support/memory_store.h"

namespace lumora_query {
namespace {

using namespace exec_rows;

using lumora_graph::GraphStore;
using lumora_graph::PropertyMap;

constexpr int kNodes = 4000;

// kNodes nodes :N {i} (every tenth also :M), each pointing to the next.
class LimitReads : public ::testing::Test {
 protected:
  void SetUp() override {
    auto txn = testing::open_memory_store(store_);
    ASSERT_TRUE(txn.has_value());
    std::vector<lumora_graph::NodeId> nodes;
    for (int i = 0; i < kNodes; ++i) {
      std::vector<std::string> labels{"N"};
      if (i % 10 == 0) labels.push_back("M");
      nodes.push_back(*GraphStore::create_node_in_txn(*txn, labels, PropertyMap{{"i", PropertyValue(i)}}));
    }
    for (std::size_t i = 1; i < nodes.size(); ++i) {
      ASSERT_TRUE(GraphStore::create_edge_in_txn(*txn, "NEXT", nodes[i - 1], nodes[i], {}).has_value());
    }
    ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  }

  struct Run {
    std::vector<std::string> rows;
    std::uint64_t ids = 0;
    std::uint64_t expansions = 0;
  };

  Run run(const std::string& text) {
    const ast::Statement statement = parse(text);
    exec::ExecutorCore core(*store_);
    core.begin_statement(true);
    auto txn = store_->begin_read();
    EXPECT_TRUE(txn.has_value());
    const ExecutionOptions options{};
    exec::ExecutionGuard guard(options, std::nullopt);
    auto result = core.execute_read_only(statement, *txn, guard);
    EXPECT_TRUE(result.has_value()) << text << ": " << result.error().message();
    Run out;
    out.rows = lines_of(result);
    out.ids = core.statement().read_counts().node_ids;
    out.expansions = guard.relationship_expansions();
    return out;
  }

  std::optional<GraphStore> store_;
};

TEST_F(LimitReads, ALimitStopsTheReadsOfTheMatchBeforeIt) {
  struct Case {
    std::string bounded;
    std::string unbounded;  // the same rows without SKIP and LIMIT
    std::size_t skip;
    std::size_t limit;
    std::uint64_t most_ids;
    std::uint64_t most_expansions;
  };
  const Case cases[] = {
      {"MATCH (n) WITH n LIMIT 3 RETURN n.i", "MATCH (n) RETURN n.i", 0, 3, 3, 0},
      {"MATCH (n:N) WITH n LIMIT 3 RETURN n.i", "MATCH (n:N) RETURN n.i", 0, 3, 3, 0},
      {"MATCH (n:N) WITH n SKIP 4 LIMIT 3 RETURN n.i", "MATCH (n:N) RETURN n.i", 4, 3, 7, 0},
      {"MATCH (n:N) WITH n.i AS i SKIP 2 LIMIT 2 RETURN i", "MATCH (n:N) RETURN n.i AS i", 2, 2, 4, 0},
      {"UNWIND [1, 2] AS x MATCH (n:M) WITH x, n LIMIT 3 RETURN x, n.i", "UNWIND [1, 2] AS x MATCH (n:M) RETURN x, n.i",
       0, 3, 3, 0},
      // A filter or an expansion above the scan may drop or multiply rows:
      // the scan reads on only as rows are pulled.
      {"MATCH (n:N) WHERE n.i % 7 = 3 WITH n LIMIT 3 RETURN n.i", "MATCH (n:N) WHERE n.i % 7 = 3 RETURN n.i", 0, 3,
       64, 0},
      {"MATCH (n:N) WITH n WHERE n.i >= 100 WITH n LIMIT 2 RETURN n.i", "MATCH (n:N) WHERE n.i >= 100 RETURN n.i", 0,
       2, 400, 0},
      {"MATCH (n:M)-[:NEXT]->(m) WITH m SKIP 1 LIMIT 2 RETURN m.i", "MATCH (n:M)-[:NEXT]->(m) RETURN m.i", 1, 2, 64,
       3},
      {"MATCH (n)-[:NEXT]->(m)-[:NEXT]->(o) WITH o LIMIT 3 RETURN o.i",
       "MATCH (n)-[:NEXT]->(m)-[:NEXT]->(o) RETURN o.i", 0, 3, 64, 6},
      {"MATCH (n:N)-[:NEXT]->(m) RETURN m.i LIMIT 3", "MATCH (n:N)-[:NEXT]->(m) RETURN m.i", 0, 3, 64, 3},
      {"MATCH (n:N) RETURN n.i SKIP 5 LIMIT 2", "MATCH (n:N) RETURN n.i", 5, 2, 7, 0},
      // The MATCH after it takes the first one's rows a chunk of 1024 at a time.
      {"MATCH (n:N) MATCH (n)-[:NEXT]->(m) WITH m LIMIT 2 RETURN m.i",
       "MATCH (n:N) MATCH (n)-[:NEXT]->(m) RETURN m.i", 0, 2, 1400, 2},
  };
  for (const Case& c : cases) {
    const Run bounded = run(c.bounded);
    const Run unbounded = run(c.unbounded);
    ASSERT_GE(unbounded.rows.size(), c.skip + c.limit) << c.unbounded;
    const std::vector<std::string> first(unbounded.rows.begin() + static_cast<std::ptrdiff_t>(c.skip),
                                         unbounded.rows.begin() + static_cast<std::ptrdiff_t>(c.skip + c.limit));
    EXPECT_EQ(bounded.rows, first) << c.bounded;
    EXPECT_LE(bounded.ids, c.most_ids) << c.bounded;
    EXPECT_LE(bounded.expansions, c.most_expansions) << c.bounded;
    EXPECT_GE(unbounded.ids, kNodes / 10u) << c.unbounded;  // the bound is the LIMIT's, not the graph's
  }
}

// Aggregation, ORDER BY and DISTINCT after the WITH still see every row.
TEST_F(LimitReads, WhatNeedsEveryRowReadsEveryId) {
  const std::string statements[] = {
      "MATCH (n:N) WITH n.i % 2 AS r, count(*) AS c LIMIT 1 RETURN r, c",
      "MATCH (n:N) WITH n ORDER BY n.i DESC LIMIT 1 RETURN n.i",
      "MATCH (n:N) WITH DISTINCT n.i % 3 AS r LIMIT 1 RETURN r",
  };
  for (const std::string& text : statements) {
    const Run all = run(text);
    EXPECT_EQ(all.rows.size(), 1u) << text;
    EXPECT_EQ(all.ids, static_cast<std::uint64_t>(kNodes)) << text;
  }
  EXPECT_EQ(run("MATCH (n:N) WITH n ORDER BY n.i DESC LIMIT 1 RETURN n.i").rows, std::vector<std::string>{"3999"});
}

}  // namespace
}  // namespace lumora_query
