#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "tarn/detail/page_store/flat_hash_map.h"
#include "tarn/detail/page_store/page_buffer.h"

namespace tarn {

// A map from file offset to V with second-chance eviction. The queue holds
// keys in insertion order (front = oldest); it may hold stale keys and
// duplicates, but every key of the map is in it at least once. A lookup sets
// the entry's `recently_used` mark, which saves it from the next eviction
// pass once; the mark is atomic so that hits can run under a shared lock.
//
// Entries inserted as fresh (insert_fresh) wait in a queue of their own
// instead, with a weight, until a pass finds them marked (they join the main
// queue) or evicts them. Eviction takes fresh entries first, so that pages a
// walk reads once leave before the pages that are read again. The keys of
// evicted fresh entries are remembered for a while (remember_evicted_fresh),
// and such a key inserted as fresh again joins the main queue at once: a walk
// done twice keeps its pages, where one done once leaves none behind.
//
// Not thread-safe: every shard wraps one in its own lock.
template <class V>
class LRUCache {
 public:
  // Inserts `value`; returns the value it replaced, if any. A replaced key
  // keeps its place in the queue.
  std::optional<V> insert(std::uint64_t key, V value) {
    if (Entry* present = map_.find(key)) {
      std::optional<V> old(std::exchange(present->value, std::move(value)));
      present->recently_used.store(false, std::memory_order_relaxed);
      return old;
    }
    map_.try_emplace(key, std::move(value));
    queue_.push_back(key);
    return std::nullopt;
  }

  // Inserts `value` as fresh, of `weight` (not 0), or as insert() does when
  // the key was evicted fresh not long ago. A key already present takes the
  // value and keeps its place and state, as insert() does.
  std::optional<V> insert_fresh(std::uint64_t key, V value, std::uint64_t weight) {
    if (Entry* present = map_.find(key)) {
      std::optional<V> old(std::exchange(present->value, std::move(value)));
      present->recently_used.store(false, std::memory_order_relaxed);
      return old;
    }
    if (evicted_fresh_ != nullptr) {
      std::uint64_t& slot = evicted_fresh_[evicted_slot(key)];
      if (slot == key) {
        slot = kNoKey;
        map_.try_emplace(key, std::move(value));
        queue_.push_back(key);
        return std::nullopt;
      }
    }
    map_.try_emplace(key, std::move(value)).first->fresh = weight;
    fresh_.push_back(key);
    fresh_weight_ += weight;
    ++fresh_count_;
    return std::nullopt;
  }

  // A hit: marks the entry recently used. Callable under a shared lock.
  // The pointer is valid until the next insertion or removal.
  const V* get(std::uint64_t key) const {
    const Entry* entry = map_.find(key);
    if (entry == nullptr) return nullptr;
    entry->recently_used.store(true, std::memory_order_relaxed);
    return &entry->value;
  }
  V* get_mut(std::uint64_t key) {
    Entry* entry = map_.find(key);
    if (entry == nullptr) return nullptr;
    entry->recently_used.store(true, std::memory_order_relaxed);
    return &entry->value;
  }

  // Takes the entry out. Keeps the queue within twice the map's size by
  // recycling up to two keys from its front.
  std::optional<V> remove(std::uint64_t key) {
    std::optional<Entry> entry = take(key);
    if (!entry) return std::nullopt;
    std::optional<V> value(std::move(entry->value));
    if (fresh_.size() > 2 * fresh_count_ + 2) {
      for (int i = 0; i < 2 && !fresh_.empty(); ++i) {
        const std::uint64_t front = fresh_.front();
        fresh_.pop_front();
        const Entry* live = map_.find(front);
        if (live != nullptr && live->fresh != 0) fresh_.push_back(front);
      }
    }
    if (queue_.size() > 2 * map_.size()) {
      for (int i = 0; i < 2 && !queue_.empty(); ++i) {
        const std::uint64_t front = queue_.front();
        queue_.pop_front();
        Entry* live = map_.find(front);
        if (live == nullptr) continue;
        live->recently_used.store(false, std::memory_order_relaxed);
        queue_.push_back(front);
      }
    }
    return value;
  }

