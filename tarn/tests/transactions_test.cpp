// Read and write transactions over normal tables: opening with the registry,
// kind and type checks, table operations, abort and release, durability,
// poisoning, writer exclusion and reader isolation.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumora_base/testing/expected.h"
#include "lumora_base/testing/heap.h"
#include "support/access.h"
#include "support/db_fixture.h"

namespace tarn {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::error_text;
using testing::TestDb;
using testing::text;

using Bytes = ByteSpan;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

std::string payload(u64 key, u64 round) {
  return fmt::format("value {} of round {} {}", key, round, std::string(key % 50, 'x'));
}

// Every (key, value) of a table, ascending.
template <class T>
std::map<u64, std::string> contents(const T& table) {
  std::map<u64, std::string> out;
  auto range = ok(table.range(KeyRange<u64>::all()));
  while (auto entry = ok(range.next())) out.emplace(entry->first.value(), text(entry->second.value()));
  return out;
}

// Every (key, value) of a u64 -> u64 table, ascending.
template <class T>
std::map<u64, u64> numbers(const T& table) {
  std::map<u64, u64> out;
  auto range = ok(table.range(KeyRange<u64>::all()));
  while (auto entry = ok(range.next())) out.emplace(entry->first.value(), entry->second.value());
  return out;
}

// A committed database holding the normal table "nodes" (u64 -> &[u8]) with
// one entry and the multimap table "labels" (u32 -> u64) with one value.
void make_nodes_and_labels(TestDb& env) {
  WriteTransaction txn = ok(env.db().begin_write());
  {
    auto nodes = ok(txn.open_table<u64, Bytes>("nodes"));
    ok(nodes.insert(1, as_byte_span("one")));
    auto labels = ok(txn.open_multimap_table<u32, u64>("labels"));
    ok(labels.insert(7, 70));
  }
  ok(std::move(txn).commit());
}

struct OpenCase {
  const char* what;
  std::function<std::string(TestDb&)> open;  // the error text of one open
  std::string expected;
};

// Orders to read keys 0 .. keys + 2 in: ascending, descending, a few jumps
// with repeats and keys past the end, and a seeded scatter.
std::vector<std::vector<u64>> key_orders(u64 keys) {
  std::vector<std::vector<u64>> orders;
  std::vector<u64> every;
  for (u64 k = 0; k <= keys + 2; ++k) every.push_back(k);
  orders.push_back(every);
  orders.emplace_back(every.rbegin(), every.rend());
  orders.push_back({0, 0, 1, 2, keys - 2, 4, 4000, 4001, 4002, keys + 100, 2, ~u64{0}, 0});
  std::vector<u64> scattered;
  std::mt19937_64 random(11);
  for (int i = 0; i < 4000; ++i) scattered.push_back(random() % (keys + 10));
  orders.push_back(scattered);
  return orders;
}

TEST(OpenTable, KindTypeAndExistenceChecks) {
  const std::vector<OpenCase> cases = {
      {"write: normal open of a multimap table",
       [](TestDb& env) { return error_text(ok(env.db().begin_write()).open_table<u64, Bytes>("labels")); },
       "labels is a multimap table"},
      {"write: multimap open of a normal table",
       [](TestDb& env) { return error_text(ok(env.db().begin_write()).open_multimap_table<u32, u64>("nodes")); },
       "nodes is not a multimap table"},
      {"write: kind is checked before types",
       [](TestDb& env) { return error_text(ok(env.db().begin_write()).open_table<u32, u64>("labels")); },
       "labels is a multimap table"},
      {"write: other types name the stored ones",
       [](TestDb& env) { return error_text(ok(env.db().begin_write()).open_table<u32, u64>("nodes")); },
       "nodes is of type Table<u64, &[u8]>"},
      {"write: multimap with other types",
       [](TestDb& env) { return error_text(ok(env.db().begin_write()).open_multimap_table<u64, u64>("labels")); },
       "labels is of type Table<u32, u64>"},
      {"read: missing table",
       [](TestDb& env) { return error_text(ok(env.db().begin_read()).open_table<u64, Bytes>("edges")); },
       "Table 'edges' does not exist"},
      {"read: missing multimap table",
       [](TestDb& env) { return error_text(ok(env.db().begin_read()).open_multimap_table<u32, u64>("edges")); },
       "Table 'edges' does not exist"},
      {"read: normal open of a multimap table",
       [](TestDb& env) { return error_text(ok(env.db().begin_read()).open_table<u32, u64>("labels")); },
       "labels is a multimap table"},
      {"read: multimap open of a normal table",
       [](TestDb& env) { return error_text(ok(env.db().begin_read()).open_multimap_table<u32, u64>("nodes")); },
       "nodes is not a multimap table"},
      {"read: other types",
       [](TestDb& env) { return error_text(ok(env.db().begin_read()).open_table<u64, u64>("nodes")); },
       "nodes is of type Table<u64, &[u8]>"},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestDb env;
    make_nodes_and_labels(env);
    EXPECT_EQ(c.open(env), c.expected);
    // A refused open changes nothing: no table appears or disappears.
    WriteTransaction txn = ok(env.db().begin_write());
    EXPECT_THAT(ok(txn.list_tables()), ElementsAre("nodes"));
    EXPECT_THAT(ok(txn.list_multimap_tables()), ElementsAre("labels"));
  }
}

TEST(OpenTable, SecondOpenNamesTheFirstCallSiteAndLeavesTheRegistryAlone) {
  TestDb env;
  make_nodes_and_labels(env);
  WriteTransaction txn = ok(env.db().begin_write());
  {
    auto first = ok(txn.open_table<u64, Bytes>("nodes")); const auto line = __LINE__;
    const std::string again = error_text(txn.open_table<u64, Bytes>("nodes"));
    EXPECT_THAT(again, StartsWith("Table 'nodes' already opened at: "));
    EXPECT_THAT(again, HasSubstr(fmt::format("transactions_test.cpp:{}:", line)));
    // The registry is consulted before the directory: the kind is not the complaint.
    EXPECT_THAT(error_text(txn.open_multimap_table<u32, u64>("nodes")), StartsWith("Table 'nodes' already opened"));
    ok(first.insert(2, as_byte_span("two")));
  }
  // Released: the next open succeeds and carries the first handle's work.
  auto second = ok(txn.open_table<u64, Bytes>("nodes"));
  EXPECT_EQ(second.len(), 2u);
  EXPECT_EQ(text(ok(second.get(2))->value()), "two");
}

TEST(OpenTable, ReadTransactionsOpenATableAnyNumberOfTimes) {
  TestDb env;
  make_nodes_and_labels(env);
  const ReadTransaction txn = ok(env.db().begin_read());
  auto a = ok(txn.open_table<u64, Bytes>("nodes"));
  auto b = ok(txn.open_table<u64, Bytes>("nodes"));
  EXPECT_EQ(text(ok(a.get(1))->value()), "one");
  EXPECT_EQ(text(ok(b.get(1))->value()), "one");
}

TEST(WriteTransaction, CreatedTablesAreListedBeforeTheirHandlesClose) {
  TestDb env;
  WriteTransaction txn = ok(env.db().begin_write());
  auto b = ok(txn.open_table<u64, u64>("b"));
  auto ab = ok(txn.open_table<u64, u64>("ab"));
  auto a = ok(txn.open_table<u64, u64>("a"));
  auto m = ok(txn.open_multimap_table<u32, u64>("m"));
  auto high = ok(txn.open_table<u64, u64>("\xc3\xa9"));  // bytes above ASCII sort last
  EXPECT_THAT(ok(txn.list_tables()), ElementsAre("a", "ab", "b", "\xc3\xa9"));
  EXPECT_THAT(ok(txn.list_multimap_tables()), ElementsAre("m"));
}

TEST(Table, InsertRemoveGetAndLength) {
  TestDb env;
  WriteTransaction txn = ok(env.db().begin_write());
  {
    auto table = ok(txn.open_table<u64, Bytes>("t"));
    EXPECT_EQ(table.len(), 0u);
    EXPECT_FALSE(ok(table.insert(5, as_byte_span("five"))));
    auto previous = ok(table.insert(5, as_byte_span("FIVE")));
    ASSERT_TRUE(previous);
    EXPECT_EQ(text(previous->value()), "five");
    previous.reset();
    EXPECT_EQ(table.len(), 1u);
    EXPECT_FALSE(ok(table.remove(6)));
    EXPECT_FALSE(ok(table.get(6)));
    auto removed = ok(table.remove(5));
    ASSERT_TRUE(removed);
    EXPECT_EQ(text(removed->value()), "FIVE");
    removed.reset();
    EXPECT_EQ(table.len(), 0u);
    EXPECT_FALSE(ok(table.get(5)));
  }
  ok(std::move(txn).commit());
}

TEST(Table, RangesFromBothEndsWithEveryKindOfBound) {
  TestDb env;
  WriteTransaction txn = ok(env.db().begin_write());
  auto table = ok(txn.open_table<u64, u64>("t"));
  for (u64 k = 0; k < 1000; k += 10) ok(table.insert(k, k * 2));

  const auto keys = [&](const KeyRange<u64>& range, bool backwards) {
    std::vector<u64> out;
    auto scan = ok(table.range(range));
    while (auto entry = ok(backwards ? scan.next_back() : scan.next())) {
      EXPECT_EQ(entry->second.value(), entry->first.value() * 2);
      out.push_back(entry->first.value());
    }
    return out;
  };
  using B = KeyBound<u64>;
  EXPECT_THAT(keys(KeyRange<u64>::closed(20, 50), false), ElementsAre(20, 30, 40, 50));
  EXPECT_THAT(keys(KeyRange<u64>::half_open(20, 50), true), ElementsAre(40, 30, 20));
  EXPECT_THAT(keys(KeyRange<u64>::between(B::excluded(960), B::unbounded()), false), ElementsAre(970, 980, 990));
  EXPECT_THAT(keys(KeyRange<u64>::between(B::unbounded(), B::included(15)), true), ElementsAre(10, 0));
  EXPECT_TRUE(keys(KeyRange<u64>::closed(50, 20), false).empty());
  EXPECT_TRUE(keys(KeyRange<u64>::half_open(50, 50), false).empty());
  EXPECT_EQ(keys(KeyRange<u64>::all(), false).size(), 100u);
}

// A lookup run answers each key as get() does, whatever the order of the
// keys (near ones resume at the last leaf, far ones descend again), over a
// committed snapshot and over a write transaction's own changes.
TEST(Table, LookupRunAnswersAsGetInEveryOrder) {
  constexpr u64 kKeys = 6000;
  TestDb env;
  {
    WriteTransaction txn = ok(env.db().begin_write());
    {
      auto table = ok(txn.open_table<u64, Bytes>("t"));
      ok(txn.open_table<u64, Bytes>("empty"));
      for (u64 k = 0; k < kKeys; k += 2) ok(table.insert(k, as_byte_span(payload(k, 0))));
    }
    ok(std::move(txn).commit());
  }
  const std::vector<std::vector<u64>> orders = key_orders(kKeys);

  const auto answer = [](auto found) { return found ? std::optional<std::string>(text(found->value())) : std::nullopt; };
  const auto check = [&](const auto& table) {
    for (const auto& order : orders) {
      auto run = [&] {  // a writable table's run reads its root first, and may fail
        if constexpr (requires { table.lookup_run().has_value(); }) {
          return ok(table.lookup_run());
        } else {
          return table.lookup_run();
        }
      }();
      for (const u64 key : order) {
        auto in_place = ok(run.get_in_place(key));
        const auto seen = in_place ? std::optional<std::string>(text(*in_place)) : std::nullopt;
        ASSERT_EQ(seen, answer(ok(table.get(key)))) << key;
      }
    }
  };
  {
    ReadTransaction txn = ok(env.db().begin_read());
    check(ok(txn.open_table<u64, Bytes>("t")));
    auto empty = ok(txn.open_table<u64, Bytes>("empty"));
    EXPECT_FALSE(ok(empty.lookup_run().get_in_place(0)));
  }
  WriteTransaction txn = ok(env.db().begin_write());
  auto table = ok(txn.open_table<u64, Bytes>("t"));
  for (u64 k = 1; k < kKeys; k += 7) ok(table.insert(k, as_byte_span(payload(k, 1))));
  for (u64 k = 0; k < kKeys; k += 10) ok(table.remove(k));
  check(table);
}

// Commits payload(k, 0) under each key below `keys` that `kept` keeps, in
// table "t" beside an empty table "empty": the model of "t".
template <class Kept>
std::map<u64, std::string> commit_payloads(TestDb& env, u64 keys, Kept kept) {
  std::map<u64, std::string> model;
  WriteTransaction txn = ok(env.db().begin_write());
  {
    auto table = ok(txn.open_table<u64, Bytes>("t"));
    ok(txn.open_table<u64, Bytes>("empty"));
    for (u64 k = 0; k < keys; ++k) {
      if (!kept(k)) continue;
      ok(table.insert(k, as_byte_span(payload(k, 0))));
      model[k] = payload(k, 0);
    }
  }
  ok(std::move(txn).commit());
  return model;
}

// A leaf held from a lookup answers a key on its own only as get() would:
// the key's value, or absent for a key between two of the leaf's keys; a key
// outside its keys (held by a leaf next to it, or absent between the two)
// is left to a lookup. Absent keys lie inside runs and between them, and the
// run moves on while the leaf is held.
TEST(Table, HeldLeafAnswersOnlyAsGetWould) {
  constexpr u64 kKeys = 6000;
  TestDb env;
  const std::map<u64, std::string> model =
      commit_payloads(env, kKeys, [](u64 k) { return k % 7 != 3 && (k / 100) % 5 != 2; });
  ReadTransaction txn = ok(env.db().begin_read());
  auto table = ok(txn.open_table<u64, Bytes>("t"));
  auto run = table.lookup_run();
  std::size_t absent_told = 0;
  for (u64 held_key = 1; held_key < kKeys; held_key += 97) {
    if (!ok(run.get_in_place(held_key))) continue;
    const ReachedLeaf leaf = run.reached_leaf();
    ok(run.get_in_place(kKeys - held_key));
    const auto own = LookupRun<u64, Bytes>::get_in_leaf(leaf, held_key);
    ASSERT_TRUE(own && *own) << held_key;
    for (u64 k = held_key - std::min<u64>(held_key, 200); k < held_key + 200; ++k) {
      const auto told = LookupRun<u64, Bytes>::get_in_leaf(leaf, k);
      if (!told) continue;
      const auto it = model.find(k);
      const auto expected = it == model.end() ? std::nullopt : std::optional<std::string>(it->second);
      ASSERT_EQ(*told ? std::optional<std::string>(text(**told)) : std::nullopt, expected) << held_key << " " << k;
      if (!*told) ++absent_told;
    }
  }
  EXPECT_GT(absent_told, 0u);  // keys missing inside a leaf are told without a lookup
}

// A seek cursor's walks give what the table holds from the sought key on,
// whatever the order of the seeks (near ones stay in the leaf, far ones
// climb), and a walk stopped early resumes with the entry it refused; over a
// committed snapshot, an empty table, and a write transaction's own changes.
TEST(Table, SeekCursorWalksAsTheTableReadsInEveryOrder) {
  constexpr u64 kKeys = 6000;
  TestDb env;
  std::map<u64, std::string> model = commit_payloads(env, kKeys, [](u64 k) { return k % 2 == 0; });
  const std::vector<std::vector<u64>> orders = key_orders(kKeys);

  const auto check = [&](auto cursor) {
    for (const auto& order : orders) {
      for (std::size_t i = 0; i < order.size(); ++i) {
        ok(cursor.seek(order[i]));
        // Up to `take` entries, twice: the second walk starts with the entry the first refused.
        const std::size_t take = i % 4;
        std::vector<std::pair<u64, std::string>> walked;
        for (int walk = 0; walk < 2; ++walk) {
          std::size_t taken = 0;
          ok(cursor.visit_in_place([&](ByteSpan key, ByteSpan value) {
            if (taken == take) return false;
            ++taken;
            walked.emplace_back(ValueTraits<u64>::from_bytes(key), text(value));
            return true;
          }));
        }
        std::vector<std::pair<u64, std::string>> expected;
        for (auto at = model.lower_bound(order[i]); at != model.end() && expected.size() < 2 * take; ++at) {
          expected.emplace_back(*at);
        }
        ASSERT_EQ(walked, expected) << "seek " << order[i] << " read " << i;
      }
    }
  };
  {
    ReadTransaction txn = ok(env.db().begin_read());
    check(ok(txn.open_table<u64, Bytes>("t")).seek_cursor());
    auto empty = ok(txn.open_table<u64, Bytes>("empty")).seek_cursor();
    ok(empty.seek(0));
    ok(empty.visit_in_place([](ByteSpan, ByteSpan) -> bool { ADD_FAILURE() << "an empty table walked"; return true; }));
  }
  WriteTransaction txn = ok(env.db().begin_write());
  auto table = ok(txn.open_table<u64, Bytes>("t"));
  for (u64 k = 1; k < kKeys; k += 7) {
    ok(table.insert(k, as_byte_span(payload(k, 1))));
    model[k] = payload(k, 1);
  }
  for (u64 k = 0; k < kKeys; k += 10) {
    ok(table.remove(k));
    model.erase(k);
  }
  check(ok(table.seek_cursor()));
}

// Over (u64, u32, u64) keys, whose bound tests decode the key once, a seek
// cursor stops where the table's order puts the key, in every order of seeks
// across leaves and branch levels; each element of the key decides some
// comparisons, and the middle one uses its high bits.
TEST(Table, SeekCursorOverTupleKeysStopsWhereTheOrderSays) {
  using Triple = std::tuple<u64, u32, u64>;
  constexpr u64 kKeys = 12000;
  // Ascending in k, one element changing at a time.
  const auto triple = [](u64 k) { return Triple{k / 60, static_cast<u32>(0xFFFFFF00u + (k / 6) % 10), k % 6}; };
  TestDb env;
  std::map<Triple, u64> model;
  {
    WriteTransaction txn = ok(env.db().begin_write());
    {
      auto table = ok(txn.open_table<Triple, u64>("t"));
      for (u64 k = 0; k < kKeys; k += 2) {
        ok(table.insert(triple(k), k));
        model[triple(k)] = k;
      }
    }
    ok(std::move(txn).commit());
  }
  ReadTransaction txn = ok(env.db().begin_read());
  auto cursor = ok(txn.open_table<Triple, u64>("t")).seek_cursor();
  for (const auto& order : key_orders(kKeys)) {
    for (const u64 k : order) {
      ok(cursor.seek(triple(k)));
      std::vector<u64> walked;
      ok(cursor.visit_in_place([&](ByteSpan, ByteSpan value) {
        walked.push_back(ValueTraits<u64>::from_bytes(value));
        return walked.size() < 2;
      }));
      std::vector<u64> expected;
      for (auto at = model.lower_bound(triple(k)); at != model.end() && expected.size() < 2; ++at) {
        expected.push_back(at->second);
      }
      ASSERT_EQ(walked, expected) << "seek " << k;
    }
  }
}

// Seeks far from the last start their search of a leaf at the place the
// key's leading integer takes between the leaf's bounds; keys spread
// unevenly put that place far from the answer, which must not matter. Each
// spread is sought in ascending, descending and scattered order, over a
// committed snapshot and after writes in the same transaction.
TEST(Table, SeekCursorOverUnevenKeysStopsWhereTheOrderSays) {
  struct Spread {
    const char* name;
    std::function<u64(u64)> key;  // ascending in its argument
  };
  const std::vector<Spread> spreads = {
      {"clusters with wide gaps", [](u64 k) { return (k / 100) * (u64{1} << 40) + k % 100; }},
      {"quadratic", [](u64 k) { return k * k * 977; }},
      {"near the top of the range", [](u64 k) { return ~u64{0} - (8000 - k) * (8000 - k); }},
      {"a dense run then a sparse one", [](u64 k) { return k < 5000 ? k : k * k * k; }},
  };
  constexpr u64 kKeys = 8000;
  for (const Spread& spread : spreads) {
    SCOPED_TRACE(spread.name);
    TestDb env;
    std::map<u64, u64> model;
    {
      WriteTransaction txn = ok(env.db().begin_write());
      {
        auto table = ok(txn.open_table<u64, u64>("t"));
        for (u64 k = 0; k < kKeys; k += 2) {
          ok(table.insert(spread.key(k), k));
          model[spread.key(k)] = k;
        }
      }
      ok(std::move(txn).commit());
    }
    // Each stored key, its neighbours and keys in the gaps, in three orders.
    std::vector<u64> sought;
    std::mt19937_64 random(7);
    for (u64 k = 0; k < kKeys; k += 3) {
      sought.push_back(spread.key(k));
      sought.push_back(spread.key(k) + 1);
      sought.push_back(spread.key(k) - 1);
      sought.push_back(random());
    }
    std::sort(sought.begin(), sought.end());
    std::vector<std::vector<u64>> orders = {sought, std::vector<u64>(sought.rbegin(), sought.rend())};
    std::shuffle(sought.begin(), sought.end(), random);
    orders.push_back(sought);

    const auto check = [&](auto cursor) {
      for (const auto& order : orders) {
        for (const u64 key : order) {
          ok(cursor.seek(key));
          std::optional<u64> walked;
          ok(cursor.visit_in_place([&](ByteSpan found, ByteSpan) {
            walked = ValueTraits<u64>::from_bytes(found);
            return false;
          }));
          const auto expected = model.lower_bound(key);
          ASSERT_EQ(walked, expected == model.end() ? std::nullopt : std::optional<u64>(expected->first))
              << "seek " << key;
        }
      }
    };
    {
      ReadTransaction txn = ok(env.db().begin_read());
      check(ok(txn.open_table<u64, u64>("t")).seek_cursor());
    }
    WriteTransaction txn = ok(env.db().begin_write());
    auto table = ok(txn.open_table<u64, u64>("t"));
    for (u64 k = 1; k < kKeys; k += 5) {
      ok(table.insert(spread.key(k), k));
      model[spread.key(k)] = k;
    }
    for (u64 k = 0; k < kKeys; k += 6) {
      ok(table.remove(spread.key(k)));
      model.erase(spread.key(k));
    }
    check(ok(table.seek_cursor()));
  }
}

// Commits a table "t" holding k * 3 under each even key below `keys`, and an
// empty table "empty"; returns the model of "t".
std::map<u64, u64> commit_even_keys(TestDb& env, u64 keys) {
  std::map<u64, u64> model;
  WriteTransaction txn = ok(env.db().begin_write());
  {
    auto table = ok(txn.open_table<u64, u64>("t"));
    ok(txn.open_table<u64, u64>("empty"));
    for (u64 k = 0; k < keys; k += 2) {
      ok(table.insert(k, k * 3));
      model[k] = k * 3;
    }
  }
  ok(std::move(txn).commit());
  return model;
}

// Inserts between and removes some of the keys below `keys`, in `table` and
// in its model alike: a write transaction's own changes to walk over.
template <class Table>
void change_some(Table& table, std::map<u64, u64>& model, u64 keys) {
  for (u64 k = 1; k < keys; k += 7) {
    ok(table.insert(k, k + 1));
    model[k] = k + 1;
  }
  for (u64 k = 0; k < keys; k += 10) {
    ok(table.remove(k));
    model.erase(k);
  }
}

// A fixed-width table's walk by leaf runs gives the entries the table holds
// from the sought key on, across leaves, and a walk that takes only part of
// a run resumes with the first entry it left; over a committed snapshot, an
// empty table, and a write transaction's own changes.
TEST(Table, SeekCursorRunsWalkAsTheTableReads) {
  constexpr u64 kKeys = 20000;
  TestDb env;
  std::map<u64, u64> model = commit_even_keys(env, kKeys);
  const std::vector<std::vector<u64>> orders = key_orders(kKeys);

  const auto check = [&](auto cursor) {
    for (const auto& order : orders) {
      for (std::size_t i = 0; i < order.size(); ++i) {
        ok(cursor.seek(order[i]));
        // Up to `take` entries, twice; every 16th read walks a long way, over many leaves.
        const std::size_t take = i % 16 == 0 ? 1500 : i % 5;
        std::vector<std::pair<u64, u64>> walked;
        for (int walk = 0; walk < 2; ++walk) {
          std::size_t taken = 0;
          ok(cursor.visit_runs_in_place([&](const FixedEntryRun<u64, u64>& run) {
            const std::size_t now = std::min(run.size(), take - taken);
            for (std::size_t at = 0; at < now; ++at) {
              walked.emplace_back(ValueTraits<u64>::from_bytes(run.key(at)), ValueTraits<u64>::from_bytes(run.value(at)));
            }
            taken += now;
            return now;
          }));
        }
        std::vector<std::pair<u64, u64>> expected;
        for (auto at = model.lower_bound(order[i]); at != model.end() && expected.size() < 2 * take; ++at) {
          expected.emplace_back(*at);
        }
        ASSERT_EQ(walked, expected) << "seek " << order[i] << " read " << i;
      }
    }
  };
  {
    ReadTransaction txn = ok(env.db().begin_read());
    check(ok(txn.open_table<u64, u64>("t")).seek_cursor());
    auto empty = ok(txn.open_table<u64, u64>("empty")).seek_cursor();
    ok(empty.seek(0));
    ok(empty.visit_runs_in_place([](const FixedEntryRun<u64, u64>& run) -> std::size_t {
      ADD_FAILURE() << "an empty table walked";
      return run.size();
    }));
  }
  WriteTransaction txn = ok(env.db().begin_write());
  auto table = ok(txn.open_table<u64, u64>("t"));
  change_some(table, model, kKeys);
  check(ok(table.seek_cursor()));
}

// A range's runs hand out the entries the range reads, in order, whatever
// its bounds (a pass over the whole table gets whole leaves, any other range
// an entry at a time), stopping where the visitor stops, and after the back
// side has taken entries, up to where the two sides meet: over a snapshot
// and over a write transaction's own changes.
TEST(Table, RangeRunsWalkAsTheRangeReads) {
  constexpr u64 kKeys = 20000;
  TestDb env;
  std::map<u64, u64> model = commit_even_keys(env, kKeys);
  using B = KeyBound<u64>;
  struct Case {
    KeyRange<u64> range;
    u64 low;
    u64 high;  // the model's keys in [low, high)
  };
  const Case cases[] = {
      {KeyRange<u64>::all(), 0, kKeys},
      {KeyRange<u64>::between(B::included(7001), B::unbounded()), 7001, kKeys},
      {KeyRange<u64>::half_open(300, 9000), 300, 9000},
      {KeyRange<u64>::between(B::unbounded(), B::included(4000)), 0, 4001},
      {KeyRange<u64>::half_open(50, 50), 0, 0},
  };
  const auto check = [&](const auto& table) {
    for (const Case& c : cases) {
      std::vector<std::pair<u64, u64>> expected;
      for (auto at = model.lower_bound(c.low); at != model.end() && at->first < c.high; ++at) expected.push_back(*at);
      for (const std::size_t most : {std::size_t{0}, std::size_t{1}, std::size_t{777}, expected.size() + 1}) {
        for (const std::size_t from_back : {std::size_t{0}, std::size_t{3}}) {
          auto range = ok(table.range(c.range));
          std::vector<std::pair<u64, u64>> want(expected.begin(), expected.end() - std::min(from_back, expected.size()));
          for (std::size_t i = 0; i < from_back; ++i) ok(range.next_back());
          if (want.size() > most) want.resize(most);
          std::vector<std::pair<u64, u64>> walked;
          ok(range.visit_runs_in_place([&](const FixedEntryRun<u64, u64>& run) {
            const std::size_t now = std::min(run.size(), most - walked.size());
            for (std::size_t at = 0; at < now; ++at) {
              walked.emplace_back(ValueTraits<u64>::from_bytes(run.key(at)), ValueTraits<u64>::from_bytes(run.value(at)));
            }
            return now;
          }));
          ASSERT_EQ(walked, want) << "keys from " << c.low << " below " << c.high << ", at most " << most
                                  << ", from the back first " << from_back;
        }
      }
    }
  };
  {
    ReadTransaction txn = ok(env.db().begin_read());
    check(ok(txn.open_table<u64, u64>("t")));
  }
  WriteTransaction txn = ok(env.db().begin_write());
  auto table = ok(txn.open_table<u64, u64>("t"));
  change_some(table, model, kKeys);
  check(table);
}

// A range's visit hands over the entries next() would, across leaves and up
// to its end bound wherever that falls in a leaf, and one stopped by its
// visitor goes on after the entry it refused; with values of varying width
// and of fixed width, over a committed snapshot and a write transaction's
// own changes, and after a step from the back (the two ends then meet).
TEST(Table, RangeVisitsWalkAsTheRangeReads) {
  constexpr u64 kKeys = 9000;
  TestDb env;
  TestDb numbers_env;
  std::map<u64, std::string> texts = commit_payloads(env, kKeys, [](u64 k) { return k % 3 != 1; });
  std::map<u64, u64> numbers = commit_even_keys(numbers_env, kKeys);
  using B = KeyBound<u64>;
  struct Case {
    KeyRange<u64> range;
    u64 low;
    u64 high;  // the model's keys in [low, high)
  };
  const Case cases[] = {
      {KeyRange<u64>::all(), 0, kKeys},
      {KeyRange<u64>::between(B::excluded(4001), B::unbounded()), 4002, kKeys},
      {KeyRange<u64>::half_open(300, 7000), 300, 7000},
      {KeyRange<u64>::between(B::unbounded(), B::included(2500)), 0, 2501},
      {KeyRange<u64>::closed(5000, 5000), 5000, 5001},
      {KeyRange<u64>::half_open(50, 50), 0, 0},
  };
  const auto check = [&](const auto& table, const auto& model, const auto& read_value) {
    using Pair = std::pair<u64, typename std::decay_t<decltype(model)>::mapped_type>;
    for (const Case& c : cases) {
      std::vector<Pair> expected;
      for (auto at = model.lower_bound(c.low); at != model.end() && at->first < c.high; ++at) expected.push_back(*at);
      for (const std::size_t take : {std::size_t{1}, std::size_t{97}, expected.size() + 1}) {
        for (const std::size_t from_back : {std::size_t{0}, std::size_t{2}}) {
          auto range = ok(table.range(c.range));
          std::vector<Pair> want(expected.begin(), expected.end() - std::min(from_back, expected.size()));
          for (std::size_t i = 0; i < from_back; ++i) ok(range.next_back());
          // Visits of `take` entries each, the refused one left out, until a visit sees nothing.
          std::vector<Pair> walked;
          std::size_t refused = 0;
          for (bool saw = true; saw;) {
            std::size_t taken = 0;
            saw = false;
            ok(range.visit_in_place([&](ByteSpan key, ByteSpan value) {
              saw = true;
              if (taken++ == take) {
                ++refused;
                return false;
              }
              walked.emplace_back(ValueTraits<u64>::from_bytes(key), read_value(value));
              return true;
            }));
          }
          std::vector<Pair> kept;
          for (std::size_t i = 0; i < want.size(); ++i) {
            if (i % (take + 1) != take) kept.push_back(want[i]);
          }
          ASSERT_EQ(walked, kept) << "keys from " << c.low << " below " << c.high << ", " << take
                                  << " a visit, from the back first " << from_back;
          EXPECT_EQ(refused, want.size() / (take + 1));
        }
      }
    }
  };
  const auto as_text = [](ByteSpan value) { return text(value); };
  const auto as_number = [](ByteSpan value) { return ValueTraits<u64>::from_bytes(value); };
  {
    ReadTransaction txn = ok(env.db().begin_read());
    check(ok(txn.open_table<u64, Bytes>("t")), texts, as_text);
    ReadTransaction numbers_txn = ok(numbers_env.db().begin_read());
    check(ok(numbers_txn.open_table<u64, u64>("t")), numbers, as_number);
  }
  WriteTransaction txn = ok(env.db().begin_write());
  auto table = ok(txn.open_table<u64, Bytes>("t"));
  for (u64 k = 1; k < kKeys; k += 7) {
    ok(table.insert(k, as_byte_span(payload(k, 1))));
    texts[k] = payload(k, 1);
  }
  for (u64 k = 0; k < kKeys; k += 10) {
    ok(table.remove(k));
    texts.erase(k);
  }
  check(table, texts, as_text);
}

TEST(Table, LengthLimitsAreCheckedInOrder) {
  constexpr u64 GiB = u64{1} << 30;
  const struct {
    u64 key;
    u64 value;
    std::optional<u64> refused;
  } cases[] = {
      {8, 3 * GiB, std::nullopt},                       // exactly 3 GiB passes
      {8, 3 * GiB + 1, 3 * GiB + 1},                    // value over 3 GiB
      {3 * GiB + 1, 8, 3 * GiB + 1},                    // key over 3 GiB
      {3 * GiB + 5, 3 * GiB + 7, 3 * GiB + 7},          // the value is named first
      {2 * GiB, 2 * GiB, 4 * GiB},                      // each fits, the pair does not
      {3 * GiB, 3 * GiB / 4, std::nullopt},             // exactly 3.75 GiB passes
      {3 * GiB, 3 * GiB / 4 + 1, 3 * GiB + 3 * GiB / 4 + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("key {} value {}", c.key, c.value));
    const auto checked = detail::check_insert_lengths(c.key, c.value);
    if (!c.refused) {
      EXPECT_TRUE(checked);
    } else {
      EXPECT_EQ(error_text(checked),
                fmt::format("The value (length={}) being inserted exceeds the maximum of 3GiB", *c.refused));
    }
  }
}

TEST(Table, OversizedItemsAreRefusedWithoutReadingThem) {
  constexpr u64 GiB = u64{1} << 30;
  const testing::UntouchableBytes untouchable(4 * GiB + 1);
  TestDb env;
  WriteTransaction txn = ok(env.db().begin_write());
  {
    auto table = ok(txn.open_table<Bytes, Bytes>("blobs"));
    EXPECT_EQ(error_text(table.insert(as_byte_span("k"), untouchable.bytes(3 * GiB + 1))),
              "The value (length=3221225473) being inserted exceeds the maximum of 3GiB");
    EXPECT_EQ(error_text(table.insert(untouchable.bytes(2 * GiB), untouchable.bytes(2 * GiB))),
              "The value (length=4294967296) being inserted exceeds the maximum of 3GiB");
    auto text_table = ok(txn.open_table<std::string_view, u64>("names"));
    EXPECT_EQ(error_text(text_table.insert(as_string_view(untouchable.bytes(3 * GiB + 2)), 1)),
              "The value (length=3221225474) being inserted exceeds the maximum of 3GiB");
    ok(table.insert(as_byte_span("k"), as_byte_span("v")));
  }
  // A refusal changes nothing, so the transaction commits.
  EXPECT_FALSE(txn.is_poisoned());
  ok(std::move(txn).commit());
  auto read = ok(ok(env.db().begin_read()).open_table<Bytes, Bytes>("blobs"));
  EXPECT_EQ(read.len(), 1u);
}

TEST(WriteTransaction, AbortAndReleaseDiscardEverythingAndGiveBackTheirPages) {
  TestDb env;
  make_nodes_and_labels(env);
  const auto store_length = [&] { return ok(testing::Access::page_manager(env.db())->cache().backend_len()); };
  const auto write_a_lot = [&](WriteTransaction& txn) {
    auto nodes = ok(txn.open_table<u64, Bytes>("nodes"));
    for (u64 k = 0; k < 3000; ++k) ok(nodes.insert(k, as_byte_span(payload(k, 1))));
    auto extra = ok(txn.open_table<u64, u64>("extra"));
    ok(extra.insert(1, 1));
  };

  u64 length_after_first = 0;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    {
      WriteTransaction txn = ok(env.db().begin_write());
      write_a_lot(txn);
      if (round % 2 == 0) ok(std::move(txn).abort());
      // Odd rounds: released without commit or abort.
    }
    // The next writer is admitted (a live writer would block this thread).
    WriteTransaction next = ok(env.db().begin_write());
    EXPECT_THAT(ok(next.list_tables()), ElementsAre("nodes"));
    auto nodes = ok(next.open_table<u64, Bytes>("nodes"));
    EXPECT_EQ(nodes.len(), 1u);
    EXPECT_EQ(text(ok(nodes.get(1))->value()), "one");
    if (round == 0) length_after_first = store_length();
  }
  // Pages of discarded work are reused: the store did not grow again.
  EXPECT_EQ(store_length(), length_after_first);
}

