#include "tarn/detail/page_store/page_buffer.h"

#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TARN_POOL_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define TARN_POOL_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define TARN_POOL_POISON(block, size) ((void)(block), (void)(size))
#define TARN_POOL_UNPOISON(block, size) ((void)(block), (void)(size))
#endif

namespace tarn {

namespace {
// On a 128-byte boundary the count and the page's first bytes share one pair
// of cache lines, which the hardware fetches together: taking a reference to
// a cold page and reading its header costs one miss, not two.
constexpr std::align_val_t kAlignment{128};

// Freed buffers of one length (the first one pooled, in practice the page
// size) kept for reuse by the thread that freed them: pages are made and
// dropped in bursts (splits, copies, merges), and a pooled block skips the
// allocator's aligned path and is already mapped. A commit of a large
// transaction drops as many pages as the next one makes (each touched leaf's
// old version), so the pool holds that many: 64 MiB of 4 KiB pages, at most
// what the burst held before. Trivially destructible, so that a buffer
// released during thread exit still finds it (`closed`).
struct BufferPool {
  static constexpr std::size_t kCapacity = 16384;
  void* blocks[kCapacity];
  std::size_t count;
  std::size_t len;
  std::size_t block_bytes;  // len and the block header
  bool closed;
};
thread_local BufferPool pool{};

// Gives the pool's blocks back when its thread exits.
struct BufferPoolCloser {
  ~BufferPoolCloser() {
    while (pool.count > 0) {
      void* block = pool.blocks[--pool.count];
      TARN_POOL_UNPOISON(block, pool.block_bytes);
      ::operator delete(block, kAlignment);
    }
    pool.closed = true;
  }
  bool registered = false;
};
thread_local BufferPoolCloser pool_closer;

// Pooled blocks are poisoned for the address checker, as freed ones would be.
void* take_pooled(std::size_t len) noexcept {
  if (pool.count == 0 || pool.len != len) return nullptr;
  void* block = pool.blocks[--pool.count];
  TARN_POOL_UNPOISON(block, pool.block_bytes);
  return block;
}

bool keep_pooled(void* block, std::size_t len, std::size_t header) noexcept {
  if (pool.closed) return false;
  if (pool.count == 0) {
    pool_closer.registered = true;  // the first use registers the closer with this thread
    pool.len = len;
    pool.block_bytes = header + len;
  }
  if (pool.len != len || pool.count == BufferPool::kCapacity) return false;
  TARN_POOL_POISON(block, pool.block_bytes);
  pool.blocks[pool.count++] = block;
  return true;
}
}  // namespace

SharedBuffer SharedBuffer::zeroed(std::size_t len) {
  SharedBuffer buffer = unfilled(len);
  std::memset(bytes_of(buffer.block_), 0, len);
  return buffer;
}

SharedBuffer SharedBuffer::unfilled(std::size_t len) {
  void* memory = take_pooled(len);
  if (memory == nullptr) memory = ::operator new(kDataOffset + len, kAlignment);
  auto* block = ::new (memory) Block{};
  block->refs.store(1, std::memory_order_relaxed);
  block->checked.store(0, std::memory_order_relaxed);
  block->used.store(false, std::memory_order_relaxed);
  block->len = len;
#ifndef NDEBUG
  // Checked builds fill with a pattern, so that a byte its holder forgot to
  // write shows up in what the tests read back.
  std::memset(bytes_of(block), 0xA5, len);
#endif
  SharedBuffer buffer;
  buffer.block_ = block;
  return buffer;
}

void SharedBuffer::free_block(Block* block) noexcept {
  const std::size_t len = block->len;
  block->~Block();
  if (!keep_pooled(block, len, kDataOffset)) ::operator delete(static_cast<void*>(block), kAlignment);
}

}  // namespace tarn
