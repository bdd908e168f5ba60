// The MATCH planner: the plan of each pattern, start choice, push-down of the
// start node's conjuncts, uniqueness filters, generated names and scopes.

#include <gtest/gtest.h>

#include "plan/match_planner.h"
#include "support/plan.h"

namespace lumora_query::testing {
namespace {

using planner::NameSet;

// Checks the trees the MATCH planner builds by comparing them as a whole with trees put together
// by hand. A table of statements goes through build_match_plan, one pattern each, with the names
// already bound. Later tests use build_match_plan_scoped, where one MatchClauseScope passes from
// pattern to pattern and carries the generated-name counter and the relationships met so far.
// Patterns sharing a scope must therefore be planned in written order, or names and uniqueness
// tests come out different. The last tests cover the helpers that collect a pattern's variables
// and assign a conjunct to one variable.
LogicalPlan var_expand(LogicalPlan input, std::string src, std::string dst, std::uint32_t min_hops,
                       std::optional<std::uint32_t> max_hops, std::string edge_set_var,
                       std::optional<std::string> rel_list_var) {
  // The initialisers are positional, so a field added to or moved within ir::VarExpand must be
  // followed here and in the walk built by hand below. The second of the three empty braces after
  // max_hops is where that walk lists earlier relationships, so this helper fits a walk with none
  // before it.
  ir::VarExpand op{std::move(input), std::move(src), std::move(dst), {}, ast::RelDirection::Right, min_hops,
                   max_hops, {}, {}, {}, std::move(edge_set_var), std::nullopt, std::move(rel_list_var)};
  return op;
}

// The plans of a clause's first `parts` patterns, planned in order in one scope.
std::vector<LogicalPlan> plans_of_parts(const char* statement, std::size_t parts, planner::MatchClauseScope& scope) {
  std::vector<LogicalPlan> plans;
  for (std::size_t i = 0; i < parts; ++i) {
    // No WHERE and no bound names are passed, so what one pattern hands to the next travels
    // through scope alone.
    auto plan = planner::build_match_plan_scoped(part_of(statement, i).pattern, std::nullopt, {}, scope);
    if (!plan) {
      // ASSERT macros need a void function, so the failure is recorded here and an empty vector
      // returned; the callers' size check then stops them before they index into it.
      ADD_FAILURE() << plan.error().message();
      return {};
    }
    plans.push_back(std::move(*plan));
  }
  return plans;
}

struct PlanCase {
  std::string statement;
  // Names that exist before the clause runs. With {"b"}, the far node of (a)-->(b) is expanded as
  // __anon0 and then tested equal to b, instead of binding b anew.
  NameSet bound;
  LogicalPlan expected;
};

// The table's cases run as Patterns/MatchPlanTest, while the plain TESTs below are in
// MatchPlanTest and don't use this fixture. A test filter of MatchPlanTest.* therefore leaves the
// table out.
class MatchPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(MatchPlanTest, PlansThePatternAsExpected) {
  const auto& c = GetParam();
  auto part = part_of(c.statement);
  auto plan = planner::build_match_plan(part.pattern, part.where_clause, c.bound);
  ASSERT_TRUE(plan.has_value()) << plan.error().message();
  EXPECT_EQ(*plan, c.expected) << c.statement;
}

// Generated names count up per plan, a hop's far node before its relationship. In (a)-->(b)-->(a)
// the first relationship is __anon0, the repeated a becomes __anon1 and the second relationship
// __anon2.
std::vector<PlanCase> patterns_cases() {
  // The nesting of filters is part of what is compared, the innermost being applied first: above
  // an expand come inline labels or properties, then uniqueness, then equality with a name already
  // bound. Conjuncts left for the top are joined in the planner's own order, so x, y and z on b
  // are expected as y AND (x AND z), not as written.
  return {

        PlanCase{"MATCH (n) RETURN n", {}, all_nodes("n")},
        PlanCase{"MATCH (n:A:B {x: 1}) RETURN n", {},
                 filter(filter(by_label("n", "A"), has_label("n", "B")), where("n.x = 1"))},
        // A bound start is seeded; all its labels become filters.
        PlanCase{"MATCH (n:A:B) RETURN n", {"n"}, filter(filter(seed("n"), has_label("n", "A")), has_label("n", "B"))},
        PlanCase{"MATCH (a)-->(b) RETURN b", {}, expand(all_nodes("a"), "a", "__anon0", "b")},
        // The node's generated name comes before the relationship's.
        PlanCase{"MATCH (a)-->() RETURN a", {}, expand(all_nodes("a"), "a", "__anon1", "__anon0")},
        PlanCase{"MATCH (a)<-[r:T|U]-(b:L) RETURN b", {},
                 filter(expand(all_nodes("a"), "a", "r", "b", {"T", "U"}, ast::RelDirection::Left),
                        has_label("b", "L"))},
        PlanCase{"MATCH (a)-[r]->(b)-[s]->(c) RETURN c", {},
                 filter(expand(expand(all_nodes("a"), "a", "r", "b"), "b", "s", "c"), distinct_rels("s", "r"))},
        // Relationships of disjoint types are never the same one: no test between them.
        PlanCase{"MATCH (a)-[r:T]->(b)<-[s:U|V]-(c) RETURN c", {},
                 expand(expand(all_nodes("a"), "a", "r", "b", {"T"}), "b", "s", "c", {"U", "V"},
                        ast::RelDirection::Left)},
        PlanCase{"MATCH (a)-[r:T|U]->(b)-[s:U]->(c) RETURN c", {},
                 filter(expand(expand(all_nodes("a"), "a", "r", "b", {"T", "U"}), "b", "s", "c", {"U"}),
                        distinct_rels("s", "r"))},
        PlanCase{"MATCH (a)-[r:T]->(b)-[s]->(c) RETURN c", {},
                 filter(expand(expand(all_nodes("a"), "a", "r", "b", {"T"}), "b", "s", "c"), distinct_rels("s", "r"))},
        PlanCase{"MATCH (a)-[r*1..3]->(b)-[s]->(c) RETURN c", {},
                 filter(expand(var_expand(all_nodes("a"), "a", "b", 1, 3, "__anon0", "r"), "b", "s", "c"),
                        Expr::EdgeNotInSet{"s", "__anon0"})},
        PlanCase{"MATCH (a)-[*2..]->(b) RETURN b", {},
                 var_expand(all_nodes("a"), "a", "b", 2, std::nullopt, "__anon0", std::nullopt)},
        // A node written twice gets a generated name and an equality test.
        PlanCase{"MATCH (a)-->(b)-->(a) RETURN a", {},
                 filter(filter(expand(expand(all_nodes("a"), "a", "__anon0", "b"), "b", "__anon2", "__anon1"),
                               distinct_rels("__anon2", "__anon0")),
                        var_eq("__anon1", "a"))},
        PlanCase{"MATCH (a)-->(b) RETURN a", {"b"},
                 filter(expand(all_nodes("a"), "a", "__anon1", "__anon0"), var_eq("__anon0", "b"))},
        // Inline relationship properties, then uniqueness.
        PlanCase{"MATCH (a)-[r]->(b)-[s {w: 2}]->(c) RETURN c", {},
                 filter(filter(expand(expand(all_nodes("a"), "a", "r", "b"), "b", "s", "c"), where("s.w = 2")),
                        distinct_rels("s", "r"))},
        // A relationship bound before: a fresh name tested equal to it, or the bound list.
        PlanCase{"MATCH (a)-[r]->(b) RETURN b", {"r"},
                 filter(expand(all_nodes("a"), "a", "__anon0", "b"), var_eq("__anon0", "r"))},
        PlanCase{"MATCH (a)-[r*1..2]->(b) RETURN b", {"r"},
                 ir::MatchRelList{all_nodes("a"), "a", "b", "r", {}, ast::RelDirection::Right, 1, 2}},
        // Start-node conjuncts sit on the scan; the rest are tested once at the top.
        PlanCase{"MATCH (a)-->(b) WHERE a.x = 1 AND b.y = 2 RETURN b", {},
                 filter(expand(filter(all_nodes("a"), where("a.x = 1")), "a", "__anon0", "b"), where("b.y = 2"))},
        PlanCase{"MATCH (a)-->(b) WHERE a.x = 1 OR b.y = 2 RETURN b", {},
                 filter(expand(all_nodes("a"), "a", "__anon0", "b"), where("a.x = 1 OR b.y = 2"))},
        PlanCase{"MATCH (a)-->(b) WHERE b.x = 1 AND b.y = 2 AND b.z = 3 RETURN b", {},
                 filter(expand(all_nodes("a"), "a", "__anon0", "b"),
                        and_(where("b.y = 2"), and_(where("b.x = 1"), where("b.z = 3"))))},
        PlanCase{"MATCH (a) WHERE a.x = a.y AND a.z = rand() RETURN a", {},
                 filter(filter(all_nodes("a"), where("a.x = a.y")), where("a.z = rand()"))},
        // An internal name in the bound set is never the inner pattern's own generated name.
        PlanCase{"MATCH ()-->(b) RETURN b", {"__anon0", "__anon1"}, expand(all_nodes("__anon0"), "__anon0", "__anon1", "b")}};
}

// The cases are built while GoogleTest registers its tests, before a test body runs, so the plan
// helpers they call can't rely on set-up done in a test.
INSTANTIATE_TEST_SUITE_P(Patterns, MatchPlanTest, ::testing::ValuesIn(patterns_cases()));

TEST(MatchPlanTest, RelationshipVariableReusedInOneClauseIsRefused) {
  // Both routes must give this same text: reuse inside one chain, and reuse across two patterns
  // that share a scope.
  const std::string message =
      "semantic error: 'r' is used for two different relationships in the same pattern — a relationship variable "
      "can't be reused within one MATCH pattern";
  auto one = part_of("MATCH (a)-[r]->(b)-[r]->(c) RETURN c");
  auto plan = planner::build_match_plan(one.pattern, std::nullopt, {});
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error().message(), message);

