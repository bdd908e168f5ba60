#include "tarn/detail/page_store/cached_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>

#include "support/fault_backend.h"
#include "tarn/builder.h"
#include "tarn/detail/page_store/lru_cache.h"
#include "tarn/detail/page_store/page.h"
#include "tarn/detail/page_store/page_tracker.h"

namespace tarn {
namespace {

using testing::BackendOp;

constexpr std::uint64_t kPage = 4096;

// A cache over an in-memory image of `pages` pages, page i filled with byte i.
struct CacheFixture {
  explicit CacheFixture(std::uint64_t pages = 16, std::uint64_t cache_size = 1u << 20) {
    ByteVec image(pages * kPage);
    for (std::uint64_t p = 0; p < pages; ++p) {
      std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(p * kPage), kPage, static_cast<std::byte>(p));
    }
    auto probed = testing::probe_backend(testing::in_memory_backend_with(image));
    probe = probed.probe;
    cache = std::make_unique<PagedCachedFile>(std::move(probed.backend), kPage, cache_size);
  }

  std::uint64_t calls(BackendOp op) const { return probe->calls()[op]; }

  std::shared_ptr<testing::BackendProbe> probe;
  std::unique_ptr<PagedCachedFile> cache;
};

std::byte first_byte(const SharedBuffer& buffer) { return buffer.bytes()[0]; }

void fill(WritablePage& page, std::byte value) {
  ASSERT_TRUE(page.buffer().is_unique());
  auto bytes = page.buffer().mutable_bytes_unchecked();
  std::fill(bytes.begin(), bytes.end(), value);
}

TEST(PagedCachedFileTest, HitReturnsTheSameBufferWithOneBackendRead) {
  CacheFixture f;
  auto first = f.cache->read(3 * kPage, kPage, ReadHint::Default);
  auto second = f.cache->read(3 * kPage, kPage, ReadHint::Default);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->same_buffer(*second));
  EXPECT_EQ(first_byte(*first), std::byte{3});
  EXPECT_EQ(f.calls(BackendOp::Read), 1u);

  f.cache->invalidate_cache(3 * kPage, kPage);
  ASSERT_TRUE(f.cache->read(3 * kPage, kPage, ReadHint::Default));
  EXPECT_EQ(f.calls(BackendOp::Read), 2u) << "an invalidated page is read again";
}

TEST(PagedCachedFileTest, BufferedPageServesDefaultReadsOnly) {
  CacheFixture f;
  {
    auto page = f.cache->write(2 * kPage, kPage, /*overwrite=*/true);
    ASSERT_TRUE(page);
    fill(*page, std::byte{0xAB});
  }
  auto buffered = f.cache->read(2 * kPage, kPage, ReadHint::Default);
  ASSERT_TRUE(buffered);
  EXPECT_EQ(first_byte(*buffered), std::byte{0xAB});
  EXPECT_EQ(f.cache->read_cache_bytes(), 0u) << "a write-buffer hit is not copied into the read cache";

  auto committed = f.cache->read(2 * kPage, kPage, ReadHint::Committed);
  ASSERT_TRUE(committed);
  EXPECT_EQ(first_byte(*committed), std::byte{2}) << "committed reads skip the write buffer";
}

TEST(PagedCachedFileTest, CommittedReadLooksIntoTheWriteBufferAfterANonDurableCommit) {
  CacheFixture f;
  {
    auto page = f.cache->write(2 * kPage, kPage, /*overwrite=*/true);
    ASSERT_TRUE(page);
    fill(*page, std::byte{0xCD});
  }
  f.cache->mark_non_durable_commit();
  ASSERT_TRUE(f.cache->non_durable_pages_buffered());
  const auto reads = f.calls(BackendOp::Read);
  auto committed = f.cache->read(2 * kPage, kPage, ReadHint::Committed);
  ASSERT_TRUE(committed);
  EXPECT_EQ(first_byte(*committed), std::byte{0xCD});
  EXPECT_EQ(f.calls(BackendOp::Read), reads);
  EXPECT_EQ(f.cache->read_cache_bytes(), kPage) << "the page is cached and stays buffered";
  EXPECT_EQ(f.cache->write_buffer_bytes(), kPage);
}

TEST(PagedCachedFileTest, FlushWritesSyncsAndMovesPagesToTheReadCache) {
  CacheFixture f;
  for (std::uint64_t p : {1u, 5u, 7u}) {
    auto page = f.cache->write(p * kPage, kPage, /*overwrite=*/true);
    ASSERT_TRUE(page);
    fill(*page, static_cast<std::byte>(0x40 + p));
  }
  f.cache->mark_non_durable_commit();
  ASSERT_TRUE(f.cache->flush());
  EXPECT_EQ(f.cache->write_buffer_bytes(), 0u);
  EXPECT_FALSE(f.cache->non_durable_pages_buffered());
  EXPECT_EQ(f.calls(BackendOp::Write), 3u);
  EXPECT_EQ(f.calls(BackendOp::SyncData), 1u);
  EXPECT_EQ(f.cache->read_cache_bytes(), 3 * kPage);

  auto hit = f.cache->read(5 * kPage, kPage, ReadHint::Committed);
  ASSERT_TRUE(hit);
  EXPECT_EQ(first_byte(*hit), std::byte{0x45});
  EXPECT_EQ(f.calls(BackendOp::Read), 0u) << "flushed pages are read-cache hits";
}

