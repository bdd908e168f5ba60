/*
 * Checks a parsed statement against the names in scope and stops at the first error. The scope
 * maps variable names to kinds, starts empty and passes by reference through the clauses in order:
 * patterns, UNWIND and YIELD add names and a WITH replaces the whole scope, so a clause is judged
 * by what the ones before it left. The tail and ORDER BY come last. Predicates are handled by
 * visitors that only read the scope, and an EXISTS goes back into the same pattern or clause
 * checks with a copy, so its names stay inside it.
 */
#include "check/semantic.h"

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "check/infer.h"
#include "check/projection.h"
#include "lumora_base/internal_error.h"
#include "values/builtin_procedures.h"

namespace lumora_query::check {
namespace {

using E = ast::ReturnExpr;

Checked<void> validate_match_clauses(const std::vector<ast::QueryClause>& clauses,
                                     const std::optional<ast::Tail>& tail,
                                     const std::optional<ast::OrderBy>& order_by, Scope scope, bool allow_updates);

// The clauses that write refuse to run inside an EXISTS subquery.
Checked<void> require_updates_allowed(bool allow_updates, std::string_view clause) {
  if (allow_updates) return {};
  // The doubled braces print as a literal {} in the message; the single pair takes `clause`.
  return semantic(fmt::format(
      "exists {{}} can't contain an updating clause ({}) -- only reading clauses (MATCH/UNWIND/WITH) are allowed "
      "inside it",
      clause));
}

// WHERE filters single rows, before there are groups to aggregate over. The search is that of
// contains_aggregate, so it stays out of nested patterns and EXISTS.
Checked<void> reject_aggregate_in_where(const E& expr) {
  if (contains_aggregate(expr)) return semantic("an aggregate function can't be used inside a WHERE clause");
  return {};
}

// Kinds do not tell a boolean from another scalar, so any Scalar passes, as does Any, whose real
// kind is unknown here. Nodes, relationships, paths, lists and maps are refused.
Checked<void> require_boolean(const Kind& kind) {
  if (kind.is(KindTag::Scalar) || kind.is(KindTag::Any)) return {};
  return semantic(fmt::format("WHERE predicate requires a boolean, but found {}", kind_name(kind)));
}

// The inferred kinds are dropped; the point is to fail on a value that does not infer, such as one
// naming an unbound variable.
Checked<void> infer_props(const ast::PropertyList& props, const Scope& scope) {
  for (const auto& entry : props) LUMORA_CHECK_TRY(infer_expr(entry.second, scope));
  return {};
}

Checked<void> bind_path_var(const std::optional<std::string>& path_var, Scope& scope) {
  if (!path_var) return {};
  LUMORA_CHECK_TRY(require_user_name(*path_var));
  return bind_kind(scope, *path_var, Kind::path(), "path variable");
}

// An unnamed node binds nothing and succeeds. Its labels and properties are not looked at here; a
// caller that needs them checked does so itself, as bind_create_pattern does.
Checked<void> bind_pattern_node(const ast::NodePattern& node, Scope& scope, std::string_view context) {
  if (!node.var) return {};
  LUMORA_CHECK_TRY(require_user_name(*node.var));
  return bind_kind(scope, *node.var, Kind::node(), context);
}

// Every variable must already be bound: a pattern predicate introduces nothing.
Checked<void> validate_pattern_predicate(const ast::Pattern& pattern, const Scope& scope) {
  // For WHERE (a)-[:KNOWS]->(b) both a and b must be in scope and able to be nodes. An unnamed
  // node, as in (a)-->(), skips the lookup but still has its property values inferred.
  auto check_node = [&](const ast::NodePattern& node) -> Checked<void> {
    if (node.var) {
      auto kind = lookup(scope, *node.var, "pattern predicate node");
      if (!kind) return std::unexpected(std::move(kind.error()));
      LUMORA_CHECK_TRY(require_compatible_kind(*kind, Kind::node(), "pattern predicate node"));
    }
    return infer_props(node.props, scope);
  };
  LUMORA_CHECK_TRY(check_node(pattern.start));
  for (const auto& [rel, node] : pattern.hops) {
    if (rel.var) {
      auto kind = lookup(scope, *rel.var, "pattern predicate relationship");
      if (!kind) return std::unexpected(std::move(kind.error()));
      LUMORA_CHECK_TRY(require_compatible_kind(*kind, Kind::relationship(), "pattern predicate relationship"));
    }
    LUMORA_CHECK_TRY(infer_props(rel.props, scope));
    LUMORA_CHECK_TRY(check_node(node));
  }
  return {};
}

// For properties the flag decides, not whether the list is empty.
bool adds_to_node(const ast::NodePattern& node) { return !node.labels.empty() || node.has_explicit_props; }

// Returned as a bare std::unexpected so that a caller can return it directly as its own failed
// result.
std::unexpected<QueryError> cannot_add_to_bound(const std::string& var, std::string_view clause) {
  return semantic(
      fmt::format("'{}' is already bound \u2014 {} can't add labels/properties to an existing node", var, clause));
}

Checked<void> bind_create_pattern(const ast::Pattern& pattern, Scope& scope) {
  const ast::NodePattern& start = pattern.start;
  // Inferred before the node's own name is bound, so a new node cannot refer to itself: CREATE (a
  // {x: a.y}) fails unless a already exists. Nodes further along the pattern may use the earlier
  // ones.
  LUMORA_CHECK_TRY(infer_props(start.props, scope));
  // A bound variable may only serve as an end to connect from. With a bound, CREATE
  // (a)-[:KNOWS]->(b) passes, CREATE (a:Person) is refused for adding a label, and CREATE (a) for
  // having nothing to do.
  if (start.var && scope.contains(*start.var)) {
    if (adds_to_node(start)) return cannot_add_to_bound(*start.var, "CREATE");
    if (pattern.hops.empty()) {
      return semantic(fmt::format(
          "'{0}' is already bound \u2014 CREATE ({0}) with no relationship and no new labels/properties doesn't "
          "create or connect anything",
          *start.var));
    }
  }
  LUMORA_CHECK_TRY(bind_pattern_node(start, scope, "CREATE node"));
  for (const auto& [rel, node] : pattern.hops) {
    LUMORA_CHECK_TRY(infer_props(node.props, scope));
    // `scope` already holds the names from earlier in this pattern, so CREATE
    // (a)-[:KNOWS]->(a:Person) is refused too, while a plain (a) at the end makes a loop. The test
    // has to come before the bind below, after which the name would be found in any case.
    if (node.var && scope.contains(*node.var) && adds_to_node(node)) return cannot_add_to_bound(*node.var, "CREATE");
    LUMORA_CHECK_TRY(bind_pattern_node(node, scope, "CREATE node"));
    // A stored relationship has one type, so both -[]-> with none and -[:A|B]-> with two are
    // refused.
    if (rel.rel_types.size() != 1) {
      return semantic(
          "CREATE requires exactly one explicit relationship type (e.g. -[:KNOWS]->) -- unlike MATCH, an untyped or "
          "multi-typed relationship pattern can't be created");
    }
    // Both end nodes are bound by now, so the relationship's properties may use them; its own name
    // is bound afterwards.
    LUMORA_CHECK_TRY(infer_props(rel.props, scope));
    if (rel.var) {
      LUMORA_CHECK_TRY(require_user_name(*rel.var));
      LUMORA_CHECK_TRY(bind_kind(scope, *rel.var, Kind::relationship(), "CREATE relationship"));
    }
  }
  return {};
}

Checked<void> bind_create_patterns(const std::vector<ast::Pattern>& patterns, Scope& scope) {
  // The patterns share one scope, so in CREATE (a:Person), (a)-[:KNOWS]->(b) the second pattern
  // finds a bound and connects to it.
  for (const ast::Pattern& pattern : patterns) LUMORA_CHECK_TRY(bind_create_pattern(pattern, scope));
  return {};
}

Checked<void> validate_set_item(const ast::SetItem& item, const Scope& scope) {
  if (const auto* prop = item.as<ast::SetItem::Prop>()) {
    LUMORA_CHECK_TRY(require_graph(scope, prop->target.var, "SET property target"));
    LUMORA_CHECK_TRY(infer_expr(prop->value, scope));
  } else if (const auto* labels = item.as<ast::SetItem::Labels>()) {
    // Labels belong to nodes, so a target known to be something else fails. Property and map
    // targets go through require_graph instead, and their values are inferred as well.
    auto kind = lookup(scope, labels->var, "SET label target");
    if (!kind) return std::unexpected(std::move(kind.error()));
    LUMORA_CHECK_TRY(require_compatible_kind(*kind, Kind::node(), "SET label target"));
  } else if (const auto* assign = item.as<ast::SetItem::MapAssign>()) {
    LUMORA_CHECK_TRY(require_graph(scope, assign->var, "SET map-assignment target"));
    LUMORA_CHECK_TRY(infer_expr(assign->value, scope));
  }
  return {};
}

Checked<void> validate_set_items(const std::vector<ast::SetItem>& items, const Scope& scope) {
  for (const ast::SetItem& item : items) LUMORA_CHECK_TRY(validate_set_item(item, scope));
  return {};
}

Checked<void> validate_remove_items(const std::vector<ast::RemoveItem>& items, const Scope& scope) {
  for (const ast::RemoveItem& item : items) {
    // Same targets as in SET, but there is no value to infer: removing a property needs just its
    // owner.
    if (const auto* labels = item.as<ast::RemoveItem::Labels>()) {
      auto kind = lookup(scope, labels->var, "REMOVE label target");
      if (!kind) return std::unexpected(std::move(kind.error()));
      LUMORA_CHECK_TRY(require_compatible_kind(*kind, Kind::node(), "REMOVE label target"));
    } else if (const auto* prop = item.as<ast::RemoveItem::Prop>()) {
      LUMORA_CHECK_TRY(require_graph(scope, prop->target.var, "REMOVE property target"));
    }
  }
  return {};
}

// Expressions that can never evaluate to a node, relationship or path.
bool never_an_entity(const E& expr) {
  // A null literal is let through, so DELETE null is not refused by this test; other literals are.
  if (const auto* lit = expr.as<E::Lit>()) return !lit->value.is<ast::Literal::Null>();
  return expr.is<E::CountStar>() || expr.is<E::Arith>() || expr.is<E::Neg>() || expr.is<E::ListLit>() ||
         expr.is<E::MapLit>() || expr.is<E::ParamValue>() || expr.is<E::And>() || expr.is<E::Or>() ||
         expr.is<E::Xor>() || expr.is<E::Not>() || expr.is<E::Compare>() || expr.is<E::IsNull>() || expr.is<E::In>() ||
         expr.is<E::HasLabel>();
}

Checked<void> validate_delete_targets(const std::vector<E>& targets, const Scope& scope) {
  for (const E& target : targets) {
    // Refused by form first, before any inference, so that such a target gets this message
    // whatever variables it uses. Forms that may yield an entity, such as a variable or a call, go
    // on to the kind check.
    if (never_an_entity(target)) {
      return semantic(
          "DELETE target must evaluate to a node, relationship, or path -- a literal/arithmetic/boolean/map/list "
          "expression never can");
    }
    auto kind = infer_expr(target, scope);
    if (!kind) return std::unexpected(std::move(kind.error()));
    // Catches what the form does not show: a variable bound to a list passes never_an_entity, but
    // its inferred kind is List. Kinds that are not List or Map pass.
    if (kind->is(KindTag::List) || kind->is(KindTag::Map)) {
      return semantic(
          fmt::format("DELETE target is {}, not a node, relationship, or path", kind_name(*kind)));
    }
  }
  return {};
}

Checked<void> validate_call_clause(const ast::CallClause& call, Scope& scope) {
  if (call.args) {
    for (const E& arg : *call.args) {
      // Arguments are checked before the YIELD names are bound, so they cannot use the call's own
      // outputs. In a standalone CALL the scope is empty, and an argument that names a variable
      // fails.
      LUMORA_CHECK_TRY(infer_expr(arg, scope));
      if (contains_aggregate(arg)) return semantic("an aggregate function can't be used as a CALL argument");
    }
  }
  // A built-in procedure's outputs are known now; another's when it is called.
  if (const auto signature = builtin_procedures::signature(call.name)) {
    LUMORA_CHECK_TRY(check_yield_columns(*signature, call.yield_items));
  }
  const auto* items = call.yield_items ? call.yield_items->as<ast::CallYield::Items>() : nullptr;
  // Without a YIELD, or with one that does not list columns, no name is bound and the scope stays
  // as it was.
  if (items == nullptr) return {};
  for (const auto& [column, alias] : items->columns) {
    const std::string& name = alias ? *alias : column;
    // Names are added as the loop runs, so YIELD a, b AS a fails on the second column: the first
    // has already put a into the scope.
    if (scope.contains(name)) {
      return semantic(fmt::format(
          "'{}' is already bound -- CALL's YIELD can't reuse an already-bound name, whether from an outer scope or "
          "another output in the same YIELD",
          name));
    }
    LUMORA_CHECK_TRY(require_user_name(name));
    // Bound as Any because a column comes with a name and no kind; later checks then accept it
    // wherever its kind would matter.
    scope.emplace(name, Kind::any());
  }
  // Runs after the loop so that the filter can use the yielded names along with those of earlier
  // clauses.
  if (items->where_clause) LUMORA_CHECK_TRY(validate_pattern_expr(**items->where_clause, scope));
  return {};
}

Checked<void> apply_with(const std::optional<ast::WithClause>& with, Scope& scope) {
  if (!with) return {};
  auto projected = project_with(*with, scope);
  if (!projected) return std::unexpected(std::move(projected.error()));
  // The projected scope replaces the old one, so a name the WITH leaves out is unbound from here
  // on: {a, b} after WITH a is {a}. It happens only on success.
  scope = std::move(*projected);
  return {};
}

// The endpoints of a shortest path must be nodes bound by an earlier clause,
// so they are looked up in the scope as it was before the MATCH.
Checked<void> validate_shortest_path(const ast::Pattern& pattern, const Scope& before) {
  if (!pattern.start.var) return semantic("shortestPath() start node must have a variable");
  // The first hop's node is taken as the end node, so a pattern of a single node has none and is
  // refused here.
  if (pattern.hops.empty() || !pattern.hops.front().second.var) {
    return semantic("shortestPath() end node must have a variable");
  }
  // Pointers keep the loop from copying the two names; they point into `pattern`, which outlives
  // it.
  for (const std::string* var : {&*pattern.start.var, &*pattern.hops.front().second.var}) {
    auto kind = lookup(before, *var, "shortestPath endpoint");
    if (!kind) return std::unexpected(std::move(kind.error()));
    LUMORA_CHECK_TRY(require_compatible_kind(*kind, Kind::node(), "shortestPath endpoint"));
  }
  return {};
}

Checked<void> validate_match_part(const ast::QueryPart& part, Scope& scope) {
  // Only shortestPath() needs the scope as it was; copying it for every part
  // would make a statement of many parts quadratic.
  std::optional<Scope> before;
  // Has to be taken before bind_match_pattern, which adds the endpoints to `scope`; looked up
  // afterwards, they would be found even if no earlier clause had bound them.
  if (part.shortest_path) before = scope;
  LUMORA_CHECK_TRY(bind_match_pattern(part.pattern, scope));
  if (part.shortest_path) LUMORA_CHECK_TRY(validate_shortest_path(part.pattern, *before));
  // The path name is bound before WHERE is checked, so MATCH p = (a)-->(b) WHERE length(p) > 0
  // finds p. The WITH comes last, as it may drop all of these names.
  LUMORA_CHECK_TRY(bind_path_var(part.path_var, scope));
  if (part.where_clause) LUMORA_CHECK_TRY(validate_pattern_expr(*part.where_clause, scope));
  return apply_with(part.with, scope);
}

Checked<void> validate_unwind(const ast::UnwindClause& unwind, Scope& scope) {
  auto source = infer_expr(unwind.source.expr, scope);
  if (!source) return std::unexpected(std::move(source.error()));
  Kind element = Kind::any();
  if (source->is(KindTag::List)) {
    // The element kind carries over, so unwinding a list of relationships binds a relationship. A
    // Scalar or Any source says nothing about its elements, and the variable stays Any.
    element = source->element();
  } else if (!source->is(KindTag::Scalar) && !source->is(KindTag::Any)) {
    return semantic(fmt::format("UNWIND source is {}, not a list", kind_name(*source)));
  }
  LUMORA_CHECK_TRY(require_user_name(unwind.var));
  // Overwrites a name that is already bound instead of refusing it. The source was inferred above,
  // so in UNWIND x AS x it read the old x.
  scope.insert_or_assign(unwind.var, element);
  if (unwind.where_clause) LUMORA_CHECK_TRY(validate_with_expr(*unwind.where_clause, scope));
  return apply_with(unwind.with, scope);
}

Checked<void> validate_merge(const ast::MergeClause& merge, Scope& scope, bool allow_updates) {
  LUMORA_CHECK_TRY(require_updates_allowed(allow_updates, "MERGE"));
  const ast::Pattern& pattern = merge.pattern;
  const ast::NodePattern& start = pattern.start;
  // The tests on bound names run before bind_match_pattern, because afterwards the pattern's own
  // new names would look bound as well. This one catches MERGE (a) with a bound; MERGE (a:Person)
  // goes to the next test, and with a hop the node is a valid end.
  if (pattern.hops.empty() && start.var && scope.contains(*start.var) && !adds_to_node(start)) {
    return semantic(fmt::format(
        "'{0}' is already bound \u2014 MERGE ({0}) with no relationship and no labels/properties doesn't search for "
        "or create anything",
        *start.var));
  }
  if (start.var && scope.contains(*start.var) && adds_to_node(start)) return cannot_add_to_bound(*start.var, "MERGE");
  for (const auto& hop : pattern.hops) {
    const ast::NodePattern& node = hop.second;
    if (node.var && scope.contains(*node.var) && adds_to_node(node)) return cannot_add_to_bound(*node.var, "MERGE");
  }
  for (const auto& hop : pattern.hops) {
    const ast::RelPattern& rel = hop.first;
    if (rel.var && scope.contains(*rel.var)) {
      return semantic(fmt::format(
          "'{}' is already bound \u2014 MERGE can't reuse an existing relationship variable as its own pattern token",
          *rel.var));
    }
    // A MERGE that finds no match has to create the relationship, so it needs the one type that
    // CREATE needs.
    if (rel.rel_types.size() != 1) {
      return semantic(
          "MERGE requires exactly one explicit relationship type (e.g. -[:KNOWS]->) -- an untyped or multi-typed "
          "relationship pattern can't be created if the MERGE doesn't find a match");
    }
  }
  LUMORA_CHECK_TRY(bind_match_pattern(pattern, scope));
  LUMORA_CHECK_TRY(bind_path_var(merge.path_var, scope));
  // Both lists are checked in the scope that holds the pattern's and the path's names, whichever
  // of the two would run.
  LUMORA_CHECK_TRY(validate_set_items(merge.on_create, scope));
  LUMORA_CHECK_TRY(validate_set_items(merge.on_match, scope));
  return apply_with(merge.with, scope);
}

// Dispatches on the clause type. `scope` is a reference, so the const operators still change the
// caller's scope, and the next clause sees the result.
struct ClauseCheck {
  Scope& scope;
  bool allow_updates;

