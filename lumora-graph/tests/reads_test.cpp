// Entity reads, traversal, scans, counts and catalog listings.

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <span>

#include <gtest/gtest.h>

#include "graph_fixture.h"
#include "lumora_graph/graph_store.h"
#include "test_util.h"

namespace lumora_graph {
namespace {

using G = GraphStore;
using lumora_storage::Bytes;

class Reads : public test::StoreTest {
 protected:
  // Overwrites a stored record (for damage tests).
  void poke(const char* table, std::uint64_t id, const ByteVec& bytes) {
    auto txn = store.begin_write().value();
    {
      auto t = txn.open_table<std::uint64_t, Bytes>(table).value();
      ASSERT_OK(t.insert(id, Bytes(bytes)));
    }
    ASSERT_OK(G::commit(std::move(txn)));
  }
  // 300 nodes and 2000 relationships of two types over several leaves: low
  // ids get most of them, every third node none, a few are self-loops.
  std::vector<NodeId> skewed_graph() {
    std::vector<NodeId> nodes;
    for (int i = 0; i < 300; ++i) nodes.push_back(node({}));
    write([&](auto& txn) -> GraphResult<void> {
      std::uint64_t seed = 5;
      const auto draw = [&](std::size_t n) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>((seed >> 33) % n);
      };
      for (int i = 0; i < 2000; ++i) {
        NodeId from = nodes[draw(draw(nodes.size()) + 1)];
        if (from % 3 == 0) from = nodes[1];
        const NodeId to = i % 50 == 0 ? from : nodes[draw(nodes.size())];
        auto made = G::create_edge_in_txn(txn, i % 4 == 0 ? "T2" : "T1", from, to, {});
        if (!made) return std::unexpected(std::move(made.error()));
      }
      return {};
    }).value();
    return nodes;
  }
  // 300 nodes over many leaves, each with its number `v` and a long `pad`,
  // labelled P but for every third run of ten (Q); deleted: the first, two
  // in a row, a run of seven and the last.
  std::vector<NodeId> padded_nodes() {
    std::vector<NodeId> ids;
    auto txn = store.begin_write().value();
    for (int i = 0; i < 300; ++i) {
      PropertyMap props{{"v", PropertyValue(i)}, {"pad", PropertyValue(std::string(150 + i % 7, 'a' + i % 26))}};
      ids.push_back(G::create_node_in_txn(txn, {(i / 10) % 3 == 2 ? "Q" : "P"}, props).value());
    }
    for (const int gone : {0, 11, 12, 150, 151, 152, 153, 154, 155, 156, 299}) {
      G::delete_node_in_txn(txn, ids[gone], true).value();
    }
    G::commit(std::move(txn)).value();
    return ids;
  }
};

TEST_F(Reads, WholeEntities) {
  const NodeId a = node({"Person", "Admin"}, {{"name", "Ann"}, {"age", PropertyValue(30)}});
  const NodeId b = node({});
  const EdgeId e = edge("KNOWS", a, b, {{"since", PropertyValue(2020)}});
  auto txn = store.begin_read().value();
  const Node read = G::get_node_in_txn(txn, a).value().value();
  EXPECT_EQ(read.labels, (std::vector<std::string>{"Person", "Admin"}));
  EXPECT_EQ(read.props.begin()->first, "age");
  EXPECT_EQ(read.props.at("name"), PropertyValue("Ann"));
  EXPECT_TRUE(G::get_node_in_txn(txn, b).value()->props.empty());
  EXPECT_FALSE(G::get_node_in_txn(txn, 99).value().has_value());
  const Edge rel = G::get_edge_in_txn(txn, e).value().value();
  EXPECT_EQ(rel.label, "KNOWS");
  EXPECT_EQ(rel.src, a);
  EXPECT_EQ(rel.dst, b);
  EXPECT_EQ(rel.props.at("since"), PropertyValue(2020));
  EXPECT_FALSE(G::get_edge_in_txn(txn, 99).value().has_value());

  const std::uint32_t name = G::lookup_prop_id_in_txn(txn, "name").value().value();
  EXPECT_EQ(G::get_node_prop_in_txn(txn, a, name).value(), PropRead(PropertyValue("Ann")));
  EXPECT_EQ(G::get_node_prop_in_txn(txn, b, name).value(), PropRead(std::optional<PropertyValue>()));
  EXPECT_EQ(G::get_node_prop_in_txn(txn, 99, name).value(), PropRead());
  EXPECT_EQ(G::get_node_prop_in_txn(txn, a, 12345).value(), PropRead(std::optional<PropertyValue>()));
  auto reader = G::node_prop_reader(txn).value();
  EXPECT_EQ(reader(a, name).value(), PropRead(PropertyValue("Ann")));
  EXPECT_EQ(reader(99, name).value(), PropRead());
  const std::uint32_t since = G::lookup_prop_id_in_txn(txn, "since").value().value();
  EXPECT_EQ(G::get_edge_prop_in_txn(txn, e, since).value(), PropRead(PropertyValue(2020)));
  EXPECT_TRUE(G::node_exists_in_txn(txn, a).value());
  EXPECT_FALSE(G::edge_exists_in_txn(txn, 99).value());
}

// The reader walks forward between nearby ascending ids and seeks otherwise:
// every order of requests must read what a point read reads.
TEST_F(Reads, PropReaderAgreesWithPointReadsInAnyOrder) {
  std::vector<NodeId> ids;
  for (int i = 0; i < 40; ++i) ids.push_back(node({"P"}, {{"v", PropertyValue(i)}}));
  {
    auto txn = store.begin_write().value();
    for (const int gone : {3, 4, 5, 6, 7, 8, 9, 20, 39}) ASSERT_OK(G::delete_node_in_txn(txn, ids[gone], true));
    ASSERT_OK(G::commit(std::move(txn)));
  }
  const NodeId past = ids.back() + 5;
  const std::vector<std::vector<NodeId>> orders = {
      {ids[0], ids[1], ids[2], ids[10], ids[11], ids[38], past},  // ascending over gaps and past the end
      {ids[2], ids[2], ids[1], ids[0], ids[0]},                     // repeats, then descending
      {ids[0], ids[30], ids[31], ids[5], ids[6], ids[12], ids[20], ids[21]},  // far jumps, absent ids
      {past, ids[0], ids[39], ids[38], ids[37], 0},
      {ids[10], ids[11], ids[12], ids[13], ids[14], ids[15], ids[16], ids[17], ids[18], ids[19], ids[21]},
      {ids[2], ids[5], ids[2], ids[5], ids[39], ids[2]},  // a node again after an absent one
  };
  auto txn = store.begin_read().value();
  const std::uint32_t v = G::lookup_prop_id_in_txn(txn, "v").value().value();
  for (const auto& order : orders) {
    auto reader = G::node_prop_reader(txn).value();
    for (const NodeId id : order) {
      EXPECT_EQ(reader(id, v).value(), G::get_node_prop_in_txn(txn, id, v).value()) << "node " << id;
    }
  }
  // A label scan checks each listed node by the same walk.
  EXPECT_EQ(G::all_node_ids_limited_in_txn(txn, std::string("P"), 100).value().size(), 31u);
}

// Records seen in place must stay readable while the walk crosses from leaf
// to leaf, steps a few records ahead, or seeks into another leaf.
TEST_F(Reads, PropReaderAgreesWithPointReadsAcrossLeaves) {
  std::vector<NodeId> ids;
  {
    auto txn = store.begin_write().value();
    for (int i = 0; i < 400; ++i) {
      PropertyMap props{{"v", PropertyValue(i)}, {"pad", PropertyValue(std::string(150 + i % 7, 'a' + i % 26))}};
      ids.push_back(G::create_node_in_txn(txn, {"P"}, props).value());
    }
    ASSERT_OK(G::commit(std::move(txn)));
  }
  auto txn = store.begin_read().value();
  const std::uint32_t v = G::lookup_prop_id_in_txn(txn, "v").value().value();
  const std::uint32_t pad = G::lookup_prop_id_in_txn(txn, "pad").value().value();
  for (const std::size_t stride : {1, 3, 7, 97}) {
    auto reader = G::node_prop_reader(txn).value();
    for (std::size_t i = 0; i < ids.size(); i += stride) {
      for (const std::uint32_t key : {v, pad, v}) {
        EXPECT_EQ(reader(ids[i], key).value(), G::get_node_prop_in_txn(txn, ids[i], key).value()) << "node " << ids[i];
      }
    }
  }
  EXPECT_EQ(G::all_node_ids_limited_in_txn(txn, std::string("P"), 1000).value(), ids);
  // A limit inside the label's values, which are held as a tree of their own here.
  for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{150}, std::size_t{400}}) {
    EXPECT_EQ(G::all_node_ids_limited_in_txn(txn, std::string("P"), limit).value(),
              std::vector<NodeId>(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(limit)))
        << limit;
  }
}

