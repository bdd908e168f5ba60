#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tarn {

// What kind of failure a platform I/O error is; callers branch on the kind,
// never on the text.
enum class IoErrorKind {
  Other,
  WouldBlock,
  Interrupted,
  Unsupported,
  InvalidInput,
  InvalidData,
  UnexpectedEof,
  WriteZero,
};

// A platform I/O error: a kind plus either an OS error code (errno) or a
// fixed message of our own.
class IoError {
 public:
  // The error for an errno value; the kind is derived from the code.
  static IoError from_errno(int code);
  // from_errno(errno), read at the call.
  static IoError last_os_error();
  // An error with a fixed message, no OS code.
  IoError(IoErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  IoErrorKind kind() const noexcept { return kind_; }
  std::optional<int> raw_os_error() const noexcept { return os_code_; }

  // The error's own text: the fixed message, or the OS description followed
  // by " (os error N)".
  std::string message() const;

  friend bool operator==(const IoError&, const IoError&) = default;

 private:
  IoError(IoErrorKind kind, int code) : kind_(kind), os_code_(code) {}

  IoErrorKind kind_;
  std::optional<int> os_code_;
  std::string message_;
};

}  // namespace tarn

template <>
struct fmt::formatter<tarn::IoError> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const tarn::IoError& error, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(error.message(), ctx);
  }
};
