#pragma once

// Value guards: handles on one stored key or value that keep the bytes
// holding it alive. The page formats they point into are in leaf_page.h and
// branch_page.h; the page checks and checksums in page_checksum.h.

#include <cstddef>
#include <optional>
#include <utility>
#include <variant>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/page.h"
#include "tarn/detail/page_store/page_buffer.h"
#include "tarn/detail/tree_store/branch_page.h"
#include "tarn/detail/tree_store/leaf_page.h"
#include "tarn/detail/tree_store/page_layout.h"
#include "tarn/types.h"

namespace tarn {

// The guarded bytes as an independent shared buffer: bytes [start, end) of
// `buffer`, whose length is `buffer_len`. Valid after the guard is gone.
struct ArcView {
  SharedBuffer buffer;
  std::size_t buffer_len = 0;
  std::size_t start = 0;
  std::size_t end = 0;

  ByteSpan bytes() const { return buffer.bytes().subspan(start, end - start); }
};

// An untyped value guard: the memory that holds one item and the item's
// range in it. Four kinds of memory:
//   ReadPage      a read-only page (lookups; the old page of a replaced
//                 committed leaf, queued as freed)
//   WritePage     a leaf of the running transaction held for writing; only a
//                 removal that leaves the pair for the guard's release makes one
//   OwnedBytes    a copy that belongs to the guard (a value overwritten in place)
//   CountedBytes  a shared buffer that belongs to no page any more (a leaf of
//                 the running transaction that was freed at once)
// A guard made by a removal from an uncommitted leaf removes its pair from
// that leaf when released; every other release changes nothing in the tree.
// The removing kind always holds its leaf for writing: no other combination
// can be built.
// REQUIRES: a removing guard is released before its tree is changed again.
class UntypedAccessGuard {
 public:
  // Inline with the move and the destructor below: a scan makes and moves
  // guards once per entry.
  static UntypedAccessGuard read_page(PageImpl page, ItemRange range) noexcept {
    return UntypedAccessGuard(std::move(page), range);
  }
  // What read_page makes, for a lookup that builds its result in place
  // (each move of a guard showed in a point read).
  UntypedAccessGuard(PageImpl page, ItemRange range) noexcept
      : memory_(std::in_place_type<PageImpl>, std::move(page)), range_(range) {}
  static UntypedAccessGuard counted_bytes(SharedBuffer buffer, ItemRange range);
  static UntypedAccessGuard owned_bytes(ByteVec bytes);
  // The pair at `position` of `leaf` is removed when the guard is released.
  static UntypedAccessGuard remove_on_drop(PageMut leaf, ItemRange range, std::size_t position,
                                           FixedWidth key_width, FixedWidth value_width);

  UntypedAccessGuard(UntypedAccessGuard&& other) noexcept : range_(other.range_), removal_(other.removal_) {
    // A read page, the common kind, is moved without visiting the variant.
    if (auto* page = std::get_if<PageImpl>(&other.memory_)) {
      memory_.emplace<PageImpl>(std::move(*page));
      other.memory_.emplace<std::monostate>();
    } else if (auto* leaf = std::get_if<PageMut>(&other.memory_)) {
      // So is the leaf of a removal that its release completes.
      memory_.emplace<PageMut>(std::move(*leaf));
      other.memory_.emplace<std::monostate>();
    } else {
      take_memory(other);
    }
    other.removal_.reset();
  }
  UntypedAccessGuard& operator=(UntypedAccessGuard&& other) noexcept;
  UntypedAccessGuard(const UntypedAccessGuard&) = delete;
  UntypedAccessGuard& operator=(const UntypedAccessGuard&) = delete;
  // Releases the guard (see release()). A broken invariant met here cannot
  // propagate out of a destructor; callers that must see it call release().
  ~UntypedAccessGuard() {
    // Without a pending removal, releasing is just dropping the memory.
    if (removal_) release_in_destructor();
  }