// Far lookups start below the pages of the last lookup near them, each
// stretch of ids on a walk of its own: reads hopping between stretches (and
// onto ids past the table, which share those walks) must answer as point
// reads do, and a record found for one node must stay right while others
// are found.
TEST_F(Reads, PropReaderAgreesWithPointReadsHoppingAcrossTheTable) {
  std::vector<NodeId> ids;
  {
    auto txn = store.begin_write().value();
    for (int i = 0; i < 7000; ++i) {
      PropertyMap props{{"v", PropertyValue(i)}};
      if (i % 5 != 0) props.emplace("w", PropertyValue(std::string(10 + i % 40, 'a' + i % 26)));
      ids.push_back(G::create_node_in_txn(txn, {"P"}, props).value());
    }
    for (int gone = 100; gone < 7000; gone += 701) ASSERT_OK(G::delete_node_in_txn(txn, ids[gone], true));
    ASSERT_OK(G::commit(std::move(txn)));
  }
  auto txn = store.begin_read().value();
  const std::uint32_t v = G::lookup_prop_id_in_txn(txn, "v").value().value();
  const std::uint32_t w = G::lookup_prop_id_in_txn(txn, "w").value().value();
  std::uint64_t seed = 11;
  const auto draw = [&](std::size_t n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>((seed >> 33) % n);
  };
  auto reader = G::node_prop_reader(txn).value();
  for (int r = 0; r < 6000; ++r) {
    NodeId id = ids[draw(ids.size())];
    if (r % 13 == 0) id += NodeId{1} << (20 + draw(20));  // past the table: absent
    const std::uint32_t key = r % 3 == 0 ? w : v;
    ASSERT_EQ(reader(id, key).value(), G::get_node_prop_in_txn(txn, id, key).value()) << "node " << id;
    if (r % 7 == 0) {
      ASSERT_EQ(reader.has_node(id).value(), G::node_exists_in_txn(txn, id).value()) << "node " << id;
    }
    // The other key of the same node, from the record found above.
    const std::uint32_t other = key == v ? w : v;
    ASSERT_EQ(reader(id, other).value(), G::get_node_prop_in_txn(txn, id, other).value()) << "node " << id;
  }
}