  Checked<void> operator()(const ast::QueryClause::Match& c) const { return validate_match_part(c.part, scope); }
  Checked<void> operator()(const ast::QueryClause::Unwind& c) const { return validate_unwind(c.clause, scope); }
  Checked<void> operator()(const ast::QueryClause::With& c) const { return apply_with(c.clause, scope); }
  Checked<void> operator()(const ast::QueryClause::Merge& c) const {
    return validate_merge(c.clause, scope, allow_updates);
  }
  Checked<void> operator()(const ast::QueryClause::Set& c) const {
    LUMORA_CHECK_TRY(require_updates_allowed(allow_updates, "SET"));
    return validate_set_items(c.items, scope);
  }
  Checked<void> operator()(const ast::QueryClause::Delete& c) const {
    LUMORA_CHECK_TRY(require_updates_allowed(allow_updates, "DELETE"));
    return validate_delete_targets(c.items, scope);
  }
  Checked<void> operator()(const ast::QueryClause::Remove& c) const {
    LUMORA_CHECK_TRY(require_updates_allowed(allow_updates, "REMOVE"));
    return validate_remove_items(c.items, scope);
  }
  Checked<void> operator()(const ast::QueryClause::Create& c) const {
    LUMORA_CHECK_TRY(require_updates_allowed(allow_updates, "CREATE"));
    return bind_create_patterns(c.patterns, scope);
  }
  Checked<void> operator()(const ast::QueryClause::Call& c) const {
    // CALL falls under the same rule as the clauses that write, whichever procedure it names, so
    // none can run inside an EXISTS subquery.
    LUMORA_CHECK_TRY(require_updates_allowed(allow_updates, "CALL"));
    LUMORA_CHECK_TRY(validate_call_clause(c.clause, scope));
    return apply_with(c.clause.with, scope);
  }
};

// The output scope of a tail's optional trailing RETURN.
Checked<Scope> project_trailing_return(const std::optional<ast::ReturnTail>& returns, const Scope& scope) {
  // An empty scope means no output columns, so an ORDER BY on such a tail is left with the names
  // from before it.
  if (!returns) return Scope{};
  return project_return(returns->items, scope);
}

// Checks the statement's tail; the result is the scope of its output columns.
struct TailCheck {
  Scope& scope;
  bool allow_updates;

