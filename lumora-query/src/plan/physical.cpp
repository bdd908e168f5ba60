#include "plan/physical.h"

#include <algorithm>
#include <array>
#include <limits>
#include <type_traits>
#include <variant>
#include <vector>

#include "check/projection.h"
#include "plan/cost_model.h"
#include "plan/match_planner.h"

namespace lumora_query::planner {
namespace {

constexpr std::array<std::string_view, 17> kFastVariantNames = {
    "StoredCount",      "ExpandCount",        "StoredPathCount",            "DegreeCount",
    "EndTally",         "DistinctEndCount",   "ExpandHeld",                 "IdentityFilter",
    "LabelMembersFilter", "LabelMembersIdentityFilter", "LabelMembersTest", "ChunkedIndexSeek",
    "FoldedLabelScanGroup", "FoldedLabelScanTopK", "StoredBytesGroup", "RawPropReturn",
    "FirstMatchExpand",
};

const ir::LogicalPlan* peel_filters(const ir::LogicalPlan* plan, std::vector<ast::Expr>& conjuncts) {
  while (const auto* filter = plan->as<ir::Filter>()) {
    push_conjuncts(filter->predicate, conjuncts);
    plan = &*filter->input;
  }
  return plan;
}

// A statistic, or none when it cannot be read: a variant is then left out.
template <class T>
std::optional<T> known(Planned<T> value) {
  return value ? std::optional<T>(*value) : std::nullopt;
}

// At most this many start nodes: the count of the root's label, or every node.
std::optional<std::uint64_t> most_starts(const ir::LogicalPlan& root, std::uint64_t nodes, PlanStatistics& stats) {
  const std::string* label = nullptr;
  if (const auto* scan = root.as<ir::NodeByLabelScan>()) label = &scan->label;
  if (const auto* seek = root.as<ir::IndexSeek>()) label = &seek->label;
  if (const auto* seek = root.as<ir::IndexRangeSeek>()) label = &seek->label;
  return label != nullptr ? known(stats.label_count(*label)) : nodes;
}

// Every node carries each of `labels`.
bool on_every_node(std::span<const std::string* const> labels, std::uint64_t nodes, PlanStatistics& stats) {
  return std::ranges::all_of(labels, [&](const std::string* label) { return known(stats.label_count(*label)) == nodes; });
}

// One hop counted from the store's totals: nothing filters the starts and
// every label is on every node.
bool stored_paths(const ir::ExpandCount& count, const ir::LogicalPlan& root, bool filtered, std::uint64_t nodes,
                  PlanStatistics& stats) {
  if (count.hops.size() != 1 || filtered) return false;
  std::vector<const std::string*> labels;
  if (const auto* scan = root.as<ir::NodeByLabelScan>()) {
    labels.push_back(&scan->label);
  } else if (!root.is<ir::AllNodesScan>()) {
    return false;
  }
  for (const auto& label : count.hops.front().dst_labels) labels.push_back(&label);
  return on_every_node(labels, nodes, stats);
}

// Two hops keyed on the end node, nothing collected, from start nodes that
// may be a good part of the graph, each hop's relationships fewer than the
// tally holds (kMostTallied). With hops running opposite ways the uniqueness
// test can drop a path on every visit; those walk.
bool tallies_ends(const ir::ExpandCount& count, const ir::LogicalPlan& root, std::uint64_t nodes,
                  PlanStatistics& stats) {
  if (count.hops.size() != 2 || !count.collects.empty() || count.key_is_start || count.counts_keys ||
      count.counts_paths) {
    return false;
  }
  if (count.distinct_rels && count.hops.front().direction != count.hops.back().direction) return false;
  const auto starts = most_starts(root, nodes, stats);
  if (!starts || *starts * 4 < nodes) return false;
  return std::ranges::all_of(count.hops, [&](const ir::CountHop& hop) {
    const auto relationships = hop.type ? known(stats.rel_type_count(*hop.type)) : known(stats.edge_count());
    return relationships && *relationships < ir::kMostTallied;
  });
}

Planned<ir::CountStrategy> count_strategy(const ir::ExpandCount& count, PlanStatistics& stats) {
  std::vector<ast::Expr> conjuncts;
  const ir::LogicalPlan& root = *peel_filters(&*count.input, conjuncts);
  auto nodes = stats.node_count();
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  if (count.counts_paths) {
    if (count.hops.size() == 2) return ir::CountStrategy::Degrees;
    if (stored_paths(count, root, !conjuncts.empty(), *nodes, stats)) return ir::CountStrategy::StoredPaths;
    return ir::CountStrategy::Walk;
  }
  if (count.counts_keys && !count.key_is_start && count.hops.size() == 2) return ir::CountStrategy::DistinctEnds;
  if (tallies_ends(count, root, *nodes, stats)) return ir::CountStrategy::EndTally;
  return ir::CountStrategy::Walk;
}

// The rows `plan` yields, estimated from the store's counts when it is a
// whole scan, filtered or not, expanded by any number of hops (a filter
// counts as keeping every row); none for other plans or when a count cannot
// be read. `nodes` gets the node count.
std::optional<std::uint64_t> estimated_rows(const ir::LogicalPlan& plan, PlanStatistics& stats, std::uint64_t& nodes) {
  const ir::LogicalPlan* leaf = &plan;
  while (const ir::LogicalPlan* input = leaf->is<ir::Filter>()   ? &*leaf->as<ir::Filter>()->input
                                        : leaf->is<ir::Expand>() ? &*leaf->as<ir::Expand>()->input
                                                                 : nullptr) {
    leaf = input;
  }
  // A pattern from bound nodes (a Seed) asks no counts.
  if (!leaf->is<ir::AllNodesScan>() && !leaf->is<ir::NodeByLabelScan>()) return std::nullopt;
  const auto all = known(stats.node_count());
  if (!all) return std::nullopt;
  nodes = *all;
  std::optional<std::uint64_t> rows;
  std::vector<const ir::Expand*> hops;
  for (const ir::LogicalPlan* at = &plan; at != nullptr && !rows;) {
    if (at->is<ir::AllNodesScan>()) {
      rows = nodes;
    } else if (const auto* scan = at->as<ir::NodeByLabelScan>()) {
      rows = known(stats.label_count(scan->label));
      if (!rows) return std::nullopt;
    } else if (const auto* filter = at->as<ir::Filter>()) {
      at = &*filter->input;
    } else if (const auto* hop = at->as<ir::Expand>()) {
      hops.push_back(hop);
      at = &*hop->input;
    } else {
      return std::nullopt;
    }
  }
  if (!rows || nodes == 0) return std::nullopt;
  double estimate = static_cast<double>(*rows);
  for (const ir::Expand* hop : hops) {
    const auto relationships = known(rel_types_edge_count(stats, hop->types));
    if (!relationships) return std::nullopt;
    const double ends = hop->direction == ast::RelDirection::Either ? 2.0 : 1.0;
    estimate *= ends * static_cast<double>(*relationships) / static_cast<double>(nodes);
  }
  constexpr double kMost = 1e18;
  return static_cast<std::uint64_t>(std::min(estimate, kMost));
}

bool has_identity_test(const ast::Expr& predicate) {
  if (predicate.is<ast::Expr::VarEq>()) return true;
  if (const auto* both = predicate.as<ast::Expr::And>()) return has_identity_test(*both->lhs) || has_identity_test(*both->rhs);
  if (const auto* either = predicate.as<ast::Expr::Or>()) {
    return has_identity_test(*either->lhs) || has_identity_test(*either->rhs);
  }
  if (const auto* negated = predicate.as<ast::Expr::Not>()) return has_identity_test(*negated->operand);
  return false;
}

bool has_label_conjunct(const ast::Expr& predicate) {
  if (predicate.is<ast::Expr::HasLabel>()) return true;
  if (const auto* both = predicate.as<ast::Expr::And>()) return has_label_conjunct(*both->lhs) || has_label_conjunct(*both->rhs);
  return false;
}

// The operators' variants, from the root down to the leaf.
Planned<void> choose_operators(ir::LogicalPlan& plan, const RunMode& mode, PlanStatistics& stats) {
  for (ir::LogicalPlan* op = &plan; op != nullptr;) {
    ir::LogicalPlan* input = nullptr;
    if (auto* expand = op->as<ir::Expand>()) {
      expand->held = mode.read_txn;
      if (expand->held) expand->expected_reads = estimated_rows(*expand->input, stats, expand->nodes);
      input = &*expand->input;
    } else if (auto* filter = op->as<ir::Filter>()) {
      filter->identity = has_identity_test(filter->predicate);
      filter->label_members = mode.read_only && has_label_conjunct(filter->predicate);
      input = &*filter->input;
    } else if (auto* seek = op->as<ir::IndexSeek>()) {
      seek->chunked = std::holds_alternative<ast::ReturnExpr>(seek->value);
    } else if (auto* count = op->as<ir::ExpandCount>()) {
      auto strategy = count_strategy(*count, stats);
      if (!strategy) return std::unexpected(std::move(strategy.error()));
      count->strategy = *strategy;
      input = &*count->input;
    } else if (auto* walk = op->as<ir::VarExpand>()) {
      input = &*walk->input;
    } else if (auto* listed = op->as<ir::MatchRelList>()) {
      input = &*listed->input;
    }
    op = input;
  }
  return {};
}

const ast::Tail::Return* tail_return(const StatementFrame& frame) {
  return frame.tail != nullptr ? frame.tail->as<ast::Tail::Return>() : nullptr;
}

bool any_aggregate(std::span<const ast::ReturnItem> items) {
  return std::ranges::any_of(items, [](const ast::ReturnItem& item) { return check::contains_aggregate(item.expr); });
}

// The RETURN's groups are folded from the rows as they come: it aggregates,
// and no ORDER BY or DISTINCT needs its rows afterwards.
bool grouping_return(const StatementFrame& frame) {
  const auto* ret = tail_return(frame);
  return ret != nullptr && frame.order_by == nullptr && !ret->distinct && any_aggregate(ret->items);
}

// The RETURN orders its rows and its SKIP and LIMIT let few through: a
// top-k holds only the rows it may keep (see ordered_return).
bool top_k_return(const StatementFrame& frame) {
  const auto* ret = tail_return(frame);
  return ret != nullptr && frame.order_by != nullptr && !ret->distinct && !any_aggregate(ret->items) &&
         ordered_limit_held(frame.skip, frame.limit);
}

// An aggregating projection whose grouping keys are all property reads: its
// groups are found by the values' stored bytes. An ORDER BY entry that is no
// item and aggregates nothing is a further key, as the grouping sees it,
// and may be computed: none is allowed.
bool groups_by_stored_bytes(std::span<const ast::ReturnItem> items, const ast::OrderBy* order_by) {
  if (!any_aggregate(items)) return false;
  std::size_t keys = 0;
  for (const ast::ReturnItem& item : items) {
    if (check::contains_aggregate(item.expr)) continue;
    if (!item.expr.is<ast::ReturnExpr::Prop>()) return false;
    ++keys;
  }
  if (order_by != nullptr) {
    for (const auto& entry : *order_by) {
      bool is_item = false;
      for (std::size_t i = 0; i < items.size() && !is_item; ++i) {
        is_item = check::item_matches_leaf(entry.first, i, items[i]);
      }
      if (!is_item && !check::contains_aggregate(entry.first)) return false;
    }
  }
  return keys > 0;
}

// A RETURN that streams its rows (no ORDER BY, DISTINCT or aggregate) in a
// read transaction, with a property item to read raw.
bool reads_raw(std::span<const ast::ReturnItem> items, bool distinct, const StatementFrame& frame) {
  return frame.mode.read_txn && frame.order_by == nullptr && !distinct && !any_aggregate(items) &&
         std::ranges::any_of(items, [](const ast::ReturnItem& item) { return item.expr.is<ast::ReturnExpr::Prop>(); });
}

bool variants_asked(const RunMode& mode) { return mode.variants && !mode.general_only; }

// Whether every conjunct of `predicate` is a label test of `var`.
bool only_labels_of(const ast::Expr& predicate, const std::string& var) {
  if (const auto* test = predicate.as<ast::Expr::HasLabel>()) return test->var == var;
  const auto* both = predicate.as<ast::Expr::And>();
  return both != nullptr && only_labels_of(*both->lhs, var) && only_labels_of(*both->rhs, var);
}

// The projection variants of the RETURN a part feeds directly; none when
// the count shortcut answers the RETURN itself.
void choose_projection(PartPlan& part, const StatementFrame& frame, std::size_t index) {
  const ast::QueryPart& query = frame.clauses[index].as<ast::QueryClause::Match>()->part;
  const auto* ret = tail_return(frame);
  if (ret == nullptr || index + 1 != frame.clauses.size() || query.with || !part.plan) return;
  if (const auto* count = part.plan->as<ir::ExpandCount>(); count != nullptr && count->answers_return) return;
  const RunMode& mode = frame.mode;
  part.stored_bytes_group = groups_by_stored_bytes(ret->items, frame.order_by);
  const bool lone_scan = !mode.seeded && index == 0 && mode.read_txn && !query.optional && !query.path_var &&
                         !part.where_on_rows && part.plan->is<ir::NodeByLabelScan>();
  part.folded_scan_group = lone_scan && grouping_return(frame);
  part.folded_scan_top = lone_scan && top_k_return(frame);
  part.raw_return = reads_raw(ret->items, ret->distinct, frame);
}

// The RETURN after a write clause of the tail, if any.
const ast::ReturnTail* write_returns(const ast::Tail& tail) {
  return std::visit(
      [](const auto& t) -> const ast::ReturnTail* {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, ast::Tail::Return> || std::is_same_v<T, ast::Tail::ReturnStar>) {
          return nullptr;
        } else {
          return t.returns ? &*t.returns : nullptr;
        }
      },
      tail.node);
}

}  // namespace

