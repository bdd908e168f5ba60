#pragma once

// A map from node id to a small value for searches that touch a few nodes
// of a large graph: open addressing in one flat array, no allocation per
// entry, and a clear() that costs what was inserted, not the capacity, so
// one map serves every row of a statement.

#include <bit>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "lumora_graph/ids.h"

namespace lumora_query::exec {

template <class V>
class NodeMap {
 public:
  // The value of `id`, or null. Valid until the next insertion or clear().
  V* find(lumora_graph::NodeId id) {
    if (id == kFree) return zero_ ? &*zero_ : nullptr;
    if (slots_.empty()) return nullptr;
    for (std::size_t at = home(id);; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.key == id) return &slot.value;
      if (slot.key == kFree) return nullptr;
    }
  }

  // Inserts (id, value) unless `id` is present. The entry's value (valid
  // until the next insertion or clear()) and whether it was inserted.
  std::pair<V*, bool> emplace(lumora_graph::NodeId id, V value) {
    if (id == kFree) {
      if (zero_) return {&*zero_, false};
      zero_ = value;
      return {&*zero_, true};
    }
    if ((used_.size() + 1) * 4 > slots_.size() * 3) grow();
    for (std::size_t at = home(id);; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.key == id) return {&slot.value, false};
      if (slot.key == kFree) {
        slot = Slot{id, value};
        used_.push_back(static_cast<std::uint32_t>(at));
        return {&slot.value, true};
      }
    }
  }

  void clear() noexcept {
    for (const std::uint32_t at : used_) slots_[at].key = kFree;
    used_.clear();
    zero_.reset();
  }

  std::size_t size() const noexcept { return used_.size() + (zero_ ? 1 : 0); }
  // The slots held, used or not.
  std::size_t capacity() const noexcept { return slots_.size(); }

 private:
  // Ids start at 1; a slot holding 0 is free (id 0 itself lives in zero_).
  static constexpr lumora_graph::NodeId kFree = 0;
  struct Slot {
    lumora_graph::NodeId key = kFree;
    V value{};
  };

  // Fibonacci hashing: consecutive ids land far apart.
  std::size_t home(lumora_graph::NodeId id) const noexcept {
    return static_cast<std::size_t>((id * 0x9E3779B97F4A7C15ULL) >> shift_);
  }

  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    const std::size_t capacity = old.empty() ? 64 : old.size() * 2;
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    shift_ = 64 - std::countr_zero(capacity);
    used_.clear();
    for (const Slot& slot : old) {
      if (slot.key == kFree) continue;
      std::size_t at = home(slot.key);
      while (slots_[at].key != kFree) at = (at + 1) & mask_;
      slots_[at] = slot;
      used_.push_back(static_cast<std::uint32_t>(at));
    }
  }

  std::vector<Slot> slots_;
  std::vector<std::uint32_t> used_;  // occupied slots, for clear()
  std::size_t mask_ = 0;
  int shift_ = 64;
  std::optional<V> zero_;
};

}  // namespace lumora_query::exec
