// Aggregating WITH and RETURN fold their input rows into groups as the rows
// are pulled, then order and page the groups. Each statement runs with the
// default plans and with general plans only (no stored-bytes keys, no held
// expansions) and must give the same rows; an ORDER BY with LIMIT must give
// the first rows of the same statement without it, ties in first-seen order.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lumora_graph/graph_store.h"
#include "lumora_query/executor.h"
#include "support/exec_rows.h"

namespace lumora_query {
namespace {

using lumora_graph::GraphStore;

class StreamedGrouping : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = GraphStore::open_memory();
    ASSERT_TRUE(store.has_value()) << store.error().message();
    store_.emplace(std::move(*store));
    // In-degrees over K: a 3, c 2, b 1, d and e none. d has no city.
    ASSERT_TRUE(execute("CREATE (a:P {name: 'a', city: 'X', age: 30}), (b:P {name: 'b', city: 'Y', age: 20}), "
                  "(c:P {name: 'c', city: 'X', age: 30}), (d:P {name: 'd', age: 40}), "
                  "(e:P {name: 'e', city: 'Y', age: 20}), (a)-[:K]->(b), (a)-[:K]->(c), (b)-[:K]->(c), "
                        "(c)-[:K]->(a), (d)-[:K]->(a), (e)-[:K]->(a)",
                        {}));
  }

  std::expected<QueryResult, QueryError> execute(const std::string& text, const ExecutionOptions& options) {
    Executor executor(*store_);
    return executor.execute_with_options(exec_rows::parse(text), options);
  }

  // The rows as "a | b" joined by " ; ", or "error: <message>"; the general
  // plans must give the same.
  std::string run(const std::string& text, ExecutionOptions options = {}) {
    const std::string rows = fmt::format("{}", fmt::join(exec_rows::lines_of(execute(text, options)), " ; "));
    options.general_plans_only = true;
    EXPECT_EQ(fmt::format("{}", fmt::join(exec_rows::lines_of(execute(text, options)), " ; ")), rows) << text;
    return rows;
  }

  std::optional<GraphStore> store_;
};