// A writer that only ever aborts (or is released) keeps no trace of its
// pages: the heap stays flat however many writes are discarded.
TEST(WriteTransaction, DiscardedWritesDoNotGrowTheHeap) {
  TestDb env;
  make_nodes_and_labels(env);
  u64 round = 0;
  const auto growth = lumora_base::testing::heap_growth(10'000, [&] {
    WriteTransaction txn = ok(env.db().begin_write());
    {
      auto nodes = ok(txn.open_table<u64, Bytes>("nodes"));
      ok(nodes.insert(round % 100 + 2, as_byte_span(payload(round, round))));
    }
    if (++round % 2 == 0) ok(std::move(txn).abort());
  });
  EXPECT_LT(growth, 16 * 1024);
}

TEST(WriteTransaction, CommitsAreDurableAndUncommittedWorkIsNot) {
  TestDb env;
  {
    // Released without commit: nothing of it reaches the store.
    WriteTransaction txn = ok(env.db().begin_write());
    auto nodes = ok(txn.open_table<u64, Bytes>("nodes"));
    for (u64 k = 0; k < 2000; ++k) ok(nodes.insert(k, as_byte_span(payload(k, 1))));
    auto other = ok(txn.open_table<u64, Bytes>("other"));
  }
  {
    WriteTransaction txn = ok(env.db().begin_write());
    {
      auto nodes = ok(txn.open_table<u64, Bytes>("nodes"));
      for (u64 k = 0; k < 2000; ++k) ok(nodes.insert(k, as_byte_span(payload(k, 2))));
    }
    ok(std::move(txn).commit());
  }
  {
    // Work of a transaction that never finishes before the crash.
    WriteTransaction txn = ok(env.db().begin_write());
    auto nodes = ok(txn.open_table<u64, Bytes>("nodes"));
    ok(nodes.insert(5000, as_byte_span("lost")));
    env.reopen();  // the page store keeps only what was synced
  }
  const ReadTransaction read = ok(env.db().begin_read());
  auto nodes = ok(read.open_table<u64, Bytes>("nodes"));
  const auto all = contents(nodes);
  ASSERT_EQ(all.size(), 2000u);
  for (const auto& [k, v] : all) ASSERT_EQ(v, payload(k, 2));
  EXPECT_TRUE(ok(env.latest_directory().verify_checksums()));
  // The reopened store takes writers again.
  WriteTransaction txn = ok(env.db().begin_write());
  EXPECT_THAT(ok(txn.list_tables()), ElementsAre("nodes"));
}

