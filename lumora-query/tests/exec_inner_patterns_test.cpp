// Patterns run per row inside expressions (pattern comprehensions, size()
// of one, EXISTS, pattern predicates) on a small graph: each statement gives
// the rows written beside it, with its default plans, with general plans
// only, and in a twin form that makes the whole list first (a slice of the
// comprehension) or tests existence by a list's size. Their plans are kept
// for the statement by pattern and bound names, their matches streamed and,
// under size(), counted: the cases put one pattern under different WHEREs
// and bound names, projections that fail on some matches only or on all,
// and reads in a write transaction after SET and DELETE; EXISTS subqueries
// keep their part plans likewise. Also OPTIONAL MATCH's rows in their
// input's order.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lumora_graph/graph_store.h"
#include "lumora_query/executor.h"
#include "support/exec_rows.h"

namespace lumora_query {
namespace {

using namespace exec_rows;

using lumora_graph::GraphStore;
using lumora_graph::PropertyMap;

struct Case {
  std::string statement;
  std::string twin;  // the same answer the general way; empty: none
  std::vector<std::string> rows;
};

// Alice(30) -KNOWS-> Bob(25), Alice -KNOWS-> Carol(35), Bob -KNOWS-> Carol,
// Carol -KNOWS-> Carol, Dave (no age) -LIKES-> Bob, Alice -LIKES-> Bob; Paris.
class ExecInnerPatterns : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = GraphStore::open_memory();
    ASSERT_TRUE(store.has_value()) << store.error().message();
    store_.emplace(std::move(*store));
    auto txn = store_->begin_write();
    ASSERT_TRUE(txn.has_value());
    const auto person = [&](const char* name, std::optional<std::int64_t> age) {
      PropertyMap props{{"name", PropertyValue(name)}};
      if (age) props.emplace("age", PropertyValue(*age));
      return *GraphStore::create_node_in_txn(*txn, {"Person"}, props);
    };
    const auto alice = person("Alice", 30);
    const auto bob = person("Bob", 25);
    const auto carol = person("Carol", 35);
    const auto dave = person("Dave", std::nullopt);
    ASSERT_TRUE(GraphStore::create_node_in_txn(*txn, {"City"}, {{"name", PropertyValue("Paris")}}));
    for (const auto& [type, from, to] : {std::tuple{"KNOWS", alice, bob}, std::tuple{"KNOWS", alice, carol},
                                         std::tuple{"KNOWS", bob, carol}, std::tuple{"KNOWS", carol, carol},
                                         std::tuple{"LIKES", dave, bob}, std::tuple{"LIKES", alice, bob}}) {
      ASSERT_TRUE(GraphStore::create_edge_in_txn(*txn, type, from, to, {}));
    }
    ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  }

  // The statement's lines in a read transaction of its own.
  std::vector<std::string> read(const std::string& text, bool general) {
    Executor executor(*store_);
    ExecutionOptions options;
    options.general_plans_only = general;
    return lines_of(executor.execute_with_options(parse(text), options));
  }

  // The statement's lines in a write transaction after `before` ran in it
  // (none: first), both by one executor; the transaction is dropped.
  std::vector<std::string> in_write(const std::string& before, const std::string& text, bool general) {
    auto txn = store_->begin_write();
    if (!txn) return {"error: " + txn.error().message()};
    Executor executor(*store_);
    ExecutionOptions options;
    options.general_plans_only = general;
    if (!before.empty()) {
      if (auto done = executor.execute_in_write_transaction_with_options(parse(before), *txn, options); !done) {
        return {"error before: " + done.error().message()};
      }
    }
    return lines_of(executor.execute_in_write_transaction_with_options(parse(text), *txn, options));
  }

  // Every case in every way, against its rows.
  template <class Run>
  void check(const std::vector<Case>& cases, Run&& run) {
    for (const Case& c : cases) {
      EXPECT_EQ(run(c.statement, false), c.rows) << c.statement;
      EXPECT_EQ(run(c.statement, true), c.rows) << c.statement << " (general plans)";
      if (!c.twin.empty()) {
        EXPECT_EQ(run(c.twin, false), c.rows) << c.twin;
      }
    }
  }

