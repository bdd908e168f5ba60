/*
 * Exercises the transactional store through its backend: opening, committing, shrinking, closing
 * and failing. A store is opened over an in-memory image or a file; allocator state and the
 * writable mark come next, then commits, then close. The tests compare three views: the working
 * header in memory, the header parsed from a snapshot of the file, and the recorded order of
 * backend calls. Those views separate what readers see from what has become durable, and they show
 * which state the next open will find after a clean or an interrupted end.
 */
#include "tarn/detail/page_store/page_manager.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "lumora_base/testing/expected.h"
#include "support/fault_backend.h"
#include "support/page_store_fixture.h"
#include "tarn/backends.h"
#include "tarn/detail/page_store/page_allocator.h"

namespace tarn {
namespace {

using testing::BackendOp;
using testing::open_probed;
using testing::open_writable_in_memory;
using testing::stored_header;

constexpr std::uint64_t kPage = 4096;
// These are masks for the byte that flags_byte() returns. The tests mask before comparing, so
// other bits in that byte do not affect them.
constexpr std::uint8_t kRecoveryFlag = 0x02;
constexpr std::uint8_t kTwoPhaseFlag = 0x04;

// Many tests pass page numbers that were never allocated. Commits here store the root as given and
// do not read the page behind it.
BtreeHeader root_at(PageNumber page, std::uint64_t length = 1) { return BtreeHeader{page, 0, length}; }

// Reads the flags from the raw image instead of the parsed header, so the tests see the bit as it
// lies on disk. at() throws if the image is shorter than ten bytes.
std::uint8_t flags_byte(const ByteVec& image) { return std::to_integer<std::uint8_t>(image.at(9)); }

// Returns the word "opened" on success, so an open that should have failed shows up as a plain
// string mismatch and error() is never called on a result without one.
std::string open_error(ByteVec image, bool allow_initialize = true) {
  auto mem = TransactionalMemory::create(
      testing::in_memory_backend_with(image), {.page_size = kPage},
      allow_initialize ? TransactionalMemory::OnEmpty::Initialize : TransactionalMemory::OnEmpty::Refuse);
  return mem ? std::string("opened") : mem.error().message();
}

TEST(TransactionalMemoryTest, NewDatabaseHasTheDefaultLayout) {
  auto opened = open_probed(std::make_unique<InMemoryBackend>());
  const ByteVec image = opened.probe->snapshot();
  // One header page and 257 data pages: 258 * 4096 = 1056768 bytes.
  EXPECT_EQ(image.size(), 1056768u);
  const UnrepairedDatabaseHeader stored = stored_header(image);
  const DatabaseHeader& header = stored.header;
  EXPECT_EQ(header.primary_slot, 0u);
  EXPECT_TRUE(header.two_phase_commit);
  EXPECT_FALSE(header.recovery_required);
  EXPECT_EQ(header.full_regions, 0u);
  EXPECT_EQ(header.trailing_data_pages, 257u);
  // 1048576 pages of 4096 bytes make a full region 4 GiB, far above the 257 pages a new file
  // starts with.
  EXPECT_EQ(header.region_max_data_pages, 1048576u);
  EXPECT_EQ(header.region_header_pages, 0u);
  // Both slots start out valid, with the same id 0 and no roots, so there is an intact state to
  // fall back on before the first commit.
  for (const TransactionHeader& slot : header.transaction_slots) {
    EXPECT_EQ(slot.version, 3);
    EXPECT_EQ(slot.transaction_id, TransactionId(0));
    EXPECT_FALSE(slot.data_root || slot.system_root);
  }
  EXPECT_FALSE(stored.primary_corrupted || stored.secondary_corrupted);
  EXPECT_FALSE(opened.mem->allocator_state_loaded()) << "allocators wait for the database layer";
}

TEST(TransactionalMemoryTest, OpenRefusesWhatIsNotADatabase) {
  ByteVec headerless = open_probed(std::make_unique<InMemoryBackend>()).probe->snapshot();
  // Clears the first nine bytes alone and leaves the rest of a valid header in place, so the magic
  // number by itself must cause the refusal.
  std::fill_n(headerless.begin(), 9, std::byte{0});  // an initialisation cut short
  ByteVec short_header(100);
  // The magic number is right but the file has 100 bytes, fewer than the 320 that the header
  // takes. The check therefore passes the magic and fails on the length.
  std::copy(MAGICNUMBER.begin(), MAGICNUMBER.end(), short_header.begin());

  // An empty file gets its own message, because with creation allowed the same input would be
  // initialised. Five bytes, by contrast, are too few for the magic number and are reported as a
  // mismatch.
  EXPECT_EQ(open_error({}, /*allow_initialize=*/false),
            "I/O error: Database file is empty and creating a new database was not requested");
  // No magic, like any other damaged header, is damage: not an I/O failure.
  EXPECT_EQ(open_error(ByteVec(5)), "DB corrupted: Not a tarn database: magic number mismatch");
  EXPECT_EQ(open_error(headerless), "DB corrupted: Not a tarn database: magic number mismatch");
  // A file cut short inside its header is damage, not an I/O failure.
  EXPECT_EQ(open_error(short_header),
            "DB corrupted: Range at offset 0 (320 bytes) lies past the end of the file (100 bytes)");
}

TEST(TransactionalMemoryTest, EmptyFileIsLeftEmptyWhenCreationIsNotAllowed) {
  auto probed = testing::probe_backend(std::make_unique<InMemoryBackend>());
  // The probe is kept separately because the backend is moved into create(), which returns no
  // store here to reach it through.
  auto probe = probed.probe;
  ASSERT_FALSE(TransactionalMemory::create(std::move(probed.backend), {.page_size = kPage, .cache_size = 1u << 20},
                                           TransactionalMemory::OnEmpty::Refuse));
  // Neither a write nor a length change may happen, or the refused open would turn an empty file
  // into a damaged one.
  EXPECT_EQ(probe->calls()[BackendOp::Write] + probe->calls()[BackendOp::SetLen], 0u);
}

TEST(TransactionalMemoryTest, UncleanShutdownIsRepairedOnReopen) {
  auto opened = open_writable_in_memory();
  ByteVec image = opened.probe->snapshot();
  EXPECT_EQ(flags_byte(image) & kRecoveryFlag, kRecoveryFlag) << "begin_writable sets the flag on disk";

  // Reopen the image as it is, without close: recovery is required, and the
  // open itself writes nothing (an aborted repair must leave the file as it
  // was); the finalised header goes out with the first header write.
  auto reopened = open_probed(testing::in_memory_backend_with(image));
  // No earlier counts are subtracted: this covers everything since the probe was attached,
  // including the open itself.
  const auto calls = reopened.probe->calls();
  EXPECT_EQ(calls[BackendOp::Write] + calls[BackendOp::SetLen] + calls[BackendOp::SyncData], 0u);
  EXPECT_EQ(reopened.probe->snapshot(), image);
  // The allocators are rebuilt before the flag is cleared. Were the flag to go first, a crash in
  // between would leave a file that looks clean although its repair had not finished.
  ASSERT_OK(reopened.mem->reset_allocator_state());
  ASSERT_OK(reopened.mem->clear_recovery_required());
  EXPECT_EQ(flags_byte(reopened.probe->snapshot()) & kRecoveryFlag, 0);
}

TEST(TransactionalMemoryTest, DurableCommitsAlternateSlotsAndFlushOncePerPhase) {
  auto opened = open_writable_in_memory();
  // The second round builds on the first: the next id comes from the store and the old slot from
  // the current image, so the primary slot flips twice and ends where it began. One phase costs
  // one sync, two phases cost two.
  for (bool two_phase : {false, true}) {
    const auto before = opened.probe->calls();
    const TransactionId previous = *opened.mem->get_last_committed_transaction_id();
    const TransactionId next = previous.next();
    // Has to be taken before the commit, since it tells which slot was primary until then.
    const ByteVec old_image = opened.probe->snapshot();
    ASSERT_TRUE(opened.mem->commit(root_at(PageNumber(0, 7, 0)), std::nullopt, next, two_phase, ShrinkPolicy::Never));
    EXPECT_EQ((opened.probe->calls() - before)[BackendOp::SyncData], two_phase ? 2u : 1u);

    const ByteVec image = opened.probe->snapshot();
    const DatabaseHeader header = stored_header(image).header;
    EXPECT_NE(header.primary_slot, stored_header(old_image).header.primary_slot) << "the primary slot flips";
    EXPECT_EQ(header.primary_slot_header().transaction_id, next);
    EXPECT_EQ(header.two_phase_commit, two_phase);
    EXPECT_EQ((flags_byte(image) & kTwoPhaseFlag) != 0, two_phase);
    EXPECT_EQ(opened.mem->get_last_durable_transaction_id(), next);
    EXPECT_EQ(opened.mem->get_data_root(), root_at(PageNumber(0, 7, 0)));
  }
}

TEST(TransactionalMemoryTest, NonDurableCommitTouchesNothingUntilTheNextDurableOne) {
  auto opened = open_writable_in_memory();
  auto& mem = *opened.mem;
  ASSERT_TRUE(mem.commit(root_at(PageNumber(0, 1, 0)), std::nullopt, TransactionId(7), false, ShrinkPolicy::Never));
  const ByteVec durable = opened.probe->snapshot();
  // There are two slots, so XOR with 1 names the other one: 0 becomes 1 and 1 becomes 0.
  const std::size_t secondary = stored_header(durable).header.primary_slot ^ 1;

  const auto before = opened.probe->calls();
  ASSERT_TRUE(mem.non_durable_commit(root_at(PageNumber(0, 2, 0)), root_at(PageNumber(0, 3, 0)), TransactionId(8), {}));
  EXPECT_EQ((opened.probe->calls() - before).total(), 0u) << "a non-durable commit makes no backend call";
  // The two ids now differ. Readers get the roots of commit 8, while a crash at this point would
  // bring the store back to commit 7.
  EXPECT_EQ(mem.get_last_committed_transaction_id(), TransactionId(8));
  EXPECT_EQ(mem.get_last_durable_transaction_id(), TransactionId(7));
  EXPECT_EQ(mem.get_data_root(), root_at(PageNumber(0, 2, 0)));
  EXPECT_EQ(mem.get_system_root(), root_at(PageNumber(0, 3, 0)));
  EXPECT_EQ(opened.probe->snapshot(), durable);

  // Commit 7 holds the primary slot in the file and commit 8 took the other one in memory. Commit
  // 9 must overwrite that other slot. If it flipped once more from the slot of commit 8, it would
  // overwrite commit 7, the last durable state, before its own sync had finished.
  ASSERT_TRUE(mem.commit(root_at(PageNumber(0, 4, 0)), std::nullopt, TransactionId(9), false, ShrinkPolicy::Never));
  EXPECT_EQ(mem.get_last_committed_transaction_id(), TransactionId(9));
  EXPECT_EQ(mem.get_last_durable_transaction_id(), TransactionId(9));
  const DatabaseHeader header = stored_header(opened.probe->snapshot()).header;
  EXPECT_EQ(header.primary_slot, secondary) << "commit 9 went into the slot commit 8 used";
  EXPECT_EQ(header.primary_slot_header().data_root, root_at(PageNumber(0, 4, 0)));
}

TEST(TransactionalMemoryTest, GetPageRefusesAnOrderAboveTwenty) {
  auto opened = open_writable_in_memory();
  // Order 20 already spans 1048576 pages, a whole full region. The order is checked before any
  // range is worked out, so the message names the page and not an offset.
  auto page = opened.mem->get_page(PageNumber(0, 0, 21), ReadHint::Default);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().message(), "DB corrupted: Page r0.0/21 has order greater than the maximum of 20");
}

// Regions of 4 GiB: the offsets of far regions reach the top of 64 bits,
// and every hint places the page at the same one.
TEST(TransactionalMemoryTest, GetPageOfARegionPastTheFileIsDamageAtItsOffsetForEveryHint) {
  auto opened = open_writable_in_memory();
  struct Case {
    std::uint32_t region;
    const char* offset;
  };
  // The offset is 4096 for the header page, plus region * 4294967296, plus 3 * 4096 for the page
  // index. Region 1 gives 4294967296 + 16384 = 4294983680. The largest region number gives 2^64 -
  // 2^32 + 16384, which still fits in 64 bits, so the sum must be done in unsigned 64-bit
  // arithmetic.
  const Case cases[] = {
      {1, "4294983680"},
      {4'000'000'000u, "17179869184000016384"},
      {0xFFFFFFFFu, "18446744069414600704"},
  };
  for (const Case& c : cases) {
    // The hints may choose different ways to read, but the error must not depend on the choice.
    for (const ReadHint hint : {ReadHint::Default, ReadHint::Committed, ReadHint::CommittedOnce}) {
      auto page = opened.mem->get_page(PageNumber(c.region, 3, 0), hint);
      ASSERT_FALSE(page) << c.region;
      EXPECT_EQ(page.error().message(), fmt::format("DB corrupted: Range at offset {} (4096 bytes) lies past the end "
                                                    "of the file (1056768 bytes)",
                                                    c.offset))
          << static_cast<int>(hint);
    }
  }
}

TEST(TransactionalMemoryTest, MarkPageAllocatedRejectsImpossiblePages) {
  auto opened = open_writable_in_memory();
  auto& mem = *opened.mem;
  // Occupies page 5, which the first two cases then run into.
  ASSERT_TRUE(mem.mark_page_allocated(PageNumber(0, 5, 0)));
  struct Case {
    PageNumber page;
    const char* message;
  };
  // Index 1 at order 2 covers pages 4 to 7 and so includes page 5. Index 1 at order 8 starts at
  // page 256, the last valid one, but runs on to 511. Index 257 at order 0 is the first page past
  // the end, since valid pages are 0 to 256.
  const Case cases[] = {
      {PageNumber(0, 5, 0), "DB corrupted: Page r0.5/0 overlaps a page that is already allocated"},
      {PageNumber(0, 1, 2), "DB corrupted: Page r0.1/2 overlaps a page that is already allocated"},
      {PageNumber(1, 0, 0), "DB corrupted: Page r1.0/0 is in region 1, but the database has 1 region(s)"},
      {PageNumber(0, 257, 0), "DB corrupted: Page r0.257/0 extends past the end of its region, which has 257 pages"},
      {PageNumber(0, 1, 8), "DB corrupted: Page r0.1/8 extends past the end of its region, which has 257 pages"},
      {PageNumber(0, 0, 21), "DB corrupted: Page r0.0/21 has order greater than the maximum of 20"},
  };
  for (const Case& c : cases) {
    auto marked = mem.mark_page_allocated(c.page);
    ASSERT_FALSE(marked) << c.message;
    EXPECT_EQ(marked.error().message(), c.message);
  }
}

TEST(TransactionalMemoryTest, AllocatorStateCanBeDroppedAndRebuilt) {
  auto opened = open_writable_in_memory();
  auto& mem = *opened.mem;
  EXPECT_TRUE(mem.allocator_state_loaded());
  // Dropping the allocators does not close the store; the reset builds them anew, and the loaded
  // state follows both steps.
  mem.invalidate_allocator_state();
  EXPECT_FALSE(mem.allocator_state_loaded());
  ASSERT_TRUE(mem.reset_allocator_state());
  EXPECT_TRUE(mem.allocator_state_loaded());
}

TEST(TransactionalMemoryTest, AllocatingWithoutAllocatorsIsAnInternalError) {
  auto opened = open_writable_in_memory();
  // The allocator object can still be constructed in this state; the missing state is noticed at
  // the first allocation. That counts as misuse by the caller, so it throws InternalError instead
  // of returning an error result.
  opened.mem->invalidate_allocator_state();
  PageAllocator allocator(opened.mem, AllocationPolicy::Default);
  PageTracker tracker(PageTracker::Policy::Tracking);
  try {
    (void)allocator.allocate(kPage, tracker);
    ADD_FAILURE() << "allocation without allocators";
  } catch (const InternalError& error) {
    EXPECT_EQ(error.message(), "allocators have not been loaded yet");
  }
}

TEST(TransactionalMemoryTest, RepairFlipsThePrimarySlotInMemory) {
  auto opened = open_writable_in_memory();
  auto& mem = *opened.mem;
  ASSERT_TRUE(mem.commit(root_at(PageNumber(0, 1, 0)), std::nullopt, TransactionId(1), false, ShrinkPolicy::Never));
  EXPECT_FALSE(mem.used_two_phase_commit());
  // Commit 1 became primary in the other slot, and the former primary still holds the initial
  // state. Flipping back therefore yields id 0 and no data root. A one-phase commit has to be
  // undone this way when its slot turns out to be damaged.
  mem.repair_primary_corrupted();
  EXPECT_EQ(mem.get_last_durable_transaction_id(), TransactionId(0));
  EXPECT_EQ(mem.get_data_root(), std::nullopt);
}

// ---- Shrinking ----

DatabaseLayout layout_of(std::uint32_t full_regions, std::uint32_t capacity, std::uint32_t trailing_pages) {
  // Zero trailing pages mean that there is no trailing region at all, not a region of length zero.
  // The cases below rely on that to describe a layout that ends in a full region.
  std::optional<RegionLayout> trailing;
  if (trailing_pages > 0) trailing = RegionLayout(trailing_pages, 0, kPage);
  return DatabaseLayout(full_regions, RegionLayout(capacity, 0, kPage), trailing);
}

TEST(ShrinkPolicyTest, GivesBackTrailingFreePagesAsThePolicySays) {
  constexpr std::uint32_t kMax = 1u << 20;
  struct Case {
    const char* name;
    DatabaseLayout layout;
    std::uint32_t trailing_free;
    ShrinkPolicy policy;
    std::optional<DatabaseLayout> expected;
  };
  // Default acts once at least half of the last region is free, and gives back half of the free
  // pages: 300 of 512 free cuts 150 and leaves 362, and 256 free cuts 128 and leaves 384, while
  // 255 cuts nothing. A wholly free last region is dropped outright if another region comes before
  // it. Maximum cuts the whole free tail, 40 - 10 = 30, but a lone region keeps one page.
  const Case cases[] = {
      {"default, 300 of 512 free", layout_of(0, kMax, 512), 300, ShrinkPolicy::Default, layout_of(0, kMax, 362)},
      {"default, 255 of 512 free", layout_of(0, kMax, 512), 255, ShrinkPolicy::Default, std::nullopt},
      {"default, 256 of 512 free", layout_of(0, kMax, 512), 256, ShrinkPolicy::Default, layout_of(0, kMax, 384)},
      {"default, nothing free", layout_of(0, kMax, 512), 0, ShrinkPolicy::Default, std::nullopt},
      {"default, full last region", layout_of(1, kMax, 0), 600000, ShrinkPolicy::Default, layout_of(0, kMax, 748576)},
      {"default, empty second region", layout_of(1, kMax, 40), 40, ShrinkPolicy::Default, layout_of(1, kMax, 0)},
      {"maximum, lone region", layout_of(0, kMax, 257), 257, ShrinkPolicy::Maximum, layout_of(0, kMax, 1)},
      {"maximum, empty second region", layout_of(2, kMax, 0), kMax, ShrinkPolicy::Maximum, layout_of(1, kMax, 0)},
      {"maximum, part of the tail", layout_of(1, kMax, 40), 10, ShrinkPolicy::Maximum, layout_of(1, kMax, 30)},
      {"never", layout_of(0, kMax, 512), 512, ShrinkPolicy::Never, std::nullopt},
  };
  for (const Case& c : cases) {
    // No shrink is reported as nullopt, not as an unchanged layout, so a caller can tell whether
    // there is a cut to make.
    EXPECT_EQ(shrunk_layout(c.layout, c.trailing_free, c.policy), c.expected) << c.name;
  }
}

TEST(ShrinkPolicyTest, CommitCutsTheFileAfterTheHeaderIsDurable) {
  auto opened = open_writable_in_memory();
  auto& mem = *opened.mem;
  ASSERT_TRUE(mem.commit(std::nullopt, std::nullopt, TransactionId(1), true, ShrinkPolicy::Never));
  EXPECT_EQ(opened.probe->snapshot().size(), 1056768u) << "Never keeps the file";

  opened.probe->start_recording();
  // No page is allocated, so the free tail is the entire lone region and Maximum reduces it to its
  // one remaining page.
  ASSERT_TRUE(mem.commit(std::nullopt, std::nullopt, TransactionId(2), true, ShrinkPolicy::Maximum));
  const ByteVec image = opened.probe->snapshot();
  EXPECT_EQ(image.size(), 2 * kPage) << "the header page and one data page remain";
  EXPECT_EQ(stored_header(image).header.trailing_data_pages, 1u);
  const auto ops = opened.probe->recorded();
  ASSERT_FALSE(ops.empty());
  // The checks below index back from the end; with fewer than three operations, ops.size() - 3
  // would wrap around.
  ASSERT_GE(ops.size(), 3u);
  // The smaller layout must be durable before the cut. In the opposite order, a crash could leave
  // a header that describes pages beyond the end of the file.
  EXPECT_EQ(ops[ops.size() - 3].kind, testing::RecordedOp::Kind::Sync) << "the header is durable first";
  EXPECT_EQ(ops[ops.size() - 2].kind, testing::RecordedOp::Kind::SetLen);
  EXPECT_EQ(ops.back().kind, testing::RecordedOp::Kind::Sync) << "then the cut, made durable";
  // Unlike the snapshot, this is what would remain after a crash, so it shows that the last sync
  // covered the cut.
  EXPECT_EQ(opened.probe->durable_image().size(), 2 * kPage);
}

// ---- Closing and failures ----

TEST(TransactionalMemoryTest, CleanCloseClearsTheRecoveryFlag) {
  auto opened = open_writable_in_memory();
  // Started before close(), so the recording takes in the header write that clears the flag.
  opened.probe->start_recording();
  ASSERT_TRUE(opened.mem->close());
  // Rebuilds the file from the complete list of recorded operations, as close() has shut the
  // backend by now.
  const ByteVec image = opened.probe->image_after(opened.probe->recorded().size());
  EXPECT_EQ(flags_byte(image) & kRecoveryFlag, 0);
  // A closed store has an error of its own, distinct from the one that follows an earlier I/O
  // failure.
  EXPECT_EQ(opened.mem->commit(std::nullopt, std::nullopt, TransactionId(1), false, ShrinkPolicy::Never)
                .error()
                .message(),
            "Database has been closed");
  EXPECT_TRUE(opened.mem->close()) << "a second close only closes the backend again";
}

TEST(TransactionalMemoryTest, CloseWhoseFlushFailsReportsItAndKeepsTheRecoveryFlag) {
  auto opened = open_writable_in_memory();
  opened.probe->start_recording();
  // Close has to flush before it may mark the file clean. With the flush failing, the flag must
  // stay set so that the next open runs recovery.
  opened.probe->fail_nth(BackendOp::SyncData, 1);
  auto closed = opened.mem->close();
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message(), "I/O error: injected fault");
  const ByteVec image = opened.probe->image_after(opened.probe->recorded().size());
  EXPECT_EQ(flags_byte(image) & kRecoveryFlag, kRecoveryFlag);
}

TEST(TransactionalMemoryTest, CloseWritesNothingAfterAFailureOrWithoutAllocators) {
  {
    auto opened = open_writable_in_memory();
    opened.probe->fail_nth(BackendOp::SyncData, 1);
    // The failed sync puts the store into its failed state. Close then skips its header write, and
    // the recovery flag set by begin_writable stays on disk.
    ASSERT_FALSE(opened.mem->commit(std::nullopt, std::nullopt, TransactionId(1), false, ShrinkPolicy::Never));
    const auto before = opened.probe->calls();
    EXPECT_TRUE(opened.mem->close()) << "the failure is not reported twice";
    EXPECT_EQ((opened.probe->calls() - before)[BackendOp::Write], 0u);
  }
  {
    auto opened = open_writable_in_memory();
    // Without allocators there is no state that close could vouch for as clean. It succeeds
    // without writing, which again leaves recovery to the next open.
    opened.mem->invalidate_allocator_state();
    const auto before = opened.probe->calls();
    EXPECT_TRUE(opened.mem->close());
    EXPECT_EQ((opened.probe->calls() - before)[BackendOp::Write], 0u);
  }
}

TEST(TransactionalMemoryTest, FailedBackendCloseIsReported) {
  auto opened = open_writable_in_memory();
  // The flush and the header write go through; it is the backend's own close that fails, and that
  // error must not be swallowed.
  opened.probe->fail_nth(BackendOp::Close, 1);
  auto closed = opened.mem->close();
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message(), "I/O error: injected fault");
}