  // The guarded bytes; valid while the guard lives. A range outside the
  // memory is an InternalError.
  ByteSpan bytes() const {
    if (const auto* page = std::get_if<PageImpl>(&memory_)) {
      const ByteSpan memory = page->memory();
      if (range_.start <= range_.end && range_.end <= memory.size()) [[likely]] {
        return memory.subspan(range_.start, range_.size());
      }
    }
    return checked_bytes();
  }
  // Shares the page or counted buffer without copying; copies exactly the
  // item's bytes from a page held for writing or an owned buffer.
  ArcView arc_view() const;
  // True for the guard of a removal that its release completes.
  bool removes_on_release() const noexcept { return removal_.has_value(); }

  // Completes a pending removal (also while unwinding), then gives up the
  // memory. Idempotent. A page whose buffer is shared at that moment, or a
  // leaf that would lose its last pair, is an InternalError.
  void release();

 private:
  struct RemovePair {
    std::size_t position;
    FixedWidth key_width;
    FixedWidth value_width;
  };
  using Memory = std::variant<std::monostate, PageImpl, PageMut, ByteVec, SharedBuffer>;

  UntypedAccessGuard(Memory memory, ItemRange range, std::optional<RemovePair> removal) noexcept;
  ByteSpan memory_bytes() const;
  ByteSpan checked_bytes() const;
  // The memory of `other`, any kind, leaving `other` with none.
  void take_memory(UntypedAccessGuard& other) noexcept;
  void release_in_destructor() noexcept;

  Memory memory_;
  ItemRange range_;
  std::optional<RemovePair> removal_;
};

// A guard typed by the item's key or value type V; value() decodes it.
template <Value V>
class AccessGuard {
 public:
  // By reference: a lookup's guard is then moved once, into this one.
  explicit AccessGuard(UntypedAccessGuard&& guard) noexcept : guard_(std::move(guard)) {}
  // A guard on bytes `range` of a read-only page, built in place.
  AccessGuard(PageImpl page, ItemRange range) noexcept
      : guard_(UntypedAccessGuard::read_page(std::move(page), range)) {}

  // The decoded item; a view into the guarded bytes for text and byte strings,
  // valid while the guard lives.
  typename ValueTraits<V>::SelfType value() const { return ValueTraits<V>::from_bytes(guard_.bytes()); }
  ByteSpan bytes() const { return guard_.bytes(); }
  ArcView arc_view() const { return guard_.arc_view(); }
  void release() { guard_.release(); }

  UntypedAccessGuard& untyped() noexcept { return guard_; }
  const UntypedAccessGuard& untyped() const noexcept { return guard_; }

 private:
  UntypedAccessGuard guard_;
};

// A writable window on a value just written into a leaf of the running
// transaction, for the caller to fill in place. Releasing it only gives the
// page back. REQUIRES: released before the tree is changed again.
class AccessGuardMutInPlace {
 public:
  AccessGuardMutInPlace(PageMut page, std::size_t offset, std::size_t len) noexcept
      : page_(std::move(page)), offset_(offset), len_(len) {}

  ByteSpan value() const;
  // REQUIRES: no other handle shares the page's buffer.
  MutByteSpan value_mut();
  PageNumber page_number() const noexcept { return page_.get_page_number(); }
  std::size_t offset() const noexcept { return offset_; }
  std::size_t len() const noexcept { return len_; }

 private:
  PageMut page_;
  std::size_t offset_;
  std::size_t len_;
};

// A leaf of the running transaction held for writing, with its tree's widths.
class LeafPageMut {
 public:
  LeafPageMut(PageMut page, FixedWidth key_width, FixedWidth value_width) noexcept
      : page_(std::move(page)), key_width_(key_width), value_width_(value_width) {}

  // Replaces the value of pair i in place (LeafMutator::replace).
  // REQUIRES: this handle is the buffer's only holder, byte 0 is LEAF, and the
  // page has room for a longer value.
  void replace_value(std::size_t i, ByteSpan value);

  PageMut& page() noexcept { return page_; }

 private:
  PageMut page_;
  FixedWidth key_width_;
  FixedWidth value_width_;
};

}  // namespace tarn
