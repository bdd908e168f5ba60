/*
 * Runs one set of tests against an in-memory backend, a file backend and a wrapped in-memory one,
 * then checks behaviour special to memory and files. The kBackends table holds a factory for each
 * and the answers in which they differ, and tests branch on those fields, not on the backend's
 * name. The fixture makes a new, empty backend with its own temporary directory for each test. The
 * file tests cover locking, data kept after reopening, length limits and OS errors.
 */
#include "tarn/backends.h"

#include "lumora_base/testing/expected.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "support/fault_backend.h"


namespace tarn {
namespace {

namespace fs = std::filesystem;

// A fresh path in a private temporary directory, removed with the fixture.
class TempPath {
 public:
  TempPath() {
    static std::atomic<int> counter{0};
    // The process id separates test runs going on at once, and the counter separates paths within
    // one process.
    dir_ = fs::temp_directory_path() /
           fmt::format("tarn_backends_{}_{}", ::getpid(), counter.fetch_add(1));
    fs::create_directories(dir_);
  }
  ~TempPath() {
    // The error_code overload reports failure without throwing; an exception leaving a destructor
    // would end the process.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path file(std::string_view name = "db") const { return dir_ / name; }

 private:
  fs::path dir_;
};

std::unique_ptr<FileBackend> open_file_backend(const fs::path& path) {
  return ok(FileBackend::create(ok(File::open(path))));
}

ByteVec filled(std::size_t n, int value) { return ByteVec(n, static_cast<std::byte>(value)); }

// How each backend answers a read past its end.
struct BackendKind {
  const char* name;
  std::function<std::unique_ptr<StorageBackend>(const TempPath&)> make;
  IoErrorKind read_past_end_kind;
  const char* read_past_end_message;
  // True if a write crossing the end extends the storage, false if it must fail and change
  // nothing.
  bool write_past_end_grows;
};

const BackendKind kBackends[] = {
    {"InMemory", [](const TempPath&) { return std::make_unique<InMemoryBackend>(); }, IoErrorKind::InvalidInput,
     "Index out-of-range.", false},
    {"File", [](const TempPath& dir) -> std::unique_ptr<StorageBackend> { return open_file_backend(dir.file()); },
     IoErrorKind::UnexpectedEof, "failed to fill whole buffer", true},
    // A backend without its own gathered write: the base class joins the pieces.
    {"Wrapped", [](const TempPath&) -> std::unique_ptr<StorageBackend> {
       return std::move(tarn::testing::probe_backend(std::make_unique<InMemoryBackend>()).backend);
     },
     IoErrorKind::InvalidInput, "Index out-of-range.", false},
};

class StorageBackendBehaviour : public ::testing::TestWithParam<BackendKind> {
 protected:
  void SetUp() override { backend_ = GetParam().make(dir_); }

  ByteVec read(std::uint64_t offset, std::size_t n) {
    // Filled with a marker so that bytes the read leaves untouched cannot pass for zeros.
    ByteVec out(n, std::byte{0xAA});
    ok(backend_->read(offset, out));
    return out;
  }

