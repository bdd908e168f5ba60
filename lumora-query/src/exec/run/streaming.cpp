// Streaming execution: the rows of one plain read-only MATCH ... RETURN handed
// to a RowSink as the pipeline produces them, never collected (every other
// statement shape is refused, with its reason, before a transaction opens);
// and the rows of any read-only Match statement pulled through a cursor.

#include <optional>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "check/projection.h"
#include "check/semantic.h"
#include "exec/run/executor_core.h"
#include "exec/run/result_rows.h"
#include "lumora_query/executor.h"
#include "lumora_query/held_result.h"
#include "plan/graph_statistics.h"
#include "plan/match_part.h"
#include "plan/physical.h"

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
      core.stream_plan(txn, *plan.plan, std::span<const exec::Row>(&input, 1), guard, plan.row_budget, plan.limited);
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
      auto value = core.eval().eval_return_expr(txn, item.expr, **next, guard);
      if (!value) return std::unexpected(std::move(value.error()));
      values.push_back(std::move(*value));
    }
    ++emitted;
    if (auto checked = guard.check_result_rows(emitted); !checked) return checked;
    // The sink may take any time per row: the deadline is looked at before each one, not every
    // thousand or so steps (a clock read is nothing beside the sink's work).
    if (auto ok = guard.checkpoint(); !ok) return ok;
    if (sink.row(std::move(values))) return {};
  }
}

// The statement's read transaction and limits, kept for as long as its
// rows are pulled. Members are released in reverse order: the rows (which
// borrow everything else) first, the transaction after its held tables.
class StatementCursor final : public ResultCursor, public HeldResult {
 public:
  StatementCursor(exec::ExecutorCore& core, const ast::Statement::Match& match, const ExecutionOptions& options,
                  exec::Clock::time_point start)
      : match_(match),
        options_(options),
        scope_(core.statement(), options_, start),
        held_(core.reads()) {}
  StatementCursor(const StatementCursor&) = delete;
  StatementCursor& operator=(const StatementCursor&) = delete;
  ~StatementCursor() override {
    rows_.reset();
    if (!reported_) report(std::nullopt);
  }

  Result<void> open(exec::ExecutorCore& core) {
    core.begin_statement(true);
    auto txn = core.statement().store().begin_read();
    if (!txn) return std::unexpected(exec::graph_failure(std::move(txn.error())));
    txn_.emplace(std::move(*txn));
    auto paging = core.eval().resolve_paging(*txn_, match_, guard());
    if (!paging) return std::unexpected(std::move(paging.error()));
    paging_ = *paging;
    auto rows = exec::open_match_rows(core, *txn_, match_.clauses, match_.tail, paging_, guard());
    if (!rows) return std::unexpected(std::move(rows.error()));
    rows_ = std::move(*rows);
    return {};
  }

  const std::vector<std::string>& columns() const override { return rows_->columns(); }
  bool streamed() const override { return rows_->streamed(); }

  std::optional<std::expected<std::vector<Value>, QueryError>> next() override {
    if (reported_) return std::nullopt;
    // A failure is final: once reported, the rows are not pulled again.
    auto row = exec::failing_out_of_memory([&] { return rows_->next(); });
    if (!row) {
      report(std::nullopt);
    } else if (!*row) {
      report(static_cast<std::uint8_t>(row->error().category()));
    } else {
      ++returned_;
    }
    return row;
  }

  std::expected<bool, QueryError> next_into(std::vector<Value>& row) override {
    return pull_into([&] { return rows_->next_into(row); });
  }

  std::expected<bool, QueryError> next_into(std::vector<Value>& row, StoredCellTaker& taker) override {
    return pull_into([&] { return rows_->next_into(row, taker); });
  }

  std::optional<std::size_t> rows_ahead() const override {
    return reported_ ? std::nullopt : rows_->rows_ahead();
  }
  void row_ahead(std::size_t k, std::vector<Value>& row, StoredCellTaker* taker) const override {
    rows_->row_ahead(k, row, taker);
  }
  std::optional<PropertyValue::Tag> sole_tag(std::size_t column) const override {
    return reported_ ? std::nullopt : rows_->sole_tag(column);
  }

  // The one observer event: success (the rows so far) or the failure's category.
  void report(std::optional<std::uint8_t> failure) {
    reported_ = true;
    if (!options_.observer) return;
    ExecutionEvent event;
    if (failure) {
      event.error_category = *failure;
    } else {
      event.rows_returned = returned_;
    }
    event.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(exec::Clock::now() - scope_.start());
    event.relationship_expansions = guard().relationship_expansions();
    event.read_only = true;
    options_.observer->observe(event);
  }

