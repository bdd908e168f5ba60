/*
 * These tests check the bookkeeping that admits one write transaction at a time and records which
 * transaction ids are still pinned by readers, savepoints and non-durable commits. The tracker
 * cases call it directly with plain numeric ids, while the guard cases go through handles whose
 * release ends the reader or writer for them. Readers take their id from a page manager's last
 * commit, so the cases with readers build one on an in-memory backend. A live writer has to be
 * ended before another start returns, so a test that starts twice on one thread without ending the
 * first would hang rather than fail. Protocol violations arrive as InternalError and are compared
 * by text.
 */
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tarn/backends.h"
#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/page_manager.h"
#include "tarn/detail/page_store/savepoint.h"
#include "tarn/detail/page_store/transaction_tracker.h"
#include "tarn/error.h"
#include "tarn/ids.h"

namespace tarn {
namespace {

using std::chrono::milliseconds;

TransactionId tid(std::uint64_t id) { return TransactionId(id); }
SavepointId sid(std::uint64_t id) { return SavepointId(id); }

// A failed create throws, because gtest's fatal assertions cannot be used in a function that
// returns a value. The caller gets the only reference, which the use_count() checks in the tests
// depend on.
std::shared_ptr<TransactionalMemory> in_memory_page_manager() {
  auto page_manager =
      TransactionalMemory::create(std::make_unique<InMemoryBackend>(), {.cache_size = 1 << 20});
  if (!page_manager) throw std::runtime_error(page_manager.error().message());
  return std::move(*page_manager);
}

// Pins `id` as a live snapshot, the way an opened database pins a persistent savepoint.
void register_savepoint(TransactionTracker& tracker, SavepointId savepoint, TransactionId id) {
  // The Savepoint is a temporary that dies with this statement. It is given no tracker, so its
  // destruction cannot undo the registration, which lasts until a test deallocates or invalidates
  // it.
  tracker.register_persistent_savepoint(Savepoint(savepoint, id, std::nullopt, nullptr, false));
}

// Turns the outcome of `call` into text, so that a missing failure shows up as "no error" in a
// comparison. Only InternalError is caught; an exception of another type escapes and fails the
// test.
std::string internal_error_text(auto&& call) {
  try {
    call();
  } catch (const InternalError& error) {
    return error.message();
  }
  return "no error";
}

TEST(TransactionTracker, FirstWriterGetsCounterPlusOneAndIdsAreConsecutive) {
  TransactionTracker tracker(tid(5));
  const TransactionId first = tracker.start_write_transaction().value();
  EXPECT_EQ(first, tid(6));
  // Ending a writer returns the page manager whose close was put off until then, or null when
  // there is none, as here. It also frees the writer slot, without which the start below would
  // block.
  EXPECT_EQ(tracker.end_write_transaction(first), nullptr);
  EXPECT_EQ(tracker.start_write_transaction().value(), tid(7));
}

TEST(TransactionTracker, SecondWriterWaitsUntilTheFirstEnds) {
  TransactionTracker tracker(tid(10));
  const TransactionId first = tracker.start_write_transaction().value();

  std::atomic<bool> second_started{false};
  // A plain optional is enough because it is read only after join(), which orders the thread's
  // write before the read. The flag above is atomic because it is read while the thread may still
  // be running.
  std::optional<TransactionId> second;
  std::thread waiter([&] {
    second = tracker.start_write_transaction().value();
    second_started = true;
  });
  // The check after this sleep errs in one direction only: a slow thread may not have reached its
  // start call yet, but a correct tracker can never make the check fail.
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_FALSE(second_started.load());

  tracker.end_write_transaction(first);
  waiter.join();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, tid(first.value() + 1));
  tracker.end_write_transaction(*second);
}

TEST(TransactionTracker, ManyWritersNeverOverlapAndGetDistinctConsecutiveIds) {
  TransactionTracker tracker(tid(0));
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  // Sized up front so that each thread appends only to its own inner vector and needs no lock. The
  // main thread reads them after the joins.
  std::vector<std::vector<std::uint64_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const TransactionId id = tracker.start_write_transaction().value();
        // fetch_add returns the value before the addition, so anything but 0 means another writer
        // was between its start and its end at that moment.
        if (inside.fetch_add(1) != 0) overlapped = true;
        ids[t].push_back(id.value());
        // The registry stays usable while a writer is live.
        register_savepoint(tracker, sid(id.value()), id);
        // This must come before the writer is ended. The other way round, the next writer could be
        // admitted while the count was still 1 and report an overlap that never happened.
        inside.fetch_sub(1);
        tracker.end_write_transaction(id);
      }
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_FALSE(overlapped.load());
  std::set<std::uint64_t> all;
  for (const auto& per_thread : ids) all.insert(per_thread.begin(), per_thread.end());
  // A repeated id would shrink the set below 8 * 200 = 1600. With 1600 distinct ids, a smallest of
  // 1 and a largest of 1600, the ids are exactly 1 to 1600 without a gap.
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kRounds));
  EXPECT_EQ(*all.begin(), 1u);
  EXPECT_EQ(*all.rbegin(), static_cast<std::uint64_t>(kThreads * kRounds));
}

