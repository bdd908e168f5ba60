// Double-ended key ranges: random bounds and random side orders against a
// model for every built-in key type, plus the laziness and edge cases.

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "lumora_base/testing/expected.h"
#include "support/btree_fixture.h"
#include "tarn/detail/tree_store/btree.h"
#include "tarn/detail/tree_store/btree_cursor_range.h"
#include "tarn/types.h"

namespace tarn {
namespace {

using btree_cursor::CursorEntry;
using testing::count_work;
using testing::TreeEnv;
using testing::u64_bytes;

using Tuple3 = std::tuple<std::uint64_t, std::uint32_t, std::uint64_t>;

// Distinct stored keys of type K, sorted by K's order.
template <Key K>
std::vector<ByteVec> universe(std::size_t size, std::mt19937_64& rng);

template <Key K>
std::vector<ByteVec> sorted_unique(std::vector<ByteVec> keys) {
  std::sort(keys.begin(), keys.end(),
            [](const ByteVec& a, const ByteVec& b) { return ValueTraits<K>::compare(a, b) < 0; });
  keys.erase(std::unique(keys.begin(), keys.end(),
                         [](const ByteVec& a, const ByteVec& b) { return ValueTraits<K>::compare(a, b) == 0; }),
             keys.end());
  return keys;
}

template <class Bytes>
ByteVec to_vec(const Bytes& bytes) {
  const ByteSpan span(bytes);
  return ByteVec(span.begin(), span.end());
}

template <>
std::vector<ByteVec> universe<std::uint32_t>(std::size_t size, std::mt19937_64& rng) {
  std::vector<ByteVec> keys;
  for (std::size_t i = 0; i < size; ++i) {
    keys.push_back(to_vec(ValueTraits<std::uint32_t>::as_bytes(static_cast<std::uint32_t>(rng()))));
  }
  return sorted_unique<std::uint32_t>(std::move(keys));
}
template <>
std::vector<ByteVec> universe<std::uint64_t>(std::size_t size, std::mt19937_64& rng) {
  std::vector<ByteVec> keys;
  for (std::size_t i = 0; i < size; ++i) keys.push_back(to_vec(ValueTraits<std::uint64_t>::as_bytes(rng())));
  return sorted_unique<std::uint64_t>(std::move(keys));
}
template <>
std::vector<ByteVec> universe<std::string_view>(std::size_t size, std::mt19937_64& rng) {
  std::vector<ByteVec> keys{ByteVec{}};
  for (std::size_t i = 1; i < size; ++i) {
    const std::string text = fmt::format("{:x}{}", rng() % 100000, std::string(rng() % 30, 'q'));
    keys.push_back(to_vec(as_byte_span(text)));
  }
  return sorted_unique<std::string_view>(std::move(keys));
}
template <>
std::vector<ByteVec> universe<ByteSpan>(std::size_t size, std::mt19937_64& rng) {
  std::vector<ByteVec> keys;
  for (std::size_t i = 0; i < size; ++i) {
    ByteVec key(rng() % 12);
    for (std::byte& b : key) b = static_cast<std::byte>(rng() % 4 == 0 ? 0 : rng() & 0xFF);
    keys.push_back(std::move(key));
  }
  return sorted_unique<ByteSpan>(std::move(keys));
}
template <>
std::vector<ByteVec> universe<Tuple3>(std::size_t size, std::mt19937_64& rng) {
  std::vector<ByteVec> keys;
  for (std::size_t i = 0; i < size; ++i) {
    const Tuple3 key{rng() % 50, static_cast<std::uint32_t>(rng() % 40), rng()};
    const auto bytes = ValueTraits<Tuple3>::as_bytes(key);
    keys.emplace_back(bytes.begin(), bytes.end());
  }
  return sorted_unique<Tuple3>(std::move(keys));
}
template <>
std::vector<ByteVec> universe<Unit>(std::size_t, std::mt19937_64&) {
  return {ByteVec{}};
}

EncodedBound random_bound(std::mt19937_64& rng, const ByteVec& key) {
  switch (rng() % 3) {
    case 0:
      return EncodedBound::included(key);
    case 1:
      return EncodedBound::excluded(key);
    default:
      return EncodedBound::unbounded();
  }
}

// Whether `key` lies before the start bound, and whether it lies past the end bound.
template <Key K>
bool before_start(const ByteVec& key, const EncodedBound& start) {
  if (!start.is_bounded()) return false;
  const auto order = ValueTraits<K>::compare(key, start.bytes);
  return order < 0 || (order == 0 && start.kind == EncodedBound::Kind::Excluded);
}
template <Key K>
bool past_end(const ByteVec& key, const EncodedBound& end) {
  if (!end.is_bounded()) return false;
  const auto order = ValueTraits<K>::compare(key, end.bytes);
  return order > 0 || (order == 0 && end.kind == EncodedBound::Kind::Excluded);
}

// Builds a tree over a random subset of a key universe (with removals, so
// that separators outlive their keys), then walks random ranges from the
// front, from the back, and alternating at random, against the model.
template <Key K>
void run_ranges(std::uint64_t seed, std::size_t universe_size, std::size_t ranges) {
  std::mt19937_64 rng(seed);
  const std::vector<ByteVec> keys = universe<K>(universe_size, rng);
  TreeEnv env;
  // 200-byte values (the key's index, then filler): few pairs per leaf, so
  // a few thousand keys make three levels.
  auto tree = env.tree<K, ByteSpan>();
  const auto value_of = [](std::size_t index) {
    ByteVec value(200, std::byte{0x5A});
    store_le<std::uint64_t>(value, 0, index);
    return value;
  };
  std::vector<bool> present(keys.size(), false);
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const bool want = round == 0 ? rng() % 10 < 7 : present[i] && rng() % 4 != 0;
      const auto key = ValueTraits<K>::from_bytes(keys[i]);
      if (want && !present[i]) {
        ASSERT_TRUE(tree.insert(key, value_of(i)).has_value());
      }
      if (!want && present[i]) {
        ASSERT_TRUE((*tree.remove(key)).has_value());
      }
      present[i] = want;
    }
  }
  if (keys.size() > 1000) {
    std::size_t depth = 0;
    const auto deepest = [&](std::span<const PageNumber> path) -> std::expected<void, StorageError> {
      depth = std::max(depth, path.size());
      return {};
    };
    ASSERT_TRUE(tree.untyped().get_root().has_value());
    const UntypedBtree pages{tree.get_root(), ValueTraits<K>::fixed_width(), std::nullopt, env.mem(),
                             ReadHint::Default};
    ASSERT_TRUE(pages.visit_all_pages(deepest).has_value());
    ASSERT_EQ(depth, 3u);
  }
  std::vector<std::size_t> stored;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (present[i]) stored.push_back(i);
  }

  for (std::size_t r = 0; r < ranges; ++r) {
    // Mostly narrow ranges, so that both sides meet quickly; some wide ones.
    const std::size_t a = rng() % keys.size();
    const std::size_t width = r % 30 == 0 ? keys.size() : rng() % 60;
    const std::size_t b = std::min(keys.size() - 1, a + width);
    const bool swap = rng() % 8 == 0;  // now and then start > end
    EncodedBound start = random_bound(rng, keys[swap ? b : a]);
    EncodedBound end = random_bound(rng, keys[swap ? a : b]);

    // `stored` is in key order: the model range is one slice of it.
    const auto first = std::partition_point(stored.begin(), stored.end(),
                                            [&](std::size_t i) { return before_start<K>(keys[i], start); });
    const auto last = std::partition_point(stored.begin(), stored.end(),
                                           [&](std::size_t i) { return !past_end<K>(keys[i], end); });
    const std::vector<std::size_t> expected =
        first < last ? std::vector<std::size_t>(first, last) : std::vector<std::size_t>();
    auto range = tree.range_bounds(start, end);
    ASSERT_TRUE(range.has_value());
    // Front only, back only, alternating; or a visit from the front that
    // stops after a random number of entries (or runs out), then alternating.
    const int mode = static_cast<int>(rng() % 4);
    std::size_t front = 0;
    std::size_t back = expected.size();
    if (mode == 3) {
      const std::size_t take = 1 + rng() % (expected.size() + 1);
      std::size_t seen = 0;
      ASSERT_OK(range->visit_in_place([&](ByteSpan key, ByteSpan value) {
        EXPECT_LT(front, back) << "range " << r;
        if (front < back) {
          const std::size_t index = expected[front++];
          EXPECT_EQ(ByteVec(key.begin(), key.end()), keys[index]);
          EXPECT_EQ(load_le<std::uint64_t>(value), index);
        }
        return ++seen < take;
      }));
      EXPECT_EQ(seen, std::min(take, expected.size())) << "range " << r;
    }
    for (std::size_t step = 0; step <= expected.size() + 1; ++step) {
      const bool from_front = mode == 0 || (mode >= 2 && rng() % 2 == 0);
      auto entry = range->next_from(from_front ? RangeSide::Front : RangeSide::Back);
      ASSERT_OK(entry);
      if (front >= back) {
        ASSERT_FALSE(entry->has_value()) << "range " << r << " step " << step;
        continue;
      }
      ASSERT_TRUE(entry->has_value()) << "range " << r << " step " << step;
      const std::size_t index = from_front ? expected[front++] : expected[--back];
      EXPECT_EQ(ByteVec((*entry)->key().begin(), (*entry)->key().end()), keys[index]);
      EXPECT_EQ(load_le<std::uint64_t>((*entry)->value()), index);
    }
    // A closed range stays closed on both sides.
    EXPECT_FALSE(range->next_from(RangeSide::Front)->has_value());
    EXPECT_FALSE(range->next_from(RangeSide::Back)->has_value());
  }
}

