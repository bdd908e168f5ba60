// MATCH statements end to end on a small fixture graph, on the in-memory and
// the file store: each case is a statement and its rows (rendered compactly)
// or its exact error. Also what lazy consumers read from the store, the
// result-row and intermediate-row limits, and that indexes change no result.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "exec/run/executor_core.h"
#include "lumora_query/executor.h"
#include "lumora_query/parse_antlr.h"
#include "support/exec_rows.h"

namespace lumora_query {
namespace {

using namespace exec_rows;

using lumora_graph::GraphStore;
using lumora_graph::PropertyMap;

// Alice(30)-KNOWS->Bob(25), Alice-KNOWS->Carol(35), Bob-KNOWS->Carol,
// Dave-LIKES->Bob, Alice-LIVES_IN->Paris; Eve's age is the float 30.0.
class ExecMatch : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      path_ = std::filesystem::path(::testing::TempDir()) /
              fmt::format("exec_match_{}.lumora", ::testing::UnitTest::GetInstance()->random_seed());
      std::filesystem::remove(path_);
      auto store = GraphStore::open_file(path_);
      ASSERT_TRUE(store.has_value()) << store.error().message();
      store_.emplace(std::move(*store));
    } else {
      auto store = GraphStore::open_memory();
      ASSERT_TRUE(store.has_value()) << store.error().message();
      store_.emplace(std::move(*store));
    }
    auto txn = store_->begin_write();
    ASSERT_TRUE(txn.has_value());
    const auto person = [&](const char* name, std::optional<PropertyValue> age) {
      PropertyMap props{{"name", PropertyValue(name)}};
      if (age) props.emplace("age", *age);
      return *GraphStore::create_node_in_txn(*txn, {"Person"}, props);
    };
    const auto alice = person("Alice", PropertyValue(30));
    const auto bob = person("Bob", PropertyValue(25));
    const auto carol = person("Carol", PropertyValue(35));
    const auto dave = person("Dave", std::nullopt);
    person("Eve", PropertyValue(30.0));
    const auto paris = *GraphStore::create_node_in_txn(*txn, {"City"}, {{"name", PropertyValue("Paris")}});
    ASSERT_TRUE(GraphStore::create_edge_in_txn(*txn, "KNOWS", alice, bob, {{"since", PropertyValue(2010)}}));
    ASSERT_TRUE(GraphStore::create_edge_in_txn(*txn, "KNOWS", alice, carol, {{"since", PropertyValue(2015)}}));
    ASSERT_TRUE(GraphStore::create_edge_in_txn(*txn, "KNOWS", bob, carol, {{"since", PropertyValue(2020)}}));
    ASSERT_TRUE(GraphStore::create_edge_in_txn(*txn, "LIKES", dave, bob, {}));
    ASSERT_TRUE(GraphStore::create_edge_in_txn(*txn, "LIVES_IN", alice, paris, {}));
    ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  }

  void TearDown() override {
    store_.reset();
    if (!path_.empty()) std::filesystem::remove(path_);
  }

  std::expected<QueryResult, QueryError> run(const std::string& text) {
    executor_.emplace(*store_);
    return executor_->execute_with_options(parse(text), options_);
  }

  std::filesystem::path path_;
  std::optional<GraphStore> store_;
  std::optional<Executor> executor_;
  ExecutionOptions options_;
};

struct Case {
  const char* statement;
  std::vector<std::string> rows;  // or one "error: ..." line
  bool any_order = false;
};

