// UNWIND: one row per list element, elements keeping their identity (a node
// stays a node binding, so later property reads go to the store).

#include <fmt/format.h>

#include "exec/write_clauses.h"

namespace lumora_query::exec {

Result<std::vector<Row>> unwind_rows(ExecutorCore& core, TxnRef txn, const ast::UnwindClause& clause,
                                     const std::vector<Row>& rows, ExecutionGuard& guard) {
  std::vector<Row> out;
  for (const Row& row : rows) {
    auto source = core.eval_return_expr(txn, clause.source.expr, row, guard);
    if (!source) return std::unexpected(std::move(source.error()));
    if (source->is_null()) continue;
    // A stored list reads as the list it holds.
    if (const auto* stored = source->stored(); stored && stored->is<lumora_graph::PropertyList>()) {
      source = lift(*stored);
    }
    const auto* list = source->get_if<ValueList>();
    if (list == nullptr) {
      return std::unexpected(
          QueryError::type(fmt::format("UNWIND needs a list, got {}", source->debug_text())));
    }
    const std::uint64_t weight = row_weight(row);  // each element copies the row
    for (const Value& element : *list) {
      if (auto go_on = guard.step_push(out, weight); !go_on) return std::unexpected(std::move(go_on.error()));
      Row copy = row;
      copy.insert_or_assign(clause.var, value_to_binding_restore(element));
      out.push_back(std::move(copy));
    }
  }
  return out;
}

}  // namespace lumora_query::exec
