/*
 * Finds a shortest path between two bound nodes that uses no relationship twice, and binds it into
 * query rows. For each row eval_shortest_path_part calls find(), which either searches directly or
 * first lists the trails of the minimum length and searches on from each one's last node. A search
 * grows a forward and a backward side by whole levels until they touch and leaves the meeting
 * point in hit_; path_through() then reads the steps out of both mark maps. start() must run
 * before each search, because maps, frontiers and levels are members reused between calls.
 */
#include "exec/read/shortest_path.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

namespace lumora_query::exec {
namespace {

using lumora_graph::AdjEntry;
using Trail = std::vector<PathBinding>;

bool avoided(const std::vector<EdgeId>& avoid, EdgeId edge) {
  return !avoid.empty() && std::ranges::find(avoid, edge) != avoid.end();
}

// One trail of exactly the prefix length from the start node.
struct Prefix {
  std::vector<EdgeId> used;
  NodeId node = 0;
  // Leaves out the start node, which with_start() puts in front.
  Trail steps;
};

// Every trail of `length` relationships from `start`, breadth first.
Result<std::vector<Prefix>> trails_of_length(const PatternAdjacency& adjacency, NodeId start, std::uint32_t length,
                                             ExecutionGuard& guard) {
  // One empty trail at `start` seeds the first level. If a level finds no extension the loop stops
  // and the result is an empty list, not shorter trails.
  std::vector<Prefix> frontier{Prefix{{}, start, {}}};
  std::vector<AdjEntry> rows;
  for (std::uint32_t depth = 0; depth < length && !frontier.empty(); ++depth) {
    std::vector<Prefix> next;
    for (const Prefix& state : frontier) {
      if (auto read = adjacency.along(state.node, rows); !read) return std::unexpected(std::move(read.error()));
      for (const auto& entry : rows) {
        if (auto ok = guard.relationship_expansion(); !ok) return std::unexpected(std::move(ok.error()));
        if (avoided(state.used, entry.edge)) continue;
        Prefix grown{state.used, entry.neighbor, state.steps};
        grown.used.push_back(entry.edge);
        grown.steps.push_back(PathBinding{PathBinding::Edge{entry.edge}});
        grown.steps.push_back(PathBinding{PathBinding::Node{entry.neighbor}});
        next.push_back(std::move(grown));
        if (auto ok = guard.check_intermediate_rows(next.size()); !ok) return std::unexpected(std::move(ok.error()));
      }
    }
    // A level keeps the order of its parents and, within a parent, of the adjacency rows. find()
    // relies on that order to settle ties.
    frontier = std::move(next);
  }
  return frontier;
}

Trail with_start(NodeId start, const Trail& steps) {
  Trail path{PathBinding{PathBinding::Node{start}}};
  path.insert(path.end(), steps.begin(), steps.end());
  return path;
}

}  // namespace

Result<ShortestTrails> ShortestTrails::open(TxnRef txn, TrailSearch search, ExecutionGuard& guard) {
  auto adjacency = PatternAdjacency::open(txn, search.direction, search.types);
  if (!adjacency) return std::unexpected(std::move(adjacency.error()));
  return ShortestTrails(std::move(*adjacency), std::move(search), guard);
}

// The two nodes must differ. Each goes into its own side's map at distance 0, and path_through()
// stops on reaching them, so the empty parent and next of these two marks are not followed.
void ShortestTrails::start(NodeId from, NodeId to) {
  forward_.clear();
  backward_.clear();
  meeting_.clear();
  hit_.reset();
  forward_.emplace(from, ForwardMark{});
  backward_.emplace(to, BackwardMark{});
  forward_frontier_.assign(1, from);
  backward_frontier_.assign(1, to);
  forward_level_ = 0;
  backward_level_ = 0;
}

// While the two sides share no node, every path is longer than their two
// levels together. So the first node one side reaches that the other holds
// lies on a shortest path, one longer than that sum, and the other side
// holds it at its own level.
Result<bool> ShortestTrails::grow_forward(const std::vector<EdgeId>& avoid) {
  next_frontier_.clear();
  for (const NodeId node : forward_frontier_) {
    if (auto ok = adjacency_.along(node, rows_); !ok) return std::unexpected(std::move(ok.error()));
    for (const AdjEntry& entry : rows_) {
      if (auto ok = guard_.relationship_expansion(); !ok) return std::unexpected(std::move(ok.error()));
      if (avoided(avoid, entry.edge)) continue;
      // The frontier and each node's rows come in breadth-first order, so
      // the first meeting is the first path's.
      if (backward_.find(entry.neighbor) != nullptr) {
        // path_through() takes only the relationship and the next node from this mark, so
        // distance, rank and type stay zero.
        hit_.emplace(node, BackwardMark{0, StepOrder{0, 0, entry.edge}, entry.neighbor});
        return true;
      }
      // A node reached again keeps its first mark and does not enter the next frontier twice. With
      // forward_level_ at 1, new nodes get distance 2.
      if (forward_.emplace(entry.neighbor, ForwardMark{forward_level_ + 1, node, entry.edge}).second) {
        next_frontier_.push_back(entry.neighbor);
      }
    }
  }
  forward_frontier_.swap(next_frontier_);
  ++forward_level_;
  return false;
}

// Reads the adjacency backwards, so `entry.neighbor` is a node with a step to `node`. This side
// does not meet the other in path order, so unlike grow_forward() it cannot stop at the first
// meeting: it finishes the level, gathers the candidates in meeting_ and only then picks one.
Result<bool> ShortestTrails::grow_backward(const std::vector<EdgeId>& avoid) {
  next_frontier_.clear();
  bool met = false;
  for (const NodeId node : backward_frontier_) {
    if (auto ok = adjacency_.against(node, rows_, ranks_); !ok) return std::unexpected(std::move(ok.error()));
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const AdjEntry& entry = rows_[i];
      if (auto ok = guard_.relationship_expansion(); !ok) return std::unexpected(std::move(ok.error()));
      if (avoided(avoid, entry.edge)) continue;
      const BackwardMark mark{backward_level_ + 1, StepOrder{ranks_[i], entry.type_id, entry.edge}, node};
      // Each node keeps its first step (in its own order) to the level it
      // was reached from; every step there is seen while that level grows.
      const auto keep_first = [&](NodeIdMap<BackwardMark>& marks) {
        auto [kept, inserted] = marks.emplace(entry.neighbor, mark);
        if (inserted) return true;
        // A mark from an earlier level has a smaller distance and stays. At equal distance the
        // lower order wins, so a step of rank 2 replaces one of rank 5. The result is still false,
        // as the node is already queued.
        if (kept->distance == mark.distance && mark.order < kept->order) *kept = mark;
        return false;
      };
      if (forward_.find(entry.neighbor) != nullptr) {
        // The first path runs through the forward frontier node that comes
        // first: the rest of the level says which of them lead here.
        met = true;
        // A node found here must be in the forward frontier: one closer to `from` would have made
        // the sides meet in an earlier round.
        keep_first(meeting_);
        continue;
      }
      if (!met && keep_first(backward_)) next_frontier_.push_back(entry.neighbor);
    }
  }
  if (met) {
    // The forward frontier is in breadth-first order, so its first node found in meeting_ lies on
    // the path that wins a tie.
    for (const NodeId node : forward_frontier_) {
      if (const BackwardMark* step = meeting_.find(node)) {
        hit_.emplace(node, *step);
        return true;
      }
    }
    lumora_base::fatal("internal error: a shortest path's two searches met outside the forward frontier");
  }
  backward_frontier_.swap(next_frontier_);
  ++backward_level_;
  return false;
}

