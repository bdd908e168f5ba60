/*
 * Turns a built ReturnExpr into one of two predicate trees. return_expr_to_expr tries the variants
 * one after another, recurses through And, Or and Not, and leaves comparisons and label tests to
 * helpers; return_expr_to_with_expr makes a coarser split that has no error result. Both take the
 * tree by value and move its parts into the result, so a caller that still needs the tree must
 * pass a copy. The one error raised here comes from comparing two variables and travels up
 * unchanged.
 */
#include "ast/expression_forms.h"

#include <fmt/format.h>

#include "lumora_base/internal_error.h"

namespace lumora_query::ast {
namespace {

using R = ReturnExpr;

// Tries the narrow shapes first and falls back to GeneralCompare. The property has to be on the
// left for Compare: n.age > 3 fits, while 3 < n.age isn't turned round and becomes a
// GeneralCompare.
std::expected<Expr, QueryError> convert_compare(R::Compare compare) {
  const R::Var* lhs_var = compare.lhs->as<R::Var>();
  const R::Var* rhs_var = compare.rhs->as<R::Var>();
  if (lhs_var && rhs_var) {
    if (compare.op == CompareOp::Eq) return Expr::VarEq{lhs_var->name, rhs_var->name};
    // Expr has no variant for unequal variables, so <> becomes the negated identity test.
    if (compare.op == CompareOp::Ne) return Expr::Not{Expr::VarEq{lhs_var->name, rhs_var->name}};
    return std::unexpected(QueryError::syntax(fmt::format(
        "{} {} {}: only = and <> are meaningful for comparing two nodes/relationships by identity (no ordering "
        "exists between them)",
        lhs_var->name, debug_text(compare.op), rhs_var->name)));
  }
  if (R::Prop* lhs_prop = compare.lhs->as<R::Prop>()) {
    if (R::Prop* rhs_prop = compare.rhs->as<R::Prop>()) {
      return Expr::PropCompare{std::move(lhs_prop->access), compare.op, std::move(rhs_prop->access)};
    }
    if (R::Lit* rhs_lit = compare.rhs->as<R::Lit>()) {
      return Expr::Compare{std::move(lhs_prop->access), compare.op, std::move(rhs_lit->value)};
    }
  }
  // Both operands are still whole here, because the moves above happen only in branches that
  // return.
  return Expr::GeneralCompare{std::move(*compare.lhs), compare.op, std::move(*compare.rhs)};
}

// Folds the labels into a left-deep chain of And: A, B, C gives And(And(A, B), C). The variable's
// name is copied into each test.
Expr convert_has_label(R::HasLabel has_label) {
  lumora_base::ensure(!has_label.labels.empty(), "HasLabel always carries at least one label");
  Expr result = Expr::HasLabel{has_label.var, std::move(has_label.labels[0])};
  for (std::size_t i = 1; i < has_label.labels.size(); ++i) {
    result = Expr::And{std::move(result), Expr::HasLabel{has_label.var, std::move(has_label.labels[i])}};
  }
  return result;
}

template <class Node>
std::expected<Expr, QueryError> convert_pair(Box<ReturnExpr>& lhs, Box<ReturnExpr>& rhs) {
  // The left side goes first, so when both sides would fail, its error is the one reported.
  auto left = return_expr_to_expr(std::move(*lhs));
  if (!left) return left;
  auto right = return_expr_to_expr(std::move(*rhs));
  if (!right) return right;
  return Node{std::move(*left), std::move(*right)};
}

}  // namespace

std::expected<Expr, QueryError> return_expr_to_expr(ReturnExpr expr) {
  if (auto* v = expr.as<R::And>()) return convert_pair<Expr::And>(v->lhs, v->rhs);
  if (auto* v = expr.as<R::Or>()) return convert_pair<Expr::Or>(v->lhs, v->rhs);
  if (auto* v = expr.as<R::Not>()) {
    auto operand = return_expr_to_expr(std::move(*v->operand));
    if (!operand) return operand;
    return Expr::Not{std::move(*operand)};
  }
  if (auto* v = expr.as<R::Compare>()) return convert_compare(std::move(*v));
  if (auto* v = expr.as<R::IsNull>()) {
    if (auto* prop = v->operand->as<R::Prop>()) return Expr::IsNull{std::move(prop->access)};
    return Expr::GeneralIsNull{std::move(*v->operand)};
  }
  if (auto* v = expr.as<R::HasLabel>()) return convert_has_label(std::move(*v));
  if (auto* v = expr.as<R::PatternPredicate>()) return Expr::Pattern{std::move(v->pattern)};
  if (auto* v = expr.as<R::ExistsPattern>()) return Expr::Exists{std::move(v->pattern), std::move(v->where_clause)};
  if (auto* v = expr.as<R::ExistsSubquery>()) return Expr::ExistsSubquery{std::move(v->statement)};
  // No branch above matched, so nothing has been moved out of expr. Xor, In and literals land here
  // whole, with their operands unconverted.
  return Expr::GeneralBare{std::move(expr)};
}

WithExpr return_expr_to_with_expr(ReturnExpr expr) {
  if (auto* v = expr.as<R::And>()) {
    return WithExpr::And{return_expr_to_with_expr(std::move(*v->lhs)), return_expr_to_with_expr(std::move(*v->rhs))};
  }
  if (auto* v = expr.as<R::Or>()) {
    return WithExpr::Or{return_expr_to_with_expr(std::move(*v->lhs)), return_expr_to_with_expr(std::move(*v->rhs))};
  }
  if (auto* v = expr.as<R::Not>()) return WithExpr::Not{return_expr_to_with_expr(std::move(*v->operand))};
  if (auto* v = expr.as<R::Compare>()) return WithExpr::Compare{std::move(*v->lhs), v->op, std::move(*v->rhs)};
  if (auto* v = expr.as<R::IsNull>()) return WithExpr::IsNull{std::move(*v->operand)};
  return WithExpr::Bare{std::move(expr)};
}

}  // namespace lumora_query::ast
