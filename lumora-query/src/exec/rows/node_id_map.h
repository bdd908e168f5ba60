#pragma once

// A value per node id, in one of two stores chosen by id:
//
// - ids below the map's dense bound live in an array by id, which grows
//   (doubling) to the highest id met: a slot costs no hash and no probe, and
//   an unwritten slot holds V{}. Ids are handed out in order and never
//   reused, so a graph's ids sit low: walks over a good part of a graph set
//   the bound from its size. A map of an empty type is a set, and its array
//   is a bitmap (one bit per id, at most 512 KiB below kDenseNodeIds).
// - the other ids live in an open-addressing hash table in one flat array:
//   a probe per access, no allocation per entry. The default bound is 0, so
//   a search that touches a few nodes of a large graph hashes them all.
//
// clear() costs the hashed entries plus the bitmap words set (a set) or the
// array's length (values), not the hash table's capacity: one map serves
// every row of a statement.

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "lumora_graph/ids.h"

namespace lumora_query::exec {

// The highest dense bound worth a bitmap or an array: 4 Mi ids.
inline constexpr lumora_graph::NodeId kDenseNodeIds = lumora_graph::NodeId{1} << 22;

template <class V>
class NodeIdMap {
  static constexpr bool kSet = std::is_empty_v<V>;

 public:
  // Every id hashed.
  NodeIdMap() = default;
  // The ids below `dense_ids` live in the array; it starts `expected` long
  // (the ids a walk is sure to reach), so that a whole-graph walk does not
  // copy it on every doubling. An array slot holding V{} is an absent entry.
  explicit NodeIdMap(lumora_graph::NodeId dense_ids, lumora_graph::NodeId expected = 0)
    requires(kSet || std::equality_comparable<V>)
      : dense_ids_(dense_ids) {
    const lumora_graph::NodeId start = std::min(dense_ids, expected);
    if constexpr (kSet) {
      if (start != 0) grow_bits(start - 1);
    } else {
      dense_.resize(static_cast<std::size_t>(start));
    }
  }

  // ---- Values ----

  // The value of `id`, value-initialised when first asked for. Valid until
  // the next insertion or clear().
  [[gnu::always_inline]] V& operator[](lumora_graph::NodeId id)
    requires(!kSet)
  {
    if (id < dense_.size()) [[likely]] return dense_[static_cast<std::size_t>(id)];
    return beyond(id);
  }

  // The value of `id`, or null when it has none (an array slot is returned
  // as it is, V{} when unwritten). Valid until the next insertion or clear().
  V* find(lumora_graph::NodeId id)
    requires(!kSet)
  {
    if (id < dense_.size()) return &dense_[static_cast<std::size_t>(id)];
    return id < dense_ids_ ? nullptr : hashed_.find(id);
  }
  const V* find(lumora_graph::NodeId id) const
    requires(!kSet)
  {
    return const_cast<NodeIdMap*>(this)->find(id);
  }

  // Gives `id` the value unless it has one. The entry's value (valid until
  // the next insertion or clear()) and whether it was given.
  std::pair<V*, bool> emplace(lumora_graph::NodeId id, V value)
    requires(!kSet)
  {
    if (id >= dense_ids_) return hashed_.emplace(id, std::move(value));
    if constexpr (std::equality_comparable<V>) {
      V& slot = (*this)[id];
      if (!(slot == V{})) return {&slot, false};
      slot = std::move(value);
      return {&slot, true};
    }
    return hashed_.emplace(id, std::move(value));  // unreachable: such maps have no array
  }

  // The slot of `id` when the array holds it already (nothing grows), for
  // walks that look a few nodes ahead.
  const V* find_dense(lumora_graph::NodeId id) const noexcept
    requires(!kSet)
  {
    return id < dense_.size() ? &dense_[static_cast<std::size_t>(id)] : nullptr;
  }
  // Asks the processor to fetch the slot of `id` for a write soon; only a hint.
  void prefetch(lumora_graph::NodeId id) const noexcept
    requires(!kSet)
  {
    if (id < dense_.size()) __builtin_prefetch(&dense_[static_cast<std::size_t>(id)], 1);
  }

  // Moves the hashed ids below `dense_ids` into the array, which holds the
  // ids below that bound from now on: for a map that starts on a few nodes
  // and finds itself walking many. Costs the hashed entries.
  void make_dense(lumora_graph::NodeId dense_ids)
    requires(!kSet && std::equality_comparable<V>)
  {
    dense_ids_ = dense_ids;
    Hashed beyond;
    hashed_.for_each([&](lumora_graph::NodeId id, V& value) {
      if (id >= dense_ids_) {
        beyond.emplace(id, std::move(value));
      } else {
        (*this)[id] = std::move(value);
      }
    });
    hashed_ = std::move(beyond);
  }

