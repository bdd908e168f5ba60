/*
 * Checks the two levels at which free pages are found: a tracker that says, per order, which
 * regions are worth searching, and a buddy allocator for each region. The first tests drive the
 * tracker alone, through marking, its stored form and damaged copies of that form. The later ones
 * go through Allocators, which has to keep both levels in step as a layout grows or shrinks, and
 * which refuses separately read parts that do not fit together.
 */
#include "lumora_base/testing/expected.h"
#include "tarn/detail/page_store/region.h"

#include <gtest/gtest.h>

#include <optional>

#include "tarn/detail/base/base.h"

namespace tarn {
namespace {

constexpr std::uint32_t kPageSize = 4096;

// Zero trailing pages means no trailing region at all, so the layout has full_regions regions,
// plus one only when trailing_pages is positive.
DatabaseLayout layout_of(std::uint32_t full_regions, std::uint32_t capacity, std::uint32_t trailing_pages) {
  std::optional<RegionLayout> trailing;
  if (trailing_pages > 0) trailing = RegionLayout(trailing_pages, 0, kPageSize);
  return DatabaseLayout(full_regions, RegionLayout(capacity, 0, kPageSize), trailing);
}

// The orders for which `region` is a candidate.
std::vector<std::uint8_t> candidate_orders(const RegionTracker& tracker, std::uint32_t region) {
  std::vector<std::uint8_t> orders;
  for (std::uint32_t k = 0; k < tracker.orders(); ++k) {
    // A set bit means the region is not available at that order, hence the negation.
    if (!tracker.order_tracker(static_cast<std::uint8_t>(k)).get(region)) orders.push_back(static_cast<std::uint8_t>(k));
  }
  return orders;
}

TEST(RegionTrackerTest, AvailabilityIsPerOrderRange) {
  RegionTracker tracker(1000, 21);
  EXPECT_EQ(tracker.find_free_region(0), std::nullopt);
  // Availability at an order covers the smaller orders too, and unavailability covers the larger
  // ones. Region 5 thus answers for order 3 but not 4, order 0 goes to region 2 as the lower
  // index, and marking region 5 unavailable from order 2 leaves it orders 0 and 1.
  tracker.mark_region_available(3, 5);
  tracker.mark_region_available(0, 2);
  EXPECT_EQ(tracker.find_free_region(0), 2u);
  EXPECT_EQ(tracker.find_free_region(3), 5u);
  EXPECT_EQ(tracker.find_free_region(4), std::nullopt);
  tracker.mark_region_unavailable(2, 5);
  EXPECT_EQ(candidate_orders(tracker, 5), (std::vector<std::uint8_t>{0, 1}));
  EXPECT_THROW(tracker.mark_region_unavailable(21, 5), InternalError);
}

TEST(RegionTrackerTest, StoredFormHoldsLengthsNotOffsets) {
  RegionTracker tracker(1000, 2);
  tracker.mark_region_available(1, 7);
  const ByteVec form = tracker.to_vec();
  const std::size_t length = tracker.order_tracker(0).to_vec().size();
  // A four-byte order count and a four-byte length for each of the two orders make 12 bytes; the
  // bitmaps follow.
  ASSERT_EQ(form.size(), 12 + 2 * length);
  EXPECT_EQ(load_le<std::uint32_t>(form, 0), 2u);
  EXPECT_EQ(load_le<std::uint32_t>(form, 4), length);
  EXPECT_EQ(load_le<std::uint32_t>(form, 8), length);

  auto reread = RegionTracker::from_bytes(form);
  ASSERT_OK(reread);
  EXPECT_EQ(reread->to_vec(), form);
  EXPECT_EQ(reread->find_free_region(1), 7u);
}

TEST(RegionTrackerTest, DamagedFormsAreRejected) {
  const ByteVec form = RegionTracker(1000, 3).to_vec();
  for (std::size_t len = 0; len < form.size(); ++len) {
    ASSERT_FALSE(RegionTracker::from_bytes(ByteSpan(form).first(len)).has_value()) << "prefix of " << len;
  }
  ByteVec huge_count = form;
  // This count times four bytes per length is 2^32, which would wrap to 0 in 32-bit arithmetic and
  // slip past a size check.
  store_le<std::uint32_t>(huge_count, 0, 0x40000000);
  EXPECT_FALSE(RegionTracker::from_bytes(huge_count).has_value());
  ByteVec overrun = form;
  // Three orders give a 16-byte head, and 16 + 0xFFFFFFF0 is again exactly 2^32, so a 32-bit end
  // offset would wrap to 0.
  store_le<std::uint32_t>(overrun, 4, 0xFFFFFFF0);
  EXPECT_FALSE(RegionTracker::from_bytes(overrun).has_value());

  // Trackers that cover different region counts cannot be indexed alike.
  ByteVec mixed;
  const ByteVec small = BtreeBitmap::new_padded(1000, 1u << 20).to_vec();
  const ByteVec large = BtreeBitmap::new_padded(1001, 1u << 20).to_vec();
  for (std::uint32_t v : {2u, static_cast<std::uint32_t>(small.size()), static_cast<std::uint32_t>(large.size())}) {
    for (int i = 0; i < 4; ++i) mixed.push_back(static_cast<std::byte>(v >> (8 * i)));
  }
  mixed.insert(mixed.end(), small.begin(), small.end());
  mixed.insert(mixed.end(), large.begin(), large.end());
  EXPECT_FALSE(RegionTracker::from_bytes(mixed).has_value());
}

TEST(AllocatorsTest, NewLayoutMakesEveryRegionACandidate) {
  const Allocators allocators(layout_of(2, 1u << 20, 257));
  ASSERT_EQ(allocators.region_allocators.size(), 3u);
  EXPECT_EQ(allocators.region_allocators[2].len(), 257u);
  EXPECT_EQ(allocators.region_allocators[2].max_order(), 20);
  EXPECT_EQ(allocators.region_tracker.len(), 1000u);
  EXPECT_EQ(allocators.region_tracker.orders(), 21u);
  // The largest block in 257 pages is 256 pages, order 8, yet the region starts as a candidate for
  // all 21 orders: being a candidate means worth trying, not certain to have room.
  EXPECT_EQ(candidate_orders(allocators.region_tracker, 2).size(), 21u);
  EXPECT_TRUE(candidate_orders(allocators.region_tracker, 3).empty());
}

TEST(AllocatorsTest, ResizeToGrowsAndShrinksRegions) {
  Allocators allocators(layout_of(1, 64, 10));
  // Use region 1 up, so that it is no candidate any more.
  for (std::uint32_t page = 0; page < 10; ++page) ASSERT_TRUE(allocators.region_allocators[1].record_alloc_inner(page, 0));
  // Marking from order 0 clears the region's candidacy at every order, so any order it has after
  // the growth below comes from resize_to.
  allocators.region_tracker.mark_region_unavailable(0, 1);

  allocators.resize_to(layout_of(1, 64, 10));
  EXPECT_EQ(allocators.region_allocators.size(), 2u) << "an equal layout changes nothing";

  allocators.resize_to(layout_of(3, 64, 0));
  ASSERT_EQ(allocators.region_allocators.size(), 3u);
  EXPECT_EQ(allocators.region_allocators[1].len(), 64u);
  EXPECT_EQ(allocators.region_allocators[1].trailing_free_pages(), 54u);
  EXPECT_EQ(candidate_orders(allocators.region_tracker, 1).back(), 5) << "pages 32-63 are its largest free block";
  EXPECT_EQ(allocators.region_allocators[2].trailing_free_pages(), 64u);
  EXPECT_EQ(candidate_orders(allocators.region_tracker, 2).back(), 6);

  // Region 1 shrinks from 64 to 12 pages, which cuts off only free ones, since its allocations are
  // pages 0-9.
  allocators.resize_to(layout_of(1, 64, 12));
  ASSERT_EQ(allocators.region_allocators.size(), 2u);
  EXPECT_EQ(allocators.region_allocators[1].len(), 12u);
  EXPECT_TRUE(candidate_orders(allocators.region_tracker, 2).empty()) << "a removed region is no candidate";
}

TEST(AllocatorsTest, GrowthPastTheInitialTrackerSizeGrowsTheTracker) {
  // One-page regions can only serve order 0, which is why the added region 1001 is a candidate for
  // that order alone.
  Allocators allocators(layout_of(1000, 1, 0));
  allocators.resize_to(layout_of(1002, 1, 0));
  EXPECT_EQ(allocators.region_tracker.len(), 1002u);
  EXPECT_EQ(candidate_orders(allocators.region_tracker, 1001), (std::vector<std::uint8_t>{0}));
}

TEST(AllocatorsTest, PartsReadBackSeparatelyAreChecked) {
  Allocators original(layout_of(1, 64, 10));
  (void)original.region_allocators[0].alloc_inner(3);

  auto tracker = RegionTracker::from_bytes(original.region_tracker.to_vec());
  ASSERT_TRUE(tracker.has_value());
  std::vector<BuddyAllocator> regions;
  for (const BuddyAllocator& region : original.region_allocators) {
    auto reread = BuddyAllocator::from_bytes(region.to_vec());
    ASSERT_TRUE(reread.has_value());
    regions.push_back(std::move(*reread));
  }
  auto rebuilt = Allocators::from_parts(*tracker, regions);
  ASSERT_OK(rebuilt);
  EXPECT_EQ(rebuilt->region_tracker.to_vec(), original.region_tracker.to_vec());
  EXPECT_EQ(rebuilt->region_allocators[0].to_vec(), original.region_allocators[0].to_vec());

  EXPECT_FALSE(Allocators::from_parts(RegionTracker(1000, 20), regions).has_value()) << "missing an order";
  EXPECT_FALSE(Allocators::from_parts(RegionTracker(1, 21), regions).has_value()) << "too few regions tracked";
  EXPECT_FALSE(Allocators::from_parts(*tracker, {}).has_value()) << "no regions";
  // This changes the shared vector, so it comes last: the refusals above each rely on regions that
  // are otherwise acceptable. The added region has a capacity of 1 page beside the others' 64.
  regions.push_back(BuddyAllocator(1, 1));
  EXPECT_FALSE(Allocators::from_parts(*tracker, regions).has_value()) << "mixed capacities";
}

}  // namespace
}  // namespace tarn
