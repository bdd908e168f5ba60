/*
 * Answers a one-hop count from the graph's stored totals, without reading adjacency. The
 * relationship total equals the path count only if no start condition or label can drop a
 * relationship, so each label must be on every node. Otherwise it returns nullopt and the caller
 * walks.
 */
#include "exec/count/count_shape.h"

namespace lumora_query::exec::counting {

using lumora_graph::GraphStore;

Result<std::optional<StoredPaths>> stored_paths(NodeReads& node_reads, TxnRef txn, const Shape& shape) {
  if (shape.stages.size() != 1 || !shape.root_conjuncts.empty()) return std::nullopt;
  const Stage& stage = shape.stages.front();
  std::vector<const std::string*> labels;
  if (const auto* scan = shape.root->as<ir::NodeByLabelScan>()) {
    labels.push_back(&scan->label);
  } else if (!shape.root->is<ir::AllNodesScan>()) {
    return std::nullopt;
  }
  for (const auto& label : stage.labels) labels.push_back(&label);
  for (const std::string* label : labels) {
    auto everywhere = node_reads.label_on_every_node(txn, *label);
    if (!everywhere) return std::unexpected(std::move(everywhere.error()));
    // With a label on 9 of 10 nodes, the total could include relationships at the tenth, which the
    // pattern excludes.
    if (!*everywhere) return std::nullopt;
  }
  auto nodes = GraphStore::node_count_in_txn(txn.txn());
  if (!nodes) return std::unexpected(graph_failure(std::move(nodes.error())));
  auto paths = stage.type ? GraphStore::rel_type_count_in_txn(txn.txn(), *stage.type)
                          : GraphStore::edge_count_in_txn(txn.txn());
  if (!paths) return std::unexpected(graph_failure(std::move(paths.error())));
  return StoredPaths{*nodes, *paths};
}

}  // namespace lumora_query::exec::counting