// A writer starts from the table definitions the last successful commit
// decoded. Around each step below (each step's writer starts from a warm
// commit's definitions), a new writer must find what a reader finds under
// every name: the same tables with the same lengths and contents, the same
// refusals, and nothing under a name that only an abandoned writer created.
TEST(WriteTransaction, EachWriterFindsTheLatestTables) {
  TestDb env;
  const auto write = [&](bool durable, const std::function<void(WriteTransaction&)>& body) {
    WriteTransaction txn = ok(env.db().begin_write());
    txn.set_durability(durable);
    body(txn);
    ok(std::move(txn).commit());
  };
  const auto fill = [](WriteTransaction& txn, std::string_view name, u64 from, u64 to) {
    auto table = ok(txn.open_table<u64, u64>(name));
    for (u64 k = from; k < to; ++k) ok(table.insert(k, k + from));
  };
  struct Step {
    const char* what;
    std::function<void()> run;
  };
  const std::vector<Step> steps = {
      {"create a and b", [&] { write(true, [&](WriteTransaction& txn) {
                       fill(txn, "a", 0, 10);
                       fill(txn, "b", 0, 3);
                     }); }},
      {"grow a, not durable", [&] { write(false, [&](WriteTransaction& txn) { fill(txn, "a", 10, 400); }); }},
      {"create c, abort",
       [&] {
         WriteTransaction txn = ok(env.db().begin_write());
         fill(txn, "c", 0, 5);
         ok(std::move(txn).abort());
       }},
      {"create c and grow b, released",
       [&] {
         WriteTransaction txn = ok(env.db().begin_write());
         fill(txn, "c", 0, 5);
         fill(txn, "b", 3, 50);
       }},
      {"refused open, then grow b",
       [&] {
         write(true, [&](WriteTransaction& txn) {
           EXPECT_FALSE((txn.open_table<u32, u32>("a")));
           fill(txn, "b", 3, 60);
         });
       }},
      {"create c of u32, not durable",
       [&] {
         write(false, [&](WriteTransaction& txn) { ok(ok(txn.open_table<u32, u32>("c")).insert(1, 2)); });
       }},
      {"empty b, durable",
       [&] {
         write(true, [&](WriteTransaction& txn) {
           auto b = ok(txn.open_table<u64, u64>("b"));
           for (u64 k = 0; k < 60; ++k) ok(b.remove(k));
         });
       }},
  };
  const std::vector<std::string> names = {"a", "b", "c", "d"};
  for (const Step& step : steps) {
    // Warm: a commit that looked every table up.
    write(true, [&](WriteTransaction& txn) {
      for (const std::string& name : ok(env.latest_directory().list_tables(TableKind::Normal))) {
        (void)txn.open_table<u64, u64>(name);
      }
    });
    step.run();
    const ReadTransaction read = ok(env.db().begin_read());
    const auto present = ok(env.latest_directory().list_tables(TableKind::Normal));
    WriteTransaction txn = ok(env.db().begin_write());
    for (const std::string& name : names) {
      if (std::find(present.begin(), present.end(), name) == present.end()) {
        // Opening creates it empty; the writer is aborted below.
        EXPECT_EQ(ok(txn.open_table<u64, u64>(name)).len(), 0u) << step.what << ", " << name;
        continue;
      }
      auto expected = read.open_table<u64, u64>(name);
      auto found = txn.open_table<u64, u64>(name);
      ASSERT_EQ(found.has_value(), expected.has_value()) << step.what << ", " << name;
      if (!expected) {
        EXPECT_EQ(error_text(found), error_text(expected)) << step.what << ", " << name;
        continue;
      }
      EXPECT_EQ(found->len(), expected->len()) << step.what << ", " << name;
      EXPECT_EQ(numbers(*found), numbers(*expected)) << step.what << ", " << name;
    }
    ok(std::move(txn).abort());
  }
}

