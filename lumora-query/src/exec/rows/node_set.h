#pragma once

// NodeIdSet lives with the map it wraps; this header is kept for the fast
// counts and the pipeline until they include node_id_map.h.

#include "exec/rows/node_id_map.h"
