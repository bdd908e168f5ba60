#pragma once

// The tree node that stands for a value: how a parameter's value enters an
// expression, and how the tree's debug text shows it.

#include <optional>
#include <string>
#include <string_view>

#include "lumora_graph/property_value.h"
#include "lumora_query/ast.h"

namespace lumora_query {

// The literal of a null, boolean, number or string; none for other values.
std::optional<ast::Literal> scalar_literal(const lumora_graph::PropertyValue& value);

// The expression that stands for `value` in an expression position:
// temporal values become constructor calls on their ISO-8601 text, lists
// and maps their literals.
ast::ReturnExpr property_value_to_return_expr(std::string_view name, const lumora_graph::PropertyValue& value);

// function(text), e.g. date('2024-01-02').
ast::ReturnExpr temporal_call(std::string_view function, std::string text);

}  // namespace lumora_query