// A commit cut short after any of its writes opens at that commit or at the
// one before, never at a half-written one.
TEST(WriteTransaction, ACommitCutShortOpensAtAnIntactCommit) {
  const auto write_round = [](Database& db, u64 round) {
    WriteTransaction txn = ok(db.begin_write());
    {
      auto table = ok(txn.open_table<u64, Bytes>("t"));
      for (u64 k = 0; k < 400; ++k) ok(table.insert(k, as_byte_span(payload(k, round))));
    }
    ok(std::move(txn).commit());
  };
  TestDb env;
  write_round(env.db(), 1);
  write_round(env.db(), 2);  // frees round 1's pages, which round 3 reuses
  env.probe().start_recording();
  write_round(env.db(), 3);
  const std::size_t ops = env.probe().recorded().size();
  ASSERT_GT(ops, 2u);
  for (std::size_t prefix = 0; prefix <= ops; ++prefix) {
    SCOPED_TRACE(prefix);
    auto db = ok(Database::create(testing::in_memory_backend_with(env.probe().image_after(prefix))));
    auto table = ok(ok(db.begin_read()).open_table<u64, Bytes>("t"));
    const auto all = contents(table);
    ASSERT_EQ(all.size(), 400u);
    const u64 round = all.at(0) == payload(0, 3) ? 3 : 2;
    for (const auto& [k, v] : all) ASSERT_EQ(v, payload(k, round));
  }
}

