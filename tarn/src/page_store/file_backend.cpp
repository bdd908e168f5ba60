#include "tarn/backends.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

namespace tarn {

namespace {

// Largest count one pread is asked for.
constexpr std::size_t MAX_IO_CHUNK = 2147483647;

// Largest count one write call is asked for. The kernel sizes a new page-cache
// folio by the write that creates it; a bulk commit written in one call leaves
// megabyte folios behind, and every later single-page commit then pays for
// walking and writing back a whole large folio (a sixth of its CPU here).
constexpr std::size_t MAX_WRITE_CHUNK = 65536;

// Most pieces one pwritev is given (pages: a chunk holds sixteen).
constexpr std::size_t MAX_WRITE_PIECES = 64;

}  // namespace

std::expected<File, IoError> File::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(IoError::last_os_error());
  return File(fd);
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::unique_ptr<FileBackend>, DatabaseError> FileBackend::create(File file) {
  // An interrupted lock request is not retried: it is reported like any
  // other failure.
  if (::flock(file.fd(), LOCK_EX | LOCK_NB) == 0) {
    return std::unique_ptr<FileBackend>(new FileBackend(true, std::move(file)));
  }
  const int code = errno;
  if (code == EWOULDBLOCK) return std::unexpected(DatabaseError(DatabaseError::DatabaseAlreadyOpen{}));
  if (code == ENOSYS || code == EOPNOTSUPP) {
    return std::unique_ptr<FileBackend>(new FileBackend(false, std::move(file)));
  }
  return std::unexpected(DatabaseError(StorageError(IoError::from_errno(code))));
}

std::expected<std::uint64_t, IoError> FileBackend::len() {
  struct stat status {};
  if (::fstat(file_.fd(), &status) != 0) return std::unexpected(IoError::last_os_error());
  return static_cast<std::uint64_t>(status.st_size);
}

std::expected<void, IoError> FileBackend::read(std::uint64_t offset, MutByteSpan out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::size_t chunk = std::min(out.size() - done, MAX_IO_CHUNK);
    const ssize_t count = ::pread(file_.fd(), out.data() + done, chunk, static_cast<off_t>(offset + done));
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::last_os_error());
    }
    if (count == 0) return std::unexpected(IoError(IoErrorKind::UnexpectedEof, "failed to fill whole buffer"));
    done += static_cast<std::size_t>(count);
  }
  return {};
}

std::expected<void, IoError> FileBackend::set_len(std::uint64_t length) {
  if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return std::unexpected(IoError(IoErrorKind::InvalidInput, "file length exceeds the largest signed 64-bit value"));
  }
  while (::ftruncate(file_.fd(), static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) return std::unexpected(IoError::last_os_error());
  }
  return {};
}

std::expected<void, IoError> FileBackend::sync_data() {
  // fsync, not fdatasync: the new length must be durable too.
  while (::fsync(file_.fd()) != 0) {
    if (errno != EINTR) return std::unexpected(IoError::last_os_error());
  }
  return {};
}

std::expected<void, IoError> FileBackend::write(std::uint64_t offset, ByteSpan data) {
  return write_gathered(offset, std::span(&data, 1));
}

std::expected<void, IoError> FileBackend::write_gathered(std::uint64_t offset, std::span<const ByteSpan> pieces) {
  // Chunks of at most MAX_WRITE_CHUNK, gathered straight from the pieces.
  std::size_t piece = 0;
  std::size_t within = 0;  // bytes of pieces[piece] already written
  std::array<iovec, MAX_WRITE_PIECES> iov{};
  while (true) {
    while (piece < pieces.size() && within == pieces[piece].size()) {
      ++piece;
      within = 0;
    }
    if (piece == pieces.size()) return {};
    int count = 0;
    std::size_t chunk = 0;
    for (std::size_t p = piece, from = within; p < pieces.size() && count < static_cast<int>(iov.size()) &&
                                               chunk < MAX_WRITE_CHUNK;
         ++p, from = 0) {
      const std::size_t take = std::min(pieces[p].size() - from, MAX_WRITE_CHUNK - chunk);
      if (take == 0) continue;
      iov[static_cast<std::size_t>(count++)] = iovec{const_cast<std::byte*>(pieces[p].data() + from), take};
      chunk += take;
    }
    const ssize_t written = ::pwritev(file_.fd(), iov.data(), count, static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::last_os_error());
    }
    if (written == 0) return std::unexpected(IoError(IoErrorKind::WriteZero, "failed to write whole buffer"));
    offset += static_cast<std::uint64_t>(written);
    // A short write resumes inside the piece it stopped in.
    for (std::size_t left = static_cast<std::size_t>(written); left > 0;) {
      const std::size_t step = std::min(left, pieces[piece].size() - within);
      within += step;
      left -= step;
      if (within == pieces[piece].size()) {
        ++piece;
        within = 0;
      }
    }
  }
}

void FileBackend::start_write_back(std::uint64_t offset, std::uint64_t len) {
#ifdef __linux__
  // Without a wait flag the call neither waits for the device nor consumes a
  // write-back error, so the sync that follows still reports it.
  (void)::sync_file_range(file_.fd(), static_cast<off_t>(offset), static_cast<off_t>(len), SYNC_FILE_RANGE_WRITE);
#else
  (void)offset;
  (void)len;
#endif
}

std::expected<void, IoError> FileBackend::close() {
  if (lock_supported_ && ::flock(file_.fd(), LOCK_UN) != 0) return std::unexpected(IoError::last_os_error());
  return {};
}

std::string FileBackend::debug_string() const {
  return fmt::format("FileBackend {{ lock_supported: {}, file: File {{ fd: {} }} }}", lock_supported_, file_.fd());
}

}  // namespace tarn
