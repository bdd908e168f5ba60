// Tree handles: lookups, inserts and removals against a model, freed-page
// bookkeeping, reserved and in-place values, and the lookup depth limits.

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "lumora_base/testing/expected.h"
#include "support/btree_check.h"
#include "support/btree_fixture.h"
#include "tarn/detail/tree_store/btree.h"
#include "tarn/types.h"

namespace tarn {
namespace {

using testing::count_work;
using testing::internal_error_text;
using testing::TreeEnv;
using testing::u64_bytes;

using Tuple3 = std::tuple<std::uint64_t, std::uint32_t, std::uint64_t>;

// Key generators: every built-in key type, drawn from a space small enough
// that inserts hit existing keys and removals hit present ones.
template <class K>
struct KeyGen;

template <>
struct KeyGen<std::uint32_t> {
  std::uint32_t operator()(std::mt19937_64& rng) const { return static_cast<std::uint32_t>(rng() % 20000) * 7919u; }
};
template <>
struct KeyGen<std::uint64_t> {
  std::uint64_t operator()(std::mt19937_64& rng) const { return (rng() % 20000) << 40 | (rng() % 3); }
};
template <>
struct KeyGen<std::string_view> {
  std::vector<std::string>* storage;
  std::string_view operator()(std::mt19937_64& rng) const {
    // Variable lengths, shared prefixes and the empty string.
    const std::uint64_t n = rng() % 20000;
    storage->push_back(n == 0 ? std::string() : fmt::format("{:x}{}", n, std::string(n % 37, 'k')));
    return storage->back();
  }
};
template <>
struct KeyGen<ByteSpan> {
  std::vector<std::string>* storage;
  ByteSpan operator()(std::mt19937_64& rng) const {
    const std::uint64_t n = rng() % 20000;
    std::string bytes(n % 23, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((n * 131 + i * 17) % 256);
    bytes += static_cast<char>(n & 0xFF);
    bytes += static_cast<char>(n >> 8);
    storage->push_back(std::move(bytes));
    return as_byte_span(storage->back());
  }
};
template <>
struct KeyGen<Tuple3> {
  Tuple3 operator()(std::mt19937_64& rng) const {
    return Tuple3{rng() % 40, static_cast<std::uint32_t>(rng() % 25), rng() % 20};
  }
};
template <>
struct KeyGen<Unit> {
  Unit operator()(std::mt19937_64&) const { return Unit{}; }
};

template <Key K>
ByteVec stored(const typename ValueTraits<K>::SelfType& key) {
  const auto bytes = ValueTraits<K>::as_bytes(key);
  const ByteSpan span(bytes);
  return ByteVec(span.begin(), span.end());
}

template <Key K>
struct StoredOrder {
  bool operator()(const ByteVec& a, const ByteVec& b) const { return ValueTraits<K>::compare(a, b) < 0; }
};

// Random inserts, removals and lookups, each checked against a std::map of
// stored byte forms; then every model key is looked up and the last entry
// compared, in the running transaction and after a simulated commit.
template <Key K>
void run_model(std::uint64_t seed, std::size_t operations, KeyGen<K> gen) {
  TreeEnv env;
  auto tree = env.tree<K, ByteSpan>();
  std::map<ByteVec, std::string, StoredOrder<K>> model;
  std::mt19937_64 rng(seed);

  for (std::size_t op = 0; op < operations; ++op) {
    const auto key = gen(rng);
    const ByteVec key_bytes = stored<K>(key);
    const auto choice = rng() % 10;
    if (choice < 5) {
      const std::string value = fmt::format("v{}-{}", op, std::string(rng() % 40, 'x'));
      auto previous = tree.insert(key, as_byte_span(value));
      ASSERT_OK(previous);
      const auto it = model.find(key_bytes);
      ASSERT_EQ(previous->has_value(), it != model.end());
      if (it != model.end()) {
        EXPECT_EQ(as_string_view((*previous)->value()), it->second);
      }
      model[key_bytes] = value;
    } else if (choice < 8) {
      auto removed = tree.remove(key);
      ASSERT_OK(removed);
      const auto it = model.find(key_bytes);
      ASSERT_EQ(removed->has_value(), it != model.end());
      if (it != model.end()) {
        EXPECT_EQ(as_string_view((*removed)->value()), it->second);
        model.erase(it);
      }
    } else {
      auto found = tree.get(key);
      ASSERT_OK(found);
      const auto it = model.find(key_bytes);
      ASSERT_EQ(found->has_value(), it != model.end());
      if (it != model.end()) {
        EXPECT_EQ(as_string_view((*found)->value()), it->second);
      }
    }
    ASSERT_EQ(tree.get_root() ? tree.get_root()->length : 0, model.size());
  }

  const auto check_all = [&](auto& handle) {
    for (const auto& [key_bytes, value] : model) {
      auto found = handle.get(ValueTraits<K>::from_bytes(key_bytes));
      ASSERT_TRUE(found.has_value() && found->has_value());
      EXPECT_EQ(as_string_view((*found)->value()), value);
    }
  };
  check_all(tree);
  auto last = tree.last();
  ASSERT_TRUE(last.has_value());
  ASSERT_EQ(last->has_value(), !model.empty());
  if (!model.empty()) {
    EXPECT_EQ(ByteVec((*last)->first.bytes().begin(), (*last)->first.bytes().end()), model.rbegin()->first);
    EXPECT_EQ(as_string_view((*last)->second.value()), model.rbegin()->second);
  }

  auto root = tree.finalize_dirty_checksums();
  ASSERT_TRUE(root.has_value());
  env.commit();
  auto view = env.view<K, ByteSpan>(*root);
  check_all(view);
  EXPECT_EQ(view.verify_checksum(), true);
}

TEST(BtreeModel, U32Keys) { run_model<std::uint32_t>(1, 20000, {}); }
TEST(BtreeModel, U64Keys) { run_model<std::uint64_t>(2, 20000, {}); }
TEST(BtreeModel, TextKeys) {
  std::vector<std::string> storage;
  storage.reserve(20000);
  run_model<std::string_view>(3, 20000, {&storage});
}
TEST(BtreeModel, ByteStringKeys) {
  std::vector<std::string> storage;
  storage.reserve(20000);
  run_model<ByteSpan>(4, 20000, {&storage});
}
TEST(BtreeModel, TupleKeys) { run_model<Tuple3>(5, 20000, {}); }
// Every unit key is the same key: the tree holds at most one entry.
TEST(BtreeModel, UnitKey) { run_model<Unit>(6, 2000, {}); }

// Ascending streams of keys that start anywhere in the tree, so that most
// keys go into the leaf the key before them went into (values of mixed
// lengths fill leaves unevenly; some keys are present already), one by one
// or in one insert_many, between removals, over several commits, all through
// one handle per transaction: the tree keeps every structural rule and
// agrees with the model.
TEST(BtreeHandles, AscendingStreamsAmongOtherChangesKeepTheTreeWhole) {
  TreeEnv env;
  std::map<std::uint64_t, std::string> model;
  std::mt19937_64 rng(3);
  std::optional<BtreeHeader> root;
  const auto expected_entries = [&] {
    std::vector<std::pair<ByteVec, ByteVec>> out;
    for (const auto& [key, value] : model) {
      const ByteSpan bytes = as_byte_span(value);
      out.emplace_back(stored<std::uint64_t>(key), ByteVec(bytes.begin(), bytes.end()));
    }
    return out;
  };
  for (int round = 0; round < 6; ++round) {
    auto tree = env.tree<std::uint64_t, ByteSpan>(root);
    for (int op = 0; op < 300; ++op) {
      if (rng() % 4 != 0) {
        // A stream goes in pair by pair, or in one insert_many.
        const bool at_once = rng() % 2 == 0;
        std::vector<std::string> values;
        std::vector<std::pair<std::uint64_t, ByteSpan>> pairs;
        std::uint64_t fresh = 0;
        std::uint64_t key = rng() % 50000;
        const int n = static_cast<int>(rng() % 80);
        values.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
          key += 1 + rng() % 12;
          values.emplace_back(rng() % 4 == 0 ? 200 + rng() % 300 : rng() % 24, static_cast<char>('a' + i % 26));
          const bool present = model.contains(key);
          fresh += present ? 0 : 1;
          model[key] = values.back();
          if (at_once) {
            pairs.emplace_back(key, as_byte_span(values.back()));
            continue;
          }
          auto previous = tree.insert(key, as_byte_span(values.back()));
          ASSERT_OK(previous);
          ASSERT_EQ(previous->has_value(), present);
        }
        if (at_once) {
          ASSERT_EQ(ok(tree.insert_many(pairs)), fresh);
        }
      } else {
        for (int i = 0, n = static_cast<int>(rng() % 60); i < n; ++i) {
          const std::uint64_t key = rng() % 50000;
          auto removed = tree.remove(key);
          ASSERT_OK(removed);
          ASSERT_EQ(removed->has_value(), model.erase(key) == 1);
        }
      }
    }
    EXPECT_EQ(testing::check_tree(env.allocator(), tree.get_root(), tree_types_of<std::uint64_t, ByteSpan>()).entries,
              expected_entries());
    root = ok(tree.finalize_dirty_checksums());
    env.commit();
  }
  auto view = env.view<std::uint64_t, ByteSpan>(root);
  for (const auto& [key, value] : model) {
    auto found = ok(view.get(key));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(as_string_view(found->value()), value);
  }
  EXPECT_EQ(view.verify_checksum(), true);
}

// A batch goes into each leaf in one rewrite, yet must leave the tree that
// the same pairs inserted one by one leave: the same keys in the same
// leaves (so the same splits), through runs that fill leaves to their last
// byte, present keys, keys out of order and commits between rounds.
TEST(BtreeHandles, InsertManyLaysOutLeavesAsSingleInsertsDo) {
  TreeEnv batched_env;
  TreeEnv single_env;
  std::mt19937_64 rng(17);
  std::optional<BtreeHeader> batched_root;
  std::optional<BtreeHeader> single_root;
  const auto leaf_keys = [](const testing::TreeContents& contents) {
    std::vector<std::vector<ByteVec>> out;
    for (const testing::CheckedLeaf& leaf : contents.leaves) out.push_back(leaf.keys);
    return out;
  };
  for (int round = 0; round < 5; ++round) {
    auto batched = batched_env.tree<std::uint64_t, ByteSpan>(batched_root);
    auto single = single_env.tree<std::uint64_t, ByteSpan>(single_root);
    for (int op = 0; op < 120; ++op) {
      std::vector<std::string> values;
      std::vector<std::pair<std::uint64_t, ByteSpan>> pairs;
      const int n = static_cast<int>(rng() % 400);
      values.reserve(static_cast<std::size_t>(n));
      std::uint64_t key = rng() % 100000;
      for (int i = 0; i < n; ++i) {
        // Mostly ascending with small gaps; now and then a step back.
        key = rng() % 16 == 0 ? rng() % 100000 : key + 1 + rng() % 5;
        values.emplace_back(rng() % 8 == 0 ? 100 + rng() % 200 : rng() % 12, static_cast<char>('a' + i % 26));
        pairs.emplace_back(key, as_byte_span(values.back()));
      }
      std::uint64_t fresh = 0;
      for (const auto& [k, v] : pairs) {
        auto previous = single.insert(k, v);
        ASSERT_OK(previous);
        fresh += previous->has_value() ? 0 : 1;
      }
      ASSERT_EQ(ok(batched.insert_many(pairs)), fresh);
    }
    const auto types = tree_types_of<std::uint64_t, ByteSpan>();
    const testing::TreeContents batched_contents = testing::check_tree(batched_env.allocator(), batched.get_root(), types);
    const testing::TreeContents single_contents = testing::check_tree(single_env.allocator(), single.get_root(), types);
    ASSERT_EQ(batched_contents.entries, single_contents.entries);
    ASSERT_EQ(leaf_keys(batched_contents), leaf_keys(single_contents)) << "round " << round;
    batched_root = ok(batched.finalize_dirty_checksums());
    single_root = ok(single.finalize_dirty_checksums());
    batched_env.commit();
    single_env.commit();
  }
}

TEST(BtreeHandles, EmptyTreeReadsNoPage) {
  TreeEnv env;
  auto tree = env.tree<std::uint64_t, std::uint64_t>();
  const auto work = count_work([&] {
    auto found = tree.get(5);
    ASSERT_TRUE(found.has_value());
    EXPECT_FALSE(found->has_value());
    auto last = tree.last();
    ASSERT_TRUE(last.has_value());
    EXPECT_FALSE(last->has_value());
    auto view = env.view<std::uint64_t, std::uint64_t>(std::nullopt);
    EXPECT_FALSE(view.get(5)->has_value());
  });
  EXPECT_EQ(work.page_reads, 0u);
}

// A committed three-level tree: the view reads its root once, and each
// lookup one page per level below the root.
TEST(BtreeHandles, LookupReadsOnePagePerLevelBelowTheRoot) {
  TreeEnv env;
  // 200-byte values: few pairs per leaf, so three levels come cheaply.
  auto tree = env.tree<std::uint64_t, ByteSpan>();
  const std::string filler(200, 'f');
  for (std::uint64_t k = 0; k < 6000; ++k) ASSERT_TRUE(tree.insert(k, as_byte_span(filler)).has_value());
  auto root = tree.finalize_dirty_checksums();
  ASSERT_TRUE(root.has_value());
  env.commit();

  std::size_t levels = 0;
  const auto deepest = [&](std::span<const PageNumber> path) -> std::expected<void, StorageError> {
    levels = std::max(levels, path.size());
    return {};
  };
  auto committed = env.view<std::uint64_t, ByteSpan>(*root);
  ASSERT_TRUE(committed.visit_all_pages(deepest).has_value());
  ASSERT_EQ(levels, 3u);

  std::optional<Btree<std::uint64_t, ByteSpan>> view;
  EXPECT_EQ(count_work([&] { view.emplace(env.view<std::uint64_t, ByteSpan>(*root)); }).page_reads, 1u);
  for (const std::uint64_t key : {0ull, 3137ull, 5999ull, 6000ull}) {
    bool found_it = false;
    EXPECT_EQ(count_work([&] {
                auto found = view->get(key);
                ASSERT_TRUE(found.has_value());
                found_it = found->has_value();
              }).page_reads,
              levels - 1);
    EXPECT_EQ(found_it, key < 6000);
  }
}

// Keys below, above and between the stored ones are absent; the first and
// last key of the leaf are found.
TEST(BtreeHandles, LookupAtTheEdgesOfALeaf) {
  TreeEnv env;
  auto tree = env.tree<std::uint64_t, std::uint64_t>();
  for (std::uint64_t k : {10, 20, 30}) ASSERT_TRUE(tree.insert(k, k + 1).has_value());
  const struct {
    std::uint64_t key;
    std::optional<std::uint64_t> value;
  } cases[] = {{5, std::nullopt}, {10, 11}, {25, std::nullopt}, {30, 31}, {35, std::nullopt}};
  for (const auto& c : cases) {
    auto found = tree.get(c.key);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found ? std::optional((*found)->value()) : std::nullopt, c.value) << c.key;
  }
}

// Freed pages of committed leaves reach the shared list; the handle's own
// list is empty after every operation.
TEST(BtreeHandles, PagesFreedByAChangeReachTheTransaction) {
  TreeEnv env;
  auto tree = env.tree<std::uint64_t, std::uint64_t>();
  for (std::uint64_t k = 0; k < 2000; ++k) ASSERT_TRUE(tree.insert(k, k).has_value());
  auto root = tree.finalize_dirty_checksums();
  ASSERT_TRUE(root.has_value());
  env.commit();

  auto next = env.tree<std::uint64_t, std::uint64_t>(*root);
  {
    auto previous = next.insert(7, 70);
    ASSERT_TRUE(previous.has_value() && previous->has_value());
    // The old committed leaf is queued, and the guard still reads it.
    EXPECT_EQ((*previous)->value(), 7u);
  }
  const std::size_t after_insert = env.freed()->lock_or_throw()->size();
  EXPECT_GE(after_insert, 2u);  // the leaf and every branch above it
  {
    auto removed = next.remove(1500);
    ASSERT_TRUE(removed.has_value() && removed->has_value());
  }
  EXPECT_GT(env.freed()->lock_or_throw()->size(), after_insert);
  EXPECT_FALSE(next.remove(123456)->has_value());
}

TEST(BtreeHandles, MergeFreedPagesAppendsAndEmptiesTheLocalList) {
  FreedPageList shared(std::vector<PageNumber>{PageNumber(0, 1, 0)});
  std::vector<PageNumber> local{PageNumber(0, 2, 0), PageNumber(1, 3, 2)};
  merge_freed_pages(shared, local);
  EXPECT_TRUE(local.empty());
  EXPECT_EQ(*shared.lock_or_throw(),
            (std::vector<PageNumber>{PageNumber(0, 1, 0), PageNumber(0, 2, 0), PageNumber(1, 3, 2)}));
  merge_freed_pages(shared, local);
  EXPECT_EQ(shared.lock_or_throw()->size(), 3u);
}

// A value type whose reserved bytes need a first shape, as page lists do.
struct ReservedList {};

}  // namespace

