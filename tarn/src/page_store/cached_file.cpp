#include "tarn/detail/page_store/cached_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "tarn/detail/base/base.h"

namespace tarn {

namespace {

constexpr std::string_view kReadShardPoisoned = "Poisoned internal lock: read cache shard";
constexpr std::string_view kWriteShardPoisoned = "Poisoned internal lock: write buffer shard";

// Holds a write-buffer shard's mutex; poisons the shard if an exception that
// started while it was held escapes.
class ShardLock {
 public:
  // Waits for the shard; a poisoned shard is a broken invariant.
  explicit ShardLock(WriteBufferShard& shard) : shard_(shard), lock_(shard.mutex) {
    if (shard_.poisoned.load(std::memory_order_acquire)) fatal(std::string(kWriteShardPoisoned));
  }
  // Tries the shard without waiting; owns_lock() is false when it is busy or poisoned.
  ShardLock(WriteBufferShard& shard, std::try_to_lock_t) : shard_(shard), lock_(shard.mutex, std::try_to_lock) {
    if (lock_.owns_lock() && shard_.poisoned.load(std::memory_order_acquire)) lock_.unlock();
  }
  ShardLock(const ShardLock&) = delete;
  ShardLock& operator=(const ShardLock&) = delete;
  ~ShardLock() {
    if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_lock_) {
      shard_.poisoned.store(true, std::memory_order_release);
    }
  }

  bool owns_lock() const noexcept { return lock_.owns_lock(); }
  LRUWriteCache& pages() noexcept { return shard_.pages; }

 private:
  WriteBufferShard& shard_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_at_lock_ = std::uncaught_exceptions();
};

// The buffer of a write-buffer entry, which must not be lent out.
// Second chance for pages whose hits went through the page table.
bool used_outside_cache(const SharedBuffer& buffer) { return buffer.take_use_mark(); }

[[noreturn]] void still_lent_out(std::uint64_t offset) {
  fatal(fmt::format("internal error: page at offset {} is still lent out to a writable page", offset));
}

const SharedBuffer& resting_buffer(const std::optional<SharedBuffer>& entry, std::uint64_t offset) {
  if (!entry.has_value()) still_lent_out(offset);
  return *entry;
}

}  // namespace

// ---- WritablePage ----

WritablePage& WritablePage::operator=(WritablePage&& other) noexcept {
  if (this != &other) {
    release();
    shard_ = std::move(other.shard_);
    held_ = std::move(other.held_);
    buffer_ = std::move(other.buffer_);
    offset_ = other.offset_;
  }
  return *this;
}

void WritablePage::release() noexcept {
  if (held_) {
    // A table that lost track of the page fails its next user instead.
    if (!held_->give_back(offset_, std::move(buffer_)) && !thread_is_unwinding()) {
      held_->poisoned.store(true, std::memory_order_release);
    }
    buffer_ = SharedBuffer();
    held_.reset();
    return;
  }
  if (!shard_) return;
  {
    std::lock_guard<std::mutex> lock(shard_->mutex);
    if (!shard_->poisoned.load(std::memory_order_acquire)) {
      std::optional<SharedBuffer>* entry = shard_->pages.get_mut(offset_);
      if (entry != nullptr && !entry->has_value()) {
        *entry = std::move(buffer_);
      } else if (!thread_is_unwinding()) {
        // The write buffer lost track of this page. A destructor cannot
        // throw, so the shard is poisoned and its next user fails instead.
        shard_->poisoned.store(true, std::memory_order_release);
      }
    }
  }
  buffer_ = SharedBuffer();
  shard_.reset();
}

// ---- PagedCachedFile ----

PagedCachedFile::PagedCachedFile(std::unique_ptr<StorageBackend> backend, std::uint64_t page_size,
                                 std::uint64_t cache_size)
    : backend_(std::move(backend)),
      page_size_(page_size),
      cache_size_(cache_size),
      fresh_share_(std::max(cache_size / kFreshShareOfBudget / kShardCount, 2 * page_size)),
      page_table_(page_size),
      writer_pages_(std::make_shared<WriterPages>(page_size)) {
  for (auto& shard : write_buffer_) shard = std::make_shared<WriteBufferShard>();
  // A page read again after it left the fresh queue is kept. A shard
  // remembers as many such pages as its share of the budget holds (so a
  // stretch of the file as large as the budget fits); its pages lie
  // kShardCount pages apart.
  for (auto& shard : read_cache_) {
    shard.cache.write_or_throw(kReadShardPoisoned)
        ->remember_evicted_fresh(cache_size / kShardCount / page_size, kShardCount * page_size);
  }
}

