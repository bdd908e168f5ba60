/*
 * Drives a page allocator over an in-memory store whose backend records calls and injects faults,
 * and checks what it hands out, takes back and grows. A page starts out uncommitted; once
 * take_allocated_since_commit() has collected it, freeing it is deferred through a list instead of
 * happening at once. The serialised form of region 0 serves as a fingerprint: equal bytes before
 * and after a failure or a rollback show that no block was lost. Further tests check the records
 * of unpersisted and uncommitted pages, partly against a randomly driven model.
 */
#include "tarn/detail/page_store/page_allocator.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <tuple>

#include "lumora_base/testing/expected.h"
#include "support/fault_backend.h"
#include "support/page_store_fixture.h"

namespace tarn {
namespace {

using testing::BackendOp;
using testing::open_writable_in_memory;
using testing::stored_header;

// Must equal the page size that default Builder settings give, because the layouts expected below
// are built with it.
constexpr std::uint64_t kPage = 4096;

// Members are initialised in declaration order and the allocator is constructed from opened.mem,
// so opened has to stay declared before allocator.
struct AllocatorFixture {
  explicit AllocatorFixture(const Builder& settings = {}, AllocationPolicy policy = AllocationPolicy::Default)
      : opened(open_writable_in_memory(settings)), allocator(opened.mem, policy) {}

  // The page handle ends when this returns, while the block itself stays allocated. Callers go on
  // with the number alone.
  PageNumber allocate(std::uint64_t size) {
    auto page = ok(allocator.allocate(size, tracker));
    return page.get_page_number();
  }
  // Returns a copy of the serialised allocator, taken inside with_state, so later allocations do
  // not alter a form that a test has saved.
  ByteVec region_form(std::uint32_t region) {
    return opened.mem->with_state(
        [&](InMemoryState& state) { return state.allocators->region_allocators.at(region).to_vec(); });
  }
  // Reads the working header in memory, which can be ahead of the one stored in the file: growth
  // shows here before a commit writes it out.
  DatabaseLayout layout() {
    return opened.mem->with_state([](InMemoryState& state) { return state.header.layout(); });
  }

  testing::ProbedPageManager opened;
  PageAllocator allocator;
  PageTracker tracker{PageTracker::Policy::Tracking};
};

TEST(PageAllocatorTest, OrderFollowsTheRequestedSize) {
  AllocatorFixture f;
  struct Case {
    std::uint64_t size;
    std::uint8_t order;
  };
  // The order is the smallest with 4096 << order >= size. 4097 bytes need two pages, hence order
  // 1; 12288 bytes are three pages and round up to four, order 2; 16385 bytes reach into a fifth
  // page and round up to eight, order 3. A size of zero still gets one page.
  for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{4096, 0}, Case{4097, 1}, Case{8192, 1}, Case{12288, 2},
                        Case{16385, 3}}) {
    auto page = f.allocator.allocate(c.size, f.tracker);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->get_page_number().page_order, c.order) << c.size << " bytes";
    EXPECT_EQ(page->memory().size(), kPage << c.order);
  }
}

TEST(PageAllocatorTest, NewPagesAreZeroedAndNeverReadFromTheFile) {
  AllocatorFixture f;
  const auto before = f.opened.probe->calls();
  // Sizes cycle through one, two and four pages, 17 + 34 + 64 = 115 pages in total, which fits the
  // initial 257 without growth.
  for (int i = 0; i < 50; ++i) {
    auto page = f.allocator.allocate(kPage << (i % 3), f.tracker);
    ASSERT_TRUE(page);
    EXPECT_TRUE(std::all_of(page->memory().begin(), page->memory().end(), [](std::byte b) { return b == std::byte{0}; }));
  }
  // Subtracting the earlier counts leaves out the calls that opening the store made.
  EXPECT_EQ((f.opened.probe->calls() - before)[BackendOp::Read], 0u);
}

