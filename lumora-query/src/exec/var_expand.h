#pragma once

// Variable-length hops of a MATCH plan, as the row pipeline calls them once
// per input row.

#include <optional>
#include <vector>

#include "exec/executor_core.h"
#include "plan/logical_plan.h"

namespace lumora_query::exec {

// Every row that a VarExpand operator produces for one input row, in walk
// order, or the first failure. With a path segment variable the row binds it
// to the trail as a Path binding without the start node (relationship, node,
// relationship, node, ...; empty for a zero-length walk): named paths append it.
Result<std::vector<Row>> expand_variable_row(ExecutorCore& core, TxnRef txn, const Row& row,
                                             const ir::VarExpand& op, ExecutionGuard& guard);

// The input row when its already bound relationship list matches the hop
// (none when it does not), or a failure.
Result<std::optional<Row>> match_bound_rel_list_row(ExecutorCore& core, TxnRef txn, const Row& row,
                                                    const ir::MatchRelList& op, ExecutionGuard& guard);

}  // namespace lumora_query::exec