  // ---- Members of a set ----

  // Adds `id`; true when it was not in the set. Inlined into the callers'
  // loops: a call costs more than the set.
  [[gnu::always_inline]] bool insert(lumora_graph::NodeId id)
    requires kSet
  {
    const auto word = static_cast<std::size_t>(id / 64);
    if (word >= bits_.size()) [[unlikely]] return insert_beyond(id);
    const std::uint64_t bit = std::uint64_t{1} << (id % 64);
    const std::uint64_t held = bits_[word];
    bits_[word] = held | bit;
    // Written whether or not the word was empty: one slot per word, and no branch.
    touched_[touched_size_] = static_cast<std::uint32_t>(word);
    touched_size_ += held == 0 ? 1 : 0;
    const bool fresh = (held & bit) == 0;
    bits_set_ += fresh ? 1 : 0;
    return fresh;
  }

  // Adds every id of `ids`, as insert() would one by one, but the bitmap's
  // bookkeeping is done once after, over its words: a set made whole at once
  // costs a word written per id.
  void insert_many(std::span<const lumora_graph::NodeId> ids)
    requires kSet
  {
    for (const lumora_graph::NodeId id : ids) {
      const auto word = static_cast<std::size_t>(id / 64);
      if (word < bits_.size()) [[likely]] {
        bits_[word] |= std::uint64_t{1} << (id % 64);
      } else {
        insert_beyond(id);
      }
    }
    recount_bits();
  }

  bool contains(lumora_graph::NodeId id) const noexcept
    requires kSet
  {
    const auto word = static_cast<std::size_t>(id / 64);
    if (word < bits_.size()) return ((bits_[word] >> (id % 64)) & 1U) != 0;
    return id >= dense_ids_ && hashed_.find(id) != nullptr;
  }

  // ---- Both ----

  // The hashed entries, plus a set's members in the bitmap (an array of
  // values holds every id below its length and is not counted).
  std::size_t size() const noexcept { return hashed_.size() + bits_set_; }

  void clear() noexcept {
    if constexpr (kSet) {
      for (std::size_t i = 0; i < touched_size_; ++i) bits_[touched_[i]] = 0;
      touched_size_ = 0;
      bits_set_ = 0;
    } else {
      std::ranges::fill(dense_, V{});
    }
    hashed_.clear();
  }

  // The hash table's slots, used or not (the array grows only to the bound).
  std::size_t capacity() const noexcept { return hashed_.capacity(); }

 private:
  // Open addressing in one flat array; a clear() that costs what was inserted.
  class Hashed {
   public:
    const V* find(lumora_graph::NodeId id) const { return const_cast<Hashed*>(this)->find(id); }
    V* find(lumora_graph::NodeId id) {
      if (id == kFree) return zero_ ? &*zero_ : nullptr;
      if (slots_.empty()) return nullptr;
      for (std::size_t at = home(id);; at = (at + 1) & mask_) {
        Slot& slot = slots_[at];
        if (slot.key == id) return &slot.value;
        if (slot.key == kFree) return nullptr;
      }
    }

    std::pair<V*, bool> emplace(lumora_graph::NodeId id, V value) {
      if (id == kFree) {
        if (zero_) return {&*zero_, false};
        zero_ = std::move(value);
        return {&*zero_, true};
      }
      if ((used_.size() + 1) * 4 > slots_.size() * 3) grow();
      for (std::size_t at = home(id);; at = (at + 1) & mask_) {
        Slot& slot = slots_[at];
        if (slot.key == id) return {&slot.value, false};
        if (slot.key == kFree) {
          slot = Slot{id, std::move(value)};
          used_.push_back(static_cast<std::uint32_t>(at));
          return {&slot.value, true};
        }
      }
    }

    // Calls visit(id, value&) for every entry, in no particular order.
    template <class Visit>
    void for_each(Visit&& visit) {
      if (zero_) visit(kFree, *zero_);
      for (const std::uint32_t at : used_) visit(slots_[at].key, slots_[at].value);
    }

    void clear() noexcept {
      for (const std::uint32_t at : used_) slots_[at].key = kFree;
      used_.clear();
      zero_.reset();
    }

    std::size_t size() const noexcept { return used_.size() + (zero_ ? 1 : 0); }
    std::size_t capacity() const noexcept { return slots_.size(); }

