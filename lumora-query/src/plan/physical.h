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
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "plan/logical_plan.h"
#include "plan/match_part.h"
#include "plan/statistics.h"

namespace lumora_query::planner {

// Every name of a fast variant EXPLAIN may print; a plan made with
// RunMode::general_only prints none of them.
std::span<const std::string_view> fast_variant_names();

// The variants of a projection outside a MATCH part's plan: a WITH's, or the
// RETURN's when no MATCH part feeds it directly (one that does records them
// in its PartPlan).
struct ProjectionPlan {
  // StoredBytesGroup: the groups of property keys found by their stored bytes.
  bool stored_bytes_group = false;
  // RawPropReturn: a streamed RETURN's property items read raw.
  bool raw_return = false;
  bool operator==(const ProjectionPlan&) const = default;
};

// The variants of a WITH projecting `items` (WITH * spelled out), when
// `mode` asks for them.
ProjectionPlan choose_with_variants(const ast::WithClause& with, std::span<const ast::ReturnItem> items,
                                    const RunMode& mode);

// The most rows (SKIP + LIMIT) an ordered RETURN lets through while it holds
// only the rows a top-k may keep; above it every row is projected as it comes
// (holding the working rows and keys of that many would take more than the
// result rows).
inline constexpr std::uint64_t kMostOrderedLate = 100'000;

// Whether an ordered RETURN's SKIP and LIMIT let few enough rows through for a top-k.
inline bool ordered_limit_held(std::optional<std::uint64_t> skip, std::optional<std::uint64_t> limit) {
  return limit && *limit <= kMostOrderedLate && skip.value_or(0) <= kMostOrderedLate - *limit;
}

// Whether the MATCH part that is the frame's last clause feeds its RETURN
// directly: the part's PartPlan then records the RETURN's variants.
bool part_records_return(const StatementFrame& frame);

// The variants of the frame's RETURN (a write's RETURN included) when no
// MATCH part records them; none otherwise.
ProjectionPlan choose_return_variants(const StatementFrame& frame);

// Whether a label test inside an expression may answer from the label's
// members once enough nodes are tested (LabelMembersTest): in a read
// transaction, where nothing changes a label between two tests.
bool expression_label_members(const RunMode& mode);

// Records the fast variants of `part`, the plan of the part at `index` of
// the frame's clauses, when frame.mode asks for them.
Planned<void> choose_variants(PartPlan& part, const StatementFrame& frame, std::size_t index, PlanStatistics& stats);

// The variants of the operators of `plan` alone (a pattern planned on behalf
// of an expression or a clause), when `mode` asks for them.
Planned<void> choose_operator_variants(ir::LogicalPlan& plan, const RunMode& mode, PlanStatistics& stats);

// Whether an existence test of `plan` (EXISTS, a pattern predicate) runs
// as FirstMatchExpand: one hop of at most one type one way from the seeded
// node, under at most a LabelMembersFilter of the far node's labels, in a
// read-only statement in a read transaction. It reads the node's rows a
// leaf at a time and stops at the first row the filter keeps, counting each
// row as the plan's operators count it.
bool first_match_expand(const ir::LogicalPlan& plan, const RunMode& mode);

// The operator names EXPLAIN prints.
std::string_view count_strategy_name(ir::CountStrategy strategy);  // empty for the walk, which is ExpandCount itself
std::string_view filter_name(const ir::Filter& filter);

}  // namespace lumora_query::planner