TEST(TransactionalMemoryTest, FailedStoreRefusesCommits) {
  auto opened = open_writable_in_memory();
  // One injected fault is enough. The refusals below come from the failure that the store
  // remembers, not from further faults.
  opened.probe->fail_nth(BackendOp::Write, 1);
  auto failed = opened.mem->commit(std::nullopt, std::nullopt, TransactionId(1), false, ShrinkPolicy::Never);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "I/O error: injected fault");
  const std::string previous = "Previous I/O error occurred. Please close and re-open the database.";
  EXPECT_EQ(opened.mem->commit(std::nullopt, std::nullopt, TransactionId(1), false, ShrinkPolicy::Never)
                .error()
                .message(),
            previous);
  // A non-durable commit makes no backend call and could not hit the fault itself, so it has to
  // check the remembered failure on its own.
  EXPECT_EQ(opened.mem->non_durable_commit(std::nullopt, std::nullopt, TransactionId(1), {}).error().message(),
            previous);
  EXPECT_EQ(opened.mem->get_last_durable_transaction_id(), TransactionId(0)) << "the working header is unchanged";
}

TEST(TransactionalMemoryTest, ReadersAreNotBlockedByADurableCommitsSync) {
  auto opened = open_writable_in_memory();
  auto& mem = *opened.mem;
  ASSERT_TRUE(mem.commit(root_at(PageNumber(0, 1, 0)), std::nullopt, TransactionId(1), false, ShrinkPolicy::Never));
  // Holds the committer inside its first sync until resume() is called, which gives the reads
  // below a fixed point in the commit.
  opened.probe->pause_nth(BackendOp::SyncData, 1);
  std::thread committer([&] {
    EXPECT_TRUE(mem.commit(root_at(PageNumber(0, 2, 0)), std::nullopt, TransactionId(2), true, ShrinkPolicy::Default));
  });
  // Without this wait the reads could run before the commit had begun and would prove nothing
  // about the lock.
  opened.probe->wait_until_paused();
  // The commit is inside its first sync; the state lock must be free.
  EXPECT_EQ(mem.get_last_committed_transaction_id(), TransactionId(1));
  // Still the old root: the new state is published after the syncs. If the commit kept the state
  // lock while syncing, these reads would block and resume() would never be reached.
  EXPECT_EQ(mem.get_data_root(), root_at(PageNumber(0, 1, 0)));
  EXPECT_TRUE(mem.allocator_state_loaded());
  opened.probe->resume();
  // Joining first makes sure that the commit has returned before its id is read.
  committer.join();
  EXPECT_EQ(mem.get_last_committed_transaction_id(), TransactionId(2));
}

