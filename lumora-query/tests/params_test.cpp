// Parameter substitution over parsed statements: the substituted tree equals
// the tree of the statement written with the values in place, or the exact
// refusal; temporal parameters evaluate back to themselves; a statement run
// with parameters gives what it gives with the values written in.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check/params.h"
#include "lumora_graph/graph_store.h"
#include "lumora_query/executor.h"
#include "lumora_query/parse_antlr.h"
#include "values/scalar_fns.h"

namespace lumora_query {
namespace {

namespace lg = lumora_graph;
using lg::PropertyValue;

// Statements with parameters are held against the same statements with the values typed in, once
// as trees and once as results of a run. Each text goes through parsed() and then
// substitute_params, which writes into the tree it is given, so a tree serves one substitution and
// is parsed anew for the next. The tree checks compare debug texts, while the run checks send both
// statements through run_fresh, where neither sees what the other wrote. The temporal check skips
// the parser and hands a converted value straight to the built-in function it names.
struct Case {
  std::string statement;
  ParamMap params;
  std::string expected;  // the statement written out, or "error: " and the message
};

// Throws with the text and its message when the text doesn't parse, so a mistyped table row names
// itself and an empty result is not dereferenced.
ast::Statement parsed(const std::string& text) {
  auto s = parse_antlr(text);
  if (!s) throw std::runtime_error(text + ": " + s.error().message());
  return std::move(*s);
}

TEST(SubstituteParams, Table) {
  // Day 18'779 counted from 1970-01-01 is 2021-06-01: 18'628 days lead to 2021-01-01 and 151 more
  // to the first of June.
  const PropertyValue date = lg::Date{18'779};
  // The map gives b before a, while the expected statements write a before b; both must still
  // print alike.
  const PropertyValue list = lg::PropertyList{PropertyValue(1), lg::PropertyMap{{"b", PropertyValue(2)}, {"a", PropertyValue("x")}}};
  // Where a value stands decides whether it is accepted: $d is refused in n.born = $d but becomes
  // date('2021-06-01') in $d = n.born, and $l is refused after = but taken after IN. Names keep
  // their case, so a value for X doesn't serve $x. The datetime is second 0 and nanosecond 5 of
  // the UTC count, which Paris clocks showed in 1970 as 01:00, hence 01:00:00.000000005+01:00.
  const std::vector<Case> cases = {
      {"MATCH (n) RETURN n", {}, "MATCH (n) RETURN n"},
      {"RETURN $x", {}, "error: missing value for parameter: $x"},
      {"MATCH (n) WHERE n.age > $min RETURN n", {{"min", PropertyValue(30)}}, "MATCH (n) WHERE n.age > 30 RETURN n"},
      {"MATCH (n) WHERE n.name = $s RETURN n", {{"s", PropertyValue("a'b")}}, "MATCH (n) WHERE n.name = \"a'b\" RETURN n"},
      {"MATCH (n) WHERE n.born = $d RETURN n", {{"d", date}},
       "error: type error: $d: passing a temporal value as a query parameter isn't supported in a pattern-level "
       "property comparison (only in ordinary expression position)"},
      {"MATCH (n) WHERE n.tags = $l RETURN n", {{"l", list}},
       "error: type error: $l: a list-valued query parameter can't be used here (only in ordinary expression "
       "position, not a pattern-level property comparison)"},
      {"MATCH (n) WHERE n.m = $m RETURN n", {{"m", lg::PropertyMap{}}},
       "error: type error: $m: a map-valued query parameter can't be used here (only in ordinary expression "
       "position, not a pattern-level property comparison)"},
      {"MATCH (n) WHERE $d = n.born RETURN n", {{"d", date}}, "MATCH (n) WHERE date('2021-06-01') = n.born RETURN n"},
      {"MATCH (n) WHERE n.x IN $l RETURN n", {{"l", list}}, "MATCH (n) WHERE n.x IN [1, {a: 'x', b: 2}] RETURN n"},
      {"RETURN $p", {{"p", list}}, "RETURN [1, {a: 'x', b: 2}]"},
      {"CREATE (n {since: $d, at: $t})",
       {{"d", PropertyValue(lg::DateTime{0, 5, lg::ZoneNamed{"Europe/Paris"}})}, {"t", PropertyValue(lg::LocalTime{3'600'000'000'000})}},
       "CREATE (n {since: datetime('1970-01-01T01:00:00.000000005+01:00[Europe/Paris]'), at: localtime('01:00')})"},
      {"UNWIND $rows AS r RETURN r SKIP $s LIMIT $l", {{"rows", list}, {"s", PropertyValue(1)}, {"l", PropertyValue(2)}},
       "UNWIND [1, {a: 'x', b: 2}] AS r RETURN r SKIP 1 LIMIT 2"},
      {"MATCH (n) WHERE EXISTS { MATCH (m) WHERE m.x = $v RETURN m } RETURN n", {{"v", PropertyValue(true)}},
       "MATCH (n) WHERE EXISTS { MATCH (m) WHERE m.x = true RETURN m } RETURN n"},
      {"RETURN $a AS x UNION RETURN $b AS x", {{"a", PropertyValue(1)}, {"b", PropertyValue(2.5)}},
       "RETURN 1 AS x UNION RETURN 2.5 AS x"},
      {"EXPLAIN MATCH (n {k: $k}) RETURN n", {{"k", PropertyValue()}}, "EXPLAIN MATCH (n {k: null}) RETURN n"},
      {"CALL db.labels() YIELD label WITH label WHERE label = $x RETURN label", {{"x", PropertyValue("A")}},
       "CALL db.labels() YIELD label WITH label WHERE label = 'A' RETURN label"},
      {"RETURN $1 + $X", {{"1", PropertyValue(1)}, {"X", PropertyValue(2)}}, "RETURN 1 + 2"},
      {"RETURN $x", {{"X", PropertyValue(2)}}, "error: missing value for parameter: $x"},
      {"MATCH (a)-[r:T {w: $w}]->(b {k: $k}) SET a.v = $v, a += $m RETURN CASE $c WHEN 1 THEN [x IN $l WHERE x > $w | x] END",
       {{"w", PropertyValue(1)}, {"k", PropertyValue(2)}, {"v", PropertyValue(3)}, {"m", lg::PropertyMap{{"q", PropertyValue(4)}}},
        {"c", PropertyValue(5)}, {"l", lg::PropertyList{}}},
       "MATCH (a)-[r:T {w: 1}]->(b {k: 2}) SET a.v = 3, a += {q: 4} RETURN CASE 5 WHEN 1 THEN [x IN [] WHERE x > 1 | x] END"},
  };
  for (const Case& c : cases) {
    ast::Statement statement = parsed(c.statement);
    const auto r = substitute_params(statement, c.params);
    // The prefix picks the branch: such a row is compared as a message and its expected text is
    // not parsed.
    if (c.expected.starts_with("error: ")) {
      ASSERT_FALSE(r.has_value()) << c.statement;
      EXPECT_EQ("error: " + r.error().message(), c.expected) << c.statement;
    } else {
      ASSERT_TRUE(r.has_value()) << c.statement << ": " << r.error().message();
      // Printing both trees lets a mismatch show where they part, which a bare equality test would
      // not.
      EXPECT_EQ(ast::debug_text(statement), ast::debug_text(parsed(c.expected))) << c.statement;
    }
  }
}

// Each value is turned into a call with one literal argument, the call is evaluated, and the
// result must print like the value it came from. A loss in either the writing or the reading of
// the text shows up here.
TEST(SubstituteParams, TemporalValuesEvaluateBackToThemselves) {
  // The values sit at awkward places: day -719'528 is 0000-01-01, 45'296 seconds is 12:34:56 with
  // 123 nanoseconds behind it, and -19'800 is an offset of -05:30. Second -1 with 999'999'999
  // nanoseconds is the last nanosecond before 1970. 1'622'543'405 is 10:30:05 UTC on 2021-06-01,
  // so it reads 11:30:05 at +01:00 and 06:30:05 in New York. The last duration is negative in both
  // seconds and nanoseconds.
  const std::vector<PropertyValue> values = {
      lg::Date{-719'528},
      lg::Date{18'779},
      lg::LocalTime{45'296'000'000'123},
      lg::Time{45'296'500'000'000, -19'800},
      lg::LocalDateTime{-1, 999'999'999},
      lg::DateTime{1'622'543'405, 250'000'000, lg::ZoneOffset{3'600}},
      lg::DateTime{1'622'543'405, 0, lg::ZoneNamed{"America/New_York"}},
      lg::Duration{14, -3, 3'723, 500'000'000},
      lg::Duration{0, 0, -1, -500'000'000},
  };
  // A default clock is enough, since the expected result rests on the literal alone and not on the
  // present time.
  const temporal::ClockSnapshot clock{};
  for (const PropertyValue& v : values) {
    const ast::ReturnExpr expr = property_value_to_return_expr("p", v);
    // as<> gives a null pointer when the expression is of another kind, so the pointer is checked
    // before its arguments are read.
    const auto* call = expr.as<ast::ReturnExpr::Call>();
    ASSERT_NE(call, nullptr) << debug_text(v);
    ASSERT_EQ(call->args.size(), 1u);
    const auto* lit = call->args[0].as<ast::ReturnExpr::Lit>();
    ASSERT_NE(lit, nullptr);
    // The function is looked up by the name the conversion chose, so a wrong name fails here just
    // as a wrong text does.
    const auto back = scalar_fns::call_builtin(call->name, std::vector<Value>{Value(lit->value)}, clock);
    ASSERT_TRUE(back.has_value()) << ast::debug_text(expr) << ": " << back.error().message();
    EXPECT_EQ(back->debug_text(), Value(v).debug_text()) << ast::debug_text(expr);
  }
}

// Each run on a fresh store: the rows (debug forms) and the write counters,
// or the error.
std::string run_fresh(const ast::Statement& statement) {
  // A store of its own for each run keeps the nodes of one CREATE or MERGE from changing what the
  // next run finds.
  auto store = lg::GraphStore::open_memory();
  if (!store) return "store: " + store.error().message();
  Executor executor(*store);
  auto result = executor.execute_with_options(statement, {});
  // An error is returned as text like a result, so a shape whose written form fails passes only if
  // the substituted form fails with the same message.
  if (!result) return "error: " + result.error().message();
  std::string out;
  for (const auto& row : result->rows) {
    // The bar opens a row even if it has no columns, so the number of rows stays visible. Row
    // order is kept too, and a different order counts as a difference.
    out += "|";
    for (const Value& v : row) out += " " + v.debug_text();
  }
  const auto& c = result->counters;
  // The counters catch writes that the returned rows don't show. A run without rows or writes
  // gives just " +0 nodes, 0 props".
  return out + fmt::format(" +{} nodes, {} props", c.nodes_created, c.properties_set);
}

// List and map parameters are held as values, not as literal nodes: every
// place a statement can use one must still see what the written literal gives
// (values, kinds at checking, errors, plans), however the map is handed over.
TEST(SubstituteParams, ParametersRunAsTheirValuesWrittenIn) {
  // The second map has the key name with a null value, which is not the same as leaving the key
  // out.
  const PropertyValue rows = lg::PropertyList{lg::PropertyMap{{"s", PropertyValue(1)}, {"name", PropertyValue("a")}},
                                              lg::PropertyMap{{"s", PropertyValue(2)}, {"name", PropertyValue()}}};
  // One element of each kind, with nulls both in the list itself and inside its map.
  const PropertyValue mixed = lg::PropertyList{PropertyValue(1), PropertyValue(), PropertyValue("x"),
                                               PropertyValue(2.5), lg::PropertyList{PropertyValue(true)},
                                               lg::PropertyMap{{"k", PropertyValue()}}};
  // Unsorted on purpose of the ordering row: ORDER BY x DESC LIMIT 2 must give 3 and 2, where the
  // input order would give 3 and 1.
  const PropertyValue ints = lg::PropertyList{PropertyValue(3), PropertyValue(1), PropertyValue(2)};
  const PropertyValue map = lg::PropertyMap{{"k", PropertyValue("v")}, {"l", ints}};
  const PropertyValue temporals = lg::PropertyList{lg::Date{18'779}, lg::LocalTime{3'600'000'000'000}};
  // The second items list is empty, so unwinding r.items gives 3, 1, 2 from the first map and no
  // row from the second.
  const PropertyValue nested =
      lg::PropertyList{lg::PropertyMap{{"items", ints}}, lg::PropertyMap{{"items", lg::PropertyList{}}}};
  struct Shape {
    std::string statement;
    ParamMap params;
    std::string written;  // the statement with the values written in
  };
  // Some shapes put a list or map where a node or a plain value would be usual, such as DELETE $m
  // or MATCH (x) on an unwound number; there the outcome itself, result or error, is what must
  // agree. With $l as [3, 1, 2], the comprehension keeps 3 and 2 and gives [30, 20]. The EXPLAIN
  // row compares plans.
  const std::vector<Shape> shapes = {
      {"UNWIND $rows AS r RETURN r.s AS s, r.name AS name, r", {{"rows", rows}},
       "UNWIND [{s: 1, name: 'a'}, {s: 2, name: null}] AS r RETURN r.s AS s, r.name AS name, r"},
      // Rows of one list unwound again for each input row, read whole after the unwinding is over.
      {"UNWIND [1, 2] AS i UNWIND $rows AS r WITH i, r ORDER BY r.s DESC, i RETURN i, r, r = {s: r.s, name: r.name}",
       {{"rows", rows}},
       "UNWIND [1, 2] AS i UNWIND [{s: 1, name: 'a'}, {s: 2, name: null}] AS r WITH i, r ORDER BY r.s DESC, i "
       "RETURN i, r, r = {s: r.s, name: r.name}"},
      {"UNWIND $rows AS r WITH collect(r) AS rs UNWIND rs AS r RETURN r.s AS s, rs[0] AS first", {{"rows", rows}},
       "UNWIND [{s: 1, name: 'a'}, {s: 2, name: null}] AS r WITH collect(r) AS rs UNWIND rs AS r "
       "RETURN r.s AS s, rs[0] AS first"},
      {"UNWIND $l AS x RETURN x", {{"l", mixed}}, "UNWIND [1, null, 'x', 2.5, [true], {k: null}] AS x RETURN x"},
      {"UNWIND $l AS x RETURN x, x.year AS y", {{"l", temporals}},
       "UNWIND [date('2021-06-01'), localtime('01:00')] AS x RETURN x, x.year AS y"},
      {"UNWIND $l AS a UNWIND $l AS b RETURN a, b", {{"l", ints}},
       "UNWIND [3, 1, 2] AS a UNWIND [3, 1, 2] AS b RETURN a, b"},
      {"UNWIND $l AS x RETURN x ORDER BY x DESC LIMIT 2", {{"l", ints}},
       "UNWIND [3, 1, 2] AS x RETURN x ORDER BY x DESC LIMIT 2"},
      {"UNWIND $l AS x RETURN x", {{"l", lg::PropertyList{}}}, "UNWIND [] AS x RETURN x"},
      {"UNWIND $rows AS r UNWIND r.items AS i RETURN i", {{"rows", nested}},
       "UNWIND [{items: [3, 1, 2]}, {items: []}] AS r UNWIND r.items AS i RETURN i"},
      {"WITH $l AS l UNWIND l AS x RETURN sum(x) AS s", {{"l", ints}},
       "WITH [3, 1, 2] AS l UNWIND l AS x RETURN sum(x) AS s"},
      {"RETURN $m AS m, $m.k AS k, $m.l[1] AS second, size($m.l) AS n, 2 IN $m.l AS has", {{"m", map}},
       "RETURN {k: 'v', l: [3, 1, 2]} AS m, {k: 'v', l: [3, 1, 2]}.k AS k, {k: 'v', l: [3, 1, 2]}.l[1] AS second, "
       "size({k: 'v', l: [3, 1, 2]}.l) AS n, 2 IN {k: 'v', l: [3, 1, 2]}.l AS has"},
      {"RETURN [x IN $l WHERE x > 1 | x * 10] AS xs, $l AS l, count(*) AS c", {{"l", ints}},
       "RETURN [x IN [3, 1, 2] WHERE x > 1 | x * 10] AS xs, [3, 1, 2] AS l, count(*) AS c"},
      {"UNWIND $m AS x RETURN x", {{"m", map}}, "UNWIND {k: 'v', l: [3, 1, 2]} AS x RETURN x"},
      {"UNWIND $l AS x RETURN x.k", {{"l", ints}}, "UNWIND [3, 1, 2] AS x RETURN x.k"},
      {"UNWIND $l AS x RETURN x.k", {{"l", lg::PropertyList{ints}}}, "UNWIND [[3, 1, 2]] AS x RETURN x.k"},
      {"UNWIND $l AS x MATCH (x) RETURN x", {{"l", ints}}, "UNWIND [3, 1, 2] AS x MATCH (x) RETURN x"},
      {"DELETE $m", {{"m", map}}, "DELETE {k: 'v', l: [3, 1, 2]}"},
      {"UNWIND $rows AS r CREATE (p:P {s: r.s, name: r.name}) RETURN p.s AS s", {{"rows", rows}},
       "UNWIND [{s: 1, name: 'a'}, {s: 2, name: null}] AS r CREATE (p:P {s: r.s, name: r.name}) RETURN p.s AS s"},
      {"CREATE (n:T {tags: $l}) SET n += $m RETURN n.tags AS tags, n.k AS k", {{"l", ints}, {"m", map}},
       "CREATE (n:T {tags: [3, 1, 2]}) SET n += {k: 'v', l: [3, 1, 2]} RETURN n.tags AS tags, n.k AS k"},
      {"MERGE (n:M {k: 1}) ON CREATE SET n.l = $l RETURN n.l AS l", {{"l", ints}},
       "MERGE (n:M {k: 1}) ON CREATE SET n.l = [3, 1, 2] RETURN n.l AS l"},
      {"MATCH (n {tags: $l}) WHERE n.x IN $l RETURN count(*) AS c", {{"l", ints}},
       "MATCH (n {tags: [3, 1, 2]}) WHERE n.x IN [3, 1, 2] RETURN count(*) AS c"},
      {"EXPLAIN MATCH (n:P {tags: $l}) WHERE n.x IN $l RETURN n", {{"l", ints}},
       "EXPLAIN MATCH (n:P {tags: [3, 1, 2]}) WHERE n.x IN [3, 1, 2] RETURN n"},
  };
  for (const Shape& shape : shapes) {
    // The written statement sets the expectation and never meets substitute_params.
    const std::string expected = run_fresh(parsed(shape.written));
    ast::Statement copied = parsed(shape.statement);
    ASSERT_TRUE(substitute_params(copied, shape.params).has_value()) << shape.statement;
    EXPECT_EQ(run_fresh(copied), expected) << shape.statement;
    // Parsed again because the parameters of the first tree have already been replaced.
    ast::Statement shared = parsed(shape.statement);
    // The second way to hand over the map is by shared pointer, and it must give the same result
    // as the plain reference above.
    const auto handed_over = std::make_shared<const ParamMap>(shape.params);
    ASSERT_TRUE(substitute_params(shared, handed_over).has_value()) << shape.statement;
    EXPECT_EQ(run_fresh(ast::Statement(shared)), expected) << shape.statement;  // a copy of the tree shares the value
  }
}

}  // namespace
}  // namespace lumora_query
