/*
 * Tests the backend wrapper that other tests use to simulate crashes and failing I/O. Calls go
 * through the backend while its probe, which shares their effects, replays the recording, injects
 * faults and counts calls.
 */
#include "support/fault_backend.h"

#include <gtest/gtest.h>

namespace tarn::testing {
namespace {

ByteVec bytes_of(std::initializer_list<int> values) {
  ByteVec out;
  for (int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

TEST(FaultInjectingBackendTest, ReplaysAnyPrefixOfTheRecording) {
  auto probed = probe_backend(in_memory_backend_with(bytes_of({1, 1, 1, 1})));
  probed.probe->start_recording();
  ASSERT_TRUE(probed.backend->write(0, bytes_of({7})));
  ASSERT_TRUE(probed.backend->sync_data());
  ASSERT_TRUE(probed.backend->set_len(6));
  ASSERT_TRUE(probed.backend->write(5, bytes_of({9})));

  const BackendProbe& probe = *probed.probe;
  // Sync and resize are recorded like writes, so four calls give four entries, and image_after(n)
  // shows the bytes after the first n. The sync is entry 2, so the durable image holds the 7 but
  // not the two later changes.
  ASSERT_EQ(probe.recorded().size(), 4u);
  EXPECT_EQ(probe.image_after(0), bytes_of({1, 1, 1, 1}));
  EXPECT_EQ(probe.image_after(1), bytes_of({7, 1, 1, 1}));
  EXPECT_EQ(probe.image_after(3), bytes_of({7, 1, 1, 1, 0, 0}));
  EXPECT_EQ(probe.image_after(4), bytes_of({7, 1, 1, 1, 0, 9}));
  EXPECT_EQ(probe.durable_image(), bytes_of({7, 1, 1, 1})) << "unsynced changes are lost";
  EXPECT_EQ(probe.snapshot(), probe.image_after(4));
}

TEST(FaultInjectingBackendTest, FailsTheChosenCallsOnly) {
  auto probed = probe_backend(in_memory_backend_with(bytes_of({1, 2, 3})));
  auto& backend = *probed.backend;
  // Without the sticky flag only the second write fails; the third succeeds again.
  probed.probe->fail_nth(BackendOp::Write, 2);
  EXPECT_TRUE(backend.write(0, bytes_of({5})));
  EXPECT_EQ(backend.write(1, bytes_of({5})).error(), injected_fault());
  EXPECT_TRUE(backend.write(2, bytes_of({5})));

  probed.probe->fail_nth(BackendOp::SyncData, 1, /*sticky=*/true);
  EXPECT_FALSE(backend.sync_data());
  EXPECT_FALSE(backend.sync_data());
  probed.probe->clear_faults();
  EXPECT_TRUE(backend.sync_data());

  // The failed write is counted too, although its byte keeps the old value 2.
  EXPECT_EQ(probed.probe->calls()[BackendOp::Write], 3u);
  EXPECT_EQ(probed.probe->snapshot(), bytes_of({5, 2, 5})) << "a failed call never reaches the inner backend";
}

}  // namespace
}  // namespace tarn::testing