template <>
struct ValueTraits<ReservedList> {
  using SelfType = ByteSpan;
  static constexpr std::optional<std::size_t> fixed_width() { return std::nullopt; }
  static ByteSpan from_bytes(ByteSpan bytes) { return bytes; }
  static ByteSpan as_bytes(ByteSpan bytes) { return bytes; }
  static TypeName type_name() { return TypeName::internal("test::ReservedList"); }
  static void initialize(MutByteSpan bytes) {
    ensure(bytes.size() >= 8, "assertion failed: data.len() >= 8");
    std::fill_n(bytes.begin(), 8, std::byte{0});
  }
};

namespace {

TEST(BtreeHandles, InsertReserveHandsOutTheValueToFillInPlace) {
  TreeEnv env;
  auto tree = env.tree<std::uint64_t, ReservedList>();
  {
    auto window = tree.insert_reserve(1, 8);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(ByteVec(window->value().begin(), window->value().end()), ByteVec(8, std::byte{0}));
    const MutByteSpan bytes = window->value_mut();
    bytes[0] = std::byte{0xAB};
  }
  auto found = tree.get(1);
  ASSERT_TRUE(found.has_value() && found->has_value());
  EXPECT_EQ((*found)->bytes().size(), 8u);
  EXPECT_EQ((*found)->bytes()[0], std::byte{0xAB});
  for (const std::size_t length : {7u, 0u}) {
    EXPECT_EQ(internal_error_text([&] { (void)tree.insert_reserve(2, length); }),
              "assertion failed: data.len() >= 8");
  }
}

// Random keys fill leaves that split or even out with a neighbour as the
// reserved pair goes in; each window must still be that pair's value. The
// second transaction evens out leaves the first one committed.
TEST(BtreeHandles, ReservedWindowsStayOnTheirPairThroughSplitsAndEvenOuts) {
  TreeEnv env;
  std::mt19937_64 rng(17);
  std::map<std::uint64_t, std::uint8_t> model;
  std::optional<BtreeHeader> root;
  for (int transaction = 0; transaction < 2; ++transaction) {
    auto tree = env.tree<std::uint64_t, ReservedList>(root);
    for (int i = 0; i < 3000; ++i) {
      const std::uint64_t key = rng();
      const auto mark = static_cast<std::uint8_t>(rng() | 1);
      auto window = tree.insert_reserve(key, 8 + key % 40);
      ASSERT_OK(window);
      std::ranges::fill(window->value_mut(), std::byte{mark});
      model[key] = mark;
    }
    root = ok(tree.finalize_dirty_checksums());
    env.commit();
  }
  auto view = env.view<std::uint64_t, ReservedList>(root);
  for (const auto& [key, mark] : model) {
    auto found = ok(view.get(key));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(ByteVec(found->bytes().begin(), found->bytes().end()), ByteVec(8 + key % 40, std::byte{mark}));
  }
}

// After force_uncommitted every page on the key's path belongs to the
// running transaction, so insert_inplace allocates and frees nothing.
TEST(BtreeHandles, ForceUncommittedThenInsertInplace) {
  TreeEnv env;
  auto tree = env.tree<std::string_view, ByteSpan>();
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) names.push_back(fmt::format("table-{:05}", i));
  for (const auto& name : names) ASSERT_TRUE(tree.insert(name, as_byte_span("definition")).has_value());
  auto root = tree.finalize_dirty_checksums();
  ASSERT_TRUE(root.has_value());
  env.commit();

