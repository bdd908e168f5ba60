// The read cursor over hand-made trees of u64 keys and values: seeks,
// steps across leaves, position comparison, depth limit and read failures.

#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "support/btree_fixture.h"
#include "tarn/detail/tree_store/btree_cursor.h"

namespace tarn {
namespace {

using btree_cursor::Cursor;
using btree_cursor::CursorEntry;
using btree_cursor::SeekTarget;
using testing::TreeEnv;

Cursor cursor_at(TreeEnv& env, PageNumber root) {
  return Cursor(root, DEFERRED_CHECKSUM, PageResolver(env.mem()), ReadHint::Default, tree_types_of<std::uint64_t, std::uint64_t>());
}

std::optional<std::uint64_t> key_of(const std::expected<std::optional<CursorEntry>, StorageError>& entry) {
  EXPECT_TRUE(entry.has_value()) << entry.error().message();
  if (!entry || !*entry) return std::nullopt;
  return ValueTraits<std::uint64_t>::from_bytes((*entry)->key());
}

std::vector<std::uint64_t> drain(Cursor& cursor, bool forward) {
  std::vector<std::uint64_t> keys;
  while (auto key = key_of(forward ? cursor.next() : cursor.prev())) keys.push_back(*key);
  return keys;
}

// root -> [L1 {10, 20, 30}, L2 {40, 50}, L3 {60}], separators 30 and 50.
struct ThreeLeaves {
  PageNumber l1, l2, l3, root;
};
ThreeLeaves three_leaves(TreeEnv& env) {
  ThreeLeaves t{};
  t.l1 = env.leaf({{10, 1}, {20, 2}, {30, 3}});
  t.l2 = env.leaf({{40, 4}, {50, 5}});
  t.l3 = env.leaf({{60, 6}});
  t.root = env.branch({BranchChild{t.l1, 0}, BranchChild{t.l2, 0}, BranchChild{t.l3, 0}}, {30, 50});
  return t;
}

TEST(BtreeCursor, RootLeafHasNoPathAndStopsAtBothEdges) {
  TreeEnv env;
  const PageNumber root = env.leaf({{10, 1}, {20, 2}});
  Cursor cursor = cursor_at(env, root);
  EXPECT_FALSE(key_of(cursor.next()).has_value());  // never positioned

  ASSERT_TRUE(cursor.seek_to(SeekTarget::start()).has_value());
  EXPECT_TRUE(cursor.branch_path().empty());
  EXPECT_EQ(cursor.leaf_state().entry_index, 0u);
  EXPECT_FALSE(key_of(cursor.prev()).has_value());
  EXPECT_FALSE(key_of(cursor.prev()).has_value());
  EXPECT_EQ(key_of(cursor.next()), 10u);

  ASSERT_TRUE(cursor.seek_to(SeekTarget::end()).has_value());
  EXPECT_EQ(cursor.leaf_state().entry_index, 2u);
  EXPECT_FALSE(key_of(cursor.next()).has_value());
  EXPECT_FALSE(key_of(cursor.next()).has_value());
  EXPECT_EQ(key_of(cursor.prev()), 20u);
}

TEST(BtreeCursor, RootLeafWithoutPairsYieldsNothing) {
  TreeEnv env;
  Cursor cursor = cursor_at(env, env.leaf({}));
  ASSERT_TRUE(cursor.seek_to(SeekTarget::start()).has_value());
  EXPECT_FALSE(key_of(cursor.next()).has_value());
  EXPECT_FALSE(key_of(cursor.prev()).has_value());
}

// After each seek: the entry `next` yields and the entry `prev` yields.
TEST(BtreeCursor, SeekTargetsPlaceTheGap) {
  TreeEnv env;
  const ThreeLeaves t = three_leaves(env);
  using K = std::optional<std::uint64_t>;
  const struct {
    SeekTarget::Kind kind;
    std::uint64_t key;
    K next, prev;
  } cases[] = {
      {SeekTarget::Kind::Start, 0, 10, std::nullopt},
      {SeekTarget::Kind::End, 0, std::nullopt, 60},
      {SeekTarget::Kind::AtOrAfter, 20, 20, 10},
      {SeekTarget::Kind::After, 20, 30, 20},
      {SeekTarget::Kind::AtOrAfter, 35, 40, 30},
      {SeekTarget::Kind::After, 35, 40, 30},
      {SeekTarget::Kind::After, 30, 40, 30},  // the end gap of L1
      {SeekTarget::Kind::AtOrAfter, 50, 50, 40},
      {SeekTarget::Kind::AtOrAfter, 100, std::nullopt, 60},
      {SeekTarget::Kind::After, 5, 10, std::nullopt},
      {SeekTarget::Kind::AtOrAfter, 5, 10, std::nullopt},
  };
  for (const auto& c : cases) {
    const ByteVec key = testing::u64_bytes(c.key);
    for (const bool forward : {true, false}) {
      Cursor cursor = cursor_at(env, t.root);
      ASSERT_TRUE(cursor.seek_to(SeekTarget{c.kind, key}).has_value());
      EXPECT_EQ(key_of(forward ? cursor.next() : cursor.prev()), forward ? c.next : c.prev)
          << static_cast<int>(c.kind) << " " << c.key << (forward ? " next" : " prev");
    }
  }
}

TEST(BtreeCursor, StepsCrossLeavesBothWaysAndTurnAround) {
  TreeEnv env;
  const ThreeLeaves t = three_leaves(env);
  Cursor cursor = cursor_at(env, t.root);
  ASSERT_TRUE(cursor.seek_to(SeekTarget::start()).has_value());
  EXPECT_EQ(drain(cursor, true), (std::vector<std::uint64_t>{10, 20, 30, 40, 50, 60}));
  EXPECT_EQ(drain(cursor, false), (std::vector<std::uint64_t>{60, 50, 40, 30, 20, 10}));

  // next then prev (and the reverse) straddle one gap: the same entry twice.
  ASSERT_TRUE(cursor.seek_to(SeekTarget::at_or_after(testing::u64_bytes(30))).has_value());
  EXPECT_EQ(key_of(cursor.next()), 30u);
  EXPECT_EQ(key_of(cursor.prev()), 30u);
  EXPECT_EQ(key_of(cursor.prev()), 20u);
  EXPECT_EQ(key_of(cursor.next()), 20u);
}

TEST(BtreeCursor, LeavesWithoutPairsArePassedOver) {
  TreeEnv env;
  const PageNumber a = env.leaf({{10, 1}});
  const PageNumber empty = env.leaf({});
  const PageNumber c = env.leaf({{30, 3}});
  const PageNumber root = env.branch({BranchChild{a, 0}, BranchChild{empty, 0}, BranchChild{c, 0}}, {10, 20});
  Cursor cursor = cursor_at(env, root);
  ASSERT_TRUE(cursor.seek_to(SeekTarget::start()).has_value());
  EXPECT_EQ(drain(cursor, true), (std::vector<std::uint64_t>{10, 30}));
  EXPECT_EQ(drain(cursor, false), (std::vector<std::uint64_t>{30, 10}));
}

TEST(BtreeCursor, ComparePositionAndForwardGapNormalization) {
  TreeEnv env;
  const ThreeLeaves t = three_leaves(env);
  Cursor front = cursor_at(env, t.root);
  Cursor back = cursor_at(env, t.root);
  ASSERT_TRUE(front.seek_to(SeekTarget::after(testing::u64_bytes(30))).has_value());  // end of L1
  ASSERT_TRUE(back.seek_to(SeekTarget::at_or_after(testing::u64_bytes(35))).has_value());  // start of L2
  EXPECT_EQ(front.leaf_state().page->get_page_number(), t.l1);
  EXPECT_EQ(back.leaf_state().page->get_page_number(), t.l2);
  EXPECT_EQ(Cursor::compare_position(front, back), std::strong_ordering::less);
  EXPECT_EQ(Cursor::compare_position(back, front), std::strong_ordering::greater);
  ASSERT_TRUE(front.normalize_forward_gap().has_value());
  EXPECT_EQ(front.leaf_state().page->get_page_number(), t.l2);
  EXPECT_EQ(Cursor::compare_position(front, back), std::strong_ordering::equal);

  // Same leaf: entry indexes decide.
  Cursor other = cursor_at(env, t.root);
  ASSERT_TRUE(other.seek_to(SeekTarget::after(testing::u64_bytes(40))).has_value());
  EXPECT_EQ(Cursor::compare_position(front, other), std::strong_ordering::less);

  // At the end of the rightmost leaf there is nothing to normalize to.
  Cursor last = cursor_at(env, t.root);
  ASSERT_TRUE(last.seek_to(SeekTarget::end()).has_value());
  ASSERT_TRUE(last.normalize_forward_gap().has_value());
  EXPECT_EQ(last.leaf_state().page->get_page_number(), t.l3);
  EXPECT_EQ(last.leaf_state().entry_index, 1u);

  Cursor unpositioned = cursor_at(env, t.root);
  EXPECT_EQ(testing::internal_error_text([&] { (void)Cursor::compare_position(unpositioned, last); }),
            "cursor must be positioned");
}

// 128 branch levels above the leaves can be walked; 129 cannot.
TEST(BtreeCursor, DepthLimit) {
  for (const std::size_t branches : {128u, 129u}) {
    TreeEnv env;
    Cursor cursor = cursor_at(env, env.branch_chain(branches).root);
    auto sought = cursor.seek_to(SeekTarget::end());
    if (branches == 128) {
      ASSERT_TRUE(sought.has_value());
      EXPECT_EQ(cursor.branch_path().size(), 128u);
      EXPECT_EQ(key_of(cursor.prev()), 50u);
      EXPECT_EQ(key_of(cursor.prev()), 5u);
    } else {
      ASSERT_FALSE(sought.has_value());
      EXPECT_EQ(sought.error().message(), "DB corrupted: Btree exceeded maximum depth");
      EXPECT_FALSE(cursor.positioned());
    }
  }
}

// A read failure while changing leaves is returned, and leaves the cursor
// where it stood: stepping back still works.
TEST(BtreeCursor, ReadFailureDuringALeafChangeIsReturned) {
  TreeEnv env;
  const PageNumber leaf = env.leaf({{10, 1}});
  const PageNumber root = env.branch({BranchChild{leaf, 0}, BranchChild{PageNumber(0, 0, 21), 0}}, {10});
  Cursor cursor = cursor_at(env, root);
  ASSERT_TRUE(cursor.seek_to(SeekTarget::start()).has_value());
  EXPECT_EQ(key_of(cursor.next()), 10u);
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto failed = cursor.next();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "DB corrupted: Page r0.0/21 has order greater than the maximum of 20");
  }
  EXPECT_EQ(key_of(cursor.prev()), 10u);
}