TEST(PageAllocatorTest, FreeingAnUncommittedPageMakesItAvailableAtOnce) {
  AllocatorFixture f;
  const PageNumber first = f.allocate(kPage);
  EXPECT_TRUE(f.allocator.uncommitted(first));
  f.allocator.free(first, f.tracker);
  EXPECT_FALSE(f.allocator.uncommitted(first));
  // The freed page is again the lowest free address, so the same number must come back.
  EXPECT_EQ(f.allocate(kPage), first);

  std::vector<PageNumber> freed;
  f.allocator.conditional_free(first, f.tracker, freed);
  EXPECT_TRUE(freed.empty()) << "an uncommitted page is freed at once";
  EXPECT_EQ(f.allocate(kPage), first);
}

TEST(PageAllocatorTest, CommittedPagesAreFreedLater) {
  AllocatorFixture f;
  const PageNumber committed = f.allocate(kPage);
  // Taking the set also empties it, so from here on the allocator treats the page as committed,
  // although no commit has run.
  EXPECT_EQ(f.allocator.take_allocated_since_commit(), (std::unordered_set<PageNumber>{committed}));
  std::vector<PageNumber> freed;
  f.allocator.conditional_free(committed, f.tracker, freed);
  EXPECT_EQ(freed, std::vector<PageNumber>{committed});
  // For a committed page this returns false and frees nothing; the allocation that follows would
  // otherwise get the same page back.
  EXPECT_FALSE(f.allocator.free_if_uncommitted(committed, f.tracker));
  EXPECT_NE(f.allocate(kPage), committed) << "the page stays allocated";
}

TEST(PageAllocatorTest, RollbackRestoresTheAllocatorsAndEmptiesTheShards) {
  AllocatorFixture f;
  const ByteVec before = f.region_form(0);
  std::vector<PageNumber> pages;
  // The three-page request takes a four-page block, so the rollback has to return blocks of
  // different orders and merge them into the original form.
  for (std::uint64_t size : {kPage, 3 * kPage, kPage}) pages.push_back(f.allocate(size));
  ASSERT_NE(f.region_form(0), before);
  f.allocator.rollback_all();
  EXPECT_EQ(f.region_form(0), before);
  for (PageNumber page : pages) EXPECT_FALSE(f.allocator.uncommitted(page));
  EXPECT_TRUE(f.allocator.take_allocated_since_commit().empty());
}

TEST(PageAllocatorTest, EveryPolicyTakesTheLowestFreeAddress) {
  // A free single page high up must not win over a larger free block below
  // it: free space is to gather at the end of the file.
  for (const AllocationPolicy policy : {AllocationPolicy::Default, AllocationPolicy::Lowest}) {
    AllocatorFixture f({}, policy);
    // Leave free only page 40 and pages 16-23 of region 0.
    for (std::uint32_t page = 0; page < 257; ++page) {
      // Pages 16-23 form one aligned block of order 3, and page 40 is a single free page whose
      // size fits a one-page request exactly. A best-fit search would choose page 40 first.
      if (page == 40 || (page >= 16 && page < 24)) continue;
      ASSERT_TRUE(f.opened.mem->mark_page_allocated(PageNumber(0, page, 0)));
    }
    // Page 16 is split off the block of eight, which leaves 17, 18-19 and 20-23 free. A page's
    // first address is page_index << page_order, so index 9 at order 1 is page 18 and index 5 at
    // order 2 is page 20. Page 40 goes last, when nothing lower is left.
    EXPECT_EQ(f.allocate(kPage), PageNumber(0, 16, 0));
    EXPECT_EQ(f.allocate(2 * kPage), PageNumber(0, 9, 1)) << "pages 18-19";
    EXPECT_EQ(f.allocate(kPage), PageNumber(0, 17, 0));
    EXPECT_EQ(f.allocate(4 * kPage), PageNumber(0, 5, 2)) << "pages 20-23";
    EXPECT_EQ(f.allocate(kPage), PageNumber(0, 40, 0));
  }
}

