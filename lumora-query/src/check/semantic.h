#pragma once

// The semantic checker's entry: walks a parsed, parameter-free statement and
// refuses one that would misuse a variable or an expression, before any
// transaction work. The first failure is the result.

#include "check/kind.h"
#include "lumora_query/ast.h"
#include "lumora_query/procedure.h"

namespace lumora_query::check {

// Checks a whole statement; the failure is a Semantic QueryError.
Checked<void> validate_statement(const ast::Statement& statement);

// Checks a MATCH, MERGE or comprehension pattern and binds its variables.
Checked<void> bind_match_pattern(const ast::Pattern& pattern, Scope& scope);

// Checks a WHERE predicate of MATCH, YIELD, EXISTS or a pattern comprehension.
Checked<void> validate_pattern_expr(const ast::Expr& expr, const Scope& scope);

// Refuses a YIELD item that names no output of `signature`.
Checked<void> check_yield_columns(const ProcedureSignature& signature, const std::optional<ast::CallYield>& yield);

// Checks the filter of a WITH.
Checked<void> validate_with_expr(const ast::WithExpr& expr, const Scope& scope);

}  // namespace lumora_query::check