StorageError PagedCachedFile::failed_error() const {
  return closed_.load(std::memory_order_acquire) ? StorageError::database_closed() : StorageError::previous_io();
}

std::expected<void, StorageError> PagedCachedFile::check_failed() const {
  if (io_failed_.load(std::memory_order_acquire)) return std::unexpected(failed_error());
  return {};
}

StorageError PagedCachedFile::record_failure(IoError error) {
  io_failed_.store(true, std::memory_order_release);
  return StorageError(std::move(error));
}

std::expected<std::uint64_t, StorageError> PagedCachedFile::backend_len() {
  if (auto ok = check_failed(); !ok) return std::unexpected(std::move(ok.error()));
  auto len = backend_->len();
  if (!len) return std::unexpected(record_failure(std::move(len.error())));
  known_len_.store(*len, std::memory_order_release);
  return *len;
}

std::expected<ByteVec, StorageError> PagedCachedFile::read_direct(std::uint64_t offset, std::size_t len) {
  if (auto ok = check_failed(); !ok) return std::unexpected(std::move(ok.error()));
  if (auto inside = check_inside_file(offset, len); !inside) return std::unexpected(std::move(inside.error()));
  ByteVec bytes(len);
  if (auto read = backend_->read(offset, bytes); !read) return std::unexpected(record_failure(std::move(read.error())));
  return bytes;
}

std::expected<void, StorageError> PagedCachedFile::check_inside_file(std::uint64_t offset, std::size_t len) const {
  const std::uint64_t file_len = known_len_.load(std::memory_order_acquire);
  if (offset > file_len || file_len - offset < len) {
    return std::unexpected(StorageError::corrupted(
        fmt::format("Range at offset {} ({} bytes) lies past the end of the file ({} bytes)", offset, len, file_len)));
  }
  return {};
}

std::expected<SharedBuffer, StorageError> PagedCachedFile::read_backend(std::uint64_t offset, std::size_t len) {
  if (auto ok = check_failed(); !ok) return std::unexpected(std::move(ok.error()));
  if (auto inside = check_inside_file(offset, len); !inside) return std::unexpected(std::move(inside.error()));
  // Not zeroed first: a backend fills all of it or fails, and a failed
  // read's buffer is dropped.
  SharedBuffer buffer = SharedBuffer::unfilled(len);
  if (auto read = backend_->read(offset, buffer.mutable_bytes_unchecked()); !read) {
    return std::unexpected(record_failure(std::move(read.error())));
  }
  return buffer;
}

