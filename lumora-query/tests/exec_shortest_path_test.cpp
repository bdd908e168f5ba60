// shortestPath search: the path it returns, checked against a reference
// that enumerates every trail of small random graphs in adjacency order and
// against a breadth-first search from the start alone on larger ones; the
// row handling of a MATCH part.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>

#include "exec/read/shortest_path.h"
#include "support/scratch_graph.h"

namespace lumora_query::exec {
namespace {

using lumora_graph::GraphStore;
using D = ast::RelDirection;

using testing::ScratchEdge;

// One scratch graph per test, searched by search() and checked against two slower answers.
// reference() handles a minimum and start equal to end, but enumerates trails, so it suits tiny
// graphs. one_ended() copes with larger graphs, but never reads min_hops and needs distinct ends.
// Both fix the order of ties, so tests can compare whole paths and not just lengths.
class ShortestPathTest : public ::testing::Test {
 protected:
  void reset() { graph_.reset(); }
  NodeId node() { return graph_.node(); }
  EdgeId edge(NodeId from, NodeId to, std::string type = "A") { return graph_.edge(from, to, std::move(type)); }

  // The first trail of the shortest admitted length, enumerating every trail
  // depth first in adjacency order: trails of one length come in the order
  // in which a breadth-first search from `start` meets them.
  std::optional<std::vector<PathBinding>> reference(NodeId start, NodeId end, const TrailSearch& s) {
    std::optional<std::vector<PathBinding>> best;
    std::vector<PathBinding> trail{PathBinding{PathBinding::Node{start}}};
    std::set<EdgeId> used;
    // Length counts relationships, and both bounds are inclusive; without a maximum, no length is
    // too long.
    const auto admit = [&](std::size_t length) {
      return length >= s.min_hops && (!s.max_hops || length <= *s.max_hops);
    };
    std::function<void(NodeId, std::size_t)> walk = [&](NodeId at, std::size_t length) {
      // The strict comparison keeps the first trail met among those of equal length, which is the
      // tie rule the search is held to.
      if (at == end && admit(length) && (!best || trail.size() < best->size())) best = trail;
      // A trail of n relationships has 2n + 1 elements. With a best of 5 elements and length 1,
      // one more step gives 2 * 2 + 1 = 5, at most a tie, so the walk stops.
      if (best && 2 * (length + 1) + 1 >= best->size()) return;  // nothing longer can win
      if (s.max_hops && length == *s.max_hops) return;
      auto adjacency = neighbors_for_direction(graph_.txn(), at, s.direction, s.types);
      // ASSERT_TRUE returns from the enclosing function, which must be void: here it leaves one
      // call of walk, not reference().
      ASSERT_TRUE(adjacency.has_value());
      for (const auto& entry : *adjacency) {
        // Only relationships are barred from repeating. Nodes may come again, which is how a cycle
        // back to the start is found.
        if (!used.insert(entry.edge).second) continue;
        trail.push_back(PathBinding{PathBinding::Edge{entry.edge}});
        trail.push_back(PathBinding{PathBinding::Node{entry.neighbor}});
        walk(entry.neighbor, length + 1);
        // Undo this entry's step, its relationship and node, so that the next entry starts from
        // the same trail and may use the relationship again.
        trail.resize(trail.size() - 2);
        used.erase(entry.edge);
      }
    };
    walk(start, 0);
    return best;
  }

