// Expression evaluation over working rows: the scope that reads bindings,
// the graph store and the statement clock, and the binding conversions that
// load entities.

#include <algorithm>

#include <fmt/format.h>

#include "check/params.h"
#include "exec/run/executor_core.h"
#include "lumora_base/ascii.h"
#include "exec/expr/expr_rules.h"
#include "values/scalar_fns.h"

namespace lumora_query::exec {
namespace {

using E = ast::ReturnExpr;

// Answers what an expression asks of its surroundings for one row, drawing on the row's bindings,
// the store seen through txn_, and the statement's clock. The row is always read through row_,
// which points either at the caller's row or at owned_. A borrowed row must outlive the scope, as
// must the core and the guard, which are held by reference.
class RowScope final : public ExprScope {
 public:
  RowScope(ExecutorCore& core, TxnRef txn, const Row& row, ExecutionGuard& guard, HeldConstants* held)
      : ExprScope(guard, held), core_(core), txn_(txn), row_(&row), guard_(guard) {}
  // An element scope owning its own copy of the row.
  struct Owned {};
  // row_ points into this object's own owned_, so a scope built this way must stay where it was
  // built: a copy or move would leave row_ aimed at the old object. with_element keeps to this by
  // building the scope in place with make_unique.
  RowScope(Owned, ExecutorCore& core, TxnRef txn, Row row, ExecutionGuard& guard, HeldConstants* held)
      : ExprScope(guard, held), core_(core), txn_(txn), owned_(std::move(row)), row_(&*owned_), guard_(guard) {}

  // A name missing from the row is an error. A name bound to null is not: it goes on to
  // binding_to_value like any other binding.
  Result<Value> variable(const std::string& name) override {
    const auto it = row_->find(name);
    if (it == row_->end()) return std::unexpected(QueryError::unbound_variable(name));
    return core_.nodes().binding_to_value(txn_, it->second);
  }

  // The form of the binding picks the route. Stored values, lists, parameter maps and maps are
  // settled from the row alone; what remains goes to the store through binding_prop.
  Result<Value> property(const ast::PropAccess& access) override {
    const auto it = row_->find(access.var);
    if (it == row_->end()) return std::unexpected(QueryError::unbound_variable(access.var));
    const Binding& binding = it->second;
    // Declared ahead of the if so that it outlives `stored`, should that point into it.
    PropertyValue scratch;
    if (const PropertyValue* stored = binding.stored_if(scratch)) {
      return stored_value_property(*stored, access);
    }
    if (binding.holds<Binding::List>()) {
      return std::unexpected(list_property_error(access.var));
    }
    if (const auto* params = binding.param_map()) {
      const auto entry = params->find(access.prop);
      // A missing key and a key holding null read the same: with {a: null}, both m.a and m.b give
      // null.
      if (entry == params->end() || entry->second.is<lumora_graph::Null>()) return Value();
      return Value(*scalar_literal(entry->second));
    }
    if (const auto* map = binding.get_if<Binding::Map>()) {
      const auto entry = map->entries.find(access.prop);
      return entry == map->entries.end() ? Value() : entry->second;
    }
    auto value = core_.props().binding_prop(txn_, access, binding);
    if (!value) return std::unexpected(std::move(value.error()));
    // The result has two layers: the outer one carries a failed read, the inner one is empty when
    // the entity lacks the property, which reads as null.
    if (!*value) return Value();
    return property_value_to_value(std::move(**value));
  }

