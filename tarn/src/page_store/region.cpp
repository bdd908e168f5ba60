/*
 * Tracks which regions may have a free block of each order and keeps one buddy allocator per
 * region in step with the database layout. RegionTracker holds one bitmap per order, where a clear
 * bit makes the region a candidate and a set bit rules it out. Allocators pairs that tracker with
 * the region allocators, builds both from a layout or from stored parts, and updates both when the
 * layout grows or shrinks. Damaged stored bytes come back as a StorageError, while broken internal
 * assumptions end in fatal.
 */
#include "tarn/detail/page_store/region.h"

#include <algorithm>

#include <fmt/format.h>

#include "page_store/stored_form.h"
#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/header.h"

namespace tarn {

// ---- RegionTracker ----

RegionTracker::RegionTracker(std::uint32_t regions, std::uint32_t orders) {
  if (orders == 0) fatal("internal error: region tracker without orders");
  order_trackers_.reserve(orders);
  for (std::uint32_t k = 0; k < orders; ++k) order_trackers_.push_back(BtreeBitmap::new_padded(regions, MAX_REGIONS));
}

const BtreeBitmap& RegionTracker::order_tracker(std::uint8_t order) const {
  if (order >= order_trackers_.size()) fatal(fmt::format("internal error: no region tracker for order {}", order));
  return order_trackers_[order];
}

std::optional<std::uint32_t> RegionTracker::find_free_region(std::uint8_t order) const {
  return order_tracker(order).find_first_unset();
}

void RegionTracker::mark_region_available(std::uint8_t order, std::uint32_t region) {
  if (order >= order_trackers_.size()) fatal(fmt::format("internal error: no region tracker for order {}", order));
  // A block of this order can be split to serve smaller requests, so order 3 clears the region's
  // bit in orders 0 to 3.
  for (std::uint32_t k = 0; k <= order; ++k) order_trackers_[k].clear(region);
}

void RegionTracker::mark_region_unavailable(std::uint8_t order, std::uint32_t region) {
  if (order >= order_trackers_.size()) fatal(fmt::format("internal error: no region tracker for order {}", order));
  // Without a block of this order there is no larger one either: with five orders, marking order 2
  // sets the bit in orders 2, 3 and 4, and marking order 0 takes the region out of every search.
  for (std::size_t k = order; k < order_trackers_.size(); ++k) order_trackers_[k].set(region);
}

void RegionTracker::grow(std::uint32_t regions) {
  // All orders change length together, because from_bytes rejects orders that cover different
  // region counts.
  for (BtreeBitmap& tracker : order_trackers_) tracker.resize(regions, true);
}

ByteVec RegionTracker::to_vec() const {
  // The form is a u32 count of orders, a u32 length for each order, then the bitmaps back to back.
  // Two orders of 10 and 6 bytes give 4 + 8 + 16 = 28 bytes, with the first bitmap at offset 12.
  ByteVec out;
  put_u32(out, checked_u32(order_trackers_.size()));
  for (const BtreeBitmap& tracker : order_trackers_) put_u32(out, checked_u32(tracker.stored_len()));
  for (const BtreeBitmap& tracker : order_trackers_) tracker.append_to(out);
  return out;
}

std::expected<RegionTracker, StorageError> RegionTracker::from_bytes(ByteSpan bytes) {
  if (bytes.size() < 4) return std::unexpected(damaged_allocator_state("region tracker shorter than its header"));
  const std::uint64_t count = load_le<std::uint32_t>(bytes, 0);
  // Computed in 64 bits, so even the largest u32 count cannot wrap past the size check below,
  // which also bounds the reserve.
  const std::uint64_t table_end = 4 + 4 * count;
  if (count == 0 || table_end > bytes.size()) {
    return std::unexpected(damaged_allocator_state(fmt::format("region tracker of {} orders", count)));
  }
  std::vector<BtreeBitmap> trackers;
  trackers.reserve(count);
  std::uint64_t start = table_end;
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::uint64_t length = load_le<std::uint32_t>(bytes, 4 + 4 * k);
    // start never exceeds the size, so the subtraction cannot wrap; comparing with the bytes left
    // covers both an overlong bitmap and an empty remainder.
    if (length > bytes.size() - start) {
      return std::unexpected(damaged_allocator_state(fmt::format("region tracker order {} overruns the form", k)));
    }
    auto tracker = BtreeBitmap::from_bytes(bytes.subspan(start, length));
    if (!tracker) return std::unexpected(std::move(tracker.error()));
    if (!trackers.empty() && tracker->len() != trackers.front().len()) {
      return std::unexpected(damaged_allocator_state("region tracker orders cover different region counts"));
    }
    trackers.push_back(std::move(*tracker));
    start += length;
  }
  if (start != bytes.size()) return std::unexpected(damaged_allocator_state("region tracker has trailing bytes"));
  return RegionTracker(std::move(trackers));
}