TEST(PageAllocatorTest, GrowthDoublesALonePartialRegionAndSyncsFirst) {
  AllocatorFixture f;
  const ByteVec header_before = f.opened.probe->snapshot();
  f.opened.probe->start_recording();
  // The expected size is max(514, 1281) = 1281 pages. Counting the request twice leaves room for
  // an aligned block: pages 512 to 1023 lie inside the grown region, whereas 257 + 512 = 769 pages
  // would hold no free aligned run of 512.
  const PageNumber big = f.allocate(512 * kPage);  // needs order 9: no room in 257 pages
  EXPECT_EQ(big.page_order, 9);
  // max(2 × 257, 257 + 2 × 512) pages
  EXPECT_EQ(f.layout(), DatabaseLayout(0, RegionLayout(1u << 20, 0, kPage), RegionLayout(1281, 0, kPage)));
  // Exactly two operations are expected: the file gets its new length, then that length is synced.
  // A header write at this point would show up as a third.
  const auto ops = f.opened.probe->recorded();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].kind, testing::RecordedOp::Kind::SetLen);
  // One header page precedes the data pages, so the file length is 1282 pages.
  EXPECT_EQ(ops[0].length, kPage + 1281 * kPage);
  EXPECT_EQ(ops[1].kind, testing::RecordedOp::Kind::Sync);
  EXPECT_EQ(stored_header(f.opened.probe->snapshot()).header.trailing_data_pages, 257u)
      << "the new layout reaches the header only with the next commit";

  ASSERT_TRUE(f.opened.mem->commit(std::nullopt, std::nullopt, TransactionId(1), false, ShrinkPolicy::Never));
  EXPECT_EQ(stored_header(f.opened.probe->snapshot()).header.trailing_data_pages, 1281u);
}

TEST(PageAllocatorTest, GrowthAddsWholeRegionsOnceThereAreFullOnes) {
  constexpr std::uint32_t kMax = 1u << 20;
  const RegionLayout full(kMax, 0, kPage);
  struct Case {
    const char* name;
    DatabaseLayout layout;
    std::uint8_t order;
    DatabaseLayout expected;
  };
  // A lone partial region doubles, 257 to 514, unless the block needs more. With a full region in
  // front, the trailing one is filled up to the maximum instead. If it was one page short, filling
  // it adds a single page, which cannot hold an order 1 block, so another whole region follows and
  // the count goes from 1 to 3. With no trailing region, one full region is added.
  const Case cases[] = {
      {"lone region", DatabaseLayout(0, full, RegionLayout(257, 0, kPage)), 0,
       DatabaseLayout(0, full, RegionLayout(514, 0, kPage))},
      {"lone region, big block", DatabaseLayout(0, full, RegionLayout(257, 0, kPage)), 9,
       DatabaseLayout(0, full, RegionLayout(1281, 0, kPage))},
      {"trailing region far from full", DatabaseLayout(1, full, RegionLayout(10, 0, kPage)), 0,
       DatabaseLayout(2, full, std::nullopt)},
      {"trailing region one page short", DatabaseLayout(1, full, RegionLayout(kMax - 1, 0, kPage)), 1,
       DatabaseLayout(3, full, std::nullopt)},
      {"full regions only", DatabaseLayout(2, full, std::nullopt), 0, DatabaseLayout(3, full, std::nullopt)},
  };
  for (const Case& c : cases) EXPECT_EQ(grown_layout(c.layout, c.order), c.expected) << c.name;
}

TEST(PageAllocatorTest, FailedGrowthLeavesLayoutAndAllocatorsAlone) {
  AllocatorFixture f;
  const DatabaseLayout layout = f.layout();
  const ByteVec form = f.region_form(0);
  // The sync comes after the file has been lengthened, so this fails growth halfway. The new
  // layout and the larger allocator may be adopted only once the sync has succeeded.
  f.opened.probe->fail_nth(BackendOp::SyncData, 1);
  auto page = f.allocator.allocate(512 * kPage, f.tracker);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().message(), "I/O error: injected fault");
  EXPECT_EQ(f.layout(), layout);
  EXPECT_EQ(f.region_form(0), form);
  // No page reached the tracker, so nothing is left for a later release.
  EXPECT_TRUE(f.tracker.is_empty());
}

