#pragma once

// The old name of the set of distinct nodes a statement met, kept for the
// fast counts and the pipeline until they name NodeIdSet: the ids below
// kDenseIds in the bitmap.

#include "exec/rows/node_id_map.h"

namespace lumora_query::exec {

class SeenNodes : public NodeIdSet {
 public:
  static constexpr lumora_graph::NodeId kDenseIds = kDenseNodeIds;
  SeenNodes() : NodeIdSet(kDenseIds) {}
};

}  // namespace lumora_query::exec