const Case kCases[] = {
    {"MATCH (n:Person) RETURN n.name", {"'Alice'", "'Bob'", "'Carol'", "'Dave'", "'Eve'"}},
    {"MATCH (a)-[:KNOWS]->(b) RETURN a.name, b.name", {"'Alice' | 'Bob'", "'Alice' | 'Carol'", "'Bob' | 'Carol'"}},
    {"MATCH (a:Person)-[r:KNOWS]->(b) WHERE r.since > 2012 RETURN a.name, b.name",
     {"'Alice' | 'Carol'", "'Bob' | 'Carol'"}},
    {"MATCH (a)-[:KNOWS]->(b) WHERE a.age > 26 WITH a, b.name AS bn RETURN a.name, bn",
     {"'Alice' | 'Bob'", "'Alice' | 'Carol'"}},
    {"MATCH (b)<-[:KNOWS]-(a) WHERE b.name = 'Carol' RETURN a", {"(Alice)", "(Bob)"}},
    {"MATCH (a {name: 'Bob'})--(b) RETURN b.name", {"'Carol'", "'Alice'", "'Dave'"}, true},
    {"MATCH (n) WHERE n.age IS NULL RETURN n.name", {"'Dave'", "'Paris'"}},
    {"MATCH (n:Person) WHERE NOT n.age > 26 RETURN n.name", {"'Bob'"}},
    {"MATCH (n:Person) WHERE n.age = 30 RETURN n.name", {"'Alice'", "'Eve'"}},
    {"MATCH (n:Person) WHERE n.age >= 30 AND n.age < 35 RETURN n.name", {"'Alice'", "'Eve'"}, true},
    {"WITH 30 AS v MATCH (n:Person) WHERE n.age = v RETURN n.name", {"'Alice'", "'Eve'"}},
    {"MATCH (a:Person), (b:Person) WHERE a = b RETURN a.name",
     {"'Alice'", "'Bob'", "'Carol'", "'Dave'", "'Eve'"}},
    {"MATCH (a)-[:KNOWS]->(b), (b)-[:KNOWS]->(c) RETURN a.name, c.name", {"'Alice' | 'Carol'"}},
    // One MATCH clause never matches a relationship twice.
    {"MATCH (a {name: 'Alice'})-[:KNOWS]-(b), (b)-[:KNOWS]-(c) RETURN b.name, c.name",
     {"'Bob' | 'Carol'", "'Carol' | 'Bob'"}, true},
    {"MATCH (a {name: 'Alice'})-[:KNOWS]-(b) MATCH (b)-[:KNOWS]-(c) RETURN b.name, c.name",
     {"'Bob' | 'Alice'", "'Bob' | 'Carol'", "'Carol' | 'Alice'", "'Carol' | 'Bob'"}, true},
    {"MATCH (n:Nope) RETURN n", {}},
    {"MATCH (n:Person) WHERE n.age > 100 MATCH (m) RETURN m", {}},
    {"RETURN 1 + 2 AS x, 'a' AS s", {"3 | 'a'"}},
    // WITH keeps exactly its items.
    {"MATCH (n:Person) WITH n.age AS age, n WHERE age > 26 RETURN n.name", {"'Alice'", "'Carol'", "'Eve'"}},
    {"MATCH (n:Person) WITH n SKIP 1 LIMIT 2 RETURN n.name", {"'Bob'", "'Carol'"}},
    {"MATCH (n:Person) WITH n SKIP 9 RETURN n.name", {}},
    {"MATCH (n:Person) WITH n LIMIT 0 RETURN n.name", {}},
    {"MATCH (a)-[:LIVES_IN]->(c) WITH *, a.name AS n RETURN n, c.name", {"'Alice' | 'Paris'"}},
    {"MATCH (n:City) WITH n.name AS name RETURN n",
     {"error: semantic error: expression references undefined variable 'n'"}},
    {"MATCH (n:Person) RETURN n.name SKIP 1 LIMIT 2", {"'Bob'", "'Carol'"}},
    {"MATCH (n:Person) RETURN n.name SKIP 4", {"'Eve'"}},
    {"MATCH (b)<-[:LIKES]-(a) RETURN *", {"(Dave) | (Bob)"}},
    {"MATCH (n:City) RETURN n.name, n.name + '!' AS x, [n.name] AS l", {"'Paris' | 'Paris!' | ['Paris']"}},
    // OPTIONAL MATCH keeps every input row, in order.
    {"MATCH (a:Person) OPTIONAL MATCH (a)-[:KNOWS]->(b) RETURN a.name, b.name",
     {"'Alice' | 'Bob'", "'Alice' | 'Carol'", "'Bob' | 'Carol'", "'Carol' | null", "'Dave' | null", "'Eve' | null"}},
    {"MATCH (a:Person) OPTIONAL MATCH (a)-[:KNOWS]->(b) WHERE b.age > 30 RETURN a.name, b.name",
     {"'Alice' | 'Carol'", "'Bob' | 'Carol'", "'Carol' | null", "'Dave' | null", "'Eve' | null"}},
    {"MATCH (a:City) OPTIONAL MATCH (a)-->(x) MATCH (x)-->(y) RETURN y", {}},
    {"OPTIONAL MATCH (n:Nope) RETURN n", {"null"}},
    // Patterns as predicates, EXISTS, comprehensions.
    {"MATCH (a:Person) WHERE (a)-[:KNOWS]->() RETURN a.name", {"'Alice'", "'Bob'"}},
    {"MATCH (a:Person) WHERE NOT (a)-->() RETURN a.name", {"'Carol'", "'Eve'"}},
    {"MATCH (n) WHERE exists { (n)-[:LIVES_IN]->() } RETURN n.name", {"'Alice'"}},
    {"MATCH (n) WHERE exists { (n)-[:KNOWS]->(m) WHERE m.age > 30 } RETURN n.name", {"'Alice'", "'Bob'"}},
    {"MATCH (n:Person) WHERE EXISTS { MATCH (n)<-[:KNOWS]-(m) RETURN m } RETURN n.name", {"'Bob'", "'Carol'"}},
    {"MATCH (a:Person) RETURN a.name, [(a)-[:KNOWS]->(f) | f.name]",
     {"'Alice' | ['Bob', 'Carol']", "'Bob' | ['Carol']", "'Carol' | []", "'Dave' | []", "'Eve' | []"}},
    {"MATCH (a {name: 'Alice'}) RETURN [(a)-[:KNOWS]->(f) WHERE f.age > 30 | f.name]", {"['Carol']"}},
    {"MATCH (a {name: 'Alice'}) RETURN [p = (a)-->() | length(p)]", {"[1, 1, 1]"}},
    // Named paths hide their generated names.
    {"MATCH p = (a {name: 'Dave'})-[:LIKES]->(b) RETURN p", {"<(Dave)-[LIKES]->(Bob)>"}},
    {"MATCH p = ()-[:LIKES]->() RETURN p", {"<(Dave)-[LIKES]->(Bob)>"}},
    {"MATCH p = (a)-[:KNOWS]->(b) WHERE length(p) > 0 AND b.name = 'Carol' RETURN a.name", {"'Alice'", "'Bob'"}},
    {"MATCH p = ()<-[:LIKES]-() RETURN *", {"<(Bob)<-[LIKES]-(Dave)>"}},
    {"MATCH p = (a:Person)-[:KNOWS]->(b)-[:KNOWS]->(c) RETURN p", {"<(Alice)-[KNOWS]->(Bob)-[KNOWS]->(Carol)>"}},
    {"MATCH (a:City) OPTIONAL MATCH p = (a)-->(x) RETURN a.name, p", {"'Paris' | null"}},
    // An OPTIONAL named path's WHERE may read the path; it restricts the matches.
    {"MATCH (a:Person {name: 'Alice'}) OPTIONAL MATCH p = (a)-->(x) WHERE length(p) = 1 AND x:City RETURN p",
     {"<(Alice)-[LIVES_IN]->(Paris)>"}},
    {"MATCH (a:Person {name: 'Bob'}) OPTIONAL MATCH p = (a)-->(x) WHERE x:City RETURN a.name, p, x",
     {"'Bob' | null | null"}},
    {"MATCH (a:Person) WHERE a.name = 'Alice' WITH a OPTIONAL MATCH (a)-[:KNOWS]->(b)-[:KNOWS]->(c) RETURN b, c",
     {"(Bob) | (Carol)"}},
    // WHERE rules.
    {"MATCH (n:Person) WHERE n.age RETURN n", {"error: type error: expected a boolean, got Property(Int(30))"}},
    {"MATCH (n:City) WHERE true OR n.name.x = 1 RETURN n",
     {"error: type error: property access requires a node, relationship, map, or temporal value"}},
    {"MATCH (n:City) WHERE n.nope > 1 OR n.name = 'Paris' RETURN n.name", {"'Paris'"}},
};

