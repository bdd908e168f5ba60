// shortestPath search: checked against a reference that enumerates every
// trail of small random graphs (the length and the validity of the path, not
// which of several shortest paths), and the row handling of a MATCH part.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>

#include "exec/shortest_path.h"
#include "support/scratch_graph.h"

namespace lumora_query::exec {
namespace {

using lumora_graph::GraphStore;
using D = ast::RelDirection;

using testing::ScratchEdge;

class ShortestPathTest : public ::testing::Test {
 protected:
  void reset() { graph_.reset(); }
  NodeId node() { return graph_.node(); }
  EdgeId edge(NodeId from, NodeId to, std::string type = "A") { return graph_.edge(from, to, std::move(type)); }

  // Whether `e` can be walked from `at`, and where it leads.
  static std::optional<NodeId> step(const ScratchEdge& e, NodeId at, const TrailSearch& s) {
    if (!s.types.empty() && std::ranges::find(s.types, e.type) == s.types.end()) return std::nullopt;
    if (s.direction != D::Left && e.src == at) return e.dst;
    if (s.direction != D::Right && e.dst == at) return e.src;
    return std::nullopt;
  }

  // The shortest admitted trail length, by enumerating every trail.
  std::optional<std::size_t> reference(NodeId start, NodeId end, const TrailSearch& s) const {
    std::optional<std::size_t> best;
    std::vector<bool> used(edges().size(), false);
    const auto admit = [&](std::size_t length) {
      return length >= s.min_hops && (!s.max_hops || length <= *s.max_hops);
    };
    std::function<void(NodeId, std::size_t)> walk = [&](NodeId at, std::size_t length) {
      if (at == end && admit(length) && (!best || length < *best)) best = length;
      for (std::size_t i = 0; i < edges().size(); ++i) {
        if (used[i]) continue;
        const auto next = step(edges()[i], at, s);
        if (!next) continue;
        used[i] = true;
        walk(*next, length + 1);
        used[i] = false;
      }
    };
    walk(start, 0);
    return best;
  }

  // A path is a node, then relationship and node pairs that follow the
  // search's direction and types, with no relationship twice.
  void expect_valid(const std::vector<PathBinding>& path, NodeId start, NodeId end, const TrailSearch& s) const {
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(path.size() % 2, 1u);
    NodeId at = std::get<PathBinding::Node>(path.front().element).id;
    EXPECT_EQ(at, start);
    std::set<EdgeId> seen;
    for (std::size_t i = 1; i < path.size(); i += 2) {
      const EdgeId id = std::get<PathBinding::Edge>(path[i].element).id;
      const NodeId next = std::get<PathBinding::Node>(path[i + 1].element).id;
      EXPECT_TRUE(seen.insert(id).second) << "relationship repeated";
      const auto& e = *std::ranges::find(edges(), id, &ScratchEdge::id);
      const bool forward = s.direction != D::Left && e.src == at && e.dst == next;
      const bool backward = s.direction != D::Right && e.dst == at && e.src == next;
      EXPECT_TRUE(forward || backward);
      EXPECT_TRUE(s.types.empty() || std::ranges::find(s.types, e.type) != s.types.end());
      at = next;
    }
    EXPECT_EQ(at, end);
  }

  Result<std::optional<std::vector<PathBinding>>> search(NodeId a, NodeId b, const TrailSearch& s,
                                                         const ExecutionOptions& options = {}) {
    ExecutionGuard guard(options, std::nullopt);
    return shortest_trail(graph_.txn(), a, b, s, guard);
  }

  const std::vector<NodeId>& nodes() const { return graph_.nodes(); }
  const std::vector<ScratchEdge>& edges() const { return graph_.edges(); }

