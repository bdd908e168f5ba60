// The distinct-node set against std::set: ids in the bitmap, past its
// current end and past its bound, with clear() between rounds, as one set
// serves statement after statement.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "exec/rows/seen_nodes.h"

namespace lumora_query::exec {
namespace {

using lumora_graph::NodeId;

TEST(SeenNodesTest, MatchesAnOrderedSetAcrossClears) {
  std::mt19937_64 random(11);
  SeenNodes seen;
  for (int round = 0; round < 6; ++round) {
    std::set<NodeId> model;
    // Each round reaches further, so the bitmap grows while holding ids.
    const NodeId dense_end = NodeId{1000} << (3 * round);
    std::uniform_int_distribution<NodeId> dense(0, std::min(dense_end, SeenNodes::kDenseIds - 1));
    std::uniform_int_distribution<NodeId> far(SeenNodes::kDenseIds - 70, SeenNodes::kDenseIds + 5000);
    for (int i = 0; i < 4000; ++i) {
      const NodeId id = i % 5 == 0 ? far(random) : dense(random);
      ASSERT_EQ(seen.insert(id), model.insert(id).second) << "id " << id << " round " << round;
    }
    for (const NodeId edge : {NodeId{0}, NodeId{63}, NodeId{64}, SeenNodes::kDenseIds - 1, SeenNodes::kDenseIds}) {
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
TEST(SeenNodesTest, CountsAFullBitmap) {
  SeenNodes seen;
  for (NodeId id = 0; id < 64; ++id) ASSERT_TRUE(seen.insert(id));
  for (NodeId id = 0; id < 64; ++id) ASSERT_FALSE(seen.insert(id));
  EXPECT_EQ(seen.size(), 64u);
  seen.clear();
  EXPECT_TRUE(seen.insert(5));
  EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
}  // namespace lumora_query::exec
