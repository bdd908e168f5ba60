#include "tarn/detail/page_store/writer_pages.h"

#include "tarn/detail/base/base.h"

namespace tarn {

WriterPages::WriterPages(std::uint64_t page_size)
    : page_size_(page_size), chunks_(std::make_unique<std::atomic<Chunk*>[]>(kChunks)) {}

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

bool WriterPages::holds_offset(std::uint64_t offset) const noexcept {
  return page_size_ != 0 && offset % page_size_ == 0 && offset / page_size_ / kChunkSlots < kChunks;
}

std::atomic<void*>* WriterPages::slot(std::uint64_t offset, bool create) {
  if (!holds_offset(offset)) return nullptr;
  const std::uint64_t index = offset / page_size_;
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
  if (!holds_offset(offset)) return nullptr;
  const std::uint64_t index = offset / page_size_;
  const Chunk* chunk = chunks_[index / kChunkSlots].load(std::memory_order_acquire);
  return chunk != nullptr ? &(*chunk)[index % kChunkSlots] : nullptr;
}

namespace {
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
