#pragma once

// A page lent out of the page cache for writing (see PagedCachedFile::write).

#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "tarn/detail/page_store/page_buffer.h"

namespace tarn {

struct WriteBufferShard;
class WriterPages;

// A write-buffer page lent out for writing. Its entry stays in the write
// buffer, marked lent out, and gets the buffer back when the handle is
// released. REQUIRES: released before the next flush, before a cancel or
// another write of its offset, and before a read that looks into the write buffer.
class WritablePage {
 public:
  WritablePage(std::shared_ptr<WriteBufferShard> shard, SharedBuffer buffer, std::uint64_t offset) noexcept
      : shard_(std::move(shard)), buffer_(std::move(buffer)), offset_(offset) {}
  // A page lent out of the writer's table (see WriterPages), which gets it back.
  WritablePage(std::shared_ptr<WriterPages> held, SharedBuffer buffer, std::uint64_t offset) noexcept
      : held_(std::move(held)), buffer_(std::move(buffer)), offset_(offset) {}
  WritablePage(WritablePage&& other) noexcept = default;
  WritablePage& operator=(WritablePage&& other) noexcept;
  WritablePage(const WritablePage&) = delete;
  WritablePage& operator=(const WritablePage&) = delete;
  // A moved-from handle, the common case as results pass up the tree, has
  // nothing to give back and skips the out-of-line release.
  ~WritablePage() {
    if (held_ || shard_) release();
  }

  std::uint64_t offset() const noexcept { return offset_; }
  std::span<const std::byte> bytes() const noexcept { return buffer_.bytes(); }
  // The lent buffer; writable only while it is its sole holder (see PageMut).
  SharedBuffer& buffer() noexcept { return buffer_; }
  const SharedBuffer& buffer() const noexcept { return buffer_; }

 private:
  void release() noexcept;

  std::shared_ptr<WriteBufferShard> shard_;  // the home of a page lent out of a shard; null once moved from
  std::shared_ptr<WriterPages> held_;        // the home of a page lent out of the writer's table
  SharedBuffer buffer_;
  std::uint64_t offset_;
};

}  // namespace tarn
