#pragma once

// Working rows passed from clause to clause one at a time. The clause driver
// chains these for the clauses that need no more than the row in hand (MATCH,
// OPTIONAL MATCH, UNWIND, WITH without grouping, DISTINCT or ORDER BY), so a statement that
// stops early (LIMIT, a row maximum, a failure) never computes the rest.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "exec/run/executor_core.h"

namespace lumora_query::exec {

// The rows each operator of a plan passed on, kept across runs of the plan
// over successive chunks of its input: the intermediate-row maximum counts
// as if the plan had seen the whole input at once. A deque, so that the
// counts already handed out stay put as it grows.
using PlanCounts = std::deque<std::uint64_t>;

// ExecutorCore::stream_plan, counting into `counts` when given. With
// `takeable` (the rows of `input`, which nothing reads after the stream),
// the plan's leaf may move each input row into the last row it makes of it.
RowStreamPtr stream_plan_counted(StatementParts parts, TxnRef txn, const ir::LogicalPlan& plan,
                                 std::span<const Row> input, ExecutionGuard& guard,
                                 std::optional<std::uint64_t> budget, bool lazy, PlanCounts* counts,
                                 std::span<Row> takeable = {});

// Counts the rows of `inner` against the intermediate-row maximum; the first
// failure is final.
RowStreamPtr counted_stream(RowStreamPtr inner, ExecutionGuard& guard);

// The rows, handed out in order; with `guard`, those left when the stream
// is dropped are let go through it.
RowStreamPtr owned_rows_stream(std::vector<Row> rows, ExecutionGuard* guard = nullptr);

// `plan` over the rows of `input`, taken a chunk at a time: a scan reads its
// ids once per chunk, not once per row. `budget` and `lazy` as for stream_plan;
// the plan counts into `counts` when given (kept by a caller that runs it
// again over later rows), else into its own.
// REQUIRES (all streams here): what they borrow outlives them.
RowStreamPtr plan_over_stream(RowStreamPtr input, StatementParts parts, TxnRef txn, const ir::LogicalPlan& plan,
                              ExecutionGuard& guard, std::optional<std::uint64_t> budget, bool lazy,
                              PlanCounts* counts = nullptr);

// The rows of `input` for which `keep` answers true; `keep` may complete the row.
using RowCheck = std::function<Result<bool>(Row&)>;
RowStreamPtr filter_stream(RowStreamPtr input, RowCheck keep);

// OPTIONAL MATCH over the rows of `input`: `plans`, one per comma-separated
// pattern in order, each over the rows of the one before, match as one.
// Each row's matches come as they are pulled, or, when it has none, the row
// once with nulls for `new_vars`. `finish`, when given, completes each match
// and says whether it counts (a named path's WHERE, which needs the path
// built first).
RowStreamPtr optional_stream(RowStreamPtr input, StatementParts parts, TxnRef txn,
                             std::vector<const ir::LogicalPlan*> plans, NameSet new_vars, ExecutionGuard& guard,
                             RowCheck finish = {});

// UNWIND over the rows of `input`. The values of range() are made as they
// are pulled, never as one list.
RowStreamPtr unwind_stream(RowStreamPtr input, ExprEval& eval, TxnRef txn, const ast::UnwindClause& clause,
                           ExecutionGuard& guard);

// WITH without aggregates, DISTINCT or ORDER BY (and with * already
// expanded): each row projected to `names`, its WHERE, then SKIP and LIMIT;
// no input row is pulled past the limit.
RowStreamPtr with_stream(RowStreamPtr input, ExprEval& eval, TxnRef txn, const ast::WithClause& clause,
                         std::vector<std::string> names, ExecutionGuard& guard);

}  // namespace lumora_query::exec
