// The in-query CALL clause: one procedure call per working row, one row per
// yielded record (or the row itself once without YIELD).

#include "exec/call/procedure_call.h"
#include "exec/write/write_clauses.h"

namespace lumora_query::exec {

Result<std::vector<Row>> call_rows(ExprEval& eval, TxnRef txn, const ast::CallClause& call,
                                   const std::vector<Row>& rows, NameSet& yielded, ExecutionGuard& guard) {
  std::vector<Row> out;
  // A stopped statement lets go of what it made: it is freed once the statement has reported.
  auto fail = [&out, &guard](QueryError error) { return guard.fail_letting_go(out, std::move(error)); };
  for (const Row& row : rows) {
    if (auto ok = guard.step(); !ok) return fail(std::move(ok.error()));
    auto output = call_procedure(eval, txn, call, row, guard);
    if (!output) return fail(std::move(output.error()));
    if (!call.yield_items) {
      out.push_back(row);
      continue;
    }
    const std::vector<std::string> names = call_columns(output->signature, call.yield_items);
    yielded.insert(names.begin(), names.end());
    const auto* items = call.yield_items->as<ast::CallYield::Items>();
    for (const ProcedureRow& record : output->records) {
      auto values = project_call_row(output->signature, record, call.yield_items);
      if (!values) return fail(std::move(values.error()));
      Row extended = row;
      for (std::size_t i = 0; i < values->size() && i < names.size(); ++i) {
        extended.insert_or_assign(names[i], value_to_binding_restore((*values)[i]));
      }
      if (items != nullptr && items->where_clause) {
        auto keep = eval.eval_expr(txn, **items->where_clause, extended, guard);
        if (!keep) return fail(std::move(keep.error()));
        if (!keep->value_or(false)) continue;
      }
      out.push_back(std::move(extended));
      if (auto ok = guard.check_intermediate_rows(out.size()); !ok) return fail(std::move(ok.error()));
    }
  }
  return out;
}

}  // namespace lumora_query::exec
