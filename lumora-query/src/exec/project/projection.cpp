// WITH and RETURN projection: column names, item evaluation, the WITH
// clause's WHERE, paging and the carry of bound names. Grouping, ordering and
// DISTINCT are in grouping.h and projection_order.h.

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

std::vector<std::string> output_names(std::span<const ast::ReturnItem> items) {
  std::vector<std::string> names;
  names.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) names.push_back(check::item_output_name(i, items[i]));
  return names;
}

}  // namespace

Result<QueryResult> ExecutorCore::materialize_return(TxnRef txn, std::span<const ast::ReturnItem> items,
                                                     const std::vector<Row>& rows, bool distinct, bool final_rows,
                                                     ExecutionGuard& guard) {
  QueryResult result;
  result.columns = output_names(items);
  if (any_aggregate(items)) {
    auto grouped = aggregate_return_rows(*this, txn, items, rows, guard);
    if (!grouped) return std::unexpected(std::move(grouped.error()));
    result.rows = std::move(*grouped);
  } else {
    result.rows.reserve(rows.size());
    for (const Row& row : rows) {
      // Returned rows are counted as they are made: a runaway result fails
      // at the first row over the maximum, before the rest is built.
      if (final_rows && !distinct) {
        if (auto ok = guard.check_result_rows(result.rows.size() + 1); !ok) return std::unexpected(std::move(ok.error()));
      }
      std::vector<Value> values;
      values.reserve(items.size());
      for (const auto& item : items) {
        auto value = eval_return_expr(txn, item.expr, row, guard);
        if (!value) return std::unexpected(std::move(value.error()));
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

Result<std::vector<Row>> ExecutorCore::apply_with_or_carry(TxnRef txn, const ast::WithClause* with,
                                                           std::vector<Row> rows, const NameSet& new_names,
                                                           NameSet& bound, ExecutionGuard& guard) {
  if (with == nullptr) {
    bound.insert(new_names.begin(), new_names.end());
    return rows;
  }
  // WITH *: every visible name (sorted), then the clause's own items.
  std::optional<ast::WithClause> expanded;
  if (with->star) {
    expanded = *with;
    expanded->items = check::with_items(*with, bound, new_names);
  }
  const ast::WithClause& clause = expanded ? *expanded : *with;
  const std::vector<std::string> names = output_names(clause.items);

  auto counts = resolve_skip_limit(txn, clause, guard);
  if (!counts) return std::unexpected(std::move(counts.error()));

  const bool aggregating = any_aggregate(clause.items);
  std::vector<Row> projected;
  if (clause.order_by && aggregating) {
    RowFilter where;
    if (clause.where_clause) {
      where = [&](const Row& row) -> Result<bool> {
        auto keep = eval_with_expr(txn, *clause.where_clause, row, guard);
        if (!keep) return std::unexpected(std::move(keep.error()));
        return *keep == true;
      };
    }
    auto done = materialize_aggregating_with_with_order(*this, txn, clause.items, rows, *clause.order_by, where,
                                                        clause.distinct, counts->skip, counts->limit, guard);
    if (!done) return done;
    projected = std::move(*done);
  } else {
    // Ordering may read earlier variables: each projected row keeps the row it came from.
    const bool keep_incoming = clause.order_by && !clause.distinct;
    std::vector<Row> incoming;
    if (aggregating) {
      auto groups = validated_grouped_rows(*this, txn, clause.items, rows, guard);
      if (!groups) return std::unexpected(std::move(groups.error()));
      const Row blank;  // the rows are copies of it, so that they share one name list
      for (auto& group : *groups) {
        Row row = blank;
        for (std::size_t i = 0; i < group.size() && i < names.size(); ++i) row.insert_or_assign(names[i], std::move(group[i]));
        projected.push_back(std::move(row));
      }
      if (clause.where_clause) {
        std::vector<Row> kept;
        for (Row& row : projected) {
          auto keep = eval_with_expr(txn, *clause.where_clause, row, guard);
          if (!keep) return std::unexpected(std::move(keep.error()));
          if (*keep == true) kept.push_back(std::move(row));
        }
        projected = std::move(kept);
      }
    } else {
      projected.reserve(rows.size());
      const Row blank;  // the rows are copies of it, so that they share one name list
      for (Row& row : rows) {
        if (auto go_on = guard.step(); !go_on) return std::unexpected(std::move(go_on.error()));
        Row out = blank;
        for (std::size_t i = 0; i < clause.items.size(); ++i) {
          auto binding = item_binding(txn, clause.items[i].expr, row, guard);
          if (!binding) return std::unexpected(std::move(binding.error()));
          out.insert_or_assign(names[i], std::move(*binding));
        }
        if (clause.where_clause) {
          // The condition sees the incoming row with the projected names laid over it.
          Row merged = row;
          for (const auto& [name, binding] : out) merged.insert_or_assign(name, binding);
          auto keep = eval_with_expr(txn, *clause.where_clause, merged, guard);
          if (!keep) return std::unexpected(std::move(keep.error()));
          if (*keep != true) continue;
        }
        projected.push_back(std::move(out));
        if (keep_incoming) incoming.push_back(std::move(row));
      }
    }
    if (clause.distinct) {
      auto unique = dedup_binding_rows(clause.items, std::move(projected), guard);
      if (!unique) return unique;
      projected = std::move(*unique);
    }
    if (clause.order_by) {
      const bool paired = keep_incoming && !aggregating;
      auto ordered = apply_order_by_bindings(*this, txn, std::move(projected), paired ? &incoming : nullptr,
                                             clause.items, *clause.order_by, counts->skip, counts->limit);
      if (!ordered) return ordered;
      projected = std::move(*ordered);
    } else {
      page_rows(projected, counts->skip, counts->limit);
    }
  }
  bound = NameSet(names.begin(), names.end());
  return projected;
}

}  // namespace lumora_query::exec
