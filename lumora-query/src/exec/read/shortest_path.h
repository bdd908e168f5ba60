#pragma once

// shortestPath((a)-[*min..max]-(b)): the shortest relationship-unique path
// between two nodes that earlier clauses bound, whose length lies in the hop
// range, searched from both ends at once.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exec/run/executor_core.h"
#include "exec/rows/node_id_map.h"
#include "exec/read/pattern_adjacency.h"

namespace lumora_query::exec {

// What the search walks: the relationship pattern's direction, types and hop range.
struct TrailSearch {
  ast::RelDirection direction = ast::RelDirection::Either;
  std::vector<std::string> types;
  std::uint32_t min_hops = 1;
  std::optional<std::uint32_t> max_hops;  // none: bounded by the graph alone
};

// Shortest trails of one pattern. The adjacency stays open and the search's
// maps keep their storage from one call to the next, so a part answers all
// its rows with one set-up. Every adjacency entry examined counts one
// expansion. REQUIRES: as PatternAdjacency; the guard outlives it.
class ShortestTrails {
 public:
  static Result<ShortestTrails> open(TxnRef txn, TrailSearch search, ExecutionGuard& guard);

  // The shortest trail from `start` to `end` (start node, then relationship
  // and node pairs), none when no trail of an admitted length exists. Among
  // several, the first in adjacency order: the one whose first step comes
  // first in its node's adjacency, then its second step, and so on (the path
  // a breadth-first search from `start` alone would find first).
  Result<std::optional<std::vector<PathBinding>>> find(NodeId start, NodeId end);

 private:
  // Where a relationship falls in the along() list of the node it leaves.
  struct StepOrder {
    std::uint32_t rank;
    std::uint32_t type;
    EdgeId edge;
    friend auto operator<=>(const StepOrder&, const StepOrder&) = default;
  };
  // A node the forward side reached: its distance from `from` and the step
  // that first reached it (breadth-first order: the first path there).
  struct ForwardMark {
    std::uint32_t distance;
    NodeId parent;
    EdgeId edge;
  };
  // A node the backward side reached: its distance to `to` and its first
  // step, in its own adjacency order, to a node one closer.
  struct BackwardMark {
    std::uint32_t distance;
    StepOrder order;
    NodeId next;
  };
  using Steps = std::vector<PathBinding>;  // relationship, node, relationship, node, ...

  ShortestTrails(PatternAdjacency adjacency, TrailSearch search, ExecutionGuard& guard)
      : adjacency_(std::move(adjacency)), search_(std::move(search)), guard_(guard) {}

  // The steps of the first shortest path from `from` to `to` (different
  // nodes) of at most `max_hops` relationships, none of them in `avoid`.
  Result<std::optional<Steps>> shortest_path(NodeId from, NodeId to, const std::vector<EdgeId>& avoid,
                                             std::uint64_t max_hops);
  // Both sides at their end, nothing reached yet.
  void start(NodeId from, NodeId to);
  // One level more on the forward side; true when it met the backward side.
  Result<bool> grow_forward(const std::vector<EdgeId>& avoid);
  // One level more on the backward side; true when it met the forward side.
  Result<bool> grow_backward(const std::vector<EdgeId>& avoid);
  // The path through hit_: forward marks back to `from`, backward marks on to `to`.
  Steps path_through(NodeId from, NodeId to);

  PatternAdjacency adjacency_;
  TrailSearch search_;
  ExecutionGuard& guard_;
  NodeIdMap<ForwardMark> forward_;
  NodeIdMap<BackwardMark> backward_;
  std::vector<NodeId> forward_frontier_;
  std::vector<NodeId> backward_frontier_;
  std::vector<NodeId> next_frontier_;
  std::uint32_t forward_level_ = 0;
  std::uint32_t backward_level_ = 0;
  // Where the sides met: a forward node with its first step to a backward one.
  std::optional<std::pair<NodeId, BackwardMark>> hit_;
  NodeIdMap<BackwardMark> meeting_;  // when the backward side met: every forward frontier node it reached
  std::vector<lumora_graph::AdjEntry> rows_;
  std::vector<std::uint32_t> ranks_;
};

// A shortestPath MATCH part over the working rows: each row gets the path
// variable (when the part names one) bound to its shortest path. A row
// without a path is dropped, or kept with the variable null when the part is
// OPTIONAL. The part's WHERE is the caller's.
Result<std::vector<Row>> eval_shortest_path_part(TxnRef txn, const ast::QueryPart& part, std::vector<Row> rows,
                                                 ExecutionGuard& guard);

}  // namespace lumora_query::exec
