#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace lumora_base {

// A broken internal invariant of the engine. Thrown, never turned into an
// error value: the caller's state cannot be trusted after one.
class InternalError : public std::exception {
 public:
  explicit InternalError(std::string message) : message_(std::move(message)) {}

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

// Throws InternalError carrying `message` exactly.
[[noreturn]] void fatal(std::string message);

// Throws InternalError("internal error: entered unreachable code").
[[noreturn]] void unreachable();

// Throws InternalError(message) unless `condition` holds. Callers pass the
// full text, e.g. "assertion failed: num_keys > 0".
inline void ensure(bool condition, std::string_view message) {
  if (!condition) [[unlikely]] {
    fatal(std::string(message));
  }
}

// True while the current thread is unwinding from an exception. Destructors
// that do work skip their consistency checks then, so one failure never
// raises a second one.
inline bool thread_is_unwinding() noexcept { return std::uncaught_exceptions() > 0; }

}  // namespace lumora_base
