#pragma once

// Node and relationship ids, and the id counters in `meta`. Each counter
// holds the last id issued (absent: none yet); ids start at 1, 0 is never
// issued, and ids are never reused.

#include <cstdint>
#include <string_view>

namespace lumora_graph {

// Issued from 1 upwards; never reused.
using NodeId = std::uint64_t;
using EdgeId = std::uint64_t;

namespace id {

inline constexpr std::string_view NEXT_NODE_ID = "next_node_id";
inline constexpr std::string_view NEXT_EDGE_ID = "next_edge_id";
// Labels and relationship types share this counter (one id space).
inline constexpr std::string_view NEXT_LABEL_ID = "next_label_id";
inline constexpr std::string_view NEXT_PROP_ID = "next_prop_id";

}  // namespace id
}  // namespace lumora_graph
