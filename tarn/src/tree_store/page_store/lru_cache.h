#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tree_store/page_store/page_buffer.h"

namespace tarn {

// A map from file offset to V with second-chance eviction. The queue holds
// keys in insertion order (front = oldest); it may hold stale keys and
// duplicates, but every key of the map is in it at least once. A lookup sets
// the entry's `recently_used` mark, which saves it from the next eviction
// pass once; the mark is atomic so that hits can run under a shared lock.
//
// Not thread-safe: every shard wraps one in its own lock.
template <class V>
class LRUCache {
 public:
  // Inserts `value`; returns the value it replaced, if any. A replaced key
  // keeps its place in the queue.
  std::optional<V> insert(std::uint64_t key, V value) {
    auto [it, inserted] = map_.try_emplace(key, std::move(value));
    if (inserted) {
      queue_.push_back(key);
      return std::nullopt;
    }
    std::optional<V> old(std::exchange(it->second.value, std::move(value)));
    it->second.recently_used.store(false, std::memory_order_relaxed);
    return old;
  }

  // A hit: marks the entry recently used. Callable under a shared lock.
  const V* get(std::uint64_t key) const {
    auto it = map_.find(key);
    if (it == map_.end()) return nullptr;
    it->second.recently_used.store(true, std::memory_order_relaxed);
    return &it->second.value;
  }
  V* get_mut(std::uint64_t key) {
    auto it = map_.find(key);
    if (it == map_.end()) return nullptr;
    it->second.recently_used.store(true, std::memory_order_relaxed);
    return &it->second.value;
  }

  // Takes the entry out. Keeps the queue within twice the map's size by
  // recycling up to two keys from its front.
  std::optional<V> remove(std::uint64_t key) {
    auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    std::optional<V> value(std::move(it->second.value));
    map_.erase(it);
    if (queue_.size() > 2 * map_.size()) {
      for (int i = 0; i < 2 && !queue_.empty(); ++i) {
        const std::uint64_t front = queue_.front();
        queue_.pop_front();
        auto live = map_.find(front);
        if (live == map_.end()) continue;
        live->second.recently_used.store(false, std::memory_order_relaxed);
        queue_.push_back(front);
      }
    }
    return value;
  }

  // Evicts the oldest entry that is not marked recently used; marked entries
  // passed over lose their mark and go to the back.
  std::optional<std::pair<std::uint64_t, V>> pop_lowest_priority() {
    while (true) {
      if (map_.empty()) {
        queue_.clear();
        return std::nullopt;
      }
      if (queue_.empty()) return std::nullopt;
      const std::uint64_t key = queue_.front();
      queue_.pop_front();
      auto it = map_.find(key);
      if (it == map_.end()) continue;
      if (it->second.recently_used.exchange(false, std::memory_order_relaxed)) {
        queue_.push_back(key);
        continue;
      }
      std::pair<std::uint64_t, V> popped(key, std::move(it->second.value));
      map_.erase(it);
      return popped;
    }
  }

  bool contains(std::uint64_t key) const { return map_.contains(key); }
  std::size_t size() const noexcept { return map_.size(); }
  bool empty() const noexcept { return map_.empty(); }

  // Visits every entry in map order.
  template <class F>
  void for_each(F&& visit) {
    for (auto& [key, entry] : map_) visit(key, entry.value);
  }

  // Takes out every entry whose key satisfies `pred`; their queue keys go stale.
  template <class Pred>
  std::vector<std::pair<std::uint64_t, V>> remove_if(Pred&& pred) {
    std::vector<std::pair<std::uint64_t, V>> removed;
    for (auto it = map_.begin(); it != map_.end();) {
      if (pred(it->first)) {
        removed.emplace_back(it->first, std::move(it->second.value));
        it = map_.erase(it);
      } else {
        ++it;
      }
    }
    return removed;
  }

  // Empties the cache and gives its memory back.
  void clear_and_release() {
    std::unordered_map<std::uint64_t, Entry>().swap(map_);
    std::deque<std::uint64_t>().swap(queue_);
  }

 private:
  struct Entry {
    explicit Entry(V v) : value(std::move(v)) {}
    V value;
    mutable std::atomic<bool> recently_used{false};
  };

  std::unordered_map<std::uint64_t, Entry> map_;
  std::deque<std::uint64_t> queue_;
};

// The write buffer's form: an absent value means the buffer is lent out to a
// WritablePage and comes back when the handle is released.
using LRUWriteCache = LRUCache<std::optional<SharedBuffer>>;

}  // namespace tarn
