#pragma once

// The patterns run for an expression (pattern predicates, EXISTS { pattern },
// pattern comprehensions): how each is planned, and where a statement's
// expressions and operators hold them together with the names bound on the
// rows they run for. The executor plans every such pattern through
// plan_expression_pattern and EXPLAIN draws what it returns for the names it
// finds here, so both choose alike.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumora_query/ast.h"
#include "plan/logical_plan.h"
#include "plan/match_part.h"
#include "plan/match_planner.h"
#include "plan/statistics.h"

namespace lumora_query::planner {

// The plan of a pattern run for an expression; `named` is the pattern with
// its elements named, for a comprehension that builds a path.
struct ExpressionPatternPlan {
  ir::LogicalPlan plan;
  std::optional<NamedPattern> named;
  bool first_match = false;  // FirstMatchExpand runs the plan (see first_match_expand)
};

// Plans `pattern` with its WHERE (null: none) for rows binding `bound`,
// with the operator variants a run in `mode` may take. `names_path`: the
// matches build a path, so every element gets a name. `exists`: only
// whether there is a match is asked (EXISTS, a pattern predicate).
// REQUIRES: `bound` holds no internal ("__...") names.
Planned<ExpressionPatternPlan> plan_expression_pattern(const ast::Pattern& pattern, const ast::Expr* where,
                                                       bool names_path, const NameSet& bound, const RunMode& mode,
                                                       PlanStatistics& stats, bool exists = false);

// One pattern met inside an expression. Borrowed from the tree it was found in.
struct ExpressionPattern {
  std::string_view kind;  // "PatternPredicate", "ExistsPattern" or "PatternComprehension"
  const ast::Pattern* pattern = nullptr;
  const ast::Expr* where = nullptr;
  const std::string* path_var = nullptr;         // a comprehension's path
  const ast::ReturnExpr* projection = nullptr;   // a comprehension's projection, run on each match
  NameSet bound;  // the names bound on the rows it runs for, internal ones left out
};

// Appends the patterns inside an expression, in the order written, each with
// `bound` and the variables of the list comprehensions and quantifiers around
// it. The patterns of an EXISTS subquery belong to its own statement, and
// those inside a pattern's WHERE or a comprehension's projection run on that
// pattern's matches: neither is listed.
void find_expression_patterns(const ast::ReturnExpr& expr, const NameSet& bound, std::vector<ExpressionPattern>& out);
void find_expression_patterns(const ast::Expr& expr, const NameSet& bound, std::vector<ExpressionPattern>& out);
void find_expression_patterns(const ast::WithExpr& expr, const NameSet& bound, std::vector<ExpressionPattern>& out);

// The names the rows of `plan` bind when its input rows bind `bound`.
NameSet plan_bound_names(const ir::LogicalPlan& plan, NameSet bound);

// Appends the patterns inside the expressions the operators of `plan`
// evaluate (filters, seek values, relationship property tests), each with
// the names bound on that operator's input rows: `bound` and what the
// operators below it bind. Leaf first.
void find_plan_patterns(const ir::LogicalPlan& plan, const NameSet& bound, std::vector<ExpressionPattern>& out);

// `names` without the internal ones ("__..."), which never count for planning.
NameSet without_internal(NameSet names);

}  // namespace lumora_query::planner
