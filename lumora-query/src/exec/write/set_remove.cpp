// SET and REMOVE items. Each store operation issued counts once, whether or
// not it changed anything; an operation on an entity that an earlier clause
// of the statement deleted is the deleted-entity error, never a silent count.
// A node's cache entry is dropped before the node changes.

#include <set>

#include <fmt/format.h>

#include "exec/write/write_clauses.h"
#include "lumora_graph/records.h"

namespace lumora_query::exec {

using lumora_graph::GraphStore;

namespace {

// What an item acts on: a node, a relationship, or nothing (a null binding).
struct Target {
  enum class Kind : std::uint8_t { None, Node, Edge } kind = Kind::None;
  std::uint64_t id = 0;
};

enum class Verb : std::uint8_t { Set, Remove };

const char* verb_name(Verb verb) { return verb == Verb::Set ? "SET" : "REMOVE"; }

const Binding* find_binding(const Row& row, const std::string& var) {
  const auto it = row.find(var);
  return it == row.end() ? nullptr : &it->second;
}

// The target of a property or map item: a node or relationship binding.
Result<Target> property_target(const Row& row, const std::string& var, Verb verb) {
  const Binding* binding = find_binding(row, var);
  if (binding == nullptr) return std::unexpected(QueryError::unbound_variable(var));
  if (binding->is_null()) return Target{};
  if (const auto* node = binding->get_if<Binding::Node>()) return Target{Target::Kind::Node, node->id};
  if (const auto* edge = binding->get_if<Binding::Edge>()) return Target{Target::Kind::Edge, edge->id};
  return std::unexpected(QueryError::unbound_variable(fmt::format(
      "'{}' is a WITH-projected scalar, not a node/edge — {} needs a graph binding", var, verb_name(verb))));
}

// The target of a label item: a node binding only.
Result<Target> label_target(const Row& row, const std::string& var, Verb verb) {
  const Binding* binding = find_binding(row, var);
  if (binding == nullptr) return std::unexpected(QueryError::unbound_variable(var));
  if (binding->is_null()) return Target{};
  if (const auto* node = binding->get_if<Binding::Node>()) return Target{Target::Kind::Node, node->id};
  return std::unexpected(QueryError::unbound_variable(
      verb == Verb::Set ? fmt::format("'{}' isn't a node — SET can only add labels to a node", var)
                        : fmt::format("'{}' isn't a node — REMOVE can only remove labels from a node", var)));
}

// A store write's outcome: false means the entity is gone.
Result<void> applied(lumora_graph::GraphResult<bool> done) {
  if (!done) return std::unexpected(graph_failure(std::move(done.error())));
  if (!*done) return std::unexpected(deleted_entity_error());
  return {};
}

Result<void> remove_prop(StatementContext& statement, TxnRef txn, Target target, std::string_view key) {
  auto* memo = statement.catalog_memo();
  auto done = target.kind == Target::Kind::Node ? GraphStore::remove_node_prop_in_txn(write_txn_of(txn), target.id, key, memo)
                                                : GraphStore::remove_edge_prop_in_txn(write_txn_of(txn), target.id, key, memo);
  if (auto ok = applied(std::move(done)); !ok) return ok;
  ++statement.counters().properties_set;
  return {};
}

Result<void> set_prop(StatementContext& statement, TxnRef txn, Target target, std::string_view key,
                     PropertyValue value) {
  auto* memo = statement.catalog_memo();
  auto done = target.kind == Target::Kind::Node
                  ? GraphStore::set_node_prop_in_txn(write_txn_of(txn), target.id, key, std::move(value), memo)
                  : GraphStore::set_edge_prop_in_txn(write_txn_of(txn), target.id, key, std::move(value), memo);
  if (auto ok = applied(std::move(done)); !ok) return ok;
  ++statement.counters().properties_set;
  return {};
}

void forget_node(ReadCaches& reads, Target target) {
  if (target.kind == Target::Kind::Node) reads.uncache_node(target.id);
}

// What a property write stores: none for null (a removal), else the stored
// form. `map_item` picks the wording of the refusal (map items name lists as
// storable).
Result<std::optional<PropertyValue>> storable(const std::string& key, const Value& value, bool map_item) {
  if (value.is_null()) return std::nullopt;
  auto stored = value_to_storable_property(value);
  if (!stored) {
    return std::unexpected(QueryError::type(
        map_item ? fmt::format("property '{}' can't be stored -- Lumora's node/edge properties are limited to "
                               "null/bool/int/float/string/date/duration/list; a map/node/edge/path value (got {}) "
                               "isn't storable",
                               key, value.debug_text())
                 : fmt::format("property '{}' can't be stored -- Lumora's node/edge properties are limited to "
                               "null/bool/int/float/string/date/duration; a list/map/node/edge/path value (got {}) "
                               "isn't storable",
                               key, value.debug_text())));
  }
  return std::move(*stored);
}

// One property write: null removes, anything else must be storable.
Result<void> write_prop(StatementContext& statement, TxnRef txn, Target target, const std::string& key,
                       const Value& value) {
  auto stored = storable(key, value, false);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return remove_prop(statement, txn, target, key);
  return set_prop(statement, txn, target, key, std::move(**stored));
}

// Several property changes of one target in one store write, each counted.
Result<void> change_props(StatementContext& statement, TxnRef txn, Target target,
                         std::vector<lumora_graph::PropertyChange> changes) {
  if (changes.empty()) return {};
  const std::size_t count = changes.size();
  auto* memo = statement.catalog_memo();
  auto done = target.kind == Target::Kind::Node
                  ? GraphStore::change_node_props_in_txn(write_txn_of(txn), target.id, std::move(changes), memo)
                  : GraphStore::change_edge_props_in_txn(write_txn_of(txn), target.id, std::move(changes), memo);
  if (auto ok = applied(std::move(done)); !ok) return ok;
  statement.counters().properties_set += count;
  return {};
}

Result<void> set_property(StatementParts parts, TxnRef txn, const Row& row, const ast::SetItem::Prop& item,
                          ExecutionGuard& guard) {
  auto target = property_target(row, item.target.var, Verb::Set);
  if (!target) return std::unexpected(std::move(target.error()));
  if (target->kind == Target::Kind::None) return {};  // tested before the value is evaluated
  auto value = parts.eval.eval_return_expr(txn, item.value, row, guard);
  if (!value) return std::unexpected(std::move(value.error()));
  forget_node(parts.reads, *target);
  return write_prop(parts.statement, txn, *target, item.target.prop, *value);
}

// SET v:L1:L2 adds, REMOVE v:L1:L2 removes, each label in order.
Result<void> write_labels(StatementContext& statement, ReadCaches& reads, TxnRef txn, const Row& row,
                          const std::string& var, const std::vector<std::string>& labels, Verb verb) {
  auto target = label_target(row, var, verb);
  if (!target) return std::unexpected(std::move(target.error()));
  if (target->kind == Target::Kind::None) return {};
  reads.uncache_node(target->id);
  auto* memo = statement.catalog_memo();
  for (const auto& label : labels) {
    auto done = verb == Verb::Set ? GraphStore::add_node_label_in_txn(write_txn_of(txn), target->id, label, memo)
                                  : GraphStore::remove_node_label_in_txn(write_txn_of(txn), target->id, label, memo);
    if (auto ok = applied(std::move(done)); !ok) return ok;
    ++(verb == Verb::Set ? statement.counters().labels_added : statement.counters().labels_removed);
  }
  return {};
}

// The entries a SET map item writes, by ascending name; none when the value
// supplies no map.
std::optional<ValueMap> map_entries(const Value& value) {
  const auto lift_props = [](const lumora_graph::PropertyMap& props) {
    ValueMap out;
    for (const auto& [name, stored] : props) out.emplace(name, Value(stored));
    return out;
  };
  if (const auto* node = value.get_if<lumora_graph::Node>()) return lift_props(node->props);
  if (const auto* edge = value.get_if<lumora_graph::Edge>()) return lift_props(edge->props);
  if (const auto* map = value.get_if<ValueMap>()) return *map;
  return std::nullopt;
}

// The names of the target's current properties, by ascending name; none
// when the target no longer exists.
Result<std::optional<std::vector<std::string>>> current_prop_names(TxnRef txn, Target target) {
  std::vector<std::string> names;
  const auto collect = [&names](const lumora_graph::PropertyMap& props) {
    for (const auto& entry : props) names.push_back(entry.first);
  };
  if (target.kind == Target::Kind::Node) {
    auto node = GraphStore::get_node_in_txn(txn.txn(), target.id);
    if (!node) return std::unexpected(graph_failure(std::move(node.error())));
    if (!*node) return std::nullopt;
    collect((*node)->props);
  } else {
    auto edge = GraphStore::get_edge_in_txn(txn.txn(), target.id);
    if (!edge) return std::unexpected(graph_failure(std::move(edge.error())));
    if (!*edge) return std::nullopt;
    collect((*edge)->props);
  }
  return names;
}

Result<void> set_map(StatementParts parts, TxnRef txn, const Row& row, const ast::SetItem::MapAssign& item,
                     ExecutionGuard& guard) {
  auto target = property_target(row, item.var, Verb::Set);
  if (!target) return std::unexpected(std::move(target.error()));
  if (target->kind == Target::Kind::None) return {};
  forget_node(parts.reads, *target);
  auto value = parts.eval.eval_return_expr(txn, item.value, row, guard);
  if (!value) return std::unexpected(std::move(value.error()));
  auto entries = map_entries(*value);
  if (!entries) {
    return std::unexpected(QueryError::type(fmt::format("SET {} = ...{} needs a map, node, or relationship, got {}",
                                                        item.var, item.merge ? " (+=)" : "", value->debug_text())));
  }
  // The removals (SET =) and the entries go to the store as one write, each
  // still counted as its own change. An entry that can't be stored fails
  // after the changes before it, as if each had been written on its own.
  auto current = current_prop_names(txn, *target);
  if (!current) return std::unexpected(std::move(current.error()));
  // A target deleted earlier fails at its first change: at once for SET =,
  // which removes first; for SET += after the first entry is checked.
  if (!*current && !item.merge) return std::unexpected(deleted_entity_error());
  std::vector<lumora_graph::PropertyChange> changes;
  std::set<std::string, std::less<>> kept;  // the names the target will have
  if (*current && item.merge) kept.insert((*current)->begin(), (*current)->end());
  if (*current && !item.merge) {
    for (auto& name : **current) changes.emplace_back(std::move(name), std::nullopt);
  }
  for (const auto& [name, entry] : *entries) {
    auto stored = storable(name, entry, true);
    if (!stored) {
      if (auto ok = change_props(parts.statement, txn, *target, std::move(changes)); !ok) return ok;
      return std::unexpected(std::move(stored.error()));
    }
    if (*stored) {
      kept.insert(name);
    } else {
      kept.erase(name);
    }
    changes.emplace_back(name, std::move(*stored));
  }
  if (kept.size() > lumora_graph::encode::MAX_PROPS) return std::unexpected(too_many_properties(kept.size()));
  return change_props(parts.statement, txn, *target, std::move(changes));
}

}  // namespace

Result<void> apply_set_item(StatementParts parts, TxnRef txn, const Row& row, const ast::SetItem& item,
                            ExecutionGuard& guard) {
  if (txn.kind() != TxnKind::Write) write_clause_in_read_transaction();
  if (const auto* prop = item.as<ast::SetItem::Prop>()) return set_property(parts, txn, row, *prop, guard);
  if (const auto* labels = item.as<ast::SetItem::Labels>()) {
    return write_labels(parts.statement, parts.reads, txn, row, labels->var, labels->labels, Verb::Set);
  }
  return set_map(parts, txn, row, std::get<ast::SetItem::MapAssign>(item.node), guard);
}

Result<void> apply_remove_item(StatementContext& statement, ReadCaches& reads, TxnRef txn, const Row& row,
                               const ast::RemoveItem& item) {
  if (txn.kind() != TxnKind::Write) write_clause_in_read_transaction();
  if (const auto* prop = item.as<ast::RemoveItem::Prop>()) {
    auto target = property_target(row, prop->target.var, Verb::Remove);
    if (!target) return std::unexpected(std::move(target.error()));
    if (target->kind == Target::Kind::None) return {};
    forget_node(reads, *target);
    return remove_prop(statement, txn, *target, prop->target.prop);
  }
  const auto& labels = std::get<ast::RemoveItem::Labels>(item.node);
  return write_labels(statement, reads, txn, row, labels.var, labels.labels, Verb::Remove);
}

}  // namespace lumora_query::exec
