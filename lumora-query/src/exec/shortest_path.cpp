/*
 * Finds, for each working row, a shortest relationship-unique path between two bound nodes.
 * eval_shortest_path_part turns the pattern into a TrailSearch and calls shortest_trail once per
 * row. When the nodes differ and the minimum is at most one hop, a single breadth-first search
 * answers. Otherwise trails_of_length lists the trails of exactly the minimum length, and bfs_path
 * extends them to the end node without reusing their relationships. Steps are kept as relationship
 * and node pairs, and with_start puts the start node in front.
 */
#include "exec/shortest_path.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

namespace lumora_query::exec {
namespace {

using Trail = std::vector<PathBinding>;

// The node one level nearer the start and the relationship crossed from it, kept so that a found
// path can be walked back.
struct Parent {
  NodeId node;
  EdgeId edge;
};

// Breadth-first distance search from `from` to `to` (from != to) that never
// follows a relationship in `avoid`, at most `max_levels` levels. A shortest
// walk repeats no node, so its relationships are distinct. Returns the
// (relationship, node) steps after `from`.
Result<std::optional<Trail>> bfs_path(TxnRef txn, NodeId from, NodeId to, const TrailSearch& search,
                                      const std::unordered_set<EdgeId>& avoid, std::uint64_t max_levels,
                                      ExecutionGuard& guard) {
  std::unordered_set<NodeId> visited{from};
  std::unordered_map<NodeId, Parent> parent;
  std::vector<NodeId> frontier{from};
  bool found = false;
  for (std::uint64_t level = 0; level < max_levels && !frontier.empty() && !found; ++level) {
    std::vector<NodeId> next;
    for (const NodeId node : frontier) {
      auto adjacency = neighbors_for_direction(txn, node, search.direction, search.types);
      if (!adjacency) return std::unexpected(std::move(adjacency.error()));
      for (const auto& entry : *adjacency) {
        // Counted before the filters below, so avoided relationships and visited neighbours also
        // use up the expansion limit.
        if (auto ok = guard.relationship_expansion(); !ok) return std::unexpected(std::move(ok.error()));
        if (avoid.contains(entry.edge)) continue;
        // Levels are searched in order, so the first hit is a shortest path and both loops can
        // stop.
        if (entry.neighbor == to) {
          parent.insert_or_assign(to, Parent{node, entry.edge});
          found = true;
          break;
        }
        // A node keeps the parent that reached it first; later arrivals are no shorter.
        if (!visited.insert(entry.neighbor).second) continue;
        parent.emplace(entry.neighbor, Parent{node, entry.edge});
        next.push_back(entry.neighbor);
      }
      if (found) break;
    }
    frontier = std::move(next);
  }
  if (!found) return std::nullopt;
  Trail steps;
  // Walks from the end back to the start, node before relationship. For A-e1-B-e2-C it pushes C,
  // e2, B, e1, which the reversal turns into e1, B, e2, C.
  for (NodeId at = to; at != from;) {
    const Parent& p = parent.at(at);
    steps.push_back(PathBinding{PathBinding::Node{at}});
    steps.push_back(PathBinding{PathBinding::Edge{p.edge}});
    at = p.node;
  }
  std::ranges::reverse(steps);
  return steps;
}

// One trail of exactly the prefix length from the start node.
struct Prefix {
  // The relationships in steps, as a set for quick lookup. Nodes may repeat in a trail, so only
  // these are tracked.
  std::unordered_set<EdgeId> used;
  NodeId node = 0;
  Trail steps;
};

// Every trail of `length` relationships from `start`, breadth first.
Result<std::vector<Prefix>> trails_of_length(TxnRef txn, NodeId start, const TrailSearch& search,
                                             std::uint32_t length, ExecutionGuard& guard) {
  std::vector<Prefix> frontier{Prefix{{}, start, {}}};
  for (std::uint32_t depth = 0; depth < length && !frontier.empty(); ++depth) {
    std::vector<Prefix> next;
    for (const Prefix& state : frontier) {
      auto adjacency = neighbors_for_direction(txn, state.node, search.direction, search.types);
      if (!adjacency) return std::unexpected(std::move(adjacency.error()));
      for (const auto& entry : *adjacency) {
        if (auto ok = guard.relationship_expansion(); !ok) return std::unexpected(std::move(ok.error()));
        if (state.used.contains(entry.edge)) continue;
        // Each extension copies the set and the steps, because sibling trails from the same state
        // must not see each other's relationships.
        Prefix grown{state.used, entry.neighbor, state.steps};
        grown.used.insert(entry.edge);
        grown.steps.push_back(PathBinding{PathBinding::Edge{entry.edge}});
        grown.steps.push_back(PathBinding{PathBinding::Node{entry.neighbor}});
        next.push_back(std::move(grown));
        // The number of trails can multiply at each depth, so the limit is checked as each one is
        // added, not after the level is complete.
        if (auto ok = guard.check_intermediate_rows(next.size()); !ok) return std::unexpected(std::move(ok.error()));
      }
    }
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

Result<std::optional<Trail>> shortest_trail(TxnRef txn, NodeId start, NodeId end, const TrailSearch& search,
                                            ExecutionGuard& guard) {
  // With a minimum of 0 a node reaches itself by a path of no relationships, and no adjacency is
  // read.
  if (start == end && search.min_hops == 0) return Trail{PathBinding{PathBinding::Node{start}}};
  // A minimum of 0 becomes 1 here, since the zero-length case has returned and any other path
  // needs a relationship.
  const std::uint32_t prefix_length = std::max<std::uint32_t>(search.min_hops, 1);
  const std::uint64_t unbounded = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t max_hops = search.max_hops ? *search.max_hops : unbounded;
  // Also covers a range of 0 to 0 between different nodes. It keeps max_hops - prefix_length below
  // from wrapping around.
  if (max_hops < prefix_length) return std::nullopt;

  // Equal nodes cannot take this route: bfs_path needs different ends, and a path back to the
  // start must leave it first.
  if (start != end && prefix_length == 1) {
    auto steps = bfs_path(txn, start, end, search, {}, max_hops, guard);
    if (!steps || !*steps) return steps;
    return with_start(start, **steps);
  }

  // A shortest trail of at least `prefix_length` relationships is a trail of
  // exactly that length followed by a shortest path that avoids the
  // prefix's relationships: past the minimum a repeated node could be cut out.
  auto prefixes = trails_of_length(txn, start, search, prefix_length, guard);
  if (!prefixes) return std::unexpected(std::move(prefixes.error()));
  // A prefix already ending at the target has the least admitted length, so nothing can beat it.
  // After this loop no prefix ends there, which gives bfs_path the different ends it requires.
  for (const Prefix& prefix : *prefixes) {
    if (prefix.node == end) return with_start(start, prefix.steps);
  }
  std::optional<Trail> best;
  std::uint64_t best_suffix = unbounded;
  for (const Prefix& prefix : *prefixes) {
    // Only a strictly shorter suffix is searched for, so on a tie the earlier prefix stays. With
    // hops 2 to 5 the first room is 3; after a suffix of 2 it is 1, and after a suffix of 1 it is
    // 0 and the loop ends. best_suffix is at least 1, so the subtraction cannot wrap.
    const std::uint64_t room = std::min(max_hops - prefix_length, best_suffix - 1);
    if (room == 0) break;
    auto suffix = bfs_path(txn, prefix.node, end, search, prefix.used, room, guard);
    if (!suffix) return std::unexpected(std::move(suffix.error()));
    if (!*suffix) continue;
    // Each hop adds two bindings, a relationship and a node, so half the size is the hop count.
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
  // Exactly one hop is accepted, so its second element is the end node.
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
  const TrailSearch search{rel.direction, rel.rel_types, rel.hop_range->first, rel.hop_range->second};
  const std::string& start_var = *pattern.start.var;
  const std::string& end_var = *pattern.hops.front().second.var;

  std::vector<Row> out;
  for (Row& row : rows) {
    auto start = require_bound_node(row, start_var);
    if (!start) return std::unexpected(std::move(start.error()));
    auto end = require_bound_node(row, end_var);
    if (!end) return std::unexpected(std::move(end.error()));
    auto path = shortest_trail(txn, *start, *end, search, guard);
    if (!path) return std::unexpected(std::move(path.error()));
    // Without a path variable the search still runs, and a part that is not optional then acts as
    // a filter on the rows.
    if (!*path && !part.optional) continue;
    if (part.path_var) {
      // Replaces any binding the row already has under this name.
      row.insert_or_assign(*part.path_var,
                           *path ? Binding{Binding::Path{std::move(**path)}} : Binding::null());
    }
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace lumora_query::exec
