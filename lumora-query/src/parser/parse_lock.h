#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace lumora_query {

// The process-wide parse lock: it guards the grammar's shared decision and
// prediction-context caches (the runtime's are not safe for concurrent use).
// Waiters are served first come, first served, so that a long parse that
// steps aside between two predictions lets every parse waiting at that moment
// run before it goes on.
class ParseLock {
 public:
  ParseLock() = default;
  ParseLock(const ParseLock&) = delete;
  ParseLock& operator=(const ParseLock&) = delete;

  void lock() noexcept;
  void unlock() noexcept;

  // Steps aside for the parses waiting now, once the caller has held the lock
  // for kTurn: unlocks and queues again. REQUIRES: the caller holds the lock,
  // and holds no reference into the shared caches across the call.
  void let_waiters_in() noexcept;

  // How long one holder keeps the lock while others wait.
  static constexpr std::chrono::microseconds kTurn{2000};

 private:
  std::atomic<std::uint32_t> next_ticket_{0};
  std::atomic<std::uint32_t> now_serving_{0};
  std::chrono::steady_clock::time_point held_since_{};  // written by the holder only
};

// The one lock every parse takes.
ParseLock& parse_lock() noexcept;

}  // namespace lumora_query
