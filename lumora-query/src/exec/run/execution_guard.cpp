/*
 * Holds the out-of-line half of a statement's limit checks, and works out the deadline they test.
 * The inline checks in the header come here once a poll is due or a maximum is passed, and get
 * back the error to return. A failed poll or a passed maximum also sets stopping_, which makes
 * let_go() keep large row lists until the statement is over instead of freeing them before the
 * error is returned.
 */
#include "exec/run/execution_guard.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include <fmt/format.h>

namespace lumora_query::exec {

std::optional<Clock::time_point> deadline_after(Clock::time_point now, std::chrono::nanoseconds timeout) noexcept {
  // poll() compares with >=, so a deadline of now has already passed when it next reads the clock.
  if (timeout.count() < 0) return now;
  // Compare in the clock's own ticks before adding: a huge timeout means no deadline.
  const auto room = Clock::time_point::max() - now;
  if (std::chrono::duration_cast<std::chrono::nanoseconds>(room) < timeout ||
      timeout > std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::duration::max())) {
    return std::nullopt;
  }
  return now + std::chrono::duration_cast<Clock::duration>(timeout);
}

std::expected<void, QueryError> ExecutionGuard::poll() {
  if (options_.cancel && options_.cancel->load(std::memory_order_acquire)) {
    stopping_ = true;
    return std::unexpected(QueryError::cancelled());
  }
  if (deadline_ && Clock::now() >= *deadline_) {
    stopping_ = true;
    return std::unexpected(QueryError::timeout());
  }
  if (options_.interrupted && options_.interrupted()) {
    stopping_ = true;
    return std::unexpected(QueryError::cancelled());
  }
  return {};
}

// Reached only with a maximum set, since result_rows_left() is empty otherwise. With 8 rows from
// earlier UNION ALL parts and a maximum of 10, a count of 3 is reported as 11.
std::unexpected<QueryError> ExecutionGuard::result_rows_over(std::uint64_t count) const {
  stopping_ = true;
  return std::unexpected(QueryError::resource_limit(fmt::format(
      "result row count {} exceeds configured maximum {}", count + result_rows_before_, *options_.max_result_rows)));
}

std::unexpected<QueryError> ExecutionGuard::intermediate_rows_over(std::uint64_t count) const {
  stopping_ = true;
  return std::unexpected(QueryError::resource_limit(fmt::format(
      "intermediate row count {} exceeds configured maximum {}", count, *options_.max_intermediate_rows)));
}

std::unexpected<QueryError> ExecutionGuard::expansion_counter_overflow() {
  return std::unexpected(QueryError::resource_limit("relationship expansion counter overflow"));
}

std::unexpected<QueryError> ExecutionGuard::expansions_over() const {
  stopping_ = true;
  return std::unexpected(QueryError::resource_limit(
      fmt::format("relationship expansion count {} exceeds configured maximum {}", expansions_,
                  *options_.max_relationship_expansions)));
}

std::expected<void, QueryError> ExecutionGuard::count_relationship_expansions(std::uint64_t n) {
  if (n == 0) return {};
  if (auto ok = step(n); !ok) return ok;
  const auto& most = options_.max_relationship_expansions;
  // One at a time, the maximum fails at one past it before the counter can overflow.
  if (most && *most < std::numeric_limits<std::uint64_t>::max() && n > *most - std::min(expansions_, *most)) {
    expansions_ = std::max(expansions_, *most);
    return relationship_expansion();
  }
  if (n > std::numeric_limits<std::uint64_t>::max() - expansions_) {
    // At its end the counter makes relationship_expansion() return the overflow error.
    expansions_ = std::numeric_limits<std::uint64_t>::max();
    return relationship_expansion();
  }
  expansions_ += n;
  return {};
}

void ExecutionGuard::record_deleted_edge_type(lumora_graph::EdgeId id, std::string type_name) {
  deleted_edge_types_.insert_or_assign(id, std::move(type_name));
}

// Null when no type was recorded for the id; otherwise the string stays owned by the guard.
const std::string* ExecutionGuard::deleted_edge_type(lumora_graph::EdgeId id) const {
  const auto it = deleted_edge_types_.find(id);
  return it == deleted_edge_types_.end() ? nullptr : &it->second;
}

}  // namespace lumora_query::exec
