#pragma once

// Stored property values and their byte encoding.
//
// A value is its tag (varint, the variant index below, written as one byte)
// followed by its payload; this encoding is what node and relationship
// records hold, so it is part of the database file:
//
//   tag  variant        payload
//    0   Null           -
//    1   Bool           1 byte, 0 or 1
//    2   Int            zigzag 64-bit varint
//    3   Float          8 bytes, IEEE-754 bit pattern, little-endian
//    4   String         text: 64-bit varint byte length, then UTF-8 bytes
//    5   Date           zigzag 64-bit varint (days since 1970-01-01)
//    6   Duration       zigzag64 months, zigzag64 days, zigzag64 seconds, zigzag32 nanos
//    7   LocalTime      zigzag 64-bit varint (nanoseconds since midnight)
//    8   Time           zigzag64 nanos_of_day, zigzag32 offset_seconds
//    9   LocalDateTime  zigzag64 epoch_seconds, zigzag32 nanos
//   10   DateTime       zigzag64 epoch_seconds, zigzag32 nanos, zone:
//                         varint 0 + zigzag32 offset seconds, or varint 1 + text (IANA name)
//   11   List           64-bit varint count, then each element
//   12   Map            64-bit varint count, then (text key, value) in ascending key order
//
// Varints are unsigned LEB128 (a 32-bit one ends by its 5th byte, at most
// 0x0F there; a 64-bit one by its 10th, at most 0x01 there). Lists and maps
// nest at most MAX_NESTING levels deep, in both directions: deeper values are
// refused with TooDeep instead of recursing without bound.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "lumora_base/bytes.h"

namespace lumora_graph {

using lumora_base::ByteSpan;
using lumora_base::ByteVec;

// How many lists and maps may enclose one another in a stored value.
inline constexpr std::size_t MAX_NESTING = 256;

// The failure kinds of the value codecs (stored values and index keys).
class CodecError {
 public:
  enum class Kind : std::uint8_t {
    EndOfInput,       // "Hit the end of buffer, expected more data"
    BadVarint,        // a varint longer than its width allows
    BadBool,          // "Found a bool that wasn't 0 or 1"
    BadUtf8,          // "Tried to parse invalid utf-8"
    BadTag,           // a value tag above 12 or a zone tag above 1
    MapNotIndexable,  // a map handed to the index-key encoder
    TooDeep,          // lists and maps nested deeper than MAX_NESTING
    TooManyLabels,    // a node given more labels than a record holds: a limit, refused before encoding
  };

  constexpr explicit CodecError(Kind kind) noexcept : kind_(kind) {}

  Kind kind() const noexcept { return kind_; }
  // The fixed text of the kind.
  std::string_view message() const noexcept;

  friend bool operator==(CodecError, CodecError) = default;

 private:
  Kind kind_;
};

struct Null {
  friend bool operator==(Null, Null) = default;
};
// Days since 1970-01-01.
struct Date {
  std::int64_t days = 0;
  friend bool operator==(Date, Date) = default;
};
// Four independent components; the clock part is seconds plus nanos.
struct Duration {
  std::int64_t months = 0;
  std::int64_t days = 0;
  std::int64_t seconds = 0;
  std::int32_t nanos = 0;
  friend bool operator==(Duration, Duration) = default;
};
// Nanoseconds since midnight.
struct LocalTime {
  std::int64_t nanos = 0;
  friend bool operator==(LocalTime, LocalTime) = default;
};
// A time of day with its UTC offset (+01:00 is 3600).
struct Time {
  std::int64_t nanos_of_day = 0;
  std::int32_t offset_seconds = 0;
  friend bool operator==(Time, Time) = default;
};
// Wall-clock seconds since 1970-01-01T00:00:00 without a zone, plus nanoseconds.
struct LocalDateTime {
  std::int64_t epoch_seconds = 0;
  std::int32_t nanos = 0;
  friend bool operator==(LocalDateTime, LocalDateTime) = default;
};
// A fixed UTC offset in seconds.
struct ZoneOffset {
  std::int32_t seconds = 0;
  friend bool operator==(ZoneOffset, ZoneOffset) = default;
};
// An IANA time-zone name. Never equal to an offset zone, even one with the same offset.
struct ZoneNamed {
  std::string name;
  friend bool operator==(const ZoneNamed&, const ZoneNamed&) = default;
};
using DateTimeZone = std::variant<ZoneOffset, ZoneNamed>;
// An instant (UTC seconds since the epoch plus nanos) and the zone it belongs to.
struct DateTime {
  std::int64_t epoch_seconds = 0;
  std::int32_t nanos = 0;
  DateTimeZone zone;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

class PropertyValue;
using PropertyList = std::vector<PropertyValue>;
// Keys in ascending byte order (std::string compares as unsigned bytes).
using PropertyMap = std::map<std::string, PropertyValue, std::less<>>;

// Reads values from a borrowed byte slice; `offset` moves past what was read.
struct ByteReader {
  ByteSpan data;
  std::size_t offset = 0;

