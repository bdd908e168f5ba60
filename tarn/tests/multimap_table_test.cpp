// Multimap tables: value sets per key, their count, the switch between the
// inline and the subtree form at the thresholds, and a model test against
// std::map of std::set across commits.

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumora_base/testing/expected.h"
#include "support/access.h"
#include "support/btree_check.h"
#include "support/btree_fixture.h"
#include "support/db_fixture.h"

namespace tarn {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::error_text;
using testing::TestDb;

using u32 = std::uint32_t;
using u64 = std::uint64_t;

template <MultimapValueType V>
std::vector<u64> collect(MultimapValue<V> values) {
  std::vector<u64> out;
  while (auto value = ok(values.next())) out.push_back(value->value());
  EXPECT_EQ(values.len(), 0u);
  return out;
}

// key -> values of a whole table, through its key range.
template <class T>
std::map<u32, std::vector<u64>> contents(const T& table) {
  std::map<u32, std::vector<u64>> out;
  auto keys = ok(table.range(KeyRange<u32>::all()));
  while (auto entry = ok(keys.next())) {
    const u64 count = entry->second.len();
    auto values = collect(std::move(entry->second));
    EXPECT_EQ(values.size(), count);
    out.emplace(entry->first.value(), std::move(values));
  }
  return out;
}

// The model of a multimap table: each key's set of values.
struct SetModel {
  std::map<u32, std::set<u64>> sets;