// A walk over a list of ids hands each met record to the reads of its
// visit: they must answer as point reads do whether the walk met the record,
// stepped over other nodes, crossed leaves, sought again, or missed the id.
TEST_F(Reads, WalkOverIdsAgreesWithPointReads) {
  const std::vector<NodeId> ids = padded_nodes();
  auto txn = store.begin_read().value();
  const std::uint32_t v = G::lookup_prop_id_in_txn(txn, "v").value().value();
  const std::uint32_t pad = G::lookup_prop_id_in_txn(txn, "pad").value().value();
  const auto exists = [&](NodeId id) { return G::node_exists_in_txn(txn, id).value(); };
  // A label test reads the record's label ids alone, and moves the walk as a point read does.
  const std::uint32_t q_label = G::label_id_for(txn, "Q").value().value();
  const auto carries_q = [&](NodeId id) -> std::optional<bool> {
    const auto node = G::get_node_in_txn(txn, id).value();
    if (!node) return std::nullopt;
    return node->labels == std::vector<std::string>{"Q"};
  };
  const std::vector<NodeId> p_ids = G::all_node_ids_limited_in_txn(txn, std::string("P"), 1000).value();
  ASSERT_EQ(p_ids.size(), 190u);  // runs of ten Q nodes lie between them
  const NodeId past = ids.back() + 5;
  std::vector<NodeId> every(ids);
  every.push_back(past);
  std::vector<NodeId> sparse;
  for (std::size_t i = 1; i < ids.size(); i += 37) sparse.push_back(ids[i]);
  const std::vector<std::vector<NodeId>> lists = {
      p_ids,  // one label: steps over the others' records and crosses leaves
      every,  // deleted ids at the start, in runs, last; one past every record
      sparse,
      {ids[5], ids[5], ids[3], ids[4], ids[200], ids[1], ids[2]},  // repeats and descents
      {past, ids[1]},
      {ids[0]},
      {},
  };
  for (const auto& list : lists) {
    auto reader = G::node_prop_reader(txn).value();
    const std::uint32_t absent = std::max(v, pad) + 1;  // a key no record holds
    // A raw read of the node stood on, as a point read gives it: none
    // without a record, an inner none without the key.
    std::uint16_t key_at = 0;
    const auto standing_read = [&](NodeId id, std::uint32_t key) -> PropRead {
      ByteSpan raw;
      const auto found = reader.read_raw_standing(id, key, raw, key_at).value();
      if (found == NodePropReader::Found::NoNode) return std::nullopt;
      if (found == NodePropReader::Found::NoProperty) return std::optional<PropertyValue>();
      PropertyValue value;
      EXPECT_TRUE(lumora_graph::encode::decode_value_into(raw, value).has_value());
      return std::optional<PropertyValue>(std::move(value));
    };
    std::vector<NodeId> seen;
    const bool done = reader.visit_nodes(list, [&](NodeId id, bool met) {
      const std::size_t at = seen.size();
      seen.push_back(id);
      // Met exactly when the record exists and the list ascends to it.
      EXPECT_EQ(met, exists(id) && (at == 0 || list[at - 1] < id)) << "node " << id;
      // Before any read keeps the record, between reads that do, and of another node.
      for (const std::uint32_t key : {v, pad, absent}) {
        EXPECT_EQ(standing_read(id, key), G::get_node_prop_in_txn(txn, id, key).value()) << "node " << id;
      }
      EXPECT_EQ(reader(id, v).value(), G::get_node_prop_in_txn(txn, id, v).value()) << "node " << id;
      EXPECT_EQ(standing_read(id, pad), G::get_node_prop_in_txn(txn, id, pad).value()) << "node " << id;
      EXPECT_EQ(standing_read(ids[7], v), G::get_node_prop_in_txn(txn, ids[7], v).value()) << "node " << id;
      EXPECT_EQ(reader.has_node(id).value(), exists(id)) << "node " << id;
      EXPECT_EQ(reader.has_label(id, q_label).value(), carries_q(id)) << "node " << id;
      for (const std::uint32_t key : {pad, v, pad}) {
        EXPECT_EQ(reader(id, key).value(), G::get_node_prop_in_txn(txn, id, key).value()) << "node " << id;
        EXPECT_EQ(reader.has_label(id, q_label).value(), carries_q(id)) << "node " << id;
      }
      return true;
    });
    EXPECT_TRUE(done);
    EXPECT_EQ(seen, list);
    // Reads after the walk do not see its records.
    for (const NodeId id : list) {
      EXPECT_EQ(reader(id, v).value(), G::get_node_prop_in_txn(txn, id, v).value()) << "node " << id;
      EXPECT_EQ(reader.has_label(id, q_label).value(), carries_q(id)) << "node " << id;
      EXPECT_EQ(reader(id, pad).value(), G::get_node_prop_in_txn(txn, id, pad).value()) << "node " << id;
    }
  }
  // A visit that stops ends the walk there.
  auto reader = G::node_prop_reader(txn).value();
  std::vector<NodeId> seen;
  EXPECT_FALSE(reader.visit_nodes(p_ids, [&](NodeId id, bool) {
    seen.push_back(id);
    return seen.size() < 60;
  }));
  EXPECT_EQ(seen, std::vector<NodeId>(p_ids.begin(), p_ids.begin() + 60));
}

