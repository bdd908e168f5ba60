#pragma once

// The MATCH planner: turns one linear pattern and its WHERE into a LogicalPlan.
// It reads only the pattern, the predicate and the names already bound in the
// incoming row; statistics and indexes are the cost model's (cost_model.h).

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lumora_query/ast.h"
#include "plan/logical_plan.h"
#include "plan/statistics.h"

namespace lumora_query::planner {

// Variable names; ordered by bytes, so listings of them are deterministic.
using NameSet = std::set<std::string, std::less<>>;

// The planner's state for one MATCH clause, shared by its comma-separated
// patterns: relationship uniqueness spans the clause, and the counter keeps
// generated names ("__anon0", "__anon1", ...) unique within it.
struct MatchClauseScope {
  std::vector<std::string> edge_vars;      // names of single relationships planned so far
  std::vector<std::vector<std::string>> edge_types;  // each one's types, as written (none: any)
  std::vector<std::string> edge_set_vars;  // relationship-list names of variable-length hops
  NameSet rel_vars;                        // relationship variables the user wrote, not bound before
  std::uint64_t anon_counter = 0;
};

// Whether `name` counts as bound in the incoming row. Internal names ("__...")
// never do: an inner pattern's own generated names must not be taken for the
// outer row's ones.
bool is_bound(const NameSet& bound, std::string_view name);

// Plans `pattern` in a fresh scope.
Planned<ir::LogicalPlan> build_match_plan(const ast::Pattern& pattern, const std::optional<ast::Expr>& where_clause,
                                          const NameSet& bound);

// Plans `pattern` in the caller's scope, which it updates on success. Fails
// (Semantic) when a relationship variable is used twice in the clause.
Planned<ir::LogicalPlan> build_match_plan_scoped(const ast::Pattern& pattern,
                                                 const std::optional<ast::Expr>& where_clause, const NameSet& bound,
                                                 MatchClauseScope& scope);

// Every variable written in the pattern (nodes, relationships, relationship
// lists); generated names are not included.
NameSet pattern_all_vars(const ast::Pattern& pattern);

// pattern_all_vars without the names in `bound`.
NameSet pattern_new_vars(const ast::Pattern& pattern, const NameSet& bound);

// Appends copies of the conjuncts of `expr`, splitting And left first.
void push_conjuncts(const ast::Expr& expr, std::vector<ast::Expr>& out);

// Joins conjuncts into one predicate: c1, c2, c3 give And(c2, And(c1, c3));
// none for an empty list.
std::optional<ast::Expr> rebuild_and(std::vector<ast::Expr> conjuncts);

// The one variable a conjunct is about, when there is one.
std::optional<std::string> conjunct_sole_var(const ast::Expr& conjunct);

// Whether `expr` may depend on the variable `name` (rand() always may).
bool return_expr_references_var(const ast::ReturnExpr& expr, std::string_view name);

// The names `expr` reads from its row (check::collect_mentions); none when it
// calls rand(), whose value is not the row's alone.
std::optional<NameSet> row_names(const ast::ReturnExpr& expr);
std::optional<NameSet> row_names(const ast::Expr& expr);

// A conjunct `var.prop = key`, the key on either side of `=` and not reading
// `var`: what an index on the property may seek by.
struct PropEquality {
  std::string prop;
  ast::ReturnExpr key;
};
std::optional<PropEquality> prop_equality(const ast::Expr& conjunct, std::string_view var);

// Whether every name in `names` counts as bound (is_bound).
bool all_bound(const NameSet& bound, const NameSet& names);

// Wraps `plan` in a Filter per label of `node` (the first skipped when asked),
// then one per inline property; the last one outermost.
ir::LogicalPlan wrap_labels_and_props(ir::LogicalPlan plan, std::string_view var, const ast::NodePattern& node,
                                      bool skip_first_label);

// The test of one inline property: Compare for a literal, GeneralCompare otherwise.
ast::Expr pattern_prop_predicate(std::string_view var, std::string_view key, const ast::ReturnExpr& value);

}  // namespace lumora_query::planner