TEST_P(ExecMatch, StatementTable) {
  for (const Case& c : kCases) {
    auto got = lines_of(run(c.statement));
    auto want = c.rows;
    if (c.any_order) {
      std::ranges::sort(got);
      std::ranges::sort(want);
    }
    EXPECT_EQ(got, want) << c.statement;
  }
}

// Faults of the WHERE forms that are easy to get wrong.
TEST_P(ExecMatch, WhereRegressions) {
  const Case cases[] = {
      // The outer pattern's anonymous node is not the inner pattern's start:
      // the predicate asks whether anyone likes b.
      {"MATCH ()-[:KNOWS]->(b) WHERE ()-[:LIKES]->(b) RETURN b.name", {"'Bob'"}},
      {"MATCH ()-[:KNOWS]->(b) WHERE exists { ()-[:LIKES]->(b) } RETURN b.name", {"'Bob'"}},
      {"MATCH ()-[:KNOWS]->(b) RETURN b.name, [()-[:LIKES]->(b) | 1]", {"'Bob' | [1]", "'Carol' | []", "'Carol' | []"}},
      // Two variables holding equal values are equal as values, whatever their kind.
      {"WITH [null, 1] AS l WITH l[1] AS x, l[1] AS y MATCH (n:City) WHERE x = y RETURN n.name", {"'Paris'"}},
      {"WITH 1 AS x, 1.0 AS y MATCH (n:City) WHERE x = y RETURN n.name", {"'Paris'"}},
      {"WITH [1, 'a'] AS x, [1, 'a'] AS y MATCH (n:City) WHERE x = y RETURN n.name", {"'Paris'"}},
      {"WITH [1, 'a'] AS x, [1, 'b'] AS y MATCH (n:City) WHERE x = y RETURN n.name", {}},
      {"WITH {k: 1} AS x, {k: 1} AS y MATCH (n:City) WHERE x = y RETURN n.name", {"'Paris'"}},
      {"WITH date('2024-01-31') AS x, date('2024-01-31') AS y MATCH (n:City) WHERE x = y RETURN n.name",
       {"'Paris'"}},
      {"WITH date('2024-01-31') AS x, date('2024-02-01') AS y MATCH (n:City) WHERE NOT x = y RETURN n.name",
       {"'Paris'"}},
      {"MATCH p = (:Person)-[:LIVES_IN]->() WITH p AS x, p AS y MATCH (n:City) WHERE x = y RETURN n.name",
       {"'Paris'"}},
      {"MATCH (c:City) WITH c, 1 AS x MATCH (n:City) WHERE c = x RETURN n.name", {}},
      {"WITH [null, 1, 2] AS l WITH l[1] AS x, l[2] AS y MATCH (n:City) WHERE x = y RETURN n.name", {}},
      {"WITH null AS x, null AS y MATCH (n:City) WHERE x = y RETURN n.name", {}},
      {"WITH [null, 1] AS l MATCH (n:City) WITH n, l[1] AS x WHERE x = 1 MATCH (m:City) WHERE m = n RETURN m.name",
       {"'Paris'"}},
      // A label test on a variable an unmatched OPTIONAL MATCH left null drops the row.
      {"MATCH (a:Person) OPTIONAL MATCH (a)-[:LIVES_IN]->(c) MATCH (x:City) WHERE c:City RETURN a.name", {"'Alice'"}},
      // A property of a map variable reads the map's entry.
      {"WITH {a: 1} AS m MATCH (n:City) WHERE m.a = 1 RETURN n.name", {"'Paris'"}},
      {"WITH {a: 1} AS m MATCH (n:City) WHERE m.b IS NULL RETURN n.name", {"'Paris'"}},
  };
  for (const Case& c : cases) EXPECT_EQ(lines_of(run(c.statement)), c.rows) << c.statement;
}

