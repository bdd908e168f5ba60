#pragma once

// What a WITH or RETURN projection may contain and what its columns are
// called. The checker uses all of it; the executor and EXPLAIN use the naming,
// star, search and validation helpers, so grouping, ordering and column names
// agree everywhere.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "check/kind.h"
#include "lumora_query/ast.h"

namespace lumora_query::check {

// The name of an unaliased item at `index`: "n", "n.name", "toUpper(...)",
// "count(*)", "case{index}", or "col{index}" for everything else.
std::string default_column_name(const ast::ReturnExpr& expr, std::size_t index);

// The alias when present, else default_column_name.
std::string item_output_name(std::size_t index, const ast::ReturnItem& item);

// One bare-variable item per name, sorted by name in byte order.
std::vector<ast::ReturnItem> star_items(std::vector<std::string> names);

// The items of WITH *: every variable in scope, by name; none for an empty scope.
std::vector<ast::ReturnItem> with_star_items(const Scope& scope);

// The items a WITH projects: for WITH *, one per visible name first (sorted,
// each once; `visible` may repeat names), then the clause's own.
std::vector<ast::ReturnItem> with_items(const ast::WithClause& with, std::vector<std::string> visible);
// The same, the visible names being the ones bound before the clause's
// MATCH part and the ones it adds.
template <class Bound, class Added>
std::vector<ast::ReturnItem> with_items(const ast::WithClause& with, const Bound& bound, const Added& added) {
  std::vector<std::string> visible;
  if (with.star) {
    visible.assign(bound.begin(), bound.end());
    visible.insert(visible.end(), added.begin(), added.end());
  }
  return with_items(with, std::move(visible));
}

// The items of RETURN *; an empty scope fails.
Checked<std::vector<ast::ReturnItem>> return_star_items(const Scope& scope);

// count(*) or an aggregate call anywhere outside variables, literals, label
// tests, patterns, pattern comprehensions, EXISTS and comprehension filters.
bool contains_aggregate(const ast::ReturnExpr& expr);

// A rand() call (any letter case) within the same search, aggregate
// arguments included.
bool contains_rand_call(const ast::ReturnExpr& expr);

// Appends every count(*) and aggregate call, pre-order and left to right,
// without descending into them. The pointers stay valid while `expr` lives.
void collect_agg_nodes(const ast::ReturnExpr& expr, std::vector<const ast::ReturnExpr*>& out);

// The item's expression equals `leaf`, or `leaf` is a bare variable named
// like the item's output name.
bool item_matches_leaf(const ast::ReturnExpr& leaf, std::size_t index, const ast::ReturnItem& item);

// Checks one expression of an aggregating projection against its items:
// grouping keys, aggregate argument counts, nested aggregates, rand() inside
// aggregates, aggregates inside comprehension projections.
Checked<void> validate_composed_expr(const ast::ReturnExpr& expr, std::span<const ast::ReturnItem> items);

// validate_composed_expr, then every aggregate of `expr` must match an item.
Checked<void> validate_order_by_composed_expr(const ast::ReturnExpr& expr, std::span<const ast::ReturnItem> items);

// The ORDER BY of an aggregating projection: entries matching an item pass;
// the others are checked as composed expressions, and one without an
// aggregate may not tell apart rows of one group (it would become an extra
// grouping key). `scope` is the scope the projection reads.
Checked<void> validate_aggregating_order_by(const ast::OrderBy& order_by, std::span<const ast::ReturnItem> items,
                                            const Scope& scope);

// The ORDER BY of a projection that does not aggregate, checked in `scope`:
// no aggregate, and every expression infers. `distinct_items`, when not empty,
// are the items of a DISTINCT projection: entries repeating one pass as they are.
// `clause` is "WITH" or "RETURN".
Checked<void> validate_plain_order_by(const ast::OrderBy& order_by, const Scope& scope,
                                      std::span<const ast::ReturnItem> distinct_items, std::string_view clause);

// Checks a WITH clause against the incoming scope; the result is the scope of
// its output names, the only ones the following clauses see.
Checked<Scope> project_with(const ast::WithClause& clause, const Scope& scope);

// Checks RETURN items; the result is the scope of the output columns.
Checked<Scope> project_return(std::span<const ast::ReturnItem> items, const Scope& scope);

}  // namespace lumora_query::check