// Committed reads answer from the read cache without a lock; every way a
// cached page leaves or changes must show in the next committed read, and a
// handle taken before stays valid with the bytes it had.
TEST(PagedCachedFileTest, CommittedHitsFollowEveryChangeOfTheCache) {
  struct Case {
    const char* name;
    std::function<void(PagedCachedFile&)> change;
    std::optional<std::byte> expected;  // none: the read fails
    std::uint64_t backend_reads;        // in all, the first read included
  };
  const auto rewrite = [](PagedCachedFile& c, bool flush) {
    {
      auto page = c.write(3 * kPage, kPage, /*overwrite=*/true);
      ASSERT_TRUE(page);
      fill(*page, std::byte{0x99});
    }
    if (flush) {
      ASSERT_TRUE(c.flush());
    }
  };
  const Case cases[] = {
      {"unchanged", [](PagedCachedFile&) {}, std::byte{3}, 1},
      {"rewritten and flushed", [&](PagedCachedFile& c) { rewrite(c, true); }, std::byte{0x99}, 1},
      {"rewritten, still buffered", [&](PagedCachedFile& c) { rewrite(c, false); }, std::byte{3}, 2},
      {"invalidated", [](PagedCachedFile& c) { c.invalidate_cache(3 * kPage, kPage); }, std::byte{3}, 2},
      {"all invalidated", [](PagedCachedFile& c) { c.invalidate_cache_all(); }, std::byte{3}, 2},
      {"cut off by a shrink", [](PagedCachedFile& c) { ASSERT_TRUE(c.resize(3 * kPage)); }, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    CacheFixture f;
    auto held = f.cache->read(3 * kPage, kPage, ReadHint::Committed);
    ASSERT_TRUE(held) << c.name;
    ASSERT_TRUE(f.cache->read(3 * kPage, kPage, ReadHint::Committed)) << c.name;
    c.change(*f.cache);
    auto again = f.cache->read(3 * kPage, kPage, ReadHint::Committed);
    if (c.expected) {
      ASSERT_TRUE(again) << c.name;
      EXPECT_EQ(first_byte(*again), *c.expected) << c.name;
    } else {
      EXPECT_FALSE(again) << c.name;
    }
    EXPECT_EQ(f.calls(BackendOp::Read), c.backend_reads) << c.name;
    EXPECT_TRUE(std::all_of(held->bytes().begin(), held->bytes().end(), [](std::byte b) { return b == std::byte{3}; }))
        << c.name << ": a handle keeps its bytes";
  }
}

// A page that committed reads keep using survives an eviction pass that
// takes a page nobody used since it was cached. (Eviction works per shard, so
// the three pages share one.)
TEST(PagedCachedFileTest, CommittedHitsCountAsUseForEviction) {
  const std::uint64_t shards = PagedCachedFile::kShardCount;
  const std::uint64_t used = 1 * kPage, unused = (1 + shards) * kPage, newcomer = (1 + 2 * shards) * kPage;
  CacheFixture f(2 * shards + 2, 2 * kPage);
  ASSERT_TRUE(f.cache->read(used, kPage, ReadHint::Committed));
  ASSERT_TRUE(f.cache->read(unused, kPage, ReadHint::Committed));
  ASSERT_TRUE(f.cache->read(used, kPage, ReadHint::Committed));      // a hit
  ASSERT_TRUE(f.cache->read(newcomer, kPage, ReadHint::Committed));  // evicts one
  const std::uint64_t reads = f.calls(BackendOp::Read);
  ASSERT_TRUE(f.cache->read(used, kPage, ReadHint::Committed));
  EXPECT_EQ(f.calls(BackendOp::Read), reads) << "the page in use stayed cached";
  ASSERT_TRUE(f.cache->read(unused, kPage, ReadHint::Committed));
  EXPECT_EQ(f.calls(BackendOp::Read), reads + 1) << "the unused one went";
}

// A walk that reads each page once keeps only each shard's share of such
// pages (two pages at this budget), while a page read a second time stays
// like any page in use; the walk's latest pages are still there.
TEST(PagedCachedFileTest, PagesReadOnceLeaveFirstAndPagesReadAgainStay) {
  const std::uint64_t shards = PagedCachedFile::kShardCount;
  const std::uint64_t walked = 6 * shards;
  for (const ReadHint hint : {ReadHint::Committed, ReadHint::Default}) {
    const auto name = hint == ReadHint::Committed ? "committed" : "default";
    CacheFixture f(walked + 1, std::uint64_t{8} << 20);
    ASSERT_TRUE(f.cache->read(0, kPage, hint));
    ASSERT_TRUE(f.cache->read(0, kPage, hint));  // read again: a page in use
    for (std::uint64_t p = 1; p <= walked; ++p) ASSERT_TRUE(f.cache->read(p * kPage, kPage, hint));
    EXPECT_EQ(f.cache->read_cache_bytes(), (2 * shards + 1) * kPage) << name;

    std::uint64_t reads = f.calls(BackendOp::Read);
    ASSERT_TRUE(f.cache->read(0, kPage, hint));
    ASSERT_TRUE(f.cache->read(walked * kPage, kPage, hint));
    EXPECT_EQ(f.calls(BackendOp::Read), reads) << name << ": the page in use and the walk's last page stayed";
    auto again = f.cache->read(1 * kPage, kPage, hint);
    ASSERT_TRUE(again);
    EXPECT_EQ(first_byte(*again), std::byte{1});
    EXPECT_EQ(f.calls(BackendOp::Read), reads + 1) << name << ": the walk's first page left";
  }
}

// What a one-pass walk leaves cached stays a small part of a large budget
// (1/1024 of it, two pages a shard at least), whatever the budget; the walk's
// last page is still a hit.
TEST(PagedCachedFileTest, AOnePassWalkLeavesASmallPartOfTheBudget) {
  const std::uint64_t shards = PagedCachedFile::kShardCount;
  const std::uint64_t walked = 24 * shards;
  const struct {
    std::uint64_t budget;
    std::uint64_t most_left;
  } cases[] = {
      {std::uint64_t{64} << 20, 2 * shards * kPage},
      {DEFAULT_CACHE_SIZE, 2 * shards * kPage},
      {std::uint64_t{2} << 30, std::uint64_t{2} << 20},
      {std::uint64_t{4} << 30, std::uint64_t{4} << 20},
  };
  for (const auto& c : cases) {
    CacheFixture f(walked, c.budget);
    for (std::uint64_t p = 0; p < walked; ++p) ASSERT_TRUE(f.cache->read(p * kPage, kPage, ReadHint::Committed));
    EXPECT_LE(f.cache->read_cache_bytes(), c.most_left) << "budget " << c.budget;
    EXPECT_GE(f.cache->read_cache_bytes(), c.most_left - shards * kPage) << "budget " << c.budget;
    const std::uint64_t reads = f.calls(BackendOp::Read);
    ASSERT_TRUE(f.cache->read((walked - 1) * kPage, kPage, ReadHint::Committed));
    EXPECT_EQ(f.calls(BackendOp::Read), reads) << "budget " << c.budget;
  }
}

// A walk done again reads from the file only the pages the first one let go,
// and keeps them, so a third reads none; the budget holds them all here.
TEST(PagedCachedFileTest, AWalkDoneTwiceKeepsItsPages) {
  const std::uint64_t shards = PagedCachedFile::kShardCount;
  const std::uint64_t walked = 6 * shards;
  CacheFixture f(walked, std::uint64_t{8} << 20);
  const auto walk = [&] {
    const std::uint64_t before = f.calls(BackendOp::Read);
    for (std::uint64_t p = 0; p < walked; ++p) EXPECT_TRUE(f.cache->read(p * kPage, kPage, ReadHint::Committed));
    return f.calls(BackendOp::Read) - before;
  };
  EXPECT_EQ(walk(), walked);
  EXPECT_EQ(walk(), walked - 2 * shards) << "the first walk left two pages a shard";
  EXPECT_EQ(walk(), 0u);
  EXPECT_EQ(f.cache->read_cache_bytes(), walked * kPage);
}

// Fails every page whose first byte is `bad`.
class FirstByteCheck final : public BackendPageCheck {
 public:
  explicit FirstByteCheck(std::byte bad) : bad_(bad) {}
  std::expected<void, StorageError> check(ByteSpan bytes) const override {
    if (bytes[0] == bad_) return std::unexpected(StorageError::corrupted("bad page"));
    return {};
  }

 private:
  std::byte bad_;
};

// A read once finds a page where a committed read would, is checked the
// same way, and leaves the read cache and its count as they were.
TEST(PagedCachedFileTest, ReadsOnceAreCheckedButNotCached) {
  struct Case {
    const char* name;
    std::function<void(PagedCachedFile&)> before;
    std::uint64_t page;
    std::optional<std::byte> expected;  // none: the check fails
    std::uint64_t cached_after;         // read-cache bytes after the read once
    std::uint64_t backend_reads;        // by the read once
  };
  const FirstByteCheck check(std::byte{5});
  const auto cache_it = [](std::uint64_t page) {
    return [page](PagedCachedFile& c) { ASSERT_TRUE(c.read(page * kPage, kPage, ReadHint::Committed)); };
  };
  const Case cases[] = {
      {"a miss", [](PagedCachedFile&) {}, 3, std::byte{3}, 0, 1},
      {"a miss failing its check", [](PagedCachedFile&) {}, 5, std::nullopt, 0, 1},
      {"a hit", cache_it(3), 3, std::byte{3}, kPage, 0},
      {"a miss beside a cached page", cache_it(4), 3, std::byte{3}, kPage, 1},
      {"left in the write buffer by a non-durable commit",
       [](PagedCachedFile& c) {
         {
           auto page = c.write(3 * kPage, kPage, /*overwrite=*/true);
           ASSERT_TRUE(page);
           fill(*page, std::byte{0x77});
         }
         c.mark_non_durable_commit();
       },
       3, std::byte{0x77}, 0, 0},
  };
  for (const Case& c : cases) {
    CacheFixture f;
    c.before(*f.cache);
    const std::uint64_t reads = f.calls(BackendOp::Read);
    auto once = f.cache->read(c.page * kPage, kPage, ReadHint::CommittedOnce, &check);
    if (c.expected) {
      ASSERT_TRUE(once) << c.name;
      EXPECT_EQ(first_byte(*once), *c.expected) << c.name;
    } else {
      ASSERT_FALSE(once) << c.name;
      EXPECT_EQ(once.error().message(), "DB corrupted: bad page") << c.name;
    }
    EXPECT_EQ(f.cache->read_cache_bytes(), c.cached_after) << c.name;
    EXPECT_EQ(f.calls(BackendOp::Read), reads + c.backend_reads) << c.name;
  }

  // A later ordinary read of a page read once reads and caches it.
  CacheFixture f;
  ASSERT_TRUE(f.cache->read(3 * kPage, kPage, ReadHint::CommittedOnce));
  auto later = f.cache->read(3 * kPage, kPage, ReadHint::Committed);
  ASSERT_TRUE(later);
  EXPECT_EQ(first_byte(*later), std::byte{3});
  EXPECT_EQ(f.calls(BackendOp::Read), 2u);
  EXPECT_EQ(f.cache->read_cache_bytes(), kPage);
  ASSERT_TRUE(f.cache->read(3 * kPage, kPage, ReadHint::CommittedOnce));
  EXPECT_EQ(f.calls(BackendOp::Read), 2u) << "then served from the cache";
}

TEST(PagedCachedFileTest, WriteSourcesItsBufferByCase) {
  CacheFixture f;
  {
    auto zeroed = f.cache->write(4 * kPage, kPage, /*overwrite=*/true);
    ASSERT_TRUE(zeroed);
    EXPECT_EQ(zeroed->bytes()[0], std::byte{0});
  }
  EXPECT_EQ(f.calls(BackendOp::Read), 0u) << "overwrite reads nothing";
  {
    auto stored = f.cache->write(6 * kPage, kPage, /*overwrite=*/false);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->bytes()[0], std::byte{6});
  }
  EXPECT_EQ(f.calls(BackendOp::Read), 1u);

  // How page 9 came into the read cache; its bytes there, and the backend reads that took.
  struct Source {
    const char* name;
    std::function<void(PagedCachedFile&)> cache_it;
    std::byte cached;
    std::uint64_t reads;
  };
  const Source sources[] = {
      {"default read", [](PagedCachedFile& c) { ASSERT_TRUE(c.read(9 * kPage, kPage, ReadHint::Default)); },
       std::byte{9}, 1},
      {"committed read", [](PagedCachedFile& c) { ASSERT_TRUE(c.read(9 * kPage, kPage, ReadHint::Committed)); },
       std::byte{9}, 1},
      {"flushed write",
       [](PagedCachedFile& c) {
         {
           auto page = c.write(9 * kPage, kPage, /*overwrite=*/true);
           ASSERT_TRUE(page);
           fill(*page, std::byte{0x5a});
         }
         ASSERT_TRUE(c.flush());
       },
       std::byte{0x5a}, 0},
  };
  for (const Source& source : sources) {
    for (bool overwrite : {true, false}) {
      SCOPED_TRACE(source.name);
      CacheFixture g;
      source.cache_it(*g.cache);
      ASSERT_EQ(g.cache->read_cache_bytes(), kPage);
      {
        auto page = g.cache->write(9 * kPage, kPage, overwrite);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->bytes()[0], source.cached) << "the cached copy, overwrite=" << overwrite;
        EXPECT_EQ(g.cache->read_cache_bytes(), 0u) << "the page leaves the read cache";
        fill(*page, std::byte{0x33});
      }
      ASSERT_TRUE(g.cache->flush());
      auto committed = g.cache->read(9 * kPage, kPage, ReadHint::Committed);
      ASSERT_TRUE(committed);
      EXPECT_EQ(first_byte(*committed), std::byte{0x33}) << "no stale copy left behind";
      EXPECT_EQ(g.calls(BackendOp::Read), source.reads);
    }
  }
}

