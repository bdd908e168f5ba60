#pragma once

// A fixed set of node ids for membership tests in a statement's inner loops:
// a bitmap by id when the ids are dense enough (at most 64 bits per member),
// else the sorted list, searched.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "lumora_graph/ids.h"

namespace lumora_query::exec {

class NodeIdSet {
 public:
  NodeIdSet() = default;
  // REQUIRES: `ascending` is sorted ascending (as label scans yield ids).
  explicit NodeIdSet(std::vector<lumora_graph::NodeId> ascending) {
    const lumora_graph::NodeId last = ascending.empty() ? 0 : ascending.back();
    if (last / 64 < ascending.size()) {
      bits_.assign(static_cast<std::size_t>(last / 64 + 1), 0);
      for (const lumora_graph::NodeId id : ascending) bits_[id / 64] |= std::uint64_t{1} << (id % 64);
    } else {
      sorted_ = std::move(ascending);
    }
  }

  bool contains(lumora_graph::NodeId id) const noexcept {
    if (bits_.empty()) return std::ranges::binary_search(sorted_, id);
    const std::uint64_t word = id / 64;
    return word < bits_.size() && ((bits_[word] >> (id % 64)) & 1U) != 0;
  }

 private:
  std::vector<std::uint64_t> bits_;
  std::vector<lumora_graph::NodeId> sorted_;
};

}  // namespace lumora_query::exec
