#include "tarn/detail/page_store/page_buffer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace tarn {
namespace {

// Writable bytes of a buffer held by this reference alone.
std::byte* bytes_of(SharedBuffer& buffer) { return const_cast<std::byte*>(buffer.data()); }

// Buffers of several lengths, many chunks' worth, each filled with its own
// byte: no two share memory, and a length beyond the pooled range works too.
TEST(SharedBufferTest, BuffersOfManyLengthsNeverOverlap) {
  const std::size_t lengths[] = {4096, 512, 8192, 4096, 65536, 65537, 320};
  std::vector<SharedBuffer> buffers;
  for (std::size_t round = 0; round < 700; ++round) {
    for (const std::size_t len : lengths) {
      SharedBuffer buffer = SharedBuffer::zeroed(len);
      ASSERT_EQ(buffer.size(), len);
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % 64, 0u);
      for (std::size_t i = 0; i < len; ++i) ASSERT_EQ(buffer.data()[i], std::byte{0}) << "length " << len;
      std::memset(bytes_of(buffer), static_cast<int>(buffers.size() % 251), len);
      buffers.push_back(std::move(buffer));
    }
    // Give some back, so later rounds reuse blocks.
    if (round % 3 == 2) {
      for (std::size_t i = buffers.size() - std::size(lengths); i < buffers.size(); ++i) buffers[i] = SharedBuffer();
    }
  }
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    if (!buffers[i]) continue;
    const auto expected = static_cast<std::byte>(i % 251);
    for (std::size_t b = 0; b < buffers[i].size(); ++b) ASSERT_EQ(buffers[i].data()[b], expected) << "buffer " << i;
  }
}

std::size_t resident_bytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long size = 0;
  unsigned long resident = 0;
  const int read = std::fscanf(statm, "%lu %lu", &size, &resident);
  std::fclose(statm);
  return read == 2 ? resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

// A cache's worth of page buffers, once released, does not stay with the
// process.
TEST(SharedBufferTest, ReleasedPageMemoryGoesBackToTheKernel) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizer builds allocate buffers through the sanitizer";
#else
  constexpr std::size_t kBuffers = 48 * 1024;  // 192 MiB of 4 KiB pages
  const std::size_t before = resident_bytes();
  ASSERT_GT(before, 0u);
  std::vector<SharedBuffer> buffers;
  buffers.reserve(kBuffers);
  for (std::size_t i = 0; i < kBuffers; ++i) buffers.push_back(SharedBuffer::zeroed(4096));
  const std::size_t full = resident_bytes();
  EXPECT_GE(full, before + (150u << 20));
  buffers.clear();
  const std::size_t after = resident_bytes();
  EXPECT_LE(after, before + (80u << 20)) << "before " << before << ", full " << full << ", after " << after;
#endif
}

}  // namespace
}  // namespace tarn
