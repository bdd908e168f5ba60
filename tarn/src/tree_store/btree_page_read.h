#pragma once

// Page reads of the B-tree read side (lookups, cursors, walks, verification
// and finalization), with the structural checks and the counters they share.

#include <cstdint>
#include <expected>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/base.h"
#include "tarn/detail/page_store/btree_header.h"
#include "tarn/detail/page_store/cached_file.h"
#include "tarn/detail/page_store/page.h"
#include "tarn/detail/page_store/page_manager.h"
#include "tarn/detail/tree_store/page_layout.h"
#include "tarn/error.h"

namespace tarn {

// Work done by this thread's B-tree reads and checksum computations; tests
// compare snapshots taken before and after an operation.
struct BtreeAccessCounters {
  std::uint64_t page_reads = 0;    // pages fetched from the page manager, for reading or writing
  std::uint64_t pages_hashed = 0;  // page checksums computed by verification and finalization
};

// This thread's counters. Inline: every page read of a descent counts, and
// the call cost more than the count.
inline BtreeAccessCounters& btree_access_counters() noexcept {
  thread_local BtreeAccessCounters counters;
  return counters;
}

// "Btree exceeded maximum depth": a path longer than any sound tree has.
StorageError exceeded_max_depth();
// "Cycle detected in Btree pages": a page met again below itself.
StorageError cycle_detected();

// The page type at byte 0: LEAF or BRANCH. Any other byte, or a page too
// short for a header, is "internal error: entered unreachable code".
// REQUIRES: the page passed checked_page_type (or came from this process).
// Inline: a descent asks per level.
inline std::uint8_t tree_page_type(ByteSpan page) {
  if (page.size() < PAGE_HEADER_SIZE) [[unlikely]] unreachable();
  const auto type = std::to_integer<std::uint8_t>(page[0]);
  if (type != LEAF && type != BRANCH) [[unlikely]] unreachable();
  return type;
}

// The page type at byte 0, or Corrupted naming the page for any byte other
// than LEAF and BRANCH. Checked before anything dispatches on the type.
std::expected<std::uint8_t, StorageError> checked_page_type(ByteSpan page, PageNumber page_number);

// What a B-tree page must hash to, from the reference that leads to it: the
// checksum its parent branch (or root record) holds and the tree's widths.
// DEFERRED_CHECKSUM means the reference is not final yet (the page belongs to
// a transaction that has not finished its checksums) and checks nothing.
class PageExpectation final : public BackendPageCheck {
 public:
  PageExpectation(PageNumber page_number, u128 checksum, FixedWidth key_width, FixedWidth value_width) noexcept
      : page_number_(page_number), checksum_(checksum), key_width_(key_width), value_width_(value_width) {}

  // Verifies the page the first time its bytes come from the backend in this
  // open: a type byte other than leaf or branch, or bytes that do not hash
  // to the expected checksum, are Corrupted. Every read path of B-tree pages
  // runs this before any byte of a page from the backend is used.
  std::expected<void, StorageError> check(ByteSpan bytes) const override;

