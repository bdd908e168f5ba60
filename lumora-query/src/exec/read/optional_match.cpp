// Patterns run on behalf of something else: OPTIONAL MATCH over all working
// rows at once, patterns used as predicates, and pattern comprehensions.

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "exec/run/executor_core.h"
#include "exec/rows/named_path.h"
#include "lumora_query/internal_error.h"
#include "plan/expression_patterns.h"
#include "plan/graph_statistics.h"

namespace lumora_query::exec {
namespace {

constexpr const char* kSeedIdx = "__seed_idx";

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
  // One pipeline run for every input row; the seed index sorts the matches
  // back. The pipeline keeps its input's order, so they mostly come sorted
  // already, held in one list rather than one per input row.
  std::vector<std::pair<std::size_t, Row>> matched;
  auto stream = stream_plan(txn, plan, seeded, guard, std::nullopt);
  while (auto item = stream->next()) {
    if (!*item) return std::unexpected(std::move(item->error()));
    Row row = std::move(**item);
    const std::size_t index = seed_index_of(row);
    if (index >= input.size()) {
      throw InternalError(fmt::format("internal error: entered unreachable code: __seed_idx {} out of range", index));
    }
    if (finish) {
      auto keep = finish(row);
      if (!keep) return std::unexpected(std::move(keep.error()));
      if (!*keep) continue;
    }
    matched.emplace_back(index, std::move(row));
  }
  const auto by_input = &std::pair<std::size_t, Row>::first;
  if (!std::ranges::is_sorted(matched, {}, by_input)) std::ranges::stable_sort(matched, {}, by_input);
  std::vector<Row> out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (next == matched.size() || matched[next].first != i) {
      Row row = input[i];
      for (const auto& name : new_vars) row.insert_or_assign(name, Binding::null());
      out.push_back(std::move(row));
    } else {
      for (; next < matched.size() && matched[next].first == i; ++next) out.push_back(std::move(matched[next].second));
    }
    if (auto ok = guard.check_intermediate_rows(out.size()); !ok) return std::unexpected(std::move(ok.error()));
  }
  return out;
}

namespace {

// The plan of the pattern at `site` for `row`: the one kept for the
// statement when it is read-only, else one made for this row into `own`.
Result<const InnerPlan*> inner_plan(ExecutorCore& core, TxnRef txn, const InnerSite& site, const Row& row,
                                    ExecutionGuard& guard, std::optional<InnerPlan>& own) {
  const bool keeps = core.statement().read_only();
  if (keeps) {
    if (const InnerPlan* kept = core.inner_plans().find(site, row)) return kept;
  }
  planner::GraphStatistics stats{txn.txn()};
  auto plan = planner::plan_expression_pattern(site.pattern, site.where, site.named, inner_bound_names(row),
                                               core.run_mode(txn, guard.options(), false), stats);
  if (!plan) return std::unexpected(std::move(plan.error()));
  InnerPlan made = std::move(*plan);
  core.statement().note_inner_plan(made.plan);
  if (keeps) {
    if (const InnerPlan* kept = core.inner_plans().keep(site, row, std::move(made))) return kept;
  }
  return &own.emplace(std::move(made));
}

InnerSite comprehension_site(const ast::ReturnExpr::PatternComprehension& comprehension) {
  return InnerSite{*comprehension.pattern, comprehension.where_clause ? &**comprehension.where_clause : nullptr,
                   comprehension.path_var.has_value()};
}

// Calls each(match) for every match of `plan` over `row` as the stream
// makes it, its path bound when the comprehension names one; the first
// failure stops.
template <class Each>
Result<void> each_match(ExecutorCore& core, TxnRef txn, const InnerPlan& plan,
                        const ast::ReturnExpr::PatternComprehension& comprehension, const Row& row,
                        ExecutionGuard& guard, Each&& each) {
  auto stream = core.stream_plan(txn, plan.plan, std::span<const Row>(&row, 1), guard, std::nullopt);
  while (auto item = stream->next()) {
    if (!*item) return std::unexpected(std::move(item->error()));
    Row& match = **item;
    if (plan.named) bind_path(plan.named->pattern, plan.named->generated, *comprehension.path_var, match);
    if (auto ok = each(match); !ok) return ok;
  }
  return {};
}

// Which matches a counted comprehension evaluates its projection on.
enum class ProjectionRuns : std::uint8_t { Never, First, Every };

// A literal never fails. A variable or a property of one fails, if at all,
// alike on every match of one row: the variable holds the same kind of
// value on each (a pattern's node, relationship or list, the row's own
// binding), and an entity the statement deleted stays deleted. A variable
// is always bound, and in a read transaction every entity exists.
ProjectionRuns projection_runs(const ast::ReturnExpr& projection, TxnRef txn) {
  using E = ast::ReturnExpr;
  if (projection.as<E::Lit>() != nullptr) return ProjectionRuns::Never;
  if (projection.as<E::Var>() != nullptr) return txn.read() != nullptr ? ProjectionRuns::Never : ProjectionRuns::First;
  if (projection.as<E::Prop>() != nullptr) return ProjectionRuns::First;
  return ProjectionRuns::Every;
}

}  // namespace

