// Graph-store throughput on a file database, each figure beside the raw
// engine doing the same table writes and reads by hand (the floor for the
// graph layer). Usage: graph_bench [--scale S] [--dir PATH]
//   scale 1: 1,000,000 nodes (two labels, three properties) and 5,000,000
//   relationships, written in transactions of 10,000 operations.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.h"

#include "lumora_graph/graph_store.h"
#include "lumora_graph/index_keys.h"

namespace {

using namespace lumora_graph;
using lumora_storage::AdjKey;
using lumora_storage::Bytes;
using bench::Clock;

// Both sides commit after this many operations, so the cost of a commit is spread alike over the
// two figures. For example, 25,000 operations become transactions of 10,000, 10,000 and 5,000.
constexpr std::size_t BATCH = 10'000;

using bench::must;
using bench::seconds_since;

// Takes elapsed seconds for both sides, not rates, and divides ops by each. With 1,000,000 ops, 2
// s for the graph and 1 s for raw print 500000/s, 1000000/s and a ratio of 2.00x, so a ratio above
// 1 means the graph layer is slower.
void report(const char* what, std::uint64_t ops, double graph, double raw) {
  fmt::print("{:<34} {:>10} ops  graph {:>9.0f}/s  raw {:>9.0f}/s  ratio {:>5.2f}x\n", what, ops, ops / graph,
             ops / raw, graph / raw);
}

// Depends on i alone, so both sides store the same values without sharing a table of them. The
// name differs for each i, which the unique index and the one-hit lookups rely on, while ages
// repeat every 90 nodes: i = 91 gives age 1, name person-91 and score 45.5.
PropertyMap node_props(std::uint64_t i) {
  return PropertyMap{{"age", PropertyValue(static_cast<std::int64_t>(i % 90))},
                     {"name", PropertyValue(fmt::format("person-{}", i))},
                     {"score", PropertyValue(static_cast<double>(i) * 0.5)}};
}

// Runs `op(txn, i)` for i in [0, n) in write transactions of BATCH operations.
template <class Begin, class Commit, class Op>
double batched(std::uint64_t n, Begin begin, Commit commit, Op op) {
  // The clock covers begin, the operations and commit, and also whatever op builds for itself,
  // such as the property maps, on both sides.
  const auto start = Clock::now();
  for (std::uint64_t done = 0; done < n;) {
    auto txn = begin();
    // The last transaction is cut short at n. The inner loop advances done itself, so the outer
    // loop ends once done reaches n, and n = 0 opens no transaction.
    const std::uint64_t end = std::min<std::uint64_t>(n, done + BATCH);
    for (; done < end; ++done) op(txn, done);
    commit(std::move(txn));
  }
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  double scale = 1.0;
  std::filesystem::path dir = std::filesystem::temp_directory_path();
  // Arguments are read as flag and value pairs: a last flag without a value is ignored, and an
  // unknown flag is skipped together with its value.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--scale") scale = std::atof(argv[i + 1]);
    if (flag == "--dir") dir = argv[i + 1];
  }
  // Fractions are cut off: a scale of 0.01 gives 10,000 nodes and 50,000 relationships.
  const auto nodes = static_cast<std::uint64_t>(1'000'000 * scale);
  const auto edges = static_cast<std::uint64_t>(5'000'000 * scale);
  // Small runs probe no more often than they have nodes; at scale 0.01 that is 10,000 probes.
  const std::uint64_t probes = std::min<std::uint64_t>(100'000, nodes);
  const auto graph_path = dir / "graph_bench_graph.db";
  const auto raw_path = dir / "graph_bench_raw.db";
  // A file left by a stopped run would already hold nodes, and the lookups below need node i to
  // have id i + 1. Removing a file that does not exist is no error.
  std::filesystem::remove(graph_path);
  std::filesystem::remove(raw_path);
  fmt::print("graph store vs raw engine: {} nodes, {} relationships, batches of {}\n", nodes, edges, BATCH);

  auto store = must(GraphStore::open_file(graph_path));
  auto raw = must(lumora_storage::StorageEngine::from_db(must(tarn::Database::create(raw_path))));

  // Names interned up front on both sides; the raw side then writes by hand
  // what the graph store writes per node and per relationship.
  std::uint32_t person = 0, employee = 0, knows = 0, age = 0, name = 0, score = 0;
  {
    auto txn = must(store.begin_write());
    {
      // The inner block ends the context's life before the transaction it was built on is moved
      // into commit. The ids outlive both, and the raw side uses them in its keys and records.
      WriteCtx ctx(txn);
      person = must(labels::intern_label(ctx, "Person"));
      employee = must(labels::intern_label(ctx, "Employee"));
      knows = must(labels::intern_label(ctx, "KNOWS"));
      age = must(props::intern_prop(ctx, "age"));
      name = must(props::intern_prop(ctx, "name"));
      score = must(props::intern_prop(ctx, "score"));
    }
    must(GraphStore::commit(std::move(txn)));
  }
  const std::vector<std::string> node_labels = {"Person", "Employee"};

  const double graph_nodes = batched(
      nodes, [&] { return must(store.begin_write()); }, [](auto txn) { must(GraphStore::commit(std::move(txn))); },
      [&](auto& txn, std::uint64_t i) { must(GraphStore::create_node_in_txn(txn, node_labels, node_props(i))); });
  // The same two labels as node_labels, as interned ids, because the raw tables are keyed by id
  // and not by name.
  const std::uint32_t label_ids[] = {person, employee};
  // What the graph store writes for node i, by hand, into open tables.
  const auto raw_node = [&](auto& meta, auto& table, auto& label_index, std::uint64_t i, const PropertyMap& props) {
    // Ids start at 1, so i = 0 becomes node 1. The meta row holds the last id given out; it is
    // read first only to pay for that read, and the result is dropped.
    const std::uint64_t id = i + 1;
    (void)must(meta.get("next_node_id"));
    (void)must(meta.insert("next_node_id", id));
    // The property values are passed by address, so props has to stay alive until the record is
    // built.
    const auto record = must(encode::node_bytes(
        label_ids, {{age, &props.at("age")}, {name, &props.at("name")}, {score, &props.at("score")}}));
    (void)must(table.insert(id, Bytes(record)));
    // One index entry per label: node 1 is entered under person and again under employee.
    for (std::uint32_t label : label_ids) (void)must(label_index.insert(label, id));
  };
  const double raw_nodes = batched(
      nodes, [&] { return must(raw.begin_write()); },
      [](auto txn) { must(std::move(txn).commit()); },
      [&](tarn::WriteTransaction& txn, std::uint64_t i) {
        // The tables are opened anew for each node and closed when the lambda returns, before the
        // commit. The bulk run further down opens them once per transaction instead.
        auto meta = must(txn.open_table<std::string_view, std::uint64_t>("meta"));
        auto table = must(txn.open_table<std::uint64_t, Bytes>("nodes"));
        auto label_index = must(txn.open_multimap_table<std::uint32_t, std::uint64_t>("node_label_index"));
        raw_node(meta, table, label_index, i, node_props(i));
      });
  report("create node (2 labels, 3 props)", nodes, graph_nodes, raw_nodes);

  // The fixed seed makes runs at the same scale draw the same endpoints and probe ids, as long as
  // the order of the draws stays as it is.
  std::mt19937_64 rng(1);
  // Drawn before either timer starts, so both sides write the same relationships and neither pays
  // for the generator. The modulo and + 1 keep ids within 1 to nodes: with 1,000,000 nodes, a draw
  // of 2,000,003 gives id 4. Self-loops and repeated pairs can occur.
  std::vector<std::pair<NodeId, NodeId>> pairs(edges);
  for (auto& [src, dst] : pairs) {
    src = rng() % nodes + 1;
    dst = rng() % nodes + 1;
  }
  const double graph_edges = batched(
      edges, [&] { return must(store.begin_write()); }, [](auto txn) { must(GraphStore::commit(std::move(txn))); },
      [&](auto& txn, std::uint64_t i) {
        must(GraphStore::create_edge_in_txn(txn, "KNOWS", pairs[i].first, pairs[i].second, {}));
      });
  const double raw_edges = batched(
      edges, [&] { return must(raw.begin_write()); },
      [](auto txn) { must(std::move(txn).commit()); },
      [&](tarn::WriteTransaction& txn, std::uint64_t i) {
        auto meta = must(txn.open_table<std::string_view, std::uint64_t>("meta"));
        auto table = must(txn.open_table<std::uint64_t, Bytes>("edges"));
        auto node_table = must(txn.open_table<std::uint64_t, Bytes>("nodes"));
        auto out = must(txn.open_table<AdjKey, std::uint64_t>("adj_out"));
        auto in = must(txn.open_table<AdjKey, std::uint64_t>("adj_in"));
        auto counts = must(txn.open_table<std::uint32_t, std::uint64_t>("rel_type_counts"));
        const auto [src, dst] = pairs[i];
        // The relationship id is part of both adjacency keys, which keeps repeated pairs apart.
        // Relationship 7 from node 3 to node 5 becomes {3, knows, 7} with value 5 in adj_out and
        // {5, knows, 7} with value 3 in adj_in.
        const std::uint64_t id = i + 1;
        (void)must(node_table.get(src));
        (void)must(node_table.get(dst));
        (void)must(meta.get("next_edge_id"));
        (void)must(meta.insert("next_edge_id", id));
        const auto record = must(encode::edge_bytes(EdgeHeader{knows, src, dst}, {}));
        (void)must(table.insert(id, Bytes(record)));
        (void)must(out.insert(AdjKey{src, knows, id}, dst));
        (void)must(in.insert(AdjKey{dst, knows, id}, src));
        // The first relationship finds no row and writes 1; later ones read the count and add one.
        // The value is copied out, so found is gone before the insert into the same table.
        std::uint64_t count = 0;
        if (auto found = must(counts.get(knows))) count = found->value();
        (void)must(counts.insert(knows, count + 1));
      });
  report("create relationship", edges, graph_edges, raw_edges);

  // Continues the same generator, so ids may repeat. The indexed lookups reuse this list.
  std::vector<NodeId> probe_ids(probes);
  for (auto& id : probe_ids) id = rng() % nodes + 1;
  std::uint64_t graph_seen = 0, raw_seen = 0;
  auto start = Clock::now();
  {
    auto txn = must(store.begin_read());
    // Adding up the sizes gives a total to compare with the raw side.
    for (NodeId id : probe_ids) graph_seen += must(GraphStore::neighbors_in_txn(txn, id, OUTGOING, std::nullopt)).size();
  }
  const double graph_neighbours = seconds_since(start);
  start = Clock::now();
  {
    auto txn = must(raw.begin_read());
    for (NodeId id : probe_ids) {
      auto out = must(txn.open_table<AdjKey, std::uint64_t>("adj_out"));
      // The bounds span each type and relationship id of one node: for node 7, from {7, 0, 0} to
      // {7, UINT32_MAX, UINT64_MAX}. This relies on AdjKey ordering by node first.
      auto rows = must(out.range(tarn::KeyRange<AdjKey>::closed(AdjKey{id, 0, 0}, AdjKey{id, UINT32_MAX, UINT64_MAX})));
      while (auto row = must(rows.next())) {
        (void)row->second.value();
        ++raw_seen;
      }
    }
  }
  const double raw_neighbours = seconds_since(start);
  report("neighbours of a random node", probes, graph_neighbours, raw_neighbours);
  // Both sides hold the same pairs, so a difference means they did not do equal work and the ratio
  // above is void. The run still goes on.
  if (graph_seen != raw_seen) fmt::print("  (neighbour totals differ: {} vs {})\n", graph_seen, raw_seen);

  start = Clock::now();
  std::uint64_t scanned = 0;
  {
    auto txn = must(store.begin_read());
    // Each node carries Person, so a limit of nodes cuts nothing off.
    scanned = must(GraphStore::all_node_ids_limited_in_txn(txn, std::string("Person"), nodes)).size();
  }
  const double graph_scan = seconds_since(start);
  start = Clock::now();
  {
    auto txn = must(raw.begin_read());
    auto index = must(txn.open_multimap_table<std::uint32_t, std::uint64_t>("node_label_index"));
    auto table = must(txn.open_table<std::uint64_t, Bytes>("nodes"));
    auto values = must(index.get(person));
    while (auto id = must(values.next())) (void)must(table.get(id->value()));
  }
  const double raw_scan = seconds_since(start);
  report("label scan (per node)", scanned, graph_scan, raw_scan);

  // Fixed, so this step makes the same number of calls at any scale.
  constexpr std::uint64_t count_calls = 100'000;
  start = Clock::now();
  {
    auto txn = must(store.begin_read());
    for (std::uint64_t i = 0; i < count_calls; ++i) {
      (void)must(GraphStore::label_count_in_txn(txn, "Person"));
    }
  }
  const double graph_count = seconds_since(start);
  start = Clock::now();
  {
    auto txn = must(raw.begin_read());
    for (std::uint64_t i = 0; i < count_calls; ++i) {
      auto names = must(txn.open_table<std::string_view, std::uint32_t>("label_to_id"));
      (void)must(names.get("Person"));
      auto index = must(txn.open_multimap_table<std::uint32_t, std::uint64_t>("node_label_index"));
      (void)must(index.get(person)).len();
    }
  }
  const double raw_count = seconds_since(start);
  report("label count", count_calls, graph_count, raw_count);

  start = Clock::now();
  {
    auto txn = must(store.begin_write());
    // Built over nodes that already exist; uniqueness holds because node_props gives each one its
    // own name. There is no raw counterpart, so the time is printed without a ratio.
    must(GraphStore::create_index_in_txn(txn, "Person", "name", true));
    must(GraphStore::commit(std::move(txn)));
  }
  fmt::print("{:<34} {:>10} nodes in {:.2f}s\n", "create unique index", nodes, seconds_since(start));
  start = Clock::now();
  std::uint64_t hits = 0;
  {
    auto txn = must(store.begin_read());
    for (NodeId id : probe_ids) {
      // Node id N was made from i = N - 1, so id 1 has the name person-0. Each probe should find
      // exactly one node, repeated ids included.
      hits += must(GraphStore::lookup_by_index_in_txn(txn, "Person", "name", PropertyValue(fmt::format("person-{}", id - 1)))).size();
    }
  }
  const double graph_lookup = seconds_since(start);
  // The raw side: the same catalog lookups and one value-set read, keys built by hand.
  {
    // Filling the raw index is preparation and stays out of the figure, as the timer restarts
    // after the commit. The inner block closes the table first.
    auto txn = must(raw.begin_write());
    {
      auto entries = must(txn.open_multimap_table<Bytes, std::uint64_t>("property_index"));
      for (std::uint64_t i = 0; i < nodes; ++i) {
        const auto key = index::index_key(person, name, PropertyValue(fmt::format("person-{}", i))).value();
        (void)must(entries.insert(Bytes(key), i + 1));
      }
    }
    must(std::move(txn).commit());
  }
  start = Clock::now();
  {
    auto txn = must(raw.begin_read());
    for (NodeId id : probe_ids) {
      auto names = must(txn.open_table<std::string_view, std::uint32_t>("label_to_id"));
      (void)must(names.get("Person"));
      auto prop_names = must(txn.open_table<std::string_view, std::uint32_t>("prop_to_id"));
      (void)must(prop_names.get("name"));
      auto entries = must(txn.open_multimap_table<Bytes, std::uint64_t>("property_index"));
      const auto key = index::index_key(person, name, PropertyValue(fmt::format("person-{}", id - 1))).value();
      auto values = must(entries.get(Bytes(key)));
      while (auto value = must(values.next())) (void)value->value();
    }
  }
  const double raw_lookup = seconds_since(start);
  report("indexed lookup", probes, graph_lookup, raw_lookup);
  if (hits != probes) fmt::print("  (lookups found {} of {})\n", hits, probes);

  // Bulk creation: one write context per transaction on the graph side, the
  // tables opened once per transaction on the raw side, into fresh files.
  const auto bulk_path = dir / "graph_bench_bulk.db";
  const auto bulk_raw_path = dir / "graph_bench_bulk_raw.db";
  std::filesystem::remove(bulk_path);
  std::filesystem::remove(bulk_raw_path);
  {
    // The enclosing block closes both bulk stores before their files are removed.
    auto bulk = must(GraphStore::open_file(bulk_path));
    auto bulk_raw =
        must(lumora_storage::StorageEngine::from_db(must(tarn::Database::create(bulk_raw_path))));
    {
      auto txn = must(bulk.begin_write());
      // Made before the timer starts and while the store is empty, so the bulk figure includes the
      // upkeep of the index for each node. The raw side matches it with its own property_index
      // inserts.
      must(GraphStore::create_index_in_txn(txn, "Person", "name", false));
      must(GraphStore::commit(std::move(txn)));
    }
    // Unlike batched, this hands op a whole range [from, to), so op can set up its context or
    // tables once and use them for up to BATCH nodes.
    const auto in_batches = [&](auto begin, auto commit, auto op) {
      const auto started = Clock::now();
      for (std::uint64_t done = 0; done < nodes;) {
        auto txn = begin();
        op(txn, done, std::min<std::uint64_t>(nodes, done + BATCH));
        done = std::min<std::uint64_t>(nodes, done + BATCH);
        commit(std::move(txn));
      }
      return seconds_since(started);
    };
    const double graph_bulk = in_batches(
        [&] { return must(bulk.begin_write()); }, [](auto txn) { must(GraphStore::commit(std::move(txn))); },
        [&](auto& txn, std::uint64_t from, std::uint64_t to) {
          // Lives for one range and is destroyed when the lambda returns, before in_batches moves
          // the transaction into commit.
          WriteCtx ctx(txn);
          for (std::uint64_t i = from; i < to; ++i) must(GraphStore::create_node_ctx(ctx, node_labels, node_props(i)));
        });
    const double raw_bulk = in_batches(
        [&] { return must(bulk_raw.begin_write()); }, [](auto txn) { must(std::move(txn).commit()); },
        [&](tarn::WriteTransaction& txn, std::uint64_t from, std::uint64_t to) {
          auto meta = must(txn.open_table<std::string_view, std::uint64_t>("meta"));
          auto table = must(txn.open_table<std::uint64_t, Bytes>("nodes"));
          auto label_index = must(txn.open_multimap_table<std::uint32_t, std::uint64_t>("node_label_index"));
          auto entries = must(txn.open_multimap_table<Bytes, std::uint64_t>("property_index"));
          for (std::uint64_t i = from; i < to; ++i) {
            // Kept in a variable because both the record and the index key are built from it.
            const PropertyMap props = node_props(i);
            raw_node(meta, table, label_index, i, props);
            const auto key = index::index_key(person, name, props.at("name")).value();
            (void)must(entries.insert(Bytes(key), i + 1));
          }
        });
    report("create node, context per batch", nodes, graph_bulk, raw_bulk);
  }
  std::filesystem::remove(bulk_path);
  std::filesystem::remove(bulk_raw_path);

  std::filesystem::remove(graph_path);
  std::filesystem::remove(raw_path);
  return 0;
}
