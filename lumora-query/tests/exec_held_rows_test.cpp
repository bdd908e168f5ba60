// Adjacency rows held by node id against a std::map of each node's rows:
// nodes below the dense bound, past it and skipped, in both entry forms;
// and the rows a form cannot hold, which let go of everything.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <span>
#include <vector>

#include "exec/rows/held_rows.h"
#include "lumora_base/internal_error.h"

namespace lumora_query::exec {
namespace {

using lumora_graph::AdjEntry;
using lumora_graph::NodeId;

constexpr std::uint64_t kPast32Bits = std::uint64_t{1} << 32;

// The ids the entry keeps of `row`: HeldEnd drops the relationship.
AdjEntry kept_of(HeldEnd entry) { return AdjEntry{0, entry.neighbor(), 0}; }
AdjEntry kept_of(HeldHop entry) { return AdjEntry{entry.edge(), entry.neighbor(), 0}; }
AdjEntry kept_of(const AdjEntry& row, HeldEnd) { return AdjEntry{0, row.neighbor, 0}; }
AdjEntry kept_of(const AdjEntry& row, HeldHop) { return AdjEntry{row.edge, row.neighbor, 0}; }

template <class Entry>
class HeldRowsTest : public ::testing::Test {};

using Entries = ::testing::Types<HeldEnd, HeldHop>;
TYPED_TEST_SUITE(HeldRowsTest, Entries);

TYPED_TEST(HeldRowsTest, MatchesTheRowsAddedPerNode) {
  using Entry = TypeParam;
  std::mt19937_64 random(5);
  // A bound the nodes pass (their rows then hashed), and one they never reach.
  for (const NodeId dense_ids : {NodeId{300}, NodeId{1} << 20}) {
    HeldRows<Entry> held(dense_ids, 100);
    std::map<NodeId, std::vector<AdjEntry>> model;
    std::uniform_int_distribution<std::uint64_t> id(0, kPast32Bits - 1);
    NodeId node = 0;
    for (int i = 0; i < 200; ++i) {
      std::vector<AdjEntry> rows(random() % 6);  // some nodes add no rows
      for (auto& row : rows) row = AdjEntry{id(random), id(random), 7};
      ASSERT_TRUE(held.add(node, rows)) << "node " << node;
      model[node] = rows;
      node += 1 + random() % 4;  // the ids skipped have no rows
    }
    for (NodeId asked = 0; asked < node + 50; ++asked) {
      const std::span<const Entry> got = held.of(asked);
      const auto it = model.find(asked);
      const std::size_t expected = it == model.end() ? 0 : it->second.size();
      ASSERT_EQ(got.size(), expected) << "node " << asked << " bound " << dense_ids;
      for (std::size_t i = 0; i < expected; ++i) {
        ASSERT_EQ(kept_of(got[i]), kept_of(it->second[i], Entry{})) << "node " << asked << " row " << i;
      }
    }
    EXPECT_FALSE(held.failed());
  }
}

TYPED_TEST(HeldRowsTest, NodesOutOfOrderAreAnInternalError) {
  HeldRows<TypeParam> held(100);
  const std::vector<AdjEntry> rows{{1, 2, 0}};
  ASSERT_TRUE(held.add(10, rows));
  EXPECT_THROW(held.add(9, rows), lumora_base::InternalError);
}

TEST(HeldRowsTest, RowsAFormCannotHoldLetGoOfEverything) {
  struct Case {
    const char* name;
    AdjEntry row;
    bool end_holds;  // as HeldEnd
    bool hop_holds;  // as HeldHop
  };
  const Case cases[] = {
      {"largest 32-bit ids", {kPast32Bits - 1, kPast32Bits - 1, 0}, true, true},
      {"relationship past 32 bits", {kPast32Bits, 5, 0}, true, false},
      {"neighbour past 32 bits", {5, kPast32Bits, 0}, false, false},
      {"high neighbour bit", {5, std::uint64_t{1} << 63, 0}, false, false},
  };
  const std::vector<AdjEntry> before{{1, 2, 0}, {3, 4, 0}};
  const auto check = [&]<class Entry>(const Case& c, bool holds, Entry) {
    HeldRows<Entry> held(100);
    ASSERT_TRUE(held.add(1, before));
    EXPECT_EQ(held.add(5, std::vector<AdjEntry>{c.row}), holds) << c.name;
    EXPECT_EQ(held.failed(), !holds) << c.name;
    EXPECT_EQ(held.of(1).size(), holds ? 2U : 0U) << c.name;
    EXPECT_EQ(held.add(9, before), holds) << c.name << ": a node after a failure";
  };
  for (const Case& c : cases) {
    check(c, c.end_holds, HeldEnd{});
    check(c, c.hop_holds, HeldHop{});
  }
}

TEST(HeldRowsTest, RowsPastTheMostLetGoOfEverything) {
  HeldRows<HeldHop> held(100, 0, 3);
  const std::vector<AdjEntry> two{{1, 2, 0}, {3, 4, 0}};
  ASSERT_TRUE(held.add(1, two));
  EXPECT_FALSE(held.add(2, two));
  EXPECT_TRUE(held.failed());
  EXPECT_TRUE(held.of(1).empty());
}

}  // namespace
}  // namespace lumora_query::exec
