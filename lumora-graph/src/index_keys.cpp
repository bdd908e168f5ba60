/*
 * Turns property values into index keys whose byte order follows value order for numbers and text,
 * so a range of values becomes a range of keys. A key holds the label id and property id, each as
 * four big-endian bytes, then a type tag, then a payload that IndexEncoder writes; encode_into and
 * the encoder call each other for list elements. Keys are not decoded back, apart from the ids and
 * an int payload. A definition key is the id prefix alone. The two functions at the end deal with
 * equality that the tagged keys do not express, such as Int 1 against Float 1.0.
 */
#include "lumora_graph/index_keys.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace lumora_graph::index {

namespace {

constexpr std::uint64_t SIGN = std::uint64_t{1} << 63;

// Whole words rather than a byte at a time: every index key made on a write
// or a seek starts with two of them.
template <class T>
void store_be(std::byte* at, T value) {
  if constexpr (std::endian::native == std::endian::little) value = std::byteswap(value);
  // Copied with memcpy because the target may be unaligned: index_key_into stores an int payload
  // right after the one-byte tag.
  std::memcpy(at, &value, sizeof(T));
}
template <class T>
void put_be(ByteVec& out, T value) {
  // The offset is taken before resize, which may move the buffer; the pointer is formed only
  // afterwards.
  const std::size_t at = out.size();
  out.resize(at + sizeof(T));
  store_be(out.data() + at, value);
}
void put_be64(ByteVec& out, std::uint64_t value) { put_be(out, value); }
void put_be32(ByteVec& out, std::uint32_t value) { put_be(out, value); }
std::uint32_t load_be32(ByteSpan bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | std::to_integer<std::uint32_t>(bytes[at + i]);
  return value;
}
// Flipping the top bit makes signed order match unsigned byte order: -1 becomes 0x7FFFFFFFFFFFFFFF
// and 0 becomes 0x8000000000000000, so -1 sorts first.
void put_flipped(ByteVec& out, std::int64_t value) { put_be64(out, static_cast<std::uint64_t>(value) ^ SIGN); }

std::expected<void, CodecError> encode_into(const PropertyValue& value, ByteVec& out, std::size_t depth);

struct IndexEncoder {
  ByteVec& out;
  std::size_t depth;

