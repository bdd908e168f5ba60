// EXPLAIN output: the clause lines and the drawn plans of whole statements.

#include <gtest/gtest.h>

#include <algorithm>

#include "plan/explain.h"
#include "support/plan.h"

namespace lumora_query::testing {
namespace {

using Lines = std::vector<std::string>;

// Statistics for a few cases; the default is an empty graph without indexes.
enum class Graph { Empty, PersonNameIndex, TenKnowsFive, AgeIndex, FewRelationships };

// Builds a fresh FakeStatistics for the graph a case names and returns it by value, so no case
// sees indexes or counts set for another. The planner weighs these numbers when it picks an access
// path, so changing one can alter the expected lines of the cases that name this kind.
FakeStatistics graph(Graph kind) {
  FakeStatistics stats;
  switch (kind) {
    case Graph::Empty:
      break;
    case Graph::PersonNameIndex:
      stats.indexes = {"Person.name"};
      break;
    case Graph::TenKnowsFive:
      // Five KNOWS against ten nodes is enough to turn the plan round. The same statement is
      // listed under Graph::Empty, where it starts at a and filters below the Expand, and under
      // this graph, where it starts at b and filters above it.
      stats.nodes = 10;
      stats.edges = 5;
      stats.types = {{"KNOWS", 5}};
      break;
    case Graph::AgeIndex:
      // Both properties of L are indexed so that one statement can offer two seeks and the
      // expected lines record which is taken. For n.age IN [...] AND n.x >= date(...), the seek
      // goes to age and the range on x stays behind as a filter.
      stats.indexes = {"L.age", "L.x"};
      break;
    case Graph::FewRelationships:
      // All 1000 nodes carry A, while 10 relationships have type T. Reading those 10 beats
      // scanning the label, so the single pattern (a:A)-[r:T]->(b) is expected as an EdgeTypeScan.
      stats.nodes = 1000;
      stats.edges = 10;
      stats.types = {{"T", 10}};
      stats.labels = {{"A", 1000}};
      break;
  }
  return stats;
}

// One statement with the exact output it must give. The struct stays an aggregate so the tables
// can brace-initialise it, and graph comes last with a default so that a case needing no
// statistics can leave it out.
struct ExplainCase {
  std::string statement;  // the statement under EXPLAIN
  Lines lines;
  Graph graph = Graph::Empty;
};

class ExplainTest : public ::testing::TestWithParam<ExplainCase> {};

TEST_P(ExplainTest, PrintsTheLines) {
  const auto& c = GetParam();
  auto stats = graph(c.graph);
  auto lines = explain::explain_statement(parse_ok(c.statement), stats);
  ASSERT_TRUE(lines.has_value()) << lines.error().message();
  // The vectors are compared whole, so the number of lines, their order and their leading spaces
  // all count.
  EXPECT_EQ(*lines, c.lines) << c.statement;
}

// Scans, expansions, seeks and filters, and how expressions are written.
std::vector<ExplainCase> pattern_cases() {
  // A plan is printed from its root down, two spaces deeper for each input, so the lowest line
  // produces the first rows: Expand over Filter over AllNodesScan means a is scanned, then
  // filtered, then expanded. In a later MATCH, Seed(a) stands where a scan would be, since a is
  // already bound. The two-hop patterns here also gain a filter that keeps their relationships
  // distinct: NOT s = r for single ones, NOT IN when one hop is a variable-length list, with
  // __anon0 and __anon1 standing for unnamed relationships.
  return {

        ExplainCase{"MATCH (n:Person) RETURN n", {"MATCH", "  NodeByLabelScan(n:Person)", "RETURN n"}},
        ExplainCase{"MATCH (n:Person {name: 'Ann'}) RETURN n.name",
                    {"MATCH", "  IndexSeek(n:Person {name: 'Ann'})", "RETURN n.name"},
                    Graph::PersonNameIndex},
        ExplainCase{"MATCH (a)-[:KNOWS]->(b) WHERE a.age > 3 RETURN b",
                    {"MATCH", "  Expand(a)-[:KNOWS]->(b)", "    Filter a.age > 3", "      AllNodesScan(a)", "RETURN b"}},
        // Fewer KNOWS relationships than nodes: planned from b.
        ExplainCase{"MATCH (a)-[:KNOWS]->(b) WHERE a.age > 3 RETURN b",
                    {"MATCH", "  Filter a.age > 3", "    Expand(b)<-[:KNOWS]-(a)", "      AllNodesScan(b)", "RETURN b"},
                    Graph::TenKnowsFive},
        ExplainCase{"MATCH (a)-[r:KNOWS*1..3]-(b) RETURN b",
                    {"MATCH", "  VarExpand(a)-[:KNOWS*1..3]-(b)", "    AllNodesScan(a)", "RETURN b"}},
        ExplainCase{"MATCH (a)<-[*2..]-(b) RETURN b", {"MATCH", "  VarExpand(a)<-[*2..]-(b)", "    AllNodesScan(a)", "RETURN b"}},
        ExplainCase{"MATCH p = (a)-->(b) RETURN p",
                    {"MATCH p = p", "  Expand(a)-[]->(b)", "    AllNodesScan(a)", "RETURN p"}},
        ExplainCase{"OPTIONAL MATCH q = (a)-[r:T|U]-(b) RETURN q",
                    {"OPTIONAL MATCH p = q", "  Expand(a)-[r:T|U]-(b)", "    AllNodesScan(a)", "RETURN q"}},
        ExplainCase{"CREATE (a), (b)", {"(no query plan -- CREATE has no traversal/filter plan, it only constructs rows)"}},
        ExplainCase{"MATCH (n) CREATE (a), (b)", {"MATCH", "  AllNodesScan(n)", "CREATE (2 patterns)"}},
        ExplainCase{"MATCH (n) CREATE (a)", {"MATCH", "  AllNodesScan(n)", "CREATE (1 pattern)"}},
        ExplainCase{"CREATE INDEX ON :Person(email) UNIQUE",
                    {"(no query plan -- CREATE INDEX ON :Person(email) UNIQUE declares an index, it doesn't "
                     "scan/match anything)"}},
        ExplainCase{"CREATE INDEX ON :Person(email)",
                    {"(no query plan -- CREATE INDEX ON :Person(email) declares an index, it doesn't scan/match "
                     "anything)"}},
        ExplainCase{"MATCH (n) RETURN n UNION MATCH (m) RETURN m",
                    {"MATCH", "  AllNodesScan(n)", "RETURN n", "UNION", "MATCH", "  AllNodesScan(m)", "RETURN m"}},
        ExplainCase{"MATCH (n) RETURN n UNION ALL MATCH (m) RETURN m",
                    {"MATCH", "  AllNodesScan(n)", "RETURN n", "UNION ALL", "MATCH", "  AllNodesScan(m)", "RETURN m"}},
        // The planner's two filters come out merged by the index-seek rewrite.
        ExplainCase{"MATCH (n:A:B {x: 1}) RETURN n",
                    {"MATCH", "  Filter (n.x = 1 AND n:B)", "    NodeByLabelScan(n:A)", "RETURN n"}},
        ExplainCase{"MATCH (b)-->(a) WITH * MATCH (a)-->(c) RETURN c",
                    {"MATCH", "  Expand(b)-[]->(a)", "    AllNodesScan(b)", "WITH a, b", "MATCH", "  Expand(a)-[]->(c)",
                     "    Seed(a)", "RETURN c"}},
        ExplainCase{"MATCH (n) WITH n.x AS x, count(*), n.y RETURN DISTINCT x, toUpper(x), 1 + 1",
                    {"MATCH", "  AllNodesScan(n)", "WITH x, count(*), n.y", "RETURN DISTINCT x, toUpper(...), col2"}},
        // Literal texts: whole floats without a fraction, strings quoted, parameters by name.
        ExplainCase{"MATCH (n) WHERE n.a = 3.0 AND n.b < 0.25 AND n.c = 1e20 AND n.d STARTS WITH 'x' AND n.e <> $p "
                    "AND n.f = true AND n.g IS NULL RETURN *",
                    {"MATCH",
                     "  Filter (n.a = 3 AND (n.b < 0.25 AND (n.c = 100000000000000000000 AND (n.d STARTS WITH 'x' AND "
                     "(n.e <> $p AND (n.f = true AND n.g IS NULL))))))",
                     "    AllNodesScan(n)", "RETURN *"}},
        ExplainCase{"MATCH (a)-[r]->(b)-[s]->(c) WHERE a.x = b.x OR NOT b.y = 1 RETURN c",
                    {"MATCH", "  Filter ((a.x = b.x OR NOT b.y = 1) AND NOT s = r)", "    Expand(b)-[s]->(c)",
                     "      Expand(a)-[r]->(b)", "        AllNodesScan(a)", "RETURN c"}},
        ExplainCase{"MATCH (a)-[*1..2]->(b)-->(c) RETURN c",
                    {"MATCH", "  Filter __anon1 NOT IN __anon0", "    Expand(b)-[]->(c)", "      VarExpand(a)-[*1..2]->(b)",
                     "        AllNodesScan(a)", "RETURN c"}},
        ExplainCase{"MATCH (a)-[r]->(b) MATCH (a)-[r*1..2]->(c) RETURN c",
                    {"MATCH", "  Expand(a)-[r]->(b)", "    AllNodesScan(a)", "MATCH", "  MatchRelList(a)-[*1..2]->(c) using r",
                     "    Seed(a)", "RETURN c"}},
        ExplainCase{"MATCH (a:A)-[r:T]->(b) WHERE r.w = 1 AND b.x = 2 RETURN b",
                    {"MATCH", "  Filter b.x = 2",
                     "    EdgeTypeScan((a:A)-[r:T]->(b)) [rel filter: Compare(PropAccess { var: \"r\", prop: \"w\" }, Eq, "
                     "Int(1))]",
                     "RETURN b"},
                    Graph::FewRelationships},
        // A comma-separated pattern is never an edge scan.
        ExplainCase{"MATCH (a:A)-[r:T]->(b), (c) WHERE r.w = 1 RETURN b",
                    {"MATCH", "  Expand(a)-[r:T]->(b)", "    NodeByLabelScan(a:A)", "MATCH", "  Filter r.w = 1",
                     "    AllNodesScan(c)", "RETURN b"},
                    Graph::FewRelationships},
        ExplainCase{"MATCH (n:L) WHERE n.age > 18 AND n.age <= 65 RETURN n",
                    {"MATCH", "  Filter (n.age > 18 AND n.age <= 65)", "    IndexRangeSeek(n:L.age > Int(18) <= Int(65))",
                     "RETURN n"},
                    Graph::AgeIndex},
        // An IN list's keys once each, a number's twin left out; a date bound as the constructor makes it.
        ExplainCase{"MATCH (n:L) WHERE n.age IN [1, 'x', 1.0, [2]] AND n.x >= date('1970-01-02') RETURN n",
                    {"MATCH", "  Filter Prop(PropAccess { var: \"n\", prop: \"x\" }) >= Call { name: \"date\", args: "
                     "[Lit(String(\"1970-01-02\"))], distinct: false }",
                     "    IndexSeek(n:L {age IN [1, 'x', List([Int(2)])]})", "RETURN n"},
                    Graph::AgeIndex},
        ExplainCase{"MATCH (n:L) WHERE n.x >= date('1970-01-02') RETURN n",
                    {"MATCH", "  Filter Prop(PropAccess { var: \"n\", prop: \"x\" }) >= Call { name: \"date\", args: "
                     "[Lit(String(\"1970-01-02\"))], distinct: false }",
                     "    IndexRangeSeek(n:L.x >= Date(1))", "RETURN n"},
                    Graph::AgeIndex}};
}

// Variables used, LIMIT, counted parts, UNWIND and CALL.
std::vector<ExplainCase> clause_cases() {
  // The row budget is the number of rows the MATCH has to yield: SKIP 1 LIMIT 2 needs 1 + 2 = 3.
  // With DISTINCT no budget is printed, because duplicates are dropped and two input rows need not
  // give two results. An aliased WITH item prints its alias, so 1 AS one shows as one, and WITH *
  // is spelled out as the bound variables. SET and DELETE show values in syntax-tree form, such as
  // Lit(Int(1)).
  return {
        // Arithmetic counts as using every variable; a call does not when its arguments do not.
        ExplainCase{"MATCH (n:L) WHERE n.x = 2.5 AND n.age = m.age + 1 RETURN n",
                    {"MATCH",
                     "  Filter Prop(PropAccess { var: \"n\", prop: \"age\" }) = Arith(Prop(PropAccess { var: \"m\", "
                     "prop: \"age\" }), Add, Lit(Int(1)))",
                     "    IndexSeek(n:L {x: 2.5})", "RETURN n"},
                    Graph::AgeIndex},
        ExplainCase{"MATCH (m) MATCH (n:L) WHERE n.age = toInteger(m.age) AND n.x = m.x RETURN n",
                    {"MATCH", "  AllNodesScan(m)", "MATCH", "  Filter n.x = m.x",
                     "    IndexSeek(n:L {age: Call { name: \"toInteger\", args: [Prop(PropAccess { var: \"m\", prop: "
                     "\"age\" })], distinct: false }})",
                     "RETURN n"},
                    Graph::AgeIndex},
        ExplainCase{"MATCH p = shortestPath((a)-[*]->(b)) RETURN p",
                    {"ShortestPath (BFS, not compiled to a LogicalPlan)", "RETURN p"}},
        ExplainCase{"UNWIND [1, 2] AS x MERGE (n:N {v: x}) WITH * MATCH (n)-->(m) RETURN m",
                    {"UNWIND ... AS x",
                     "MERGE (match-or-create; per-row plan depends on each row's own bindings, not shown)",
                     "WITH n, x", "MATCH", "  Expand(n)-[]->(m)", "    Seed(n)", "RETURN m"}},
        ExplainCase{"MATCH (n) SET n.x = 1, n:A:B, n += {k: 2} REMOVE n.y, n:C DETACH DELETE n",
                    {"MATCH", "  AllNodesScan(n)", "SET n.x = Lit(Int(1)), n:A:B, n += MapLit([(\"k\", Lit(Int(2)))])",
                     "REMOVE n.y, n:C", "DETACH DELETE Var(\"n\")"}},
        ExplainCase{"MATCH (n) DELETE n WITH 1 AS one MATCH (m) SET m = {} RETURN m",
                    {"MATCH", "  AllNodesScan(n)", "DELETE Var(\"n\")", "WITH one", "MATCH", "  AllNodesScan(m)",
                     "SET m = MapLit([])", "RETURN m"}},
        ExplainCase{"MATCH (n) DELETE n RETURN n.num",
                    {"MATCH", "  AllNodesScan(n)", "DELETE Var(\"n\")", "RETURN n.num"}},
        // A LIMIT without ORDER BY bounds the rows the last MATCH yields.
        ExplainCase{"MATCH (n:Person) RETURN n SKIP 1 LIMIT 2",
                    {"MATCH (row budget 3)", "  NodeByLabelScan(n:Person)", "RETURN n"}},
        ExplainCase{"MATCH (n:Person) RETURN DISTINCT n LIMIT 2",
                    {"MATCH", "  NodeByLabelScan(n:Person)", "RETURN DISTINCT n"}},
        // A counted two-hop part and its WITH are one operator.
        ExplainCase{"MATCH (a)-[:KNOWS]->(b:Mid)-[:KNOWS]->(c) WITH c AS x, count(*) AS n, collect(b.name) AS names "
                    "ORDER BY n RETURN x, n, names",
                    {"MATCH",
                     "  ExpandCount(a)-[:KNOWS]->(b:Mid)-[:KNOWS]->(c): c AS x, count(*) AS n, collect(b.name) AS "
                     "names ORDER BY count(*) ASC",
                     "    AllNodesScan(a)", "WITH x, n, names", "RETURN x, n, names"}},
        ExplainCase{"UNWIND [1] AS i MATCH (a)-[:KNOWS]->(b) WITH a, count(*) AS n RETURN a, n",
                    {"UNWIND ... AS i", "MATCH", "  Expand(a)-[:KNOWS]->(b)", "    AllNodesScan(a)", "WITH a, n",
                     "RETURN a, n"}},
        // A CALL's WITH is a projection like any other.
        ExplainCase{"CALL db.labels() YIELD label WITH label AS l MATCH (n:X) RETURN l",
                    {"CALL db.labels() YIELD label", "WITH l", "MATCH", "  NodeByLabelScan(n:X)", "RETURN l"}},
        ExplainCase{"CALL db.labels() YIELD label AS l MATCH (n:X) RETURN l",
                    {"CALL db.labels() YIELD label AS l", "MATCH", "  NodeByLabelScan(n:X)", "RETURN l"}},
        ExplainCase{"CALL db.labels", {"CALL db.labels"}},
        ExplainCase{"CALL db.propertyKeys() YIELD *", {"CALL db.propertyKeys() YIELD *"}}};
}

// Joins the two tables into one list, pattern cases first. Google Test numbers the instances by
// position, so a case inserted in the first table shifts the numbers of those behind it.
std::vector<ExplainCase> statements_cases() {
  std::vector<ExplainCase> cases = pattern_cases();
  for (ExplainCase& c : clause_cases()) cases.push_back(std::move(c));
  return cases;
}

// The instances are reported as Statements/ExplainTest.PrintsTheLines/0 and so on, while the plain
// TESTs below appear under ExplainTest. A filter of ExplainTest.* therefore selects the plain ones
// and leaves this table out.
INSTANTIATE_TEST_SUITE_P(Statements, ExplainTest, ::testing::ValuesIn(statements_cases()));

TEST(ExplainTest, StatementsWithoutAPlanAreRefused) {
  FakeStatistics stats;
  // Holds a built statement rather than text, so the transaction cases can be made straight from
  // their syntax-tree types. The EXPLAIN case is parsed with its keyword, so handing it to
  // explain_statement asks for the plan of an EXPLAIN.
  struct Case {
    ast::Statement statement;
    std::string message;
  };
  // The last entry uses r for two relationships inside one MATCH and is refused. Using a bound r
  // again in a second MATCH is a different matter: the pattern table expects a MatchRelList plan
  // for it.
  for (const auto& c : std::vector<Case>{
           {ast::Statement::Begin{}, "semantic error: BEGIN/COMMIT/ROLLBACK have no query plan to explain"},
           {ast::Statement::Commit{}, "semantic error: BEGIN/COMMIT/ROLLBACK have no query plan to explain"},
           {ast::Statement::Rollback{}, "semantic error: BEGIN/COMMIT/ROLLBACK have no query plan to explain"},
           {parse_ok("EXPLAIN MATCH (n) RETURN n"), "semantic error: EXPLAIN EXPLAIN isn't supported"},
           {parse_ok("MATCH (a)-[r]->(b), (c)-[r]->(d) RETURN d"),
            "semantic error: 'r' is used for two different relationships in the same pattern — a relationship "
            "variable can't be reused within one MATCH pattern"},
       }) {
    auto lines = explain::explain_statement(c.statement, stats);
    ASSERT_FALSE(lines.has_value());
    EXPECT_EQ(lines.error().message(), c.message);
  }
  // Set after the loop so that the refusals above are checked without a failing label. L occurs in
  // the next pattern, so planning it runs into the failure.
  stats.failing = {"L"};
  auto lines = explain::explain_statement(parse_ok("MATCH (n:L)-->(m) RETURN m"), stats);
  ASSERT_FALSE(lines.has_value());
  // Compares the kind and not the wording: the failure must be passed on as a graph error, not
  // hidden behind a default plan.
  EXPECT_EQ(lines.error().kind(), QueryErrorKind::Graph);
}

// EndTally is planned only for hops whose relationships its 32-bit offsets
// hold: the executor relies on the planner's choice, read once.
TEST(ExplainTest, EndTallyOnlyForHopsItHolds) {
  // The limit is exclusive: a hop with kMost - 1 relationships is still tallied and one with kMost
  // is not. The rows stand on both sides of that edge, so a comparison that is off by one fails
  // here.
  constexpr std::uint64_t kMost = ir::kMostTallied;
  struct Case {
    const char* statement;
    std::uint64_t edges;
    std::uint64_t knows;
    bool tallies;
  };
  // Both hops name KNOWS, so the KNOWS count decides. With kMost relationships in total but 10 of
  // them KNOWS, EndTally is still expected.
  const char* const kTyped = "MATCH (a)-[:KNOWS]->(b)-[:KNOWS]->(c) WITH c, count(*) AS n RETURN c, n";
  // The second hop names no type and may follow any relationship, so the total decides. The kMost
  // in total and 10 KNOWS that pass for kTyped rule EndTally out here.
  const char* const kUntyped = "MATCH (a)-[:KNOWS]->(b)-->(c) WITH c, count(*) AS n RETURN c, n";
  for (const Case& c : std::vector<Case>{
           {kTyped, kMost - 1, kMost - 1, true},
           {kTyped, kMost, kMost, false},
           {kTyped, kMost, 10, true},  // only the hops' own type counts
           {kUntyped, kMost - 1, 10, true},
           {kUntyped, kMost, 10, false},
       }) {
    FakeStatistics stats;
    stats.nodes = 100;
    stats.edges = c.edges;
    stats.types = {{"KNOWS", c.knows}};
    const planner::RunMode mode{.variants = true, .read_txn = true, .read_only = true};
    auto lines = explain::explain_statement(parse_ok(c.statement), stats, explain::literal_count, nullptr, mode);
    ASSERT_TRUE(lines.has_value()) << lines.error().message();
    // Counts lines equal to the whole string, so EndTally must stand directly under MATCH with two
    // spaces before it and nothing after. The rows that expect 1 also guard those that expect 0:
    // if the printed form changed, they would fail rather than let the zero counts pass unnoticed.
    EXPECT_EQ(std::ranges::count(*lines, std::string("  EndTally")), c.tallies ? 1 : 0)
        << c.statement << " with " << c.edges << " relationships, " << c.knows << " KNOWS: "
        << fmt::format("{}", fmt::join(*lines, " / "));
  }
}

TEST(ExplainTest, FloatsPrintInPlainPositionalForm) {
  struct Case {
    double value;
    std::string text;
  };
  // Whole values lose their fraction, so 3.0 prints like the integer 3, and no exponent is used at
  // either end: 1e21 gets its 21 zeros and 1e-7 its leading ones. One third stops at 16 digits,
  // which is enough to read back the same double. NaN is spelled in mixed case, the infinities in
  // lower case.
  for (const auto& c : std::vector<Case>{{3.0, "3"},
                                         {-0.5, "-0.5"},
                                         {0.1, "0.1"},
                                         {1e-7, "0.0000001"},
                                         {1e21, "1000000000000000000000"},
                                         {1.0 / 3.0, "0.3333333333333333"},
                                         {std::numeric_limits<double>::quiet_NaN(), "NaN"},
                                         {std::numeric_limits<double>::infinity(), "inf"},
                                         {-std::numeric_limits<double>::infinity(), "-inf"}}) {
    EXPECT_EQ(explain::format_float(c.value), c.text);
  }
}

}  // namespace
}  // namespace lumora_query::testing
