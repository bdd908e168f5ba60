/*
 * Evaluates an expression tree to a value by recursion, without knowing what it is evaluated over:
 * variables, properties, label tests, function calls and pattern comprehensions are asked of the
 * ExprScope. eval_node picks the rule for a node, and the rules come back through eval_expr for
 * their operands. eval_with_held answers a constant subtree from its slot and passes other nodes
 * to eval_node. Errors travel in Result, while null is an ordinary value, or an empty Bool3 in
 * three-valued logic. Work is counted on the scope's meter, so a long loop or a large value can
 * stop the statement.
 */
#include "exec/expr/expr_rules.h"

#include <fmt/format.h>

#include "ast/aggregate_names.h"
#include "check/params.h"
#include "lumora_base/ascii.h"
#include "exec/expr/held_constants.h"
#include "exec/run/executor_core.h"
#include "values/arith.h"
#include "values/scalar_fns.h"
#include "values/temporal_bridge.h"
#include "values/temporal_component.h"

namespace lumora_query::exec {
namespace {

using E = ast::ReturnExpr;
using value_cmp::Bool3;

// An empty Bool3 means unknown and becomes the null value, the way the logic and comparison rules
// hand unknown back to expressions.
Value bool3_value(Bool3 b) { return b ? Value(Literal{Literal::Bool{*b}}) : Value(); }

// AND, OR and XOR share this and differ only in `combine`, which sees true, false or unknown but
// never an error.
Result<Value> eval_logical(ExprScope& scope, const E& lhs, const E& rhs, Bool3 (*combine)(Bool3, Bool3)) {
  // Both operands always run, left first: an error on the right is reported
  // even when the left side already decides.
  auto left = eval_bool3(scope, lhs);
  if (!left) return std::unexpected(std::move(left.error()));
  auto right = eval_bool3(scope, rhs);
  if (!right) return std::unexpected(std::move(right.error()));
  return bool3_value(combine(*left, *right));
}

// Unlike AND and OR, no single operand settles the answer, so one unknown makes the whole unknown:
// true XOR null is null, true XOR false is true.
Bool3 xor3(Bool3 a, Bool3 b) {
  if (!a || !b) return std::nullopt;
  return *a != *b;
}

// Branches run lazily: the conditions are tried in order, and once one matches, later conditions
// and the other results are not evaluated. CASE 2 WHEN 1 THEN 'a' WHEN 2 THEN 'b' END fails the
// first comparison, matches the second and gives 'b'.
Result<Value> eval_case(ExprScope& scope, const E::Case& c) {
  // Evaluated once, ahead of the conditions. Whether it is set later decides between the form that
  // compares values and the form that tests conditions.
  std::optional<Value> test;
  if (c.test) {
    auto v = eval_expr(scope, **c.test);
    if (!v) return v;
    test = std::move(*v);
  }
  for (const auto& [when, then] : c.whens) {
    auto w = eval_expr(scope, when);
    if (!w) return w;
    // Without a test value, a condition that is null or not a boolean simply doesn't match; it
    // raises no error.
    const bool taken = test ? value_cmp::value_eq(*test, *w) : is_true(*w);
    if (taken) return eval_expr(scope, then);
  }
  if (c.else_) return eval_expr(scope, **c.else_);
  return Value();
}

// The source list of a comprehension or quantifier; none for a null source.
Result<std::optional<ValueList>> eval_source(ExprScope& scope, const E& source, std::string_view what) {
  auto v = eval_expr(scope, source);
  if (!v) return std::unexpected(std::move(v.error()));
  // None is not the same as an empty list: callers turn none into a null result, while an empty
  // list is walked and yields no elements.
  if (v->is_null()) return std::nullopt;
  auto* list = v->get_if<ValueList>();
  if (list == nullptr) {
    return std::unexpected(QueryError::type(fmt::format("{} source must be a list, got {}", what, v->debug_text())));
  }
  // v is a local that is not read again, so its list is moved out and not copied, which matters
  // for a long source.
  return std::move(*const_cast<ValueList*>(list));
}

// Calls `each` with every element of a comprehension's or quantifier's
// source, in order; the first failure stops. The numbers of a range(...)
// source come one at a time, never as a list first. False for a null source.
template <class Each>
Result<bool> each_source_element(ExprScope& scope, const E& source, std::string_view what, Each&& each) {
  // The range route evaluates the arguments itself and makes one number per turn, so memory stays
  // flat however long the range is. It never reports a null source; other sources are evaluated to
  // a complete list first.
  if (const E::Call* call = range_call(source)) {
    auto args = eval_args(scope, call->args);
    if (!args) return std::unexpected(std::move(args.error()));
    auto range = scalar_fns::range_of(*args);
    if (!range) return std::unexpected(std::move(range.error()));
    for (std::int64_t k = 0; k < range->count; ++k) {
      if (auto ok = each(Value(PropertyValue(range->at(k)))); !ok) return std::unexpected(std::move(ok.error()));
    }
    return true;
  }
  auto list = eval_source(scope, source, what);
  if (!list) return std::unexpected(std::move(list.error()));
  if (!*list) return false;
  for (const Value& element : **list) {
    if (auto ok = each(element); !ok) return std::unexpected(std::move(ok.error()));
  }
  return true;
}

// Elements are filtered and projected in source order. A null source gives null, while an empty
// list gives an empty list.
Result<Value> eval_list_comp(ExprScope& scope, const E::ListComp& c) {
  ValueList out;
  auto walked = each_source_element(scope, *c.source, "list comprehension", [&](const Value& element) -> Result<void> {
    // Counted before with_element copies the row, so a stopped statement doesn't pay for another
    // copy. Elements that the filter drops are counted too, as their copy is made all the same.
    if (auto go_on = scope.meter().step_push(out, scope.element_weight()); !go_on) return go_on;
    auto inner = scope.with_element(c.var, element);
    if (c.where_clause) {
      auto keep = eval_bool3(*inner, **c.where_clause);
      if (!keep) return std::unexpected(std::move(keep.error()));
      // Both false and unknown drop the element. [x IN [1, null, 3] WHERE x > 2] gets false,
      // unknown and true, and yields [3].
      if (*keep != true) return {};
    }
    // Without a projection the element itself is the result.
    if (!c.project) {
      out.push_back(element);
      return {};
    }
    auto projected = eval_expr(*inner, **c.project);
    if (!projected) return std::unexpected(std::move(projected.error()));
    out.push_back(std::move(*projected));
    return {};
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  if (!*walked) return Value();
  return Value(std::move(out));
}

// Gathers a verdict for each element and decides at the end. There is no early exit, so an error
// on a late element is reported even if an earlier one would have settled the answer.
Result<Value> eval_quantifier(ExprScope& scope, const E::Quantifier& q) {
  std::vector<Bool3> results;
  // Only a filter needs a scope with its own copy of the row. Without one, an element costs a
  // single step.
  const std::uint64_t weight = q.where_clause ? scope.element_weight() : 1;
  auto walked = each_source_element(scope, *q.source, "quantifier", [&](const Value& element) -> Result<void> {
    if (auto go_on = scope.meter().step(weight); !go_on) return go_on;
    if (q.where_clause) {
      auto inner = scope.with_element(q.var, element);
      auto r = eval_bool3(*inner, **q.where_clause);
      if (!r) return std::unexpected(std::move(r.error()));
      results.push_back(*r);
    } else if (element.is_null()) {
      // A null element is unknown, not false, and can leave the whole quantifier unknown.
      results.push_back(std::nullopt);
    } else {
      // A non-boolean element counts as false, without an error.
      auto r = value_cmp::value_to_bool3(element);
      results.push_back(r ? *r : Bool3(false));
    }
    return {};
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  if (!*walked) return Value();
  return bool3_value(scalar_fns::eval_quantifier(q.kind, results));
}

// Values are evaluated in written order. In {a: 1, a: 2} both run and a ends up as 2, so an error
// in the overwritten entry still fails the map.
Result<Value> eval_map(ExprScope& scope, const E::MapLit& m) {
  ValueMap out;
  for (const auto& [key, expr] : m.entries) {
    auto v = eval_expr(scope, expr);
    if (!v) return v;
    out.insert_or_assign(key, std::move(*v));  // a repeated key keeps the later value
  }
  return Value(std::move(out));
}

// An aggregate that gets this far stands where only a scalar can, so it is refused before its
// arguments are evaluated or the scope is asked.
Result<Value> eval_call(ExprScope& scope, const E::Call& call) {
  if (ast::is_aggregate_name(call.name)) {
    return std::unexpected(QueryError::semantic(fmt::format(
        "aggregate function '{}' can only be used as a return item's top-level expression", call.name)));
  }
  return scope.function_call(call);
}

// Counts the steps a made value weighs (see eval_expr).
Result<void> weigh(ExprScope& scope, const Value& value) {
  // Scalars weigh nothing, and the meter is not called for them.
  if (const std::uint64_t weight = copy_weight(value); weight > 0) return scope.meter().step(weight);
  return {};
}

// What the literal a parameter's value stands for evaluates to: a scalar
// literal's value, a temporal value through its constructor, a list or map
// element by element, each weighed as that literal's nodes were.
Result<Value> eval_param_value(ExprScope& scope, const PropertyValue& value) {
  // A null literal becomes the plain null value, as it does for a written literal in eval_node.
  if (auto literal = scalar_literal(value)) {
    if (literal->is<Literal::Null>()) return Value();
    return Value(std::move(*literal));
  }
  // Weighs nested items here because eval_node weighs only the value it returns. For [[1, 2], [3]]
  // the two inner lists are counted by this lambda and the outer one by eval_node.
  const auto element = [&scope](const PropertyValue& item) {
    auto v = eval_param_value(scope, item);
    if (v) {
      if (auto go_on = weigh(scope, *v); !go_on) v = std::unexpected(std::move(go_on.error()));
    }
    return v;
  };
  if (const auto* list = value.get_if<lumora_graph::PropertyList>()) {
    ValueList out;
    out.reserve(list->size());
    for (const PropertyValue& item : *list) {
      auto v = element(item);
      if (!v) return v;
      out.push_back(std::move(*v));
    }
    return Value(std::move(out));
  }
  if (const auto* map = value.get_if<lumora_graph::PropertyMap>()) {
    ValueMap out;
    for (const auto& [key, item] : *map) {
      // A scalar (one row of an UNWIND's list, mostly) is built in its node; it weighs nothing.
      if (auto literal = scalar_literal(item)) {
        if (literal->is<Literal::Null>()) {
          // The hint is only advice on where to insert: it saves a search when keys arrive in
          // ascending order, and the entry lands in the right place regardless.
          out.emplace_hint(out.end(), key, Value());
        } else {
          out.emplace_hint(out.end(), std::piecewise_construct, std::forward_as_tuple(key),
                           std::forward_as_tuple(std::move(*literal)));
        }
        continue;
      }
      auto v = element(item);
      if (!v) return v;
      out.emplace_hint(out.end(), key, std::move(*v));
    }
    return Value(std::move(out));
  }
  return eval_expr(scope, property_value_to_return_expr("", value));
}

// The operands, left then right, combined. An operand is let go through the
// meter when the other fails: a stopped statement may hold a list of
// millions of values there.
template <class F>
Result<Value> eval_pair(ExprScope& scope, const E& lhs, const E& rhs, F&& combine) {
  // Left before right decides which error is reported when both operands would fail: the left one,
  // with the right never evaluated.
  auto left = eval_expr(scope, lhs);
  if (!left) return left;
  auto right = eval_expr(scope, rhs);
  if (!right) {
    scope.meter().let_go(*left);
    return right;
  }
  // The operands are passed as locals that `combine` may change. A failure inside `combine` isn't
  // dealt with here; the arithmetic rule lets go of both operands itself.
  return combine(*left, *right);
}

// The items of a list written as literals (`IN [2019, 2020]`); none for any other list.
const std::vector<E>* literal_items(const E& list) {
  // The result borrows from the expression. An empty list counts as literal and gives a pointer to
  // no items, which differs from null.
  const auto* written = list.as<E::ListLit>();
  if (written == nullptr) return nullptr;
  for (const E& item : written->items) {
    const auto* literal = item.as<E::Lit>();
    // One item that isn't a literal, or a parameter still in place, rules the whole list out:
    // [2019, x] gives null and takes the general route.
    if (literal == nullptr || literal->value.is<Literal::Param>()) return nullptr;
  }
  return &written->items;
}

// element IN a list written as literals: each literal compared in place, the
// list never made for the row. It weighs what the made list would.
Result<Value> eval_in_literals(ExprScope& scope, const E& element, const std::vector<E>& items) {
  auto value = eval_expr(scope, element);
  if (!value) return value;
  // An empty list costs no step and leaves the loop below with nothing to do, so even null IN []
  // is false.
  if (!items.empty()) {
    if (auto go_on = scope.meter().step(items.size()); !go_on) {
      scope.meter().let_go(*value);
      return std::unexpected(std::move(go_on.error()));
    }
  }
  bool any_null = false;
  for (const E& item : items) {
    const Bool3 eq = value_cmp::equal_to_literal(*value, item.as<E::Lit>()->value);
    // A match wins over unknowns seen earlier: 1 IN [null, 1] first notes an unknown, then matches
    // and gives true.
    if (eq == true) return bool3_value(true);
    // Without a match, one unknown comparison makes the answer null: 3 IN [1, null] gets false,
    // then unknown.
    any_null = any_null || !eq;
  }
  return bool3_value(any_null ? Bool3{} : Bool3{false});
}

// list[from..to], either bound left out; the base first, then the bounds in order.
Result<Value> eval_slice(ExprScope& scope, const E::Slice& slice) {
  // Base, lower bound and upper bound are evaluated in that order, and the first failure is
  // returned.
  auto base = eval_expr(scope, *slice.base);
  if (!base) return base;
  std::optional<Value> from, to;
  if (slice.from) {
    auto v = eval_expr(scope, **slice.from);
    if (!v) return v;
    from = std::move(*v);
  }
  if (slice.to) {
    auto v = eval_expr(scope, **slice.to);
    if (!v) return v;
    to = std::move(*v);
  }
  // An omitted bound is passed as a null pointer, while a bound that evaluates to null is passed
  // as a pointer to a null value, so apply_slice can tell list[..2] from list[null..2].
  return scalar_fns::apply_slice(*base, from ? &*from : nullptr, to ? &*to : nullptr);
}

}  // namespace

// A definite false decides even beside an unknown: null AND false is false, null AND true is null.
// An empty Bool3 equals neither true nor false, so the first test catches only real falses, and it
// must come before the test for unknowns.
Bool3 and3(Bool3 a, Bool3 b) {
  if (a == false || b == false) return false;
  if (!a || !b) return std::nullopt;
  return true;
}

// The mirror of and3, with true as the deciding value: null OR true is true, null OR false is
// null.
Bool3 or3(Bool3 a, Bool3 b) {
  if (a == true || b == true) return true;
  if (!a || !b) return std::nullopt;
  return false;
}

// A boolean can be held as a literal or as a stored property, so both forms are checked. Null and
// non-boolean values count as not true, with no error, unlike in eval_bool3.
bool is_true(const Value& value) noexcept {
  if (const auto* literal = value.get_if<Literal>()) {
    const auto* b = literal->as<Literal::Bool>();
    return b != nullptr && b->value;
  }
  if (const auto* stored = value.stored()) {
    const auto* b = stored->get_if<bool>();
    return b != nullptr && *b;
  }
  return false;
}

// Null has null properties, and a temporal value offers its components, such as the year of a
// date. A component reported as absent gives null, while another kind of stored value is a type
// error naming the variable.
Result<Value> stored_value_property(const PropertyValue& stored, const ast::PropAccess& access) {
  if (stored.is<lumora_graph::Null>()) return Value();
  if (const auto temporal = to_temporal_value(stored)) {
    auto component = temporal::temporal_component(*temporal, access.prop);
    if (!component) return std::unexpected(std::move(component.error()));
    if (!*component) return Value();
    // A component can be one of several types; whichever it is gets moved into a property value.
    return std::visit([](auto& c) { return Value(PropertyValue(std::move(c))); }, **component);
  }
  return std::unexpected(QueryError::type(fmt::format(
      "'{}' can't have properties accessed on it -- property access requires a node, relationship, map, or "
      "temporal value",
      access.var)));
}

QueryError list_property_error(const std::string& var) {
  return QueryError::type(fmt::format(
      "'{}' can't have properties accessed on it -- property access requires a node, relationship, map, or "
      "temporal value, not a list",
      var));
}

QueryError path_property_error(const std::string& var) {
  return QueryError::type(
      fmt::format("'{}' is a path — property access requires a node, relationship, or map", var));
}

// `held` is text describing what the variable is bound to; it goes into the message only.
QueryError label_test_error(const std::string& var, const std::string& held) {
  return QueryError::type(
      fmt::format("'{}' isn't a node or relationship — (n:Label) needs one, got {}", var, held));
}

// Recognises a range call in either letter case, so that it can be walked without making a list.
// With DISTINCT or another number of arguments the result is null, and the call is evaluated like
// any other source. The cheap checks run before the name is lowercased.
const ast::ReturnExpr::Call* range_call(const ast::ReturnExpr& expr) {
  const auto* call = expr.as<ast::ReturnExpr::Call>();
  if (call == nullptr || call->distinct || (call->args.size() != 2 && call->args.size() != 3)) return nullptr;
  return lumora_base::ascii_lower(call->name) == "range" ? call : nullptr;
}

// Evaluates left to right and stops at the first failure, leaving later arguments unevaluated.
// List literals use it for their items as well.
Result<std::vector<Value>> eval_args(ExprScope& scope, const std::vector<ast::ReturnExpr>& args) {
  std::vector<Value> out;
  out.reserve(args.size());
  for (const auto& arg : args) {
    auto v = eval_expr(scope, arg);
    if (!v) return std::unexpected(std::move(v.error()));
    out.push_back(std::move(*v));
  }
  return out;
}

// Fails if the evaluation fails, and also if the value is neither a boolean nor null.
Result<Bool3> eval_bool3(ExprScope& scope, const ast::ReturnExpr& expr) {
  auto v = eval_expr(scope, expr);
  if (!v) return std::unexpected(std::move(v.error()));
  return value_cmp::value_to_bool3(*v);
}

namespace {

// A held constant's value, evaluated on first use and counted again with the
// steps its evaluation counted on every later one (see HeldConstants).
// Valid while the slot is.
Result<const Value*> held_value(ExprScope& scope, HeldConstants::Slot& slot, const ast::ReturnExpr& expr) {
  // A later use repeats no work but counts the same steps, so holding a constant doesn't change
  // how soon a statement reaches its limit.
  if (slot.value) {
    if (slot.steps > 0) {
      if (auto go_on = scope.meter().step(slot.steps); !go_on) return std::unexpected(std::move(go_on.error()));
    }
    return &*slot.value;
  }
  // The cost is the difference between two readings of the meter: if the count goes from 40 to 47,
  // slot.steps becomes 7 and each later use adds 7.
  const std::uint64_t before = scope.meter().counted();
  // Calls eval_node directly, since going through eval_with_held would find the same slot and come
  // straight back here. On failure the slot stays empty, so the next use evaluates again.
  auto value = eval_node(scope, expr);
  if (!value) return std::unexpected(std::move(value.error()));
  slot.steps = scope.meter().counted() - before;
  slot.value = std::move(*value);
  return &*slot.value;
}

// The slot of `expr` when the scope holds it; null otherwise.
HeldConstants::Slot* held_slot(ExprScope& scope, const ast::ReturnExpr& expr) noexcept {
  // Null both when the scope holds no constants and when this expression is not among them.
  HeldConstants* held = scope.held();
  return held != nullptr ? held->find(expr) : nullptr;
}

// element IN a held list: the list is not copied for the row.
Result<Value> eval_in_held(ExprScope& scope, const E& element, HeldConstants::Slot& slot, const E& list) {
  // Element first and then the list, the same order as eval_pair, so the same error is reported
  // whether or not the list is held.
  auto value = eval_expr(scope, element);
  if (!value) return value;
  auto held = held_value(scope, slot, list);
  if (!held) {
    scope.meter().let_go(*value);
    return std::unexpected(std::move(held.error()));
  }
  auto b = value_cmp::list_membership_ternary(*value, **held);
  if (!b) return std::unexpected(std::move(b.error()));
  return bool3_value(*b);
}

}  // namespace

// Returns a copy, because the slot keeps its value for later rows. eval_in_held exists to spare a
// list that copy.
Result<Value> eval_with_held(ExprScope& scope, const ast::ReturnExpr& expr) {
  HeldConstants::Slot* slot = held_slot(scope, expr);
  if (slot == nullptr) return eval_node(scope, expr);
  auto held = held_value(scope, *slot, expr);
  if (!held) return std::unexpected(std::move(held.error()));
  return **held;
}

// Every value made here is counted by its size, so that an expression that
// spends its time copying large lists (a variable holding one, read per row)
// is stopped as promptly as one that makes many rows.
Result<Value> eval_node(ExprScope& scope, const ast::ReturnExpr& expr) {
  // The chain of branches is resolved at compile time for each node type. The final static_assert
  // names the types left over, so adding a node type without a rule here breaks the build.
  Result<Value> value = std::visit(
      [&scope](const auto& e) -> Result<Value> {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, E::Var>) {
          return scope.variable(e.name);
        } else if constexpr (std::is_same_v<T, E::Prop>) {
          // Property access on a variable goes to the scope unevaluated, so the scope can read one
          // property without first turning the whole variable into a value. PropOf, below, has to
          // evaluate its target first.
          return scope.property(e.access);
        } else if constexpr (std::is_same_v<T, E::PropOf>) {
          auto target = eval_expr(scope, *e.target);
          if (!target) return target;
          return property_of_value(*target, e.prop);
        } else if constexpr (std::is_same_v<T, E::Lit>) {
          if (e.value.template is<Literal::Null>()) return Value();
          return Value(e.value);
        } else if constexpr (std::is_same_v<T, E::Call>) {
          return eval_call(scope, e);
        } else if constexpr (std::is_same_v<T, E::CountStar>) {
          return std::unexpected(
              QueryError::semantic("count(*) can only be used as a return item's top-level expression"));
        } else if constexpr (std::is_same_v<T, E::Case>) {
          return eval_case(scope, e);
        } else if constexpr (std::is_same_v<T, E::Arith>) {
          return eval_pair(scope, *e.lhs, *e.rhs, [&e, &scope](Value& l, Value& r) {
            // Arithmetic gets the meter because it can itself build large values. On failure both
            // operands are let go through the meter, as eval_pair does for a lone left one.
            auto value = arith::apply_arith(e.op, l, r, &scope.meter());
            if (!value) {
              scope.meter().let_go(l);
              scope.meter().let_go(r);
            }
            return value;
          });
        } else if constexpr (std::is_same_v<T, E::Neg>) {
          auto v = eval_expr(scope, *e.operand);
          if (!v) return v;
          return arith::apply_neg(*v);
        } else if constexpr (std::is_same_v<T, E::ListLit>) {
          auto items = eval_args(scope, e.items);
          if (!items) return std::unexpected(std::move(items.error()));
          return Value(std::move(*items));
        } else if constexpr (std::is_same_v<T, E::Index>) {
          return eval_pair(scope, *e.base, *e.index,
                           [](const Value& base, const Value& index) { return scalar_fns::apply_index(base, index); });
        } else if constexpr (std::is_same_v<T, E::Slice>) {
          return eval_slice(scope, e);
        } else if constexpr (std::is_same_v<T, E::ListComp>) {
          return eval_list_comp(scope, e);
        } else if constexpr (std::is_same_v<T, E::Quantifier>) {
          return eval_quantifier(scope, e);
        } else if constexpr (std::is_same_v<T, E::MapLit>) {
          return eval_map(scope, e);
        } else if constexpr (std::is_same_v<T, E::And>) {
          return eval_logical(scope, *e.lhs, *e.rhs, and3);
        } else if constexpr (std::is_same_v<T, E::Or>) {
          return eval_logical(scope, *e.lhs, *e.rhs, or3);
        } else if constexpr (std::is_same_v<T, E::Xor>) {
          return eval_logical(scope, *e.lhs, *e.rhs, xor3);
        } else if constexpr (std::is_same_v<T, E::Not>) {
          auto b = eval_bool3(scope, *e.operand);
          if (!b) return std::unexpected(std::move(b.error()));
          // NOT of unknown stays unknown, so NOT null is null.
          return bool3_value(*b ? Bool3(!**b) : std::nullopt);
        } else if constexpr (std::is_same_v<T, E::Compare>) {
          return eval_pair(scope, *e.lhs, *e.rhs, [&e](const Value& l, const Value& r) -> Result<Value> {
            return bool3_value(value_cmp::compare_values(l, e.op, r));
          });
        } else if constexpr (std::is_same_v<T, E::IsNull>) {
          auto v = eval_expr(scope, *e.operand);
          if (!v) return v;
          // The answer is a definite true or false, even for a null operand.
          return bool3_value(v->is_null());
        } else if constexpr (std::is_same_v<T, E::In>) {
          // The order runs from cheapest to most general: a literal list is compared in place, a
          // held list is read from its slot, and only then is the list evaluated afresh for the
          // row.
          if (const auto* items = literal_items(*e.list)) return eval_in_literals(scope, *e.element, *items);
          if (HeldConstants::Slot* slot = held_slot(scope, *e.list)) return eval_in_held(scope, *e.element, *slot, *e.list);
          return eval_pair(scope, *e.element, *e.list, [](const Value& l, const Value& r) -> Result<Value> {
            auto b = value_cmp::list_membership_ternary(l, r);
            if (!b) return std::unexpected(std::move(b.error()));
            return bool3_value(*b);
          });
        } else if constexpr (std::is_same_v<T, E::HasLabel>) {
          return scope.label_test(e);
        } else if constexpr (std::is_same_v<T, E::PatternPredicate>) {
          return std::unexpected(
              QueryError::semantic("a pattern predicate (`(n)-->()` etc) can only be used inside WHERE"));
        } else if constexpr (std::is_same_v<T, E::PatternComprehension>) {
          return scope.pattern_comprehension(e);
        } else if constexpr (std::is_same_v<T, E::ParamValue>) {
          return eval_param_value(scope, *e.value);
        } else {
          static_assert(std::is_same_v<T, E::ExistsPattern> || std::is_same_v<T, E::ExistsSubquery>);
          return std::unexpected(QueryError::semantic("an exists {} subquery can only be used inside WHERE"));
        }
      },
      expr.node);
  // One return of the one object, so that it is built in place.
  if (value) {
    // Weighed once the value exists. If that stops the statement, the value is let go through the
    // meter and the error takes its place. Since the count is made before returning, held_value
    // includes it in the steps it records.
    if (auto go_on = weigh(scope, *value); !go_on) {
      scope.meter().let_go(*value);
      value = std::unexpected(std::move(go_on.error()));
    }
  }
  return value;
}

}  // namespace lumora_query::exec