std::expected<SharedBuffer, StorageError> PagedCachedFile::read(std::uint64_t offset, std::size_t len,
                                                                ReadHint hint, const BackendPageCheck* check) {
  const bool once = hint == ReadHint::CommittedOnce;
  if (once) hint = ReadHint::Committed;
  if (hint == ReadHint::Committed) {
    // The read cache comes first for committed pages; its index answers without locks.
    if (SharedBuffer hit = find_committed(offset, len)) return hit;
  }
  if (hint == ReadHint::Default) {
    WriterPages::State state;
    if (SharedBuffer own = writer_pages_->find(offset, &state)) return own;
    if (state == WriterPages::State::Lent) still_lent_out(offset);
    // A page taken into the write buffer leaves the read cache, so a cached
    // page is current and needs no shard lock.
    if (SharedBuffer hit = page_table_.find(offset, len)) {
      hit.note_use();
      return hit;
    }
    ShardLock shard(*write_shard(offset));
    if (std::optional<SharedBuffer>* entry = shard.pages().get_mut(offset)) return resting_buffer(*entry, offset);
  }
  {
    auto cache = read_shard(offset).cache.read_or_throw(kReadShardPoisoned);
    if (const SharedBuffer* hit = cache->get(offset)) return *hit;
  }
  if (hint == ReadHint::Committed && non_durable_pages_buffered_.load(std::memory_order_acquire)) {
    // A non-durable commit may have left this committed page only in the write buffer.
    ShardLock shard(*write_shard(offset));
    if (std::optional<SharedBuffer>* entry = shard.pages().get_mut(offset)) {
      SharedBuffer buffer = resting_buffer(*entry, offset);
      if (once) return buffer;
      const std::uint64_t before = read_cache_bytes_.fetch_add(len, std::memory_order_relaxed);
      if (before + len > cache_size_) {
        read_cache_bytes_.fetch_sub(len, std::memory_order_relaxed);
        return buffer;
      }
      auto cache = read_shard(offset).cache.write_or_throw(kReadShardPoisoned);
      if (auto replaced = cache->insert(offset, buffer)) {
        read_cache_bytes_.fetch_sub(replaced->size(), std::memory_order_relaxed);
      }
      page_table_.publish(offset, buffer);
      return buffer;
    }
  }

  auto buffer = read_backend(offset, len);
  if (!buffer) return buffer;
  if (check != nullptr) {
    if (auto checked = check->check(buffer->bytes()); !checked) return std::unexpected(std::move(checked.error()));
    if (!check->cache_checked_bytes()) return buffer;
  }
  if (once) return buffer;

  if (non_durable_pages_buffered_.load(std::memory_order_acquire) &&
      read_cache_bytes_.load(std::memory_order_relaxed) + write_buffer_bytes_.load(std::memory_order_relaxed) +
              len >
          cache_size_) {
    write_back_for_room(len);
  }

  std::uint64_t noted = read_cache_bytes_.fetch_add(len, std::memory_order_relaxed);
  auto cache = read_shard(offset).cache.write_or_throw(kReadShardPoisoned);
  if (auto replaced = len != 0 ? cache->insert_fresh(offset, *buffer, len) : cache->insert(offset, *buffer)) {
    // Another reader cached the same page meanwhile.
    noted = read_cache_bytes_.fetch_sub(replaced->size(), std::memory_order_relaxed);
  }
  page_table_.publish(offset, *buffer);
  std::uint64_t released = 0;
  // Pages nobody read again since they came leave first once the shard holds
  // its share of them: a walk over a whole table keeps only its last pages.
  while (cache->fresh_weight() > fresh_share_) {
    auto popped = cache->pop_fresh(used_outside_cache, offset);
    if (!popped) break;
    page_table_.withdraw(popped->first);
    released += popped->second.size();
  }
  const std::uint64_t held = noted + len > released ? noted + len - released : 0;
  if (len != 0 && held + write_buffer_bytes_.load(std::memory_order_relaxed) > cache_size_) {
    while (released < len) {
      auto popped = cache->pop_lowest_priority(used_outside_cache);
      if (!popped) break;
      page_table_.withdraw(popped->first);
      released += popped->second.size();
    }
  }
  if (released != 0) read_cache_bytes_.fetch_sub(released, std::memory_order_relaxed);
  return buffer;
}

void PagedCachedFile::write_back_for_room(std::uint64_t wanted) {
  const std::uint64_t start = eviction_cursor_.fetch_add(1, std::memory_order_relaxed);
  std::uint64_t released = 0;
  for (std::size_t i = 0; i < kShardCount && released < wanted; ++i) {
    ShardLock shard(*write_buffer_[(start + i) % kShardCount], std::try_to_lock);
    if (!shard.owns_lock()) continue;
    auto flushed = flush_lowest_priority(shard.pages(), wanted - released, /*record_failures=*/false);
    if (!flushed) return;
    released += *flushed;
  }
}

std::expected<std::uint64_t, StorageError> PagedCachedFile::flush_lowest_priority(LRUWriteCache& pages,
                                                                                  std::uint64_t target,
                                                                                  bool record_failures) {
  if (target == 0) return 0;
  std::uint64_t released = 0;
  std::size_t tries = pages.size();
  while (tries-- > 0) {
    auto popped = pages.pop_lowest_priority();
    if (!popped) break;
    auto& [offset, entry] = *popped;
    if (!entry.has_value()) {
      pages.insert(offset, std::nullopt);  // still lent out: back to the end of the queue
      continue;
    }
    if (io_failed_.load(std::memory_order_acquire)) {
      pages.insert(offset, std::move(entry));
      return std::unexpected(failed_error());
    }
    if (auto written = backend_->write(offset, entry->bytes()); !written) {
      if (record_failures) io_failed_.store(true, std::memory_order_release);
      pages.insert(offset, std::move(entry));
      return std::unexpected(StorageError(std::move(written.error())));
    }
    write_buffer_bytes_.fetch_sub(entry->size(), std::memory_order_relaxed);
    released += entry->size();
    if (released >= target) break;
  }
  return released;
}

