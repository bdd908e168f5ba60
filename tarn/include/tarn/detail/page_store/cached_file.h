#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tarn/backends.h"
#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/base.h"
#include "tarn/detail/page_store/lru_cache.h"
#include "tarn/detail/page_store/page_buffer.h"
#include "tarn/detail/page_store/page_table.h"
#include "tarn/detail/page_store/writable_page.h"
#include "tarn/detail/page_store/writer_pages.h"
#include "tarn/error.h"

namespace tarn {

// A check of a page's bytes that runs when they come from the backend (the
// first time in this open, and again after an eviction), before the page
// enters the read cache or reaches its reader. Cache hits skip it.
class BackendPageCheck {
 public:
  virtual std::expected<void, StorageError> check(ByteSpan bytes) const = 0;
  // false: the bytes are handed out without entering the read cache (for
  // reads that check nothing and must not leave unchecked bytes behind).
  virtual bool cache_checked_bytes() const { return true; }

 protected:
  BackendPageCheck() = default;
  ~BackendPageCheck() = default;
};

// One write-buffer shard. Shared with the WritablePages lent out of it, so a
// handle can be released even after the cache is gone.
struct WriteBufferShard {
  std::mutex mutex;
  std::atomic<bool> poisoned{false};  // set when an internal error escaped while `mutex` was held
  LRUWriteCache pages;                // guarded by `mutex`
};

// The page cache and write buffer over a storage backend. Pages are keyed by
// file offset and handed out as shared buffers. One byte budget bounds read
// cache plus write buffer, and the write buffer alone to half of it, as far
// as pages that are not lent out allow. It also owns the store's failure
// state: after the first failed backend call every operation that needs the
// backend refuses with PreviousIo, or DatabaseClosed once closed.
//
// The writer's pages stay in a table of their own (WriterPages), without
// locks, until a flush, a non-durable commit or a write-back for room moves
// them into the write-buffer shards; they count as write buffer throughout.
// write(), cancel_pending_write(), flush() and mark_non_durable_commit() are
// the writer's: one thread at a time.
//
// Locks: 131 read-cache shards (read-write locks) and 131 write-buffer shards
// (mutexes), both chosen by offset mod 131.
// Lock order: a write-buffer shard before a read-cache shard, never the
// reverse; only one write-buffer shard is ever waited for at a time (others
// are only tried, and skipped when busy).
class PagedCachedFile {
 public:
  static constexpr std::size_t kShardCount = 131;
  // Adjacent buffered pages go to the backend as one write of at most this many bytes.
  static constexpr std::uint64_t kMaxFlushRun = std::uint64_t{1} << 20;
  // A flush hands the device what it wrote so far after each such span of
  // the file, so the final sync waits only for the tail.
  static constexpr std::uint64_t kWriteBackStep = std::uint64_t{512} << 10;
  // Pages read from the backend and not read again since stay within this
  // part of the budget (see read()), or two pages per shard if more. Small:
  // such pages are what a one-pass walk leaves behind, they help only a
  // repeat of the walk, and that repeat keeps the pages it reads again.
  // A page read again after it left is read once more and then kept, so a
  // larger share buys a few reads of the file at the price of a process's
  // memory: 1 MiB of the default budget.
  static constexpr std::uint64_t kFreshShareOfBudget = 1024;

  PagedCachedFile(std::unique_ptr<StorageBackend> backend, std::uint64_t page_size, std::uint64_t cache_size);
  PagedCachedFile(const PagedCachedFile&) = delete;
  PagedCachedFile& operator=(const PagedCachedFile&) = delete;

  // Nothing while no backend call has failed; PreviousIo, or DatabaseClosed after close().
  std::expected<void, StorageError> check_failed() const;
  bool io_failed() const noexcept { return io_failed_.load(std::memory_order_acquire); }

