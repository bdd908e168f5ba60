// Patterns run on behalf of something else: OPTIONAL MATCH over all working
// rows at once, patterns used as predicates, and pattern comprehensions.

#include <fmt/format.h>

#include "exec/run/executor_core.h"
#include "exec/rows/named_path.h"
#include "lumora_query/internal_error.h"
#include "plan/graph_statistics.h"
#include "plan/match_part.h"
#include "plan/physical.h"

namespace lumora_query::exec {
namespace {

constexpr const char* kSeedIdx = "__seed_idx";

// The pattern's plan with the operator variants a run in `mode` may take.
Result<ir::LogicalPlan> plan_inner(TxnRef txn, const ast::Pattern& pattern, const std::optional<ast::Expr>& where,
                                   const Row& row, const planner::RunMode& mode) {
  planner::GraphStatistics stats{txn.txn()};
  auto plan = planner::plan_inner_pattern(pattern, where, inner_bound_names(row), stats);
  if (!plan) return plan;
  if (auto chosen = planner::choose_operator_variants(*plan, mode, stats); !chosen) {
    return std::unexpected(std::move(chosen.error()));
  }
  return plan;
}

std::size_t seed_index_of(Row& row) {
  const auto it = row.find(kSeedIdx);
  PropertyValue scratch;
  const PropertyValue* value = it == row.end() ? nullptr : it->second.stored_if(scratch);
  const auto* index = value ? value->get_if<std::int64_t>() : nullptr;
  if (index == nullptr || *index < 0) {
    throw InternalError(fmt::format(
        "internal error: entered unreachable code: __seed_idx tagged internally as Binding::Value(Int), got {}",
        it == row.end() ? std::string("None") : fmt::format("Some({})", debug_text(it->second))));
  }
  const auto position = static_cast<std::size_t>(*index);  // read before the erase frees the binding
  row.erase(it);
  return position;
}

}  // namespace

Result<std::vector<Row>> ExecutorCore::eval_optional_part(TxnRef txn, const ir::LogicalPlan& plan,
                                                          const std::vector<Row>& input, const NameSet& new_vars,
                                                          ExecutionGuard& guard, const MatchFinisher& finish) {
  std::vector<Row> seeded = input;
  for (std::size_t i = 0; i < seeded.size(); ++i) {
    if (auto ok = guard.step(); !ok) return std::unexpected(std::move(ok.error()));
    seeded[i].insert_or_assign(kSeedIdx, Binding{Binding::Stored{PropertyValue(static_cast<std::int64_t>(i))}});
  }
  if (auto ok = guard.check_intermediate_rows(seeded.size()); !ok) return std::unexpected(std::move(ok.error()));
  // One pipeline run for every input row; the seed index sorts the matches back.
  std::vector<std::vector<Row>> groups(input.size());
  auto stream = stream_plan(txn, plan, seeded, guard, std::nullopt);
  while (auto item = stream->next()) {
    if (!*item) return std::unexpected(std::move(item->error()));
    Row row = std::move(**item);
    const std::size_t index = seed_index_of(row);
    if (index >= groups.size()) {
      throw InternalError(fmt::format("internal error: entered unreachable code: __seed_idx {} out of range", index));
    }
    if (finish) {
      auto keep = finish(row);
      if (!keep) return std::unexpected(std::move(keep.error()));
      if (!*keep) continue;
    }
    groups[index].push_back(std::move(row));
  }
  std::vector<Row> out;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (groups[i].empty()) {
      Row row = input[i];
      for (const auto& name : new_vars) row.insert_or_assign(name, Binding::null());
      out.push_back(std::move(row));
    } else {
      for (auto& row : groups[i]) out.push_back(std::move(row));
    }
    if (auto ok = guard.check_intermediate_rows(out.size()); !ok) return std::unexpected(std::move(ok.error()));
  }
  return out;
}

Result<bool> ExecutorCore::eval_pattern_predicate_exists(TxnRef txn, const ast::Pattern& pattern, const Row& row,
                                                         ExecutionGuard& guard) {
  auto plan = plan_inner(txn, pattern, std::nullopt, row, run_mode(txn, guard.options(), false));
  if (!plan) return std::unexpected(std::move(plan.error()));
  auto rows = eval_plan_with_limit(txn, *plan, row, guard);
  if (!rows) return std::unexpected(std::move(rows.error()));
  return !rows->empty();
}

Result<Bool3> ExprEval::eval_exists_pattern(TxnRef txn, const ast::Pattern& pattern, const ast::Expr* where,
                                                const Row& row, ExecutionGuard& guard) {
  std::optional<ast::Expr> where_copy;
  if (where) where_copy = *where;
  auto plan = plan_inner(txn, pattern, where_copy, row, core_.run_mode(txn, guard.options(), false));
  if (!plan) return std::unexpected(std::move(plan.error()));
  auto rows = core_.eval_plan_with_limit(txn, *plan, row, guard);
  if (!rows) return std::unexpected(std::move(rows.error()));
  return !rows->empty();
}

Result<Value> ExecutorCore::eval_pattern_comprehension(TxnRef txn,
                                                       const ast::ReturnExpr::PatternComprehension& comprehension,
                                                       const Row& row, ExecutionGuard& guard) {
  std::optional<planner::NamedPattern> named;
  if (comprehension.path_var) named = planner::name_pattern_for_path(*comprehension.pattern);
  const ast::Pattern& pattern = named ? named->pattern : *comprehension.pattern;
  std::optional<ast::Expr> where;
  if (comprehension.where_clause) where = **comprehension.where_clause;
  auto plan = plan_inner(txn, pattern, where, row, run_mode(txn, guard.options(), false));
  if (!plan) return std::unexpected(std::move(plan.error()));
  auto rows = eval_plan(txn, *plan, row, guard);
  if (!rows) return std::unexpected(std::move(rows.error()));
  ValueList out;
  out.reserve(rows->size());
  for (Row& match : *rows) {
    if (named) bind_path(named->pattern, named->generated, *comprehension.path_var, match);
    auto value = eval_.eval_return_expr(txn, *comprehension.projection, match, guard);
    if (!value) return value;
    out.push_back(std::move(*value));
  }
  return Value(std::move(out));
}

}  // namespace lumora_query::exec
