#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/base.h"
#include "tarn/detail/page_store/page_buffer.h"
#include "tarn/detail/page_store/writable_page.h"

namespace tarn {

// A read-only page: the cache's shared buffer (no copy) and its page number.
// Copies share the buffer; the bytes never change while any copy exists.
class PageImpl {
 public:
  // An empty handle (no bytes), so that pages can sit in containers.
  PageImpl() noexcept = default;
  PageImpl(SharedBuffer buffer, PageNumber page_number) noexcept
      : buffer_(std::move(buffer)), page_number_(page_number) {}

  // The page's bytes; valid while this handle (or a copy) lives.
  std::span<const std::byte> memory() const noexcept { return buffer_.bytes(); }
  PageNumber get_page_number() const noexcept { return page_number_; }
  const SharedBuffer& buffer() const noexcept { return buffer_; }
  // Two new handles on the page with one count update.
  std::pair<PageImpl, PageImpl> share_twice() const noexcept {
    auto [first, second] = buffer_.share_twice();
    return {PageImpl(std::move(first), page_number_), PageImpl(std::move(second), page_number_)};
  }

 private:
  SharedBuffer buffer_;
  PageNumber page_number_;
};

// A writable page of the running write transaction: a buffer lent out of the
// write buffer, returned when this handle is released. Move-only.
class PageMut {
 public:
  PageMut(WritablePage page, PageNumber page_number) noexcept
      : page_(std::move(page)), page_number_(page_number) {}
  PageMut(PageMut&&) noexcept = default;
  PageMut& operator=(PageMut&&) noexcept = default;
  PageMut(const PageMut&) = delete;
  PageMut& operator=(const PageMut&) = delete;

  std::span<const std::byte> memory() const noexcept { return page_.bytes(); }
  // The page's bytes for writing. REQUIRES: this handle is the buffer's only
  // holder (no PageImpl of it alive); otherwise an InternalError.
  std::span<std::byte> memory_mut() {
    require_unique();
    return page_.buffer().mutable_bytes_unchecked();
  }
  // memory_mut() for the engine's own leaf and branch edits, which keep a
  // page well-formed under the structure check named by `tag`: a note of
  // that check stays (see SharedBuffer::mutable_bytes_keeping_check).
  std::span<std::byte> memory_mut_keeping_check(std::uint32_t tag) {
    require_unique();
    return page_.buffer().mutable_bytes_keeping_check(tag);
  }
  PageNumber get_page_number() const noexcept { return page_number_; }

 private:
  void require_unique() {
    if (!page_.buffer().is_unique()) fatal("internal error: page buffer is shared; it cannot be written");
  }

  WritablePage page_;
  PageNumber page_number_;
};

}  // namespace tarn
