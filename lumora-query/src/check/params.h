#pragma once

// Statement parameters ($name, $1) replaced, in place, by tree nodes built
// from the caller's values, once after parsing: nothing after this step meets
// a parameter. In an expression position every value is accepted (temporal
// values become constructor calls on their ISO-8601 text, lists and maps a
// node holding the value); in the narrow property comparison of a MATCH's
// WHERE only scalars are.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ast/value_expr.h"
#include "lumora_graph/property_value.h"
#include "lumora_query/ast.h"
#include "lumora_query/params.h"
#include "lumora_query/query_error.h"

namespace lumora_query {

using Substituted = std::expected<void, QueryError>;

// The values parameters are replaced with: a map, and, when the caller
// handed the map over, its owner, with which list and map values are shared
// instead of copied into each place that names them.
class ParamSource {
 public:
  ParamSource(const ParamMap& map) : map_(&map) {}  // NOLINT: implicit, a map is a source
  explicit ParamSource(std::shared_ptr<const ParamMap> owner) : map_(owner.get()), owner_(std::move(owner)) {}

  // The value of the parameter `name`, or null.
  const lumora_graph::PropertyValue* find(const std::string& name) const;
  // The tree node for `value`, one of this source's values.
  ast::ReturnExpr::ParamValue hold(const lumora_graph::PropertyValue& value) const;

 private:
  const ParamMap* map_;
  std::shared_ptr<const ParamMap> owner_;
};

Substituted substitute_statement(ast::Statement& statement, const ParamSource& params);
Substituted substitute_query_clause(ast::QueryClause& clause, const ParamSource& params);
Substituted substitute_with_clause(ast::WithClause& clause, const ParamSource& params);
Substituted substitute_pattern(ast::Pattern& pattern, const ParamSource& params);
Substituted substitute_expr(ast::Expr& expr, const ParamSource& params);
Substituted substitute_with_expr(ast::WithExpr& expr, const ParamSource& params);
Substituted substitute_return_expr(ast::ReturnExpr& expr, const ParamSource& params);

// The literal for `value` in a pattern-level property comparison; a
// temporal, list or map value is refused.
std::expected<ast::Literal, QueryError> property_value_to_literal(std::string_view name,
                                                                  const lumora_graph::PropertyValue& value);

}  // namespace lumora_query
