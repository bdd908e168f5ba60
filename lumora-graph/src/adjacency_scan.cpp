// One pass over a direction's adjacency table, node by node.

#include <vector>

#include "lumora_graph/graph_store.h"
#include "table_access.h"

namespace lumora_graph {

GraphResult<void> AdjacencyReader::visit_nodes(std::optional<std::uint32_t> type_id,
                                               const NodeRowsVisit& visit) const {
  // The caller keeps the rows: the pages read for them need not stay cached.
  auto rows = detail::storage(table_.iter_once());
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<AdjEntry> held;  // the rows of the node being read
  NodeId node = 0;
  bool going = true;
  const auto hand_over = [&] {
    if (!held.empty()) going = visit(node, held);
    held.clear();
    return going;
  };
  // A leaf's rows at a time, decoded in one loop. The run and the node are
  // read through copies, kept in registers while rows are added to `held`.
  const bool every_type = !type_id;
  const std::uint32_t wanted = type_id.value_or(0);
  auto read = rows->visit_runs_in_place([&](const Run& run) -> std::size_t {
    const Run entries = run;
    NodeId at = node;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto [from, type_of_row, edge] = tarn::ValueTraits<lumora_storage::AdjKey>::from_bytes(entries.key(i));
      if (from != at) [[unlikely]] {
        if (!hand_over()) return i;
        at = node = from;
      }
      if (every_type || type_of_row == wanted) {
        held.push_back(AdjEntry{edge, tarn::ValueTraits<std::uint64_t>::from_bytes(entries.value(i)), type_of_row});
      }
    }
    return entries.size();
  });
  if (!read) return std::unexpected(GraphError(GraphError::TarnStorage{std::move(read.error())}));
  if (going) hand_over();
  return {};
}

}  // namespace lumora_graph