  exec::ExecutionGuard& guard() noexcept { return scope_.guard(); }

 private:
  template <class Pull>
  std::expected<bool, QueryError> pull_into(Pull&& pull) {
    if (reported_) return false;
    auto more = exec::failing_out_of_memory(pull);
    if (!more) {
      report(static_cast<std::uint8_t>(more.error().category()));
    } else if (!*more) {
      report(std::nullopt);
    } else {
      ++returned_;
    }
    return more;
  }

  const ast::Statement::Match& match_;
  const ExecutionOptions options_;
  exec::StatementScope scope_;
  std::optional<tarn::ReadTransaction> txn_;
  exec::ReadTablesScope held_;
  exec::Paging paging_;
  std::unique_ptr<exec::ResultRows> rows_;
  std::uint64_t returned_ = 0;
  bool reported_ = false;
};

}  // namespace

std::expected<bool, QueryError> ResultCursor::next_into(std::vector<Value>& row) {
  auto pulled = next();
  if (!pulled) return false;
  if (!*pulled) return std::unexpected(std::move(pulled->error()));
  row = std::move(**pulled);
  return true;
}

std::expected<bool, QueryError> ResultCursor::next_into(std::vector<Value>& row, StoredCellTaker&) {
  return next_into(row);
}

std::expected<std::unique_ptr<ResultCursor>, QueryError> Executor::open_rows_with_options(
    const ast::Statement& statement, const ExecutionOptions& options) {
  const auto start = exec::Clock::now();
  const auto* match = statement.as<ast::Statement::Match>();
  if (match == nullptr || !is_read_only(statement)) {
    return std::unexpected(QueryError::semantic("only a read-only statement without UNION opens a cursor"));
  }
  auto cursor = std::make_unique<StatementCursor>(*core_, *match, options, start);
  auto opened = exec::failing_out_of_memory([&]() -> Result<void> {
    if (auto valid = check::validate_statement(statement); !valid) return valid;
    if (auto ok = cursor->guard().checkpoint(); !ok) return ok;
    return cursor->open(*core_);
  });
  if (!opened) {
    cursor->report(static_cast<std::uint8_t>(opened.error().category()));
    return std::unexpected(std::move(opened.error()));
  }
  return cursor;
}

std::expected<void, QueryError> Executor::execute_streaming_with_options(const ast::Statement& statement,
                                                                        const ExecutionOptions& options,
                                                                        RowSink& sink) {
  if (auto valid = check::validate_statement(statement); !valid) return valid;
  // Unlike the other entry points, the clock starts after validation.
  exec::StatementScope statement_scope(core_->statement(), options);
  exec::ExecutionGuard& guard = statement_scope.guard();
  core_->begin_statement(true);
  if (auto reason = streaming_refusal(statement)) {
    return std::unexpected(
        QueryError::semantic(fmt::format("statement is not streamable ({}) -- use execute() instead", *reason)));
  }
  // As at the other entry points, a deadline already passed (a timeout of 0) fails before any work.
  if (auto ok = guard.checkpoint(); !ok) return ok;
  const auto& match = *statement.as<ast::Statement::Match>();
  const auto& items = match.tail->as<ast::Tail::Return>()->items;

  const exec::ReadTablesScope held(core_->reads());
  auto txn = core_->statement().store().begin_read();
  if (!txn) return std::unexpected(exec::graph_failure(std::move(txn.error())));
  auto counts = core_->eval().resolve_skip_limit(*txn, match, guard);
  if (!counts) return std::unexpected(std::move(counts.error()));
  // The same plan the clause driver would run, row budget included.
  planner::StatementFrame frame{match.clauses, &*match.tail, nullptr, counts->skip, counts->limit};  // no ORDER BY here
  frame.mode = core_->run_mode(*txn, guard.options(), false);
  core_->statement().plan_expression_label_tests(planner::expression_label_members(frame.mode));
  planner::MatchClauseScope scope;
  planner::GraphStatistics stats{lumora_graph::Txn(*txn)};
  auto plan = planner::plan_match_part(frame, 0, planner::NameSet{}, scope, stats);
  if (!plan) return std::unexpected(std::move(plan.error()));
  core_->statement().note_plan(*plan);

  std::vector<std::string> names;
  names.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) names.push_back(check::item_output_name(i, items[i]));
  sink.columns(names);

  return exec::failing_out_of_memory(
      [&] { return deliver_rows(*core_, *txn, *plan, items, counts->skip.value_or(0), counts->limit, guard, sink); });
}

}  // namespace lumora_query
