#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/bitmap.h"
#include "tarn/detail/page_store/buddy_allocator.h"
#include "tarn/detail/page_store/layout.h"
#include "tarn/error.h"

namespace tarn {

// Per order, a bitmap of regions that may still satisfy an allocation of that
// order: bit r clear means "candidate". Only a hint: a candidate can fail, and
// the page manager then marks it unavailable and asks again.
//
// Stored form (little-endian):
//   offset 0       u32  n, the number of order trackers
//   offset 4       u32  × n LENGTHS (not offsets) of the trackers' forms
//   offset 4 + 4n  the n BtreeBitmap forms, order 0 first
//
// Not thread-safe: the page manager calls it under its state mutex.
class RegionTracker {
 public:
  // `orders` bitmaps of `regions` bits, all set, each as tall as one of
  // 1,048,576 bits so that adding regions never restructures them.
  RegionTracker(std::uint32_t regions, std::uint32_t orders);

  std::optional<std::uint32_t> find_free_region(std::uint8_t order) const;
  // Clears `region` in the trackers of orders 0 .. order.
  void mark_region_available(std::uint8_t order, std::uint32_t region);
  // Sets `region` in the trackers of `order` and every higher order.
  void mark_region_unavailable(std::uint8_t order, std::uint32_t region);

  // Regions each tracker covers.
  std::uint32_t len() const { return order_trackers_.front().len(); }
  std::uint32_t orders() const { return static_cast<std::uint32_t>(order_trackers_.size()); }
  // Grows every tracker to `regions` bits; new regions are not candidates.
  void grow(std::uint32_t regions);
  const BtreeBitmap& order_tracker(std::uint8_t order) const;

  ByteVec to_vec() const;
  // Parses a stored form that fills `bytes` exactly; a damaged form is
  // Corrupted. All trackers must cover the same number of regions.
  static std::expected<RegionTracker, StorageError> from_bytes(ByteSpan bytes);

 private:
  explicit RegionTracker(std::vector<BtreeBitmap> trackers) : order_trackers_(std::move(trackers)) {}

  std::vector<BtreeBitmap> order_trackers_;  // one per order; never empty
};

// The whole free-space state: the region tracker and one buddy allocator per
// region of the layout, in region order. The allocator of region i manages
// that region's data pages and was made with a full region's page count as
// its capacity. Not thread-safe: it lives under the page manager's state mutex.
struct Allocators {
  RegionTracker region_tracker;
  std::vector<BuddyAllocator> region_allocators;

  // Every data page of `layout` free.
  explicit Allocators(const DatabaseLayout& layout);
  Allocators(RegionTracker tracker, std::vector<BuddyAllocator> allocators)
      : region_tracker(std::move(tracker)), region_allocators(std::move(allocators)) {}

  // Checks that stored forms read back separately belong together: a tracker
  // for every order and region, at least one region, and every allocator of
  // one capacity class. Corrupted otherwise.
  static std::expected<Allocators, StorageError> from_parts(RegionTracker tracker,
                                                            std::vector<BuddyAllocator> allocators);

  // Grows or shrinks to `new_layout`. REQUIRES: pages given up are free.
  void resize_to(const DatabaseLayout& new_layout);
};

// Orders a region tracker serves: 0 .. MAX_MAX_PAGE_ORDER.
inline constexpr std::uint32_t REGION_TRACKER_ORDERS = 21;
// Regions a new tracker covers before it needs to grow.
inline constexpr std::uint32_t INITIAL_TRACKED_REGIONS = 1000;

}  // namespace tarn