void PagedCachedFile::evict_read_cache(std::uint64_t excess) {
  const std::uint64_t start = eviction_cursor_.fetch_add(1, std::memory_order_relaxed);
  std::uint64_t released = 0;
  for (std::size_t i = 0; i < kShardCount && released < excess; ++i) {
    auto cache = read_cache_[(start + i) % kShardCount].cache.write_or_throw(kReadShardPoisoned);
    while (released < excess) {
      auto popped = cache->pop_lowest_priority(used_outside_cache);
      if (!popped) break;
      page_table_.withdraw(popped->first);
      released += popped->second.size();
      read_cache_bytes_.fetch_sub(popped->second.size(), std::memory_order_relaxed);
    }
  }
}

std::expected<WritablePage, StorageError> PagedCachedFile::write(std::uint64_t offset, std::size_t len,
                                                                 bool overwrite, bool zero_fill) {
  if (!page_aligned(offset)) fatal(fmt::format("internal error: unaligned write at offset {}", offset));
  if (writer_pages_->poisoned.load(std::memory_order_acquire)) fatal(std::string(kWriteShardPoisoned));
  const bool held = writer_pages_->holds_offset(offset);
  if (held) {
    if (auto own = lend_own_page(offset, len)) return std::move(*own);
  }
  // Hands the buffer out, the writer's table becoming its home when it can be.
  const auto lend = [&](SharedBuffer buffer, const std::shared_ptr<WriteBufferShard>& home) -> WritablePage {
    if (!held) return WritablePage(home, std::move(buffer), offset);
    writer_pages_->enter_lent(offset);
    return WritablePage(writer_pages_, std::move(buffer), offset);
  };
  const std::shared_ptr<WriteBufferShard>& shard_ptr = write_shard(offset);
  // Held for the whole write, backend reads and write-backs included. Only the
  // writer adds pages to the shards, so one without its filled bit is empty:
  // a page bound for the writer's table then needs neither lock nor lookup.
  const std::size_t index = offset % kShardCount;
  const bool shard_filled = (filled_shards_[index / 64] >> (index % 64) & 1) != 0;
  std::optional<ShardLock> shard;
  if (!held || shard_filled) {
    shard.emplace(*shard_ptr);
  } else if (shard_ptr->poisoned.load(std::memory_order_acquire)) {
    fatal(std::string(kWriteShardPoisoned));
  }

  std::optional<SharedBuffer> cached = take_from_read_cache(offset, len);
  if (std::optional<SharedBuffer>* entry = shard ? shard->pages().get_mut(offset) : nullptr) {
    SharedBuffer buffer = resting_buffer(*entry, offset);
    if (held) {
      (void)shard->pages().remove(offset);
      return lend(std::move(buffer), shard_ptr);
    }
    entry->reset();
    return WritablePage(shard_ptr, std::move(buffer), offset);
  }

  if (auto room = account_write(shard ? &shard->pages() : nullptr, index, len); !room) {
    return std::unexpected(std::move(room.error()));
  }
  auto buffer = writable_buffer(offset, len, std::move(cached), overwrite, zero_fill);
  if (!buffer) {
    // Until the page is inserted, a failure must give its bytes back to the account.
    write_buffer_bytes_.fetch_sub(len, std::memory_order_relaxed);
    return std::unexpected(std::move(buffer.error()));
  }

  if (held) return lend(std::move(*buffer), shard_ptr);
  note_filled_shard(offset);
  if (shard->pages().insert(offset, std::nullopt).has_value()) {
    fatal(fmt::format("internal error: offset {} is already in the write buffer", offset));
  }
  // Inserted as lent out at once; the mark of a fresh entry comes from this use.
  (void)shard->pages().get_mut(offset);
  return WritablePage(shard_ptr, std::move(*buffer), offset);
}

