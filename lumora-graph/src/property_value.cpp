/*
 * Writes property values as compact tagged bytes and reads them back. Encoding puts the tag first
 * and lets Encoder append the payload; decoding reads the tag and switches to the matching reads.
 * Lists and maps recurse on both sides, passing a depth that is checked against MAX_NESTING. Tags,
 * field order and integer widths must agree between Encoder and decode, so a change to one needs
 * the same change in the other. Decoding moves through the input by the shared reader's offset,
 * which deserialize puts back on failure. The bytes are not ordered by value, unlike index keys.
 */
#include "lumora_graph/property_value.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "lumora_base/utf8.h"
#include "value_bytes.h"
#include "varint.h"

namespace lumora_graph {

// The views point at string literals, so they stay valid after the error is gone. The last return
// covers a kind outside the enumerators.
std::string_view CodecError::message() const noexcept {
  switch (kind_) {
    case Kind::EndOfInput:
      return "Hit the end of buffer, expected more data";
    case Kind::BadVarint:
      return "Found an invalid varint";
    case Kind::BadBool:
      return "Found a bool that wasn't 0 or 1";
    case Kind::BadUtf8:
      return "Tried to parse invalid utf-8";
    case Kind::BadTag:
      return "Could not decode the value: unknown tag";
    case Kind::MapNotIndexable:
      return "a map value can't be indexed";
    case Kind::TooDeep:
      return "lists and maps are nested too deeply";
    case Kind::TooManyLabels:
      return "a node holds at most 255 labels";
  }
  return "unknown codec error";
}

namespace {

using value_bytes::put_text;
using varint::put_u64;
using varint::zigzag32;
using varint::zigzag64;

std::expected<void, CodecError> encode(const PropertyValue& value, ByteVec& out, std::size_t depth);

// The overloads append only the payload; encode has already written the tag. A failure part way
// leaves the bytes written so far in out.
struct Encoder {
  ByteVec& out;
  std::size_t depth;

