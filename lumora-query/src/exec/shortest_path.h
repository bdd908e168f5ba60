#pragma once

// shortestPath((a)-[*min..max]-(b)): a breadth-first search between two
// nodes that earlier clauses bound, for the shortest relationship-unique
// path whose length lies in the hop range.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exec/executor_core.h"

namespace lumora_query::exec {

// What the search walks: the relationship pattern's direction, types and hop range.
struct TrailSearch {
  ast::RelDirection direction = ast::RelDirection::Either;
  std::vector<std::string> types;
  std::uint32_t min_hops = 1;
  std::optional<std::uint32_t> max_hops;  // none: bounded by the graph alone
};

// The shortest trail from `start` to `end` (start node, then relationship
// and node pairs), none when no trail of an admitted length exists. Among
// several, the first found: shortest prefixes in creation order, then
// adjacency order. Every adjacency entry examined counts one expansion.
Result<std::optional<std::vector<PathBinding>>> shortest_trail(TxnRef txn, NodeId start, NodeId end,
                                                               const TrailSearch& search, ExecutionGuard& guard);

// A shortestPath MATCH part over the working rows: each row gets the path
// variable (when the part names one) bound to its shortest path. A row
// without a path is dropped, or kept with the variable null when the part is
// OPTIONAL. The part's WHERE is the caller's.
Result<std::vector<Row>> eval_shortest_path_part(TxnRef txn, const ast::QueryPart& part, std::vector<Row> rows,
                                                 ExecutionGuard& guard);

}  // namespace lumora_query::exec