  // Evicts the oldest entry that is not marked recently used; marked entries
  // passed over lose their mark and go to the back.
  std::optional<std::pair<std::uint64_t, V>> pop_lowest_priority() {
    return pop_lowest_priority([](const V&) { return false; });
  }
  // The same, where `used_since(value)` reports (and clears) a use recorded
  // outside this cache, which counts as a mark.
  // Fresh entries go first.
  template <class UsedSince>
  std::optional<std::pair<std::uint64_t, V>> pop_lowest_priority(UsedSince&& used_since) {
    if (auto fresh = pop_fresh(used_since)) return fresh;
    while (true) {
      if (map_.empty()) {
        queue_.clear();
        return std::nullopt;
      }
      if (queue_.empty()) return std::nullopt;
      const std::uint64_t key = queue_.front();
      queue_.pop_front();
      Entry* entry = map_.find(key);
      if (entry == nullptr || entry->fresh != 0) continue;  // a fresh entry's place is the fresh queue
      const bool marked = entry->recently_used.exchange(false, std::memory_order_relaxed);
      if (used_since(std::as_const(entry->value)) || marked) {
        queue_.push_back(key);
        continue;
      }
      return std::pair<std::uint64_t, V>(key, std::move(take(key)->value));
    }
  }

  // Evicts the oldest fresh entry not marked (nor used, see above); marked
  // ones passed over join the main queue, their mark spent. None when no
  // fresh entry is left but `spared`, which is never evicted here.
  template <class UsedSince>
  std::optional<std::pair<std::uint64_t, V>> pop_fresh(UsedSince&& used_since,
                                                       std::optional<std::uint64_t> spared = std::nullopt) {
    while (!fresh_.empty()) {
      const std::uint64_t key = fresh_.front();
      Entry* entry = map_.find(key);
      if (entry == nullptr || entry->fresh == 0) {
        fresh_.pop_front();
        continue;
      }
      if (spared == key) return std::nullopt;
      fresh_.pop_front();
      const bool marked = entry->recently_used.exchange(false, std::memory_order_relaxed);
      if (used_since(std::as_const(entry->value)) || marked) {
        fresh_weight_ -= std::exchange(entry->fresh, 0);
        --fresh_count_;
        queue_.push_back(key);
        continue;
      }
      remember_evicted(key);
      return std::pair<std::uint64_t, V>(key, std::move(take(key)->value));
    }
    return std::nullopt;
  }

  // From now on the keys pop_fresh evicts are remembered in a table of at
  // least `keys` slots. A key's slot is key / `stride` modulo the slots: with
  // the stride between this cache's nearest keys, keys of one stretch of the
  // file never push each other out. The table is made at the first eviction
  // and grows only as far as the evicted keys reach, so a file smaller than
  // the budget never pays for a table the budget's size.
  void remember_evicted_fresh(std::size_t keys, std::uint64_t stride) {
    std::size_t slots = 1;
    while (slots < keys) slots *= 2;
    evicted_slots_ = keys == 0 ? 0 : slots;
    evicted_stride_ = std::max<std::uint64_t>(stride, 1);
    evicted_fresh_.reset();
    evicted_size_ = 0;
  }

  // The weight of the fresh entries.
  std::uint64_t fresh_weight() const noexcept { return fresh_weight_; }

  bool contains(std::uint64_t key) const { return map_.contains(key); }
  std::size_t size() const noexcept { return map_.size(); }
  bool empty() const noexcept { return map_.empty(); }

  // Visits every entry, in no particular order. REQUIRES: the visitor
  // neither inserts into nor removes from this cache.
  template <class F>
  void for_each(F&& visit) {
    map_.for_each([&](std::uint64_t key, Entry& entry) { visit(key, entry.value); });
  }