  std::optional<GraphStore> store_;
};

TEST_F(ExecInnerPatterns, ComprehensionsAndTheirSizes) {
  const std::string each = "MATCH (a:Person) RETURN a.name AS a, ";
  const std::vector<Case> cases = {
      {each + "size([(a)-[:KNOWS]->(b) | b]) AS n ORDER BY a", each + "size([(a)-[:KNOWS]->(b) | b][0..]) AS n ORDER BY a",
       {"'Alice' | 2", "'Bob' | 1", "'Carol' | 1", "'Dave' | 0"}},
      // One pattern under two WHEREs in one row: two plans.
      {each + "size([(a)-[:KNOWS]->(b) WHERE b.age > 30 | b.name]) AS o, size([(a)-[:KNOWS]->(b) | b.name]) AS n "
              "ORDER BY a",
       each + "size([(a)-[:KNOWS]->(b) WHERE b.age > 30 | b.name][0..]) AS o, "
              "size([(a)-[:KNOWS]->(b) | b.name][0..]) AS n ORDER BY a",
       {"'Alice' | 1 | 2", "'Bob' | 1 | 1", "'Carol' | 1 | 1", "'Dave' | 0 | 0"}},
      // A null projection is an element like any other.
      {each + "[(a)-[:LIKES]->(b) | a.age] AS ages, size([(a)-[:LIKES]->(b) | a.age]) AS n ORDER BY a",
       each + "[(a)-[:LIKES]->(b) | a.age] AS ages, size([(a)-[:LIKES]->(b) | a.age][0..]) AS n ORDER BY a",
       {"'Alice' | [30] | 1", "'Bob' | [] | 0", "'Carol' | [] | 0", "'Dave' | [null] | 1"}},
      // Both directions: the self-loop once.
      {each + "size([(a)--() | 1]) AS n ORDER BY a", each + "size([(a)--() | 1][0..]) AS n ORDER BY a",
       {"'Alice' | 3", "'Bob' | 4", "'Carol' | 3", "'Dave' | 1"}},
      {each + "[p = (a)-[:KNOWS]->(b) | length(p)] AS l, size([p = (a)-[:KNOWS]->() | p]) AS n ORDER BY a",
       each + "[p = (a)-[:KNOWS]->(b) | length(p)] AS l, size([p = (a)-[:KNOWS]->() | p][0..]) AS n ORDER BY a",
       {"'Alice' | [1, 1] | 2", "'Bob' | [1] | 1", "'Carol' | [1] | 1", "'Dave' | [] | 0"}},
      // Nested: the inner comprehension is planned while the outer one streams.
      {"MATCH (a:Person {name: 'Alice'}) RETURN [(a)-[:KNOWS]->(b) | size([(b)-[:KNOWS]->(c) | c])] AS n",
       "MATCH (a:Person {name: 'Alice'}) RETURN [(a)-[:KNOWS]->(b) | size([(b)-[:KNOWS]->(c) | c][0..])] AS n",
       {"[1, 1]"}},
      // The same pattern text with `b` unbound, then bound to Carol.
      {"MATCH (a:Person) WITH a, size([(a)-[:KNOWS]->(b) | b]) AS n MATCH (b:Person {name: 'Carol'}) "
       "RETURN a.name AS a, n, size([(a)-[:KNOWS]->(b) | b]) AS m ORDER BY a",
       "",
       {"'Alice' | 2 | 1", "'Bob' | 1 | 1", "'Carol' | 1 | 1", "'Dave' | 0 | 0"}},
      {"UNWIND [[1, 2], [], null] AS l RETURN size(l) AS n", "", {"2", "0", "null"}},
  };
  check(cases, [this](const std::string& text, bool general) { return read(text, general); });
}