// ---- Allocators ----

namespace {

// Makes `region` a candidate for every order up to its largest free block.
void mark_available_up_to_highest_free(RegionTracker& tracker, const BuddyAllocator& allocator,
                                       std::uint32_t region) {
  const auto highest = allocator.highest_free_order();
  if (!highest) fatal(fmt::format("internal error: grown region {} has no free block", region));
  tracker.mark_region_available(*highest, region);
}

}  // namespace

Allocators::Allocators(const DatabaseLayout& layout)
    : region_tracker(std::max(layout.num_regions(), INITIAL_TRACKED_REGIONS), REGION_TRACKER_ORDERS) {
  const std::uint32_t capacity = layout.full_region_layout().num_pages();
  const std::uint32_t regions = layout.num_regions();
  region_allocators.reserve(regions);
  for (std::uint32_t i = 0; i < regions; ++i) {
    region_allocators.emplace_back(layout.region_layout(i).num_pages(), capacity);
    region_tracker.mark_region_available(region_allocators.back().max_order(), i);
  }
}

std::expected<Allocators, StorageError> Allocators::from_parts(RegionTracker tracker,
                                                               std::vector<BuddyAllocator> allocators) {
  if (tracker.orders() != REGION_TRACKER_ORDERS) {
    return std::unexpected(damaged_allocator_state(fmt::format("region tracker of {} orders", tracker.orders())));
  }
  if (allocators.empty()) return std::unexpected(damaged_allocator_state("no region allocators"));
  if (tracker.len() < allocators.size()) {
    return std::unexpected(damaged_allocator_state(
        fmt::format("region tracker covers {} of {} regions", tracker.len(), allocators.size())));
  }
  for (const BuddyAllocator& allocator : allocators) {
    // The maximum order stands in for the capacity here, as the allocators are expected to share
    // one full region size.
    if (allocator.max_order() != allocators.front().max_order()) {
      return std::unexpected(damaged_allocator_state("region allocators of different capacities"));
    }
  }
  return Allocators(std::move(tracker), std::move(allocators));
}

void Allocators::resize_to(const DatabaseLayout& new_layout) {
  const std::uint32_t new_regions = new_layout.num_regions();
  if (new_regions == 0) fatal("internal error: layout without regions");
  const std::uint32_t new_last_pages = new_layout.region_layout(new_regions - 1).num_pages();
  const std::uint64_t old_regions = region_allocators.size();
  const std::uint32_t old_last_pages = region_allocators.empty() ? 0 : region_allocators.back().len();

  // Pairs compare by region count first and by the last region's pages only on a tie. Going from 2
  // regions ending in 500 pages to 3 ending in 10 is therefore growth, although the last region is
  // smaller.
  const auto wanted = std::pair<std::uint64_t, std::uint32_t>(new_regions, new_last_pages);
  const auto current = std::pair<std::uint64_t, std::uint32_t>(old_regions, old_last_pages);
  if (wanted == current) return;

  const std::uint32_t capacity = new_layout.full_region_layout().num_pages();
  if (wanted > current) {
    for (std::uint32_t i = 0; i < new_regions; ++i) {
      const std::uint32_t pages = new_layout.region_layout(i).num_pages();
      if (i < region_allocators.size()) {
        BuddyAllocator& allocator = region_allocators[i];
        if (pages < allocator.len()) fatal(fmt::format("internal error: region {} would shrink while growing", i));
        // Adding regions can also enlarge the former last region, so existing allocators are
        // checked as well as new ones appended.
        if (pages != allocator.len()) {
          allocator.resize(pages);
          mark_available_up_to_highest_free(region_tracker, allocator, i);
        }
        continue;
      }
      BuddyAllocator allocator(pages, capacity);
      // The bitmaps must reach index i before its bit can be cleared on the next line.
      if (i >= region_tracker.len()) region_tracker.grow(i + 1);
      mark_available_up_to_highest_free(region_tracker, allocator, i);
      region_allocators.push_back(std::move(allocator));
    }
    return;
  }

  // Dropped regions are ruled out for every order, so that find_free_region cannot return an index
  // that no longer has an allocator.
  for (std::uint64_t i = new_regions; i < old_regions; ++i) {
    region_tracker.mark_region_unavailable(0, static_cast<std::uint32_t>(i));
  }
  region_allocators.erase(region_allocators.begin() + new_regions, region_allocators.end());
  // At least one region is left, since a layout without regions was refused above. It may be a
  // region that used to be full and now has to end earlier.
  BuddyAllocator& last = region_allocators.back();
  if (new_last_pages < last.len()) last.resize(new_last_pages);
}

}  // namespace tarn