std::optional<WritablePage> PagedCachedFile::lend_own_page(std::uint64_t offset, std::size_t len) {
  WriterPages::State state;
  if (SharedBuffer own = writer_pages_->lend(offset, &state)) return WritablePage(writer_pages_, std::move(own), offset);
  if (state == WriterPages::State::Lent) still_lent_out(offset);
  // Write-back for room sees only the shards: the writer's pages go there first.
  if (write_buffer_bytes_.load(std::memory_order_relaxed) + len > (cache_size_ >> 1)) {
    park_writer_pages(/*lent_allowed=*/true);
  }
  return std::nullopt;
}

std::optional<SharedBuffer> PagedCachedFile::take_from_read_cache(std::uint64_t offset, std::size_t len) {
  // The page table mirrors the read cache: an empty slot spares the shard lock.
  if (!page_table_.may_hold(offset)) {
    if (read_shard(offset).cache.is_poisoned()) fatal(std::string(kReadShardPoisoned));
    return std::nullopt;
  }
  auto cache = read_shard(offset).cache.write_or_throw(kReadShardPoisoned);
  auto removed = cache->remove(offset);
  if (!removed) return std::nullopt;
  if (removed->size() != len) {
    fatal(fmt::format("cache inconsistency {} != {} for offset {}", len, removed->size(), offset));
  }
  read_cache_bytes_.fetch_sub(len, std::memory_order_relaxed);
  page_table_.withdraw(offset);
  return std::move(*removed);
}

std::expected<void, StorageError> PagedCachedFile::account_write(LRUWriteCache* own_shard, std::size_t index,
                                                                 std::size_t len) {
  const std::uint64_t total = write_buffer_bytes_.fetch_add(len, std::memory_order_relaxed) + len;
  const auto undo_account = [&](StorageError error) {
    write_buffer_bytes_.fetch_sub(len, std::memory_order_relaxed);
    return std::unexpected(std::move(error));
  };
  const std::uint64_t half = cache_size_ >> 1;
  if (total > half) {
    const std::uint64_t excess = total - half;
    std::uint64_t done = 0;
    if (own_shard != nullptr) {
      auto released = flush_lowest_priority(*own_shard, excess, /*record_failures=*/true);
      if (!released) return undo_account(std::move(released.error()));
      done = *released;
    }
    for (std::size_t i = 1; i < kShardCount && done < excess; ++i) {
      ShardLock other(*write_buffer_[(index + i) % kShardCount], std::try_to_lock);
      if (!other.owns_lock()) continue;
      auto more = flush_lowest_priority(other.pages(), excess - done, /*record_failures=*/true);
      if (!more) return undo_account(std::move(more.error()));
      done += *more;
    }
  }

  const std::uint64_t in_use =
      read_cache_bytes_.load(std::memory_order_relaxed) + write_buffer_bytes_.load(std::memory_order_relaxed);
  if (in_use > cache_size_) evict_read_cache(in_use - cache_size_);
  return {};
}

std::expected<SharedBuffer, StorageError> PagedCachedFile::writable_buffer(std::uint64_t offset, std::size_t len,
                                                                           std::optional<SharedBuffer> cached,
                                                                           bool overwrite, bool zero_fill) {
  if (cached && cached->is_unique()) return std::move(*cached);
  if (cached) {
    // Still referenced (a reader, or the page table's reference waiting for
    // lookups to finish): the writable page gets a copy of its own.
    SharedBuffer buffer = SharedBuffer::unfilled(len);
    if (len != 0) std::memcpy(buffer.mutable_bytes_unchecked().data(), cached->data(), len);
    return buffer;
  }
  if (overwrite) return zero_fill ? SharedBuffer::zeroed(len) : SharedBuffer::unfilled(len);
  return read_backend(offset, len);
}

void PagedCachedFile::park_writer_pages(bool lent_allowed) {
  if (writer_pages_->poisoned.load(std::memory_order_acquire)) fatal(std::string(kWriteShardPoisoned));
  const auto lent = writer_pages_->drain([&](std::uint64_t offset, SharedBuffer buffer) {
    ShardLock shard(*write_shard(offset));
    note_filled_shard(offset);
    if (shard.pages().insert(offset, std::move(buffer)).has_value()) {
      fatal(fmt::format("internal error: offset {} is already in the write buffer", offset));
    }
  });
  if (lent && !lent_allowed) still_lent_out(*lent);
}

