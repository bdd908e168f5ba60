#pragma once

// The physical pass: after plan_match_part has made a part's operators, it
// picks each fast variant the executor may run in place of a general one,
// from the plan, the statement around it, how it is run (RunMode) and the
// statistics, and records it in the plan. The executor runs what is
// recorded and chooses nothing else; EXPLAIN prints each variant's name.
// A size known only while running (how many start nodes pass a filter, how
// many reads an expansion made) may still steer the work inside a named
// variant, never swap one operator for another.

#include <cstddef>
#include <span>
#include <string_view>

#include "plan/logical_plan.h"
#include "plan/match_part.h"
#include "plan/statistics.h"

namespace lumora_query::planner {

// Every name of a fast variant EXPLAIN may print; a plan made with
// RunMode::general_only prints none of them.
std::span<const std::string_view> fast_variant_names();

// Records the fast variants of `part`, the plan of the part at `index` of
// the frame's clauses, when frame.mode asks for them.
Planned<void> choose_variants(PartPlan& part, const StatementFrame& frame, std::size_t index, PlanStatistics& stats);

// The variants of the operators of `plan` alone (a pattern planned on behalf
// of an expression or a clause), when `mode` asks for them.
Planned<void> choose_operator_variants(ir::LogicalPlan& plan, const RunMode& mode, PlanStatistics& stats);

// The operator names EXPLAIN prints.
std::string_view count_strategy_name(ir::CountStrategy strategy);  // empty for the walk, which is ExpandCount itself
std::string_view filter_name(const ir::Filter& filter);

}  // namespace lumora_query::planner
