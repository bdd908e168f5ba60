#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "tarn/detail/base/base.h"
#include "tarn/error.h"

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
  // Writes the pieces back to back from `offset`, as one write of their
  // concatenation would; by default it is exactly that.
  virtual std::expected<void, IoError> write_gathered(std::uint64_t offset, std::span<const ByteSpan> pieces);
  // Releases what the backend holds beyond its memory (a file lock).
  virtual std::expected<void, IoError> close() = 0;
  // Lets the device start on [offset, offset + len) while the caller writes
  // on. Only a hint: sync_data makes the range durable and reports failures.
  virtual void start_write_back(std::uint64_t offset, std::uint64_t len) {
    (void)offset;
    (void)len;
  }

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
  std::expected<void, IoError> write_gathered(std::uint64_t offset, std::span<const ByteSpan> pieces) override;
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

// ---- the file backend

namespace tarn {

// An open file descriptor, closed when destroyed.
class File {
 public:
  // Opens `path` for reading and writing, creating it (mode 0666 before the
  // umask) if absent, never truncating it.
  static std::expected<File, IoError> open(const std::filesystem::path& path);

  explicit File(int fd) noexcept : fd_(fd) {}
  File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  int fd() const noexcept { return fd_; }

 private:
  int fd_;
};

// A database image in a file held under an exclusive advisory lock on the
// whole file (flock: per open file description, so a second open of the same
// file is refused even within this process). Reads and writes carry their own
// offsets and may run concurrently.
class FileBackend final : public StorageBackend {
 public:
  // Takes the lock without waiting. Another holder: DatabaseAlreadyOpen.
  // No lock support on the file system: runs unlocked. Other failures:
  // Storage(Io). On failure the file is closed.
  static std::expected<std::unique_ptr<FileBackend>, DatabaseError> create(File file);

  std::expected<std::uint64_t, IoError> len() override;
  std::expected<void, IoError> read(std::uint64_t offset, MutByteSpan out) override;
  std::expected<void, IoError> set_len(std::uint64_t length) override;
  std::expected<void, IoError> sync_data() override;
  std::expected<void, IoError> write(std::uint64_t offset, ByteSpan data) override;
  std::expected<void, IoError> write_gathered(std::uint64_t offset, std::span<const ByteSpan> pieces) override;
  void start_write_back(std::uint64_t offset, std::uint64_t len) override;
  // Releases the lock if held; the file stays open until destruction.
  std::expected<void, IoError> close() override;
  std::string debug_string() const override;

  bool lock_supported() const noexcept { return lock_supported_; }

 private:
  FileBackend(bool lock_supported, File file) : lock_supported_(lock_supported), file_(std::move(file)) {}

  bool lock_supported_;
  File file_;
};

}  // namespace tarn
