#pragma once

// EXPLAIN: a statement as lines of text, clause by clause, with the plan of
// every MATCH pattern drawn as an indented operator list. Planning runs the
// same sequence, on the same statistics, as execution; nothing runs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lumora_query/ast.h"
#include "plan/logical_plan.h"
#include "plan/match_planner.h"
#include "plan/statistics.h"

namespace lumora_query::explain {

using planner::Planned;

// The EXPLAIN lines of `statement` (the statement under EXPLAIN).
Planned<std::vector<std::string>> explain_statement(const ast::Statement& statement, planner::PlanStatistics& stats);

// Appends the lines of one clause of a Match statement; updates the names
// bound so far and the clause scope.
Planned<void> explain_clause(const ast::QueryClause& clause, planner::PlanStatistics& stats, planner::NameSet& bound,
                             planner::MatchClauseScope& scope, bool in_multi_pattern_match,
                             std::vector<std::string>& lines);

// Appends the WITH line; `bound` becomes the projected names.
void explain_with_projection(const ast::WithClause& with, const planner::NameSet& new_vars, planner::NameSet& bound,
                             std::vector<std::string>& lines);

std::string explain_call_clause(const ast::CallClause& call);

// Appends one line per operator, outermost first, two spaces per depth level.
void format_plan(const ir::LogicalPlan& plan, std::size_t depth, std::vector<std::string>& lines);

std::string format_expr(const ast::Expr& expr);

// The arrow of a variable-length hop: "-[:T*1..3]->".
std::string rel_arrow_var(ast::RelDirection direction, std::span<const std::string> types, std::uint32_t min_hops,
                          std::optional<std::uint32_t> max_hops);

// A float in plain positional notation, the fewest digits that read back,
// no fraction when whole: 3.0 gives "3", 0.5 "0.5".
std::string format_float(double value);

}  // namespace lumora_query::explain
