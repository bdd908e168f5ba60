// WHERE predicates: the MATCH form (Expr), whose property tests read stored
// values directly, and the WITH form (WithExpr), which evaluates general
// expressions. Both never short-circuit AND and OR.

#include <algorithm>

#include <fmt/format.h>

#include "exec/expr/expr_eval.h"
#include "exec/run/executor_core.h"
#include "exec/expr/expr_rules.h"
#include "lumora_query/internal_error.h"

namespace lumora_query::exec {
namespace {

// Negation keeps unknown as unknown: true gives false, false gives true, null stays null. A row
// whose test is null is therefore dropped under NOT as well, because callers such as keep_where
// keep a row only on true.
Bool3 not3(Bool3 a) { return a ? Bool3(!*a) : std::nullopt; }

}  // namespace

// Applies the same "__" prefix test as the seed built in eval_exists_subquery, so a name left out
// here is also hidden from the subquery. Change the two together.
NameSet inner_bound_names(const Row& row) {
  NameSet names;
  for (const auto& [name, binding] : row) {
    if (!name.starts_with("__")) names.insert(name);
  }
  return names;
}

// var.key under MATCH ... WHERE: a stored property, or the entry of a map the
// variable is bound to (as in every other clause).
static Result<std::optional<PropertyValue>> where_prop(PropReads& props, TxnRef txn, const ast::PropAccess& access,
                                                       const Row& row) {
  // The result has three outcomes: an error, no value, or a value. Callers must test the Result
  // before the optional inside it.
  const auto it = row.find(access.var);
  if (it != row.end()) {
    if (const auto* map = it->second.get_if<Binding::Map>()) {
      const auto entry = map->entries.find(access.prop);
      // A key the map lacks is no value rather than an error, so the comparison receives a null
      // pointer, just as for a missing stored property.
      if (entry == map->entries.end()) return std::nullopt;
      return value_to_property_value(entry->second);
    }
  }
  // A variable the row does not bind also arrives here, so lookup_prop decides what happens to it.
  return props.lookup_prop(txn, access, row);
}

// The memory of the plan of a pattern the predicate runs, when it keeps one.
static HeldConstants::Site* site_of(HeldConstants* held, const ast::Pattern& pattern) noexcept {
  // Sites are matched by address, so `pattern` must be the node inside the tree that `held` was
  // built from; a copy would find no site. A null result means that no plan is remembered between
  // rows.
  return held != nullptr ? held->site(pattern) : nullptr;
}

// Dispatches on the node's alternative and recurses through AND, OR and NOT, handing the same
// `held` down so that every level finds its slots by address. An error ends the whole predicate,
// while an empty Bool3 means unknown and is an ordinary answer.
Result<Bool3> ExprEval::eval_expr(TxnRef txn, const ast::Expr& predicate, const Row& row, ExecutionGuard& guard,
                                  HeldConstants* held) {
  using X = ast::Expr;
  return std::visit(
      [&](const auto& e) -> Result<Bool3> {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, X::And> || std::is_same_v<T, X::Or>) {
          // The right side runs even when the left already settles the answer, so `false AND x`
          // fails if x fails instead of giving false. Only an error on the left keeps the right
          // side from running.
          auto left = eval_expr(txn, *e.lhs, row, guard, held);
          if (!left) return left;
          auto right = eval_expr(txn, *e.rhs, row, guard, held);
          if (!right) return right;
          return std::is_same_v<T, X::And> ? and3(*left, *right) : or3(*left, *right);
        } else if constexpr (std::is_same_v<T, X::Not>) {
          auto operand = eval_expr(txn, *e.operand, row, guard, held);
          if (!operand) return operand;
          return not3(*operand);
        } else if constexpr (std::is_same_v<T, X::Compare>) {
          auto value = where_prop(reads_.props(), txn, e.lhs, row);
          if (!value) return std::unexpected(std::move(value.error()));
          // The outer dereference opens the Result and the inner one the optional. The pointer
          // refers into the local `value`, so it is good only for the duration of this call.
          return value_cmp::compare(*value ? &**value : nullptr, e.op, e.rhs);
        } else if constexpr (std::is_same_v<T, X::PropCompare>) {
          auto left = where_prop(reads_.props(), txn, e.lhs, row);
          if (!left) return std::unexpected(std::move(left.error()));
          auto right = where_prop(reads_.props(), txn, e.rhs, row);
          if (!right) return std::unexpected(std::move(right.error()));
          return value_cmp::compare_property_pair_opt(*left ? &**left : nullptr, e.op, *right ? &**right : nullptr);
        } else if constexpr (std::is_same_v<T, X::IsNull>) {
          // The map case is handled here rather than through where_prop, so the entry is tested as
          // the Value it is, with no conversion to a PropertyValue.
          const auto it = row.find(e.prop.var);
          if (it != row.end()) {
            if (const auto* map = it->second.template get_if<Binding::Map>()) {
              const auto entry = map->entries.find(e.prop.prop);
              // For the map {a: null}, both m.a and m.b are null here: the first holds a null
              // entry, the second has none.
              return entry == map->entries.end() || entry->second.is_null();
            }
          }
          auto value = reads_.props().lookup_prop(txn, e.prop, row);
          if (!value) return std::unexpected(std::move(value.error()));
          // Absence and a stored Null both count, so the answer is true or false and never
          // unknown.
          return !*value || (*value)->template is<lumora_graph::Null>();
        } else if constexpr (std::is_same_v<T, X::HasLabel>) {
          return where_has_label(txn, e, row);
        } else if constexpr (std::is_same_v<T, X::VarEq>) {
          return where_var_eq(txn, e, row);
        } else if constexpr (std::is_same_v<T, X::GeneralCompare>) {
          // Passing `held` lets constant operands, such as the date in `n.day <
          // date('2015-01-01')`, come from their slot instead of being evaluated for each row.
          auto left = eval_return_expr(txn, e.lhs, row, guard, held);
          if (!left) return std::unexpected(std::move(left.error()));
          auto right = eval_return_expr(txn, e.rhs, row, guard, held);
          if (!right) return std::unexpected(std::move(right.error()));
          return value_cmp::compare_values(*left, e.op, *right);
        } else if constexpr (std::is_same_v<T, X::GeneralIsNull>) {
          auto value = eval_return_expr(txn, e.operand, row, guard, held);
          if (!value) return std::unexpected(std::move(value.error()));
          return value->is_null();
        } else if constexpr (std::is_same_v<T, X::GeneralBare>) {
          auto value = eval_return_expr(txn, e.expr, row, guard, held);
          if (!value) return std::unexpected(std::move(value.error()));
          return value_cmp::value_to_bool3(*value);
        } else if constexpr (std::is_same_v<T, X::Pattern>) {
          auto found = core_.eval_pattern_predicate_exists(txn, e.pattern, row, guard, site_of(held, e.pattern));
          if (!found) return std::unexpected(std::move(found.error()));
          return *found;
        } else if constexpr (std::is_same_v<T, X::Exists>) {
          // Without an inner WHERE the callee gets a null pointer. The site belongs to the pattern
          // alone, so the lookup does not involve the inner predicate.
          return eval_exists_pattern(txn, *e.pattern, e.where_clause ? &**e.where_clause : nullptr, row, guard,
                                     site_of(held, *e.pattern));
        } else if constexpr (std::is_same_v<T, X::ExistsSubquery>) {
          // `held` is not handed on: the subquery is a full statement that runs through its own
          // clauses and tail.
          return eval_exists_subquery(txn, *e.statement, row, guard);
        } else {
          // A new alternative in ast::Expr stops compilation here until it gets a branch, instead
          // of being taken for the edge test.
          static_assert(std::is_same_v<T, X::EdgeNotInSet>);
          return where_edge_not_in_set(e, row);
        }
      },
      predicate.node);
}