bool PagedCachedFile::drop_own_page(std::uint64_t offset) {
  if (!page_aligned(offset)) fatal(fmt::format("internal error: unaligned cancel at offset {}", offset));
  WriterPages::State state;
  if (SharedBuffer own = writer_pages_->take(offset, &state)) {
    write_buffer_bytes_.fetch_sub(own.size(), std::memory_order_relaxed);
    return true;
  }
  if (state == WriterPages::State::Lent) still_lent_out(offset);
  return false;
}

void PagedCachedFile::cancel_pending_write(std::uint64_t offset) {
  if (drop_own_page(offset)) return;
  ShardLock shard(*write_shard(offset));
  if (auto removed = shard.pages().remove(offset)) {
    const SharedBuffer& buffer = resting_buffer(*removed, offset);
    write_buffer_bytes_.fetch_sub(buffer.size(), std::memory_order_relaxed);
  }
}

void PagedCachedFile::invalidate_cache(std::uint64_t offset, std::size_t len) {
  auto cache = read_shard(offset).cache.write_or_throw(kReadShardPoisoned);
  if (auto removed = cache->remove(offset)) {
    page_table_.withdraw(offset);
    if (removed->size() != len) {
      fatal(fmt::format("internal error: cached page at offset {} has {} bytes, not {}", offset, removed->size(), len));
    }
    read_cache_bytes_.fetch_sub(len, std::memory_order_relaxed);
  }
}

void PagedCachedFile::discard(std::span<const std::pair<std::uint64_t, std::size_t>> pages) {
  // Grouped by shard (a counting sort: the shard is the offset modulo the count).
  std::array<std::uint32_t, kShardCount + 1> starts{};
  for (const auto& [offset, len] : pages) ++starts[offset % kShardCount + 1];
  for (std::size_t i = 1; i <= kShardCount; ++i) starts[i] += starts[i - 1];
  std::vector<std::pair<std::uint64_t, std::size_t>> grouped(pages.size());
  {
    std::array<std::uint32_t, kShardCount + 1> next = starts;
    for (const auto& page : pages) grouped[next[page.first % kShardCount]++] = page;
  }
  std::vector<std::uint64_t> buffered;
  for (std::size_t index = 0; index < kShardCount; ++index) {
    const std::span<const std::pair<std::uint64_t, std::size_t>> group(grouped.data() + starts[index],
                                                                         starts[index + 1] - starts[index]);
    if (group.empty()) continue;
    {
      auto cache = read_cache_[index].cache.write_or_throw(kReadShardPoisoned);
      for (const auto& [offset, len] : group) {
        auto removed = cache->remove(offset);
        if (!removed) continue;
        page_table_.withdraw(offset);
        if (removed->size() != len) {
          fatal(fmt::format("internal error: cached page at offset {} has {} bytes, not {}", offset, removed->size(),
                            len));
        }
        read_cache_bytes_.fetch_sub(len, std::memory_order_relaxed);
      }
    }
    buffered.clear();
    for (const auto& [offset, len] : group) {
      if (!drop_own_page(offset)) buffered.push_back(offset);
    }
    if (buffered.empty()) continue;
    ShardLock shard(*write_buffer_[index]);
    for (const std::uint64_t offset : buffered) {
      if (auto removed = shard.pages().remove(offset)) {
        const SharedBuffer& buffer = resting_buffer(*removed, offset);
        write_buffer_bytes_.fetch_sub(buffer.size(), std::memory_order_relaxed);
      }
    }
  }
}

void PagedCachedFile::invalidate_cache_all() {
  for (ReadShard& shard : read_cache_) {
    auto cache = shard.cache.write_or_throw(kReadShardPoisoned);
    while (auto popped = cache->pop_lowest_priority()) {
      page_table_.withdraw(popped->first);
      read_cache_bytes_.fetch_sub(popped->second.size(), std::memory_order_relaxed);
    }
  }
}

std::expected<void, StorageError> PagedCachedFile::flush() {
  std::vector<BufferedPage> pages;
  const std::vector<std::size_t> busy = gather_buffered(pages);
  auto [written, failure] = write_in_runs(pages);
  if (failure) {
    keep_unwritten(pages, written);
    return std::unexpected(std::move(*failure));
  }
  settle_flushed(pages, busy);
  if (auto ok = check_failed(); !ok) return ok;
  if (auto synced = backend_->sync_data(); !synced) return std::unexpected(record_failure(std::move(synced.error())));
  return {};
}