// Expressions over matched rows, end to end: each is RETURNed for the one row of
// Alice and her LIVES_IN relationship.
TEST_P(ExecMatch, ExpressionsOverMatchedRows) {
  struct ExprCase {
    const char* expr;
    const char* rendered;
  };
  const ExprCase cases[] = {
      {"false AND 5", "error: type error: expected a boolean, got Literal(Int(5))"},
      {"true OR null", "true"},
      {"true AND null", "null"},
      {"NOT null", "null"},
      {"CASE WHEN a.age > 26 THEN 'old' ELSE 'young' END", "'old'"},
      {"CASE WHEN false THEN 5 AND true ELSE 2 END", "2"},
      {"[x IN [1, null, 3] WHERE x > 1 | x * 10]", "[30]"},
      {"[x IN [2, 3] | x + a.age]", "[32, 33]"},
      {"a.age + 1", "31"},
      {"a.missing", "null"},
      {"a.missing IS NULL", "true"},
      {"a:Person", "true"},
      {"a:Person:City", "false"},
      {"r:LIVES_IN", "true"},
      {"r:KNOWS", "false"},
      {"type(r)", "'LIVES_IN'"},
      {"startNode(r) = a", "true"},
      {"endNode(r)", "(Paris)"},
      {"{k: a.name}", "{k: 'Alice'}"},
      {"size([(a)-->() | 1])", "3"},
      {"toUpper(c.name)", "'PARIS'"},
      {"a.name STARTS WITH 'Al'", "true"},
  };
  for (const auto& c : cases) {
    const std::string statement = fmt::format("MATCH (a:Person)-[r:LIVES_IN]->(c) RETURN {} AS v", c.expr);
    const auto got = lines_of(run(statement));
    EXPECT_EQ(got, std::vector<std::string>{c.rendered}) << statement;
  }
}

