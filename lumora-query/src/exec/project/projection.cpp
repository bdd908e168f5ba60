// WITH and RETURN projection over collected rows: column names, item
// evaluation, the WITH clause's WHERE, paging and the carry of bound names.
// Grouping, ordering and DISTINCT are in grouping.h, grouped_output.h and
// projection_order.h.

#include <algorithm>

#include "check/projection.h"
#include "exec/run/executor_core.h"
#include "exec/project/grouping.h"
#include "exec/project/projection_order.h"

namespace lumora_query::exec {
namespace {

bool any_aggregate(std::span<const ast::ReturnItem> items) {
  return std::ranges::any_of(items, [](const ast::ReturnItem& item) { return check::contains_aggregate(item.expr); });
}

}  // namespace

Result<QueryResult> ExecutorCore::materialize_return(TxnRef txn, std::span<const ast::ReturnItem> items,
                                                     const std::vector<Row>& rows, bool distinct, bool final_rows,
                                                     bool by_stored_bytes, ExecutionGuard& guard) {
  QueryResult result;
  // A stopped statement lets go of what it made: it is freed once the statement has reported.
  auto fail = [&result, &guard](QueryError error) -> Result<QueryResult> {
    guard.let_go(result.rows);
    return std::unexpected(std::move(error));
  };
  result.columns = output_names(items);
  if (any_aggregate(items)) {
    auto grouped = aggregate_return_rows(parts(), txn, items, rows, by_stored_bytes, guard);
    if (!grouped) return std::unexpected(std::move(grouped.error()));
    result.rows = std::move(*grouped);
  } else {
    result.rows.reserve(rows.size());
    for (const Row& row : rows) {
      // Returned rows are counted as they are made: a runaway result fails
      // at the first row over the maximum, before the rest is built.
      if (final_rows && !distinct) {
        if (auto ok = guard.check_result_rows(result.rows.size() + 1); !ok) return fail(std::move(ok.error()));
      }
      std::vector<Value> values;
      values.reserve(items.size());
      for (const auto& item : items) {
        auto value = eval_.eval_return_expr(txn, item.expr, row, guard);
        if (!value) return fail(std::move(value.error()));
        values.push_back(std::move(*value));
      }
      result.rows.push_back(std::move(values));
    }
  }
  if (distinct) {
    auto unique = dedup_rows(std::move(result.rows), guard);
    if (!unique) return std::unexpected(std::move(unique.error()));
    result.rows = std::move(*unique);
  }
  return result;
}

namespace {

// WITH * spelled out: every visible name (sorted), then the clause's own
// items; none for any other WITH.
std::optional<ast::WithClause> star_expanded(const ast::WithClause& with, const NameSet& bound,
                                             const NameSet& new_names) {
  if (!with.star) return std::nullopt;
  std::optional<ast::WithClause> expanded = with;
  expanded->items = check::with_items(with, bound, new_names);
  return expanded;
}

// Each row of a WITH without aggregates projected, then its WHERE. With
// `incoming`, each kept row's source row goes there too: ordering may read
// earlier variables.
Result<void> project_with_rows(ExprEval& eval, TxnRef txn, const ast::WithClause& clause,
                               const std::vector<std::string>& names, std::vector<Row>& rows,
                               std::vector<Row>& projected, std::vector<Row>* incoming, ExecutionGuard& guard) {
  projected.reserve(rows.size());
  const Row blank;  // the rows are copies of it, so that they share one name list
  for (Row& row : rows) {
    if (auto go_on = guard.step(); !go_on) return go_on;
    Row out = blank;
    for (std::size_t i = 0; i < clause.items.size(); ++i) {
      auto binding = eval.item_binding(txn, clause.items[i].expr, row, guard);
      if (!binding) return std::unexpected(std::move(binding.error()));
      out.insert_or_assign(names[i], std::move(*binding));
    }
    if (clause.where_clause) {
      // The condition sees the incoming row with the projected names laid over it.
      Row merged = row;
      for (const auto& [name, binding] : out) merged.insert_or_assign(name, binding);
      auto keep = eval.eval_with_expr(txn, *clause.where_clause, merged, guard);
      if (!keep) return std::unexpected(std::move(keep.error()));
      if (*keep != true) continue;
    }
    projected.push_back(std::move(out));
    if (incoming != nullptr) incoming->push_back(std::move(row));
  }
  return {};
}

// A WITH without aggregates: its rows projected, made distinct, then
// ordered or paged. What it made is let go through `guard` when it fails.
Result<std::vector<Row>> project_with(ExprEval& eval, ReadCaches& reads, TxnRef txn, const ast::WithClause& clause,
                                      const std::vector<std::string>& names, std::vector<Row>& rows,
                                      std::optional<std::uint64_t> skip, std::optional<std::uint64_t> limit,
                                      ExecutionGuard& guard) {
  const bool paired = clause.order_by && !clause.distinct;
  std::vector<Row> projected;
  std::vector<Row> incoming;
  // A stopped statement lets go of what it made: it is freed once the statement has reported.
  auto fail = [&](QueryError error) -> Result<std::vector<Row>> {
    guard.let_go(projected);
    guard.let_go(incoming);
    return std::unexpected(std::move(error));
  };
  auto made = project_with_rows(eval, txn, clause, names, rows, projected, paired ? &incoming : nullptr, guard);
  if (!made) return fail(std::move(made.error()));
  if (clause.distinct) {
    auto unique = dedup_binding_rows(clause.items, std::move(projected), guard);
    if (!unique) return unique;
    projected = std::move(*unique);
  }
  if (!clause.order_by) {
    page_rows(projected, skip, limit);
    return projected;
  }
  auto ordered = apply_order_by_bindings(eval, reads, txn, std::move(projected), paired ? &incoming : nullptr,
                                         clause.items, *clause.order_by, skip, limit, guard);
  if (!ordered) return fail(std::move(ordered.error()));
  return ordered;
}

}  // namespace

Result<std::vector<Row>> ExecutorCore::apply_with_or_carry(TxnRef txn, const ast::WithClause* with,
                                                           std::vector<Row> rows, const NameSet& new_names,
                                                           NameSet& bound, ExecutionGuard& guard) {
  if (with == nullptr) {
    bound.insert(new_names.begin(), new_names.end());
    return rows;
  }
  const std::optional<ast::WithClause> expanded = star_expanded(*with, bound, new_names);
  const ast::WithClause& clause = expanded ? *expanded : *with;
  // Aggregating WITHs fold their rows as they stream (grouped_with).
  if (any_aggregate(clause.items)) projection_invariant_broken("an aggregating WITH over collected rows");
  const std::vector<std::string> names = output_names(clause.items);

  auto counts = eval_.resolve_skip_limit(txn, clause, guard);
  if (!counts) return std::unexpected(std::move(counts.error()));
  auto projected = project_with(eval_, reads_, txn, clause, names, rows, counts->skip, counts->limit, guard);
  guard.let_go(rows);
  if (projected) bound = NameSet(names.begin(), names.end());
  return projected;
}

}  // namespace lumora_query::exec