// Reads of the node a scan stands on (NodePropReader::scanning) answer as
// point reads do, whether the scan's ids come one after another, step over
// other labels' records, cross leaves, skip a few records or many, jump far
// ahead, start again from the first, or name nodes without a record; with
// reads of other nodes between.
TEST_F(Reads, ScannedReadsAgreeWithPointReads) {
  const std::vector<NodeId> ids = padded_nodes();
  auto txn = store.begin_read().value();
  const std::uint32_t v = G::lookup_prop_id_in_txn(txn, "v").value().value();
  const std::uint32_t pad = G::lookup_prop_id_in_txn(txn, "pad").value().value();
  const std::uint32_t q_label = G::label_id_for(txn, "Q").value().value();
  const auto carries_q = [&](NodeId id) -> std::optional<bool> {
    const auto node = G::get_node_in_txn(txn, id).value();
    if (!node) return std::nullopt;
    return node->labels == std::vector<std::string>{"Q"};
  };
  const std::vector<NodeId> p_ids = G::all_node_ids_limited_in_txn(txn, std::string("P"), 1000).value();
  std::vector<NodeId> twice(ids);  // every id, one past the last record, then every id again
  twice.push_back(ids.back() + 5);
  twice.insert(twice.end(), ids.begin(), ids.end());
  std::vector<NodeId> sparse;
  for (std::size_t i = 1; i < ids.size(); i += 37) sparse.push_back(ids[i]);
  // Gaps that grow from one record to past what a walk steps over, and again.
  std::vector<NodeId> widening;
  for (std::size_t i = 0, gap = 1; i < ids.size(); i += gap, gap = gap % 24 + 1) widening.push_back(ids[i]);
  const std::vector<std::vector<NodeId>> lists = {
      p_ids, twice, sparse, widening, {ids[5], ids[5], ids[3], ids[4], ids[200], ids[1], ids[2], ids[6]},
  };
  for (const auto& list : lists) {
    auto reader = G::node_prop_reader(txn).value();
    for (std::size_t at = 0; at < list.size(); ++at) {
      const NodeId id = list[at];
      reader.scanning(id);
      // The first read of the node is by turns a property and a label test.
      if (at % 2 == 0) {
        EXPECT_EQ(reader(id, pad).value(), G::get_node_prop_in_txn(txn, id, pad).value()) << "node " << id;
      }
      EXPECT_EQ(reader.has_label(id, q_label).value(), carries_q(id)) << "node " << id;
      EXPECT_EQ(reader(id, v).value(), G::get_node_prop_in_txn(txn, id, v).value()) << "node " << id;
      if (at % 3 == 2) {
        // A read of another node, then the scan's node again.
        const NodeId other = ids[(at * 7919) % ids.size()];
        EXPECT_EQ(reader(other, v).value(), G::get_node_prop_in_txn(txn, other, v).value()) << "node " << other;
        EXPECT_EQ(reader(id, pad).value(), G::get_node_prop_in_txn(txn, id, pad).value()) << "node " << id;
      }
    }
  }
}

TEST_F(Reads, WriteTransactionSeesItsOwnWrites) {
  const NodeId a = node({"P"});
  auto txn = store.begin_write().value();
  ASSERT_OK(G::set_node_prop_in_txn(txn, a, "v", PropertyValue(5)));
  const std::uint32_t v = G::lookup_prop_id_in_txn(txn, "v").value().value();
  EXPECT_EQ(G::get_node_prop_in_txn(txn, a, v).value(), PropRead(PropertyValue(5)));
}

TEST_F(Reads, DamagedRecords) {
  const NodeId a = node({"P"}, {{"good", PropertyValue(1)}, {"zbad", PropertyValue(2)}});
  const EdgeId e = edge("R", a, a);
  // Label id 7 has no name; property 2 ("zbad") holds a value cut inside its tag.
  poke("nodes", a, test::hex("01 07 00 00 00 02 00 01 00 00 00 00 00 00 00 02 00 00 00 02 00 00 00 02 02 FF"));
  poke("edges", e, ByteVec(19));
  auto txn = store.begin_read().value();
  EXPECT_EQ(G::get_node_in_txn(txn, a).error().message(), "encode error: Hit the end of buffer, expected more data");
  EXPECT_EQ(G::get_node_prop_in_txn(txn, a, 1).value(), PropRead(PropertyValue(1)));
  EXPECT_TRUE(G::node_exists_in_txn(txn, a).value());
  const char* header = "corrupt database: record decode: edge header";
  EXPECT_EQ(G::get_edge_in_txn(txn, e).error().message(), header);
  EXPECT_EQ(G::get_edge_prop_in_txn(txn, e, 1).error().message(), header);
  EXPECT_TRUE(G::edge_exists_in_txn(txn, e).value());
  poke("nodes", a, test::hex("01 07 00 00 00 00 00"));
  txn = store.begin_read().value();
  EXPECT_EQ(G::get_node_in_txn(txn, a).error().message(), "corrupt database: label id 7 has no interned string");
}

