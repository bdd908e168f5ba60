// Opening a database that was not closed with a saved allocator state: the
// repair path, its progress reports, the fallback to the other commit slot,
// and the damage it refuses.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "database/repair.h"
#include "lumora_base/testing/expected.h"
#include "support/db_fixture.h"
#include "support/fault_backend.h"
#include "support/page_store_fixture.h"
#include "tarn/backends.h"
#include "tarn/detail/page_store/header.h"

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

// Flips bytes inside the data root page of a commit slot.
void damage_data_root(ByteVec& image, Slot slot) {
  const DatabaseHeader header = stored_header(image).header;
  const TransactionHeader& commit =
      slot == Slot::Primary ? header.primary_slot_header() : header.secondary_slot_header();
  ASSERT_TRUE(commit.data_root.has_value());
  const std::uint64_t page_size = header.page_size;
  const std::uint64_t region_header = std::uint64_t{header.region_header_pages} * page_size;
  const std::uint64_t region_size = region_header + std::uint64_t{header.region_max_data_pages} * page_size;
  const ByteRange range = commit.data_root->root.address_range(page_size, region_size, region_header);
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

}  // namespace
}  // namespace tarn::testing
