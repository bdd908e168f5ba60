/*
 * Checks the binary encoding of PropertyValue in both directions, together with its equality
 * rules. Fixed hex tables pin the exact bytes written and the error kind for each malformed input,
 * and further tests cover input that is accepted though not canonical, the nesting limit and
 * invalid text. A seeded generator then sends random nested values through to_bytes and
 * deserialize. Decoding goes through a ByteReader whose offset moves forward as bytes are
 * consumed, so several tests check where it stops as well as what was decoded.
 */
#include "lumora_graph/property_value.h"

#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "test_util.h"

namespace lumora_graph {
namespace {

using test::hex;
using test::to_hex;
using Kind = CodecError::Kind;

PropertyValue map_of(std::initializer_list<std::pair<const std::string, PropertyValue>> entries) {
  return PropertyValue(PropertyMap(entries));
}
PropertyValue list_of(std::initializer_list<PropertyValue> items) { return PropertyValue(PropertyList(items)); }

// One row of the golden table: bytes is hex text that hex() parses, and name only labels a failure
// through SCOPED_TRACE.
struct Golden {
  const char* name;
  PropertyValue value;
  const char* bytes;
};

TEST(PropertyValueCodec, GoldenBytes) {
  // The first byte is the type tag. Signed integers follow as zigzag varints, seven bits per byte
  // with the low group first: 300 becomes 600, whose low seven bits are 0x58 (written D8 with the
  // continuation bit) and whose remainder is 4, giving D8 04. Strings, lists and maps put a length
  // or count before their contents, and map entries are written in ascending key order, so the row
  // built as b, a expects a first.
  const Golden cases[] = {
      {"null", PropertyValue(), "00"},
      {"true", PropertyValue(true), "01 01"},
      {"false", PropertyValue(false), "01 00"},
      {"int 1", PropertyValue(std::int64_t{1}), "02 02"},
      {"int -1", PropertyValue(std::int64_t{-1}), "02 01"},
      {"int 300", PropertyValue(std::int64_t{300}), "02 D8 04"},
      {"int min", PropertyValue(std::numeric_limits<std::int64_t>::min()), "02 FF FF FF FF FF FF FF FF FF 01"},
      {"int max", PropertyValue(std::numeric_limits<std::int64_t>::max()), "02 FE FF FF FF FF FF FF FF FF 01"},
      {"float 1.5", PropertyValue(1.5), "03 00 00 00 00 00 00 F8 3F"},
      {"string ab", PropertyValue("ab"), "04 02 61 62"},
      {"empty string", PropertyValue(""), "04 00"},
      {"duration", PropertyValue(Duration{1, 2, 3, 4}), "06 02 04 06 08"},
      {"time", PropertyValue(Time{0, 3600}), "08 00 A0 38"},
      {"datetime offset", PropertyValue(DateTime{0, 0, ZoneOffset{0}}), "0A 00 00 00 00"},
      {"datetime named", PropertyValue(DateTime{1, 0, ZoneNamed{"UTC"}}), "0A 02 00 01 03 55 54 43"},
      {"list", list_of({PropertyValue(std::int64_t{1}), PropertyValue()}), "0B 02 02 02 00"},
      {"empty list", PropertyValue(PropertyList{}), "0B 00"},
      {"map", map_of({{"b", PropertyValue(std::int64_t{1})}, {"a", PropertyValue(true)}}),
       "0C 02 01 61 01 01 01 62 02 02"},
      {"empty map", PropertyValue(PropertyMap{}), "0C 00"},
      {"date", PropertyValue(Date{-1}), "05 01"},
      {"local time", PropertyValue(LocalTime{1}), "07 02"},
      {"local datetime", PropertyValue(LocalDateTime{-1, 1}), "09 01 02"},
  };
  for (const Golden& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = c.value.to_bytes();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(to_hex(*bytes), to_hex(hex(c.bytes)));
    const ByteVec input = hex(c.bytes);
    ByteReader reader{input};
    auto decoded = PropertyValue::deserialize(reader);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    EXPECT_EQ(*decoded, c.value);
    // Equality alone would miss a decoder that leaves bytes unread, since trailing bytes are not
    // an error.
    EXPECT_EQ(reader.offset, input.size());
  }
}

TEST(PropertyValueCodec, DecodeFailures) {
  // Varint limits follow from the width: nine bytes carry 63 bits of a 64-bit value, leaving one
  // bit for the tenth, and four bytes carry 28 bits of a 32-bit tag, leaving four for the fifth.
  // In the bad string, C3 opens a two-byte UTF-8 sequence that 28 cannot continue.
  const std::pair<const char*, Kind> cases[] = {
      {"", Kind::EndOfInput},
      {"01 02", Kind::BadBool},
      {"0D", Kind::BadTag},
      {"04 05 61", Kind::EndOfInput},
      {"03 00 00 00", Kind::EndOfInput},
      {"0A 00 00 02", Kind::BadTag},                          // zone tag 2
      {"02 FF FF FF FF FF FF FF FF FF 02", Kind::BadVarint},  // tenth byte above 1
      {"02 FF", Kind::EndOfInput},                            // input ends inside a varint
      {"FF FF FF FF 1F", Kind::BadVarint},                    // tag: fifth byte above 0x0F
      {"04 02 C3 28", Kind::BadUtf8},
      {"0B 05 00", Kind::EndOfInput},  // announced count larger than the data
      {"0C 01 01 FF 00", Kind::BadUtf8},
  };
  for (const auto& [bytes, kind] : cases) {
    SCOPED_TRACE(bytes);
    const ByteVec input = hex(bytes);
    ByteReader reader{input};
    auto decoded = PropertyValue::deserialize(reader);
    // This has to be an ASSERT, because the next line reads error(), which is only meaningful
    // after a failed decode.
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().kind(), kind);
  }
  // The wording is part of what callers see: graph store errors repeat it after an "encode error:
  // " prefix.
  EXPECT_EQ(CodecError(Kind::EndOfInput).message(), "Hit the end of buffer, expected more data");
  EXPECT_EQ(CodecError(Kind::BadBool).message(), "Found a bool that wasn't 0 or 1");
  EXPECT_EQ(CodecError(Kind::BadUtf8).message(), "Tried to parse invalid utf-8");
}

TEST(PropertyValueCodec, LenientForms) {
  // A non-minimal tag, trailing bytes, a repeated map key, a huge list count.
  const ByteVec null_form = hex("80 00");
  // 80 carries seven zero bits and a continuation flag, so 80 00 still reads as tag 0, null.
  ByteReader reader{null_form};
  EXPECT_EQ(PropertyValue::deserialize(reader).value(), PropertyValue());

  const ByteVec trailing = hex("02 02 FF");
  ByteReader trailing_reader{trailing};
  EXPECT_EQ(PropertyValue::deserialize(trailing_reader).value(), PropertyValue(std::int64_t{1}));
  EXPECT_EQ(trailing_reader.offset, 2u);

  // Key "a" appears first with 1 (02 02) and then with 2 (02 04); the later entry wins.
  const ByteVec repeated = hex("0C 02 01 61 02 02 01 61 02 04");
  ByteReader repeated_reader{repeated};
  EXPECT_EQ(PropertyValue::deserialize(repeated_reader).value(), map_of({{"a", PropertyValue(std::int64_t{2})}}));

  // Entries in descending key order come back re-encoded ascending.
  const ByteVec descending = hex("0C 02 01 62 02 02 01 61 01 01");
  ByteReader descending_reader{descending};
  EXPECT_EQ(to_hex(PropertyValue::deserialize(descending_reader).value().to_bytes().value()),
            "0C 02 01 61 01 01 01 62 02 02");

  // A count of 2^62 elements must not be trusted for reservation.
  const ByteVec huge = hex("0B 80 80 80 80 80 80 80 80 40");
  // Eight 80 bytes add nothing and 40 lands at bit 56, giving 2^62. No element follows, so the
  // decoder must run out of input instead of failing on an allocation.
  ByteReader huge_reader{huge};
  EXPECT_EQ(PropertyValue::deserialize(huge_reader).error().kind(), Kind::EndOfInput);
}

TEST(PropertyValueCodec, NestingDepthIsBounded) {
  // 256 nested lists round-trip; one more is refused both ways, without deep recursion.
  PropertyValue deep = PropertyValue(PropertyList{});
  // The empty list is already level one, so starting at 1 ends with exactly MAX_NESTING levels.
  for (std::size_t i = 1; i < MAX_NESTING; ++i) deep = PropertyValue(PropertyList{deep});
  auto bytes = deep.to_bytes();
  ASSERT_TRUE(bytes.has_value());
  ByteReader reader{*bytes};
  EXPECT_EQ(PropertyValue::deserialize(reader).value(), deep);

  PropertyValue deeper = PropertyValue(PropertyList{deep});
  EXPECT_EQ(deeper.to_bytes().error().kind(), Kind::TooDeep);

  // Crafted input: a million nested maps/lists would overflow the stack without the bound.
  ByteVec crafted;
  // Each pair 0B 01 opens a list of one element, and no innermost value ever comes. TooDeep rather
  // than EndOfInput therefore shows that decoding stopped at the bound and not at the end of the
  // data.
  for (int i = 0; i < 1'000'000; ++i) {
    crafted.push_back(std::byte{0x0B});
    crafted.push_back(std::byte{0x01});
  }
  ByteReader crafted_reader{crafted};
  EXPECT_EQ(PropertyValue::deserialize(crafted_reader).error().kind(), Kind::TooDeep);
}

TEST(PropertyValueCodec, InvalidTextIsRefusedOnEncode) {
  // Stored bytes that could not be decoded again would lose the whole record.
  EXPECT_EQ(PropertyValue(std::string("\xC3\x28")).to_bytes().error().kind(), Kind::BadUtf8);
  // Map keys and zone names are text too, so the UTF-8 check has to cover them as well as string
  // values.
  EXPECT_EQ(map_of({{std::string("\xFF"), PropertyValue()}}).to_bytes().error().kind(), Kind::BadUtf8);
  EXPECT_EQ(PropertyValue(DateTime{0, 0, ZoneNamed{"\xFF"}}).to_bytes().error().kind(), Kind::BadUtf8);
}

TEST(PropertyValueEquality, Rules) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN differs from itself, so a value holding one never equals its own decoded copy; the random
  // round trip compares encodings for this reason.
  EXPECT_NE(PropertyValue(nan), PropertyValue(nan));
  EXPECT_EQ(PropertyValue(0.0), PropertyValue(-0.0));
  // The stored type takes part in equality, so equal numbers of different types differ.
  EXPECT_NE(PropertyValue(std::int64_t{1}), PropertyValue(1.0));
  EXPECT_NE(PropertyValue(Date{1}), PropertyValue(std::int64_t{1}));
  EXPECT_NE(PropertyValue(DateTime{0, 0, ZoneOffset{0}}), PropertyValue(DateTime{0, 0, ZoneNamed{"UTC"}}));
  EXPECT_NE(PropertyValue(Duration{1, 2, 3, 4}), PropertyValue(Duration{1, 2, 3, 5}));
  EXPECT_EQ(list_of({PropertyValue(1.0), PropertyValue("x")}), list_of({PropertyValue(1.0), PropertyValue("x")}));
  EXPECT_NE(list_of({PropertyValue(1.0)}), list_of({PropertyValue(1.0), PropertyValue()}));
  EXPECT_NE(map_of({{"a", PropertyValue()}}), map_of({{"b", PropertyValue()}}));
}

