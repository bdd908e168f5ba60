// Cost-based choices: relationship-type scans, reversal and index seeks, with
// the exact statistics each decision reads.

#include <algorithm>
#include <iterator>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "plan/cost_model.h"
#include "plan/seek_keys.h"
#include "support/plan.h"

namespace lumora_query::testing {
namespace {

using planner::EndpointEstimate;
using Reads = std::vector<std::string>;

// The plan of a statement's first MATCH part after the index-seek rewrite.
planner::Planned<LogicalPlan> seek_plan(std::string_view statement, FakeStatistics& stats) {
  // The build step gets an empty set of bound names, so the part is planned as if nothing came
  // before it. Statistics enter with the rewrite alone, which is why the read lists in the seek
  // tests hold no reads from building the plan.
  auto part = part_of(statement);
  auto plan = planner::build_match_plan(part.pattern, part.where_clause, {});
  // A failed build goes back unchanged, since there is no plan to move into the rewrite; the
  // caller sees the build's own error.
  if (!plan) return plan;
  return planner::apply_index_seeks(std::move(*plan), stats);
}

// Folds two outcomes into nullopt: planning that chose no scan, and planning that failed. The
// expectation keeps them apart by failing the test in the second case, so a test that wants the
// error has to call plan_edge_scan itself.
std::optional<LogicalPlan> edge_scan(std::string_view statement, FakeStatistics& stats, planner::NameSet bound = {}) {
  auto part = part_of(statement);
  auto plan = planner::plan_edge_scan(part.pattern, part.where_clause, bound, stats);
  EXPECT_TRUE(plan.has_value()) << plan.error().message();
  return plan ? std::move(*plan) : std::nullopt;
}

TEST(EdgeScanTest, FewRelationshipsWithARelationshipTestAreScannedByType) {
  FakeStatistics stats;
  stats.nodes = 1000;
  stats.edges = 10;
  stats.types = {{"T", 10}};
  // Walking from a would cost 1000 start nodes plus a fan of 10 * 1000 / 1000 = 10, together 1010.
  // The 10 relationships of type T are far below eight times that, so the scan wins.
  auto plan = edge_scan("MATCH (a)-[r:T]->(b) WHERE r.w = 1 RETURN b", stats);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(*plan, LogicalPlan(ir::EdgeTypeScan{"a", "r", "b", {"T"}, std::nullopt, std::nullopt, where("r.w = 1")}));
  // The total comes first, then one estimate for each end, then the count for the named type.
  // Neither end has a label, so both estimates read node_count.
  EXPECT_EQ(stats.reads, (Reads{"edge_count", "node_count", "node_count", "rel_type_count(T)"}));
}

TEST(EdgeScanTest, LeftwardPatternScansFromItsEndNodeAndKeepsOtherConjunctsAbove) {
  FakeStatistics stats;
  stats.nodes = 1000;
  stats.edges = 10;
  // Even the cheaper walk, from b, costs 500 + 10 * 2 = 520, the factor 2 being the leftover test
  // on a. From a it is 1000 * 2 + 10 = 2010. Ten relationships are a small fraction of either.
  stats.labels = {{"L", 500}};
  auto plan = edge_scan("MATCH (a)<-[r]-(b:L) WHERE r.w IS NULL AND a.x > 1 AND r.v = 'x' RETURN b", stats);
  ASSERT_TRUE(plan.has_value());
  // The scan names its ends in the direction the relationship points, so b comes first and its
  // label takes the first label slot. The two tests on r are joined in written order although the
  // test on a stands between them.
  ir::EdgeTypeScan scan{"b", "r", "a", {}, "L", std::nullopt, and_(where("r.w IS NULL"), where("r.v = 'x'"))};
  EXPECT_EQ(*plan, filter(scan, where("a.x > 1")));
  // The ends are still estimated in pattern order, a before b. Without a type the count to scan is
  // the total again, hence the second edge_count.
  EXPECT_EQ(stats.reads, (Reads{"edge_count", "node_count", "label_count(L)", "edge_count"}));
}

TEST(EdgeScanTest, ManyRelationshipsFromASelectiveStartAreNotScanned) {
  FakeStatistics stats;
  stats.edges = 1000;
  stats.types = {{"T", 1000}};
  stats.labels = {{"L", 100}};
  stats.indexes = {"L.k"};
  // The integer key has one match and its float twin has no entry, so the two keys asked for
  // together give an estimate of 1.
  stats.matches = {{"L.k=Int(1)", 1}};
  // est 1, fan 1000 * 1 / 100 = 10: cost 11, and 1000 >= 8 * 11.
  EXPECT_FALSE(edge_scan("MATCH (a:L)-[r:T]->(b) WHERE a.k = 1 AND r.w = 1 RETURN b", stats).has_value());
  EXPECT_EQ(stats.reads, (Reads{"edge_count", "label_count(L)", "has_index(L.k)",
                                "index_match_count(L.k, [Int(1), Float(1.0)])", "node_count", "rel_type_count(T)"}));
}

// The shape is checked before any statistic is read. In turn the statements have no relationship
// test, a parameter as the value, a test on a node alone, no direction, a variable length, inline
// properties on the node and on the relationship, two labels, an unnamed end, the same name at
// both ends, and a second hop.
TEST(EdgeScanTest, PatternsThatDoNotQualifyReadNothing) {
  for (const char* statement : {
           "MATCH (a)-[r:T]->(b) RETURN b",
           "MATCH (a)-[r:T]->(b) WHERE r.w = $p RETURN b",
           "MATCH (a)-[r:T]->(b) WHERE a.w = 1 RETURN b",
           "MATCH (a)-[r]-(b) WHERE r.w = 1 RETURN b",
           "MATCH (a)-[r*1..2]->(b) WHERE r.w = 1 RETURN b",
           "MATCH (a {x: 1})-[r]->(b) WHERE r.w = 1 RETURN b",
           "MATCH (a)-[r {w: 1}]->(b) WHERE r.w = 1 RETURN b",
           "MATCH (a:A:B)-[r]->(b) WHERE r.w = 1 RETURN b",
           "MATCH (a)-[r]->() WHERE r.w = 1 RETURN r",
           "MATCH (a)-[r]->(a) WHERE r.w = 1 RETURN r",
           "MATCH (a)-[r]->(b)-->(c) WHERE r.w = 1 RETURN c",
       }) {
    // Fresh statistics for each statement, so a read recorded for one cannot be blamed on the
    // next.
    FakeStatistics stats;
    EXPECT_FALSE(edge_scan(statement, stats).has_value()) << statement;
    EXPECT_TRUE(stats.reads.empty()) << statement;
  }
  FakeStatistics stats;
  // This statement qualifies by its shape; the already bound a is what rules the scan out.
  EXPECT_FALSE(edge_scan("MATCH (a)-[r]->(b) WHERE r.w = 1 RETURN b", stats, {"a"}).has_value());
  EXPECT_TRUE(stats.reads.empty());
}

TEST(CostTest, EndpointEstimates) {
  FakeStatistics stats;
  stats.nodes = 50;
  stats.labels = {{"L", 40}};
  stats.indexes = {"L.a"};
  // 3 and 3.0 are equal under `=`, so either spelling must count 2 + 5 = 7 nodes. The string has
  // 9, which lets the case with both conditions show that the smaller count is taken.
  stats.matches = {{"L.a=Int(3)", 2}, {"L.a=Float(3.0)", 5}, {"L.a=String(\"z\")", 9}};
  struct Case {
    std::string statement;
    // In order: the nodes expected from this end, the nodes its label (or the whole graph) holds,
    // and whether tests are left to run on each of them. An indexed equality clears the last flag
    // even when other conjuncts remain, as with n:M below.
    EndpointEstimate expected;
    Reads reads;
  };
  // The key as written comes first in an index read and its numeric twin second, so 3 and 3.0 give
  // the same sum from differently ordered lists. Ranges, parameters and values that use n itself
  // stop at the label count and never ask for an index.
  for (const auto& c : std::vector<Case>{
           {"MATCH (n) RETURN n", {50, 50, false}, {"node_count"}},
           {"MATCH (n:L {a: 3}) RETURN n",
            {7, 40, false},
            {"label_count(L)", "has_index(L.a)", "index_match_count(L.a, [Int(3), Float(3.0)])"}},
           {"MATCH (n:L) WHERE n.a = 3.0 AND n.a = 'z' AND n:M RETURN n",
            {7, 40, false},
            {"label_count(L)", "has_index(L.a)", "index_match_count(L.a, [Float(3.0), Int(3)])", "has_index(L.a)",
             "index_match_count(L.a, [String(\"z\")])"}},
           {"MATCH (n:L) WHERE n.b = 3 RETURN n", {40, 40, true}, {"label_count(L)", "has_index(L.b)"}},
           {"MATCH (n:L) WHERE n.a > 3 RETURN n", {40, 40, true}, {"label_count(L)"}},
           {"MATCH (n:L) WHERE n.a = $p RETURN n", {40, 40, true}, {"label_count(L)"}},
           {"MATCH (n:L {a: n.b}) RETURN n", {40, 40, true}, {"label_count(L)"}},
           {"MATCH (n {a: 3}) RETURN n", {50, 50, true}, {"node_count"}},
           // `=` with null matches nothing: no index read, the test stays row by row.
           {"MATCH (n:L) WHERE n.a = null RETURN n", {40, 40, true}, {"label_count(L)"}},
           {"MATCH (n:L {a: null}) RETURN n", {40, 40, true}, {"label_count(L)"}},
       }) {
    // The statistics are shared by the cases, so the log has to be emptied or each list would
    // start with the reads of the cases before it.
    stats.reads.clear();
    auto part = part_of(c.statement);
    // Holds the WHERE tests alone. Inline properties such as {a: 3} reach the estimate through the
    // pattern node itself, and a statement without WHERE passes an empty list.
    std::vector<Expr> conjuncts;
    if (part.where_clause) planner::push_conjuncts(*part.where_clause, conjuncts);
    auto estimate = planner::endpoint_start_cost(part.pattern.start, conjuncts, {}, stats);
    ASSERT_TRUE(estimate.has_value()) << estimate.error().message();
    EXPECT_EQ(*estimate, c.expected) << c.statement;
    EXPECT_EQ(stats.reads, c.reads) << c.statement;
  }
  stats.reads.clear();
  // A bound end is already in hand: it adds no start cost, and with a base of 0 no fan either, so
  // it needs no statistics.
  auto bound = planner::endpoint_start_cost(part_of("MATCH (n:L) RETURN n").pattern.start, {}, {"n"}, stats);
  EXPECT_EQ(*bound, (EndpointEstimate{0, 0, false}));
  EXPECT_TRUE(stats.reads.empty());
}

TEST(CostTest, CountsSaturate) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  FakeStatistics stats;
  stats.types = {{"A", kMax - 1}, {"B", 5}};
  // A wrapping sum of kMax - 1 and 5 would come out as 3 and make the busiest types look almost
  // free.
  EXPECT_EQ(planner::rel_types_edge_count(stats, std::vector<std::string>{"A", "B"}), kMax);
  // Huge counts on both ends: the costs saturate rather than wrap, so equal costs keep the pattern.
  stats.nodes = kMax;
  auto part = part_of("MATCH (a)-[:A]->(b) RETURN b");
  auto reversed = planner::plan_reversed_pattern(part.pattern, std::nullopt, {}, stats);
  // Two layers: the outer value says planning did not fail, the inner one whether a reversed
  // pattern was chosen. Testing the outer one alone would accept either choice.
  ASSERT_TRUE(reversed.has_value());
  EXPECT_FALSE(reversed->has_value());
}

TEST(ReversalTest, ChoosesTheStrictlyCheaperEnd) {
  struct Case {
    std::string statement;
    planner::NameSet bound;
    bool reversed;
  };
  // Without the WHERE both directions cost 10 + 5 = 15, and a tie keeps the written order. Binding
  // b makes the backward walk free, binding both ends gives a tie at zero. A variable-length hop
  // stays as written even with b bound, and a lone node has nothing to reverse.
  for (const auto& c : std::vector<Case>{
           // 10 nodes, 5 KNOWS: forward 10 * 2 + 5 * 1 = 25, backward 10 + 5 * 2 = 20.
           {"MATCH (a)-[:KNOWS]->(b) WHERE a.age > 3 RETURN b", {}, true},
           {"MATCH (a)-[:KNOWS]->(b) RETURN b", {}, false},
           {"MATCH (a)-[:KNOWS]->(b) RETURN b", {"b"}, true},
           {"MATCH (a)-[:KNOWS]->(b) RETURN b", {"a", "b"}, false},
           {"MATCH (a)-[:KNOWS*1..2]->(b) RETURN b", {"b"}, false},
           {"MATCH (a) RETURN a", {}, false},
       }) {
    FakeStatistics stats;
    stats.nodes = 10;
    stats.edges = 5;
    stats.types = {{"KNOWS", 5}};
    auto part = part_of(c.statement);
    auto reversed = planner::plan_reversed_pattern(part.pattern, part.where_clause, c.bound, stats);
    ASSERT_TRUE(reversed.has_value()) << reversed.error().message();
    EXPECT_EQ(reversed->has_value(), c.reversed) << c.statement;
  }
}

TEST(ReversalTest, ReadsIndexMatchCountsOnlyWhenTheyCanChangeTheChoice) {
  struct Case {
    std::string statement;
    std::map<std::string, std::uint64_t, std::less<>> matches;
    bool reversed;
    Reads counts;  // the index_match_count reads, in order
  };
  // An unread count can be bounded: an index may yield anything from no nodes up to the whole
  // label. The count is worth reading only if the choice differs between those two extremes.
  for (const auto& c : std::vector<Case>{
           // Forward costs at most 100 + 50, as much as starting from the unindexed end.
           {"MATCH (a:L {k: 1})-[:T]->(b) RETURN b", {}, false, {}},
           {"MATCH (a:L)-[:T]->(b) WHERE a.k = 1 AND a:M RETURN b", {}, false, {}},
           // Backward costs at most 100 + 50 * 2, below the forward 100 * 2 + 50.
           {"MATCH (a:L)-[:T]->(b:L {k: 2}) WHERE a.x > 1 RETURN b", {}, true, {}},
           // Indexed on both ends: the counts decide, start first.
           {"MATCH (a:L {k: 1})-[:T]->(b:L {k: 2}) RETURN b",
            {{"L.k=Int(1)", 50}, {"L.k=Int(2)", 1}},
            true,
            {"index_match_count(L.k, [Int(1), Float(1.0)])", "index_match_count(L.k, [Int(2), Float(2.0)])"}},
           {"MATCH (a:L {k: 1})-[:T]->(b:L {k: 2}) RETURN b",
            {{"L.k=Int(1)", 1}, {"L.k=Int(2)", 50}},
            false,
            {"index_match_count(L.k, [Int(1), Float(1.0)])", "index_match_count(L.k, [Int(2), Float(2.0)])"}},
           // Forward 100 + 50 against backward up to 100 + 50: only the count tells.
           {"MATCH (a:L)-[:T]->(b:L {k: 2}) RETURN b", {}, true, {"index_match_count(L.k, [Int(2), Float(2.0)])"}},
           {"MATCH (a:L)-[:T]->(b:L {k: 2}) RETURN b",
            {{"L.k=Int(2)", 100}},
            false,
            {"index_match_count(L.k, [Int(2), Float(2.0)])"}},
       }) {
    FakeStatistics stats;
    // The graph and the label have the same size, so an end costs the same with or without the
    // label, and the fan is half the estimate. With counts of 50 and 1, forward costs 50 + 25 = 75
    // and backward 1 + 0 = 1, since 50 * 1 / 100 rounds down to 0.
    stats.nodes = 100;
    stats.labels = {{"L", 100}};
    stats.types = {{"T", 50}};
    stats.indexes = {"L.k"};
    stats.matches = c.matches;
    auto part = part_of(c.statement);
    auto reversed = planner::plan_reversed_pattern(part.pattern, part.where_clause, {}, stats);
    ASSERT_TRUE(reversed.has_value()) << reversed.error().message();
    EXPECT_EQ(reversed->has_value(), c.reversed) << c.statement;
    Reads counts;
    // The label and index lookups happen in either case; dropping them leaves the expensive reads
    // this test is about.
    std::ranges::copy_if(stats.reads, std::back_inserter(counts),
                         [](const std::string& read) { return read.starts_with("index_match_count"); });
    EXPECT_EQ(counts, c.counts) << c.statement;
  }
}

// Against the choice made from fully read estimates, on random statistics.
TEST(ReversalTest, SkippingCountsNeverChangesTheChoice) {
  // Between them the statements cover an index on one end or both, several indexed conditions on
  // one end, different types on the first and last hop, a leftover range test, and an end without
  // a label.
  const std::vector<std::string> statements = {
      "MATCH (a:L {k: 1})-[:T]->(b) RETURN b",
      "MATCH (a:L {k: 1})-[:T]->(b:M {k: 2}) RETURN b",
      "MATCH (a:L)-[:T]->(b:M) WHERE a.k = 2 AND b.k = 1 AND b.j = 1 RETURN b",
      "MATCH (a:L {k: 1, j: 2})-[:T]->()<-[:U]-(b:M {j: 1}) RETURN b",
      "MATCH (a:M)-[:U]->(b:L) WHERE a.x > 1 AND b.k = 2.0 RETURN b",
      "MATCH (a {k: 1})-->(b:L {k: 1}) RETURN b",
  };
  const std::vector<std::string> props = {"L.k", "L.j", "M.k", "M.j"};
  // A fixed seed makes a failing round repeatable: with the same standard library, the round
  // number in the message leads back to the same statistics.
  std::mt19937_64 random(44);
  // The upper limit is included. below(2) therefore gives 0, 1 or 2, which suits both uses further
  // down: an index exists two times in three, and each of the three bound sets can be picked.
  const auto below = [&](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n)(random); };
  for (int round = 0; round < 300; ++round) {
    FakeStatistics stats;
    // The node count is drawn first because it limits the label counts, as the relationship total
    // limits the types. Reordering the draws would change every round after it.
    stats.nodes = below(60);
    stats.labels = {{"L", below(stats.nodes)}, {"M", below(stats.nodes)}};
    stats.edges = below(80);
    stats.types = {{"T", below(stats.edges)}, {"U", below(stats.edges)}};
    for (const auto& prop : props) {
      if (below(2) != 0) stats.indexes.insert(prop);
      const std::uint64_t label = stats.labels[prop.substr(0, 1)];
      for (const char* key : {"=Int(1)", "=Float(1.0)", "=Int(2)", "=Float(2.0)"}) {
        // Each key is limited by its label, but the integer and float forms are drawn separately,
        // so together they may count more nodes than the label has.
        stats.matches[prop + key] = below(label);
      }
    }
    const std::vector<planner::NameSet> bounds = {{}, {"a"}, {"b"}};
    const planner::NameSet& bound = bounds[below(2)];
    for (const auto& statement : statements) {
      auto part = part_of(statement);
      std::vector<Expr> conjuncts;
      if (part.where_clause) planner::push_conjuncts(*part.where_clause, conjuncts);
      // Reads both ends in full, counts included, which is what the planner tries to avoid. The
      // extra reads do no harm here because this test never looks at the log.
      auto s = planner::endpoint_start_cost(part.pattern.start, conjuncts, bound, stats);
      auto e = planner::endpoint_start_cost(part.pattern.hops.back().second, conjuncts, bound, stats);
      // Each direction fans out over its own first hop. For the pattern with T and then U, forward
      // uses the count of T and backward that of U.
      auto v = planner::rel_types_edge_count(stats, part.pattern.hops.front().first.rel_types);
      auto w = planner::rel_types_edge_count(stats, part.pattern.hops.back().first.rel_types);
      ASSERT_TRUE(s && e && v && w);
      // Small numbers: nothing saturates.
      const auto cost = [](const EndpointEstimate& from, const EndpointEstimate& to, std::uint64_t count) {
        // Multiplying before dividing keeps the fraction: 5 * 3 / 10 is 1, while 3 / 10 taken
        // first would give 0. The guard covers a bound end and an empty label, whose base of 0
        // would otherwise be a division by zero.
        const std::uint64_t fan = from.base == 0 ? 0 : count * from.est / from.base;
        // A leftover test counts as one more unit of work for each row it runs on, at the start as
        // well as after the hop.
        return from.est * (from.residual ? 2 : 1) + fan * (to.residual ? 2 : 1);
      };
      // Strictly less, so equal costs keep the written pattern. With `<=` the ties, common among
      // numbers this small, would show up as mismatches.
      const bool expected = cost(*e, *s, *w) < cost(*s, *e, *v);
      auto reversed = planner::plan_reversed_pattern(part.pattern, part.where_clause, bound, stats);
      ASSERT_TRUE(reversed.has_value()) << reversed.error().message();
      // Stops at the first mismatch, because later rounds would add noise without telling more.
      ASSERT_EQ(reversed->has_value(), expected) << statement << " in round " << round;
    }
  }
}

