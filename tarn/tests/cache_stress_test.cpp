// Readers and one writer on one page cache with a small budget, so that
// evictions, write-backs and flushes run while other threads hit the same
// shards and counters. Meant to run under ThreadSanitizer too.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "lumora_base/testing/expected.h"
#include "support/fault_backend.h"
#include "tarn/detail/page_store/cached_file.h"

namespace tarn {
namespace {

// Correctness is judged by page contents: each page is filled with one repeated byte, so a torn or
// misplaced page shows as a mixed or wrong value. Reader threads verify the fixed range while the
// main thread changes its own range and keeps the expected byte of each page in version. After a
// last flush it raises writer_done, joins the readers, and checks the byte counters and the stored
// pages.
constexpr std::uint64_t kPage = 4096;
constexpr std::uint64_t kReadOnlyPages = 150;  // pages [0, 150): never written
constexpr std::uint64_t kWrittenPages = 100;   // pages [150, 250): the writer's
// Room for 48 of the image's 250 pages, so the cache can't hold them all.
constexpr std::uint64_t kBudget = 48 * kPage;
constexpr int kReaders = 4;

bool uniform(std::span<const std::byte> bytes, std::byte value) {
  return std::all_of(bytes.begin(), bytes.end(), [&](std::byte b) { return b == value; });
}

TEST(CacheStressTest, ReadersAndOneWriterShareTheCache) {
  ByteVec image((kReadOnlyPages + kWrittenPages) * kPage);
  for (std::uint64_t p = 0; p < kReadOnlyPages + kWrittenPages; ++p) {
    // With 250 pages, p % 251 gives each its own byte, 0 to 249, so another page's bytes would
    // fail the check.
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(p * kPage), kPage, static_cast<std::byte>(p % 251));
  }
  PagedCachedFile cache(testing::in_memory_backend_with(image), kPage, kBudget);

  std::atomic<bool> writer_done{false};
  std::atomic<int> reader_failures{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      std::mt19937 rng(100 + r);
      int rounds = 0;
      // Both conditions must end the loop, so a reader that starts late still does 2000 rounds.
      while (!writer_done.load(std::memory_order_acquire) || rounds < 2000) {
        ++rounds;
        const std::uint64_t p = std::uniform_int_distribution<std::uint64_t>(0, kReadOnlyPages - 1)(rng);
        const ReadHint hint = (rng() & 1) ? ReadHint::Committed : ReadHint::Default;
        auto page = cache.read(p * kPage, kPage, hint);
        if (!page || page->size() != kPage || !uniform(page->bytes(), static_cast<std::byte>(p % 251))) {
          reader_failures.fetch_add(1);
        }
      }
    });
  }

  // The writer: rewrites its pages, flushes now and then, and sometimes
  // leaves its writes in the buffer as a non-durable commit would.
  std::vector<std::uint8_t> version(kWrittenPages);
  // Matches the image: the writer's page 0 is file page 150 and starts at byte 150.
  for (std::uint64_t i = 0; i < kWrittenPages; ++i) version[i] = static_cast<std::uint8_t>((kReadOnlyPages + i) % 251);
  std::mt19937 rng(7);
  for (int step = 0; step < 20000; ++step) {
    const std::uint64_t i = std::uniform_int_distribution<std::uint64_t>(0, kWrittenPages - 1)(rng);
    const std::uint64_t offset = (kReadOnlyPages + i) * kPage;
    const int op = std::uniform_int_distribution<int>(0, 99)(rng);
    if (op < 70) {
      auto page = cache.write(offset, kPage, /*overwrite=*/(rng() & 1) != 0);
      ASSERT_OK(page);
      ASSERT_TRUE(page->buffer().is_unique());
      // Wraps from 255 to 0. The page handle ends with this branch, as a later flush throws while
      // a page is lent out.
      version[i] = static_cast<std::uint8_t>(version[i] + 1);
      auto bytes = page->buffer().mutable_bytes_unchecked();
      std::fill(bytes.begin(), bytes.end(), static_cast<std::byte>(version[i]));
    } else if (op < 85) {
      // Default also sees buffered writes; a Committed read could return older bytes.
      auto page = cache.read(offset, kPage, ReadHint::Default);
      ASSERT_OK(page);
      ASSERT_TRUE(uniform(page->bytes(), static_cast<std::byte>(version[i]))) << "page " << i;
    } else if (op < 90) {
      // version[i] stays unchanged, because dropping a cached copy must not lose a buffered write.
      cache.invalidate_cache(offset, kPage);
    } else if (op < 95) {
      cache.mark_non_durable_commit();
    } else {
      ASSERT_TRUE(cache.flush());
    }
  }
  ASSERT_TRUE(cache.flush());
  writer_done.store(true, std::memory_order_release);
  for (std::thread& reader : readers) reader.join();

  EXPECT_EQ(reader_failures.load(), 0);
  EXPECT_EQ(cache.write_buffer_bytes(), 0u);
  cache.invalidate_cache_all();
  EXPECT_EQ(cache.read_cache_bytes(), 0u) << "the byte accounting adds up";
  for (std::uint64_t i = 0; i < kWrittenPages; ++i) {
    // Both caches are empty by now, so these bytes come from the backend.
    auto page = cache.read((kReadOnlyPages + i) * kPage, kPage, ReadHint::Committed);
    ASSERT_TRUE(page);
    EXPECT_TRUE(uniform(page->bytes(), static_cast<std::byte>(version[i]))) << "page " << i << " on disk";
  }
}

}  // namespace
}  // namespace tarn