TEST(PagedCachedFileTest, WriteBufferStaysWithinHalfTheBudget) {
  const std::uint64_t budget = 8 * kPage;
  CacheFixture f(64, budget);
  for (std::uint64_t p = 0; p < 32; ++p) {
    auto page = f.cache->write(p * kPage, kPage, /*overwrite=*/true);
    ASSERT_TRUE(page);
    fill(*page, std::byte{0x77});
  }
  EXPECT_LE(f.cache->write_buffer_bytes(), budget / 2);
  EXPECT_GE(f.calls(BackendOp::Write), 28u) << "pages beyond half the budget were written back";
  ASSERT_TRUE(f.cache->flush());
  for (std::uint64_t p = 0; p < 32; ++p) {
    auto page = f.cache->read(p * kPage, kPage, ReadHint::Committed);
    ASSERT_TRUE(page);
    ASSERT_EQ(first_byte(*page), std::byte{0x77}) << "page " << p;
  }
  EXPECT_LE(f.cache->read_cache_bytes(), budget);
}

TEST(PagedCachedFileTest, CancelledWriteNeverReachesTheBackend) {
  CacheFixture f;
  {
    auto page = f.cache->write(3 * kPage, kPage, /*overwrite=*/true);
    ASSERT_TRUE(page);
    fill(*page, std::byte{0xEE});
  }
  f.cache->cancel_pending_write(3 * kPage);
  EXPECT_EQ(f.cache->write_buffer_bytes(), 0u);
  ASSERT_TRUE(f.cache->flush());
  EXPECT_EQ(f.calls(BackendOp::Write), 0u);
}