  testing::ScratchGraph graph_;
};

TEST_F(ShortestPathTest, AgreesWithTrailEnumerationOnRandomGraphs) {
  std::mt19937 random(7);
  for (int graph = 0; graph < 12; ++graph) {
    reset();
    const int node_count = 3 + static_cast<int>(random() % 4);
    for (int i = 0; i < node_count; ++i) node();
    const int edge_count = static_cast<int>(random() % 10);
    for (int i = 0; i < edge_count; ++i) {  // self-loops and parallel relationships included
      edge(nodes()[random() % node_count], nodes()[random() % node_count], random() % 3 == 0 ? "B" : "A");
    }
    for (const D direction : {D::Right, D::Left, D::Either}) {
      for (const auto& types : {std::vector<std::string>{}, std::vector<std::string>{"A"}}) {
        for (const std::uint32_t min : {0u, 1u, 2u, 3u}) {
          for (const auto max : {std::optional<std::uint32_t>(), std::optional<std::uint32_t>(1),
                                 std::optional<std::uint32_t>(2), std::optional<std::uint32_t>(4)}) {
            const TrailSearch s{direction, types, min, max};
            for (const NodeId a : nodes()) {
              for (const NodeId b : nodes()) {
                const auto expected = reference(a, b, s);
                auto found = search(a, b, s);
                ASSERT_TRUE(found.has_value()) << found.error().message();
                ASSERT_EQ(found->has_value(), expected.has_value())
                    << "graph " << graph << " from " << a << " to " << b << " min " << min;
                if (!expected) continue;
                EXPECT_EQ((**found).size(), 2 * *expected + 1) << "graph " << graph << " min " << min;
                expect_valid(**found, a, b, s);
              }
            }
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
  EXPECT_EQ((**around).size(), 5u);
  // Start = end: the single node with a minimum of 0, the shortest cycle above it.
  auto here = search(a, a, {D::Right, {}, 0, std::nullopt});
  EXPECT_EQ((**here).size(), 1u);
  auto cycle = search(a, a, {D::Right, {}, 1, std::nullopt});
  EXPECT_EQ((**cycle).size(), 7u);
  EXPECT_FALSE(search(a, a, {D::Right, {}, 1, 2})->has_value());

  // No silent cut at 30 levels without a maximum.
  reset();
  std::vector<NodeId> chain;
  for (int i = 0; i < 33; ++i) chain.push_back(node());
  for (int i = 0; i + 1 < 33; ++i) edge(chain[i], chain[i + 1]);
  auto far = search(chain.front(), chain.back(), {D::Either, {}, 1, std::nullopt});
  ASSERT_TRUE(far.has_value() && far->has_value());
  EXPECT_EQ((**far).size(), 65u);
  EXPECT_FALSE(search(chain.front(), chain.back(), {D::Either, {}, 1, 31})->has_value());
}

TEST_F(ShortestPathTest, EveryAdjacencyEntryCountsAnExpansion) {
  const NodeId a = node(), b = node(), c = node();
  edge(a, b);
  edge(a, c);
  edge(b, c);
  ExecutionOptions options;
  options.max_relationship_expansions = 2;
  auto limited = search(b, node(), {D::Either, {}, 1, std::nullopt}, options);
  ASSERT_FALSE(limited.has_value());
  EXPECT_EQ(limited.error().message(),
            "query resource limit exceeded: relationship expansion count 3 exceeds configured maximum 2");
}

TEST_F(ShortestPathTest, PartKeepsFindsDropsOrNullsRows) {
  const NodeId a = node(), b = node(), lonely = node();
  const EdgeId ab = edge(a, b);
  ast::QueryPart part;
  part.shortest_path = true;
  part.pattern.start.var = "x";
  ast::RelPattern rel;
  rel.direction = D::Either;
  rel.hop_range = ast::HopRange{1, std::nullopt};
  ast::NodePattern to;
  to.var = "y";
  part.pattern.hops.emplace_back(rel, to);
  const auto row = [](NodeId x, NodeId y) {
    return Row{{"x", Binding{Binding::Node{x}}}, {"y", Binding{Binding::Node{y}}}};
  };
  ExecutionOptions options;
  ExecutionGuard guard(options, std::nullopt);

  for (const bool named : {false, true}) {
    for (const bool optional : {false, true}) {
      part.path_var = named ? std::optional<std::string>("p") : std::nullopt;
      part.optional = optional;
      auto rows = eval_shortest_path_part(graph_.txn(), part, {row(a, b), row(a, lonely)}, guard);
      ASSERT_TRUE(rows.has_value());
      ASSERT_EQ(rows->size(), optional ? 2u : 1u);
      if (!named) {
        EXPECT_FALSE(rows->front().contains("p"));
        continue;
      }
      EXPECT_EQ(std::get<Binding::Path>(rows->front().at("p").node).elements,
                (std::vector<PathBinding>{{PathBinding::Node{a}}, {PathBinding::Edge{ab}}, {PathBinding::Node{b}}}));
      if (optional) {
        EXPECT_TRUE(rows->back().at("p").is_null());
      }
    }
  }
  Row unbound{{"x", Binding{Binding::Node{a}}}, {"y", Binding::null()}};
  auto refused = eval_shortest_path_part(graph_.txn(), part, {unbound}, guard);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "unbound variable: 'y' must already be bound to a node before shortestPath() — match it in a preceding "
            "MATCH");
}

}  // namespace
}  // namespace lumora_query::exec