TEST(PageAllocatorTest, ABlockThatCannotBeHandedOutIsFreedAgain) {
  // A small budget makes the allocation write buffered pages back; that write fails.
  AllocatorFixture f({.cache_size = 8 * kPage});
  for (int i = 0; i < 4; ++i) {
    auto page = f.allocator.allocate(kPage, f.tracker);
    ASSERT_TRUE(page);
  }
  // Taken after the four successful allocations, so it differs from a fresh region and pins down
  // the fifth block alone.
  const ByteVec form = f.region_form(0);
  // Sticky keeps later writes failing as well, so a second attempt to write back cannot hide the
  // error.
  f.opened.probe->fail_nth(BackendOp::Write, 1, /*sticky=*/true);
  auto page = f.allocator.allocate(kPage, f.tracker);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().message(), "I/O error: injected fault");
  EXPECT_EQ(f.region_form(0), form) << "the block went back before the error returned";
}

TEST(PageAllocatorTest, ClosedTrackerDoesNotLeakTheBlock) {
  AllocatorFixture f;
  const ByteVec form = f.region_form(0);
  // A closed tracker refuses new pages by throwing. The block has already been taken from the
  // region by then, so it must be returned while the exception passes through.
  PageTracker closed(PageTracker::Policy::Closed);
  EXPECT_THROW((void)f.allocator.allocate(kPage, closed), InternalError);
  EXPECT_EQ(f.region_form(0), form);
}

TEST(PageAllocatorTest, PostCommitAllocationsAreAdoptedByTheNextTransaction) {
  AllocatorFixture f;
  const PageNumber page = f.allocate(kPage);
  auto allocated = f.allocator.take_allocated_since_commit();
  // The non-durable commit gets the set of new pages and marks them unpersisted, which is the
  // state that adoption requires.
  ASSERT_TRUE(f.opened.mem->non_durable_commit(std::nullopt, std::nullopt, TransactionId(1), allocated));
  f.opened.mem->record_post_commit_allocations(allocated);
  EXPECT_TRUE(f.opened.mem->unpersisted(page));

  PageAllocator next(f.opened.mem, AllocationPolicy::Default);
  // Adoption moves each page from the store's unpersisted records into the new allocator's
  // uncommitted set. A page must not stay in both, or two owners could free it.
  next.adopt_unpersisted(f.opened.mem->take_post_commit_allocations());
  EXPECT_TRUE(next.uncommitted(page));
  EXPECT_FALSE(f.opened.mem->unpersisted(page));
  try {
    // Page 200 was never allocated, so there is no record to claim and the adoption must throw.
    next.adopt_unpersisted({PageNumber(0, 200, 0)});
    ADD_FAILURE() << "adopting a page that is not unpersisted";
  } catch (const InternalError& error) {
    EXPECT_EQ(error.message(), "assertion failed: self.mem.claim_unpersisted(page)");
  }
}

TEST(UnpersistedStateTest, ClaimRemovesAPageFromEveryRecord) {
  UnpersistedState state;
  const PageNumber a(0, 1, 0), b(0, 2, 0), c(0, 3, 0);
  // Page a is also listed as a post-commit allocation, and page b under transaction 4 in both
  // directions, so the two claims together touch each of the records.
  state.unpersisted_pages = {a, b};
  state.post_commit_allocations = {a};
  state.allocation_txn.insert_or_assign(b, TransactionId(4));
  state.unpersisted_allocations[TransactionId(4)] = {b};

  // Claiming an unknown page reports false and must leave the other pages alone.
  EXPECT_FALSE(state.claim(c));
  EXPECT_EQ(state.unpersisted_pages.size(), 2u);
  EXPECT_TRUE(state.claim(a));
  EXPECT_TRUE(state.post_commit_allocations.empty());
  EXPECT_TRUE(state.claim(b));
  EXPECT_TRUE(state.allocation_txn.empty());
  EXPECT_TRUE(state.unpersisted_allocations.empty()) << "an emptied entry goes";
}