TEST(WriteTransaction, AFailedMutationPoisonsTheTransaction) {
  TestDb env;
  {
    WriteTransaction txn = ok(env.db().begin_write());
    {
      auto table = ok(txn.open_table<u64, u64>("t"));
      for (u64 k = 0; k < 1000; ++k) ok(table.insert(k, k));
    }
    ok(std::move(txn).commit());
  }
  const std::vector<PageNumber> pages = env.table_pages("t", TableKind::Normal);
  ASSERT_GT(pages.size(), 2u);  // a branch root and its leaves, the last leaf visited last

  WriteTransaction txn = ok(env.db().begin_write());
  {
    auto table = ok(txn.open_table<u64, u64>("t"));
    ok(table.insert(0, 100));  // staged when released
  }
  std::string cause;  // the failure's text, as the commit must name it
  {
    // The leaf of the largest keys claims more pairs than its page holds.
    env.damage(pages.back(), 2, std::array<std::byte, 2>{std::byte{0xff}, std::byte{0xff}});
    auto table = ok(txn.open_table<u64, u64>("t"));
    EXPECT_EQ(table.len(), 1000u);
    try {
      cause = error_text(table.insert(5000, 1));
    } catch (const InternalError& e) {
      cause = std::string("a change failed with an internal error: ") + e.what();
    }
    EXPECT_NE(cause, "<no error>");
    EXPECT_TRUE(txn.is_poisoned());
  }
  {
    // The poisoned release staged nothing, and the root the handle took
    // over (with the first change) is gone: the table is as committed.
    auto table = ok(txn.open_table<u64, u64>("t"));
    EXPECT_EQ(ok(table.get(0))->value(), 0u);
  }
  EXPECT_EQ(error_text(std::move(txn).commit()), "Transaction was poisoned by an earlier failure: " + cause);

  WriteTransaction next = ok(env.db().begin_write());
  auto table = ok(next.open_table<u64, u64>("t"));
  EXPECT_EQ(ok(table.get(0))->value(), 0u);
  EXPECT_FALSE(next.is_poisoned());
}

