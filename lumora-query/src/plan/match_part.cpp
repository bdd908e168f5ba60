#include "plan/match_part.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "check/projection.h"
#include "lumora_base/checked_math.h"
#include "plan/cost_model.h"
#include "plan/expand_count.h"
#include "plan/physical.h"

namespace lumora_query::planner {
namespace {

using C = ast::QueryClause;

const ast::QueryPart* match_part_at(const StatementFrame& frame, std::size_t index) {
  if (index >= frame.clauses.size()) return nullptr;
  const auto* match = frame.clauses[index].as<C::Match>();
  return match != nullptr ? &match->part : nullptr;
}

// Whether the part shares its MATCH clause with a comma-separated neighbour.
bool continued(const StatementFrame& frame, std::size_t index) {
  const ast::QueryPart* next = match_part_at(frame, index + 1);
  return match_part_at(frame, index)->continues_clause || (next != nullptr && next->continues_clause);
}

// The WHERE of the MATCH clause the part at `index` belongs to: it is written
// on the clause's last part.
const std::optional<ast::Expr>& clause_where(const StatementFrame& frame, std::size_t index) {
  std::size_t last = index;
  for (const ast::QueryPart* next = match_part_at(frame, last + 1); next != nullptr && next->continues_clause;
       next = match_part_at(frame, last + 1)) {
    ++last;
  }
  return match_part_at(frame, last)->where_clause;
}

// The conjuncts of the clause's WHERE that equate a property of a node the
// part binds with a key read from the rows before the clause's part: tested
// in this part too, so that an index may seek the node instead of every
// node meeting the parts after it. The WHERE still tests them.
std::optional<ast::Expr> earlier_seek_conjuncts(const StatementFrame& frame, std::size_t index,
                                                const NameSet& bound) {
  const ast::QueryPart& part = *match_part_at(frame, index);
  const std::optional<ast::Expr>& where = clause_where(frame, index);
  if (!where || part.where_clause || part.optional) return std::nullopt;
  NameSet nodes;
  if (part.pattern.start.var) nodes.insert(*part.pattern.start.var);
  for (const auto& hop : part.pattern.hops) {
    if (hop.second.var) nodes.insert(*hop.second.var);
  }
  std::vector<ast::Expr> conjuncts;
  push_conjuncts(*where, conjuncts);
  std::vector<ast::Expr> taken;
  for (ast::Expr& conjunct : conjuncts) {
    const bool keyed = std::ranges::any_of(nodes, [&](const std::string& node) {
      if (is_bound(bound, node)) return false;
      auto equality = prop_equality(conjunct, node);
      if (!equality) return false;
      auto names = row_names(equality->key);
      return names && all_bound(bound, *names);
    });
    if (keyed) taken.push_back(std::move(conjunct));
  }
  return rebuild_and(std::move(taken));
}

// Whether a WITH hands every row on by itself, never waiting for the rest
// (no aggregate, DISTINCT or ORDER BY): a LIMIT after it still stops the pulls.
bool hands_rows_on(const ast::WithClause& with) {
  return !with.distinct && !with.order_by && std::ranges::none_of(with.items, [](const ast::ReturnItem& item) {
    return check::contains_aggregate(item.expr);
  });
}

// SKIP + LIMIT of the part's own WITH when that passes on each row it takes
// (no WHERE either) and both are literal counts: at most that many of the
// part's rows are pulled.
std::optional<std::uint64_t> with_row_budget(const ast::WithClause& with) {
  if (!hands_rows_on(with) || with.where_clause || !with.limit) return std::nullopt;
  const std::optional<std::uint64_t> limit = literal_count(*with.limit);
  const std::optional<std::uint64_t> skip = with.skip ? literal_count(*with.skip) : std::uint64_t{0};
  if (!limit || !skip) return std::nullopt;
  return lumora_base::saturating_add(*limit, *skip);
}

// Whether a LIMIT may stop pulling the rows of the part at `index` before
// they run out: a WITH or the RETURN has one, and every clause up to it hands
// rows on one at a time (the driver collects every row before the others).
bool limit_follows(const StatementFrame& frame, std::size_t index) {
  for (std::size_t i = index; i < frame.clauses.size(); ++i) {
    const ast::QueryClause& clause = frame.clauses[i];
    const ast::WithClause* with = nullptr;
    if (const auto* match = clause.as<C::Match>()) {
      if (match->part.optional || match->part.shortest_path) return false;
      if (match->part.with) with = &*match->part.with;
    } else if (const auto* unwind = clause.as<C::Unwind>()) {
      if (unwind->clause.with) with = &*unwind->clause.with;
    } else if (const auto* projection = clause.as<C::With>()) {
      with = &projection->clause;
    } else {
      return false;
    }
    if (with != nullptr && !hands_rows_on(*with)) return false;
    if (with != nullptr && with->limit) return true;
  }
  if (frame.order_by != nullptr || !frame.limit || frame.tail == nullptr) return false;
  if (const auto* star = frame.tail->as<ast::Tail::ReturnStar>()) return !star->distinct;
  return statement_row_budget(frame).has_value();
}

}  // namespace

std::optional<std::uint64_t> statement_row_budget(const StatementFrame& frame) {
  if (frame.order_by != nullptr || !frame.limit || frame.tail == nullptr) return std::nullopt;
  const auto* ret = frame.tail->as<ast::Tail::Return>();
  if (ret == nullptr || ret->distinct) return std::nullopt;
  if (std::ranges::any_of(ret->items, [](const ast::ReturnItem& item) { return check::contains_aggregate(item.expr); })) {
    return std::nullopt;
  }
  return lumora_base::saturating_add(*frame.limit, frame.skip.value_or(0));
}

NamedPattern name_pattern_for_path(const ast::Pattern& pattern) {
  NamedPattern out{pattern, {}};
  std::uint64_t counter = 0;
  const auto name = [&]() {
    std::string next = fmt::format("__path_elem{}", ++counter);
    out.generated.insert(next);
    return next;
  };
  if (!out.pattern.start.var) out.pattern.start.var = name();
  for (auto& [rel, node] : out.pattern.hops) {
    if (!rel.hop_range) {
      if (!rel.var) rel.var = name();
    } else {
      // The walk binds the trail under the generated name and the user's
      // relationship list under the relationship's own name.
      rel.rel_list_var = rel.var;
      rel.var = name();
      rel.capture_path_segment = true;
    }
    if (!node.var) node.var = name();
  }
  return out;
}

Planned<ir::LogicalPlan> plan_pattern(const ast::Pattern& pattern, const std::optional<ast::Expr>& where_clause,
                                      const NameSet& bound, MatchClauseScope& scope, PatternOffers offers,
                                      PlanStatistics& stats) {
  if (offers.edge_scan) {
    auto scan = plan_edge_scan(pattern, where_clause, bound, stats);
    if (!scan) return std::unexpected(std::move(scan.error()));
    if (*scan) return std::move(**scan);
  }
  std::optional<ast::Pattern> reversed;
  if (offers.reversal) {
    auto cheaper = plan_reversed_pattern(pattern, where_clause, bound, stats);
    if (!cheaper) return std::unexpected(std::move(cheaper.error()));
    reversed = std::move(*cheaper);
  }
  auto plan = build_match_plan_scoped(reversed ? *reversed : pattern, where_clause, bound, scope);
  if (!plan) return plan;
  return apply_index_seeks(std::move(*plan), stats);
}

Planned<ir::LogicalPlan> plan_inner_pattern(const ast::Pattern& pattern, const std::optional<ast::Expr>& where_clause,
                                            const NameSet& bound, PlanStatistics& stats) {
  MatchClauseScope scope;
  return plan_pattern(pattern, where_clause, bound, scope, PatternOffers{}, stats);
}

Planned<PartPlan> plan_match_part(const StatementFrame& frame, std::size_t index, const NameSet& bound,
                                  MatchClauseScope& scope, PlanStatistics& stats) {
  const ast::QueryPart& part = *match_part_at(frame, index);
  PartPlan out;
  if (part.shortest_path) {
    out.where_on_rows = part.where_clause.has_value();
    return out;
  }
  // Only the last clause's rows go straight to a limited RETURN; any part's
  // go straight to its own WITH.
  const bool feeds_return = index + 1 == frame.clauses.size() && !part.with && !part.optional;
  std::optional<std::uint64_t> budget = feeds_return ? statement_row_budget(frame) : std::nullopt;
  if (part.with && !part.optional) budget = with_row_budget(*part.with);
  const bool limited = !part.optional && limit_follows(frame, index);
  if (part.path_var) {
    // Its own scope: the path's elements are all named, none generated here.
    NamedPattern named = name_pattern_for_path(part.pattern);
    auto plan = plan_inner_pattern(named.pattern, std::nullopt, bound, stats);
    if (!plan) return std::unexpected(std::move(plan.error()));
    out.plan = std::move(*plan);
    out.path = std::move(named);
    out.where_on_rows = part.where_clause.has_value();
    if (!out.where_on_rows) out.row_budget = budget;
    out.limited = limited;
    if (auto chosen = choose_variants(out, frame, index, stats); !chosen) return std::unexpected(std::move(chosen.error()));
    return out;
  }
  const bool rewrites = !frame.mode.general_only;
  if (rewrites && bound.empty()) {
    if (auto count = rewrite_stored_count(frame, index)) {
      out.plan = std::move(*count);
      return out;
    }
  }
  const PatternOffers offers{!part.optional && !continued(frame, index), true};
  const std::optional<ast::Expr> earlier = earlier_seek_conjuncts(frame, index, bound);
  auto plan = plan_pattern(part.pattern, earlier ? earlier : part.where_clause, bound, scope, offers, stats);
  if (!plan) return std::unexpected(std::move(plan.error()));
  // The shortcut replaces the part and its WITH when it starts from one empty row.
  if (rewrites && !part.optional && index == 0 && bound.empty()) {
    if (auto count = rewrite_expand_count(*plan, frame, index)) {
      out.plan = std::move(*count);
      if (auto chosen = choose_variants(out, frame, index, stats); !chosen) {
        return std::unexpected(std::move(chosen.error()));
      }
      return out;
    }
  }
  out.plan = std::move(*plan);
  out.row_budget = budget;
  out.limited = limited;
  if (auto chosen = choose_variants(out, frame, index, stats); !chosen) return std::unexpected(std::move(chosen.error()));
  return out;
}

std::optional<std::uint64_t> literal_count(const ast::ReturnExpr& expression) {
  const auto* lit = expression.as<ast::ReturnExpr::Lit>();
  const auto* count = lit != nullptr ? lit->value.as<ast::Literal::Int>() : nullptr;
  if (count == nullptr || count->value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(count->value);
}

}  // namespace lumora_query::planner
