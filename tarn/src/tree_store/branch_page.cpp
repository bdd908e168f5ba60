/*
 * Searches, builds and edits the branch pages of a B-tree. A page holds an 8-byte header, n + 1
 * child checksums, n + 1 child page numbers, then n 32-bit end offsets if the keys vary in width,
 * and last the key bytes. Slot positions past the checksums depend on n, so adding or dropping a
 * key shifts whole areas. The accessor reads, the builder fills a new page from the first child
 * and then the keys in order, the mutator edits a page where it lies, and a split writes a changed
 * copy of an old page into another buffer.
 */
#include "tarn/detail/tree_store/branch_page.h"

#include <cstring>

#include "tarn/detail/base/base.h"
#include "tarn/detail/tree_store/key_search.h"
#include "tree_store/end_offsets.h"

namespace tarn {

namespace {

// With two keys the checksums take bytes 8 to 55, the page numbers 56 to 79 and the end offsets,
// if present, 80 to 87.
std::size_t checksum_slot(std::size_t i) noexcept { return 8 + 16 * i; }
std::size_t page_slot(std::size_t num_keys, std::size_t i) noexcept { return 16 * num_keys + 24 + 8 * i; }
std::size_t key_end_slot(std::size_t num_keys, std::size_t i) noexcept { return 24 * num_keys + 32 + 4 * i; }

// child_for_key over byte-string keys, compared inline with the end offsets
// read in place; none when the offset slots do not lie inside the page (the
// general path reports that). A key outside the page fails as key() does.
std::optional<std::pair<std::size_t, PageNumber>> child_for_bytes(const BranchAccessor& branch, ByteSpan query,
                                                                  std::size_t from) {
  const ByteSpan page = branch.page();
  const std::size_t num_keys = branch.num_keys();
  const std::size_t slots = key_end_slot(num_keys, 0);
  // The first test keeps the subtraction from wrapping, and dividing the room by 4 proves that all
  // n offset slots fit. The unchecked loads below rely on both.
  if (slots > page.size() || (page.size() - slots) / 4 < num_keys) [[unlikely]] return std::nullopt;
  const std::byte* const base = page.data();
  const std::size_t first = branch_keys_start(num_keys, std::nullopt);
  const std::size_t index = search_ordered_from(num_keys, from, [&](std::size_t i) {
    // Only ends are stored: a key starts where the one before it ends, and key 0 at the start of
    // the key area.
    const std::size_t start = i == 0 ? first : load_le_unchecked<std::uint32_t>(base + slots + 4 * (i - 1));
    const std::size_t end = load_le_unchecked<std::uint32_t>(base + slots + 4 * i);
    if (start > end || end > page.size()) [[unlikely]] {
      (void)branch.key(i);
      fatal(fmt::format("internal error: branch key {} unreadable", i));
    }
    return order_bytes(query.data(), query.size(), base + start, end - start);
  }).first;
  // The index can equal the key count, which is the last child, for a query above every separator.
  // With separators 10 and 20, query 10 goes to child 0, 15 to child 1 and 25 to child 2.
  return std::pair{index, *branch.child_page(index)};
}

}  // namespace

// -------------------------------------------------------------- BranchAccessor


std::optional<ByteSpan> BranchAccessor::key(std::size_t i) const {
  // An index past the last key, or an end slot outside the page, gives nothing; a key range that
  // leaves the page stops the program. With stored ends 100 and 107, key 1 is bytes 100 to 106.
  // The result points into the page and lives no longer than it.
  if (i >= num_keys_) return std::nullopt;
  std::size_t start = 0;
  std::size_t end = 0;
  if (key_width_) {
    start = keys_start() + i * *key_width_;
    end = start + *key_width_;
  } else {
    const std::size_t slot = key_end_slot(num_keys_, i);
    if (slot + 4 > page_.size()) return std::nullopt;
    end = load_le<std::uint32_t>(page_, slot);
    start = i == 0 ? keys_start() : load_le<std::uint32_t>(page_, key_end_slot(num_keys_, i - 1));
  }
  // Testing start against end first matters for the length below, which would wrap if the offsets
  // ran backwards.
  if (start > end || end > page_.size()) [[unlikely]] {
    fatal(fmt::format("internal error: branch key range [{}, {}) outside a page of {} bytes", start, end,
                      page_.size()));
  }
  return page_.subspan(start, end - start);
}

// For callers whose index must be valid: a missing key is fatal here, so they need not handle an
// empty result.
ByteSpan BranchAccessor::read_separator(std::size_t i) const {
  const auto bytes = key(i);
  if (!bytes) [[unlikely]] fatal(fmt::format("internal error: branch key {} unreadable", i));
  return *bytes;
}

std::pair<std::size_t, PageNumber> BranchAccessor::search_child(ByteSpan query, CompareFn compare,
                                                                std::size_t from) const {
  // Byte-string keys take the inline search, which avoids a call through `compare` for each step.
  // If it finds the offset slots outside the page it gives nothing, and the general search runs
  // instead.
  if (key_kind(compare, key_width_) == KeyKind::Bytes) {
    if (const auto found = child_for_bytes(*this, query, from)) return *found;
  }
  const std::size_t index =
      search_ordered_from(num_keys_, from, [&](std::size_t i) { return compare(query, separator(i)); }).first;
  return {index, *child_page(index)};
}

// Counts from the page start to the end of the last key. Fixed widths need only arithmetic;
// otherwise the last end offset decides, read through key() so that it is checked against the page
// size.
std::size_t BranchAccessor::total_length() const {
  if (key_width_ || num_keys_ == 0) return keys_start() + num_keys_ * key_width_.value_or(0);
  const auto last = key(num_keys_ - 1);
  if (!last) [[unlikely]] fatal("internal error: branch key offsets outside the page");
  return static_cast<std::size_t>(last->data() + last->size() - page_.data());
}

// ------------------------------------------------------------ RawBranchBuilder

RawBranchBuilder::RawBranchBuilder(MutByteSpan page, FixedWidth key_width, std::size_t num_keys)
    : page_(page), key_width_(key_width), num_keys_(num_keys) {
  ensure(num_keys > 0, "assertion failed: num_keys > 0");
  if (page.size() < 8) [[unlikely]] fatal("internal error: branch buffer shorter than its header");
  // The count is narrowed to a 16-bit field below, so it is bounded first.
  if (num_keys > MAX_PAIRS) [[unlikely]] fatal(fmt::format("internal error: {} keys exceed a branch", num_keys));
  page_[0] = std::byte{BRANCH};
  page_[1] = std::byte{0};
  store_le<std::uint16_t>(page_, 2, static_cast<std::uint16_t>(num_keys));
  store_le<std::uint32_t>(page_, 4, 0);
}

void RawBranchBuilder::write_first_child(PageNumber page, u128 checksum) {
  // Child 0's checksum ends at byte 24 and its page slot at 16 * n + 32, so these two tests cover
  // both stores.
  if (page_.size() < 24 || page_.size() < 16 * num_keys_ + 32) [[unlikely]] {
    fatal("internal error: branch buffer too short for its children");
  }
  store_le<u128>(page_, checksum_slot(0), checksum);
  store_le<std::uint64_t>(page_, page_slot(num_keys_, 0), page.packed());
}

// Writes key n together with the child on its right, child n + 1; child 0 has no key on its left
// and comes from write_first_child().
void RawBranchBuilder::write_nth_key(ByteSpan key, PageNumber page, u128 checksum, std::size_t n) {
  ensure(n < num_keys_, "assertion failed: n < self.num_keys");
  // The order is needed because a key of variable width starts at the end offset stored by the
  // call before it.
  ensure_eq(n, keys_written_, "branch keys written in order");
  if (key_width_) ensure_eq(key.size(), *key_width_, "fixed key width");
  store_le<u128>(page_, checksum_slot(n + 1), checksum);
  store_le<std::uint64_t>(page_, page_slot(num_keys_, n + 1), page.packed());

  std::size_t start = 0;
  if (key_width_) {
    start = branch_keys_start(num_keys_, key_width_) + n * *key_width_;
  } else {
    start = n == 0 ? branch_keys_start(num_keys_, key_width_)
                   : load_le<std::uint32_t>(page_, key_end_slot(num_keys_, n - 1));
    const std::size_t end = start + key.size();
    if (end > 0xFFFFFFFF) [[unlikely]] fatal(fmt::format("internal error: branch offset {} exceeds 32 bits", end));
    store_le<std::uint32_t>(page_, key_end_slot(num_keys_, n), static_cast<std::uint32_t>(end));
  }
  store_bytes(page_, start, key);
  ++keys_written_;
}

// Catches too few keys; one too many already fails in write_nth_key().
void RawBranchBuilder::finish() { ensure_eq(keys_written_, num_keys_, "keys written to a branch"); }

// --------------------------------------------------------------- BranchMutator

BranchMutator::BranchMutator(MutByteSpan page) : page_(page) {
  ensure(!page.empty(), "assertion failed: !page.is_empty()");
  ensure_eq(std::to_integer<unsigned>(page[0]), unsigned{BRANCH}, "branch page type");
}

// Index i may equal the key count, as there is one more child than keys. The count is read from
// the page on each call, so the slots stay right after merge_children() has lowered it.
void BranchMutator::write_child_page(std::size_t i, PageNumber page, u128 checksum) {
  const std::size_t num_keys = load_le<std::uint16_t>(page_, 2);
  ensure(i <= num_keys, "assertion failed: i <= num_keys");
  store_le<u128>(page_, checksum_slot(i), checksum);
  store_le<std::uint64_t>(page_, page_slot(num_keys, i), page.packed());
}

// Replaces children i and i + 1 by `merged` and drops key i between them. With children A, B, C, D
// and i = 1, the page ends up with A, merged, D and keys 0 and 2.
void BranchMutator::merge_children(std::size_t i, BranchChild merged, FixedWidth key_width) {
  const BranchAccessor branch(page_, key_width);
  const std::size_t n = branch.num_keys();
  ensure(i < n, "assertion failed: i < num_keys");
  ensure(n >= 2, "assertion failed: num_keys >= 2");
  // Everything is measured before the first move, since the moves overwrite the slots these values
  // are read from.
  const std::size_t old_keys = branch_keys_start(n, key_width);
  const std::size_t new_keys = branch_keys_start(n - 1, key_width);
  const std::size_t used = branch.total_length();
  const ByteSpan dropped = branch.separator(i);
  const std::size_t dropped_start = static_cast<std::size_t>(dropped.data() - page_.data());
  const std::size_t dropped_end = dropped_start + dropped.size();
  // The slot areas lie below the keys, the keys below the used length: one
  // test covers every move below.
  if (old_keys > dropped_start || used > page_.size()) [[unlikely]] {
    fatal("internal error: branch areas outside the page");
  }

  // Every area moves towards the start, lowest first: a move never lands on
  // bytes that have yet to move.
  std::byte* const p = page_.data();
  // Moves the checksums after the merged pair down one slot; when i is the last key there are none
  // and the length is zero.
  std::memmove(p + checksum_slot(i + 1), p + checksum_slot(i + 2), 16 * (n - i - 1));
  store_le<u128>(page_, checksum_slot(i), merged.checksum);
  // Child i's old page number moves along here and is overwritten once both moves are done.
  std::memmove(p + page_slot(n - 1, 0), p + page_slot(n, 0), 8 * (i + 1));
  std::memmove(p + page_slot(n - 1, i + 1), p + page_slot(n, i + 2), 8 * (n - i - 1));
  store_le<std::uint64_t>(page_, page_slot(n - 1, i), merged.page.packed());
  const std::size_t shift = old_keys - new_keys;
  if (!key_width) {
    // Ends before the dropped key fall by the removed slots, later ones also by the key's length,
    // matching the two key moves below.
    drop_end_slot(p + key_end_slot(n, 0), p + key_end_slot(n - 1, 0), n, i, static_cast<std::uint32_t>(shift),
                  static_cast<std::uint32_t>(shift + dropped.size()));
  }
  std::memmove(p + new_keys, p + old_keys, dropped_start - old_keys);
  std::memmove(p + dropped_start - shift, p + dropped_end, used - dropped_end);
  store_le<std::uint16_t>(page_, 2, static_cast<std::uint16_t>(n - 1));
}

// The length must stay the same, so no offset or other key moves. The caller must pick a key that
// keeps the separators in order.
void BranchMutator::replace_key(std::size_t i, ByteSpan key, FixedWidth key_width) {
  const BranchAccessor branch(page_, key_width);
  ensure(i < branch.num_keys(), "assertion failed: i < num_keys");
  const ByteSpan old = branch.separator(i);
  ensure_eq(key.size(), old.size(), "length of a key replaced in place");
  store_bytes(page_, static_cast<std::size_t>(old.data() - page_.data()), key);
}

void write_branch(MutByteSpan page, std::span<const BranchChild> children, std::span<const ByteSpan> keys,
                  FixedWidth key_width) {
  // Key i separates children i and i + 1. This also ensures that children[0] exists.
  ensure_eq(children.size(), keys.size() + 1, "branch children are one more than its keys");
  RawBranchBuilder builder(page, key_width, keys.size());
  builder.write_first_child(children[0].page, children[0].checksum);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    builder.write_nth_key(keys[i], children[i + 1].page, children[i + 1].checksum, i);
  }
  builder.finish();
}