  std::expected<void, CodecError> operator()(Null) { return {}; }
  std::expected<void, CodecError> operator()(bool b) {
    out.push_back(std::byte{b ? std::uint8_t{1} : std::uint8_t{0}});
    return {};
  }
  std::expected<void, CodecError> operator()(std::int64_t v) {
    value_bytes::put_int(out, v);
    return {};
  }
  std::expected<void, CodecError> operator()(double v) {
    // Stored as its exact bits, low byte first, so -0.0 and NaN bits are kept. 1.0 becomes six 00
    // bytes, then F0 and 3F.
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::byte>(bits >> (8 * i)));
    return {};
  }
  std::expected<void, CodecError> operator()(const std::string& s) { return put_text(out, s); }
  std::expected<void, CodecError> operator()(Date d) {
    // Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3, so small negative numbers stay short as varints
    // instead of becoming huge unsigned values.
    put_u64(out, zigzag64(d.days));
    return {};
  }
  std::expected<void, CodecError> operator()(const Duration& d) {
    // These four fields carry no markers of their own; case 6 in decode must read them in the same
    // order and widths.
    put_u64(out, zigzag64(d.months));
    put_u64(out, zigzag64(d.days));
    put_u64(out, zigzag64(d.seconds));
    put_u64(out, zigzag32(d.nanos));
    return {};
  }
  std::expected<void, CodecError> operator()(LocalTime t) {
    put_u64(out, zigzag64(t.nanos));
    return {};
  }
  std::expected<void, CodecError> operator()(Time t) {
    put_u64(out, zigzag64(t.nanos_of_day));
    put_u64(out, zigzag32(t.offset_seconds));
    return {};
  }
  std::expected<void, CodecError> operator()(LocalDateTime t) {
    put_u64(out, zigzag64(t.epoch_seconds));
    put_u64(out, zigzag32(t.nanos));
    return {};
  }
  std::expected<void, CodecError> operator()(const DateTime& t) {
    put_u64(out, zigzag64(t.epoch_seconds));
    put_u64(out, zigzag32(t.nanos));
    // A second tag tells the zone forms apart: 0 is followed by an offset in seconds, 1 by a zone
    // name.
    if (const auto* offset = std::get_if<ZoneOffset>(&t.zone)) {
      put_u64(out, 0);
      put_u64(out, zigzag32(offset->seconds));
      return {};
    }
    put_u64(out, 1);
    return put_text(out, std::get<ZoneNamed>(t.zone).name);
  }
  std::expected<void, CodecError> operator()(const PropertyList& list) {
    if (depth >= MAX_NESTING) return std::unexpected(CodecError(CodecError::Kind::TooDeep));
    // Only the element count is stored, not a byte length, because each element's tag and payload
    // show where it ends.
    put_u64(out, list.size());
    for (const PropertyValue& element : list) {
      if (auto done = encode(element, out, depth + 1); !done) return done;
    }
    return {};
  }
  std::expected<void, CodecError> operator()(const PropertyMap& map) {
    if (depth >= MAX_NESTING) return std::unexpected(CodecError(CodecError::Kind::TooDeep));
    put_u64(out, map.size());
    for (const auto& [key, element] : map) {
      // Keys are plain text without a type tag, so decode_map reads them with read_text rather
      // than decode.
      if (auto done = put_text(out, key); !done) return done;
      if (auto done = encode(element, out, depth + 1); !done) return done;
    }
    return {};
  }
};

std::expected<void, CodecError> encode(const PropertyValue& value, ByteVec& out, std::size_t depth) {
  value_bytes::put_tag(out, value.tag());
  return std::visit(Encoder{out, depth}, value.variant());
}

template <class T>
using Result = std::expected<T, CodecError>;

// Reads a varint byte count, then that many bytes. The count is compared with the remaining input
// before it is narrowed or used for a subspan, so an oversized count gives EndOfInput. The offset
// moves past the text only once the UTF-8 check succeeds.
Result<std::string> read_text(ByteReader& reader) {
  auto length = varint::read_u64(reader);
  if (!length) return std::unexpected(length.error());
  if (reader.remaining() < *length) return std::unexpected(CodecError(CodecError::Kind::EndOfInput));
  const ByteSpan bytes = reader.data.subspan(reader.offset, static_cast<std::size_t>(*length));
  if (!lumora_base::is_valid_utf8(bytes)) return std::unexpected(CodecError(CodecError::Kind::BadUtf8));
  reader.offset += bytes.size();
  return std::string(lumora_base::as_string_view(bytes));
}

Result<std::int64_t> read_i64(ByteReader& reader) {
  auto raw = varint::read_u64(reader);
  if (!raw) return std::unexpected(raw.error());
  return varint::unzigzag64(*raw);
}

// Uses the 32-bit varint reader to match the fields written with zigzag32; read_i64 is the
// counterpart for zigzag64.
Result<std::int32_t> read_i32(ByteReader& reader) {
  auto raw = varint::read_u32(reader);
  if (!raw) return std::unexpected(raw.error());
  return varint::unzigzag32(*raw);
}

// Unwraps a Result into `var`, returning its error from the enclosing function.
#define LUMORA_TRY_CODEC(var, expr)                        \
  auto var##_result = (expr);                              \
  if (!var##_result) return std::unexpected(var##_result.error()); \
  auto var = std::move(*var##_result)

Result<PropertyValue> decode(ByteReader& reader, std::size_t depth);

Result<PropertyValue> decode_list(ByteReader& reader, std::size_t depth) {
  // The same limit as in Encoder. It bounds the recursion, whose depth would otherwise be set by
  // the input.
  if (depth >= MAX_NESTING) return std::unexpected(CodecError(CodecError::Kind::TooDeep));
  LUMORA_TRY_CODEC(count, varint::read_u64(reader));
  PropertyList list;
  // The count comes from the input: reserve only what the input could hold,
  // and never more than 1 MiB.
  if (count <= reader.remaining()) {
    // A longer list still decodes, since push_back grows it past the reserve. A count above the
    // remaining bytes reserves nothing and ends in an error, because each element needs at least
    // its tag byte.
    constexpr std::uint64_t cap = (std::uint64_t{1} << 20) / sizeof(PropertyValue);
    list.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, cap)));
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    LUMORA_TRY_CODEC(element, decode(reader, depth + 1));
    list.push_back(std::move(element));
  }
  return PropertyValue(std::move(list));
}

Result<PropertyValue> decode_map(ByteReader& reader, std::size_t depth) {
  if (depth >= MAX_NESTING) return std::unexpected(CodecError(CodecError::Kind::TooDeep));
  LUMORA_TRY_CODEC(count, varint::read_u64(reader));
  PropertyMap map;
  for (std::uint64_t i = 0; i < count; ++i) {
    LUMORA_TRY_CODEC(key, read_text(reader));
    LUMORA_TRY_CODEC(element, decode(reader, depth + 1));
    map.insert_or_assign(std::move(key), std::move(element));  // a repeated key replaces the earlier one
  }
  return PropertyValue(std::move(map));
}

