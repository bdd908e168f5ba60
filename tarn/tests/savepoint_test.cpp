/*
 * Checks how a fixed-size savepoint record decodes into a Savepoint, and when a Savepoint reports
 * its end to its registry. The record() helper builds raw bytes, which SerializedSavepoint turns
 * into either a Savepoint sharing the given registry or an error. A recording registry stands in
 * for the real tracker, so tests read its list of released pairs and its shared_ptr use count to
 * see what destruction did.
 */
#include "lumora_base/testing/expected.h"
#include "tarn/detail/page_store/savepoint.h"

#include <gtest/gtest.h>

#include <vector>

#include "tarn/detail/base/base.h"

namespace tarn {
namespace {

// Records the deregistrations a tracker would perform.
class RecordingRegistry final : public SavepointRegistry {
 public:
  void deallocate_savepoint(SavepointId savepoint, TransactionId transaction) noexcept override {
    released.emplace_back(savepoint, transaction);
  }
  std::vector<std::pair<SavepointId, TransactionId>> released;
};

// Lays out version at byte 0, savepoint id at 1 to 8, transaction id at 9 to 16, root flag at 17
// and the root header from 18. Nothing is validated, so callers can pass bad versions and flags to
// build damaged records.
ByteVec record(int version, std::uint64_t savepoint_id, std::uint64_t transaction_id, int root_flag,
               const BtreeHeader& root = {}) {
  ByteVec out(SerializedSavepoint::SIZE);
  out[0] = static_cast<std::byte>(version);
  store_le<std::uint64_t>(out, 1, savepoint_id);
  store_le<std::uint64_t>(out, 9, transaction_id);
  out[17] = static_cast<std::byte>(root_flag);
  store_bytes(out, 18, root.to_le_bytes());
  return out;
}

TEST(SavepointRecord, DecodesIdsAndRoot) {
  const BtreeHeader root{PageNumber(2, 9, 1), make_u128(1, 2), 33};
  const ByteVec bytes = record(3, 7, 9, 1, root);
  // Ids sit little-endian at offsets 1 and 9.
  EXPECT_EQ(bytes[1], std::byte{7});
  EXPECT_EQ(bytes[9], std::byte{9});
  auto registry = std::make_shared<RecordingRegistry>();
  auto savepoint = SerializedSavepoint(bytes).to_savepoint(registry);
  ASSERT_OK(savepoint);
  EXPECT_EQ(savepoint->savepoint_id(), SavepointId(7));
  EXPECT_EQ(savepoint->transaction_id(), TransactionId(9));
  EXPECT_EQ(savepoint->savepoint_root(), root);
  EXPECT_EQ(savepoint->version(), 3);
  EXPECT_FALSE(savepoint->deregister_on_release());
  EXPECT_EQ(savepoint->tracker(), registry);
}

TEST(SavepointRecord, RootFlagZeroIgnoresTheRootBytes) {
  // The root bytes are deliberately nonzero, so an empty root in the result can only come from the
  // flag.
  const ByteVec bytes = record(3, 1, 1, 0, BtreeHeader{PageNumber(1, 1, 1), 5, 5});
  auto savepoint = SerializedSavepoint(bytes).to_savepoint(std::make_shared<RecordingRegistry>());
  ASSERT_TRUE(savepoint.has_value());
  EXPECT_EQ(savepoint->savepoint_root(), std::nullopt);
}

TEST(SavepointRecord, DamagedRecordsAreCorrupted) {
  struct Case {
    const char* name;
    ByteVec bytes;
    const char* expected;
  };
  ByteVec short_record = record(3, 1, 1, 0);
  short_record.pop_back();
  ByteVec long_record = record(3, 1, 1, 0);
  long_record.push_back(std::byte{0});
  // Wrong in both length and version, so the message reveals which check runs first.
  ByteVec short_bad_version = record(9, 1, 1, 0);
  short_bad_version.pop_back();
  const Case cases[] = {
      {"49 bytes", short_record, "DB corrupted: Corrupted savepoint record"},
      {"51 bytes", long_record, "DB corrupted: Corrupted savepoint record"},
      {"length checked before version", short_bad_version, "DB corrupted: Corrupted savepoint record"},
      {"empty", ByteVec{}, "DB corrupted: Corrupted savepoint record"},
      {"version 2", record(2, 1, 1, 0), "DB corrupted: Unsupported savepoint version: 2"},
      {"version before root flag", record(4, 1, 1, 7), "DB corrupted: Unsupported savepoint version: 4"},
      {"root flag 2", record(3, 1, 1, 2), "DB corrupted: Corrupted savepoint record"},
  };
  for (const Case& c : cases) {
    // A fresh registry per case starts at a use count of one. The failed result is still in scope
    // when the count is read, so the error must not hold a reference either.
    auto registry = std::make_shared<RecordingRegistry>();
    auto result = SerializedSavepoint(c.bytes).to_savepoint(registry);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().message(), c.expected) << c.name;
    // The tracker reference handed in is released on failure.
    EXPECT_EQ(registry.use_count(), 1) << c.name;
  }
}

TEST(Savepoint, ReleaseDeregistersOnlyWhenAsked) {
  auto registry = std::make_shared<RecordingRegistry>();
  {
    auto persistent = SerializedSavepoint(record(3, 4, 5, 0)).to_savepoint(registry);
    ASSERT_TRUE(persistent.has_value());
  }
  // The decoded savepoint is already destroyed here: it dropped its reference without
  // deregistering.
  EXPECT_TRUE(registry->released.empty());
  EXPECT_EQ(registry.use_count(), 1);
  {
    Savepoint ephemeral(SavepointId(4), TransactionId(5), std::nullopt, registry, true);
    Savepoint moved(std::move(ephemeral));  // only the live one deregisters
  }
  // Both the moved-from and the moved-to object have been destroyed by now, so a move that left
  // the source active would give two entries.
  ASSERT_EQ(registry->released.size(), 1u);
  EXPECT_EQ(registry->released[0], std::make_pair(SavepointId(4), TransactionId(5)));
  EXPECT_EQ(registry.use_count(), 1);
}

}  // namespace
}  // namespace tarn
