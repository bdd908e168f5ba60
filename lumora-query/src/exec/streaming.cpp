// Streaming execution: the rows of one plain read-only MATCH ... RETURN handed
// to a RowSink as the pipeline produces them, never collected. Every other
// statement shape is refused, with its reason, before a transaction opens.

#include <optional>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "check/projection.h"
#include "check/semantic.h"
#include "exec/executor_core.h"
#include "lumora_query/executor.h"
#include "plan/graph_statistics.h"
#include "plan/match_part.h"

namespace lumora_query {
namespace {

using exec::Result;

// Why `statement` cannot stream, or none when it can. The tests run in a
// fixed order; the first that applies gives the reason.
std::optional<std::string_view> streaming_refusal(const ast::Statement& statement) {
  if (!is_read_only(statement)) return "only read-only statements stream";
  if (statement.is<ast::Statement::Union>()) return "UNION does not stream";
  const auto& match = *statement.as<ast::Statement::Match>();
  if (match.order_by) return "ORDER BY must see every row before emitting any";
  if (match.clauses.size() != 1 || !match.clauses.front().is<ast::QueryClause::Match>()) {
    return "multi-clause pipelines materialize between clauses";
  }
  const ast::QueryPart& part = match.clauses.front().as<ast::QueryClause::Match>()->part;
  if (part.continues_clause) return "multi-clause pipelines materialize between clauses";
  if (part.optional || part.shortest_path || part.path_var || part.with) {
    return "WITH/OPTIONAL/shortestPath/named-path forms materialize";
  }
  const auto* returns = match.tail ? match.tail->as<ast::Tail::Return>() : nullptr;
  if (returns == nullptr || returns->distinct) return "DISTINCT must see every row to dedup";
  for (const ast::ReturnItem& item : returns->items) {
    if (check::contains_aggregate(item.expr)) return "aggregation must consume every row before emitting any";
  }
  return std::nullopt;
}

// Pulls the plan's rows: SKIP of them dropped unprojected, then each row
// projected, counted, checked and handed over, until the rows run out, LIMIT
// rows went out or the sink says stop.
Result<void> deliver_rows(exec::ExecutorCore& core, const tarn::ReadTransaction& txn, const planner::PartPlan& plan,
                          const std::vector<ast::ReturnItem>& items, std::uint64_t skip,
                          std::optional<std::uint64_t> limit, exec::ExecutionGuard& guard, RowSink& sink) {
  const exec::Row input;  // one empty row: nothing is bound before the MATCH
  exec::RowStreamPtr rows =
      core.stream_plan(txn, *plan.plan, std::span<const exec::Row>(&input, 1), guard, plan.row_budget);
  for (std::uint64_t skipped = 0; skipped < skip; ++skipped) {
    auto next = rows->next();
    if (!next) return {};
    if (!*next) return std::unexpected(std::move(next->error()));
  }
  for (std::uint64_t emitted = 0;;) {
    if (limit && emitted >= *limit) return {};
    auto next = rows->next();
    if (!next) return {};
    if (!*next) return std::unexpected(std::move(next->error()));
    std::vector<Value> values;
    values.reserve(items.size());
    for (const ast::ReturnItem& item : items) {
      auto value = core.eval_return_expr(txn, item.expr, **next, guard);
      if (!value) return std::unexpected(std::move(value.error()));
      values.push_back(std::move(*value));
    }
    ++emitted;
    if (auto checked = guard.check_result_rows(emitted); !checked) return checked;
    if (sink.row(std::move(values))) return {};
  }
}

}  // namespace

std::expected<void, QueryError> Executor::execute_streaming_with_options(const ast::Statement& statement,
                                                                        const ExecutionOptions& options,
                                                                        RowSink& sink) {
  if (auto valid = check::validate_statement(statement); !valid) return valid;
  // Unlike the other entry points, the clock starts after validation.
  const auto deadline =
      options.timeout ? exec::deadline_after(exec::Clock::now(), *options.timeout) : std::nullopt;
  exec::ExecutionGuard guard(options, deadline);
  const exec::GuardScope metered(*core_, guard);
  core_->begin_statement(true);
  if (auto reason = streaming_refusal(statement)) {
    return std::unexpected(
        QueryError::semantic(fmt::format("statement is not streamable ({}) -- use execute() instead", *reason)));
  }
  const auto& match = *statement.as<ast::Statement::Match>();
  const auto& items = match.tail->as<ast::Tail::Return>()->items;

  const exec::ReadTablesScope held(*core_);
  auto txn = core_->store().begin_read();
  if (!txn) return std::unexpected(exec::graph_failure(std::move(txn.error())));
  auto skip = core_->resolve_skip_limit(*txn, match.skip ? &**match.skip : nullptr, "SKIP", guard);
  if (!skip) return std::unexpected(std::move(skip.error()));
  auto limit = core_->resolve_skip_limit(*txn, match.limit ? &**match.limit : nullptr, "LIMIT", guard);
  if (!limit) return std::unexpected(std::move(limit.error()));
  // The same plan the clause driver would run, row budget included.
  const planner::StatementFrame frame{match.clauses, &*match.tail, nullptr, *skip, *limit};  // no ORDER BY here
  planner::MatchClauseScope scope;
  planner::GraphStatistics stats{lumora_graph::Txn(*txn)};
  auto plan = planner::plan_match_part(frame, 0, planner::NameSet{}, scope, stats);
  if (!plan) return std::unexpected(std::move(plan.error()));
  core_->note_plan(*plan);

  std::vector<std::string> names;
  names.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) names.push_back(check::item_output_name(i, items[i]));
  sink.columns(names);

  return deliver_rows(*core_, *txn, *plan, items, skip->value_or(0), *limit, guard, sink);
}

}  // namespace lumora_query
