#pragma once

// Structural checks of a copy-on-write B-tree inside a running write
// transaction, for tests. check_tree() walks every page from the root and
// records a gtest failure for each broken rule:
//   - every page is a well-formed leaf or branch and is reachable once;
//   - all leaves lie at one depth; keys strictly increase within a page and
//     lie within their separators (above the lower, at most the upper one);
//   - the root record's entry count equals the pairs found;
//   - a page's recorded checksum (parent slot or root record) is the deferred
//     checksum exactly when the running transaction allocated the page, and
//     otherwise the page's real checksum.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "lumora_base/testing/expected.h"
#include "tarn/detail/page_store/btree_header.h"
#include "tarn/detail/page_store/page_allocator.h"
#include "tarn/detail/page_store/page_manager.h"
#include "tarn/detail/tree_store/btree_mutator.h"
#include "tree_store/page_checksum.h"

namespace tarn::testing {

struct CheckedLeaf {
  PageNumber page;
  std::optional<PageNumber> parent;
  std::vector<ByteVec> keys;
  std::size_t required_bytes = 0;  // leaf_page_size() of its pairs
  bool single_large_value = false;
};

struct TreeContents {
  std::vector<std::pair<ByteVec, ByteVec>> entries;  // in key order
  std::vector<CheckedLeaf> leaves;                   // left to right
  std::unordered_set<PageNumber> pages;
  std::uint64_t data_pages = 0;  // pages reached, counted in data pages (2^order each)
  std::size_t depth = 0;         // levels, 0 for an empty tree
};

namespace detail {

struct Walk {
  PageAllocator& allocator;
  const TreeTypes& types;
  TreeContents& out;
  std::optional<std::size_t> leaf_depth;

  bool ordered(ByteSpan a, ByteSpan b) const { return types.compare(a, b) < 0; }