TEST(ReversalTest, ReversedPatternFlipsDirectionsAndStartsFromTheBoundEnd) {
  auto part = part_of("MATCH (a:A)-[r:R]->(b)<-[s*1..2]-(c {x: 1})-[:U]-(d) RETURN d");
  // Compared with the parsed form of the same pattern written backwards: hops and nodes change
  // order and the arrows turn, while the undirected hop, the 1..2 range, the names, labels and
  // properties stay as they are.
  EXPECT_EQ(planner::reverse_pattern(part.pattern),
            part_of("MATCH (d)-[:U]-(c {x: 1})-[s*1..2]->(b)<-[r:R]-(a:A) RETURN d").pattern);

  FakeStatistics stats;
  stats.nodes = 10;
  auto simple = part_of("MATCH (a)-->(b) RETURN b");
  auto reversed = planner::plan_reversed_pattern(simple.pattern, std::nullopt, {"b"}, stats);
  ASSERT_TRUE(reversed.has_value() && reversed->has_value());
  // The bound b costs no read and a takes node_count. The first and the last hop are counted
  // separately even when they are the same hop, hence edge_count twice.
  EXPECT_EQ(stats.reads, (Reads{"node_count", "edge_count", "edge_count"}));
  auto plan = planner::build_match_plan(**reversed, std::nullopt, {"b"});
  // The walk starts at b and meets the arrow from its head, so the relationship that pointed right
  // is now followed to the left.
  EXPECT_EQ(*plan, expand(seed("b"), "b", "__anon0", "a", {}, ast::RelDirection::Left));
}