// Each misuse gets a tracker of its own, since a failed check can leave a tracker poisoned, and a
// later call would then report the poisoning instead of its own error.
TEST(TransactionTracker, BrokenWriterProtocolIsFatal) {
  TransactionTracker no_writer(tid(0));
  EXPECT_EQ(internal_error_text([&] { no_writer.end_write_transaction(tid(1)); }),
            "internal error: end_write_transaction without a live write transaction");

  TransactionTracker reserve_without_writer(tid(0));
  EXPECT_EQ(internal_error_text([&] { reserve_without_writer.reserve_transaction_id(tid(1), tid(1)); }),
            "internal error: reserve_transaction_id without a live write transaction");

  TransactionTracker other_writer(tid(0));
  (void)other_writer.start_write_transaction().value();
  EXPECT_EQ(internal_error_text([&] { other_writer.end_write_transaction(tid(99)); }),
            "assertion `left == right` failed\n  left: TransactionId(1)\n right: TransactionId(99)");
}

TEST(TransactionTracker, AFailureInsideTheLockPoisonsTheTrackerForGood) {
  TransactionTracker tracker(tid(0));
  const TransactionId writer = tracker.start_write_transaction().value();
  // The live writer is 1, so ending 99 fails a check while the lock is held. After that even the
  // correct id is refused below, so the writer can no longer be ended.
  EXPECT_NE(internal_error_text([&] { tracker.end_write_transaction(tid(99)); }), "no error");

  EXPECT_TRUE(internal_error_text([&] { tracker.end_write_transaction(writer); })
                  .starts_with("Poisoned internal lock: "));
  EXPECT_TRUE(internal_error_text([&] { (void)tracker.oldest_live_read_transaction(); })
                  .starts_with("Poisoned internal lock: "));
  // Registering a reader reports the poisoning as an error value instead.
  auto page_manager = in_memory_page_manager();
  auto reader = tracker.register_read_transaction(*page_manager);
  ASSERT_FALSE(reader);
  EXPECT_TRUE(reader.error().is<StorageError::LockPoisoned>());
  EXPECT_TRUE(reader.error().message().starts_with("Poisoned internal lock: "));
  // Releases cannot throw; they leave the poisoned tracker as it is.
  tracker.deallocate_savepoint(sid(1), tid(1));
}

TEST(TransactionTracker, ReserveTransactionIdAdvancesTheCounterOnlyInSequence) {
  TransactionTracker tracker(tid(3));
  const TransactionId writer = tracker.start_write_transaction().value();  // 4
  // The counter started at 3 and the writer took 4, so 5 is the next id in sequence. That moves
  // the counter to 5, and the attempt at 7 fails because 6 is due.
  tracker.reserve_transaction_id(tid(5), writer);
  EXPECT_EQ(internal_error_text([&] { tracker.reserve_transaction_id(tid(7), writer); }),
            "assertion `left == right` failed\n  left: TransactionId(6)\n right: TransactionId(7)");

  // The sequence is repeated on a new tracker because the failed reservation above has spoiled the
  // first one. Here the reserved 5 counts as used, so the next writer gets 6.
  TransactionTracker fresh(tid(3));
  const TransactionId live = fresh.start_write_transaction().value();
  fresh.reserve_transaction_id(tid(5), live);
  fresh.end_write_transaction(live);
  EXPECT_EQ(fresh.start_write_transaction().value(), tid(6));
}