// Tests a node by its labels and a relationship by its type. A name missing from the row is an
// error, whereas a name bound to null is merely unknown.
Result<Bool3> ExprEval::where_has_label(TxnRef txn, const ast::Expr::HasLabel& test, const Row& row) {
  const auto it = row.find(test.var);
  if (it == row.end()) return std::unexpected(QueryError::unbound_variable(test.var));
  const Binding& binding = it->second;
  if (const auto* node = binding.get_if<Binding::Node>()) {
    auto has = reads_.nodes().node_has_label(txn, node->id, test.label);
    if (!has) return std::unexpected(std::move(has.error()));
    return has->value_or(false);  // none: deleted earlier in the statement
  }
  if (const auto* edge = binding.get_if<Binding::Edge>()) {
    // A relationship's label is its type, as in every other clause.
    auto loaded = lumora_graph::GraphStore::get_edge_in_txn(txn.txn(), edge->id);
    if (!loaded) return std::unexpected(graph_failure(std::move(loaded.error())));
    // A relationship the store no longer finds has no type to match, so it answers false, like a
    // deleted node above.
    if (!*loaded) return false;
    return (*loaded)->label == test.label;
  }
  // A variable an unmatched OPTIONAL MATCH left null: unknown, as in RETURN.
  if (binding.is_null()) return std::nullopt;
  // A binding of some other kind, such as a map or a path, ends with the same error as a missing
  // name.
  return std::unexpected(QueryError::unbound_variable(test.var));
}

