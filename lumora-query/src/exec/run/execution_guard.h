#pragma once

// The per-statement limit checker. Every operation that loops over rows or
// relationships asks it whether to go on. The count limits are exact; the
// cancel flag, the deadline and the interrupt hook are looked at once every
// WorkMeter::kStepsPerPoll steps (and at once by checkpoint()). Without a
// deadline, a cancel flag and a hook its checks read no clock and touch no
// atomic.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "exec/rows/binding.h"
#include "lumora_graph/ids.h"
#include "lumora_query/executor.h"
#include "values/work_meter.h"

namespace lumora_query::exec {

using Clock = std::chrono::steady_clock;

// now + timeout, or none when the sum does not fit the clock's range.
std::optional<Clock::time_point> deadline_after(Clock::time_point now, std::chrono::nanoseconds timeout) noexcept;

class ExecutionGuard final : public WorkMeter {
 public:
  // REQUIRES: `options` outlives the guard; its maxima are read once, here.
  ExecutionGuard(const ExecutionOptions& options, std::optional<Clock::time_point> deadline) noexcept
      : WorkMeter(options.cancel || deadline || options.interrupted),
        options_(options),
        deadline_(deadline),
        expansion_ceiling_(options.max_relationship_expansions.value_or(kNoCeiling)),
        row_ceiling_(options.max_intermediate_rows.value_or(kNoCeiling)) {}

  // The cancel flag, the deadline and the interrupt hook, now. Once one of
  // them has stopped the statement, every later check fails the same way.
  std::expected<void, QueryError> checkpoint() { return poll_now(); }
  // One step, then the result-row maximum. Inline: it runs once per result row.
  [[gnu::always_inline]] std::expected<void, QueryError> check_result_rows(std::uint64_t count) {
    if (auto ok = step(); !ok) return ok;
    if (const auto left = result_rows_left(); left && count > *left) return result_rows_over(count);
    return {};
  }
  // While deferred, check_result_rows() leaves out the result-row maximum:
  // UNION checks it once, on the combined rows after de-duplication.
  void defer_result_rows(bool deferred) noexcept { result_rows_deferred_ = deferred; }
  // The rows earlier parts of a UNION ALL returned: check_result_rows() counts
  // them before its own, so a later part fails at the first row over the
  // maximum of the whole result.
  void result_rows_before(std::uint64_t count) noexcept { result_rows_before_ = count; }
  // How many more result rows the maximum lets through; none when there is
  // no maximum or while it is deferred.
  std::optional<std::uint64_t> result_rows_left() const noexcept {
    if (result_rows_deferred_ || !options_.max_result_rows) return std::nullopt;
    return *options_.max_result_rows - std::min(result_rows_before_, *options_.max_result_rows);
  }
  // One step, then the intermediate-row maximum.
  std::expected<void, QueryError> check_intermediate_rows(std::uint64_t count) {
    if (auto ok = step(); !ok) return ok;
    if (options_.max_intermediate_rows && count > *options_.max_intermediate_rows) return intermediate_rows_over(count);
    return {};
  }
  // One more row an operator passed on: `count` incremented, then
  // check_intermediate_rows(count).
  std::expected<void, QueryError> count_intermediate_row(std::uint64_t& count) {
    if (count == std::numeric_limits<std::uint64_t>::max()) [[unlikely]] {
      return std::unexpected(QueryError::resource_limit("stream row counter overflow"));
    }
    ++count;
    return check_intermediate_rows(count);
  }
  // One step, then counts one expansion against its maximum. The count
  // keeps the new value even when the check fails.
  std::expected<void, QueryError> relationship_expansion() {
    if (auto ok = step(); !ok) return ok;
    if (expansions_ == std::numeric_limits<std::uint64_t>::max()) return expansion_counter_overflow();
    ++expansions_;
    if (options_.max_relationship_expansions && expansions_ > *options_.max_relationship_expansions) {
      return expansions_over();
    }
    return {};
  }
  // check_intermediate_rows(count + 1), `count` then incremented, when it
  // would neither poll nor fail: false, and nothing counted, otherwise.
  bool intermediate_row_unpolled(std::uint64_t& count) noexcept {
    if (count >= row_ceiling_ || !step_unpolled()) return false;
    ++count;
    return true;
  }
  // step() and then check_intermediate_rows(count + 1), `count` then
  // incremented, when together they would neither poll nor fail: false,
  // and nothing counted, otherwise. A filter's kept row, in one check.
  bool stepped_row_unpolled(std::uint64_t& count) noexcept {
    if (count >= row_ceiling_ || !step_unpolled(2)) return false;
    ++count;
    return true;
  }
  // relationship_expansion() and then step(weight) when together they would
  // neither poll nor fail: false, and nothing counted, otherwise.
  bool expansion_unpolled(std::uint64_t weight) noexcept {
    if (expansions_ >= expansion_ceiling_) return false;
    // Neither step polls exactly when their sum would not.
    if (weight == std::numeric_limits<std::uint64_t>::max() || !step_unpolled(weight + 1)) return false;
    ++expansions_;
    return true;
  }
  // expansion_unpolled(weight) and then intermediate_row_unpolled(count),
  // in one check: true, with both counted, only when both would be true.
  // `steps` is expanded_row_steps(weight), made once per input row.
  bool expanded_row_unpolled(std::uint64_t steps, std::uint64_t& count) noexcept {
    if (expansions_ >= expansion_ceiling_ || count >= row_ceiling_ || !step_unpolled(steps)) return false;
    ++expansions_;
    ++count;
    return true;
  }
  // expanded_row_unpolled(steps, count) for a row a filter keeps at once,
  // with the filter's count `kept` (its steps are in `steps`): true, with
  // all counted, only when both would be true.
  bool expanded_kept_row_unpolled(std::uint64_t steps, std::uint64_t& count, std::uint64_t& kept) noexcept {
    if (kept >= row_ceiling_ || !expanded_row_unpolled(steps, count)) return false;
    ++kept;
    return true;
  }
  // The steps of an expanded row of weight `weight` and of its count; too
  // many to be taken unpolled when the sum does not fit.
  static std::uint64_t expanded_row_steps(std::uint64_t weight) noexcept {
    return weight < kNoCeiling - 2 ? weight + 2 : kNoCeiling;
  }
  // `n` calls of relationship_expansion() at once: the same count and error
  // (n steps).
  std::expected<void, QueryError> count_relationship_expansions(std::uint64_t n);

