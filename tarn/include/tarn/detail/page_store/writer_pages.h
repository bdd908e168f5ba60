#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tarn/detail/page_store/page_buffer.h"
#include "tarn/detail/page_store/page_slots.h"

namespace tarn {

// The writer's own buffered pages, kept apart from the write-buffer shards
// until the next flush, non-durable commit or write-back: the writer reads
// and rewrites them with one array load, no shard lock and no hash lookup.
// Indexed by page slot (file offset / page size); offsets that are not a
// multiple of the page size or lie beyond 2^32 pages are not held.
//
// Only the writer changes the table or takes references out of it. Slots are
// atomic so that a lookup from any other thread, which never asks for the
// writer's pages, finds nothing without a data race.
class WriterPages {
 public:
  enum class State : std::uint8_t { Absent, Resting, Lent };

  explicit WriterPages(std::uint64_t page_size) : slots_(page_size) {}

  bool holds_offset(std::uint64_t offset) const noexcept { return slots_.holds_offset(offset); }
  // A new reference to the resting page at `offset`; *state tells why none.
  SharedBuffer find(std::uint64_t offset, State* state) const noexcept;
  // Read-ahead for a later find(offset): the slot alone, or the resting
  // buffer there with its first `bytes` bytes. No reference is taken.
  void prefetch_slot(std::uint64_t offset) const noexcept;
  // Whether a resting buffer was there to fetch.
  bool prefetch_buffer(std::uint64_t offset, std::size_t bytes) const noexcept;
  // Takes the resting page out to lend it; the slot stays marked lent. An
  // empty buffer (and *state) when the page is absent or already lent.
  SharedBuffer lend(std::uint64_t offset, State* state);
  // Marks an offset that is new to the table as lent. REQUIRES: Absent.
  void enter_lent(std::uint64_t offset);
  // Gives a lent page back; false (the buffer dropped) when the slot was not lent.
  bool give_back(std::uint64_t offset, SharedBuffer buffer) noexcept;
  // Removes the page at `offset`: its buffer when it was resting.
  SharedBuffer take(std::uint64_t offset, State* state) noexcept;
  // Removes every page in the order they entered, passing resting ones to
  // `visit(offset, buffer)`; returns the offset of a lent one instead (left in place).
  template <class Visit>
  std::optional<std::uint64_t> drain(Visit&& visit);
  bool empty() const noexcept { return entered_.empty(); }

  // Set when a lent page came back to a slot that had lost track of it.
  std::atomic<bool> poisoned{false};

 private:
  static void* lent_mark() noexcept { return PageSlots::mark(); }
  // Drops from entered_ the offsets whose page has left the table, and the
  // repeats of an offset that came back, keeping each first entry in order.
  void forget_departed();

  PageSlots slots_;
  // Offsets in entry order; some may have left since (taken, when a
  // transaction that wrote them aborts) and come back. Pruned once it holds
  // twice as many as are present, so a writer that only ever aborts does not
  // grow it without end.
  std::vector<std::uint64_t> entered_;
  std::size_t present_ = 0;  // slots that hold a page or the lent mark
};

template <class Visit>
std::optional<std::uint64_t> WriterPages::drain(Visit&& visit) {
  std::size_t kept = 0;
  std::optional<std::uint64_t> lent;
  for (const std::uint64_t offset : entered_) {
    std::atomic<void*>* entry = slots_.slot(offset);
    void* handle = entry != nullptr ? entry->load(std::memory_order_relaxed) : nullptr;
    if (handle == nullptr) continue;
    if (handle == lent_mark()) {
      if (!lent) lent = offset;
      entered_[kept++] = offset;
      continue;
    }
    entry->store(nullptr, std::memory_order_release);
    --present_;
    visit(offset, SharedBuffer::from_handle(handle));
  }
  entered_.resize(kept);
  return lent;
}

}  // namespace tarn