 private:
  PageNumber page_number_;
  u128 checksum_;
  FixedWidth key_width_;
  FixedWidth value_width_;
};

// Reads a page as it stands, counting the read. Bytes from the backend are
// verified against `checksum`; no further check of the contents.
inline std::expected<PageImpl, StorageError> read_raw_page(TransactionalMemory& mem, PageNumber page, ReadHint hint,
                                                           u128 checksum, FixedWidth key_width,
                                                           FixedWidth value_width) {
  ++btree_access_counters().page_reads;
  // A committed page in the read cache was verified when it came in.
  if (hint != ReadHint::Default) {
    if (SharedBuffer hit = mem.cached_committed_page(page)) [[likely]] return PageImpl(std::move(hit), page);
  }
  const PageExpectation expectation(page, checksum, key_width, value_width);
  return mem.get_page(page, hint, &expectation);
}
// The same without verification, for walks that must get through damage
// (repair marks every page it can reach); such bytes are never cached.
std::expected<PageImpl, StorageError> read_unverified_page(TransactionalMemory& mem, PageNumber page, ReadHint hint);

// Checks that everything the read side will look at lies inside a B-tree
// page: a branch's child slots and keys, a leaf's offsets and items. Damage
// is Corrupted naming the page. A leaf without pairs passes (it has nothing
// to read); an unknown page type is an InternalError.
std::expected<void, StorageError> check_tree_page(ByteSpan page, PageNumber page_number, FixedWidth key_width,
                                                  FixedWidth value_width);

// The note a page carries once it passed check_tree_page with these widths;
// 0 (never noted) for widths too large to encode. Inline: every page read
// of a descent asks for it.
inline std::uint32_t tree_check_tag(FixedWidth key_width, FixedWidth value_width) noexcept {
  constexpr std::size_t kLimit = 0x7FFF;
  // 0 for no fixed width, else the width + 1, which exceeds kLimit exactly
  // for a width of kLimit or more: one test then covers both widths.
  const auto part = [](FixedWidth width) -> std::size_t {
    return width ? (*width < kLimit ? *width : kLimit) + 1 : 0;
  };
  const std::size_t key = part(key_width);
  const std::size_t value = part(value_width);
  if ((key | value) > kLimit) return 0;
  return 0x80000000u | static_cast<std::uint32_t>(key << 15 | value);
}

// check_tree_page on a page that has not passed it yet: walks the page and
// notes a pass.
std::expected<void, StorageError> check_unnoted_tree_page(const PageImpl& page, FixedWidth key_width,
                                                          FixedWidth value_width);

// check_tree_page on a page handle: bytes that already passed the same check
// (same widths) and have not changed since are not walked again. The noted
// case is inline, as it is nearly every read of a descent.
// `tag` is tree_check_tag(key_width, value_width), which a descent works
// out once rather than per level.
inline std::expected<void, StorageError> check_tree_page(const PageImpl& page, FixedWidth key_width,
                                                         FixedWidth value_width, std::uint32_t tag) {
  if (tag != 0 && page.buffer().checked_as(tag)) [[likely]] return {};
  return check_unnoted_tree_page(page, key_width, value_width);
}
inline std::expected<void, StorageError> check_tree_page(const PageImpl& page, FixedWidth key_width,
                                                         FixedWidth value_width) {
  return check_tree_page(page, key_width, value_width, tree_check_tag(key_width, value_width));
}

// read_tree_page_into past its inline case: reads through the page manager,
// verifying bytes from the backend, and checks the page.
std::expected<void, StorageError> read_tree_page_uncached(PageImpl& out, TransactionalMemory& mem, PageNumber page,
                                                          ReadHint hint, u128 checksum, FixedWidth key_width,
                                                          FixedWidth value_width);

// Reads a B-tree page into `out`, counting the read, verifies bytes from the
// backend against `checksum` and checks the page with check_tree_page (`tag`
// as there). After an error `out` is unchanged. A committed page that the
// read cache holds, checked already, is taken inline: that is nearly every
// read of a descent, and a result passed back through the calls and moved
// into place cost more than the lookup.
[[gnu::always_inline]] inline std::expected<void, StorageError> read_tree_page_into(
    PageImpl& out, TransactionalMemory& mem, PageNumber page, ReadHint hint, u128 checksum, FixedWidth key_width,
    FixedWidth value_width, std::uint32_t tag) {
  if (hint != ReadHint::Default) {
    SharedBuffer hit = mem.cached_committed_page(page);
    if (tag != 0 && hit.checked_as(tag)) [[likely]] {
      ++btree_access_counters().page_reads;
      out = PageImpl(std::move(hit), page);
      return {};
    }
  }
  return read_tree_page_uncached(out, mem, page, hint, checksum, key_width, value_width);
}

// The same, handing back the page.
inline std::expected<PageImpl, StorageError> read_tree_page(TransactionalMemory& mem, PageNumber page, ReadHint hint,
                                                            u128 checksum, FixedWidth key_width,
                                                            FixedWidth value_width, std::uint32_t tag) {
  PageImpl read;
  if (auto done = read_tree_page_into(read, mem, page, hint, checksum, key_width, value_width, tag); !done) {
    return std::unexpected(std::move(done.error()));
  }
  return read;
}
inline std::expected<PageImpl, StorageError> read_tree_page(TransactionalMemory& mem, PageNumber page, ReadHint hint,
                                                            u128 checksum, FixedWidth key_width,
                                                            FixedWidth value_width) {
  return read_tree_page(mem, page, hint, checksum, key_width, value_width, tree_check_tag(key_width, value_width));
}

}  // namespace tarn
