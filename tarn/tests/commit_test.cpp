// The commit protocol seen from the outside: what the system tables hold
// after commits, readers and the pages they keep, non-durable commits, a
// failed commit, and the close left to a live writer.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <random>
#include <span>
#include <thread>
#include <vector>

#include "database/repair.h"
#include "database/system_tables.h"
#include "lumora_base/testing/expected.h"
#include "support/access.h"
#include "support/db_fixture.h"
#include "support/fault_backend.h"
#include "tarn/backends.h"
#include "tarn/database.h"
#include "tarn/detail/tree_store/table_tree.h"
#include "tarn/table.h"
#include "tarn/transactions.h"

namespace tarn::testing {
namespace {

// Transaction ids of the entries of a page-list system table in the latest commit.
std::vector<std::uint64_t> system_table_ids(const Database& db, std::string_view name) {
  const auto& mem = testing::Access::page_manager(db);
  auto directory = ok(TableTree::create(mem->get_system_root(), ReadHint::Default, TransactionGuard::untracked(), mem));
  auto definition = ok(directory.get_table<TransactionIdWithPagination, PageList>(name, TableKind::Normal));
  std::vector<std::uint64_t> ids;
  if (!definition || !definition->root()) return ids;
  auto range = BtreeCursorRange::create<TransactionIdWithPagination, PageList>(
      KeyRange<TransactionIdWithPagination>::all(), definition->root(), mem, ReadHint::Default);
  while (auto entry = range.next_from(RangeSide::Front).value()) {
    ids.push_back(ValueTraits<TransactionIdWithPagination>::from_bytes(entry->key()).transaction_id.value());
  }
  return ids;
}

bool system_table_exists(const Database& db, std::string_view name) {
  const auto& mem = testing::Access::page_manager(db);
  auto directory = TableTree::create(mem->get_system_root(), ReadHint::Default, TransactionGuard::untracked(), mem);
  return directory->get_table_untyped(name, TableKind::Normal).value().has_value();
}

void put(const Database& db, std::uint64_t key, std::uint64_t value, bool durable = true) {
  auto txn = db.begin_write();
  ASSERT_OK(txn);
  txn->set_durability(durable);
  {
    auto table = txn->open_table<std::uint64_t, std::uint64_t>(kWorkloadTable);
    ASSERT_TRUE(table.has_value());
    ASSERT_TRUE(table->insert(key, value).has_value());
  }
  auto committed = std::move(*txn).commit();
  ASSERT_OK(committed);
}

TEST(CommitTest, ChangelessCommitCreatesTheFreedPageTablesAndAdvancesTheSlot) {
  auto db = Database::create(std::make_unique<InMemoryBackend>());
  ASSERT_TRUE(db.has_value());
  auto txn = db->begin_write();
  ASSERT_TRUE(txn.has_value());
  const TransactionId id = txn->id();
  ASSERT_TRUE(std::move(*txn).commit().has_value());
  EXPECT_EQ(testing::Access::page_manager(*db)->get_last_committed_transaction_id().value(), id);
  EXPECT_TRUE(system_table_exists(*db, DATA_PAGES_UNREACHABLE));
  EXPECT_TRUE(system_table_exists(*db, DATA_PAGES_ALLOCATED));
  EXPECT_TRUE(system_table_ids(*db, DATA_PAGES_UNREACHABLE).empty());
  EXPECT_TRUE(system_table_ids(*db, DATA_PAGES_ALLOCATED).empty());
}

TEST(CommitTest, FreedPagesWaitOnlyForTheReadersThatCanSeeThem) {
  auto db = Database::create(std::make_unique<InMemoryBackend>());
  ASSERT_TRUE(db.has_value());
  for (std::uint64_t i = 0; i < 200; ++i) put(*db, i, i);
  // No reader: every freed page is released by the commit that follows its
  // own, or by its own follow-up.
  EXPECT_TRUE(system_table_ids(*db, DATA_PAGES_UNREACHABLE).empty());
  EXPECT_TRUE(system_table_ids(*db, DATA_PAGES_ALLOCATED).empty());

  auto reader = db->begin_read();
  ASSERT_TRUE(reader.has_value());
  const std::uint64_t r = reader->id().value();
  const TableModel seen = read_table(*db);
  for (std::uint64_t i = 0; i < 20; ++i) put(*db, i, 1000 + i);
  const auto held = system_table_ids(*db, DATA_PAGES_UNREACHABLE);
  EXPECT_FALSE(held.empty());
  for (const std::uint64_t id : held) EXPECT_GT(id, r);
  // The reader still sees its snapshot although later commits rewrote it.
  auto table = reader->open_table<std::uint64_t, std::uint64_t>(kWorkloadTable);
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->get(3).value()->value(), 3u);
  table = std::unexpected(TableError(StorageError::previous_io()));
  reader = std::unexpected(TransactionError(StorageError::previous_io()));  // releases the reader
  put(*db, 500, 500);
  EXPECT_TRUE(system_table_ids(*db, DATA_PAGES_UNREACHABLE).empty());
  (void)seen;
}

TEST(CommitTest, NonDurableCommitsAreVisibleAndPersistedByTheNextDurableOne) {
  ProbedBackend probed = probe_backend(std::make_unique<InMemoryBackend>());
  const auto probe = probed.probe;
  probe->start_recording(ByteVec{});
  auto db = Database::create(std::move(probed.backend));
  ASSERT_TRUE(db.has_value());
  put(*db, 1, 1);
  for (std::uint64_t i = 2; i <= 30; ++i) put(*db, i % 5, i, /*durable=*/false);
  EXPECT_EQ(read_table(*db).at(0), 30u);
  // Not durable yet: a crash now reopens at the durable commit.
  {
    auto crashed = open_image(probe->durable_image());
    ASSERT_OK(crashed);
    EXPECT_EQ(read_table(*crashed), (TableModel{{1, 1}}));
  }
  put(*db, 99, 99);
  auto reopened = open_image(probe->durable_image());
  ASSERT_TRUE(reopened.has_value());
  EXPECT_TRUE(checksums_verify(*reopened));
  EXPECT_EQ(read_table(*reopened), read_table(*db));
}

TEST(CommitTest, NonDurableCommitsReusePagesAndStayBounded) {
  auto backend = std::make_unique<InMemoryBackend>();
  InMemoryBackend* raw = backend.get();
  auto db = Database::create(std::move(backend));
  ASSERT_TRUE(db.has_value());
  std::uint64_t warm = 0;
  for (std::uint64_t i = 1; i <= 3000; ++i) {
    put(*db, i % 50, i, /*durable=*/i % 10 == 0);
    if (::testing::Test::HasFatalFailure()) return;
    if (i == 300) warm = raw->len().value();
  }
  EXPECT_LE(raw->len().value(), 2 * warm);
}

TEST(CommitTest, FailedCommitRefusesWritersUntilReopenAndKeepsReaders) {
  ProbedBackend probed = probe_backend(std::make_unique<InMemoryBackend>());
  const auto probe = probed.probe;
  auto db = Database::create(std::move(probed.backend));
  ASSERT_TRUE(db.has_value());
  put(*db, 1, 1);
  probe->fail_nth(BackendOp::SyncData, 1, /*sticky=*/true);
  {
    auto txn = db->begin_write();
    ASSERT_TRUE(txn.has_value());
    {
      auto table = txn->open_table<std::uint64_t, std::uint64_t>(kWorkloadTable);
      ASSERT_TRUE(table->insert(2, 2).has_value());
    }
    EXPECT_FALSE(std::move(*txn).commit().has_value());
  }
  probe->clear_faults();
  auto refused = db->begin_write();
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().message().find("Allocator state was discarded") != std::string::npos ||
              refused.error().is<StorageError>())
      << refused.error().message();
  EXPECT_TRUE(db->begin_read().has_value());
}

