#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "tarn/detail/base/base.h"
#include "tarn/error.h"

namespace tarn {

// One level of a BtreeBitmap: `len` bits in u64 words, least significant bit
// first. The words always cover the `len` bits; bits at or above `len` inside
// existing words are kept set, and after a shrink the surplus words stay.
//
// Stored form (little-endian):
//   offset 0  u32  len
//   offset 4  u64  × ceil(len / 64) words (surplus words are not stored)
class U64GroupedBitmap {
 public:
  // `len` bits, all set.
  static U64GroupedBitmap new_full(std::uint32_t len);

  std::uint32_t len() const noexcept { return len_; }
  // Words held, surplus words included.
  std::size_t word_count() const noexcept { return data_.size(); }
  // Word `index`; REQUIRES: index < word_count() (InternalError otherwise).
  std::uint64_t word(std::size_t index) const;
  bool word_is_full(std::size_t index) const { return word(index) == ~std::uint64_t{0}; }

  // Bit access; REQUIRES: bit < len() (InternalError otherwise).
  // Inline: commits test every freed page's blocks at each order.
  bool get(std::uint32_t bit) const {
    if (bit >= len_) [[unlikely]] out_of_range(bit, len_);
    return (data_[bit / 64] >> (bit % 64)) & 1;
  }
  void set(std::uint32_t bit);
  void clear(std::uint32_t bit);

  // Changes the bit count; bits that come into range take `fill`. Never drops words.
  void resize(std::uint32_t new_len, bool fill);

  // Appends the stored form to `out`.
  void append_to(ByteVec& out) const;
  ByteVec to_vec() const;
  // Parses exactly one stored level; `bytes` must hold nothing else.
  static std::expected<U64GroupedBitmap, StorageError> from_bytes(ByteSpan bytes);

  // Bytes of the stored form.
  std::size_t stored_len() const noexcept { return 4 + 8 * stored_words(); }

 private:
  std::size_t stored_words() const noexcept { return (static_cast<std::size_t>(len_) + 63) / 64; }
  [[noreturn]] static void out_of_range(std::uint32_t bit, std::uint32_t len);

  std::uint32_t len_ = 0;
  std::vector<std::uint64_t> data_;
};

// A bitmap with a summary tree of up to 64-way fan-out above it, so that the
// lowest clear bit is found with one word read per level. Level 0 is the
// root (at most 64 bits), the last level the leaf. For every level below the
// root, bit j of the level above is set exactly when word j is all ones.
// A set leaf bit means "not available", a clear one "available".
//
// Stored form (little-endian, offsets from the start of the form):
//   offset 0       u32  h, the number of levels
//   offset 4       u32  × h end offsets, one per level
//   offset 4 + 4h  the levels' U64GroupedBitmap forms, root first
class BtreeBitmap {
 public:
  // `elements` bits, all set; as tall as needed for max(elements, padding)
  // bits, so that later growth up to `padding` never changes the height.
  static BtreeBitmap new_padded(std::uint32_t elements, std::uint32_t padding);

  // Leaf bit access; REQUIRES: i < len() (InternalError otherwise).
  bool get(std::uint32_t i) const { return levels_.back().get(i); }
  void set(std::uint32_t i);
  void clear(std::uint32_t i);

  // The lowest clear leaf bit, or none.
  std::optional<std::uint32_t> find_first_unset() const;

  // Changes the leaf bit count; new bits take `fill`. The height is unchanged.
  void resize(std::uint32_t new_len, bool fill);

  std::uint32_t len() const noexcept { return levels_.back().len(); }
  std::uint32_t get_height() const noexcept { return static_cast<std::uint32_t>(levels_.size()); }
  const U64GroupedBitmap& get_level(std::uint32_t i) const;
  // True when some word of the leaf level has a clear bit.
  bool has_unset_word() const;

  ByteVec to_vec() const;
  void append_to(ByteVec& out) const;
  std::size_t stored_len() const;
  // Parses a stored form, which must fill `bytes` exactly. Every length,
  // offset and count is checked, and so is the summary tree; a damaged form is
  // Corrupted, never read out of bounds.
  static std::expected<BtreeBitmap, StorageError> from_bytes(ByteSpan bytes);

  // Words that find_first_unset has read on this thread so far.
  static std::uint64_t words_read_by_find() noexcept;

 private:
  explicit BtreeBitmap(std::vector<U64GroupedBitmap> levels) : levels_(std::move(levels)) {}

  std::vector<U64GroupedBitmap> levels_;  // root first; never empty
};

// Corrupted error for a damaged allocator-state form.
StorageError damaged_allocator_state(std::string_view what);

}  // namespace tarn