TEST_F(ExecInnerPatterns, SizeFailsWhereTheListWould) {
  const std::string alice = "MATCH (a:Person {name: 'Alice'}) RETURN ";
  const std::string dave = "MATCH (a:Person {name: 'Dave'}) RETURN ";
  const std::vector<Case> cases = {
      {alice + "size([(a)-[:KNOWS]->(b) | 1 / 0]) AS n", alice + "size([(a)-[:KNOWS]->(b) | 1 / 0][0..]) AS n",
       {"error: type error: division by zero"}},
      // Fails on Carol only: every element is evaluated.
      {alice + "size([(a)-[:KNOWS]->(b) | 10 / (b.age - 35)]) AS n",
       alice + "size([(a)-[:KNOWS]->(b) | 10 / (b.age - 35)][0..]) AS n", {"error: type error: division by zero"}},
      {"WITH 5 AS k " + alice + "size([(a)-[:KNOWS]->(b) | k.x]) AS n",
       "WITH 5 AS k " + alice + "size([(a)-[:KNOWS]->(b) | k.x][0..]) AS n", 
       {"error: type error: 'k' can't have properties accessed on it -- property access requires a node, "
        "relationship, map, or temporal value"}},
      {alice + "size([(a)-[r:KNOWS*1..2]->(b) | r.since]) AS n",
       alice + "size([(a)-[r:KNOWS*1..2]->(b) | r.since][0..]) AS n",
       {"error: type error: 'r' can't have properties accessed on it -- property access requires a node, "
        "relationship, map, or temporal value, not a list"}},
      // No match: nothing is evaluated.
      {dave + "size([(a)-[:KNOWS]->(b) | 1 / 0]) AS n", dave + "size([(a)-[:KNOWS]->(b) | 1 / 0][0..]) AS n", {"0"}},
      // The pattern's own WHERE fails: the matching fails, with or without a path.
      {alice + "size([(a)-[:KNOWS]->(b) WHERE b.age / 0 > 1 | b]) AS n",
       alice + "size([(a)-[:KNOWS]->(b) WHERE b.age / 0 > 1 | b][0..]) AS n", {"error: type error: division by zero"}},
      {alice + "size([p = (a)-[:KNOWS]->(b) WHERE b.age / 0 > 1 | p]) AS n",
       alice + "size([p = (a)-[:KNOWS]->(b) WHERE b.age / 0 > 1 | p][0..]) AS n",
       {"error: type error: division by zero"}},
  };
  check(cases, [this](const std::string& text, bool general) { return read(text, general); });
}