TEST(IndexSeekTest, RewritesLabelScansUnderIndexedConditions) {
  struct Case {
    std::string statement;
    std::map<std::string, std::uint64_t, std::less<>> matches;
    LogicalPlan expected;
    Reads reads;
  };
  // The value written in the statement stands apart from its extra keys, so a seek for 2.0 holds
  // 2.0 first and the integer 2 as the extra.
  const auto seek = [](std::string prop, PropertyValue value, std::vector<PropertyValue> extra) {
    return LogicalPlan(ir::IndexSeek{"n", "L", std::move(prop), std::move(value), std::move(extra)});
  };
  // An equality seek answers its conjunct, which then leaves the Filter; a range seek keeps all
  // its conjuncts there. Counts are compared only between indexed candidates: 5 against 5 keeps
  // the first written, 7 against 1 + 2 = 3 picks b. Of the two lower bounds 18 and 20, the seek
  // takes the first one.
  for (const auto& c : std::vector<Case>{
           {"MATCH (n:L) WHERE n.a = 1 AND n.b = 2 RETURN n",
            {{"L.a=Int(1)", 5}, {"L.b=Int(2)", 5}},
            filter(seek("a", std::int64_t{1}, {1.0}), where("n.b = 2")),
            {"has_index(L.a)", "has_index(L.b)", "index_match_count(L.a, [Int(1), Float(1.0)])",
             "index_match_count(L.b, [Int(2), Float(2.0)])"}},
           {"MATCH (n:L) WHERE n.a = 1 AND n.b = 2 RETURN n",
            {{"L.a=Int(1)", 7}, {"L.b=Int(2)", 1}, {"L.b=Float(2.0)", 2}},
            filter(seek("b", std::int64_t{2}, {2.0}), where("n.a = 1")),
            {"has_index(L.a)", "has_index(L.b)", "index_match_count(L.a, [Int(1), Float(1.0)])",
             "index_match_count(L.b, [Int(2), Float(2.0)])"}},
           // Every key `=` finds: the float's integer twin too. A lone candidate needs no count.
           {"MATCH (n:L) WHERE n.a = 2.0 RETURN n", {}, seek("a", 2.0, {std::int64_t{2}}),
            {"has_index(L.a)"}},
           {"MATCH (n:L {a: 0}) RETURN n", {}, seek("a", std::int64_t{0}, {0.0}),
            {"has_index(L.a)"}},
           {"MATCH (n:L) WHERE n.a = 'x' RETURN n", {}, seek("a", "x", {}),
            {"has_index(L.a)"}},
           // No seek for null: `=` finds nothing and the filter says so.
           {"MATCH (n:L) WHERE n.a = null RETURN n", {}, filter(by_label("n", "L"), where("n.a = null")), {}},
           {"MATCH (n:L) WHERE n.a = $p RETURN n", {}, filter(by_label("n", "L"), where("n.a = $p")), {}},
           {"MATCH (n:L) WHERE n.c = 1 RETURN n", {}, filter(by_label("n", "L"), where("n.c = 1")), {"has_index(L.c)"}},
           {"MATCH (n:L) WHERE n.c = 1 AND n.a = 1 RETURN n", {}, filter(seek("a", std::int64_t{1}, {1.0}), where("n.c = 1")),
            {"has_index(L.c)", "has_index(L.a)"}},
           // An expression that does not use n; one that does is no seek.
           {"MATCH (n:L) WHERE n.a = toUpper(m.x) RETURN n", {},
            LogicalPlan(ir::IndexSeek{"n", "L", "a", where("n.a = toUpper(m.x)").as<Expr::GeneralCompare>()->rhs, {}}),
            {"has_index(L.a)"}},
           {"MATCH (n:L) WHERE n.a = n.b + 1 RETURN n", {}, filter(by_label("n", "L"), where("n.a = n.b + 1")), {}},
           // A second label's filter stays in the one merged Filter above the seek.
           {"MATCH (n:L:M {a: 1}) RETURN n", {}, filter(seek("a", std::int64_t{1}, {1.0}), has_label("n", "M")),
            {"has_index(L.a)"}},
           {"MATCH (n:L:M {c: 1}) RETURN n", {}, filter(by_label("n", "L"), and_(where("n.c = 1"), has_label("n", "M"))),
            {"has_index(L.c)"}},
           // The planner's Filter holds And(c2, And(c1, c3)); the rewrite splits and joins it again.
           {"MATCH (n:L) WHERE n.a > 18 AND n.a <= 65 AND n.a > 20 RETURN n", {},
            filter(ir::IndexRangeSeek{"n", "L", "a", ir::SeekBound{std::int64_t{18}, false},
                                      ir::SeekBound{std::int64_t{65}, true}},
                   and_(where("n.a > 18"), and_(where("n.a <= 65"), where("n.a > 20")))),
            {"has_index(L.a)", "label_count(L)", "index_range_count(L.a > Int(18) <= Int(65), cap 1)"}},
           {"MATCH (n:L) WHERE n.c >= 1 AND n.a < 2.5 RETURN n", {},
            filter(ir::IndexRangeSeek{"n", "L", "a", std::nullopt, ir::SeekBound{2.5, false}},
                   and_(where("n.c >= 1"), where("n.a < 2.5"))),
            {"has_index(L.c)", "has_index(L.a)", "label_count(L)", "index_range_count(L.a < Float(2.5), cap 1)"}},
       }) {
    FakeStatistics stats;
    // Only a and b are indexed, so conditions on c show the fallback. No size is given for the
    // label, so it counts 0 nodes and the range reads are capped at 0 / 2 + 1 = 1.
    stats.indexes = {"L.a", "L.b"};
    stats.matches = c.matches;
    auto plan = seek_plan(c.statement, stats);
    ASSERT_TRUE(plan.has_value()) << plan.error().message();
    EXPECT_EQ(*plan, c.expected) << c.statement;
    EXPECT_EQ(stats.reads, c.reads) << c.statement;
  }
}