   private:
    // Ids start at 1; a slot holding 0 is free (id 0 itself lives in zero_).
    static constexpr lumora_graph::NodeId kFree = 0;
    struct Slot {
      lumora_graph::NodeId key = kFree;
      [[no_unique_address]] V value{};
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
      for (Slot& slot : old) {
        if (slot.key == kFree) continue;
        std::size_t at = home(slot.key);
        while (slots_[at].key != kFree) at = (at + 1) & mask_;
        slots_[at] = std::move(slot);
        used_.push_back(static_cast<std::uint32_t>(at));
      }
    }

    std::vector<Slot> slots_;
    std::vector<std::uint32_t> used_;  // occupied slots, for clear()
    std::size_t mask_ = 0;
    int shift_ = 64;
    std::optional<V> zero_;
  };

  // Doubling, so that a walk does not pay one resize per new id. Kept out of
  // line so that operator[] stays small.
  [[gnu::noinline]] V& beyond(lumora_graph::NodeId id) {
    if (id >= dense_ids_) return *hashed_.emplace(id, V{}).first;
    const auto grown = std::max<lumora_graph::NodeId>(id + 1, dense_.size() * 2);
    dense_.resize(static_cast<std::size_t>(std::min(dense_ids_, grown)));
    return dense_[static_cast<std::size_t>(id)];
  }

  // An id past the bitmap: the bitmap grows to take it, or the hash table
  // does. Kept out of line so that insert() stays small.
  [[gnu::noinline]] bool insert_beyond(lumora_graph::NodeId id) {
    if (id >= dense_ids_) return hashed_.emplace(id, V{}).second;
    grow_bits(id);
    return insert(id);
  }

  // The bitmap takes `id` at least, doubling so that a thread's first
  // statements do not pay one resize per word.
  void grow_bits(lumora_graph::NodeId id) {
    const auto most = static_cast<std::size_t>((dense_ids_ + 63) / 64);
    const std::size_t words = std::min(most, std::max(static_cast<std::size_t>(id / 64) + 1, bits_.size() * 2));
    // One slot more than words: insert() writes a slot even when every word
    // is already listed. First: a failed growth leaves a slot for every word.
    touched_.resize(words + 1);
    bits_.resize(words, 0);
  }

  // Lists the bitmap's words that are not zero and counts their bits anew.
  void recount_bits() noexcept {
    touched_size_ = 0;
    bits_set_ = 0;
    for (std::size_t word = 0; word < bits_.size(); ++word) {
      const std::uint64_t bits = bits_[word];
      if (bits == 0) continue;
      touched_[touched_size_++] = static_cast<std::uint32_t>(word);
      bits_set_ += static_cast<std::size_t>(std::popcount(bits));
    }
  }

  lumora_graph::NodeId dense_ids_ = 0;
  std::vector<V> dense_;                // values by id, below dense_ids_
  std::vector<std::uint64_t> bits_;     // a set's members by id, below dense_ids_
  std::vector<std::uint32_t> touched_;  // [0, touched_size_): the words that are not zero, for clear(); one spare slot
  std::size_t touched_size_ = 0;
  std::size_t bits_set_ = 0;
  Hashed hashed_;
};

// A set of node ids: the map to nothing.
class NodeIdSet {
 public:
  // Every id hashed.
  NodeIdSet() = default;
  // The ids below `dense_ids` (at most kDenseNodeIds) in the bitmap.
  explicit NodeIdSet(lumora_graph::NodeId dense_ids) : ids_(dense_ids) {}
  // A fixed set, for membership tests in inner loops: a bitmap when the ids
  // are dense enough (at most 64 bits per member), else hashed.
  // REQUIRES: `ascending` is sorted ascending (as label scans yield ids).
  explicit NodeIdSet(const std::vector<lumora_graph::NodeId>& ascending) {
    const lumora_graph::NodeId last = ascending.empty() ? 0 : ascending.back();
    if (last / 64 < ascending.size()) ids_ = NodeIdMap<Member>(last + 1, last + 1);
    ids_.insert_many(ascending);
  }

  // Adds `id`; true when it was not in the set.
  [[gnu::always_inline]] bool insert(lumora_graph::NodeId id) { return ids_.insert(id); }
  bool contains(lumora_graph::NodeId id) const noexcept { return ids_.contains(id); }
  std::size_t size() const noexcept { return ids_.size(); }
  void clear() noexcept { ids_.clear(); }
  // The hash table's slots, used or not.
  std::size_t capacity() const noexcept { return ids_.capacity(); }

 private:
  struct Member {};
  NodeIdMap<Member> ids_;
};

}  // namespace lumora_query::exec
