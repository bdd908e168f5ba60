#pragma once

// Branch pages: the read view, the raw writer and the in-place editor.
// The layout is drawn in page_layout.h.

#include <bit>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/base.h"
#include "tarn/detail/tree_store/key_search.h"
#include "tarn/detail/tree_store/page_layout.h"
#include "tarn/types.h"

namespace tarn {

// Where a branch of `num_keys` separators keeps them: after the child
// checksums and pages, and the key end offsets when keys have no fixed width.
inline std::size_t branch_keys_start(std::size_t num_keys, FixedWidth key_width) noexcept {
  return key_width ? 24 * num_keys + 32 : 28 * num_keys + 32;
}

// A child reference of a branch: page number and recorded checksum.
struct BranchChild {
  PageNumber page;
  u128 checksum = 0;
  friend bool operator==(const BranchChild&, const BranchChild&) = default;
};

// Read view of one branch page. Copies nothing; spans point into the page.
// Every slot is checked against the page length before it is read: a slot
// or key range outside the page is an InternalError, never an out-of-bounds
// read (key() answers absent when a key's end-offset entry is outside).
class BranchAccessor {
 public:
  // REQUIRES: page holds at least 4 bytes (InternalError otherwise).
  BranchAccessor(ByteSpan page, FixedWidth key_width) : page_(page), key_width_(key_width), num_keys_(0) {
    if (page.size() < PAGE_HEADER_SIZE) [[unlikely]] fatal("internal error: branch page shorter than its header");
    num_keys_ = load_le<std::uint16_t>(page, 2);
  }

  std::size_t num_keys() const noexcept { return num_keys_; }
  std::size_t count_children() const noexcept { return num_keys_ + 1; }
  ByteSpan page() const noexcept { return page_; }
  FixedWidth key_width() const noexcept { return key_width_; }

  // Bytes of separator key i; absent when i >= num_keys().
  std::optional<ByteSpan> key(std::size_t i) const;
  // Separator key i < num_keys(), which searches and copies must be able to
  // read: an unreadable one is an internal error. Fixed-width keys are read
  // inline: the bound tests of a seek read a few per seek.
  [[gnu::always_inline]] ByteSpan separator(std::size_t i) const {
    if (key_width_ && i < num_keys_) {
      const std::size_t start = keys_start() + i * *key_width_;
      if (start <= page_.size() && page_.size() - start >= *key_width_) [[likely]] {
        return page_.subspan(start, *key_width_);
      }
    }
    return read_separator(i);
  }
  // Page number of child i; absent when i > num_keys(). Inline, as every
  // descent reads one per level.
  [[gnu::always_inline]] std::optional<PageNumber> child_page(std::size_t i) const {
    if (i > num_keys_) return std::nullopt;
    return PageNumber::from_le_bytes(load_slot<std::uint64_t>(16 * num_keys_ + 24 + 8 * i));
  }
  // Checksum stored for child i; absent when i > num_keys().
  [[gnu::always_inline]] std::optional<u128> child_checksum(std::size_t i) const {
    if (i > num_keys_) return std::nullopt;
    return load_slot<u128>(8 + 16 * i);
  }
  // Page number and checksum of child i, i <= num_keys(): a descent reads
  // both, and child i's page slot ends after its checksum slot, so one bound
  // test covers the two. A slot outside the page is an InternalError.
  [[gnu::always_inline]] BranchChild child(std::size_t i) const {
    if (i > num_keys_) [[unlikely]] fatal("internal error: branch child index out of range");
    const std::size_t page_slot = 16 * num_keys_ + 24 + 8 * i;
    if constexpr (std::endian::native == std::endian::little) {
      if (page_slot <= page_.size() && page_.size() - page_slot >= 8) [[likely]] {
        std::uint64_t packed;
        u128 checksum;
        std::memcpy(&packed, page_.data() + page_slot, 8);
        std::memcpy(&checksum, page_.data() + 8 + 16 * i, sizeof(u128));
        return BranchChild{PageNumber::from_le_bytes(packed), checksum};
      }
    }
    return BranchChild{PageNumber::from_le_bytes(load_le<std::uint64_t>(page_, page_slot)),
                       load_le<u128>(page_, 8 + 16 * i)};
  }
  // The index of the child a search for `query` takes: child_for_key_from's
  // index, without reading the child's slots.
  [[gnu::always_inline]] std::size_t child_index_for_key(ByteSpan query, KeyKind kind, CompareFn compare,
                                                         std::size_t from) const {
    if (fixed_key_kind(kind)) {
      if (const auto found = search_keys_inline(kind, page_, keys_start(), num_keys_, query, from)) {
        return found->first;
      }
    }
    return search_child(query, compare, from).first;
  }
  // (child index, child page): the first child whose key is at least `query`,
  // or the last child when every key is smaller.
  std::pair<std::size_t, PageNumber> child_for_key(ByteSpan query, CompareFn compare) const {
    return child_for_key_from(query, compare, NO_START);
  }
  // The same child, searched out from child `from`, the answer of an
  // earlier query near this one (any index is correct, a near one is quick).
  std::pair<std::size_t, PageNumber> child_for_key_from(ByteSpan query, CompareFn compare, std::size_t from) const {
    return child_for_key_from(query, key_kind(compare, key_width_), compare, from);
  }
  // The same for a caller that knows `kind`, key_kind(compare, key_width()).
  // The fixed-width kinds are searched inline: a descent asks per level, and
  // a call and kind test cost as much as the search of a branch of integer
  // keys (always inline: left to itself the compiler calls it).
  [[gnu::always_inline]] std::pair<std::size_t, PageNumber> child_for_key_from(ByteSpan query, KeyKind kind,
                                                                               CompareFn compare,
                                                                               std::size_t from) const {
    const std::size_t index = child_index_for_key(query, kind, compare, from);
    return {index, *child_page(index)};
  }
  // The used length: the end of the last key.
  std::size_t total_length() const;
  // Where the separators start.
  std::size_t keys_start() const noexcept { return branch_keys_start(num_keys_, key_width_); }

