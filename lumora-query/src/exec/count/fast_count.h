#pragma once

// Runs the two-hop count shortcut, the ExpandCount operator the planner puts
// in place of a MATCH part and its grouping WITH: paths are counted from
// adjacency lists with one counter per group instead of one working row per
// path, and the rows are the WITH's rows.

#include <vector>

#include "exec/run/executor_core.h"
#include "plan/logical_plan.h"

namespace lumora_query::exec {

// The WITH's rows, one per group, each binding the operator's names.
// REQUIRES: the part's working rows are one empty row (the planner only
// rewrites a first clause with nothing bound before it). Takes the core: a
// root that is no plain scan or seek runs as a plan.
Result<std::vector<Row>> run_expand_count(ExecutorCore& core, TxnRef txn, const ir::ExpandCount& count,
                                          ExecutionGuard& guard);

}  // namespace lumora_query::exec