TEST_P(ExecMatch, LimitReadsOnlyTheIdsItNeeds) {
  struct ReadCase {
    const char* statement;
    std::size_t rows;
    std::uint64_t min_ids;
    std::uint64_t max_ids;
  };
  const ReadCase cases[] = {
      {"MATCH (a) RETURN a LIMIT 2", 2, 2, 2},
      {"MATCH (a) RETURN a SKIP 1 LIMIT 2", 2, 3, 3},
      {"MATCH (a:Person) RETURN a.name LIMIT 1", 1, 1, 1},
      {"MATCH (a) RETURN a LIMIT 0", 0, 0, 0},
      {"MATCH (a) RETURN a", 6, 6, 6},
      // RETURN * may not stop early; neither may a WITH or a later clause.
      {"MATCH (a) RETURN * LIMIT 2", 2, 6, 6},
      {"MATCH (a) WITH a RETURN a LIMIT 2", 2, 6, 6},
      // OPTIONAL MATCH runs its plan once for all input rows: the City scan reads its id once.
      {"MATCH (a:Person) OPTIONAL MATCH (c:City) RETURN a, c", 5, 6, 6},
  };
  for (const auto& c : cases) {
    // Run by a core of its own, whose read counts the test can see.
    const ast::Statement statement = parse(c.statement);
    exec::ExecutorCore core(*store_);
    core.begin_statement(true);
    auto txn = store_->begin_read();
    ASSERT_TRUE(txn.has_value());
    exec::ExecutionGuard guard(options_, std::nullopt);
    auto result = core.execute_read_only(statement, *txn, guard);
    ASSERT_TRUE(result.has_value()) << c.statement << ": " << result.error().message();
    EXPECT_EQ(result->rows.size(), c.rows) << c.statement;
    EXPECT_GE(core.statement().read_counts().node_ids, c.min_ids) << c.statement;
    EXPECT_LE(core.statement().read_counts().node_ids, c.max_ids) << c.statement;
  }
}

TEST_P(ExecMatch, PatternPredicatePullsOneRow) {
  {
    auto txn = store_->begin_write();
    ASSERT_TRUE(txn.has_value());
    const auto hub = *GraphStore::create_node_in_txn(*txn, {"Hub"}, {});
    for (int i = 0; i < 1000; ++i) {
      const auto leaf = *GraphStore::create_node_in_txn(*txn, {"Leaf"}, {});
      ASSERT_TRUE(GraphStore::create_edge_in_txn(*txn, "TO", hub, leaf, {}));
    }
    ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  }
  std::vector<ExecutionEvent> events;
  options_.observer.emplace([&events](const ExecutionEvent& event) { events.push_back(event); });
  EXPECT_EQ(lines_of(run("MATCH (h:Hub) WHERE (h)-->() RETURN 1 AS one")), std::vector<std::string>{"1"});
  EXPECT_EQ(lines_of(run("MATCH (h:Hub) WHERE exists { (h)-[:TO]->() } RETURN 1 AS one")),
            std::vector<std::string>{"1"});
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].relationship_expansions, 1u);
  EXPECT_EQ(events[1].relationship_expansions, 1u);
}

TEST_P(ExecMatch, ResultRowLimitFailsAtTheFirstRowOverIt) {
  options_.max_result_rows = 2;
  EXPECT_EQ(lines_of(run("MATCH (n:Person) RETURN n.name")),
            std::vector<std::string>{
                "error: query resource limit exceeded: result row count 3 exceeds configured maximum 2"});
  // Rows that SKIP and LIMIT remove never count.
  EXPECT_EQ(lines_of(run("MATCH (n:Person) RETURN n.name SKIP 3")), (std::vector<std::string>{"'Dave'", "'Eve'"}));
  EXPECT_EQ(lines_of(run("MATCH (n:Person) RETURN n.name LIMIT 2")), (std::vector<std::string>{"'Alice'", "'Bob'"}));
  options_.max_result_rows = 0;
  EXPECT_EQ(lines_of(run("MATCH (n:Nope) RETURN n")), std::vector<std::string>{});
  EXPECT_EQ(lines_of(run("RETURN 1 AS x")),
            std::vector<std::string>{
                "error: query resource limit exceeded: result row count 1 exceeds configured maximum 0"});
}

TEST_P(ExecMatch, IntermediateRowLimit) {
  const auto limit_error = [](int count, int max) {
    return std::vector<std::string>{fmt::format(
        "error: query resource limit exceeded: intermediate row count {} exceeds configured maximum {}", count, max)};
  };
  // The scan under the Filter fails at its own row m + 1, though the Filter keeps none.
  options_.max_intermediate_rows = 3;
  EXPECT_EQ(lines_of(run("MATCH (n:Person) WHERE n.age > 100 RETURN n")), limit_error(4, 3));
  options_.max_intermediate_rows = 0;
  EXPECT_EQ(lines_of(run("MATCH (n:City) RETURN n.name")), limit_error(1, 0));
  // Exactly the maximum passes.
  options_.max_intermediate_rows = 5;
  EXPECT_EQ(lines_of(run("MATCH (n:Person) RETURN n.name")).size(), 5u);
  options_.max_intermediate_rows = 4;
  EXPECT_EQ(lines_of(run("MATCH (a:City), (n:Person) RETURN n.name")), limit_error(5, 4));
}