// Freed pages leave the cache wherever they rest, one at a time or as a
// batch: pages past the shard count share shards, so a batch meets several
// pages per shard in each place.
TEST(PagedCachedFileTest, DiscardedPagesLeaveEveryPlaceTheyRest) {
  enum Place { Flushed, Parked, WritersOwn, ReadIn };
  const auto place_of = [](std::uint64_t p) { return static_cast<Place>(p % 4); };
  const auto discarded = [](std::uint64_t p) { return p % 3 == 0; };
  // What a read finds after the discard, and the file after the next flush.
  const auto expected = [&](std::uint64_t p) {
    if (place_of(p) == Flushed) return std::byte{0xA0};
    if (discarded(p) || place_of(p) == ReadIn) return static_cast<std::byte>(p);
    return place_of(p) == Parked ? std::byte{0xB0} : std::byte{0xC0};
  };
  constexpr std::uint64_t kPages = 400;
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "batch" : "one at a time");
    CacheFixture f(kPages, 8u << 20);
    const auto write_page = [&](std::uint64_t p, std::byte value) {
      auto page = f.cache->write(p * kPage, kPage, /*overwrite=*/true);
      ASSERT_TRUE(page);
      fill(*page, value);
    };
    for (std::uint64_t p = 1; p < kPages; ++p) {
      if (place_of(p) == Flushed) write_page(p, std::byte{0xA0});
    }
    ASSERT_TRUE(f.cache->flush());
    for (std::uint64_t p = 1; p < kPages; ++p) {
      if (place_of(p) == ReadIn) {
        ASSERT_TRUE(f.cache->read(p * kPage, kPage, ReadHint::Default));
      }
      if (place_of(p) == Parked) write_page(p, std::byte{0xB0});
    }
    f.cache->mark_non_durable_commit();
    for (std::uint64_t p = 1; p < kPages; ++p) {
      if (place_of(p) == WritersOwn) write_page(p, std::byte{0xC0});
    }

    std::vector<std::pair<std::uint64_t, std::size_t>> freed;
    for (std::uint64_t p = 1; p < kPages; ++p) {
      if (discarded(p)) freed.emplace_back(p * kPage, kPage);
    }
    if (batch) {
      f.cache->discard(freed);
    } else {
      for (const auto& [offset, len] : freed) {
        f.cache->invalidate_cache(offset, len);
        f.cache->cancel_pending_write(offset);
      }
    }

    // Before the flush: each place answers for the pages kept, the file for the others.
    std::uint64_t buffered = 0;
    for (std::uint64_t p = 1; p < kPages; ++p) {
      const Place place = place_of(p);
      if (!discarded(p) && (place == Parked || place == WritersOwn)) buffered += kPage;
      const std::uint64_t reads = f.calls(BackendOp::Read);
      auto page = f.cache->read(p * kPage, kPage, ReadHint::Default);
      ASSERT_TRUE(page);
      EXPECT_EQ(first_byte(*page), expected(p)) << "page " << p;
      EXPECT_EQ(f.calls(BackendOp::Read) - reads, discarded(p) ? 1u : 0u) << "page " << p;
    }
    EXPECT_EQ(f.cache->write_buffer_bytes(), buffered);

    // The flush writes the kept pages only.
    ASSERT_TRUE(f.cache->flush());
    for (std::uint64_t p = 1; p < kPages; ++p) {
      auto stored = f.cache->read_direct(p * kPage, kPage);
      ASSERT_TRUE(stored);
      EXPECT_EQ((*stored)[0], expected(p)) << "page " << p;
    }
  }
}

// A writer that rewrites and drops the same pages over and over, far past
// the point where its table forgets the pages that left, against a model of
// the file and of the pages waiting: every page waiting reaches the file at
// the next flush, and no dropped one does.
TEST(PagedCachedFileTest, RewrittenAndDroppedPagesMatchAModelAcrossFlushes) {
  constexpr std::uint64_t kPages = 700;
  CacheFixture f(kPages, 64u << 20);
  std::map<std::uint64_t, std::byte> file;
  for (std::uint64_t p = 0; p < kPages; ++p) file[p] = static_cast<std::byte>(p);
  std::map<std::uint64_t, std::byte> waiting;
  std::mt19937_64 rng(11);
  const auto check_file = [&] {
    for (std::uint64_t p = 0; p < kPages; ++p) {
      auto stored = f.cache->read_direct(p * kPage, kPage);
      ASSERT_TRUE(stored);
      ASSERT_EQ((*stored)[0], file[p]) << "page " << p;
      ASSERT_EQ((*stored)[kPage - 1], file[p]) << "page " << p;
    }
  };
  for (int step = 0; step < 40000; ++step) {
    // Most pages come and go within a small set, so that the same ones
    // enter the table many times between two flushes.
    const std::uint64_t p = rng() % 4 == 0 ? rng() % kPages : rng() % 64;
    const auto roll = rng() % 8000;
    if (roll < 4400) {
      const auto value = static_cast<std::byte>(rng());
      auto page = f.cache->write(p * kPage, kPage, /*overwrite=*/true);
      ASSERT_TRUE(page);
      fill(*page, value);
      waiting[p] = value;
    } else if (roll < 7998) {
      f.cache->cancel_pending_write(p * kPage);
      waiting.erase(p);
    } else if (roll < 7999) {
      f.cache->mark_non_durable_commit();
    } else {
      ASSERT_TRUE(f.cache->flush());
      for (const auto& [page, value] : waiting) file[page] = value;
      waiting.clear();
      check_file();
    }
    ASSERT_EQ(f.cache->write_buffer_bytes(), waiting.size() * kPage) << "step " << step;
  }
  ASSERT_TRUE(f.cache->flush());
  for (const auto& [page, value] : waiting) file[page] = value;
  check_file();
}

TEST(PagedCachedFileTest, ShrinkDropsCachedPagesPastTheEndOnly) {
  CacheFixture f;
  ASSERT_TRUE(f.cache->read(2 * kPage, kPage, ReadHint::Default));
  ASSERT_TRUE(f.cache->read(12 * kPage, kPage, ReadHint::Default));
  { ASSERT_TRUE(f.cache->write(14 * kPage, kPage, /*overwrite=*/true)); }
  ASSERT_TRUE(f.cache->resize(10 * kPage));
  EXPECT_EQ(f.cache->read_cache_bytes(), kPage);
  EXPECT_EQ(f.cache->write_buffer_bytes(), kPage) << "the write buffer is not touched";
  EXPECT_EQ(f.cache->backend_len(), 10 * kPage);
}

