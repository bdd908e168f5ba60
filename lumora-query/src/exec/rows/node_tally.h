#pragma once

// A value per node id for a walk over a good part of the graph: an array
// indexed by id below a bound the caller sets from the graph's size (ids are
// handed out in order and never reused, so a graph's ids sit low), a NodeMap
// above it. A slot of the array costs no hash and no probe.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "exec/rows/node_map.h"
#include "lumora_graph/ids.h"

namespace lumora_query::exec {

template <class V>
class NodeTally {
 public:
  // `dense_ids`: the ids below it live in the array, which grows to them as
  // they come; it starts `expected` long (the ids a walk is sure to reach),
  // so that a whole-graph walk does not copy it on every doubling.
  explicit NodeTally(lumora_graph::NodeId dense_ids, lumora_graph::NodeId expected = 0)
      : dense_ids_(dense_ids), dense_(static_cast<std::size_t>(std::min(dense_ids, expected))) {}

  // The value of `id`, value-initialised when first asked for. Valid until
  // the next call.
  [[gnu::always_inline]] V& operator[](lumora_graph::NodeId id) {
    if (id < dense_.size()) [[likely]] return dense_[static_cast<std::size_t>(id)];
    return beyond(id);
  }

  // The slot of `id` when the array holds it already (nothing grows), for
  // walks that look a few nodes ahead.
  const V* find_dense(lumora_graph::NodeId id) const noexcept {
    return id < dense_.size() ? &dense_[static_cast<std::size_t>(id)] : nullptr;
  }
  // Asks the processor to fetch the slot of `id` for a write soon; only a hint.
  void prefetch(lumora_graph::NodeId id) const noexcept {
    if (id < dense_.size()) __builtin_prefetch(&dense_[static_cast<std::size_t>(id)], 1);
  }

 private:
  // Doubling, so that a walk does not pay one resize per new id.
  [[gnu::noinline]] V& beyond(lumora_graph::NodeId id) {
    if (id >= dense_ids_) return *sparse_.emplace(id, V{}).first;
    const auto grown = std::max<lumora_graph::NodeId>(id + 1, dense_.size() * 2);
    dense_.resize(static_cast<std::size_t>(std::min(dense_ids_, grown)));
    return dense_[static_cast<std::size_t>(id)];
  }

  lumora_graph::NodeId dense_ids_;
  std::vector<V> dense_;
  NodeMap<V> sparse_;
};

}  // namespace lumora_query::exec
