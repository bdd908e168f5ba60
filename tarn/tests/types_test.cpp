/*
 * Tests how key and value types turn into stored bytes, compare in that form and name themselves.
 * Compile-time checks first pin which types satisfy Key and Value. The runtime tests then go
 * through ValueTraits and compare_fn on encoded bytes rather than on C++ values, as a stored key
 * would be compared. A user-defined key type with its own traits runs alongside the built-in ones,
 * mainly inside tuples. The last tests cover the persisted form of TypeName and its round trip.
 */
#include "tarn/types.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <vector>

#include "tarn/detail/page_store/savepoint.h"
#include "tarn/ids.h"

namespace tarn {
namespace {
// A caller's own fixed-width key type.
struct Celsius {
  std::uint16_t value;
  friend bool operator==(Celsius, Celsius) = default;
};
}  // namespace

// The specialization has to sit directly in tarn, where ValueTraits is declared, so the unnamed
// namespace is closed before it and reopened after it.
template <>
struct ValueTraits<Celsius> {
  using SelfType = Celsius;
  // Must equal the size of the array as_bytes returns.
  static constexpr std::optional<std::size_t> fixed_width() { return 2; }
  static Celsius from_bytes(ByteSpan b) { return Celsius{load_le<std::uint16_t>(b)}; }
  static std::array<std::byte, 2> as_bytes(Celsius c) {
    std::array<std::byte, 2> out{};
    store_le<std::uint16_t>(out, 0, c.value);
    return out;
  }
  // Decodes before comparing. 1 is stored as 01 00 and 256 as 00 01, so a plain byte comparison
  // would put 256 first.
  static std::strong_ordering compare(ByteSpan a, ByteSpan b) { return load_le<std::uint16_t>(a) <=> load_le<std::uint16_t>(b); }
  static TypeName type_name() { return TypeName("Celsius", TypeClassification::UserDefined); }
};

namespace {

using Triple = std::tuple<std::uint64_t, std::uint32_t, std::uint64_t>;

static_assert(Key<std::uint32_t> && Key<std::uint64_t> && Key<std::string_view> && Key<ByteSpan> && Key<Unit> &&
              Key<Triple> && Key<SavepointId>);
// A serialized savepoint may be stored as a value but is rejected as a key at compile time.
static_assert(Value<SerializedSavepoint> && !Key<SerializedSavepoint>);

ByteVec bytes(std::initializer_list<int> values) {
  ByteVec out;
  for (int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

template <Key K>
ByteVec encode(const typename ValueTraits<K>::SelfType& item) {
  const auto form = ValueTraits<K>::as_bytes(item);
  // as_bytes may return a different type for each K, so the result is viewed as a span. The span
  // refers to form, which must stay a named local until the copy below is made.
  const ByteSpan span = form;
  return ByteVec(span.begin(), span.end());
}

// Every pair (a, b) must compare less, and the reverse greater.
template <Key K>
void expect_ascending(const std::vector<typename ValueTraits<K>::SelfType>& items) {
  // Only neighbours are compared. Writing i + 1 < size() keeps an empty list from wrapping around,
  // as size() - 1 would.
  for (std::size_t i = 0; i + 1 < items.size(); ++i) {
    const ByteVec a = encode<K>(items[i]);
    const ByteVec b = encode<K>(items[i + 1]);
    EXPECT_EQ(compare_fn<K>(a, b), std::strong_ordering::less) << ValueTraits<K>::type_name().name() << " #" << i;
    EXPECT_EQ(compare_fn<K>(b, a), std::strong_ordering::greater) << ValueTraits<K>::type_name().name() << " #" << i;
    EXPECT_EQ(compare_fn<K>(a, a), std::strong_ordering::equal);
  }
}

TEST(KeyTypes, OrderIsNumericForIntegersAndBytewiseForText) {
  // 1 < 256 although the first stored byte of 1 (0x01) is the larger one.
  expect_ascending<std::uint64_t>({0, 1, 255, 256, UINT64_MAX});
  expect_ascending<std::uint32_t>({0, 1, 256, UINT32_MAX});
  // The last item starts with byte 0xC3, which sorts after "b" (0x62) only if bytes compare as
  // unsigned. "ab" before "abc" shows that a prefix sorts first.
  expect_ascending<std::string_view>({"", "ab", "abc", "b", "\xC3\xA9"});
  // These vectors own the bytes that the ByteSpan items below point to, so they need names that
  // outlive the call.
  const ByteVec b1 = bytes({1}), b100 = bytes({1, 0}), b2 = bytes({2}), bff = bytes({0xFF});
  expect_ascending<ByteSpan>({ByteSpan(b1), ByteSpan(b100), ByteSpan(b2), ByteSpan(bff)});
  expect_ascending<Triple>({{1, 0, 0}, {1, 5, 0}, {1, 6, 0}, {2, 0, 0}, {256, 0, 0},
                            {UINT64_MAX, UINT32_MAX, UINT64_MAX - 1}, {UINT64_MAX, UINT32_MAX, UINT64_MAX}});
  // The second element decides (1 < 2) even though the third would order the pair the other way (9
  // > 0).
  expect_ascending<Triple>({{5, 1, 9}, {5, 2, 0}});
  // Unit has a single value, so its comparison ignores the bytes it is given.
  EXPECT_EQ(compare_fn<Unit>(bytes({1}), bytes({2})), std::strong_ordering::equal);
}

TEST(KeyTypes, ByteFormsAndFixedWidths) {
  // The elements sit at offsets 0, 8 and 12 with no alignment padding, 8 + 4 + 8 = 20 bytes in
  // all.
  EXPECT_EQ(encode<Triple>({1, 2, 3}),
            bytes({1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ValueTraits<Triple>::from_bytes(encode<Triple>({1, 2, 3})), Triple(1, 2, 3));
  // Elements of other widths (an empty one included) land back to back.
  using Mixed = std::tuple<Celsius, Unit, std::uint32_t>;
  EXPECT_EQ(encode<Mixed>({Celsius{0x0102}, Unit{}, 0x03040506}), bytes({2, 1, 6, 5, 4, 3}));
  EXPECT_EQ(std::get<2>(ValueTraits<Mixed>::from_bytes(bytes({2, 1, 6, 5, 4, 3}))), 0x03040506u);
  EXPECT_EQ(encode<std::uint32_t>(0x01020304), bytes({4, 3, 2, 1}));
  // Least significant byte first: 1 + 1 * 256 = 257.
  EXPECT_EQ(ValueTraits<std::uint64_t>::from_bytes(bytes({1, 1, 0, 0, 0, 0, 0, 0})), 257u);
  EXPECT_TRUE(encode<Unit>(Unit{}).empty());
  EXPECT_EQ(ValueTraits<std::string_view>::from_bytes(as_byte_span("h\xC3\xA9")), "h\xC3\xA9");

  EXPECT_EQ(ValueTraits<std::uint32_t>::fixed_width(), 4u);
  EXPECT_EQ(ValueTraits<std::uint64_t>::fixed_width(), 8u);
  // Zero is a known width, that of an empty form. It differs from nullopt below, which marks a
  // type whose length varies.
  EXPECT_EQ(ValueTraits<Unit>::fixed_width(), 0u);
  EXPECT_EQ(ValueTraits<Triple>::fixed_width(), 20u);
  EXPECT_EQ(ValueTraits<SavepointId>::fixed_width(), 8u);
  EXPECT_EQ(ValueTraits<std::string_view>::fixed_width(), std::nullopt);
  EXPECT_EQ(ValueTraits<ByteSpan>::fixed_width(), std::nullopt);
  EXPECT_EQ(ValueTraits<SerializedSavepoint>::fixed_width(), std::nullopt);
}

TEST(KeyTypes, TupleComparisonStopsAtTheFirstDifference) {
  // Only the first element is present on one side: it decides, the rest is never read.
  const ByteVec short_form = bytes({1, 0, 0, 0, 0, 0, 0, 0});
  const ByteVec full = encode<Triple>({2, 0, 0});
  EXPECT_EQ(compare_fn<Triple>(short_form, full), std::strong_ordering::less);
  // Once the first elements tie, the missing second element is a broken invariant.
  const ByteVec tie = encode<Triple>({1, 0, 0});
  // The short form ends at byte 8, where the second element should begin, so the tie leads to a
  // read that cannot be met.
  EXPECT_THROW(compare_fn<Triple>(short_form, tie), InternalError);
  // Bytes past the twentieth are ignored by from_bytes.
  ByteVec longer = encode<Triple>({7, 8, 9});
  longer.push_back(std::byte{0xEE});
  EXPECT_EQ(ValueTraits<Triple>::from_bytes(longer), Triple(7, 8, 9));
}

TEST(KeyTypes, MalformedByteFormsAreBrokenInvariants) {
  const ByteVec seven = bytes({1, 2, 3, 4, 5, 6, 7});
  const ByteVec eight = bytes({1, 2, 3, 4, 5, 6, 7, 8});
  const ByteVec invalid_utf8 = bytes({0x61, 0xFF});
  const ByteVec valid_utf8 = bytes({0x62});
  // Each lambda holds one malformed input, so a failure can be reported by name. A u32 needs
  // exactly 4 bytes and rejects 7, whereas a tuple tolerates extra bytes but not 19 of its 20. C0
  // 80 is an overlong encoding, which UTF-8 forbids.
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"u64 compare of 7 bytes", [&] { compare_fn<std::uint64_t>(seven, eight); }},
      {"u32 from 7 bytes", [&] { ValueTraits<std::uint32_t>::from_bytes(seven); }},
      {"&str from invalid UTF-8", [&] { ValueTraits<std::string_view>::from_bytes(invalid_utf8); }},
      {"&str encode of invalid UTF-8", [&] { ValueTraits<std::string_view>::as_bytes("\xC0\x80"); }},
      {"tuple from 19 bytes", [&] { ValueTraits<Triple>::from_bytes(ByteVec(19)); }},
      {"SavepointId compare of 7 bytes", [&] { compare_fn<SavepointId>(seven, eight); }},
  };
  for (const auto& [name, call] : cases) EXPECT_THROW(call(), InternalError) << name;
  // Text orders as its bytes, valid or not: a damaged stored key cannot make a search throw.
  EXPECT_EQ(compare_fn<std::string_view>(invalid_utf8, valid_utf8), std::strong_ordering::less);
  EXPECT_EQ(compare_fn<std::string_view>(valid_utf8, invalid_utf8), std::strong_ordering::greater);
}

TEST(TypeNames, PersistedNamesAndStoredForms) {
  struct Case {
    TypeName name;
    ByteVec stored;
  };
  // The stored form is one classification byte followed by the name's text, with no length or
  // terminator.
  auto stored = [](int classification, std::string_view text) {
    ByteVec out{static_cast<std::byte>(classification)};
    for (char c : text) out.push_back(static_cast<std::byte>(c));
    return out;
  };
  // The first row spells out its bytes by hand (0x75 0x33 0x32 is "u32"), so the layout is also
  // checked without the helper above.
  const Case cases[] = {
      {ValueTraits<std::uint32_t>::type_name(), bytes({0x01, 0x75, 0x33, 0x32})},
      {ValueTraits<std::uint64_t>::type_name(), stored(1, "u64")},
      {ValueTraits<std::string_view>::type_name(), stored(1, "&str")},
      {ValueTraits<ByteSpan>::type_name(), stored(1, "&[u8]")},
      {ValueTraits<Unit>::type_name(), stored(1, "()")},
      {ValueTraits<Triple>::type_name(), stored(4, "(u64,u32,u64)")},
      {ValueTraits<SavepointId>::type_name(), stored(1, "tarn::SavepointId")},
      {ValueTraits<SerializedSavepoint>::type_name(), stored(1, "tarn::SerializedSavepoint")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.name.to_bytes(), c.stored) << c.name.name();
    const TypeName decoded = TypeName::from_bytes(c.stored);
    EXPECT_EQ(decoded.name(), c.name.name());
    EXPECT_EQ(decoded.classification(), c.name.classification());
    // The legacy classification is not part of the stored bytes. A freshly built Triple name has
    // one, as checked after the loop, but the decoded copy does not.
    EXPECT_EQ(decoded.legacy_classification(), std::nullopt);
  }
  EXPECT_EQ(ValueTraits<Triple>::type_name().legacy_classification(), TypeClassification::Internal);
  EXPECT_EQ(ValueTraits<std::uint64_t>::type_name().legacy_classification(), std::nullopt);
}

TEST(TypeNames, TupleOfAUserDefinedElementIsUserDefined) {
  using Mixed = std::tuple<std::uint64_t, Celsius>;
  const TypeName name = ValueTraits<Mixed>::type_name();
  EXPECT_EQ(name.name(), "(u64,Celsius)");
  // One user-defined element is enough to mark the whole tuple, whereas the all-built-in Triple is
  // stored with classification 4.
  EXPECT_EQ(name.classification(), TypeClassification::UserDefined);
  EXPECT_EQ(encode<Mixed>({1, Celsius{2}}), bytes({1, 0, 0, 0, 0, 0, 0, 0, 2, 0}));
}

TEST(TypeNames, DecodingRejectsUnknownClassificationAndBadText) {
  // The name byte 0x61 is valid text, so only the classification byte can cause the rejection.
  for (int first : {0, 5, 0xFF}) {
    try {
      TypeName::from_bytes(bytes({first, 0x61}));
      // Reached only if decoding returns normally. The try block is used instead of EXPECT_THROW
      // because the message is checked too.
      ADD_FAILURE() << "classification byte " << first << " accepted";
    } catch (const InternalError& e) {
      EXPECT_EQ(e.message(), "internal error: entered unreachable code");
    }
  }
  // Empty input lacks even the classification byte. The next case has a valid one, but 0xFF can
  // never occur in UTF-8.
  EXPECT_THROW(TypeName::from_bytes({}), InternalError);
  EXPECT_THROW(TypeName::from_bytes(bytes({1, 0xFF})), InternalError);
}

}  // namespace
}  // namespace tarn
