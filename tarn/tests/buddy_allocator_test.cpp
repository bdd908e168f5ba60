#include "lumora_base/testing/expected.h"
#include "tarn/detail/page_store/buddy_allocator.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "tarn/detail/base/base.h"

namespace tarn {
namespace {

using Block = std::pair<std::uint32_t, std::uint8_t>;  // (index, order)

// The recorded free blocks, lowest order first.
std::set<Block> free_blocks(const BuddyAllocator& allocator) {
  std::set<Block> blocks;
  for (std::uint32_t k = 0; k <= allocator.max_order(); ++k) {
    const BtreeBitmap& bits = allocator.free_bitmap(static_cast<std::uint8_t>(k));
    for (std::uint32_t i = 0; i < bits.len(); ++i) {
      if (!bits.get(i)) blocks.insert({i, static_cast<std::uint8_t>(k)});
    }
  }
  return blocks;
}

TEST(BuddyAllocatorTest, NewRegionIsFreedLargestBlocksFirst) {
  BuddyAllocator allocator(13, 16);
  EXPECT_EQ(allocator.max_order(), 4);
  EXPECT_EQ(free_blocks(allocator), (std::set<Block>{{0, 3}, {2, 2}, {12, 0}}));

  EXPECT_EQ(allocator.alloc_inner(0), 12u);
  // The next single page splits pages 8-11: 8 is taken, 9 and 10-11 stay free.
  EXPECT_EQ(allocator.alloc_inner(0), 8u);
  EXPECT_EQ(free_blocks(allocator), (std::set<Block>{{0, 3}, {9, 0}, {5, 1}}));

  // Freeing 8 merges it with 9 and 10-11; the order-2 buddy 12-15 lies past the end.
  EXPECT_EQ(allocator.free_inner(8, 0), 2);
  EXPECT_EQ(free_blocks(allocator), (std::set<Block>{{0, 3}, {2, 2}}));
}

TEST(BuddyAllocatorTest, MaxOrderIsCappedAtTwenty) {
  EXPECT_EQ(BuddyAllocator(5, 1u << 25).max_order(), 20);
  EXPECT_EQ(BuddyAllocator(5, 1000).max_order(), 9);
}

TEST(BuddyAllocatorTest, LastPageOfAnOddRegionDoesNotMergePastTheEnd) {
  BuddyAllocator allocator(7, 8);
  ASSERT_TRUE(allocator.record_alloc_inner(6, 0));
  EXPECT_EQ(allocator.free_inner(6, 0), 0);
  EXPECT_EQ(free_blocks(allocator), (std::set<Block>{{0, 2}, {2, 1}, {6, 0}}));
}

TEST(BuddyAllocatorTest, AllocLowestTakesTheLowestAddressOfAnyOrder) {
  BuddyAllocator allocator(64, 64);
  // Leave free only page 40 (order 0) and pages 16-23 (order 3).
  for (std::uint32_t page = 0; page < 64; ++page) {
    if (page == 40 || (page >= 16 && page < 24)) continue;
    ASSERT_TRUE(allocator.record_alloc_inner(page, 0));
  }
  ASSERT_EQ(free_blocks(allocator), (std::set<Block>{{40, 0}, {2, 3}}));
  EXPECT_EQ(allocator.alloc_lowest(0), 16u);
  EXPECT_EQ(free_blocks(allocator), (std::set<Block>{{17, 0}, {9, 1}, {5, 2}, {40, 0}}));
}

TEST(BuddyAllocatorTest, RecordAllocSplitsAFreeBlock) {
  BuddyAllocator allocator(4, 4);
  ASSERT_EQ(free_blocks(allocator), (std::set<Block>{{0, 2}}));
  EXPECT_TRUE(allocator.record_alloc_inner(2, 0));
  EXPECT_EQ(free_blocks(allocator), (std::set<Block>{{0, 1}, {3, 0}}));
  EXPECT_FALSE(allocator.record_alloc_inner(2, 0)) << "an allocated page cannot be recorded twice";
  EXPECT_FALSE(allocator.record_alloc_inner(1, 1)) << "a block containing an allocated page";
  EXPECT_FALSE(allocator.record_alloc_inner(4, 0)) << "past the end";
}

TEST(BuddyAllocatorTest, TrailingFreePages) {
  BuddyAllocator free_region(20, 32);
  EXPECT_EQ(free_region.trailing_free_pages(), 20u);

  BuddyAllocator tail_of_six(20, 32);
  for (std::uint32_t page = 0; page < 14; ++page) ASSERT_TRUE(tail_of_six.record_alloc_inner(page, 0));
  EXPECT_EQ(tail_of_six.trailing_free_pages(), 6u);

  BuddyAllocator full(20, 32);
  for (std::uint32_t page = 0; page < 20; ++page) ASSERT_TRUE(full.record_alloc_inner(page, 0));
  EXPECT_EQ(full.trailing_free_pages(), 0u);

  EXPECT_EQ(BuddyAllocator(0, 32).trailing_free_pages(), 0u);
}

TEST(BuddyAllocatorTest, GrowingFreesTheNewPagesAndMerges) {
  BuddyAllocator allocator(13, 16);
  allocator.resize(16);
  EXPECT_EQ(free_blocks(allocator), (std::set<Block>{{0, 4}}));

  BuddyAllocator partly_used(13, 16);
  ASSERT_TRUE(partly_used.record_alloc_inner(12, 0));
  partly_used.resize(16);
  EXPECT_EQ(free_blocks(partly_used), (std::set<Block>{{0, 3}, {2, 2}, {13, 0}, {7, 1}}));
}

TEST(BuddyAllocatorTest, ShrinkingOverAPageInUseIsAnInternalError) {
  BuddyAllocator allocator(16, 16);
  ASSERT_TRUE(allocator.record_alloc_inner(14, 0));
  EXPECT_THROW(allocator.resize(10), InternalError);
}

TEST(BuddyAllocatorTest, StoredFormLayout) {
  BuddyAllocator allocator(4, 4);
  ASSERT_EQ(allocator.max_order(), 2);
  const ByteVec form = allocator.to_vec();
  EXPECT_EQ(load_le<std::uint32_t>(form, 0), 2u) << "max_order then three zero bytes";
  EXPECT_EQ(load_le<std::uint32_t>(form, 4), 4u);
  const std::size_t order0_len = allocator.free_bitmap(0).to_vec().size();
  EXPECT_EQ(load_le<std::uint32_t>(form, 8), 20u + order0_len);
  EXPECT_EQ(load_le<std::uint32_t>(form, 16), form.size());
}

// A page-array model: owner[p] is true while page p is allocated.
class BuddyModel {
 public:
  explicit BuddyModel(std::uint32_t pages) : used_(pages, false) {}

