#include "tarn/detail/page_store/page_buffer.h"

#include <cstring>
#include <new>

namespace tarn {

namespace {
// On a 128-byte boundary the count and the page's first bytes share one pair
// of cache lines, which the hardware fetches together: taking a reference to
// a cold page and reading its header costs one miss, not two.
constexpr std::align_val_t kAlignment{128};
}

SharedBuffer SharedBuffer::zeroed(std::size_t len) {
  void* memory = ::operator new(kDataOffset + len, kAlignment);
  auto* block = ::new (memory) Block{};
  block->refs.store(1, std::memory_order_relaxed);
  block->checked.store(0, std::memory_order_relaxed);
  block->used.store(false, std::memory_order_relaxed);
  block->len = len;
  std::memset(bytes_of(block), 0, len);
  SharedBuffer buffer;
  buffer.block_ = block;
  return buffer;
}

void SharedBuffer::release() noexcept {
  if (block_ == nullptr) return;
  // acq_rel: the last holder must see every write made through other references.
  if (block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    block_->~Block();
    ::operator delete(static_cast<void*>(block_), kAlignment);
  }
  block_ = nullptr;
}

}  // namespace tarn
