#pragma once

#include <cstdint>

#include "tarn/detail/base/base.h"

namespace tarn::xxh3 {

// The published XXH3 128-bit hash of `data` with the default secret. The
// result's low 64 bits are the algorithm's low half; stored forms write it
// little-endian, low half first. Every caller passes seed 0.
u128 hash128_with_seed(ByteSpan data, std::uint64_t seed);

}  // namespace tarn::xxh3
