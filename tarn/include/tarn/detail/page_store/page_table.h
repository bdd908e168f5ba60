#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "tarn/detail/page_store/page_buffer.h"
#include "tarn/detail/page_store/page_slots.h"

namespace tarn {

// An index of the read cache by page slot (file offset / page size), so that
// a committed read that hits costs an array load and one reference: no lock,
// no hash lookup. The table holds a reference of its own to every published
// buffer. A buffer taken out of the table is released only once no lookup can
// be between loading its slot and taking its reference; until then it waits
// in a retired list.
//
// The read cache publishes and withdraws an offset under that offset's shard
// lock, so the table follows the read cache entry by entry. Offsets that are
// not a multiple of the page size, or lie beyond 2^32 pages, are not indexed.
class PageTable {
 public:
  explicit PageTable(std::uint64_t page_size);
  ~PageTable();
  PageTable(const PageTable&) = delete;
  PageTable& operator=(const PageTable&) = delete;

  // A new reference to the buffer published at `offset` when it has `len`
  // bytes; an empty buffer otherwise. Inline: every level of a descent asks.
  [[gnu::always_inline]] SharedBuffer find(std::uint64_t offset, std::size_t len) const noexcept {
    std::atomic<std::uint64_t>& lookups = stripes_[this_thread_stripe()].lookups;
    // The count covers the step from loading the slot to taking a reference;
    // a withdrawn buffer is not released while any count is up (see retire).
    lookups.fetch_add(1, std::memory_order_seq_cst);
    void* handle = nullptr;
    if (std::atomic<void*>* entry = slots_.slot(offset)) handle = entry->load(std::memory_order_seq_cst);
    // Made in place: an assignment cost a temporary and its release.
    SharedBuffer found =
        handle != nullptr && SharedBuffer::handle_size(handle) == len ? SharedBuffer::retain_handle(handle) : SharedBuffer();
    lookups.fetch_sub(1, std::memory_order_release);
    return found;
  }
  // Asks the processor to fetch what a later find(offset, ...) touches,
  // without taking a reference: the slot alone, or the buffer published
  // there with its first `bytes` bytes.
  void prefetch_slot(std::uint64_t offset) const noexcept;
  void prefetch_buffer(std::uint64_t offset, std::size_t bytes) const noexcept;
  // Publishes `buffer` at `offset`, replacing what was there.
  void publish(std::uint64_t offset, const SharedBuffer& buffer);
  // Takes out what is published at `offset`, if anything.
  void withdraw(std::uint64_t offset) noexcept;
  // False only when `offset` is indexed and nothing is published there, so
  // the read cache holds no entry at it (without its shard lock a racing
  // publish may be missed, as if it came just after).
  bool may_hold(std::uint64_t offset) const noexcept;

 private:
  static constexpr std::size_t kStripes = 16;
  // Lookups in progress, spread over stripes so that readers on several
  // threads do not share one counter.
  struct alignas(64) Stripe {
    std::atomic<std::uint64_t> lookups{0};
  };

  // This thread's stripe, worked out once per thread.
  static std::size_t this_thread_stripe() noexcept {
    thread_local const std::size_t stripe = std::hash<std::thread::id>{}(std::this_thread::get_id()) % kStripes;
    return stripe;
  }
  bool lookups_running() const noexcept;
  // Releases the table's reference now, or once no lookup can still take one.
  void retire(void* handle) noexcept;

  PageSlots slots_;
  mutable std::array<Stripe, kStripes> stripes_;
  std::atomic<bool> has_retired_{false};
  std::mutex retired_mutex_;
  std::vector<void*> retired_;  // guarded by retired_mutex_
};

}  // namespace tarn