// After each way of failing, every backend-reaching call is refused with
// PreviousIo; after close, with DatabaseClosed.
TEST(PagedCachedFileTest, AFailedStoreStaysFailed) {
  struct Case {
    const char* name;
    BackendOp op;
    std::function<std::expected<void, StorageError>(PagedCachedFile&)> trigger;
  };
  const Case cases[] = {
      {"read", BackendOp::Read,
       [](PagedCachedFile& c) -> std::expected<void, StorageError> {
         auto r = c.read(kPage, kPage, ReadHint::Default);
         if (!r) return std::unexpected(r.error());
         return {};
       }},
      {"flush write", BackendOp::Write,
       [](PagedCachedFile& c) -> std::expected<void, StorageError> {
         { (void)c.write(kPage, kPage, true); }
         return c.flush();
       }},
      {"sync", BackendOp::SyncData, [](PagedCachedFile& c) { return c.sync_backend(); }},
      {"set_len", BackendOp::SetLen, [](PagedCachedFile& c) { return c.resize(20 * kPage); }},
  };
  const std::string previous = "Previous I/O error occurred. Please close and re-open the database.";
  for (const Case& c : cases) {
    CacheFixture f;
    f.probe->fail_nth(c.op, 1);
    auto failed = c.trigger(*f.cache);
    ASSERT_FALSE(failed) << c.name;
    EXPECT_EQ(failed.error().message(), "I/O error: injected fault") << c.name;
    EXPECT_EQ(f.cache->read(8 * kPage, kPage, ReadHint::Default).error().message(), previous) << c.name;
    EXPECT_EQ(f.cache->flush().error().message(), previous) << c.name;
    EXPECT_EQ(f.cache->backend_len().error().message(), previous) << c.name;
    EXPECT_EQ(f.cache->write(11 * kPage, kPage, false).error().message(), previous) << c.name;
    ASSERT_TRUE(f.cache->close());
    EXPECT_EQ(f.cache->sync_backend().error().message(), "Database has been closed") << c.name;
  }
}

TEST(PagedCachedFileTest, FailedWriteKeepsItsAccountingStraight) {
  CacheFixture f;
  f.probe->fail_nth(BackendOp::Read, 1);
  EXPECT_FALSE(f.cache->write(5 * kPage, kPage, /*overwrite=*/false));
  EXPECT_EQ(f.cache->write_buffer_bytes(), 0u);
}

// Whether a page waits in the writer's table or, parked by a non-durable
// commit, in a shard: a failing write moves the pages written before it to
// the read cache and keeps the rest buffered with their bytes.
TEST(PagedCachedFileTest, FailedFlushKeepsEveryUnwrittenPageWhereverItWaited) {
  // Pages 1, 3, 5, 7 and 9 go out as five writes, in file order; odd pages
  // 3 and 7 are parked, the others stay the writer's own.
  for (const std::uint64_t failing : {1, 2, 3, 5}) {
    SCOPED_TRACE(failing);
    CacheFixture f;
    const auto write_page = [&](std::uint64_t p) {
      auto page = f.cache->write(p * kPage, kPage, /*overwrite=*/true);
      ASSERT_TRUE(page);
      fill(*page, static_cast<std::byte>(0x80 + p));
    };
    write_page(3);
    write_page(7);
    f.cache->mark_non_durable_commit();
    for (const std::uint64_t p : {1, 5, 9}) write_page(p);
    f.probe->fail_nth(BackendOp::Write, failing);
    ASSERT_FALSE(f.cache->flush());
    const std::uint64_t written = failing - 1;
    EXPECT_EQ(f.cache->write_buffer_bytes(), (5 - written) * kPage);
    EXPECT_EQ(f.cache->read_cache_bytes(), written * kPage);
    for (std::uint64_t i = 0; i < 5; ++i) {
      const std::uint64_t p = 2 * i + 1;
      auto page = f.cache->read(p * kPage, kPage, ReadHint::Default);
      ASSERT_TRUE(page) << "page " << p;
      EXPECT_EQ(first_byte(*page), static_cast<std::byte>(0x80 + p)) << "page " << p;
    }
    EXPECT_EQ(f.calls(BackendOp::Read), 0u) << "every page is still held in memory";
  }
}

TEST(PagedCachedFileTest, FailedFlushKeepsTheFailingShardsPages) {
  CacheFixture f;
  { ASSERT_TRUE(f.cache->write(0, kPage, true)); }
  { ASSERT_TRUE(f.cache->write(2 * kPage, kPage, true)); }
  f.probe->fail_nth(BackendOp::Write, 2);
  ASSERT_FALSE(f.cache->flush());
  EXPECT_EQ(f.cache->write_buffer_bytes(), kPage) << "the page written first moved on, the failing one stayed";
  EXPECT_EQ(f.cache->read_cache_bytes(), kPage);
}

// Pages go out in file order, each run of adjacent pages as one write (up to
// the run limit), and land where they belong.
TEST(PagedCachedFileTest, FlushCoalescesAdjacentPagesIntoOneWrite) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> pages;  // written in this order
    std::uint64_t writes;
  };
  const std::uint64_t limit_pages = PagedCachedFile::kMaxFlushRun / kPage;
  std::vector<std::uint64_t> long_run;
  for (std::uint64_t p = limit_pages + 1; p-- > 0;) long_run.push_back(p);
  const Case cases[] = {
      {"scattered", {9, 1, 5}, 3},
      {"one run written backwards", {4, 3, 2, 1}, 1},
      {"two runs and a single page", {7, 1, 2, 12, 6, 8}, 3},
      {"a run past the limit splits", long_run, 2},
  };
  for (const Case& c : cases) {
    const std::uint64_t last = *std::max_element(c.pages.begin(), c.pages.end());
    CacheFixture f(last + 2, std::uint64_t{64} << 20);
    for (std::uint64_t p : c.pages) {
      auto page = f.cache->write(p * kPage, kPage, /*overwrite=*/true);
      ASSERT_TRUE(page);
      fill(*page, static_cast<std::byte>(0x80 + p % 64));
    }
    ASSERT_TRUE(f.cache->flush()) << c.name;
    EXPECT_EQ(f.calls(BackendOp::Write), c.writes) << c.name;
    EXPECT_EQ(f.cache->write_buffer_bytes(), 0u) << c.name;
    const ByteVec image = f.probe->snapshot();
    for (std::uint64_t p = 0; p <= last + 1; ++p) {
      const bool written = std::find(c.pages.begin(), c.pages.end(), p) != c.pages.end();
      const auto expected = written ? static_cast<std::byte>(0x80 + p % 64) : static_cast<std::byte>(p);
      ASSERT_EQ(image[p * kPage], expected) << c.name << " page " << p;
      ASSERT_EQ(image[p * kPage + kPage - 1], expected) << c.name << " page " << p;
    }
  }
}