// Reads one value at the reader's offset. On an error the offset may be left in the middle of the
// value; only deserialize restores it.
Result<PropertyValue> decode(ByteReader& reader, std::size_t depth) {
  LUMORA_TRY_CODEC(tag, varint::read_u32(reader));
  switch (tag) {
    case 0:
      return PropertyValue();
    case 1: {
      if (reader.remaining() < 1) return std::unexpected(CodecError(CodecError::Kind::EndOfInput));
      const auto byte = std::to_integer<std::uint8_t>(reader.data[reader.offset]);
      // Only 0 and 1 are accepted, so each bool has a single payload form.
      if (byte > 1) return std::unexpected(CodecError(CodecError::Kind::BadBool));
      ++reader.offset;
      return PropertyValue(byte == 1);
    }
    case 2: {
      LUMORA_TRY_CODEC(v, read_i64(reader));
      return PropertyValue(v);
    }
    case 3: {
      // All eight bytes are checked for up front because the loop below indexes the input
      // directly.
      if (reader.remaining() < 8) return std::unexpected(CodecError(CodecError::Kind::EndOfInput));
      std::uint64_t bits = 0;
      for (int i = 0; i < 8; ++i) {
        // Each byte is widened to 64 bits before the shift; as a plain int, a shift of up to 56
        // would be undefined.
        bits |= std::uint64_t{std::to_integer<std::uint8_t>(reader.data[reader.offset + i])} << (8 * i);
      }
      reader.offset += 8;
      return PropertyValue(std::bit_cast<double>(bits));
    }
    case 4: {
      LUMORA_TRY_CODEC(text, read_text(reader));
      return PropertyValue(std::move(text));
    }
    case 5: {
      LUMORA_TRY_CODEC(days, read_i64(reader));
      return PropertyValue(Date{days});
    }
    case 6: {
      LUMORA_TRY_CODEC(months, read_i64(reader));
      LUMORA_TRY_CODEC(days, read_i64(reader));
      LUMORA_TRY_CODEC(seconds, read_i64(reader));
      LUMORA_TRY_CODEC(nanos, read_i32(reader));
      return PropertyValue(Duration{months, days, seconds, nanos});
    }
    case 7: {
      LUMORA_TRY_CODEC(nanos, read_i64(reader));
      return PropertyValue(LocalTime{nanos});
    }
    case 8: {
      LUMORA_TRY_CODEC(nanos, read_i64(reader));
      LUMORA_TRY_CODEC(offset, read_i32(reader));
      return PropertyValue(Time{nanos, offset});
    }
    case 9: {
      LUMORA_TRY_CODEC(seconds, read_i64(reader));
      LUMORA_TRY_CODEC(nanos, read_i32(reader));
      return PropertyValue(LocalDateTime{seconds, nanos});
    }
    case 10: {
      LUMORA_TRY_CODEC(seconds, read_i64(reader));
      LUMORA_TRY_CODEC(nanos, read_i32(reader));
      // The zone tag decides which read follows; a value other than 0 or 1 fails with BadTag, as
      // an unknown type tag does.
      LUMORA_TRY_CODEC(zone_tag, varint::read_u32(reader));
      if (zone_tag == 0) {
        LUMORA_TRY_CODEC(offset, read_i32(reader));
        return PropertyValue(DateTime{seconds, nanos, ZoneOffset{offset}});
      }
      if (zone_tag == 1) {
        LUMORA_TRY_CODEC(name, read_text(reader));
        return PropertyValue(DateTime{seconds, nanos, ZoneNamed{std::move(name)}});
      }
      return std::unexpected(CodecError(CodecError::Kind::BadTag));
    }
    case 11:
      // Depth is passed on unchanged, since decode_list tests it and adds one for its elements.
      // The outermost container is at depth 0, so MAX_NESTING levels of lists and maps, counted
      // together, are accepted and one more is refused.
      return decode_list(reader, depth);
    case 12:
      return decode_map(reader, depth);
    default:
      return std::unexpected(CodecError(CodecError::Kind::BadTag));
  }
}

#undef LUMORA_TRY_CODEC

}  // namespace

// Appends to out without clearing it, so several values can be written one after another. On
// failure the bytes already appended stay there.
std::expected<void, CodecError> PropertyValue::serialize(ByteVec& out) const { return encode(*this, out, 0); }

// Encodes into its own buffer, so a failure returns just the error and no partial bytes.
std::expected<ByteVec, CodecError> PropertyValue::to_bytes() const {
  ByteVec out;
  if (auto done = serialize(out); !done) return std::unexpected(done.error());
  return out;
}

// On success the offset is just past the value, ready for the next one, and bytes left over are
// not an error. On failure it returns to where it was, so the caller can report or retry from the
// same place.
std::expected<PropertyValue, CodecError> PropertyValue::deserialize(ByteReader& reader) {
  const std::size_t start = reader.offset;
  auto value = decode(reader, 0);
  if (!value) reader.offset = start;
  return value;
}

// As a result Int 1 and Float 1.0 differ, and a NaN, or a list holding one, is not equal even to
// itself. 0.0 equals -0.0 although their serialized bytes differ, so comparing bytes does not
// replace this operator.
bool operator==(const PropertyValue& a, const PropertyValue& b) {
  // Variant equality is exactly the rule: same alternative, then ==, which is
  // IEEE for doubles and element-wise for lists and (ordered) maps.
  return a.value_ == b.value_;
}

}  // namespace lumora_graph
