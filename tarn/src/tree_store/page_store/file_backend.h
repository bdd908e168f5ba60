#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "error.h"
#include "tree_store/page_store/backends.h"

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
