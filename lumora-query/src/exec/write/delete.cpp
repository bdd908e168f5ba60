// DELETE and DETACH DELETE. Every relationship the items name is deleted
// before any node, so a node whose relationships are all named can go
// without DETACH. Nodes go in first-seen order, which makes the node named
// by a "has incident edges" failure reproducible. Every deleted
// relationship, detached ones included, has its type recorded in the guard
// so type() still answers for it.

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "exec/write/write_clauses.h"

namespace lumora_query::exec {

using lumora_graph::GraphStore;

namespace {

// The entities one call collects, each once, in first-seen order.
struct Targets {
  std::vector<NodeId> nodes;
  std::unordered_set<NodeId> node_set;
  std::vector<EdgeId> edges;  // bulk form only: deleted together afterwards
  std::unordered_set<EdgeId> edge_set;

  void add_node(NodeId id) {
    if (node_set.insert(id).second) nodes.push_back(id);
  }
  bool first_sight(EdgeId id) { return edge_set.insert(id).second; }
};

// Deletes one relationship now, recording its type first; a relationship
// that is already gone is neither recorded nor counted.
Result<void> record_and_delete_edge(StatementContext& statement, TxnRef txn, EdgeId id, ExecutionGuard& guard) {
  auto edge = GraphStore::get_edge_in_txn(txn.txn(), id);
  if (!edge) return std::unexpected(graph_failure(std::move(edge.error())));
  if (*edge) guard.record_deleted_edge_type(id, (*edge)->label);
  auto removed = GraphStore::delete_edge_in_txn(write_txn_of(txn), id);
  if (!removed) return std::unexpected(graph_failure(std::move(removed.error())));
  if (*removed) ++statement.counters().relationships_deleted;
  return {};
}

QueryError not_deletable_binding() {
  return QueryError::type("DELETE needs a node, relationship, or path, not a scalar/list/map");
}

// A bare variable's binding. `immediate` deletes each new relationship at
// once (item-by-item form); otherwise it is queued for the bulk delete.
Result<void> collect_binding(StatementContext& statement, TxnRef txn, const Row& row, const std::string& var,
                             bool immediate, Targets& targets, ExecutionGuard& guard) {
  const auto it = row.find(var);
  if (it == row.end()) return std::unexpected(QueryError::unbound_variable(var));
  const auto edge = [&](EdgeId id) -> Result<void> {
    if (!targets.first_sight(id)) return {};
    if (immediate) return record_and_delete_edge(statement, txn, id, guard);
    targets.edges.push_back(id);
    return {};
  };
  const Binding& binding = it->second;
  if (const auto* node = binding.get_if<Binding::Node>()) {
    targets.add_node(node->id);
    return {};
  }
  if (const auto* rel = binding.get_if<Binding::Edge>()) return edge(rel->id);
  if (const auto* path = binding.get_if<Binding::Path>()) {
    for (const PathBinding& element : path->elements) {
      if (const auto* rel = std::get_if<PathBinding::Edge>(&element.element)) {
        if (auto ok = edge(rel->id); !ok) return ok;
      }
    }
    for (const PathBinding& element : path->elements) {
      if (const auto* node = std::get_if<PathBinding::Node>(&element.element)) targets.add_node(node->id);
    }
    return {};
  }
  if (binding.is_null()) return {};
  return std::unexpected(not_deletable_binding());
}

// A computed relationship value, deleted at once when new to this call.
Result<void> delete_edge_value(StatementContext& statement, TxnRef txn, const lumora_graph::Edge& edge,
                               Targets& targets, ExecutionGuard& guard) {
  if (!targets.first_sight(edge.id)) return {};
  guard.record_deleted_edge_type(edge.id, edge.label);
  auto removed = GraphStore::delete_edge_in_txn(write_txn_of(txn), edge.id);
  if (!removed) return std::unexpected(graph_failure(std::move(removed.error())));
  if (*removed) ++statement.counters().relationships_deleted;
  return {};
}

// An item that is an expression other than a bare variable.
Result<void> collect_value(StatementParts parts, TxnRef txn, const Row& row, const ast::ReturnExpr& item,
                           Targets& targets, ExecutionGuard& guard) {
  auto value = parts.eval.eval_return_expr(txn, item, row, guard);
  if (!value) return std::unexpected(std::move(value.error()));
  if (const auto* node = value->get_if<lumora_graph::Node>()) {
    targets.add_node(node->id);
    return {};
  }
  if (const auto* edge = value->get_if<lumora_graph::Edge>()) {
    return delete_edge_value(parts.statement, txn, *edge, targets, guard);
  }
  if (const auto* path = value->get_if<Path>()) {
    for (const PathElem& element : *path) {
      if (const auto* edge = std::get_if<lumora_graph::Edge>(&element)) {
        if (auto ok = delete_edge_value(parts.statement, txn, *edge, targets, guard); !ok) return ok;
      }
    }
    for (const PathElem& element : *path) {
      if (const auto* node = std::get_if<lumora_graph::Node>(&element)) targets.add_node(node->id);
    }
    return {};
  }
  if (value->is_null()) return {};
  return std::unexpected(
      QueryError::type(fmt::format("DELETE needs a node, relationship, or path, got {}", value->debug_text())));
}

// Records the types of the relationships a DETACH delete of `node` takes
// with it, read before the store removes them.
Result<void> record_detached_edges(TxnRef txn, NodeId node, ExecutionGuard& guard,
                                   std::unordered_map<std::uint32_t, std::string>& type_names) {
  for (const std::uint8_t direction : {lumora_graph::OUTGOING, lumora_graph::INCOMING}) {
    auto entries = GraphStore::neighbors_in_txn(txn.txn(), node, direction, std::nullopt);
    if (!entries) return std::unexpected(graph_failure(std::move(entries.error())));
    for (const auto& entry : *entries) {
      auto name = type_names.find(entry.type_id);
      if (name == type_names.end()) {
        auto resolved = lumora_graph::labels::resolve_label(txn.txn(), entry.type_id);
        if (!resolved) return std::unexpected(graph_failure(std::move(resolved.error())));
        name = type_names.emplace(entry.type_id, std::move(*resolved)).first;
      }
      guard.record_deleted_edge_type(entry.edge, name->second);
    }
  }
  return {};
}

Result<void> delete_nodes(StatementParts parts, TxnRef txn, const std::vector<NodeId>& nodes, bool detach,
                          ExecutionGuard& guard) {
  std::unordered_map<std::uint32_t, std::string> type_names;
  for (const NodeId id : nodes) {
    if (auto ok = guard.step(); !ok) return ok;
    parts.reads.uncache_node(id);
    if (detach) {
      if (auto ok = record_detached_edges(txn, id, guard, type_names); !ok) return ok;
    }
    auto removed = GraphStore::delete_node_in_txn(write_txn_of(txn), id, detach);
    if (!removed) return std::unexpected(graph_failure(std::move(removed.error())));
    if (!*removed) continue;  // deleted earlier in the statement
    ++parts.statement.counters().nodes_deleted;
    parts.statement.counters().relationships_deleted += **removed;
  }
  return {};
}

}  // namespace

Result<void> delete_targets(StatementParts parts, TxnRef txn, const std::vector<ast::ReturnExpr>& items,
                            const std::vector<Row>& rows, bool detach, ExecutionGuard& guard) {
  if (txn.kind() != TxnKind::Write) write_clause_in_read_transaction();
  const bool bulk = std::ranges::all_of(items, [](const ast::ReturnExpr& e) { return e.is<ast::ReturnExpr::Var>(); });
  Targets targets;
  for (const Row& row : rows) {
    if (auto ok = guard.step(); !ok) return ok;
    for (const ast::ReturnExpr& item : items) {
      auto ok = item.is<ast::ReturnExpr::Var>()
                    ? collect_binding(parts.statement, txn, row, item.as<ast::ReturnExpr::Var>()->name, !bulk,
                                      targets, guard)
                    : collect_value(parts, txn, row, item, targets, guard);
      if (!ok) return ok;
    }
  }
  if (bulk && !targets.edges.empty()) {
    auto removed = GraphStore::delete_edges_in_txn(write_txn_of(txn), targets.edges);
    if (!removed) return std::unexpected(graph_failure(std::move(removed.error())));
    for (auto& [id, type] : *removed) {
      ++parts.statement.counters().relationships_deleted;
      guard.record_deleted_edge_type(id, std::move(type));
    }
  }
  return delete_nodes(parts, txn, targets.nodes, detach, guard);
}

}  // namespace lumora_query::exec