  std::expected<void, CodecError> operator()(Null) { return {}; }
  std::expected<void, CodecError> operator()(bool b) {
    out.push_back(std::byte{b ? std::uint8_t{1} : std::uint8_t{0}});
    return {};
  }
  std::expected<void, CodecError> operator()(std::int64_t v) {
    put_flipped(out, v);
    return {};
  }
  std::expected<void, CodecError> operator()(double v) {
    // 0.0 and -0.0 are equal values, so they share one key.
    if (v == 0.0) v = 0.0;
    const auto bits = std::bit_cast<std::uint64_t>(v);
    // Negative doubles grow in raw bits as they fall in value, so all their bits are inverted; the
    // others only gain the top bit. -2.0 gives 0x3FFFFFFFFFFFFFFF, -1.0 gives 0x400FFFFFFFFFFFFF
    // and 1.0 gives 0xBFF0000000000000, which is numeric order.
    put_be64(out, (bits & SIGN) == 0 ? (bits | SIGN) : ~bits);
    return {};
  }
  std::expected<void, CodecError> operator()(const std::string& s) {
    const ByteSpan bytes = lumora_base::as_byte_span(s);
    // No length or terminator is needed: a text ends where the key ends, and inside a list the
    // element's length prefix bounds it.
    out.insert(out.end(), bytes.begin(), bytes.end());
    return {};
  }
  std::expected<void, CodecError> operator()(Date d) {
    put_flipped(out, d.days);
    return {};
  }
  std::expected<void, CodecError> operator()(const Duration& d) {
    put_be64(out, static_cast<std::uint64_t>(d.months));
    put_be64(out, static_cast<std::uint64_t>(d.days));
    put_be64(out, static_cast<std::uint64_t>(d.seconds));
    put_be32(out, static_cast<std::uint32_t>(d.nanos));
    return {};
  }
  std::expected<void, CodecError> operator()(LocalTime t) {
    put_be64(out, static_cast<std::uint64_t>(t.nanos));
    return {};
  }
  // Subtracting the offset gives UTC, so equal instants share a key: 01:00 at offset 3600 and
  // 00:00 at offset 0 both come to 0. The result may be negative, hence the sign flip.
  std::expected<void, CodecError> operator()(Time t) {
    // Wrapping signed arithmetic, done on unsigned values to stay defined.
    const std::uint64_t utc = static_cast<std::uint64_t>(t.nanos_of_day) -
                              static_cast<std::uint64_t>(std::int64_t{t.offset_seconds}) * 1'000'000'000u;
    put_be64(out, utc ^ SIGN);
    return {};
  }
  std::expected<void, CodecError> operator()(LocalDateTime t) {
    put_flipped(out, t.epoch_seconds);
    put_be32(out, static_cast<std::uint32_t>(t.nanos));
    return {};
  }
  std::expected<void, CodecError> operator()(const DateTime& t) {
    // The zone is left out, so DateTimes with the same seconds and nanos share one key whatever
    // their zones.
    put_flipped(out, t.epoch_seconds);
    put_be32(out, static_cast<std::uint32_t>(t.nanos));
    return {};
  }
  std::expected<void, CodecError> operator()(const PropertyList& list) {
    if (depth >= MAX_NESTING) return std::unexpected(CodecError(CodecError::Kind::TooDeep));
    for (const PropertyValue& element : list) {
      const std::size_t length_at = out.size();
      // The element's size is known only once it is encoded, so four zero bytes hold its place and
      // are filled in big-endian afterwards. A bool element takes a tag and one byte, giving the
      // prefix 00 00 00 02.
      put_be32(out, 0);
      if (auto done = encode_into(element, out, depth + 1); !done) return done;
      const std::size_t length = out.size() - length_at - 4;
      for (int i = 0; i < 4; ++i) out[length_at + i] = static_cast<std::byte>(length >> (8 * (3 - i)));
    }
    return {};
  }
  std::expected<void, CodecError> operator()(const PropertyMap&) {
    return std::unexpected(CodecError(CodecError::Kind::MapNotIndexable));
  }
};

std::expected<void, CodecError> encode_into(const PropertyValue& value, ByteVec& out, std::size_t depth) {
  out.push_back(static_cast<std::byte>(value.variant().index()));
  return std::visit(IndexEncoder{out, depth}, value.variant());
}

}  // namespace

