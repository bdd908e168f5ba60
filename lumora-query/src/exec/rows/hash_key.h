#pragma once

// The one notion of "same value" for grouping, DISTINCT rows and DISTINCT
// aggregates: a plain key with total equality, compared by bits and bytes,
// never through the three-valued comparison of values. An integer and a float
// are never the same key; two nulls are; temporal values compare by the
// instant they denote, whatever their zone.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "lumora_query/value.h"

namespace lumora_query::exec {

struct HashKey;

struct HashKey {
  struct Node {
    std::uint64_t id;
    friend bool operator==(Node, Node) = default;
  };
  struct Edge {
    std::uint64_t id;
    friend bool operator==(Edge, Edge) = default;
  };
  struct Null {
    friend bool operator==(Null, Null) = default;
  };
  struct Bool {
    bool value;
    friend bool operator==(Bool, Bool) = default;
  };
  struct Int {
    std::int64_t value;
    friend bool operator==(Int, Int) = default;
  };
  // Compared by bit pattern: 0.0 and -0.0 differ, a NaN equals its own bits.
  struct Float {
    std::uint64_t bits;
    friend bool operator==(Float, Float) = default;
  };
  struct String {
    std::string bytes;
    friend bool operator==(const String&, const String&) = default;
  };
  struct List {
    std::vector<HashKey> items;
    friend bool operator==(const List&, const List&) = default;
  };
  struct Date {
    std::int64_t days;
    friend bool operator==(Date, Date) = default;
  };
  struct Duration {
    std::int64_t months, days, seconds;
    std::int32_t nanos;
    friend bool operator==(Duration, Duration) = default;
  };
  struct LocalTime {
    std::int64_t nanos;
    friend bool operator==(LocalTime, LocalTime) = default;
  };
  // Nanoseconds of the day shifted to UTC, without wrapping into one day.
  struct Time {
    std::int64_t utc_nanos;
    friend bool operator==(Time, Time) = default;
  };
  struct LocalDateTime {
    std::int64_t seconds;
    std::int32_t nanos;
    friend bool operator==(LocalDateTime, LocalDateTime) = default;
  };
  // The zone is not part of the key.
  struct DateTime {
    std::int64_t seconds;
    std::int32_t nanos;
    friend bool operator==(DateTime, DateTime) = default;
  };
  // A map is its [name, value] pairs in name order, and a path its element
  // ids; each has a tag of its own so neither equals the list it resembles.
  struct Map {
    std::vector<HashKey> pairs;
    friend bool operator==(const Map&, const Map&) = default;
  };
  struct Path {
    std::vector<HashKey> elements;
    friend bool operator==(const Path&, const Path&) = default;
  };

  using Variant = std::variant<Node, Edge, Null, Bool, Int, Float, String, List, Date, Duration, LocalTime, Time,
                               LocalDateTime, DateTime, Map, Path>;
  Variant v;

  friend bool operator==(const HashKey&, const HashKey&) = default;
};

// Mixes 64-bit words into one running state; equal keys feed equal words.
class KeyHasher {
 public:
  void word(std::uint64_t w) noexcept {
    state_ ^= w + 0x9e3779b97f4a7c15ULL + (state_ << 6) + (state_ >> 2);
    state_ *= 0xff51afd7ed558ccdULL;
    state_ ^= state_ >> 33;
  }
  // Eight bytes to a word, then the rest and the length: the length keeps
  // a text apart from the same text with zero bytes after it. The rest is
  // read in fixed-size loads that end at the last byte (a copy of a
  // variable length is a call, and grouping hashes a stored key's bytes
  // per row); equal bytes give equal words either way.
  void bytes(std::span<const std::byte> s) noexcept {
    const std::size_t n = s.size();
    std::size_t at = 0;
    for (; at + 8 <= n; at += 8) word(load<std::uint64_t>(s.data() + at));
    const std::size_t rest = n - at;
    std::uint64_t tail = 0;
    if (rest == 0) {
    } else if (n >= 8) {
      tail = load<std::uint64_t>(s.data() + n - 8) >> (8 * (8 - rest));
    } else if (rest >= 4) {
      const std::uint64_t last = load<std::uint32_t>(s.data() + rest - 4);
      tail = load<std::uint32_t>(s.data()) | last << (8 * (rest - 4));
    } else {
      for (std::size_t i = 0; i < rest; ++i) tail |= std::uint64_t{std::to_integer<std::uint8_t>(s[i])} << (8 * i);
    }
    word(tail);
    word(n);
  }
  void bytes(std::string_view s) noexcept { bytes(std::as_bytes(std::span(s.data(), s.size()))); }
  void key(const HashKey& k) noexcept;
  std::uint64_t done() const noexcept { return state_; }

 private:
  // The word of the bytes at `p`, in the machine's order.
  template <class W>
  static W load(const std::byte* p) noexcept {
    W w;
    std::memcpy(&w, p, sizeof(w));
    return w;
  }

  std::uint64_t state_ = 0x243f6a8885a308d3ULL;
};

struct HashKeyHash {
  std::size_t operator()(const HashKey& key) const noexcept;
  std::size_t operator()(const std::vector<HashKey>& keys) const noexcept;
};

// The key of a stored value; never fails.
HashKey property_value_hash_key(const PropertyValue& value);

// The key of a query value. A parameter literal is a broken invariant.
std::expected<HashKey, QueryError> value_hash_key(const Value& value);
// The keys of a computed list and of a computed map, as value_hash_key gives them.
std::expected<HashKey, QueryError> list_hash_key(const ValueList& items);
std::expected<HashKey, QueryError> map_hash_key(const ValueMap& entries);

}  // namespace lumora_query::exec