TEST_F(Reads, NeighboursInTypeThenIdOrder) {
  const NodeId a = node({}), b = node({}), c = node({});
  edge("T1", a, b);                  // 1: type id 1
  const EdgeId two = edge("T2", a, c);  // 2: type id 2
  const EdgeId three = edge("T1", a, c);
  const EdgeId loop = edge("T2", b, b);
  auto txn = store.begin_read().value();
  EXPECT_EQ(G::neighbors_in_txn(txn, a, OUTGOING, std::nullopt).value(),
            (std::vector<AdjEntry>{{1, b, 1}, {three, c, 1}, {two, c, 2}}));
  EXPECT_EQ(G::neighbors_in_txn(txn, a, OUTGOING, std::string("T2")).value(), (std::vector<AdjEntry>{{two, c, 2}}));
  EXPECT_EQ(G::neighbors_in_txn(txn, a, INCOMING, std::nullopt).value(), std::vector<AdjEntry>{});
  EXPECT_EQ(G::neighbors_in_txn(txn, a, OUTGOING, std::string("never")).value(), std::vector<AdjEntry>{});
  EXPECT_EQ(G::neighbors_in_txn(txn, b, OUTGOING, std::nullopt).value(), (std::vector<AdjEntry>{{loop, b, 2}}));
  EXPECT_EQ(G::neighbors_in_txn(txn, b, 7, std::nullopt).value(), (std::vector<AdjEntry>{{1, a, 1}, {loop, b, 2}}));
}

// One pass over the table hands over what one read per node gives, node by
// node in id order, over several leaves; and stops where the visit says.
TEST_F(Reads, NodeByNodeVisitAgreesWithPerNodeReads) {
  const std::vector<NodeId> nodes = skewed_graph();
  auto txn = store.begin_read().value();
  for (const std::uint8_t direction : {OUTGOING, INCOMING}) {
    const auto reader = G::adjacency_reader(txn, direction).value();
    for (const std::optional<std::uint32_t> type : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{2},
                                                     std::optional<std::uint32_t>{9}}) {
      std::vector<std::pair<NodeId, std::vector<AdjEntry>>> expected, visited;
      for (const NodeId n : nodes) {
        std::vector<AdjEntry> rows;
        ASSERT_OK(reader(n, type, rows));
        if (!rows.empty()) expected.emplace_back(n, std::move(rows));
      }
      ASSERT_OK(reader.visit_nodes(type, [&](NodeId n, std::span<const AdjEntry> rows) {
        visited.emplace_back(n, std::vector<AdjEntry>(rows.begin(), rows.end()));
        return true;
      }));
      EXPECT_EQ(visited, expected) << int{direction};
      if (expected.size() < 3) continue;
      std::vector<NodeId> stopped;
      ASSERT_OK(reader.visit_nodes(type, [&](NodeId n, std::span<const AdjEntry>) {
        stopped.push_back(n);
        return stopped.size() < 3;
      }));
      EXPECT_EQ(stopped, (std::vector<NodeId>{expected[0].first, expected[1].first, expected[2].first}));
    }
  }
}

// A walking read goes on from where the last one stopped, steps over rows
// of other nodes and types, or seeks again: in any order of nodes and types
// it must give what a read from the root gives.
TEST_F(Reads, WalkingAdjacencyReadsAgreeWithReadsFromTheRoot) {
  const std::vector<NodeId> nodes = skewed_graph();
  std::vector<NodeId> stride;
  for (std::size_t i = 0; i < nodes.size(); i += 7) stride.push_back(nodes[i]);
  std::vector<NodeId> descending(nodes.rbegin(), nodes.rend());
  const NodeId past = nodes.back() + 3;
  const std::vector<std::vector<NodeId>> orders = {
      nodes,  // every node ascending, across leaves
      stride,  // nodes skipped: steps over their rows, or seeks past many
      descending,
      {nodes[1], nodes[1], nodes[0], nodes[1], nodes[2], nodes[200], nodes[2], past, nodes[3]},
      {past, nodes[0]},
  };
  using Type = std::optional<std::uint32_t>;
  // Each order read with one type throughout, and with the types changing from read to read.
  const std::vector<std::vector<Type>> type_cycles = {{Type{}}, {Type{2}}, {Type{1}, Type{2}, Type{}}, {Type{2}, Type{9}}};
  auto txn = store.begin_read().value();
  for (const std::uint8_t direction : {OUTGOING, INCOMING}) {
    const auto from_root = G::adjacency_reader(txn, direction).value();
    for (const auto& types : type_cycles) {
      for (const auto& order : orders) {
        auto walking = G::adjacency_reader(txn, direction).value();
        std::vector<AdjEntry> expected, walked{{1, 1, 1}};  // what a read replaces
        for (std::size_t i = 0; i < order.size(); ++i) {
          const Type type = types[i % types.size()];
          ASSERT_OK(from_root(order[i], type, expected));
          ASSERT_OK(walking.read_walking(order[i], type, walked));
          ASSERT_EQ(walked, expected) << "node " << order[i] << " read " << i << " direction " << int{direction};
        }
      }
    }
  }
}

// Two walks over one reader, read in turn (one expansion ascending, the
// next one out of order): each goes on from its own place, and both give
// what a read from the root gives.
TEST_F(Reads, InterleavedWalksOverOneReaderKeepTheirOwnPlaces) {
  const std::vector<NodeId> nodes = skewed_graph();
  std::vector<NodeId> scattered;
  for (std::size_t i = 0; i < nodes.size(); ++i) scattered.push_back(nodes[(i * 37) % nodes.size()]);
  auto txn = store.begin_read().value();
  for (const std::uint8_t direction : {OUTGOING, INCOMING}) {
    const auto from_root = G::adjacency_reader(txn, direction).value();
    const auto reader = G::adjacency_reader(txn, direction).value();
    AdjacencyReader::Walk ascending, out_of_order;
    std::vector<AdjEntry> expected, walked;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      for (const auto& [node, walk] : {std::pair{nodes[i], &ascending}, std::pair{scattered[i], &out_of_order}}) {
        ASSERT_OK(from_root(node, std::nullopt, expected));
        ASSERT_OK(reader.read_walking(node, std::nullopt, walked, *walk));
        ASSERT_EQ(walked, expected) << "node " << node << " read " << i << " direction " << int{direction};
      }
    }
  }
}

