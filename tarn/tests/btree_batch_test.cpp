// Sorted batches merged into a tree in one walk (merge_sorted and the
// batch inserts that take it) against the same pairs inserted one by one:
// the same entries, counts and present keys, a tree that keeps every
// structural rule, leaves kept well filled, across commits.

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumora_base/testing/expected.h"
#include "support/btree_check.h"
#include "support/btree_fixture.h"
#include "support/db_fixture.h"
#include "tarn/detail/tree_store/btree.h"
#include "tarn/detail/tree_store/btree_mutator.h"
#include "tarn/detail/tree_store/leaf_page.h"
#include "tree_store/merge_cuts.h"

namespace tarn {
namespace {

using testing::check_tree;
using testing::TreeEnv;

using Pairs = std::vector<std::pair<ByteSpan, ByteSpan>>;

struct Case {
  const char* name;
  std::uint64_t seed;
  bool fixed_values;        // u64 values, else text of `value_bytes` lengths
  std::size_t value_bytes;  // longest short value
  int long_every;           // one value in this many spans pages (0: none)
  std::size_t initial;      // keys put in one by one first
  std::uint64_t initial_lo;
  std::uint64_t initial_hi;  // initial keys in [lo, hi)
  std::uint64_t space;       // batch keys in [0, space), or appended when 0
  std::size_t rounds;        // a commit after each
  std::size_t batches;       // per round
  std::size_t batch;
  bool keep_present;  // insert_if_absent semantics
  bool check_fill;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// One tree of u64 keys, changed through the untyped mutation code.
struct Side {
  TreeEnv env;
  std::optional<BtreeHeader> root;
  TreeTypes types;

  explicit Side(TreeTypes t) : types(t) {}

