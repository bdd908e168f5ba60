// Aggregation, ordering and DISTINCT of WITH and RETURN end to end: each case
// is a statement over a small graph and its rows, or its exact error.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lumora_query/executor.h"
#include "support/exec_rows.h"
#include "support/memory_store.h"

namespace lumora_query {
namespace {

using namespace exec_rows;
using lumora_graph::GraphStore;
using lumora_graph::PropertyMap;

class ExecProjection : public ::testing::Test {
 protected:
  void SetUp() override {
    auto txn = testing::open_memory_store(store_);
    ASSERT_TRUE(txn.has_value());
    // name, city, age, v: Ann A 30 1 | Bob B 20 2.0 | Cid A 30 - | Dee - 40 4 | Eli B 20 1
    const PropertyMap people[] = {
        {{"name", PropertyValue("Ann")}, {"city", PropertyValue("A")}, {"age", PropertyValue(30)},
         {"v", PropertyValue(1)}, {"x", PropertyValue(1)}},
        {{"name", PropertyValue("Bob")}, {"city", PropertyValue("B")}, {"age", PropertyValue(20)},
         {"v", PropertyValue(2.0)}, {"x", PropertyValue(1)}},
        {{"name", PropertyValue("Cid")}, {"city", PropertyValue("A")}, {"age", PropertyValue(30)},
         {"x", PropertyValue(1)}},
        {{"name", PropertyValue("Dee")}, {"age", PropertyValue(40)}, {"v", PropertyValue(4)}, {"x", PropertyValue(2)}},
        {{"name", PropertyValue("Eli")}, {"city", PropertyValue("B")}, {"age", PropertyValue(20)},
         {"v", PropertyValue(1)}, {"x", PropertyValue(2)}},
    };
    std::vector<lumora_graph::NodeId> ids;
    for (const auto& props : people) ids.push_back(*GraphStore::create_node_in_txn(*txn, {"Person"}, props));
    ASSERT_TRUE(GraphStore::create_edge_in_txn(*txn, "KNOWS", ids[0], ids[1], {}));
    // Values of three kinds under one key.
    for (auto p : {PropertyValue(2), PropertyValue("b"), PropertyValue(true)}) {
      ASSERT_TRUE(GraphStore::create_node_in_txn(*txn, {"Mix"}, {{"p", p}}));
    }
    ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  }

  std::vector<std::string> run(const std::string& text) {
    Executor executor(*store_);
    return lines_of(executor.execute_with_options(parse(text), ExecutionOptions{}));
  }

