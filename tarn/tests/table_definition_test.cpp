#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "lumora_base/testing/expected.h"
#include "tarn/detail/base/base.h"
#include "tarn/detail/tree_store/table_tree_base.h"
#include "tarn/error.h"
#include "tarn/types.h"

namespace tarn {
namespace {

namespace layout = table_definition_layout;
using Tuple3 = std::tuple<std::uint64_t, std::uint32_t, std::uint64_t>;

ByteVec bytes_of(std::initializer_list<int> values) {
  ByteVec out;
  for (int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

BtreeHeader sample_root() {
  BtreeHeader root;
  root.root = PageNumber(3, 17, 2);
  root.checksum = make_u128(0x0102030405060708, 0x1112131415161718);
  root.length = 42;
  return root;
}

std::string check_untyped_message(const InternalTableDefinition& definition, TableKind kind) {
  auto result = definition.check_match_untyped(kind, "t");
  return result ? std::string("ok") : result.error().message();
}

template <Key K, Value V>
std::string check_message(const InternalTableDefinition& definition, TableKind kind) {
  auto result = definition.check_match<K, V>(kind, "t");
  return result ? std::string("ok") : result.error().message();
}

TEST(TableDefinition, U64ToBytesNormalTableWithoutRootIsTheDocumentedSeventyFourBytes) {
  const auto definition = InternalTableDefinition::make<std::uint64_t, ByteSpan>(TableKind::Normal, std::nullopt, 0);

  ByteVec expected(64, std::byte{0});
  expected[0] = std::byte{3};
  expected[42] = std::byte{1};  // key width present
  expected[43] = std::byte{8};  // key width 8
  expected[52] = std::byte{1};  // key alignment
  expected[56] = std::byte{1};  // value alignment
  expected[60] = std::byte{4};  // L
  for (std::byte b : bytes_of({1, 'u', '6', '4', 1, '&', '[', 'u', '8', ']'})) expected.push_back(b);

  EXPECT_EQ(definition.as_bytes(), expected);
  EXPECT_EQ(definition.as_bytes().size(), 74u);
}

TEST(TableDefinition, MultimapRecordWithRootRoundTripsFieldByField) {
  const auto definition = InternalTableDefinition::make<Tuple3, std::string_view>(TableKind::Multimap, sample_root(), 9);
  const ByteVec bytes = definition.as_bytes();

  EXPECT_EQ(bytes[0], std::byte{4});
  EXPECT_EQ(load_le<std::uint64_t>(bytes, 1), 9u);
  EXPECT_EQ(bytes[9], std::byte{1});
  const auto root_bytes = sample_root().to_le_bytes();
  EXPECT_TRUE(std::equal(root_bytes.begin(), root_bytes.end(), bytes.begin() + 10));
  EXPECT_EQ(bytes[47], std::byte{0});                      // &str has no fixed width
  EXPECT_EQ(load_le<std::uint32_t>(bytes, 43), 20u);      // tuple width
  EXPECT_EQ(bytes[64], std::byte{4});                      // tuple's Internal3 byte

  auto decoded = InternalTableDefinition::from_bytes(bytes);
  ASSERT_OK(decoded);
  EXPECT_EQ(decoded->kind(), TableKind::Multimap);
  EXPECT_EQ(decoded->root(), sample_root());
  EXPECT_EQ(decoded->length(), 9u);
  EXPECT_EQ(decoded->fixed_key_size(), std::optional<std::size_t>(20));
  EXPECT_EQ(decoded->fixed_value_size(), std::nullopt);
  EXPECT_EQ(decoded->private_key_type().name(), "(u64,u32,u64)");
  EXPECT_EQ(decoded->private_key_type().classification(), TypeClassification::Internal3);
  EXPECT_EQ(decoded->private_key_type().legacy_classification(), std::nullopt);
  EXPECT_EQ(decoded->private_value_type(), TypeName::internal("&str"));
  EXPECT_TRUE((decoded->check_match<Tuple3, std::string_view>(TableKind::Multimap, "t")));
  EXPECT_EQ(decoded->as_bytes(), bytes);
}

TEST(TableDefinition, AbsentRootIsWrittenAsZerosAndAnyNonZeroPresentByteReadsAsPresent) {
  const auto definition = InternalTableDefinition::make<std::uint32_t, std::uint64_t>(TableKind::Normal, std::nullopt, 0);
  ByteVec bytes = definition.as_bytes();
  EXPECT_EQ(bytes[9], std::byte{0});
  for (std::size_t i = 10; i < 42; ++i) EXPECT_EQ(bytes[i], std::byte{0}) << i;

  // Garbage behind an absent-root flag is never read.
  for (std::size_t i = 10; i < 42; ++i) bytes[i] = std::byte{0xAB};
  auto decoded = InternalTableDefinition::from_bytes(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->root(), std::nullopt);

  bytes[9] = std::byte{7};
  decoded = InternalTableDefinition::from_bytes(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(decoded->root().has_value());

  // Width-present bytes likewise.
  bytes[47] = std::byte{2};
  store_le<std::uint32_t>(bytes, 48, 5);
  decoded = InternalTableDefinition::from_bytes(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->fixed_value_size(), std::optional<std::size_t>(5));
}

TEST(TableDefinition, SetHeaderReplacesRootAndLengthOnly) {
  auto definition = InternalTableDefinition::make<std::uint64_t, std::uint64_t>(TableKind::Normal, std::nullopt, 0);
  definition.set_header(sample_root(), 42);
  auto decoded = InternalTableDefinition::from_bytes(definition.as_bytes());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, definition);
}

struct StoredRecord {
  const char* label;
  TableKind kind;
  std::size_t key_alignment;
  std::size_t value_alignment;
  std::optional<std::size_t> key_width;
  std::optional<std::size_t> value_width;
  TypeName key_type;
  TypeName value_type;
};

// Each case is a stored record opened as a Normal table of u64 -> &str.
TEST(TableDefinition, CheckMatchReportsTheFirstFailingCheckWithItsText) {
  const TypeName u64 = TypeName::internal("u64");
  const TypeName str = TypeName::internal("&str");
  const std::vector<std::pair<StoredRecord, std::string>> cases = {
      {{"matching", TableKind::Normal, 1, 1, 8, std::nullopt, u64, str}, "ok"},
      {{"stored multimap", TableKind::Multimap, 1, 1, 8, std::nullopt, u64, str}, "t is a multimap table"},
      {{"kind before alignment", TableKind::Multimap, 2, 1, 8, std::nullopt, TypeName::internal("u32"), str},
       "t is a multimap table"},
      {{"key alignment before names", TableKind::Normal, 2, 1, 4, std::nullopt, TypeName::internal("u32"), str},
       "Current definition of u32 does not match stored definition (width=Some(4), alignment=2)"},
      {{"value alignment", TableKind::Normal, 1, 3, 8, std::nullopt, u64, str},
       "Current definition of &str does not match stored definition (width=None, alignment=3)"},
      {{"stored key type is named", TableKind::Normal, 1, 1, 4, std::nullopt, TypeName::internal("u32"), str},
       "t is of type Table<u32, &str>"},
      {{"stored value type is named", TableKind::Normal, 1, 1, 8, std::nullopt, u64, TypeName::internal("&[u8]")},
       "t is of type Table<u64, &[u8]>"},
      {{"same text, other classification", TableKind::Normal, 1, 1, 8, std::nullopt,
        TypeName("u64", TypeClassification::UserDefined), str},
       "t is of type Table<u64, &str>"},
      {{"key width absent", TableKind::Normal, 1, 1, std::nullopt, std::nullopt, u64, str},
       "Current definition of u64 does not match stored definition (width=None, alignment=1)"},
      {{"key width differs", TableKind::Normal, 1, 1, 4, std::nullopt, u64, str},
       "Current definition of u64 does not match stored definition (width=Some(4), alignment=1)"},
      {{"value width present", TableKind::Normal, 1, 1, 8, 16, u64, str},
       "Current definition of &str does not match stored definition (width=Some(16), alignment=1)"},
  };
  for (const auto& [record, expected] : cases) {
    const InternalTableDefinition definition(record.kind, std::nullopt, 0, record.key_width, record.value_width,
                                             record.key_alignment, record.value_alignment, record.key_type,
                                             record.value_type);
    // Through the stored form, as the directory sees it.
    auto decoded = InternalTableDefinition::from_bytes(definition.as_bytes());
    ASSERT_TRUE(decoded) << record.label;
    EXPECT_EQ((check_message<std::uint64_t, std::string_view>(*decoded, TableKind::Normal)), expected)
        << record.label;
  }
}

TEST(TableDefinition, OpeningWithTheOtherKindNamesTheStoredKind) {
  const auto normal = InternalTableDefinition::make<std::uint64_t, std::uint64_t>(TableKind::Normal, std::nullopt, 0);
  const auto multimap =
      InternalTableDefinition::make<std::uint64_t, std::uint64_t>(TableKind::Multimap, std::nullopt, 0);
  EXPECT_EQ(check_untyped_message(normal, TableKind::Multimap), "t is not a multimap table");
  EXPECT_EQ(check_untyped_message(multimap, TableKind::Normal), "t is a multimap table");
  EXPECT_EQ(check_untyped_message(normal, TableKind::Normal), "ok");
  // The untyped check ignores the types entirely.
  EXPECT_EQ((check_message<ByteSpan, ByteSpan>(normal, TableKind::Multimap)), "t is not a multimap table");
}

TEST(TableDefinition, StoredLegacyClassificationOfTheTupleStillMatches) {
  // Tables written before the tuple's name moved to Internal3 carry byte 1.
  const InternalTableDefinition legacy(TableKind::Normal, std::nullopt, 0, 20, 8, 1, 1,
                                       TypeName::internal("(u64,u32,u64)"), TypeName::internal("u64"));
  EXPECT_EQ((check_message<Tuple3, std::uint64_t>(legacy, TableKind::Normal)), "ok");

  const InternalTableDefinition internal2(TableKind::Normal, std::nullopt, 0, 20, 8, 1, 1,
                                          TypeName("(u64,u32,u64)", TypeClassification::Internal2),
                                          TypeName::internal("u64"));
  EXPECT_EQ((check_message<Tuple3, std::uint64_t>(internal2, TableKind::Normal)),
            "t is of type Table<(u64,u32,u64), u64>");
}

TEST(TableDefinition, DamagedRecordsAreCorruptedNeverReadPastTheEnd) {
  const ByteVec good = InternalTableDefinition::make<std::uint64_t, ByteSpan>(TableKind::Normal, sample_root(), 1)
                           .as_bytes();
  auto with = [&](auto edit) {
    ByteVec bytes = good;
    edit(bytes);
    return bytes;
  };
  struct Case {
    const char* label;
    ByteVec bytes;
  };
  const std::vector<Case> cases = {
      {"empty", {}},
      {"shorter than the fixed part", ByteVec(good.begin(), good.begin() + 63)},
      {"fixed part only", ByteVec(good.begin(), good.begin() + 64)},
      {"legacy normal type", with([](ByteVec& b) { b[0] = std::byte{1}; })},
      {"legacy multimap type", with([](ByteVec& b) { b[0] = std::byte{2}; })},
      {"unknown type 0", with([](ByteVec& b) { b[0] = std::byte{0}; })},
      {"unknown type 5", with([](ByteVec& b) { b[0] = std::byte{5}; })},
      {"key name length past the end", with([](ByteVec& b) { store_le<std::uint32_t>(b, 60, 11); })},
      {"huge key name length", with([](ByteVec& b) { store_le<std::uint32_t>(b, 60, 0xFFFFFFFF); })},
      {"empty key name", with([](ByteVec& b) { store_le<std::uint32_t>(b, 60, 0); })},
      {"empty value name", with([](ByteVec& b) { store_le<std::uint32_t>(b, 60, 10); })},
      {"key classification 0", with([](ByteVec& b) { b[64] = std::byte{0}; })},
      {"value classification 5", with([](ByteVec& b) { b[68] = std::byte{5}; })},
      {"key name not UTF-8", with([](ByteVec& b) { b[65] = std::byte{0xFF}; })},
      {"value name not UTF-8", with([](ByteVec& b) { b.back() = std::byte{0xC3}; })},
  };
  ASSERT_TRUE(InternalTableDefinition::from_bytes(good));
  for (const auto& [label, bytes] : cases) {
    auto decoded = InternalTableDefinition::from_bytes(bytes);
    ASSERT_FALSE(decoded) << label;
    EXPECT_TRUE(decoded.error().is<StorageError::Corrupted>()) << label;
    EXPECT_TRUE(decoded.error().message().starts_with("DB corrupted: table definition")) << label;
  }
}

TEST(TableDefinition, ValueTraitDecodingADamagedRecordIsAnInternalError) {
  EXPECT_EQ(ValueTraits<InternalTableDefinition>::fixed_width(), std::nullopt);
  const auto definition = InternalTableDefinition::make<std::uint32_t, Unit>(TableKind::Normal, std::nullopt, 0);
  EXPECT_EQ(ValueTraits<InternalTableDefinition>::from_bytes(definition.as_bytes()), definition);
  const ByteVec short_record(10, std::byte{3});
  EXPECT_THROW(ValueTraits<InternalTableDefinition>::from_bytes(short_record), InternalError);
}

}  // namespace
}  // namespace tarn
