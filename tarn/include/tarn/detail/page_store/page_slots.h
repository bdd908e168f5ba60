#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tarn {

// Slots indexed by page (file offset / page size), two levels with chunks made
// on demand, each holding a buffer handle (SharedBuffer::into_handle) or
// nothing. Offsets that are not a multiple of the page size or lie beyond
// 2^32 pages have no slot. The owner decides who may fill slots; chunks are
// published atomically so that lookups from any thread are race-free.
//
// One handle value, `mark()`, is never a buffer: owners may store it as a
// state of their own. The destructor releases every other handle left.
class PageSlots {
 public:
  explicit PageSlots(std::uint64_t page_size);
  ~PageSlots();
  PageSlots(const PageSlots&) = delete;
  PageSlots& operator=(const PageSlots&) = delete;

  static void* mark() noexcept { return reinterpret_cast<void*>(std::uintptr_t{1}); }

  bool holds_offset(std::uint64_t offset) const noexcept { return index_of(offset) != kNoIndex; }
  // The slot of `offset`; none when it has no slot, or its chunk does not
  // exist yet and `create` is false.
  std::atomic<void*>* slot(std::uint64_t offset, bool create = false) const;

 private:
  static constexpr std::size_t kChunkSlots = std::size_t{1} << 16;
  static constexpr std::size_t kChunks = std::size_t{1} << 16;
  using Chunk = std::array<std::atomic<void*>, kChunkSlots>;

  // The slot index of `offset`, or kNoIndex. A plain value, not an
  // optional: every committed page read asks, and the flag cost a few
  // instructions there.
  static constexpr std::uint64_t kNoIndex = ~std::uint64_t{0};
  std::uint64_t index_of(std::uint64_t offset) const noexcept {
    std::uint64_t index;
    if (page_shift_ >= 0) {
      // Shifts, not divisions: this runs on every page access.
      if ((offset & (page_size_ - 1)) != 0) return kNoIndex;
      index = offset >> page_shift_;
    } else {
      if (page_size_ == 0 || offset % page_size_ != 0) return kNoIndex;
      index = offset / page_size_;
    }
    return index < kChunks * kChunkSlots ? index : kNoIndex;
  }

  const std::uint64_t page_size_;
  const int page_shift_;  // log2 of a power-of-two page size (the usual case); -1 otherwise
  std::unique_ptr<std::atomic<Chunk*>[]> chunks_;
};

inline std::atomic<void*>* PageSlots::slot(std::uint64_t offset, bool create) const {
  const std::uint64_t found = index_of(offset);
  if (found == kNoIndex) return nullptr;
  std::atomic<Chunk*>& top = chunks_[found / kChunkSlots];
  Chunk* chunk = top.load(std::memory_order_acquire);
  if (chunk == nullptr) {
    if (!create) return nullptr;
    auto fresh = std::make_unique<Chunk>();
    Chunk* expected = nullptr;
    if (top.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel)) {
      chunk = fresh.release();
    } else {
      chunk = expected;
    }
  }
  return &(*chunk)[found % kChunkSlots];
}

}  // namespace tarn