// A visiting read that its visitor stops leaves the walk at the refused row
// (in the node's first leaf or a later one): the read after it, of the same
// node or of the next one, still gives what a read from the root gives.
TEST_F(Reads, StoppedWalkingVisitsLeaveTheWalkAtTheRefusedRow) {
  const std::vector<NodeId> nodes = skewed_graph();
  auto txn = store.begin_read().value();
  for (const std::uint8_t direction : {OUTGOING, INCOMING}) {
    const auto from_root = G::adjacency_reader(txn, direction).value();
    const auto reader = G::adjacency_reader(txn, direction).value();
    for (const std::optional<std::uint32_t> type : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{1},
                                                     std::optional<std::uint32_t>{2}}) {
      for (const std::size_t kept : {0, 1, 5, 400}) {
        AdjacencyReader::Walk walk;
        std::vector<AdjEntry> expected, walked, seen;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
          const NodeId node = nodes[i];
          ASSERT_OK(from_root(node, type, expected));
          seen.clear();
          ASSERT_OK(reader.visit_walking(node, type, walk, [&](const AdjEntry& row) {
            seen.push_back(row);
            return seen.size() <= kept;
          }));
          const std::size_t shown = std::min(expected.size(), kept + 1);
          ASSERT_EQ(seen, std::vector<AdjEntry>(expected.begin(), expected.begin() + shown)) << "node " << node;
          if (i % 2 == 1) continue;  // the next visit starts where this one stopped
          ASSERT_OK(reader.read_walking(node, type, walked, walk));
          ASSERT_EQ(walked, expected) << "node " << node << " kept " << kept << " direction " << int{direction};
        }
      }
    }
  }
}

// A label's ids handed out in chunks follow the listing: every chunk full
// but the last, cut at the limit, and no chunk after a visit that stops;
// the label's values span several leaves of a tree of their own here.
TEST_F(Reads, LabelIdsInChunksFollowTheListing) {
  {
    auto txn = store.begin_write().value();
    for (int i = 0; i < 1500; ++i) ASSERT_TRUE(G::create_node_in_txn(txn, {i % 5 ? "P" : "Q"}, {}).has_value());
    ASSERT_OK(G::commit(std::move(txn)));
  }
  auto txn = store.begin_read().value();
  constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
  const std::vector<NodeId> all = G::label_node_ids_listed_in_txn(txn, "P", kAll).value().value();
  ASSERT_EQ(all.size(), 1200u);
  ASSERT_TRUE(std::is_sorted(all.begin(), all.end()));
  struct Case {
    std::size_t n;
    std::size_t chunk;
    std::size_t visits;  // the visit that stops the listing
  };
  const Case cases[] = {{kAll, 1, kAll},  {kAll, 64, kAll}, {kAll, 1000, kAll}, {kAll, 5000, kAll}, {700, 128, kAll},
                        {kAll, 100, 3},   {1200, 1200, 1},  {0, 10, kAll},      {5, 0, kAll},       {1199, 600, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.n << " " << c.chunk << " " << c.visits);
    std::vector<NodeId> seen;
    std::vector<std::size_t> sizes;
    const auto known = G::visit_label_node_ids_in_txn(txn, "P", c.n, c.chunk, [&](std::span<const NodeId> ids) {
      seen.insert(seen.end(), ids.begin(), ids.end());
      sizes.push_back(ids.size());
      return sizes.size() < c.visits;
    });
    ASSERT_TRUE(known.has_value()) << known.error().message();
    EXPECT_TRUE(*known);
    const std::size_t full = std::min(std::max<std::size_t>(c.chunk, 1), c.n);
    const std::size_t want = std::min({c.n, all.size(), c.visits == kAll ? kAll : c.visits * full});
    EXPECT_EQ(seen, std::vector<NodeId>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(want)));
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      if (i + 1 < sizes.size()) {
        EXPECT_EQ(sizes[i], full) << i;
      }
      EXPECT_GT(sizes[i], 0u) << i;
    }
  }
  EXPECT_FALSE(G::visit_label_node_ids_in_txn(txn, "None", kAll, 10, [](std::span<const NodeId>) {
                 ADD_FAILURE();
                 return true;
               }).value());
}

TEST_F(Reads, NodeScansStopAtTheirLimit) {
  for (int i = 0; i < 10; ++i) node({i % 2 ? "Odd" : "Even"});
  auto txn = store.begin_read().value();
  EXPECT_EQ(G::all_node_ids_limited_in_txn(txn, std::nullopt, 3).value(), (std::vector<NodeId>{1, 2, 3}));
  EXPECT_EQ(G::all_node_ids_limited_in_txn(txn, std::nullopt, 0).value(), std::vector<NodeId>{});
  EXPECT_EQ(G::all_node_ids_limited_in_txn(txn, std::string("Odd"), 2).value(), (std::vector<NodeId>{2, 4}));
  EXPECT_EQ(G::all_node_ids_limited_in_txn(txn, std::string("None"), 2).value(), std::vector<NodeId>{});
  // A label row whose node is gone fails, but only when that id is returned.
  {
    auto write_txn = store.begin_write().value();
    {
      auto index = write_txn.open_multimap_table<std::uint32_t, std::uint64_t>("node_label_index").value();
      ASSERT_OK(index.insert(2, 12));
    }
    ASSERT_OK(G::commit(std::move(write_txn)));
  }
  txn = store.begin_read().value();
  EXPECT_EQ(G::all_node_ids_limited_in_txn(txn, std::string("Odd"), 5).value().size(), 5u);
  EXPECT_EQ(G::all_node_ids_limited_in_txn(txn, std::string("Odd"), 6).error().message(),
            "corrupt database: node label index references missing node 12");
}