TEST_F(StreamedGrouping, GroupsOrderedAndPaged) {
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      {"MATCH (p:P)<-[:K]-(q) RETURN p.name AS n, count(q) AS k ORDER BY k DESC, n", "'a' | 3 ; 'c' | 2 ; 'b' | 1"},
      {"MATCH (p:P)<-[:K]-(q) RETURN p.name AS n, count(q) AS k ORDER BY k DESC, n LIMIT 2", "'a' | 3 ; 'c' | 2"},
      {"MATCH (p:P)<-[:K]-(q) RETURN p.name AS n, count(q) AS k ORDER BY k, n SKIP 1 LIMIT 1", "'c' | 2"},
      {"MATCH (p:P)<-[:K]-(q) RETURN p, count(q) AS k ORDER BY k DESC, p LIMIT 2", "(a) | 3 ; (c) | 2"},
      // Ties keep the groups' first-seen order, under LIMIT and SKIP too.
      {"MATCH (p:P) RETURN p.age AS age, count(*) AS k ORDER BY k DESC LIMIT 2", "30 | 2 ; 20 | 2"},
      {"MATCH (p:P) RETURN p.age AS age, count(*) AS k ORDER BY k DESC SKIP 1 LIMIT 1", "20 | 2"},
      {"MATCH (p:P) RETURN p.age AS age, count(*) AS k ORDER BY k DESC LIMIT 0", ""},
      // Whole nodes as keys, DISTINCT nodes.
      {"MATCH (p:P)-[:K]->(q) RETURN q, count(*) AS k ORDER BY k DESC LIMIT 2", "(a) | 3 ; (c) | 2"},
      {"MATCH (p:P)-[:K]->(q) RETURN p.city AS city, count(DISTINCT q) AS n ORDER BY city",
       "'X' | 3 ; 'Y' | 2 ; null | 1"},
      // The same node in rows one after another and apart.
      {"MATCH (p:P)-[:K]->(q) RETURN count(DISTINCT q) AS n, count(q) AS m", "3 | 6"},
      // Two keys, one read from the same node row after row, new groups among them.
      {"MATCH (p:P)-[:K]->(q) RETURN p.city AS a, q.city AS b, count(*) AS n ORDER BY a, b",
       "'X' | 'X' | 2 ; 'X' | 'Y' | 1 ; 'Y' | 'X' | 2 ; null | 'X' | 1"},
      // Nulls: a group of their own, last ascending; aggregates skip them.
      {"MATCH (p:P) RETURN p.city AS c, min(p.age) AS lo, avg(p.age) AS av ORDER BY c DESC",
       "null | 40 | 40.0 ; 'Y' | 20 | 20.0 ; 'X' | 30 | 30.0"},
      {"MATCH (p:P) RETURN p.city AS c, count(p.city) AS n, collect(DISTINCT p.age) AS ages",
       "'X' | 2 | [30] ; 'Y' | 2 | [20] ; null | 0 | [40]"},
      // Items around aggregates; a percentile; list keys.
      {"MATCH (p:P) RETURN p.city AS c, count(*) * 10 + max(p.age) AS x, percentileDisc(p.age, 0.5) AS m "
       "ORDER BY x DESC LIMIT 1",
       "'X' | 50 | 30"},
      {"UNWIND [[1, 2], [1, 2], [3], null] AS l RETURN l, count(*) AS n ORDER BY n DESC, l",
       "[1, 2] | 2 ; [3] | 1 ; null | 1"},
      // No rows: one row of identities without keys, none with them.
      {"MATCH (p:Nope) RETURN count(*) AS n, collect(p.name) AS c, sum(p.age) AS s", "0 | [] | 0"},
      {"MATCH (p:Nope) RETURN count(*) AS n ORDER BY n LIMIT 5", "0"},
      {"MATCH (p:Nope) RETURN p.city AS c, count(*) AS n ORDER BY n DESC LIMIT 3", ""},
      {"MATCH (p:Nope) WITH count(*) AS n RETURN n", "0"},
      {"MATCH (p:Nope) WITH p.city AS c, count(*) AS n RETURN c, n", ""},
      // Grouping WITHs: ordered and limited, with WHERE, DISTINCT, WITH *.
      {"MATCH (p:P) OPTIONAL MATCH (p)<-[r:K]-() WITH p, count(r) AS d RETURN d, count(*) AS n ORDER BY d",
       "0 | 2 ; 1 | 1 ; 2 | 1 ; 3 | 1"},
      {"MATCH (p:P)-[:K]->(q) WITH q.name AS name, count(*) AS k ORDER BY k DESC, name LIMIT 2 RETURN name, k",
       "'a' | 3 ; 'c' | 2"},
      {"MATCH (p:P)-[:K]->(q) WITH q.name AS name, count(*) AS k ORDER BY name DESC SKIP 1 WHERE k > 1 "
       "RETURN name, k",
       "'a' | 3"},
      {"MATCH (p:P)-[:K]->(q) WITH q.name AS name, count(*) AS k WHERE k > 1 RETURN name, k ORDER BY name",
       "'a' | 3 ; 'c' | 2"},
      {"MATCH (p:P) WITH DISTINCT p.age AS age, count(*) AS k ORDER BY age RETURN age, k", "20 | 2 ; 30 | 2 ; 40 | 1"},
      {"MATCH (p:P) WITH *, count(*) AS k RETURN sum(k) AS s", "5"},
      // A failing aggregate fails the statement, ordered or not.
      {"MATCH (p:P) RETURN p.city AS c, sum(p.name) AS s ORDER BY s",
       "error: type error: sum() requires a numeric argument, got a scalar"},
      {"MATCH (p:P) WITH p.city AS c, sum(p.name) AS s RETURN c",
       "error: type error: sum() requires a numeric argument, got a scalar"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.text), c.expected) << c.text;
}

