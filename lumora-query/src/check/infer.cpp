/*
 * Works out the kind of an expression, such as scalar, list or node, and stops at the first misuse
 * with a semantic error. infer_expr visits the node with Infer, whose operators call the helpers
 * before it, and these call infer_expr again for the children, so kinds and errors travel upwards.
 * The scope maps names to kinds and is passed down unchanged; a construct that binds names works
 * on a copy. Any is the kind of a null or of something not known, and several rules let it
 * through.
 */
#include "check/infer.h"

#include <vector>

#include <fmt/format.h>

#include "lumora_base/ascii.h"

#include "ast/aggregate_names.h"
#include "check/semantic.h"
#include "values/function_table.h"

namespace lumora_query::check {
namespace {

using E = ast::ReturnExpr;

// Infers `expr` and applies `require_scalarish` with `context`.
Checked<Kind> infer_scalarish(const E& expr, const Scope& scope, std::string_view context) {
  auto kind = infer_expr(expr, scope);
  if (!kind) return kind;
  LUMORA_CHECK_TRY(require_scalarish(*kind, context));
  return kind;
}

// The result kind of a function that the table knows, from its argument
// kinds; applies the rule for the first argument.
Checked<Kind> function_result(const FunctionSignature& signature, const std::vector<Kind>& args) {
  const Kind first = args.empty() ? Kind::any() : args.front();
  switch (signature.result) {
    case FunctionResult::Scalar: return Kind::scalar();
    case FunctionResult::ScalarList: return Kind::list_of(Kind::scalar());
    case FunctionResult::Map: return Kind::map();
    case FunctionResult::TypeOf:
      // type(r) has a relationship and type(null) has Any. Scalar passes too, but a node, list,
      // map or path is refused.
      if (first.is(KindTag::Relationship) || first.is(KindTag::Scalar) || first.is(KindTag::Any)) {
        return Kind::scalar();
      }
      return semantic(fmt::format("type() argument requires a relationship, but found {}", kind_name(first)));
    case FunctionResult::Nodes:
      LUMORA_CHECK_TRY(require_path_or_null(first, "nodes() argument"));
      return Kind::list_of(Kind::node());
    case FunctionResult::Relationships:
      LUMORA_CHECK_TRY(require_path_or_null(first, "relationships() argument"));
      return Kind::list_of(Kind::relationship());
    case FunctionResult::Length:
      LUMORA_CHECK_TRY(require_path_or_null(first, "length() argument"));
      return Kind::scalar();
    case FunctionResult::Size:
      if (first.is(KindTag::Path)) return semantic("size() doesn't accept a path -- use length() instead");
      return Kind::scalar();
    // An element of [1, 2] is a Scalar. When the argument isn't known to be a list the result is
    // Any and not an error, here and in SameList.
    case FunctionResult::Element: return first.is(KindTag::List) ? first.element() : Kind::any();
    case FunctionResult::SameList: return first.is(KindTag::List) ? first : Kind::any();
    case FunctionResult::SameKind: return first;
    case FunctionResult::Endpoint:
      LUMORA_CHECK_TRY(require_compatible_kind(first, Kind::relationship(), "startNode()/endNode() argument"));
      return Kind::node();
    case FunctionResult::Common: return unify_many(args);
    case FunctionResult::Aggregate: break;  // decided by the aggregate step before
  }
  return Kind::scalar();
}

// The order of the steps decides which error is reported: a wrong argument count comes before a
// fault inside an argument, and that comes before an unknown name. The aggregate test has to
// precede the null check on signature, as an aggregate that find_function doesn't know would
// otherwise be called unknown.
Checked<Kind> infer_call(const E::Call& call, const Scope& scope) {
  const FunctionSignature* signature = find_function(call.name);
  if (signature != nullptr && (call.args.size() < signature->min_args || call.args.size() > signature->max_args)) {
    return semantic(arity_message(call.name, *signature, call.args.size()));
  }
  std::vector<Kind> args;
  args.reserve(call.args.size());
  for (const E& arg : call.args) {
    auto kind = infer_expr(arg, scope);
    if (!kind) return kind;
    args.push_back(*kind);
  }
  if (ast::is_aggregate_name(call.name)) {
    // Among the aggregates collect alone gives a list: collect(n) on a node is a list of Node,
    // while the others give a Scalar. The comparison ignores ASCII case.
    if (lumora_base::ascii_lower(call.name) != "collect") return Kind::scalar();
    return Kind::list_of(args.empty() ? Kind::any() : args.front());
  }
  if (signature == nullptr) return semantic(fmt::format("unknown function '{}'", lumora_base::ascii_lower(call.name)));
  return function_result(*signature, args);
}

// The test and the WHEN conditions are inferred for their errors and their kinds are dropped. The
// result unifies the THEN and ELSE kinds: with a node n, CASE WHEN c THEN n ELSE null END passes
// Node and Any to unify_many. Without ELSE nothing is added for the null that an unmatched CASE
// gives.
Checked<Kind> infer_case(const E::Case& node, const Scope& scope) {
  if (node.test) LUMORA_CHECK_TRY(infer_expr(**node.test, scope));
  std::vector<Kind> results;
  for (const auto& [when, then] : node.whens) {
    LUMORA_CHECK_TRY(infer_expr(when, scope));
    auto kind = infer_expr(then, scope);
    if (!kind) return kind;
    results.push_back(*kind);
  }
  if (node.else_) {
    auto kind = infer_expr(**node.else_, scope);
    if (!kind) return kind;
    results.push_back(*kind);
  }
  return unify_many(results);
}

Checked<Kind> infer_arith(const E::Arith& node, const Scope& scope) {
  auto lhs = infer_expr(*node.lhs, scope);
  if (!lhs) return lhs;
  auto rhs = infer_expr(*node.rhs, scope);
  if (!rhs) return rhs;
  // Plus has a list form, which is tested before the scalar checks below. For [1, 2] + 3 the left
  // side gives its element kind Scalar and the right side is Scalar as it stands, so the result is
  // a list of their unified kind. For [1] + [[2]] the right element is itself a list.
  if (node.op == ast::ArithOp::Add && (lhs->is(KindTag::List) || rhs->is(KindTag::List))) {
    // List concatenation or appending: a list side gives its elements.
    const Kind left = lhs->is(KindTag::List) ? lhs->element() : *lhs;
    const Kind right = rhs->is(KindTag::List) ? rhs->element() : *rhs;
    return Kind::list_of(unify_many(std::vector<Kind>{left, right}));
  }
  LUMORA_CHECK_TRY(require_scalarish(*lhs, "arithmetic operand"));
  LUMORA_CHECK_TRY(require_scalarish(*rhs, "arithmetic operand"));
  return Kind::scalar();
}

Checked<Kind> infer_list(const E::ListLit& node, const Scope& scope) {
  std::vector<Kind> items;
  items.reserve(node.items.size());
  for (const E& item : node.items) {
    auto kind = infer_expr(item, scope);
    if (!kind) return kind;
    items.push_back(*kind);
  }
  return Kind::list_of(unify_many(items));
}

// The kind of the literal a parameter's value stands for, as inferring that
// literal gives it: temporal values are constructor calls, which give scalars.
Kind param_value_kind(const lumora_graph::PropertyValue& value) {
  if (const auto* list = value.get_if<lumora_graph::PropertyList>()) {
    std::vector<Kind> items;
    items.reserve(list->size());
    for (const auto& item : *list) items.push_back(param_value_kind(item));
    return Kind::list_of(unify_many(items));
  }
  if (value.is<lumora_graph::PropertyMap>()) return Kind::map();
  // Null gives Any and not Scalar, the same choice the Lit operator makes, so a parameter and a
  // written literal are checked alike.
  return value.is<lumora_graph::Null>() ? Kind::any() : Kind::scalar();
}

// The index is checked before the base, so its error is the one reported when both are wrong.
// Nodes, relationships and maps are read by key, hence the Scalar result. A Scalar base is let
// through as Any because property_access_kind calls a property Scalar whatever it holds: n.tags[0]
// has to pass even though the kind of n.tags is Scalar.
Checked<Kind> infer_index(const E::Index& node, const Scope& scope) {
  LUMORA_CHECK_TRY(infer_scalarish(*node.index, scope, "list index"));
  auto base = infer_expr(*node.base, scope);
  if (!base) return base;
  switch (base->tag()) {
    case KindTag::List: return base->element();
    case KindTag::Node:
    case KindTag::Relationship:
    case KindTag::Map: return Kind::scalar();
    case KindTag::Scalar:
    case KindTag::Any: return Kind::any();
    case KindTag::Path: break;
  }
  return semantic(fmt::format("index base is {}, not a list or map", kind_name(*base)));
}

Checked<Kind> infer_slice(const E::Slice& node, const Scope& scope) {
  if (node.from) LUMORA_CHECK_TRY(infer_scalarish(**node.from, scope, "slice bound"));
  if (node.to) LUMORA_CHECK_TRY(infer_scalarish(**node.to, scope, "slice bound"));
  auto base = infer_expr(*node.base, scope);
  if (!base) return base;
  if (base->is(KindTag::List)) return base;
  if (base->is(KindTag::Any)) return Kind::list_of(Kind::any());
  return semantic(fmt::format("slice base is {}, not a list", kind_name(*base)));
}

// The scope inside a comprehension or quantifier: `var` bound to the
// element kind of `source`, shadowing any outer binding of the name.
Checked<Scope> comprehension_scope(const std::string& var, const E& source, const Scope& scope,
                                   std::string_view source_context) {
  // The source is inferred in the outer scope, before var is bound: in [x IN x | x] the second x
  // is the outer one.
  auto source_kind = infer_expr(source, scope);
  if (!source_kind) return std::unexpected(std::move(source_kind.error()));
  auto element = list_element(*source_kind, source_context);
  if (!element) return std::unexpected(std::move(element.error()));
  LUMORA_CHECK_TRY(require_user_name(var));
  // A copy keeps var from leaking into the surrounding expression. insert_or_assign is needed
  // because a plain insert would keep the kind of an outer binding with the same name.
  Scope inner = scope;
  inner.insert_or_assign(var, *element);
  return inner;
}

Checked<Kind> infer_list_comp(const E::ListComp& node, const Scope& scope) {
  auto inner = comprehension_scope(node.var, *node.source, scope, "list comprehension source");
  if (!inner) return std::unexpected(std::move(inner.error()));
  if (node.where_clause) LUMORA_CHECK_TRY(infer_scalarish(**node.where_clause, *inner, "list filter"));
  if (node.project) {
    auto projected = infer_expr(**node.project, *inner);
    if (!projected) return projected;
    return Kind::list_of(*projected);
  }
  // Without a projection the result holds the source's own elements: [x IN [1, 2] WHERE x > 1] is
  // a list of Scalar. The lookup can't miss, as comprehension_scope has put node.var into the
  // inner scope.
  return Kind::list_of(inner->at(node.var));
}

Checked<Kind> infer_quantifier(const E::Quantifier& node, const Scope& scope) {
  auto inner = comprehension_scope(node.var, *node.source, scope, "quantifier source");
  if (!inner) return std::unexpected(std::move(inner.error()));
  if (node.where_clause) LUMORA_CHECK_TRY(infer_scalarish(**node.where_clause, *inner, "quantifier predicate"));
  return Kind::scalar();
}

Checked<Kind> infer_boolean(const E& lhs, const E& rhs, const Scope& scope) {
  LUMORA_CHECK_TRY(infer_scalarish(lhs, scope, "boolean operand"));
  LUMORA_CHECK_TRY(infer_scalarish(rhs, scope, "boolean operand"));
  return Kind::scalar();
}

// Pattern variables and then the path variable are bound in a copy of the scope, which the filter
// and the projection share, so these steps must come first. Names bound here end with the
// expression.
Checked<Kind> infer_pattern_comprehension(const E::PatternComprehension& node, const Scope& scope) {
  Scope inner = scope;
  LUMORA_CHECK_TRY(bind_match_pattern(*node.pattern, inner));
  if (node.path_var) {
    LUMORA_CHECK_TRY(require_user_name(*node.path_var));
    LUMORA_CHECK_TRY(bind_kind(inner, *node.path_var, Kind::path(), "path variable"));
  }
  // The filter goes through validate_pattern_expr and not infer_expr, whose operators refuse
  // pattern predicates and exists subqueries.
  if (node.where_clause) LUMORA_CHECK_TRY(validate_pattern_expr(**node.where_clause, inner));
  auto projected = infer_expr(*node.projection, inner);
  if (!projected) return projected;
  return Kind::list_of(*projected);
}

// Holds one operator for each type of expression node, so std::visit won't compile when a node
// type has none. It keeps a reference to the caller's scope and lives for one visit.
struct Infer {
  const Scope& scope;