// With the store sound but the allocators discarded, writers are refused
// with the exact text and readers go on.
TEST(CommitTest, DiscardedAllocatorStateRefusesWritersWithItsText) {
  auto db = Database::create(std::make_unique<InMemoryBackend>());
  ASSERT_TRUE(db.has_value());
  put(*db, 1, 1);
  testing::Access::page_manager(*db)->invalidate_allocator_state();
  auto refused = db->begin_write();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "DB corrupted: Allocator state was discarded by a failed integrity check or commit; reopen the database "
            "to repair it");
  EXPECT_EQ(read_table(*db), (TableModel{{1, 1}}));
}

// Releasing the database while a writer is live leaves the maintenance
// commit and the close to that writer; the next open loads the saved
// allocator state without a repair.
TEST(CommitTest, ReleaseWithALiveWriterDefersTheCloseToIt) {
  ProbedBackend probed = probe_backend(std::make_unique<InMemoryBackend>());
  const auto probe = probed.probe;
  probe->start_recording(ByteVec{});
  std::optional<WriteTransaction> txn;
  {
    std::optional<Database> db;
    {
      auto opened = Database::create(std::move(probed.backend));
      ASSERT_TRUE(opened.has_value());
      db.emplace(std::move(*opened));
    }
    auto begun = db->begin_write();
    ASSERT_TRUE(begun.has_value());
    txn.emplace(std::move(*begun));
    const auto before = probe->calls();
    db.reset();  // the writer keeps what it needs
    EXPECT_EQ((probe->calls() - before).total(), 0u) << "nothing may be written while the writer is live";
  }
  {
    auto table = txn->open_table<std::uint64_t, std::uint64_t>(kWorkloadTable);
    ASSERT_TRUE(table->insert(7, 7).has_value());
  }
  const auto before = probe->calls();
  ASSERT_TRUE(std::move(*txn).commit().has_value());
  txn.reset();
  EXPECT_GT((probe->calls() - before)[BackendOp::SyncData], 2u) << "the maintenance commit and close ran";

  std::vector<double> progress;
  auto reopened = Database::create(in_memory_backend_with(probe->durable_image()),
                                   {.repair_callback = [&](RepairSession& s) { progress.push_back(s.progress); }});
  ASSERT_OK(reopened);
  EXPECT_TRUE(progress.empty()) << "a clean close needs no repair";
  EXPECT_EQ(read_table(*reopened), (TableModel{{7, 7}}));
}