  planner::MatchClauseScope scope;
  const char* two = "MATCH (a)-[r]->(b), (c)-[r]->(d) RETURN d";
  // Planning the first pattern leaves r in the scope, which is why the second is refused although
  // it would be valid alone. A name passed in as bound is different: the table expects an equality
  // test for it, not an error.
  ASSERT_TRUE(planner::build_match_plan_scoped(part_of(two, 0).pattern, std::nullopt, {}, scope).has_value());
  auto second = planner::build_match_plan_scoped(part_of(two, 1).pattern, std::nullopt, {}, scope);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message(), message);
}

TEST(MatchPlanTest, PatternsOfOneClauseShareUniquenessAndNumbering) {
  const char* statement = "MATCH (a)-->(b), (c)-[s]->(d), (e)-[*1..2]->(f)-->(g) RETURN g";
  planner::MatchClauseScope scope;
  const std::vector<LogicalPlan> plans = plans_of_parts(statement, 3, scope);
  ASSERT_EQ(plans.size(), 3u);
  // The unnamed relationship of the first pattern took __anon0, so s is tested against a name that
  // comes from another pattern.
  EXPECT_EQ(plans[1], filter(expand(all_nodes("c"), "c", "s", "d"), distinct_rels("s", "__anon0")));
  // The walk gets the earlier single relationships, __anon0 and s, as a field of its own, so no
  // filter for them stands above it. Its own relationships are gathered under __anon1.
  ir::VarExpand walk{all_nodes("e"), "e", "f", {}, ast::RelDirection::Right, 1, 2, {}, {"__anon0", "s"}, {},
                     "__anon1", std::nullopt, std::nullopt};
  // The hop after the walk is tested against each earlier single relationship in turn, and last
  // against the walk's whole set.
  EXPECT_EQ(plans[2], filter(filter(filter(expand(walk, "f", "__anon2", "g"), distinct_rels("__anon2", "__anon0")),
                                    distinct_rels("__anon2", "s")),
                             Expr::EdgeNotInSet{"__anon2", "__anon1"}));
  // The counter holds the next free number: __anon0 to __anon2 are taken, so it stands at 3.
  EXPECT_EQ(scope.anon_counter, 3u);
  // Single relationships are kept here whether named or generated, walks go to edge_set_vars, and
  // rel_vars holds just the name written in the statement.
  EXPECT_EQ(scope.edge_vars, (std::vector<std::string>{"__anon0", "s", "__anon2"}));
  EXPECT_EQ(scope.edge_set_vars, (std::vector<std::string>{"__anon1"}));
  EXPECT_EQ(scope.rel_vars, (NameSet{"s"}));
}