  auto next = env.tree<std::string_view, ByteSpan>(*root);
  auto present = next.force_uncommitted("table-01234", as_byte_span("ignored"));
  ASSERT_TRUE(present.has_value());
  EXPECT_EQ(as_string_view(*present), "definition");
  auto absent = next.force_uncommitted("zzz", as_byte_span("fresh"));
  ASSERT_TRUE(absent.has_value());
  EXPECT_EQ(as_string_view(*absent), "fresh");

  const std::size_t freed_before = env.freed()->lock_or_throw()->size();
  ASSERT_TRUE(next.insert_inplace("table-01234", as_byte_span("DEFINITION")).has_value());
  EXPECT_EQ(env.freed()->lock_or_throw()->size(), freed_before);
  EXPECT_EQ(next.get_root()->checksum, DEFERRED_CHECKSUM);
  EXPECT_EQ(next.get_root()->length, 3001u);
  EXPECT_EQ(as_string_view((*next.get("table-01234"))->value()), "DEFINITION");

  // A path through committed pages cannot be overwritten in place.
  EXPECT_EQ(internal_error_text([&] {
              auto fresh = env.tree<std::string_view, ByteSpan>(*root);
              env.commit();
              (void)fresh.insert_inplace("table-00001", as_byte_span("x"));
            }).rfind("assertion failed", 0),
            0u);
}

