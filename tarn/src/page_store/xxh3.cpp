#include "page_store/xxh3.h"

#include <xxhash.h>

#include "page_store/xxh3_avx2.h"

namespace tarn::xxh3 {

namespace {
#if defined(TARN_XXH3_AVX2)
// Every page written is hashed at commit and every page read from the file
// is checked: the shared library's baseline build hashes at half the speed.
bool use_avx2() {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return available;
}
#else
constexpr bool use_avx2() { return false; }
#endif
}  // namespace

u128 hash128_with_seed(ByteSpan data, std::uint64_t seed) {
  if (use_avx2()) {
    std::uint64_t halves[2];
    hash128_avx2(data.data(), data.size(), seed, halves);
    return make_u128(halves[0], halves[1]);
  }
  const XXH128_hash_t hash = XXH3_128bits_withSeed(data.data(), data.size(), seed);
  return make_u128(hash.high64, hash.low64);
}

}  // namespace tarn::xxh3