// A range or an IN list seeks when the index holds at most half the label's
// nodes for it (the count is cut just past that); its bounds or members may be
// any value known before the statement runs.
TEST(IndexSeekTest, RangesAndInListsSeekWhenTheyReadAtMostHalfTheLabel) {
  const PropertyValue jan19(lumora_graph::Date{17897});  // 2019-01-01
  const PropertyValue jan20(lumora_graph::Date{18262});  // 2020-01-01
  const auto range = [](std::optional<ir::SeekBound> lower, std::optional<ir::SeekBound> upper) {
    return LogicalPlan(ir::IndexRangeSeek{"n", "L", "a", std::move(lower), std::move(upper)});
  };
  const auto in_list = [](PropertyValue first, std::vector<PropertyValue> rest) {
    // The in_list mark sets this apart from an equality seek, which has the same five fields and
    // leaves the mark at its default.
    ir::IndexSeek seek{"n", "L", "a", std::move(first), std::move(rest)};
    seek.in_list = true;
    return LogicalPlan(std::move(seek));
  };
  // The same text serves as the key of the fake count and inside the expected read. Building it
  // with debug_text keeps the two in step with however dates are printed.
  const std::string dates = fmt::format("L.a >= {} < {}", debug_text(jan19), debug_text(jan20));
  const std::string date_range =
      "MATCH (n:L) WHERE n.a >= date('2019-01-01') AND n.a < date('2020-01-01') RETURN n";
  const std::string date_where = "n.a >= date('2019-01-01') AND n.a < date('2020-01-01')";
  struct Case {
    std::string statement;
    std::map<std::string, std::uint64_t, std::less<>> counts;  // ranges and matches alike
    LogicalPlan expected;
    Reads reads;
  };
  // The cases sit on both sides of the limit: 50 of 100 nodes still seeks and 51 does not. The
  // same holds for the list, where 30 + 20 seeks and 30 + 21 falls back to the label scan.
  for (const auto& c : std::vector<Case>{
           {date_range, {{dates, 50}},
            filter(range(ir::SeekBound{jan19, true}, ir::SeekBound{jan20, false}), where(date_where)),
            {"has_index(L.a)", "label_count(L)", fmt::format("index_range_count({}, cap 51)", dates)}},
           {date_range, {{dates, 51}}, filter(by_label("n", "L"), where(date_where)),
            {"has_index(L.a)", "label_count(L)", fmt::format("index_range_count({}, cap 51)", dates)}},
           // The property on the right: the operator turns round.
           {"MATCH (n:L) WHERE 5 < n.a RETURN n", {},
            filter(range(ir::SeekBound{std::int64_t{5}, false}, std::nullopt), where("5 < n.a")),
            {"has_index(L.a)", "label_count(L)", "index_range_count(L.a > Int(5), cap 51)"}},
           // A bound no value can meet together with the first one stays in the filter alone.
           {"MATCH (n:L) WHERE n.a >= 1 AND n.a < 'z' RETURN n", {},
            filter(range(ir::SeekBound{std::int64_t{1}, true}, std::nullopt), and_(where("n.a >= 1"), where("n.a < 'z'"))),
            {"has_index(L.a)", "label_count(L)", "index_range_count(L.a >= Int(1), cap 51)"}},
           // No order to seek in: durations, null.
           {"MATCH (n:L) WHERE n.a > duration('P1D') RETURN n", {},
            filter(by_label("n", "L"), where("n.a > duration('P1D')")), {}},
           {"MATCH (n:L) WHERE n.a > null RETURN n", {}, filter(by_label("n", "L"), where("n.a > null")), {}},
           // Every key the members match, each once; the seek answers the conjunct.
           {"MATCH (n:L) WHERE n.a IN [2, 'x', 2.0, null, 'x'] RETURN n",
            {{"L.a=Int(2)", 30}, {"L.a=String(\"x\")", 20}}, in_list(std::int64_t{2}, {2.0, "x"}),
            {"has_index(L.a)", "label_count(L)", "index_match_count(L.a, [Int(2), Float(2.0), String(\"x\")])"}},
           {"MATCH (n:L) WHERE n.a IN [2, 'x'] AND n.b > 1 RETURN n", {{"L.a=Int(2)", 30}, {"L.a=String(\"x\")", 21}},
            filter(by_label("n", "L"), and_(where("n.a IN [2, 'x']"), where("n.b > 1"))),
            {"has_index(L.a)", "label_count(L)", "index_match_count(L.a, [Int(2), Float(2.0), String(\"x\")])",
             "has_index(L.b)", "label_count(L)", "index_range_count(L.b > Int(1), cap 51)"}},
           // Nothing to seek: no member can match, or one is not known before the statement runs.
           {"MATCH (n:L) WHERE n.a IN [null] RETURN n", {}, filter(by_label("n", "L"), where("n.a IN [null]")), {}},
           {"MATCH (n:L) WHERE n.a IN [1, m.x] RETURN n", {}, filter(by_label("n", "L"), where("n.a IN [1, m.x]")), {}},
       }) {
    FakeStatistics stats;
    stats.indexes = {"L.a", "L.b"};
    // Half of 100 is 50, and counting stops at 51, because one node past the half already settles
    // the choice.
    stats.labels = {{"L", 100}};
    stats.ranges = c.counts;
    stats.matches = c.counts;
    // Puts the range on b over the limit as well. Otherwise the statement whose list is refused
    // would seek on b, and the plain label scan it expects would not appear.
    stats.ranges.insert({"L.b > Int(1)", 60});
    auto plan = seek_plan(c.statement, stats);
    ASSERT_TRUE(plan.has_value()) << plan.error().message();
    EXPECT_EQ(*plan, c.expected) << c.statement;
    EXPECT_EQ(stats.reads, c.reads) << c.statement;
  }
}