  Checked<Kind> operator()(const E::Var& node) const { return lookup(scope, node.name, "expression"); }
  Checked<Kind> operator()(const E::Prop& node) const { return property_access_kind(scope, node.access.var); }
  Checked<Kind> operator()(const E::PropOf& node) const {
    LUMORA_CHECK_TRY(infer_expr(*node.target, scope));
    return Kind::scalar();
  }
  Checked<Kind> operator()(const E::Lit& node) const {
    return node.value.is<ast::Literal::Null>() ? Kind::any() : Kind::scalar();
  }
  Checked<Kind> operator()(const E::Call& node) const { return infer_call(node, scope); }
  Checked<Kind> operator()(const E::CountStar&) const { return Kind::scalar(); }
  Checked<Kind> operator()(const E::Case& node) const { return infer_case(node, scope); }
  Checked<Kind> operator()(const E::Arith& node) const { return infer_arith(node, scope); }
  Checked<Kind> operator()(const E::Neg& node) const {
    LUMORA_CHECK_TRY(infer_scalarish(*node.operand, scope, "unary minus operand"));
    return Kind::scalar();
  }
  Checked<Kind> operator()(const E::ListLit& node) const { return infer_list(node, scope); }
  Checked<Kind> operator()(const E::Index& node) const { return infer_index(node, scope); }
  Checked<Kind> operator()(const E::Slice& node) const { return infer_slice(node, scope); }
  Checked<Kind> operator()(const E::ListComp& node) const { return infer_list_comp(node, scope); }
  Checked<Kind> operator()(const E::Quantifier& node) const { return infer_quantifier(node, scope); }
  Checked<Kind> operator()(const E::MapLit& node) const {
    // Values are checked for errors and their kinds are dropped, so reading an entry back gives
    // Scalar whatever was stored.
    for (const auto& entry : node.entries) LUMORA_CHECK_TRY(infer_expr(entry.second, scope));
    return Kind::map();
  }
  Checked<Kind> operator()(const E::And& node) const { return infer_boolean(*node.lhs, *node.rhs, scope); }
  Checked<Kind> operator()(const E::Or& node) const { return infer_boolean(*node.lhs, *node.rhs, scope); }
  Checked<Kind> operator()(const E::Xor& node) const { return infer_boolean(*node.lhs, *node.rhs, scope); }
  Checked<Kind> operator()(const E::Not& node) const {
    LUMORA_CHECK_TRY(infer_scalarish(*node.operand, scope, "boolean operand"));
    return Kind::scalar();
  }
  Checked<Kind> operator()(const E::Compare& node) const { return infer_both(*node.lhs, *node.rhs); }
  Checked<Kind> operator()(const E::In& node) const { return infer_both(*node.element, *node.list); }
  Checked<Kind> operator()(const E::IsNull& node) const {
    LUMORA_CHECK_TRY(infer_expr(*node.operand, scope));
    return Kind::scalar();
  }
  Checked<Kind> operator()(const E::HasLabel& node) const {
    LUMORA_CHECK_TRY(require_graph(scope, node.var, "(n:Label) target"));
    return Kind::scalar();
  }
  Checked<Kind> operator()(const E::PatternPredicate&) const {
    return semantic("a pattern predicate (`(n)-->()` etc) can only be used inside WHERE");
  }
  Checked<Kind> operator()(const E::PatternComprehension& node) const {
    return infer_pattern_comprehension(node, scope);
  }
  Checked<Kind> operator()(const E::ExistsPattern&) const { return exists_outside_where(); }
  Checked<Kind> operator()(const E::ExistsSubquery&) const { return exists_outside_where(); }
  Checked<Kind> operator()(const E::ParamValue& node) const { return param_value_kind(*node.value); }

  // Both sides are inferred for their errors, left one first. Their kinds aren't matched against
  // each other, so comparing two nodes passes.
  Checked<Kind> infer_both(const E& lhs, const E& rhs) const {
    LUMORA_CHECK_TRY(infer_expr(lhs, scope));
    LUMORA_CHECK_TRY(infer_expr(rhs, scope));
    return Kind::scalar();
  }
  static Checked<Kind> exists_outside_where() {
    return semantic("an exists {} subquery can only be used inside WHERE");
  }
};

}  // namespace

Checked<Kind> property_access_kind(const Scope& scope, const std::string& var) {
  auto kind = lookup(scope, var, "property access");
  if (!kind) return kind;
  if (kind->is(KindTag::Path)) {
    return semantic(fmt::format("'{}' is a path \u2014 property access requires a node, relationship, or map", var));
  }
  // The scope knows the kind of the variable but not of its properties, so the answer is Scalar
  // even if a list is stored; infer_index allows for that.
  return Kind::scalar();
}

Checked<Kind> infer_expr(const ast::ReturnExpr& expr, const Scope& scope) {
  return std::visit(Infer{scope}, expr.node);
}

}  // namespace lumora_query::check
