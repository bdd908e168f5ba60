#pragma once

#include <cstddef>
#include <deque>
#include <span>
#include <utility>

#include "tarn/detail/base/base.h"
#include "tarn/detail/tree_store/leaf_page.h"

namespace tarn {

// Owned copies of leaf entries, in key order from front to back. A removing
// scan collects the surviving entries of a run of leaves here (at the back
// while it moves towards larger keys, at the front while it moves towards
// smaller ones) before the run is written out as new leaves.
class OwnedEntryBuffer {
 public:
  enum class Side { Back, Front };

  OwnedEntryBuffer() = default;
  OwnedEntryBuffer(OwnedEntryBuffer&&) noexcept = default;
  OwnedEntryBuffer& operator=(OwnedEntryBuffer&&) noexcept = default;
  OwnedEntryBuffer(const OwnedEntryBuffer&) = delete;
  OwnedEntryBuffer& operator=(const OwnedEntryBuffer&) = delete;

  // Copies every pair of `leaf` except those at `excluded` (strictly
  // increasing) and adds them, in leaf order, at the given side.
  void extend_from_leaf(const LeafAccessor& leaf, std::span<const std::size_t> excluded, Side side);

  std::size_t len() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  // Key and value bytes held by the buffer's entries.
  std::size_t copied_bytes() const noexcept { return copied_bytes_; }
  // Entry i from the front, as a pair of views into the buffer. The views are
  // valid until the buffer is changed or released.
  LeafPair entry(std::size_t i) const;

 private:
  struct Entry {
    ItemRange key;
    ItemRange value;
  };

  std::deque<Entry> entries_;
  ByteVec bytes_;
  std::size_t copied_bytes_ = 0;
};

}  // namespace tarn
