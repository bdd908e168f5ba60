#pragma once

// Statement parameters ($name, $1) replaced, in place, by tree nodes built
// from the caller's values, once after parsing: nothing after this step meets
// a parameter. In an expression position every value is accepted (temporal
// values become constructor calls on their ISO-8601 text); in the narrow
// property comparison of a MATCH's WHERE only scalars are.

#include <expected>
#include <string>
#include <string_view>

#include "lumora_graph/property_value.h"
#include "lumora_query/ast.h"
#include "lumora_query/params.h"
#include "lumora_query/query_error.h"

namespace lumora_query {

using Substituted = std::expected<void, QueryError>;

Substituted substitute_query_clause(ast::QueryClause& clause, const ParamMap& params);
Substituted substitute_with_clause(ast::WithClause& clause, const ParamMap& params);
Substituted substitute_pattern(ast::Pattern& pattern, const ParamMap& params);
Substituted substitute_expr(ast::Expr& expr, const ParamMap& params);
Substituted substitute_with_expr(ast::WithExpr& expr, const ParamMap& params);
Substituted substitute_return_expr(ast::ReturnExpr& expr, const ParamMap& params);

// The expression that stands for `value` in an expression position.
ast::ReturnExpr property_value_to_return_expr(std::string_view name, const lumora_graph::PropertyValue& value);
// The literal for `value` in a pattern-level property comparison; a
// temporal, list or map value is refused.
std::expected<ast::Literal, QueryError> property_value_to_literal(std::string_view name,
                                                                  const lumora_graph::PropertyValue& value);
// function(text), e.g. date('2024-01-02').
ast::ReturnExpr temporal_call(std::string_view function, std::string text);

}  // namespace lumora_query
