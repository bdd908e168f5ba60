/*
 * Turns an ExpandCount into the Shape and Roles the count strategies work from, and gives them the
 * ordinary plan's row limit check and its single result row. The root pointer in a Shape is
 * borrowed from the plan, so the plan must outlive the Shape.
 */
#include "exec/count/count_shape.h"

#include <algorithm>

#include "plan/match_planner.h"

namespace lumora_query::exec::counting {
namespace {

// Conjuncts are gathered from the outermost filter inwards; the first node that is not a Filter is
// returned, which is the plan itself when it has none on top.
const ir::LogicalPlan* peel_filters(const ir::LogicalPlan* plan, std::vector<ast::Expr>& conjuncts) {
  while (const auto* filter = plan->as<ir::Filter>()) {
    planner::push_conjuncts(filter->predicate, conjuncts);
    plan = &*filter->input;
  }
  return plan;
}

}  // namespace

Shape shape_of(const ir::ExpandCount& count) {
  Shape shape;
  for (const ir::CountHop& hop : count.hops) {
    const auto direction = hop.direction == ast::RelDirection::Left ? lumora_graph::INCOMING : lumora_graph::OUTGOING;
    shape.stages.push_back(Stage{hop.src, hop.dst, hop.rel, hop.type, direction, hop.dst_labels});
  }
  lumora_base::ensure(!shape.stages.empty(), "at least one stage");
  shape.unique = count.distinct_rels;
  shape.root = peel_filters(&*count.input, shape.root_conjuncts);
  return shape;
}

Roles roles_of(const ir::ExpandCount& count) {
  return Roles{count.names,      count.key_item,    count.key_is_start ? KeyEnd::Source : KeyEnd::Destination,
               count.count_item, count.collects,    count.counts_keys,
               count.counts_paths, count.strategy};
}

bool simple_root_filters(const Shape& shape) {
  return std::ranges::all_of(shape.root_conjuncts, [&](const ast::Expr& conjunct) {
    // One conjunct of another form, or on another variable, sends the whole list to the general
    // evaluator.
    const auto* compare = conjunct.as<ast::Expr::Compare>();
    return compare != nullptr && compare->lhs.var == shape.stages.front().src;
  });
}

Result<void> check_plan_rows(ExecutionGuard& guard, std::initializer_list<std::uint64_t> counts) {
  const auto& most = guard.options().max_intermediate_rows;
  for (const std::uint64_t rows : counts) {
    if (most && rows > *most) {
      // One row past the maximum is reported, not the real count: with a maximum of 100, 5000 rows
      // are checked as 101, and exactly 100 pass.
      if (auto ok = guard.check_intermediate_rows(*most + 1); !ok) return ok;
    }
  }
  return {};
}

std::vector<Row> one_count_row(const Roles& roles, std::uint64_t total) {
  const Binding value{Binding::Stored{PropertyValue(static_cast<std::int64_t>(total))}};
  Row row;
  for (const std::string& name : roles.names) row.insert_or_assign(name, value);
  return std::vector<Row>{std::move(row)};
}

}  // namespace lumora_query::exec::counting
