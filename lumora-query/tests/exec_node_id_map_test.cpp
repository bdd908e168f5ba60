// The map by node id against std::map and the set against std::set: ids in
// the array or bitmap, past its current end and past its bound, with clear()
// between rounds, as one map serves statement after statement.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "exec/rows/node_id_map.h"

namespace lumora_query::exec {
namespace {

using lumora_graph::NodeId;

constexpr NodeId kDenseIds = kDenseNodeIds;

TEST(NodeIdSetTest, MatchesAnOrderedSetAcrossClears) {
  std::mt19937_64 random(11);
  NodeIdSet seen(kDenseIds);
  for (int round = 0; round < 6; ++round) {
    std::set<NodeId> model;
    // Each round reaches further, so the bitmap grows while holding ids.
    const NodeId dense_end = NodeId{1000} << (3 * round);
    std::uniform_int_distribution<NodeId> dense(0, std::min(dense_end, kDenseIds - 1));
    std::uniform_int_distribution<NodeId> far(kDenseIds - 70, kDenseIds + 5000);
    for (int i = 0; i < 4000; ++i) {
      const NodeId id = i % 5 == 0 ? far(random) : dense(random);
      ASSERT_EQ(seen.insert(id), model.insert(id).second) << "id " << id << " round " << round;
    }
    for (const NodeId edge : {NodeId{0}, NodeId{63}, NodeId{64}, kDenseIds - 1, kDenseIds}) {
      ASSERT_EQ(seen.insert(edge), model.insert(edge).second) << "id " << edge;
    }
    ASSERT_EQ(seen.size(), model.size()) << "round " << round;
    seen.clear();
    ASSERT_EQ(seen.size(), 0u);
    // Nothing of the last round survives its clear().
    for (const NodeId id : model) ASSERT_TRUE(seen.insert(id)) << "id " << id;
    seen.clear();
  }
}

// Every word of the bitmap in use, then more ids in those words: the list of
// words in use is full while inserts go on.
TEST(NodeIdSetTest, CountsAFullBitmap) {
  NodeIdSet seen(kDenseIds);
  for (NodeId id = 0; id < 64; ++id) ASSERT_TRUE(seen.insert(id));
  for (NodeId id = 0; id < 64; ++id) ASSERT_FALSE(seen.insert(id));
  EXPECT_EQ(seen.size(), 64u);
  seen.clear();
  EXPECT_TRUE(seen.insert(5));
  EXPECT_EQ(seen.size(), 1u);
}

// A fixed set from ascending ids, bitmap (dense ids) or hashed (ids far
// apart), answers as the ids it was given.
TEST(NodeIdSetTest, HoldsTheAscendingIdsItWasGiven) {
  const std::vector<std::vector<NodeId>> cases = {
      {}, {0}, {1, 2, 3, 200}, {0, 63, 64, 127, 128}, {5, 1'000'000, 1'000'000'000'000}, {7, NodeId{1} << 40},
  };
  for (const auto& ids : cases) {
    const NodeIdSet set(ids);
    const std::set<NodeId> model(ids.begin(), ids.end());
    for (const NodeId id : ids) {
      for (const NodeId near : {id, id + 1, id == 0 ? id : id - 1, id + 64}) {
        EXPECT_EQ(set.contains(near), model.contains(near)) << "id " << near;
      }
    }
    EXPECT_FALSE(set.contains(999));
    EXPECT_EQ(set.size(), model.size());
    // Cleared, it holds none of them, and takes them one by one again.
    NodeIdSet again(ids);
    again.clear();
    EXPECT_EQ(again.size(), 0u);
    for (const NodeId id : ids) EXPECT_FALSE(again.contains(id)) << "id " << id;
    for (const NodeId id : model) EXPECT_TRUE(again.insert(id)) << "id " << id;
    EXPECT_EQ(again.size(), model.size());
  }
}

// Values by id against std::map where V{} stands for no entry: ids in the
// array, past its current end, past its bound and hashed, through
// operator[], emplace() and find(), with clear() between rounds, and the
// hashed ids moved into the array half-way.
TEST(NodeIdMapTest, MatchesAnOrderedMapAcrossClears) {
  std::mt19937_64 random(5);
  constexpr NodeId kBound = 5000;
  NodeIdMap<std::uint32_t> dense(kBound, 100);
  NodeIdMap<std::uint32_t> hashed;
  std::uniform_int_distribution<NodeId> ids(0, 2 * kBound);
  for (int round = 0; round < 4; ++round) {
    std::map<NodeId, std::uint32_t> model;
    for (int i = 0; i < 6000; ++i) {
      const NodeId id = ids(random);
      const auto value = static_cast<std::uint32_t>(i % 7 + 1);
      if (i % 3 == 0) {
        for (auto* map : {&dense, &hashed}) (*map)[id] += value;
        model[id] += value;
        continue;
      }
      const bool fresh = model.emplace(id, value).second;
      for (auto* map : {&dense, &hashed}) {
        const auto [held, given] = map->emplace(id, value);
        ASSERT_EQ(given, fresh) << "id " << id;
        ASSERT_EQ(*held, model[id]) << "id " << id;
      }
      if (round == 2 && i == 3000) hashed.make_dense(kBound);
    }
    for (NodeId id = 0; id <= 2 * kBound; ++id) {
      const auto expected = model.contains(id) ? model[id] : 0U;
      for (auto* map : {&dense, &hashed}) {
        const std::uint32_t* found = map->find(id);
        ASSERT_EQ(found != nullptr ? *found : 0U, expected) << "id " << id << " round " << round;
      }
    }
    dense.clear();
    hashed.clear();
    for (auto* map : {&dense, &hashed}) {
      for (const auto& [id, value] : model) {
        const std::uint32_t* found = map->find(id);
        ASSERT_TRUE(found == nullptr || *found == 0) << "id " << id;
      }
    }
  }
}

}  // namespace
}  // namespace lumora_query::exec
