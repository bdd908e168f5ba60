// Crash safety of the commit protocol, over in-memory images:
//  - every backend call of a workload fails in turn, and the image left
//    behind (as synced, and as written) opens at an acknowledged commit or
//    at the one in flight;
//  - a power cut after any prefix of the recorded writes and syncs does the same.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "support/db_fixture.h"
#include "support/fault_backend.h"
#include "tarn/backends.h"

namespace tarn::testing {
namespace {

constexpr std::size_t kCommits = 8;
constexpr std::size_t kKeysPerCommit = 120;  // enough for several leaves, splits and merges

// Opens `image` and checks it: it opens, its checksums verify, and its table
// is one of states[acked] (the last acknowledged commit) or states[acked + 1]
// (the one in flight). Returns which one, none after a failed check.
// An image of a creation that was never acknowledged may be refused.
std::optional<std::size_t> check_image(ByteSpan image, const CommitWorkload& workload, std::size_t acked,
                                       const std::string& where, bool created = true) try {
  auto db = open_image(image);
  if (!created && !db) return 0;
  EXPECT_TRUE(db.has_value()) << where << ": " << (db ? "" : db.error().message());
  if (!db) return std::nullopt;
  EXPECT_TRUE(checksums_verify(*db)) << where;
  const TableModel table = read_table(*db);
  const auto state = matching_state(workload.states(), table, acked, acked + 1);
  EXPECT_TRUE(state.has_value()) << where << ": table of " << table.size() << " keys is neither commit " << acked
                                 << " nor " << acked + 1;
  return state;
} catch (const std::exception& error) {
  ADD_FAILURE() << where << ": " << error.what();
  return std::nullopt;
}

struct RunResult {
  bool created = false;  // the database was opened (its creation acknowledged)
  std::size_t acked = 0;  // commits acknowledged
};

// Runs the workload over `backend` until a commit fails.
RunResult run_until_failure(const CommitWorkload& workload, std::unique_ptr<StorageBackend> backend) {
  RunResult result;
  auto db = Database::create(std::move(backend));
  if (!db) return result;
  result.created = true;
  for (std::size_t i = 1; i <= workload.commits(); ++i) {
    if (!workload.apply(*db, i)) break;
    result.acked = i;
  }
  return result;
}

std::uint64_t calls_of(const BackendCalls& calls, BackendOp op) { return calls[op]; }

TEST(CrashSafetyTest, EveryFailedBackendCallLeavesAnImageAtAnAcknowledgedCommit) {
  const CommitWorkload workload(kCommits, kKeysPerCommit);
  // A clean run counts the calls of each kind.
  BackendCalls clean;
  {
    ProbedBackend probed = probe_backend(std::make_unique<InMemoryBackend>());
    const RunResult run = run_until_failure(workload, std::move(probed.backend));
    ASSERT_EQ(run.acked, kCommits);
    clean = probed.probe->calls();
  }

  std::size_t cases = 0;
  for (const BackendOp op : {BackendOp::Write, BackendOp::SyncData, BackendOp::SetLen, BackendOp::Read}) {
    for (std::uint64_t k = 1; k <= calls_of(clean, op); ++k) {
      const std::string where = fmt::format("op {} call {}", static_cast<int>(op), k);
      ProbedBackend probed = probe_backend(std::make_unique<InMemoryBackend>());
      probed.probe->start_recording(ByteVec{});
      probed.probe->fail_nth(op, k);
      const RunResult run = run_until_failure(workload, std::move(probed.backend));
      // The process goes on after the failure (the database is closed); a
      // crash may come at any later point, or never.
      check_image(probed.probe->durable_image(), workload, run.acked, where + " (synced)", run.created);
      check_image(probed.probe->image_after(probed.probe->recorded().size()), workload, run.acked,
                  where + " (written)", run.created);
      ++cases;
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(cases, 20u);
}

// The durable image changes only at a sync; a power cut can come after any
// of them. Replaying every prefix of the writes covers the syncs and every
// order-preserving point in between.
TEST(CrashSafetyTest, PowerCutAfterAnyPrefixOfWritesOpensAtAnAcknowledgedCommit) {
  const CommitWorkload workload(kCommits, kKeysPerCommit);
  ProbedBackend probed = probe_backend(std::make_unique<InMemoryBackend>());
  probed.probe->start_recording(ByteVec{});
  const auto probe = probed.probe;
  std::vector<std::size_t> acked_at;  // recorded operations when commit i was acknowledged
  {
    auto db = Database::create(std::move(probed.backend));
    ASSERT_TRUE(db.has_value());
    acked_at.push_back(probe->recorded().size());
    for (std::size_t i = 1; i <= workload.commits(); ++i) {
      ASSERT_TRUE(workload.apply(*db, i).has_value());
      acked_at.push_back(probe->recorded().size());
    }
  }
  const std::vector<RecordedOp> ops = probe->recorded();
  std::size_t syncs = 0;
  std::size_t last_state = 0;
  for (std::size_t prefix = 0; prefix <= ops.size(); ++prefix) {
    std::size_t acked = 0;
    while (acked + 1 < acked_at.size() && acked_at[acked + 1] <= prefix) ++acked;
    const auto state = check_image(probe->image_after(prefix), workload, acked,
                                   fmt::format("prefix {} of {}", prefix, ops.size()), prefix >= acked_at[0]);
    if (::testing::Test::HasFailure()) return;
    // Commits never go backwards as the prefix grows.
    EXPECT_GE(*state, last_state) << "prefix " << prefix;
    last_state = *state;
    if (prefix > 0 && ops[prefix - 1].kind == RecordedOp::Kind::Sync) ++syncs;
  }
  EXPECT_EQ(last_state, kCommits);
  EXPECT_GE(syncs, kCommits);
}

// Non-durable commits in between: a power cut after any prefix opens at a
// commit between the last durable acknowledged one and the one in flight.
TEST(CrashSafetyTest, PowerCutAmidNonDurableCommitsOpensAtADurableCommitOrLater) {
  const CommitWorkload workload(12, kKeysPerCommit);
  const auto durable = [](std::size_t i) { return i % 3 == 0; };
  ProbedBackend probed = probe_backend(std::make_unique<InMemoryBackend>());
  probed.probe->start_recording(ByteVec{});
  const auto probe = probed.probe;
  std::vector<std::size_t> acked_at;  // recorded operations when commit i was acknowledged
  {
    auto db = Database::create(std::move(probed.backend));
    ASSERT_TRUE(db.has_value());
    acked_at.push_back(probe->recorded().size());
    for (std::size_t i = 1; i <= workload.commits(); ++i) {
      ASSERT_TRUE(workload.apply(*db, i, durable(i)).has_value());
      acked_at.push_back(probe->recorded().size());
    }
  }
  const std::size_t ops = probe->recorded().size();
  for (std::size_t prefix = acked_at[0]; prefix <= ops; ++prefix) {
    std::size_t acked = 0;
    while (acked + 1 < acked_at.size() && acked_at[acked + 1] <= prefix) ++acked;
    std::size_t durable_acked = acked;
    while (durable_acked > 0 && !durable(durable_acked)) --durable_acked;
    // Reopen accepts any state from the last durable acknowledged commit on.
    auto db = open_image(probe->image_after(prefix));
    ASSERT_TRUE(db.has_value()) << "prefix " << prefix << ": " << db.error().message();
    EXPECT_TRUE(checksums_verify(*db)) << "prefix " << prefix;
    const auto state = matching_state(workload.states(), read_table(*db), durable_acked, acked + 1);
    ASSERT_TRUE(state.has_value()) << "prefix " << prefix << ": neither commit " << durable_acked << " nor a later one";
  }
  // After the clean close everything is there.
  auto db = open_image(probe->image_after(ops));
  ASSERT_TRUE(db.has_value());
  EXPECT_EQ(read_table(*db), workload.states().back());
}

}  // namespace
}  // namespace tarn::testing