// Two levels of branches whose separators lie strictly between the leaves'
// keys, so that a key can fall past a leaf's last entry but inside its range:
// root [55] -> X [35] -> {10, 20, 30}, {40, 50}
//           -> Y [75, 85] -> {60, 70}, {80}, {90, 100}
PageNumber two_level_tree(TreeEnv& env) {
  const PageNumber x = env.branch({BranchChild{env.leaf({{10, 1}, {20, 2}, {30, 3}}), 0},
                                   BranchChild{env.leaf({{40, 4}, {50, 5}}), 0}},
                                  {35});
  const PageNumber y = env.branch({BranchChild{env.leaf({{60, 6}, {70, 7}}), 0}, BranchChild{env.leaf({{80, 8}}), 0},
                                   BranchChild{env.leaf({{90, 9}, {100, 10}}), 0}},
                                  {75, 85});
  return env.branch({BranchChild{x, 0}, BranchChild{y, 0}}, {55});
}

// Where a cursor stands, in tree terms: the children taken, the leaf and the gap.
std::vector<std::size_t> place(const Cursor& cursor) {
  std::vector<std::size_t> out;
  for (const auto& branch : cursor.branch_path()) out.push_back(branch.child_index);
  out.push_back(cursor.leaf_state().page->get_page_number().page_index);
  out.push_back(cursor.leaf_state().entry_index);
  return out;
}

