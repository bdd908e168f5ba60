#include "page_store/xxh3.h"

#include <xxhash.h>

namespace tarn::xxh3 {

u128 hash128_with_seed(ByteSpan data, std::uint64_t seed) {
  const XXH128_hash_t hash = XXH3_128bits_withSeed(data.data(), data.size(), seed);
  return make_u128(hash.high64, hash.low64);
}

}  // namespace tarn::xxh3
