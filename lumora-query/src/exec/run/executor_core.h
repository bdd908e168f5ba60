#pragma once

// The executor of one statement at a time, in parts: the statement context
// (counters, clock, guard), the read caches (node, property and adjacency
// reads) and expression evaluation. ExecutorCore holds them and runs what
// needs more: dispatch, the clause driver's entry, a plan over one row, the
// patterns inside expressions (their plans kept in InnerPlans) and projection.
// A function takes only the parts it uses; a plan's streams need no more.
// Single-threaded: one statement on the caller's thread.

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "exec/rows/binding.h"
#include "exec/rows/held_rows.h"
#include "exec/run/execution_guard.h"
#include "exec/rows/node_id_map.h"
#include "exec/read/row_stream.h"
#include "exec/expr/expr_eval.h"
#include "exec/read/inner_plans.h"
#include "exec/read/read_caches.h"
#include "exec/run/statement_context.h"
#include "exec/run/txn_ref.h"
#include "lumora_graph/graph_store.h"
#include "lumora_query/ast.h"
#include "lumora_query/executor.h"
#include "plan/graph_statistics.h"
#include "plan/logical_plan.h"
#include "plan/match_part.h"
#include "plan/match_planner.h"
#include "values/temporal.h"
#include "values/value_cmp.h"

namespace lumora_query::exec {

using value_cmp::Bool3;

// Runs one statement's work, turning an allocation failure into a failure of
// the statement: by then the work has unwound, every row it held is freed and
// its writes are aborted, so the caller may go on.
template <class Run>
auto failing_out_of_memory(Run&& run) -> decltype(run()) {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    return std::unexpected(QueryError::resource_limit("out of memory"));
  }
}


using planner::NameSet;

// The names of a row that an inner pattern (pattern predicate, EXISTS,
// comprehension, MERGE) may start from. Internal names ("__...") never
// count: the inner pattern's own anonymous elements get the same generated
// names and must not be taken for the outer row's.
NameSet inner_bound_names(const Row& row);

// The rows of a stream, at most `most` of them (no more are pulled), or its
// first failure; the rows are counted on `guard` as they are kept, and let
// go through it when the stream fails.
Result<std::vector<Row>> collect_rows(RowStream& stream, std::optional<std::uint64_t> most, ExecutionGuard& guard);

// SKIP, then LIMIT, over a list of rows.
template <class T>
void page_rows(std::vector<T>& rows, std::optional<std::uint64_t> skip, std::optional<std::uint64_t> limit) {
  if (skip && *skip > 0) {
    const auto drop = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(*skip, rows.size()));
    rows.erase(rows.begin(), rows.begin() + drop);
  }
  if (limit && *limit < rows.size()) rows.resize(static_cast<std::size_t>(*limit));
}

// The parts a step takes that evaluates and reads with several of them (a
// plan's streams, SET, DELETE, grouping): the counters and clock, the read
// caches and the evaluator, whose patterns inside expressions still go back
// to the core. Passed by value.
struct StatementParts {
  StatementContext& statement;
  ReadCaches& reads;
  ExprEval& eval;
};

class ExecutorCore {
 public:
  explicit ExecutorCore(const lumora_graph::GraphStore& store, PlanningMemo* memo = nullptr) noexcept
      : statement_(store, memo), reads_(statement_), eval_(*this, statement_, reads_) {
    reads_.before_release([this]() noexcept { inner_plans_.drop_streams(); });
  }
  ExecutorCore(const ExecutorCore&) = delete;
  ExecutorCore& operator=(const ExecutorCore&) = delete;

  // ---- Parts ----

  StatementContext& statement() noexcept { return statement_; }
  ReadCaches& reads() noexcept { return reads_; }
  NodeReads& nodes() noexcept { return reads_.nodes(); }
  PropReads& props() noexcept { return reads_.props(); }
  AdjacencyReads& adjacency() noexcept { return reads_.adjacency(); }
  ExprEval& eval() noexcept { return eval_; }
  InnerPlans& inner_plans() noexcept { return inner_plans_; }
  StatementParts parts() noexcept { return StatementParts{statement_, reads_, eval_}; }
  // Releases the read caches, zeroes the counters and records whether the
  // statement is read-only. The clock is kept.
  void begin_statement(bool read_only) noexcept {
    reads_.begin_statement();
    inner_plans_.clear();
    statement_.begin(read_only);
  }

  // ---- Dispatch ----