// The types of the clause's earlier relationships decide their tests too.
TEST(MatchPlanTest, PatternsOfOneClauseSkipTestsBetweenDisjointTypes) {
  const char* statement = "MATCH (a)-[:T]->(b), (c)-[s:U]->(d), (e)-[t:T]->(f) RETURN f";
  planner::MatchClauseScope scope;
  const std::vector<LogicalPlan> plans = plans_of_parts(statement, 3, scope);
  ASSERT_EQ(plans.size(), 3u);
  EXPECT_EQ(plans[1], expand(all_nodes("c"), "c", "s", "d", {"U"}));
  // t and __anon0 both have type T and could be the same relationship, so they are tested; s has
  // type U, so no test against it appears.
  EXPECT_EQ(plans[2], filter(expand(all_nodes("e"), "e", "t", "f", {"T"}), distinct_rels("t", "__anon0")));
}

TEST(MatchPlanTest, PathSegmentRelationshipsExpandIntoTheirSegmentVariable) {
  auto part = part_of("MATCH (a)-[*1..2]->(b) RETURN b");
  // This must be a reference: the edits below have to land in part.pattern, which is what gets
  // planned.
  auto& rel = part.pattern.hops[0].first;
  rel.var = "__seg0";
  rel.capture_path_segment = true;
  rel.rel_list_var = "__list0";
  // __seg0 is passed as bound, yet a VarExpand is expected. For an ordinary bound list, such as r
  // in the table, the plan is a MatchRelList instead; here capture_path_segment is set.
  auto plan = planner::build_match_plan(part.pattern, std::nullopt, {"__seg0"});
  ASSERT_TRUE(plan.has_value());
  const auto* walk = plan->as<ir::VarExpand>();
  ASSERT_NE(walk, nullptr);
  EXPECT_EQ(walk->path_segment_var, "__seg0");
  EXPECT_EQ(walk->rel_list_var, "__list0");
  EXPECT_EQ(walk->edge_set_var, "__anon0");
}

