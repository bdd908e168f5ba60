// The values a filter holds for the nodes it reads again, against the
// values read: whatever is held is what the store gave, nothing is held
// before a node comes twice, and the room bound stops holding, never answers.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "exec/read/repeated_values.h"

namespace lumora_query::exec {
namespace {

using lumora_graph::NodeId;
using lumora_graph::PropertyValue;

// A node's value as the store would give it: none when it lacks the property.
// Every kind a cell holds in its own way; texts empty and long, many of them.
std::optional<PropertyValue> value_of(NodeId node) {
  switch (node % 8) {
    case 0: return std::nullopt;
    case 1: return PropertyValue(static_cast<std::int64_t>(node) - 70'000);
    case 2: return PropertyValue(std::string(node % 40, static_cast<char>('a' + node % 26)));
    case 3: return PropertyValue(lumora_graph::PropertyList{PropertyValue(1), PropertyValue(2)});
    case 4: return PropertyValue(-0.5 * static_cast<double>(node));
    case 5: return PropertyValue(lumora_graph::Date{static_cast<std::int64_t>(node) - 10'000});
    case 6: return PropertyValue(node % 16 == 6);
    default:
      return PropertyValue(lumora_graph::DateTime{static_cast<std::int64_t>(node), 7,
                                                  lumora_graph::ZoneNamed{"Europe/Berlin"}});
  }
}

// What is held for `node`: none when nothing is; inside, its value, or none
// when it has no such property. Taken into a cell that held a text before,
// as a reader's cell does.
std::optional<std::optional<PropertyValue>> find(const RepeatedValues& values, NodeId node) {
  PropertyValue out(std::string(50, 'o'));
  switch (values.find_into(node, out)) {
    case RepeatedValues::Held::No: return std::nullopt;
    case RepeatedValues::Held::Absent: return std::optional<PropertyValue>();
    case RepeatedValues::Held::Value: return std::optional<PropertyValue>(std::move(out));
  }
  return std::nullopt;
}

// Reads `node` as a filter does: what is held, else the store's value, noted.
void expect_read(RepeatedValues& values, NodeId node) {
  const std::optional<PropertyValue> stored = value_of(node);
  if (const auto held = find(values, node)) {
    ASSERT_EQ(held->has_value(), stored.has_value()) << "node " << node;
    if (stored) {
      ASSERT_EQ(**held, *stored) << "node " << node;
    }
    return;
  }
  values.read(node, stored ? &*stored : nullptr);
}

TEST(RepeatedValuesTest, HoldsWhatWasReadOnceNodesComeAgain) {
  // Ids in the array and past its bound; more nodes than are hashed.
  std::mt19937_64 random(7);
  std::uniform_int_distribution<NodeId> dense(0, 20'000);
  std::uniform_int_distribution<NodeId> far(kDenseNodeIds - 50, kDenseNodeIds + 3000);
  RepeatedValues values;
  std::set<NodeId> reads;
  for (int i = 0; i < 60'000; ++i) {
    const NodeId node = i % 7 == 0 ? far(random) : dense(random);
    ASSERT_NO_FATAL_FAILURE(expect_read(values, node));
    reads.insert(node);
  }
  // A list is never held; the other nodes are once some node has come twice.
  std::size_t held = 0;
  for (const NodeId node : reads) {
    if (node % 8 == 3) {
      EXPECT_FALSE(find(values, node)) << "node " << node;
    } else {
      held += find(values, node) ? 1 : 0;
    }
  }
  EXPECT_GT(held, reads.size() * 3 / 4);
}

// Nothing is held before a node comes twice; a repeat then holds the node
// read again and the next new ones, unless so many distinct nodes came
// first that repeats are no longer looked for. The node read again is
// among the first ones read or among the later ones.
TEST(RepeatedValuesTest, DistinctNodesHoldNothing) {
  const PropertyValue one(std::int64_t{1});
  const std::vector<std::pair<NodeId, NodeId>> cases = {{40, 20}, {10'000, 5}, {10'000, 9'000}, {40'000, 5}};
  for (const auto& [distinct, again] : cases) {
    RepeatedValues values;
    for (NodeId node = 0; node < distinct; ++node) values.read(node, &one);
    for (NodeId node = 0; node < distinct; ++node) ASSERT_FALSE(find(values, node)) << "node " << node;
    values.read(again, &one);
    values.read(distinct + 1, nullptr);
    if (distinct > 20'000) {
      EXPECT_FALSE(find(values, again));
      EXPECT_FALSE(find(values, distinct + 1));
      continue;
    }
    ASSERT_TRUE(find(values, again)) << again;
    EXPECT_EQ(**find(values, again), one);
    ASSERT_TRUE(find(values, distinct + 1));
    EXPECT_FALSE(find(values, distinct + 1)->has_value());
  }
}

// Texts past the room are read each time; the values held before stay.
TEST(RepeatedValuesTest, TextsPastTheRoomAreNotHeld) {
  RepeatedValues values;
  const PropertyValue big(std::string(std::size_t{40} << 20, 'x'));
  values.read(1, &big);
  values.read(1, &big);
  ASSERT_TRUE(find(values, 1));
  values.read(2, &big);
  EXPECT_FALSE(find(values, 2));
  const PropertyValue small(std::string("ok"));
  values.read(3, &small);
  ASSERT_TRUE(find(values, 3));
  EXPECT_EQ(**find(values, 3), small);
  EXPECT_EQ(**find(values, 1), big);
}

}  // namespace
}  // namespace lumora_query::exec