std::span<const std::string_view> fast_variant_names() { return kFastVariantNames; }

ProjectionPlan choose_with_variants(const ast::WithClause& with, std::span<const ast::ReturnItem> items,
                                    const RunMode& mode) {
  if (!variants_asked(mode)) return {};
  return ProjectionPlan{groups_by_stored_bytes(items, with.order_by ? &*with.order_by : nullptr), false};
}

bool part_records_return(const StatementFrame& frame) {
  if (tail_return(frame) == nullptr || frame.clauses.empty()) return false;
  const auto* last = frame.clauses.back().as<ast::QueryClause::Match>();
  return last != nullptr && !last->part.with;
}

ProjectionPlan choose_return_variants(const StatementFrame& frame) {
  if (!variants_asked(frame.mode) || frame.tail == nullptr || part_records_return(frame)) return {};
  if (const auto* ret = tail_return(frame)) {
    return ProjectionPlan{groups_by_stored_bytes(ret->items, frame.order_by), reads_raw(ret->items, ret->distinct, frame)};
  }
  // A write's RETURN is ordered by its columns, after the groups are made.
  const ast::ReturnTail* returns = write_returns(*frame.tail);
  return ProjectionPlan{returns != nullptr && groups_by_stored_bytes(returns->items, nullptr), false};
}