TEST_F(ExecInnerPatterns, ExistsAndPatternPredicates) {
  const std::vector<Case> cases = {
      {"MATCH (a:Person) WHERE EXISTS { (a)-[:KNOWS]->(b:Person) WHERE b.age > 30 } RETURN a.name ORDER BY a.name",
       "MATCH (a:Person) WHERE size([(a)-[:KNOWS]->(b:Person) WHERE b.age > 30 | b][0..]) > 0 RETURN a.name "
       "ORDER BY a.name",
       {"'Alice'", "'Bob'", "'Carol'"}},
      {"MATCH (a:Person) WHERE EXISTS { MATCH (a)-[:KNOWS]->(b:Person) WHERE b.age < 30 RETURN b } RETURN a.name",
       "", {"'Alice'"}},
      // The subquery stops at its first row, its SKIP and LIMIT still said.
      {"MATCH (a:Person) WHERE EXISTS { MATCH (a)-[:KNOWS]->(b) RETURN b SKIP 1 } RETURN a.name", "", {"'Alice'"}},
      {"MATCH (a:Person) WHERE EXISTS { MATCH (a)-[:KNOWS]->(b) RETURN b LIMIT 0 } RETURN a.name", "", {}},
      {"MATCH (a:Person) WHERE EXISTS { MATCH (a)-[:KNOWS]->(b) RETURN b ORDER BY b.name SKIP 1 LIMIT 5 } "
       "RETURN a.name", "", {"'Alice'"}},
      {"MATCH (a) WHERE (a)<-[:LIKES]-(:Person) RETURN a.name", "", {"'Bob'"}},
      {"MATCH (a) WHERE NOT (a)-->() RETURN a.name", "", {"'Paris'"}},
      // A failure on the first match is the answer, not a missing match.
      {"MATCH (a:Person {name: 'Alice'}) WHERE NOT EXISTS { (a)-[:KNOWS]->(b) WHERE b.age / 0 > 1 } RETURN a.name",
       "", {"error: type error: division by zero"}},
      // Both uses of one pattern in one statement, under different WHEREs.
      {"MATCH (a:Person) WHERE EXISTS { (a)-[:KNOWS]->(b) WHERE b.age < 30 } OR "
       "EXISTS { (a)-[:KNOWS]->(b) WHERE b.name = 'Carol' } RETURN a.name ORDER BY a.name",
       "", {"'Alice'", "'Bob'", "'Carol'"}},
      // Three patterns in one WHERE, each found again by its own plan on every row.
      {"MATCH (a:Person) WHERE EXISTS { (a)-[:KNOWS]->(:Person {age: 35}) } AND NOT (a)<-[:LIKES]-() AND "
       "size([(a)-[:KNOWS]->(b) | b]) < 2 RETURN a.name",
       "", {"'Carol'"}},
      // One text in one WHERE, with `b` bound by the quantifier and unbound.
      {"MATCH (a:Person), (c:Person {name: 'Carol'}) WHERE any(b IN [c] WHERE size([(a)-[:KNOWS]->(b) | 1]) = 1) "
       "AND size([(a)-[:KNOWS]->(b) | 1]) = 1 RETURN a.name ORDER BY a.name",
       "", {"'Bob'", "'Carol'"}},
      {"MATCH (a:Person) WHERE size([(a)-[:KNOWS]->(b) | b]) > 1 MATCH (a)-[:KNOWS]->(b) "
       "WHERE size([(a)-[:KNOWS]->(b) | b]) = 1 AND NOT EXISTS { (b)-[:KNOWS]->(b) } RETURN a.name, b.name",
       "", {"'Alice' | 'Bob'"}},
  };
  check(cases, [this](const std::string& text, bool general) { return read(text, general); });
}

// An EXISTS subquery of a read-only statement plans its parts once for every
// row: one text under other bound names, or texts that differ in a WHERE
// only, each run by its own plans; subqueries of several clauses and parts.
TEST_F(ExecInnerPatterns, SubqueriesKeepTheirPlansApart) {
  const std::string knows_older = "EXISTS { MATCH (a)-[:KNOWS]->(b) WHERE b.age > 30 RETURN b }";
  const std::vector<Case> cases = {
      // b bound the second time: only the pairs with b older than 30 pass.
      {"MATCH (a:Person) WHERE " + knows_older + " MATCH (a)-[:KNOWS]->(b) WHERE " + knows_older +
           " RETURN a.name, b.name",
       "", {"'Alice' | 'Carol'", "'Bob' | 'Carol'", "'Carol' | 'Carol'"}},
      {"MATCH (a:Person) WHERE " + knows_older +
           " AND NOT EXISTS { MATCH (a)-[:KNOWS]->(b) WHERE b.age < 30 RETURN b } RETURN a.name ORDER BY a.name",
       "", {"'Bob'", "'Carol'"}},
      // Two parts of one MATCH: Carol's one relationship cannot be both.
      {"MATCH (a:Person) WHERE EXISTS { MATCH (a)-[r:KNOWS]->(b), (b)-[s:KNOWS]->(c) RETURN c } RETURN a.name "
       "ORDER BY a.name",
       "", {"'Alice'", "'Bob'"}},
      {"MATCH (a:Person) WHERE EXISTS { MATCH (a)-[:KNOWS]->(b) OPTIONAL MATCH (b)<-[:LIKES]-(c) WITH b, c "
       "WHERE c IS NULL MATCH p = (b)-[:KNOWS]->(d) WHERE length(p) = 1 RETURN d } RETURN a.name ORDER BY a.name",
       "", {"'Alice'", "'Bob'", "'Carol'"}},
  };
  check(cases, [this](const std::string& text, bool general) { return read(text, general); });
}