// From any place (after a seek, or after steps that crossed leaves), a near
// seek stops exactly where a seek from the root stops, for keys in the same
// leaf, past a leaf's entries, in other subtrees, and past either end.
TEST(BtreeCursor, SeekNearStopsWhereASeekFromTheRootStops) {
  TreeEnv env;
  const PageNumber root = two_level_tree(env);
  for (std::uint64_t from = 0; from <= 110; from += 5) {
    for (int steps = 0; steps <= 3; steps += 3) {
      for (std::uint64_t key = 0; key <= 110; ++key) {
        Cursor near = cursor_at(env, root);
        ASSERT_TRUE(near.seek_to(SeekTarget::at_or_after(testing::u64_bytes(from))).has_value());
        for (int i = 0; i < steps; ++i) (void)near.next();
        const ByteVec bytes = testing::u64_bytes(key);
        ASSERT_TRUE(near.seek_near(bytes).has_value());
        Cursor fresh = cursor_at(env, root);
        ASSERT_TRUE(fresh.seek_to(SeekTarget::at_or_after(bytes)).has_value());
        ASSERT_EQ(place(near), place(fresh)) << "from " << from << " after " << steps << " steps, key " << key;
        EXPECT_EQ(key_of(near.next()), key_of(fresh.next())) << key;
      }
    }
  }
  Cursor unpositioned = cursor_at(env, root);
  ASSERT_TRUE(unpositioned.seek_near(testing::u64_bytes(45)).has_value());
  EXPECT_EQ(key_of(unpositioned.next()), 50u);
}