TEST(MatchPlanTest, PatternVariablesIncludeWhatTheUserWroteOnly) {
  auto part = part_of("MATCH (a)-[r]->()-[*1..2]->(c) RETURN c");
  EXPECT_EQ(planner::pattern_all_vars(part.pattern), (NameSet{"a", "c", "r"}));
  // Names in the given set that the pattern lacks, such as x, have no effect: {a, c, r} without
  // {a, x} leaves {c, r}.
  EXPECT_EQ(planner::pattern_new_vars(part.pattern, {"a", "x"}), (NameSet{"c", "r"}));
}

TEST(MatchPlanTest, ConjunctSoleVariable) {
  struct Case {
    std::string predicate;
    // Empty when the conjunct is assigned to no single variable. That isn't limited to predicates
    // over two variables: NOT n.x = 1 mentions just n and still gives none.
    std::optional<std::string> var;
  };
  for (const auto& c : std::vector<Case>{{"n.x = 1", "n"},
                                         {"n.x IS NULL", "n"},
                                         {"n.x = n.y", "n"},
                                         {"n.x = m.y", std::nullopt},
                                         {"n.x = m.y + 1", std::nullopt},
                                         {"n.x = toUpper(m.y)", "n"},
                                         {"n.x = toUpper(n.y)", std::nullopt},
                                         {"n.x = RAND()", std::nullopt},
                                         {"n.x = [1]", std::nullopt},
                                         {"NOT n.x = 1", std::nullopt},
                                         {"n.x = 1 OR n.y = 2", std::nullopt}}) {
    EXPECT_EQ(planner::conjunct_sole_var(where(c.predicate)), c.var) << c.predicate;
  }
}

}  // namespace
}  // namespace lumora_query::testing
