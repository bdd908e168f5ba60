/*
 * Answers the questions the shared expression evaluator asks about names, properties, labels and
 * functions from a map of output name to value. eval_projected_expr takes one meter step, wraps
 * the caller's row in a scope and passes it to eval_expr. Lookups go through the scope's find,
 * where a missing name is an error while a name holding null is an ordinary value. Element scopes
 * made by with_element carry their own extended row but share the statement, the node reads and
 * the transaction.
 */
#include "exec/project/projected_eval.h"

#include <algorithm>

#include "exec/expr/expr_rules.h"
#include "lumora_base/ascii.h"
#include "values/scalar_fns.h"

namespace lumora_query::exec {
namespace {

using E = ast::ReturnExpr;

Value bool_value(bool b) { return Value(Literal{Literal::Bool{b}}); }

class ProjectedScope final : public ExprScope {
 public:
  // Borrows `row` without copying it, so the row must outlive the scope.
  ProjectedScope(StatementContext& statement, NodeReads& nodes, TxnRef txn, const ProjectedRow& row)
      : ExprScope(statement.meter()), statement_(statement), nodes_(nodes), txn_(txn), row_(&row) {}
  // Tag that selects the constructor taking its row by value, which keeps an element scope valid
  // without help from its caller.
  struct Owned {};
  ProjectedScope(Owned, StatementContext& statement, NodeReads& nodes, TxnRef txn, ProjectedRow row)
      : ExprScope(statement.meter()),
        statement_(statement),
        nodes_(nodes),
        txn_(txn),
        owned_(std::move(row)),
        row_(&*owned_) {}

  Result<Value> variable(const std::string& name) override {
    const Value* value = find(name);
    if (value == nullptr) return std::unexpected(QueryError::unbound_variable(name));
    return *value;
  }

  // The same rules as over a working row, by what the variable holds.
  Result<Value> property(const ast::PropAccess& access) override {
    const Value* value = find(access.var);
    if (value == nullptr) return std::unexpected(QueryError::unbound_variable(access.var));
    switch (value->kind()) {
      case Value::Kind::Null: return Value();
      case Value::Kind::Property: return stored_value_property(*value->stored(), access);
      case Value::Kind::Literal:
        // A literal is first turned into its stored form, so both kinds follow one set of property
        // rules.
        return stored_value_property(value_to_property_value(*value), access);
      case Value::Kind::List: return std::unexpected(list_property_error(access.var));
      case Value::Kind::Path: return std::unexpected(path_property_error(access.var));
      case Value::Kind::Map: {
        const auto& entries = *value->get_if<ValueMap>();
        const auto entry = entries.find(access.prop);
        return entry == entries.end() ? Value() : entry->second;
      }
      case Value::Kind::Node: return entity_property(value->get_if<lumora_graph::Node>()->props, access.prop);
      case Value::Kind::Edge: return entity_property(value->get_if<lumora_graph::Edge>()->props, access.prop);
    }
    lumora_base::unreachable();
  }

  Result<Value> function_call(const E::Call& call) override {
    // Arguments are evaluated before the name is examined, so a failing argument is reported ahead
    // of any complaint about the function.
    auto args = eval_args(*this, call.args);
    if (!args) return std::unexpected(std::move(args.error()));
    const std::string name = lumora_base::ascii_lower(call.name);
    if (name == "startnode" || name == "endnode") {
      // Only the first argument is passed on; a call with none passes a null pointer.
      return nodes_.start_or_end_node(txn_, name, args->empty() ? nullptr : &args->front());
    }
    return scalar_fns::call_builtin(call.name, *args, statement_.clock(), &statement_.meter());
  }

  Result<Value> label_test(const E::HasLabel& test) override {
    const Value* value = find(test.var);
    if (value == nullptr) return std::unexpected(QueryError::unbound_variable(test.var));
    if (const auto* node = value->get_if<lumora_graph::Node>()) {
      // Every listed label must be present: a node with labels A and B passes a test for A and B,
      // but not one for A and C.
      return bool_value(std::ranges::all_of(test.labels, [node](const std::string& label) {
        return std::ranges::find(node->labels, label) != node->labels.end();
      }));
    }
    if (const auto* edge = value->get_if<lumora_graph::Edge>()) {
      // An edge has a single label, so a test naming two different labels is false for it.
      return bool_value(
          std::ranges::all_of(test.labels, [edge](const std::string& label) { return label == edge->label; }));
    }
    // A null variable makes the test null, not false.
    if (value->is_null()) return Value();
    return std::unexpected(label_test_error(test.var, debug_text(value_to_binding_restore(*value))));
  }

  Result<Value> pattern_comprehension(const E::PatternComprehension&) override {
    return std::unexpected(QueryError::semantic(
        "a pattern comprehension can only be used in RETURN/WITH position, or as an ORDER BY key that repeats one "
        "of their items verbatim"));
  }

  std::unique_ptr<ExprScope> with_element(const std::string& name, const Value& element) override {
    // The row is copied whole so that an element may hide an outer variable of the same name
    // without changing this scope's row.
    ProjectedRow copy = *row_;
    // As over a working row, where the element passes through a binding: a
    // literal element reads back as a stored value.
    if (element.is<Literal>()) {
      copy.insert_or_assign(name, property_value_to_value(value_to_property_value(element)));
    } else {
      copy.insert_or_assign(name, element);
    }
    return std::make_unique<ProjectedScope>(Owned{}, statement_, nodes_, txn_, std::move(copy));
  }

  std::uint64_t element_weight() override {
    if (!weight_) {
      // The base of 1 gives even an empty row a weight; values weighing 3 and 0 make 4.
      weight_ = 1;
      for (const auto& [name, value] : *row_) *weight_ += copy_weight(value);
    }
    return *weight_;
  }

 private:
  // Null means the name is unbound; otherwise the pointer leads into the row and lasts no longer
  // than its entry.
  const Value* find(const std::string& name) const {
    const auto it = row_->find(name);
    return it == row_->end() ? nullptr : &it->second;
  }

  static Value entity_property(const lumora_graph::PropertyMap& props, const std::string& key) {
    const auto it = props.find(key);
    if (it == props.end()) return Value();
    return property_value_to_value(it->second);
  }

  StatementContext& statement_;  // the meter and the clock
  NodeReads& nodes_;             // startNode() and endNode()
  TxnRef txn_;
  // Must stay declared before row_: members are initialised in declaration order, and the owning
  // constructor points row_ into this value.
  std::optional<ProjectedRow> owned_;
  const ProjectedRow* row_;
  std::optional<std::uint64_t> weight_;  // of *row_, once asked
};

}  // namespace

Result<Value> eval_projected_expr(StatementContext& statement, NodeReads& nodes, TxnRef txn,
                                  const ast::ReturnExpr& expr, const ProjectedRow& row) {
  if (auto go_on = statement.meter().step(); !go_on) return std::unexpected(std::move(go_on.error()));
  ProjectedScope scope(statement, nodes, txn, row);
  return eval_expr(scope, expr);
}

}  // namespace lumora_query::exec