TEST(IndexSeekTest, SeeksBelowExpansionsAndMergesFilterRuns) {
  FakeStatistics stats;
  stats.indexes = {"L.a"};
  // The test on n.b has no index, so it stays as a Filter directly on the seek and thins the rows
  // before the expansion multiplies them.
  auto plan = seek_plan("MATCH (n:L {a: 1})-->(m:K:J) WHERE n.b = 2 RETURN m", stats);
  ASSERT_TRUE(plan.has_value());
  // The two label tests on m can run only once the expansion has produced m; they end up in a
  // single Filter above it.
  EXPECT_EQ(*plan, filter(expand(filter(ir::IndexSeek{"n", "L", "a", std::int64_t{1}, {1.0}}, where("n.b = 2")), "n",
                                 "__anon0", "m"),
                          and_(has_label("m", "J"), has_label("m", "K"))));
}

TEST(IndexSeekTest, GraphFailuresEndPlanningWithTheGraphKind) {
  FakeStatistics stats;
  // Reads that involve L now fail, which stands in for a store error in the middle of planning.
  // Both planners must pass it on rather than fall back to a plan without the index.
  stats.failing = {"L"};
  auto plan = seek_plan("MATCH (n:L) WHERE n.a = 1 RETURN n", stats);
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error().kind(), QueryErrorKind::Graph);
  EXPECT_EQ(plan.error().message(), "graph error: cannot read L");

  auto part = part_of("MATCH (a:L)-[r]->(b) WHERE r.w = 1 RETURN b");
  auto scan = planner::plan_edge_scan(part.pattern, part.where_clause, {}, stats);
  ASSERT_FALSE(scan.has_value());
  EXPECT_EQ(scan.error().kind(), QueryErrorKind::Graph);
  // The log still holds the reads of the first plan, so just its last entry is checked. The scan
  // got past the total and stopped at a's label; the estimate for b was never started.
  EXPECT_EQ(stats.reads.back(), "label_count(L)");
}