TEST(TransactionTracker, DeferredCloseIsHandedToTheEndingWriterOnce) {
  TransactionTracker tracker(tid(0));
  auto page_manager = in_memory_page_manager();

  // With no live writer the tracker declines and keeps no reference, as the count of 1 shows;
  // closing is then left to the caller.
  EXPECT_FALSE(tracker.defer_close_if_write_transaction_live(page_manager));
  EXPECT_EQ(page_manager.use_count(), 1);

  const TransactionId writer = tracker.start_write_transaction().value();
  EXPECT_TRUE(tracker.defer_close_if_write_transaction_live(page_manager));
  // The returned reference is a temporary that is gone after this statement, so a count of 1 on
  // the next line proves that the tracker gave up its own copy as well.
  EXPECT_EQ(tracker.end_write_transaction(writer), page_manager);
  EXPECT_EQ(page_manager.use_count(), 1);

  const TransactionId next = tracker.start_write_transaction().value();
  EXPECT_EQ(tracker.end_write_transaction(next), nullptr);
}

TEST(TransactionTracker, ReadersAtOneIdAreCountedUntilTheLastLeaves) {
  TransactionTracker tracker(tid(0));
  auto page_manager = in_memory_page_manager();
  const auto committed = page_manager->get_last_committed_transaction_id();
  ASSERT_TRUE(committed);

  auto first = tracker.register_read_transaction(*page_manager);
  auto second = tracker.register_read_transaction(*page_manager);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *committed);
  EXPECT_EQ(*second, *committed);

  // A second pin, four ids above the readers, makes the change visible: the oldest id stays at the
  // committed one while one of the two readers remains, then jumps to this one.
  register_savepoint(tracker, sid(1), tid(committed->value() + 4));
  tracker.deallocate_read_transaction(*first);
  EXPECT_EQ(tracker.oldest_live_read_transaction(), *committed);
  tracker.deallocate_read_transaction(*second);
  EXPECT_EQ(tracker.oldest_live_read_transaction(), tid(committed->value() + 4));
  tracker.deallocate_savepoint(sid(1), tid(committed->value() + 4));
  EXPECT_EQ(tracker.oldest_live_read_transaction(), std::nullopt);

  EXPECT_EQ(internal_error_text([&] { tracker.deallocate_read_transaction(*committed); }),
            "internal error: TransactionId(" + std::to_string(committed->value()) +
                ") is not a live read transaction");
}

TEST(TransactionTracker, NonDurableCommitsPinTheirDurableAncestorUntilCleared) {
  TransactionTracker tracker(tid(0));
  register_savepoint(tracker, sid(1), tid(2));  // an older live snapshot that is durable
  tracker.register_non_durable_commit(tid(8), tid(5), true);
  tracker.register_non_durable_commit(tid(9), tid(5), false);
  // The non-durable query needs an id that is both pinned and pending. The pinned ids are 2, 5 and
  // 8 and the pending ones 8 and 9, so the answer is 8.
  register_savepoint(tracker, sid(2), tid(8));  // a reader of the non-durable commit 8

  EXPECT_EQ(tracker.oldest_live_read_transaction(), tid(2));
  // 2 and 5 are live snapshots but not pending non-durable commits.
  EXPECT_EQ(tracker.oldest_live_read_nondurable_transaction(), tid(8));
  EXPECT_EQ(internal_error_text([&] { tracker.register_non_durable_commit(tid(8), tid(5), false); }),
            "assertion failed: state.pending_non_durable_commits.insert(id, durable_ancestor).is_none()");
}

// Commits 8 and 9 each pin ancestor 5, and commit 10 pins 6. Clearing must therefore release 5
// twice and 6 once; a missed release would leave 5 or 6 as the oldest live id.
TEST(TransactionTracker, ClearingPendingCommitsUnpinsEachAncestorOnce) {
  TransactionTracker tracker(tid(0));
  tracker.register_non_durable_commit(tid(8), tid(5), true);
  tracker.register_non_durable_commit(tid(9), tid(5), false);
  tracker.register_non_durable_commit(tid(10), tid(6), false);
  EXPECT_EQ(tracker.oldest_live_read_transaction(), tid(5));

  tracker.clear_pending_non_durable_commits();
  EXPECT_EQ(tracker.oldest_live_read_transaction(), std::nullopt);
  EXPECT_EQ(tracker.oldest_live_read_nondurable_transaction(), std::nullopt);
  // The unprocessed set is separate: commit 8 still awaits its freed pages.
  EXPECT_TRUE(tracker.is_unprocessed_non_durable_commit(tid(8)));
}

