#include "plan/graph_statistics.h"

#include <algorithm>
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

Planned<std::uint64_t> GraphStatistics::node_count() {
  if (!nodes_) {
    auto count = lift(GraphStore::node_count_in_txn(txn_));
    if (!count) return count;
    nodes_ = *count;
  }
  return *nodes_;
}

Planned<std::uint64_t> GraphStatistics::edge_count() {
  if (!edges_) {
    auto count = lift(GraphStore::edge_count_in_txn(txn_));
    if (!count) return count;
    edges_ = *count;
  }
  return *edges_;
}

Planned<std::uint64_t> GraphStatistics::label_count(std::string_view label) {
  if (const auto it = labels_.find(label); it != labels_.end()) return it->second;
  auto count = lift(GraphStore::label_count_in_txn(txn_, label));
  if (count) labels_.emplace(std::string(label), *count);
  return count;
}

Planned<std::uint64_t> GraphStatistics::rel_type_count(std::string_view type) {
  if (const auto it = types_.find(type); it != types_.end()) return it->second;
  auto count = lift(GraphStore::rel_type_count_in_txn(txn_, type));
  if (count) types_.emplace(std::string(type), *count);
  return count;
}

Planned<bool> GraphStatistics::has_index(std::string_view label, std::string_view prop) {
  auto key = std::pair{std::string(label), std::string(prop)};
  if (const auto it = indexed_.find(key); it != indexed_.end()) return it->second;
  auto def = GraphStore::index_def_in_txn(txn_, label, prop);
  if (!def) return std::unexpected(QueryError::graph(std::move(def.error())));
  indexed_.emplace(std::move(key), def->has_value());
  return def->has_value();
}

Planned<std::uint64_t> GraphStatistics::index_match_count(std::string_view label, std::string_view prop,
                                                          std::span<const lumora_graph::PropertyValue> keys) {
  // Variant-exact equality: equal keys are the same index entries.
  const auto same = [&](const IndexCount& known) {
    return known.label == label && known.prop == prop && std::ranges::equal(known.keys, keys);
  };
  if (const auto it = std::ranges::find_if(index_counts_, same); it != index_counts_.end()) return it->count;
  std::uint64_t total = 0;
  for (const auto& key : keys) {
    auto count = GraphStore::index_match_count_in_txn(txn_, label, prop, key);
    if (!count) return std::unexpected(QueryError::graph(std::move(count.error())));
    if (__builtin_add_overflow(total, *count, &total)) total = std::numeric_limits<std::uint64_t>::max();
  }
  index_counts_.push_back(
      IndexCount{std::string(label), std::string(prop), std::vector(keys.begin(), keys.end()), total});
  return total;
}

}  // namespace lumora_query::planner
