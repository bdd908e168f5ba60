/*
 * Replaces each `$name` in a parsed statement, in place, by its value from a parameter map. The
 * walk starts in substitute_statement and goes down through clauses, patterns and predicates to
 * the two places that replace something: substitute_expr, for the right side of a simple
 * comparison, takes only scalars, while substitute_return_expr, for ordinary expressions, takes
 * lists, maps and temporal values too. ParamSource looks names up and decides whether a list or
 * map is shared or copied. The first failure ends the walk but earlier replacements stay, so a
 * statement that failed may be partly changed.
 */
#include "check/params.h"

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

namespace lumora_query {
namespace {

using namespace ast;
namespace lg = lumora_graph;
using Tag = lg::PropertyValue::Tag;

// Evaluates `expr` once and returns its failure from the enclosing function. The result is
// returned as it is, so its type has to convert to that function's result type. The do/while makes
// it one statement, which lets it stand as the body of an unbraced `for` or `if`.
#define LUMORA_PARAMS_TRY(expr)          \
  do {                                   \
    if (auto r_ = (expr); !r_) return r_; \
  } while (false)

}  // namespace

const lg::PropertyValue* ParamSource::find(const std::string& name) const {
  // The pointer leads into the map and is good only while the map and this entry exist; null means
  // the name is absent.
  const auto it = map_->find(name);
  return it == map_->end() ? nullptr : &it->second;
}

ReturnExpr::ParamValue ParamSource::hold(const lg::PropertyValue& value) const {
  // This shares ownership with owner_ but points at the one value, so nothing is copied and what
  // owner_ holds lives as long as any node made here. `value` therefore has to belong to that map,
  // as the results of find do.
  if (owner_) return ReturnExpr::ParamValue{std::shared_ptr<const lg::PropertyValue>(owner_, &value)};
  // Without an owner, nothing would keep the caller's map alive for the node, so the node gets its
  // own copy.
  return ReturnExpr::ParamValue{std::make_shared<const lg::PropertyValue>(value)};
}

namespace {

template <class T>
Substituted each_return_expr(std::vector<T>& items, const ParamSource& params) {
  for (auto& item : items) LUMORA_PARAMS_TRY(substitute_return_expr(item, params));
  return {};
}

Substituted return_items(std::vector<ReturnItem>& items, const ParamSource& params) {
  for (auto& item : items) LUMORA_PARAMS_TRY(substitute_return_expr(item.expr, params));
  return {};
}

Substituted order_by(std::optional<OrderBy>& order, const ParamSource& params) {
  if (!order) return {};
  // Only the key expression can hold a parameter; the second part of the entry is left alone.
  for (auto& [expr, _] : *order) LUMORA_PARAMS_TRY(substitute_return_expr(expr, params));
  return {};
}

template <class Opt>
Substituted optional_return_expr(Opt& expr, const ParamSource& params) {
  // The first dereference opens the optional and the second follows the pointer-like box inside
  // it. An absent expression counts as success.
  if (expr) return substitute_return_expr(**expr, params);
  return {};
}

Substituted optional_with(std::optional<WithClause>& with, const ParamSource& params) {
  if (with) return substitute_with_clause(*with, params);
  return {};
}

Substituted set_items(std::vector<SetItem>& items, const ParamSource& params) {
  for (auto& item : items) {
    // At most one of the two tests matches an item. A Labels item matches neither and has no value
    // to replace.
    if (auto* p = item.as<SetItem::Prop>()) LUMORA_PARAMS_TRY(substitute_return_expr(p->value, params));
    if (auto* m = item.as<SetItem::MapAssign>()) LUMORA_PARAMS_TRY(substitute_return_expr(m->value, params));
  }
  return {};
}

Substituted patterns(std::vector<Pattern>& list, const ParamSource& params) {
  for (auto& p : list) LUMORA_PARAMS_TRY(substitute_pattern(p, params));
  return {};
}

Substituted return_tail(std::optional<ReturnTail>& tail, const ParamSource& params) {
  if (tail) return return_items(tail->items, params);
  return {};
}

Substituted call_clause(CallClause& call, const ParamSource& params) {
  if (call.args) LUMORA_PARAMS_TRY(each_return_expr(*call.args, params));
  if (call.yield_items) {
    // Any other yield form gives null here and is left as it is.
    if (auto* items = call.yield_items->as<CallYield::Items>(); items && items->where_clause) {
      LUMORA_PARAMS_TRY(substitute_expr(**items->where_clause, params));
    }
  }
  return {};
}

Substituted tail(Tail& t, const ParamSource& params) {
  return std::visit(
      [&](auto& node) -> Substituted {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, Tail::Return>) {
          return return_items(node.items, params);
        } else if constexpr (std::is_same_v<T, Tail::ReturnStar>) {
          return {};
        } else if constexpr (std::is_same_v<T, Tail::Delete> || std::is_same_v<T, Tail::DetachDelete>) {
          LUMORA_PARAMS_TRY(each_return_expr(node.items, params));
          return return_tail(node.returns, params);
        } else if constexpr (std::is_same_v<T, Tail::Set>) {
          LUMORA_PARAMS_TRY(set_items(node.items, params));
          return return_tail(node.returns, params);
        } else if constexpr (std::is_same_v<T, Tail::Remove>) {
          // REMOVE names properties and labels but gives no values, so only its RETURN part can
          // hold parameters.
          return return_tail(node.returns, params);
        } else {
          // The assert stops compilation when Tail gains a type, which would otherwise land in the
          // Create branch.
          static_assert(std::is_same_v<T, Tail::Create>);
          LUMORA_PARAMS_TRY(patterns(node.patterns, params));
          return return_tail(node.returns, params);
        }
      },
      t.node);
}

Substituted property_list(PropertyList& props, const ParamSource& params) {
  // Keys are fixed names, so only the values are walked.
  for (auto& [_, value] : props) LUMORA_PARAMS_TRY(substitute_return_expr(value, params));
  return {};
}

}  // namespace

