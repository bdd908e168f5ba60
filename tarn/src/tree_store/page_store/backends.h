#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include <fmt/format.h>

#include "util/base.h"
#include "util/io_error.h"

namespace tarn {

// The byte store under the page cache: one flat, growable array of bytes
// addressed by 64-bit offsets. Every operation may be called from several
// threads at once; each implementation provides its own thread safety.
// Failures are platform I/O errors; the page cache records them.
class StorageBackend {
 public:
  virtual ~StorageBackend() = default;

  // Current length in bytes.
  virtual std::expected<std::uint64_t, IoError> len() = 0;
  // Fills all of `out` from `offset`.
  virtual std::expected<void, IoError> read(std::uint64_t offset, MutByteSpan out) = 0;
  // Truncates or extends to `length`; an extension reads as zeros.
  virtual std::expected<void, IoError> set_len(std::uint64_t length) = 0;
  // Makes everything written so far, and the length, durable.
  virtual std::expected<void, IoError> sync_data() = 0;
  // Writes all of `data` at `offset`.
  virtual std::expected<void, IoError> write(std::uint64_t offset, ByteSpan data) = 0;
  // Releases what the backend holds beyond its memory (a file lock).
  virtual std::expected<void, IoError> close() = 0;

  // Debug form, naming the type and its fields.
  virtual std::string debug_string() const = 0;

 protected:
  StorageBackend() = default;
  StorageBackend(const StorageBackend&) = delete;
  StorageBackend& operator=(const StorageBackend&) = delete;
};

// A database image in memory, lost when the backend is destroyed. Starts
// empty; grows only through set_len. Reads and writes beyond the current
// length fail with "Index out-of-range." (InvalidInput) and touch nothing.
class InMemoryBackend final : public StorageBackend {
 public:
  InMemoryBackend() = default;

  std::expected<std::uint64_t, IoError> len() override;
  std::expected<void, IoError> read(std::uint64_t offset, MutByteSpan out) override;
  std::expected<void, IoError> set_len(std::uint64_t length) override;
  std::expected<void, IoError> sync_data() override;
  std::expected<void, IoError> write(std::uint64_t offset, ByteSpan data) override;
  std::expected<void, IoError> close() override;
  std::string debug_string() const override;

 private:
  RwLock<ByteVec> image_;  // len and read share it; write and set_len hold it exclusively
};

}  // namespace tarn

template <class B>
  requires std::derived_from<B, tarn::StorageBackend>
struct fmt::formatter<B> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const B& backend, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(backend.debug_string(), ctx);
  }
};