  std::size_t remaining() const noexcept { return data.size() - offset; }
};

// The value of one property, or a statement parameter. Owns its texts, list
// elements and map entries; copies are deep. Temporal fields are kept as
// given, never checked or normalised.
class PropertyValue {
 public:
  // Alternatives in tag order: index() is the stored tag.
  using Variant = std::variant<Null, bool, std::int64_t, double, std::string, Date, Duration, LocalTime, Time,
                               LocalDateTime, DateTime, PropertyList, PropertyMap>;
  enum class Tag : std::uint8_t {
    Null = 0, Bool, Int, Float, String, Date, Duration, LocalTime, Time, LocalDateTime, DateTime, List, Map
  };

  PropertyValue() = default;  // Null
  PropertyValue(Null) {}
  PropertyValue(bool value) : value_(value) {}
  PropertyValue(std::int64_t value) : value_(value) {}
  PropertyValue(int value) : value_(std::int64_t{value}) {}
  PropertyValue(double value) : value_(value) {}
  PropertyValue(std::string value) : value_(std::move(value)) {}
  PropertyValue(std::string_view value) : value_(std::string(value)) {}
  PropertyValue(const char* value) : value_(std::string(value)) {}
  PropertyValue(Date value) : value_(value) {}
  PropertyValue(Duration value) : value_(value) {}
  PropertyValue(LocalTime value) : value_(value) {}
  PropertyValue(Time value) : value_(value) {}
  PropertyValue(LocalDateTime value) : value_(value) {}
  PropertyValue(DateTime value) : value_(std::move(value)) {}
  PropertyValue(PropertyList value) : value_(std::move(value)) {}
  PropertyValue(PropertyMap value) : value_(std::move(value)) {}

  Tag tag() const noexcept { return static_cast<Tag>(value_.index()); }
  const Variant& variant() const noexcept { return value_; }
  Variant& variant() noexcept { return value_; }

  template <class T>
  bool is() const noexcept {
    return std::holds_alternative<T>(value_);
  }
  // The alternative T, or null when the value holds another one.
  template <class T>
  const T* get_if() const noexcept {
    return std::get_if<T>(&value_);
  }

  // Appends the encoding to `out`. Fails only with TooDeep or BadUtf8 (a
  // text that would not decode again); `out` may then hold a partial value.
  std::expected<void, CodecError> serialize(ByteVec& out) const;
  // The encoding as a new buffer.
  std::expected<ByteVec, CodecError> to_bytes() const;
  // Reads one value at the reader's offset and moves past it; bytes after
  // the value are not examined. Nothing partial is returned on failure.
  static std::expected<PropertyValue, CodecError> deserialize(ByteReader& reader);

  // Variant-exact equality: Int 1 != Float 1.0; Float by IEEE (NaN != NaN,
  // 0.0 == -0.0); DateTime needs equal instants and equal zones.
  friend bool operator==(const PropertyValue& a, const PropertyValue& b);

 private:
  Variant value_;
};

}  // namespace lumora_graph

template <>
struct fmt::formatter<lumora_graph::CodecError> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const lumora_graph::CodecError& error, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(error.message(), ctx);
  }
};