// Converts a value for a place that can hold nothing but a Literal. scalar_literal decides what
// fits; the rest only picks the message for a value it turned down.
std::expected<Literal, QueryError> property_value_to_literal(std::string_view name, const lg::PropertyValue& value) {
  if (auto lit = scalar_literal(value)) return std::move(*lit);
  std::string message;
  if (value.tag() == Tag::List) {
    // `$` is plain text to fmt and `{}` takes the name, so a list passed as `ids` gives a message
    // that starts with `$ids:`.
    message = fmt::format(
        "${}: a list-valued query parameter can't be used here (only in ordinary expression position, not a "
        "pattern-level property comparison)",
        name);
  } else if (value.tag() == Tag::Map) {
    message = fmt::format(
        "${}: a map-valued query parameter can't be used here (only in ordinary expression position, not a "
        "pattern-level property comparison)",
        name);
  } else {
    // This branch takes whatever is neither a list nor a map, so a new property type that
    // scalar_literal declines would be reported as temporal.
    message = fmt::format(
        "${}: passing a temporal value as a query parameter isn't supported in a pattern-level property "
        "comparison (only in ordinary expression position)",
        name);
  }
  return std::unexpected(QueryError::type(std::move(message)));
}

Substituted substitute_params(Statement& statement, const ParamMap& params) {
  // The map reference becomes a ParamSource by implicit conversion, and that object lasts for this
  // call only.
  return substitute_statement(statement, params);
}

Substituted substitute_params(Statement& statement, std::shared_ptr<const ParamMap> params) {
  // The shared pointer moves into the ParamSource, so hold can let list and map nodes refer to the
  // map's entries instead of copying them.
  return substitute_statement(statement, ParamSource(std::move(params)));
}

// Recurses for the statement inside EXPLAIN, for each UNION part and, by way of the expression
// functions, for EXISTS subqueries, all with the same ParamSource. A parameter used in several
// places is looked up each time, and map entries that the statement does not use raise no error.
Substituted substitute_statement(Statement& statement, const ParamSource& params) {
  return std::visit(
      [&](auto& node) -> Substituted {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, Statement::Create>) {
          return patterns(node.patterns, params);
        } else if constexpr (std::is_same_v<T, Statement::Explain>) {
          return substitute_statement(*node.inner, params);
        } else if constexpr (std::is_same_v<T, Statement::Match>) {
          for (auto& clause : node.clauses) LUMORA_PARAMS_TRY(substitute_query_clause(clause, params));
          if (node.tail) LUMORA_PARAMS_TRY(tail(*node.tail, params));
          LUMORA_PARAMS_TRY(order_by(node.order_by, params));
          // SKIP and LIMIT take any value at this step: `LIMIT $n` with n = 10 becomes `LIMIT 10`,
          // and a string would pass here as well.
          LUMORA_PARAMS_TRY(optional_return_expr(node.skip, params));
          return optional_return_expr(node.limit, params);
        } else if constexpr (std::is_same_v<T, Statement::Union>) {
          for (auto& part : node.parts) LUMORA_PARAMS_TRY(substitute_statement(part, params));
          return {};
        } else if constexpr (std::is_same_v<T, Statement::StandaloneCall>) {
          return call_clause(node.call, params);
        } else {
          // Unlike the visits that end in a static_assert, this branch also accepts a statement
          // type added later, whose parameters would then stay unreplaced.
          return {};  // Begin, Commit, Rollback, CreateIndex
        }
      },
      statement.node);
}

