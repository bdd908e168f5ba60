// Where small durable commits put the pages they write: checksum
// finalization gathers the pages the next commits rewrite soon in blocks
// reserved for the commit, so that the flush writes few ranges. Across
// shapes of commit: few ranges per commit, a file that stops growing under a
// steady workload, and a file that reads back whole, with an allocator state
// a repair agrees with.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "database/repair.h"
#include "lumora_base/testing/expected.h"
#include "support/access.h"
#include "support/db_fixture.h"
#include "support/fault_backend.h"
#include "tarn/database.h"
#include "tarn/multimap_table.h"
#include "tarn/table.h"
#include "tarn/transactions.h"

namespace tarn::testing {
namespace {

using u64 = std::uint64_t;

constexpr u64 kMultimapKeys = 4;
constexpr u64 kValuesPerKey = 3000;  // well past the inline form: each key holds a value subtree

struct PlacementCase {
  const char* name;
  u64 keys;                 // keys of each table, loaded in one large commit first
  std::size_t tables;       // tables each commit overwrites one key of
  bool multimap;            // each commit also swaps a value under a key of a multimap
  bool reader;              // readers pin the pages of some commits meanwhile
  // Page writes of a commit once the workload is steady, the header's apart:
  // the usual count (the median) and the most. Free space is scarce in these
  // small files, so a run sometimes takes two blocks. Placed one by one, the
  // same commits write 4 to 16 pages.
  std::size_t usual_writes;
  std::size_t most_writes;
};

std::string table_name(std::size_t t) { return fmt::format("t{}", t); }

// The commits' model: table -> key -> value, and the multimap's key -> values.
struct Model {
  std::vector<std::map<u64, u64>> tables;
  std::map<u64, std::set<u64>> multimap;
};

class Workload {
 public:
  explicit Workload(const PlacementCase& c) : case_(c) {
    model_.tables.resize(c.tables);
    for (auto& table : model_.tables) {
      for (u64 k = 0; k < c.keys; ++k) table[k] = k;
    }
    if (c.multimap) {
      for (u64 k = 0; k < kMultimapKeys; ++k) {
        for (u64 v = 0; v < kValuesPerKey; ++v) model_.multimap[k].insert(v);
      }
    }
  }

  const Model& model() const { return model_; }

  void load(const Database& db) {
    WriteTransaction txn = ok(db.begin_write());
    for (std::size_t t = 0; t < case_.tables; ++t) {
      auto table = ok(txn.open_table<u64, u64>(table_name(t)));
      for (const auto& [key, value] : model_.tables[t]) ok(table.insert(key, value));
    }
    if (case_.multimap) {
      auto table = ok(txn.open_multimap_table<u64, u64>("m"));
      for (const auto& [key, values] : model_.multimap) {
        for (const u64 value : values) ok(table.insert(key, value));
      }
    }
    ok(std::move(txn).commit());
  }

  // Commit i (from 1): one key of every table gets a new value; under one
  // multimap key the oldest value makes way for a new one. Nothing grows.
  void commit(const Database& db, u64 i) {
    WriteTransaction txn = ok(db.begin_write());
    for (std::size_t t = 0; t < case_.tables; ++t) {
      auto table = ok(txn.open_table<u64, u64>(table_name(t)));
      const u64 key = (i * 7919 + t * 104729) % case_.keys;
      ok(table.insert(key, i));
      model_.tables[t][key] = i;
    }
    if (case_.multimap) {
      auto table = ok(txn.open_multimap_table<u64, u64>("m"));
      std::set<u64>& values = model_.multimap[i % kMultimapKeys];
      const u64 oldest = *values.begin();
      EXPECT_TRUE(ok(table.remove(i % kMultimapKeys, oldest)));
      ok(table.insert(i % kMultimapKeys, kValuesPerKey + i));
      values.erase(values.begin());
      values.insert(kValuesPerKey + i);
    }
    ok(std::move(txn).commit());
  }