ShortestTrails::Steps ShortestTrails::path_through(NodeId from, NodeId to) {
  const auto& [middle, step] = *hit_;
  Steps steps;
  // Goes from the middle back to `from`, pushing each node before its relationship, and reverses
  // at the end. For A-e1-B-e2-C with middle C it pushes C, e2, B, e1, which becomes e1, B, e2, C.
  // If the middle is `from`, nothing is added.
  for (NodeId at = middle; at != from;) {
    const ForwardMark* mark = forward_.find(at);
    if (mark == nullptr) lumora_base::fatal("internal error: a shortest path's forward step is missing");
    steps.push_back(PathBinding{PathBinding::Node{at}});
    steps.push_back(PathBinding{PathBinding::Edge{mark->edge}});
    at = mark->parent;
  }
  std::ranges::reverse(steps);
  steps.push_back(PathBinding{PathBinding::Edge{step.order.edge}});
  steps.push_back(PathBinding{PathBinding::Node{step.next}});
  for (NodeId at = step.next; at != to;) {
    const BackwardMark* mark = backward_.find(at);
    if (mark == nullptr) lumora_base::fatal("internal error: a shortest path's backward step is missing");
    steps.push_back(PathBinding{PathBinding::Edge{mark->order.edge}});
    steps.push_back(PathBinding{PathBinding::Node{mark->next}});
    at = mark->next;
  }
  return steps;
}

Result<std::optional<ShortestTrails::Steps>> ShortestTrails::shortest_path(NodeId from, NodeId to,
                                                                           const std::vector<EdgeId>& avoid,
                                                                           std::uint64_t max_hops) {
  start(from, to);
  // Each round grows the side with the smaller frontier by one whole level.
  while (!forward_frontier_.empty() && !backward_frontier_.empty() &&
         std::uint64_t{forward_level_} + backward_level_ < max_hops) {
    // A round entered with level sum s can only find a path of length s + 1. With max_hops 3 the
    // last round starts at sum 2 and may find length 3. Frontiers of equal size grow the forward
    // side.
    auto met = forward_frontier_.size() <= backward_frontier_.size() ? grow_forward(avoid) : grow_backward(avoid);
    if (!met) return std::unexpected(std::move(met.error()));
    if (*met) return path_through(from, to);
  }
  return std::nullopt;
}

