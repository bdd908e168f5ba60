#pragma once

// The one place that decides how a MATCH part runs. The executor's clause
// driver, streaming and EXPLAIN all call plan_match_part, so the plan EXPLAIN
// draws is the plan that runs; MERGE and the patterns inside expressions call
// plan_pattern, the recipe below it.
//
// The recipe for one pattern: a relationship-type scan when it is offered and
// cheaper (then used as it is), else the pattern from its cheaper end, planned
// in the clause's scope, with index seeks in place of label scans. A part then
// may be rewritten into the two-hop count shortcut (ExpandCount), and gets the
// row budget when it feeds a limited RETURN or its own WITH ... LIMIT directly.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "lumora_query/ast.h"
#include "plan/logical_plan.h"
#include "plan/match_planner.h"
#include "plan/statistics.h"

namespace lumora_query::planner {

// How the statement is run, as far as choosing the fast variants needs it.
// The default plans the logical operators only (the count rewrites
// included), as a planner test draws them.
struct RunMode {
  bool variants = false;      // the physical pass picks the fast variants
  bool general_only = false;  // only general operators: no count rewrites, no variants
  bool read_txn = false;      // runs in a read transaction: nothing changes under it
  bool read_only = false;     // the statement writes nothing
  bool seeded = false;        // its clauses start from rows the caller gives
};

// The statement around its MATCH parts: what planning a part reads beyond the
// part itself. Borrowed from the statement.
struct StatementFrame {
  std::span<const ast::QueryClause> clauses;
  const ast::Tail* tail = nullptr;
  const ast::OrderBy* order_by = nullptr;
  std::optional<std::uint64_t> skip;  // the statement's SKIP and LIMIT, resolved
  std::optional<std::uint64_t> limit;
  RunMode mode = {};
};

// How many rows the statement's last MATCH needs at most when it feeds
// `RETURN ... LIMIT n` directly: SKIP + LIMIT; none when the tail must see
// every row (ORDER BY, DISTINCT, aggregates, RETURN *, writes) or there is no LIMIT.
std::optional<std::uint64_t> statement_row_budget(const StatementFrame& frame);

// A SKIP or LIMIT written as a non-negative integer literal (a parameter is
// one by now); none for anything else.
std::optional<std::uint64_t> literal_count(const ast::ReturnExpr& expression);

// A pattern whose every element is named, so each matched row binds all of
// them, with the names generated for that ("__path_elem1", ...).
struct NamedPattern {
  ast::Pattern pattern;
  NameSet generated;
  bool operator==(const NamedPattern&) const = default;
};

// A copy of `pattern` with its anonymous nodes and relationships named and its
// variable-length hops recording their trail (for building a path from a row).
NamedPattern name_pattern_for_path(const ast::Pattern& pattern);

// How one MATCH part runs.
struct PartPlan {
  // The operators; none for shortestPath, which is a breadth-first search.
  std::optional<ir::LogicalPlan> plan;
  // `p = ...`: the pattern the plan was made from, every element named.
  std::optional<NamedPattern> path;
  // The part's WHERE is tested on the finished rows instead of inside the plan
  // (it may read the path, which exists only once a row is complete).
  bool where_on_rows = false;
  // At most this many rows are pulled from the plan.
  std::optional<std::uint64_t> row_budget;
  // A LIMIT after the part may stop pulling its rows before they run out
  // (only clauses that hand rows on one at a time between): its node scans
  // read their ids as the rows are pulled, not all before the first row.
  bool limited = false;
  // Fast variants of the RETURN the part feeds, chosen by the physical pass
  // (plan/physical.h): the part's label scan folded straight into the
  // RETURN's groups (FoldedLabelScanGroup); groups of property keys found
  // by their stored bytes (StoredBytesGroup); a streamed RETURN's
  // property items read raw from the open node reader (RawPropReturn); the
  // label scan's nodes offered straight to an ordered RETURN's top-k
  // (FoldedLabelScanTopK).
  bool folded_scan_group = false;
  bool folded_scan_top = false;
  bool stored_bytes_group = false;
  bool raw_return = false;
  bool operator==(const PartPlan&) const = default;
};

// Which cheaper plans a pattern may get.
struct PatternOffers {
  bool edge_scan = false;  // a lone, non-optional pattern of its MATCH clause
  bool reversal = false;   // any plain pattern
};

// Plans one pattern with its WHERE in the caller's clause scope (updated on
// success), as the recipe above says.
Planned<ir::LogicalPlan> plan_pattern(const ast::Pattern& pattern, const std::optional<ast::Expr>& where_clause,
                                      const NameSet& bound, MatchClauseScope& scope, PatternOffers offers,
                                      PlanStatistics& stats);

// Plans one pattern in a fresh scope with index seeks only: the patterns of
// MERGE, of pattern predicates, EXISTS and pattern comprehensions.
Planned<ir::LogicalPlan> plan_inner_pattern(const ast::Pattern& pattern, const std::optional<ast::Expr>& where_clause,
                                            const NameSet& bound, PlanStatistics& stats);

// Plans the MATCH part at `index` of the frame's clauses. `bound` holds the
// names bound before it, `scope` the scope of its MATCH clause (the caller
// starts a fresh one at every part that does not continue a clause).
Planned<PartPlan> plan_match_part(const StatementFrame& frame, std::size_t index, const NameSet& bound,
                                  MatchClauseScope& scope, PlanStatistics& stats);

}  // namespace lumora_query::planner
