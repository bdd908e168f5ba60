#pragma once

// EXPLAIN: a statement as lines of text, clause by clause, with the plan of
// every MATCH part drawn as an indented operator list, and under each clause
// the plan of every pattern its expressions run. Each part is planned by
// plan_match_part and each such pattern by plan_expression_pattern, the
// functions the executor runs them with, on the same statistics and with the
// names bound where they run; nothing runs.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lumora_query/ast.h"
#include "plan/logical_plan.h"
#include "plan/match_part.h"
#include "plan/statistics.h"

namespace lumora_query::explain {

using planner::Planned;

// A statement's SKIP or LIMIT as a count, the way the executor resolves it;
// none when it does not resolve (such a statement fails before anything runs).
using CountResolver = std::function<std::optional<std::uint64_t>(const ast::ReturnExpr&)>;

using planner::literal_count;

// The EXPLAIN lines of `statement` (the statement under EXPLAIN). With
// `plans`, the plan of every MATCH part drawn is appended to it, in the order
// the parts would run; with `inner_plans`, that of every pattern run for an
// expression, in the order drawn.
Planned<std::vector<std::string>> explain_statement(const ast::Statement& statement, planner::PlanStatistics& stats,
                                                    const CountResolver& count = literal_count,
                                                    std::vector<planner::PartPlan>* plans = nullptr,
                                                    const planner::RunMode& mode = {},
                                                    std::vector<ir::LogicalPlan>* inner_plans = nullptr);

// Appends one line per operator, outermost first, two spaces per depth level.
void format_plan(const ir::LogicalPlan& plan, std::size_t depth, std::vector<std::string>& lines);

std::string format_expr(const ast::Expr& expr);

// A float in plain positional notation, the fewest digits that read back,
// no fraction when whole: 3.0 gives "3", 0.5 "0.5".
std::string format_float(double value);

}  // namespace lumora_query::explain