// same_entity answers only when it can decide by identity. An engaged false is as final as true,
// so two different nodes give false at once; only an empty answer goes on to load both sides as
// values.
Result<Bool3> ExprEval::where_var_eq(TxnRef txn, const ast::Expr::VarEq& eq, const Row& row) {
  const auto lhs = row.find(eq.lhs);
  if (lhs == row.end()) return std::unexpected(QueryError::unbound_variable(eq.lhs));
  const auto rhs = row.find(eq.rhs);
  if (rhs == row.end()) return std::unexpected(QueryError::unbound_variable(eq.rhs));
  const Binding& a = lhs->second;
  const Binding& b = rhs->second;
  // Two entities: identity, without reading the store.
  if (const std::optional<bool> same = same_entity(a, b)) return *same;
  // Anything else compares as values: x = y is true for 1 and 1.
  auto left = reads_.nodes().binding_to_value(txn, a);
  if (!left) return std::unexpected(std::move(left.error()));
  auto right = reads_.nodes().binding_to_value(txn, b);
  if (!right) return std::unexpected(std::move(right.error()));
  // Uses the same comparison as GeneralCompare, so both forms of equality follow one set of rules.
  return value_cmp::compare_values(*left, ast::CompareOp::Eq, *right);
}

// True when the edge is not among the elements of the path. With edge 7, a path holding edges 3
// and 7 gives false and one holding 3 and 5 gives true. The search is linear in the path's length.
Result<Bool3> ExprEval::where_edge_not_in_set(const ast::Expr::EdgeNotInSet& test, const Row& row) {
  const auto edge = row.find(test.edge_var);
  if (edge == row.end() || !edge->second.holds<Binding::Edge>()) {
    // A variable bound to another kind is refused like a missing one, which is what allows the
    // unconditional get calls below.
    return std::unexpected(QueryError::unbound_variable(test.edge_var));
  }
  const auto set = row.find(test.edge_set_var);
  if (set == row.end() || !set->second.holds<Binding::Path>()) {
    return std::unexpected(QueryError::unbound_variable(test.edge_set_var));
  }
  // The id is wrapped as a path element so that it compares directly with the entries of the path.
  const PathBinding needle{PathBinding::Edge{edge->second.get<Binding::Edge>().id}};
  const auto& elements = set->second.get<Binding::Path>().elements;
  return std::ranges::find(elements, needle) == elements.end();
}

