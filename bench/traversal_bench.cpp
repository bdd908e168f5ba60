// Traversal statements on a power-law graph: the two-hop count answered by
// the shortcut against the same statement written to defeat it, [*1..3]
// neighbourhoods, and shortestPath between random pairs.
// Usage: traversal_bench [--scale S]
//   scale 1: 100,000 nodes (half :Person, indexed on id) and 1,000,000
//   relationships (:KNOWS and :LIKES), in memory.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.h"

#include "lumora_graph/graph_store.h"
#include "lumora_query/executor.h"
#include "lumora_query/parse_antlr.h"

namespace {

using namespace lumora_graph;
using bench::Clock;

using bench::must;

using bench::seconds_since;

// Builds a random graph in memory and times three kinds of statement against it. Every statement
// goes through run, which parses the text and executes it with a new Executor, so parsing is part
// of each figure. One generator with a fixed seed feeds build first and the queries after it, so
// an extra draw anywhere changes all the choices that follow.
lumora_query::QueryResult run(const GraphStore& store, const std::string& text) {
  auto statement = must(lumora_query::parse_antlr(text));
  lumora_query::Executor executor(store);
  return must(executor.execute_with_options(statement, {}));
}

// Preferential attachment: each relationship starts at a uniformly chosen
// node and ends at a node chosen in proportion to its degree so far.
void build(const GraphStore& store, std::uint64_t nodes, std::uint64_t rels, std::mt19937_64& random) {
  std::vector<NodeId> ids;
  ids.reserve(nodes);
  {
    auto txn = must(store.begin_write());
    for (std::uint64_t i = 0; i < nodes; ++i) {
      std::vector<std::string> labels;
      if (i % 2 == 0) labels.push_back("Person");
      // The id property equals the loop index, and even indices get the Person label, so every
      // even id below nodes belongs to a Person.
      ids.push_back(must(GraphStore::create_node_in_txn(txn, labels, {{"id", PropertyValue(static_cast<std::int64_t>(i))}})));
    }
    must(GraphStore::commit(std::move(txn)));
  }
  // Holds each node once, plus once more per relationship that ends there. A node with 3 incoming
  // ones has 4 entries and is 4 times as likely to be drawn as a node with none; the initial entry
  // gives new nodes a chance at all.
  std::vector<NodeId> ends(ids.begin(), ids.end());
  ends.reserve(nodes + 2 * rels);
  for (std::uint64_t done = 0; done < rels;) {
    auto txn = must(store.begin_write());
    // Commits in batches of at most 10,000, with done carried across them: 25,000 relationships
    // take batches of 10,000, 10,000 and 5,000.
    for (std::uint64_t k = 0; k < 10'000 && done < rels; ++k, ++done) {
      const NodeId src = ids[random() % ids.size()];
      const NodeId dst = ends[random() % ends.size()];
      must(GraphStore::create_edge_in_txn(txn, random() % 2 == 0 ? "KNOWS" : "LIKES", src, dst, {}));
      ends.push_back(dst);
    }
    must(GraphStore::commit(std::move(txn)));
  }
  // Created after the load, yet inside build, so it counts towards the build time that main
  // prints.
  run(store, "CREATE INDEX ON :Person(id)");
}

}  // namespace

int main(int argc, char** argv) {
  double scale = 1.0;
  // Stops one short of the end so that argv[i + 1] exists; a trailing --scale without a value is
  // ignored.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--scale") scale = std::atof(argv[i + 1]);
  }
  const auto nodes = static_cast<std::uint64_t>(100'000 * scale);
  const auto rels = static_cast<std::uint64_t>(1'000'000 * scale);
  std::mt19937_64 random(42);
  const GraphStore store = must(GraphStore::open_memory());
  auto start = Clock::now();
  build(store, nodes, rels, random);
  fmt::print("graph: {} nodes, {} relationships, built in {:.1f} s\n", nodes, rels, seconds_since(start));

  const std::string two_hop =
      "MATCH (a:Person)-[:KNOWS]->(b)-[:LIKES]->(c) WITH c, {} AS n ORDER BY n DESC LIMIT 10 RETURN c, n";
  // Both forms give the same numbers, because a is bound in every match and count(a) has no nulls
  // to leave out.
  for (const char* count : {"count(*)", "count(a)"}) {
    start = Clock::now();
    // The text is not a compile-time constant, so fmt::runtime is needed to fill its {}
    // placeholder.
    const auto result = run(store, fmt::format(fmt::runtime(two_hop), count));
    fmt::print("two-hop count with {:<9} {:>8.3f} s  ({} rows)\n", count, seconds_since(start), result.rows.size());
  }

  std::uint64_t rows = 0;
  start = Clock::now();
  for (int i = 0; i < 100; ++i) {
    // Doubling yields an even id, so the start is a Person: with 100,000 nodes, a draw that leaves
    // 123 gives id 246.
    const auto id = (random() % (nodes / 2)) * 2;
    const auto result = run(store, fmt::format("MATCH (a:Person {{id: {}}})-[:KNOWS*1..3]->(b) RETURN b.id AS b", id));
    rows += result.rows.size();
  }
  const double walk = seconds_since(start);
  // Seconds times 1000 over 100 starts is a factor of 10, so 1.5 s prints as 15 ms; the factor has
  // to follow the loop count.
  fmt::print("[*1..3] neighbourhoods: 100 starts in {:.3f} s ({:.2f} ms each, {} trails)\n", walk, walk * 10, rows);

  start = Clock::now();
  int found = 0;
  for (int i = 0; i < 50; ++i) {
    const auto x = (random() % (nodes / 2)) * 2, y = (random() % (nodes / 2)) * 2;
    const auto result = run(store, fmt::format("MATCH (a:Person {{id: {}}}), (b:Person {{id: {}}}) "
                                               "MATCH p = shortestPath((a)-[*]-(b)) RETURN length(p) AS n",
                                               x, y));
    // Adds up returned rows, so a pair that yields no row is not counted as found.
    found += static_cast<int>(result.rows.size());
  }
  const double paths = seconds_since(start);
  // The factor 20 is 1000 ms over 50 pairs: 0.5 s prints as 10 ms each.
  fmt::print("shortestPath: 50 random pairs in {:.3f} s ({:.2f} ms each, {} found)\n", paths, paths * 20, found);
  return 0;
}