// A flush hands the device only bytes it has already written, in file order,
// each span ending where a write ended; a failed write ends the hints too.
TEST(PagedCachedFileTest, FlushHintsWriteBackOnlyForWhatItWrote) {
  struct Case {
    const char* name;
    std::uint64_t last_page;
    std::uint64_t failing_write;  // 0: none
    bool hinted;
  };
  const std::uint64_t step_pages = PagedCachedFile::kWriteBackStep / kPage;
  const Case cases[] = {
      {"less than a step", step_pages / 2, 0, false},
      {"runs and gaps over several steps", 3 * step_pages + 40, 0, true},
      {"a write fails after two steps", 3 * step_pages + 40, 2 * step_pages / 3 + 5, true},
      {"the first write fails", 3 * step_pages + 40, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CacheFixture f(c.last_page + 2, std::uint64_t{64} << 20);
    // Runs of two pages with one-page gaps between them.
    std::uint64_t first = 0;
    for (std::uint64_t p = 1; p <= c.last_page; ++p) {
      if (p % 3 == 0) continue;
      if (first == 0) first = p;
      auto page = f.cache->write(p * kPage, kPage, /*overwrite=*/true);
      ASSERT_TRUE(page);
      fill(*page, static_cast<std::byte>(0x80 + p % 64));
    }
    f.probe->start_recording();
    if (c.failing_write != 0) f.probe->fail_nth(BackendOp::Write, c.failing_write);
    EXPECT_EQ(f.cache->flush().has_value(), c.failing_write == 0);
    std::vector<std::uint64_t> write_ends;  // after each successful write
    for (const auto& op : f.probe->recorded()) {
      if (op.kind == testing::RecordedOp::Kind::Write) write_ends.push_back(op.offset + op.bytes.size());
    }
    const auto hints = f.probe->write_back_hints();
    EXPECT_EQ(!hints.empty(), c.hinted);
    std::uint64_t next = first * kPage;
    for (const auto& hint : hints) {
      EXPECT_EQ(hint.offset, next) << "spans follow each other without a hole";
      EXPECT_GE(hint.length, PagedCachedFile::kWriteBackStep);
      ASSERT_GE(hint.writes_before, 1u);
      ASSERT_LE(hint.writes_before, write_ends.size()) << "a hint follows successful writes only";
      EXPECT_EQ(hint.offset + hint.length, write_ends[hint.writes_before - 1]);
      next = hint.offset + hint.length;
    }
    if (c.failing_write == 0) {
      EXPECT_LT(write_ends.back() - next, PagedCachedFile::kWriteBackStep) << "only the tail is left to the sync";
      EXPECT_EQ(f.calls(BackendOp::SyncData), 1u);
    } else {
      EXPECT_EQ(f.calls(BackendOp::SyncData), 0u);
    }
  }
}

// The writer's pages rest outside the shards until a flush, a non-durable
// commit or a write-back for room; whatever budget forces those moves, every
// read, cancel and flush must see the latest bytes and the accounting match.
TEST(PagedCachedFileTest, WritersPagesKeepTheirBytesWhereverTheyRest) {
  struct Case {
    const char* name;
    std::uint64_t budget;
    bool non_durable_midway;
    std::uint64_t stride;  // pages between the offsets used; 131 puts them all in one shard
  };
  const Case cases[] = {
      {"room for every page", 1u << 20, false, 1},
      {"room for every page, non-durable commit midway", 1u << 20, true, 1},
      {"write-backs for room", 6 * kPage, false, 1},
      {"write-backs for room, non-durable commit midway", 6 * kPage, true, 1},
      {"one shard, non-durable commit midway", 1u << 20, true, PagedCachedFile::kShardCount},
      {"one shard, write-backs for room, non-durable commit midway", 6 * kPage, true, PagedCachedFile::kShardCount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CacheFixture f(13 * c.stride, c.budget);
    // Without write-backs no page can have left both caches.
    const bool nothing_written_back = c.budget / 2 >= 12 * kPage;
    std::map<std::uint64_t, std::byte> model;  // page -> byte of its buffered bytes; absent: as stored
    std::mt19937 rng(11);
    for (int step = 0; step < 400; ++step) {
      const std::uint64_t p = (1 + rng() % 12) * c.stride;
      const int op = static_cast<int>(rng() % 10);
      if (op < 6) {
        const bool overwrite = (rng() & 1) != 0;
        auto page = f.cache->write(p * kPage, kPage, overwrite);
        ASSERT_TRUE(page);
        if (model.contains(p)) {
          // Buffered or written back, a rewrite starts from the latest bytes
          // (or zeros, when an overwrite finds the page in neither cache).
          const std::byte first = page->bytes()[0];
          ASSERT_TRUE(first == model[p] || (overwrite && !nothing_written_back && first == std::byte{0}))
              << "page " << p << " step " << step;
        }
        const auto value = static_cast<std::byte>(0x80 + step % 100);
        fill(*page, value);
        model[p] = value;
      } else if (op < 8) {
        auto page = f.cache->read(p * kPage, kPage, ReadHint::Default);
        ASSERT_TRUE(page);
        if (model.contains(p)) {
          ASSERT_EQ(first_byte(*page), model[p]) << "page " << p << " step " << step;
        }
      } else if (op < 9) {
        f.cache->cancel_pending_write(p * kPage);
        f.cache->invalidate_cache(p * kPage, kPage);
        model.erase(p);
      } else if (c.non_durable_midway) {
        f.cache->mark_non_durable_commit();
        for (const auto& [q, value] : model) {
          auto committed = f.cache->read(q * kPage, kPage, ReadHint::Committed);
          ASSERT_TRUE(committed);
          ASSERT_EQ(first_byte(*committed), value) << "page " << q;
        }
      }
    }
    EXPECT_LE(f.cache->write_buffer_bytes(), std::max<std::uint64_t>(c.budget / 2, kPage));
    ASSERT_TRUE(f.cache->flush());
    EXPECT_EQ(f.cache->write_buffer_bytes(), 0u);
    for (const auto& [p, value] : model) {
      auto stored = f.cache->read_direct(p * kPage, kPage);
      ASSERT_TRUE(stored);
      EXPECT_EQ((*stored)[0], value) << "page " << p;
    }
  }
}

// A flush visits only the shards the writer filled since the last one; over
// many flushes, with pages parked by non-durable commits and written back for
// room, every buffered page still reaches the backend.
TEST(PagedCachedFileTest, EveryFlushWritesEveryBufferedPage) {
  struct Case {
    const char* name;
    std::uint64_t budget;
  };
  const Case cases[] = {
      {"room for every page", std::uint64_t{8} << 20},
      {"write-backs for room", 24 * kPage},
  };
  constexpr std::uint64_t kPages = 400;  // offsets cover every shard
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CacheFixture f(kPages, c.budget);
    std::map<std::uint64_t, std::byte> model;  // page -> its latest byte
    std::mt19937 rng(5);
    for (int round = 0; round < 40; ++round) {
      const int writes = 1 + static_cast<int>(rng() % 30);
      for (int i = 0; i < writes; ++i) {
        const std::uint64_t p = rng() % kPages;
        const auto value = static_cast<std::byte>(1 + (round * 31 + i) % 250);
        {
          auto page = f.cache->write(p * kPage, kPage, /*overwrite=*/(rng() & 1) != 0);
          ASSERT_TRUE(page);
          fill(*page, value);
        }
        model[p] = value;
        if (rng() % 8 == 0) f.cache->mark_non_durable_commit();
      }
      if (rng() % 3 == 0) continue;  // several rounds' pages in one flush
      ASSERT_TRUE(f.cache->flush()) << "round " << round;
      ASSERT_EQ(f.cache->write_buffer_bytes(), 0u) << "round " << round;
      ASSERT_FALSE(f.cache->non_durable_pages_buffered());
      const ByteVec image = f.probe->snapshot();
      for (const auto& [p, value] : model) {
        ASSERT_EQ(image[p * kPage], value) << "round " << round << " page " << p;
        ASSERT_EQ(image[p * kPage + kPage - 1], value) << "round " << round << " page " << p;
      }
    }
  }
}

TEST(PagedCachedFileTest, LentOutPagesMustBeReleasedFirst) {
  {
    CacheFixture f;
    auto page = f.cache->write(kPage, kPage, true);
    ASSERT_TRUE(page);
    EXPECT_THROW((void)f.cache->read(kPage, kPage, ReadHint::Default), InternalError);
  }
  {
    CacheFixture f;
    auto page = f.cache->write(kPage, kPage, true);
    ASSERT_TRUE(page);
    EXPECT_THROW((void)f.cache->flush(), InternalError);
  }
  {
    CacheFixture f;
    EXPECT_THROW((void)f.cache->write(100, kPage, true), InternalError) << "unaligned";
  }
}

TEST(PageMutTest, WritingASharedBufferIsAnInternalError) {
  CacheFixture f;
  auto writable = f.cache->write(kPage, kPage, true);
  ASSERT_TRUE(writable);
  auto reader = std::make_optional<PageImpl>(writable->buffer(), PageNumber(0, 0, 0));
  PageMut page(std::move(*writable), PageNumber(0, 0, 0));
  EXPECT_THROW((void)page.memory_mut(), InternalError) << "a PageImpl of the same buffer is alive";
  reader.reset();
  EXPECT_NO_THROW(page.memory_mut()[0] = std::byte{1});
}

TEST(LruCacheTest, AHitProtectsAnEntryFromOneEvictionPass) {
  LRUCache<int> cache;
  cache.insert(1, 10);
  cache.insert(2, 20);
  cache.insert(3, 30);
  ASSERT_NE(cache.get(1), nullptr);
  EXPECT_EQ(cache.pop_lowest_priority()->first, 2u);
  EXPECT_EQ(cache.pop_lowest_priority()->first, 3u);
  EXPECT_EQ(cache.pop_lowest_priority()->first, 1u);
  EXPECT_EQ(cache.pop_lowest_priority(), std::nullopt);
}

TEST(LruCacheTest, FreshEntriesLeaveFirstUnlessMarked) {
  LRUCache<int> cache;
  cache.insert(1, 10);
  cache.insert_fresh(2, 20, 5);
  cache.insert_fresh(3, 30, 7);
  EXPECT_EQ(cache.fresh_weight(), 12u);
  ASSERT_NE(cache.get(2), nullptr);
  EXPECT_EQ(cache.pop_lowest_priority()->first, 3u) << "the unmarked fresh entry goes before the main queue";
  EXPECT_EQ(cache.fresh_weight(), 0u) << "the marked one joined the main queue";
  EXPECT_EQ(cache.pop_lowest_priority()->first, 1u);
  EXPECT_EQ(cache.pop_lowest_priority()->first, 2u);
  EXPECT_TRUE(cache.empty());

  cache.insert_fresh(4, 40, 1);
  cache.insert_fresh(5, 50, 1);
  const auto unused = [](const int&) { return false; };
  EXPECT_EQ(cache.pop_fresh(unused, 5)->first, 4u);
  EXPECT_EQ(cache.pop_fresh(unused, 5), std::nullopt) << "the spared entry stays";
  EXPECT_EQ(cache.insert(5, 51), 50) << "replacing keeps a fresh entry fresh";
  EXPECT_EQ(cache.fresh_weight(), 1u);
  EXPECT_EQ(cache.remove(5), 51);
  EXPECT_EQ(cache.fresh_weight(), 0u);
}

// A key evicted fresh and inserted fresh again joins the main queue, unless
// a later evicted key took its slot (8 slots here: 1 and 9 share one).
TEST(LruCacheTest, AKeyEvictedFreshComesBackIntoTheMainQueue) {
  LRUCache<int> cache;
  cache.remember_evicted_fresh(7, 1);
  const auto unused = [](const int&) { return false; };
  const auto evict_fresh = [&](std::uint64_t key) {
    cache.insert_fresh(key, 0, 1);
    ASSERT_EQ(cache.pop_fresh(unused)->first, key);
  };
  evict_fresh(1);
  evict_fresh(2);
  evict_fresh(9);
  cache.insert_fresh(2, 20, 1);
  EXPECT_EQ(cache.fresh_weight(), 0u) << "2 was remembered";
  cache.insert_fresh(1, 10, 1);
  EXPECT_EQ(cache.fresh_weight(), 1u) << "9 pushed 1 out";
  cache.insert_fresh(9, 90, 1);
  EXPECT_EQ(cache.fresh_weight(), 1u);
  EXPECT_EQ(cache.pop_lowest_priority()->first, 1u) << "the fresh entry leaves first";
  EXPECT_EQ(cache.pop_lowest_priority()->first, 2u);
  EXPECT_EQ(cache.pop_lowest_priority()->first, 9u);
  cache.insert_fresh(2, 21, 1);
  EXPECT_EQ(cache.fresh_weight(), 1u) << "a key comes back once per eviction";
}

// The table of evicted keys starts small and grows with the keys it sees;
// which keys come back must be as with a full-size table from the start,
// checked against one. Keys reach past the full size, so some share a slot.
TEST(LruCacheTest, EvictedKeysComeBackAsWithAFullTable) {
  constexpr std::uint64_t kStride = 3;
  constexpr std::size_t kSlots = 256;
  std::mt19937_64 rng(5);
  LRUCache<int> cache;
  cache.remember_evicted_fresh(200, kStride);
  std::vector<std::optional<std::uint64_t>> model(kSlots);
  const auto unused = [](const int&) { return false; };
  for (int step = 0; step < 20000; ++step) {
    // The keys' reach widens as the steps go, as a walk's does.
    const std::uint64_t reach = std::min<std::uint64_t>(2 + step / 16, 3 * kSlots);
    const std::uint64_t key = (rng() % reach) * kStride + rng() % kStride;
    std::optional<std::uint64_t>& slot = model[(key / kStride) % kSlots];
    const bool remembered = slot == key;
    cache.insert_fresh(key, 0, 1);
    ASSERT_EQ(cache.fresh_weight(), remembered ? 0u : 1u) << "step " << step << " key " << key;
    if (remembered) {
      slot.reset();
      ASSERT_EQ(cache.remove(key), 0);
    } else {
      ASSERT_EQ(cache.pop_fresh(unused)->first, key);
      slot = key;
    }
  }
}

TEST(LruCacheTest, ReplacingKeepsTheQueuePlaceAndReturnsTheOldValue) {
  LRUCache<int> cache;
  cache.insert(1, 10);
  cache.insert(2, 20);
  EXPECT_EQ(cache.insert(1, 11), 10);
  EXPECT_EQ(cache.remove(2), 20);
  EXPECT_EQ(cache.remove(2), std::nullopt);
  auto popped = cache.pop_lowest_priority();
  ASSERT_TRUE(popped);
  EXPECT_EQ(*popped, (std::pair<std::uint64_t, int>(1, 11)));
  EXPECT_TRUE(cache.empty());
}

TEST(LruCacheTest, RandomOperationsAgreeWithAMap) {
  // Page-like keys from a small pool, so that entries share probe runs,
  // runs wrap around the table's end, and removals close gaps in them.
  std::mt19937_64 rng(7);
  LRUCache<int> cache;
  std::map<std::uint64_t, int> model;
  for (int step = 0; step < 200000; ++step) {
    const std::uint64_t key = (rng() % 300) * kPage;
    const int value = static_cast<int>(rng() % 1000);
    switch (rng() % 8) {
      case 0:
      case 1: {
        const auto replaced = cache.insert(key, value);
        const auto old = model.find(key);
        ASSERT_EQ(replaced, old == model.end() ? std::nullopt : std::optional<int>(old->second));
        model[key] = value;
        break;
      }
      case 2:
      case 3: {
        const int* hit = cache.get(key);
        const auto found = model.find(key);
        ASSERT_EQ(hit != nullptr, found != model.end()) << key;
        if (hit != nullptr) {
          ASSERT_EQ(*hit, found->second);
        }
        break;
      }
      case 4:
      case 5: {
        const auto removed = cache.remove(key);
        const auto found = model.find(key);
        ASSERT_EQ(removed, found == model.end() ? std::nullopt : std::optional<int>(found->second));
        model.erase(key);
        break;
      }
      case 6: {
        const auto popped = cache.pop_lowest_priority();
        ASSERT_EQ(popped.has_value(), !model.empty());
        if (popped) {
          ASSERT_EQ(model.at(popped->first), popped->second);
          model.erase(popped->first);
        }
        break;
      }
      case 7:
        if (rng() % 64 == 0) {
          const std::uint64_t bound = (rng() % 300) * kPage;
          for (const auto& [gone, item] : cache.remove_if([&](std::uint64_t k) { return k >= bound; })) {
            ASSERT_GE(gone, bound);
            ASSERT_EQ(model.at(gone), item);
            model.erase(gone);
          }
          ASSERT_TRUE(std::all_of(model.begin(), model.end(), [&](const auto& entry) { return entry.first < bound; }));
        }
        ASSERT_EQ(cache.contains(key), model.contains(key));
        break;
    }
    ASSERT_EQ(cache.size(), model.size());
  }
  std::map<std::uint64_t, int> seen;
  cache.for_each([&](std::uint64_t key, int& value) { seen.emplace(key, value); });
  EXPECT_EQ(seen, model);
}

// Fresh and main entries mixed: the map agrees with a model, and the fresh
// weight is the sum of the fresh entries' (each of weight 3 here), so none
// is left once pop_fresh finds nothing.
TEST(LruCacheTest, RandomFreshOperationsKeepTheFreshWeight) {
  std::mt19937_64 rng(11);
  LRUCache<int> cache;
  std::map<std::uint64_t, int> model;
  const auto unused = [](const int&) { return false; };
  for (int step = 0; step < 100000; ++step) {
    const std::uint64_t key = (rng() % 200) * kPage;
    const int value = static_cast<int>(rng() % 1000);
    switch (rng() % 7) {
      case 0:
        cache.insert(key, value);
        model[key] = value;
        break;
      case 1:
      case 2:
        cache.insert_fresh(key, value, 3);
        model[key] = value;
        break;
      case 3:
        ASSERT_EQ(cache.get(key) != nullptr, model.contains(key));
        break;
      case 4:
        ASSERT_EQ(cache.remove(key), model.contains(key) ? std::optional<int>(model.at(key)) : std::nullopt);
        model.erase(key);
        break;
      case 5:
        if (const auto popped = cache.pop_fresh(unused)) {
          ASSERT_EQ(model.at(popped->first), popped->second);
          model.erase(popped->first);
        } else {
          ASSERT_EQ(cache.fresh_weight(), 0u);
        }
        break;
      case 6:
        if (const auto popped = cache.pop_lowest_priority()) {
          ASSERT_EQ(model.at(popped->first), popped->second);
          model.erase(popped->first);
        } else {
          ASSERT_TRUE(model.empty());
        }
        break;
    }
    ASSERT_EQ(cache.size(), model.size());
    ASSERT_EQ(cache.fresh_weight() % 3, 0u);
    ASSERT_LE(cache.fresh_weight(), 3 * model.size());
  }
  while (cache.pop_lowest_priority()) {
  }
  EXPECT_TRUE(cache.empty());
  EXPECT_EQ(cache.fresh_weight(), 0u);
}

TEST(PageTrackerTest, PoliciesRecordAsSpecified) {
  PageTracker tracking(PageTracker::Policy::Tracking);
  tracking.insert(PageNumber(0, 1, 0));
  tracking.insert(PageNumber(0, 2, 0));
  tracking.remove(PageNumber(0, 1, 0));
  EXPECT_FALSE(tracking.is_empty());
  auto pages = tracking.close();
  ASSERT_TRUE(pages);
  EXPECT_EQ(*pages, (std::unordered_set<PageNumber>{PageNumber(0, 2, 0)}));
  EXPECT_TRUE(tracking.is_empty());

  PageTracker disabled(PageTracker::Policy::Disabled);
  disabled.insert(PageNumber(0, 1, 0));
  disabled.remove(PageNumber(0, 9, 0));
  EXPECT_TRUE(disabled.is_empty());
  auto none = disabled.close();
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  for (auto op : {0, 1, 2}) {
    PageTracker closed(PageTracker::Policy::Closed);
    try {
      if (op == 0) closed.insert(PageNumber(0, 1, 0));
      if (op == 1) closed.remove(PageNumber(0, 1, 0));
      if (op == 2) (void)closed.close();
      ADD_FAILURE() << "operation " << op << " on a closed tracker";
    } catch (const InternalError& error) {
      EXPECT_EQ(error.message(), "Page tracker is closed");
    }
  }

  // A failure inside the tracker's lock breaks it; close reports that.
  PageTracker broken(PageTracker::Policy::Tracking);
  broken.insert(PageNumber(0, 2, 0));
  EXPECT_THROW(broken.insert(PageNumber(0, 2, 0)), InternalError) << "recorded twice";
  auto poisoned = broken.close();
  ASSERT_FALSE(poisoned);
  EXPECT_TRUE(poisoned.error().is<StorageError::LockPoisoned>());

  PageTracker disabling(PageTracker::Policy::Tracking);
  disabling.insert(PageNumber(0, 3, 0));
  disabling.disable();
  EXPECT_TRUE(disabling.is_empty());
  disabling.remove(PageNumber(0, 3, 0));  // ignored once disabled
}

}  // namespace
}  // namespace tarn
