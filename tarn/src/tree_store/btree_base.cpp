/*
 * Holds the bytes of a stored value in place, together with whatever keeps them alive: a page, a
 * shared buffer or an owned copy. The factories fix the memory, the range and, for a pair being
 * removed, a pending removal. Reads resolve the memory first and then check the range against it.
 * A release carries out the pending removal while the page is still held, then empties the memory,
 * after which resolving it is fatal. The in-place writers at the end change leaf bytes through a
 * page held for writing.
 */
#include "tarn/detail/tree_store/btree_base.h"

#include <cstring>

#include "tarn/detail/base/base.h"
#include "tree_store/btree_page_read.h"

namespace tarn {

namespace {

ByteSpan checked_subspan(ByteSpan memory, ItemRange range) {
  // Testing the order first keeps range.size() from wrapping. With 100 bytes, [90, 100) and the
  // empty [100, 100) pass, while [90, 101) is fatal.
  if (range.start > range.end || range.end > memory.size()) [[unlikely]] {
    fatal(fmt::format("internal error: guarded range [{}, {}) outside {} bytes", range.start, range.end,
                      memory.size()));
  }
  return memory.subspan(range.start, range.size());
}

}  // namespace

UntypedAccessGuard::UntypedAccessGuard(Memory memory, ItemRange range, std::optional<RemovePair> removal) noexcept
    : memory_(std::move(memory)), range_(range), removal_(removal) {}

UntypedAccessGuard UntypedAccessGuard::counted_bytes(SharedBuffer buffer, ItemRange range) {
  return UntypedAccessGuard(Memory(std::move(buffer)), range, std::nullopt);
}

UntypedAccessGuard UntypedAccessGuard::owned_bytes(ByteVec bytes) {
  // Measured before the move below, which may leave the vector empty.
  const ItemRange range{0, bytes.size()};
  return UntypedAccessGuard(Memory(std::move(bytes)), range, std::nullopt);
}

UntypedAccessGuard UntypedAccessGuard::remove_on_drop(PageMut leaf, ItemRange range, std::size_t position,
                                                      FixedWidth key_width, FixedWidth value_width) {
  return UntypedAccessGuard(Memory(std::move(leaf)), range, RemovePair{position, key_width, value_width});
}

UntypedAccessGuard& UntypedAccessGuard::operator=(UntypedAccessGuard&& other) noexcept {
  if (this != &other) {
    // Takes over the old state, so a removal still pending here runs when this local is destroyed,
    // after the new state is in place. Self-assignment must skip this, or it would release its own
    // value.
    UntypedAccessGuard old(std::move(*this));
    memory_ = std::exchange(other.memory_, std::monostate{});
    range_ = other.range_;
    removal_ = std::exchange(other.removal_, std::nullopt);
  }
  return *this;
}

void UntypedAccessGuard::take_memory(UntypedAccessGuard& other) noexcept {
  memory_ = std::exchange(other.memory_, std::monostate{});
}

void UntypedAccessGuard::release_in_destructor() noexcept {
  try {
    release();
  } catch (const InternalError&) {
    // Nothing can carry the error out of a destructor; explicit release()
    // reports it. The memory is given up either way.
    removal_.reset();
    memory_ = std::monostate{};
  }
}

// If the removal throws, the memory is still held but removal_ is already empty, so a second call
// only gives up the memory.
void UntypedAccessGuard::release() {
  if (removal_) {
    // Taken first, so a failing removal is never attempted twice.
    const RemovePair removal = *std::exchange(removal_, std::nullopt);
    auto* leaf = std::get_if<PageMut>(&memory_);
    if (leaf == nullptr) [[unlikely]] {
      memory_ = std::monostate{};
      if (!thread_is_unwinding()) unreachable();
    } else {
      LeafMutator(leaf->memory_mut_keeping_check(tree_check_tag(removal.key_width, removal.value_width)), removal.key_width, removal.value_width).remove(removal.position);
    }
  }
  memory_ = std::monostate{};
}

ByteSpan UntypedAccessGuard::memory_bytes() const {
  return std::visit(
      [](const auto& memory) -> ByteSpan {
        using M = std::decay_t<decltype(memory)>;
        if constexpr (std::is_same_v<M, std::monostate>) {
          fatal("internal error: value guard used after its release");
        } else if constexpr (std::is_same_v<M, PageImpl> || std::is_same_v<M, PageMut>) {
          return memory.memory();
        } else if constexpr (std::is_same_v<M, ByteVec>) {
          return ByteSpan(memory);
        } else {
          return memory.bytes();
        }
      },
      memory_);
}

ByteSpan UntypedAccessGuard::checked_bytes() const { return checked_subspan(memory_bytes(), range_); }

ArcView UntypedAccessGuard::arc_view() const {
  if (const auto* page = std::get_if<PageImpl>(&memory_)) {
    (void)checked_subspan(page->memory(), range_);
    return ArcView{page->buffer(), page->buffer().size(), range_.start, range_.end};
  }
  if (const auto* buffer = std::get_if<SharedBuffer>(&memory_)) {
    (void)checked_subspan(buffer->bytes(), range_);
    return ArcView{*buffer, buffer->size(), range_.start, range_.end};
  }
  // A page held for writing must stay its buffer's sole holder, and an owned
  // copy is the guard's alone: both are copied, exactly len bytes.
  const ByteSpan item = bytes();
  SharedBuffer copy = SharedBuffer::zeroed(item.size());
  // memcpy must not be given a null pointer even for zero bytes, and an empty span may hold one.
  if (!item.empty()) std::memcpy(copy.mutable_bytes_unchecked().data(), item.data(), item.size());
  return ArcView{std::move(copy), item.size(), 0, item.size()};
}

// Should the sum wrap, the end falls below the start and the range check stops it.
ByteSpan AccessGuardMutInPlace::value() const { return checked_subspan(page_.memory(), ItemRange{offset_, offset_ + len_}); }

MutByteSpan AccessGuardMutInPlace::value_mut() {
  const MutByteSpan memory = page_.memory_mut();
  // Subtracting avoids a sum that could wrap, and the first test keeps the subtraction from
  // wrapping. For 4096 bytes, offset 4090 and length 10, 6 < 10 is fatal.
  if (offset_ > memory.size() || memory.size() - offset_ < len_) [[unlikely]] {
    fatal("internal error: write location outside its page");
  }
  return memory.subspan(offset_, len_);
}

void LeafPageMut::replace_value(std::size_t i, ByteSpan value) {
  LeafMutator(page_.memory_mut_keeping_check(tree_check_tag(key_width_, value_width_)), key_width_, value_width_).replace(i, value);
}

}  // namespace tarn
