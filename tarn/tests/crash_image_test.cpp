#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "lumora_base/testing/expected.h"
#include "support/db_fixture.h"
#include "support/fault_backend.h"
#include "support/page_store_fixture.h"
#include "database/repair.h"
#include "support/access.h"
#include "tarn/multimap_table.h"
#include "tarn/detail/page_store/page_allocator.h"
#include "tarn/detail/page_store/page_manager.h"

namespace tarn {
namespace {

constexpr std::uint64_t kPage = 4096;

BtreeHeader root_at(PageNumber page) { return BtreeHeader{page, 0, 1}; }

PageNumber write_page(PageAllocator& allocator, PageTracker& tracker, std::uint64_t size, std::byte fill) {
  auto page = ok(allocator.allocate(size, tracker));
  auto bytes = page.memory_mut();
  std::fill(bytes.begin(), bytes.end(), fill);
  return page.get_page_number();
}

bool page_holds(TransactionalMemory& mem, PageNumber page, std::byte fill) {
  auto read = mem.get_page(page, ReadHint::Committed);
  if (!read) return false;
  return std::all_of(read->memory().begin(), read->memory().end(), [&](std::byte b) { return b == fill; });
}

struct Scenario {
  bool previous_two_phase;
  bool two_phase;
};

// Replays every prefix of one commit's writes, length changes and syncs (the
// file as a crash at that point would leave it) and reopens it: the header is
// always the previous commit or the new one, never an error. Once a
// two-phase commit follows a two-phase commit, the new commit's pages are
// intact whenever its header is chosen.
TEST(CrashImageTest, ReopenAfterCrashDuringCommitFindsTheOldOrTheNewCommit) {
  for (const Scenario s : {Scenario{false, false}, Scenario{false, true}, Scenario{true, false}, Scenario{true, true}}) {
    SCOPED_TRACE(::testing::Message() << "previous two-phase " << s.previous_two_phase << ", two-phase " << s.two_phase);
    auto opened = testing::open_writable_in_memory();
    TransactionalMemory& mem = *opened.mem;
    PageAllocator allocator(opened.mem, AllocationPolicy::Default);

    PageNumber old_page;
    {
      PageTracker tracker(PageTracker::Policy::Tracking);
      old_page = write_page(allocator, tracker, kPage, std::byte{0x11});
      (void)allocator.take_allocated_since_commit();
      ASSERT_TRUE(mem.commit(root_at(old_page), std::nullopt, TransactionId(1), s.previous_two_phase,
                             ShrinkPolicy::Never));
    }

    opened.probe->start_recording();
    PageNumber new_page;
    {
      PageTracker tracker(PageTracker::Policy::Tracking);
      // Large enough that the file grows during the transaction.
      new_page = write_page(allocator, tracker, 300 * kPage, std::byte{0x22});
      for (int i = 0; i < 5; ++i) (void)write_page(allocator, tracker, kPage, std::byte{0x33});
      (void)allocator.take_allocated_since_commit();
      ASSERT_TRUE(mem.commit(root_at(new_page), std::nullopt, TransactionId(2), s.two_phase, ShrinkPolicy::Default));
    }
    const auto ops = opened.probe->recorded();
    ASSERT_GT(ops.size(), 4u);

    bool seen_new = false;
    for (std::size_t prefix = 0; prefix <= ops.size(); ++prefix) {
      SCOPED_TRACE(::testing::Message() << "crash after " << prefix << " of " << ops.size() << " operations");
      auto reopened = TransactionalMemory::create(testing::in_memory_backend_with(opened.probe->image_after(prefix)),
                                                  {.page_size = kPage}, TransactionalMemory::OnEmpty::Refuse);
      ASSERT_OK(reopened);
      TransactionalMemory& after = **reopened;
      const TransactionId id = *after.get_last_committed_transaction_id();
      if (id == TransactionId(1)) {
        EXPECT_FALSE(seen_new) << "the old commit came back after the new one was found";
        EXPECT_EQ(after.get_data_root(), root_at(old_page));
        EXPECT_TRUE(page_holds(after, old_page, std::byte{0x11}));
      } else {
        ASSERT_EQ(id, TransactionId(2));
        seen_new = true;
        EXPECT_EQ(after.get_data_root(), root_at(new_page));
        if (s.previous_two_phase && s.two_phase) {
          EXPECT_TRUE(page_holds(after, new_page, std::byte{0x22}));
        }
      }
    }
    EXPECT_TRUE(seen_new) << "the complete sequence holds the new commit";
  }
}

// The durable image (everything after the last sync dropped) after a
// completed commit holds the commit.
TEST(CrashImageTest, DurableImageAfterACommitHoldsIt) {
  auto opened = testing::open_writable_in_memory();
  PageAllocator allocator(opened.mem, AllocationPolicy::Default);
  PageTracker tracker(PageTracker::Policy::Tracking);
  opened.probe->start_recording();
  const PageNumber page = write_page(allocator, tracker, kPage, std::byte{0x44});
  (void)allocator.take_allocated_since_commit();
  ASSERT_TRUE(opened.mem->commit(root_at(page), std::nullopt, TransactionId(1), false, ShrinkPolicy::Never));

  auto reopened = TransactionalMemory::create(testing::in_memory_backend_with(opened.probe->durable_image()),
                                              {.page_size = kPage}, TransactionalMemory::OnEmpty::Refuse);
  ASSERT_OK(reopened);
  EXPECT_EQ((*reopened)->get_last_committed_transaction_id(), TransactionId(1));
  EXPECT_TRUE(page_holds(**reopened, page, std::byte{0x44}));
}

// A release whose maintenance commit gives most of the file back: after a
// crash at any point the file opens with every committed key (a file longer
// than its header says is repaired from its length), and once the release is
// done the durable file is exactly as long as its header says.
TEST(CrashImageTest, CrashWhileTheFileShrinksKeepsTheDataAndTheShrinkIsDurable) {
  constexpr std::uint64_t kKeys = 3000;
  const ByteVec value(2000, std::byte{0x5C});
  auto probed = testing::probe_backend(std::make_unique<InMemoryBackend>());
  const auto probe = probed.probe;
  std::size_t grown = 0;
  {
    auto db = ok(Database::create(std::move(probed.backend)));
    {
      auto txn = ok(db.begin_write());
      {
        auto table = ok(txn.open_table<std::uint64_t, ByteSpan>("t"));
        for (std::uint64_t key = 0; key < kKeys; ++key) ASSERT_OK(table.insert(key, ByteSpan(value)));
      }
      ASSERT_OK(std::move(txn).commit());
    }
    grown = probe->snapshot().size();
    {
      auto txn = ok(db.begin_write());
      {
        auto table = ok(txn.open_table<std::uint64_t, ByteSpan>("t"));
        for (std::uint64_t key = 10; key < kKeys; ++key) ASSERT_OK(table.remove(key));
      }
      ASSERT_OK(std::move(txn).commit());
    }
    probe->start_recording();
  }
  const auto ops = probe->recorded();
  const auto cuts = std::count_if(ops.begin(), ops.end(),
                                  [](const testing::RecordedOp& op) { return op.kind == testing::RecordedOp::Kind::SetLen; });
  ASSERT_GT(cuts, 0) << "the release gives space back";

  for (std::size_t prefix = 0; prefix <= ops.size(); ++prefix) {
    SCOPED_TRACE(::testing::Message() << "crash after " << prefix << " of " << ops.size() << " operations");
    const ByteVec image = probe->image_after(prefix);
    auto db = ok(testing::open_image(image));
    auto read = ok(db.begin_read());
    auto table = ok(read.open_table<std::uint64_t, ByteSpan>("t"));
    EXPECT_EQ(table.len(), 10u);
    for (std::uint64_t key = 0; key < 10; ++key) {
      const auto found = ok(table.get(key));
      ASSERT_TRUE(found.has_value()) << key;
      EXPECT_TRUE(std::ranges::equal(found->value(), value)) << key;
    }
  }
  const ByteVec durable = probe->durable_image();
  EXPECT_LT(durable.size(), grown);
  EXPECT_EQ(durable.size(), testing::stored_header(durable).header.layout().len());
}

// A table of values and a multimap table (one key's values in a subtree,
// the others inline) rewritten by many commits, so that copy-on-write leaves
// free pages all through the file.
struct ScatteredTables {
  std::map<std::uint64_t, std::vector<std::byte>> values;
  std::map<std::uint64_t, std::set<std::uint64_t>> sets;

