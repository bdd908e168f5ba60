/*
 * Answers the grouping, DISTINCT and ORDER BY steps declared in the header by passing a feature
 * name to not_built_yet. The parameters are unnamed because no body reads them, and the functions
 * share no state. No body has a return statement, so not_built_yet must not come back: running off
 * the end of a function that returns a Result is undefined behaviour.
 */
#include "exec/projection_hooks.h"

namespace lumora_query::exec {

Result<std::vector<std::vector<Binding>>> resolve_grouped_rows(ExecutorCore&, TxnRef, std::span<const ast::ReturnItem>,
                                                               const std::vector<Row>&, ExecutionGuard&) {
  not_built_yet("aggregation");
}

Result<std::vector<std::vector<Value>>> dedup_result_rows(std::vector<std::vector<Value>>) {
  not_built_yet("DISTINCT");
}

// An overload apart from the dedup_binding_rows of exec/project/projection_order.h, which takes
// items, rows and a guard; the argument list alone decides which one a call reaches.
Result<std::vector<Row>> dedup_binding_rows(ExecutorCore&, TxnRef, std::span<const ast::ReturnItem>, std::vector<Row>) {
  not_built_yet("DISTINCT");
}

Result<QueryResult> apply_order_by_with_scope(ExecutorCore&, TxnRef, const std::vector<Row>&, QueryResult,
                                              const ast::OrderBy&, std::optional<std::uint64_t>,
                                              std::optional<std::uint64_t>, ExecutionGuard&) {
  not_built_yet("ORDER BY");
}

Result<QueryResult> apply_order_by_columns(QueryResult, const ast::OrderBy&, const std::vector<ast::ReturnItem>*,
                                           std::optional<std::uint64_t>, std::optional<std::uint64_t>) {
  not_built_yet("ORDER BY");
}

// Reported as ORDER BY although the items aggregate too; "aggregation" is named only by
// resolve_grouped_rows.
Result<QueryResult> materialize_aggregating_return_with_order(ExecutorCore&, TxnRef, std::span<const ast::ReturnItem>,
                                                              const std::vector<Row>&, const ast::OrderBy&,
                                                              std::optional<std::uint64_t>,
                                                              std::optional<std::uint64_t>, ExecutionGuard&) {
  not_built_yet("ORDER BY");
}

Result<std::vector<Row>> apply_order_by_bindings(ExecutorCore&, TxnRef, std::vector<Row>, std::optional<std::vector<Row>>,
                                                 const ast::OrderBy&, std::optional<std::uint64_t>,
                                                 std::optional<std::uint64_t>, ExecutionGuard&) {
  not_built_yet("ORDER BY");
}

// As for the aggregating RETURN, the name passed on is ORDER BY, not aggregation.
Result<std::vector<Row>> aggregating_with_ordered(ExecutorCore&, TxnRef, const ast::WithClause&,
                                                  const std::vector<Row>&, std::optional<std::uint64_t>,
                                                  std::optional<std::uint64_t>, ExecutionGuard&) {
  not_built_yet("ORDER BY");
}

}  // namespace lumora_query::exec