  Checked<Scope> operator()(const ast::Tail::Return& t) const { return project_return(t.items, scope); }
  Checked<Scope> operator()(const ast::Tail::ReturnStar&) const {
    // The star is expanded to plain variable items and then takes the same path as a written
    // RETURN, including the duplicate and name checks.
    auto items = return_star_items(scope);
    if (!items) return std::unexpected(std::move(items.error()));
    return project_return(*items, scope);
  }
  Checked<Scope> operator()(const ast::Tail::Delete& t) const { return deletes(t.items, t.returns); }
  Checked<Scope> operator()(const ast::Tail::DetachDelete& t) const { return deletes(t.items, t.returns); }
  Checked<Scope> operator()(const ast::Tail::Set& t) const {
    LUMORA_CHECK_TRY(require_updates_allowed(allow_updates, "SET"));
    LUMORA_CHECK_TRY(validate_set_items(t.items, scope));
    return project_trailing_return(t.returns, scope);
  }
  Checked<Scope> operator()(const ast::Tail::Remove& t) const {
    LUMORA_CHECK_TRY(require_updates_allowed(allow_updates, "REMOVE"));
    LUMORA_CHECK_TRY(validate_remove_items(t.items, scope));
    return project_trailing_return(t.returns, scope);
  }
  Checked<Scope> operator()(const ast::Tail::Create& t) const {
    LUMORA_CHECK_TRY(require_updates_allowed(allow_updates, "CREATE"));
    // Binds the new names into `scope` first, so that CREATE (n) RETURN n finds n in its trailing
    // RETURN.
    LUMORA_CHECK_TRY(bind_create_patterns(t.patterns, scope));
    return project_trailing_return(t.returns, scope);
  }

