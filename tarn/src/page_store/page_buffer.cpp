#include "tarn/detail/page_store/page_buffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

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

// Page-sized buffers come from 2 MiB chunks that the kernel is asked to back
// with huge pages. A read cache of many pages spread over the heap's 4 KiB
// pages misses the TLB at every level of a tree descent; on huge pages random
// point reads take a quarter less time. Chunks are never given back: their
// blocks are reused by buffers of the same length, and the cache bounds how
// many are alive. The address checker keeps watching every buffer through
// the ordinary allocator instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUseArena = false;
#else
constexpr bool kUseArena = true;
#endif
constexpr std::size_t kArenaMaxLen = std::size_t{64} << 10;

bool from_arena(std::size_t len) noexcept { return kUseArena && len <= kArenaMaxLen; }

class BlockArena {
 public:
  static constexpr std::size_t kChunkBytes = std::size_t{2} << 20;

  // A block of `bytes` (a multiple of the alignment); throws std::bad_alloc.
  void* take(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    SizeClass& size_class = class_of(bytes);
    if (!size_class.free.empty()) {
      void* block = size_class.free.back();
      size_class.free.pop_back();
      return block;
    }
    if (static_cast<std::size_t>(size_class.end - size_class.next) < bytes) {
      size_class.next = new_chunk();
      size_class.end = size_class.next + kChunkBytes;
    }
    void* block = size_class.next;
    size_class.next += bytes;
    return block;
  }
  void give(void* block, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    class_of(bytes).free.push_back(block);
  }

 private:
  struct SizeClass {
    std::size_t bytes = 0;
    std::vector<void*> free;
    std::byte* next = nullptr;
    std::byte* end = nullptr;
  };

  SizeClass& class_of(std::size_t bytes) {
    for (SizeClass& size_class : classes_) {
      if (size_class.bytes == bytes) return size_class;
    }
    classes_.push_back(SizeClass{bytes, {}, nullptr, nullptr});
    return classes_.back();
  }
  // Mapped at twice the size and trimmed, so the chunk is aligned as a huge page.
  static std::byte* new_chunk() {
    void* mapped = ::mmap(nullptr, 2 * kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kChunkBytes - 1) & ~(std::uintptr_t{kChunkBytes} - 1);
    if (aligned > start) ::munmap(mapped, aligned - start);
    if (const std::uintptr_t tail = start + 2 * kChunkBytes - (aligned + kChunkBytes); tail > 0) {
      ::munmap(reinterpret_cast<void*>(aligned + kChunkBytes), tail);
    }
    // Only a hint: without huge pages the chunk works the same.
    (void)::madvise(reinterpret_cast<void*>(aligned), kChunkBytes, MADV_HUGEPAGE);
    return reinterpret_cast<std::byte*>(aligned);
  }

  std::mutex mutex_;
  std::vector<SizeClass> classes_;
};

// Never destroyed: buffers may be released during static destruction.
BlockArena& arena() {
  static BlockArena* const instance = new BlockArena;
  return *instance;
}

constexpr std::size_t block_bytes(std::size_t len, std::size_t header) noexcept {
  const std::size_t alignment = static_cast<std::size_t>(kAlignment);
  return (header + len + alignment - 1) / alignment * alignment;
}

void* new_block(std::size_t len, std::size_t header) {
  if (from_arena(len)) return arena().take(block_bytes(len, header));
  return ::operator new(header + len, kAlignment);
}

void delete_block(void* block, std::size_t len, std::size_t header) noexcept {
  if (from_arena(len)) {
    try {
      arena().give(block, block_bytes(len, header));
    } catch (...) {
      // No room to note it: the block stays unused, as a leak would.
    }
    return;
  }
  ::operator delete(block, kAlignment);
}

// Freed buffers of one length (the first one pooled, in practice the page
// size) kept for reuse by the thread that freed them: pages are made and
// dropped in bursts (splits, copies, merges), and a pooled block skips the
// allocator's aligned path and is already mapped. Trivially destructible, so
// that a buffer released during thread exit still finds it (`closed`).
struct BufferPool {
  static constexpr std::size_t kCapacity = 256;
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
      delete_block(block, pool.len, pool.block_bytes - pool.len);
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
  void* memory = take_pooled(len);
  if (memory == nullptr) memory = new_block(len, kDataOffset);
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
    const std::size_t len = block_->len;
    block_->~Block();
    if (!keep_pooled(block_, len, kDataOffset)) delete_block(block_, len, kDataOffset);
  }
  block_ = nullptr;
}

}  // namespace tarn
