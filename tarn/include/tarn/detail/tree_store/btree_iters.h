#pragma once

// Key ranges as callers write them (typed bounds) and as the tree walks them
// (encoded bounds over stored key bytes).

#include <cstdint>
#include <utility>

#include "tarn/detail/base/base.h"
#include "tarn/types.h"

namespace tarn {

// A range limit over a key's stored byte form, compared with the key type's
// order (never as raw bytes unless that is the key type's order).
struct EncodedBound {
  enum class Kind : std::uint8_t { Included, Excluded, Unbounded };

  Kind kind = Kind::Unbounded;
  ByteVec bytes;  // empty for Unbounded

  static EncodedBound included(ByteVec key) { return EncodedBound{Kind::Included, std::move(key)}; }
  static EncodedBound excluded(ByteVec key) { return EncodedBound{Kind::Excluded, std::move(key)}; }
  static EncodedBound unbounded() { return EncodedBound{}; }

  bool is_bounded() const noexcept { return kind != Kind::Unbounded; }

  friend bool operator==(const EncodedBound&, const EncodedBound&) = default;
};

// One limit of a typed key range. For text and byte-string keys the key is a
// view; it must stay valid until the range is encoded (when a tree range is made).
template <Key K>
struct KeyBound {
  using KeyItem = typename ValueTraits<K>::SelfType;

  EncodedBound::Kind kind = EncodedBound::Kind::Unbounded;
  KeyItem key{};

  static KeyBound included(KeyItem key) { return KeyBound{EncodedBound::Kind::Included, std::move(key)}; }
  static KeyBound excluded(KeyItem key) { return KeyBound{EncodedBound::Kind::Excluded, std::move(key)}; }
  static KeyBound unbounded() { return KeyBound{}; }
};

// A typed key range: a start and an end bound, each inclusive, exclusive or absent.
template <Key K>
struct KeyRange {
  using KeyItem = typename ValueTraits<K>::SelfType;

  KeyBound<K> start;
  KeyBound<K> end;

  // Every key.
  static KeyRange all() { return KeyRange{}; }
  // [from, to)
  static KeyRange half_open(KeyItem from, KeyItem to) {
    return KeyRange{KeyBound<K>::included(std::move(from)), KeyBound<K>::excluded(std::move(to))};
  }
  // [from, to]
  static KeyRange closed(KeyItem from, KeyItem to) {
    return KeyRange{KeyBound<K>::included(std::move(from)), KeyBound<K>::included(std::move(to))};
  }
  static KeyRange between(KeyBound<K> from, KeyBound<K> to) { return KeyRange{std::move(from), std::move(to)}; }
};

namespace btree_iters {

// A bound's key copied into an exactly sized byte vector of its stored form.
template <Key K>
EncodedBound encode_bound(const KeyBound<K>& bound) {
  if (bound.kind == EncodedBound::Kind::Unbounded) return EncodedBound::unbounded();
  const auto stored = ValueTraits<K>::as_bytes(bound.key);
  const ByteSpan bytes(stored);
  return EncodedBound{bound.kind, ByteVec(bytes.begin(), bytes.end())};
}

// (start, end) of a typed range as encoded bounds.
template <Key K>
std::pair<EncodedBound, EncodedBound> encode_bounds(const KeyRange<K>& range) {
  return {encode_bound<K>(range.start), encode_bound<K>(range.end)};
}

}  // namespace btree_iters

}  // namespace tarn
