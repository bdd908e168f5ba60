// The innermost expression level: property access, labels, index and slice
// suffixes, and the atom's alternatives.

#include <fmt/format.h>

#include "ast/aggregate_names.h"
#include "ast/ast_builder.h"
#include "ast/builder_support.h"
#include "ast/expression_forms.h"

namespace lumora_query::ast {
namespace {

using R = ReturnExpr;

}  // namespace

// Suffixes are applied left to right, each one wrapping what came before, so `a[0][1..2]` becomes
// a Slice over an Index over `a`. An atom with no suffix passes through unchanged and gains no
// node.
Built<ReturnExpr> AstBuilder::build_atomic_expression(P::AtomicExpressionContext* expr) {
  AST_TRY(base, build_property_or_label_expression(need(
                    expr->propertyOrLabelExpression(), "atomicExpression always has a propertyOrLabelExpression")));
  const auto suffixes = expr->listExpression();
  if (suffixes.empty()) return base;
  // The height is measured once here and then carried along by arithmetic, so it has to be updated
  // on each path that wraps `base` again.
  std::size_t height = tree_height(base);
  for (P::ListExpressionContext* suffix : suffixes) {
    const auto inner = suffix->expression();
    if (suffix->RANGE() == nullptr) {
      if (inner.size() != 1) broken("non-slice listExpression always has exactly one expression");
      AST_TRY(index, build_expression(inner[0]));
      // The new node stands one level above its taller child: a base of height 3 with an index of
      // height 5 gives 6.
      height = std::max(height, tree_height(index)) + 1;
      // The check runs before the node is made, so a tree over the limit is refused rather than
      // built.
      AST_TRY_VOID(check_height(height, suffix));
      base = R::Index{std::move(base), std::move(index)};
      continue;
    }
    // A missing bound stays empty in the node. `x[2..]` fills only `from`, `x[..3]` only `to`, and
    // `x[..]` leaves both empty.
    std::optional<Box<ReturnExpr>> from;
    std::optional<Box<ReturnExpr>> to;
    if (inner.size() == 2) {
      AST_TRY(first, build_expression(inner[0]));
      AST_TRY(second, build_expression(inner[1]));
      // Only the maximum is taken here. The level for the Slice itself is added once below, for
      // all slice forms together, including the one without bounds.
      height = std::max({height, tree_height(first), tree_height(second)});
      from = std::move(first);
      to = std::move(second);
    } else if (inner.size() == 1) {
      // One bound: the lower when it stands before "..", else the upper.
      const bool lower = inner[0]->getStart()->getTokenIndex() < suffix->RANGE()->getSymbol()->getTokenIndex();
      AST_TRY(bound, build_expression(inner[0]));
      height = std::max(height, tree_height(bound));
      (lower ? from : to) = std::move(bound);
    } else if (!inner.empty()) {
      // Reached only with three or more expressions, since the branches above take two, one and
      // none.
      broken(fmt::format("internal error: entered unreachable code: listExpression slice form has {} expressions, "
                         "expected 0-2",
                         inner.size()));
    }
    height += 1;
    AST_TRY_VOID(check_height(height, suffix));
    base = R::Slice{std::move(base), std::move(from), std::move(to)};
  }
  return base;
}

// Builds the property expression first and then decides whether labels may follow it. `n:A:B`
// becomes one HasLabel holding the name `n` and both labels in source order, while `n.x:A` is a
// syntax error because its base is a Prop and not a Var.
Built<ReturnExpr> AstBuilder::build_property_or_label_expression(P::PropertyOrLabelExpressionContext* expr) {
  AST_TRY(base, build_property_expression(
                    need(expr->propertyExpression(), "propertyOrLabelExpression always has a propertyExpression")));
  P::NodeLabelsContext* labels = expr->nodeLabels();
  if (labels == nullptr) return base;
  // Parentheses leave no node behind, so a variable that was written inside them also counts as
  // bare here.
  const R::Var* var = base.as<R::Var>();
  if (var == nullptr) return std::unexpected(QueryError::syntax("a label check (`x:Label`) only applies to a bare variable"));
  R::HasLabel has_label{var->name, {}};
  for (P::NameContext* name : labels->name()) has_label.labels.push_back(name_text(name));
  return has_label;
}

// Turns a chain of names into nested accesses. `a.b.c` becomes a PropOf for `c` over a Prop for
// `a.b`; when the base is not a variable, as in `f(x).b.c`, both names become PropOf nodes.
Built<ReturnExpr> AstBuilder::build_property_expression(P::PropertyExpressionContext* expr) {
  AST_TRY(base, build_atom(need(expr->atom(), "propertyExpression always has an atom")));
  const auto names = expr->name();
  if (names.empty()) return base;
  // Each name adds at most one level, so this single check ahead of the loop covers all of its
  // steps.
  AST_TRY_VOID(check_height(tree_height(base) + names.size(), expr));
  for (P::NameContext* name : names) {
    // This branch can only be taken for the first name, because `base` is no longer a Var after
    // it.
    if (const R::Var* var = base.as<R::Var>()) {
      // `var` points into `base`. The new value is complete before the assignment replaces `base`,
      // so the name is still there when it is read; clearing or moving `base` earlier would break
      // this.
      base = R::Prop{PropAccess{var->name, name_text(name)}};
    } else {
      base = R::PropOf{std::move(base), name_text(name)};
    }
  }
  return base;
}

// Tries the alternatives in turn. The accessor of an alternative that didn't match returns null,
// so the first non-null one decides which node is built.
Built<ReturnExpr> AstBuilder::build_atom(P::AtomContext* atom) {
  if (P::LiteralContext* literal = atom->literal()) return build_literal(literal);
  if (P::ParameterContext* parameter = atom->parameter()) return build_parameter(parameter);
  // This is where the expression levels recurse: the inner text starts again at the OR level. The
  // result is returned as it is, so `(a)` and `a` give the same tree, and grouping survives only
  // in the shape of the tree.
  if (P::ParenthesizedExpressionContext* paren = atom->parenthesizedExpression()) {
    return build_expression(need(paren->expression(), "parenthesizedExpression always has an expression"));
  }
  if (P::FunctionInvocationContext* call = atom->functionInvocation()) return build_function_invocation(call);
  if (atom->countAll() != nullptr) return R::CountStar{};
  if (P::SymbolContext* symbol = atom->symbol()) return R::Var{symbol_text(symbol)};
  if (P::FilterWithContext* filter = atom->filterWith()) return build_filter_with(filter);
  if (P::ListComprehensionContext* comp = atom->listComprehension()) return build_list_comprehension(comp);
  if (P::CaseExpressionContext* cases = atom->caseExpression()) return build_case_expression(cases);
  if (P::PatternComprehensionContext* comp = atom->patternComprehension()) return build_pattern_comprehension(comp);
  if (P::RelationshipsChainPatternContext* chain = atom->relationshipsChainPattern()) {
    AST_TRY(pattern, build_relationships_chain_pattern(chain));
    // The check views `pattern` in place as a span of one, so it has to come before the move into
    // the predicate.
    AST_TRY_VOID(check_pattern_size(std::span<const Pattern>(&pattern, 1), chain));
    return R::PatternPredicate{std::move(pattern)};
  }
  if (P::SubqueryExistContext* exists = atom->subqueryExist()) return build_subquery_exist(exists);
  // An atom that matches none of the forms above is a query the grammar accepts but this builder
  // doesn't, so it is reported as a syntax error and not through `broken`.
  return std::unexpected(
      QueryError::syntax("this expression form (path-as-expression) isn't supported by the ANTLR parser yet"));
}

Built<ReturnExpr> AstBuilder::build_function_invocation(P::FunctionInvocationContext* call) {
  std::string name =
      invocation_name_text(need(call->invocationName(), "functionInvocation always has an invocationName"));
  const bool distinct = call->DISTINCT() != nullptr;
  // The arguments are built before DISTINCT is judged, so an error inside them is the one reported
  // when both are wrong.
  AST_TRY(args, build_expression_chain(call->expressionChain()));
  if (distinct && !is_aggregate_name(name)) {
    return std::unexpected(QueryError::syntax(fmt::format(
        "'{}(DISTINCT ...)' isn't valid \u2014 DISTINCT is only meaningful inside an aggregate function", name)));
  }
  return R::Call{std::move(name), std::move(args), distinct};
}

// The operands of a CASE all have the same context type, so their roles can only be told from the
// keywords between them. The children are walked in source order, and the last keyword seen says
// where the next expression belongs.
Built<ReturnExpr> AstBuilder::build_case_expression(P::CaseExpressionContext* expr) {
  // With `CASE x WHEN 1 THEN 2 ELSE 3 END`, `x` arrives in Start and becomes the test, 1 waits in
  // `pending_when`, 2 completes the pair, and 3 becomes the ELSE value. With `CASE WHEN ...` no
  // expression arrives in Start, so `test` stays empty.
  enum class State { Start, When, Then, Else } state = State::Start;
  std::optional<Box<ReturnExpr>> test;
  // Holds a WHEN operand until its THEN operand has been built, as the two are stored as one pair.
  std::optional<ReturnExpr> pending_when;
  std::vector<std::pair<ReturnExpr, ReturnExpr>> whens;
  std::optional<Box<ReturnExpr>> else_;
  for (antlr4::tree::ParseTree* child : expr->children) {
    if (auto* token = dynamic_cast<antlr4::tree::TerminalNode*>(child)) {
      switch (token->getSymbol()->getType()) {
        case CypherParser::WHEN: state = State::When; break;
        case CypherParser::THEN: state = State::Then; break;
        case CypherParser::ELSE: state = State::Else; break;
        default: break;  // CASE, END
      }
      continue;
    }
    auto* operand = dynamic_cast<P::ExpressionContext*>(child);
    if (operand == nullptr) continue;
    AST_TRY(built, build_expression(operand));
    switch (state) {
      case State::Start: test = std::move(built); break;
      case State::When: pending_when = std::move(built); break;
      case State::Then:
        if (!pending_when) broken("a THEN expression always follows a WHEN expression");
        whens.emplace_back(std::move(*pending_when), std::move(built));
        // Moving out of the value doesn't empty the optional. Without this reset, the check above
        // would let a THEN with no WHEN of its own through, paired with a moved-from expression.
        pending_when.reset();
        break;
      case State::Else: else_ = std::move(built); break;
    }
  }
  return R::Case{std::move(test), std::move(whens), std::move(else_)};
}

// Shared by list comprehensions and quantifiers. `x IN xs WHERE p` is split into the variable, the
// source and the predicate, which stays empty without a WHERE. The source is built first, so its
// error comes before the predicate's.
Built<AstBuilder::FilterParts> AstBuilder::build_filter_expression(P::FilterExpressionContext* filter) {
  std::string var = symbol_text(need(filter->symbol(), "filterExpression always has a symbol"));
  AST_TRY(source, build_expression(need(filter->expression(), "filterExpression always has an expression")));
  std::optional<ReturnExpr> predicate;
  if (P::WhereContext* where = filter->where_()) {
    AST_TRY(built, build_expression(need(where->expression(), "where always has an expression")));
    predicate = std::move(built);
  }
  return FilterParts{std::move(var), std::move(source), std::move(predicate)};
}

// Both the filter and the projection are optional and independent: `[x IN xs | x * 2]` has only a
// projection, `[x IN xs WHERE x > 1]` only a predicate, and `[x IN xs]` neither.
Built<ReturnExpr> AstBuilder::build_list_comprehension(P::ListComprehensionContext* expr) {
  AST_TRY(parts, build_filter_expression(need(expr->filterExpression(), "listComprehension always has a filterExpression")));
  std::optional<ReturnExpr> project;
  if (P::ExpressionContext* projection = expr->expression()) {
    AST_TRY(built, build_expression(projection));
    project = std::move(built);
  }
  return R::ListComp{std::move(parts.var), std::move(parts.source), boxed(std::move(parts.predicate)),
                     boxed(std::move(project))};
}

Built<ReturnExpr> AstBuilder::build_filter_with(P::FilterWithContext* expr) {
  // Has no initial value, so a branch added for another quantifier must assign it before the node
  // is built.
  QuantifierKind kind;
  if (expr->ALL()) {
    kind = QuantifierKind::All;
  } else if (expr->ANY()) {
    kind = QuantifierKind::Any;
  } else if (expr->NONE()) {
    kind = QuantifierKind::None;
  } else if (expr->SINGLE()) {
    kind = QuantifierKind::Single;
  } else {
    broken("filterWith always has one of ALL/ANY/NONE/SINGLE");
  }
  AST_TRY(parts, build_filter_expression(need(expr->filterExpression(), "filterWith always has a filterExpression")));
  return R::Quantifier{kind, std::move(parts.var), std::move(parts.source), boxed(std::move(parts.predicate))};
}

// Builds the condition like any other expression and then converts it to the Expr form that
// pattern-based clauses and YIELD store. Filters inside lists and quantifiers don't come through
// here; they keep their ReturnExpr.
Built<Expr> AstBuilder::build_where_as_expr(P::WhereContext* where) {
  AST_TRY(expr, build_expression(need(where->expression(), "where always has an expression")));
  return return_expr_to_expr(std::move(expr));
}

// For `[p = (a)-->(b) WHERE a.x > 1 | b.y]` the path variable is `p` and the projection is `b.y`.
// Pattern, WHERE and projection are built in that order, and the first error ends the work.
Built<ReturnExpr> AstBuilder::build_pattern_comprehension(P::PatternComprehensionContext* expr) {
  std::optional<std::string> path_var;
  if (P::LhsContext* lhs = expr->lhs()) path_var = symbol_text(need(lhs->symbol(), "lhs always has a symbol"));
  AST_TRY(pattern, build_relationships_chain_pattern(
                       need(expr->relationshipsChainPattern(), "patternComprehension always has a relationshipsChainPattern")));
  AST_TRY_VOID(check_pattern_size(std::span<const Pattern>(&pattern, 1), expr));
  std::optional<Box<Expr>> where_clause;
  if (P::WhereContext* where = expr->where_()) {
    AST_TRY(predicate, build_where_as_expr(where));
    where_clause = std::move(predicate);
  }
  AST_TRY(projection,
          build_expression(need(expr->expression(), "patternComprehension always has a projection expression")));
  return R::PatternComprehension{std::move(path_var), std::move(pattern), std::move(where_clause),
                                 std::move(projection)};
}

// Handles both bodies of an exists: a full query becomes an ExistsSubquery, a bare pattern with an
// optional WHERE becomes an ExistsPattern.
Built<ReturnExpr> AstBuilder::build_subquery_exist(P::SubqueryExistContext* expr) {
  if (P::RegularQueryContext* query = expr->regularQuery()) {
    AST_TRY(statement, build_regular_query(query));
    return R::ExistsSubquery{std::move(statement)};
  }
  P::PatternWhereContext* pattern_where =
      need(expr->patternWhere(), "subqueryExist always has a regularQuery or patternWhere");
  P::PatternContext* pattern = need(pattern_where->pattern(), "patternWhere always has a pattern");
  const auto parts = pattern->patternPart();
  if (parts.empty()) broken("pattern always has at least one patternPart");
  if (parts.size() > 1) {
    return std::unexpected(
        QueryError::syntax("exists {} with more than one comma-separated pattern isn't supported yet"));
  }
  // Must come before `patternElem` is read below, since a part with a shortestPath wrapper keeps
  // its element inside the wrapper.
  if (parts[0]->ASSIGN() != nullptr || parts[0]->shortestPathWrapper() != nullptr) {
    return std::unexpected(QueryError::syntax("exists {} doesn't support a named path or shortestPath()"));
  }
  AST_TRY(built, build_pattern_elem(
                     need(parts[0]->patternElem(), "a patternPart without ASSIGN/shortestPathWrapper always has a patternElem")));
  // `built` is moved into the result at the end, so its size has to be checked while it is still
  // whole.
  AST_TRY_VOID(check_pattern_size(std::span<const Pattern>(&built, 1), pattern));
  std::optional<Box<Expr>> where_clause;
  if (P::WhereContext* where = pattern_where->where_()) {
    AST_TRY(predicate, build_where_as_expr(where));
    where_clause = std::move(predicate);
  }
  return R::ExistsPattern{std::move(built), std::move(where_clause)};
}

}  // namespace lumora_query::ast
