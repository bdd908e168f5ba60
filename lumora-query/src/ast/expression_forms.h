#pragma once

// The two predicate forms of a built expression: Expr for MATCH WHERE, YIELD
// WHERE, pattern comprehensions and EXISTS patterns; WithExpr for WITH WHERE.

#include <expected>

#include "lumora_query/ast.h"
#include "lumora_query/query_error.h"

namespace lumora_query::ast {

// Singles out the shapes later stages handle directly (property versus literal
// or property, property IS NULL, label tests, identity of two variables,
// patterns, EXISTS) and wraps everything else in a general variant. Converts
// the top level and the operands of And, Or and Not only. Refuses ordering or
// string comparison of two bare variables.
std::expected<Expr, QueryError> return_expr_to_expr(ReturnExpr expr);

// And, Or, Not, Compare and IsNull keep their shape; everything else is Bare.
WithExpr return_expr_to_with_expr(ReturnExpr expr);

}  // namespace lumora_query::ast