// A lookup passes at most 128 branch pages (trees of 128 levels); the
// greatest-entry search reaches depth 128 below the root (129 levels).
TEST(BtreeHandles, DepthLimitsOfLookupAndGreatestEntry) {
  const struct {
    std::size_t levels;
    bool lookup_ok;
    bool last_ok;
  } cases[] = {{128, true, true}, {129, false, true}, {130, false, false}};
  for (const auto& c : cases) {
    TreeEnv env;
    auto tree = env.tree<std::uint64_t, std::uint64_t>(env.branch_chain(c.levels - 1));
    auto found = tree.get(50);
    EXPECT_EQ(found.has_value(), c.lookup_ok) << c.levels;
    if (found) {
      ASSERT_TRUE(found->has_value());
      EXPECT_EQ((*found)->value(), 500u);
    } else {
      EXPECT_EQ(found.error().message(), "DB corrupted: Btree exceeded maximum depth");
    }
    auto last = tree.last();
    EXPECT_EQ(last.has_value(), c.last_ok) << c.levels;
    if (last) {
      EXPECT_EQ((*last)->first.value(), 50u);
    } else {
      EXPECT_EQ(last.error().message(), "DB corrupted: Btree exceeded maximum depth");
    }
  }
}

// Damage met by a lookup is Corrupted, never a read past the page.
TEST(BtreeHandles, DamagedPagesOnALookupPathAreCorrupted) {
  TreeEnv env;
  const PageNumber left = env.leaf({{1, 10}, {2, 20}});
  const PageNumber right = env.leaf({{3, 30}});
  const PageNumber root = env.branch({BranchChild{left, 0}, BranchChild{right, 0}}, {2});
  std::array<std::byte, 2> huge_count{std::byte{0xFF}, std::byte{0xFF}};
  env.overwrite(right, 2, huge_count);
  auto tree = env.tree<std::uint64_t, std::uint64_t>(BtreeHeader{root, 0, 3});
  EXPECT_EQ((*tree.get(1))->value(), 10u);
  auto found = tree.get(3);
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().message(),
            fmt::format("DB corrupted: Leaf page {} corrupted. Last offset 1048564 beyond end of data 4096", right));
}

}  // namespace
}  // namespace tarn
