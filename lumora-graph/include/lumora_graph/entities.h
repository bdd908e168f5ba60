#pragma once

// A node and a relationship as reads hand them back: ids, names and
// properties, nothing of the store. Values that hold graph entities include
// this, not the graph store.

#include <string>
#include <vector>

#include "lumora_graph/ids.h"
#include "lumora_graph/property_value.h"

namespace lumora_graph {

// One node read back: label names in record order, properties by name.
struct Node {
  NodeId id = 0;
  std::vector<std::string> labels;
  PropertyMap props;
};

// One relationship read back; `label` is its type name.
struct Edge {
  EdgeId id = 0;
  std::string label;
  NodeId src = 0;
  NodeId dst = 0;
  PropertyMap props;
};

}  // namespace lumora_graph
