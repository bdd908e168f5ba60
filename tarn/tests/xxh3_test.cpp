#include "page_store/xxh3.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <random>
#include <vector>

#include "tarn/detail/base/base.h"

namespace tarn {
namespace {

std::vector<std::byte> pattern(std::size_t n) {
  std::vector<std::byte> data(n);
  for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::byte>((i * 131 + 17) & 0xFF);
  return data;
}

// Reference values from an independent XXH3 implementation, seed 0, over
// pattern(n). The lengths cover every size class of the algorithm: empty,
// 1-3, 4-8, 9-16, 17-128, 129-240, and long inputs of one and several blocks.
TEST(Xxh3, MatchesReferenceValuesInEverySizeClass) {
  struct Case {
    std::size_t length;
    u128 expected;
  };
  const Case cases[] = {
      {0, make_u128(0x99aa06d3014798d8ULL, 0x6001c324468d497fULL)},
      {1, make_u128(0xf46d8182f5a4994aULL, 0xf319fe2bdfcdfebdULL)},
      {3, make_u128(0xd3d72a54a914da93ULL, 0xa107bb65b715c89bULL)},
      {4, make_u128(0xc867fd251db3e6d7ULL, 0xb7a8c115066c18e7ULL)},
      {8, make_u128(0xc1dcf76c2349c002ULL, 0x60bc8bccebcb0734ULL)},
      {9, make_u128(0x02d0cd6fb1a9d265ULL, 0xf11ccf925dc0bf79ULL)},
      {16, make_u128(0x086a52d17f54b78cULL, 0x9803f5a245db3129ULL)},
      {17, make_u128(0x4721ae433384feedULL, 0xc2f249861431c09eULL)},
      {128, make_u128(0xd25fb3a54bc43c6eULL, 0x37906c780c01150dULL)},
      {129, make_u128(0xce245f502a54b831ULL, 0x3dc26c2565608a13ULL)},
      {240, make_u128(0xb39403b41f31eeafULL, 0xe1a4f0922856b524ULL)},
      {241, make_u128(0x06229596e1de710aULL, 0xed93572e52acac83ULL)},
      {1024, make_u128(0x73e0806b4c7d6bbcULL, 0xf0c5763fadfacd25ULL)},
      {1025, make_u128(0xf15a13955d5367e8ULL, 0xd9b8e93ef3fbe416ULL)},
      {4096, make_u128(0x93b2780c62e00847ULL, 0xb6ea541381e0f6f9ULL)},
      {10000, make_u128(0xe3617fd84a157242ULL, 0x64755ca16affc818ULL)},
  };
  const auto data = pattern(10000);
  for (const Case& c : cases) {
    const u128 actual = xxh3::hash128_with_seed(std::span(data).first(c.length), 0);
    EXPECT_EQ(u128_to_string(actual), u128_to_string(c.expected)) << "length " << c.length;
  }
}

TEST(Xxh3, StoredFormIsLittleEndianLowHalfFirst) {
  const u128 hash = xxh3::hash128_with_seed({}, 0);
  const auto bytes = u128_to_le_bytes(hash);
  // The low half 0x6001c324468d497f comes first, least significant byte first.
  EXPECT_EQ(bytes[0], std::byte{0x7f});
  EXPECT_EQ(bytes[7], std::byte{0x60});
  EXPECT_EQ(bytes[8], std::byte{0xd8});
  EXPECT_EQ(bytes[15], std::byte{0x99});
  EXPECT_TRUE(u128_from_le_bytes(bytes) == hash);
}

// The hash used here may be a build of its own for the CPU at hand: it must
// agree with the shared library's on long inputs at any alignment, where the
// vector code runs (whole stripes, partial ones, the last one, several blocks).
TEST(Xxh3, AgreesWithTheSharedLibraryAtAnyLengthAndAlignment) {
  std::mt19937_64 random(42);
  std::vector<std::byte> data(70000);
  for (std::byte& b : data) b = static_cast<std::byte>(random());
  for (const std::size_t length : {241, 255, 256, 1023, 1024, 1025, 3999, 4000, 4096, 4097, 8191, 65549}) {
    for (const std::size_t start : {0, 1, 7, 63}) {
      const auto bytes = std::span(data).subspan(start, length);
      const XXH128_hash_t expected = XXH3_128bits_withSeed(bytes.data(), bytes.size(), 0);
      EXPECT_EQ(u128_to_string(xxh3::hash128_with_seed(bytes, 0)),
                u128_to_string(make_u128(expected.high64, expected.low64)))
          << "length " << length << " from " << start;
    }
  }
}

}  // namespace
}  // namespace tarn