  // Key -> values as contents() reads them (keys without values are absent).
  std::map<u32, std::vector<u64>> contents() const {
    std::map<u32, std::vector<u64>> out;
    for (const auto& [key, values] : sets) {
      if (!values.empty()) out.emplace(key, std::vector<u64>(values.begin(), values.end()));
    }
    return out;
  }
  u64 total() const {
    u64 n = 0;
    for (const auto& [key, values] : sets) n += values.size();
    return n;
  }
};

// The stored collection of `key` in the latest commit; empty when absent.
ByteVec stored_collection(TestDb& env, std::string_view table, u32 key) {
  const auto definition = ok(env.latest_directory().get_table_untyped(table, TableKind::Multimap));
  auto tree = ok(Btree<u32, DynamicCollectionOf<u64>>::create(definition->root(), ReadHint::Default,
                                                              TransactionGuard::untracked(),
                                                              testing::Access::page_manager(env.db())));
  const auto found = ok(tree.get(key));
  if (!found) return {};
  return ByteVec(found->bytes().begin(), found->bytes().end());
}

TEST(MultimapTable, ValueSetsTheirCountAndOrder) {
  TestDb env;
  WriteTransaction txn = ok(env.db().begin_write());
  {
    auto table = ok(txn.open_multimap_table<u32, u64>("m"));
    for (const u64 value : {5, 1, 3}) EXPECT_FALSE(ok(table.insert(7, value)));
    EXPECT_FALSE(ok(table.insert(9, 3)));
    EXPECT_TRUE(ok(table.insert(7, 3)));  // present: nothing added
    EXPECT_EQ(table.len(), 4u);

    auto values = ok(table.get(7));
    EXPECT_EQ(values.len(), 3u);
    EXPECT_THAT(collect(std::move(values)), ElementsAre(1, 3, 5));
    EXPECT_THAT(collect(ok(table.get(8))), IsEmpty());

    EXPECT_FALSE(ok(table.remove(7, 4)));
    EXPECT_FALSE(ok(table.remove(8, 1)));
    EXPECT_TRUE(ok(table.remove(7, 3)));
    EXPECT_TRUE(ok(table.remove(9, 3)));  // the last value takes the key with it
    EXPECT_EQ(table.len(), 2u);
    EXPECT_EQ(contents(table), (std::map<u32, std::vector<u64>>{{7, {1, 5}}}));
  }
  ok(std::move(txn).commit());

  const ReadTransaction read = ok(env.db().begin_read());
  const auto table = ok(read.open_multimap_table<u32, u64>("m"));
  EXPECT_EQ(table.len(), 2u);
  EXPECT_THAT(collect(ok(table.get(7))), ElementsAre(1, 5));
  EXPECT_THAT(collect(ok(table.get(9))), IsEmpty());
  EXPECT_EQ(contents(table), (std::map<u32, std::vector<u64>>{{7, {1, 5}}}));
}

// A key without values takes the value; a key holding values, inline or in
// a subtree, keeps exactly what it holds, whatever value is offered.
TEST(MultimapTable, InsertIfKeyAbsentAddsOnlyToKeysWithoutValues) {
  struct Case {
    const char* name;
    std::vector<u64> held;  // the key's values before the call
    u64 offered;
    bool added;
  };
  std::vector<u64> many(300);
  for (u64 i = 0; i < many.size(); ++i) many[i] = 2 * i;
  const Case cases[] = {
      {"absent key", {}, 5, true},
      {"inline, offered value absent", {1, 9}, 5, false},
      {"inline, offered value present", {1, 5}, 5, false},
      {"subtree form", many, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDb env;
    WriteTransaction txn = ok(env.db().begin_write());
    {
      auto table = ok(txn.open_multimap_table<u32, u64>("m"));
      for (const u64 value : c.held) ok(table.insert(3, value));
      ok(table.insert(4, 1));
      EXPECT_EQ(ok(table.insert_if_key_absent(3, c.offered)), c.added);
      std::vector<u64> expected = c.held;
      if (c.added) expected.push_back(c.offered);
      EXPECT_EQ(collect(ok(table.get(3))), expected);
      EXPECT_EQ(table.len(), expected.size() + 1);
    }
    ok(std::move(txn).commit());
    const auto read = ok(ok(env.db().begin_read()).open_multimap_table<u32, u64>("m"));
    EXPECT_EQ(collect(ok(read.get(3))).size() + 1, read.len());
    EXPECT_THAT(collect(ok(read.get(4))), ElementsAre(1));
    EXPECT_TRUE(ok(env.latest_directory().verify_checksums()));
  }
}

// With 4096-byte pages: 255 values inline (4 + 8 * 255 = 2044 < 2048), the
// 256th moves them into a one-leaf subtree, removing one brings them back.
TEST(MultimapTable, FormsSwitchAtTheThresholdsBothWays) {
  enum class Step { Fill255, Add256th, AddPresent, RemoveOne, RemoveAll };
  struct Expect {
    Step step;
    std::size_t stored_size;  // 0: key absent
    std::size_t table_pages;  // the outer tree's and the value subtrees'
    u64 length;
  };
  const std::vector<Expect> steps = {
      {Step::Fill255, 1 + 4 + 8 * 255, 1, 255},  {Step::Add256th, 33, 2, 256}, {Step::AddPresent, 33, 2, 256},
      {Step::RemoveOne, 1 + 4 + 8 * 255, 1, 255}, {Step::RemoveAll, 0, 0, 0},
  };
  // Values inserted out of order; value v is 3 * v so that absent values lie between.
  std::vector<u64> values(256);
  for (u64 i = 0; i < values.size(); ++i) values[i] = (i * 97 % 256) * 3;

  for (const bool commit_each_step : {true, false}) {
    SCOPED_TRACE(commit_each_step ? "a commit after each step" : "all steps in one transaction");
    TestDb env;
    std::optional<WriteTransaction> txn = ok(env.db().begin_write());
    for (const Expect& expect : steps) {
      SCOPED_TRACE(static_cast<int>(expect.step));
      std::set<u64> model;
      {
        auto table = ok(txn->open_multimap_table<u32, u64>("m"));
        ok(table.insert(1, 1));  // a neighbour key that stays inline throughout
        switch (expect.step) {
          case Step::Fill255:
            for (u64 i = 0; i < 255; ++i) EXPECT_FALSE(ok(table.insert(42, values[i])));
            break;
          case Step::Add256th:
            EXPECT_FALSE(ok(table.insert(42, values[255])));
            break;
          case Step::AddPresent:
            EXPECT_TRUE(ok(table.insert(42, values[17])));
            break;
          case Step::RemoveOne:
            EXPECT_TRUE(ok(table.remove(42, values[100])));
            break;
          case Step::RemoveAll:
            for (const u64 value : collect(ok(table.get(42)))) EXPECT_TRUE(ok(table.remove(42, value)));
            EXPECT_TRUE(ok(table.remove(1, 1)));
            break;
        }
        EXPECT_EQ(table.len(), expect.length + (expect.step == Step::RemoveAll ? 0 : 1));
        for (const u64 value : collect(ok(table.get(42)))) model.insert(value);
        EXPECT_EQ(model.size(), expect.length);
        // Ascending, whatever the order of insertion.
        EXPECT_TRUE(std::ranges::is_sorted(collect(ok(table.get(42)))));
      }
      if (!commit_each_step && expect.step != Step::RemoveOne) continue;
      ok(std::move(*txn).commit());
      EXPECT_EQ(stored_collection(env, "m", 42).size(), expect.stored_size);
      const auto pages = env.table_pages("m", TableKind::Multimap);
      EXPECT_EQ(pages.size(), expect.table_pages);
      EXPECT_TRUE(ok(env.latest_directory().verify_checksums()));
      const auto read = ok(ok(env.db().begin_read()).open_multimap_table<u32, u64>("m"));
      const auto stored = collect(ok(read.get(42)));
      EXPECT_EQ(std::set<u64>(stored.begin(), stored.end()), model);
      txn = ok(env.db().begin_write());
    }
  }
}

// Table "m" committed with `count` values under key 42 and one under its
// neighbour 43, which reading 42's values must not run into.
void commit_values_of_42(TestDb& env, u64 count) {
  WriteTransaction txn = ok(env.db().begin_write());
  {
    auto table = ok(txn.open_multimap_table<u32, u64>("m"));
    for (u64 i = 0; i < count; ++i) ok(table.insert(42, (i * 7919) % 100'003));
    ok(table.insert(43, 1));
  }
  ok(std::move(txn).commit());
}

// Values seen in their page give what next() gives, and count down the same,
// in the inline form, a one-leaf subtree and a subtree of several leaves.
TEST(MultimapTable, ValuesInPlaceMatchValuesByGuard) {
  for (const u64 count : {u64{0}, u64{1}, u64{255}, u64{256}, u64{3000}}) {
    SCOPED_TRACE(count);
    TestDb env;
    commit_values_of_42(env, count);
    const auto table = ok(ok(env.db().begin_read()).open_multimap_table<u32, u64>("m"));
    const std::vector<u64> expected = collect(ok(table.get(42)));
    ASSERT_EQ(expected.size(), count);
    auto values = ok(table.get(42));
    std::vector<u64> seen;
    while (const auto bytes = ok(values.next_in_place())) {
      seen.push_back(ValueTraits<u64>::from_bytes(*bytes));
      EXPECT_EQ(values.len(), count - seen.size());
    }
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(ok(values.next_in_place()).has_value());  // stays at its end
  }
}

// A visit hands over the values next() gives, in every form; a visit that
// stops takes the value it stopped at, and the values go on after it.
TEST(MultimapTable, VisitedValuesMatchValuesByGuard) {
  for (const u64 count : {u64{0}, u64{1}, u64{255}, u64{256}, u64{3000}}) {
    SCOPED_TRACE(count);
    TestDb env;
    commit_values_of_42(env, count);
    const auto table = ok(ok(env.db().begin_read()).open_multimap_table<u32, u64>("m"));
    const std::vector<u64> expected = collect(ok(table.get(42)));
    auto all = ok(table.get(42));
    std::vector<u64> seen;
    ok(all.visit_in_place([&](ByteSpan bytes) {
      seen.push_back(ValueTraits<u64>::from_bytes(bytes));
      return true;
    }));
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(all.len(), 0u);
    EXPECT_FALSE(ok(all.next_in_place()).has_value());
    for (const u64 stop : {u64{0}, count / 2, count - 1}) {
      if (stop >= count) continue;
      auto values = ok(table.get(42));
      seen.clear();
      ok(values.visit_in_place([&](ByteSpan bytes) {
        seen.push_back(ValueTraits<u64>::from_bytes(bytes));
        return seen.size() <= stop;
      }));
      EXPECT_EQ(values.len(), count - seen.size());
      while (const auto bytes = ok(values.next_in_place())) seen.push_back(ValueTraits<u64>::from_bytes(*bytes));
      EXPECT_EQ(seen, expected) << stop;
    }
  }
}

// Values handed out in runs are those next() gives, in every form (inline,
// inline seen in its page, one-leaf and several-leaf subtrees), whatever the
// limit and however few of a run the visitor takes; a walk that ends leaves
// the rest for next_in_place, from the first value not taken.
TEST(MultimapTable, RunsOfValuesMatchValuesByGuard) {
  struct Walk {
    u64 limit;
    std::size_t bite;  // the most values taken of one run
    std::size_t stop;  // the walk is ended (more = false) once this many are taken
  };
  constexpr std::size_t kAll = ~std::size_t{0};
  for (const u64 count : {u64{0}, u64{1}, u64{255}, u64{256}, u64{3000}}) {
    SCOPED_TRACE(count);
    TestDb env;
    commit_values_of_42(env, count);
    auto read = ok(env.db().begin_read());
    const auto table = ok(read.open_multimap_table<u32, u64>("m"));
    auto lookups = ok(table.lookup_run());
    const std::vector<u64> expected = collect(ok(table.get(42)));
    for (const Walk walk : {Walk{~u64{0}, kAll, kAll}, Walk{count, 7, kAll}, Walk{count / 2, kAll, kAll},
                            Walk{~u64{0}, 1, count / 3}, Walk{count, 100, count - count / 4}, Walk{0, kAll, kAll}}) {
      for (const bool in_place : {false, true}) {
        SCOPED_TRACE(::testing::Message() << walk.limit << " " << walk.bite << " " << walk.stop << " " << in_place);
        auto values = in_place ? ok(lookups.get_in_place(42)) : ok(table.get(42));
        std::vector<u64> seen;
        // A visitor that takes a part of a run ends the walk; the next walk
        // goes on from there, within what is left of the limit.
        for (bool visited = true; visited && seen.size() < walk.stop;) {
          visited = false;
          ok(values.visit_runs_in_place(walk.limit - seen.size(), [&](const std::byte* run, std::size_t n) {
            EXPECT_GT(n, 0u);
            visited = true;
            const std::size_t taken = std::min({n, walk.bite, walk.stop - seen.size()});
            for (std::size_t i = 0; i < taken; ++i) seen.push_back(ValueTraits<u64>::from_bytes(ByteSpan(run + 8 * i, 8)));
            return RunTaken{taken, seen.size() < walk.stop};
          }));
        }
        const std::size_t want = std::min<u64>({count, walk.limit, walk.stop});
        ASSERT_EQ(seen.size(), want);
        EXPECT_EQ(values.len(), count - want);
        while (const auto bytes = ok(values.next_in_place())) seen.push_back(ValueTraits<u64>::from_bytes(*bytes));
        EXPECT_EQ(seen, expected);
      }
    }
  }
}

// A walk in runs that ends at a leaf's last value, by its limit or by the
// visitor, reads no page past that leaf: it reads what a visit_in_place
// walk that stops at the same value does.
TEST(MultimapTable, RunsEndingAtALeafsEndReadNoFurtherLeaf) {
  TestDb env;
  commit_values_of_42(env, 3000);
  auto read = ok(env.db().begin_read());
  const auto table = ok(read.open_multimap_table<u32, u64>("m"));
  std::size_t first_leaf = 0;
  ok(ok(table.get(42)).visit_runs_in_place(~u64{0}, [&](const std::byte*, std::size_t n) {
    first_leaf = n;
    return RunTaken{0};
  }));
  ASSERT_GT(first_leaf, 0u);
  ASSERT_LT(first_leaf, 3000u);
  const auto one_by_one = testing::count_work([&] {
    auto values = ok(table.get(42));
    std::size_t seen = 0;
    ok(values.visit_in_place([&](ByteSpan) { return ++seen < first_leaf; }));
  });
  const auto by_limit = testing::count_work([&] {
    ok(ok(table.get(42)).visit_runs_in_place(first_leaf, [](const std::byte*, std::size_t n) { return RunTaken{n}; }));
  });
  const auto by_visitor = testing::count_work([&] {
    ok(ok(table.get(42)).visit_runs_in_place(~u64{0}, [](const std::byte*, std::size_t n) {
      return RunTaken{n, false};
    }));
  });
  EXPECT_EQ(by_limit.page_reads, one_by_one.page_reads);
  EXPECT_EQ(by_visitor.page_reads, one_by_one.page_reads);
}

// Every page a value set takes, inline or as a subtree of any depth, is
// given back when its values go: within one transaction all of them are
// freed at once, so the allocator ends where it started.
TEST(MultimapTable, EmptyingValueSetsOfEverySizeFreesEveryPage) {
  for (const u64 per_key : {u64{3}, u64{255}, u64{256}, u64{700}, u64{2000}}) {
    SCOPED_TRACE(per_key);
    TestDb env;
    WriteTransaction txn = ok(env.db().begin_write());
    auto table = ok(txn.open_multimap_table<u32, u64>("m"));
    const u64 baseline = testing::allocated_data_pages(*testing::Access::page_manager(env.db()));
    std::mt19937_64 rng(per_key);
    std::vector<std::pair<u32, u64>> pairs;
    for (u32 key = 0; key < 4; ++key) {
      for (u64 v = 0; v < per_key; ++v) pairs.emplace_back(key, v * 7);
    }
    std::shuffle(pairs.begin(), pairs.end(), rng);
    for (const auto& [key, value] : pairs) ASSERT_FALSE(ok(table.insert(key, value)));
    EXPECT_EQ(table.len(), pairs.size());
    std::shuffle(pairs.begin(), pairs.end(), rng);
    for (const auto& [key, value] : pairs) ASSERT_TRUE(ok(table.remove(key, value)));
    EXPECT_EQ(table.len(), 0u);
    EXPECT_EQ(testing::allocated_data_pages(*testing::Access::page_manager(env.db())), baseline);
  }
}

TEST(MultimapTable, OversizedKeyIsRefusedWithoutReadingIt) {
  const testing::UntouchableBytes untouchable((u64{3} << 30) + 1);
  TestDb env;
  WriteTransaction txn = ok(env.db().begin_write());
  {
    auto table = ok(txn.open_multimap_table<ByteSpan, u64>("index"));
    EXPECT_EQ(error_text(table.insert(untouchable.bytes(0xC0000001), 1)),
              "The value (length=3221225473) being inserted exceeds the maximum of 3GiB");
    EXPECT_EQ(error_text(table.remove(untouchable.bytes(0xC0000001), 1)),
              "The value (length=3221225473) being inserted exceeds the maximum of 3GiB");
    EXPECT_FALSE(ok(table.insert(as_byte_span("key"), 1)));
  }
  EXPECT_FALSE(txn.is_poisoned());
  ok(std::move(txn).commit());
}

TEST(MultimapTable, AFailedChangeOfAValueSubtreePoisonsTheTransaction) {
  TestDb env;
  {
    WriteTransaction txn = ok(env.db().begin_write());
    {
      auto table = ok(txn.open_multimap_table<u32, u64>("m"));
      for (u64 v = 0; v < 300; ++v) ok(table.insert(1, v));
    }
    ok(std::move(txn).commit());
  }
  const auto pages = env.table_pages("m", TableKind::Multimap);
  ASSERT_EQ(pages.size(), 2u);  // the outer leaf, then the subtree's leaf
  env.damage(pages[1], 2, std::array<std::byte, 2>{std::byte{0xff}, std::byte{0xff}});

  WriteTransaction txn = ok(env.db().begin_write());
  std::string cause;  // the failure's text, as the commit must name it
  {
    auto table = ok(txn.open_multimap_table<u32, u64>("m"));
    try {
      cause = error_text(table.insert(1, 1000));
    } catch (const InternalError& e) {
      cause = std::string("a change failed with an internal error: ") + e.what();
    }
    EXPECT_NE(cause, "<no error>");
  }
  EXPECT_TRUE(txn.is_poisoned());
  EXPECT_EQ(error_text(std::move(txn).commit()), "Transaction was poisoned by an earlier failure: " + cause);
}

// Keys grow and shrink their value sets in alternating phases, crossing the
// inline limit both ways many times, with commits in between; the writable
// handle, and read transactions after each commit, must agree with the model.
TEST(MultimapTable, ModelAcrossConversionsAndCommits) {
  TestDb env;
  std::mt19937_64 rng(7);
  SetModel model;
  std::optional<WriteTransaction> txn = ok(env.db().begin_write());
  std::optional<MultimapTable<u32, u64>> table = ok(txn->open_multimap_table<u32, u64>("m"));


  for (int op = 0; op < 6000; ++op) {
    const bool growing = (op / 1500) % 2 == 0;
    const u32 key = static_cast<u32>(rng() % 2);
    const u64 value = rng() % 600;
    const bool insert = rng() % 10 < (growing ? 8u : 2u);
    if (insert) {
      ASSERT_EQ(ok(table->insert(key, value)), !model.sets[key].insert(value).second);
    } else {
      ASSERT_EQ(ok(table->remove(key, value)), model.sets[key].erase(value) == 1);
    }
    if (op % 500 == 499) {
      ASSERT_EQ(contents(*table), model.contents());
      ASSERT_EQ(table->len(), model.total());
    }
    if (op % 700 == 699) {
      table.reset();
      ok(std::move(*txn).commit());
      const auto read = ok(ok(env.db().begin_read()).open_multimap_table<u32, u64>("m"));
      ASSERT_EQ(contents(read), model.contents());
      ASSERT_EQ(read.len(), model.total());
      txn = ok(env.db().begin_write());
      table.emplace(ok(txn->open_multimap_table<u32, u64>("m")));
    }
  }
  table.reset();
  ok(std::move(*txn).commit());
  EXPECT_TRUE(ok(env.latest_directory().verify_checksums()));
}

// Batches of values go in through insert_values (ascending runs, shuffled
// ones, repeats of present values, an empty batch) beside single removals,
// on keys whose sets cross the inline limit in both directions, with commits
// and a reopen from the synced image: every state agrees with the model, and
// each batch reports how many of its values were new.
TEST(MultimapTable, InsertValuesModelAcrossConversionsCommitsAndReopen) {
  TestDb env;
  std::mt19937_64 rng(11);
  SetModel model;
  std::optional<WriteTransaction> txn = ok(env.db().begin_write());
  std::optional<MultimapTable<u32, u64>> table = ok(txn->open_multimap_table<u32, u64>("m"));
  const auto reopen_table = [&](bool reopen_db) {
    table.reset();
    ok(std::move(*txn).commit());
    if (reopen_db) env.reopen();
    const auto read = ok(ok(env.db().begin_read()).open_multimap_table<u32, u64>("m"));
    ASSERT_EQ(contents(read), model.contents());
    ASSERT_EQ(read.len(), model.total());
    txn = ok(env.db().begin_write());
    table.emplace(ok(txn->open_multimap_table<u32, u64>("m")));
  };

  for (int op = 0; op < 600; ++op) {
    const u32 key = static_cast<u32>(rng() % 3);
    if (rng() % 4 == 0) {
      // Removals thin a set out, often back below the inline limit.
      for (int i = 0, n = static_cast<int>(rng() % 400); i < n; ++i) {
        const u64 value = rng() % 5000;
        ASSERT_EQ(ok(table->remove(key, value)), model.sets[key].erase(value) == 1);
      }
    } else {
      std::vector<u64> batch(rng() % 300);
      const u64 start = rng() % 5000;
      for (std::size_t i = 0; i < batch.size(); ++i) batch[i] = rng() % 3 == 0 ? rng() % 5000 : start + i;
      if (rng() % 2 == 0) std::ranges::sort(batch);
      u64 fresh = 0;
      for (const u64 value : batch) fresh += model.sets[key].insert(value).second ? 1 : 0;
      ASSERT_EQ(ok(table->insert_values(key, batch)), fresh);
    }
    if (op % 50 == 49) {
      ASSERT_EQ(contents(*table), model.contents());
      ASSERT_EQ(table->len(), model.total());
    }
    if (op % 120 == 119) reopen_table(op % 240 == 239);
  }
  table.reset();
  ok(std::move(*txn).commit());
  EXPECT_TRUE(ok(env.latest_directory().verify_checksums()));
}

// Batches of (key, value) pairs go in through insert_first_values: long
// ascending runs that fill and split many leaves, shuffled batches, keys
// repeated within a batch, and keys that already hold values inline or in a
// subtree. Each batch refuses exactly the pairs that insert_if_key_absent
// one by one would refuse, and the table agrees with the model across
// commits and a reopen.
TEST(MultimapTable, InsertFirstValuesRefusesWhatSingleInsertsWouldAcrossCommits) {
  TestDb env;
  std::mt19937_64 rng(23);
  SetModel model;
  std::optional<WriteTransaction> txn = ok(env.db().begin_write());
  std::optional<MultimapTable<u32, u64>> table = ok(txn->open_multimap_table<u32, u64>("m"));
  // A few keys with many values: their sets live in subtrees.
  for (const u32 key : {u32{500}, u32{70'001}}) {
    for (u64 v = 0; v < 400; ++v) {
      ok(table->insert(key, v));
      model.sets[key].insert(v);
    }
  }
  for (int op = 0; op < 200; ++op) {
    std::vector<std::pair<u32, u64>> batch(rng() % 2000);
    u32 key = static_cast<u32>(rng() % 80'000);
    for (auto& [k, v] : batch) {
      key = rng() % 50 == 0 ? static_cast<u32>(rng() % 80'000) : key + static_cast<u32>(rng() % 40);
      k = key;
      v = rng() % 1000;
    }
    if (rng() % 3 == 0) std::ranges::shuffle(batch, rng);
    std::vector<std::size_t> refused;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      auto& values = model.sets[batch[i].first];
      if (values.empty()) {
        values.insert(batch[i].second);
      } else {
        refused.push_back(i);
      }
    }
    ASSERT_EQ(ok(table->insert_first_values(batch)), refused);
    if (op % 40 == 39) {
      ASSERT_EQ(contents(*table), model.contents());
      ASSERT_EQ(table->len(), model.total());
      table.reset();
      ok(std::move(*txn).commit());
      if (op % 80 == 79) env.reopen();
      const auto read = ok(ok(env.db().begin_read()).open_multimap_table<u32, u64>("m"));
      ASSERT_EQ(contents(read), model.contents());
      ASSERT_EQ(read.len(), model.total());
      txn = ok(env.db().begin_write());
      table.emplace(ok(txn->open_multimap_table<u32, u64>("m")));
    }
  }
  // A new key's set grows on as usual.
  ASSERT_TRUE(ok(table->insert_first_values(std::vector<std::pair<u32, u64>>{{90'000, 4}})).empty());
  EXPECT_FALSE(ok(table->insert(90'000, 2)));
  EXPECT_THAT(collect(ok(table->get(90'000))), ElementsAre(2, 4));
  table.reset();
  ok(std::move(*txn).commit());
  EXPECT_TRUE(ok(env.latest_directory().verify_checksums()));
}

// What a lookup answers, as text: the values (read to their end) or the
// error, from the lookup or from the values.
template <MultimapValueType V>
std::string answer(std::expected<MultimapValue<V>, StorageError> values) {
  if (!values) return "error: " + values.error().message();
  std::string out = "len " + std::to_string(values->len()) + ":";
  for (;;) {
    auto value = values->next_in_place();
    if (!value) return out + " error: " + value.error().message();
    if (!*value) return out;
    out += " " + std::to_string(ValueTraits<u64>::from_bytes(**value));
  }
}

// Table "m" committed with even keys up to 2 * keys (three levels of the outer tree); a key holds
// 300 values (a subtree) when a multiple of 2000, 3 when of 14, else 1.
void commit_even_keys(TestDb& env, u32 keys) {
  WriteTransaction txn = ok(env.db().begin_write());
  {
    auto table = ok(txn.open_multimap_table<u32, u64>("m"));
    for (u32 k = 2; k <= 2 * keys; k += 2) {
      const u64 count = k % 2000 == 0 ? 300 : k % 14 == 0 ? 3 : 1;
      for (u64 v = 0; v < count; ++v) ok(table.insert(k, u64{k} * 1000 + v * 3));
    }
  }
  ok(std::move(txn).commit());
}

// Runs of keys: ascending with absent keys, repeats, keys below the first
// and above the last, far jumps across leaves and branches; descending and
// scattered runs too.
std::vector<std::vector<u32>> key_runs(u32 keys) {
  std::vector<std::vector<u32>> runs;
  std::vector<u32> every;
  for (u32 k = 0; k <= 2 * keys + 3; ++k) every.push_back(k);
  runs.push_back(every);
  runs.push_back({0, 0, 1, 2, 2, 2, 3, 2000, 2000, 2001, 2002, 30'000, 30'001, 2 * keys, 2 * keys, 2 * keys + 1,
                  4'000'000'000u});
  runs.push_back({2 * keys + 1, 2 * keys, 60'000, 14, 2, 1, 0});
  std::vector<u32> scattered;
  std::mt19937 random(7);
  for (int i = 0; i < 3000; ++i) scattered.push_back(static_cast<u32>(random() % (2 * keys + 10)));
  runs.push_back(scattered);
  std::ranges::sort(scattered);
  runs.push_back(scattered);
  return runs;
}

// A lookup run answers every key as the table's get() does, in a read
// transaction and in a write transaction over pages it has just changed.
TEST(MultimapTable, LookupRunAnswersAsGetPerKey) {
  constexpr u32 kKeys = 40'000;
  TestDb env;
  commit_even_keys(env, kKeys);
  const auto check = [](const auto& table, const std::vector<u32>& keys) {
    auto run = ok(table.lookup_run());
    auto in_place = ok(table.lookup_run());
    for (const u32 key : keys) {
      const std::string expected = answer(table.get(key));
      ASSERT_EQ(answer(run.get(key)), expected) << key;
      ASSERT_EQ(answer(in_place.get_in_place(key)), expected) << key;
    }
  };
  {
    const auto table = ok(ok(env.db().begin_read()).open_multimap_table<u32, u64>("m"));
    for (const auto& keys : key_runs(kKeys)) check(table, keys);
  }
  WriteTransaction txn = ok(env.db().begin_write());
  auto table = ok(txn.open_multimap_table<u32, u64>("m"));
  for (u32 k = 1; k < 2 * kKeys; k += 1001) ok(table.insert(k, 5));
  for (u64 v = 0; v < 300; ++v) ok(table.insert(2 * kKeys + 1, v));
  for (const auto& keys : key_runs(kKeys)) check(table, keys);
}

// Byte-string keys of many lengths, one a prefix of the next, across
// leaves: a run finds exactly the stored ones.
TEST(MultimapTable, LookupRunOfByteKeysAnswersAsGetPerKey) {
  const auto as_bytes = [](const std::string& text) { return ByteSpan(reinterpret_cast<const std::byte*>(text.data()), text.size()); };
  TestDb env;
  WriteTransaction txn = ok(env.db().begin_write());
  auto table = ok(txn.open_multimap_table<ByteSpan, u64>("b"));
  std::vector<std::string> sought;
  for (int i = 0; i < 4000; ++i) {
    const std::string key = std::to_string(i * 37 % 4001) + std::string(static_cast<std::size_t>(i % 5), 'x');
    if (i % 3 != 0) ok(table.insert(as_bytes(key), static_cast<u64>(i)));
    sought.push_back(key);
    sought.push_back(key + "x");
    sought.push_back(key.substr(0, key.size() - 1));
  }
  sought.emplace_back();
  std::ranges::sort(sought);
  auto run = ok(table.lookup_run());
  for (const std::string& key : sought) {
    ASSERT_EQ(answer(run.get_in_place(as_bytes(key))), answer(table.get(as_bytes(key)))) << key;
  }
}

// Index-shaped byte keys (a shared eight-byte head, a tag, a big-endian
// integer), their prefixes, long keys that fill pages and keys with several
// values: a run over a tree of three levels answers each as a reference map
// does, scattered and in order.
TEST(MultimapTable, LookupRunOfByteKeysMatchesAReferenceMap) {
  const auto as_bytes = [](const ByteVec& key) { return ByteSpan(key); };
  std::map<ByteVec, std::vector<u64>> reference;
  std::mt19937_64 rng(5);
  const ByteVec head{std::byte{0}, std::byte{0}, std::byte{0}, std::byte{3},
                     std::byte{0}, std::byte{0}, std::byte{0}, std::byte{1}};
  for (u64 i = 0; i < 30'000; ++i) {
    ByteVec key = head;
    key.push_back(std::byte{2});
    const u64 id = i * 7919 % 100'003 + (i % 5 == 0 ? u64{1} << 63 : 0);
    for (int b = 7; b >= 0; --b) key.push_back(static_cast<std::byte>(id >> (8 * b)));
    reference[key].push_back(i);
    if (i % 97 == 0) reference[key].push_back(i + 1'000'000);
    if (i % 500 == 0) reference[ByteVec(key.begin(), key.begin() + 9 + static_cast<long>(i % 8))].push_back(i);
    if (i % 1000 == 0) {
      ByteVec long_key(1200 + i % 1700, std::byte{0x80});
      long_key.insert(long_key.end(), key.begin(), key.end());
      reference[long_key].push_back(i);
    }
  }
  reference[ByteVec{}].push_back(7);
  reference[head].push_back(8);
  TestDb env;
  {
    WriteTransaction txn = ok(env.db().begin_write());
    {
      auto table = ok(txn.open_multimap_table<ByteSpan, u64>("b"));
      for (const auto& [key, values] : reference) {
        for (const u64 v : values) ok(table.insert(as_bytes(key), v));
      }
    }
    ok(std::move(txn).commit());
  }
  const auto expected = [&](const ByteVec& key) {
    const auto at = reference.find(key);
    std::string out = "len " + std::to_string(at == reference.end() ? 0 : at->second.size()) + ":";
    if (at == reference.end()) return out;
    std::vector<u64> values = at->second;
    std::ranges::sort(values);
    for (const u64 v : values) out += " " + std::to_string(v);
    return out;
  };
  std::vector<ByteVec> sought;
  for (const auto& [key, values] : reference) {
    sought.push_back(key);
    ByteVec near = key;
    near.push_back(std::byte{0});
    sought.push_back(near);
    if (key.empty()) continue;
    near.pop_back();
    near.back() = static_cast<std::byte>(std::to_integer<int>(near.back()) + 1);
    sought.push_back(near);
    sought.emplace_back(key.begin(), key.end() - 1);
  }
  std::shuffle(sought.begin(), sought.end(), rng);
  const auto table = ok(ok(env.db().begin_read()).open_multimap_table<ByteSpan, u64>("b"));
  for (const bool sorted : {false, true}) {
    if (sorted) std::ranges::sort(sought);
    auto run = ok(table.lookup_run());
    auto in_place = ok(table.lookup_run());
    for (const ByteVec& key : sought) {
      ASSERT_EQ(answer(in_place.get_in_place(as_bytes(key))), expected(key)) << ::testing::PrintToString(key);
      ASSERT_EQ(answer(run.get(as_bytes(key))), expected(key)) << ::testing::PrintToString(key);
    }
  }
}

// A damaged page met by a run gives each key what its get() gives, and
// the keys after it are answered again.
TEST(MultimapTable, LookupRunMeetsDamageAsGetPerKey) {
  constexpr u32 kKeys = 30'000;
  TestDb env;
  commit_even_keys(env, kKeys);
  std::vector<u32> keys;
  for (u32 k = 0; k <= 2 * kKeys + 2; k += 37) keys.push_back(k);
  for (const u32 k : {2000u, 2002u, 20'000u}) keys.push_back(k);
  std::ranges::sort(keys);
  const std::vector<PageNumber> pages = env.table_pages("m", TableKind::Multimap);
  ASSERT_GT(pages.size(), 100u);
  std::size_t errors = 0;
  for (std::size_t i = 0; i < pages.size(); i += 23) {
    SCOPED_TRACE(i);
    const auto& mem = testing::Access::page_manager(env.db());
    ByteVec original;
    {
      const auto page = ok(mem->get_page(pages[i], ReadHint::Default));
      original.assign(page.memory().begin(), page.memory().begin() + 4);
    }
    // A pair or key count that runs off the page.
    env.damage(pages[i], 2, ByteVec{std::byte{0xFF}, std::byte{0xFF}});
    {
      WriteTransaction txn = ok(env.db().begin_write());
      const auto table = ok(txn.open_multimap_table<u32, u64>("m"));
      auto run = ok(table.lookup_run());
      for (const u32 key : keys) {
        const std::string expected = answer(table.get(key));
        errors += expected.find("error") != std::string::npos;
        ASSERT_EQ(answer(run.get_in_place(key)), expected) << key;
      }
    }
    env.damage(pages[i], 0, original);
  }
  EXPECT_GT(errors, 0u);
}

}  // namespace
}  // namespace tarn