TEST(SeekKeysTest, EveryKeyThatEqualityMatches) {
  struct Case {
    PropertyValue value;
    std::vector<PropertyValue> keys;
  };
  // Doubles step by 2 beyond 2^53, so converting this value gives 2^53, a different integer.
  // Listing that as a twin would make the seek return nodes that `=` rejects.
  constexpr std::int64_t kBig = (std::int64_t{1} << 53) + 1;  // no double equals it
  // The largest integer has no twin because it would round up to 2^63, while the smallest is
  // exactly -2^63 and has one. The double 2^63 lies outside the integer range. NaN and null equal
  // nothing, so their lists are empty.
  for (const auto& c : std::vector<Case>{
           {std::int64_t{7}, {std::int64_t{7}, 7.0}},
           {std::int64_t{-3}, {std::int64_t{-3}, -3.0}},
           {kBig, {kBig}},
           {std::numeric_limits<std::int64_t>::max(), {std::numeric_limits<std::int64_t>::max()}},
           {std::numeric_limits<std::int64_t>::min(), {std::numeric_limits<std::int64_t>::min(), -9223372036854775808.0}},
           {-0.0, {-0.0, std::int64_t{0}}},
           {std::int64_t{0}, {std::int64_t{0}, 0.0}},
           {0.5, {0.5}},
           {9223372036854775808.0, {9223372036854775808.0}},
           {std::numeric_limits<double>::infinity(), {std::numeric_limits<double>::infinity()}},
           {std::numeric_limits<double>::quiet_NaN(), {}},
           {PropertyValue(), {}},
           {true, {true}},
       }) {
    auto keys = planner::equal_keys(c.value);
    // An empty list counts as an answer here, namely that nothing can match. No list at all is
    // kept for values with too many keys.
    ASSERT_TRUE(keys) << debug_text(c.value);
    // Has to stop the test on a mismatch, since the loop below indexes both lists by the same
    // position.
    ASSERT_EQ(keys->size(), c.keys.size()) << debug_text(c.value);
    for (std::size_t i = 0; i < keys->size(); ++i) {
      // By debug text, so -0.0 and 0.0 (equal under ==) stay apart.
      EXPECT_EQ(debug_text((*keys)[i]), debug_text(c.keys[i])) << debug_text(c.value);
    }
  }
}

