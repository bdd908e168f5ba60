#pragma once

// The distinct node ids a statement met, counted: a bitmap by id for the ids
// below kDenseIds (ids are handed out in order, so a graph's ids sit low and
// close together), a hash set above. Testing a bit in a few cache lines is
// much cheaper than probing a hash table for every path's end, and clear()
// costs the words set, not the bitmap, so one set serves every statement of
// a thread.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "exec/rows/node_map.h"
#include "lumora_graph/ids.h"

namespace lumora_query::exec {

class SeenNodes {
 public:
  // Ids below this live in the bitmap: at most 512 KiB of it.
  static constexpr lumora_graph::NodeId kDenseIds = lumora_graph::NodeId{1} << 22;

  // Adds `id`; true when it was not in the set. Inlined into the callers' loops: a call costs more than the set.
  [[gnu::always_inline]] bool insert(lumora_graph::NodeId id) {
    const auto word = static_cast<std::size_t>(id / 64);
    if (word >= bits_.size()) [[unlikely]] return insert_beyond(id);
    const std::uint64_t bit = std::uint64_t{1} << (id % 64);
    const std::uint64_t held = bits_[word];
    bits_[word] = held | bit;
    // Written whether or not the word was empty: one slot per word, and no branch.
    touched_[touched_size_] = static_cast<std::uint32_t>(word);
    touched_size_ += held == 0 ? 1 : 0;
    const bool fresh = (held & bit) == 0;
    dense_size_ += fresh ? 1 : 0;
    return fresh;
  }

  std::size_t size() const noexcept { return dense_size_ + sparse_.size(); }

  void clear() noexcept {
    for (std::size_t i = 0; i < touched_size_; ++i) bits_[touched_[i]] = 0;
    touched_size_ = 0;
    dense_size_ = 0;
    sparse_.clear();
  }

  // The hash set's slots, used or not (the bitmap has its fixed bound).
  std::size_t capacity() const noexcept { return sparse_.capacity(); }

 private:
  struct Unit {};

  // An id past the bitmap: the bitmap grows to take it (doubling, so that a
  // thread's first statements do not pay one resize per word), or the hash
  // set takes it. Kept out of line so that insert() stays small.
  [[gnu::noinline]] bool insert_beyond(lumora_graph::NodeId id) {
    if (id >= kDenseIds) return sparse_.emplace(id, Unit{}).second;
    const std::size_t most = static_cast<std::size_t>(kDenseIds / 64);
    const std::size_t words = std::min(most, std::max(static_cast<std::size_t>(id / 64) + 1, bits_.size() * 2));
    // One slot more than words: insert() writes a slot even when every word
    // is already listed. First: a failed growth leaves a slot for every word.
    touched_.resize(words + 1);
    bits_.resize(words, 0);
    return insert(id);
  }

  std::vector<std::uint64_t> bits_;
  std::vector<std::uint32_t> touched_;  // [0, touched_size_): the words that are not zero, for clear(); one spare slot
  std::size_t touched_size_ = 0;
  std::size_t dense_size_ = 0;
  NodeMap<Unit> sparse_;
};

}  // namespace lumora_query::exec
