// Point reads of node properties through NodePropReader on an existing file
// database, for profiling the record lookup: ids drawn at random (the far
// nodes of an expansion) or in ascending order (a scan's rows).
//
// Usage: lookup_bench <db> <property> <max id> [reads] [random|ascending]
//   Opens the file itself: run it on a copy no other process has open.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.h"

#include "lumora_graph/graph_store.h"

using namespace lumora_graph;

using bench::must;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: lookup_bench <db> <property> <max id> [reads] [random|ascending]\n");
    return 2;
  }
  const std::uint64_t max_id = std::stoull(argv[3]);
  const std::size_t reads = argc > 4 ? std::stoull(argv[4]) : 100000;
  const bool ascending = argc > 5 && std::string(argv[5]) == "ascending";

  std::mt19937_64 rng(42);
  std::uniform_int_distribution<std::uint64_t> pick(0, max_id);
  std::vector<NodeId> ids(reads);
  for (auto& id : ids) id = pick(rng);
  if (ascending) std::ranges::sort(ids);

  auto store = must(GraphStore::open_file(argv[1]));
  auto txn = must(store.begin_read());
  const auto prop = must(GraphStore::lookup_prop_id_in_txn(txn, argv[2]));
  if (!prop) {
    std::fprintf(stderr, "no property %s\n", argv[2]);
    return 1;
  }
  auto reader = must(GraphStore::node_prop_reader(txn));
  std::size_t found = 0;
  std::uint64_t sum = 0;
  for (const NodeId id : ids) {
    ByteSpan raw;
    if (must(reader.read_raw(id, *prop, raw)) == NodePropReader::Found::Value) {
      ++found;
      sum += raw.size();
    }
  }
  fmt::print("{} reads, {} with the property ({} bytes)\n", reads, found, sum);
  return 0;
}