TEST(WriteTransaction, CommitWithATableStillOpenIsRefusedBeforeAnythingIsWritten) {
  TestDb env;
  make_nodes_and_labels(env);
  {
    WriteTransaction txn = ok(env.db().begin_write());
    auto nodes = ok(txn.open_table<u64, Bytes>("nodes"));
    ok(nodes.insert(2, as_byte_span("two")));
    // Its changes are not staged yet; a commit now would drop them silently.
    EXPECT_THROW((void)std::move(txn).commit(), InternalError);
  }
  // Released afterwards, the transaction aborted.
  WriteTransaction next = ok(env.db().begin_write());
  EXPECT_EQ(ok(next.open_table<u64, Bytes>("nodes")).len(), 1u);
}

TEST(WriteTransaction, FailedCommitRefusesWritersButNotReaders) {
  TestDb env;
  make_nodes_and_labels(env);
  WriteTransaction txn = ok(env.db().begin_write());
  {
    auto nodes = ok(txn.open_table<u64, Bytes>("nodes"));
    ok(nodes.insert(2, as_byte_span("two")));
  }
  env.probe().fail_nth(testing::BackendOp::SyncData, 1, /*sticky=*/true);
  EXPECT_THAT(error_text(std::move(txn).commit()), StartsWith("I/O error: "));
  EXPECT_EQ(error_text(env.db().begin_write()),
            "Previous I/O error occurred. Please close and re-open the database.");
  auto nodes = ok(ok(env.db().begin_read()).open_table<u64, Bytes>("nodes"));
  EXPECT_EQ(text(ok(nodes.get(1))->value()), "one");
}