  std::expected<std::uint64_t, StorageError> backend_len();
  // Bytes read straight from the backend, past both caches.
  std::expected<ByteVec, StorageError> read_direct(std::uint64_t offset, std::size_t len);
  // The page's bytes as a shared, immutable buffer (the cached one on a hit).
  // Bytes from the backend pass `check` before they are cached (none: no
  // check). A range past the end of the file is Corrupted. With
  // ReadHint::CommittedOnce a committed page is found as with Committed, and
  // bytes from the backend pass `check` but are not cached.
  std::expected<SharedBuffer, StorageError> read(std::uint64_t offset, std::size_t len, ReadHint hint,
                                                 const BackendPageCheck* check = nullptr);
  // read()'s answer for a committed page (ReadHint::Committed or
  // CommittedOnce) that the read cache holds; an empty buffer when read()
  // must run. Inline: a descent asks per level.
  [[gnu::always_inline]] SharedBuffer find_committed(std::uint64_t offset, std::size_t len) const noexcept {
    SharedBuffer hit = page_table_.find(offset, len);
    hit.note_use();
    return hit;
  }
  // Read-ahead hints for a committed page (PageTable::prefetch_slot and
  // prefetch_buffer): no reference taken, nothing read, no failure.
  void prefetch_index(std::uint64_t offset) const noexcept { page_table_.prefetch_slot(offset); }
  void prefetch_page(std::uint64_t offset, std::size_t bytes) const noexcept {
    page_table_.prefetch_buffer(offset, bytes);
  }
  // The same for a page a ReadHint::Default read finds: the writer's own
  // page first, else the cached one.
  void prefetch_own_index(std::uint64_t offset) const noexcept {
    writer_pages_->prefetch_slot(offset);
    page_table_.prefetch_slot(offset);
  }
  void prefetch_own_page(std::uint64_t offset, std::size_t bytes) const noexcept {
    if (!writer_pages_->prefetch_buffer(offset, bytes)) page_table_.prefetch_buffer(offset, bytes);
  }
  // Lends out the range for writing: the buffered page, the cached copy, zeros
  // (`overwrite`; arbitrary bytes instead when not `zero_fill`, for a caller
  // that writes all of them) or the stored bytes. REQUIRES: offset is a
  // multiple of the page size.
  std::expected<WritablePage, StorageError> write(std::uint64_t offset, std::size_t len, bool overwrite,
                                                  bool zero_fill = true);
  // Drops the offset's write-buffer entry unwritten.
  void cancel_pending_write(std::uint64_t offset);
  // Drops the offset's read-cache entry; `len` must match a cached one.
  void invalidate_cache(std::uint64_t offset, std::size_t len);
  void invalidate_cache_all();
  // For each (offset, len): invalidate_cache, then cancel_pending_write,
  // taking each shard's locks once for all of its pages.
  void discard(std::span<const std::pair<std::uint64_t, std::size_t>> pages);
  // Writes every buffered page in file order, adjacent pages as one write,
  // then syncs the backend. A failed write keeps its pages and later ones buffered.
  std::expected<void, StorageError> flush();
  // Syncs the backend without flushing.
  std::expected<void, StorageError> sync_backend();
  // Sets the backend's length; a shrink drops read-cache entries past the end.
  std::expected<void, StorageError> resize(std::uint64_t len);
  // After a non-durable commit: committed pages may now rest in the write buffer.
  void mark_non_durable_commit();
  // Marks the cache closed (and failed) and closes the backend. The last call on a cache.
  std::expected<void, StorageError> close();

  // Accounting, for tests and diagnostics.
  std::uint64_t read_cache_bytes() const noexcept { return read_cache_bytes_.load(std::memory_order_relaxed); }
  std::uint64_t write_buffer_bytes() const noexcept { return write_buffer_bytes_.load(std::memory_order_relaxed); }
  bool non_durable_pages_buffered() const noexcept {
    return non_durable_pages_buffered_.load(std::memory_order_acquire);
  }

 private:
  // Drops the writer's own unwritten copy of the page at `offset`; false when
  // the writer holds none, so the page may wait in a write shard.
  bool drop_own_page(std::uint64_t offset);
  struct alignas(64) ReadShard {
    RwLock<LRUCache<SharedBuffer>> cache;  // guards this shard's cached pages; hits share it
  };

  StorageError failed_error() const;
  // A backend failure: marks the cache failed and wraps the error.
  StorageError record_failure(IoError error);
  // A mask for the usual power-of-two page size: no division on the write path.
  bool page_aligned(std::uint64_t offset) const noexcept {
    return (page_size_ & (page_size_ - 1)) == 0 ? (offset & (page_size_ - 1)) == 0 : offset % page_size_ == 0;
  }
  ReadShard& read_shard(std::uint64_t offset) { return read_cache_[offset % kShardCount]; }
  const std::shared_ptr<WriteBufferShard>& write_shard(std::uint64_t offset) const {
    return write_buffer_[offset % kShardCount];
  }
  void note_filled_shard(std::uint64_t offset) noexcept {
    const std::size_t index = offset % kShardCount;
    filled_shards_[index / 64] |= std::uint64_t{1} << (index % 64);
  }
  // Writes back lowest-priority buffered pages of a locked shard until
  // `target` bytes are released; returns the bytes released.
  std::expected<std::uint64_t, StorageError> flush_lowest_priority(LRUWriteCache& pages, std::uint64_t target,
                                                                   bool record_failures);
  // Makes room in the write buffer for a read miss; failures are ignored.
  void write_back_for_room(std::uint64_t wanted);
  // Evicts `excess` bytes from the read cache, starting at the rotating cursor.
  void evict_read_cache(std::uint64_t excess);
  // Corrupted when the range reaches past the backend's known length (a file
  // cut short), which is damage, not an I/O failure.
  std::expected<void, StorageError> check_inside_file(std::uint64_t offset, std::size_t len) const;
  // Moves the writer's resting pages into the write-buffer shards; a page
  // still lent out stays, and is a broken invariant unless `lent_allowed`.
  void park_writer_pages(bool lent_allowed);
  // Reads a range from the backend under the failure rule.
  std::expected<SharedBuffer, StorageError> read_backend(std::uint64_t offset, std::size_t len);