  // Calls that gain from seeing their arguments unevaluated come first: type, id and size over a
  // pattern comprehension. The others have their arguments evaluated left to right and are then
  // called with the values. The lowercased name serves the comparisons here, so TYPE(r) and
  // type(r) take the same path.
  Result<Value> function_call(const E::Call& call) override {
    const std::string name = lumora_base::ascii_lower(call.name);
    if (name == "type") {
      // The argument goes over as an expression, because eval_type_call must recognise a bare
      // variable when evaluating it fails.
      return core_.eval().eval_type_call(txn_, call.args.empty() ? nullptr : &call.args.front(), *row_, guard_);
    }
    if (name == "id") {
      // Without an id from the binding the call falls through to the general route below, which
      // evaluates the argument in full.
      if (auto id = bound_entity_id(call)) return Value(PropertyValue(*id));
    }
    if (const auto* comprehension = sized_comprehension(name, call)) {
      // Its matches are counted: the list is never made.
      auto count = core_.count_pattern_comprehension(txn_, *comprehension, *row_, guard_, site_of(*comprehension));
      if (!count) return std::unexpected(std::move(count.error()));
      return Value(PropertyValue(*count));
    }
    auto args = eval_args(*this, call.args);
    if (!args) return std::unexpected(std::move(args.error()));
    // These two need the transaction to load a node, so they are answered here and not among the
    // scalar functions.
    if (name == "startnode" || name == "endnode") {
      return core_.nodes().start_or_end_node(txn_, name, args->empty() ? nullptr : &args->front());
    }
    return scalar_fns::call_builtin(call.name, *args, core_.statement().clock(), &guard_);
  }

  // A node must carry the whole set of labels, while a relationship has one type that must equal
  // each name tested: for a KNOWS relationship, r:KNOWS is true and r:KNOWS:LIKES is false. A null
  // binding gives null, and other bindings are a type error.
  Result<Value> label_test(const E::HasLabel& test) override {
    const auto it = row_->find(test.var);
    if (it == row_->end()) return std::unexpected(QueryError::unbound_variable(test.var));
    const Binding& binding = it->second;
    // Stops at the first name that `has` denies; an empty list of labels gives true.
    const auto carries_all = [&test](auto&& has) {
      for (const auto& label : test.labels) {
        if (!has(label)) return Value(Literal{Literal::Bool{false}});
      }
      return Value(Literal{Literal::Bool{true}});
    };
    if (const auto* node = binding.get_if<Binding::Node>()) {
      // The callback can only answer true or false, so an error leaves through this variable. The
      // callback then answers false, which ends the loop, and the false result is dropped in
      // favour of the error.
      std::optional<QueryError> failed;
      auto result = carries_all([&](const std::string& l) {
        auto has = core_.nodes().node_has_label(txn_, node->id, l);
        if (!has) {
          failed = std::move(has.error());
        } else if (!*has) {
          failed = deleted_entity_error();
        }
        // The order matters: **has may be read only when both layers hold a value, which is what
        // an empty `failed` means here.
        return !failed && **has;
      });
      if (failed) return std::unexpected(std::move(*failed));
      return result;
    }
    if (const auto* edge = binding.get_if<Binding::Edge>()) {
      // The relationship is loaded once and its type compared with each name, whereas a node is
      // asked about one label at a time.
      auto loaded = lumora_graph::GraphStore::get_edge_in_txn(txn_.txn(), edge->id);
      if (!loaded) return std::unexpected(graph_failure(std::move(loaded.error())));
      if (!*loaded) return std::unexpected(deleted_entity_error());
      const std::string& type = (*loaded)->label;
      return carries_all([&type](const std::string& l) { return l == type; });
    }
    if (binding.is_null()) return Value();
    return std::unexpected(label_test_error(test.var, debug_text(binding)));
  }

  Result<Value> pattern_comprehension(const E::PatternComprehension& comprehension) override {
    return core_.eval_pattern_comprehension(txn_, comprehension, *row_, guard_, site_of(comprehension));
  }

  // Worked out on first request and kept, since a list comprehension asks once per element while
  // the row it measures stays the same.
  std::uint64_t element_weight() override {
    if (!weight_) weight_ = row_weight(*row_);
    return *weight_;
  }

  // Each element gets a scope over its own copy of the row, so the outer row is never changed. The
  // element's name hides an outer variable of the same name: with x bound to 9, [x IN [1, 2] | x]
  // sees 1 and then 2, and x is still 9 afterwards.
  std::unique_ptr<ExprScope> with_element(const std::string& name, const Value& element) override {
    Row copy = *row_;
    copy.insert_or_assign(name, value_to_binding_restore(element));
    // The held constants are handed on, so that the inner scope looks them up in the same place as
    // the outer one.
    return std::make_unique<RowScope>(Owned{}, core_, txn_, std::move(copy), guard_, held());
  }