// The allocator state a clean close saves is exactly what a repair rebuilds
// from the same file: no page leaked, and (worse) no page in use held free.
TEST(CommitTest, SavedAllocatorStateEqualsARebuildOfTheSameFile) {
  ProbedBackend probed = probe_backend(std::make_unique<InMemoryBackend>());
  const auto probe = probed.probe;
  probe->start_recording(ByteVec{});
  {
    auto db = Database::create(std::move(probed.backend));
    ASSERT_TRUE(db.has_value());
    std::optional<ReadTransaction> reader;
    for (std::uint64_t i = 1; i <= 400; ++i) {
      put(*db, (i * 37) % 300, i, /*durable=*/i % 3 != 0);
      if (i % 50 == 0) reader.reset();
      if (i % 50 == 10) reader.emplace(db->begin_read().value());
    }
  }
  const ByteVec image = probe->durable_image();

  std::vector<double> progress;
  auto loaded = Database::create(in_memory_backend_with(image),
                                 {.repair_callback = [&](RepairSession& session) { progress.push_back(session.progress); }});
  ASSERT_TRUE(loaded.has_value());
  ASSERT_TRUE(progress.empty()) << "the saved state was not used";

  auto mem = TransactionalMemory::create(in_memory_backend_with(image), Builder{});
  ASSERT_TRUE(mem.has_value());
  ASSERT_TRUE(rebuild_allocator_state(*mem, RepairCallback{}).has_value());
  EXPECT_EQ(allocated_pages(*testing::Access::page_manager(*loaded)), allocated_pages(**mem));
}

// A failure after the commit slot is synced cannot undo the commit: the
// commit reports success (the caller must not retry changes that are in
// force), the allocator state is discarded (writers refused until a
// reopen repairs), and the data is there after the reopen.
TEST(CommitTest, FailureAfterTheCommitPointReportsSuccessAndRepairsOnReopen) {
  // With a tiny cache the follow-up of a durable commit reads the freed-page
  // table back from the backend; the first read after the commit's sync fails.
  constexpr std::uint64_t kTinyCache = 4 * DEFAULT_PAGE_SIZE;
  ProbedBackend probed = probe_backend(std::make_unique<InMemoryBackend>());
  const auto probe = probed.probe;
  probe->start_recording(ByteVec{});
  auto db = Database::create(std::move(probed.backend), {.cache_size = kTinyCache});
  ASSERT_OK(db);
  for (std::uint64_t i = 0; i < 300; ++i) put(*db, i, i);

  auto txn = db->begin_write();
  ASSERT_TRUE(txn.has_value());
  {
    auto table = txn->open_table<std::uint64_t, std::uint64_t>(kWorkloadTable);
    for (std::uint64_t i = 0; i < 300; ++i) ASSERT_TRUE(table->insert(i, i + 1).has_value());
  }
  // Every read from the commit's sync on fails.
  probe->pause_nth(BackendOp::SyncData, 1);
  std::expected<void, CommitError> committed;
  std::thread committer([&] { committed = std::move(*txn).commit(); });
  probe->wait_until_paused();
  probe->fail_nth(BackendOp::Read, 1, /*sticky=*/true);
  probe->resume();
  committer.join();
  probe->clear_faults();
  const bool reads_failed = !testing::Access::page_manager(*db)->allocator_state_loaded();
  if (!reads_failed) GTEST_SKIP() << "the follow-up read nothing from the backend";
  ASSERT_OK(committed);
  // Refused: the failed read also marks the store failed (PreviousIo).
  EXPECT_FALSE(db->begin_write().has_value());

  db = std::unexpected(DatabaseError(DatabaseError::RepairAborted{}));
  auto reopened = open_image(probe->durable_image());
  ASSERT_OK(reopened);
  EXPECT_TRUE(checksums_verify(*reopened));
  const TableModel table = read_table(*reopened);
  for (std::uint64_t i = 0; i < 300; ++i) ASSERT_EQ(table.at(i), i + 1);
}