Result<std::optional<Trail>> ShortestTrails::find(NodeId start, NodeId end) {
  if (start == end && search_.min_hops == 0) return Trail{PathBinding{PathBinding::Node{start}}};
  // Between different nodes a minimum of 0 means the same as 1.
  const std::uint32_t prefix_length = std::max<std::uint32_t>(search_.min_hops, 1);
  const std::uint64_t unbounded = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t max_hops = search_.max_hops ? *search_.max_hops : unbounded;
  // Catches empty ranges, such as `*3..2`, and keeps the subtraction for `room` below from
  // wrapping around.
  if (max_hops < prefix_length) return std::nullopt;

  // Any shortest path already meets a minimum of 1. Equal ends go through the prefixes instead,
  // because the two-sided search needs its ends apart.
  if (start != end && prefix_length == 1) {
    auto steps = shortest_path(start, end, {}, max_hops);
    if (!steps || !*steps) return steps;
    return with_start(start, **steps);
  }

  // A shortest trail of at least `prefix_length` relationships is a trail of
  // exactly that length followed by a shortest path that avoids the
  // prefix's relationships: past the minimum a repeated node could be cut out.
  auto prefixes = trails_of_length(adjacency_, start, prefix_length, guard_);
  if (!prefixes) return std::unexpected(std::move(prefixes.error()));
  // A prefix ending at `end` has the minimum length and cannot be beaten, and the first one wins.
  // Past this loop every prefix ends elsewhere, as shortest_path() requires.
  for (const Prefix& prefix : *prefixes) {
    if (prefix.node == end) return with_start(start, prefix.steps);
  }
  std::optional<Trail> best;
  std::uint64_t best_suffix = unbounded;
  for (const Prefix& prefix : *prefixes) {
    // A later prefix must be strictly shorter to win, so ties stay with the earlier one. For
    // `*2..6` the first room is 4; after a suffix of 3 it is 2. Room 0 means no prefix can do
    // better: the range allows no suffix, or the best one is a single relationship.
    const std::uint64_t room = std::min(max_hops - prefix_length, best_suffix - 1);
    if (room == 0) break;
    auto suffix = shortest_path(prefix.node, end, prefix.used, room);
    if (!suffix) return std::unexpected(std::move(suffix.error()));
    if (!*suffix) continue;
    // Each relationship brings its node along, so 6 elements are 3 relationships.
    best_suffix = (*suffix)->size() / 2;
    Trail steps = prefix.steps;
    steps.insert(steps.end(), (*suffix)->begin(), (*suffix)->end());
    best = with_start(start, steps);
  }
  return best;
}

Result<std::vector<Row>> eval_shortest_path_part(TxnRef txn, const ast::QueryPart& part, std::vector<Row> rows,
                                                 ExecutionGuard& guard) {
  const ast::Pattern& pattern = part.pattern;
  if (!pattern.start.var) {
    lumora_base::fatal(
        "shortestPath()'s start node always has a var — validated at parse time by validate_shortest_path_pattern");
  }
  if (pattern.hops.size() != 1 || !pattern.hops.front().second.var) {
    lumora_base::fatal(
        "shortestPath()'s end node always has a var — validated at parse time by validate_shortest_path_pattern");
  }
  const ast::RelPattern& rel = pattern.hops.front().first;
  if (!rel.hop_range) {
    lumora_base::fatal(
        "shortestPath()'s relationship is always variable-length — validated at parse time by "
        "validate_shortest_path_pattern");
  }
  const std::string& start_var = *pattern.start.var;
  const std::string& end_var = *pattern.hops.front().second.var;

  std::optional<ShortestTrails> trails;  // opened for the first row that needs it
  std::vector<Row> out;
  for (Row& row : rows) {
    auto start = require_bound_node(row, start_var);
    if (!start) return std::unexpected(std::move(start.error()));
    auto end = require_bound_node(row, end_var);
    if (!end) return std::unexpected(std::move(end.error()));
    if (!trails) {
      auto opened = ShortestTrails::open(
          txn, TrailSearch{rel.direction, rel.rel_types, rel.hop_range->first, rel.hop_range->second}, guard);
      if (!opened) return std::unexpected(std::move(opened.error()));
      trails.emplace(std::move(*opened));
    }
    auto path = trails->find(*start, *end);
    if (!path) return std::unexpected(std::move(path.error()));
    if (!*path && !part.optional) continue;
    // Without a path variable the search only decides whether the row stays.
    if (part.path_var) {
      row.insert_or_assign(*part.path_var,
                           *path ? Binding{Binding::Path{std::move(**path)}} : Binding::null());
    }
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace lumora_query::exec