// Pages of the writer's table not written go to the shards, where they stay buffered.
void PagedCachedFile::park_in_shard(std::uint64_t offset, SharedBuffer buffer) {
  ShardLock shard(*write_shard(offset));
  note_filled_shard(offset);
  if (shard.pages().insert(offset, std::move(buffer)).has_value()) {
    fatal(fmt::format("internal error: offset {} is already in the write buffer", offset));
  }
}

// Every buffered page, in file order, so that neighbours go out as one write.
// The writer's own pages come straight from its table: no other thread
// looks for them in the shards, so they need not pass through them.
std::vector<std::size_t> PagedCachedFile::gather_buffered(std::vector<BufferedPage>& pages) {
  if (writer_pages_->poisoned.load(std::memory_order_acquire)) fatal(std::string(kWriteShardPoisoned));
  const auto lent = writer_pages_->drain([&](std::uint64_t offset, SharedBuffer buffer) {
    pages.push_back(BufferedPage{offset, std::move(buffer), true});
  });
  if (lent) {
    for (BufferedPage& page : pages) park_in_shard(page.offset, std::move(page.buffer));
    still_lent_out(*lent);
  }
  // Only the writer adds pages, so the shards empty now stay empty until the end,
  // and the shards without a filled bit are empty already.
  std::vector<std::size_t> busy;
  for (std::size_t word = 0; word < filled_shards_.size(); ++word) {
    for (std::uint64_t bits = filled_shards_[word]; bits != 0; bits &= bits - 1) {
      const std::size_t index = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
      ShardLock shard(*write_buffer_[index]);
      if (shard.pages().empty()) continue;
      busy.push_back(index);
      shard.pages().for_each([&](std::uint64_t offset, std::optional<SharedBuffer>& entry) {
        pages.push_back(BufferedPage{offset, resting_buffer(entry, offset), false});
      });
    }
  }
  std::sort(pages.begin(), pages.end(),
            [](const BufferedPage& a, const BufferedPage& b) { return a.offset < b.offset; });
  return busy;
}

PagedCachedFile::FlushProgress PagedCachedFile::write_in_runs(const std::vector<BufferedPage>& pages) {
  std::size_t written = 0;
  std::uint64_t kicked = pages.empty() ? 0 : pages.front().offset;
  while (written < pages.size()) {
    const std::uint64_t start = pages[written].offset;
    std::uint64_t end = start + pages[written].buffer.size();
    std::size_t last = written + 1;
    while (last < pages.size() && pages[last].offset == end && end - start + pages[last].buffer.size() <= kMaxFlushRun) {
      end += pages[last].buffer.size();
      ++last;
    }
    if (io_failed_.load(std::memory_order_acquire)) return FlushProgress{written, failed_error()};
    std::expected<void, IoError> done;
    if (last - written == 1) {
      done = backend_->write(start, pages[written].buffer.bytes());
    } else {
      // The pages cover [start, end) exactly: the backend gathers them itself.
      flush_pieces_.clear();
      for (std::size_t i = written; i < last; ++i) flush_pieces_.push_back(pages[i].buffer.bytes());
      done = backend_->write_gathered(start, flush_pieces_);
    }
    if (!done) return FlushProgress{written, record_failure(std::move(done.error()))};
    written = last;
    if (end - kicked >= kWriteBackStep) {
      backend_->start_write_back(kicked, end - kicked);
      kicked = end;
    }
  }
  return FlushProgress{written, std::nullopt};
}

// A written page moves on to the read cache while the budget has room.
void PagedCachedFile::move_to_read_cache(std::uint64_t offset, SharedBuffer buffer) {
  const std::uint64_t len = buffer.size();
  const std::uint64_t before = read_cache_bytes_.fetch_add(len, std::memory_order_relaxed);
  if (before + len > cache_size_) {
    read_cache_bytes_.fetch_sub(len, std::memory_order_relaxed);
  } else {
    auto cache = read_shard(offset).cache.write_or_throw(kReadShardPoisoned);
    page_table_.publish(offset, buffer);
    if (auto replaced = cache->insert(offset, std::move(buffer))) {
      read_cache_bytes_.fetch_sub(replaced->size(), std::memory_order_relaxed);
    }
  }
  write_buffer_bytes_.fetch_sub(len, std::memory_order_relaxed);
}