TEST(TransactionTracker, UnprocessedNonDurableCommitsAreMarkedProcessedOneByOneOrInBulk) {
  TransactionTracker tracker(tid(0));
  EXPECT_EQ(tracker.oldest_unprocessed_non_durable_commit(), std::nullopt);
  // The ids are registered out of order to show that the oldest is the smallest id, not the first
  // registered. The last argument decides whether a commit joins the unprocessed set, which is why
  // 11, registered with false, never appears in it.
  for (std::uint64_t id : {7, 3, 5, 9}) tracker.register_non_durable_commit(tid(id), tid(1), true);
  tracker.register_non_durable_commit(tid(11), tid(1), false);

  EXPECT_EQ(tracker.oldest_unprocessed_non_durable_commit(), tid(3));
  EXPECT_FALSE(tracker.is_unprocessed_non_durable_commit(tid(11)));

  tracker.mark_non_durable_freed_pages_processed(tid(42));  // never registered: no change
  tracker.mark_non_durable_freed_pages_processed(tid(3));
  EXPECT_EQ(tracker.oldest_unprocessed_non_durable_commit(), tid(5));
  tracker.mark_non_durable_freed_pages_processed(std::vector{tid(5), tid(7), tid(42)});
  EXPECT_EQ(tracker.oldest_unprocessed_non_durable_commit(), tid(9));
  EXPECT_TRUE(tracker.is_unprocessed_non_durable_commit(tid(9)));
}

TEST(TransactionTracker, SavepointRegistryTracksValidSavepointsAndTheirSnapshots) {
  TransactionTracker tracker(tid(0));
  EXPECT_FALSE(tracker.any_savepoint_exists());
  EXPECT_EQ(tracker.oldest_savepoint_excluding({}), std::nullopt);

  register_savepoint(tracker, sid(4), tid(20));
  register_savepoint(tracker, sid(2), tid(30));
  register_savepoint(tracker, sid(9), tid(10));
  EXPECT_TRUE(tracker.any_savepoint_exists());
  EXPECT_EQ(tracker.oldest_live_read_transaction(), tid(10));

  using Entry = std::optional<std::pair<SavepointId, TransactionId>>;
  // Oldest means the lowest savepoint id, not the lowest transaction id: savepoint 2 wins although
  // its snapshot, 30, is the newest of the three.
  EXPECT_EQ(tracker.oldest_savepoint_excluding({}), Entry({sid(2), tid(30)}));
  EXPECT_EQ(tracker.oldest_savepoint_excluding({sid(2)}), Entry({sid(4), tid(20)}));
  EXPECT_EQ(tracker.oldest_savepoint_excluding({sid(2), sid(4), sid(9)}), std::nullopt);

  // Deallocation forgets the savepoint and unpins its snapshot.
  tracker.deallocate_savepoint(sid(9), tid(10));
  EXPECT_EQ(tracker.oldest_savepoint_excluding({sid(2), sid(4)}), std::nullopt);
  EXPECT_EQ(tracker.oldest_live_read_transaction(), tid(20));

  // Invalidation forgets savepoints but leaves their snapshots pinned.
  tracker.invalidate_savepoints({sid(2), sid(4), sid(77)});
  EXPECT_FALSE(tracker.any_savepoint_exists());
  EXPECT_EQ(tracker.oldest_live_read_transaction(), tid(20));
  tracker.deallocate_savepoint(sid(4), tid(20));  // already forgotten: only unpins
  tracker.deallocate_savepoint(sid(2), tid(30));
  EXPECT_EQ(tracker.oldest_live_read_transaction(), std::nullopt);
}

TEST(TransactionTracker, RestoringTheSavepointCounterRequiresAnEmptyRegistry) {
  TransactionTracker tracker(tid(0));
  // There is no result to compare; the call passes by not throwing, as does the last one in this
  // test.
  tracker.restore_savepoint_counter_state(sid(12));

  TransactionTracker with_savepoint(tid(0));
  register_savepoint(with_savepoint, sid(1), tid(1));
  EXPECT_EQ(internal_error_text([&] { with_savepoint.restore_savepoint_counter_state(sid(3)); }),
            "assertion failed: state.valid_savepoints.is_empty()");

  TransactionTracker persistent_only(tid(0));
  register_savepoint(persistent_only, sid(1), tid(1));
  // Invalidation empties the valid map; the persistent set is emptied with it.
  persistent_only.invalidate_savepoints({sid(1)});
  persistent_only.restore_savepoint_counter_state(sid(3));
}