  // The search the rules describe, from the start alone: levels in frontier
  // order, each node's entries in adjacency order, the first hit on `end`
  // ends it. REQUIRES: start != end.
  std::optional<std::vector<PathBinding>> one_ended(NodeId start, NodeId end, const TrailSearch& s) {
    // The start counts as visited, so no path leads back through it.
    std::set<NodeId> visited{start};
    std::map<NodeId, std::pair<NodeId, EdgeId>> parent;
    std::vector<NodeId> frontier{start};
    // Without a maximum the loop ends by an empty frontier or a hit. A maximum of 3 runs levels 0,
    // 1 and 2, which reach paths of up to three relationships.
    const std::uint32_t levels = s.max_hops.value_or(std::numeric_limits<std::uint32_t>::max());
    bool found = false;
    for (std::uint32_t level = 0; level < levels && !frontier.empty() && !found; ++level) {
      std::vector<NodeId> next;
      for (const NodeId at : frontier) {
        auto adjacency = neighbors_for_direction(graph_.txn(), at, s.direction, s.types);
        if (!adjacency) return std::nullopt;
        for (const auto& entry : *adjacency) {
          // Tested before the visited set, so the first entry that reaches `end` settles its
          // parent and with it the tie between equally short paths.
          if (entry.neighbor == end) {
            parent[end] = {at, entry.edge};
            found = true;
            break;
          }
          // The first entry to reach a node stays its parent; a later one, even on the same level,
          // must not replace it, or ties would resolve differently.
          if (!visited.insert(entry.neighbor).second) continue;
          parent[entry.neighbor] = {at, entry.edge};
          next.push_back(entry.neighbor);
        }
        // The break above leaves only the entry loop. Without this one, a later node of the
        // frontier could overwrite the parent of `end`.
        if (found) break;
      }
      frontier = std::move(next);
    }
    if (!found) return std::nullopt;
    std::vector<PathBinding> path;
    // Walks the parents back from `end`, pushing each node before the relationship that led to it,
    // so that the reversal below yields start, relationship, node and so on up to `end`.
    for (NodeId at = end; at != start; at = parent.at(at).first) {
      path.push_back(PathBinding{PathBinding::Node{at}});
      path.push_back(PathBinding{PathBinding::Edge{parent.at(at).second}});
    }
    path.push_back(PathBinding{PathBinding::Node{start}});
    std::ranges::reverse(path);
    return path;
  }

  // A path is a node, then relationship and node pairs that follow the
  // search's direction and types, with no relationship twice.
  void expect_valid(const std::vector<PathBinding>& path, NodeId start, NodeId end, const TrailSearch& s) const {
    ASSERT_FALSE(path.empty());
    // An odd size also guarantees that path[i + 1] exists for each relationship in the loop below.
    ASSERT_EQ(path.size() % 2, 1u);
    NodeId at = std::get<PathBinding::Node>(path.front().element).id;
    EXPECT_EQ(at, start);
    std::set<EdgeId> seen;
    for (std::size_t i = 1; i < path.size(); i += 2) {
      const EdgeId id = std::get<PathBinding::Edge>(path[i].element).id;
      const NodeId next = std::get<PathBinding::Node>(path[i + 1].element).id;
      EXPECT_TRUE(seen.insert(id).second) << "relationship repeated";
      const auto& e = *std::ranges::find(edges(), id, &ScratchEdge::id);
      // Left admits only steps against the stored direction, Right only steps along it, Either
      // both.
      const bool forward = s.direction != D::Left && e.src == at && e.dst == next;
      const bool backward = s.direction != D::Right && e.dst == at && e.src == next;
      EXPECT_TRUE(forward || backward);
      EXPECT_TRUE(s.types.empty() || std::ranges::find(s.types, e.type) != s.types.end());
      at = next;
    }
    EXPECT_EQ(at, end);
  }

  // The outer Result carries a failure, the inner optional is empty when no path exists. The guard
  // is built anew for each call, so one search's expansions do not use up the next one's limit.
  Result<std::optional<std::vector<PathBinding>>> search(NodeId a, NodeId b, const TrailSearch& s,
                                                         const ExecutionOptions& options = {}) {
    ExecutionGuard guard(options, std::nullopt);
    auto trails = ShortestTrails::open(graph_.txn(), s, guard);
    if (!trails) return std::unexpected(std::move(trails.error()));
    return trails->find(a, b);
  }

  const std::vector<NodeId>& nodes() const { return graph_.nodes(); }
  const std::vector<ScratchEdge>& edges() const { return graph_.edges(); }