// :N nodes k = 0 .. kNumbered - 1, more than one chunk of OPTIONAL MATCH's
// input. Node i has i % 4 E edges out, the first to (7i) % kNumbered, and
// none from 1000 to 1099 (a long run without matches across a chunk's end);
// each third node has one F edge to (7i) % kNumbered.
constexpr int kNumbered = 2500;

void add_numbered_graph(GraphStore& store) {
  auto txn = store.begin_write();
  ASSERT_TRUE(txn.has_value());
  std::vector<lumora_graph::NodeId> ids;
  for (int i = 0; i < kNumbered; ++i) {
    ids.push_back(*GraphStore::create_node_in_txn(*txn, {"N"}, {{"k", PropertyValue(i)}}));
  }
  for (int i = 0; i < kNumbered; ++i) {
    const int edges = i >= 1000 && i < 1100 ? 0 : i % 4;
    for (int m = 0; m < edges; ++m) {
      const auto to = ids[static_cast<std::size_t>((7 * i + 13 * m) % kNumbered)];
      ASSERT_TRUE(GraphStore::create_edge_in_txn(*txn, "E", ids[static_cast<std::size_t>(i)], to, {}));
    }
    if (i % 3 == 0) {
      const auto to = ids[static_cast<std::size_t>((7 * i) % kNumbered)];
      ASSERT_TRUE(GraphStore::create_edge_in_txn(*txn, "F", ids[static_cast<std::size_t>(i)], to, {}));
    }
  }
  ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
}