// A list's keys are every combination of its numbers' types, up to 1024 of
// them; past that none are listed (a seek of some would miss the rest), but
// a null anywhere still means no key at all.
TEST(SeekKeysTest, ListKeysAtAndPastTheCap) {
  // Whole numbers this small each have a float twin, so a list of n of them has 2^n keys: ten give
  // exactly 1024, eleven would give 2048.
  const auto ints = [](std::int64_t from, std::int64_t to) {
    lumora_graph::PropertyList list;
    for (std::int64_t i = from; i <= to; ++i) list.emplace_back(i);
    return list;
  };
  // A list passed among the extra values is appended as one element, which is how the nested cases
  // are built.
  const auto with = [](lumora_graph::PropertyList list, std::vector<PropertyValue> more) {
    for (auto& value : more) list.push_back(std::move(value));
    return PropertyValue(std::move(list));
  };
  constexpr std::int64_t kBig = (std::int64_t{1} << 53) + 1;  // no double equals it
  // Eleven elements with one form each make a single combination, which shows that the cap is on
  // combinations and not on the length of the list.
  const lumora_graph::PropertyList no_twins(11, PropertyValue(kBig));
  struct Case {
    const char* name;
    PropertyValue value;
    // No value means the keys are too many to list, and 0 means that nothing can match. The caller
    // must not confuse them: the first rules a seek out, the second rules every row out.
    std::optional<std::size_t> count;
  };
  // Nesting multiplies too: five twins in each of two lists give 32 * 32 = 1024, while six and
  // five give 64 * 32 = 2048. A null or NaN after the cap has been passed still turns the answer
  // into 0, so the elements behind that point matter as well.
  for (const auto& c : std::vector<Case>{
           {"ten twins", PropertyValue(ints(1, 10)), 1024},
           {"eleven twins", PropertyValue(ints(1, 11)), std::nullopt},
           {"eleven floats", with({}, {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0}), std::nullopt},
           {"ten twins and numbers without one", with(ints(1, 10), {0.5, kBig, 0.25}), 1024},
           {"eleven numbers without twins", PropertyValue(no_twins), 1},
           {"eleven twins then a null", with(ints(1, 11), {PropertyValue()}), 0},
           {"a null then a nested list past the cap", with({PropertyValue()}, {PropertyValue(ints(1, 11))}), 0},
           {"nested lists of five twins each", with({}, {PropertyValue(ints(1, 5)), PropertyValue(ints(6, 10))}), 1024},
           {"nested lists of eleven twins", with({}, {PropertyValue(ints(1, 6)), PropertyValue(ints(7, 11))}),
            std::nullopt},
           {"a nested list past the cap", with({}, {PropertyValue(ints(1, 11))}), std::nullopt},
           {"a nested list past the cap, then NaN",
            with({}, {PropertyValue(ints(1, 11)), std::numeric_limits<double>::quiet_NaN()}), 0},
       }) {
    auto keys = planner::equal_keys(c.value);
    ASSERT_EQ(keys.has_value(), c.count.has_value()) << c.name;
    if (!keys) continue;
    ASSERT_EQ(keys->size(), *c.count) << c.name;
    if (!keys->empty()) {
      // The value as written is the first combination, with each element in its own type, which is
      // the position an IndexSeek gives its main value.
      EXPECT_EQ(debug_text(keys->front()), debug_text(c.value)) << c.name;
    }
  }
  // IN seeks none of its members' keys when one member's are too many.
  EXPECT_FALSE(planner::in_list_keys({std::int64_t{1}, PropertyValue(ints(1, 11))}));
  auto fits = planner::in_list_keys({std::int64_t{1}, PropertyValue(ints(1, 10))});
  ASSERT_TRUE(fits);
  // The member 1 brings itself and 1.0, the list of ten brings its 1024 combinations. The sum of
  // 1026 is above 1024, so the cap holds for each member and not for the IN list as a whole.
  EXPECT_EQ(fits->size(), 2u + 1024u);
}

}  // namespace
}  // namespace lumora_query::testing
