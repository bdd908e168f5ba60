#pragma once

// The two-hop count shortcut: a MATCH part planned as one or two single-type
// expansions from a scan, directly followed by a WITH that groups on one end
// node and counts paths (optionally collecting a property of the middle
// node), answered from adjacency lists with one counter per group instead of
// one working row per path. When any condition fails the driver runs the
// ordinary path, which gives the same rows.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "exec/executor_core.h"
#include "plan/logical_plan.h"
#include "plan/match_planner.h"

namespace lumora_query::exec {

// What the shortcut needs to know of the statement around the MATCH part.
struct FastCountStatement {
  bool last_clause = false;              // the part is the statement's last clause
  const ast::Tail* tail = nullptr;       // the statement's tail, if any
  const ast::OrderBy* order_by = nullptr;  // the statement's ORDER BY, if any
  std::optional<std::uint64_t> skip;     // the statement's evaluated SKIP
  std::optional<std::uint64_t> limit;    // the statement's evaluated LIMIT
};

// The driver's evaluators for roots and root filters the shortcut does not
// read itself; without them such plans run the ordinary path.
struct FastCountHooks {
  std::function<Result<std::vector<Row>>(const ir::LogicalPlan&)> eval_plan;
  std::function<Result<Bool3>(const ast::Expr&, const Row&)> eval_predicate;
};

// The WITH's rows, one per group, and the names they bind.
struct FastCountOutput {
  std::vector<Row> rows;
  planner::NameSet names;
};

// Runs the shortcut when `plan` and the part's WITH have the shapes it
// answers; none means the ordinary path must run.
Result<std::optional<FastCountOutput>> try_fast_expand_expand_count(ExecutorCore& core, TxnRef txn,
                                                                    const ir::LogicalPlan& plan,
                                                                    const ast::QueryPart& part,
                                                                    const std::vector<Row>& rows,
                                                                    const FastCountStatement& statement,
                                                                    const FastCountHooks& hooks,
                                                                    ExecutionGuard& guard);

}  // namespace lumora_query::exec
