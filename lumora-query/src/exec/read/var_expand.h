#pragma once

// Variable-length relationship patterns: the breadth-first walk of a
// VarExpand operator over one input row, and the check of a relationship
// list already bound to the pattern's variable (MatchRelList).

#include <memory>
#include <optional>
#include <vector>

#include "exec/run/executor_core.h"
#include "exec/read/pattern_adjacency.h"
#include "plan/logical_plan.h"

namespace lumora_query::exec {

// The walk's cap on trail length when the pattern gives no maximum.
inline constexpr std::uint32_t kVarLengthDepthCap = 30;

// The walks of one VarExpand operator over its input rows. The pattern's
// adjacency is opened for the first row that walks and then kept: for the
// whole statement in a read transaction, for one row in a write one (where
// other clauses may open the adjacency tables between rows).
// REQUIRES: the evaluator, the transaction, the operator and the guard outlive it.
class VariableExpansion {
 public:
  VariableExpansion(ExprEval& eval, TxnRef txn, const ir::VarExpand& op, ExecutionGuard& guard) noexcept;
  ~VariableExpansion();
  VariableExpansion(const VariableExpansion&) = delete;
  VariableExpansion& operator=(const VariableExpansion&) = delete;

  // Every relationship-unique trail from the row's source node whose length
  // lies in the hop range, as copies of `input` extended with the
  // operator's bindings: shortest trails first, then in creation and
  // adjacency order. A null source (OPTIONAL MATCH) gives no rows. On a
  // failure the rows of this input row are dropped.
  Result<std::vector<Row>> rows_for(const Row& input);

  // The same rows one at a time, each made when it is asked for, so that a
  // consumer that stops early stops the walk: start() begins the walk of
  // `input` (ending any walk before it), next() gives its rows, then none.
  // After a failure the walk is over. In a write transaction the walk is
  // done within start(), as rows_for does it: other clauses may open the
  // adjacency tables between pulls.
  Result<void> start(Row input);
  Result<std::optional<Row>> next();

 private:
  struct Walk;

  Result<std::optional<Row>> step();
  void finish();

  ExprEval& eval_;  // the relationships' property tests
  TxnRef txn_;
  const ir::VarExpand& op_;
  ExecutionGuard& guard_;
  std::optional<PatternAdjacency> adjacency_;
  std::unique_ptr<Walk> walk_;
  std::vector<Row> walked_;  // a write transaction's rows of the current walk
  std::size_t walked_at_ = 0;
};

// VariableExpansion::rows_for for one input row.
Result<std::vector<Row>> expand_variable_row(ExprEval& eval, TxnRef txn, const Row& input,
                                             const ir::VarExpand& op, ExecutionGuard& guard);

// `input` with the destination bound, when the list bound to the operator's
// relationship-list variable is a walk from the source within the hop range
// and type filter; none otherwise.
Result<std::optional<Row>> match_bound_rel_list_row(Row input, const ir::MatchRelList& op);

}  // namespace lumora_query::exec
