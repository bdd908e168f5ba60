/*
 * Hands out blocks of 2^order pages from one region and merges them again when they are freed.
 * Each order has a bitmap in which a clear bit is a free block, and a free page is covered by a
 * free block of one order at a time. Allocation splits a larger block when it has to, and freeing
 * joins a block with its free buddy, order by order. Single blocks change state through take_block
 * and give_block, which keep the remembered lowest free index of each order in step with its
 * bitmap. Loading refuses a stored state whose free blocks overlap.
 */
#include "tarn/detail/page_store/buddy_allocator.h"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "page_store/stored_form.h"
#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/base.h"

namespace tarn {

namespace {

// Free-block mask of one stored order: bit i set when block i is free.
std::vector<std::uint64_t> free_mask(const BtreeBitmap& bitmap) {
  const U64GroupedBitmap& leaf = bitmap.get_level(bitmap.get_height() - 1);
  const std::uint32_t len = leaf.len();
  std::vector<std::uint64_t> mask((static_cast<std::size_t>(len) + 63) / 64);
  for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = ~leaf.word(i);
  // Drops the bits past the last block, so callers can count and compare whole words.
  if (len % 64 != 0) mask.back() &= (std::uint64_t{1} << (len % 64)) - 1;
  return mask;
}

// Each bit of the low 32 bits of `half` doubled into two adjacent bits.
std::uint64_t double_bits(std::uint32_t half) {
  // Moves bit i to bit 2i in ever smaller steps, then copies each bit into its upper neighbour:
  // 101 becomes 010001 and then 110011.
  std::uint64_t x = half;
  x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
  x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
  x = (x | (x << 4)) & 0x0F0F0F0F0F0F0F0Full;
  x = (x | (x << 2)) & 0x3333333333333333ull;
  x = (x | (x << 1)) & 0x5555555555555555ull;
  return x | (x << 1);
}

// True when no free block lies inside a free block of a higher order, so that
// no page can be handed out twice.
bool free_blocks_disjoint(const std::vector<BtreeBitmap>& bitmaps) {
  std::vector<std::uint64_t> covered;  // blocks of the current order inside a larger free block
  for (std::size_t order = bitmaps.size(); order-- > 0;) {
    std::vector<std::uint64_t> free = free_mask(bitmaps[order]);
    std::vector<std::uint64_t> here(free.size(), 0);
    // Block i covers blocks 2i and 2i + 1 one order down, so each covered word widens into two.
    // The second may not exist: 65 blocks take two words, but the 130 blocks below them take
    // three.
    for (std::size_t w = 0; w < covered.size(); ++w) {
      if (2 * w < here.size()) here[2 * w] = double_bits(static_cast<std::uint32_t>(covered[w]));
      if (2 * w + 1 < here.size()) here[2 * w + 1] = double_bits(static_cast<std::uint32_t>(covered[w] >> 32));
    }
    for (std::size_t w = 0; w < free.size(); ++w) {
      // Free here and also inside a larger free block: with block 1 of order 1 free, neither page
      // 2 nor page 3 may be free at order 0.
      if ((free[w] & here[w]) != 0) return false;
      here[w] |= free[w];
    }
    // Blocks past this order's length have no children inside the region.
    const std::uint32_t len = bitmaps[order].len();
    if (len % 64 != 0 && !here.empty()) here.back() &= (std::uint64_t{1} << (len % 64)) - 1;
    covered = std::move(here);
  }
  return true;
}

}  // namespace

BuddyAllocator::BuddyAllocator(std::uint32_t num_pages, std::uint32_t max_page_capacity) : len_(num_pages) {
  if (max_page_capacity == 0) fatal("internal error: buddy allocator capacity of 0 pages");
  // bit_width minus one rounds the logarithm down: a capacity of 1000 pages gives order 9, blocks
  // of 512 pages, unless the cap is lower.
  max_order_ = static_cast<std::uint8_t>(
      std::min<std::uint32_t>(static_cast<std::uint32_t>(std::bit_width(max_page_capacity)) - 1, MAX_MAX_PAGE_ORDER));
  free_bitmaps_.reserve(max_order_ + 1u);
  lowest_free_.assign(max_order_ + 1u, kUnknown);
  for (std::uint32_t k = 0; k <= max_order_; ++k) {
    // The bitmaps start with all blocks taken, and their height comes from the capacity, so resize
    // can grow the region that far.
    free_bitmaps_.push_back(BtreeBitmap::new_padded(num_pages >> k, max_page_capacity >> k));
  }
  // Largest blocks first, lowest addresses first.
  std::uint32_t page = 0;
  // Going from large to small keeps `page` a multiple of the block size. With 11 pages and max
  // order 3, the free blocks are pages 0-7, pages 8-9 (block 4 of order 1) and page 10.
  for (std::uint32_t k = max_order_ + 1u; k-- > 0;) {
    const std::uint32_t block = std::uint32_t{1} << k;
    while (static_cast<std::uint64_t>(page) + block <= num_pages) {
      give_block(static_cast<std::uint8_t>(k), page >> k);
      page += block;
    }
  }
  if (page != num_pages) fatal("internal error: buddy allocator blocks do not add up to the region");
}

void BuddyAllocator::take_block(std::uint8_t order, std::uint32_t index) {
  free_bitmaps_[order].set(index);
  // Once the lowest block is gone, the next one is found by a search when it is needed. Taking
  // another block leaves the lowest as it was.
  if (lowest_free_[order] == index) lowest_free_[order] = kUnknown;
}

void BuddyAllocator::give_block(std::uint8_t order, std::uint32_t index) {
  free_bitmaps_[order].clear(index);
  // An unknown lowest stays unknown, since a lower block may already be free. An order that had
  // none holds kNone, which must compare above every index for the given block to win here.
  if (lowest_free_[order] != kUnknown) lowest_free_[order] = std::min(lowest_free_[order], index);
}

// Searches the bitmap when the answer is unknown and remembers the result, including kNone, so an
// order without free blocks is not searched again until one is given to it.
std::optional<std::uint32_t> BuddyAllocator::lowest_free(std::uint8_t order) {
  std::uint32_t& lowest = lowest_free_[order];
  if (lowest == kUnknown) lowest = free_bitmaps_[order].find_first_unset().value_or(kNone);
  if (lowest == kNone) return std::nullopt;
  return lowest;
}

BtreeBitmap& BuddyAllocator::bitmap(std::uint8_t order) {
  if (order > max_order_) fatal(fmt::format("internal error: order {} above max order {}", order, max_order_));
  return free_bitmaps_[order];
}

const BtreeBitmap& BuddyAllocator::free_bitmap(std::uint8_t order) const {
  if (order > max_order_) fatal(fmt::format("internal error: order {} above max order {}", order, max_order_));
  return free_bitmaps_[order];
}

// Prefers a block of exactly this order, even when a larger free block lies at a lower address;
// alloc_lowest goes by address instead. Otherwise it halves a block from one order up: parent 3
// returns 6 and leaves 7 free. A failed call changes nothing, because the splitting starts after a
// free block was found.
std::optional<std::uint32_t> BuddyAllocator::alloc_inner(std::uint8_t order) {
  if (order > max_order_) return std::nullopt;
  if (auto free = lowest_free(order)) {
    take_block(order, *free);
    return free;
  }
  const auto parent = alloc_inner(static_cast<std::uint8_t>(order + 1));
  if (!parent) return std::nullopt;
  // Split the parent: the upper half stays free at this order.
  give_block(order, 2 * *parent + 1);
  return 2 * *parent;
}

std::optional<std::uint32_t> BuddyAllocator::alloc_lowest(std::uint8_t order) {
  if (order > max_order_) return std::nullopt;
  // Free blocks never overlap, so the lowest first free block over the
  // orders at or above `order` is the lowest free address that fits.
  std::optional<std::uint32_t> best_index;
  std::uint8_t best_order = order;
  std::uint64_t best_position = 0;
  // Every allocation looks at every order, so the known answers are read in
  // place and only unknown ones searched.
  for (std::uint32_t k = order; k <= max_order_; ++k) {
    std::uint32_t free = lowest_free_[k];
    if (free == kUnknown) free = lowest_free_[k] = free_bitmaps_[k].find_first_unset().value_or(kNone);
    if (free == kNone) continue;
    // Puts the candidates on one scale, in blocks of the requested order: for order 0, free block
    // 2 of order 3 sits at 16 and beats free page 20.
    const std::uint64_t position = static_cast<std::uint64_t>(free) << (k - order);
    if (!best_index || position < best_position) {
      best_index = free;
      best_order = static_cast<std::uint8_t>(k);
      best_position = position;
    }
  }
  if (!best_index) return std::nullopt;
  take_block(best_order, *best_index);
  // Split down to `order`, keeping the low half: the upper halves stay free.
  std::uint32_t index = *best_index;
  // Block 2 of order 3 taken for order 1 leaves block 5 of order 2 and block 9 of order 1 free,
  // and returns block 8.
  for (std::uint32_t k = best_order; k > order; --k) {
    give_block(static_cast<std::uint8_t>(k - 1), 2 * index + 1);
    index *= 2;
  }
  if (index != best_position) fatal("internal error: lowest block split to the wrong position");
  return index;
}

// Frees a block that is in use and returns the order it reached after merging.
std::uint8_t BuddyAllocator::free_inner(std::uint32_t index, std::uint8_t order) {
  while (true) {
    BtreeBitmap& bits = bitmap(order);
    if (order == max_order_) {
      give_block(order, index);
      return order;
    }
    // Buddies differ in the lowest bit: 6 and 7 form block 3 one order up. The last block of a
    // region can lack a buddy, so the length is tested before the bit is read.
    const std::uint32_t buddy = index ^ 1;
    if (buddy >= bits.len() || bits.get(buddy)) {
      give_block(order, index);
      return order;
    }
    // The buddy is free: it leaves this order and the pair is freed one order up.
    take_block(order, buddy);
    index /= 2;
    ++order;
  }
}

// Marks one particular block as used, taking it out of a larger free block if need be. For page 5
// inside free block 1 of order 2, that block is taken, then block 3 of order 1 and page 4 are
// given back. It returns false, with nothing changed, when no single free block holds the whole
// range.
bool BuddyAllocator::record_alloc_inner(std::uint32_t index, std::uint8_t order) {
  if (order > max_order_) return false;
  BtreeBitmap& bits = free_bitmaps_[order];
  if (index >= bits.len()) return false;
  if (!bits.get(index)) {
    take_block(order, index);
    return true;
  }
  if (!record_alloc_inner(index / 2, static_cast<std::uint8_t>(order + 1))) return false;
  // A free parent was taken: its other half stays free at this order.
  give_block(order, index ^ 1);
  return true;
}

std::uint32_t BuddyAllocator::trailing_free_pages() const {
  if (len_ == 0) return 0;
  // Steps back from the last page, one free block at a time. With 12 pages, pages 8-11 free as one
  // block, page 7 free and page 6 in use, it counts 4, then 5, and stops.
  std::uint32_t page = len_ - 1;
  std::uint32_t count = 0;
  while (true) {
    std::optional<std::uint32_t> found;
    for (std::uint32_t k = 0; k <= max_order_; ++k) {
      if (is_free_at(page >> k, static_cast<std::uint8_t>(k))) {
        found = k;
        break;
      }
    }
    if (!found) return count;
    const std::uint32_t block = std::uint32_t{1} << *found;
    count += block;
    // The free block ends at `page`, so a block larger than `page` begins at page 0 and nothing is
    // left before it.
    if (page < block) return count;
    page -= block;
  }
}

std::uint32_t BuddyAllocator::free_pages() const {
  std::uint64_t free = 0;
  for (std::uint32_t k = 0; k <= max_order_; ++k) {
    // Free blocks do not overlap, so adding 2^k pages for each free block of order k counts no
    // page twice.
    for (const std::uint64_t word : free_mask(free_bitmaps_[k])) free += std::uint64_t(std::popcount(word)) << k;
  }
  return checked_u32(free);
}

// Cuts [from, to) into aligned blocks: sizes rise while the alignment of `page` allows, then fall
// towards the end. With max order 3, [5, 11) becomes page 5, pages 6-7, pages 8-9 and page 10.
template <class Visit>
void BuddyAllocator::for_each_aligned_block(std::uint32_t from, std::uint32_t to, Visit visit) const {
  std::uint64_t page = from;
  while (true) {
    // Page 0 is aligned for every order; 32 is above any max order, so the rising part ends at
    // once.
    const std::uint32_t align = page == 0 ? 32 : static_cast<std::uint32_t>(std::countr_zero(page));
    if (align >= max_order_ || page + (std::uint64_t{1} << align) > to) break;
    visit(static_cast<std::uint32_t>(page >> align), static_cast<std::uint8_t>(align));
    page += std::uint64_t{1} << align;
  }
  for (std::uint32_t k = max_order_ + 1u; k-- > 0;) {
    while (page + (std::uint64_t{1} << k) <= to) {
      visit(static_cast<std::uint32_t>(page >> k), static_cast<std::uint8_t>(k));
      page += std::uint64_t{1} << k;
    }
  }
  if (page != to) fatal("internal error: aligned blocks do not add up to the resized range");
}

void BuddyAllocator::resize(std::uint32_t new_len) {
  const std::uint32_t old_len = len_;
  if (old_len < new_len) {
    // The added blocks must exist as taken before they can be freed. Freeing them merges them with
    // free space at the old end: going from 4 free pages to 8 with max order 3 leaves one block of
    // order 3.
    for (std::uint32_t k = 0; k <= max_order_; ++k) free_bitmaps_[k].resize(new_len >> k, true);
    for_each_aligned_block(old_len, new_len, [this](std::uint32_t index, std::uint8_t order) {
      free_inner(index, order);
    });
  } else {
    // The pages are taken while the bitmaps still reach them, so the bits cut off below are all
    // set. Shrinking 8 free pages to 6 takes pages 6-7 and leaves pages 0-3 and 4-5 free.
    for_each_aligned_block(new_len, old_len, [this](std::uint32_t index, std::uint8_t order) {
      if (!record_alloc_inner(index, order)) fatal("internal error: shrinking a region over pages in use");
    });
    for (std::uint32_t k = 0; k <= max_order_; ++k) free_bitmaps_[k].resize(new_len >> k, true);
  }
  len_ = new_len;
  // Bits past a shrunk end stay set, and grown ones were freed above; the
  // searches start over all the same.
  lowest_free_.assign(max_order_ + 1u, kUnknown);
}

std::optional<std::uint8_t> BuddyAllocator::highest_free_order() const {
  for (std::uint32_t k = max_order_ + 1u; k-- > 0;) {
    // Asks the bitmaps directly, because the remembered lowest indices may be unknown and a const
    // method cannot fill them in.
    if (free_bitmaps_[k].has_unset_word()) return static_cast<std::uint8_t>(k);
  }
  return std::nullopt;
}

ByteVec BuddyAllocator::to_vec() const {
  std::vector<ByteVec> forms;
  forms.reserve(free_bitmaps_.size());
  for (const BtreeBitmap& bits : free_bitmaps_) forms.push_back(bits.to_vec());

  // Byte 0 holds the max order, bytes 1-3 are zero.
  ByteVec out(4, std::byte{0});
  out[0] = static_cast<std::byte>(max_order_);
  put_u32(out, len_);
  // The forms start after the 8-byte head and one 4-byte end per order: 8 + 4 * (max_order_ + 1).
  std::size_t end = 12 + 4 * static_cast<std::size_t>(max_order_);
  for (const ByteVec& form : forms) {
    end += form.size();
    put_u32(out, checked_u32(end));
  }
  for (const ByteVec& form : forms) out.insert(out.end(), form.begin(), form.end());
  return out;
}

std::expected<BuddyAllocator, StorageError> BuddyAllocator::from_bytes(ByteSpan bytes) {
  if (bytes.size() < 8) return std::unexpected(damaged_allocator_state("region allocator shorter than its header"));
  const auto max_order = load_le<std::uint8_t>(bytes, 0);
  const std::uint32_t len = load_le<std::uint32_t>(bytes, 4);
  if (max_order > MAX_MAX_PAGE_ORDER) {
    return std::unexpected(damaged_allocator_state(fmt::format("region allocator of max order {}", max_order)));
  }
  const std::size_t orders = max_order + 1u;
  std::size_t start = 8 + 4 * orders;
  if (start > bytes.size()) return std::unexpected(damaged_allocator_state("region allocator offset table truncated"));

  std::vector<BtreeBitmap> bitmaps;
  bitmaps.reserve(orders);
  for (std::size_t k = 0; k < orders; ++k) {
    // Ends count from the first byte of this form, and each order starts where the previous one
    // ended, leaving no gaps.
    const std::size_t end = load_le<std::uint32_t>(bytes, 8 + 4 * k);
    if (end < start || end > bytes.size()) {
      return std::unexpected(damaged_allocator_state(fmt::format("region allocator order {} ends at {}", k, end)));
    }
    auto bits = BtreeBitmap::from_bytes(bytes.subspan(start, end - start));
    if (!bits) return std::unexpected(std::move(bits.error()));
    // Blocks that do not fit whole into the region are not counted: 11 pages have 11, 5, 2 and 1
    // blocks of orders 0 to 3.
    if (bits->len() != (len >> k)) {
      return std::unexpected(damaged_allocator_state(
          fmt::format("region allocator of {} pages has {} blocks of order {}", len, bits->len(), k)));
    }
    bitmaps.push_back(std::move(*bits));
    start = end;
  }
  if (start != bytes.size()) return std::unexpected(damaged_allocator_state("region allocator has trailing bytes"));
  // Bitmaps that are each valid on their own can still contradict one another, so this check needs
  // all orders loaded.
  if (!free_blocks_disjoint(bitmaps)) {
    return std::unexpected(damaged_allocator_state("region allocator records overlapping free blocks"));
  }
  return BuddyAllocator(std::move(bitmaps), len, max_order);
}

}  // namespace tarn