TEST(TransactionTracker, ReleasingAnEphemeralSavepointDeregistersIt) {
  auto tracker = std::make_shared<TransactionTracker>(tid(0));
  register_savepoint(*tracker, sid(1), tid(6));
  {
    // Both handles share one registration. Locals are destroyed in reverse order, so the
    // persistent handle goes first and the ephemeral one last.
    Savepoint ephemeral(sid(1), tid(6), std::nullopt, tracker, true);
    Savepoint persistent(sid(1), tid(6), std::nullopt, tracker, false);
  }
  EXPECT_FALSE(tracker->any_savepoint_exists());
  EXPECT_EQ(tracker->oldest_live_read_transaction(), std::nullopt);
  EXPECT_EQ(tracker.use_count(), 1);
}

TEST(TransactionGuard, ReleasingTheLastCopyOfAReadGuardDeregistersTheReader) {
  auto tracker = std::make_shared<TransactionTracker>(tid(0));
  auto page_manager = in_memory_page_manager();
  auto id = tracker->register_read_transaction(*page_manager);
  ASSERT_TRUE(id);

  auto guard = TransactionGuard::read(*id, tracker);
  auto copy = guard;
  EXPECT_EQ(guard->kind(), TransactionGuard::Kind::Read);
  EXPECT_EQ(guard->id(), *id);
  // This drops one of two references to the same guard, so the reader stays registered until
  // `copy` goes too.
  guard.reset();
  EXPECT_EQ(tracker->oldest_live_read_transaction(), *id);
  copy.reset();
  EXPECT_EQ(tracker->oldest_live_read_transaction(), std::nullopt);
  EXPECT_EQ(tracker.use_count(), 1);
}

TEST(TransactionGuard, ReleasingAWriteGuardLetsTheWaitingWriterIn) {
  auto tracker = std::make_shared<TransactionTracker>(tid(0));
  auto guard = TransactionGuard::write(tracker->start_write_transaction().value(), tracker);
  EXPECT_EQ(guard->id(), tid(1));

  std::optional<TransactionId> second;
  std::thread waiter([&] { second = tracker->start_write_transaction().value(); });
  // The sleep only makes it likely that the thread is already waiting. If it starts later it still
  // gets id 2, so the result does not depend on timing.
  std::this_thread::sleep_for(milliseconds(20));
  guard.reset();
  waiter.join();
  EXPECT_EQ(second, tid(2));
  // The second writer was started without a guard, so it has to be ended by hand.
  tracker->end_write_transaction(*second);
}

TEST(TransactionGuard, WriteGuardRunsTheDeferredCloseWhenItEnds) {
  auto tracker = std::make_shared<TransactionTracker>(tid(0));
  auto page_manager = in_memory_page_manager();
  auto guard = TransactionGuard::write(tracker->start_write_transaction().value(), tracker);
  ASSERT_TRUE(tracker->defer_close_if_write_transaction_live(page_manager));

  guard.reset();
  // The page manager was closed by the guard: it refuses further commits.
  auto after_close = page_manager->non_durable_commit(std::nullopt, std::nullopt, tid(2), {});
  ASSERT_FALSE(after_close);
  EXPECT_EQ(after_close.error().message(), "Database has been closed");
  // Both the tracker and the guard have let go of the page manager by now, leaving the test's own
  // reference.
  EXPECT_EQ(page_manager.use_count(), 1);
}

TEST(TransactionGuard, UntrackedGuardHasNoIdAndReleasesNothing) {
  auto guard = TransactionGuard::untracked();
  EXPECT_EQ(guard->kind(), TransactionGuard::Kind::Untracked);
  EXPECT_EQ(internal_error_text([&] { (void)guard->id(); }), "TransactionGuard::id() called on an untracked guard");
  // An untracked guard has no tracker to notify, so this passes simply by returning.
  guard.reset();
}

}  // namespace
}  // namespace tarn
