#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace tarn {

// A reference-counted, fixed-length byte buffer holding one page (or the
// header range). Pages travel between the read cache, the write buffer and
// the page handles as SharedBuffer references; no bytes are copied.
//
// The count is intrusive and atomic so that the sole-holder test is exact:
// when a holder sees a count of 1 (acquire), no other reference exists and,
// because the buffer is lent out of the cache, none can appear.
class SharedBuffer {
 public:
  SharedBuffer() noexcept = default;
  // A new buffer of `len` zero bytes, held by this reference alone.
  static SharedBuffer zeroed(std::size_t len);
  // A new buffer of `len` bytes whose contents are arbitrary, for a holder
  // that writes every byte before anyone reads one.
  static SharedBuffer unfilled(std::size_t len);

  SharedBuffer(const SharedBuffer& other) noexcept : block_(other.block_) { retain(); }
  SharedBuffer(SharedBuffer&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  SharedBuffer& operator=(const SharedBuffer& other) noexcept {
    SharedBuffer copy(other);
    swap(copy);
    return *this;
  }
  SharedBuffer& operator=(SharedBuffer&& other) noexcept {
    SharedBuffer moved(std::move(other));
    swap(moved);
    return *this;
  }
  // Moved-from handles are common, and so are holders that are not the
  // last: only the last one's release is a call. acq_rel: the last holder
  // must see every write made through other references.
  ~SharedBuffer() {
    if (block_ != nullptr && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) free_block(block_);
  }

  void swap(SharedBuffer& other) noexcept { std::swap(block_, other.block_); }

  // Two new references for the price of one count update (a scan hands out
  // a key guard and a value guard per entry).
  std::pair<SharedBuffer, SharedBuffer> share_twice() const noexcept {
    SharedBuffer first;
    SharedBuffer second;
    if (block_ != nullptr) {
      block_->refs.fetch_add(2, std::memory_order_relaxed);
      first.block_ = block_;
      second.block_ = block_;
    }
    return {std::move(first), std::move(second)};
  }

  explicit operator bool() const noexcept { return block_ != nullptr; }
  std::size_t size() const noexcept { return block_ != nullptr ? block_->len : 0; }
  const std::byte* data() const noexcept { return block_ != nullptr ? bytes_of(block_) : nullptr; }
  std::span<const std::byte> bytes() const noexcept { return {data(), size()}; }

  // True when this is the only reference to the buffer.
  bool is_unique() const noexcept {
    return block_ != nullptr && block_->refs.load(std::memory_order_acquire) == 1;
  }
  // Writable bytes. REQUIRES: is_unique() (the caller checks; see PageMut).
  // Forgets any structure check the bytes passed (see mark_checked).
  std::span<std::byte> mutable_bytes_unchecked() noexcept {
    block_->checked.store(0, std::memory_order_relaxed);
    return {bytes_of(block_), size()};
  }
  // The same, for an edit that keeps bytes well-formed under the check named
  // by `tag` (the engine's own edits of a page it checked that way): that
  // note stays, any other is forgotten.
  std::span<std::byte> mutable_bytes_keeping_check(std::uint32_t tag) noexcept {
    if (block_->checked.load(std::memory_order_relaxed) != tag) block_->checked.store(0, std::memory_order_relaxed);
    return {bytes_of(block_), size()};
  }

  // A note that the bytes passed the structure check named by `tag` (not 0),
  // so that readers of the same unchanged bytes can skip it. Taking the bytes
  // for writing clears the note. Holders only read the bytes, so a shared
  // buffer may carry it.
  bool checked_as(std::uint32_t tag) const noexcept {
    return block_ != nullptr && block_->checked.load(std::memory_order_acquire) == tag;
  }
  void mark_checked(std::uint32_t tag) const noexcept {
    if (block_ != nullptr) block_->checked.store(tag, std::memory_order_release);
  }

  // Raw handles, for the page table's lock-free lookups (see PageTable): a
  // reference turned into a handle and back, and a new reference taken from a
  // handle whose buffer is known to be alive.
  void* into_handle() noexcept { return std::exchange(block_, nullptr); }
  static SharedBuffer from_handle(void* handle) noexcept {
    SharedBuffer buffer;
    buffer.block_ = static_cast<Block*>(handle);
    return buffer;
  }
  static SharedBuffer retain_handle(void* handle) noexcept {
    SharedBuffer buffer = from_handle(handle);
    buffer.retain();
    return buffer;
  }
  static std::size_t handle_size(const void* handle) noexcept { return static_cast<const Block*>(handle)->len; }
  // Asks the processor to fetch the count and the first `bytes` bytes of the
  // buffer behind `handle`. Reads nothing: a handle whose buffer is already
  // gone is harmless, since a prefetch never faults.
  static void prefetch_handle(const void* handle, std::size_t bytes) noexcept {
    const char* block = static_cast<const char*>(handle);
    for (std::size_t line = 0; line < kDataOffset + bytes; line += 64) __builtin_prefetch(block + line);
  }
  // The same for a buffer a walk reaches some steps later: its bytes go to
  // the second-level cache, which keeps more fetches in flight.
  static void prefetch_handle_ahead(const void* handle, std::size_t bytes) noexcept {
    const char* block = static_cast<const char*>(handle);
    __builtin_prefetch(block);
    for (std::size_t line = kDataOffset; line < kDataOffset + bytes; line += 64) __builtin_prefetch(block + line, 0, 2);
  }

  // A use mark for second-chance eviction of hits that bypass the cache's
  // own mark; set only when clear, so hot pages see no writes.
  void note_use() const noexcept {
    if (block_ != nullptr && !block_->used.load(std::memory_order_relaxed)) {
      block_->used.store(true, std::memory_order_relaxed);
    }
  }
  bool take_use_mark() const noexcept {
    return block_ != nullptr && block_->used.load(std::memory_order_relaxed) &&
           block_->used.exchange(false, std::memory_order_relaxed);
  }

  // Two references to the same buffer.
  bool same_buffer(const SharedBuffer& other) const noexcept { return block_ == other.block_; }
  // References to this buffer (a snapshot; for tests and diagnostics).
  std::uint32_t use_count() const noexcept {
    return block_ != nullptr ? block_->refs.load(std::memory_order_acquire) : 0;
  }

 private:
  // The buffer's bytes start at a 64-byte boundary after this header.
  struct Block {
    std::atomic<std::uint32_t> refs;
    std::atomic<std::uint32_t> checked;  // see mark_checked; 0: nothing noted
    std::atomic<bool> used;              // see note_use
    std::size_t len;
  };
  static constexpr std::size_t kDataOffset = 64;
  static_assert(sizeof(Block) <= kDataOffset);

  static std::byte* bytes_of(Block* block) noexcept { return reinterpret_cast<std::byte*>(block) + kDataOffset; }
  static const std::byte* bytes_of(const Block* block) noexcept {
    return reinterpret_cast<const std::byte*>(block) + kDataOffset;
  }

  void retain() noexcept {
    if (block_ != nullptr) block_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  // Frees a block whose last reference is gone.
  static void free_block(Block* block) noexcept;

  Block* block_ = nullptr;
};

}  // namespace tarn
