#pragma once

// The operator rules of expression evaluation, written once over a small
// scope interface. The working-row evaluator supplies a scope that reads the
// graph store; the projected-row evaluator supplies one over a name-to-value
// map. The rules fix the evaluation order (left to right, both operands of
// AND / OR / XOR, CASE lazily) and the texts of their own failures.

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "lumora_query/ast.h"
#include "lumora_query/value.h"
#include "values/value_cmp.h"
#include "values/work_meter.h"

namespace lumora_query::exec {

// What an evaluator supplies: the forms whose meaning depends on what a row
// holds and where the expression is evaluated, and the statement's stop check.
class HeldConstants;

class ExprScope {
 public:
  // REQUIRES: `meter` and `held` (the constants of the expressions evaluated
  // in this scope, if any) outlive the scope.
  explicit ExprScope(WorkMeter& meter, HeldConstants* held = nullptr) noexcept : meter_(meter), held_(held) {}
  virtual ~ExprScope() = default;
  ExprScope(const ExprScope&) = delete;
  ExprScope& operator=(const ExprScope&) = delete;

  // Counts the elements the rules make or copy (comprehensions, large values).
  WorkMeter& meter() const noexcept { return meter_; }
  // Where constant subtrees keep their values; null when none do.
  HeldConstants* held() const noexcept { return held_; }

  // Var(name).
  virtual std::expected<Value, QueryError> variable(const std::string& name) = 0;
  // Prop(var, key).
  virtual std::expected<Value, QueryError> property(const ast::PropAccess& access) = 0;
  // A call of a function that is not an aggregate.
  virtual std::expected<Value, QueryError> function_call(const ast::ReturnExpr::Call& call) = 0;
  // HasLabel(var, labels).
  virtual std::expected<Value, QueryError> label_test(const ast::ReturnExpr::HasLabel& test) = 0;
  virtual std::expected<Value, QueryError> pattern_comprehension(
      const ast::ReturnExpr::PatternComprehension& comprehension) = 0;
  // A scope like this one with `name` bound to `element` (one element of a
  // list comprehension or quantifier); this scope is left unchanged.
  virtual std::unique_ptr<ExprScope> with_element(const std::string& name, const Value& element) = 0;
  // The steps one with_element() counts: it copies what the scope holds.
  virtual std::uint64_t element_weight() = 0;

 private:
  WorkMeter& meter_;
  HeldConstants* held_;
};

// `expr` itself evaluated, held constants aside (those below it included).
std::expected<Value, QueryError> eval_node(ExprScope& scope, const ast::ReturnExpr& expr);
// `expr` as a held constant when the scope holds it, else as eval_node.
std::expected<Value, QueryError> eval_with_held(ExprScope& scope, const ast::ReturnExpr& expr);

// Both return paths hand back a prvalue, so the value is built in place.
inline std::expected<Value, QueryError> eval_expr(ExprScope& scope, const ast::ReturnExpr& expr) {
  if (scope.held() != nullptr) [[unlikely]] return eval_with_held(scope, expr);
  return eval_node(scope, expr);
}

// `range(...)` with two or three arguments: a call whose numbers UNWIND,
// list comprehensions and quantifiers walk without building its list.
const ast::ReturnExpr::Call* range_call(const ast::ReturnExpr& expr);

// The arguments of a call, evaluated in order; the first failure stops.
std::expected<std::vector<Value>, QueryError> eval_args(ExprScope& scope, const std::vector<ast::ReturnExpr>& args);

// An expression read as a three-valued boolean.
std::expected<value_cmp::Bool3, QueryError> eval_bool3(ExprScope& scope, const ast::ReturnExpr& expr);

// Three-valued AND and OR: false (true) wins over unknown.
value_cmp::Bool3 and3(value_cmp::Bool3 a, value_cmp::Bool3 b);
value_cmp::Bool3 or3(value_cmp::Bool3 a, value_cmp::Bool3 b);

// Whether a value is the boolean true, computed or stored.
bool is_true(const Value& value) noexcept;

// The property rules both evaluators share, with their texts.
// `var.key` on a variable holding a stored value: null, a temporal
// component, or the type error of a value without properties.
std::expected<Value, QueryError> stored_value_property(const PropertyValue& stored, const ast::PropAccess& access);
QueryError list_property_error(const std::string& var);
QueryError path_property_error(const std::string& var);
// A label test on a variable that holds neither a node nor a relationship;
// `held` is the debug form of what it holds.
QueryError label_test_error(const std::string& var, const std::string& held);

}  // namespace lumora_query::exec