Substituted substitute_query_clause(QueryClause& clause, const ParamSource& params) {
  return std::visit(
      [&](auto& node) -> Substituted {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, QueryClause::Match>) {
          LUMORA_PARAMS_TRY(substitute_pattern(node.part.pattern, params));
          // A MATCH condition is an Expr, while the conditions of UNWIND and WITH are WithExpr,
          // which has no literal-only comparison. So `n.tags = $t` with a list can fail here and
          // yet pass after a WITH.
          if (node.part.where_clause) LUMORA_PARAMS_TRY(substitute_expr(*node.part.where_clause, params));
          return optional_with(node.part.with, params);
        } else if constexpr (std::is_same_v<T, QueryClause::Unwind>) {
          // The source is replaced as a whole: for `UNWIND $rows`, a list of 1000 maps becomes one
          // ParamValue node, not 1000 nodes.
          LUMORA_PARAMS_TRY(substitute_return_expr(node.clause.source.expr, params));
          if (node.clause.where_clause) LUMORA_PARAMS_TRY(substitute_with_expr(*node.clause.where_clause, params));
          return optional_with(node.clause.with, params);
        } else if constexpr (std::is_same_v<T, QueryClause::Merge>) {
          LUMORA_PARAMS_TRY(substitute_pattern(node.clause.pattern, params));
          LUMORA_PARAMS_TRY(set_items(node.clause.on_create, params));
          LUMORA_PARAMS_TRY(set_items(node.clause.on_match, params));
          return optional_with(node.clause.with, params);
        } else if constexpr (std::is_same_v<T, QueryClause::With>) {
          return substitute_with_clause(node.clause, params);
        } else if constexpr (std::is_same_v<T, QueryClause::Set>) {
          return set_items(node.items, params);
        } else if constexpr (std::is_same_v<T, QueryClause::Delete>) {
          return each_return_expr(node.items, params);
        } else if constexpr (std::is_same_v<T, QueryClause::Remove>) {
          return {};
        } else if constexpr (std::is_same_v<T, QueryClause::Create>) {
          return patterns(node.patterns, params);
        } else {
          static_assert(std::is_same_v<T, QueryClause::Call>);
          LUMORA_PARAMS_TRY(call_clause(node.clause, params));
          // call_clause does not touch the WITH part, so it is done here.
          return optional_with(node.clause.with, params);
        }
      },
      clause.node);
}

Substituted substitute_with_clause(WithClause& clause, const ParamSource& params) {
  LUMORA_PARAMS_TRY(return_items(clause.items, params));
  if (clause.where_clause) LUMORA_PARAMS_TRY(substitute_with_expr(*clause.where_clause, params));
  LUMORA_PARAMS_TRY(order_by(clause.order_by, params));
  if (clause.skip) LUMORA_PARAMS_TRY(substitute_return_expr(*clause.skip, params));
  if (clause.limit) LUMORA_PARAMS_TRY(substitute_return_expr(*clause.limit, params));
  return {};
}

// Parameters can stand only in property values, as in `(n {id: $id})`. These are ordinary
// expressions, so a list is accepted here, unlike in Expr::Compare.
Substituted substitute_pattern(Pattern& pattern, const ParamSource& params) {
  LUMORA_PARAMS_TRY(property_list(pattern.start.props, params));
  for (auto& [rel, node] : pattern.hops) {
    LUMORA_PARAMS_TRY(property_list(rel.props, params));
    LUMORA_PARAMS_TRY(property_list(node.props, params));
  }
  return {};
}