  std::optional<GraphStore> store_;
};

struct Case {
  const char* statement;
  std::vector<std::string> rows;  // or one "error: ..." line
};

TEST_F(ExecProjection, Aggregation) {
  const Case cases[] = {
      // Groups in first-seen order; null is a group of its own.
      {"MATCH (n:Person) RETURN n.city AS c, count(*) AS k", {"'A' | 2", "'B' | 2", "null | 1"}},
      {"MATCH (n:Person) RETURN n.v AS v, count(*) AS k", {"1 | 2", "2.0 | 1", "null | 1", "4 | 1"}},
      {"MATCH (n:Person) RETURN count(n.v) AS a, count(*) AS b, count(n) AS c, count(DISTINCT n.city) AS d", {"4 | 5 | 5 | 2"}},
      {"MATCH (n:Person) RETURN sum(n.v), avg(n.age), min(n.age), max(n.name), collect(n.city)",
       {"8.0 | 28.0 | 20 | 'Eli' | ['A', 'B', 'A', 'B']"}},
      {"MATCH (n:Nope) RETURN n.city AS c, count(*)", {}},
      {"MATCH (n:Person) RETURN count(*) LIMIT 1", {"5"}},
      {"MATCH (n:Person) RETURN n.city AS c, count(*) AS k SKIP 1", {"'B' | 2", "null | 1"}},
      // Items mixing aggregates with grouping keys.
      {"MATCH (n:Person) RETURN n.city AS c, count(*) + 1 AS k, size(collect(n.v)) AS s",
       {"'A' | 3 | 1", "'B' | 3 | 2", "null | 2 | 1"}},
      {"MATCH (n:Person) RETURN n.city, CASE WHEN count(*) > 1 THEN n.city ELSE 'one' END AS x",
       {"'A' | 'A'", "'B' | 'B'", "null | 'one'"}},
      {"MATCH (n) RETURN n, CASE WHEN n:Person THEN count(*) END AS c",
       {"(Ann) | 1", "(Bob) | 1", "(Cid) | 1", "(Dee) | 1", "(Eli) | 1", "(#6) | null", "(#7) | null",
        "(#8) | null"}},
      {"MATCH (n:Person) WITH n, n.x AS x RETURN x, [y IN collect(n.v) WHERE y > x] AS ys",
       {"1 | [2.0]", "2 | [4]"}},
      // An aggregated node stays a node for later clauses.
      {"MATCH (n:Person) WITH head(collect(n)) AS h MATCH (h)-[:KNOWS]->(m) RETURN m.name", {"'Bob'"}},
      // min and max across kinds follow the one value order.
      {"MATCH (n:Mix) RETURN min(n.p), max(n.p)", {"'b' | 2"}},
      {"MATCH (n:Person) RETURN sum(n.name)", {"error: type error: sum() requires a numeric argument, got a scalar"}},
      // Aggregating WITH: WHERE sees the projected names only.
      {"MATCH (n:Person) WITH n.city AS c, count(*) AS k WHERE k > 1 RETURN c", {"'A'", "'B'"}},
      {"MATCH (n:Person) WITH n.city AS c, count(*) AS k ORDER BY k, c DESC WHERE k > 1 RETURN c", {"'B'", "'A'"}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.statement), c.rows) << c.statement;
}

TEST_F(ExecProjection, Ordering) {
  const Case cases[] = {
      {"MATCH (n:Person) RETURN n.name ORDER BY n.age DESC, n.name", {"'Dee'", "'Ann'", "'Cid'", "'Bob'", "'Eli'"}},
      {"MATCH (n:Person) RETURN n.name AS x ORDER BY x DESC LIMIT 2", {"'Eli'", "'Dee'"}},
      {"MATCH (n:Person) RETURN n.name ORDER BY n.age SKIP 1 LIMIT 2", {"'Eli'", "'Ann'"}},
      {"MATCH (n:Person) RETURN n.city ORDER BY n.city", {"'A'", "'A'", "'B'", "'B'", "null"}},
      {"MATCH (n:Person) RETURN n.city ORDER BY n.city DESC", {"null", "'B'", "'B'", "'A'", "'A'"}},
      {"MATCH (n:Mix) RETURN n.p ORDER BY n.p", {"'b'", "true", "2"}},
      {"MATCH (n:Person) RETURN DISTINCT n.x + 1, n.age + 2 ORDER BY n.age + 2",
       {"2 | 22", "3 | 22", "2 | 32", "3 | 42"}},
      {"MATCH (n:Person) RETURN DISTINCT n.city AS c ORDER BY c", {"'A'", "'B'", "null"}},
      {"MATCH (n:Person) RETURN * ORDER BY n.age LIMIT 1", {"(Bob)"}},
      // Aggregating RETURN with ORDER BY: by alias, by a repeated aggregate, by extra keys.
      {"MATCH (n:Person) RETURN n.city AS c, count(*) AS k ORDER BY k DESC, c DESC LIMIT 2", {"'B' | 2", "'A' | 2"}},
      {"MATCH (n:Person) RETURN n.city AS c, count(*) AS k ORDER BY count(*), c", {"null | 1", "'A' | 2", "'B' | 2"}},
      {"MATCH (n:Person) RETURN n.city AS c, count(*) AS k ORDER BY c + '!' DESC", {"null | 1", "'B' | 2", "'A' | 2"}},
      {"MATCH (n:Person) RETURN n.city AS c, count(*) AS k ORDER BY k SKIP 9", {}},
      // WITH: earlier variables, DISTINCT, paging.
      {"MATCH (n:Person) WITH n.name AS x ORDER BY n.age, x SKIP 1 LIMIT 3 RETURN x", {"'Eli'", "'Ann'", "'Cid'"}},
      {"MATCH (n:Person) WITH DISTINCT n.city AS c ORDER BY c DESC RETURN c", {"null", "'B'", "'A'"}},
      {"MATCH (n:Person) WITH n.v AS v ORDER BY n.age WHERE v > 1 RETURN v", {"2.0", "4"}},
      // Keys that are not columns see the one statement clock.
      {"MATCH (n:Person) RETURN datetime() = max(datetime()) AS same", {"true"}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.statement), c.rows) << c.statement;
}

// An ordered RETURN keeps, under SKIP and LIMIT, the rows the full sort
// would: over 3,000 rows whose keys tie often, mix kinds and hold nulls, so
// that LIMIT's selection trims its rows several times. The references are
// the same RETURN without paging, sliced, and a WITH ordering the same rows.
// `d` mixes every temporal kind (equal instants in other offsets or a named
// zone among them) and a number, `tm` and `ldt` hold one kind that ties
// often: under LIMIT they are ranked in their stored bytes, in the full
// sort from their values.
TEST_F(ExecProjection, OrderedReturnKeepsWhatTheFullSortKeeps) {
  ASSERT_EQ(run("UNWIND range(0, 2999) AS i CREATE (:T {i: i, k: CASE i % 4 WHEN 0 THEN (i * 7) % 11 "
                "WHEN 1 THEN toString(i % 5) WHEN 2 THEN null ELSE ((i * 3) % 5) * 1.0 END, d: CASE i % 9 "
                "WHEN 0 THEN date('2000-01-01') + duration({days: (i * 7) % 40}) "
                "WHEN 1 THEN localtime('10:00') + duration({minutes: i % 9}) "
                "WHEN 2 THEN time('10:00+01:00') + duration({minutes: (i * 5) % 7 * 30}) "
                "WHEN 3 THEN time('09:00Z') + duration({minutes: (i * 5) % 7 * 30}) "
                "WHEN 4 THEN localdatetime('2000-01-01T00:00') + duration({seconds: i % 3, nanoseconds: i % 4}) "
                "WHEN 5 THEN datetime('2000-01-01T06:00+02:00') + duration({hours: i % 3, nanoseconds: i % 2}) "
                "WHEN 6 THEN datetime('2000-01-01T00:00[Europe/Paris]') + duration({hours: i % 5}) "
                "WHEN 7 THEN i % 4 ELSE date('1999-12-01') - duration({days: i % 30}) END, "
                "tm: CASE i % 2 WHEN 0 THEN time('10:00+01:00') ELSE time('09:00Z') END "
                "+ duration({minutes: (i * 5) % 7 * 30}), "
                "ldt: localdatetime('2000-01-01T00:00') + duration({seconds: i % 3, nanoseconds: i % 4})})"),
            std::vector<std::string>{});
  struct Shape {
    const char* items;  // every item named: the WITH reference projects them as they are
    const char* names;
    const char* order;
  };
  const Shape shapes[] = {
      {"t.k AS k, t.i AS i", "k, i", "k"},
      {"t.k AS k, t.i AS i", "k, i", "k DESC"},
      {"t.k AS k, t.i AS i", "k, i", "t.k DESC, i % 3"},
      {"t.i AS i", "i", "t.k, t.i % 2 DESC"},
      {"t AS n, t.i AS i", "n, i", "n.k DESC"},
      {"t.i AS i, t.k AS k", "i, k", "toString(k) DESC, i % 7"},
      {"t.i AS i", "i", "t.k DESC, t.i DESC"},
      {"t.k AS k, t.i AS i", "k, i", "t.k, i DESC"},
      {"t.i AS i", "i", "t.d DESC, t.i % 3"},
      {"t.d AS d, t.i AS i", "d, i", "d, i DESC"},
      {"t.d AS d, t.i AS i", "d, i", "t.d DESC, t.k, i"},
      {"t.i AS i", "i", "t.tm DESC, t.i % 3"},
      {"t.ldt AS l, t.i AS i", "l, i", "l, i DESC"},
  };
  const char* pages[] = {"LIMIT 0", "LIMIT 1", "SKIP 2 LIMIT 7", "LIMIT 1200", "SKIP 1500 LIMIT 700",
                         "SKIP 2990 LIMIT 20", "LIMIT 5000", "SKIP 3000"};
  for (const Shape& shape : shapes) {
    const std::string head = fmt::format("MATCH (t:T) RETURN {} ORDER BY {}", shape.items, shape.order);
    const std::vector<std::string> full = run(head);
    ASSERT_EQ(full.size(), 3000u) << head << ": " << (full.empty() ? "" : full[0]);
    for (const char* page : pages) {
      const std::string statement = head + " " + page;
      auto [skip, limit] = [&] {
        auto count = [&](const char* word) -> std::size_t {
          const char* at = std::strstr(page, word);
          return at ? std::stoul(at + std::strlen(word)) : 3000;
        };
        return std::pair{std::strstr(page, "SKIP") ? count("SKIP ") : 0, count("LIMIT ")};
      }();
      const auto from = std::min(skip, full.size());
      const std::vector<std::string> sliced(full.begin() + static_cast<std::ptrdiff_t>(from),
                                            full.begin() + static_cast<std::ptrdiff_t>(std::min(from + limit, full.size())));
      EXPECT_EQ(run(statement), sliced) << statement;
      const std::string with = fmt::format("MATCH (t:T) WITH t, {} ORDER BY {} {} RETURN {}", shape.items, shape.order,
                                           page, shape.names);
      EXPECT_EQ(run(with), sliced) << with;
    }
  }
  // DISTINCT (rows unique by i) and ordering after a WITH, against the same slices.
  const std::vector<std::string> full = run("MATCH (t:T) RETURN t.k AS k, t.i AS i ORDER BY k DESC, i % 5");
  const std::vector<std::string> top(full.begin() + 3, full.begin() + 40);
  EXPECT_EQ(run("MATCH (t:T) RETURN DISTINCT t.k AS k, t.i AS i ORDER BY k DESC, i % 5 SKIP 3 LIMIT 37"), top);
  EXPECT_EQ(run("MATCH (t:T) WITH t.k AS k, t.i AS i RETURN k, i ORDER BY k DESC, i % 5 SKIP 3 LIMIT 37"), top);
  EXPECT_EQ(run("MATCH (t:T) WITH DISTINCT t.k AS k, t.i AS i ORDER BY k DESC, i % 5 SKIP 3 LIMIT 37 RETURN k, i"), top);
}

// Under LIMIT most rows are refused on their first key alone, read in its
// stored bytes and compared with the worst row kept; the rows kept must be
// those the full sort keeps. First keys of one kind (integers to their
// extremes, floats with NaN, infinities and both zeros, texts that share
// prefixes or are not ASCII, booleans, dates, local times), numbers mixing
// integers with equal floats, and missing values, each way; on a label
// scan's nodes and on rows a filter passes on. Over 3,000 rows, so that the
// kept rows are trimmed and a worst row ranks the others several times.
TEST_F(ExecProjection, FirstKeyRefusalKeepsWhatTheFullSortKeeps) {
  // r orders the rows apart from the order they come in; most keys are
  // distinct near the top, so that the worst row kept keeps changing, and
  // some tie.
  ASSERT_EQ(run("UNWIND range(0, 2999) AS i WITH i, (i * 7919) % 3001 AS r CREATE (:U {i: i, r: r, "
                "n: CASE r % 4 WHEN 0 THEN r / 4 - 400 WHEN 1 THEN 9223372036854775807 - r / 4 "
                "WHEN 2 THEN -9223372036854775807 + r / 4 ELSE r % 5 END, "
                "f: CASE r % 6 WHEN 0 THEN 0.0 / 0.0 WHEN 1 THEN 1.0 / 0.0 WHEN 2 THEN -1.0 / 0.0 "
                "WHEN 3 THEN -0.0 WHEN 4 THEN 0.0 ELSE r * 0.37 - 500 END, "
                "s: CASE r % 5 WHEN 0 THEN toString(r) WHEN 1 THEN 'ab' + toString(r) "
                "WHEN 2 THEN '\u00e9' + toString(r) WHEN 3 THEN substring('abcdef', 0, r % 7) "
                "ELSE 'Ab' + toString(r % 23) END, "
                "b: CASE WHEN r % 7 = 0 THEN null ELSE r % 3 = 0 END, "
                "m: CASE i % 3 WHEN 0 THEN r / 2 + 1 WHEN 1 THEN (r / 2 + 1) * 1.0 ELSE null END, "
                "d: CASE WHEN r % 11 = 0 THEN null ELSE date({year: 1990 + r % 40, month: 1 + r % 12, day: 1 + r % 28}) END, "
                "t: localtime({hour: r % 24, minute: r % 60, second: r % 7})})"),
            std::vector<std::string>{});
  struct Shape {
    const char* items;
    const char* order;
  };
  const Shape shapes[] = {
      {"u.i AS i", "u.n, u.r"},
      {"u.i AS i, u.n AS n", "n DESC, u.r DESC"},
      {"u.i AS i, u.f AS f", "u.f, u.r"},
      {"u.i AS i", "u.f DESC, u.r"},
      {"u.s AS s, u.i AS i", "s, u.r DESC"},
      {"u.s AS s, u.i AS i", "u.s DESC, u.r"},
      {"u.i AS i", "u.b DESC, u.r"},
      {"u.i AS i, u.m AS m", "m, u.r"},
      {"u.i AS i", "u.m DESC, u.r DESC"},
      {"u.i AS i", "u.s, u.f DESC, u.n"},
      {"u.i AS i, u.d AS d", "d DESC, u.r"},
      {"u.i AS i", "u.t, u.r DESC"},
      // First keys not read raw: one the catalog lacks, one computed.
      {"u.i AS i", "u.zz, u.r DESC"},
      {"u.i AS i, u.n AS n", "u.r % 7, n DESC, u.i"},
  };
  struct Page {
    const char* text;
    std::size_t skip;
    std::size_t limit;
  };
  const Page pages[] = {{"LIMIT 1", 0, 1}, {"LIMIT 4", 0, 4}, {"SKIP 3 LIMIT 9", 3, 9}, {"LIMIT 60", 0, 60}};
  for (const char* match : {"MATCH (u:U)", "MATCH (u:U) WHERE u.i >= 0"}) {
    for (const Shape& shape : shapes) {
      const std::string head = fmt::format("{} RETURN {} ORDER BY {}", match, shape.items, shape.order);
      const std::vector<std::string> full = run(head);
      ASSERT_EQ(full.size(), 3000u) << head << ": " << (full.empty() ? "" : full[0]);
      for (const Page& page : pages) {
        const auto first = full.begin() + static_cast<std::ptrdiff_t>(page.skip);
        const std::vector<std::string> sliced(first, first + static_cast<std::ptrdiff_t>(page.limit));
        EXPECT_EQ(run(head + " " + page.text), sliced) << head << " " << page.text;
      }
    }
  }
}

// A relationship deleted earlier in the statement fails the ordering only
// when an ORDER BY key reads it.
TEST_F(ExecProjection, DeletedEntityConvertedOnlyWhenAKeyNamesIt) {
  // The failing statement first: it is rolled back, so the relationship is still there.
  EXPECT_EQ(run("MATCH (a)-[r]->(b) DELETE r WITH a.name AS x ORDER BY r.since RETURN x"),
            std::vector<std::string>{"error: unbound variable: refers to a node/relationship that no longer exists — "
                                     "it was deleted earlier in this statement"});
  EXPECT_EQ(run("MATCH (a)-[r:KNOWS]->(b) DELETE r WITH a.name AS x, b ORDER BY b.name, x RETURN x"),
            std::vector<std::string>{"'Ann'"});
}

TEST_F(ExecProjection, EmptyStore) {
  auto empty = GraphStore::open_memory();
  ASSERT_TRUE(empty.has_value());
  Executor executor(*empty);
  const Case cases[] = {
      {"MATCH (n) RETURN count(*)", {"0"}},
      {"MATCH (n) RETURN sum(n.v), avg(n.v), min(n.v), max(n.v), collect(n.v)", {"0 | null | null | null | []"}},
      {"MATCH (n) RETURN n.x AS x, count(*)", {}},
      {"MATCH (n) WITH count(*) AS k RETURN k", {"0"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lines_of(executor.execute_with_options(parse(c.statement), ExecutionOptions{})), c.rows)
        << c.statement;
  }
}

}  // namespace
}  // namespace lumora_query
