// The two statement entry points: validation, the cancel and deadline tests,
// the transaction choice, dispatch by statement kind, commit or abort, and
// the one observer report per call.

#include "lumora_query/executor.h"

#include <algorithm>

#include <fmt/format.h>

#include "check/semantic.h"
#include "exec/run/executor_core.h"
#include "exec/call/procedure_call.h"
#include "exec/run/union_parts.h"
#include "exec/write/write_clauses.h"
#include "plan/explain.h"
#include "plan/graph_statistics.h"

namespace lumora_query {

using exec::ExecutionGuard;
using exec::Result;
using lumora_graph::GraphStore;

namespace {

using Clock = exec::Clock;

// Carries a parsed statement from admission to a finished result. Both entry points set up a
// StatementScope, whose guard is passed down through the work, and is_read_only then decides how
// the statement runs: a read transaction through execute_read_only, or a write transaction through
// execute_in_write_transaction_validated. Match and Union statements end in the clause driver on
// either path, with SKIP and LIMIT first evaluated to plain counts. The order is fixed: admission,
// then begin_statement, which clears caches and counters, then the work, and take_counters only
// once that has succeeded.
bool clause_is_read_only(const ast::QueryClause& clause) {
  return clause.is<ast::QueryClause::Match>() || clause.is<ast::QueryClause::Unwind>() ||
         clause.is<ast::QueryClause::With>();
}

// Reports one event when the options carry an observer.
void notify_observer(const ExecutionOptions& options, const ast::Statement& statement, Clock::time_point start,
                     const ExecutionGuard& guard, const Result<QueryResult>& result) {
  if (!options.observer) return;
  ExecutionEvent event;
  if (result) {
    event.rows_returned = result->rows.size();
  } else {
    // Only one side of the event is filled: a failure leaves rows_returned at its initial value,
    // and a success leaves error_category so.
    event.error_category = static_cast<std::uint8_t>(result.error().category());
  }
  event.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
  event.relationship_expansions = guard.relationship_expansions();
  // Worked out from the statement again, because a call refused by validation is reported too. An
  // EXPLAIN counts as not read-only here, whatever it explains.
  event.read_only = is_read_only(statement);
  options.observer->observe(event);
}

// Validation, then the cancel flag, the deadline and the interrupt hook;
// nothing of the statement runs before these pass.
Result<void> admit(const ast::Statement& statement, ExecutionGuard& guard) {
  // Validation comes first, so an invalid statement reports its own error even when it has also
  // been cancelled or is past its deadline.
  if (auto valid = check::validate_statement(statement); !valid) return valid;
  return guard.checkpoint();
}

// Runs `run` in a fresh write transaction: committed on success, aborted on a
// failure and before an exception leaves, so no write outlives a failed
// statement and the writer slot is free again.
template <class Run>
Result<QueryResult> in_own_write_transaction(const GraphStore& store, Run&& run) {
  auto txn = store.begin_write();
  if (!txn) return std::unexpected(exec::graph_failure(std::move(txn.error())));
  Result<QueryResult> result = [&]() -> Result<QueryResult> {
    try {
      return run(*txn);
    } catch (...) {
      // An exception from abort is swallowed inside this inner try; otherwise it would replace the
      // one being handled.
      try {
        (void)GraphStore::abort(std::move(*txn));
      } catch (...) {  // the first failure is the one reported
      }
      // Rethrows what `run` threw, so a std::bad_alloc still reaches failing_out_of_memory in the
      // caller and becomes a resource error.
      throw;
    }
  }();
  if (!result) {
    (void)GraphStore::abort(std::move(*txn));  // an abort failure is dropped: the first error wins
    return result;
  }
  // Rows already computed are discarded when the commit fails: the caller gets the commit error
  // and no result.
  if (auto committed = GraphStore::commit(std::move(*txn)); !committed) {
    return std::unexpected(exec::graph_failure(std::move(committed.error())));
  }
  return result;
}

}  // namespace

// Decides the transaction kind, so the answer leans to false: whatever is not recognised here
// takes the write path. MATCH (n) RETURN n is read-only; MATCH (n) SET n.x = 1 is not, because of
// its tail, and neither is a MATCH followed by a CALL clause. execute_read_only relies on true
// meaning a Match or a Union.
bool is_read_only(const ast::Statement& statement) {
  if (const auto* match = statement.as<ast::Statement::Match>()) {
    if (!match->tail || !(match->tail->is<ast::Tail::Return>() || match->tail->is<ast::Tail::ReturnStar>())) {
      return false;
    }
    return std::ranges::all_of(match->clauses, clause_is_read_only);
  }
  if (const auto* union_ = statement.as<ast::Statement::Union>()) {
    // One writing part is enough to put the whole UNION in a write transaction.
    return std::ranges::all_of(union_->parts, [](const ast::Statement& part) { return is_read_only(part); });
  }
  return false;
}

Executor::Executor(const lumora_graph::GraphStore& store, PlanningMemo* memo)
    : core_(std::make_unique<exec::ExecutorCore>(store, memo)) {}
// Destroying core_ needs the full definition of ExecutorCore, which this file includes.
Executor::~Executor() = default;

std::expected<QueryResult, QueryError> Executor::execute_with_options(const ast::Statement& statement,
                                                                      const ExecutionOptions& options) {
  // The scope stands outside the lambda so that its guard and start time outlive the work:
  // notify_observer reads both after a success, a failure or an allocation error.
  exec::StatementScope scope(core_->statement(), options);
  ExecutionGuard& guard = scope.guard();
  const Result<QueryResult> result = exec::failing_out_of_memory([&]() -> Result<QueryResult> {
    if (auto admitted = admit(statement, guard); !admitted) return std::unexpected(std::move(admitted.error()));
    const bool read_only = is_read_only(statement);
    core_->begin_statement(read_only);
    // Tested before the transaction is chosen: is_read_only is false for EXPLAIN, so it would
    // otherwise take the writer slot just to draw a plan.
    if (const auto* explain = statement.as<ast::Statement::Explain>()) {
      return core_->execute_explain(*explain->inner, options, false);
    }
    if (read_only) {
      auto txn = core_->statement().store().begin_read();
      if (!txn) return std::unexpected(exec::graph_failure(std::move(txn.error())));
      return core_->execute_read_only(statement, *txn, guard);
    }
    auto written = in_own_write_transaction(core_->statement().store(), [&](tarn::WriteTransaction& txn) {
      return core_->execute_in_write_transaction_validated(statement, txn, guard);
    });
    // Reached after the commit, so counters are attached only to writes that were kept. Read-only
    // results return earlier and carry none.
    if (written) written->counters = core_->statement().take_counters();
    return written;
  });
  // Called once the transaction has ended, so the elapsed time includes the commit or abort.
  notify_observer(options, statement, scope.start(), guard, result);
  return result;
}

// Runs the statement in a transaction the caller owns. It is neither committed nor aborted here,
// even on failure; ending it is left to the caller. A read-only statement also goes through the
// write dispatch here, although begin_statement still records it as read-only.
std::expected<QueryResult, QueryError> Executor::execute_in_write_transaction_with_options(
    const ast::Statement& statement, tarn::WriteTransaction& txn, const ExecutionOptions& options) {
  exec::StatementScope scope(core_->statement(), options);
  ExecutionGuard& guard = scope.guard();
  const Result<QueryResult> result = exec::failing_out_of_memory([&]() -> Result<QueryResult> {
    if (auto admitted = admit(statement, guard); !admitted) return std::unexpected(std::move(admitted.error()));
    core_->begin_statement(is_read_only(statement));
    if (const auto* explain = statement.as<ast::Statement::Explain>()) {
      return core_->execute_explain(*explain->inner, options, true);
    }
    auto done = core_->execute_in_write_transaction_validated(statement, txn, guard);
    if (done) done->counters = core_->statement().take_counters();
    return done;
  });
  notify_observer(options, statement, scope.start(), guard, result);
  return result;
}

namespace exec {

namespace {

// UNION: each part runs as a whole Match statement with its own paging.
Result<QueryResult> run_union(ExecutorCore& core, TxnRef txn, const ast::Statement::Union& statement,
                              ExecutionGuard& guard) {
  return materialize_union(core.eval(), txn, statement, guard,
                           [&](const ast::Statement::Match& part, std::optional<std::uint64_t> skip,
                               std::optional<std::uint64_t> limit) {
                             // The driver keeps a reference to this Paging. The local lives long
                             // enough because execute_match_seeded collects the part's whole
                             // result before it returns.
                             const Paging paging{skip, limit, part.order_by ? &*part.order_by : nullptr};
                             return core.execute_match_seeded(txn, part.clauses, part.tail, paging, nullptr, guard);
                           });
}

}  // namespace

Result<QueryResult> ExecutorCore::execute_read_only(const ast::Statement& statement,
                                                    const tarn::ReadTransaction& txn, ExecutionGuard& guard) {
  const ReadTablesScope held(reads_);
  if (const auto* match = statement.as<ast::Statement::Match>()) {
    // Paging is resolved before any clause runs, so a statement with LIMIT -1 fails without
    // matching anything.
    auto paging = eval_.resolve_paging(txn, *match, guard);
    if (!paging) return std::unexpected(std::move(paging.error()));
    return execute_match_seeded(txn, match->clauses, match->tail, *paging, nullptr, guard);
  }
  if (const auto* union_ = statement.as<ast::Statement::Union>()) return run_union(*this, txn, *union_, guard);
  // Must be kept in step with is_read_only: a statement kind accepted there needs a branch above,
  // or it ends here.
  lumora_base::fatal("internal error: entered unreachable code: is_read_only only returns true for Statement::Match/Union");
}

Result<QueryResult> ExecutorCore::execute_in_write_transaction_validated(const ast::Statement& statement,
                                                                         tarn::WriteTransaction& txn,
                                                                         ExecutionGuard& guard) {
  return std::visit(
      [&](const auto& s) -> Result<QueryResult> {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, ast::Statement::Begin> || std::is_same_v<T, ast::Statement::Commit> ||
                      std::is_same_v<T, ast::Statement::Rollback>) {
          return std::unexpected(QueryError::semantic(
              "BEGIN/COMMIT/ROLLBACK are session statements -- only Database.execute runs them"));
        } else if constexpr (std::is_same_v<T, ast::Statement::Create>) {
          if (auto ok = guard.checkpoint(); !ok) return std::unexpected(std::move(ok.error()));
          // The single empty row makes the patterns be created once. The result has no columns or
          // rows; what was created shows only in the counters the entry point adds.
          if (auto made = materialize_create(statement_, eval_, txn, s.patterns, {Row{}}, guard); !made) {
            return std::unexpected(std::move(made.error()));
          }
          return QueryResult{};
        } else if constexpr (std::is_same_v<T, ast::Statement::CreateIndex>) {
          // create_index_in_txn is not given the guard, so this is the last point at which a
          // cancel or deadline can stop the statement.
          if (auto ok = guard.checkpoint(); !ok) return std::unexpected(std::move(ok.error()));
          if (auto made = GraphStore::create_index_in_txn(txn, s.label, s.prop, s.unique); !made) {
            return std::unexpected(graph_failure(std::move(made.error())));
          }
          return QueryResult{};
        } else if constexpr (std::is_same_v<T, ast::Statement::Explain>) {
          // Both entry points answer a top-level EXPLAIN themselves; this branch passes true
          // because a write transaction is already open.
          return execute_explain(*s.inner, guard.options(), true);
        } else if constexpr (std::is_same_v<T, ast::Statement::Match>) {
          auto paging = eval_.resolve_paging(txn, s, guard);
          if (!paging) return std::unexpected(std::move(paging.error()));
          return execute_match_seeded(txn, s.clauses, s.tail, *paging, nullptr, guard);
        } else if constexpr (std::is_same_v<T, ast::Statement::Union>) {
          return run_union(*this, txn, s, guard);
        } else {
          // Makes a newly added statement kind a compile error until it gets a branch of its own.
          static_assert(std::is_same_v<T, ast::Statement::StandaloneCall>);
          return execute_standalone_call(eval_, txn, s.call, guard);
        }
      },
      statement.node);
}

Result<QueryResult> ExecutorCore::execute_explain(const ast::Statement& inner, const ExecutionOptions& run_options,
                                                  bool in_write_txn) {
  auto txn = statement_.store().begin_read();
  if (!txn) return std::unexpected(graph_failure(std::move(txn.error())));
  const ReadTablesScope held(reads_);
  planner::GraphStatistics stats{lumora_graph::Txn(*txn)};
  // SKIP and LIMIT resolve as they would when the statement runs: they decide the row budget.
  const ExecutionOptions options;
  // A separate guard over default options, so evaluating the counts is not charged to the guard of
  // the EXPLAIN itself.
  ExecutionGuard guard(options, std::nullopt);
  const auto count = [&](const ast::ReturnExpr& expression) -> std::optional<std::uint64_t> {
    // A count that fails to resolve comes back as nullopt, just like an absent one, and its error
    // is dropped. That is why the fixed word "LIMIT" does no harm when the expression is a SKIP.
    auto resolved = eval_.resolve_skip_limit(*txn, &expression, "LIMIT", guard);
    return resolved ? *resolved : std::nullopt;
  };
  // The inner statement runs in a read transaction of its own when it writes nothing.
  const bool inner_read_only = is_read_only(inner);
  // The third flag says whether the inner statement would get a read transaction. For a read-only
  // inner statement it is true at top level, but false when a write transaction is open, while the
  // fourth flag stays true in both cases.
  const planner::RunMode mode{!run_options.general_plans_only, run_options.general_plans_only,
                              !in_write_txn && inner_read_only, inner_read_only, false};
  auto lines = explain::explain_statement(inner, stats, count, statement_.plan_log(), mode,
                                            statement_.inner_plan_log());
  if (!lines) return std::unexpected(std::move(lines.error()));
  QueryResult result;
  result.columns = {"plan"};
  for (auto& line : *lines) result.rows.push_back({Value(PropertyValue(std::move(line)))});
  return result;
}

// Evaluates one SKIP or LIMIT over an empty row, so it cannot depend on matched variables. LIMIT
// 10 gives 10, LIMIT 2.5 fails as not an integer, and LIMIT -1 fails as negative.
Result<std::optional<std::uint64_t>> ExprEval::resolve_skip_limit(TxnRef txn, const ast::ReturnExpr* expression,
                                                                      std::string_view clause,
                                                                      ExecutionGuard& guard) {
  // An absent clause gives nullopt, meaning no bound, which differs from 0: LIMIT 0 returns no
  // rows.
  if (expression == nullptr) return std::nullopt;
  auto value = eval_return_expr(txn, *expression, Row{}, guard);
  if (!value) return std::unexpected(std::move(value.error()));
  std::optional<std::int64_t> count;
  // An integer can arrive as a stored property value or as a literal, so both forms are tried.
  // Anything else, null included, leaves `count` empty and fails below.
  if (const auto* stored = value->stored()) {
    if (const auto* i = stored->get_if<std::int64_t>()) count = *i;
  } else if (const auto* literal = value->get_if<Literal>()) {
    if (const auto* i = literal->as<Literal::Int>()) count = i->value;
  }
  if (!count) return std::unexpected(QueryError::semantic(fmt::format("{} must evaluate to an integer", clause)));
  // Must precede the cast: -1 as an unsigned 64-bit number is 18446744073709551615, which would
  // act as no limit at all, or as a SKIP past every row.
  if (*count < 0) return std::unexpected(QueryError::semantic(fmt::format("{} can't be negative", clause)));
  return static_cast<std::uint64_t>(*count);
}

namespace {

// The expression of a SKIP or LIMIT, null when absent (a statement holds it boxed, a WITH in place).
template <class Expression>
const ast::ReturnExpr* expression_of(const std::optional<Expression>& written) {
  if (!written) return nullptr;
  if constexpr (std::is_same_v<Expression, ast::ReturnExpr>) {
    return &*written;
  } else {
    // One dereference opens the optional and the second opens the box. The pointer borrows from
    // the syntax tree in either branch.
    return &**written;
  }
}

// SKIP resolves first: when both fail, its error is the one reported.
template <class Clause>
Result<SkipLimit> resolve_both(ExprEval& eval, TxnRef txn, const Clause& clause, ExecutionGuard& guard) {
  auto skip = eval.resolve_skip_limit(txn, expression_of(clause.skip), "SKIP", guard);
  if (!skip) return std::unexpected(std::move(skip.error()));
  auto limit = eval.resolve_skip_limit(txn, expression_of(clause.limit), "LIMIT", guard);
  if (!limit) return std::unexpected(std::move(limit.error()));
  return SkipLimit{*skip, *limit};
}

}  // namespace

// This overload and the two below differ only in the node that holds `skip` and `limit`;
// resolve_both gives them the same checks and error order.
Result<SkipLimit> ExprEval::resolve_skip_limit(TxnRef txn, const ast::Statement::Match& match,
                                                   ExecutionGuard& guard) {
  return resolve_both(*this, txn, match, guard);
}

Result<SkipLimit> ExprEval::resolve_skip_limit(TxnRef txn, const ast::WithClause& with, ExecutionGuard& guard) {
  return resolve_both(*this, txn, with, guard);
}

Result<SkipLimit> ExprEval::resolve_skip_limit(TxnRef txn, const ir::ExpandCount& count, ExecutionGuard& guard) {
  return resolve_both(*this, txn, count, guard);
}

Result<Paging> ExprEval::resolve_paging(TxnRef txn, const ast::Statement::Match& match, ExecutionGuard& guard) {
  auto counts = resolve_skip_limit(txn, match, guard);
  if (!counts) return std::unexpected(std::move(counts.error()));
  // Only the counts are copied: order_by points into `match`, so the statement must outlive the
  // Paging.
  return Paging{counts->skip, counts->limit, match.order_by ? &*match.order_by : nullptr};
}

}  // namespace exec
}  // namespace lumora_query