  // Runs a validated statement inside a write transaction (both entry points
  // share it); the counters of its result are not filled.
  Result<QueryResult> execute_in_write_transaction_validated(const ast::Statement& statement,
                                                             tarn::WriteTransaction& txn, ExecutionGuard& guard);
  // Runs a read-only statement in `txn`.
  Result<QueryResult> execute_read_only(const ast::Statement& statement, const tarn::ReadTransaction& txn,
                                        ExecutionGuard& guard);
  // The plan lines of `inner` in the column "plan", planned in a read
  // transaction of its own.
  // EXPLAIN draws the plans `inner` would get when run with `options` (in a
  // write transaction already open, with `in_write_txn`).
  Result<QueryResult> execute_explain(const ast::Statement& inner, const ExecutionOptions& options = ExecutionOptions{},
                                      bool in_write_txn = false);
  // How a statement of this core runs in `txn`, for the planner's fast variants.
  planner::RunMode run_mode(TxnRef txn, const ExecutionOptions& options, bool seeded) const noexcept {
    return statement_.run_mode(txn.read() != nullptr, options, seeded);
  }

  // ---- Matching ----

  // Runs the clauses and tail of one Match statement in the caller's
  // transaction; `seed` is the outer row of an EXISTS subquery.
  Result<QueryResult> execute_match_seeded(TxnRef txn, const std::vector<ast::QueryClause>& clauses,
                                           const std::optional<ast::Tail>& tail, const Paging& paging,
                                           const Row* seed, ExecutionGuard& guard);
  // Whether the subquery seeded with the outer row `seed` has a row. In a
  // read transaction of a read-only statement its driver and streams are
  // kept and started over for each next row.
  Result<bool> subquery_exists(TxnRef txn, const std::vector<ast::QueryClause>& clauses,
                               const std::optional<ast::Tail>& tail, const Paging& paging, const Row& seed,
                               ExecutionGuard& guard);
  // The lazy rows of `plan` over `input`; every operator's output is counted
  // and checked. Never fails itself: failures come out of the stream.
  // `budget` bounds how many rows the caller will pull (leaves read less).
  // With `lazy` (the caller may stop pulling early), node scans read their
  // ids a chunk at a time as rows are pulled, not all before the first row.
  // REQUIRES: the plan, the input rows, the guard and the transaction outlive the stream.
  RowStreamPtr stream_plan(TxnRef txn, const ir::LogicalPlan& plan, std::span<const Row> input,
                           ExecutionGuard& guard, std::optional<std::uint64_t> budget, bool lazy = false);
  // stream_plan over one row, collected; the first failure is returned.
  Result<std::vector<Row>> eval_plan(TxnRef txn, const ir::LogicalPlan& plan, const Row& row, ExecutionGuard& guard);
  // At most one row of the plan over `row`: existence tests pull no second row.
  Result<std::vector<Row>> eval_plan_with_limit(TxnRef txn, const ir::LogicalPlan& plan, const Row& row,
                                                ExecutionGuard& guard);
  // Whether `pattern` has a match for `row` (a pattern used as a predicate).
  // `held`: the site's memory of its plan, when its expression keeps one.
  Result<bool> eval_pattern_predicate_exists(TxnRef txn, const ast::Pattern& pattern, const Row& row,
                                             ExecutionGuard& guard, HeldConstants::Site* held = nullptr);
  // [pattern WHERE ... | projection] for `row`: one value per match.
  Result<Value> eval_pattern_comprehension(TxnRef txn, const ast::ReturnExpr::PatternComprehension& comprehension,
                                           const Row& row, ExecutionGuard& guard,
                                           HeldConstants::Site* held = nullptr);
  // size() of that list, with the elements evaluated only where one could
  // fail or differ in failing; none is kept.
  Result<std::int64_t> count_pattern_comprehension(TxnRef txn,
                                                   const ast::ReturnExpr::PatternComprehension& comprehension,
                                                   const Row& row, ExecutionGuard& guard,
                                                   HeldConstants::Site* held = nullptr);
  // Whether the plan of an inner pattern has a row for `row`: at most one is pulled.
  Result<bool> inner_pattern_matches(TxnRef txn, const InnerSite& site, const Row& row, ExecutionGuard& guard);

  // ---- Projection ----

  // The RETURN projection (no ORDER BY): column names and one value per item
  // per row. `final_rows` says that no paging or DISTINCT follows, so the
  // result-row maximum is checked as each row is made. `by_stored_bytes`:
  // the plan's StoredBytesGroup for an aggregating one.
  Result<QueryResult> materialize_return(TxnRef txn, std::span<const ast::ReturnItem> items,
                                         const std::vector<Row>& rows, bool distinct, bool final_rows,
                                         bool by_stored_bytes, ExecutionGuard& guard);
  // A WITH without aggregates (or, without one, the carry of the clause's
  // new names): the rows for the next clause; `bound` becomes the names they
  // hold. Aggregating WITHs go to grouped_with.
  Result<std::vector<Row>> apply_with_or_carry(TxnRef txn, const ast::WithClause* with, std::vector<Row> rows,
                                               const NameSet& new_names, NameSet& bound, ExecutionGuard& guard);

 private:
  StatementContext statement_;
  ReadCaches reads_;
  ExprEval eval_;
  InnerPlans inner_plans_;
};

}  // namespace lumora_query::exec
