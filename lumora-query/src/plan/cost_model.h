#pragma once

// The cost-based choices around the MATCH planner: a relationship-type scan
// for a lone one-hop pattern, planning a pattern from its other end, and
// index seeks in place of label scans. For one pattern the caller runs
// plan_edge_scan (when offered), else plan_reversed_pattern, then
// build_match_plan_scoped and apply_index_seeks. All counts come from
// PlanStatistics; arithmetic saturates at 2^64 - 1.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "lumora_query/ast.h"
#include "plan/logical_plan.h"
#include "plan/match_planner.h"
#include "plan/statistics.h"

namespace lumora_query::planner {

// Estimated rows of starting at one end node: `est` after index lookups,
// `base` the label or node count, `residual` when some predicate on the node
// is left for a row-by-row test.
struct EndpointEstimate {
  std::uint64_t est = 0;
  std::uint64_t base = 0;
  bool residual = false;
  bool operator==(const EndpointEstimate&) const = default;
};

Planned<EndpointEstimate> endpoint_start_cost(const ast::NodePattern& node, std::span<const ast::Expr> conjuncts,
                                              const NameSet& bound, PlanStatistics& stats);

// Relationships of the given types (all relationships when none).
Planned<std::uint64_t> rel_types_edge_count(PlanStatistics& stats, std::span<const std::string> types);

// An EdgeTypeScan plan when the pattern qualifies and the scan is cheaper;
// reads no statistics unless the WHERE tests the relationship itself.
Planned<std::optional<ir::LogicalPlan>> plan_edge_scan(const ast::Pattern& pattern,
                                                       const std::optional<ast::Expr>& where_clause,
                                                       const NameSet& bound, PlanStatistics& stats);

// The same pattern written from its last node to its first.
ast::Pattern reverse_pattern(const ast::Pattern& pattern);

// The reversed pattern when starting from the last node is strictly cheaper.
Planned<std::optional<ast::Pattern>> plan_reversed_pattern(const ast::Pattern& pattern,
                                                           const std::optional<ast::Expr>& where_clause,
                                                           const NameSet& bound, PlanStatistics& stats);

// Rewrites label scans under indexed equality or range conjuncts into seeks and
// merges every run of Filters into one.
Planned<ir::LogicalPlan> apply_index_seeks(ir::LogicalPlan plan, PlanStatistics& stats);

}  // namespace lumora_query::planner
