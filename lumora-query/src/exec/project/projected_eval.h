#pragma once

// Expression evaluation over a projected row (output name to value): ORDER BY
// keys that are not columns and the aggregating items of grouped rows. The
// operator rules and their texts are those of the working-row evaluator; the
// statement clock is the same one, so a statement sees one instant wherever
// its temporal functions run.

#include "exec/run/executor_core.h"
#include "exec/project/ordering.h"

namespace lumora_query::exec {

// Evaluates `expr` over `row`. Nodes, relationships and paths in the row are
// loaded values; the store is read only for startNode() / endNode().
// Pattern comprehensions, pattern predicates, EXISTS and aggregates are
// refused.
Result<Value> eval_projected_expr(StatementContext& statement, NodeReads& nodes, TxnRef txn,
                                  const ast::ReturnExpr& expr, const ProjectedRow& row);

}  // namespace lumora_query::exec
