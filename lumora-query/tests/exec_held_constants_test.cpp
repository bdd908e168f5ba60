// Constant subtrees evaluated once per execution: which subtrees are held,
// statements whose filters hold them (results and errors as every row
// evaluating them would give), and the steps a held value still counts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/expr/held_constants.h"
#include "lumora_graph/graph_store.h"
#include "lumora_query/executor.h"
#include "lumora_query/params.h"
#include "statement_test_support.h"
#include "values/work_meter.h"

namespace lumora_query {
namespace {

using lumora_graph::GraphStore;
using testing_statements::parse;

// The expression of `RETURN <text>`.
ast::ReturnExpr parse_expr(const std::string& text) {
  // The text is parsed as a whole statement, and the first return item of its tail is returned by
  // value, so the expression outlives the local `statement`.
  auto statement = parse("RETURN " + text);
  const auto& ret = std::get<ast::Tail::Return>(std::get<ast::Statement::Match>(statement.node).tail->node);
  return ret.items.front().expr;
}

// The debug forms of the subtrees `expr` holds, in the order found.
std::vector<std::string> held_subtrees(const ast::ReturnExpr& expr) {
  // `find` is asked about nodes of the very tree the holder was built from, so `expr` has to stay
  // in place until the walk ends.
  exec::HeldConstants held(expr);
  std::vector<std::string> out;
  // Every node of the tree is asked, so a held one is found wherever it is.
  const auto visit = [&](const ast::ReturnExpr& node, auto&& self) -> void {
    // A node is recorded before its children, and the children of a held node are still visited. A
    // subtree held inside a held one would therefore show up as an extra entry, which is how the
    // exact comparison proves that only the largest is held.
    if (held.find(node) != nullptr) out.push_back(ast::debug_text(node));
    std::visit(
        [&](const auto& n) {
          using T = std::decay_t<decltype(n)>;
          // Matches any node kind with two operands, whatever its type. A kind that fits none of
          // these branches is asked about itself but not descended into, so a new case with a
          // constant below such a node needs its own branch.
          if constexpr (requires { n.lhs; n.rhs; }) {
            self(*n.lhs, self);
            self(*n.rhs, self);
          } else if constexpr (std::is_same_v<T, ast::ReturnExpr::Call>) {
            for (const auto& arg : n.args) self(arg, self);
          } else if constexpr (std::is_same_v<T, ast::ReturnExpr::ListComp>) {
            self(*n.source, self);
            if (n.where_clause) self(**n.where_clause, self);
          } else if constexpr (std::is_same_v<T, ast::ReturnExpr::In>) {
            self(*n.element, self);
            self(*n.list, self);
          }
        },
        node.node);
  };
  // The lambda takes itself as an argument because it cannot name itself in its own body.
  visit(expr, visit);
  return out;
}

TEST(HeldConstants, HoldsTheLargestSubtreesThatDependOnNothingButLiteralsAndNoClockOrRandom) {
  struct Case {
    const char* expr;
    std::vector<std::string> held;  // debug forms of the held subtrees
  };
  // Expected forms come from the same parser and printer as the results, so the cases do not
  // depend on how a debug form is spelled.
  const std::string date_2015 = ast::debug_text(parse_expr("date('2015-01-01')"));
  const std::string ten_plus_two = ast::debug_text(parse_expr("10 + 2"));
  // A call that reads the clock is not held even when its arguments are constant: `date({timezone:
  // 'UTC'})` gives up only its map. When both sides are constant, the whole comparison is the
  // single entry.
  const Case cases[] = {
      {"n.d >= date('2015-01-01')", {date_2015}},
      {"n.pages > 10 + 2", {ten_plus_two}},
      {"date('2015-01-01') < date('2016-01-01')", {ast::debug_text(parse_expr("date('2015-01-01') < date('2016-01-01')"))}},
      {"1", {}},  // a literal is cheap already
      {"n.x + 1", {}},
      {"rand() < 0.5", {}},
      {"date() > date('2015-01-01')", {date_2015}},
      {"datetime.realtime() > datetime('2015-01-01T00:00Z')",
       {ast::debug_text(parse_expr("datetime('2015-01-01T00:00Z')"))}},
      {"date({timezone: 'UTC'}) = date('2015-01-01')",
       {ast::debug_text(parse_expr("{timezone: 'UTC'}")), date_2015}},
      {"toLower('X') = n.s", {ast::debug_text(parse_expr("toLower('X')"))}},
      {"[x IN range(1, 3) WHERE x > 10 + 2]",
       {ast::debug_text(parse_expr("range(1, 3)")), ten_plus_two}},
      {"n.year IN [2019, 2020]", {ast::debug_text(parse_expr("[2019, 2020]"))}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(held_subtrees(parse_expr(c.expr)), c.held) << c.expr;
  }
}

TEST(HeldConstants, TheMeterCountsEveryStepAcrossPolls) {
  UnlimitedMeter meter;
  EXPECT_EQ(meter.counted(), 0u);
  ASSERT_TRUE(meter.step(3));
  ASSERT_TRUE(meter.poll_now());
  // One call worth two poll intervals, to show that crossing the interval does not reset the
  // count. `poll_now` adds nothing, so the total is 3 + 2 * kStepsPerPoll + 1.
  ASSERT_TRUE(meter.step(2 * WorkMeter::kStepsPerPoll));
  ASSERT_TRUE(meter.step());
  EXPECT_EQ(meter.counted(), 4 + 2 * WorkMeter::kStepsPerPoll);
}

// Gives each test its own freshly filled in-memory store and runs statements through parsing,
// parameter substitution and execution, in that order.
class HeldConstantStatements : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store must be in `store_` before the CREATE below, since `run` dereferences it.
    auto store = GraphStore::open_memory();
    ASSERT_TRUE(store.has_value()) << store.error().message();
    store_.emplace(std::move(*store));
    // 200 nodes: every tenth published in 2015, the others in 2010.
    ASSERT_TRUE(run("UNWIND range(0, 199) AS i CREATE (:L {id: i, pages: i % 20, "
                    "d: CASE WHEN i % 10 = 0 THEN date('2015-06-01') ELSE date('2010-06-01') END})",
                    ExecutionOptions{}));
  }

