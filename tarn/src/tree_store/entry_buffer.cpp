/*
 * Gathers the surviving entries of several leaves in one byte buffer, with a list of ranges that
 * gives their order. Bytes are appended whichever side the entries join, so ranges recorded
 * earlier stay valid.
 */
#include "tarn/detail/tree_store/entry_buffer.h"

#include <vector>

#include "tarn/detail/base/base.h"

namespace tarn {

void OwnedEntryBuffer::extend_from_leaf(const LeafAccessor& leaf, std::span<const std::size_t> excluded,
                                        Side side) {
  const std::size_t n = leaf.num_pairs();
  // The loop below merges the exclusions in one pass. With {2, 2} it would wait at the second 2
  // for good and keep every later excluded entry.
  for (std::size_t k = 1; k < excluded.size(); ++k) {
    ensure(excluded[k - 1] < excluded[k], "assertion failed: excluded indexes are strictly increasing");
  }
  if (n > 0) bytes_.reserve(bytes_.size() + leaf.length_of_pairs(0, n));

  std::vector<Entry> added;
  added.reserve(n >= excluded.size() ? n - excluded.size() : 0);
  std::size_t next_excluded = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (next_excluded < excluded.size() && excluded[next_excluded] == i) {
      ++next_excluded;
      continue;
    }
    const auto pair = leaf.entry(i);
    if (!pair) [[unlikely]] fatal("internal error: leaf entry unreadable");
    const std::size_t key_start = bytes_.size();
    bytes_.insert(bytes_.end(), pair->first.begin(), pair->first.end());
    const std::size_t value_start = bytes_.size();
    bytes_.insert(bytes_.end(), pair->second.begin(), pair->second.end());
    added.push_back(Entry{ItemRange{key_start, value_start}, ItemRange{value_start, bytes_.size()}});
    copied_bytes_ += pair->first.size() + pair->second.size();
  }

  // With c, d held and a, b added at the front, the entries read a, b, c, d while the bytes stay
  // c, d, a, b.
  if (side == Side::Back) {
    entries_.insert(entries_.end(), added.begin(), added.end());
  } else {
    entries_.insert(entries_.begin(), added.begin(), added.end());
  }
}

// The spans point into bytes_, so a later extend_from_leaf can invalidate them.
LeafPair OwnedEntryBuffer::entry(std::size_t i) const {
  if (i >= entries_.size()) [[unlikely]] fatal("internal error: entry buffer index out of range");
  const Entry& e = entries_[i];
  const ByteSpan bytes(bytes_);
  return LeafPair{bytes.subspan(e.key.start, e.key.size()), bytes.subspan(e.value.start, e.value.size())};
}

}  // namespace tarn
