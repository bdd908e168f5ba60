/*
 * Decides from estimated costs how a MATCH pattern is entered. Each end node gets an estimate that
 * starts at a label or node count and is lowered by usable indexes, and hop_cost combines two such
 * estimates with a relationship count. plan_edge_scan weighs reading all relationships against
 * starting from the cheaper end, while plan_reversed_pattern weighs the two ends against each
 * other and puts off index match counts until cost bounds fail to decide. An empty optional means
 * the pattern stays as written, and a failed statistics read is handed to the caller as an error.
 */
#include "plan/cost_model.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "lumora_base/checked_math.h"
#include "lumora_base/u128.h"
#include "plan/seek_keys.h"

namespace lumora_query::planner {
namespace {

using ast::Expr;
using ast::RelDirection;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

using lumora_base::saturating_add;
using lumora_base::saturating_mul;

// ⌊count × est ÷ base⌋, 0 for a zero base; the product is exact in 128 bits.
std::uint64_t fan_out(std::uint64_t count, const EndpointEstimate& from) {
  // A node that is already bound has base 0, so arriving from it costs nothing here.
  if (from.base == 0) return 0;
  // Multiplies before dividing to keep small fractions: 1000 relationships from 5 of 100 nodes
  // give 50, whereas 5 / 100 taken first would give 0.
  const lumora_base::u128 quotient = static_cast<lumora_base::u128>(count) * from.est / from.base;
  return quotient > kMax ? kMax : static_cast<std::uint64_t>(quotient);
}

// The cost of starting at `from` and arriving at `to` over `count` relationships.
std::uint64_t hop_cost(const EndpointEstimate& from, const EndpointEstimate& to, std::uint64_t count) {
  // A residual predicate doubles its side, as each row is also tested. Starting at 10 of 100 nodes
  // with a residual, over 1000 relationships to an end without one, costs 10 * 2 + 100 = 120. Of
  // `to` only the residual flag counts, never its estimate.
  return saturating_add(saturating_mul(from.est, from.residual ? 2 : 1), saturating_mul(fan_out(count, from), to.residual ? 2 : 1));
}

// An index match count an estimate waits for: reading it may lower `est`.
struct PendingCount {
  const std::string* label;
  const std::string* key;
  // Owned, unlike the two names, because the keys are computed inside apply_index_rule and would
  // not survive it.
  std::vector<lumora_graph::PropertyValue> keys;
};

// An endpoint estimate before its index match counts are read: the estimate
// lies between `low` and `high`, which differ only in `est`, and reading the
// pending counts in order gives it exactly. Views the names of the node and
// of the conjuncts it was made from.
struct EndpointBounds {
  EndpointEstimate high;
  EndpointEstimate low;
  std::vector<PendingCount> pending;
};

// The index rule of an endpoint for `node.key = literal`. With `pending`,
// the match count is left for later instead of read.
Planned<void> apply_index_rule(const ast::NodePattern& node, const std::string& key, const ast::Literal& literal,
                               EndpointEstimate& estimate, std::vector<PendingCount>* pending,
                               PlanStatistics& stats) {
  auto keys = seek_keys_of(literal);
  // No seek is planned for a parameter or for a value `=` never matches (null, NaN).
  if (!keys || node.labels.empty()) {
    // The predicate cannot narrow the start, so it remains as a test on each row.
    estimate.residual = true;
    return {};
  }
  auto indexed = stats.has_index(node.labels.front(), key);
  if (!indexed) return std::unexpected(std::move(indexed.error()));
  if (!*indexed) {
    estimate.residual = true;
    return {};
  }
  // The estimate is left untouched here, which makes it an upper bound until resolve() reads the
  // count.
  if (pending != nullptr) {
    pending->push_back(PendingCount{&node.labels.front(), &key, std::move(*keys)});
    return {};
  }
  auto count = stats.index_match_count(node.labels.front(), key, *keys);
  if (!count) return std::unexpected(std::move(count.error()));
  // Several indexed equalities keep the smallest count instead of multiplying: 1000 labelled nodes
  // with matches of 40 and 7 give 7.
  estimate.est = std::min(estimate.est, *count);
  return {};
}

// The index rule of an endpoint for `node.key = expression`, the expression
// read from the incoming row alone: a seek per row, taken to find one node.
// False when no such seek is planned.
Planned<bool> apply_row_key_rule(const ast::NodePattern& node, const std::string& key, const ast::ReturnExpr& value,
                                 const NameSet& bound, EndpointEstimate& estimate, PlanStatistics& stats) {
  auto names = row_names(value);
  // Every name the expression reads must already have a value in the incoming row, or there would
  // be no key to seek with.
  if (node.labels.empty() || !names || !all_bound(bound, *names)) return false;
  auto indexed = stats.has_index(node.labels.front(), key);
  if (!indexed) return std::unexpected(std::move(indexed.error()));
  // The key is unknown while planning, so no match count can be read. An estimate of 5000 becomes
  // 1, and one of 0 stays 0.
  if (*indexed) estimate.est = std::min<std::uint64_t>(estimate.est, 1);
  return *indexed;
}

// The estimate of an endpoint; index match counts go to `pending` when given.
Planned<EndpointEstimate> estimate_endpoint(const ast::NodePattern& node, std::span<const Expr> conjuncts,
                                            const NameSet& bound, std::vector<PendingCount>* pending,
                                            PlanStatistics& stats) {
  // A bound node is already in the row, so it costs nothing to start from and no statistics are
  // read.
  if (node.var && is_bound(bound, *node.var)) return EndpointEstimate{};
  // Only the first label sets the base, the same label that the index rules ask about.
  auto base = node.labels.empty() ? stats.node_count() : stats.label_count(node.labels.front());
  if (!base) return std::unexpected(std::move(base.error()));
  EndpointEstimate estimate{*base, *base, false};

  for (const auto& [key, value] : node.props) {
    if (const auto* lit = value.as<ast::ReturnExpr::Lit>()) {
      if (auto applied = apply_index_rule(node, key, lit->value, estimate, pending, stats); !applied) {
        return std::unexpected(std::move(applied.error()));
      }
    } else {
      auto applied = apply_row_key_rule(node, key, value, bound, estimate, stats);
      if (!applied) return std::unexpected(std::move(applied.error()));
      // Without a seek, the property still has to be compared row by row.
      if (!*applied) estimate.residual = true;
    }
  }
  // A node without a variable cannot be named by the WHERE, so the conjuncts are irrelevant to it.
  if (!node.var) return estimate;
  for (const auto& conjunct : conjuncts) {
    // Comparisons skip the row-key rule; those on this node go through the literal rule further
    // down.
    if (!conjunct.is<Expr::Compare>()) {
      if (auto equality = prop_equality(conjunct, *node.var)) {
        auto applied = apply_row_key_rule(node, equality->prop, equality->key, bound, estimate, stats);
        if (!applied) return std::unexpected(std::move(applied.error()));
        if (*applied) continue;
      }
    }
    // Conjuncts that do not test this node alone add nothing to its estimate, unless the row-key
    // rule above has already used them.
    if (conjunct_sole_var(conjunct) != *node.var) continue;
    // Label tests neither lower the estimate nor count as residual.
    if (conjunct.is<Expr::HasLabel>()) continue;
    const auto* compare = conjunct.as<Expr::Compare>();
    if (compare && compare->op == ast::CompareOp::Eq) {
      if (auto applied = apply_index_rule(node, compare->lhs.prop, compare->rhs, estimate, pending, stats);
          !applied) {
        return std::unexpected(std::move(applied.error()));
      }
    } else {
      // Everything but equality lands here, including range comparisons, so a range lowers no
      // estimate.
      estimate.residual = true;
    }
  }
  return estimate;
}

// The estimate's bounds, with no index match count read.
Planned<EndpointBounds> endpoint_bounds(const ast::NodePattern& node, std::span<const Expr> conjuncts,
                                        const NameSet& bound, PlanStatistics& stats) {
  // Counts are only ever applied as minima, so leaving them out yields a true upper bound. A label
  // of 1000 nodes with one pending count lies between 0 and 1000; with none pending, both bounds
  // are equal and exact.
  EndpointBounds bounds;
  auto high = estimate_endpoint(node, conjuncts, bound, &bounds.pending, stats);
  if (!high) return std::unexpected(std::move(high.error()));
  bounds.high = *high;
  bounds.low = *high;
  if (!bounds.pending.empty()) bounds.low.est = 0;  // a count may be anything up to `high`
  return bounds;
}

// The exact estimate: the pending counts read in order.
Planned<EndpointEstimate> resolve(const EndpointBounds& bounds, PlanStatistics& stats) {
  // Gives the same result as reading the counts inside estimate_endpoint, because the order in
  // which minima are taken does not matter.
  EndpointEstimate estimate = bounds.high;
  for (const auto& count : bounds.pending) {
    auto read = stats.index_match_count(*count.label, *count.key, count.keys);
    if (!read) return std::unexpected(std::move(read.error()));
    estimate.est = std::min(estimate.est, *read);
  }
  return estimate;
}

// Selects the conjuncts that may move into the relationship scan: null tests and comparisons
// against anything but a parameter. One that is turned down is not lost, as plan_edge_scan keeps
// it in the Filter above.
bool is_rel_filter_conjunct(const Expr& conjunct) {
  if (conjunct.is<Expr::IsNull>()) return true;
  const auto* compare = conjunct.as<Expr::Compare>();
  return compare && !compare->rhs.is<ast::Literal::Param>();
}

RelDirection flipped(RelDirection direction) {
  switch (direction) {
    case RelDirection::Right:
      return RelDirection::Left;
    case RelDirection::Left:
      return RelDirection::Right;
    case RelDirection::Either:
      return RelDirection::Either;
  }
  return direction;
}

// Takes the first label without dropping others, since edge_scan_shape has refused nodes with more
// than one.
std::optional<std::string> single_label(const ast::NodePattern& node) {
  if (node.labels.empty()) return std::nullopt;
  return node.labels.front();
}

// Whether a one-hop pattern may be answered by a relationship-type scan at all.
bool edge_scan_shape(const ast::Pattern& pattern, const NameSet& bound) {
  if (pattern.hops.size() != 1) return false;
  const auto& [rel, end] = pattern.hops.front();
  const auto& start = pattern.start;
  // All three names are required because plan_edge_scan dereferences them to build the scan.
  if (rel.hop_range || !start.var || !rel.var || !end.var) return false;
  // A repeated name, as in (a)-[r]->(a), demands equality, a condition the scan is not given.
  if (*start.var == *rel.var || *start.var == *end.var || *rel.var == *end.var) return false;
  if (is_bound(bound, *start.var) || is_bound(bound, *rel.var) || is_bound(bound, *end.var)) return false;
  // Property maps are refused because plan_edge_scan carries over only the WHERE, and their tests
  // would vanish from the plan.
  if (!start.props.empty() || !end.props.empty() || !rel.props.empty()) return false;
  if (start.labels.size() > 1 || end.labels.size() > 1) return false;
  // The scan names a source and a destination, so the direction must be fixed.
  return rel.direction != RelDirection::Either;
}

}  // namespace

// Passing no pending list makes every index match count be read at once, so the estimate is exact
// on return.
Planned<EndpointEstimate> endpoint_start_cost(const ast::NodePattern& node, std::span<const Expr> conjuncts,
                                              const NameSet& bound, PlanStatistics& stats) {
  return estimate_endpoint(node, conjuncts, bound, nullptr, stats);
}

Planned<std::uint64_t> rel_types_edge_count(PlanStatistics& stats, std::span<const std::string> types) {
  if (types.empty()) return stats.edge_count();
  std::uint64_t total = 0;
  for (const auto& type : types) {
    auto count = stats.rel_type_count(type);
    if (!count) return std::unexpected(std::move(count.error()));
    total = saturating_add(total, *count);
  }
  return total;
}

Planned<std::optional<ir::LogicalPlan>> plan_edge_scan(const ast::Pattern& pattern,
                                                       const std::optional<Expr>& where_clause, const NameSet& bound,
                                                       PlanStatistics& stats) {
  if (!edge_scan_shape(pattern, bound)) return std::nullopt;
  const auto& [rel, end] = pattern.hops.front();
  const auto& start = pattern.start;

  std::vector<Expr> conjuncts;
  if (where_clause) push_conjuncts(*where_clause, conjuncts);
  std::vector<Expr> rel_conjuncts;
  std::vector<Expr> other_conjuncts;
  for (const auto& conjunct : conjuncts) {
    // Each conjunct goes to exactly one of the two lists, so the scan and the Filter above it
    // together test the whole WHERE.
    const bool on_rel = conjunct_sole_var(conjunct) == *rel.var && is_rel_filter_conjunct(conjunct);
    (on_rel ? rel_conjuncts : other_conjuncts).push_back(conjunct);
  }
  if (rel_conjuncts.empty()) return std::nullopt;

  auto all_edges = stats.edge_count();
  if (!all_edges) return std::unexpected(std::move(all_edges.error()));
  auto start_estimate = endpoint_start_cost(start, conjuncts, bound, stats);
  if (!start_estimate) return std::unexpected(std::move(start_estimate.error()));
  auto end_estimate = endpoint_start_cost(end, conjuncts, bound, stats);
  if (!end_estimate) return std::unexpected(std::move(end_estimate.error()));
  auto typed = rel_types_edge_count(stats, rel.rel_types);
  if (!typed) return std::unexpected(std::move(typed.error()));

  // Takes the better of the two ends, so the scan has to beat the plan whichever end it would
  // start from.
  const std::uint64_t cheapest = std::min(hop_cost(*start_estimate, *end_estimate, *typed),
                                          hop_cost(*end_estimate, *start_estimate, *typed));
  // With a cheapest cost of 100 the scan is chosen only below 800 relationships; at 800 it
  // declines. Saturation matters because a wrapped product could look small and turn down the scan
  // for a very expensive pattern.
  if (*all_edges >= saturating_mul(8, cheapest)) return std::nullopt;

  // Either has been ruled out by edge_scan_shape, so anything but Right is Left: in (a)<-[r]-(b)
  // the source is b.
  const bool right = rel.direction == RelDirection::Right;
  const auto& src = right ? start : end;
  const auto& dst = right ? end : start;
  ir::LogicalPlan plan = ir::EdgeTypeScan{*src.var,          *rel.var,          *dst.var,
                                          rel.rel_types,     single_label(src), single_label(dst),
                                          rebuild_and(std::move(rel_conjuncts))};
  if (auto rest = rebuild_and(std::move(other_conjuncts))) {
    plan = ir::Filter{std::move(*rest), ir::PlanBox(std::move(plan))};
  }
  return plan;
}

// Walks the hops backwards and flips each direction, so the result matches the same paths:
// (a)-[r]->(b)<-[s]-(c) becomes (c)-[s]->(b)<-[r]-(a).
ast::Pattern reverse_pattern(const ast::Pattern& pattern) {
  if (pattern.hops.empty()) return pattern;
  ast::Pattern reversed{pattern.hops.back().second, {}};
  reversed.hops.reserve(pattern.hops.size());
  // The test runs before the decrement, so the unsigned index stops after 0 without wrapping.
  for (std::size_t i = pattern.hops.size(); i-- > 0;) {
    ast::RelPattern rel = pattern.hops[i].first;
    rel.direction = flipped(rel.direction);
    // Hop i leaves from the end of hop i - 1, or from the start node when i is 0; reversed, that
    // is the node it arrives at.
    const ast::NodePattern& node = i == 0 ? pattern.start : pattern.hops[i - 1].second;
    reversed.hops.emplace_back(std::move(rel), node);
  }
  return reversed;
}

Planned<std::optional<ast::Pattern>> plan_reversed_pattern(const ast::Pattern& pattern,
                                                           const std::optional<Expr>& where_clause,
                                                           const NameSet& bound, PlanStatistics& stats) {
  if (pattern.hops.empty()) return std::nullopt;
  // One hop with a range is enough to keep the whole pattern as written.
  for (const auto& hop : pattern.hops) {
    if (hop.first.hop_range) return std::nullopt;
  }
  std::vector<Expr> conjuncts;
  if (where_clause) push_conjuncts(*where_clause, conjuncts);

  auto s = endpoint_bounds(pattern.start, conjuncts, bound, stats);
  if (!s) return std::unexpected(std::move(s.error()));
  auto e = endpoint_bounds(pattern.hops.back().second, conjuncts, bound, stats);
  if (!e) return std::unexpected(std::move(e.error()));
  // Only the first and the last hop are costed, so hops in between have no influence. With a
  // single hop both counts cover the same types.
  auto first_count = rel_types_edge_count(stats, pattern.hops.front().first.rel_types);
  if (!first_count) return std::unexpected(std::move(first_count.error()));
  auto last_count = rel_types_edge_count(stats, pattern.hops.back().first.rel_types);
  if (!last_count) return std::unexpected(std::move(last_count.error()));

  // A cost grows with its start's estimate, so the bounds may settle the
  // choice without reading any index match count.
  if (hop_cost(e->low, s->high, *last_count) >= hop_cost(s->high, e->high, *first_count)) return std::nullopt;
  // Reverses when even the dearest reversed start beats the cheapest written one. Starting at all
  // 100 nodes over 1000 relationships costs 100 + 1000 = 1100; an end found by a row key, 1 of 50
  // nodes, costs 1 + 20 = 21, so no count is needed. The test before it is the mirror image and
  // keeps the written order, as it does for a bound start, whose cost is 0.
  if (hop_cost(e->high, s->high, *last_count) < hop_cost(s->low, e->high, *first_count)) {
    return reverse_pattern(pattern);
  }
  // Reached only when the two cost ranges overlap, which makes the exact counts worth reading.
  auto start = resolve(*s, stats);
  if (!start) return std::unexpected(std::move(start.error()));
  auto end = resolve(*e, stats);
  if (!end) return std::unexpected(std::move(end.error()));
  // Strictly less, so a tie keeps the written order, in line with the bound tests above.
  if (hop_cost(*end, *start, *last_count) < hop_cost(*start, *end, *first_count)) return reverse_pattern(pattern);
  return std::nullopt;
}

}  // namespace lumora_query::planner