  UntypedMutateHelper helper(std::vector<PageNumber>& freed) {
    return UntypedMutateHelper(root, env.allocator(), freed, *env.tracker(), types);
  }
  void finish(std::vector<PageNumber>& freed) { merge_freed_pages(*env.freed(), freed); }
  void commit() {
    UntypedBtreeHandle handle(root, env.guard(), env.allocator(), env.freed(), env.tracker(), types);
    root = ok(handle.finalize_dirty_checksums());
    env.commit();
  }
};

class Batches : public ::testing::TestWithParam<Case> {};

bool was_present(const UntypedInsertResult& inserted) { return inserted.previous_value.has_value(); }
bool was_present(const std::optional<UntypedAccessGuard>& previous) { return previous.has_value(); }

// Puts `pairs` into `tree` one by one: by insert_if_absent() when `absent`,
// appending the indexes of present keys to `present`; else by insert().
// The number of keys that were absent.
template <class Tree>
std::uint64_t insert_one_by_one(Tree& tree, const Pairs& pairs, bool absent, std::vector<std::size_t>& present) {
  std::uint64_t fresh = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (absent) {
      if (ok(tree.insert_if_absent(pairs[i].first, pairs[i].second))) {
        present.push_back(i);
      } else {
        ++fresh;
      }
    } else {
      fresh += was_present(ok(tree.insert(pairs[i].first, pairs[i].second))) ? 0 : 1;
    }
  }
  return fresh;
}

// The tree is sound and holds exactly the model's u64 pairs.
void expect_model(TreeEnv& env, const std::optional<BtreeHeader>& root, const TreeTypes& types,
                  const std::map<std::uint64_t, std::uint64_t>& model) {
  const auto contents = check_tree(env.allocator(), root, types);
  ASSERT_EQ(contents.entries.size(), model.size());
  auto it = model.begin();
  for (const auto& [key, value] : contents.entries) {
    const auto expected_key = ValueTraits<std::uint64_t>::as_bytes(it->first);
    const auto expected_value = ValueTraits<std::uint64_t>::as_bytes(it->second);
    ASSERT_EQ(key, ByteVec(expected_key.begin(), expected_key.end()));
    ASSERT_EQ(value, ByteVec(expected_value.begin(), expected_value.end()));
    ++it;
  }
}

TEST_P(Batches, MergeAgreesWithInsertsOneByOne) {
  const Case& c = GetParam();
  const TreeTypes types =
      c.fixed_values ? tree_types_of<std::uint64_t, std::uint64_t>() : tree_types_of<std::uint64_t, ByteSpan>();
  Side merged(types);
  Side single(types);
  std::mt19937_64 rng(c.seed);
  std::deque<ByteVec> storage;  // keeps every key and value the trees were given
  const auto key_bytes = [&](std::uint64_t key) -> ByteSpan {
    const auto bytes = ValueTraits<std::uint64_t>::as_bytes(key);
    return storage.emplace_back(bytes.begin(), bytes.end());
  };
  const auto value_bytes = [&]() -> ByteSpan {
    if (c.fixed_values) {
      const auto bytes = ValueTraits<std::uint64_t>::as_bytes(rng());
      return storage.emplace_back(bytes.begin(), bytes.end());
    }
    const bool long_value = c.long_every > 0 && rng() % static_cast<std::uint64_t>(c.long_every) == 0;
    const std::size_t length = long_value ? 3000 + rng() % 9000 : rng() % (c.value_bytes + 1);
    return storage.emplace_back(length, std::byte{static_cast<unsigned char>('a' + rng() % 26)});
  };

  {
    std::vector<PageNumber> freed_a;
    std::vector<PageNumber> freed_b;
    auto a = merged.helper(freed_a);
    auto b = single.helper(freed_b);
    for (std::size_t i = 0; i < c.initial; ++i) {
      const ByteSpan key = key_bytes(c.initial_lo + rng() % (c.initial_hi - c.initial_lo));
      const ByteSpan value = value_bytes();
      ASSERT_OK(a.insert(key, value));
      ASSERT_OK(b.insert(key, value));
    }
    merged.finish(freed_a);
    single.finish(freed_b);
  }
  merged.commit();
  single.commit();

  std::uint64_t next_append = c.initial_hi;
  for (std::size_t round = 0; round < c.rounds; ++round) {
    for (std::size_t n = 0; n < c.batches; ++n) {
      std::set<std::uint64_t> keys;
      while (keys.size() < c.batch) keys.insert(c.space ? rng() % c.space : next_append + keys.size() * 3);
      if (!c.space) next_append += 3 * c.batch;
      Pairs pairs;
      for (const std::uint64_t key : keys) pairs.emplace_back(key_bytes(key), value_bytes());

      std::vector<PageNumber> freed_a;
      std::vector<PageNumber> freed_b;
      std::vector<std::size_t> present;
      auto a = merged.helper(freed_a);
      const std::uint64_t added = ok(a.merge_sorted(pairs, c.keep_present ? &present : nullptr));
      merged.finish(freed_a);

      auto b = single.helper(freed_b);
      std::vector<std::size_t> expected_present;
      const std::uint64_t fresh = insert_one_by_one(b, pairs, c.keep_present, expected_present);
      single.finish(freed_b);
      ASSERT_EQ(added, fresh) << "round " << round << " batch " << n;
      ASSERT_EQ(present, expected_present);
    }
    const auto merged_contents = check_tree(merged.env.allocator(), merged.root, types);
    const auto single_contents = check_tree(single.env.allocator(), single.root, types);
    ASSERT_FALSE(::testing::Test::HasFailure()) << "round " << round;
    ASSERT_EQ(merged_contents.entries, single_contents.entries) << "round " << round;
    // Rounds but the last commit, so the next one meets committed pages;
    // the last two rounds share one transaction.
    if (round + 2 != c.rounds) {
      merged.commit();
      single.commit();
    }
  }

  const auto contents = check_tree(merged.env.allocator(), merged.root, types);
  if (c.check_fill) {
    std::size_t used = 0;
    std::size_t leaves = 0;
    for (const testing::CheckedLeaf& leaf : contents.leaves) {
      if (leaf.single_large_value) continue;
      used += leaf.required_bytes;
      ++leaves;
    }
    const double fill = static_cast<double>(used) / static_cast<double>(leaves * DEFAULT_PAGE_SIZE);
    EXPECT_GE(fill, 0.70) << leaves << " leaves";
  }
  merged.commit();
  UntypedReadBtree view =
      ok(UntypedReadBtree::create(merged.root, ReadHint::Default, merged.env.guard(), merged.env.mem(), types));
  EXPECT_EQ(view.verify_checksum(), true);
}

// Key spaces of 2^40 make every batch key new and spread a few to a leaf;
// small ones make many of them present.
INSTANTIATE_TEST_SUITE_P(
    Trees, Batches,
    ::testing::Values(
        Case{"SparseOverALargeTree", 1, false, 30, 0, 20000, 0, 1ull << 40, 1ull << 40, 4, 4, 1000, false, true},
        Case{"PresentKeysTakeTheNewValue", 2, false, 30, 0, 15000, 0, 30000, 30000, 3, 3, 2000, false, true},
        Case{"PresentKeysAreKept", 3, false, 30, 0, 15000, 0, 30000, 30000, 3, 3, 2000, true, false},
        Case{"LongValuesSpanPages", 4, false, 60, 20, 4000, 0, 1ull << 40, 1ull << 40, 3, 3, 600, false, false},
        Case{"FixedWidths", 5, true, 0, 0, 30000, 0, 1ull << 40, 1ull << 40, 3, 3, 1500, false, true},
        Case{"EmptyTreeGrowsLevels", 6, false, 40, 0, 0, 0, 1, 1ull << 40, 2, 1, 60000, false, true},
        Case{"RootLeaf", 7, false, 20, 0, 20, 0, 1ull << 40, 1ull << 40, 3, 2, 300, false, false},
        Case{"KeysAroundTheTree", 8, false, 30, 0, 10000, 1ull << 30, 1ull << 31, 1ull << 32, 3, 3, 1500, false,
             false},
        Case{"AscendingAppends", 9, false, 30, 0, 5000, 0, 1ull << 20, 0, 3, 4, 3000, false, true},
        // Fixed widths rebuild leaves from runs of pairs: present keys cut runs too.
        Case{"FixedPresentKeysTakeTheNewValue", 10, true, 0, 0, 15000, 0, 30000, 30000, 3, 3, 2000, false, true},
        Case{"FixedPresentKeysAreKept", 11, true, 0, 0, 15000, 0, 30000, 30000, 3, 3, 2000, true, false},
        Case{"FixedEmptyTreeGrowsLevels", 12, true, 0, 0, 0, 0, 1, 1ull << 40, 2, 1, 60000, false, true},
        Case{"FixedRootLeaf", 13, true, 0, 0, 20, 0, 1ull << 40, 1ull << 40, 3, 2, 300, false, false},
        Case{"FixedAscendingAppends", 14, true, 0, 0, 5000, 0, 1ull << 20, 0, 3, 4, 3000, false, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Batch keys at the edges of leaves, the place where the walk hands keys
// from one child to the next: the last key of every `stride`-th leaf
// (present) and the key just after it (absent), a few leaves apart or many.
TEST(BatchInserts, KeysAtLeafEdgesGoWhereInsertsOneByOnePutThem) {
  const TreeTypes types = tree_types_of<std::uint64_t, std::uint64_t>();
  const auto bytes_of = [](std::uint64_t value) {
    const auto bytes = ValueTraits<std::uint64_t>::as_bytes(value);
    return ByteVec(bytes.begin(), bytes.end());
  };
  const auto value_of = [](const ByteVec& bytes) {
    return ValueTraits<std::uint64_t>::from_bytes(ByteSpan(bytes));
  };
  for (const bool keep_present : {false, true}) {
    for (const std::size_t stride : {1, 2, 3, 5, 9, 40, 100}) {
      SCOPED_TRACE(::testing::Message() << "stride " << stride << (keep_present ? ", present kept" : ""));
      Side merged(types);
      Side single(types);
      std::deque<ByteVec> storage;
      {
        std::vector<PageNumber> freed_a;
        std::vector<PageNumber> freed_b;
        auto a = merged.helper(freed_a);
        auto b = single.helper(freed_b);
        // Even keys only, so that each key after a present one is absent.
        for (std::uint64_t i = 0; i < 60000; ++i) {
          const ByteVec& key = storage.emplace_back(bytes_of(2 * ((i * 7919) % 60000)));
          ASSERT_OK(a.insert(key, key));
          ASSERT_OK(b.insert(key, key));
        }
        merged.finish(freed_a);
        single.finish(freed_b);
      }
      merged.commit();
      single.commit();

      const auto leaves = check_tree(merged.env.allocator(), merged.root, types).leaves;
      ASSERT_GT(leaves.size(), 2 * stride);
      Pairs pairs;
      const ByteVec& value = storage.emplace_back(bytes_of(1));
      for (std::size_t leaf = 0; leaf < leaves.size(); leaf += stride) {
        const std::uint64_t last = value_of(leaves[leaf].keys.back());
        pairs.emplace_back(storage.emplace_back(bytes_of(last)), value);
        pairs.emplace_back(storage.emplace_back(bytes_of(last + 1)), value);
      }

      std::vector<PageNumber> freed_a;
      std::vector<PageNumber> freed_b;
      std::vector<std::size_t> present;
      auto a = merged.helper(freed_a);
      const std::uint64_t added = ok(a.merge_sorted(pairs, keep_present ? &present : nullptr));
      merged.finish(freed_a);
      auto b = single.helper(freed_b);
      std::vector<std::size_t> expected_present;
      const std::uint64_t fresh = insert_one_by_one(b, pairs, keep_present, expected_present);
      single.finish(freed_b);
      EXPECT_EQ(added, pairs.size() / 2);
      EXPECT_EQ(added, fresh);
      EXPECT_EQ(present, expected_present);
      EXPECT_EQ(check_tree(merged.env.allocator(), merged.root, types).entries,
                check_tree(single.env.allocator(), single.root, types).entries);
    }
  }
}

// Leaves of fixed-width pairs are cut by arithmetic per page; the cuts
// (and so the pages and their fill) must be the per-item cut's exactly.
TEST(MergeCuts, UniformSizesCutAsTheGeneralCut) {
  struct Shape {
    std::size_t header;
    std::size_t limit;
    std::size_t max_items;
    std::size_t min_items;
  };
  const std::vector<Shape> shapes{{PAGE_HEADER_SIZE, DEFAULT_PAGE_SIZE, MAX_PAIRS, 1},
                                  {PAGE_HEADER_SIZE, DEFAULT_PAGE_SIZE, MAX_PAIRS + 1, 2},
                                  {PAGE_HEADER_SIZE, 512, 7, 1},
                                  {PAGE_HEADER_SIZE, 512, 7, 3},
                                  {64, 48, 10, 1}};
  for (const Shape& shape : shapes) {
    for (const std::size_t size : {1u, 16u, 24u, 40u, 100u, 1000u, 4000u}) {
      for (const bool fill_up : {false, true}) {
        for (std::size_t n = 0; n <= 700; ++n) {
          const std::vector<std::size_t> sizes(n, size);
          const std::vector<std::uint8_t> alone(n, 0);
          const auto general = cut_evenly(sizes, alone, shape.header, shape.limit, shape.max_items, shape.min_items,
                                          fill_up);
          const auto uniform =
              cut_uniform(n, size, shape.header, shape.limit, shape.max_items, shape.min_items, fill_up);
          ASSERT_EQ(general.size(), uniform.size())
              << "limit " << shape.limit << " size " << size << " n " << n << " fill_up " << fill_up;
          for (std::size_t i = 0; i < general.size(); ++i) {
            ASSERT_EQ(general[i].begin, uniform[i].begin) << "size " << size << " n " << n << " page " << i;
            ASSERT_EQ(general[i].end, uniform[i].end) << "size " << size << " n " << n << " page " << i;
          }
        }
      }
    }
  }
}

// The batch inserts of a handle take the merge for a long sorted batch over
// a large tree and the one-key paths otherwise (unsorted, repeated keys):
// either way the result is what inserts one by one leave.
TEST(BatchInserts, HandleInsertsAgreeWithTheModel) {
  TreeEnv env;
  const TreeTypes types = tree_types_of<std::uint64_t, std::uint64_t>();
  std::optional<BtreeHeader> root;
  std::map<std::uint64_t, std::uint64_t> model;
  std::mt19937_64 rng(11);
  std::deque<std::array<std::byte, 8>> storage;
  const auto bytes = [&](std::uint64_t v) -> ByteSpan {
    return storage.emplace_back(ValueTraits<std::uint64_t>::as_bytes(v));
  };
  for (int round = 0; round < 8; ++round) {
    UntypedBtreeHandle handle(root, env.guard(), env.allocator(), env.freed(), env.tracker(), types);
    const bool sorted = round % 4 != 3;
    const bool absent = round % 2 == 1;
    std::vector<std::uint64_t> keys;
    for (int i = 0, n = round == 0 ? 30000 : 3000; i < n; ++i) keys.push_back(rng() % 200000);
    if (sorted) {
      std::ranges::sort(keys);
      keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    }
    Pairs pairs;
    std::uint64_t fresh = 0;
    std::vector<std::size_t> expected_present;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const std::uint64_t value = rng();
      pairs.emplace_back(bytes(keys[i]), bytes(value));
      const bool present = model.contains(keys[i]);
      if (absent && present) {
        expected_present.push_back(i);
        continue;
      }
      fresh += present ? 0 : 1;
      model[keys[i]] = value;
    }
    if (absent) {
      std::vector<std::size_t> present;
      ASSERT_EQ(ok(handle.insert_absent_pairs(pairs, present)), fresh);
      ASSERT_EQ(present, expected_present);
    } else {
      ASSERT_EQ(ok(handle.insert_pairs(pairs)), fresh);
    }
    ASSERT_NO_FATAL_FAILURE(expect_model(env, handle.get_root(), types, model));
    root = ok(handle.finalize_dirty_checksums());
    env.commit();
  }
}

// Batches of first values as large as the tree go in by the merge walk
// too: keys between the stored ones (half of them present), keys past the
// last one, and keys below the first. Each reports exactly the present keys
// and leaves what inserts one by one would.
TEST(BatchInserts, AbsentPairsAsLargeAsTheTreeAgreeWithTheModel) {
  struct Round {
    const char* name;
    std::uint64_t first, step, count;
  };
  const Round rounds[] = {
      {"every key up to the middle of the stored evens", 1, 1, 2000},  // tree: 0, 2, ..., 3998
      {"past the last key", 10'000, 3, 3000},
      {"from the first key through the stored", 0, 1, 6000},
  };
  TreeEnv env;
  const TreeTypes types = tree_types_of<std::uint64_t, std::uint64_t>();
  std::optional<BtreeHeader> root;
  std::map<std::uint64_t, std::uint64_t> model;
  std::deque<std::array<std::byte, 8>> storage;
  const auto bytes = [&](std::uint64_t v) -> ByteSpan {
    return storage.emplace_back(ValueTraits<std::uint64_t>::as_bytes(v));
  };
  {
    UntypedBtreeHandle handle(root, env.guard(), env.allocator(), env.freed(), env.tracker(), types);
    Pairs pairs;
    for (std::uint64_t k = 0; k < 4000; k += 2) {
      pairs.emplace_back(bytes(k), bytes(k));
      model[k] = k;
    }
    ASSERT_EQ(ok(handle.insert_pairs(pairs)), 2000u);
    root = ok(handle.finalize_dirty_checksums());
    env.commit();
  }
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.name);
    UntypedBtreeHandle handle(root, env.guard(), env.allocator(), env.freed(), env.tracker(), types);
    Pairs pairs;
    std::vector<std::size_t> expected_present;
    for (std::uint64_t i = 0; i < round.count; ++i) {
      const std::uint64_t key = round.first + i * round.step;
      pairs.emplace_back(bytes(key), bytes(key + 1));
      if (model.contains(key)) {
        expected_present.push_back(static_cast<std::size_t>(i));
      } else {
        model[key] = key + 1;
      }
    }
    std::vector<std::size_t> present;
    ASSERT_EQ(ok(handle.insert_absent_pairs(pairs, present)), pairs.size() - expected_present.size());
    ASSERT_EQ(present, expected_present);
    ASSERT_NO_FATAL_FAILURE(expect_model(env, handle.get_root(), types, model));
    root = ok(handle.finalize_dirty_checksums());
    env.commit();
  }
}

// Keys past the end of a tree go into its last leaf by runs, and a full
// last leaf starts the next one at the right edge. The batch inserts must
// leave the pages that the same pairs inserted one by one through a handle
// leave: the same page numbers with the same bytes, at every width, with
// values of more than a page among them, present keys, and a commit between.
TEST(BatchInserts, AppendsLeaveThePagesOfInsertsOneByOne) {
  struct Shape {
    const char* name;
    TreeTypes types;
    bool byte_keys;
    FixedWidth value_width;   // 8 (u64) or variable
    std::size_t value_bytes;  // longest short value
    std::size_t depth;        // levels at the end: the root split on the way
  };
  const Shape shapes[] = {
      {"u64 -> u64", tree_types_of<std::uint64_t, std::uint64_t>(), false, 8, 0, 2},
      {"u64 -> bytes", tree_types_of<std::uint64_t, ByteSpan>(), false, std::nullopt, 90, 3},
      {"bytes -> bytes", tree_types_of<ByteSpan, ByteSpan>(), true, std::nullopt, 40, 3},
      {"bytes -> u64", tree_types_of<ByteSpan, std::uint64_t>(), true, 8, 0, 3},
  };
  for (const Shape& shape : shapes) {
    for (const bool absent : {false, true}) {
      SCOPED_TRACE(fmt::format("{}{}", shape.name, absent ? ", absent pairs" : ""));
      TreeEnv batch_env;
      TreeEnv single_env;
      std::optional<BtreeHeader> batch_root;
      std::optional<BtreeHeader> single_root;
      std::mt19937_64 rng(43);
      std::deque<ByteVec> storage;
      std::uint64_t next_key = 1000;
      const auto key_bytes = [&](std::uint64_t k) -> ByteSpan {
        if (!shape.byte_keys) {
          const auto bytes = ValueTraits<std::uint64_t>::as_bytes(k);
          return storage.emplace_back(bytes.begin(), bytes.end());
        }
        // The number orders the keys; the tail varies their lengths.
        const std::string text = fmt::format("k{:09}{}", k, std::string(rng() % 24, 'x'));
        const ByteSpan span = as_byte_span(text);
        return storage.emplace_back(span.begin(), span.end());
      };
      const auto value_bytes = [&]() -> ByteSpan {
        if (shape.value_width) {
          const auto bytes = ValueTraits<std::uint64_t>::as_bytes(rng());
          return storage.emplace_back(bytes.begin(), bytes.end());
        }
        const std::size_t length = rng() % 331 == 0 ? 5000 + rng() % 3000 : rng() % (shape.value_bytes + 1);
        return storage.emplace_back(length, std::byte{static_cast<unsigned char>('a' + rng() % 26)});
      };
      ByteSpan last_key;
      for (int round = 0; round < 5; ++round) {
        UntypedBtreeHandle batch(batch_root, batch_env.guard(), batch_env.allocator(), batch_env.freed(),
                                 batch_env.tracker(), shape.types);
        UntypedBtreeHandle single(single_root, single_env.guard(), single_env.allocator(), single_env.freed(),
                                  single_env.tracker(), shape.types);
        for (int n = 0; n < 4; ++n) {
          // Below the merge's batch size, so the runs take them.
          Pairs pairs;
          if (!last_key.empty() && n % 2 == 1) pairs.emplace_back(last_key, value_bytes());  // present
          while (pairs.size() < 500) pairs.emplace_back(key_bytes(next_key++), value_bytes());
          last_key = pairs.back().first;
          std::vector<std::size_t> expected_present;
          const std::uint64_t fresh = insert_one_by_one(single, pairs, absent, expected_present);
          if (absent) {
            std::vector<std::size_t> present;
            ASSERT_EQ(ok(batch.insert_absent_pairs(pairs, present)), fresh);
            ASSERT_EQ(present, expected_present);
          } else {
            ASSERT_EQ(ok(batch.insert_pairs(pairs)), fresh);
          }
        }
        ASSERT_EQ(batch.get_root(), single.get_root()) << "round " << round;
        const auto batch_tree = check_tree(batch_env.allocator(), batch.get_root(), shape.types);
        const auto single_tree = check_tree(single_env.allocator(), single.get_root(), shape.types);
        ASSERT_FALSE(::testing::Test::HasFailure()) << "round " << round;
        ASSERT_EQ(batch_tree.entries, single_tree.entries);
        ASSERT_EQ(batch_tree.pages, single_tree.pages);
        for (const PageNumber page : batch_tree.pages) {
          const auto a = ok(batch_env.allocator().get_page(page, ReadHint::Default));
          const auto b = ok(single_env.allocator().get_page(page, ReadHint::Default));
          ASSERT_TRUE(std::ranges::equal(a.memory(), b.memory())) << "round " << round << " page " << fmt::format("{}", page);
        }
        if (round == 4) {
          EXPECT_EQ(batch_tree.depth, shape.depth);
        }
        batch_root = batch.get_root();
        single_root = single.get_root();
        // A commit after the second round: the next rounds meet committed pages.
        if (round == 1) {
          batch_root = ok(batch.finalize_dirty_checksums());
          single_root = ok(single.finalize_dirty_checksums());
          batch_env.commit();
          single_env.commit();
        }
      }
    }
  }
}

// Ascending keys, one by one and as merged batches, with a commit now and
// then: the branches the right edge leaves behind hold a page of children
// (one fewer when a split at the end left two on the right), where halving
// them at each split would leave them half full and the tree a level deeper.
TEST(BatchInserts, AscendingKeysLeaveBranchesFull) {
  const TreeTypes types = tree_types_of<std::uint64_t, ByteSpan>();
  for (const bool merged : {false, true}) {
    SCOPED_TRACE(merged ? "merged batches" : "one by one");
    Side side(types);
    const ByteVec value(100, std::byte{7});
    std::deque<ByteVec> keys;
    std::uint64_t next = 0;
    for (int round = 0; round < 4; ++round) {
      std::vector<PageNumber> freed;
      auto helper = side.helper(freed);
      for (int batch = 0; batch < 10; ++batch) {
        Pairs pairs;
        for (int i = 0; i < 1000; ++i) {
          const auto bytes = ValueTraits<std::uint64_t>::as_bytes(next++);
          pairs.emplace_back(keys.emplace_back(bytes.begin(), bytes.end()), value);
        }
        if (merged) {
          ASSERT_EQ(ok(helper.merge_sorted(pairs, nullptr)), pairs.size());
        } else {
          for (const auto& [key, v] : pairs) ASSERT_OK(helper.insert(key, v));
        }
      }
      side.finish(freed);
      side.commit();
    }
    const auto tree = check_tree(side.env.allocator(), side.root, types);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_EQ(tree.entries.size(), next);
    const std::size_t page = side.env.allocator().get_page_size();
    std::size_t most = 2;
    while (branch_page_size(most, most * 8, 8) <= page) ++most;  // children of a full branch
    // Children per branch above the leaves, left to right.
    std::vector<std::size_t> children;
    for (std::size_t i = 0; i < tree.leaves.size(); ++i) {
      if (i == 0 || tree.leaves[i].parent != tree.leaves[i - 1].parent) children.push_back(0);
      ++children.back();
    }
    ASSERT_GE(children.size(), 3u) << tree.leaves.size() << " leaves";
    for (std::size_t i = 0; i + 1 < children.size(); ++i) EXPECT_GE(children[i], most - 1) << "branch " << i;
    EXPECT_EQ(tree.depth, 3u);
  }
}

// Sorted batches spread over a table of a database, through its batch
// insert, across commits and reopens: reads agree with a model, and every
// checksum verifies.
TEST(BatchInserts, TableAcrossCommitsAndReopens) {
  testing::TestDb env;
  std::map<std::uint64_t, std::string> model;
  std::mt19937_64 rng(29);
  for (int round = 0; round < 6; ++round) {
    std::set<std::uint64_t> keys;
    while (keys.size() < (round == 0 ? 20000u : 2000u)) keys.insert(rng() % 1'000'000);
    std::deque<std::string> values;
    std::vector<std::pair<std::uint64_t, ByteSpan>> pairs;
    std::uint64_t fresh = 0;
    for (const std::uint64_t key : keys) {
      values.emplace_back(rng() % 50 == 0 ? 5000 : rng() % 40, static_cast<char>('a' + rng() % 26));
      pairs.emplace_back(key, as_byte_span(values.back()));
      fresh += model.contains(key) ? 0 : 1;
      model[key] = values.back();
    }
    auto txn = ok(env.db().begin_write());
    {
      auto table = ok(txn.open_table<std::uint64_t, ByteSpan>("t"));
      ASSERT_EQ(ok(table.insert_many(pairs)), fresh);
    }
    ok(std::move(txn).commit());
    if (round % 2 == 1) env.reopen();
    auto read = ok(env.db().begin_read());
    const auto table = ok(read.open_table<std::uint64_t, ByteSpan>("t"));
    ASSERT_EQ(table.len(), model.size());
    for (const auto& [key, value] : model) {
      const auto found = ok(table.get(key));
      ASSERT_TRUE(found.has_value()) << key;
      ASSERT_EQ(as_string_view(found->value()), value);
    }
  }
  EXPECT_TRUE(ok(env.latest_directory().verify_checksums()));
}

}  // namespace
}  // namespace tarn
