#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/bitmap.h"
#include "tarn/error.h"

namespace tarn {

// Free-space bookkeeping of one region: power-of-two blocks of data pages,
// orders 0 .. max_order, one bitmap per order. In the bitmap of order k, bit b
// stands for the block of 2^k pages starting at page b·2^k; a clear bit means
// "free and recorded at this order". Every free page lies in exactly one
// recorded free block; all other bits are set.
//
// Stored form (little-endian, m = max_order):
//   offset 0       u8   max_order
//   offset 1       3 zero bytes
//   offset 4       u32  len, data pages managed
//   offset 8       u32  × (m + 1) end offsets, one per order's bitmap form
//   offset 12 + 4m the BtreeBitmap forms of orders 0 .. m
//
// Not thread-safe: the page manager calls it under its state mutex.
class BuddyAllocator {
 public:
  // All `num_pages` pages free. Bitmaps are padded for `max_page_capacity`
  // pages so that the region can grow to its capacity without restructuring.
  // REQUIRES: max_page_capacity > 0.
  BuddyAllocator(std::uint32_t num_pages, std::uint32_t max_page_capacity);

  // The lowest free block of `order` (splitting larger blocks), or none.
  std::optional<std::uint32_t> alloc_inner(std::uint8_t order);
  // A free block of `order` at the lowest address any order offers, or none.
  std::optional<std::uint32_t> alloc_lowest(std::uint8_t order);
  // Frees block `index` of `order`, merging with free buddies; returns the
  // order of the free block finally recorded.
  std::uint8_t free_inner(std::uint32_t index, std::uint8_t order);
  // Marks exactly block `index` of `order` allocated if it is entirely free.
  bool record_alloc_inner(std::uint32_t index, std::uint8_t order);
  // Length of the run of free pages that ends the region.
  std::uint32_t trailing_free_pages() const;
  // Number of free pages, in blocks of every order.
  std::uint32_t free_pages() const;
  // Grows (new pages free) or shrinks (trimmed pages must be free) the region.
  void resize(std::uint32_t new_len);

  std::uint32_t len() const noexcept { return len_; }
  std::uint8_t max_order() const noexcept { return max_order_; }
  // The largest order holding a free block, or none when nothing is free.
  std::optional<std::uint8_t> highest_free_order() const;
  // True when block `index` of `order` is recorded free at that order.
  bool is_free_at(std::uint32_t index, std::uint8_t order) const {
    if (order > max_order_) return false;
    const BtreeBitmap& bits = free_bitmaps_[order];
    return index < bits.len() && !bits.get(index);
  }
  const BtreeBitmap& free_bitmap(std::uint8_t order) const;

  ByteVec to_vec() const;
  // Parses a stored form that fills `bytes` exactly; a damaged form is Corrupted.
  static std::expected<BuddyAllocator, StorageError> from_bytes(ByteSpan bytes);

 private:
  BuddyAllocator(std::vector<BtreeBitmap> free_bitmaps, std::uint32_t len, std::uint8_t max_order)
      : free_bitmaps_(std::move(free_bitmaps)),
        len_(len),
        max_order_(max_order),
        lowest_free_(max_order + 1u, kUnknown) {}

  // Every change of a free bit goes through these two, which keep
  // lowest_free_ exact: marking block `index` of `order` taken, or free.
  void take_block(std::uint8_t order, std::uint32_t index);
  void give_block(std::uint8_t order, std::uint32_t index);
  // The lowest free block of `order`, searched for only when unknown.
  std::optional<std::uint32_t> lowest_free(std::uint8_t order);

  BtreeBitmap& bitmap(std::uint8_t order);
  // Walks [from, to) as aligned blocks, largest alignment first, then from
  // max_order down, calling visit(index, order) for each block.
  template <class Visit>
  void for_each_aligned_block(std::uint32_t from, std::uint32_t to, Visit visit) const;

  std::vector<BtreeBitmap> free_bitmaps_;  // one per order 0 .. max_order
  std::uint32_t len_;
  std::uint8_t max_order_;
  // Per order, the index of the lowest free block as last found, kNone when
  // the order has none, kUnknown when it must be searched again. A page
  // allocation asks every order, and most orders are unchanged since the last.
  static constexpr std::uint32_t kUnknown = UINT32_MAX;
  static constexpr std::uint32_t kNone = UINT32_MAX - 1;
  std::vector<std::uint32_t> lowest_free_;
};

}  // namespace tarn