  std::expected<QueryResult, QueryError> run(const std::string& text, const ExecutionOptions& options,
                                             const ParamMap& params = {}) {
    auto statement = parse(text);
    // Substitution changes `statement` in place. The executor is never given `params`, so this has
    // to come first.
    if (auto substituted = substitute_params(statement, params); !substituted) {
      return std::unexpected(substituted.error());
    }
    Executor executor(*store_);
    return executor.execute_with_options(statement, options);
  }

  // The one value's debug form, or the error's text.
  std::string answer(const std::string& text, const ParamMap& params = {}) {
    auto result = run(text, ExecutionOptions{}, params);
    // Errors and values share one string, so a case can expect either. On success the statement
    // must return at least one row, or `at(0)` throws.
    if (!result) return result.error().message();
    return result->rows.at(0).at(0).debug_text();
  }

  std::optional<GraphStore> store_;
};

TEST_F(HeldConstantStatements, FiltersGiveWhatEveryRowEvaluatingTheConstantGives) {
  struct Case {
    const char* statement;
    std::string expected;
  };
  // The error of the bare call is the reference for the filters below. The check that it mentions
  // "date" also rules out an empty string, which `find` would match in any answer.
  const std::string bad_date = answer("RETURN date('x')");
  ASSERT_NE(bad_date.find("date"), std::string::npos) << bad_date;
  // The 20 nodes dated 2015 have `pages` 0 or 10, so `> 12` passes none and `>= 10` passes the ten
  // with id % 20 = 10. The list comprehension gives [2, 3], whose size matches only id 2. `false
  // AND` does not spare the right side: over the nodes of L the bad date still fails, while the
  // label without nodes never evaluates it.
  const Case cases[] = {
      {"MATCH (n:L) WHERE n.d >= date('2015-01-01') AND n.pages > 10 + 2 RETURN count(*)", "Int(0)"},
      {"MATCH (n:L) WHERE n.d >= date('2015-01-01') AND n.pages >= 10 - 0 RETURN count(*)", "Int(10)"},
      {"MATCH (n:L) WHERE NOT (n.d < date('2015-01-01')) RETURN count(*)", "Int(20)"},
      {"MATCH (n:L) WHERE n.id IN [2019, 5, 7] RETURN count(*)", "Int(2)"},
      {"MATCH (n:L) WHERE n.id < CASE WHEN 1 > 0 THEN 5 ELSE 10 END RETURN count(*)", "Int(5)"},
      {"MATCH (n:L) WHERE size([x IN range(1, 3) WHERE x > 1 + 0]) = n.id RETURN count(*)", "Int(1)"},
      // A failing constant fails at the first row that evaluates it, and only then.
      {"MATCH (n:Missing) WHERE false AND date('x') > n.d RETURN count(*)", "Int(0)"},
      {"MATCH (n:L) WHERE false AND date('x') > n.d RETURN count(*)", bad_date},
      {"MATCH (n:L) WHERE n.id > 1000 AND n.d > date('x') RETURN count(*)", bad_date},
      {"MATCH (n:L) WHERE n.pages > 1 / 0 RETURN count(*)", "division by zero"},
  };
  for (const Case& c : cases) {
    const std::string got = answer(c.statement);
    // A substring is enough for error texts, and the closing parenthesis keeps "Int(1)" from
    // matching "Int(10)".
    EXPECT_NE(got.find(c.expected), std::string::npos) << c.statement << ": " << got;
  }
}

TEST_F(HeldConstantStatements, ParametersAndRandomAreTakenAsEachRowWouldTakeThem) {
  ParamMap params;
  params.emplace("ids", lumora_graph::PropertyValue(lumora_graph::PropertyList{
                            lumora_graph::PropertyValue(std::int64_t{3}), lumora_graph::PropertyValue(std::int64_t{4})}));
  params.emplace("name", lumora_graph::PropertyValue(std::string("L")));
  EXPECT_NE(answer("MATCH (n:L) WHERE n.id IN $ids RETURN count(*)", params).find("Int(2)"), std::string::npos);
  // The parameter comparison is true for every row, so the count of 7 comes from ids 0 to 6 alone.
  EXPECT_NE(answer("MATCH (n:L) WHERE toLower($name) = 'l' AND n.id < 7 RETURN count(*)", params).find("Int(7)"),
            std::string::npos);
  // rand() is drawn per row: of 200 rows some pass and some do not.
  auto result = run("MATCH (n:L) WHERE rand() < 0.5 RETURN count(*) AS c", ExecutionOptions{});
  ASSERT_TRUE(result) << result.error().message();
  const std::int64_t passed = *result->rows.at(0).at(0).stored()->get_if<std::int64_t>();
  // A single draw shared by all rows would pass either 0 or 200 of them, so both bounds are
  // needed.
  EXPECT_GT(passed, 0);
  EXPECT_LT(passed, 200);
}

TEST_F(HeldConstantStatements, AHeldValueCountsTheStepsItsEvaluationCounted) {
  // range(1, 2000) weighs 2000 steps: counted again for each of the 200
  // rows, the meter polls at least once per row.
  int asked = 0;
  ExecutionOptions options;
  // Returning false lets the statement run on; the callback only counts the polls. It captures
  // `asked` by reference, so it must not outlive this test body.
  options.interrupted = [&asked] {
    ++asked;
    return false;
  };
  auto result = run("MATCH (n:L) WHERE size(range(1, 2000)) > n.id RETURN count(*)", options);
  ASSERT_TRUE(result) << result.error().message();
  // Steps counted for a single evaluation would give about 2000 from the range, against 200 * 2000
  // = 400000 when each row counts them. It is a lower bound because other work may poll too.
  EXPECT_GE(asked, 200);
}

}  // namespace
}  // namespace lumora_query