// Random values of every variant, nested a few levels.
PropertyValue random_value(std::mt19937_64& rng, int depth) {
  auto pick = [&](std::uint64_t n) { return rng() % n; };
  auto text = [&] {
    static const char* const texts[] = {"", "a", "ab", "\xC3\xA9t\xC3\xA9", "zz", "\xF0\x9F\x98\x80"};
    return std::string(texts[pick(6)]);
  };
  // The arithmetic shift by 0 to 63 bits spreads magnitudes, so short and long varints both occur.
  const auto i64 = [&] { return static_cast<std::int64_t>(rng()) >> pick(64); };
  const auto i32 = [&] { return static_cast<std::int32_t>(rng()); };
  // Cases 0 to 10 hold no nested values, so from depth 3 on only those are drawn and recursion
  // ends. A new variant needs its own case and both bounds raised.
  switch (pick(depth > 2 ? 11 : 13)) {
    case 0: return PropertyValue();
    case 1: return PropertyValue(pick(2) == 1);
    case 2: return PropertyValue(i64());
    // Raw random bits also give NaNs, infinities and subnormals.
    case 3: return PropertyValue(std::bit_cast<double>(rng()));
    case 4: return PropertyValue(text());
    case 5: return PropertyValue(Date{i64()});
    case 6: return PropertyValue(Duration{i64(), i64(), i64(), i32()});
    case 7: return PropertyValue(LocalTime{i64()});
    case 8: return PropertyValue(Time{i64(), i32()});
    case 9: return PropertyValue(LocalDateTime{i64(), i32()});
    case 10:
      return pick(2) ? PropertyValue(DateTime{i64(), i32(), ZoneOffset{i32()}})
                     : PropertyValue(DateTime{i64(), i32(), ZoneNamed{text()}});
    case 11: {
      PropertyList list;
      for (std::uint64_t i = pick(4); i > 0; --i) list.push_back(random_value(rng, depth + 1));
      return PropertyValue(std::move(list));
    }
    default: {
      PropertyMap map;
      // Repeated keys overwrite, so the map may end up smaller than the count drawn. The two
      // arguments may be evaluated in either order, so one seed can give different values under
      // different compilers.
      for (std::uint64_t i = pick(4); i > 0; --i) map.insert_or_assign(text(), random_value(rng, depth + 1));
      return PropertyValue(std::move(map));
    }
  }
}

// Bitwise sameness (NaN payloads included), which == cannot express.
bool same_bytes(const PropertyValue& a, const PropertyValue& b) { return a.to_bytes() == b.to_bytes(); }

TEST(PropertyValueCodec, RandomRoundTrips) {
  // The fixed seed lets a failure be repeated with the same build.
  std::mt19937_64 rng(42);
  for (int i = 0; i < 5000; ++i) {
    const PropertyValue value = random_value(rng, 0);
    auto bytes = value.to_bytes();
    ASSERT_TRUE(bytes.has_value());
    ByteReader reader{*bytes};
    auto decoded = PropertyValue::deserialize(reader);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    ASSERT_TRUE(same_bytes(*decoded, value)) << test::to_hex(*bytes);
    ASSERT_EQ(reader.offset, bytes->size());
  }
}

}  // namespace
}  // namespace lumora_graph