// A label scan checks every id it returns against the node records: with
// records removed under dense and sparse labels, it names the first id
// without one, or returns them all.
TEST_F(Reads, LabelScansNameTheFirstIdWithoutARecord) {
  for (NodeId id = 1; id <= 40; ++id) {
    std::vector<std::string> labels{"All"};
    if (id % 2 == 1) labels.push_back("Odd");
    if (id % 10 == 0) labels.push_back("Tens");
    node(labels);
  }
  struct Case {
    const char* label;
    std::vector<NodeId> removed;
    std::optional<NodeId> missing;
  };
  const Case cases[] = {
      {"All", {}, std::nullopt},   {"All", {1}, 1},        {"All", {2}, 2},        {"All", {9, 8, 7}, 7},
      {"All", {40}, 40},           {"All", {20, 3}, 3},    {"Odd", {2, 4, 6, 8, 10, 12}, std::nullopt},
      {"Odd", {9}, 9},             {"Odd", {39}, 39},      {"Tens", {29, 31}, std::nullopt},
      {"Tens", {30}, 30},          {"Tens", {10, 40}, 10},
  };
  std::map<NodeId, ByteVec> records;
  {
    auto txn = store.begin_read().value();
    auto nodes = txn.open_table<std::uint64_t, Bytes>("nodes").value();
    for (NodeId id = 1; id <= 40; ++id) {
      const auto found = nodes.get(id).value().value();
      const ByteSpan bytes = found.value();
      records[id] = ByteVec(bytes.begin(), bytes.end());
    }
  }
  const auto remove = [this](NodeId id) {
    auto txn = store.begin_write().value();
    {
      auto nodes = txn.open_table<std::uint64_t, Bytes>("nodes").value();
      ASSERT_OK(nodes.remove(id));
    }
    ASSERT_OK(G::commit(std::move(txn)));
  };
  for (const Case& c : cases) {
    for (NodeId id : c.removed) remove(id);
    auto txn = store.begin_read().value();
    auto ids = G::all_node_ids_limited_in_txn(txn, std::string(c.label), 100);
    if (c.missing) {
      ASSERT_FALSE(ids.has_value()) << c.label << " " << *c.missing;
      EXPECT_EQ(ids.error().message(),
                fmt::format("corrupt database: node label index references missing node {}", *c.missing));
    } else {
      ASSERT_TRUE(ids.has_value()) << c.label << ": " << ids.error().message();
      EXPECT_EQ(ids->size(), std::string(c.label) == "All" ? 40u : std::string(c.label) == "Odd" ? 20u : 4u);
    }
    for (NodeId id : c.removed) poke("nodes", id, records.at(id));
  }
}

// The same over many leaves, for the whole list and for a part of it as a
// chunked scan checks it: the walk steps across leaves and seeks past runs
// of other nodes, and must still name the first listed id without a record.
TEST_F(Reads, LabelChecksOverManyLeavesNameTheFirstIdWithoutARecord) {
  padded_nodes();
  std::vector<NodeId> p_ids;
  {
    auto txn = store.begin_read().value();
    p_ids = G::all_node_ids_limited_in_txn(txn, std::string("P"), 1000).value();
  }
  ASSERT_EQ(p_ids.size(), 190u);
  // Positions in p_ids: 0 first, 10 after a Q run (sought), 95 and 96 mid-run
  // (stepped to), 189 last.
  struct Case {
    std::vector<std::size_t> removed;
    std::size_t from;  // the checked ids start here
    std::optional<std::size_t> missing;
  };
  const Case cases[] = {
      {{}, 0, std::nullopt},   {{0}, 0, 0},   {{10}, 0, 10},     {{96, 95}, 0, 95}, {{189}, 0, 189},
      {{0}, 1, std::nullopt},  {{10}, 5, 10}, {{96}, 96, 96},    {{95}, 96, std::nullopt},
      {{189, 100}, 120, 189},
  };
  for (const Case& c : cases) {
    std::map<NodeId, ByteVec> kept;
    {
      auto txn = store.begin_write().value();
      {
        auto nodes = txn.open_table<std::uint64_t, Bytes>("nodes").value();
        for (const std::size_t at : c.removed) {
          const ByteSpan bytes = nodes.get(p_ids[at]).value().value().value();
          kept[p_ids[at]] = ByteVec(bytes.begin(), bytes.end());
        }
        for (const std::size_t at : c.removed) ASSERT_OK(nodes.remove(p_ids[at]));
      }
      ASSERT_OK(G::commit(std::move(txn)));
    }
    auto txn = store.begin_read().value();
    const auto checked = G::check_listed_nodes_in_txn(txn, std::span<const NodeId>(p_ids).subspan(c.from));
    if (c.missing) {
      ASSERT_FALSE(checked.has_value()) << c.from << " " << *c.missing;
      EXPECT_EQ(checked.error().message(),
                fmt::format("corrupt database: node label index references missing node {}", p_ids[*c.missing]));
    } else {
      EXPECT_TRUE(checked.has_value()) << c.from << ": " << checked.error().message();
    }
    for (const auto& [id, bytes] : kept) poke("nodes", id, bytes);
  }
}

