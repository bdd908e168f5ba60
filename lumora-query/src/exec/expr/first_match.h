#pragma once

// FirstMatchExpand: the existence test of a pattern one hop from the node a
// row binds (its plan a Seed, an Expand and at most one Filter; the planner
// takes only a filter of the far node's labels), run without the plan's
// streams. The node's adjacency rows are visited as each leaf is
// read, the far node tested as it comes, and the first row the filter keeps
// ends the read: a node with many rows reads only the leaf of its first match.
// Every row is counted as the plan's operators count it (the seed's row;
// each expanded row's expansion, copy steps and row; each filtered row's
// step, its predicate's steps and, when kept, its row), so limits, errors and
// polls fall where they fall when the plan runs.
// REQUIRES: a read transaction of a read-only statement (see
// planner::first_match_expand).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exec/expr/held_constants.h"
#include "exec/read/inner_plans.h"
#include "exec/read/read_caches.h"
#include "exec/rows/binding.h"
#include "exec/rows/node_id_map.h"
#include "exec/run/txn_ref.h"
#include "plan/logical_plan.h"

namespace lumora_query::exec {

class ExecutorCore;
class ExecutionGuard;

class FirstMatch final : public KeptOperator {
 public:
  // Over `plan`, which must have the shape first_match_expand accepts (an
  // internal error otherwise). The plan outlives this.
  explicit FirstMatch(const ir::LogicalPlan& plan);

  // Whether the plan has a row for `row`.
  Result<bool> matches(ExecutorCore& core, TxnRef txn, const Row& row, ExecutionGuard& guard);

 private:
  // Makes current_ `input` with places for what the hop binds; false when
  // the source is null (nothing to expand).
  Result<bool> take(const Row& input);
  // One adjacency row bound and counted, and tested: true when it is a match.
  Result<bool> expanded(ExecutorCore& core, TxnRef txn, const lumora_graph::AdjEntry& entry, ExecutionGuard& guard);
  // The filter on current_, as its stream judges a row after its step.
  Result<bool> kept(ExecutorCore& core, TxnRef txn, ExecutionGuard& guard);
  // As the filter decides at its first row: which label tests of one
  // variable are held apart (LabelMembersFilter), and what is left.
  Result<void> decide(ExecutorCore& core, TxnRef txn);
  // Whether node `id` carries every held label, from the labels' members.
  Result<bool> carries_held(ExecutorCore& core, TxnRef txn, NodeId id);

  const ir::Expand& expand_;
  const ir::Filter* filter_ = nullptr;  // none: every expanded row is a match
  // A label test held apart: the label's members once read.
  struct HeldLabel {
    std::string label;
    std::shared_ptr<const NodeIdSet> ids;
  };
  bool decided_ = false;
  const std::string* label_var_ = nullptr;  // the variable whose labels are held; null: none
  std::vector<HeldLabel> labels_;
  std::optional<ast::Expr> rest_;        // the predicate past the held labels; none: nothing left
  // The constants and pattern sites of the predicate and of rest_, found at their first rows.
  std::optional<HeldConstants> whole_held_;
  std::optional<HeldConstants> rest_held_;
  TypeIdSlot type_;
  Row current_;  // the input row, with places for the hop's bindings
  std::size_t input_size_ = 0;  // of the input row current_ was made from
  std::size_t dst_at_ = 0;
  std::optional<std::size_t> rel_at_;
  // Per input row, as the plan's operators count theirs.
  std::uint64_t weight_ = 1;
  std::uint64_t row_steps_ = 0;
  std::uint64_t expanded_rows_ = 0;
};

}  // namespace lumora_query::exec