TEST(BtreeRangeModel, U32Keys) { run_ranges<std::uint32_t>(11, 8000, 300); }
TEST(BtreeRangeModel, U64Keys) { run_ranges<std::uint64_t>(12, 8000, 300); }
TEST(BtreeRangeModel, TextKeys) { run_ranges<std::string_view>(13, 8000, 300); }
TEST(BtreeRangeModel, ByteStringKeys) { run_ranges<ByteSpan>(14, 8000, 300); }
TEST(BtreeRangeModel, TupleKeys) { run_ranges<Tuple3>(15, 8000, 300); }
TEST(BtreeRangeModel, UnitKey) { run_ranges<Unit>(16, 1, 50); }

std::vector<std::uint64_t> drain(BtreeCursorRange& range, RangeSide side) {
  std::vector<std::uint64_t> keys;
  while (true) {
    auto entry = range.next_from(side);
    EXPECT_TRUE(entry.has_value());
    if (!entry || !*entry) return keys;
    keys.push_back(ValueTraits<std::uint64_t>::from_bytes((*entry)->key()));
  }
}

BtreeCursorRange u64_range(TreeEnv& env, std::optional<PageNumber> root, EncodedBound start, EncodedBound end) {
  // The tree's pages never leave the write buffer here, so the root needs no checksum.
  std::optional<BtreeHeader> header;
  if (root) header = BtreeHeader{*root, DEFERRED_CHECKSUM, 0};
  return BtreeCursorRange::from_bounds(std::move(start), std::move(end), header, env.mem(), ReadHint::Default,
                                       tree_types_of<std::uint64_t, std::uint64_t>());
}

