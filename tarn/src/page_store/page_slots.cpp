/*
 * Sets up an array of chunk pointers and, on destruction, frees the chunks and the buffer
 * references still in them.
 */
#include "tarn/detail/page_store/page_slots.h"

#include <bit>

#include "tarn/detail/page_store/page_buffer.h"

namespace tarn {

PageSlots::PageSlots(std::uint64_t page_size)
    : page_size_(page_size),
      page_shift_(std::has_single_bit(page_size) ? std::countr_zero(page_size) : -1),
      chunks_(std::make_unique<std::atomic<Chunk*>[]>(kChunks)) {}

PageSlots::~PageSlots() {
  for (std::size_t c = 0; c < kChunks; ++c) {
    Chunk* chunk = chunks_[c].load(std::memory_order_acquire);
    if (chunk == nullptr) continue;
    for (std::atomic<void*>& entry : *chunk) {
      void* handle = entry.load(std::memory_order_relaxed);
      // The temporary SharedBuffer takes over the reference this entry owned and drops it; null
      // and mark() entries own none.
      if (handle != nullptr && handle != mark()) SharedBuffer::from_handle(handle);
    }
    delete chunk;
  }
}

}  // namespace tarn
