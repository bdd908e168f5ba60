#pragma once

#include <atomic>
#include <expected>
#include <source_location>
#include <unordered_set>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/base.h"
#include "tarn/error.h"

namespace tarn {

// The pages one write transaction has allocated and not yet freed.
//   Disabled: records nothing (system table trees);
//   Tracking: keeps the set (a write transaction's tracker);
//   Closed:   final; recording or removing a page is a broken invariant.
class PageTracker {
 public:
  enum class Policy : std::uint8_t { Disabled = 0, Tracking = 1, Closed = 2 };

  // Disabled starts inactive; Tracking (with an empty set) and Closed active.
  explicit PageTracker(Policy policy);
  PageTracker(const PageTracker&) = delete;
  PageTracker& operator=(const PageTracker&) = delete;

  // Records a newly allocated page; it must not be recorded yet.
  void insert(PageNumber page);
  // Forgets a freed page; it must be recorded.
  void remove(PageNumber page);
  // Closes the tracker and returns the pages recorded (none when disabled);
  // LockPoisoned when its lock is broken.
  std::expected<std::unordered_set<PageNumber>, StorageError> close(
      std::source_location location = std::source_location::current());
  // Drops the set and stops recording.
  void disable();
  // True unless tracking with at least one page.
  bool is_empty();

 private:
  struct State {
    Policy policy;
    std::unordered_set<PageNumber> pages;  // used only while Tracking
  };

  Mutex<State> state_;  // guards the policy and the set
  // Read without the lock by insert and remove, as a fast exit while
  // disabled. close sets it before locking; disable clears it after unlocking.
  std::atomic<bool> active_;
};

}  // namespace tarn
