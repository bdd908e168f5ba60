/*
 * Produces the node ids a count walks from, in two steps that keep the order of the ids.
 * start_nodes takes them straight from the store for a plain scan or a literal index seek, and
 * otherwise runs the root as a plan. filter_starts then drops those that fail the filters above
 * the root, either by comparing stored properties directly or by evaluating each conjunct on a
 * one-variable row.
 */
#include <limits>
#include <utility>

#include "exec/count/count_shape.h"
#include "exec/read/scans.h"

namespace lumora_query::exec::counting {

using lumora_graph::GraphStore;

Result<std::vector<NodeId>> start_nodes(ExecutorCore& core, TxnRef txn, const Shape& shape, ExecutionGuard& guard) {
  const std::string& source = shape.stages.front().src;
  constexpr auto all = std::numeric_limits<std::size_t>::max();
  const auto listed = [](lumora_graph::GraphResult<std::vector<NodeId>> ids) -> Result<std::vector<NodeId>> {
    if (!ids) return std::unexpected(graph_failure(std::move(ids.error())));
    return std::move(*ids);
  };
  // Each shortcut needs the root to bind the first stage's source; a scan of another variable
  // falls through to running the plan.
  if (const auto* scan = shape.root->as<ir::AllNodesScan>(); scan != nullptr && scan->var == source) {
    return listed(GraphStore::all_node_ids_limited_in_txn(txn.txn(), std::nullopt, all));
  }
  if (const auto* scan = shape.root->as<ir::NodeByLabelScan>(); scan != nullptr && scan->var == source) {
    return listed(GraphStore::all_node_ids_limited_in_txn(txn.txn(), scan->label, all));
  }
  if (const auto* seek = shape.root->as<ir::IndexSeek>(); seek != nullptr && seek->var == source) {
    if (const auto* value = std::get_if<PropertyValue>(&seek->value)) {
      // `=` on a number also finds the exactly equal number of the other type.
      std::vector<NodeId> ids;
      auto index = core.nodes().index_ids_for(txn, seek->label, seek->prop);
      if (!index) return std::unexpected(std::move(index.error()));
      if (!*index) return ids;  // a name not in the catalog: no node has it
      std::vector<PropertyValue> keys{*value};
      keys.insert(keys.end(), seek->extra_keys.begin(), seek->extra_keys.end());
      if (auto found = seek_index_keys(core.nodes(), txn, **index, keys, std::nullopt, seek->in_list, ids); !found) {
        return std::unexpected(std::move(found.error()));
      }
      return ids;
    }
  }
  // A range seek or a seek on a computed value runs as a plan.
  auto rows = core.eval_plan(txn, *shape.root, Row{}, guard);
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<NodeId> ids;
  // Ids are taken row by row without removing duplicates: a node bound in two rows is listed as a
  // start twice.
  for (const Row& row : *rows) {
    const auto it = row.find(source);
    const auto* node = it == row.end() ? nullptr : it->second.get_if<Binding::Node>();
    lumora_base::ensure(node != nullptr, "the start nodes' scan binds the start node");
    ids.push_back(node->id);
  }
  return ids;
}

Result<std::vector<NodeId>> filter_starts(NodeReads& nodes, ExprEval& eval, TxnRef txn, const Shape& shape,
                                          std::vector<NodeId> starts, ExecutionGuard& guard) {
  if (shape.root_conjuncts.empty()) return starts;
  std::vector<NodeId> kept;
  if (simple_root_filters(shape)) {
    // Property ids, resolved once and parallel to root_conjuncts; an empty entry is a name without
    // an id, whose value then counts as absent on every node.
    std::vector<std::optional<std::uint32_t>> ids;
    for (const auto& conjunct : shape.root_conjuncts) {
      auto id = nodes.prop_id_for(txn, conjunct.as<ast::Expr::Compare>()->lhs.prop);
      if (!id) return std::unexpected(std::move(id.error()));
      ids.push_back(*id);
    }
    auto reader = GraphStore::node_prop_reader(txn.txn());
    if (!reader) return std::unexpected(graph_failure(std::move(reader.error())));
    for (const NodeId node : starts) {
      if (auto ok = guard.step(); !ok) return std::unexpected(std::move(ok.error()));
      bool pass = true;
      for (std::size_t i = 0; i < ids.size() && pass; ++i) {
        const auto* compare = shape.root_conjuncts[i].as<ast::Expr::Compare>();
        std::optional<PropertyValue> stored;
        if (ids[i]) {
          auto read = (*reader)(node, *ids[i]);
          if (!read) return std::unexpected(graph_failure(std::move(read.error())));
          if (*read) stored = std::move(**read);
        }
        // An absent property is passed as a null pointer, and a comparison without a definite
        // answer rejects the node, as a filter keeps only what is true.
        pass = value_cmp::compare(stored ? &*stored : nullptr, compare->op, compare->rhs).value_or(false);
      }
      if (pass) kept.push_back(node);
    }
    return kept;
  }
  for (const NodeId node : starts) {
    if (auto ok = guard.step(); !ok) return std::unexpected(std::move(ok.error()));
    const Row row{{shape.stages.front().src, Binding{Binding::Node{node}}}};
    bool pass = true;
    for (const auto& conjunct : shape.root_conjuncts) {
      // Evaluation goes on after a conjunct has failed, so an error in a later one still ends the
      // query; the direct path above stops at the first failure.
      auto truth = eval.eval_expr(txn, conjunct, row, guard);
      if (!truth) return std::unexpected(std::move(truth.error()));
      // Only a definite true keeps the node; an unknown result drops it as false does.
      pass = pass && *truth == Bool3(true);
    }
    if (pass) kept.push_back(node);
  }
  return kept;
}

}  // namespace lumora_query::exec::counting
