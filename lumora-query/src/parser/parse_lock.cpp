/*
 * Implements a fair ticket lock: lock() draws a ticket and sleeps until it is served, and unlock()
 * serves the next. Stepping aside draws a new ticket, behind everyone already queued.
 */
#include "parser/parse_lock.h"

namespace lumora_query {

void ParseLock::lock() noexcept {
  const std::uint32_t ticket = next_ticket_.fetch_add(1, std::memory_order_relaxed);
  while (true) {
    const std::uint32_t serving = now_serving_.load(std::memory_order_acquire);
    if (serving == ticket) break;
    now_serving_.wait(serving, std::memory_order_acquire);
  }
  held_since_ = std::chrono::steady_clock::now();
}

void ParseLock::unlock() noexcept {
  now_serving_.fetch_add(1, std::memory_order_release);
  // Wakes all, since each waiter wants a different ticket.
  now_serving_.notify_all();
}

void ParseLock::let_waiters_in() noexcept {
  // The holder's own ticket is the one being served: anything beyond it waits.
  const std::uint32_t waiting =
      next_ticket_.load(std::memory_order_relaxed) - now_serving_.load(std::memory_order_relaxed) - 1;
  // With ticket 5 served and 8 next, two wait.
  if (waiting == 0) return;
  if (std::chrono::steady_clock::now() - held_since_ < kTurn) return;
  unlock();
  lock();
}

ParseLock& parse_lock() noexcept {
  static ParseLock lock;
  return lock;
}

}  // namespace lumora_query
