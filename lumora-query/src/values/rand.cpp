/*
 * Each call turns one counter value into one double. rand_f64 fills its thread's keys on the
 * thread's first call, takes the next counter value, hashes it with those keys and scales the top
 * bits of the hash. The counter is the only state the threads share, so no lock is needed.
 */
#include "values/rand.h"

#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lumora_base/internal_error.h"

namespace lumora_query {
namespace {

std::atomic<std::uint64_t> g_counter{0};

struct ThreadKeys {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
  bool set = false;
};
thread_local ThreadKeys t_keys;

void fill_random(void* out, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  std::size_t done = 0;
  // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop goes on
  // from `done` until the buffer is full.
  while (done < size) {
    const ssize_t n = getrandom(bytes + done, size - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      lumora_base::fatal("getrandom failed");
    }
    done += static_cast<std::size_t>(n);
  }
}

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};

}  // namespace

// SipHash-1-3 of one 8-byte little-endian message (one compression round per
// block, three finalisation rounds).
std::uint64_t siphash13_u64(std::uint64_t k0, std::uint64_t k1, std::uint64_t message) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  s.v3 ^= message;
  s.round();
  s.v0 ^= message;
  const std::uint64_t last = std::uint64_t{8} << 56;  // length byte, no tail bytes
  s.v3 ^= last;
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

double rand_f64() {
  if (!t_keys.set) {
    std::uint64_t keys[2];
    fill_random(keys, sizeof keys);
    t_keys = {keys[0], keys[1], true};
  }
  // Relaxed order is enough: the atomic addition alone gives each call a different value until the
  // counter wraps.
  const std::uint64_t c = g_counter.fetch_add(1, std::memory_order_relaxed);
  const std::uint64_t h = siphash13_u64(t_keys.k0, t_keys.k1, c);
  t_keys.k0 += 1;
  // Dropping 11 bits leaves 0 to 2^53 - 1, which a double holds exactly, so the largest result is
  // 1 - 2^-53.
  return static_cast<double>(h >> 11) * 0x1.0p-53;
}

}  // namespace lumora_query