bool expression_label_members(const RunMode& mode) { return variants_asked(mode) && mode.read_txn; }

Planned<void> choose_operator_variants(ir::LogicalPlan& plan, const RunMode& mode, PlanStatistics& stats) {
  if (!variants_asked(mode)) return {};
  return choose_operators(plan, mode, stats);
}

Planned<void> choose_variants(PartPlan& part, const StatementFrame& frame, std::size_t index, PlanStatistics& stats) {
  if (!variants_asked(frame.mode) || !part.plan) return {};
  if (auto chosen = choose_operators(*part.plan, frame.mode, stats); !chosen) return chosen;
  choose_projection(part, frame, index);
  return {};
}

bool first_match_expand(const ir::LogicalPlan& plan, const RunMode& mode) {
  if (!variants_asked(mode) || !mode.read_txn || !mode.read_only) return false;
  const ir::LogicalPlan* op = &plan;
  const auto* filter = op->as<ir::Filter>();
  if (filter != nullptr) op = &*filter->input;
  const auto* expand = op->as<ir::Expand>();
  // Both ways and several types read other tables than the walked one.
  if (expand == nullptr || expand->types.size() > 1 || expand->direction == ast::RelDirection::Either) return false;
  const auto* seed = expand->input->as<ir::Seed>();
  if (seed == nullptr || seed->var != expand->src) return false;
  // The far node's labels, answered from their members as it comes. A
  // property or a WHERE is judged faster by the filter's own stream.
  return filter == nullptr || (filter->label_members && only_labels_of(filter->predicate, expand->dst));
}

std::string_view count_strategy_name(ir::CountStrategy strategy) {
  switch (strategy) {
    case ir::CountStrategy::StoredPaths:
      return "StoredPathCount";
    case ir::CountStrategy::Degrees:
      return "DegreeCount";
    case ir::CountStrategy::EndTally:
      return "EndTally";
    case ir::CountStrategy::DistinctEnds:
      return "DistinctEndCount";
    case ir::CountStrategy::Walk:
      break;
  }
  return {};
}

std::string_view filter_name(const ir::Filter& filter) {
  if (filter.label_members) return filter.identity ? "LabelMembersIdentityFilter" : "LabelMembersFilter";
  return filter.identity ? "IdentityFilter" : "Filter";
}

}  // namespace lumora_query::planner
