#pragma once

// Builders that collect a new leaf's or branch's contents by reference and
// write them into newly allocated pages in one pass, or two pages when the
// contents do not fit one.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/page.h"
#include "tarn/detail/page_store/page_allocator.h"
#include "tarn/detail/page_store/page_tracker.h"
#include "tarn/detail/tree_store/branch_page.h"
#include "tarn/detail/tree_store/leaf_page.h"
#include "tarn/detail/tree_store/page_layout.h"
#include "tarn/error.h"

namespace tarn {

// Two pages written from one builder: the separator is the greatest key of
// the left page, a view into the bytes the builder was given.
struct SplitPages {
  PageMut left;
  ByteSpan separator;
  PageMut right;
};

// Collects the pairs of a new leaf. Pairs are held by reference: the bytes
// must outlive the builder's build (old pages are released only afterwards).
// REQUIRES: pairs pushed in key order (not checked).
class LeafBuilder {
 public:
  LeafBuilder(PageAllocator& allocator, PageTracker& tracker, std::size_t capacity, FixedWidth key_width,
              FixedWidth value_width);
  LeafBuilder(const LeafBuilder&) = delete;
  LeafBuilder& operator=(const LeafBuilder&) = delete;

  void push(ByteSpan key, ByteSpan value);
  // Every pair of `leaf` in order, except the one at `except` when given.
  void push_all_except(const LeafAccessor& leaf, std::optional<std::size_t> except);
  // Every pair of `leaf` in order, except those at `indexes` (strictly increasing).
  void push_all_except_indexes(const LeafAccessor& leaf, std::span<const std::size_t> indexes);

  std::size_t len() const noexcept { return pairs_.size(); }
  // More than MAX_PAIRS pairs, or more bytes than a page, and more than one pair.
  bool should_split() const;

  // One new page holding every pair, held for writing.
  std::expected<PageMut, StorageError> build();
  // Two new pages, cut by bytes (leaf_split_cut). REQUIRES: at least two pairs.
  std::expected<SplitPages, StorageError> build_split();

 private:
  std::expected<PageMut, StorageError> build_pages(std::span<const LeafPair> pairs, std::size_t pair_bytes);

  PageAllocator& allocator_;
  PageTracker& tracker_;
  FixedWidth key_width_;
  FixedWidth value_width_;
  std::vector<LeafPair> pairs_;
  std::size_t pair_bytes_ = 0;
};

// A branch's contents with owned keys, handed up instead of a page.
struct BranchParts {
  std::vector<BranchChild> children;
  std::vector<ByteVec> keys;
};

// Collects the children and separator keys of a new branch. Children and keys
// are two independent lists; by build time there is one more child than keys.
// Keys are held by reference and must outlive the build.
class BranchBuilder {
 public:
  BranchBuilder(PageAllocator& allocator, PageTracker& tracker, std::size_t child_capacity,
                FixedWidth key_width);
  BranchBuilder(const BranchBuilder&) = delete;
  BranchBuilder& operator=(const BranchBuilder&) = delete;

  void push_child(PageNumber page, u128 checksum);
  void push_key(ByteSpan key);
  // All children of `branch` with their stored checksums, then all its keys.
  void push_all(const BranchAccessor& branch);

  std::size_t num_children() const noexcept { return children_.size(); }
  std::size_t num_keys() const noexcept { return keys_.size(); }
  std::size_t key_bytes() const noexcept { return key_bytes_; }
  FixedWidth key_width() const noexcept { return key_width_; }
  const std::vector<BranchChild>& children() const noexcept { return children_; }

  // More than MAX_PAIRS keys or more bytes than a page, and more than two keys.
  bool should_split() const;
  // REQUIRES: one more child than keys, at least one key.
  std::expected<PageMut, StorageError> build();
  // Around key N / 2, which goes up as the separator. REQUIRES: at least 3 keys.
  std::expected<SplitPages, StorageError> build_split();
  // Around key `middle`: keys before it go left, after it right.
  // REQUIRES: 1 <= middle <= N - 2.
  std::expected<SplitPages, StorageError> build_split_at(std::size_t middle);
  // The children and copies of the keys, without writing a page.
  BranchParts into_parts() &&;

 private:
  std::expected<PageMut, StorageError> build_pages(std::span<const BranchChild> children,
                                                   std::span<const ByteSpan> keys);

  PageAllocator& allocator_;
  PageTracker& tracker_;
  FixedWidth key_width_;
  std::vector<BranchChild> children_;
  std::vector<ByteSpan> keys_;
  std::size_t key_bytes_ = 0;
};

}  // namespace tarn