 private:
  // separator() past its inline case: keys without a fixed width.
  ByteSpan read_separator(std::size_t i) const;
  // child_index_for_key past its inline case: byte strings, other kinds, and
  // fixed-width keys the inline search does not take.
  std::pair<std::size_t, PageNumber> search_child(ByteSpan query, CompareFn compare, std::size_t from) const;
  // The little-endian T at `offset`; outside the page is an InternalError.
  template <class T>
  T load_slot(std::size_t offset) const {
    if constexpr (std::endian::native == std::endian::little) {
      if (offset <= page_.size() && page_.size() - offset >= sizeof(T)) [[likely]] {
        T value;
        std::memcpy(&value, page_.data() + offset, sizeof(T));
        return value;
      }
    }
    return load_le<T>(page_, offset);
  }

  ByteSpan page_;
  FixedWidth key_width_;
  std::size_t num_keys_;
};

// Writes one branch image into a buffer it does not own: write_first_child(),
// then write_nth_key() for n = 0..num_keys-1, then finish(), which checks that
// every key was written.
class RawBranchBuilder {
 public:
  // REQUIRES: num_keys > 0.
  RawBranchBuilder(MutByteSpan page, FixedWidth key_width, std::size_t num_keys);
  RawBranchBuilder(const RawBranchBuilder&) = delete;
  RawBranchBuilder& operator=(const RawBranchBuilder&) = delete;

  void write_first_child(PageNumber page, u128 checksum);
  // Writes key n and child n + 1.
  void write_nth_key(ByteSpan key, PageNumber page, u128 checksum, std::size_t n);
  void finish();

 private:
  MutByteSpan page_;
  FixedWidth key_width_;
  std::size_t num_keys_;
  std::size_t keys_written_ = 0;
};

// Writes one branch image into `page` (via RawBranchBuilder).
// REQUIRES: children.size() == keys.size() + 1, at least one key, and the
// page holds branch_page_size() bytes of these keys.
void write_branch(MutByteSpan page, std::span<const BranchChild> children, std::span<const ByteSpan> keys,
                  FixedWidth key_width);

// Writes what write_branch writes for the children and keys of `old` with
// its last child replaced by `last`, then `key` and `added` appended: the
// image a branch takes when its last child splits, copied area by area
// rather than slot by slot. REQUIRES: `old` passed check_branch_page, and
// `page` holds the new image's branch_page_size(), which ends within 32 bits.
void write_branch_appended(MutByteSpan page, const BranchAccessor& old, BranchChild last, ByteSpan key,
                           BranchChild added);

// Writes what write_branch writes for the children and keys of `old` with
// child `index` replaced by `left`, then `key` and `right` inserted after
// it: the image a branch takes when that child splits, copied area by area.
// REQUIRES: index <= old.num_keys(), and as write_branch_appended.
void write_branch_with_split(MutByteSpan page, const BranchAccessor& old, std::size_t index, BranchChild left,
                             ByteSpan key, BranchChild right);

// Rewrites child references of a branch page of the running transaction.
class BranchMutator {
 public:
  // REQUIRES: page is not empty and byte 0 is BRANCH.
  explicit BranchMutator(MutByteSpan page);

  // Overwrites child i's checksum and page number. REQUIRES: i <= num_keys.
  void write_child_page(std::size_t i, PageNumber page, u128 checksum);
  // Children i and i + 1 become the one child `merged`, and key i, which
  // separated them, leaves the page; everything after moves down.
  // REQUIRES: i < num_keys and at least two keys (one stays).
  void merge_children(std::size_t i, BranchChild merged, FixedWidth key_width);
  // Overwrites key i with a key of the same length. REQUIRES: i < num_keys.
  void replace_key(std::size_t i, ByteSpan key, FixedWidth key_width);

 private:
  MutByteSpan page_;
};

}  // namespace tarn