// OPTIONAL MATCH gives, for each input row in turn, its matches or one row
// of nulls: the rows of a pattern comprehension unwound, with [null] for an
// empty one. Each statement is run against that rewriting, over inputs
// longer than one chunk.
TEST_P(ExecMatch, OptionalMatchGivesEachRowsMatchesInInputOrder) {
  add_numbered_graph(*store_);
  struct Pair {
    const char* optional;
    const char* unwound;
  };
  const Pair pairs[] = {
      {"MATCH (a:N) OPTIONAL MATCH (a)-[:E]->(b) RETURN a.k, b.k",
       "MATCH (a:N) WITH a, [(a)-[:E]->(b) | b.k] AS ks "
       "UNWIND CASE size(ks) WHEN 0 THEN [null] ELSE ks END AS bk RETURN a.k, bk"},
      {"MATCH (a:N) OPTIONAL MATCH (a)-[:E]->(b) WHERE b.k % 3 = 0 RETURN a.k, b.k",
       "MATCH (a:N) WITH a, [(a)-[:E]->(b) WHERE b.k % 3 = 0 | b.k] AS ks "
       "UNWIND CASE size(ks) WHEN 0 THEN [null] ELSE ks END AS bk RETURN a.k, bk"},
      {"MATCH (a:N) OPTIONAL MATCH (a)-[:E]->(b)-[:E]->(c) RETURN a.k, b.k, c.k",
       "MATCH (a:N) WITH a, [(a)-[:E]->(b)-[:E]->(c) | [b.k, c.k]] AS ks "
       "UNWIND CASE size(ks) WHEN 0 THEN [[null, null]] ELSE ks END AS bc RETURN a.k, bc[0], bc[1]"},
      // Both ends bound before.
      {"MATCH (a:N)-[:F]->(b) OPTIONAL MATCH (a)-[r:E]->(b) RETURN a.k, b.k, type(r)",
       "MATCH (a:N)-[:F]->(b) WITH a, b, [(a)-[r:E]->(b) | type(r)] AS ks "
       "UNWIND CASE size(ks) WHEN 0 THEN [null] ELSE ks END AS t RETURN a.k, b.k, t"},
      {"MATCH (a:N) OPTIONAL MATCH p = (a)-[:E]->(b) WHERE length(p) = 1 AND b.k % 2 = 0 RETURN a.k, b.k",
       "MATCH (a:N) WITH a, [(a)-[:E]->(b) WHERE b.k % 2 = 0 | b.k] AS ks "
       "UNWIND CASE size(ks) WHEN 0 THEN [null] ELSE ks END AS bk RETURN a.k, bk"},
      // First in the statement: one input row.
      {"OPTIONAL MATCH (a:N)-[:E]->(b) WHERE a.k < 9 RETURN a.k, b.k",
       "MATCH (a:N)-[:E]->(b) WHERE a.k < 9 RETURN a.k, b.k"},
      // Followed by grouping, ordering and paging.
      {"MATCH (a:N) OPTIONAL MATCH (a)<-[r:E]-() WITH a, count(r) AS d RETURN d, count(*) AS n ORDER BY d",
       "MATCH (a:N) WITH a, size([(a)<-[r:E]-() | r]) AS d RETURN d, count(*) AS n ORDER BY d"},
      {"MATCH (a:N) OPTIONAL MATCH (a)-[:E]->(b) RETURN a.k, b.k ORDER BY b.k DESC, a.k SKIP 3 LIMIT 20",
       "MATCH (a:N) WITH a, [(a)-[:E]->(b) | b.k] AS ks "
       "UNWIND CASE size(ks) WHEN 0 THEN [null] ELSE ks END AS bk RETURN a.k, bk ORDER BY bk DESC, a.k SKIP 3 LIMIT 20"},
      {"MATCH (a:N) OPTIONAL MATCH (a)-[:E]->(b) RETURN a.k, b.k SKIP 1990 LIMIT 40",
       "MATCH (a:N) WITH a, [(a)-[:E]->(b) | b.k] AS ks "
       "UNWIND CASE size(ks) WHEN 0 THEN [null] ELSE ks END AS bk RETURN a.k, bk SKIP 1990 LIMIT 40"},
      {"MATCH (a:N) WHERE a.k >= 990 OPTIONAL MATCH (a)-[:E]->(b) WITH a, b WHERE a.k < 1105 RETURN a.k, b.k",
       "MATCH (a:N) WHERE a.k >= 990 AND a.k < 1105 WITH a, [(a)-[:E]->(b) | b.k] AS ks "
       "UNWIND CASE size(ks) WHEN 0 THEN [null] ELSE ks END AS bk RETURN a.k, bk"},
      // Comma-separated patterns match as one: every part or a row of nulls.
      // The rewriting nests one comprehension per part and unwinds twice.
      {"MATCH (a:N) OPTIONAL MATCH (a)-[:E]->(b), (a)-[:F]->(c) RETURN a.k, b.k, c.k",
       "MATCH (a:N) WITH a, [x IN [(a)-[:E]->(b) | b.k] | [(a)-[:F]->(c) | [x, c.k]]] AS nested "
       "UNWIND CASE size([l IN nested WHERE size(l) > 0]) WHEN 0 THEN [[[null, null]]] ELSE nested END AS pairs "
       "UNWIND pairs AS bc RETURN a.k, bc[0], bc[1]"},
      // No relationship matched twice across the parts.
      {"MATCH (a:N) OPTIONAL MATCH (a)-[:E]->(b), (a)-[:E]->(c) RETURN a.k, b.k, c.k",
       "MATCH (a:N) WITH a, [x IN [(a)-[r:E]->(b) | [id(r), b.k]] | "
       "[(a)-[s:E]->(c) WHERE id(s) <> x[0] | [x[1], c.k]]] AS nested "
       "UNWIND CASE size([l IN nested WHERE size(l) > 0]) WHEN 0 THEN [[[null, null]]] ELSE nested END AS pairs "
       "UNWIND pairs AS bc RETURN a.k, bc[0], bc[1]"},
      // Parts sharing no variable, and a WHERE over both.
      {"MATCH (a:N) OPTIONAL MATCH (a)-[:F]->(b), (c:Person) WHERE c.age > 28 + b.k % 8 RETURN a.k, b.k, c.name",
       "MATCH (c:Person) WITH collect(c) AS cs MATCH (a:N) "
       "WITH a, [x IN [(a)-[:F]->(b) | b] | [c IN cs WHERE c.age > 28 + x.k % 8 | [x.k, c.name]]] AS nested "
       "UNWIND CASE size([l IN nested WHERE size(l) > 0]) WHEN 0 THEN [[[null, null]]] ELSE nested END AS pairs "
       "UNWIND pairs AS bc RETURN a.k, bc[0], bc[1]"},
      // A part bound whole by the clause before, which only some rows match.
      {"MATCH (a:N)-[:F]->(b) OPTIONAL MATCH (a)-[:E]->(b), (c)<-[:E]-(b) RETURN a.k, b.k, c.k",
       "MATCH (a:N)-[:F]->(b) WITH a, b, [x IN [(a)-[r:E]->(b) | id(r)] | [(b)-[s:E]->(c) WHERE id(s) <> x | c.k]] "
       "AS nested UNWIND CASE size([l IN nested WHERE size(l) > 0]) WHEN 0 THEN [[null]] ELSE nested END AS cs "
       "UNWIND cs AS ck RETURN a.k, b.k, ck"},
      // From the one empty row: the first part matches, the second does not.
      {"OPTIONAL MATCH (a:N {k: 3})-[:F]->(b), (c:N {k: 1000})-[:E]->(d) RETURN a.k, b.k, c.k, d.k",
       "RETURN null, null, null, null"},
  };
  for (const auto& pair : pairs) {
    const auto got = lines_of(run(pair.optional));
    const auto want = lines_of(run(pair.unwound));
    ASSERT_FALSE(want.empty()) << pair.unwound;
    ASSERT_FALSE(want.front().starts_with("error")) << want.front();
    EXPECT_EQ(got, want) << pair.optional;
  }
}