// Copies `old` into `page` with child `index` replaced by `left` and `right` and `key` between
// them. The buffers must not overlap, as the areas are copied with memcpy.
void write_branch_with_split(MutByteSpan page, const BranchAccessor& old, std::size_t index, BranchChild left,
                             ByteSpan key, BranchChild right) {
  const FixedWidth key_width = old.key_width();
  const std::size_t n = old.num_keys();
  const std::size_t m = n + 1;
  if (index > n) [[unlikely]] fatal(fmt::format("internal error: child {} of a branch of {} keys split", index, n));
  if (m > MAX_PAIRS) [[unlikely]] fatal(fmt::format("internal error: {} keys exceed a branch", m));
  if (key_width) ensure_eq(key.size(), *key_width, "fixed key width");
  const ByteSpan source = old.page();
  const std::size_t old_start = branch_keys_start(n, key_width);
  const std::size_t old_used = old.total_length();
  const std::size_t new_start = branch_keys_start(m, key_width);
  const std::size_t new_used = new_start + (old_used - old_start) + key.size();
  // If old_start exceeds old_used, the subtraction above has wrapped, and the first test rejects
  // it. The slots lie below the keys, so the bound on new_used covers the unchecked stores too.
  if (old_start > old_used || old_used > source.size() || new_used > page.size() || new_used > 0xFFFFFFFF)
      [[unlikely]] {
    fatal("internal error: branch areas outside the page");
  }
  // Where the old key `index` starts: the new key goes in front of it.
  const std::size_t split_at = index < n ? static_cast<std::size_t>(old.key(index)->data() - source.data()) : old_used;
  std::byte* const to = page.data();
  const std::byte* const from = source.data();
  to[0] = std::byte{BRANCH};
  to[1] = std::byte{0};
  store_le_unchecked<std::uint16_t>(to + 2, static_cast<std::uint16_t>(m));
  store_le_unchecked<std::uint32_t>(to + 4, 0);
  // With three children and index 1, checksums c0, c1, c2 become c0, left, right, c2; the page
  // numbers follow the same pattern.
  std::memcpy(to + checksum_slot(0), from + checksum_slot(0), 16 * index);
  store_le<u128>(page, checksum_slot(index), left.checksum);
  store_le<u128>(page, checksum_slot(index + 1), right.checksum);
  std::memcpy(to + checksum_slot(index + 2), from + checksum_slot(index + 1), 16 * (n - index));
  std::memcpy(to + page_slot(m, 0), from + page_slot(n, 0), 8 * index);
  store_le_unchecked<std::uint64_t>(to + page_slot(m, index), left.page.packed());
  store_le_unchecked<std::uint64_t>(to + page_slot(m, index + 1), right.page.packed());
  std::memcpy(to + page_slot(m, index + 2), from + page_slot(n, index + 1), 8 * (n - index));
  if (!key_width) {
    // Keys before the new one move up by the added slots, those after it
    // also by its length.
    const auto shift = static_cast<std::uint32_t>(new_start - old_start);
    const auto shift_after = static_cast<std::uint32_t>(shift + key.size());
    for (std::size_t i = 0; i < index; ++i) {
      store_le_unchecked<std::uint32_t>(to + key_end_slot(m, i),
                                        load_le_unchecked<std::uint32_t>(from + key_end_slot(n, i)) + shift);
    }
    // With a shift of 28, old ends 92 and 98 and a 5-byte key at index 1, the new ends are 120,
    // 125 and 131.
    store_le_unchecked<std::uint32_t>(to + key_end_slot(m, index),
                                      static_cast<std::uint32_t>(split_at + shift + key.size()));
    for (std::size_t i = index; i < n; ++i) {
      store_le_unchecked<std::uint32_t>(to + key_end_slot(m, i + 1),
                                        load_le_unchecked<std::uint32_t>(from + key_end_slot(n, i)) + shift_after);
    }
  }
  const std::size_t before = split_at - old_start;
  std::memcpy(to + new_start, from + old_start, before);
  // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!key.empty()) std::memcpy(to + new_start + before, key.data(), key.size());
  std::memcpy(to + new_start + before + key.size(), from + split_at, old_used - split_at);
}

// A split at the last child: `last` takes its place, and `key` and `added` go at the end, so no
// old key moves behind the new one.
void write_branch_appended(MutByteSpan page, const BranchAccessor& old, BranchChild last, ByteSpan key,
                           BranchChild added) {
  write_branch_with_split(page, old, old.num_keys(), last, key, added);
}

}  // namespace tarn
