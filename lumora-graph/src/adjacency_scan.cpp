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
  auto read = rows->visit_in_place([&](tarn::ByteSpan key, tarn::ByteSpan value) {
    const auto [from, type_of_row, edge] = tarn::ValueTraits<lumora_storage::AdjKey>::from_bytes(key);
    if (from != node && !hand_over()) return false;
    node = from;
    if (!type_id || type_of_row == *type_id) {
      held.push_back(AdjEntry{edge, tarn::ValueTraits<std::uint64_t>::from_bytes(value), type_of_row});
    }
    return true;
  });
  if (!read) return std::unexpected(GraphError(GraphError::TarnStorage{std::move(read.error())}));
  if (going) hand_over();
  return {};
}

}  // namespace lumora_graph