// The matches are made as the rows are pulled: a LIMIT stops the expansions.
TEST_P(ExecMatch, OptionalMatchUnderLimitExpandsOnlyWhatItReturns) {
  add_numbered_graph(*store_);
  std::vector<ExecutionEvent> events;
  options_.observer.emplace([&events](const ExecutionEvent& event) { events.push_back(event); });
  EXPECT_EQ(lines_of(run("MATCH (a:N) OPTIONAL MATCH (a)-[:E]->(b) RETURN a.k, b.k LIMIT 3")).size(), 3u);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_LT(events[0].relationship_expansions, 10u);
}

// A later pattern of an OPTIONAL MATCH runs over one chunk of input rows at
// a time, yet its rows count against the intermediate-row maximum as if it
// saw every row at once: the E expansion makes 3,600 rows in all, fewer
// than 1,600 per chunk, and every other count stays at 2,500.
TEST_P(ExecMatch, OptionalMatchCountsALaterPatternsRowsOverEveryChunk) {
  add_numbered_graph(*store_);
  const std::string statement = "MATCH (a:N) OPTIONAL MATCH (x:City), (a)-[:E]->(c) WHERE c.k < 0 RETURN a.k, c.k";
  EXPECT_EQ(lines_of(run(statement)).size(), std::size_t{kNumbered});
  options_.max_intermediate_rows = 3000;
  EXPECT_EQ(lines_of(run(statement)),
            std::vector<std::string>{
                "error: query resource limit exceeded: intermediate row count 3001 exceeds configured maximum 3000"});
}

// An index never changes a result: every query returns the same multiset of
// rows before and after the indexes exist (a seek gives integers before floats,
// a scan goes by node id).
TEST_P(ExecMatch, IndexesChangeNoResult) {
  const char* queries[] = {
      "MATCH (n:Person) WHERE n.age = 30 RETURN n.name",
      "MATCH (n:Person) WHERE n.age = 30.0 RETURN n.name",
      "MATCH (n:Person {age: 25}) RETURN n.name",
      "WITH 30 AS v MATCH (n:Person) WHERE n.age = v RETURN n.name",
      "WITH 30.0 AS v MATCH (n:Person) WHERE n.age = v RETURN n.name",
      "WITH 30.5 AS v MATCH (n:Person) WHERE n.age = v RETURN n.name",
      "WITH null AS v MATCH (n:Person) WHERE n.age = v RETURN n.name",
      "MATCH (n:Person) WHERE n.age >= 30 RETURN n.name",
      "MATCH (n:Person) WHERE n.age > 25 AND n.age <= 30 RETURN n.name",
      "MATCH (n:Person) WHERE n.age < 100 RETURN n.name",
      "MATCH (n:Person) WHERE n.name = 'Bob' RETURN n.age",
      "MATCH (n:Person) WHERE n.name >= 'C' RETURN n.name",
      "MATCH (a:Person)-[:KNOWS]->(b:Person) WHERE b.age = 35 RETURN a.name",
      "MATCH (c:City) MATCH (n:Person) WHERE n.age = 30 RETURN c.name, n.name",
      "MATCH (n:Person {name: 'Alice'}) RETURN n.age LIMIT 1",
  };
  std::vector<std::vector<std::string>> before;
  for (const char* q : queries) {
    auto rows = lines_of(run(q));
    std::ranges::sort(rows);
    before.push_back(std::move(rows));
  }
  ASSERT_EQ(before[0], (std::vector<std::string>{"'Alice'", "'Eve'"}));
  ASSERT_TRUE(run("CREATE INDEX ON :Person(age)").has_value());
  ASSERT_TRUE(run("CREATE INDEX ON :Person(name)").has_value());
  for (std::size_t i = 0; i < std::size(queries); ++i) {
    auto rows = lines_of(run(queries[i]));
    std::ranges::sort(rows);
    EXPECT_EQ(rows, before[i]) << queries[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, ExecMatch, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

}  // namespace
}  // namespace lumora_query
