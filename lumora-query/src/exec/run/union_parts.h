#pragma once

// UNION and UNION ALL: the parts run one after the other in the statement's
// transaction, each with its own ORDER BY, SKIP and LIMIT; their rows are
// combined and, without ALL, de-duplicated over all parts together.

#include <cstdint>
#include <functional>
#include <optional>

#include "exec/run/executor_core.h"

namespace lumora_query::exec {

// Runs one part as a whole Match statement, given its evaluated SKIP and LIMIT.
using RunUnionPart = std::function<Result<QueryResult>(const ast::Statement::Match& part,
                                                       std::optional<std::uint64_t> skip,
                                                       std::optional<std::uint64_t> limit)>;

// The combined result: the first part's columns, every part's rows in part
// order (distinct without ALL), checked against the result-row maximum.
Result<QueryResult> materialize_union(ExprEval& eval, TxnRef txn, const ast::Statement::Union& statement,
                                      ExecutionGuard& guard, const RunUnionPart& run_part);

}  // namespace lumora_query::exec
