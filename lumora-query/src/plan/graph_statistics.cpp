#include "plan/graph_statistics.h"

#include <limits>

namespace lumora_query::planner {
namespace {

using lumora_graph::GraphStore;

template <class T>
Planned<T> lift(lumora_graph::GraphResult<T> result) {
  if (!result) return std::unexpected(QueryError::graph(std::move(result.error())));
  return std::move(*result);
}

}  // namespace

Planned<std::uint64_t> GraphStatistics::node_count() { return lift(GraphStore::node_count_in_txn(txn_)); }

Planned<std::uint64_t> GraphStatistics::edge_count() { return lift(GraphStore::edge_count_in_txn(txn_)); }

Planned<std::uint64_t> GraphStatistics::label_count(std::string_view label) {
  return lift(GraphStore::label_count_in_txn(txn_, label));
}

Planned<std::uint64_t> GraphStatistics::rel_type_count(std::string_view type) {
  return lift(GraphStore::rel_type_count_in_txn(txn_, type));
}

Planned<bool> GraphStatistics::has_index(std::string_view label, std::string_view prop) {
  auto def = GraphStore::index_def_in_txn(txn_, label, prop);
  if (!def) return std::unexpected(QueryError::graph(std::move(def.error())));
  return def->has_value();
}

Planned<std::uint64_t> GraphStatistics::index_match_count(std::string_view label, std::string_view prop,
                                                          std::span<const lumora_graph::PropertyValue> keys) {
  std::uint64_t total = 0;
  for (const auto& key : keys) {
    auto count = GraphStore::index_match_count_in_txn(txn_, label, prop, key);
    if (!count) return std::unexpected(QueryError::graph(std::move(count.error())));
    if (__builtin_add_overflow(total, *count, &total)) total = std::numeric_limits<std::uint64_t>::max();
  }
  return total;
}

}  // namespace lumora_query::planner