  void write(const Database& db, std::size_t commits) {
    std::mt19937_64 rng(42);
    for (std::size_t c = 0; c <= commits; ++c) {
      auto txn = ok(db.begin_write());
      {
        auto table = ok(txn.open_table<std::uint64_t, ByteSpan>("t"));
        auto multimap = ok(txn.open_multimap_table<std::uint64_t, std::uint64_t>("m"));
        for (int i = 0; i < (c == 0 ? 2000 : 150); ++i) {
          const std::uint64_t key = c == 0 ? static_cast<std::uint64_t>(i) : rng() % 2000;
          std::vector<std::byte> value(100 + rng() % 300, std::byte(rng()));
          ok(table.insert(key, ByteSpan(value)));
          values[key] = std::move(value);
          const std::uint64_t set = i % 4 == 0 ? 1 : 2 + rng() % 40;
          const std::uint64_t member = rng() % 5000;
          if (sets[set].insert(member).second) {
            ok(multimap.insert(set, member));
          } else {
            ok(multimap.remove(set, member));
            sets[set].erase(member);
          }
        }
      }
      ok(std::move(txn).commit());
    }
  }

  void expect_in(const ReadTransaction& read) const {
    const auto table = ok(read.open_table<std::uint64_t, ByteSpan>("t"));
    ASSERT_EQ(table.len(), values.size());
    for (const auto& [key, value] : values) {
      const auto found = ok(table.get(key));
      ASSERT_TRUE(found.has_value()) << key;
      ASSERT_TRUE(std::ranges::equal(found->value(), value)) << key;
    }
    const auto multimap = ok(read.open_multimap_table<std::uint64_t, std::uint64_t>("m"));
    for (const auto& [set, members] : sets) {
      auto found = ok(multimap.get(set));
      std::set<std::uint64_t> got;
      while (auto member = ok(found.next())) got.insert(member->value());
      ASSERT_EQ(got, members) << "set " << set;
    }
  }
};

// Every page of the latest commit: its caller tables with their directory,
// and with `system` the engine's tables too.
std::vector<PageNumber> commit_pages(const Database& db, bool system) {
  const auto& mem = testing::Access::page_manager(db);
  std::vector<PageNumber> pages;
  for (const auto& root : {mem->get_data_root(), mem->get_system_root()}) {
    const auto tree = ok(TableTree::create(root, ReadHint::Default, TransactionGuard::untracked(), mem));
    ok(tree.visit_all_pages([&](std::span<const PageNumber> path) -> std::expected<void, StorageError> {
      pages.push_back(path.back());
      return {};
    }));
    if (!system) break;
  }
  return pages;
}

std::uint64_t reachable_bytes(const Database& db) {
  std::uint64_t bytes = 0;
  for (const PageNumber page : commit_pages(db, true)) bytes += kPage << page.page_order;
  return bytes;
}

// A release over a file whose free space lies between pages in use first
// moves the pages at the end down, then cuts the end off. A crash anywhere
// in it loses nothing, and the file it leaves needs no repair: its saved
// allocators agree with a rebuild, and it is about as long as its pages.
TEST(CrashImageTest, CrashWhileTheCloseMovesPagesDownLosesNothing) {
  auto probed = testing::probe_backend(std::make_unique<InMemoryBackend>());
  const auto probe = probed.probe;
  ScatteredTables tables;
  std::size_t before = 0;
  {
    auto db = ok(Database::create(std::move(probed.backend)));
    tables.write(db, 60);
    before = probe->snapshot().size();
    ASSERT_GT(2 * before, 3 * reachable_bytes(db)) << "the workload leaves free space behind";
    probe->start_recording();
  }
  const auto ops = probe->recorded();
  for (std::size_t prefix = 0; prefix <= ops.size(); ++prefix) {
    SCOPED_TRACE(::testing::Message() << "crash after " << prefix << " of " << ops.size() << " operations");
    auto db = ok(testing::open_image(probe->image_after(prefix)));
    ASSERT_TRUE(testing::checksums_verify(db));
    tables.expect_in(ok(db.begin_read()));
  }

  const ByteVec image = probe->durable_image();
  std::optional<double> repaired;
  Database reopened = ok(Database::create(testing::in_memory_backend_with(image),
                                          {.repair_callback = [&](RepairSession& s) { repaired = s.progress; }}));
  EXPECT_FALSE(repaired.has_value()) << "a clean close needs no repair";
  EXPECT_LE(image.size(), reachable_bytes(reopened) + 16 * kPage) << "was " << before << " bytes";
  auto rebuilt = ok(TransactionalMemory::create(testing::in_memory_backend_with(image), Builder{}));
  ok(rebuild_allocator_state(rebuilt, RepairCallback{}));
  EXPECT_EQ(testing::allocated_pages(*testing::Access::page_manager(reopened)), testing::allocated_pages(*rebuilt));
}

// A reader still on an older commit when the database is released keeps
// every page it reads: the release neither moves, overwrites nor cuts off
// any of them, and the file reopens whole.
TEST(CrashImageTest, AReaderAtReleaseKeepsItsPages) {
  auto probed = testing::probe_backend(std::make_unique<InMemoryBackend>());
  const auto probe = probed.probe;
  ScatteredTables tables;
  std::optional<ReadTransaction> reader;
  std::vector<PageNumber> seen;
  ByteVec seen_image;
  {
    auto db = ok(Database::create(std::move(probed.backend)));
    probe->start_recording();
    tables.write(db, 30);
    reader.emplace(ok(db.begin_read()));
    seen = commit_pages(db, false);
    seen_image = probe->durable_image();
    tables.write(db, 30);
  }
  const ByteVec image = probe->durable_image();
  const DatabaseLayout layout = testing::stored_header(image).header.layout();
  for (const PageNumber page : seen) {
    const ByteRange range = page.address_range(kPage, layout.full_region_size(), layout.region_header_size());
    ASSERT_LE(range.end, image.size()) << fmt::format("{}", page);
    EXPECT_TRUE(std::equal(image.begin() + static_cast<std::ptrdiff_t>(range.start),
                           image.begin() + static_cast<std::ptrdiff_t>(range.end),
                           seen_image.begin() + static_cast<std::ptrdiff_t>(range.start)))
        << fmt::format("{}", page);
  }
  reader.reset();
  auto reopened = ok(testing::open_image(image));
  EXPECT_TRUE(testing::checksums_verify(reopened));
  tables.expect_in(ok(reopened.begin_read()));
}

}  // namespace
}  // namespace tarn