  // The database holds the model, table by table.
  void expect_contents(const Database& db) const {
    ReadTransaction txn = ok(db.begin_read());
    for (std::size_t t = 0; t < case_.tables; ++t) {
      auto table = ok(txn.open_table<u64, u64>(table_name(t)));
      auto range = ok(table.range(KeyRange<u64>::all()));
      std::map<u64, u64> found;
      while (auto entry = ok(range.next())) found.emplace(entry->first.value(), entry->second.value());
      EXPECT_EQ(found, model_.tables[t]) << table_name(t);
    }
    if (case_.multimap) {
      auto table = ok(txn.open_multimap_table<u64, u64>("m"));
      for (const auto& [key, values] : model_.multimap) {
        auto stored = ok(table.get(key));
        std::set<u64> found;
        while (auto value = ok(stored.next())) found.insert(value->value());
        EXPECT_EQ(found, values) << "multimap key " << key;
      }
    }
  }

 private:
  const PlacementCase& case_;
  Model model_;
};

class SmallCommits : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(SmallCommits, WriteFewRangesKeepTheFileSizeAndReadBackWhole) {
  const PlacementCase& c = GetParam();
  ProbedBackend probed = probe_backend(std::make_unique<InMemoryBackend>());
  const auto probe = probed.probe;
  probe->start_recording(ByteVec{});
  Workload workload(c);
  {
    Database db = ok(Database::create(std::move(probed.backend)));
    workload.load(db);
    std::optional<ReadTransaction> reader;
    const auto file_length = [&] { return ok(testing::Access::page_manager(db)->cache().backend_len()); };
    std::optional<u64> steady_length;
    std::vector<std::size_t> writes;
    for (u64 i = 1; i <= 1500; ++i) {
      if (c.reader && i % 10 == 0) reader.emplace(ok(db.begin_read()));
      if (c.reader && i % 10 == 7) reader.reset();
      const BackendCalls before = probe->calls();
      workload.commit(db, i);
      // The header is one write of its own: no page is its neighbour.
      const std::size_t page_writes = (probe->calls() - before)[BackendOp::Write] - 1;
      if (i > 200) writes.push_back(page_writes);
      if (i == 300) steady_length = file_length();
    }
    std::ranges::sort(writes);
    EXPECT_LE(writes[writes.size() / 2], c.usual_writes) << "page writes of the median commit";
    EXPECT_LE(writes.back(), c.most_writes) << "page writes of one commit";
    EXPECT_EQ(file_length(), *steady_length) << "the file grew under a steady workload";
    workload.expect_contents(db);
  }

  // A clean close saved the allocators: a repair of the same file agrees.
  const ByteVec image = probe->durable_image();
  std::optional<double> repaired;
  Database reopened = ok(Database::create(in_memory_backend_with(image),
                                          {.repair_callback = [&](RepairSession& s) { repaired = s.progress; }}));
  EXPECT_FALSE(repaired.has_value()) << "a clean close needs no repair";
  EXPECT_TRUE(checksums_verify(reopened));
  workload.expect_contents(reopened);
  auto rebuilt = ok(TransactionalMemory::create(in_memory_backend_with(image), Builder{}));
  ok(rebuild_allocator_state(rebuilt, RepairCallback{}));
  EXPECT_EQ(allocated_pages(*testing::Access::page_manager(reopened)), allocated_pages(*rebuilt));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SmallCommits,
    // A large table's leaf, at the level of many pages, stays where it was
    // allocated: one write beside the run.
    ::testing::Values(PlacementCase{"LargeTable", 100000, 1, false, false, 2, 3},
                      PlacementCase{"SmallTable", 50, 1, false, false, 1, 1},
                      PlacementCase{"SeveralTables", 2000, 6, false, false, 2, 4},
                      PlacementCase{"Multimap", 50, 1, true, false, 1, 2},
                      PlacementCase{"LargeTableWithReaders", 100000, 1, false, true, 2, 4}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarn::testing
