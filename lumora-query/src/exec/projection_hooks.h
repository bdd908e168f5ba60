#pragma once

// The steps of WITH and RETURN that group, order or de-duplicate rows. The
// projections (projection.cpp) and the statement tail (match_driver.cpp) call
// them at the points where their result is needed.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "exec/executor_core.h"

namespace lumora_query::exec {

// One binding per item for every group of `rows`, groups in first-seen order
// (one group of identity values over no rows when no item is a grouping key).
Result<std::vector<std::vector<Binding>>> resolve_grouped_rows(ExecutorCore& core, TxnRef txn,
                                                               std::span<const ast::ReturnItem> items,
                                                               const std::vector<Row>& rows, ExecutionGuard& guard);

// RETURN DISTINCT: the first occurrence of each result row.
Result<std::vector<std::vector<Value>>> dedup_result_rows(std::vector<std::vector<Value>> rows);

// WITH DISTINCT: the first occurrence of each projected row (keys by item output name).
Result<std::vector<Row>> dedup_binding_rows(ExecutorCore& core, TxnRef txn, std::span<const ast::ReturnItem> items,
                                            std::vector<Row> rows);

// RETURN ... ORDER BY without DISTINCT or aggregates: keys see the columns
// and the working row each result row came from; then SKIP and LIMIT.
Result<QueryResult> apply_order_by_with_scope(ExecutorCore& core, TxnRef txn, const std::vector<Row>& working,
                                              QueryResult projected, const ast::OrderBy& order_by,
                                              std::optional<std::uint64_t> skip, std::optional<std::uint64_t> limit,
                                              ExecutionGuard& guard);

// ORDER BY over result rows alone (after DISTINCT, RETURN * DISTINCT or a
// write tail); `items` are the RETURN's items when it has them. Then SKIP and LIMIT.
Result<QueryResult> apply_order_by_columns(QueryResult result, const ast::OrderBy& order_by,
                                           const std::vector<ast::ReturnItem>* items,
                                           std::optional<std::uint64_t> skip, std::optional<std::uint64_t> limit);

// An aggregating RETURN with ORDER BY, SKIP and LIMIT.
Result<QueryResult> materialize_aggregating_return_with_order(ExecutorCore& core, TxnRef txn,
                                                              std::span<const ast::ReturnItem> items,
                                                              const std::vector<Row>& rows,
                                                              const ast::OrderBy& order_by,
                                                              std::optional<std::uint64_t> skip,
                                                              std::optional<std::uint64_t> limit,
                                                              ExecutionGuard& guard);

// WITH ... ORDER BY over projected rows; `incoming`, when kept, pairs each
// projected row with the row it came from so keys may read earlier variables.
// Then SKIP and LIMIT.
Result<std::vector<Row>> apply_order_by_bindings(ExecutorCore& core, TxnRef txn, std::vector<Row> projected,
                                                 std::optional<std::vector<Row>> incoming,
                                                 const ast::OrderBy& order_by, std::optional<std::uint64_t> skip,
                                                 std::optional<std::uint64_t> limit, ExecutionGuard& guard);

// A WITH whose items aggregate and which has ORDER BY: grouping, WHERE,
// DISTINCT, ordering, SKIP and LIMIT. `with` carries the effective items.
Result<std::vector<Row>> aggregating_with_ordered(ExecutorCore& core, TxnRef txn, const ast::WithClause& with,
                                                  const std::vector<Row>& rows, std::optional<std::uint64_t> skip,
                                                  std::optional<std::uint64_t> limit, ExecutionGuard& guard);

}  // namespace lumora_query::exec
