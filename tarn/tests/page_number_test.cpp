/*
 * Pins down the packed 64-bit form of a page number, its text form and the byte range it
 * addresses, and the stored form of the B-tree header that embeds it. Fixed byte strings settle
 * the layout, and random round trips then show that decoding inverts encoding. Decoding is lenient
 * where address calculation is strict: an order above 20 decodes, but asking for its address
 * throws.
 */
#include "tarn/detail/page_store/base.h"

#include <gtest/gtest.h>

#include <random>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/btree_header.h"

namespace tarn {
namespace {

std::vector<int> as_ints(std::span<const std::byte> bytes) {
  std::vector<int> out;
  for (std::byte b : bytes) out.push_back(std::to_integer<int>(b));
  return out;
}

TEST(PageNumber, PacksRegionIndexAndOrderIntoTheirBits) {
  // The index starts at bit 0, the region at bit 20 and the order at bit 59: 3 gives the first
  // byte 0x03, 5 << 20 puts 0x50 in the third, and 2 << 59 sets bit 60, the 0x10 of the last.
  const PageNumber page(5, 3, 2);
  EXPECT_EQ(as_ints(page.to_le_bytes()), (std::vector<int>{0x03, 0x00, 0x50, 0x00, 0x00, 0x00, 0x00, 0x10}));
  EXPECT_EQ(PageNumber::from_le_bytes(page.to_le_bytes()), page);
  EXPECT_EQ(PageNumber(1, 5, 0).packed(), (std::uint64_t{1} << 20) + 5);
}

TEST(PageNumber, DecodingMasksTheIndexByOrder) {
  struct Case {
    std::uint64_t packed;
    PageNumber expected;
  };
  const Case cases[] = {
      // An order-2 page keeps 18 index bits.
      {PageNumber(0, 0xFFFFF, 2).packed(), PageNumber(0, 0x3FFFF, 2)},
      // An order-20 page is a whole region: its index is always 0.
      {PageNumber(7, 0xFFFFF, 20).packed(), PageNumber(7, 0, 20)},
      // Orders above 20 can come from a damaged file; they decode, index 0.
      {(std::uint64_t{31} << 59) | 0xFFFFF, PageNumber(0, 0, 31)},
      // Bits 40-58 are ignored on read.
      {(std::uint64_t{1} << 45) | 9, PageNumber(0, 9, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(PageNumber::from_le_bytes(c.packed), c.expected) << c.packed;
}

TEST(PageNumber, RoundTripsEveryIndexThatFitsItsOrder) {
  std::mt19937_64 rng(42);
  for (std::uint8_t order = 0; order <= MAX_MAX_PAGE_ORDER; ++order) {
    for (int i = 0; i < 200; ++i) {
      const auto region = static_cast<std::uint32_t>(rng() & 0xFFFFF);
      // The index has to fit in 20 - order bits, or decoding would mask part of it away and the
      // comparison would fail: order 3 leaves 17 bits.
      const auto index = static_cast<std::uint32_t>(rng() & (0xFFFFFu >> order));
      const PageNumber page(region, index, order);
      ASSERT_EQ(PageNumber::from_le_bytes(page.packed()), page);
      const BtreeHeader header{page, make_u128(rng(), rng()), rng()};
      ASSERT_EQ(BtreeHeader::from_le_bytes(header.to_le_bytes()), header);
    }
  }
}

TEST(PageNumber, TextFormIsRegionDotIndexSlashOrder) {
  EXPECT_EQ(fmt::format("{}", PageNumber(0, 5, 0)), "r0.5/0");
  EXPECT_EQ(fmt::format("{}", PageNumber(12, 34, 20)), "r12.34/20");
}

TEST(PageNumber, AddressRangeSkipsSuperHeaderPageAndRegionHeaders) {
  // 4096-byte pages, regions of 2 header pages and 8 data pages.
  const std::uint64_t page_size = 4096;
  const std::uint64_t region_size = 10 * page_size;
  const std::uint64_t header_size = 2 * page_size;
  EXPECT_EQ(PageNumber(0, 0, 0).address_range(page_size, region_size, header_size),
            (ByteRange{3 * page_size, 4 * page_size}));
  // Region 1, index 1 of order 1: the third and fourth data pages of region 1.
  const std::uint64_t start = page_size + region_size + header_size + 2 * page_size;
  // The start is 1 + 10 + 2 + 2 = 15 pages, byte 61440; an order-1 page is two pages long, so the
  // range ends at 69632.
  EXPECT_EQ(PageNumber(1, 1, 1).address_range(page_size, region_size, header_size),
            (ByteRange{start, start + 2 * page_size}));
}

TEST(PageNumber, AddressOfAnOversizedOrderOrOverflowIsAnInternalError) {
  EXPECT_THROW(PageNumber(0, 0, 21).address_range(4096, 4096, 0), InternalError);
  // Region 2^20 - 1 times 2^50 bytes is nearly 2^70, beyond 64 bits, so the product has to be
  // caught rather than wrap to a plausible address.
  EXPECT_THROW(PageNumber(0xFFFFF, 0, 0).address_range(4096, std::uint64_t{1} << 50, 0), InternalError);
}

TEST(BtreeHeader, SerializesRootChecksumAndLengthLittleEndian) {
  // make_u128 takes the high half first, whereas the stored form begins with the low half.
  const BtreeHeader header{PageNumber(5, 3, 2), make_u128(0x0102030405060708ULL, 0x1112131415161718ULL), 0x2A};
  const auto bytes = header.to_le_bytes();
  EXPECT_EQ(as_ints(std::span(bytes).first(8)), (std::vector<int>{0x03, 0x00, 0x50, 0x00, 0x00, 0x00, 0x00, 0x10}));
  EXPECT_EQ(std::to_integer<int>(bytes[8]), 0x18);    // low half of the checksum first
  EXPECT_EQ(std::to_integer<int>(bytes[16]), 0x08);   // then the high half
  EXPECT_EQ(std::to_integer<int>(bytes[24]), 0x2A);
  EXPECT_EQ(BtreeHeader::from_le_bytes(bytes), header);
}

}  // namespace
}  // namespace tarn