  bool block_free(std::uint32_t index, std::uint8_t order) const {
    const std::uint64_t start = std::uint64_t{index} << order;
    const std::uint64_t end = start + (std::uint64_t{1} << order);
    if (end > used_.size()) return false;
    for (std::uint64_t p = start; p < end; ++p) {
      if (used_[p]) return false;
    }
    return true;
  }
  void take(std::uint32_t index, std::uint8_t order, bool used) {
    for (std::uint64_t p = std::uint64_t{index} << order; p < (std::uint64_t{index + 1} << order); ++p) used_[p] = used;
  }
  std::optional<std::uint32_t> lowest_free_block(std::uint8_t order) const {
    for (std::uint32_t i = 0; (std::uint64_t{i + 1} << order) <= used_.size(); ++i) {
      if (block_free(i, order)) return i;
    }
    return std::nullopt;
  }
  std::uint32_t trailing_free() const {
    std::uint32_t count = 0;
    for (std::size_t p = used_.size(); p-- > 0 && !used_[p];) ++count;
    return count;
  }
  void resize(std::uint32_t pages) { used_.resize(pages, false); }
  std::uint32_t size() const { return static_cast<std::uint32_t>(used_.size()); }
  bool used(std::uint32_t page) const { return used_[page]; }

 private:
  std::vector<bool> used_;
};

void expect_agrees(const BuddyAllocator& allocator, const BuddyModel& model) {
  ASSERT_EQ(allocator.len(), model.size());
  std::vector<bool> covered(model.size(), false);
  for (const auto& [index, order] : free_blocks(allocator)) {
    for (std::uint64_t p = std::uint64_t{index} << order; p < (std::uint64_t{index + 1} << order); ++p) {
      ASSERT_LT(p, model.size()) << "free block past the end";
      ASSERT_FALSE(covered[p]) << "page " << p << " in two free blocks";
      covered[p] = true;
    }
    // Free buddies are always merged.
    if (order < allocator.max_order()) {
      EXPECT_FALSE(allocator.is_free_at(index ^ 1, order)) << "unmerged buddies at order " << int{order};
    }
  }
  for (std::uint32_t p = 0; p < model.size(); ++p) ASSERT_EQ(covered[p], !model.used(p)) << "page " << p;
  ASSERT_EQ(allocator.trailing_free_pages(), model.trailing_free());
}

TEST(BuddyAllocatorTest, RandomOperationsMatchAPageArray) {
  std::mt19937 rng(3);
  for (int round = 0; round < 12; ++round) {
    const std::uint32_t capacity = 1u << std::uniform_int_distribution<int>(4, 11)(rng);
    std::uint32_t pages = std::uniform_int_distribution<std::uint32_t>(1, capacity)(rng);
    BuddyAllocator allocator(pages, capacity);
    BuddyModel model(pages);
    std::vector<Block> allocated;

    for (int step = 0; step < 400; ++step) {
      const int op = std::uniform_int_distribution<int>(0, 9)(rng);
      const auto order = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, allocator.max_order())(rng));
      if (op <= 2) {
        const auto index = allocator.alloc_inner(order);
        if (!index) {
          ASSERT_EQ(model.lowest_free_block(order), std::nullopt);
          continue;
        }
        ASSERT_TRUE(model.block_free(*index, order));
        model.take(*index, order, true);
        allocated.push_back({*index, order});
      } else if (op <= 4) {
        const auto index = allocator.alloc_lowest(order);
        ASSERT_EQ(index, model.lowest_free_block(order));
        if (!index) continue;
        model.take(*index, order, true);
        allocated.push_back({*index, order});
      } else if (op <= 6 && !allocated.empty()) {
        const std::size_t pick = std::uniform_int_distribution<std::size_t>(0, allocated.size() - 1)(rng);
        const auto [index, block_order] = allocated[pick];
        allocated.erase(allocated.begin() + static_cast<std::ptrdiff_t>(pick));
        allocator.free_inner(index, block_order);
        model.take(index, block_order, false);
      } else if (op == 7) {
        const std::uint32_t index = std::uniform_int_distribution<std::uint32_t>(0, (capacity >> order) - 1)(rng);
        const bool expected = model.block_free(index, order);
        ASSERT_EQ(allocator.record_alloc_inner(index, order), expected);
        if (expected) {
          model.take(index, order, true);
          allocated.push_back({index, order});
        }
      } else if (op == 8) {
        // Grow, or shrink over the trailing free pages only.
        const std::uint32_t low = model.size() - model.trailing_free();
        pages = std::uniform_int_distribution<std::uint32_t>(low, capacity)(rng);
        allocator.resize(pages);
        model.resize(pages);
      } else {
        auto reread = BuddyAllocator::from_bytes(allocator.to_vec());
        ASSERT_OK(reread);
        ASSERT_EQ(reread->to_vec(), allocator.to_vec());
        allocator = std::move(*reread);
      }
      ASSERT_NO_FATAL_FAILURE(expect_agrees(allocator, model)) << "step " << step;
    }
  }
}