  Checked<Scope> deletes(const std::vector<E>& items, const std::optional<ast::ReturnTail>& returns) const {
    LUMORA_CHECK_TRY(require_updates_allowed(allow_updates, "DELETE"));
    LUMORA_CHECK_TRY(validate_delete_targets(items, scope));
    return project_trailing_return(returns, scope);
  }
};

Checked<void> validate_match_clauses(const std::vector<ast::QueryClause>& clauses,
                                     const std::optional<ast::Tail>& tail,
                                     const std::optional<ast::OrderBy>& order_by, Scope scope, bool allow_updates) {
  for (const ast::QueryClause& clause : clauses) {
    LUMORA_CHECK_TRY(std::visit(ClauseCheck{scope, allow_updates}, clause.node));
  }
  // Copied before the tail runs, because a CREATE tail adds names to `scope`. ORDER BY is checked
  // against the names the projection started from, plus its output columns.
  const Scope before_projection = scope;
  Scope output;
  if (tail) {
    auto projected = std::visit(TailCheck{scope, allow_updates}, tail->node);
    if (!projected) return std::unexpected(std::move(projected.error()));
    output = std::move(*projected);
  }
  if (!order_by) return {};

  // Decides which ORDER BY rules apply. RETURN * needs no test, as it expands to bare variables
  // and cannot aggregate. RETURN n.city, count(*) ORDER BY n.city takes the aggregating branch and
  // passes by matching the first item.
  const auto* plain_return = tail ? tail->as<ast::Tail::Return>() : nullptr;
  if (plain_return != nullptr && std::ranges::any_of(plain_return->items, [](const ast::ReturnItem& item) {
        return contains_aggregate(item.expr);
      })) {
    return validate_aggregating_order_by(*order_by, plain_return->items, before_projection);
  }
  return validate_plain_order_by(*order_by, overlay_scope(before_projection, output), {}, "RETURN");
}

Checked<void> validate_exists_subquery(const ast::Statement& statement, const Scope& scope) {
  const auto* match = statement.as<ast::Statement::Match>();
  if (match == nullptr) return semantic("exists {} subquery must be a MATCH ... RETURN ... statement");
  // The false bars updating clauses, in the tail as well as in the list. A subquery nested deeper
  // comes through here again and gets the same.
  return validate_match_clauses(match->clauses, match->tail, match->order_by, scope, false);
}

// Checks the WHERE of a MATCH, of a YIELD and of an EXISTS pattern. The scope is const: a
// predicate may use names but leaves none behind.
struct PatternExprCheck {
  const Scope& scope;

