// Opening a database that was not closed with a saved allocator state: the
// repair path, its progress reports, the fallback to the other commit slot,
// and the damage it refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "database/repair.h"
#include "database/system_tables.h"
#include "lumora_base/testing/expected.h"
#include "support/damage_session.h"
#include "support/db_fixture.h"
#include "support/fault_backend.h"
#include "support/page_store_fixture.h"
#include "tarn/backends.h"
#include "tarn/detail/page_store/header.h"
#include "tarn/detail/tree_store/table_tree.h"

namespace tarn::testing {
namespace {

// An image after `commits` commits of the workload.
ByteVec image_after_commits(const CommitWorkload& workload, std::size_t commits) {
  ProbedBackend probed = probe_backend(std::make_unique<InMemoryBackend>());
  const auto probe = probed.probe;
  auto db = ok(Database::create(std::move(probed.backend)));
  for (std::size_t i = 1; i <= commits; ++i) {
    if (auto applied = workload.apply(db, i); !applied) throw std::runtime_error(applied.error());
  }
  return probe->snapshot();
}

enum class Slot { Primary, Secondary };

// Where `page` lies in `image`.
ByteRange page_in_image(ByteSpan image, PageNumber page) {
  const DatabaseHeader header = stored_header(image).header;
  const std::uint64_t page_size = header.page_size;
  const std::uint64_t region_header = std::uint64_t{header.region_header_pages} * page_size;
  const std::uint64_t region_size = region_header + std::uint64_t{header.region_max_data_pages} * page_size;
  return page.address_range(page_size, region_size, region_header);
}

// Flips bytes inside the data root page of a commit slot.
void damage_data_root(ByteVec& image, Slot slot) {
  const DatabaseHeader header = stored_header(image).header;
  const TransactionHeader& commit =
      slot == Slot::Primary ? header.primary_slot_header() : header.secondary_slot_header();
  ASSERT_TRUE(commit.data_root.has_value());
  const ByteRange range = page_in_image(image, commit.data_root->root);
  ASSERT_LE(range.end, image.size());
  for (std::uint64_t i = range.start + 40; i < range.start + 48; ++i) image[i] ^= std::byte{0x5A};
}

// Flips a byte of a commit slot in the super-header (its checksum then fails).
void damage_slot(ByteVec& image, std::size_t slot_in_file) {
  image[64 + 128 * slot_in_file + 104] ^= std::byte{0x01};
}

struct Repaired {
  std::expected<void, DatabaseError> result;
  std::vector<double> progress;
  ByteVec image;  // the backend's bytes afterwards
  std::uint64_t writes = 0;
};

// Opens `image` and loads or repairs it, recording the progress reports;
// `abort_at` makes the callback abort at that report.
Repaired open_and_repair(ByteSpan image, std::optional<double> abort_at = std::nullopt) {
  ProbedBackend probed = probe_backend(in_memory_backend_with(image));
  const auto probe = probed.probe;
  auto mem = ok(TransactionalMemory::create(std::move(probed.backend), Builder{}));
  const std::uint64_t writes_before = probe->calls()[BackendOp::Write];
  Repaired out;
  out.result = load_or_repair(mem, [&](RepairSession& session) {
    out.progress.push_back(session.progress);
    if (abort_at && session.progress == *abort_at) session.aborted = true;
  });
  out.writes = probe->calls()[BackendOp::Write] - writes_before;
  out.image = probe->snapshot();
  return out;
}

TEST(RepairTest, IntactPrimaryIsRepairedWithoutFallback) {
  const CommitWorkload workload(4);
  const ByteVec image = image_after_commits(workload, 4);
  const Repaired repaired = open_and_repair(image);
  ASSERT_OK(repaired.result);
  EXPECT_EQ(repaired.progress, (std::vector<double>{0.0, 0.6, 0.9}));
  auto db = open_image(repaired.image);
  ASSERT_TRUE(db.has_value());
  EXPECT_TRUE(checksums_verify(*db));
  EXPECT_EQ(read_table(*db), workload.states()[4]);
}

TEST(RepairTest, DamagedPrimaryFallsBackToTheOtherSlot) {
  const CommitWorkload workload(4);
  ByteVec image = image_after_commits(workload, 4);
  damage_data_root(image, Slot::Primary);
  const Repaired repaired = open_and_repair(image);
  ASSERT_OK(repaired.result);
  EXPECT_EQ(repaired.progress, (std::vector<double>{0.0, 0.3, 0.6, 0.9}));
  auto db = open_image(repaired.image);
  ASSERT_TRUE(db.has_value());
  EXPECT_TRUE(checksums_verify(*db));
  EXPECT_EQ(read_table(*db), workload.states()[3]);
}

TEST(RepairTest, DamageThatCannotBeRepairedIsReportedWithItsText) {
  const CommitWorkload workload(3);
  const ByteVec clean = image_after_commits(workload, 3);

  // The repair commits two-phase: damage to its primary is not an interrupted commit.
  const Repaired first = open_and_repair(clean);
  ASSERT_TRUE(first.result.has_value());
  ByteVec two_phase = first.image;
  damage_data_root(two_phase, Slot::Primary);
  const Repaired refused = open_and_repair(two_phase);
  ASSERT_FALSE(refused.result.has_value());
  EXPECT_EQ(refused.result.error().message(), "DB corrupted: Primary is corrupted despite 2-phase commit");

  ByteVec both = clean;
  damage_data_root(both, Slot::Primary);
  damage_data_root(both, Slot::Secondary);
  const Repaired lost = open_and_repair(both);
  ASSERT_FALSE(lost.result.has_value());
  EXPECT_EQ(lost.result.error().message(), "DB corrupted: Failed to repair database. All roots are corrupted");
}

TEST(RepairTest, DamagedCommitSlotChecksumFallsBackOnOpen) {
  const CommitWorkload workload(3);
  ByteVec image = image_after_commits(workload, 3);
  const std::size_t primary = stored_header(image).header.primary_slot;
  damage_slot(image, primary);
  const Repaired repaired = open_and_repair(image);
  ASSERT_OK(repaired.result);
  auto db = open_image(repaired.image);
  ASSERT_TRUE(db.has_value());
  EXPECT_EQ(read_table(*db), workload.states()[2]);
}

// One damaged page inside a data table: the repair keeps the file, and every
// page of that table it can still reach, after the damaged one too, stays
// allocated, so later writes to other tables never overwrite them.
TEST(RepairTest, PagesStillReachableInADamagedTableAreNeverReused) {
  constexpr std::uint64_t kKeys = 8000;  // a root branch over some fifty leaves
  const auto value_of = [](std::uint64_t key) { return key * 7 + 1; };
  TestDb env;
  {
    auto txn = ok(env.db().begin_write());
    {
      auto table = ok(txn.open_table<std::uint64_t, std::uint64_t>("damaged"));
      for (std::uint64_t key = 0; key < kKeys; ++key) ASSERT_OK(table.insert(key, value_of(key)));
    }
    ASSERT_OK(std::move(txn).commit());
  }
  {
    // A later commit elsewhere: both commit slots hold the table's pages.
    auto txn = ok(env.db().begin_write());
    {
      auto other = ok(txn.open_table<std::uint64_t, std::uint64_t>("other"));
      ASSERT_OK(other.insert(0, 0));
    }
    ASSERT_OK(std::move(txn).commit());
  }
  const std::vector<PageNumber> pages = env.table_pages("damaged", TableKind::Normal);  // root, then leaves
  ASSERT_GT(pages.size(), 20u);
  const ByteVec crashed = env.probe().durable_image();  // not closed: the open repairs

  struct Case {
    const char* name;
    std::size_t page;  // index into `pages`
    bool zeroed;       // the whole page zeroed, else an unknown type byte
  };
  for (const Case& c : {Case{"first leaf", 1, false}, Case{"middle leaf", pages.size() / 2, true},
                        Case{"last leaf", pages.size() - 1, false}}) {
    SCOPED_TRACE(c.name);
    ByteVec image = crashed;
    const ByteRange range = page_in_image(image, pages[c.page]);
    ASSERT_LE(range.end, image.size());
    if (c.zeroed) {
      std::fill(image.begin() + static_cast<std::ptrdiff_t>(range.start),
                image.begin() + static_cast<std::ptrdiff_t>(range.end), std::byte{0});
    } else {
      image[range.start] = std::byte{7};
    }
    auto db = ok(open_image(image));
    // Enough writes elsewhere to take every page the repair left free.
    for (std::uint64_t round = 0; round < 3; ++round) {
      auto txn = ok(db.begin_write());
      {
        auto other = ok(txn.open_table<std::uint64_t, std::uint64_t>("other"));
        for (std::uint64_t key = 0; key < kKeys; ++key) ASSERT_OK(other.insert(round * kKeys + key, key));
      }
      ASSERT_OK(std::move(txn).commit());
    }

    auto read = ok(db.begin_read());
    auto table = ok(read.open_table<std::uint64_t, std::uint64_t>("damaged"));
    std::uint64_t unreadable = 0;
    for (std::uint64_t key = 0; key < kKeys; ++key) {
      auto found = table.get(key);
      if (!found) {
        EXPECT_TRUE(found.error().message().starts_with("DB corrupted: ")) << found.error().message();
        ++unreadable;
        continue;
      }
      ASSERT_TRUE(found->has_value()) << key;
      EXPECT_EQ((*found)->value(), value_of(key)) << key;
    }
    // Only the keys of the damaged leaf are lost.
    EXPECT_GT(unreadable, 0u);
    EXPECT_LT(unreadable, kKeys / 20);
  }
}

// A database closed cleanly whose system tables then got a persistent
// savepoint of `transaction` (nothing in the engine writes one).
ByteVec with_persistent_savepoint(std::uint64_t transaction) {
  ProbedBackend created = probe_backend(std::make_unique<InMemoryBackend>());
  created.probe->start_recording();
  { const Database db = ok(Database::create(std::move(created.backend))); }
  ProbedBackend probed = probe_backend(in_memory_backend_with(created.probe->durable_image()));
  const auto probe = probed.probe;
  auto mem = ok(TransactionalMemory::create(std::move(probed.backend), Builder{}));
  ok(load_or_repair(mem, {}));
  ok(mem->begin_writable());
  PageAllocator allocator(mem, AllocationPolicy::Default);
  TableTreeMut directory(mem->get_system_root(), TransactionGuard::untracked(), allocator,
                         std::make_shared<FreedPageList>(),
                         std::make_shared<PageTracker>(PageTracker::Policy::Disabled));
  {
    auto table = open_system_table<SavepointId, SerializedSavepoint>(directory, PERSISTENT_SAVEPOINTS);
    if (!table) throw std::runtime_error(table.error().message());
    ByteVec record(SerializedSavepoint::SIZE);
    record[0] = std::byte{Savepoint::VERSION};
    store_le<std::uint64_t>(record, 1, 1);  // savepoint id
    store_le<std::uint64_t>(record, 9, transaction);
    ok(table->tree().insert(SavepointId(1), SerializedSavepoint(record)));
  }
  ok(directory.flush_table_root_updates());
  const auto system_root = ok(directory.tree().finalize_dirty_checksums());
  const TransactionId last = ok(mem->get_last_committed_transaction_id());
  ok(mem->commit(mem->get_data_root(), system_root, last.next(), /*two_phase=*/true, ShrinkPolicy::Never));
  return probe->snapshot();
}

// A savepoint is of a commit before the open; one of a later commit (an id
// near the limit, say) is damage and refuses the open, where registering it
// would overflow the arithmetic of the next commit.
TEST(RepairTest, PersistentSavepointOfALaterCommitIsCorrupted) {
  {
    auto db = ok(open_image(with_persistent_savepoint(1)));
    auto txn = ok(db.begin_write());
    {
      auto table = ok(txn.open_table<std::uint64_t, std::uint64_t>("t"));
      ASSERT_OK(table.insert(1, 2));
    }
    ASSERT_OK(std::move(txn).commit());
  }
  const auto refused = open_image(with_persistent_savepoint(UINT64_MAX));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "DB corrupted: Savepoint 1 is of transaction 18446744073709551615, after the last commit");
}

TEST(RepairTest, AbortAtAnyStageWritesNothing) {
  const CommitWorkload workload(3);
  ByteVec image = image_after_commits(workload, 3);
  damage_data_root(image, Slot::Primary);
  for (const double stage : {0.0, 0.3, 0.6, 0.9}) {
    SCOPED_TRACE(stage);
    const Repaired aborted = open_and_repair(image, stage);
    ASSERT_FALSE(aborted.result.has_value());
    EXPECT_TRUE(aborted.result.error().is<DatabaseError::RepairAborted>());
    EXPECT_EQ(aborted.result.error().message(), "Database repair aborted.");
    EXPECT_EQ(aborted.progress.back(), stage);
    EXPECT_EQ(aborted.writes, 0u);
  }
}

// The whole open, not only the repair: a repair aborted at any stage leaves
// the file byte for byte as it was, also when the open would have rewritten
// the header (a file longer than its layout, a primary slot to fall back from).
TEST(RepairTest, AbortedOpenLeavesTheFileAsItWas) {
  const CommitWorkload workload(3);
  const ByteVec clean = image_after_commits(workload, 3);
  ByteVec longer = clean;  // one data page more than the header says
  longer.resize(longer.size() + stored_header(clean).header.page_size);
  ByteVec damaged = clean;
  damage_data_root(damaged, Slot::Primary);
  struct Case {
    const char* name;
    const ByteVec& image;
    std::vector<double> stages;
  };
  for (const Case& c : {Case{"longer file", longer, {0.0, 0.6, 0.9}}, Case{"damaged primary", damaged, {0.0, 0.3, 0.6, 0.9}}}) {
    for (const double stage : c.stages) {
      SCOPED_TRACE(::testing::Message() << c.name << ", aborted at " << stage);
      ProbedBackend probed = probe_backend(in_memory_backend_with(c.image));
      const auto probe = probed.probe;
      probe->start_recording(c.image);
      const auto opened = Database::create(std::move(probed.backend), {.repair_callback = [&](RepairSession& session) {
                                                                         if (session.progress == stage) session.aborted = true;
                                                                       }});
      ASSERT_FALSE(opened.has_value());
      EXPECT_EQ(opened.error().message(), "Database repair aborted.");
      const BackendCalls calls = probe->calls();
      EXPECT_EQ(calls[BackendOp::Write] + calls[BackendOp::SetLen] + calls[BackendOp::SyncData], 0u);
      EXPECT_TRUE(probe->recorded().empty());
      EXPECT_TRUE(probe->image_after(probe->recorded().size()) == c.image);
    }
  }
  // Not aborted, the same files open with the last commit (the longer one)
  // and the one before (the damaged primary's fallback).
  EXPECT_EQ(read_table(ok(open_image(longer))), workload.states()[3]);
  EXPECT_EQ(read_table(ok(open_image(damaged))), workload.states()[2]);
}

// A clean release saves the allocator state and the next open loads it; a
// database left without a clean close (or whose last commit did not save
// the state) is repaired.
TEST(RepairTest, CleanCloseOpensWithoutRepairAndACrashRepairs) {
  const CommitWorkload workload(3);
  ProbedBackend probed = probe_backend(std::make_unique<InMemoryBackend>());
  const auto probe = probed.probe;
  probe->start_recording(ByteVec{});
  ByteVec crashed;
  {
    auto db = Database::create(std::move(probed.backend));
    ASSERT_TRUE(db.has_value());
    for (std::size_t i = 1; i <= 3; ++i) ASSERT_TRUE(workload.apply(*db, i).has_value());
    crashed = probe->durable_image();
  }
  const ByteVec closed = probe->durable_image();

  struct Case {
    const char* name;
    const ByteVec& image;
    std::vector<double> progress;
  };
  for (const Case& c : {Case{"closed", closed, {}}, Case{"crashed", crashed, {0.0, 0.6, 0.9}}}) {
    SCOPED_TRACE(c.name);
    std::vector<double> progress;
    auto db = Database::create(in_memory_backend_with(c.image),
                               {.repair_callback = [&](RepairSession& session) { progress.push_back(session.progress); }});
    ASSERT_OK(db);
    EXPECT_EQ(progress, c.progress);
    EXPECT_TRUE(checksums_verify(*db));
    EXPECT_EQ(read_table(*db), workload.states()[3]);
    // Writable after either open.
    ASSERT_TRUE(workload.apply(*db, 1).has_value());
  }
}

// Every page reachable from the system root of the commit an open would
// start from: the system directory's own pages, then its tables'.
std::vector<PageNumber> system_pages(ByteSpan image) {
  const auto mem = ok(TransactionalMemory::create(in_memory_backend_with(image), Builder{}));
  const TableTree directory =
      ok(TableTree::create(mem->get_system_root(), ReadHint::Default, TransactionGuard::untracked(), mem));
  std::vector<PageNumber> pages;
  ok(directory.visit_all_pages([&pages](std::span<const PageNumber> path) -> std::expected<void, StorageError> {
    pages.push_back(path.back());
    return {};
  }));
  return pages;
}

// The bytes of a page that damage below hits: its type byte, its header, a
// byte inside and its last byte.
constexpr std::uint64_t kDamagedBytes[] = {0, 1, 40, DEFAULT_PAGE_SIZE - 1};

// The newest commit of a five-table image, as the user session reads it
// after the repair and once more after its own commit.
void expect_repaired_with(const ByteVec& damaged, const std::vector<FiveTableState>& states) {
  const SessionReport report = run_user_session(damaged, &states);
  for (const std::string& fault : report.faults) ADD_FAILURE() << fault;
  ASSERT_TRUE(report.opened) << report.open_error;
  for (std::size_t t = 0; t < kFiveTables; ++t) {
    EXPECT_EQ(report.first_reads[t].contents, states.back()[t]) << kFiveTableNames[t];
  }
  EXPECT_TRUE(report.committed);
}

// The workload's table after its first `commits` commits: the file opens
// with it, takes the next commit durably and opens again with that.
struct WorkloadAfter {
  const CommitWorkload& workload;
  std::size_t commits;
};

void expect_repaired_with(const ByteVec& damaged, const WorkloadAfter& expected) {
  ProbedBackend probed = probe_backend(in_memory_backend_with(damaged));
  const auto probe = probed.probe;
  probe->start_recording(damaged);
  {
    auto db = Database::create(std::move(probed.backend));
    ASSERT_OK(db);
    EXPECT_TRUE(checksums_verify(*db));
    EXPECT_EQ(read_table(*db), expected.workload.states()[expected.commits]);
    ASSERT_TRUE(expected.workload.apply(*db, expected.commits + 1).has_value());
  }
  auto reopened = open_image(probe->durable_image());
  ASSERT_OK(reopened);
  EXPECT_EQ(read_table(*reopened), expected.workload.states()[expected.commits + 1]);
}

// Damages each byte of kDamagedBytes of each page of the system tables of
// `image`, one at a time, and checks that the file keeps `expected`.
template <class Expected>
void expect_system_damage_repaired(const ByteVec& image, const Expected& expected) {
  const std::vector<PageNumber> pages = system_pages(image);
  ASSERT_FALSE(pages.empty());
  for (const PageNumber page : pages) {
    const ByteRange range = page_in_image(image, page);
    for (const std::uint64_t offset : kDamagedBytes) {
      SCOPED_TRACE(fmt::format("page {}, byte {}", page, offset));
      ByteVec damaged = image;
      damaged[range.start + offset] ^= std::byte{0x10};
      expect_repaired_with(damaged, expected);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// Damage confined to the engine's own tables, the system directory's pages
// included, costs nothing the caller wrote: a file whose last commit was
// two-phase opens with that commit, takes a write and opens again.
TEST(RepairTest, DamagedSystemTablesOfATwoPhaseCommitKeepItsData) {
  std::vector<FiveTableState> states;
  const ByteVec image = build_five_table_image(7, 2, &states);
  ASSERT_TRUE(stored_header(image).header.two_phase_commit);
  expect_system_damage_repaired(image, states);
}

// The same after one-phase commits and no clean close: the newest commit's
// tables verify, so the repair keeps that commit rather than the one
// before, and the file takes a write and opens again.
TEST(RepairTest, DamagedSystemTablesOfAOnePhaseCommitKeepItsData) {
  const CommitWorkload workload(5);
  const ByteVec image = image_after_commits(workload, 4);
  ASSERT_FALSE(stored_header(image).header.two_phase_commit);
  expect_system_damage_repaired(image, WorkloadAfter{workload, 4});
}

}  // namespace
}  // namespace tarn::testing