TEST(TransactionalMemoryTest, FileDatabaseSurvivesCloseAndReopen) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // directory.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("tarn_page_manager_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "db.tarn";
  // Removes a file that an earlier run with the same process id may have left, so the first open
  // creates a new database.
  std::filesystem::remove(path);
  // EXPECT is used in here because ASSERT returns without a value, which does not compile in a
  // lambda that returns one. Both sessions open with the same settings, so any difference between
  // them comes from the file.
  const auto open_file = [&]() {
    auto file = File::open(path);
    EXPECT_TRUE(file);
    auto backend = FileBackend::create(std::move(*file));
    EXPECT_TRUE(backend);
    return TransactionalMemory::create(std::move(*backend), {.page_size = kPage, .cache_size = 1u << 24});
  };

  PageNumber written;
  {
    auto mem = open_file();
    ASSERT_OK(mem);
    // The first session needs allocators and writable state before it can allocate. The second one
    // only reads and does without both.
    ASSERT_TRUE((*mem)->reset_allocator_state());
    ASSERT_TRUE((*mem)->begin_writable());
    PageAllocator allocator(*mem, AllocationPolicy::Default);
    PageTracker tracker(PageTracker::Policy::Tracking);
    {
      // Two pages make one block of order 1. The handle ends with the inner block, so its bytes
      // are back with the store before the commit flushes them.
      auto page = allocator.allocate(2 * kPage, tracker);
      ASSERT_TRUE(page);
      written = page->get_page_number();
      std::fill(page->memory_mut().begin(), page->memory_mut().end(), std::byte{0x5A});
    }
    ASSERT_TRUE((*mem)->commit(root_at(written), std::nullopt, TransactionId(1), false, ShrinkPolicy::Never));
    ASSERT_TRUE((*mem)->close());
  }
  {
    auto mem = open_file();
    ASSERT_OK(mem);
    EXPECT_EQ((*mem)->get_data_root(), root_at(written));
    // The number saved from the first session is still valid, since it encodes region, index and
    // order. The order alone gives the length to read, 4096 << 1 = 8192 bytes.
    auto page = (*mem)->get_page(written, ReadHint::Committed);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->memory().size(), 2 * kPage);
    EXPECT_TRUE(std::all_of(page->memory().begin(), page->memory().end(), [](std::byte b) { return b == std::byte{0x5A}; }));
    ASSERT_TRUE((*mem)->close());
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarn
