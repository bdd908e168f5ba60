// Operator levels, from OR down to the sign in front of an atom. Chains are
// folded to the left without recursion; every fold keeps the tree within
// kMaxTreeDepth, so a long flat chain cannot make the later walks overflow.

#include <fmt/format.h>

#include "ast/ast_builder.h"
#include "ast/builder_support.h"
#include "ast/parse_helpers.h"

namespace lumora_query::ast {
namespace {

using R = ReturnExpr;

// Folds the operand contexts left-deep with `make(acc, operand)`.
template <class Ctx, class Build, class Make>
Built<ReturnExpr> fold_left(const std::vector<Ctx*>& operands, std::string_view none_message, Build build,
                            Make make) {
  if (operands.empty()) broken(std::string(none_message));
  AST_TRY(acc, build(operands[0]));
  // A lone operand comes back unwrapped. This is why `x` can pass through all the operator levels
  // and still arrive as a plain Var, with no node for operators that weren't written.
  if (operands.size() == 1) return acc;
  std::size_t height = tree_height(acc);
  for (std::size_t i = 1; i < operands.size(); ++i) {
    AST_TRY(operand, build(operands[i]));
    // Each step puts one node above the accumulated tree, so n operands of equal height h end at h
    // + n - 1; four operands of height 1 give 2, then 3, then 4.
    height = std::max(height, tree_height(operand)) + 1;
    // Checked before `make`, with the operand that would cross the limit as the place of the
    // error.
    AST_TRY_VOID(check_height(height, operands[i]));
    // The accumulator moves into the left side of its new parent, so `a OR b OR c` becomes
    // Or(Or(a, b), c) without copying the growing tree.
    acc = make(std::move(acc), std::move(operand));
  }
  return acc;
}

CompareOp compare_op(CypherParser::ComparisonSignsContext* sign) {
  if (sign->LE()) return CompareOp::Le;
  if (sign->GE()) return CompareOp::Ge;
  if (sign->GT()) return CompareOp::Gt;
  if (sign->LT()) return CompareOp::Lt;
  if (sign->NOT_EQUAL()) return CompareOp::Ne;
  // Equality is what remains when no other sign matched, so a new comparison sign needs its own
  // line above or it would be read as `=`.
  return CompareOp::Eq;
}

// Folds "operand (op operand)*" children, where `op_of` maps an operator text.
template <class Ctx, class Build, class OpOf>
Built<ReturnExpr> fold_operator_children(antlr4::ParserRuleContext* ctx, std::string_view none_message,
                                         std::string_view following_message, Build build, OpOf op_of) {
  // The raw children are read, and not a typed operand list, because the operators at one level
  // can differ and each must be matched to its place. Operands sit at even positions, operators at
  // odd ones.
  const auto& children = ctx->children;
  if (children.empty()) broken(std::string(none_message));
  const auto operand_at = [&](std::size_t i) {
    auto* operand = dynamic_cast<Ctx*>(children[i]);
    if (operand == nullptr) broken(std::string(none_message));
    return operand;
  };
  AST_TRY(acc, build(operand_at(0)));
  std::size_t height = 0;
  // For `a - b + c` the children are a, -, b, +, c. Step i = 0 makes Sub(a, b), step i = 2 makes
  // Add over that and `c`, and i = 4 ends the loop because no operator follows.
  for (std::size_t i = 0; i + 1 < children.size(); i += 2) {
    const ArithOp op = op_of(children[i + 1]->getText());
    // Catches an operator at the very end, before `operand_at` would index past the children.
    if (i + 2 >= children.size()) broken(std::string(following_message));
    Ctx* next = operand_at(i + 2);
    AST_TRY(operand, build(next));
    // The first operand is measured only once an operator is known to follow, so a lone operand is
    // returned without that work.
    if (i == 0) height = tree_height(acc);
    height = std::max(height, tree_height(operand)) + 1;
    AST_TRY_VOID(check_height(height, next));
    acc = R::Arith{std::move(acc), op, std::move(operand)};
  }
  return acc;
}

}  // namespace

// The entry point for whole expressions, also used again for parentheses, arguments and
// subscripts. Precedence comes from the call order, the loosest operator first: `a OR b XOR c AND
// d` becomes Or(a, Xor(b, And(c, d))).
Built<ReturnExpr> AstBuilder::build_expression(P::ExpressionContext* expr) {
  return fold_left(
      expr->xorExpression(), "expression has at least one xorExpression",
      [&](P::XorExpressionContext* x) { return build_xor_expression(x); },
      [](ReturnExpr a, ReturnExpr b) { return ReturnExpr{R::Or{std::move(a), std::move(b)}}; });
}

Built<ReturnExpr> AstBuilder::build_xor_expression(P::XorExpressionContext* expr) {
  return fold_left(
      expr->andExpression(), "xorExpression has at least one andExpression",
      [&](P::AndExpressionContext* x) { return build_and_expression(x); },
      [](ReturnExpr a, ReturnExpr b) { return ReturnExpr{R::Xor{std::move(a), std::move(b)}}; });
}

Built<ReturnExpr> AstBuilder::build_and_expression(P::AndExpressionContext* expr) {
  return fold_left(
      expr->notExpression(), "andExpression has at least one notExpression",
      [&](P::NotExpressionContext* x) { return build_not_expression(x); },
      [](ReturnExpr a, ReturnExpr b) { return ReturnExpr{R::And{std::move(a), std::move(b)}}; });
}

// Repeated NOTs are all kept, so `NOT NOT a` becomes Not(Not(a)) and is not reduced to `a`.
Built<ReturnExpr> AstBuilder::build_not_expression(P::NotExpressionContext* expr) {
  P::ComparisonExpressionContext* comparison =
      need(expr->comparisonExpression(), "notExpression always has a comparisonExpression");
  AST_TRY(operand, build_comparison_expression(comparison));
  const std::size_t nots = expr->NOT().size();
  if (nots == 0) return operand;
  // Every NOT adds exactly one level, so the final height is known in advance and one check covers
  // the whole loop.
  AST_TRY_VOID(check_height(tree_height(operand) + nots, expr));
  for (std::size_t i = 0; i < nots; ++i) operand = R::Not{std::move(operand)};
  return operand;
}

// A chain is rewritten as a conjunction of neighbouring pairs: `1 < x <= 5` becomes And(Compare(1
// < x), Compare(x <= 5)). Longer chains nest their And nodes to the left.
Built<ReturnExpr> AstBuilder::build_comparison_expression(P::ComparisonExpressionContext* expr) {
  const auto operand_contexts = expr->stringListNullExpression();
  if (operand_contexts.empty()) broken("comparisonExpression has at least one stringListNullExpression");
  std::vector<ReturnExpr> operands;
  operands.reserve(operand_contexts.size());
  for (P::StringListNullExpressionContext* operand : operand_contexts) {
    AST_TRY(built, build_string_list_null_expression(operand));
    operands.push_back(std::move(built));
  }
  const auto signs = expr->comparisonSigns();
  // Without a sign there is nothing to compare, and the single operand passes through. The
  // explicit move is needed because an element of a vector isn't moved on return by itself.
  if (signs.empty()) return std::move(operands.front());
  if (operands.size() < 2) broken("a comparison chain has at least one pair");
  // Taking the smaller count keeps both `signs[i]` and `operands[i + 1]` within range in the loops
  // below.
  const std::size_t pairs = std::min(signs.size(), operands.size() - 1);

  // Heights first, so that no tree beyond the limit is ever made.
  std::vector<std::size_t> heights;
  heights.reserve(operands.size());
  for (const ReturnExpr& operand : operands) heights.push_back(tree_height(operand));
  std::size_t height = 0;
  for (std::size_t i = 0; i < pairs; ++i) {
    const std::size_t compare = std::max(heights[i], heights[i + 1]) + 1;
    // The first pair stands alone; each later one adds an And above both sides. Three operands of
    // height 1 give a comparison of height 2, then max(2, 2) + 1 = 3.
    height = i == 0 ? compare : std::max(height, compare) + 1;
    AST_TRY_VOID(check_height(height, operand_contexts[i + 1]));
  }

  // Each comparison owns copies of its two operands.
  std::optional<ReturnExpr> acc;
  for (std::size_t i = 0; i < pairs; ++i) {
    // A middle operand belongs to two pairs, so moving it into the first would leave the second
    // with an emptied expression.
    ReturnExpr compare = R::Compare{operands[i], compare_op(signs[i]), operands[i + 1]};
    acc = acc ? ReturnExpr{R::And{std::move(*acc), std::move(compare)}} : std::move(compare);
  }
  // There is at least one sign and at least two operands by now, so the loop ran and `acc` is set.
  return std::move(*acc);
}

// Builds the left side and then applies at most one suffix: a string test, IN, or a null test.
// Without a suffix the left side is returned unwrapped.
Built<ReturnExpr> AstBuilder::build_string_list_null_expression(P::StringListNullExpressionContext* expr) {
  AST_TRY(left, build_add_sub_expression(
                    need(expr->addSubExpression(), "stringListNullExpression always has an addSubExpression")));
  if (P::StringExpressionContext* string = expr->stringExpression()) {
    P::StringExpPrefixContext* prefix = need(string->stringExpPrefix(), "stringExpression always has a stringExpPrefix");
    // CONTAINS is the remaining case and isn't tested for, so another string operator would need
    // its own branch here.
    const CompareOp op = prefix->STARTS() ? CompareOp::StartsWith
                         : prefix->ENDS() ? CompareOp::EndsWith
                                          : CompareOp::Contains;
    AST_TRY(right, build_add_sub_expression(
                       need(string->addSubExpression(), "stringExpression always has an addSubExpression")));
    return R::Compare{std::move(left), op, std::move(right)};
  }
  if (P::InExpressionContext* in = expr->inExpression()) {
    AST_TRY(right, build_add_sub_expression(need(in->addSubExpression(), "inExpression always has an addSubExpression")));
    return R::In{std::move(left), std::move(right)};
  }
  if (P::NullExpressionContext* null = expr->nullExpression()) {
    ReturnExpr is_null = R::IsNull{std::move(left)};
    // There is no separate node for the negated test: `x IS NOT NULL` becomes Not(IsNull(x)).
    if (null->NOT()) return R::Not{std::move(is_null)};
    return is_null;
  }
  return left;
}

// Folding to the left matters for subtraction: `10 - 4 - 3` is (10 - 4) - 3 = 3, while grouping to
// the right would give 9.
Built<ReturnExpr> AstBuilder::build_add_sub_expression(P::AddSubExpressionContext* expr) {
  return fold_operator_children<P::MultDivExpressionContext>(
      expr, "addSubExpression has at least one multDivExpression",
      "addSubExpression operator has a following multDivExpression",
      [&](P::MultDivExpressionContext* x) { return build_mult_div_expression(x); },
      [](const std::string& text) {
        if (text == "+") return ArithOp::Add;
        if (text == "-") return ArithOp::Sub;
        broken(fmt::format("internal error: entered unreachable code: unexpected addSubExpression operator {}",
                           lumora_base::debug_quote(text)));
      });
}

// The three operators share one level and are taken strictly in order, so `2 * 7 % 4` is (2 * 7) %
// 4 = 2 and not 2 * (7 % 4) = 6.
Built<ReturnExpr> AstBuilder::build_mult_div_expression(P::MultDivExpressionContext* expr) {
  return fold_operator_children<P::PowerExpressionContext>(
      expr, "multDivExpression has at least one powerExpression",
      "multDivExpression operator has a following powerExpression",
      [&](P::PowerExpressionContext* x) { return build_power_expression(x); },
      [](const std::string& text) {
        if (text == "*") return ArithOp::Mul;
        if (text == "/") return ArithOp::Div;
        if (text == "%") return ArithOp::Mod;
        broken(fmt::format("internal error: entered unreachable code: unexpected multDivExpression operator {}",
                           lumora_base::debug_quote(text)));
      });
}

// Powers also group to the left, so `2 ^ 3 ^ 2` means (2 ^ 3) ^ 2 = 64 and not 512. The sign binds
// tighter than the power: `-2 ^ 2` raises -2 and gives 4. With a single operator at this level,
// the plain `fold_left` is enough.
Built<ReturnExpr> AstBuilder::build_power_expression(P::PowerExpressionContext* expr) {
  return fold_left(
      expr->unaryAddSubExpression(), "powerExpression has at least one unaryAddSubExpression",
      [&](P::UnaryAddSubExpressionContext* x) { return build_unary_add_sub_expression(x); },
      [](ReturnExpr a, ReturnExpr b) { return ReturnExpr{R::Arith{std::move(a), ArithOp::Pow, std::move(b)}}; });
}

namespace {

// The number token of an atomic expression that is a bare numeric literal
// (no index, label, property or anything but the number), else null.
antlr4::tree::TerminalNode* bare_number(CypherParser::AtomicExpressionContext* atomic) {
  // Goes down one grammar level at a time and gives up at the first sign of anything besides the
  // number. A null result only means that the ordinary path with a Neg node is taken.
  if (!atomic->listExpression().empty()) return nullptr;
  auto* property_or_label = atomic->propertyOrLabelExpression();
  if (property_or_label == nullptr || property_or_label->nodeLabels() != nullptr) return nullptr;
  auto* property = property_or_label->propertyExpression();
  if (property == nullptr || !property->name().empty()) return nullptr;
  auto* atom = property->atom();
  // A number in parentheses is not bare, because its atom holds a parenthesized expression and no
  // literal; `-(5)` therefore becomes Neg over the literal 5.
  if (atom == nullptr || atom->literal() == nullptr) return nullptr;
  auto* num = atom->literal()->numLit();
  if (num == nullptr) return nullptr;
  return need(num->DIGIT(), "numLit context always has a DIGIT token");
}

}  // namespace

Built<ReturnExpr> AstBuilder::build_unary_add_sub_expression(P::UnaryAddSubExpressionContext* expr) {
  P::AtomicExpressionContext* atomic =
      need(expr->atomicExpression(), "unaryAddSubExpression always has an atomicExpression");
  // Only the minus is looked at. A leading plus leaves no trace, so `+x` gives the same tree as
  // `x`.
  if (expr->SUB() == nullptr) return build_atomic_expression(atomic);
  if (antlr4::tree::TerminalNode* number = bare_number(atomic)) {
    // The sign is part of the parsed text, so the smallest integer is no overflow.
    AST_TRY(literal, parse_num_lit_text(fmt::format("-{}", number->getText())));
    return R::Lit{std::move(literal)};
  }
  AST_TRY(operand, build_atomic_expression(atomic));
  // Neg adds one level, so the operand's height plus one is checked before the node is made.
  AST_TRY_VOID(check_height(tree_height(operand) + 1, expr));
  return R::Neg{std::move(operand)};
}

}  // namespace lumora_query::ast
