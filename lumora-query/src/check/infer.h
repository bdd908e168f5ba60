#pragma once

#include "check/kind.h"
#include "lumora_query/ast.h"

namespace lumora_query::check {

// The kind of `expr` in `scope`, or the first rule it breaks. The scope is
// only read: comprehensions and pattern comprehensions check their own
// variables in a copy.
Checked<Kind> infer_expr(const ast::ReturnExpr& expr, const Scope& scope);

// The kind of `var.key`: a scalar; refused when `var` is unbound or a path.
Checked<Kind> property_access_kind(const Scope& scope, const std::string& var);

}  // namespace lumora_query::check
