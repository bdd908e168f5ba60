#include "plan/expand_count.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/projection.h"
#include "lumora_base/ascii.h"
#include "lumora_base/checked_math.h"

namespace lumora_query::planner {
namespace {

using E = ast::ReturnExpr;

const ir::LogicalPlan* peel_filters(const ir::LogicalPlan* plan, std::vector<ast::Expr>& conjuncts) {
  while (const auto* filter = plan->as<ir::Filter>()) {
    push_conjuncts(filter->predicate, conjuncts);
    plan = &*filter->input;
  }
  return plan;
}

std::optional<ir::CountHop> hop_of(const ir::Expand& expand) {
  if (expand.types.size() > 1 || expand.direction == ast::RelDirection::Either || !expand.rel) return std::nullopt;
  ir::CountHop hop{expand.src, *expand.rel, expand.dst, std::nullopt, expand.direction, {}};
  if (!expand.types.empty()) hop.type = expand.types.front();
  return hop;
}

bool is_uniqueness_test(const ast::Expr& conjunct, const std::string& r1, const std::string& r2) {
  const auto* negated = conjunct.as<ast::Expr::Not>();
  const auto* same = negated != nullptr ? negated->operand->as<ast::Expr::VarEq>() : nullptr;
  if (same == nullptr) return false;
  return (same->lhs == r1 && same->rhs == r2) || (same->lhs == r2 && same->rhs == r1);
}

// Label tests on the hop's destination become its labels; with `other_rel`,
// the uniqueness test against it is accepted too. Any other test declines.
bool take_conjuncts(const std::vector<ast::Expr>& conjuncts, ir::CountHop& hop, const std::string* other_rel,
                    bool& unique) {
  for (const auto& conjunct : conjuncts) {
    if (const auto* has = conjunct.as<ast::Expr::HasLabel>(); has != nullptr && has->var == hop.dst) {
      hop.dst_labels.push_back(has->label);
    } else if (other_rel != nullptr && is_uniqueness_test(conjunct, *other_rel, hop.rel)) {
      unique = true;
    } else {
      return false;
    }
  }
  return true;
}

// The variable of a node scan or seek; null for any other operator.
const std::string* scan_var(const ir::LogicalPlan& plan) {
  if (const auto* op = plan.as<ir::AllNodesScan>()) return &op->var;
  if (const auto* op = plan.as<ir::NodeByLabelScan>()) return &op->var;
  if (const auto* op = plan.as<ir::IndexSeek>()) return &op->var;
  if (const auto* op = plan.as<ir::IndexRangeSeek>()) return &op->var;
  return nullptr;
}

// The plan read as hops over the start nodes: `start` is what lies below the
// first Expand (filters on the start node over its scan or seek).
struct Shape {
  std::vector<ir::CountHop> hops;
  bool unique = false;
  const ir::LogicalPlan* start = nullptr;
};

std::optional<Shape> read_shape(const ir::LogicalPlan& plan) {
  Shape shape;
  std::vector<ast::Expr> top;
  const auto* upper = peel_filters(&plan, top)->as<ir::Expand>();
  if (upper == nullptr) return std::nullopt;
  auto last = hop_of(*upper);
  if (!last) return std::nullopt;
  std::vector<ast::Expr> middle;
  const ir::LogicalPlan* at = peel_filters(&*upper->input, middle);
  if (const auto* lower = at->as<ir::Expand>()) {
    auto first = hop_of(*lower);
    if (!first || first->dst != last->src) return std::nullopt;
    if (!take_conjuncts(middle, *first, nullptr, shape.unique)) return std::nullopt;
    if (!take_conjuncts(top, *last, &first->rel, shape.unique)) return std::nullopt;
    shape.start = &*lower->input;
    shape.hops = {std::move(*first), std::move(*last)};
  } else {
    if (!take_conjuncts(top, *last, nullptr, shape.unique)) return std::nullopt;
    shape.start = &*upper->input;
    shape.hops = {std::move(*last)};
  }
  std::vector<ast::Expr> start_filters;
  const std::string* var = scan_var(*peel_filters(shape.start, start_filters));
  if (var == nullptr || *var != shape.hops.front().src) return std::nullopt;
  return shape;
}

// The operator over the shape, its items still to be read.
ir::ExpandCount count_over(Shape shape) {
  return ir::ExpandCount{.input = ir::PlanBox(*shape.start),
                         .hops = std::move(shape.hops),
                         .distinct_rels = shape.unique,
                         .names = {},
                         .key_item = 0,
                         .key_is_start = true,
                         .key_prop = std::nullopt,
                         .answers_return = false,
                         .counts_keys = false,
                         .counts_paths = false,
                         .count_item = std::nullopt,
                         .collects = {},
                         .sort = std::nullopt,
                         .top = std::nullopt,
                         .skip = std::nullopt,
                         .limit = std::nullopt};
}

// Groups merged by a property value would collect their lists in another
// order than the rows give them.
bool merged_groups_ok(const ir::ExpandCount& count) { return !count.key_prop || count.collects.empty(); }

bool is_collect_name(std::string_view name) { return lumora_base::ascii_lower(name) == "collect"; }

// What each item is: the group's node or one property of it, count(*), or
// collect() of a middle-node property; anything else declines.
bool read_items(std::span<const ast::ReturnItem> items, ir::ExpandCount& count) {
  bool have_key = false;
  const ir::CountHop& first = count.hops.front();
  const ir::CountHop& last = count.hops.back();
  const auto key = [&](std::size_t i, const std::string& var) {
    if (have_key || (var != first.src && var != last.dst)) return false;
    have_key = true;
    count.key_item = i;
    count.key_is_start = var == first.src;
    return true;
  };
  for (std::size_t i = 0; i < items.size(); ++i) {
    const E& expr = items[i].expr;
    count.names.push_back(check::item_output_name(i, items[i]));
    if (const auto* var = expr.as<E::Var>()) {
      if (!key(i, var->name)) return false;
    } else if (const auto* prop = expr.as<E::Prop>()) {
      if (!key(i, prop->access.var)) return false;
      count.key_prop = prop->access.prop;
    } else if (expr.is<E::CountStar>()) {
      if (count.count_item) return false;
      count.count_item = i;
    } else if (const auto* call = expr.as<E::Call>()) {
      if (count.hops.size() != 2 || !is_collect_name(call->name) || call->distinct || call->args.size() != 1) {
        return false;
      }
      const auto* prop = call->args.front().as<E::Prop>();
      if (prop == nullptr || prop->access.var != first.dst) return false;
      count.collects.emplace_back(i, prop->access.prop);
    } else {
      return false;
    }
  }
  return have_key;
}

// Whether an ORDER BY key means the count: count(*) itself, or the count
// item's output name.
bool means_count(const E& key, const ir::ExpandCount& count) {
  if (!count.count_item) return false;
  if (key.is<E::CountStar>()) return true;
  const auto* var = key.as<E::Var>();
  return var != nullptr && var->name == count.names[*count.count_item];
}

bool plain_return(const ast::Tail* tail) {
  const auto* ret = tail != nullptr ? tail->as<ast::Tail::Return>() : nullptr;
  if (ret == nullptr || ret->distinct) return false;
  return std::ranges::none_of(ret->items,
                              [](const ast::ReturnItem& item) { return check::contains_aggregate(item.expr); });
}

// SKIP + LIMIT of the statement: the groups an ORDER BY on the count keeps.
std::uint64_t statement_top(const StatementFrame& frame) {
  return lumora_base::saturating_add(*frame.limit, frame.skip.value_or(0));
}

// The WITH's own ORDER BY on the count; or, for the last clause, the
// statement's ORDER BY on the count with a LIMIT, which keeps only the top
// SKIP + LIMIT groups. Any other WITH ORDER BY declines.
bool read_ordering(const ast::WithClause& with, ir::ExpandCount& count, const StatementFrame& frame,
                   std::size_t index) {
  if (with.order_by) {
    if (with.order_by->size() != 1 || !means_count(with.order_by->front().first, count)) return false;
    count.sort = with.order_by->front().second;
    return true;
  }
  const bool last_clause = index + 1 == frame.clauses.size();
  const bool top_k = last_clause && frame.order_by != nullptr && frame.order_by->size() == 1 && frame.limit &&
                     plain_return(frame.tail) && !with.skip && !with.limit &&
                     means_count(frame.order_by->front().first, count);
  if (top_k) {
    count.sort = frame.order_by->front().second;
    count.top = statement_top(frame);
  }
  return true;
}

// The variable of count(v) (count(DISTINCT v) when `distinct`); none for any other expression.
const std::string* counted_var(const E& expr, bool distinct) {
  const auto* call = expr.as<E::Call>();
  if (call == nullptr || call->distinct != distinct || call->args.size() != 1 ||
      lumora_base::ascii_lower(call->name) != "count") {
    return nullptr;
  }
  const auto* var = call->args.front().as<E::Var>();
  return var != nullptr ? &var->name : nullptr;
}

// A pattern element that never reads as null: named, and the part is not optional.
bool names_element(const ast::Pattern& pattern, const std::string& var) {
  if (pattern.start.var == var) return true;
  return std::ranges::any_of(pattern.hops, [&](const auto& hop) { return hop.first.var == var || hop.second.var == var; });
}

// count(*), or count(v) of a pattern element: the number of matches.
bool counts_matches(const E& expr, const ast::Pattern& pattern) {
  if (expr.is<E::CountStar>()) return true;
  const std::string* var = counted_var(expr, false);
  return var != nullptr && names_element(pattern, *var);
}

bool plain_node(const ast::NodePattern& node) { return node.labels.empty() && node.props.empty(); }

}  // namespace

std::optional<ir::LogicalPlan> rewrite_stored_count(const StatementFrame& frame, std::size_t index) {
  if (frame.clauses.size() != 1 || index != 0 || frame.order_by != nullptr) return std::nullopt;
  const ast::QueryPart& part = frame.clauses[index].as<ast::QueryClause::Match>()->part;
  if (part.optional || part.path_var || part.shortest_path || part.where_clause || part.with) return std::nullopt;
  const auto* ret = frame.tail != nullptr ? frame.tail->as<ast::Tail::Return>() : nullptr;
  if (ret == nullptr || ret->distinct || ret->items.empty()) return std::nullopt;
  const ast::Pattern& pattern = part.pattern;
  ir::StoredCount count;
  for (std::size_t i = 0; i < ret->items.size(); ++i) {
    if (!counts_matches(ret->items[i].expr, pattern)) return std::nullopt;
    count.names.push_back(check::item_output_name(i, ret->items[i]));
  }
  if (pattern.hops.empty()) {
    if (pattern.start.labels.size() != 1 || !pattern.start.props.empty()) return std::nullopt;
    count.var = pattern.start.var.value_or("");
    count.name = pattern.start.labels.front();
    return ir::LogicalPlan(std::move(count));
  }
  if (pattern.hops.size() != 1) return std::nullopt;
  const auto& [rel, end] = pattern.hops.front();
  // (a)-[:T]->(a) counts self-loops only; an undirected pattern counts each relationship twice.
  if (!plain_node(pattern.start) || !plain_node(end) || (pattern.start.var && pattern.start.var == end.var)) {
    return std::nullopt;
  }
  if (rel.rel_types.size() != 1 || !rel.props.empty() || rel.hop_range || rel.direction == ast::RelDirection::Either) {
    return std::nullopt;
  }
  count.var = rel.var.value_or("");
  count.name = rel.rel_types.front();
  count.relationships = true;
  count.direction = rel.direction;
  return ir::LogicalPlan(std::move(count));
}

namespace {

// The variable every item counts as count(DISTINCT v); none when an item is anything else.
std::optional<std::string> distinct_count_var(std::span<const ast::ReturnItem> items) {
  std::optional<std::string> var;
  for (const ast::ReturnItem& item : items) {
    const std::string* counted = counted_var(item.expr, true);
    if (counted == nullptr || (var && *var != *counted)) return std::nullopt;
    var = *counted;
  }
  return var;
}

// RETURN count(DISTINCT v) of either end node: the number of groups keyed on
// that end. Labels on the far nodes decline: testing them reads every node of
// the label, more than the ordinary plan reads for one start node.
std::optional<ir::LogicalPlan> rewrite_key_count(const ir::LogicalPlan& plan, const StatementFrame& frame,
                                                 const ast::Tail::Return& ret) {
  if (frame.order_by != nullptr) return std::nullopt;
  const auto var = distinct_count_var(ret.items);
  if (!var) return std::nullopt;
  auto shape = read_shape(plan);
  if (!shape || std::ranges::any_of(shape->hops, [](const ir::CountHop& hop) { return !hop.dst_labels.empty(); })) {
    return std::nullopt;
  }
  ir::ExpandCount count = count_over(std::move(*shape));
  const bool start = *var == count.hops.front().src;
  if (!start && *var != count.hops.back().dst) return std::nullopt;
  count.key_is_start = start;
  count.answers_return = true;
  count.counts_keys = true;
  for (std::size_t i = 0; i < ret.items.size(); ++i) count.names.push_back(check::item_output_name(i, ret.items[i]));
  return ir::LogicalPlan(std::move(count));
}

bool has_property_maps(const ast::Pattern& pattern) {
  if (!pattern.start.props.empty()) return true;
  return std::ranges::any_of(pattern.hops,
                             [](const auto& hop) { return !hop.first.props.empty() || !hop.second.props.empty(); });
}

// RETURN count(*) of every path of the pattern, with nothing else to match:
// one row holding the number of paths, counted from the adjacency.
std::optional<ir::LogicalPlan> rewrite_path_count(const ir::LogicalPlan& plan, const StatementFrame& frame,
                                                  const ast::QueryPart& part, const ast::Tail::Return& ret) {
  if (frame.order_by != nullptr || part.where_clause || has_property_maps(part.pattern) || ret.items.empty()) {
    return std::nullopt;
  }
  const auto counts = [&](const ast::ReturnItem& item) { return counts_matches(item.expr, part.pattern); };
  if (!std::ranges::all_of(ret.items, counts)) return std::nullopt;
  auto shape = read_shape(plan);
  if (!shape) return std::nullopt;
  ir::ExpandCount count = count_over(std::move(*shape));
  count.answers_return = true;
  count.counts_paths = true;
  for (std::size_t i = 0; i < ret.items.size(); ++i) count.names.push_back(check::item_output_name(i, ret.items[i]));
  return ir::LogicalPlan(std::move(count));
}

// The part as the whole statement, answered with its RETURN: no ORDER BY, or
// one on the count (with a LIMIT, only the top SKIP + LIMIT groups are kept).
std::optional<ir::LogicalPlan> rewrite_return_count(const ir::LogicalPlan& plan, const StatementFrame& frame,
                                                    std::size_t index) {
  const ast::QueryPart& part = frame.clauses[index].as<ast::QueryClause::Match>()->part;
  if (index + 1 != frame.clauses.size() || part.with) return std::nullopt;
  const auto* ret = frame.tail != nullptr ? frame.tail->as<ast::Tail::Return>() : nullptr;
  if (ret == nullptr || ret->distinct) return std::nullopt;
  if (auto keys = rewrite_key_count(plan, frame, *ret)) return keys;
  if (auto paths = rewrite_path_count(plan, frame, part, *ret)) return paths;
  if (ret->items.size() < 2) return std::nullopt;
  auto shape = read_shape(plan);
  if (!shape) return std::nullopt;
  ir::ExpandCount count = count_over(std::move(*shape));
  count.answers_return = true;
  if (!read_items(ret->items, count) || !merged_groups_ok(count)) return std::nullopt;
  if (frame.order_by != nullptr) {
    if (frame.order_by->size() != 1 || !means_count(frame.order_by->front().first, count)) return std::nullopt;
    count.sort = frame.order_by->front().second;
    if (frame.limit) count.top = statement_top(frame);
  }
  return ir::LogicalPlan(std::move(count));
}

}  // namespace

std::optional<ir::LogicalPlan> rewrite_expand_count(const ir::LogicalPlan& plan, const StatementFrame& frame,
                                                    std::size_t index) {
  const ast::QueryPart& part = frame.clauses[index].as<ast::QueryClause::Match>()->part;
  if (!part.with) return rewrite_return_count(plan, frame, index);
  const ast::WithClause& with = *part.with;
  if (with.distinct || with.star || with.where_clause || with.items.size() < 2) return std::nullopt;
  auto shape = read_shape(plan);
  if (!shape) return std::nullopt;
  ir::ExpandCount count = count_over(std::move(*shape));
  if (!read_items(with.items, count) || !merged_groups_ok(count) || !read_ordering(with, count, frame, index)) {
    return std::nullopt;
  }
  count.skip = with.skip;
  count.limit = with.limit;
  return ir::LogicalPlan(std::move(count));
}

}  // namespace lumora_query::planner