TEST(BtreeRange, EmptyRangesReadNothing) {
  TreeEnv env;
  const PageNumber root = env.leaf({{1, 1}, {2, 2}, {3, 3}});
  const struct {
    std::optional<PageNumber> root;
    EncodedBound start, end;
  } cases[] = {
      {std::nullopt, EncodedBound::unbounded(), EncodedBound::unbounded()},
      {root, EncodedBound::included(u64_bytes(3)), EncodedBound::included(u64_bytes(2))},
      {root, EncodedBound::included(u64_bytes(2)), EncodedBound::excluded(u64_bytes(2))},
      {root, EncodedBound::excluded(u64_bytes(2)), EncodedBound::included(u64_bytes(2))},
  };
  for (const auto& c : cases) {
    BtreeCursorRange range = u64_range(env, c.root, c.start, c.end);
    EXPECT_FALSE(range.root().has_value());
    EXPECT_TRUE(range.front().finished() && range.back().finished());
    const auto work = count_work([&] {
      EXPECT_FALSE(range.next_from(RangeSide::Back)->has_value());
      EXPECT_FALSE(range.next_from(RangeSide::Front)->has_value());
    });
    EXPECT_EQ(work.page_reads, 0u);
  }
  // Start equal to end, both included: at most that one key.
  BtreeCursorRange one =
      u64_range(env, root, EncodedBound::included(u64_bytes(2)), EncodedBound::included(u64_bytes(2)));
  EXPECT_EQ(drain(one, RangeSide::Back), std::vector<std::uint64_t>{2});
}