  // Declared before backend_, so it is destroyed after it and the backend is gone before its
  // directory is removed.
  TempPath dir_;
  std::unique_ptr<StorageBackend> backend_;
};

TEST_P(StorageBackendBehaviour, NewBackendIsEmptyAndGrowsWithZeros) {
  EXPECT_EQ(backend_->len(), 0u);
  ASSERT_TRUE(backend_->set_len(8192).has_value());
  EXPECT_EQ(backend_->len(), 8192u);
  EXPECT_EQ(read(0, 8192), filled(8192, 0));
}

TEST_P(StorageBackendBehaviour, WritesReadBackAndShrinkingDropsTheTail) {
  ASSERT_TRUE(backend_->set_len(4096).has_value());
  ASSERT_TRUE(backend_->write(100, filled(50, 7)).has_value());
  EXPECT_EQ(read(100, 50), filled(50, 7));
  EXPECT_EQ(read(99, 1), filled(1, 0));
  // A range that ends exactly at the length is inside.
  ASSERT_TRUE(backend_->write(4090, filled(6, 9)).has_value());
  EXPECT_EQ(read(4090, 6), filled(6, 9));

  // Cuts the write at 100 to 149 after 20 bytes. Growing again must show zeros from 120 on, not
  // the old bytes.
  ASSERT_TRUE(backend_->set_len(120).has_value());
  ASSERT_TRUE(backend_->set_len(4096).has_value());
  EXPECT_EQ(read(100, 20), filled(20, 7));
  EXPECT_EQ(read(120, 30), filled(30, 0));  // regrown part reads as zeros
  EXPECT_EQ(read(4090, 6), filled(6, 0));
}

// A write larger than one system call is split; every byte lands once, in
// order, at its offset.
TEST_P(StorageBackendBehaviour, LargeWriteAtAnOddOffsetReadsBackExactly) {
  constexpr std::size_t kLength = 200'003;
  constexpr std::uint64_t kOffset = 4'097;
  ByteVec data(kLength);
  // i * 131 alone repeats every 256 bytes, so a 64 KiB block landing in another block's place
  // would look right. The second term shifts the pattern every 65,536 bytes: byte 0 is 0 and byte
  // 65,536 is 1.
  for (std::size_t i = 0; i < kLength; ++i) data[i] = static_cast<std::byte>((i * 131 + i / 65'536) & 0xFF);
  ASSERT_TRUE(backend_->set_len(kOffset + kLength + 1).has_value());
  ASSERT_TRUE(backend_->write(kOffset, data).has_value());
  EXPECT_EQ(read(kOffset, kLength), data);
  EXPECT_EQ(read(kOffset - 1, 1), filled(1, 0));
  EXPECT_EQ(read(kOffset + kLength, 1), filled(1, 0));
}

// Pieces land back to back, however they fall across the system calls'
// size and piece-count limits, as one write of their concatenation would.
TEST_P(StorageBackendBehaviour, GatheredWriteLandsAsOneWriteOfItsPieces) {
  struct Case {
    const char* name;
    std::uint64_t offset;
    std::vector<std::size_t> sizes;
  };
  std::vector<std::size_t> pages(40, 4096);  // 160 KiB: several chunks of whole pages
  std::vector<std::size_t> tiny;  // more pieces than one call takes
  // Sizes cycle through 1 to 13, so 300 pieces hold only 2,094 bytes and their number, not their
  // size, forces the split.
  for (std::size_t i = 0; i < 300; ++i) tiny.push_back(1 + i % 13);
  const Case cases[] = {
      {"pages", 8192, pages},
      {"many tiny pieces at an odd offset", 4097, tiny},
      {"a piece larger than a chunk between small and empty ones", 3, {0, 5, 70'000, 0, 65'536, 1, 0}},
      {"one piece", 100, {300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ByteVec> pieces;
    ByteVec joined;
    for (const std::size_t size : c.sizes) {
      ByteVec piece(size);
      // joined has not yet grown by this piece, so joined.size() + i is the byte's place in the
      // whole. Adding the piece's index makes swapped pages differ: the first page starts with 0,
      // the second with 1.
      for (std::size_t i = 0; i < size; ++i) piece[i] = static_cast<std::byte>((joined.size() + i) * 7 + pieces.size());
      joined.insert(joined.end(), piece.begin(), piece.end());
      pieces.push_back(std::move(piece));
    }
    const std::vector<ByteSpan> spans(pieces.begin(), pieces.end());
    // Emptying first discards the last case's bytes, so the neighbours checked below read as
    // zeros.
    ASSERT_TRUE(backend_->set_len(0).has_value());
    ASSERT_TRUE(backend_->set_len(c.offset + joined.size() + 1).has_value());
    ASSERT_TRUE(backend_->write_gathered(c.offset, spans).has_value());
    EXPECT_EQ(read(c.offset, joined.size()), joined);
    EXPECT_EQ(read(c.offset - 1, 1), filled(1, 0));
    EXPECT_EQ(read(c.offset + joined.size(), 1), filled(1, 0));
  }
  if (!GetParam().write_past_end_grows) {
    // Past the end nothing is written, not even the pieces that would fit.
    const ByteVec a = filled(4, 1), b = filled(4, 2);
    const ByteSpan spans[] = {a, b};
    // The last case leaves 401 bytes, so at is 395: the first piece would fit and the second would
    // run two bytes over.
    const std::uint64_t at = backend_->len().value() - 6;
    const ByteVec before = read(at, 6);
    ASSERT_FALSE(backend_->write_gathered(at, spans).has_value());
    EXPECT_EQ(read(at, 6), before);
  }
}

TEST_P(StorageBackendBehaviour, ReadPastTheEndFails) {
  ASSERT_TRUE(backend_->set_len(100).has_value());
  ByteVec out(2);
  // Byte 99 exists and byte 100 does not, so a partly satisfied read must fail too.
  auto result = backend_->read(99, out);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), GetParam().read_past_end_kind);
  EXPECT_EQ(result.error().message(), GetParam().read_past_end_message);
  // Empty requests succeed anywhere at or inside the end.
  EXPECT_TRUE(backend_->read(100, {}).has_value());
  EXPECT_TRUE(backend_->write(100, {}).has_value());
}

TEST_P(StorageBackendBehaviour, WritePastTheEnd) {
  ASSERT_TRUE(backend_->set_len(10).has_value());
  auto result = backend_->write(8, filled(4, 1));
  if (GetParam().write_past_end_grows) {
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(backend_->len(), 12u);
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "Index out-of-range.");
    EXPECT_EQ(backend_->len(), 10u);
    EXPECT_EQ(read(8, 2), filled(2, 0));  // nothing was touched
  }
}

TEST_P(StorageBackendBehaviour, SyncAndCloseSucceed) {
  ASSERT_TRUE(backend_->set_len(4096).has_value());
  ASSERT_TRUE(backend_->write(0, filled(16, 3)).has_value());
  EXPECT_TRUE(backend_->sync_data().has_value());
  EXPECT_TRUE(backend_->close().has_value());
}

TEST_P(StorageBackendBehaviour, ConcurrentWritersOfDisjointRanges) {
  constexpr int kThreads = 8;
  constexpr std::size_t kChunk = 4096;
  ASSERT_TRUE(backend_->set_len(kThreads * kChunk).has_value());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it; the fixture is shared and outlives the
    // threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        ASSERT_TRUE(backend_->write(t * kChunk, filled(kChunk, t + round)).has_value());
        ByteVec back(kChunk);
        ASSERT_TRUE(backend_->read(t * kChunk, back).has_value());
        // A mismatch means that a write was lost or that another thread's write reached this
        // range.
        ASSERT_EQ(back, filled(kChunk, t + round));
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

// The name becomes part of the test name, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Backends, StorageBackendBehaviour, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InMemoryBackend, RangeWhoseEndOverflowsFailsWithoutTouchingMemory) {
  InMemoryBackend backend;
  ASSERT_TRUE(backend.set_len(16).has_value());
  ByteVec out(8);
  // The end wraps round: UINT64_MAX - 2 plus 8 is 5, which a plain check against the length of 16
  // would accept.
  EXPECT_FALSE(backend.read(UINT64_MAX - 2, out).has_value());
  EXPECT_FALSE(backend.write(UINT64_MAX - 2, out).has_value());
  EXPECT_EQ(fmt::format("{}", backend).rfind("InMemoryBackend", 0), 0u);
}

TEST(FileBackend, SecondOpenOfALockedFileIsRefusedUntilTheFirstCloses) {
  TempPath dir;
  auto first = open_file_backend(dir.file());
  ASSERT_TRUE(first->lock_supported());

  // Opening the file twice is allowed; the lock is taken when a backend is created from it.
  auto second_file = File::open(dir.file());
  ASSERT_TRUE(second_file.has_value());
  auto second = FileBackend::create(std::move(*second_file));
  ASSERT_FALSE(second.has_value());
  EXPECT_TRUE(second.error().is<DatabaseError::DatabaseAlreadyOpen>());
  EXPECT_EQ(second.error().message(), "Database already open. Cannot acquire lock.");

  ASSERT_TRUE(first->close().has_value());
  auto third = open_file_backend(dir.file());
  EXPECT_TRUE(third->lock_supported());
}

TEST(FileBackend, DestroyingTheBackendReleasesTheLockAndKeepsTheData) {
  TempPath dir;
  {
    // No close() here: leaving the block destroys the backend, and that alone must release the
    // lock.
    auto backend = open_file_backend(dir.file());
    ASSERT_TRUE(backend->set_len(64).has_value());
    ASSERT_TRUE(backend->write(10, filled(4, 0x5A)).has_value());
    ASSERT_TRUE(backend->sync_data().has_value());
  }
  auto reopened = open_file_backend(dir.file());
  EXPECT_EQ(reopened->len(), 64u);
  ByteVec out(4);
  ASSERT_TRUE(reopened->read(10, out).has_value());
  EXPECT_EQ(out, filled(4, 0x5A));
  EXPECT_EQ(reopened->debug_string().find("FileBackend { lock_supported: true, file: "), 0u);
}

TEST(FileBackend, LengthBeyondSignedRangeIsInvalidInput) {
  TempPath dir;
  auto backend = open_file_backend(dir.file());
  // 2^63 is one more than the largest signed 64-bit value, so it cannot be a signed file length.
  // The refusal leaves the file empty.
  auto result = backend->set_len(std::uint64_t{1} << 63);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), IoErrorKind::InvalidInput);
  EXPECT_EQ(backend->len(), 0u);
}

TEST(FileBackend, OpenReportsOsErrors) {
  TempPath dir;
  // Opening creates a missing file but not its missing parent directory, hence ENOENT.
  auto file = File::open(dir.file("missing") / "db");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().raw_os_error(), ENOENT);
}

}  // namespace
}  // namespace tarn