TEST(UnpersistedStateTest, BookkeepingOfNonDurableCommits) {
  AllocatorFixture f;
  auto& mem = *f.opened.mem;
  mem.record_unpersisted_allocations(TransactionId(3), {});
  EXPECT_TRUE(mem.take_unpersisted_allocations().empty()) << "an empty list leaves no entry";

  const PageNumber a = f.allocate(kPage);
  const PageNumber b = f.allocate(kPage);
  const PageNumber kept = f.allocate(kPage);
  auto allocated = f.allocator.take_allocated_since_commit();
  // kept is left out of the set on purpose: the store does not regard it as unpersisted, so it
  // must not be freed early below.
  ASSERT_TRUE(mem.non_durable_commit(std::nullopt, std::nullopt, TransactionId(5), {a, b}));
  mem.record_unpersisted_allocations(TransactionId(5), {a, b});
  mem.record_unpersisted_data_freed(TransactionId(5), {a, b, kept});
  mem.record_unpersisted_data_freed(TransactionId(9), {kept});
  // The pages come out in transaction order, and kept appears twice because duplicates across
  // transactions are not merged.
  EXPECT_EQ(mem.unpersisted_data_freed_pages(), (std::vector<PageNumber>{a, b, kept, kept}));

  // The two ids bound the transactions to process. 6 to 6 covers neither 5 nor 9; 5 to 6 covers 5
  // but not 9. Within entry 5, the unpersisted a and b are freed, and kept stays on the list.
  EXPECT_TRUE(mem.process_unpersisted_data_freed(TransactionId(6), TransactionId(6)).empty());
  EXPECT_EQ(mem.process_unpersisted_data_freed(TransactionId(5), TransactionId(6)),
            std::vector<TransactionId>{TransactionId(5)});
  EXPECT_FALSE(mem.unpersisted(a));
  {
    PageTracker next_transaction(PageTracker::Policy::Tracking);
    // A set, because the order in which a and b come back does not matter here.
    std::unordered_set<PageNumber> reused;
    for (int i = 0; i < 2; ++i) {
      auto again = f.allocator.allocate(kPage, next_transaction);
      ASSERT_TRUE(again);
      reused.insert(again->get_page_number());
    }
    EXPECT_EQ(reused, (std::unordered_set<PageNumber>{a, b})) << "freed at once";
  }
  auto freed = mem.take_unpersisted_data_freed();
  ASSERT_EQ(freed.size(), 2u);
  EXPECT_EQ(freed.at(TransactionId(5)), std::vector<PageNumber>{kept}) << "the durable page stays listed";

  mem.record_unpersisted_data_freed(TransactionId(9), {kept});
  mem.record_unpersisted_data_freed(TransactionId(11), {kept});
  // The bound itself survives: entry 9 stays and entry 11 goes.
  mem.drop_unpersisted_data_freed_after(TransactionId(9));
  EXPECT_EQ(mem.take_unpersisted_data_freed().size(), 1u);

  mem.record_post_commit_allocations({kept});
  ASSERT_TRUE(mem.commit(std::nullopt, std::nullopt, TransactionId(12), false, ShrinkPolicy::Never));
  EXPECT_TRUE(mem.take_unpersisted_allocations().empty()) << "a durable commit covers everything";
  EXPECT_TRUE(mem.take_post_commit_allocations().empty());
}