  testing::ScratchGraph graph_;
};

TEST_F(ShortestPathTest, AgreesWithTrailEnumerationOnRandomGraphs) {
  std::mt19937 random(7);
  for (int graph = 0; graph < 12; ++graph) {
    reset();
    // Three to six nodes and at most nine relationships keep the enumeration of every trail
    // affordable.
    const int node_count = 3 + static_cast<int>(random() % 4);
    for (int i = 0; i < node_count; ++i) node();
    const int edge_count = static_cast<int>(random() % 10);
    for (int i = 0; i < edge_count; ++i) {  // self-loops and parallel relationships included
      edge(nodes()[random() % node_count], nodes()[random() % node_count], random() % 3 == 0 ? "B" : "A");
    }
    for (const D direction : {D::Right, D::Left, D::Either}) {
      for (const auto& types : {std::vector<std::string>{}, std::vector<std::string>{"A"},
                                std::vector<std::string>{"B", "A", "B"}}) {
        // Some pairs of bounds admit no length, such as a minimum of 3 with a maximum of 1; there
        // both sides must report no path.
        for (const std::uint32_t min : {0u, 1u, 2u, 3u}) {
          for (const auto max : {std::optional<std::uint32_t>(), std::optional<std::uint32_t>(1),
                                 std::optional<std::uint32_t>(2), std::optional<std::uint32_t>(4)}) {
            const TrailSearch s{direction, types, min, max};
            // Every ordered pair, a node with itself included: that gives the single node at a
            // minimum of 0 and a cycle above it.
            for (const NodeId a : nodes()) {
              for (const NodeId b : nodes()) {
                const auto expected = reference(a, b, s);
                auto found = search(a, b, s);
                ASSERT_TRUE(found.has_value()) << found.error().message();
                ASSERT_EQ(found->has_value(), expected.has_value())
                    << "graph " << graph << " from " << a << " to " << b << " min " << min;
                if (!expected) continue;
                // reference() takes its steps from neighbors_for_direction, while this check goes
                // by the relationships the fixture recorded.
                expect_valid(**found, a, b, s);
                EXPECT_EQ(**found, *expected) << "graph " << graph << " from " << a << " to " << b << " min " << min;
              }
            }
          }
        }
      }
    }
  }
}

// Larger graphs, where the two ends of the search meet far from both and
// many shortest paths tie: the same path as the search from one end.
TEST_F(ShortestPathTest, SameFirstPathAsTheSearchFromOneEnd) {
  std::mt19937 random(11);
  for (int graph = 0; graph < 6; ++graph) {
    reset();
    const int node_count = 40 + static_cast<int>(random() % 200);
    for (int i = 0; i < node_count; ++i) node();
    // Skewed endpoints: a few nodes take many relationships, as in social graphs.
    const auto pick = [&] { return nodes()[(random() % node_count) * (random() % node_count) / node_count]; };
    const int edge_count = node_count * (1 + static_cast<int>(random() % 3));
    // Only the source is skewed. With 100 nodes, draws of 10 and 50 pick index 10 * 50 / 100 = 5,
    // never above either draw.
    for (int i = 0; i < edge_count; ++i) edge(pick(), nodes()[random() % node_count], random() % 4 == 0 ? "B" : "A");
    for (const D direction : {D::Right, D::Left, D::Either}) {
      for (const auto& types : {std::vector<std::string>{}, std::vector<std::string>{"B", "A"}}) {
        for (const auto max : {std::optional<std::uint32_t>(), std::optional<std::uint32_t>(3)}) {
          // The minimum stays at 1 because one_ended() ignores it: between distinct nodes every
          // path has at least one relationship anyway.
          const TrailSearch s{direction, types, 1, max};
          for (int pair = 0; pair < 60; ++pair) {
            const NodeId a = nodes()[random() % node_count];
            const NodeId b = nodes()[random() % node_count];
            if (a == b) continue;
            auto found = search(a, b, s);
            ASSERT_TRUE(found.has_value()) << found.error().message();
            // Compares the optionals whole, so a pair without a path must be one for both
            // searches.
            EXPECT_EQ(*found, one_ended(a, b, s)) << "graph " << graph << " from " << a << " to " << b;
          }
        }
      }
    }
  }
}

TEST_F(ShortestPathTest, MinimumHopsCyclesAndLongChains) {
  const NodeId a = node(), b = node(), c = node();
  edge(a, b);
  edge(b, c);
  edge(c, a);
  // Adjacent nodes with a minimum of 2: the way round the triangle.
  auto around = search(a, b, {D::Either, {}, 2, 5});
  ASSERT_TRUE(around.has_value() && around->has_value());
  // Three nodes and two relationships: a, c, b. The direct relationship is too short, and Either
  // lets the path cross c to a backwards.
  EXPECT_EQ((**around).size(), 5u);
  // Start = end: the single node with a minimum of 0, the shortest cycle above it.
  auto here = search(a, a, {D::Right, {}, 0, std::nullopt});
  EXPECT_EQ((**here).size(), 1u);
  auto cycle = search(a, a, {D::Right, {}, 1, std::nullopt});
  // The triangle has three relationships and lists `a` at both ends, so 2 * 3 + 1 = 7 elements; a
  // maximum of 2 rules it out.
  EXPECT_EQ((**cycle).size(), 7u);
  EXPECT_FALSE(search(a, a, {D::Right, {}, 1, 2})->has_value());

  // No silent cut at 30 levels without a maximum.
  reset();
  std::vector<NodeId> chain;
  for (int i = 0; i < 33; ++i) chain.push_back(node());
  for (int i = 0; i + 1 < 33; ++i) edge(chain[i], chain[i + 1]);
  auto far = search(chain.front(), chain.back(), {D::Either, {}, 1, std::nullopt});
  ASSERT_TRUE(far.has_value() && far->has_value());
  // 33 nodes joined by 32 relationships make 65 elements. The maximum of 31 below is one short of
  // that.
  EXPECT_EQ((**far).size(), 65u);
  EXPECT_FALSE(search(chain.front(), chain.back(), {D::Either, {}, 1, 31})->has_value());
}

TEST_F(ShortestPathTest, EveryAdjacencyEntryCountsAnExpansion) {
  // A path of three relationships: whichever end the search grows, it
  // examines at least three entries before the ends meet.
  const NodeId a = node(), b = node(), c = node(), d = node();
  edge(a, b);
  edge(b, c);
  edge(c, d);
  ExecutionOptions options;
  options.max_relationship_expansions = 2;
  auto limited = search(a, d, {D::Right, {}, 1, std::nullopt}, options);
  ASSERT_FALSE(limited.has_value());
  // The count reported includes the entry that went over the limit, hence 3 against 2.
  EXPECT_EQ(limited.error().message(),
            "query resource limit exceeded: relationship expansion count 3 exceeds configured maximum 2");
  // The limit is inclusive. Each node here has at most one entry in either direction, so three
  // expansions are enough.
  options.max_relationship_expansions = 3;
  auto enough = search(a, d, {D::Right, {}, 1, std::nullopt}, options);
  ASSERT_TRUE(enough.has_value()) << enough.error().message();
  EXPECT_TRUE(enough->has_value());
}

TEST_F(ShortestPathTest, PartKeepsFindsDropsOrNullsRows) {
  const NodeId a = node(), b = node(), lonely = node();
  const EdgeId ab = edge(a, b);
  ast::QueryPart part;
  part.shortest_path = true;
  part.pattern.start.var = "x";
  ast::RelPattern rel;
  rel.direction = D::Either;
  // At least one hop and no maximum, in either direction, so `lonely` is the only end that cannot
  // be reached.
  rel.hop_range = ast::HopRange{1, std::nullopt};
  ast::NodePattern to;
  to.var = "y";
  part.pattern.hops.emplace_back(rel, to);
  const auto row = [](NodeId x, NodeId y) {
    return Row{{"x", Binding{Binding::Node{x}}}, {"y", Binding{Binding::Node{y}}}};
  };
  ExecutionOptions options{};
  ExecutionGuard guard(options, std::nullopt);

  for (const bool named : {false, true}) {
    for (const bool optional : {false, true}) {
      part.path_var = named ? std::optional<std::string>("p") : std::nullopt;
      part.optional = optional;
      auto rows = eval_shortest_path_part(graph_.txn(), part, {row(a, b), row(a, lonely)}, guard);
      ASSERT_TRUE(rows.has_value());
      // The row ending at `lonely` has no path: a plain MATCH drops it, an OPTIONAL one keeps it.
      ASSERT_EQ(rows->size(), optional ? 2u : 1u);
      if (!named) {
        EXPECT_FALSE(rows->front().contains("p"));
        continue;
      }
      EXPECT_EQ((rows->front().at("p")).get<Binding::Path>().elements,
                (std::vector<PathBinding>{{PathBinding::Node{a}}, {PathBinding::Edge{ab}}, {PathBinding::Node{b}}}));
      if (optional) {
        // Rows keep their input order, so the last one is the row without a path, and its path
        // variable is null.
        EXPECT_TRUE(rows->back().at("p").is_null());
      }
    }
  }
  // The loop leaves the part named and optional. Even so, a null endpoint is an error and does not
  // become a row with a null path.
  Row unbound{{"x", Binding{Binding::Node{a}}}, {"y", Binding::null()}};
  auto refused = eval_shortest_path_part(graph_.txn(), part, {unbound}, guard);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "unbound variable: 'y' must already be bound to a node before shortestPath() — match it in a preceding "
            "MATCH");
}

}  // namespace
}  // namespace lumora_query::exec
