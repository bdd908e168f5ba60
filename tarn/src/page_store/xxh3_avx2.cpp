/*
 * Compiles an inlined copy of the xxHash code for AVX2 and splits its 128-bit result into two
 * 64-bit halves.
 */
#include "page_store/xxh3_avx2.h"

#if defined(TARN_XXH3_AVX2)
#define XXH_INLINE_ALL
#define XXH_VECTOR XXH_AVX2
#include <xxhash.h>

namespace tarn::xxh3 {

void hash128_avx2(const void* data, std::size_t len, std::uint64_t seed, std::uint64_t out[2]) {
  const XXH128_hash_t hash = XXH3_128bits_withSeed(data, len, seed);
  out[0] = hash.high64;
  out[1] = hash.low64;
}

}  // namespace tarn::xxh3
#endif