  // The steps of write().
  // The writer's own resting copy of the page, lent out; none when the page
  // must come from elsewhere (the writer's pages are parked first when the
  // write buffer is full).
  std::optional<WritablePage> lend_own_page(std::uint64_t offset, std::size_t len);
  // Takes the page out of the read cache.
  std::optional<SharedBuffer> take_from_read_cache(std::uint64_t offset, std::size_t len);
  // Counts `len` more bytes in the write buffer, writing back pages of the
  // locked shard `own_shard` (if any) and then of other shards over half the
  // budget, and evicting read-cache pages over all of it. A failure leaves
  // the count as it was.
  std::expected<void, StorageError> account_write(LRUWriteCache* own_shard, std::size_t index, std::size_t len);
  // The bytes a page to be written starts from: the cached copy, zeros (or
  // unfilled bytes) for an overwrite, else the stored bytes.
  std::expected<SharedBuffer, StorageError> writable_buffer(std::uint64_t offset, std::size_t len,
                                                            std::optional<SharedBuffer> cached, bool overwrite,
                                                            bool zero_fill);

  // The steps of flush().
  struct BufferedPage {
    std::uint64_t offset;
    SharedBuffer buffer;
    bool own;  // from the writer's table, not a shard
  };
  struct FlushProgress {
    std::size_t written;                  // pages written, from the first
    std::optional<StorageError> failure;  // what stopped the writes
  };
  void park_in_shard(std::uint64_t offset, SharedBuffer buffer);
  // Collects every buffered page into `pages`, in file order; the shards that held some.
  std::vector<std::size_t> gather_buffered(std::vector<BufferedPage>& pages);
  // Writes `pages` in order, adjacent ones as one write.
  FlushProgress write_in_runs(const std::vector<BufferedPage>& pages);
  void move_to_read_cache(std::uint64_t offset, SharedBuffer buffer);
  // After every page was written: all of them move on to the read cache.
  void settle_flushed(std::vector<BufferedPage>& pages, std::span<const std::size_t> busy);
  // After a failed write of page `written`: see flush().
  void keep_unwritten(std::vector<BufferedPage>& pages, std::size_t written);

  std::unique_ptr<StorageBackend> backend_;
  const std::uint64_t page_size_;
  const std::uint64_t cache_size_;
  const std::uint64_t fresh_share_;  // per read-cache shard
  std::array<ReadShard, kShardCount> read_cache_;
  // The read cache indexed by page slot, for committed reads; every change of
  // a read-cache entry is mirrored here under the entry's shard lock.
  PageTable page_table_;
  std::array<std::shared_ptr<WriteBufferShard>, kShardCount> write_buffer_;
  std::shared_ptr<WriterPages> writer_pages_;
  // The writer's: one bit per write-buffer shard it put a page into since the
  // last successful flush. Only the writer adds pages to the shards, so a
  // shard whose bit is clear is empty; a set bit may be stale (a reader wrote
  // the shard back for room), which costs a visit only.
  std::array<std::uint64_t, (kShardCount + 63) / 64> filled_shards_{};
  // The writer's: the pages of one run of a flush, handed to the backend as
  // one gathered write. Kept between flushes.
  std::vector<ByteSpan> flush_pieces_;

  // Read without any lock, hence atomic. `closed` is set before `io_failed`,
  // so a thread that sees io_failed (acquire) also sees closed.
  std::atomic<bool> io_failed_{false};
  std::atomic<bool> closed_{false};
  std::atomic<std::uint64_t> read_cache_bytes_{0};
  std::atomic<std::uint64_t> write_buffer_bytes_{0};
  std::atomic<std::uint64_t> eviction_cursor_{0};
  std::atomic<bool> non_durable_pages_buffered_{false};
  // The backend's length as last seen or set; a page read past it is damage
  // (a file cut short), not an I/O failure.
  std::atomic<std::uint64_t> known_len_{UINT64_MAX};
};

}  // namespace tarn
