/*
 * Keeps a set of page numbers so that inserting a page twice, or removing one that is not in the
 * set, ends in fatal. The policy and the set share one lock, while an atomic flag lets insert and
 * remove skip that lock when tracking is disabled. close hands the set to its caller and makes
 * later inserts and removes fatal until disable is called.
 */
#include "tarn/detail/page_store/page_tracker.h"

#include <fmt/format.h>

#include "tarn/detail/base/base.h"

namespace tarn {

namespace {
constexpr std::string_view kTrackerPoisoned = "Poisoned internal lock: page tracker";
constexpr std::string_view kTrackerClosed = "Page tracker is closed";
}  // namespace

PageTracker::PageTracker(Policy policy)
    : state_(State{policy, {}}), active_(policy != Policy::Disabled) {}

void PageTracker::insert(PageNumber page) {
  if (!active_.load(std::memory_order_acquire)) return;
  auto state = state_.lock_or_throw(kTrackerPoisoned);
  switch (state->policy) {
    case Policy::Disabled:
      return;
    case Policy::Tracking:
      if (!state->pages.insert(page).second) fatal(fmt::format("internal error: page {} is already tracked", page));
      return;
    case Policy::Closed:
      fatal(std::string(kTrackerClosed));
  }
}

void PageTracker::remove(PageNumber page) {
  if (!active_.load(std::memory_order_acquire)) return;
  auto state = state_.lock_or_throw(kTrackerPoisoned);
  switch (state->policy) {
    case Policy::Disabled:
      return;
    case Policy::Tracking:
      if (state->pages.erase(page) == 0) fatal(fmt::format("internal error: page {} is not tracked", page));
      return;
    case Policy::Closed:
      fatal(std::string(kTrackerClosed));
  }
}

std::expected<std::unordered_set<PageNumber>, StorageError> PageTracker::close(std::source_location location) {
  // Raised even for a disabled tracker, so that later inserts and removes take the lock and meet
  // Closed.
  active_.store(true, std::memory_order_release);
  auto state = state_.lock(location);
  if (!state) return std::unexpected(StorageError(state.error()));
  const Policy previous = std::exchange((*state)->policy, Policy::Closed);
  switch (previous) {
    case Policy::Disabled:
      return std::unordered_set<PageNumber>{};
    case Policy::Tracking:
      return std::exchange((*state)->pages, {});
    case Policy::Closed:
      break;
  }
  fatal(std::string(kTrackerClosed));
}

void PageTracker::disable() {
  {
    auto state = state_.lock_or_throw(kTrackerPoisoned);
    state->pages = {};
    state->policy = Policy::Disabled;
  }
  // Lowered last: a call that still sees the flag raised finds Disabled under the lock and
  // returns.
  active_.store(false, std::memory_order_release);
}

bool PageTracker::is_empty() {
  auto state = state_.lock_or_throw(kTrackerPoisoned);
  return state->policy != Policy::Tracking || state->pages.empty();
}

}  // namespace tarn