Substituted substitute_expr(Expr& expr, const ParamSource& params) {
  return std::visit(
      [&](auto& node) -> Substituted {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, Expr::And> || std::is_same_v<T, Expr::Or>) {
          // Both sides are replaced whatever their values are, so a missing parameter is an error
          // even where evaluation would never read it, as in `false AND ...`.
          LUMORA_PARAMS_TRY(substitute_expr(*node.lhs, params));
          return substitute_expr(*node.rhs, params);
        } else if constexpr (std::is_same_v<T, Expr::Not>) {
          return substitute_expr(*node.operand, params);
        } else if constexpr (std::is_same_v<T, Expr::Compare>) {
          // Only the right side of this comparison can be a parameter. `param` points into
          // node.rhs, so its name has to be read before the assignment below destroys it.
          const auto* param = node.rhs.template as<Literal::Param>();
          if (param == nullptr) return {};
          const auto* value = params.find(param->name);
          // An absent name is an error; it is not treated as null.
          if (value == nullptr) return std::unexpected(QueryError::missing_param(param->name));
          auto literal = property_value_to_literal(param->name, *value);
          // The error is repacked because an expected that holds a Literal can't be returned as
          // Substituted, which also rules out the macro here.
          if (!literal) return std::unexpected(std::move(literal.error()));
          // From here on `n.age > $min` with min = 18 is stored as `n.age > 18`.
          node.rhs = std::move(*literal);
          return {};
        } else if constexpr (std::is_same_v<T, Expr::GeneralCompare>) {
          LUMORA_PARAMS_TRY(substitute_return_expr(node.lhs, params));
          return substitute_return_expr(node.rhs, params);
        } else if constexpr (std::is_same_v<T, Expr::GeneralIsNull>) {
          return substitute_return_expr(node.operand, params);
        } else if constexpr (std::is_same_v<T, Expr::GeneralBare>) {
          return substitute_return_expr(node.expr, params);
        } else if constexpr (std::is_same_v<T, Expr::Pattern>) {
          return substitute_pattern(node.pattern, params);
        } else if constexpr (std::is_same_v<T, Expr::Exists>) {
          LUMORA_PARAMS_TRY(substitute_pattern(*node.pattern, params));
          if (node.where_clause) return substitute_expr(**node.where_clause, params);
          return {};
        } else if constexpr (std::is_same_v<T, Expr::ExistsSubquery>) {
          return substitute_statement(*node.statement, params);
        } else {
          return {};  // PropCompare, IsNull, HasLabel, VarEq, EdgeNotInSet
        }
      },
      expr.node);
}

Substituted substitute_with_expr(WithExpr& expr, const ParamSource& params) {
  return std::visit(
      [&](auto& node) -> Substituted {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, WithExpr::And> || std::is_same_v<T, WithExpr::Or>) {
          LUMORA_PARAMS_TRY(substitute_with_expr(*node.lhs, params));
          return substitute_with_expr(*node.rhs, params);
        } else if constexpr (std::is_same_v<T, WithExpr::Not>) {
          return substitute_with_expr(*node.operand, params);
        } else if constexpr (std::is_same_v<T, WithExpr::Compare>) {
          // Both sides are full expressions, so a parameter may stand on the left too, and lists
          // and maps are accepted.
          LUMORA_PARAMS_TRY(substitute_return_expr(node.lhs, params));
          return substitute_return_expr(node.rhs, params);
        } else if constexpr (std::is_same_v<T, WithExpr::IsNull>) {
          return substitute_return_expr(node.operand, params);
        } else {
          static_assert(std::is_same_v<T, WithExpr::Bare>);
          return substitute_return_expr(node.expr, params);
        }
      },
      expr.node);
}