// A variable's key, whatever it holds, row after row: a key of one kind
// never meets one of another (1 and 1.0, a node and a relationship of the
// same id), and counts, sums and averages finish as their values.
TEST_F(StreamedGrouping, VariableKeysOfEveryKindAndFinishedNumbers) {
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      {"UNWIND [1, 1.0, 'ab', 'abc', 'ab', true, null, 1, [1], {a: 1}, {a: 1}, 1.0, false, null, 'abc', [1.0]] AS v "
       "RETURN v, count(*) AS n",
       "1 | 2 ; 1.0 | 2 ; 'ab' | 2 ; 'abc' | 2 ; true | 1 ; null | 2 ; [1] | 1 ; {a: 1} | 2 ; false | 1 ; [1.0] | 1"},
      {"MATCH (p:P)-[k:K]->(q) UNWIND [p, k, q] AS x WITH x, count(*) AS n RETURN count(*) AS g, sum(n) AS s",
       "11 | 18"},
      {"MATCH (p:P)-[k:K]->(q) WITH k, count(*) AS n RETURN count(*) AS g, max(n) AS m", "6 | 1"},
      {"UNWIND [1, 2, null, 2] AS v WITH v, avg(v) AS a, sum(v) AS s, count(v) AS c RETURN v, a, s, c",
       "1 | 1.0 | 1 | 1 ; 2 | 2.0 | 4 | 2 ; null | null | 0 | 0"},
      // A WITH's rows of many items, each read back by its name.
      {"MATCH (p:P) WITH p.city AS c, p.age AS g, count(*) AS n, min(p.name) AS lo, max(p.name) AS hi, "
       "collect(p.name) AS names, sum(p.age) AS s RETURN hi, s, names, n, g, lo, c ORDER BY lo",
       "'c' | 60 | ['a', 'c'] | 2 | 30 | 'a' | 'X' ; 'e' | 40 | ['b', 'e'] | 2 | 20 | 'b' | 'Y' ; "
       "'d' | 40 | ['d'] | 1 | 40 | 'd' | null"},
      {"UNWIND [['x', 1], ['x', 2.0], ['y', 2]] AS p RETURN p[0] AS k, sum(p[1]) AS s, avg(p[1]) AS a ORDER BY s",
       "'y' | 2 | 2.0 ; 'x' | 3.0 | 1.5"},
      // A run of one key's rows whose counted variable holds a node, then a number, then null.
      {"MATCH (p:P) WHERE p.age > 25 UNWIND [p, 1, null, p] AS x RETURN p.name AS n, count(x) AS c, count(*) AS r "
       "ORDER BY n",
       "'a' | 3 | 4 ; 'c' | 3 | 4 ; 'd' | 3 | 4"},
      // An OPTIONAL MATCH's missing relationship is not counted, DISTINCT or not.
      {"MATCH (p:P) OPTIONAL MATCH (p)<-[r:K]-() RETURN p.name AS n, count(r) AS c, count(DISTINCT r) AS d ORDER BY n",
       "'a' | 3 | 3 ; 'b' | 1 | 1 ; 'c' | 2 | 2 ; 'd' | 0 | 0 ; 'e' | 0 | 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.text), c.expected) << c.text;
}

// A node whose keys were read for a row before, not just before, gives
// them again without a read: the same groups as each row read anew.
TEST_F(StreamedGrouping, KeysOfANodeMetAgainApart) {
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      // One variable's keys, a missing property among them.
      {"MATCH (x:P), (y:P) RETURN y.city AS c, count(*) AS n ORDER BY c", "'X' | 10 ; 'Y' | 10 ; null | 5"},
      {"MATCH (x:P), (y:P) WHERE x.age > 25 RETURN y.name AS n, y.age AS a, count(*) AS k ORDER BY n",
       "'a' | 30 | 3 ; 'b' | 20 | 3 ; 'c' | 30 | 3 ; 'd' | 40 | 3 ; 'e' | 20 | 3"},
      {"MATCH (x:P), (y:P) WHERE x.age > 25 WITH y, count(*) AS k RETURN y.name AS n, k ORDER BY n",
       "'a' | 3 ; 'b' | 3 ; 'c' | 3 ; 'd' | 3 ; 'e' | 3"},
      // Keys of two variables, one of them met apart.
      {"MATCH (x:P), (y:P) RETURN x.age AS a, y.city AS c, count(*) AS n ORDER BY a, c",
       "20 | 'X' | 4 ; 20 | 'Y' | 4 ; 20 | null | 2 ; 30 | 'X' | 4 ; 30 | 'Y' | 4 ; 30 | null | 2 ; "
       "40 | 'X' | 2 ; 40 | 'Y' | 2 ; 40 | null | 1"},
      // Rows without the node among those with it.
      {"MATCH (x:P) OPTIONAL MATCH (x)<-[:K]-(y) RETURN y.city AS c, count(*) AS n ORDER BY c",
       "'X' | 3 ; 'Y' | 2 ; null | 3"},
      {"MATCH (x:P), (y:P) OPTIONAL MATCH (y)-[:K]->(z:P {city: 'Y'}) RETURN y.name AS y, z.age AS a, count(*) AS n "
       "ORDER BY y",
       "'a' | 20 | 5 ; 'b' | null | 5 ; 'c' | null | 5 ; 'd' | null | 5 ; 'e' | null | 5"},
      // Written before the grouping reads: each node's key is the value written.
      {"MATCH (x:P), (y:P) SET y.tag = y.name + x.name WITH y RETURN y.tag AS t, count(*) AS n ORDER BY t",
       "'ae' | 5 ; 'be' | 5 ; 'ce' | 5 ; 'de' | 5 ; 'ee' | 5"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.text), c.expected) << c.text;
}

