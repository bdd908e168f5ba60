/*
 * Classifies errno values and renders I/O errors as text. An error built from a code keeps that
 * number, and its description is looked up only when message() runs.
 */
#include "tarn/error.h"

#include <cerrno>
#include <cstring>

namespace tarn {

namespace {

IoErrorKind kind_of_errno(int code) {
  switch (code) {
    // On Linux EAGAIN has the same value, so a separate case for it would not compile.
    case EWOULDBLOCK:
      return IoErrorKind::WouldBlock;
    case EINTR:
      return IoErrorKind::Interrupted;
    case ENOSYS:
    case EOPNOTSUPP:
      return IoErrorKind::Unsupported;
    case EINVAL:
      return IoErrorKind::InvalidInput;
    default:
      return IoErrorKind::Other;
  }
}

std::string describe_errno(int code) {
  char buffer[256] = {};
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : std::string("Unknown error");
}

}  // namespace

IoError IoError::from_errno(int code) { return IoError(kind_of_errno(code), code); }

// Call this right after the failing operation, before another call can overwrite errno.
IoError IoError::last_os_error() { return from_errno(errno); }

std::string IoError::message() const {
  if (os_code_) return fmt::format("{} (os error {})", describe_errno(*os_code_), *os_code_);
  return message_;
}

}  // namespace tarn