  void visit(PageNumber number, u128 recorded, std::optional<PageNumber> parent, const ByteVec* lower,
             const ByteVec* upper, std::size_t depth) {
    ASSERT_LT(depth, MAX_BTREE_DEPTH) << "tree too deep";
    ASSERT_TRUE(out.pages.insert(number).second) << fmt::format("page {} reached twice", number);
    out.data_pages += std::uint64_t{1} << number.page_order;
    auto page = allocator.get_page(number, ReadHint::Default);
    ASSERT_OK(page);
    const ByteSpan bytes = page->memory();
    ASSERT_GE(bytes.size(), 4u);
    const auto type = std::to_integer<std::uint8_t>(bytes[0]);
    ASSERT_TRUE(type == LEAF || type == BRANCH) << fmt::format("page {} has type {}", number, type);

    const bool uncommitted = allocator.uncommitted(number);
    if (uncommitted) {
      EXPECT_TRUE(recorded == DEFERRED_CHECKSUM) << fmt::format("page {} of this transaction without 999", number);
    } else {
      const auto real = type == LEAF ? leaf_checksum(bytes, number, types.key_width, types.value_width)
                                     : branch_checksum(bytes, number, types.key_width);
      ASSERT_OK(real);
      EXPECT_TRUE(*real == recorded) << fmt::format("committed page {} recorded with a wrong checksum", number);
    }

    if (type == LEAF) {
      const auto checked = check_leaf_page(bytes, number, types.key_width, types.value_width);
      ASSERT_OK(checked);
      if (!leaf_depth) leaf_depth = depth;
      EXPECT_EQ(*leaf_depth, depth) << fmt::format("leaf {} at another depth", number);
      const LeafAccessor leaf(bytes, types.key_width, types.value_width);
      CheckedLeaf info{number, parent, {}, 0, false};
      for (std::size_t i = 0; i < leaf.num_pairs(); ++i) {
        const auto [key, value] = *leaf.entry(i);
        if (i > 0) {
          EXPECT_TRUE(ordered(leaf.key_unchecked(i - 1), key)) << fmt::format("leaf {} unordered", number);
        }
        if (lower) {
          EXPECT_TRUE(ordered(*lower, key)) << fmt::format("leaf {} key below its lower bound", number);
        }
        if (upper) {
          EXPECT_FALSE(ordered(*upper, key)) << fmt::format("leaf {} key above its upper bound", number);
        }
        out.entries.emplace_back(ByteVec(key.begin(), key.end()), ByteVec(value.begin(), value.end()));
        info.keys.emplace_back(key.begin(), key.end());
      }
      info.required_bytes =
          leaf_page_size(leaf.num_pairs(), leaf.length_of_pairs(0, leaf.num_pairs()), types.key_width,
                         types.value_width);
      info.single_large_value = is_single_large_value(leaf, allocator.get_page_size());
      out.leaves.push_back(std::move(info));
      return;
    }

    const auto checked = check_branch_page(bytes, number, types.key_width);
    ASSERT_OK(checked);
    const BranchAccessor branch(bytes, types.key_width);
    std::vector<ByteVec> keys;
    for (std::size_t i = 0; i < branch.num_keys(); ++i) {
      const ByteSpan key = *branch.key(i);
      keys.emplace_back(key.begin(), key.end());
      if (i > 0) {
        EXPECT_TRUE(ordered(keys[i - 1], keys[i])) << fmt::format("branch {} unordered", number);
      }
    }
    for (std::size_t i = 0; i < branch.count_children(); ++i) {
      const ByteVec* child_lower = i == 0 ? lower : &keys[i - 1];
      const ByteVec* child_upper = i == branch.num_keys() ? upper : &keys[i];
      visit(*branch.child_page(i), *branch.child_checksum(i), number, child_lower, child_upper, depth + 1);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
};

}  // namespace detail

inline TreeContents check_tree(PageAllocator& allocator, const std::optional<BtreeHeader>& root,
                               const TreeTypes& types) {
  TreeContents out;
  if (!root) return out;
  detail::Walk walk{allocator, types, out, std::nullopt};
  walk.visit(root->root, root->checksum, std::nullopt, nullptr, nullptr, 0);
  out.depth = walk.leaf_depth.value_or(0) + 1;
  EXPECT_EQ(root->length, out.entries.size()) << "entry count differs from the pairs found";
  return out;
}

// Data pages that the allocators hold as allocated.
inline std::uint64_t allocated_data_pages(TransactionalMemory& mem) {
  return mem.with_state([](InMemoryState& state) {
    std::uint64_t allocated = 0;
    for (const BuddyAllocator& region : state.allocators->region_allocators) {
      std::uint64_t free = 0;
      for (std::uint8_t order = 0; order <= region.max_order(); ++order) {
        const std::uint64_t blocks = region.free_bitmap(order).len();
        for (std::uint64_t block = 0; block < blocks; ++block) {
          if (!region.is_free_at(static_cast<std::uint32_t>(block), order)) continue;
          const std::uint64_t first = block << order;
          const std::uint64_t last = std::min<std::uint64_t>((block + 1) << order, region.len());
          if (first < last) free += last - first;
        }
      }
      allocated += region.len() - free;
    }
    return allocated;
  });
}

// Computes the real checksum of every page of the running transaction,
// children first, and writes it into the parent's slot and the root record,
// as the commit does.
inline void finalize_checksums(PageAllocator& allocator, std::optional<BtreeHeader>& root, const TreeTypes& types) {
  if (!root || !allocator.uncommitted(root->root)) return;
  const std::function<u128(PageNumber)> finalize = [&](PageNumber number) -> u128 {
    bool is_branch = false;
    std::vector<std::pair<std::size_t, u128>> updates;
    {
      auto page = ok(allocator.get_page(number, ReadHint::Default));
      is_branch = std::to_integer<std::uint8_t>(page.memory()[0]) == BRANCH;
      if (is_branch) {
        const BranchAccessor branch(page.memory(), types.key_width);
        for (std::size_t i = 0; i < branch.count_children(); ++i) {
          const PageNumber child = *branch.child_page(i);
          if (allocator.uncommitted(child)) updates.emplace_back(i, 0);
        }
        for (auto& [index, checksum] : updates) checksum = finalize(*branch.child_page(index));
      }
    }
    if (!updates.empty()) {
      auto writable = ok(allocator.get_page_mut(number));
      const BranchAccessor branch(writable.memory(), types.key_width);
      BranchMutator mutator(writable.memory_mut());
      for (const auto& [index, checksum] : updates) mutator.write_child_page(index, *branch.child_page(index), checksum);
    }
    auto page = ok(allocator.get_page(number, ReadHint::Default));
    const auto sum = is_branch ? branch_checksum(page.memory(), number, types.key_width)
                               : leaf_checksum(page.memory(), number, types.key_width, types.value_width);
    if (!sum) throw std::runtime_error(sum.error().message());
    return *sum;
  };
  root->checksum = finalize(root->root);
}

}  // namespace tarn::testing