// Rows of one group in a row are counted or folded without their keys
// looked at; the group ends with the first row any of whose key entities
// differs, while the others stay the same (each row below comes twice).
TEST_F(StreamedGrouping, ARunOfRowsEndsWhenAnyKeysEntityChanges) {
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      {"MATCH (x:P), (y:P) UNWIND [1, 2] AS i RETURN x.age AS a, y.city AS c, count(*) AS n ORDER BY a, c",
       "20 | 'X' | 8 ; 20 | 'Y' | 8 ; 20 | null | 4 ; 30 | 'X' | 8 ; 30 | 'Y' | 8 ; 30 | null | 4 ; "
       "40 | 'X' | 4 ; 40 | 'Y' | 4 ; 40 | null | 2"},
      {"MATCH (x:P), (y:P) UNWIND [1, 2] AS i RETURN x.age AS a, y.city AS c, sum(i) AS s ORDER BY a, c",
       "20 | 'X' | 12 ; 20 | 'Y' | 12 ; 20 | null | 6 ; 30 | 'X' | 12 ; 30 | 'Y' | 12 ; 30 | null | 6 ; "
       "40 | 'X' | 6 ; 40 | 'Y' | 6 ; 40 | null | 3"},
      // Accumulators of every kind, not only counts and sums.
      {"MATCH (x:P), (y:P) UNWIND [1, 2] AS i RETURN x.age AS a, y.city AS c, count(DISTINCT y) AS d, sum(i) AS s "
       "ORDER BY a, c",
       "20 | 'X' | 2 | 12 ; 20 | 'Y' | 2 | 12 ; 20 | null | 1 | 6 ; 30 | 'X' | 2 | 12 ; 30 | 'Y' | 2 | 12 ; "
       "30 | null | 1 | 6 ; 40 | 'X' | 2 | 6 ; 40 | 'Y' | 2 | 6 ; 40 | null | 1 | 3"},
      // The second key is a relationship itself.
      {"MATCH (x:P)-[k:K]->() UNWIND [1, 2] AS i WITH x.name AS a, k, count(*) AS n "
       "RETURN a, count(*) AS g, sum(n) AS s ORDER BY a",
       "'a' | 2 | 4 ; 'b' | 1 | 2 ; 'c' | 1 | 2 ; 'd' | 1 | 2 ; 'e' | 1 | 2"},
      // A count of a variable that is no key's, null on some rows of a run.
      {"MATCH (x:P) OPTIONAL MATCH (x)<-[:K]-(y) UNWIND [1, 2] AS i RETURN x.name AS n, count(y) AS c, "
       "count(*) AS r ORDER BY n",
       "'a' | 6 | 6 ; 'b' | 2 | 2 ; 'c' | 4 | 4 ; 'd' | 0 | 2 ; 'e' | 0 | 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.text), c.expected) << c.text;
}

// Keys of several items are found by each item's key numbers: equal keys
// of one item share a number across groups, yet each group keeps the key
// its own first row carried (datetimes of one instant in other zones), and
// keys equal only as values (1 and 1.0) stay apart.
TEST_F(StreamedGrouping, EachGroupKeepsItsFirstRowsKeys) {
  ASSERT_TRUE(execute("CREATE (:T {g: 1, w: datetime('2020-01-01T10:00+01:00')}), "
                      "(:T {g: 2, w: datetime('2020-01-01T11:00+02:00')}), "
                      "(:T {g: 2, w: datetime('2020-01-01T09:00Z')})",
                      {}));
  const std::string plus1 = "DateTime { epoch_seconds: 1577869200, nanos: 0, zone: Offset(3600) }";
  const std::string plus2 = "DateTime { epoch_seconds: 1577869200, nanos: 0, zone: Offset(7200) }";
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      // The zone-bearing key read from nodes met apart (the inner of two scans).
      {"MATCH (x:T), (y:T) RETURN y.g AS g, y.w AS w, count(*) AS n ORDER BY g",
       "1 | " + plus1 + " | 3 ; 2 | " + plus2 + " | 6"},
      {"MATCH (x:T), (y:T) RETURN x.g AS g, y.w AS w, count(*) AS n ORDER BY g",
       "1 | " + plus1 + " | 3 ; 2 | " + plus1 + " | 6"},
      {"MATCH (x:T), (y:T) WHERE x.g = 2 RETURN y.w AS w, x.g AS g, count(*) AS n",
       plus1 + " | 2 | 6"},
      {"UNWIND [2, 1] AS r MATCH (y:T) WHERE y.g = r RETURN r, y.w AS w, count(*) AS n",
       "2 | " + plus2 + " | 2 ; 1 | " + plus1 + " | 1"},
      {"UNWIND [1, 1.0, 1, 1.0, 2] AS v MATCH (y:T {g: 1}) RETURN y.g AS g, v, count(*) AS n",
       "1 | 1 | 2 ; 1 | 1.0 | 2 ; 1 | 2 | 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.text), c.expected) << c.text;
}

// Nodes that never come again apart: the memo of their keys stops after a
// long trial, and the groups after that are those the rows' keys give.
TEST_F(StreamedGrouping, ManyNodesMetOnceEachThenAgain) {
  ASSERT_TRUE(execute("UNWIND range(0, 69999) AS i CREATE (:Q {g: i % 3, h: i % 2})", {}));
  EXPECT_EQ(run("MATCH (x:Q) RETURN x.g AS g, x.h AS h, count(*) AS n ORDER BY g, h"),
            "0 | 0 | 11667 ; 0 | 1 | 11667 ; 1 | 0 | 11666 ; 1 | 1 | 11667 ; 2 | 0 | 11667 ; 2 | 1 | 11666");
  EXPECT_EQ(run("UNWIND [1, 2] AS r MATCH (x:Q) RETURN r, x.g AS g, count(*) AS n ORDER BY r, g"),
            "1 | 0 | 23334 ; 1 | 1 | 23333 ; 1 | 2 | 23333 ; 2 | 0 | 23334 ; 2 | 1 | 23333 ; 2 | 2 | 23333");
}

// Keys read from the store that do not repeat at first: the memo of their
// stored bytes gives up, and the keys that come again later still find
// their groups, texts and numbers alike.
TEST_F(StreamedGrouping, KeysThatRepeatOnlyAfterManyNewOnes) {
  ASSERT_TRUE(execute("UNWIND range(0, 11999) AS i CREATE (:R {t: 'key ' + toString(i % 6000), n: i % 6000})", {}));
  EXPECT_EQ(run("MATCH (x:R) WITH x.t AS t, count(*) AS c RETURN c, count(*) AS keys"), "2 | 6000");
  EXPECT_EQ(run("MATCH (x:R) WITH x.n AS n, count(*) AS c RETURN c, count(*) AS keys"), "2 | 6000");
  EXPECT_EQ(run("MATCH (x:R) RETURN x.t AS t, count(*) AS c ORDER BY c DESC, t DESC LIMIT 2"),
            "'key 999' | 2 ; 'key 998' | 2");
}

// Text keys of every length up to past two words, made apart or stored
// apart: equal texts meet in one group, texts one letter apart do not.
TEST_F(StreamedGrouping, TextKeysOfEveryLength) {
  const std::string texts = "UNWIND range(0, 20) AS n UNWIND ['x', 'y', 'x'] AS e ";
  const std::string text = "substring('abcdefghijklmnopqrstu', 0, n) + e";
  EXPECT_EQ(run(texts + "WITH " + text + " AS t, count(*) AS c RETURN c, count(*) AS keys"), "2 | 21 ; 1 | 21");
  ASSERT_TRUE(execute(texts + "CREATE (:L {t: " + text + "})", {}));
  EXPECT_EQ(run("MATCH (x:L) WITH x.t AS t, count(*) AS c RETURN c, count(*) AS keys"), "2 | 21 ; 1 | 21");
  EXPECT_EQ(run("MATCH (x:L) RETURN size(x.t) AS n, x.t AS t, count(*) AS c ORDER BY c, n DESC LIMIT 2"),
            "21 | 'abcdefghijklmnopqrsty' | 1 ; 20 | 'abcdefghijklmnopqrsy' | 1");
}

// Many groups with many ties: every page of the ordered groups is the same
// slice of the whole order, for RETURN and WITH alike.
TEST_F(StreamedGrouping, APageIsTheSliceOfTheWholeOrder) {
  const std::string groups = "UNWIND range(1, 500) AS i WITH i % 37 AS k, count(*) AS n, sum(i) % 5 AS s";
  const std::string order = " ORDER BY n DESC, s";
  const auto lines = [&](const std::string& paging) {
    auto result = execute(groups + order + paging + " RETURN k, n, s", {});
    auto returned = execute("UNWIND range(1, 500) AS i RETURN i % 37 AS k, count(*) AS n, sum(i) % 5 AS s" + order +
                                paging,
                            {});
    EXPECT_EQ(exec_rows::lines_of(result), exec_rows::lines_of(returned)) << paging;
    return exec_rows::lines_of(result);
  };
  const std::vector<std::string> all = lines("");
  ASSERT_EQ(all.size(), 37u);
  for (const auto& [skip, limit] : {std::pair{0, 1}, {0, 7}, {3, 7}, {30, 7}, {36, 5}, {0, 36}, {40, 2}}) {
    const auto first = all.begin() + std::min<std::ptrdiff_t>(skip, 37);
    const auto last = all.begin() + std::min<std::ptrdiff_t>(skip + limit, 37);
    EXPECT_EQ(lines(fmt::format(" SKIP {} LIMIT {}", skip, limit)), std::vector<std::string>(first, last))
        << skip << " " << limit;
  }
}

// Pages of an order whose later keys are grouping items, with many ties and
// nulls on the first key: each is the slice of the whole order.
TEST_F(StreamedGrouping, APageOrderedByTheGroupKeysAfterTiesIsTheSliceOfTheWholeOrder) {
  const std::string returned = "UNWIND range(1, 500) AS i RETURN i % 37 AS k, ";
  for (const std::string order : {
           "count(*) AS n ORDER BY n DESC, k",
           "count(*) AS n ORDER BY n, k DESC",
           "max(CASE WHEN i % 37 < 9 THEN null ELSE i % 4 END) AS n ORDER BY n DESC, k",
           "max(CASE WHEN i % 37 < 9 THEN null ELSE i % 4 END) AS n ORDER BY n, -k",
           // Counters' first keys: integer and float sums side by side, and
           // averages of no value (null) among the others.
           "sum(CASE WHEN i % 37 < 5 THEN 0.5 ELSE i % 3 END) AS n ORDER BY n DESC, k",
           "sum(CASE WHEN i % 37 < 5 THEN 0.5 ELSE i % 3 END) AS n ORDER BY n, k DESC",
           "avg(CASE WHEN i % 37 < 9 THEN null ELSE i % 4 END) AS n ORDER BY n DESC, k",
           "avg(CASE WHEN i % 37 < 9 THEN null ELSE i % 4 END) AS n ORDER BY n, k",
           // First keys of mixed kinds: lists, texts, floats, dates and nulls.
           "max(CASE i % 37 % 5 WHEN 0 THEN [i % 3] WHEN 1 THEN toString(i % 4) WHEN 2 THEN (i % 3) / 2.0 "
           "WHEN 3 THEN date({year: 2000 + i % 3}) END) AS n ORDER BY n DESC, k",
           "max(CASE i % 37 % 5 WHEN 0 THEN [i % 3] WHEN 1 THEN toString(i % 4) WHEN 2 THEN (i % 3) / 2.0 "
           "WHEN 3 THEN date({year: 2000 + i % 3}) END) AS n ORDER BY n, k DESC",
       }) {
    const std::vector<std::string> all = exec_rows::lines_of(execute(returned + order, {}));
    ASSERT_EQ(all.size(), 37u) << order;
    for (const auto& [skip, limit] : {std::pair{0, 1}, {0, 7}, {3, 16}, {17, 3}, {25, 5}, {30, 7}, {0, 36}}) {
      const std::string paged = fmt::format("{}{} SKIP {} LIMIT {}", returned, order, skip, limit);
      const auto first = all.begin() + std::min<std::ptrdiff_t>(skip, 37);
      const auto last = all.begin() + std::min<std::ptrdiff_t>(skip + limit, 37);
      EXPECT_EQ(run(paged), fmt::format("{}", fmt::join(std::vector<std::string>(first, last), " ; "))) << paged;
    }
  }
}

// Enough groups that the page's selection drops rows as it goes, the first
// groups in the order seen late: each page is still the slice of the whole
// order, ties in first-seen order.
TEST_F(StreamedGrouping, APageOfManyGroupsIsTheSliceOfTheWholeOrder) {
  const std::string groups = "UNWIND range(1, 7000) AS i WITH i % 3000 AS k, count(*) AS n ORDER BY n";
  const auto lines = [&](const std::string& paging) {
    auto result = exec_rows::lines_of(execute(groups + paging + " RETURN k, n", {}));
    auto returned = execute("UNWIND range(1, 7000) AS i RETURN i % 3000 AS k, count(*) AS n ORDER BY n" + paging,
                            {});
    EXPECT_EQ(result, exec_rows::lines_of(returned)) << paging;
    return result;
  };
  const std::vector<std::string> all = lines("");
  ASSERT_EQ(all.size(), 3000u);
  ASSERT_EQ(all[0], "1001 | 2");
  for (const auto& [skip, limit] : {std::pair{0, 5}, {998, 4}, {0, 1500}, {2990, 20}, {1200, 1200}}) {
    const auto first = all.begin() + std::min<std::ptrdiff_t>(skip, 3000);
    const auto last = all.begin() + std::min<std::ptrdiff_t>(skip + limit, 3000);
    EXPECT_EQ(lines(fmt::format(" SKIP {} LIMIT {}", skip, limit)), std::vector<std::string>(first, last))
        << skip << " " << limit;
  }
}

// The rows pulled into the groups still count against the intermediate-row
// maximum, though the grouping holds none of them.
TEST_F(StreamedGrouping, TheRowMaximumStopsTheRowsBeingGrouped) {
  ExecutionOptions options;
  options.max_intermediate_rows = 100;
  for (const std::string text : {
           "MATCH (a:P), (b:P), (c:P) RETURN a.city AS c, count(*) AS n ORDER BY n",
           "MATCH (a:P), (b:P), (c:P) WITH a, count(*) AS n RETURN a.name AS a, n",
       }) {
    auto result = execute(text, options);
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_EQ(result.error().kind(), QueryErrorKind::ResourceLimit) << text;
  }
  EXPECT_EQ(run("MATCH (a:P), (b:P) WITH a, count(*) AS n RETURN count(*) AS n", options), "5");
}

}  // namespace
}  // namespace lumora_query
