#pragma once

// The amortised stop check of a running statement. Inner loops (rows,
// relationships, list elements, sort comparisons) count their steps here;
// only every kStepsPerPoll steps does the meter ask its owner whether the
// statement may go on (the owner reads the clock, the cancel flag and the
// interrupt hook then). Counting is one decrement and one branch, so a loop
// pays for the checks only once per that many steps, and never when the
// owner has nothing to check.
//
// A copy of a large value counts as many steps as it has elements, so that
// a statement spending its time on a few large values is checked as often
// as one spending it on many rows.

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <variant>

#include "lumora_query/query_error.h"
#include "lumora_query/value.h"

namespace lumora_query {

class WorkMeter {
 public:
  static constexpr std::uint64_t kStepsPerPoll = 1024;

  WorkMeter(const WorkMeter&) = delete;
  WorkMeter& operator=(const WorkMeter&) = delete;

  // Counts `n` steps; when the count runs out, polls. Once a poll has failed,
  // every later call fails the same way.
  std::expected<void, QueryError> step(std::uint64_t n = 1) {
    if (n < left_) [[likely]] {
      left_ -= n;
      return {};
    }
    spent_ += n;
    return poll_now();
  }

  // step(n) when it would not poll: false, and nothing counted, when it
  // would. A per-row loop keeps the poll and its failure out of line.
  bool step_unpolled(std::uint64_t n = 1) noexcept {
    if (n < left_) [[likely]] {
      left_ -= n;
      return true;
    }
    return false;
  }
  // `n` steps for appending to `container`. An append that reallocates moves
  // every element, so it counts them all: a statement past its deadline
  // stops before the move rather than after it.
  template <class Container>
  std::expected<void, QueryError> step_push(const Container& container, std::uint64_t n = 1) {
    return step(container.size() == container.capacity() ? container.size() + n : n);
  }

  // Polls at once and starts a new count.
  std::expected<void, QueryError> poll_now() {
    if (stopped_) return std::unexpected(*stopped_);
    spent_ += quota_ - left_;
    left_ = quota_ = polling_ ? kStepsPerPoll : kNever;
    auto go_on = poll();
    if (!go_on) {
      stopped_ = go_on.error();
      left_ = 0;
    }
    return go_on;
  }

  // The steps counted so far (exact until a poll has failed), so that work
  // done once can be counted again where it would have been done again.
  std::uint64_t counted() const noexcept { return spent_ + (quota_ - left_); }

  // Lets go of `values`, a list the statement made or holds, as it fails.
  // Freed here at once; a statement's own meter may keep a large one of a
  // stopped statement to free after the statement has reported.
  virtual void let_go(ValueList& values) noexcept { ValueList().swap(values); }
  // let_go of the list `value` holds, if it holds one.
  void let_go(Value& value) noexcept {
    if (auto* list = std::get_if<ValueList>(&value.payload())) let_go(*list);
  }

 protected:
  // `polling`: whether the owner has anything to check; without, the count
  // never runs out.
  explicit WorkMeter(bool polling) noexcept
      : left_(polling ? kStepsPerPoll : kNever), quota_(left_), polling_(polling) {}
  ~WorkMeter() = default;

  // The owner's check: ok to go on, or the error that stops the statement.
  virtual std::expected<void, QueryError> poll() = 0;

 private:
  static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

  std::uint64_t left_;
  std::uint64_t quota_;       // left_ as the current count began
  std::uint64_t spent_ = 0;   // steps of the counts before the current one
  bool polling_;
  std::optional<QueryError> stopped_;
};

// A meter with nothing to check: for work done outside a statement.
class UnlimitedMeter final : public WorkMeter {
 public:
  UnlimitedMeter() noexcept : WorkMeter(false) {}

 private:
  std::expected<void, QueryError> poll() override { return {}; }
};

}  // namespace lumora_query