// Random allocations and frees over several regions: no two live pages
// overlap, and freed pages come back.
TEST(UncommittedPagesTest, RandomUseAgreesWithASet) {
  // Pages of one index under different orders are distinct members; indexes
  // collide in a few shards, so membership runs through long probe sequences.
  std::mt19937_64 rng(11);
  UncommittedPages pages;
  std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint8_t>> model;
  const auto key = [](PageNumber p) { return std::tuple{p.region, p.page_index, p.page_order}; };
  for (int step = 0; step < 100000; ++step) {
    // Three regions, 40 indexes and three orders give 360 possible pages, so 100000 steps hit each
    // one many times in both states.
    const PageNumber page(static_cast<std::uint32_t>(rng() % 3), static_cast<std::uint32_t>(rng() % 40) * 64,
                          static_cast<std::uint8_t>(rng() % 3));
    switch (rng() % 3) {
      case 0:
        if (model.contains(key(page))) {
          // A duplicate insert throws and must change nothing; the model is left as it is, so a
          // set that did change would disagree later.
          EXPECT_THROW(pages.insert(page), InternalError);
        } else {
          pages.insert(page);
          model.insert(key(page));
        }
        break;
      case 1:
        ASSERT_EQ(pages.remove(page), model.erase(key(page)) == 1);
        break;
      case 2:
        ASSERT_EQ(pages.contains(page), model.contains(key(page)));
        break;
    }
  }
  std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint8_t>> taken;
  for (const PageNumber page : pages.take_all()) taken.insert(key(page));
  EXPECT_EQ(taken, model);
  EXPECT_TRUE(pages.take_all().empty());
}

TEST(PageAllocatorTest, RandomUseNeverHandsOutOverlappingPages) {
  // Regions of 64 pages, so that growth adds regions.
  AllocatorFixture f({.region_size = 64 * kPage});
  std::mt19937 rng(17);
  std::map<PageNumber, bool> live;  // page -> uncommitted
  // Turns both pages into half-open page ranges and compares those: index 5 at order 2 covers 20
  // up to 24. Pages of different regions cannot overlap, whatever their indexes.
  const auto overlaps = [&](PageNumber page) {
    const std::uint64_t start = std::uint64_t{page.page_index} << page.page_order;
    const std::uint64_t end = start + (std::uint64_t{1} << page.page_order);
    for (const auto& [other, uncommitted] : live) {
      if (other.region != page.region) continue;
      const std::uint64_t other_start = std::uint64_t{other.page_index} << other.page_order;
      const std::uint64_t other_end = other_start + (std::uint64_t{1} << other.page_order);
      if (start < other_end && other_start < end) return true;
    }
    return false;
  };
  for (int step = 0; step < 3000; ++step) {
    const int op = std::uniform_int_distribution<int>(0, 9)(rng);
    // About six steps in ten allocate, three free and one acts as a commit. An empty map forces an
    // allocation, since there is nothing to free.
    if (op < 6 || live.empty()) {
      // Twenty pages round up to 32, order 5, which still fits a region of 64.
      const std::uint64_t size = std::uniform_int_distribution<std::uint64_t>(1, 20 * kPage)(rng);
      const PageNumber page = f.allocate(size);
      ASSERT_FALSE(overlaps(page)) << "step " << step;
      live.emplace(page, true);
    } else if (op < 9) {
      auto it = live.begin();
      std::advance(it, std::uniform_int_distribution<std::size_t>(0, live.size() - 1)(rng));
      std::vector<PageNumber> freed;
      f.allocator.conditional_free(it->first, f.tracker, freed);
      ASSERT_EQ(freed.empty(), it->second) << "committed pages are deferred";
      // Does the deferred free that the list asked for, so the block may be handed out again once
      // it has left the map.
      if (!freed.empty()) f.allocator.free(it->first, f.tracker);
      live.erase(it);
    } else {
      // at() throws if the allocator still reports a page that was freed before this commit.
      for (PageNumber page : f.allocator.take_allocated_since_commit()) live.at(page) = false;
    }
  }
  // Confirms that the run did grow past one region; otherwise the overlap check would have covered
  // too little.
  EXPECT_GT(f.layout().num_regions(), 1u);
}

}  // namespace
}  // namespace tarn