Substituted substitute_return_expr(ReturnExpr& expr, const ParamSource& params) {
  using R = ReturnExpr;
  // A parameter is dealt with before the visit below because it replaces `expr` itself. Inside the
  // visit, that assignment would destroy the node the visitor still refers to.
  if (auto* lit = expr.as<R::Lit>()) {
    const auto* param = lit->value.as<Literal::Param>();
    if (param == nullptr) return {};
    const auto* value = params.find(param->name);
    if (value == nullptr) return std::unexpected(QueryError::missing_param(param->name));
    // A list or map stays one value: as list and map literal nodes, a batch
    // of rows would take several times its size.
    if (value->is<lg::PropertyList>() || value->is<lg::PropertyMap>()) {
      // After this assignment `lit` and `param` dangle. `value` belongs to the parameter map and
      // is not affected.
      expr = ReturnExpr(params.hold(*value));
    } else {
      // This conversion has no failure path, unlike property_value_to_literal, so temporal values
      // get through. The new node is complete before the old one, which owns the name passed in,
      // is overwritten.
      expr = property_value_to_return_expr(param->name, *value);
    }
    // Returning here keeps the inserted value from being walked, so nothing inside a parameter's
    // value is itself taken for a parameter.
    return {};
  }
  const auto opt = [&](std::optional<R::E>& e) -> Substituted {
    if (e) return substitute_return_expr(**e, params);
    return {};
  };
  return std::visit(
      [&](auto& node) -> Substituted {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, R::PropOf>) {
          return substitute_return_expr(*node.target, params);
        } else if constexpr (std::is_same_v<T, R::Call>) {
          return each_return_expr(node.args, params);
        } else if constexpr (std::is_same_v<T, R::Neg> || std::is_same_v<T, R::Not> ||
                             std::is_same_v<T, R::IsNull>) {
          return substitute_return_expr(*node.operand, params);
        } else if constexpr (std::is_same_v<T, R::ListLit>) {
          return each_return_expr(node.items, params);
        } else if constexpr (std::is_same_v<T, R::MapLit>) {
          return property_list(node.entries, params);
        } else if constexpr (std::is_same_v<T, R::Arith> || std::is_same_v<T, R::And> || std::is_same_v<T, R::Or> ||
                             std::is_same_v<T, R::Xor> || std::is_same_v<T, R::Compare>) {
          LUMORA_PARAMS_TRY(substitute_return_expr(*node.lhs, params));
          return substitute_return_expr(*node.rhs, params);
        } else if constexpr (std::is_same_v<T, R::Index>) {
          LUMORA_PARAMS_TRY(substitute_return_expr(*node.base, params));
          return substitute_return_expr(*node.index, params);
        } else if constexpr (std::is_same_v<T, R::In>) {
          LUMORA_PARAMS_TRY(substitute_return_expr(*node.element, params));
          return substitute_return_expr(*node.list, params);
        } else if constexpr (std::is_same_v<T, R::Case>) {
          LUMORA_PARAMS_TRY(opt(node.test));
          // All branches are replaced, including those that evaluation may never reach.
          for (auto& [when, then] : node.whens) {
            LUMORA_PARAMS_TRY(substitute_return_expr(when, params));
            LUMORA_PARAMS_TRY(substitute_return_expr(then, params));
          }
          return opt(node.else_);
        } else if constexpr (std::is_same_v<T, R::Slice>) {
          LUMORA_PARAMS_TRY(substitute_return_expr(*node.base, params));
          LUMORA_PARAMS_TRY(opt(node.from));
          return opt(node.to);
        } else if constexpr (std::is_same_v<T, R::ListComp>) {
          // Comprehension variables need no care, since parameters are looked up in the map alone:
          // in `[x IN xs WHERE x > $x]` the `$x` is the map's x, not the loop variable.
          LUMORA_PARAMS_TRY(substitute_return_expr(*node.source, params));
          LUMORA_PARAMS_TRY(opt(node.where_clause));
          return opt(node.project);
        } else if constexpr (std::is_same_v<T, R::Quantifier>) {
          LUMORA_PARAMS_TRY(substitute_return_expr(*node.source, params));
          return opt(node.where_clause);
        } else if constexpr (std::is_same_v<T, R::PatternPredicate>) {
          return substitute_pattern(node.pattern, params);
        } else if constexpr (std::is_same_v<T, R::PatternComprehension>) {
          LUMORA_PARAMS_TRY(substitute_pattern(*node.pattern, params));
          // This condition is an Expr, whereas that of a list comprehension is a ReturnExpr, so
          // the scalar-only rule for simple comparisons applies here.
          if (node.where_clause) LUMORA_PARAMS_TRY(substitute_expr(**node.where_clause, params));
          return substitute_return_expr(*node.projection, params);
        } else if constexpr (std::is_same_v<T, R::ExistsPattern>) {
          LUMORA_PARAMS_TRY(substitute_pattern(*node.pattern, params));
          if (node.where_clause) return substitute_expr(**node.where_clause, params);
          return {};
        } else if constexpr (std::is_same_v<T, R::ExistsSubquery>) {
          return substitute_statement(*node.statement, params);
        } else {
          // A ParamValue is left by an earlier replacement. A second run changes neither it nor
          // any other replaced parameter, so a statement can't take new values once it has been
          // substituted.
          return {};  // Var, Prop, Lit (not a parameter), CountStar, HasLabel, ParamValue
        }
      },
      expr.node);
}

}  // namespace lumora_query