 private:
  // id(v) of a node or relationship variable, without loading the entity. Only
  // in a read transaction: there every bound entity exists, so the load could
  // not have failed; a write statement may have deleted it.
  std::optional<std::int64_t> bound_entity_id(const E::Call& call) const {
    // An empty result means "evaluate it the usual way" and is not an error. DISTINCT or a wrong
    // number of arguments is left to that route as well.
    if (txn_.read() == nullptr || call.distinct || call.args.size() != 1) return std::nullopt;
    const auto* var = call.args.front().as<E::Var>();
    if (var == nullptr) return std::nullopt;
    const auto it = row_->find(var->name);
    if (it == row_->end()) return std::nullopt;
    if (const auto* node = it->second.get_if<Binding::Node>()) return static_cast<std::int64_t>(node->id);
    if (const auto* edge = it->second.get_if<Binding::Edge>()) return static_cast<std::int64_t>(edge->id);
    return std::nullopt;
  }

  // The site is looked up by the comprehension's pattern, so building the list and counting its
  // matches reach the same one. Null when the scope holds no constants.
  HeldConstants::Site* site_of(const E::PatternComprehension& comprehension) const noexcept {
    return held() != nullptr ? held()->site(*comprehension.pattern) : nullptr;
  }

  // The comprehension of size([pattern ... | projection]); null for any other call.
  static const E::PatternComprehension* sized_comprehension(std::string_view name, const E::Call& call) {
    // Expects the name already lowercased. With DISTINCT or another number of arguments the call
    // is treated as an ordinary function.
    if (name != "size" || call.distinct || call.args.size() != 1) return nullptr;
    return call.args.front().as<E::PatternComprehension>();
  }