TEST(WriteTransaction, AbortAfterTheStoreFailedReportsTheFailure) {
  const struct {
    const char* what;
    std::function<void(TestDb&)> fail;
    std::string expected;
  } cases[] = {
      {"failed sync",
       [](TestDb& env) {
         env.probe().fail_nth(testing::BackendOp::SyncData, 1, /*sticky=*/true);
         EXPECT_FALSE(testing::Access::page_manager(env.db())->cache().flush());
       },
       "Previous I/O error occurred. Please close and re-open the database."},
      {"closed store", [](TestDb& env) { ok(testing::Access::page_manager(env.db())->close()); }, "Database has been closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDb env;
    make_nodes_and_labels(env);
    WriteTransaction txn = ok(env.db().begin_write());
    {
      auto nodes = ok(txn.open_table<u64, Bytes>("nodes"));
      ok(nodes.insert(2, as_byte_span("two")));
    }
    c.fail(env);
    EXPECT_EQ(error_text(std::move(txn).abort()), c.expected);
    EXPECT_EQ(error_text(env.db().begin_write()), c.expected);
  }
}

// Kept writes for the u64 -> u64 table "extra": rows inserted when the
// transaction asks, or a failure in their place.
class KeptRows final : public HeldWrites {
 public:
  std::vector<std::pair<u64, u64>> rows;
  bool fail = false;

  std::expected<void, StorageError> write(WriteTransaction& txn) override {
    if (fail) return std::unexpected(StorageError::corrupted("kept rows refused"));
    auto table = txn.open_table<u64, u64>("extra");
    if (!table) return std::unexpected(std::move(table.error()).into_storage_error_or_corrupted("extra"));
    for (const auto& [key, value] : rows) {
      if (auto put = table->insert(key, value); !put) return std::unexpected(std::move(put.error()));
    }
    rows.clear();
    return {};
  }
};

// Rows kept back show wherever the table is opened, from within the
// transaction or after its commit, and never after an abort.
TEST(WriteTransaction, KeptWritesShowWhereverTheirTableOpensAndGoWithAnAbort) {
  struct Case {
    const char* what;
    bool open_before_end;
    bool commit;
    std::map<u64, u64> stored;
  };
  const std::vector<Case> cases = {
      {"kept until the commit", false, true, {{1, 10}, {2, 20}}},
      {"written at an open, then kept again", true, true, {{1, 10}, {2, 20}, {3, 30}}},
      {"aborted while kept", false, false, {}},
      {"aborted after a write", true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDb env;
    {
      WriteTransaction txn = ok(env.db().begin_write());
      auto kept = std::make_unique<KeptRows>();
      KeptRows& rows = *kept;
      txn.hold_writes("extra", std::move(kept));
      rows.rows = {{2, 20}, {1, 10}};
      if (c.open_before_end) {
        const std::map<u64, u64> kept_so_far = {{1, 10}, {2, 20}};
        EXPECT_EQ(numbers(ok(txn.open_table<u64, u64>("extra"))), kept_so_far);
        rows.rows = {{3, 30}};
      }
      if (c.commit) {
        ok(std::move(txn).commit());
      } else {
        ok(std::move(txn).abort());
      }
    }
    WriteTransaction next = ok(env.db().begin_write());
    EXPECT_EQ(numbers(ok(next.open_table<u64, u64>("extra"))), c.stored);
  }
}

TEST(WriteTransaction, AFailedKeptWriteFailsTheCommitAndStoresNothing) {
  TestDb env;
  make_nodes_and_labels(env);
  {
    WriteTransaction txn = ok(env.db().begin_write());
    ok(ok(txn.open_table<u64, Bytes>("nodes")).insert(2, as_byte_span("two")));
    auto kept = std::make_unique<KeptRows>();
    kept->fail = true;
    txn.hold_writes("extra", std::move(kept));
    auto committed = std::move(txn).commit();
    ASSERT_FALSE(committed.has_value());
    EXPECT_EQ(committed.error().message(), "DB corrupted: kept rows refused");
  }
  // The writer slot is free, and the commit before is the latest.
  WriteTransaction next = ok(env.db().begin_write());
  EXPECT_EQ(ok(next.open_table<u64, Bytes>("nodes")).len(), 1u);
  EXPECT_THAT(ok(next.list_tables()), ElementsAre("nodes"));
}

TEST(WriteTransaction, TwoWriterThreadsTakeTurns) {
  TestDb env;
  std::optional<WriteTransaction> first = ok(env.db().begin_write());
  std::atomic<bool> second_began{false};
  TransactionId second_id;
  std::thread second([&] {
    WriteTransaction txn = ok(env.db().begin_write());
    second_began = true;
    second_id = txn.id();
    auto table = ok(txn.open_table<u64, u64>("t"));
    // The first writer's commit is visible to the next one.
    EXPECT_EQ(ok(table.get(1))->value(), 10u);
  });
  // Readers never wait for the writer.
  EXPECT_TRUE(env.db().begin_read().has_value());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(second_began);
  const TransactionId first_id = first->id();
  {
    auto table = ok(first->open_table<u64, u64>("t"));
    ok(table.insert(1, 10));
  }
  ok(std::move(*first).commit());
  second.join();
  EXPECT_TRUE(second_began);
  EXPECT_EQ(second_id, first_id.next());
}

// Readers of two snapshots open their tables in turns: each finds its own
// snapshot's tables, whatever the other found last, and a table found once
// is still refused with another kind or other types.
TEST(ReadTransaction, EachSnapshotFindsItsOwnTablesWhateverOthersFound) {
  TestDb env;
  make_nodes_and_labels(env);
  const ReadTransaction old = ok(env.db().begin_read());
  EXPECT_EQ(contents(ok(old.open_table<u64, Bytes>("nodes"))), (std::map<u64, std::string>{{1, "one"}}));
  {
    WriteTransaction txn = ok(env.db().begin_write());
    {
      auto nodes = ok(txn.open_table<u64, Bytes>("nodes"));
      ok(nodes.insert(2, as_byte_span("two")));
      auto edges = ok(txn.open_table<u64, u64>("edges"));
      ok(edges.insert(5, 50));
    }
    ok(std::move(txn).commit());
  }
  const ReadTransaction fresh = ok(env.db().begin_read());
  for (int turn = 0; turn < 2; ++turn) {
    SCOPED_TRACE(turn);
    EXPECT_EQ(contents(ok(fresh.open_table<u64, Bytes>("nodes"))),
              (std::map<u64, std::string>{{1, "one"}, {2, "two"}}));
    EXPECT_EQ(numbers(ok(fresh.open_table<u64, u64>("edges"))), (std::map<u64, u64>{{5, 50}}));
    EXPECT_EQ(contents(ok(old.open_table<u64, Bytes>("nodes"))), (std::map<u64, std::string>{{1, "one"}}));
    EXPECT_EQ(error_text(old.open_table<u64, u64>("edges")), "Table 'edges' does not exist");
  }
  EXPECT_EQ(error_text(fresh.open_table<u64, u64>("nodes")), "nodes is of type Table<u64, &[u8]>");
  EXPECT_EQ(error_text(fresh.open_multimap_table<u32, u64>("nodes")), "nodes is not a multimap table");
  EXPECT_EQ(error_text(ok(env.db().begin_read()).open_table<u64, Bytes>("edges")),
            "edges is of type Table<u64, u64>");
}

// Overwrites every key, then deletes every key, in separate commits; the
// reader opened before must see its snapshot unchanged throughout.
TEST(ReadTransaction, KeepsItsSnapshotWhileLaterWritersRewriteAndDeleteEverything) {
  TestDb env;
  constexpr u64 kKeys = 3000;
  {
    WriteTransaction txn = ok(env.db().begin_write());
    {
      auto table = ok(txn.open_table<u64, Bytes>("t"));
      for (u64 k = 0; k < kKeys; ++k) ok(table.insert(k, as_byte_span(payload(k, 0))));
    }
    ok(std::move(txn).commit());
  }
  const ReadTransaction reader = ok(env.db().begin_read());
  const auto snapshot_table = ok(reader.open_table<u64, Bytes>("t"));
  const auto snapshot = contents(snapshot_table);
  const std::vector<PageNumber> snapshot_pages = env.table_pages("t", TableKind::Normal);
  ASSERT_EQ(snapshot.size(), kKeys);

  std::set<PageNumber> written_meanwhile;
  for (u64 round = 1; round <= 4; ++round) {
    WriteTransaction txn = ok(env.db().begin_write());
    {
      auto table = ok(txn.open_table<u64, Bytes>("t"));
      for (u64 k = 0; k < kKeys; ++k) {
        if (round < 4) {
          ok(table.insert(k, as_byte_span(payload(k, round))));
        } else {
          ok(table.remove(k));
        }
      }
    }
    ok(std::move(txn).commit());
    for (const PageNumber page : env.table_pages("t", TableKind::Normal)) written_meanwhile.insert(page);
    // Byte for byte, through a handle opened before and one opened now.
    EXPECT_EQ(contents(snapshot_table), snapshot);
    EXPECT_EQ(contents(ok(reader.open_table<u64, Bytes>("t"))), snapshot);
    for (u64 k = 0; k < kKeys; k += 97) EXPECT_EQ(text(ok(snapshot_table.get(k))->value()), payload(k, 0));
  }
  // No page the reader can see was handed to a writer.
  for (const PageNumber page : snapshot_pages) {
    EXPECT_FALSE(written_meanwhile.contains(page)) << fmt::format("{}", page);
  }
  EXPECT_EQ(ok(ok(env.db().begin_read()).open_table<u64, Bytes>("t")).len(), 0u);
}

TEST(ReadTransaction, PagesItCouldSeeAreReusedOnceItEnds) {
  TestDb env;
  const auto rewrite = [&](u64 round) {
    WriteTransaction txn = ok(env.db().begin_write());
    {
      auto table = ok(txn.open_table<u64, Bytes>("t"));
      for (u64 k = 0; k < 500; ++k) ok(table.insert(k, as_byte_span(payload(k, round))));
    }
    ok(std::move(txn).commit());
  };
  rewrite(0);
  std::vector<PageNumber> old_pages = env.table_pages("t", TableKind::Normal);
  {
    const ReadTransaction reader = ok(env.db().begin_read());
    rewrite(1);
  }
  // The reader is gone: the next commits may reuse what it pinned.
  std::set<PageNumber> written_after;
  for (u64 round = 2; round < 5; ++round) {
    rewrite(round);
    for (const PageNumber page : env.table_pages("t", TableKind::Normal)) written_after.insert(page);
  }
  EXPECT_TRUE(std::ranges::any_of(old_pages, [&](PageNumber page) { return written_after.contains(page); }));
}

}  // namespace
}  // namespace tarn