  Checked<void> operator()(const ast::Expr::And& e) const { return both(*e.lhs, *e.rhs); }
  Checked<void> operator()(const ast::Expr::Or& e) const { return both(*e.lhs, *e.rhs); }
  Checked<void> operator()(const ast::Expr::Not& e) const { return validate_pattern_expr(*e.operand, scope); }
  Checked<void> operator()(const ast::Expr::Compare& e) const { return access(e.lhs); }
  Checked<void> operator()(const ast::Expr::IsNull& e) const { return access(e.prop); }
  Checked<void> operator()(const ast::Expr::PropCompare& e) const {
    LUMORA_CHECK_TRY(access(e.lhs));
    return access(e.rhs);
  }
  Checked<void> operator()(const ast::Expr::HasLabel& e) const {
    auto kind = lookup(scope, e.var, "label predicate");
    if (!kind) return std::unexpected(std::move(kind.error()));
    return require_compatible_kind(*kind, Kind::node(), "label predicate");
  }
  // `a = b` of two variables: identity for two entities, value equality for
  // anything else (the executor compares them as values), so any kind goes.
  Checked<void> operator()(const ast::Expr::VarEq& e) const {
    LUMORA_CHECK_TRY(lookup(scope, e.lhs, "identity predicate"));
    LUMORA_CHECK_TRY(lookup(scope, e.rhs, "identity predicate"));
    return {};
  }
  Checked<void> operator()(const ast::Expr::GeneralCompare& e) const {
    LUMORA_CHECK_TRY(infer_expr(e.lhs, scope));
    LUMORA_CHECK_TRY(infer_expr(e.rhs, scope));
    // Follows the inference, so an operand with both problems is reported for its unbound variable
    // before its aggregate.
    LUMORA_CHECK_TRY(reject_aggregate_in_where(e.lhs));
    return reject_aggregate_in_where(e.rhs);
  }
  Checked<void> operator()(const ast::Expr::GeneralIsNull& e) const {
    LUMORA_CHECK_TRY(infer_expr(e.operand, scope));
    return reject_aggregate_in_where(e.operand);
  }
  Checked<void> operator()(const ast::Expr::GeneralBare& e) const {
    auto kind = infer_expr(e.expr, scope);
    if (!kind) return std::unexpected(std::move(kind.error()));
    // An expression standing alone is the predicate itself, so its kind matters; the operands of a
    // comparison only have to infer.
    LUMORA_CHECK_TRY(require_boolean(*kind));
    return reject_aggregate_in_where(e.expr);
  }
  Checked<void> operator()(const ast::Expr::Pattern& e) const { return validate_pattern_predicate(e.pattern, scope); }
  Checked<void> operator()(const ast::Expr::Exists& e) const {
    // Unlike a bare pattern predicate, EXISTS may introduce variables. In EXISTS { (n)-->(m) WHERE
    // m.age > 30 } m is added to the copy, is seen by the inner WHERE and is gone afterwards.
    Scope inner = scope;
    LUMORA_CHECK_TRY(bind_match_pattern(*e.pattern, inner));
    if (e.where_clause) LUMORA_CHECK_TRY(validate_pattern_expr(**e.where_clause, inner));
    return {};
  }
  Checked<void> operator()(const ast::Expr::ExistsSubquery& e) const {
    return validate_exists_subquery(*e.statement, scope);
  }
  Checked<void> operator()(const ast::Expr::EdgeNotInSet&) const {
    // The planner makes this node after checking, so meeting it means the steps ran out of order:
    // an internal error, not one to report as a fault of the query.
    lumora_base::fatal(
        "internal error: entered unreachable code: Expr::EdgeNotInSet is only ever synthesized by the planner");
  }