// In a read transaction a kept plan's stream serves every row: each row
// starts it over, whatever the row before left unread or counted.
TEST_F(ExecInnerPatterns, KeptStreamsStartOverOnEachRow) {
  const std::vector<Case> cases = {
      // Carol's test stops with two of her relationships unread; Dave has none.
      {"MATCH (a:Person) WHERE EXISTS { (a)<-[:KNOWS]-() } RETURN a.name", "", {"'Bob'", "'Carol'"}},
      {"MATCH (a:Person) WHERE NOT EXISTS { (a)<-[:KNOWS]-(:Person) } RETURN a.name", "", {"'Alice'", "'Dave'"}},
      // Carol's rows come three times: held after the first.
      {"MATCH (a:Person)-[:KNOWS]->(b) WHERE EXISTS { (b)<-[:KNOWS]-(:Person {age: 25}) } RETURN a.name, b.name", "",
       {"'Alice' | 'Carol'", "'Bob' | 'Carol'", "'Carol' | 'Carol'"}},
      // The same pattern inside its own projection, while the outer stream is read.
      {"MATCH (a:Person) RETURN a.name AS a, [(a)-[:KNOWS]->() | size([(a)-[:KNOWS]->() | 1])] AS n ORDER BY a", "",
       {"'Alice' | [2, 2]", "'Bob' | [1]", "'Carol' | [1]", "'Dave' | []"}},
  };
  check(cases, [this](const std::string& text, bool general) { return read(text, general); });
}

// In a read transaction an EXISTS subquery's driver and streams serve every
// row, started over on each: what a row before left unread, skipped or
// counted never reaches the next, and an item that may fail is evaluated
// as it is when each row builds its own (a write transaction's way).
TEST_F(ExecInnerPatterns, SubqueryDriversStartOverOnEachRow) {
  const std::string each = "MATCH (a:Person) WHERE EXISTS { MATCH (a)-[:KNOWS]->(b) ";
  const std::vector<Case> cases = {
      // Alice's first match answers, her second is left unread.
      {each + "RETURN b } RETURN a.name", "", {"'Alice'", "'Bob'", "'Carol'"}},
      {each + "WITH b SKIP 1 RETURN b } RETURN a.name", "", {"'Alice'"}},
      {each + "WITH b LIMIT 1 MATCH (b)-[:KNOWS]->(c) WHERE c.age > 30 RETURN 1 } RETURN a.name", "",
       {"'Alice'", "'Bob'", "'Carol'"}},
      {"MATCH (a:Person) WHERE EXISTS { MATCH p = (a)-[:KNOWS]->(b) WHERE length(p) = 1 AND b.age < 30 RETURN p } "
       "RETURN a.name",
       "", {"'Alice'"}},
      // Bob's only match fails the item: evaluated although no value is needed.
      {each + "RETURN 10 / (b.age - 35) } RETURN a.name", "", {"error: type error: division by zero"}},
      {each + "RETURN count(b) AS n } RETURN a.name", "", {"'Alice'", "'Bob'", "'Carol'", "'Dave'"}},
  };
  check(cases, [this](const std::string& text, bool general) { return read(text, general); });
  check(cases, [this](const std::string& text, bool general) { return in_write("", text, general); });
  // Each row's rows are counted on their own: eleven expanded in all, four
  // at most for one row, five outer rows.
  Executor executor(*store_);
  ExecutionOptions options;
  options.max_intermediate_rows = 5;
  EXPECT_EQ(lines_of(executor.execute_with_options(
                parse("MATCH (a) WHERE EXISTS { MATCH (a)--(b) WHERE b.name = 'Zed' RETURN b } RETURN a.name"),
                options)),
            (std::vector<std::string>{}));
}