  // Remembers the type of a relationship this statement deleted, so type()
  // still answers for it; a later entry for the same id replaces it.
  void record_deleted_edge_type(lumora_graph::EdgeId id, std::string type_name);
  const std::string* deleted_edge_type(lumora_graph::EdgeId id) const;

  // Frees `rows` (working rows or result rows) now, or, when they are many
  // and the statement is stopping (stopped, over a maximum, or unwinding an
  // exception), once it is over and on another thread, so that its error
  // comes without waiting for the free.
  // REQUIRES (then): every row of the statement dies before the guard.
  template <class T>
  void let_go(std::vector<T>& rows) noexcept {
    if (stopping()) {
      late_.keep(rows);
    } else {
      LateFree::free_now(rows);
    }
  }

  // step_push for appending one item to `items`, and, when `items` is full
  // and large, its room made here: its items moved to a buffer twice the
  // size a chunk at a time, a step each. Moving millions of rows to new
  // memory, each page of it faulted in, takes longer than a stopped
  // statement may run on. When a step stops the statement, what both
  // buffers hold is let go; the old buffer is let go of here too.
  template <class T>
  std::expected<void, QueryError> make_room(std::vector<T>& items) {
    const std::size_t n = items.size();
    if (n < items.capacity() || n < LateFree::kFew) return step_push(items);
    std::vector<T> bigger;
    bigger.reserve(2 * n);
    for (std::size_t at = 0; at < n; at += kStepsPerPoll) {
      const std::size_t chunk = std::min<std::size_t>(kStepsPerPoll, n - at);
      if (auto go_on = step(chunk); !go_on) {
        let_go(bigger);
        let_go(items);
        return go_on;
      }
      const auto from = items.begin() + static_cast<std::ptrdiff_t>(at);
      bigger.insert(bigger.end(), std::make_move_iterator(from),
                    std::make_move_iterator(from + static_cast<std::ptrdiff_t>(chunk)));
    }
    items.swap(bigger);
    let_go(bigger);
    return {};
  }

  // let_go of a list the statement made or holds (see WorkMeter::let_go):
  // kept as rows are.
  void let_go(ValueList& values) noexcept override { let_go<Value>(values); }
  using WorkMeter::let_go;
  // let_go of one row, weighed by what it holds: a row can hold a list of
  // millions of values. `row` is left empty.
  void let_go(Row& row) noexcept {
    if (stopping() && row_weight(row) >= LateFree::kFew) {
      try {
        std::vector<Row> one;
        one.push_back(std::move(row));
        late_.keep(one, LateFree::kFew);
        return;
      } catch (...) {
        // No room to hold it: `row` is as it was, and freed below.
      }
    }
    row = Row();
  }

  // What a clause failing while it makes `rows` returns: `error`, the rows let go first.
  template <class T>
  std::unexpected<QueryError> fail_letting_go(std::vector<T>& rows, QueryError error) noexcept {
    let_go(rows);
    return std::unexpected(std::move(error));
  }

  // Whether the statement is stopping: stopped, over a maximum, or unwinding an exception.
  bool stopping() const noexcept { return stopping_ || std::uncaught_exceptions() > 0; }

  std::uint64_t relationship_expansions() const noexcept { return expansions_; }
  const ExecutionOptions& options() const noexcept { return options_; }
  std::optional<Clock::time_point> deadline() const noexcept { return deadline_; }

 private:
  // The cancel flag, the deadline, then the hook.
  std::expected<void, QueryError> poll() override;
  // The failures of the row and expansion checks, out of line: the checks run per row.
  std::unexpected<QueryError> result_rows_over(std::uint64_t count) const;
  std::unexpected<QueryError> intermediate_rows_over(std::uint64_t count) const;
  static std::unexpected<QueryError> expansion_counter_overflow();
  std::unexpected<QueryError> expansions_over() const;

  // The counts at which a row or an expansion fails: the maximum, or the
  // counter's own end when there is none.
  static constexpr std::uint64_t kNoCeiling = std::numeric_limits<std::uint64_t>::max();

  std::uint64_t expansions_ = 0;
  std::unordered_map<lumora_graph::EdgeId, std::string> deleted_edge_types_;
  const ExecutionOptions& options_;
  std::optional<Clock::time_point> deadline_;
  const std::uint64_t expansion_ceiling_;
  const std::uint64_t row_ceiling_;
  bool result_rows_deferred_ = false;
  std::uint64_t result_rows_before_ = 0;
  // Whether a check has failed: the statement is stopping.
  mutable bool stopping_ = false;
  LateFree late_;
};

}  // namespace lumora_query::exec