// A walk hands entries across leaves and stops before the entry it refuses,
// which the next walk or step starts with.
TEST(BtreeCursor, VisitForwardLeavesTheRefusedEntryNext) {
  TreeEnv env;
  const PageNumber root = two_level_tree(env);
  Cursor cursor = cursor_at(env, root);
  std::vector<std::uint64_t> seen;
  const auto up_to = [&](std::uint64_t last) {
    return [&seen, last](const btree_cursor::LeafEntryRef& entry) {
      const std::uint64_t key = ValueTraits<std::uint64_t>::from_bytes(entry.key());
      if (key > last) return false;
      seen.push_back(key);
      return true;
    };
  };
  ASSERT_TRUE(cursor.visit_forward(up_to(1000)).has_value());  // never positioned: nothing
  EXPECT_TRUE(seen.empty());
  ASSERT_TRUE(cursor.seek_near(testing::u64_bytes(25)).has_value());
  ASSERT_TRUE(cursor.visit_forward(up_to(60)).has_value());
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{30, 40, 50, 60}));
  ASSERT_TRUE(cursor.visit_forward(up_to(80)).has_value());
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{30, 40, 50, 60, 70, 80}));
  EXPECT_EQ(key_of(cursor.next()), 90u);
  ASSERT_TRUE(cursor.visit_forward(up_to(1000)).has_value());
  EXPECT_EQ(seen.back(), 100u);
  EXPECT_FALSE(key_of(cursor.next()).has_value());
}

// A near seek that fails on its way down returns the error and leaves the
// cursor where it stood.
TEST(BtreeCursor, SeekNearFailureKeepsThePlace) {
  TreeEnv env;
  const PageNumber leaf = env.leaf({{10, 1}, {20, 2}});
  const PageNumber root = env.branch({BranchChild{leaf, 0}, BranchChild{PageNumber(0, 0, 21), 0}}, {20});
  Cursor cursor = cursor_at(env, root);
  ASSERT_TRUE(cursor.seek_near(testing::u64_bytes(15)).has_value());
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto failed = cursor.seek_near(testing::u64_bytes(30));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "DB corrupted: Page r0.0/21 has order greater than the maximum of 20");
  }
  EXPECT_EQ(key_of(cursor.next()), 20u);
}

TEST(BtreeCursor, KeyDataCopiesTheKey) {
  const ByteVec image = TreeEnv::leaf_image({{7, 70}, {8, 80}});
  const ByteVec key = btree_cursor::key_data(image, 1, 8, 8);
  EXPECT_EQ(key, testing::u64_bytes(8));
  EXPECT_EQ(testing::internal_error_text([&] { (void)btree_cursor::key_data(image, 2, 8, 8); }),
            "cursor entry must exist");
}

}  // namespace
}  // namespace tarn
