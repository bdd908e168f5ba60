#pragma once

// Expression evaluation over working rows: MATCH and WITH predicates, RETURN
// and WITH items, SKIP and LIMIT. Patterns inside an expression (EXISTS, a
// pattern predicate or comprehension) run as matches of the ExecutorCore.
// Single-threaded: one statement on the caller's thread.

#include <cstdint>
#include <optional>
#include <string_view>

#include "exec/expr/held_constants.h"
#include "exec/read/read_caches.h"
#include "exec/rows/binding.h"
#include "exec/run/execution_guard.h"
#include "exec/run/statement_context.h"
#include "exec/run/txn_ref.h"
#include "lumora_query/ast.h"
#include "plan/logical_plan.h"
#include "values/value_cmp.h"

namespace lumora_query::exec {

using value_cmp::Bool3;

class ExecutorCore;

// SKIP and LIMIT of a statement or a WITH as counts; none where absent.
struct SkipLimit {
  std::optional<std::uint64_t> skip;
  std::optional<std::uint64_t> limit;
};

// SKIP and LIMIT (already resolved) and ORDER BY of a Match statement.
struct Paging {
  std::optional<std::uint64_t> skip;
  std::optional<std::uint64_t> limit;
  const ast::OrderBy* order_by = nullptr;  // borrowed from the statement
};

class ExprEval {
 public:
  ExprEval(ExecutorCore& core, StatementContext& statement, ReadCaches& reads) noexcept
      : core_(core), statement_(statement), reads_(reads) {}
  ExprEval(const ExprEval&) = delete;
  ExprEval& operator=(const ExprEval&) = delete;

  // A MATCH ... WHERE predicate (or a plan Filter) on a working row; `held`,
  // if given, keeps the values of the predicate's constant subtrees.
  Result<Bool3> eval_expr(TxnRef txn, const ast::Expr& predicate, const Row& row, ExecutionGuard& guard,
                          HeldConstants* held = nullptr);
  // A WITH ... WHERE or UNWIND ... WHERE predicate.
  Result<Bool3> eval_with_expr(TxnRef txn, const ast::WithExpr& predicate, const Row& row, ExecutionGuard& guard);

  Result<Value> eval_return_expr(TxnRef txn, const ast::ReturnExpr& expression, const Row& row,
                                 ExecutionGuard& guard, HeldConstants* held = nullptr);
  Result<Bool3> eval_return_expr_bool3(TxnRef txn, const ast::ReturnExpr& expression, const Row& row,
                                       ExecutionGuard& guard);
  // type(); answers for a relationship this statement deleted from the guard's record.
  Result<Value> eval_type_call(TxnRef txn, const ast::ReturnExpr* argument, const Row& row, ExecutionGuard& guard);
  // One WITH item or grouping key as a binding; a bare variable is copied
  // without reading the store.
  Result<Binding> item_binding(TxnRef txn, const ast::ReturnExpr& expression, const Row& row,
                               ExecutionGuard& guard);

  // A SKIP or LIMIT expression as a count; none without an expression.
  // `clause` ("SKIP" or "LIMIT") names it in the errors.
  Result<std::optional<std::uint64_t>> resolve_skip_limit(TxnRef txn, const ast::ReturnExpr* expression,
                                                          std::string_view clause, ExecutionGuard& guard);
  // The SKIP and LIMIT of a Match statement, of a WITH or of the WITH an
  // ExpandCount stands for, SKIP first.
  Result<SkipLimit> resolve_skip_limit(TxnRef txn, const ast::Statement::Match& match, ExecutionGuard& guard);
  Result<SkipLimit> resolve_skip_limit(TxnRef txn, const ast::WithClause& with, ExecutionGuard& guard);
  Result<SkipLimit> resolve_skip_limit(TxnRef txn, const ir::ExpandCount& count, ExecutionGuard& guard);
  // A Match statement's paging: its SKIP and LIMIT resolved, its ORDER BY.
  Result<Paging> resolve_paging(TxnRef txn, const ast::Statement::Match& match, ExecutionGuard& guard);

 private:
  // The forms of eval_expr with rules of their own.
  Result<Bool3> where_has_label(TxnRef txn, const ast::Expr::HasLabel& test, const Row& row);
  Result<Bool3> where_var_eq(TxnRef txn, const ast::Expr::VarEq& eq, const Row& row);
  static Result<Bool3> where_edge_not_in_set(const ast::Expr::EdgeNotInSet& test, const Row& row);
  Result<Bool3> eval_exists_pattern(TxnRef txn, const ast::Pattern& pattern, const ast::Expr* where, const Row& row,
                                    ExecutionGuard& guard, HeldConstants::Site* held);
  Result<Bool3> eval_exists_subquery(TxnRef txn, const ast::Statement& statement, const Row& row,
                                     ExecutionGuard& guard);

  ExecutorCore& core_;  // matches the patterns inside expressions
  StatementContext& statement_;
  ReadCaches& reads_;
};

}  // namespace lumora_query::exec
