#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn::xxh3 {

// XXH3-128 of `data` with AVX2 (built with it enabled; see CMakeLists.txt):
// high half to out[0], low half to out[1]. Call only where the CPU has AVX2.
// Kept free of the engine's headers so that no inline function of theirs is
// compiled with instructions other CPUs lack.
void hash128_avx2(const void* data, std::size_t len, std::uint64_t seed, std::uint64_t out[2]);

}  // namespace tarn::xxh3
