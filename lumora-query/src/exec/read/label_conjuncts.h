#pragma once

// The label tests a predicate's conjuncts make, found and set apart, for the
// filters that answer them from the labels' members instead.

#include <optional>
#include <string>
#include <vector>

#include "lumora_query/ast.h"

namespace lumora_query::exec {

// The labels the conjuncts of `predicate` test on `var` (the variable of
// the first such test when `var` is null, set then).
void conjunct_labels(const ast::Expr& predicate, const std::string*& var, std::vector<std::string>& labels);

// `predicate` without its conjuncts that test `var` for one of `labels`;
// none when no conjunct is left. The rest keep their order: every conjunct
// is evaluated either way, and a dropped one is tested apart, without error.
std::optional<ast::Expr> without_labels(const ast::Expr& predicate, const std::string& var,
                                        const std::vector<std::string>& labels);

}  // namespace lumora_query::exec
