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
Result<QueryResult> grouped_return(ExecutorCore& core, TxnRef txn, std::span<const ast::ReturnItem> items,
                                   const ast::OrderBy* order_by, std::optional<std::uint64_t> skip,
                                   std::optional<std::uint64_t> limit, RowStream& rows, bool by_stored_bytes,
                                   ExecutionGuard& guard);

// The rows of an aggregating WITH (WITH * spelled out in `clause`): one per
// group, then its WHERE, DISTINCT, ORDER BY, SKIP and LIMIT.
Result<std::vector<Row>> grouped_with(ExecutorCore& core, TxnRef txn, const ast::WithClause& clause,
                                      RowStream& rows, bool by_stored_bytes, ExecutionGuard& guard);

// The positions `candidates` (ascending) in ORDER BY order of their keys,
// ties in position order, as a full stable sort gives them, then what SKIP
// and LIMIT let through. With a LIMIT, only the SKIP + LIMIT first are kept
// while the rest pass and only they are sorted. Each comparison is a step.
Result<std::vector<std::size_t>> ordered_page(std::vector<std::size_t> candidates, std::span<const SortKeys> keys,
                                              std::span<const ast::SortDir> dirs, std::optional<std::uint64_t> skip,
                                              std::optional<std::uint64_t> limit, WorkMeter& meter);

}  // namespace lumora_query::exec