  Checked<void> both(const ast::Expr& lhs, const ast::Expr& rhs) const {
    LUMORA_CHECK_TRY(validate_pattern_expr(lhs, scope));
    return validate_pattern_expr(rhs, scope);
  }
  Checked<void> access(const ast::PropAccess& prop) const {
    LUMORA_CHECK_TRY(property_access_kind(scope, prop.var));
    return {};
  }
};

// The counterpart of PatternExprCheck for the WHERE of a WITH or an UNWIND, whose operands are
// general expressions.
struct WithExprCheck {
  const Scope& scope;

  Checked<void> operator()(const ast::WithExpr::And& e) const { return both(*e.lhs, *e.rhs); }
  Checked<void> operator()(const ast::WithExpr::Or& e) const { return both(*e.lhs, *e.rhs); }
  Checked<void> operator()(const ast::WithExpr::Not& e) const { return validate_with_expr(*e.operand, scope); }
  Checked<void> operator()(const ast::WithExpr::Compare& e) const {
    LUMORA_CHECK_TRY(infer_expr(e.lhs, scope));
    LUMORA_CHECK_TRY(infer_expr(e.rhs, scope));
    return {};
  }
  Checked<void> operator()(const ast::WithExpr::IsNull& e) const {
    LUMORA_CHECK_TRY(infer_expr(e.operand, scope));
    return {};
  }
  Checked<void> operator()(const ast::WithExpr::Bare& e) const {
    // A pattern standing alone is a predicate by nature, so it goes to the pattern check, which
    // demands bound variables, and needs no test for a boolean kind.
    if (const auto* predicate = e.expr.as<E::PatternPredicate>()) {
      return validate_pattern_predicate(predicate->pattern, scope);
    }
    auto kind = infer_expr(e.expr, scope);
    if (!kind) return std::unexpected(std::move(kind.error()));
    return require_boolean(*kind);
  }

