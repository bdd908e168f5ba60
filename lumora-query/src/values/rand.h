#pragma once

// rand(): SipHash-1-3 over a process-wide counter, keyed per thread from the
// operating system's random bytes. Safe from any number of threads.

#include <cstdint>

namespace lumora_query {

// SipHash-1-3 keyed with (k0, k1) over the 8 little-endian bytes of `message`.
std::uint64_t siphash13_u64(std::uint64_t k0, std::uint64_t k1, std::uint64_t message);

// A float in [0, 1) with 53 random bits.
double rand_f64();

}  // namespace lumora_query