// Every page of the trees and freed-page lists of `root`'s directory.
void collect_pages(const std::shared_ptr<TransactionalMemory>& mem, std::optional<BtreeHeader> root, bool lists,
                   std::vector<PageNumber>& out) {
  auto directory = TableTree::create(root, ReadHint::Default, TransactionGuard::untracked(), mem);
  ASSERT_TRUE(directory.has_value());
  const auto visited = directory->visit_all_pages([&](std::span<const PageNumber> path) {
    out.push_back(path.back());
    return std::expected<void, StorageError>{};
  });
  ASSERT_TRUE(visited.has_value());
  if (!lists) return;
  for (const std::string_view name : {DATA_PAGES_UNREACHABLE, SYSTEM_PAGES_UNREACHABLE}) {
    auto definition = directory->get_table<TransactionIdWithPagination, PageList>(name, TableKind::Normal);
    ASSERT_TRUE(definition.has_value());
    if (!*definition || !(*definition)->root()) continue;
    auto range = BtreeCursorRange::create<TransactionIdWithPagination, PageList>(
        KeyRange<TransactionIdWithPagination>::all(), (*definition)->root(), mem, ReadHint::Default);
    while (auto entry = range.next_from(RangeSide::Front).value()) {
      const auto listed = PageListView(entry->value()).pages().value();
      out.insert(out.end(), listed.begin(), listed.end());
    }
  }
}

void expect_in_use(TransactionalMemory& mem, const std::vector<PageNumber>& pages, std::string_view what) {
  const auto used = allocated_pages(mem);
  for (const PageNumber page : pages) {
    ASSERT_LT(page.region, used.size()) << what;
    for (std::uint64_t i = 0; i < (std::uint64_t{1} << page.page_order); ++i) {
      const std::uint64_t index = (std::uint64_t{page.page_index} << page.page_order) + i;
      ASSERT_TRUE(index < used[page.region].size() && used[page.region][index])
          << what << ": page " << fmt::format("{}", page) << " is free in memory";
    }
  }
}

// The allocators never hold free a page that something can still reach:
// the latest commit (its trees and its freed-page lists), every live
// reader's snapshot, durable or not, and the last durable commit, which a
// crash would reopen. Checked after each of a mix of durable and
// non-durable commits.
TEST(CommitTest, NoReachablePageIsEverFreeAcrossMixedCommitsAndReaders) {
  std::mt19937 rng(7);
  auto db = Database::create(std::make_unique<InMemoryBackend>());
  ASSERT_TRUE(db.has_value());
  const auto& mem = testing::Access::page_manager(*db);
  struct Held {
    ReadTransaction txn;
    std::optional<BtreeHeader> data_root;
    std::uint64_t until;
  };
  std::vector<Held> readers;
  for (std::uint64_t i = 1; i <= 400; ++i) {
    auto txn = db->begin_write();
    ASSERT_OK(txn);
    txn->set_durability(rng() % 3 == 0);
    {
      auto table = txn->open_table<std::uint64_t, std::uint64_t>(kWorkloadTable);
      ASSERT_TRUE(table.has_value());
      for (int k = 0; k < 8; ++k) {
        const std::uint64_t key = rng() % 400;
        if (rng() % 3 == 0) {
          ASSERT_TRUE(table->remove(key).has_value());
        } else {
          ASSERT_TRUE(table->insert(key, i).has_value());
        }
      }
    }
    ASSERT_TRUE(std::move(*txn).commit().has_value());
    if (rng() % 5 == 0) readers.push_back(Held{db->begin_read().value(), mem->get_data_root(), i + 1 + rng() % 30});
    std::erase_if(readers, [i](const Held& held) { return held.until <= i; });

    std::vector<PageNumber> pages;
    collect_pages(mem, mem->get_data_root(), false, pages);
    collect_pages(mem, mem->get_system_root(), true, pages);
    expect_in_use(*mem, pages, fmt::format("commit {}", i));
    for (const Held& held : readers) {
      pages.clear();
      collect_pages(mem, held.data_root, false, pages);
      expect_in_use(*mem, pages, fmt::format("reader after commit {}", i));
    }
    // Its freed-page lists may already be processed by the follow-up; its trees not.
    const TransactionHeader durable = mem->with_state([](InMemoryState& state) { return state.header.primary_slot_header(); });
    pages.clear();
    collect_pages(mem, durable.data_root, false, pages);
    collect_pages(mem, durable.system_root, false, pages);
    expect_in_use(*mem, pages, fmt::format("durable commit after commit {}", i));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace tarn::testing
