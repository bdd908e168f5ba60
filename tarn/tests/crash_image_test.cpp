#include <gtest/gtest.h>

#include <algorithm>

#include "lumora_base/testing/expected.h"
#include "support/db_fixture.h"
#include "support/fault_backend.h"
#include "support/page_store_fixture.h"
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

}  // namespace
}  // namespace tarn