TEST(BtreeRange, AlternatingSidesMeetInTheMiddle) {
  TreeEnv env;
  const PageNumber root = env.leaf({{1, 1}, {2, 2}, {3, 3}});
  BtreeCursorRange range = u64_range(env, root, EncodedBound::unbounded(), EncodedBound::unbounded());
  const RangeSide order[] = {RangeSide::Front, RangeSide::Back, RangeSide::Front, RangeSide::Back, RangeSide::Front};
  const std::optional<std::uint64_t> expected[] = {1, 3, 2, std::nullopt, std::nullopt};
  for (std::size_t i = 0; i < 5; ++i) {
    auto entry = range.next_from(order[i]);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(*entry ? std::optional(ValueTraits<std::uint64_t>::from_bytes((*entry)->key())) : std::nullopt,
              expected[i]);
  }
}

// Once one side has run out, the other side, even if never used, is over too.
TEST(BtreeRange, ExhaustedSideEndsTheOther) {
  TreeEnv env;
  const PageNumber root = env.leaf({{1, 1}, {2, 2}, {3, 3}});
  BtreeCursorRange range = u64_range(env, root, EncodedBound::unbounded(), EncodedBound::excluded(u64_bytes(3)));
  EXPECT_EQ(drain(range, RangeSide::Front), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_TRUE(range.back().finished());
  EXPECT_FALSE(range.next_from(RangeSide::Back)->has_value());
}

// Making a range reads nothing; a scan from the front never positions the
// back cursor and reads each page of the tree exactly once.
TEST(BtreeRange, FullScanIsLazyAndReadsEveryPageOnce) {
  TreeEnv env;
  auto tree = env.tree<std::uint64_t, ByteSpan>();
  const std::string filler(200, 'f');
  for (std::uint64_t k = 0; k < 6000; ++k) ASSERT_TRUE(tree.insert(k, as_byte_span(filler)).has_value());
  ASSERT_TRUE(tree.finalize_dirty_checksums().has_value());
  env.commit();
  std::size_t pages = 0;
  std::size_t depth = 0;
  auto view = env.view<std::uint64_t, ByteSpan>(tree.get_root());
  ASSERT_TRUE(view.visit_all_pages([&](std::span<const PageNumber> path) -> std::expected<void, StorageError> {
                    ++pages;
                    depth = std::max(depth, path.size());
                    return {};
                  })
                  .has_value());
  ASSERT_EQ(depth, 3u);

  for (const RangeSide side : {RangeSide::Front, RangeSide::Back}) {
    std::optional<BtreeCursorRange> range;
    EXPECT_EQ(count_work([&] { range.emplace(*tree.range(KeyRange<std::uint64_t>::all())); }).page_reads, 0u);
    std::size_t entries = 0;
    const auto work = count_work([&] {
      while (true) {
        auto entry = range->next_from(side);
        ASSERT_TRUE(entry.has_value());
        if (!*entry) break;
        ++entries;
        const RangeSide other = side == RangeSide::Front ? RangeSide::Back : RangeSide::Front;
        ASSERT_TRUE((other == RangeSide::Back ? range->back() : range->front()).uninitialized());
      }
    });
    EXPECT_EQ(entries, 6000u);
    EXPECT_EQ(work.page_reads, pages);
  }
}

// Typed ranges encode their bounds: half-open, closed and single-sided.
TEST(BtreeRange, TypedRangesOfTupleKeys) {
  TreeEnv env;
  auto tree = env.tree<Tuple3, std::uint64_t>();
  for (std::uint64_t a = 0; a < 4; ++a) {
    for (std::uint32_t b = 0; b < 4; ++b) ASSERT_TRUE(tree.insert(Tuple3{a, b, 7}, a * 10 + b).has_value());
  }
  const auto values = [&](const KeyRange<Tuple3>& typed, RangeSide side) {
    auto range = tree.range(typed);
    EXPECT_TRUE(range.has_value());
    std::vector<std::uint64_t> out;
    while (auto entry = *range->next_from(side)) out.push_back(ValueTraits<std::uint64_t>::from_bytes(entry->value()));
    return out;
  };
  EXPECT_EQ(values(KeyRange<Tuple3>::half_open({1, 2, 0}, {2, 1, 7}), RangeSide::Front),
            (std::vector<std::uint64_t>{12, 13, 20}));
  EXPECT_EQ(values(KeyRange<Tuple3>::closed({1, 2, 0}, {2, 1, 7}), RangeSide::Back),
            (std::vector<std::uint64_t>{21, 20, 13, 12}));
  EXPECT_EQ(values(KeyRange<Tuple3>::between(KeyBound<Tuple3>::excluded({3, 2, 7}), KeyBound<Tuple3>::unbounded()),
                   RangeSide::Front),
            (std::vector<std::uint64_t>{33}));
}

// A damaged tree with a leaf without pairs between two leaves: the front,
// standing before that leaf, must still meet a back that has already taken
// the first entry after it, whatever side order is used.
TEST(BtreeRange, SidesMeetAcrossALeafWithoutPairs) {
  TreeEnv env;
  const PageNumber a = env.leaf({{1, 1}, {2, 2}});
  const PageNumber empty = env.leaf({});
  const PageNumber b = env.leaf({{4, 4}, {5, 5}});
  const PageNumber root = env.branch({BranchChild{a, 0}, BranchChild{empty, 0}, BranchChild{b, 0}}, {2, 3});
  const struct {
    EncodedBound start;
    std::vector<RangeSide> order;
    std::vector<std::uint64_t> expected;
  } cases[] = {
      // The front ends leaf A while the back stands at the start of leaf B.
      {EncodedBound::unbounded(),
       {RangeSide::Back, RangeSide::Back, RangeSide::Front, RangeSide::Front, RangeSide::Front, RangeSide::Back},
       {5, 4, 1, 2}},
      // The front's seek lands in the leaf without pairs.
      {EncodedBound::included(u64_bytes(3)),
       {RangeSide::Back, RangeSide::Back, RangeSide::Front, RangeSide::Back},
       {5, 4}},
  };
  for (const auto& c : cases) {
    BtreeCursorRange range = u64_range(env, root, c.start, EncodedBound::unbounded());
    std::vector<std::uint64_t> keys;
    for (const RangeSide side : c.order) {
      auto entry = range.next_from(side);
      ASSERT_TRUE(entry.has_value());
      if (*entry) keys.push_back(ValueTraits<std::uint64_t>::from_bytes((*entry)->key()));
    }
    EXPECT_EQ(keys, c.expected);
  }
}

// A failed first seek leaves that side unsought: the next call seeks again.
TEST(BtreeRange, FailedSeekIsRetried) {
  TreeEnv env;
  BtreeCursorRange range =
      u64_range(env, PageNumber(0, 0, 21), EncodedBound::unbounded(), EncodedBound::unbounded());
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto work = count_work([&] {
      auto entry = range.next_from(RangeSide::Front);
      ASSERT_FALSE(entry.has_value());
      EXPECT_EQ(entry.error().message(), "DB corrupted: Page r0.0/21 has order greater than the maximum of 20");
    });
    EXPECT_EQ(work.page_reads, 1u);
    EXPECT_TRUE(range.front().uninitialized());
  }
}

}  // namespace
}  // namespace tarn