Result<bool> ExecutorCore::inner_pattern_matches(TxnRef txn, const InnerSite& site, const Row& row,
                                                 ExecutionGuard& guard) {
  std::optional<InnerPlan> own;
  auto plan = inner_plan(*this, txn, site, row, guard, own);
  if (!plan) return std::unexpected(std::move(plan.error()));
  auto stream = stream_plan(txn, (*plan)->plan, std::span<const Row>(&row, 1), guard, 1);
  auto item = stream->next();
  if (!item) return false;
  if (!*item) return std::unexpected(std::move(item->error()));
  return true;
}

Result<bool> ExecutorCore::eval_pattern_predicate_exists(TxnRef txn, const ast::Pattern& pattern, const Row& row,
                                                         ExecutionGuard& guard) {
  return inner_pattern_matches(txn, InnerSite{pattern}, row, guard);
}

Result<Bool3> ExprEval::eval_exists_pattern(TxnRef txn, const ast::Pattern& pattern, const ast::Expr* where,
                                                const Row& row, ExecutionGuard& guard) {
  auto found = core_.inner_pattern_matches(txn, InnerSite{pattern, where}, row, guard);
  if (!found) return std::unexpected(std::move(found.error()));
  return *found;
}

Result<Value> ExecutorCore::eval_pattern_comprehension(TxnRef txn,
                                                       const ast::ReturnExpr::PatternComprehension& comprehension,
                                                       const Row& row, ExecutionGuard& guard) {
  std::optional<InnerPlan> own;
  auto plan = inner_plan(*this, txn, comprehension_site(comprehension), row, guard, own);
  if (!plan) return std::unexpected(std::move(plan.error()));
  ValueList out;
  auto made = each_match(*this, txn, **plan, comprehension, row, guard, [&](const Row& match) -> Result<void> {
    auto value = eval_.eval_return_expr(txn, *comprehension.projection, match, guard);
    if (!value) return std::unexpected(std::move(value.error()));
    if (auto go_on = guard.make_room(out); !go_on) return go_on;
    out.push_back(std::move(*value));
    return {};
  });
  if (!made) return guard.fail_letting_go(out, std::move(made.error()));
  return Value(std::move(out));
}

Result<std::int64_t> ExecutorCore::count_pattern_comprehension(
    TxnRef txn, const ast::ReturnExpr::PatternComprehension& comprehension, const Row& row, ExecutionGuard& guard) {
  std::optional<InnerPlan> own;
  auto plan = inner_plan(*this, txn, comprehension_site(comprehension), row, guard, own);
  if (!plan) return std::unexpected(std::move(plan.error()));
  const ProjectionRuns runs = projection_runs(*comprehension.projection, txn);
  std::int64_t count = 0;
  auto counted = each_match(*this, txn, **plan, comprehension, row, guard, [&](const Row& match) -> Result<void> {
    if (runs == ProjectionRuns::Every || (runs == ProjectionRuns::First && count == 0)) {
      auto value = eval_.eval_return_expr(txn, *comprehension.projection, match, guard);
      if (!value) return std::unexpected(std::move(value.error()));
    } else if (auto go_on = guard.step(); !go_on) {
      return go_on;
    }
    ++count;
    return {};
  });
  if (!counted) return std::unexpected(std::move(counted.error()));
  return count;
}

}  // namespace lumora_query::exec
