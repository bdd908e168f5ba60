#pragma once

// CALL: finding a procedure (built-in, else from the options' provider),
// evaluating and checking its arguments, and projecting its records through
// YIELD. Shared by the standalone CALL statement and the in-query CALL clause.

#include <vector>

#include "exec/run/executor_core.h"
#include "lumora_query/procedure.h"

namespace lumora_query::exec {

// A procedure's declared shape and every record it produced, in order.
struct ProcedureOutput {
  ProcedureSignature signature;
  std::vector<ProcedureRow> records;
};

// Runs the procedure `call` names; its arguments are evaluated against `row`
// (an empty row for a standalone CALL).
Result<ProcedureOutput> call_procedure(ExprEval& eval, TxnRef txn, const ast::CallClause& call, const Row& row,
                                       ExecutionGuard& guard);

// The argument values of `call`, counted and type-checked against `signature`.
// A call without parentheses takes each declared argument from the parameters.
Result<std::vector<Value>> eval_call_args(ExprEval& eval, TxnRef txn, const ast::CallClause& call,
                                          const ProcedureSignature& signature, const Row& row, ExecutionGuard& guard);

// One record as the values of the YIELD items, in YIELD order; the whole
// record without a YIELD list (none, or YIELD *).
Result<std::vector<Value>> project_call_row(const ProcedureSignature& signature, const ProcedureRow& record,
                                            const std::optional<ast::CallYield>& yield);

// The column names of a CALL's rows: each YIELD item's alias, else its name;
// the signature's outputs without a YIELD list.
std::vector<std::string> call_columns(const ProcedureSignature& signature, const std::optional<ast::CallYield>& yield);

// The standalone CALL statement: its columns and projected rows (counters 0);
// a YIELD ... WHERE is evaluated on a row binding each column to its value.
Result<QueryResult> execute_standalone_call(ExprEval& eval, TxnRef txn, const ast::CallClause& call,
                                            ExecutionGuard& guard);

}  // namespace lumora_query::exec