void PagedCachedFile::settle_flushed(std::vector<BufferedPage>& pages, std::span<const std::size_t> busy) {
  for (BufferedPage& page : pages) {
    if (page.own) move_to_read_cache(page.offset, std::move(page.buffer));
  }
  pages.clear();
  for (const std::size_t index : busy) {
    ShardLock shard(*write_buffer_[index]);
    // A write shard's pages all belong to the read shard of the same
    // index: one lock for all of them.
    auto cache = read_cache_[index].cache.write_or_throw(kReadShardPoisoned);
    std::uint64_t moved = 0;
    shard.pages().for_each([&](std::uint64_t offset, std::optional<SharedBuffer>& entry) {
      SharedBuffer buffer = std::move(*entry);
      entry.reset();
      const std::uint64_t len = buffer.size();
      moved += len;
      const std::uint64_t before = read_cache_bytes_.fetch_add(len, std::memory_order_relaxed);
      if (before + len > cache_size_) {
        read_cache_bytes_.fetch_sub(len, std::memory_order_relaxed);
        return;
      }
      page_table_.publish(offset, buffer);
      if (auto replaced = cache->insert(offset, std::move(buffer))) {
        read_cache_bytes_.fetch_sub(replaced->size(), std::memory_order_relaxed);
      }
    });
    write_buffer_bytes_.fetch_sub(moved, std::memory_order_relaxed);
    shard.pages().clear_and_release();
  }
  filled_shards_.fill(0);
  non_durable_pages_buffered_.store(false, std::memory_order_release);
}

// The pages written before the failure move on to the read cache; the
// writer's unwritten ones go to the shards, where the rest still wait.
void PagedCachedFile::keep_unwritten(std::vector<BufferedPage>& pages, std::size_t written) {
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::uint64_t offset = pages[i].offset;
    if (pages[i].own) {
      if (i < written) {
        move_to_read_cache(offset, std::move(pages[i].buffer));
      } else {
        park_in_shard(offset, std::move(pages[i].buffer));
      }
      continue;
    }
    if (i >= written) continue;
    ShardLock shard(*write_shard(offset));
    // Written back meanwhile by a reader making room: already gone.
    auto removed = shard.pages().remove(offset);
    if (!removed || !removed->has_value()) continue;
    SharedBuffer buffer = std::move(**removed);
    move_to_read_cache(offset, std::move(buffer));
  }
}

std::expected<void, StorageError> PagedCachedFile::sync_backend() {
  if (auto ok = check_failed(); !ok) return ok;
  if (auto synced = backend_->sync_data(); !synced) return std::unexpected(record_failure(std::move(synced.error())));
  return {};
}

std::expected<void, StorageError> PagedCachedFile::resize(std::uint64_t len) {
  auto current = backend_len();
  if (!current) return std::unexpected(std::move(current.error()));
  if (len < *current) {
    for (ReadShard& shard : read_cache_) {
      auto cache = shard.cache.write_or_throw(kReadShardPoisoned);
      for (const auto& [offset, buffer] : cache->remove_if([len](std::uint64_t offset) { return offset >= len; })) {
        page_table_.withdraw(offset);
        read_cache_bytes_.fetch_sub(buffer.size(), std::memory_order_relaxed);
      }
    }
  }
  if (auto ok = check_failed(); !ok) return ok;
  if (auto set = backend_->set_len(len); !set) return std::unexpected(record_failure(std::move(set.error())));
  known_len_.store(len, std::memory_order_release);
  return {};
}

void PagedCachedFile::mark_non_durable_commit() {
  // Committed readers look for the commit's pages in the shards.
  park_writer_pages(/*lent_allowed=*/false);
  if (write_buffer_bytes_.load(std::memory_order_relaxed) != 0) {
    non_durable_pages_buffered_.store(true, std::memory_order_release);
  }
}

std::expected<void, StorageError> PagedCachedFile::close() {
  closed_.store(true, std::memory_order_release);
  io_failed_.store(true, std::memory_order_release);
  if (auto closed = backend_->close(); !closed) return std::unexpected(StorageError(std::move(closed.error())));
  return {};
}

}  // namespace tarn