// An ordered RETURN evaluates its items and keys once per row each: one
// pattern under two WHEREs, as an item and as a key, each run by its own
// plan (a key run by the item's would put Alice first).
TEST_F(ExecInnerPatterns, OrderedProjectionsRunEachPatternByItsOwnPlan) {
  const std::string items =
      "MATCH (a:Person) RETURN a.name AS name, size([(a)-[:KNOWS]->(b) WHERE b.age > 30 | b]) AS n "
      "ORDER BY size([(a)-[:KNOWS]->(b) WHERE b.age < 30 | b]), name";
  const std::vector<Case> cases = {
      {items, "", {"'Bob' | 1", "'Carol' | 1", "'Dave' | 0", "'Alice' | 1"}},
      {items + " LIMIT 3", "", {"'Bob' | 1", "'Carol' | 1", "'Dave' | 0"}},
      {"MATCH (a:Person) WITH a, [(a)-[:KNOWS]->(b) | b.age] AS ages RETURN a.name AS name, ages, "
       "[(a)-[:KNOWS]->(b) WHERE b.age > a.age | b.name] AS older ORDER BY size(ages) DESC, name LIMIT 2",
       "", {"'Alice' | [25, 35] | ['Carol']", "'Bob' | [35] | ['Carol']"}},
  };
  check(cases, [this](const std::string& text, bool general) { return read(text, general); });
  check(cases, [this](const std::string& text, bool general) { return in_write("", text, general); });
}

// Each row's matches are counted against the maximum on their own: eleven
// in all, four at most for one row, four outer rows.
TEST_F(ExecInnerPatterns, IntermediateRowsCountPerOuterRow) {
  Executor executor(*store_);
  ExecutionOptions options;
  options.max_intermediate_rows = 4;
  const std::string text = "MATCH (a:Person) RETURN a.name AS a, size([(a)--() | 1]) AS n ORDER BY a";
  EXPECT_EQ(lines_of(executor.execute_with_options(parse(text), options)),
            (std::vector<std::string>{"'Alice' | 3", "'Bob' | 4", "'Carol' | 3", "'Dave' | 1"}));
}

// One executor, a change committed between two runs: the second reads it.
TEST_F(ExecInnerPatterns, AStatementReadsNoStreamOfTheOneBefore) {
  Executor executor(*store_);
  const std::string text = "MATCH (a:Person) WHERE EXISTS { (a)-[:LIKES]->() } RETURN a.name";
  const ExecutionOptions options{};
  EXPECT_EQ(lines_of(executor.execute_with_options(parse(text), options)),
            (std::vector<std::string>{"'Alice'", "'Dave'"}));
  ASSERT_TRUE(executor.execute_with_options(
      parse("MATCH (b:Person {name: 'Bob'}), (c:City) CREATE (b)-[:LIKES]->(c)"), options));
  EXPECT_EQ(lines_of(executor.execute_with_options(parse(text), options)),
            (std::vector<std::string>{"'Alice'", "'Bob'", "'Dave'"}));
}

// OPTIONAL MATCH runs one pipeline over every row and puts the matches
// back in the input's order, a row of nulls where one has none.
TEST_F(ExecInnerPatterns, OptionalMatchKeepsTheInputOrder) {
  const std::vector<Case> cases = {
      {"MATCH (a:Person) OPTIONAL MATCH (a)-[:KNOWS]->(b) WHERE b.age > 26 RETURN a.name, b.name", "",
       {"'Alice' | 'Carol'", "'Bob' | 'Carol'", "'Carol' | 'Carol'", "'Dave' | null"}},
      {"MATCH (a) OPTIONAL MATCH (a)<-[:LIKES]-(b) RETURN a.name, b.name", "",
       {"'Alice' | null", "'Bob' | 'Dave'", "'Bob' | 'Alice'", "'Carol' | null", "'Dave' | null", "'Paris' | null"}},
  };
  check(cases, [this](const std::string& text, bool general) { return read(text, general); });
}

