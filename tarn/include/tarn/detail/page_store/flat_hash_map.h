#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tarn {

// A hash map that keeps its entries inline in one array (open addressing,
// linear probing, deletion by backward shift, so no tombstones). The page
// caches and the uncommitted-page set are consulted at every step of every
// tree descent; a node-based map costs a second cache miss per lookup there.
//
// Pointers to entries stay valid only until the next insertion or removal.
// K must be copyable and equality-comparable; V needs a move constructor and
// is never move-assigned.
template <class K, class V, class Hash = std::hash<K>>
class FlatHashMap {
 public:
  FlatHashMap() = default;
  FlatHashMap(FlatHashMap&&) noexcept = default;
  FlatHashMap& operator=(FlatHashMap&&) noexcept = default;
  FlatHashMap(const FlatHashMap&) = delete;
  FlatHashMap& operator=(const FlatHashMap&) = delete;

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  // The entry of `key`, or null. Reads only, so shared readers may call it together.
  const V* find(const K& key) const noexcept {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = home(key);; i = (i + 1) & mask()) {
      const Slot& slot = slots_[i];
      if (!slot.value) return nullptr;
      if (slot.key == key) return &*slot.value;
    }
  }
  V* find(const K& key) noexcept { return const_cast<V*>(std::as_const(*this).find(key)); }
  bool contains(const K& key) const noexcept { return find(key) != nullptr; }

  // The entry of `key`, made from `args` when absent; true when it was made.
  template <class... Args>
  std::pair<V*, bool> try_emplace(const K& key, Args&&... args) {
    if (V* found = find(key)) return {found, false};
    if ((size_ + 1) * 2 > slots_.size()) grow();
    Slot& slot = slots_[free_slot_for(key)];
    slot.key = key;
    slot.value.emplace(std::forward<Args>(args)...);
    ++size_;
    return {&*slot.value, true};
  }

  // Takes the entry of `key` out; none when absent.
  std::optional<V> take(const K& key) {
    if (slots_.empty()) return std::nullopt;
    for (std::size_t i = home(key);; i = (i + 1) & mask()) {
      Slot& slot = slots_[i];
      if (!slot.value) return std::nullopt;
      if (slot.key == key) {
        std::optional<V> taken(std::move(slot.value));
        erase_at(i);
        return taken;
      }
    }
  }

  // Visits every entry as (const K&, V&), in no particular order. REQUIRES: the
  // visitor neither inserts nor removes.
  template <class F>
  void for_each(F&& visit) {
    for (Slot& slot : slots_) {
      if (slot.value) visit(slot.key, *slot.value);
    }
  }

  // Empties the map and gives its memory back.
  void clear_and_release() noexcept {
    std::vector<Slot>().swap(slots_);
    size_ = 0;
  }

 private:
  struct Slot {
    K key{};
    std::optional<V> value;  // absent in an empty slot
  };

  std::size_t mask() const noexcept { return slots_.size() - 1; }
  // Fibonacci hashing on top of Hash: page offsets are multiples of the page
  // size and std::hash of an integer is the integer, so its low bits alone
  // would crowd a few slots.
  std::size_t home(const K& key) const noexcept {
    return static_cast<std::size_t>((std::uint64_t{Hash{}(key)} * 0x9E3779B97F4A7C15ull) >> (64 - shift_));
  }
  std::size_t free_slot_for(const K& key) const noexcept {
    std::size_t i = home(key);
    while (slots_[i].value) i = (i + 1) & mask();
    return i;
  }

  void grow() {
    const std::size_t capacity = slots_.empty() ? 16 : slots_.size() * 2;
    std::vector<Slot> old(capacity);
    old.swap(slots_);
    shift_ = std::countr_zero(capacity);
    for (Slot& slot : old) {
      if (!slot.value) continue;
      Slot& target = slots_[free_slot_for(slot.key)];
      target.key = slot.key;
      target.value.emplace(std::move(*slot.value));
    }
  }

  // Empties slot `hole`, then moves later entries of its probe run back so
  // that every entry stays reachable from its home slot.
  void erase_at(std::size_t hole) {
    slots_[hole].value.reset();
    --size_;
    for (std::size_t i = (hole + 1) & mask(); slots_[i].value; i = (i + 1) & mask()) {
      const std::size_t want = home(slots_[i].key);
      // The entry may move to the hole unless its home lies cyclically in (hole, i].
      const bool home_after_hole = hole <= i ? (hole < want && want <= i) : (hole < want || want <= i);
      if (home_after_hole) continue;
      slots_[hole].key = slots_[i].key;
      slots_[hole].value.emplace(std::move(*slots_[i].value));
      slots_[i].value.reset();
      hole = i;
    }
  }

  std::vector<Slot> slots_;  // a power of two in size, at most half full
  std::size_t size_ = 0;
  int shift_ = 0;
};

}  // namespace tarn
