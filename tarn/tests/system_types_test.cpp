#include "database/system_types.h"

#include <gtest/gtest.h>

#include <vector>

#include "tarn/detail/base/base.h"

namespace tarn {
namespace {

template <class K>
std::strong_ordering compare(const typename ValueTraits<K>::SelfType& a, const typename ValueTraits<K>::SelfType& b) {
  const auto sa = ValueTraits<K>::as_bytes(a);
  const auto sb = ValueTraits<K>::as_bytes(b);
  return ValueTraits<K>::compare(ByteSpan(sa), ByteSpan(sb));
}

ByteVec raw(std::initializer_list<int> bytes) {
  ByteVec out;
  for (int b : bytes) out.push_back(static_cast<std::byte>(b));
  return out;
}

TEST(TransactionIdWithPaginationTest, OrdersByTransactionThenPaginationAsUnsigned) {
  using K = TransactionIdWithPagination;
  const std::vector<K> ascending = {
      {TransactionId(0), 0},   {TransactionId(0), 1},          {TransactionId(0), UINT64_MAX},
      {TransactionId(1), 0},   {TransactionId(256), 0},        {TransactionId(UINT64_MAX), 0},
  };
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      EXPECT_EQ(compare<K>(ascending[i], ascending[j]), i <=> j) << i << " vs " << j;
    }
    const auto bytes = ValueTraits<K>::as_bytes(ascending[i]);
    EXPECT_EQ(ValueTraits<K>::from_bytes(ByteSpan(bytes)), ascending[i]);
  }
  EXPECT_EQ(ValueTraits<K>::type_name().name(), "tarn::TransactionIdWithPagination");
}

TEST(TransactionIdWithPaginationTest, KeyOfOtherLengthIsInternalError) {
  const ByteVec short_key(15, std::byte{0});
  const ByteVec good(16, std::byte{0});
  EXPECT_THROW(ValueTraits<TransactionIdWithPagination>::compare(short_key, good), InternalError);
}

TEST(AllocatorStateKeyTest, OrderGroupsRegionsThenTrackerThenTransactionId) {
  const ByteVec tag0 = raw({0, 9, 9, 9, 9});
  const ByteVec tag2 = raw({2});
  const ByteVec region0 = raw({3, 0, 0, 0, 0});
  const ByteVec region1 = raw({3, 1, 0, 0, 0});
  const ByteVec region256 = raw({3, 0, 1, 0, 0});
  const ByteVec tracker = raw({4, 7, 7, 7, 7});
  const ByteVec txn = raw({5, 0, 0, 0, 0});
  const std::vector<ByteVec> ascending = {tag0, region0, region1, region256, tracker, txn};
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      EXPECT_EQ(ValueTraits<AllocatorStateKey>::compare(ascending[i], ascending[j]), i <=> j) << i << " vs " << j;
    }
  }
  EXPECT_EQ(ValueTraits<AllocatorStateKey>::compare(tag0, tag2), std::strong_ordering::equal);

  for (const ByteVec& bad : {ByteVec{}, raw({3, 0, 0}), raw({6, 0, 0, 0, 0})}) {
    EXPECT_THROW(ValueTraits<AllocatorStateKey>::compare(bad, region0), InternalError);
  }
  const auto stored = ValueTraits<AllocatorStateKey>::as_bytes(AllocatorStateKey::for_region(0x01020304));
  EXPECT_EQ(ByteVec(stored.begin(), stored.end()), raw({3, 4, 3, 2, 1}));
  EXPECT_EQ(ValueTraits<AllocatorStateKey>::from_bytes(stored), AllocatorStateKey::for_region(0x01020304));
}

TEST(PageListTest, WriterFillsReservedListAndViewReadsItBack) {
  ByteVec reserved(page_list_length(DATA_PAGE_LIST_CAPACITY), std::byte{0});
  PageListWriter writer{MutByteSpan(reserved)};
  EXPECT_EQ(writer.capacity(), 400u);
  std::vector<PageNumber> pages;
  for (std::uint32_t i = 0; i < 400; ++i) {
    pages.emplace_back(i % 3, i, static_cast<std::uint8_t>(i % 4));
    writer.push(pages.back());
  }
  EXPECT_THROW(writer.push(PageNumber(0, 0, 0)), InternalError);
  const PageListView view(reserved);
  ASSERT_EQ(view.len().value(), 400u);
  EXPECT_EQ(view.pages().value(), pages);
  EXPECT_EQ(encode_page_list(pages).size(), 2u + 8 * 400);
}

TEST(PageListTest, ReservedListIsShapedEmptyAndNeedsEightBytes) {
  ByteVec reserved(10, std::byte{0xEE});
  ValueTraits<PageList>::initialize(MutByteSpan(reserved));
  EXPECT_EQ(PageListView(reserved).len().value(), 0u);
  EXPECT_EQ(reserved[7], std::byte{0});
  EXPECT_EQ(reserved[8], std::byte{0xEE});
  ByteVec short_list(7);
  EXPECT_THROW(ValueTraits<PageList>::initialize(MutByteSpan(short_list)), InternalError);
}

TEST(PageListTest, CountBeyondTheStoredBytesIsCorruptedNotAnOverread) {
  struct Case {
    const char* name;
    ByteVec bytes;
    bool ok;
  };
  const ByteVec one_page = encode_page_list({PageNumber(1, 2, 0)});
  ByteVec lying = one_page;
  lying[0] = std::byte{2};  // claims two pages, holds one
  ByteVec padded = one_page;
  padded.resize(100, std::byte{0});
  const std::vector<Case> cases = {
      {"empty", {}, false},
      {"count only half", raw({1}), false},
      {"count beyond length", lying, false},
      {"zero count", raw({0, 0}), true},
      {"exact", one_page, true},
      {"trailing bytes ignored", padded, true},
  };
  for (const Case& c : cases) {
    const PageListView view(c.bytes);
    const auto pages = view.pages();
    EXPECT_EQ(pages.has_value(), c.ok) << c.name;
    if (!pages) {
      EXPECT_TRUE(pages.error().is<StorageError::Corrupted>()) << c.name;
    }
  }
  EXPECT_EQ(PageListView(padded).pages().value(), std::vector<PageNumber>{PageNumber(1, 2, 0)});
}

}  // namespace
}  // namespace tarn