TEST_F(ExecInnerPatterns, WriteTransactionsReadWhatTheyChanged) {
  struct WriteCase {
    std::string before;  // run first in the same transaction; empty: nothing
    Case c;
  };
  const std::string carol_20 = "MATCH (c:Person {name: 'Carol'}) SET c.age = 20";
  const std::vector<WriteCase> cases = {
      // A read-only statement after a write: its kept plans read the new value.
      {carol_20,
       {"MATCH (a:Person) RETURN a.name AS a, size([(a)-[:KNOWS]->(b) WHERE b.age > 30 | b]) AS n ORDER BY a",
        "MATCH (a:Person) RETURN a.name AS a, size([(a)-[:KNOWS]->(b) WHERE b.age > 30 | b][0..]) AS n ORDER BY a",
        {"'Alice' | 0", "'Bob' | 0", "'Carol' | 0", "'Dave' | 0"}}},
      {carol_20,
       {"MATCH (a:Person) WHERE EXISTS { (a)-[:KNOWS]->(b) WHERE b.age < 21 } RETURN a.name ORDER BY a.name", "",
        {"'Alice'", "'Bob'", "'Carol'"}}},
      {carol_20,
       {"MATCH (a:Person) WHERE EXISTS { MATCH (a)-[:KNOWS]->(b) WHERE b.age < 21 RETURN b } RETURN a.name "
        "ORDER BY a.name",
        "", {"'Alice'", "'Bob'", "'Carol'"}}},
      {"",
       {"MATCH (c:Person {name: 'Carol'}) SET c.age = 20 WITH c MATCH (a:Person) "
        "WHERE EXISTS { MATCH (a)-[:KNOWS]->(b) WHERE b.age < 21 RETURN b } RETURN a.name ORDER BY a.name",
        "", {"'Alice'", "'Bob'", "'Carol'"}}},
      {"",
       {"MATCH (a:Person {name: 'Alice'}) SET a.age = 31 RETURN [(a)-[:KNOWS]->(b) | a.age] AS ages, "
        "[x IN [(a)-[:KNOWS]->(b) | a] | x.age] AS whole, size([(a)-[:KNOWS]->(b) WHERE b.age > 30 | a]) AS n",
        "", {"[31, 31] | [31, 31] | 1"}}},
      {"",
       {"MATCH (c:Person {name: 'Carol'}) SET c.age = 40 WITH c MATCH (a:Person) "
        "RETURN a.name AS a, size([(a)-[:KNOWS]->(b) WHERE b.age > 36 | b.age]) AS n ORDER BY a",
        "MATCH (c:Person {name: 'Carol'}) SET c.age = 40 WITH c MATCH (a:Person) "
        "RETURN a.name AS a, size([(a)-[:KNOWS]->(b) WHERE b.age > 36 | b.age][0..]) AS n ORDER BY a",
        {"'Alice' | 1", "'Bob' | 1", "'Carol' | 1", "'Dave' | 0"}}},
      // A deleted node as the projection fails on the first match, counted or not.
      {"",
       {"MATCH (d:Person {name: 'Dave'})-[l:LIKES]->(b) DELETE l, d WITH b, d "
        "RETURN size([(b)-[:KNOWS]->(x) | d]) AS n",
        "MATCH (d:Person {name: 'Dave'})-[l:LIKES]->(b) DELETE l, d WITH b, d "
        "RETURN size([(b)-[:KNOWS]->(x) | d][0..]) AS n",
        {"error: unbound variable: refers to a node/relationship that no longer exists — it was deleted earlier in "
         "this statement"}}},
      {"",
       {"MATCH (d:Person {name: 'Dave'})-[l:LIKES]->(b) DELETE l, d WITH b, d "
        "RETURN size([(b)-[:KNOWS]->(x) | d.name]) AS n",
        "MATCH (d:Person {name: 'Dave'})-[l:LIKES]->(b) DELETE l, d WITH b, d "
        "RETURN size([(b)-[:KNOWS]->(x) | d.name][0..]) AS n",
        {"error: unbound variable: refers to a node/relationship that no longer exists — it was deleted earlier in "
         "this statement"}}},
  };
  for (const WriteCase& w : cases) {
    check({w.c}, [&](const std::string& text, bool general) { return in_write(w.before, text, general); });
  }
}

}  // namespace
}  // namespace lumora_query
