#pragma once

// The old name of a map with every id hashed, kept for the fast counts and
// the pipeline until they name NodeIdMap.

#include "exec/rows/node_id_map.h"

namespace lumora_query::exec {

template <class V>
using NodeMap = NodeIdMap<V>;

}  // namespace lumora_query::exec
