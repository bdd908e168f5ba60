#pragma once

// Statement parameters ($name, $1) replaced, in place, by tree nodes built from
// the caller's values, once after parsing: nothing after this step meets a
// parameter.

#include <expected>
#include <memory>

#include "lumora_graph/property_value.h"
#include "lumora_query/ast.h"
#include "lumora_query/query_error.h"

namespace lumora_query {

// Parameter name (without "$", letter case significant) to value.
using ParamMap = lumora_graph::PropertyMap;

// Substitutes every parameter of the statement, nested statements included.
// Stops at the first error (a parameter without a value is MissingParam);
// replacements made before it stay. List and map values are copied into the
// tree once per parameter that names them.
std::expected<void, QueryError> substitute_params(ast::Statement& statement, const ParamMap& params);
// The same for a map the caller hands over: list and map values are shared
// with it, not copied; the tree and its copies keep the map alive.
std::expected<void, QueryError> substitute_params(ast::Statement& statement, std::shared_ptr<const ParamMap> params);

}  // namespace lumora_query
