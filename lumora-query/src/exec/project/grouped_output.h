#pragma once

// An aggregating RETURN or WITH fed by a row stream: each row is folded into
// its group as it is pulled and dropped, so no working row is held. Then the
// groups are ordered by their ORDER BY keys alone, SKIP and LIMIT keep a
// page of them, and only those groups' items are made.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "exec/project/ordering.h"
#include "exec/run/executor_core.h"

namespace lumora_query::exec {

// The result of a RETURN of `items` without DISTINCT, some of which
// aggregate; `order_by` may be null. ORDER BY entries that are no item are
// hidden extra items (one without aggregate groups further).
Result<QueryResult> grouped_return(StatementParts parts, TxnRef txn, std::span<const ast::ReturnItem> items,
                                   const ast::OrderBy* order_by, std::optional<std::uint64_t> skip,
                                   std::optional<std::uint64_t> limit, RowStream& rows, bool by_stored_bytes,
                                   ExecutionGuard& guard);

// The rows of an aggregating WITH (WITH * spelled out in `clause`): one per
// group, then its WHERE, DISTINCT, ORDER BY, SKIP and LIMIT.
Result<std::vector<Row>> grouped_with(StatementParts parts, TxnRef txn, const ast::WithClause& clause,
                                      RowStream& rows, bool by_stored_bytes, ExecutionGuard& guard);

}  // namespace lumora_query::exec