ByteVec def_key(std::uint32_t label_id, std::uint32_t prop_id) {
  ByteVec key;
  key.reserve(DEF_KEY_LEN);
  put_be32(key, label_id);
  put_be32(key, prop_id);
  return key;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> split_def_key(ByteSpan key) {
  // Longer keys are accepted, so the ids can also be read from the front of a full index key.
  if (key.size() < DEF_KEY_LEN) return std::nullopt;
  return std::pair{load_be32(key, 0), load_be32(key, 4)};
}

ByteVec encode_index_def(IndexDef def) { return ByteVec{std::byte{def.unique ? std::uint8_t{1} : std::uint8_t{0}}}; }

std::expected<IndexDef, CodecError> decode_index_def(ByteSpan bytes) {
  if (bytes.empty()) return std::unexpected(CodecError(CodecError::Kind::EndOfInput));
  const auto flag = std::to_integer<std::uint8_t>(bytes[0]);
  if (flag > 1) return std::unexpected(CodecError(CodecError::Kind::BadBool));
  return IndexDef{flag == 1};
}

std::expected<ByteVec, CodecError> encode_index_value(const PropertyValue& value) {
  ByteVec out;
  if (auto done = encode_into(value, out, 0); !done) return std::unexpected(done.error());
  return out;
}

std::expected<ByteVec, CodecError> index_key(std::uint32_t label_id, std::uint32_t prop_id,
                                             const PropertyValue& value) {
  // Sized for a scalar or a text in one allocation; longer forms grow.
  const auto* text = value.get_if<std::string>();
  ByteVec key;
  // 28 is the longest fixed payload, a Duration with three 8-byte fields and one of 4.
  key.reserve(DEF_KEY_LEN + 1 + (text != nullptr ? text->size() : 28));
  if (auto done = index_key_into(label_id, prop_id, value, key); !done) return std::unexpected(done.error());
  return key;
}

// Replaces the contents of out, so one buffer can serve many keys. The int shortcut must produce
// the same bytes as encode_into, because range bounds are encoded through that path and compared
// with these keys.
std::expected<void, CodecError> index_key_into(std::uint32_t label_id, std::uint32_t prop_id,
                                               const PropertyValue& value, ByteVec& out) {
  if (const auto* v = value.get_if<std::int64_t>()) {
    // Most keys sought are ints (ids): their fixed form is written at once,
    // not pushed a byte at a time.
    std::array<std::byte, DEF_KEY_LEN + 1 + 8> key;
    store_be(key.data(), label_id);
    store_be(key.data() + 4, prop_id);
    key[DEF_KEY_LEN] = static_cast<std::byte>(PropertyValue::Tag::Int);
    store_be(key.data() + DEF_KEY_LEN + 1, static_cast<std::uint64_t>(*v) ^ SIGN);
    out.assign(key.begin(), key.end());
    return {};
  }
  out.clear();
  put_be32(out, label_id);
  put_be32(out, prop_id);
  return encode_into(value, out, 0);
}

std::optional<std::int64_t> index_key_int(ByteSpan key) {
  constexpr std::size_t kIntKeyLen = DEF_KEY_LEN + 1 + 8;
  // The length alone is not enough: a Date payload is also eight bytes, so the tag must be checked
  // too.
  if (key.size() != kIntKeyLen || key[DEF_KEY_LEN] != static_cast<std::byte>(PropertyValue::Tag::Int)) {
    return std::nullopt;
  }
  std::uint64_t bits = 0;
  for (std::size_t i = DEF_KEY_LEN + 1; i < kIntKeyLen; ++i) bits = bits << 8 | std::to_integer<std::uint64_t>(key[i]);
  return static_cast<std::int64_t>(bits ^ SIGN);  // put_flipped's inverse
}

// Gives the equal value of the other numeric type, or nothing if there is none: 5 gives 5.0, while
// 2.5 and the int 9007199254740993, which rounds to 9007199254740992, give nothing. The range
// tests come before the casts because converting an out-of-range double to an int is undefined.
std::optional<PropertyValue> numeric_twin(const PropertyValue& value) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (const auto* i = value.get_if<std::int64_t>()) {
    const auto as_float = static_cast<double>(*i);
    // Only INT64_MAX rounds up to 2^63; other ints that don't fit a double round trip to another int.
    if (as_float >= kTwoTo63 || static_cast<std::int64_t>(as_float) != *i) return std::nullopt;
    return PropertyValue(as_float);
  }
  if (const auto* f = value.get_if<double>()) {
    // NaN fails both comparisons.
    if (!(*f >= -kTwoTo63 && *f < kTwoTo63) || std::trunc(*f) != *f) return std::nullopt;
    return PropertyValue(static_cast<std::int64_t>(*f));
  }
  return std::nullopt;
}

// True for NaN and for a list that holds a Null or NaN at any list depth. A bare Null gives false,
// and maps are not searched.
bool equals_nothing(const PropertyValue& value) {
  if (const auto* f = value.get_if<double>()) return std::isnan(*f);
  if (const auto* list = value.get_if<PropertyList>()) {
    return std::ranges::any_of(*list, [](const PropertyValue& member) {
      return member.is<Null>() || equals_nothing(member);
    });
  }
  return false;
}

}  // namespace lumora_graph::index