  ExecutorCore& core_;
  TxnRef txn_;
  // Empty when the row is borrowed. Must stay declared before row_: members are initialised in
  // declaration order, and the owning constructor takes the address of its content for row_.
  std::optional<Row> owned_;
  const Row* row_;
  ExecutionGuard& guard_;
  std::optional<std::uint64_t> weight_;  // of *row_, once asked
};

// The row's binding of `var` when it is a node or relationship.
const Binding* entity_binding(const Row& row, std::string_view var) {
  // Null covers both a missing variable and one bound to something else. Callers then take the
  // general route, which reports the unbound variable.
  const auto it = row.find(var);
  if (it == row.end()) return nullptr;
  const Binding& held = it->second;
  return held.holds<Binding::Node>() || held.holds<Binding::Edge>() ? &held : nullptr;
}

// A property of a node or relationship binding, read straight from the store
// with the steps evaluating the access counts (see eval_expr), so that the
// common `n.key` item needs no scope and no Value in between.
Result<std::optional<PropertyValue>> entity_prop(PropReads& props, TxnRef txn, const ast::PropAccess& access,
                                                 const Binding& entity, ExecutionGuard& guard) {
  auto value = props.binding_prop(txn, access, entity);
  // A failed read and an absent property pass through uncounted. A value too heavy for the guard
  // is replaced by the guard's error.
  if (value && *value) {
    if (const std::uint64_t weight = copy_weight(**value); weight > 0) {
      if (auto go_on = guard.step(weight); !go_on) value = std::unexpected(std::move(go_on.error()));
    }
  }
  return value;  // one named result: returned without a copy of the value
}

}  // namespace

Result<Value> ExprEval::eval_return_expr(TxnRef txn, const ast::ReturnExpr& expression, const Row& row,
                                         ExecutionGuard& guard, HeldConstants* held) {
  // The step is counted before either route, so the shortcut for n.key costs the same single step
  // as the scope does.
  if (auto go_on = guard.step(); !go_on) return std::unexpected(std::move(go_on.error()));
  if (const auto* prop = expression.as<E::Prop>()) {
    if (const Binding* entity = entity_binding(row, prop->access.var)) {
      auto value = entity_prop(reads_.props(), txn, prop->access, *entity, guard);
      if (!value) return std::unexpected(std::move(value.error()));
      if (!*value) return Value();
      const auto tag = (*value)->tag();
      if (tag == PropertyValue::Tag::Null || tag == PropertyValue::Tag::List) {
        return property_value_to_value(std::move(**value));
      }
      // A scalar is held as it is stored (as lift() does), built in the result.
      return Result<Value>(std::in_place, std::move(**value));
    }
  }
  RowScope scope(core_, txn, row, guard, held);
  return exec::eval_expr(scope, expression);
}

// Takes no shortcut and holds no constants: the expression goes through a scope, and its value is
// then read as true, false or unknown.
Result<Bool3> ExprEval::eval_return_expr_bool3(TxnRef txn, const ast::ReturnExpr& expression, const Row& row,
                                                   ExecutionGuard& guard) {
  if (auto go_on = guard.step(); !go_on) return std::unexpected(std::move(go_on.error()));
  RowScope scope(core_, txn, row, guard, nullptr);
  return eval_bool3(scope, expression);
}

// The argument is evaluated normally first, and the guard's record is consulted only if that
// fails. After DELETE r, type(r) fails to load r and is answered from the record. A failure of
// another kind, or a relationship the record doesn't know, returns the original error.
Result<Value> ExprEval::eval_type_call(TxnRef txn, const ast::ReturnExpr* argument, const Row& row,
                                           ExecutionGuard& guard) {
  if (argument == nullptr) return Value();
  auto value = eval_return_expr(txn, *argument, row, guard);
  if (!value) {
    // A relationship deleted earlier in the statement still has a type.
    if (const auto* var = argument->as<E::Var>()) {
      const auto it = row.find(var->name);
      if (it != row.end()) {
        if (const auto* edge = it->second.get_if<Binding::Edge>()) {
          if (const std::string* type = guard.deleted_edge_type(edge->id)) return Value(PropertyValue(*type));
        }
      }
    }
    return value;
  }
  if (const auto* edge = value->get_if<lumora_graph::Edge>()) return Value(PropertyValue(edge->label));
  if (value->is_null()) return Value();
  return std::unexpected(
      QueryError::type(fmt::format("type() expects a relationship, got {}", value->debug_text())));
}

// A bare variable keeps its binding, so a node stays an unloaded reference, and no step is counted
// for it. A property of an entity is read directly, and the rest is evaluated to a value and
// converted.
Result<Binding> ExprEval::item_binding(TxnRef txn, const ast::ReturnExpr& expression, const Row& row,
                                           ExecutionGuard& guard) {
  if (const auto* var = expression.as<E::Var>()) {
    const auto it = row.find(var->name);
    if (it == row.end()) return std::unexpected(QueryError::unbound_variable(var->name));
    return it->second;
  }
  if (const auto* prop = expression.as<E::Prop>()) {
    if (const Binding* entity = entity_binding(row, prop->access.var)) {
      // This route goes round eval_return_expr, so the step counted there has to be counted here.
      // The last route must not add one, as eval_return_expr does it.
      if (auto go_on = guard.step(); !go_on) return std::unexpected(std::move(go_on.error()));
      auto value = entity_prop(reads_.props(), txn, prop->access, *entity, guard);
      if (!value) return std::unexpected(std::move(value.error()));
      if (!*value) return Binding::null();
      // Stored lists and maps become list and map bindings, as a computed item's do.
      const auto tag = (*value)->tag();
      if (tag != PropertyValue::Tag::List && tag != PropertyValue::Tag::Map) {
        return Binding{Binding::Stored{std::move(**value)}};
      }
      return value_to_item_binding(property_value_to_value(std::move(**value)));
    }
  }
  auto value = eval_return_expr(txn, expression, row, guard);
  if (!value) return std::unexpected(std::move(value.error()));
  return value_to_item_binding(std::move(*value));
}

}  // namespace lumora_query::exec
