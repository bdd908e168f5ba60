#pragma once

// The old name of a map with an array below a bound, kept for the fast
// counts until they name NodeIdMap.

#include "exec/rows/node_id_map.h"

namespace lumora_query::exec {

template <class V>
using NodeTally = NodeIdMap<V>;

}  // namespace lumora_query::exec
