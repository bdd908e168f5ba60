#include "tarn/detail/page_store/writer_pages.h"

#include <bit>

#include "tarn/detail/base/base.h"

namespace tarn {

WriterPages::WriterPages(std::uint64_t page_size)
    : page_size_(page_size),
      page_shift_(std::has_single_bit(page_size) ? std::countr_zero(page_size) : -1),
      chunks_(std::make_unique<std::atomic<Chunk*>[]>(kChunks)) {}

WriterPages::~WriterPages() {
  for (std::size_t c = 0; c < kChunks; ++c) {
    Chunk* chunk = chunks_[c].load(std::memory_order_acquire);
    if (chunk == nullptr) continue;
    for (std::atomic<void*>& entry : *chunk) {
      void* handle = entry.load(std::memory_order_relaxed);
      if (handle != nullptr && handle != lent_mark()) SharedBuffer::from_handle(handle);
    }
    delete chunk;
  }
}

std::optional<std::uint64_t> WriterPages::index_of(std::uint64_t offset) const noexcept {
  std::uint64_t index;
  if (page_shift_ >= 0) {
    // Shifts, not divisions: this runs on every page the writer touches.
    if ((offset & (page_size_ - 1)) != 0) return std::nullopt;
    index = offset >> page_shift_;
  } else {
    if (page_size_ == 0 || offset % page_size_ != 0) return std::nullopt;
    index = offset / page_size_;
  }
  if (index / kChunkSlots >= kChunks) return std::nullopt;
  return index;
}

bool WriterPages::holds_offset(std::uint64_t offset) const noexcept { return index_of(offset).has_value(); }

std::atomic<void*>* WriterPages::slot(std::uint64_t offset, bool create) {
  const auto found = index_of(offset);
  if (!found) return nullptr;
  const std::uint64_t index = *found;
  std::atomic<Chunk*>& top = chunks_[index / kChunkSlots];
  Chunk* chunk = top.load(std::memory_order_acquire);
  if (chunk == nullptr) {
    if (!create) return nullptr;
    chunk = new Chunk();
    top.store(chunk, std::memory_order_release);  // only the writer creates chunks
  }
  return &(*chunk)[index % kChunkSlots];
}

const std::atomic<void*>* WriterPages::slot(std::uint64_t offset) const noexcept {
  const auto found = index_of(offset);
  if (!found) return nullptr;
  const std::uint64_t index = *found;
  const Chunk* chunk = chunks_[index / kChunkSlots].load(std::memory_order_acquire);
  return chunk != nullptr ? &(*chunk)[index % kChunkSlots] : nullptr;
}

namespace {
// The header, offset tables and keys of a leaf of mid-sized values.
constexpr std::size_t kFindPrefetchBytes = 512;

WriterPages::State state_of(const void* handle, const void* lent) noexcept {
  if (handle == nullptr) return WriterPages::State::Absent;
  return handle == lent ? WriterPages::State::Lent : WriterPages::State::Resting;
}
}  // namespace

SharedBuffer WriterPages::find(std::uint64_t offset, State* state) const noexcept {
  const std::atomic<void*>* entry = slot(offset);
  void* handle = entry != nullptr ? entry->load(std::memory_order_acquire) : nullptr;
  *state = state_of(handle, lent_mark());
  if (*state != State::Resting) return SharedBuffer();
  // The count update waits for its line; the page's first lines, which
  // every search reads next, are fetched beside it instead of after it.
  SharedBuffer::prefetch_handle(handle, kFindPrefetchBytes);
  return SharedBuffer::retain_handle(handle);
}

SharedBuffer WriterPages::lend(std::uint64_t offset, State* state) {
  std::atomic<void*>* entry = slot(offset, false);
  void* handle = entry != nullptr ? entry->load(std::memory_order_relaxed) : nullptr;
  *state = state_of(handle, lent_mark());
  if (*state != State::Resting) return SharedBuffer();
  entry->store(lent_mark(), std::memory_order_release);
  return SharedBuffer::from_handle(handle);
}

void WriterPages::enter_lent(std::uint64_t offset) {
  std::atomic<void*>* entry = slot(offset, true);
  if (entry == nullptr || entry->load(std::memory_order_relaxed) != nullptr) {
    fatal("internal error: a page entered the writer's table twice");
  }
  entered_.push_back(offset);
  entry->store(lent_mark(), std::memory_order_release);
}

bool WriterPages::give_back(std::uint64_t offset, SharedBuffer buffer) noexcept {
  std::atomic<void*>* entry = slot(offset, false);
  if (entry == nullptr || entry->load(std::memory_order_relaxed) != lent_mark()) return false;
  entry->store(buffer.into_handle(), std::memory_order_release);
  return true;
}

SharedBuffer WriterPages::take(std::uint64_t offset, State* state) noexcept {
  std::atomic<void*>* entry = slot(offset, false);
  void* handle = entry != nullptr ? entry->load(std::memory_order_relaxed) : nullptr;
  *state = state_of(handle, lent_mark());
  if (*state != State::Resting) return SharedBuffer();
  entry->store(nullptr, std::memory_order_release);
  return SharedBuffer::from_handle(handle);
}

}  // namespace tarn