  Checked<void> both(const ast::WithExpr& lhs, const ast::WithExpr& rhs) const {
    LUMORA_CHECK_TRY(validate_with_expr(lhs, scope));
    return validate_with_expr(rhs, scope);
  }
};

// Picks the starting conditions for each kind of statement. Transaction control and index creation
// use no variables and pass at once; the others start from an empty scope.
struct StatementCheck {
  Checked<void> operator()(const ast::Statement::Begin&) const { return {}; }
  Checked<void> operator()(const ast::Statement::Commit&) const { return {}; }
  Checked<void> operator()(const ast::Statement::Rollback&) const { return {}; }
  Checked<void> operator()(const ast::Statement::CreateIndex&) const { return {}; }
  // The inner statement is checked as if it were to run, so EXPLAIN reports the same errors.
  Checked<void> operator()(const ast::Statement::Explain& s) const { return validate_statement(*s.inner); }
  Checked<void> operator()(const ast::Statement::Create& s) const {
    Scope scope;
    return bind_create_patterns(s.patterns, scope);
  }
  Checked<void> operator()(const ast::Statement::Match& s) const {
    // Top-level statements may write, hence true; validate_exists_subquery is the caller that
    // passes false.
    return validate_match_clauses(s.clauses, s.tail, s.order_by, Scope{}, true);
  }
  Checked<void> operator()(const ast::Statement::Union& s) const {
    // Each part starts again from an empty scope, so a variable of one part is unknown in the
    // next. The first failing part ends the check.
    for (const ast::Statement& part : s.parts) LUMORA_CHECK_TRY(validate_statement(part));
    return {};
  }
  Checked<void> operator()(const ast::Statement::StandaloneCall& s) const {
    Scope scope;
    return validate_call_clause(s.call, scope);
  }
};

}  // namespace

Checked<void> validate_statement(const ast::Statement& statement) {
  return std::visit(StatementCheck{}, statement.node);
}

Checked<void> bind_match_pattern(const ast::Pattern& pattern, Scope& scope) {
  LUMORA_CHECK_TRY(bind_pattern_node(pattern.start, scope, "node pattern"));
  for (const auto& [rel, node] : pattern.hops) {
    if (rel.var) {
      LUMORA_CHECK_TRY(require_user_name(*rel.var));
      // A variable-length hop such as -[r*1..3]-> matches several relationships, so r is a list of
      // them. UNWIND r AS x then gives x the kind relationship.
      const Kind kind = rel.hop_range ? Kind::list_of(Kind::relationship()) : Kind::relationship();
      LUMORA_CHECK_TRY(bind_kind(scope, *rel.var, kind, "relationship pattern"));
    }
    LUMORA_CHECK_TRY(bind_pattern_node(node, scope, "node pattern"));
  }
  return {};
}

Checked<void> validate_pattern_expr(const ast::Expr& expr, const Scope& scope) {
  return std::visit(PatternExprCheck{scope}, expr.node);
}

Checked<void> check_yield_columns(const ProcedureSignature& signature, const std::optional<ast::CallYield>& yield) {
  const auto* items = yield ? yield->as<ast::CallYield::Items>() : nullptr;
  if (items == nullptr) return {};
  for (const auto& [name, alias] : items->columns) {
    // The declared column is looked up, not its alias: for YIELD name AS label, `name` has to be
    // among the outputs and `label` is free. Without a column list there is nothing to compare.
    if (std::ranges::find(signature.outputs, name) == signature.outputs.end()) {
      return semantic(fmt::format("'{}' isn't a declared output of this procedure", name));
    }
  }
  return {};
}

Checked<void> validate_with_expr(const ast::WithExpr& expr, const Scope& scope) {
  return std::visit(WithExprCheck{scope}, expr.node);
}

}  // namespace lumora_query::check