ByteVec sample_form() {
  BuddyAllocator allocator(45, 64);
  (void)allocator.alloc_inner(0);
  (void)allocator.alloc_inner(2);
  return allocator.to_vec();
}

TEST(BuddyAllocatorTest, EveryTruncationIsRejected) {
  const ByteVec form = sample_form();
  for (std::size_t len = 0; len < form.size(); ++len) {
    EXPECT_FALSE(BuddyAllocator::from_bytes(ByteSpan(form).first(len)).has_value()) << "prefix of " << len;
  }
}

TEST(BuddyAllocatorTest, DamagedHeaderFieldsAreRejected) {
  const ByteVec form = sample_form();
  struct Damage {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
  };
  const Damage damages[] = {
      {"max order above 20", 0, 21},
      {"page count disagreeing with the bitmaps", 4, 46},
      {"order end past the form", 8, 0xFFFFFFF0},
      {"order end before its start", 12, 3},
  };
  for (const Damage& d : damages) {
    ByteVec bad = form;
    if (d.offset == 0) {
      bad[0] = static_cast<std::byte>(d.value);
    } else {
      store_le<std::uint32_t>(bad, d.offset, d.value);
    }
    EXPECT_FALSE(BuddyAllocator::from_bytes(bad).has_value()) << d.what;
  }
}

TEST(BuddyAllocatorTest, OverlappingFreeBlocksAreRejected) {
  // Pages 0-7 free as one order-3 block, spliced with an order-0 bitmap in
  // which page 1 is free too: page 1 could be handed out twice.
  const ByteVec whole = BuddyAllocator(8, 8).to_vec();
  BuddyAllocator split(8, 8);
  ASSERT_EQ(split.alloc_inner(0), 0u);
  const ByteVec split_form = split.to_vec();
  const std::size_t order0_start = 12 + 4 * 3;
  const std::size_t order0_end = load_le<std::uint32_t>(whole, 8);
  ASSERT_EQ(order0_end, load_le<std::uint32_t>(split_form, 8));
  ByteVec spliced = whole;
  std::copy(split_form.begin() + order0_start, split_form.begin() + order0_end, spliced.begin() + order0_start);
  EXPECT_FALSE(BuddyAllocator::from_bytes(spliced).has_value());
}

TEST(BuddyAllocatorTest, AcceptedDamagedFormsNeverHandOutAPageTwice) {
  const ByteVec form = sample_form();
  std::mt19937 rng(5);
  for (int trial = 0; trial < 2000; ++trial) {
    ByteVec bad = form;
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, bad.size() - 1)(rng);
    bad[at] ^= static_cast<std::byte>(1u << std::uniform_int_distribution<int>(0, 7)(rng));
    auto parsed = BuddyAllocator::from_bytes(bad);
    if (!parsed) continue;
    std::set<std::uint32_t> handed_out;
    while (auto page = parsed->alloc_inner(0)) {
      ASSERT_LT(*page, parsed->len());
      ASSERT_TRUE(handed_out.insert(*page).second) << "page " << *page << " handed out twice";
    }
  }
}

}  // namespace
}  // namespace tarn
