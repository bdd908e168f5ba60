/*
 * Both functions walk a predicate through its AND nodes only, so a label test under any other node
 * is neither collected nor removed.
 */
#include "exec/read/label_conjuncts.h"

#include <algorithm>
#include <utility>

namespace lumora_query::exec {

void conjunct_labels(const ast::Expr& predicate, const std::string*& var, std::vector<std::string>& labels) {
  if (const auto* test = predicate.as<ast::Expr::HasLabel>()) {
    // Points into the predicate's tree, so that tree must outlive the caller's use of `var`.
    if (var == nullptr) var = &test->var;
    if (test->var == *var) labels.push_back(test->label);
  } else if (const auto* both = predicate.as<ast::Expr::And>()) {
    conjunct_labels(*both->lhs, var, labels);
    conjunct_labels(*both->rhs, var, labels);
  }
}

std::optional<ast::Expr> without_labels(const ast::Expr& predicate, const std::string& var,
                                        const std::vector<std::string>& labels) {
  if (const auto* test = predicate.as<ast::Expr::HasLabel>()) {
    if (test->var == var && std::ranges::find(labels, test->label) != labels.end()) return std::nullopt;
  } else if (const auto* both = predicate.as<ast::Expr::And>()) {
    auto lhs = without_labels(*both->lhs, var, labels);
    auto rhs = without_labels(*both->rhs, var, labels);
    // With one side gone the other stands without its AND: n:A AND n.x > 1 leaves n.x > 1. With
    // both gone, rhs is already empty.
    if (!lhs || !rhs) return lhs ? std::move(lhs) : std::move(rhs);
    return ast::Expr{ast::Expr::And{std::move(*lhs), std::move(*rhs)}};
  }
  return predicate;
}

}  // namespace lumora_query::exec