TEST_F(Reads, EdgeScansResumeInChunks) {
  const NodeId a = node({});
  for (int i = 0; i < 5; ++i) edge("R", a, a);
  auto txn = store.begin_read().value();
  EdgeScanCursor cursor;
  EXPECT_TRUE(cursor.next_chunk(txn, 0).value().empty());
  std::vector<std::vector<EdgeId>> chunks;
  for (int i = 0; i < 4; ++i) {
    std::vector<EdgeId> ids;
    const auto chunk = cursor.next_chunk(txn, 2).value();
    for (const auto& [id, record] : chunk) {
      ids.push_back(id);
      EXPECT_EQ(G::edge_record_header(record).value().src, a);
    }
    chunks.push_back(ids);
  }
  EXPECT_EQ(chunks, (std::vector<std::vector<EdgeId>>{{1, 2}, {3, 4}, {5}, {}}));
}

TEST_F(Reads, CountsAndListings) {
  {
    auto txn = store.begin_read().value();
    EXPECT_EQ(G::node_count_in_txn(txn).value(), 0u);
    EXPECT_EQ(G::edge_count_in_txn(txn).value(), 0u);
    EXPECT_EQ(G::label_count_in_txn(txn, "X").value(), 0u);
    EXPECT_EQ(G::rel_type_count_in_txn(txn, "X").value(), 0u);
    EXPECT_TRUE(G::list_node_labels_in_txn(txn).value().empty());
    EXPECT_TRUE(G::list_rel_types_in_txn(txn).value().empty());
    EXPECT_TRUE(G::list_property_keys_in_txn(txn).value().empty());
  }
  const NodeId a = node({"b", "Both", "ab"}, {{"k", PropertyValue(1)}});
  const NodeId b = node({"a"});
  edge("Both", a, b);
  const EdgeId gone = edge("OnlyType", a, b, {{"w", PropertyValue(1)}});
  auto txn = store.begin_read().value();
  using Listing = std::vector<std::pair<std::string, std::uint64_t>>;
  EXPECT_EQ(G::list_node_labels_in_txn(txn).value(), (Listing{{"Both", 1}, {"a", 1}, {"ab", 1}, {"b", 1}}));
  EXPECT_EQ(G::list_rel_types_in_txn(txn).value(), (Listing{{"Both", 1}, {"OnlyType", 1}}));
  EXPECT_EQ(G::rel_type_count_in_txn(txn, "Both").value(), 1u);
  EXPECT_EQ(G::edge_count_in_txn(txn).value(), 2u);
  write([&](auto& t) { return G::delete_edge_in_txn(t, gone); });
  write([&](auto& t) { return G::remove_node_label_in_txn(t, b, "a"); });
  txn = store.begin_read().value();
  EXPECT_EQ(G::list_rel_types_in_txn(txn).value(), (Listing{{"Both", 1}}));
  EXPECT_EQ(G::rel_type_count_in_txn(txn, "OnlyType").value(), 0u);
  EXPECT_EQ(G::list_node_labels_in_txn(txn).value(), (Listing{{"Both", 1}, {"ab", 1}, {"b", 1}}));
  EXPECT_EQ(G::list_property_keys_in_txn(txn).value(), (std::vector<std::string>{"k", "w"}));
}

TEST_F(Reads, CountSaturation) {
  auto txn = store.begin_write().value();
  {
    WriteCtx ctx(txn);
    ASSERT_OK(G::bump_rel_type_count(ctx, 3, -1));
    ASSERT_OK(G::bump_rel_type_count(ctx, 4, +1));
    ASSERT_OK(G::bump_rel_type_count(ctx, 5, INT64_MAX));
    ASSERT_OK(G::bump_rel_type_count(ctx, 5, INT64_MAX));
    ASSERT_OK(G::bump_rel_type_count(ctx, 5, INT64_MAX));
    ASSERT_OK(G::bump_rel_type_count(ctx, 6, INT64_MIN));
  }
  auto counts = txn.open_table<std::uint32_t, std::uint64_t>("rel_type_counts").value();
  EXPECT_EQ(counts.get(3).value()->value(), 0u);
  EXPECT_EQ(counts.get(4).value()->value(), 1u);
  EXPECT_EQ(counts.get(5).value()->value(), UINT64_MAX);
  EXPECT_EQ(counts.get(6).value()->value(), 0u);
}

// A label count reads the set's stored length: the same work for ten nodes as for a million.
TEST_F(Reads, LabelCountDoesNotDependOnTheNumberOfNodes) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr std::uint64_t many = 20'000;
#else
  constexpr std::uint64_t many = 250'000;
#endif
  {
    auto txn = store.begin_write().value();
    {
      WriteCtx ctx(txn);
      const std::uint32_t small = labels::intern_label(ctx, "Small").value();
      const std::uint32_t big = labels::intern_label(ctx, "Big").value();
      auto index = ctx.node_label_index().value();
      for (std::uint64_t i = 1; i <= 10; ++i) ASSERT_OK(index->insert(small, i));
      for (std::uint64_t i = 1; i <= many; ++i) ASSERT_OK(index->insert(big, i));
    }
    ASSERT_OK(G::commit(std::move(txn)));
  }
  auto txn = store.begin_read().value();
  const auto cost = [&](const char* label, std::uint64_t expected) {
    const auto opens = table_opens_for_testing();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(G::label_count_in_txn(txn, label).value(), expected);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(table_opens_for_testing() - opens, 200u);  // label_to_id and node_label_index per call
    return elapsed;
  };
  const auto small = cost("Small", 10);
  const auto big = cost("Big", many);
  // Iterating the big set even once per call would take far longer than this.
  EXPECT_LT(big, small * 20 + std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace lumora_graph