  // Takes out every entry whose key satisfies `pred`; their queue keys go stale.
  template <class Pred>
  std::vector<std::pair<std::uint64_t, V>> remove_if(Pred&& pred) {
    // Removal moves entries within the map, so the keys are gathered first.
    std::vector<std::uint64_t> keys;
    map_.for_each([&](std::uint64_t key, Entry&) {
      if (pred(key)) keys.push_back(key);
    });
    std::vector<std::pair<std::uint64_t, V>> removed;
    removed.reserve(keys.size());
    for (const std::uint64_t key : keys) removed.emplace_back(key, std::move(take(key)->value));
    return removed;
  }

  // Empties the cache and gives its memory back.
  void clear_and_release() {
    map_.clear_and_release();
    std::deque<std::uint64_t>().swap(queue_);
    std::deque<std::uint64_t>().swap(fresh_);
    fresh_weight_ = 0;
    fresh_count_ = 0;
    evicted_fresh_.reset();
    evicted_size_ = 0;
  }

 private:
  static constexpr std::uint64_t kNoKey = ~std::uint64_t{0};
  struct Entry {
    explicit Entry(V v) : value(std::move(v)) {}
    // The map moves entries when it grows or closes a gap.
    Entry(Entry&& other) noexcept
        : value(std::move(other.value)),
          recently_used(other.recently_used.load(std::memory_order_relaxed)),
          fresh(other.fresh) {}
    V value;
    mutable std::atomic<bool> recently_used{false};
    std::uint64_t fresh = 0;  // the weight while fresh; 0 once in the main queue
  };

  // Takes the entry out of the map and its weight out of the fresh total.
  std::optional<Entry> take(std::uint64_t key) {
    std::optional<Entry> entry = map_.take(key);
    if (entry && entry->fresh != 0) {
      fresh_weight_ -= entry->fresh;
      --fresh_count_;
      if (fresh_count_ == 0) fresh_.clear();
    }
    return entry;
  }

  // A later key in the same slot pushes an earlier one out.
  std::size_t evicted_slot(std::uint64_t key) const noexcept {
    return static_cast<std::size_t>(key / evicted_stride_) & (evicted_size_ - 1);
  }
  void remember_evicted(std::uint64_t key) {
    if (evicted_slots_ == 0) return;
    const std::uint64_t index = key / evicted_stride_;
    if (index >= evicted_size_ && evicted_size_ < evicted_slots_) grow_evicted(index);
    evicted_fresh_[evicted_slot(key)] = key;
  }
  // Widens the table to hold slot `index`, or to its full size. Below the
  // full size no key has wrapped around yet, so each keeps its slot.
  void grow_evicted(std::uint64_t index) {
    std::size_t size = std::max<std::size_t>(2 * evicted_size_, kFirstEvictedSlots);
    while (size < evicted_slots_ && size <= index) size *= 2;
    size = std::min(size, evicted_slots_);
    auto table = std::make_unique<std::uint64_t[]>(size);
    std::copy_n(evicted_fresh_.get(), evicted_size_, table.get());
    std::fill(table.get() + evicted_size_, table.get() + size, kNoKey);
    evicted_fresh_ = std::move(table);
    evicted_size_ = size;
  }

  FlatHashMap<std::uint64_t, Entry> map_;
  std::deque<std::uint64_t> queue_;
  std::deque<std::uint64_t> fresh_;  // fresh keys in insertion order; stale ones too
  std::uint64_t fresh_weight_ = 0;
  std::size_t fresh_count_ = 0;
  static constexpr std::size_t kFirstEvictedSlots = 64;
  std::size_t evicted_slots_ = 0;  // the table's full size: a power of two, or 0: nothing remembered
  std::size_t evicted_size_ = 0;   // its size now: a power of two up to evicted_slots_, or 0: not made
  std::uint64_t evicted_stride_ = 1;
  std::unique_ptr<std::uint64_t[]> evicted_fresh_;
};

// The write buffer's form: an absent value means the buffer is lent out to a
// WritablePage and comes back when the handle is released.
using LRUWriteCache = LRUCache<std::optional<SharedBuffer>>;

}  // namespace tarn
