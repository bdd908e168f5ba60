#pragma once

// The two-hop count shortcut as a rewrite of a MATCH part's plan: a part of
// one or two single-type hops from a scan or seek, directly followed by a
// WITH that groups on one end node (or one property of it) and counts paths
// (optionally collecting a property of the middle node), becomes one
// ExpandCount operator that also answers that WITH; so does a part that is
// the whole statement, with its aggregating RETURN, or with a RETURN that
// only counts its paths. Its rows are the rows the ordinary plan and WITH (or
// RETURN) give.
// And a count of one label's nodes or one type's relationships with nothing
// else to match becomes StoredCount, read from the store's totals.

#include <cstddef>
#include <optional>

#include "lumora_query/ast.h"
#include "plan/logical_plan.h"
#include "plan/match_part.h"

namespace lumora_query::planner {

// The ExpandCount for `plan`, the plan of the part at `index`, when the plan
// and the part's WITH (or the statement's RETURN) have the shapes the
// shortcut answers; none otherwise.
// REQUIRES: the part is the first clause and nothing is bound before it, so
// its working rows are one empty row.
std::optional<ir::LogicalPlan> rewrite_expand_count(const ir::LogicalPlan& plan, const StatementFrame& frame,
                                                    std::size_t index);

// The StoredCount for the part at `index` when it is the whole statement with
// its RETURN: one labelled node, or one relationship of one type between
// plain nodes, every item counting its matches; none otherwise.
std::optional<ir::LogicalPlan> rewrite_stored_count(const StatementFrame& frame, std::size_t index);

}  // namespace lumora_query::planner
