/*
 * Keeps free-space bitmaps in which a clear bit means free and a set bit means taken or past the
 * end. The flat bitmap holds its bits in 64-bit words; the tree stacks such levels, root first,
 * and a summary bit is set when the word it stands for one level down is full. Changing a leaf bit
 * updates the path up to the root, and a find follows clear bits down again, reading one word per
 * level. Loading a stored bitmap checks its shape and its summaries before returning it.
 */
#include "tarn/detail/page_store/bitmap.h"

#include <bit>
#include <string>

#include <fmt/format.h>

#include "page_store/stored_form.h"
#include "tarn/detail/base/base.h"

namespace tarn {

namespace {

constexpr std::uint64_t kFull = ~std::uint64_t{0};

// Counted per thread, so finds on several threads need no synchronisation; words_read_by_find
// returns the calling thread's count.
thread_local std::uint64_t find_word_reads = 0;

// Rounds up without adding 63 first, which would overflow for counts near 2^32: 64 gives 1 and 65
// gives 2.
std::uint32_t ceil_div64(std::uint32_t bits) { return bits / 64 + (bits % 64 != 0 ? 1 : 0); }

}  // namespace

StorageError damaged_allocator_state(std::string_view what) {
  return StorageError::corrupted(fmt::format("Damaged allocator state: {}", what));
}

// ---- U64GroupedBitmap ----

U64GroupedBitmap U64GroupedBitmap::new_full(std::uint32_t len) {
  U64GroupedBitmap bitmap;
  bitmap.len_ = len;
  bitmap.data_.assign(ceil_div64(len), kFull);
  return bitmap;
}

std::uint64_t U64GroupedBitmap::word(std::size_t index) const {
  if (index >= data_.size()) [[unlikely]] {
    fatal(fmt::format("internal error: bitmap word {} out of range ({} words)", index, data_.size()));
  }
  return data_[index];
}

void U64GroupedBitmap::out_of_range(std::uint32_t bit, std::uint32_t len) {
  fatal(fmt::format("internal error: bit {} out of range (len {})", bit, len));
}

void U64GroupedBitmap::set(std::uint32_t bit) {
  if (bit >= len_) [[unlikely]] fatal(fmt::format("internal error: bit {} out of range (len {})", bit, len_));
  data_[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

void U64GroupedBitmap::clear(std::uint32_t bit) {
  if (bit >= len_) [[unlikely]] fatal(fmt::format("internal error: bit {} out of range (len {})", bit, len_));
  data_[bit / 64] &= ~(std::uint64_t{1} << (bit % 64));
}

// Writes the bits from the old length to the new one, a word at a time: growing from 10 to 70
// touches bits 10 to 63 of word 0 and bits 0 to 5 of word 1. Shrinking just lowers len_ and
// changes no word, so the caller must already have set the bits that fall off the end.
void U64GroupedBitmap::resize(std::uint32_t new_len, bool fill) {
  const std::size_t words = ceil_div64(new_len);
  if (data_.size() < words) data_.resize(words, fill ? kFull : 0);
  const std::uint32_t old_len = len_;
  len_ = new_len;
  for (std::uint32_t bit = old_len; bit < new_len;) {
    const std::uint32_t in_word = bit % 64;
    const std::uint32_t count = std::min<std::uint32_t>(64 - in_word, new_len - bit);
    // Shifting a 64-bit value by 64 is undefined, so a whole word gets its mask directly.
    const std::uint64_t mask = (count == 64 ? kFull : ((std::uint64_t{1} << count) - 1)) << in_word;
    if (fill) {
      data_[bit / 64] |= mask;
    } else {
      data_[bit / 64] &= ~mask;
    }
    bit += count;
  }
}

void U64GroupedBitmap::append_to(ByteVec& out) const {
  put_u32(out, len_);
  // After a shrink data_ can hold more words than the length needs; from_bytes accepts exactly
  // stored_words() of them.
  for (std::size_t i = 0; i < stored_words(); ++i) put_u64(out, data_[i]);
}

ByteVec U64GroupedBitmap::to_vec() const {
  ByteVec out;
  out.reserve(stored_len());
  append_to(out);
  return out;
}

std::expected<U64GroupedBitmap, StorageError> U64GroupedBitmap::from_bytes(ByteSpan bytes) {
  if (bytes.size() < 4) return std::unexpected(damaged_allocator_state("bitmap level shorter than its header"));
  U64GroupedBitmap bitmap;
  bitmap.len_ = load_le<std::uint32_t>(bytes, 0);
  const std::size_t word_bytes = bytes.size() - 4;
  // The word count must follow from the bit count exactly, because later accesses index the words
  // by the length alone.
  if (word_bytes % 8 != 0 || word_bytes / 8 != bitmap.stored_words()) {
    return std::unexpected(damaged_allocator_state(
        fmt::format("bitmap level of {} bits holds {} bytes of words", bitmap.len_, word_bytes)));
  }
  bitmap.data_.resize(word_bytes / 8);
  for (std::size_t i = 0; i < bitmap.data_.size(); ++i) bitmap.data_[i] = load_le<std::uint64_t>(bytes, 4 + 8 * i);
  // Bits past `len` are kept set; a clear one would be handed out as free.
  if (bitmap.len_ % 64 != 0) {
    // For a length of 70 the shift is 6, so bits 6 to 63 of the last word must all be set.
    const std::uint64_t tail = kFull << (bitmap.len_ % 64);
    if ((bitmap.data_.back() & tail) != tail) {
      return std::unexpected(damaged_allocator_state("bitmap level has clear bits past its length"));
    }
  }
  return bitmap;
}

// ---- BtreeBitmap ----

BtreeBitmap BtreeBitmap::new_padded(std::uint32_t elements, std::uint32_t padding) {
  // Builds the levels from the leaf up, one summary bit per word, until one word is enough. All
  // bits start set, so nothing is free until the owner clears it.
  std::vector<U64GroupedBitmap> leaf_first;
  std::uint32_t bits = elements;
  while (true) {
    leaf_first.push_back(U64GroupedBitmap::new_full(bits));
    if (bits <= 64) break;
    bits = ceil_div64(bits);
  }
  std::vector<U64GroupedBitmap> levels(leaf_first.rbegin(), leaf_first.rend());

  // resize cannot add levels, so the height is taken from the padding, the length the bitmap may
  // grow to. With 100 elements and a padding of 5000, the levels of 100 and 2 bits get a root of 1
  // bit on top, since 5000 needs three levels (5000, 79, 2).
  std::size_t padded_height = 1;
  for (std::uint32_t p = padding; p > 64; p = ceil_div64(p)) ++padded_height;
  while (levels.size() < padded_height) {
    levels.insert(levels.begin(), U64GroupedBitmap::new_full(ceil_div64(levels.front().len())));
  }
  return BtreeBitmap(std::move(levels));
}

const U64GroupedBitmap& BtreeBitmap::get_level(std::uint32_t i) const {
  if (i >= levels_.size()) [[unlikely]] fatal(fmt::format("internal error: bitmap level {} out of range", i));
  return levels_[i];
}

void BtreeBitmap::set(std::uint32_t i) {
  levels_.back().set(i);
  std::uint32_t index = i;
  std::size_t level = levels_.size() - 1;
  // Summary bits are set while the word below is full; from the first word
  // that is not full, every bit on the path to the root must be clear.
  while (level > 0) {
    // For i = 70 the leaf word is 1. Once it is full, bit 1 is set one level up, and the word
    // holding that bit is tested next.
    const std::uint32_t word = index / 64;
    if (!levels_[level].word_is_full(word)) {
      for (std::size_t up = level; up > 0; --up) {
        index /= 64;
        levels_[up - 1].clear(index);
      }
      return;
    }
    levels_[level - 1].set(word);
    index = word;
    --level;
  }
}

// A word with a clear bit is not full, so the summary bits on the path are cleared without looking
// at the words: with three levels, i = 5000 clears bit 78 and then bit 1 of the root.
void BtreeBitmap::clear(std::uint32_t i) {
  levels_.back().clear(i);
  std::uint32_t index = i;
  for (std::size_t level = levels_.size() - 1; level > 0; --level) {
    index /= 64;
    levels_[level - 1].clear(index);
  }
}

std::optional<std::uint32_t> BtreeBitmap::find_first_unset() const {
  const U64GroupedBitmap& root = levels_.front();
  // An empty bitmap has no word to read, and word(0) would be fatal.
  if (root.len() == 0) return std::nullopt;
  const std::uint64_t root_word = root.word(0);
  if (root_word == kFull) {
    ++find_word_reads;
    return std::nullopt;
  }
  // The thread-local count sits behind a call in a shared library: one
  // update per find, not one per word (an allocation tries every order).
  find_word_reads += levels_.size();
  // countr_one gives the position of the lowest clear bit. Following the lowest one at each level
  // leads to the lowest free leaf bit: root bit 1, then bit 3 of word 1 below, gives 1 * 64 + 3 =
  // 67.
  std::uint64_t entry = static_cast<std::uint32_t>(std::countr_one(root_word));
  if (entry >= root.len()) fatal("internal error: bitmap summary names a bit past the root");
  for (std::size_t level = 1; level < levels_.size(); ++level) {
    const U64GroupedBitmap& below = levels_[level];
    const std::uint64_t word = below.word(entry);
    if (word == kFull) fatal("internal error: bitmap summary names a full word");
    entry = entry * 64 + static_cast<std::uint32_t>(std::countr_one(word));
    if (entry >= below.len()) fatal("internal error: bitmap summary names a bit past the level");
  }
  return static_cast<std::uint32_t>(entry);
}

// Sizes each level from the one below it, leaf first, without recomputing summaries. Growing with
// `fill` keeps them right, because the added bits and words are full. The number of levels is
// fixed, so growing past what a 64-bit root can cover is fatal.
void BtreeBitmap::resize(std::uint32_t new_len, bool fill) {
  std::uint32_t bits = new_len;
  for (std::size_t level = levels_.size(); level-- > 0;) {
    levels_[level].resize(bits, fill);
    bits = ceil_div64(bits);
  }
  if (levels_.front().len() > 64) fatal("internal error: bitmap root holds more than 64 bits");
}

// Reads the leaf words whole, tail included, so it depends on the bits past the length being set.
bool BtreeBitmap::has_unset_word() const {
  const U64GroupedBitmap& leaf = levels_.back();
  for (std::size_t i = 0; i < leaf.word_count(); ++i) {
    if (!leaf.word_is_full(i)) return true;
  }
  return false;
}

std::size_t BtreeBitmap::stored_len() const {
  std::size_t total = 4 + 4 * levels_.size();
  for (const U64GroupedBitmap& level : levels_) total += level.stored_len();
  return total;
}

// Writes the level count, one end offset per level, then the levels from root to leaf. Offsets
// count from the start of this form and not of `out`, so it can follow other bytes. Levels of 2
// and 100 bits have a 12-byte head and end at 24 and 44.
void BtreeBitmap::append_to(ByteVec& out) const {
  const std::size_t start = out.size();
  put_u32(out, checked_u32(levels_.size()));
  std::size_t end = 4 + 4 * levels_.size();
  for (const U64GroupedBitmap& level : levels_) {
    end += level.stored_len();
    put_u32(out, checked_u32(end));
  }
  for (const U64GroupedBitmap& level : levels_) level.append_to(out);
  if (out.size() - start != end) fatal("internal error: bitmap form length mismatch");
}

ByteVec BtreeBitmap::to_vec() const {
  ByteVec out;
  out.reserve(stored_len());
  append_to(out);
  return out;
}

std::expected<BtreeBitmap, StorageError> BtreeBitmap::from_bytes(ByteSpan bytes) {
  if (bytes.size() < 4) return std::unexpected(damaged_allocator_state("bitmap shorter than its header"));
  // Held in 64 bits so that 4 + 4 * height cannot wrap; the size check then also bounds the
  // reserve below.
  const std::uint64_t height = load_le<std::uint32_t>(bytes, 0);
  const std::uint64_t table_end = 4 + 4 * height;
  if (height == 0 || table_end > bytes.size()) {
    return std::unexpected(
        damaged_allocator_state(fmt::format("bitmap of {} levels in {} bytes", height, bytes.size())));
  }
  std::vector<U64GroupedBitmap> levels;
  levels.reserve(height);
  std::uint64_t start = table_end;
  for (std::uint64_t i = 0; i < height; ++i) {
    const std::uint64_t end = load_le<std::uint32_t>(bytes, 4 + 4 * i);
    // Each level begins where the previous one ended, so an end may neither go backwards nor pass
    // the input.
    if (end < start || end > bytes.size()) {
      return std::unexpected(damaged_allocator_state(fmt::format("bitmap level {} ends at {}", i, end)));
    }
    auto level = U64GroupedBitmap::from_bytes(bytes.subspan(start, end - start));
    if (!level) return std::unexpected(std::move(level.error()));
    levels.push_back(std::move(*level));
    start = end;
  }
  if (start != bytes.size()) return std::unexpected(damaged_allocator_state("bitmap form has trailing bytes"));

  // The shape: each level summarises the one below, the root holds at most 64 bits.
  if (levels.front().len() > 64) return std::unexpected(damaged_allocator_state("bitmap root holds more than 64 bits"));
  for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
    const U64GroupedBitmap& above = levels[i];
    const U64GroupedBitmap& below = levels[i + 1];
    if (above.len() != ceil_div64(below.len())) {
      return std::unexpected(damaged_allocator_state("bitmap level does not summarise the level below"));
    }
    // A summary bit wrongly set would hide free blocks, and one wrongly clear would lead a find
    // into a full word, which is fatal there.
    for (std::uint32_t bit = 0; bit < above.len(); ++bit) {
      if (above.get(bit) != below.word_is_full(bit)) {
        return std::unexpected(damaged_allocator_state("bitmap summary disagrees with the level below"));
      }
    }
  }
  return BtreeBitmap(std::move(levels));
}

std::uint64_t BtreeBitmap::words_read_by_find() noexcept { return find_word_reads; }

}  // namespace tarn