// Runs the inner MATCH statement with the outer row as its starting bindings and reports whether
// it yields a row. The statement must be a Match; anything else is a broken internal rule and
// throws instead of returning a query error.
Result<Bool3> ExprEval::eval_exists_subquery(TxnRef txn, const ast::Statement& statement, const Row& row,
                                                 ExecutionGuard& guard) {
  const auto* match = statement.as<ast::Statement::Match>();
  if (match == nullptr) {
    throw InternalError(
        "internal error: entered unreachable code: semantic::validate_statement only allows Statement::Match inside "
        "exists {}");
  }
  // Resolved again for each outer row, without access to that row. Below, a missing LIMIT or LIMIT
  // 5 becomes 1 and LIMIT 0 stays 0. SKIP is left alone, so SKIP 2 still needs a third row.
  auto paging = resolve_paging(txn, *match, guard);
  if (!paging) return std::unexpected(std::move(paging.error()));
  // Whether a row comes is all that counts: the first one answers.
  paging->limit = std::min<std::uint64_t>(paging->limit.value_or(1), 1);
  // The outer row seeds the subquery; its internal names stay out of it
  // (a row without any is the seed as it is).
  const bool internal = std::ranges::any_of(row, [](const auto& entry) { return entry.first.starts_with("__"); });
  // Filled only when the row has internal names; otherwise it stays empty and unused, which saves
  // copying the bindings.
  Row seed;
  if (internal) {
    for (const auto& [name, binding] : row) {
      if (!name.starts_with("__")) seed.emplace(name, binding);
    }
  }
  // Both arms of the conditional are lvalues, so it yields a reference and `row` is passed without
  // a copy.
  auto found = core_.subquery_exists(txn, match->clauses, match->tail, *paging, internal ? seed : row, guard);
  if (!found) return std::unexpected(std::move(found.error()));
  return *found;
}

// Follows the structure of eval_expr but takes no HeldConstants, so constant operands and pattern
// plans are not carried from row to row through this path. Null is returned as it is; run_unwind,
// for one, turns it into false and drops the row.
Result<Bool3> ExprEval::eval_with_expr(TxnRef txn, const ast::WithExpr& predicate, const Row& row,
                                           ExecutionGuard& guard) {
  using W = ast::WithExpr;
  return std::visit(
      [&](const auto& e) -> Result<Bool3> {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, W::And> || std::is_same_v<T, W::Or>) {
          // As in eval_expr, a failure on the right surfaces even when the left is already
          // decisive.
          auto left = eval_with_expr(txn, *e.lhs, row, guard);
          if (!left) return left;
          auto right = eval_with_expr(txn, *e.rhs, row, guard);
          if (!right) return right;
          return std::is_same_v<T, W::And> ? and3(*left, *right) : or3(*left, *right);
        } else if constexpr (std::is_same_v<T, W::Not>) {
          auto operand = eval_with_expr(txn, *e.operand, row, guard);
          if (!operand) return operand;
          return not3(*operand);
        } else if constexpr (std::is_same_v<T, W::Compare>) {
          auto left = eval_return_expr(txn, e.lhs, row, guard);
          if (!left) return std::unexpected(std::move(left.error()));
          auto right = eval_return_expr(txn, e.rhs, row, guard);
          if (!right) return std::unexpected(std::move(right.error()));
          return value_cmp::compare_values(*left, e.op, *right);
        } else if constexpr (std::is_same_v<T, W::IsNull>) {
          auto value = eval_return_expr(txn, e.operand, row, guard);
          if (!value) return std::unexpected(std::move(value.error()));
          return value->is_null();
        } else {
          // Guards the last branch in the same way: a new ast::WithExpr alternative must be
          // handled before this compiles.
          static_assert(std::is_same_v<T, W::Bare>);
          // A pattern standing alone as a condition is asked only whether it matches, before
          // general evaluation is tried. Under a Not node it still arrives here through the
          // recursion, and not3 then flips the answer.
          if (const auto* pattern = e.expr.template as<ast::ReturnExpr::PatternPredicate>()) {
            auto found = core_.eval_pattern_predicate_exists(txn, pattern->pattern, row, guard);
            if (!found) return std::unexpected(std::move(found.error()));
            return *found;
          }
          auto value = eval_return_expr(txn, e.expr, row, guard);
          if (!value) return std::unexpected(std::move(value.error()));
          return value_cmp::value_to_bool3(*value);
        }
      },
      predicate.node);
}

}  // namespace lumora_query::exec
