#pragma once

// What one statement keeps beside its rows: its store, whether it is
// read-only, its write counters and store-read counts, its one clock reading,
// its guard (the stop checks and late free) and the plan log of tests.
// Single-threaded: one statement on the caller's thread.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "exec/rows/binding.h"
#include "exec/run/execution_guard.h"
#include "lumora_graph/graph_store.h"
#include "lumora_query/executor.h"
#include "plan/graph_statistics.h"
#include "plan/match_part.h"
#include "values/temporal.h"

namespace lumora_query::exec {

// How much the scans and expansions of the statement read from the store;
// tests use it to show that lazy consumers read little.
struct StoreReadCounts {
  std::uint64_t node_ids = 0;        // ids read by node scans and index seeks
  std::uint64_t adjacency_rows = 0;  // adjacency rows read by expansions
  std::uint64_t edge_records = 0;    // records read by relationship-type scans
};

class StatementContext {
 public:
  explicit StatementContext(const lumora_graph::GraphStore& store, PlanningMemo* memo = nullptr) noexcept
      : store_(store), planning_memo_(memo) {}
  StatementContext(const StatementContext&) = delete;
  StatementContext& operator=(const StatementContext&) = delete;

  const lumora_graph::GraphStore& store() const noexcept { return store_; }
  // The counts kept between statements; null when there are none.
  PlanningMemo* planning_memo() const noexcept { return planning_memo_; }
  // The memo's share for a read transaction; none for a write one or without a memo.
  std::optional<planner::SharedCounts> shared_counts(const tarn::ReadTransaction* txn) const {
    if (planning_memo_ == nullptr || txn == nullptr) return std::nullopt;
    return planner::SharedCounts{&planning_memo_->counts(), txn->id().value()};
  }

  // Zeroes the counters and records whether the statement is read-only. The clock is kept.
  void begin(bool read_only) noexcept {
    counters_ = WriteCounters{};
    catalog_memo_ = {};
    read_counts_ = StoreReadCounts{};
    read_only_ = read_only;
    expression_label_members_ = false;
  }
  bool read_only() const noexcept { return read_only_; }
  // How a statement runs in a transaction (a read one: `read_txn`), for the planner's fast variants.
  planner::RunMode run_mode(bool read_txn, const ExecutionOptions& options, bool seeded) const noexcept {
    return planner::RunMode{!options.general_plans_only, options.general_plans_only, read_txn, read_only_, seeded};
  }

  WriteCounters& counters() noexcept { return counters_; }
  // The counters, each reset to 0.
  WriteCounters take_counters() noexcept { return std::exchange(counters_, WriteCounters{}); }
  // What the statement's property and label updates have read of the
  // catalog: one statement runs in one write transaction, whose abort drops
  // whatever it added, so the memo lives no longer than the statement.
  lumora_graph::WriteCtx::CatalogMemo* catalog_memo() noexcept { return &catalog_memo_; }
  StoreReadCounts& read_counts() noexcept { return read_counts_; }

  // The statement's one clock reading, taken on first use.
  const temporal::ClockSnapshot& clock() {
    if (!clock_) clock_ = temporal::capture_now();
    return *clock_;
  }

  // The amortised stop check of the running statement (its guard, while a
  // GuardScope holds it); outside a statement, a meter that never stops.
  WorkMeter& meter() noexcept { return guard_ != nullptr ? static_cast<WorkMeter&>(*guard_) : idle_meter_; }
  // Whether the running statement's label tests inside expressions may answer
  // from the label's members, as its plan says (planner::expression_label_members).
  void plan_expression_label_tests(bool members) noexcept { expression_label_members_ = members; }
  bool expression_label_members() const noexcept { return expression_label_members_; }
  // Frees `items` through the running statement's guard (ExecutionGuard::let_go), else now.
  template <class T>
  void let_go(std::vector<T>& items) noexcept {
    if (guard_ != nullptr) {
      guard_->let_go(items);
    } else {
      LateFree::free_now(items);
    }
  }

  // Test hook: the plan of every MATCH part run from now on is appended to
  // `log` (none when null), so tests can hold it against EXPLAIN's.
  void log_plans_to(std::vector<planner::PartPlan>* log) noexcept { plan_log_ = log; }
  std::vector<planner::PartPlan>* plan_log() const noexcept { return plan_log_; }
  void note_plan(const planner::PartPlan& plan) {
    if (plan_log_ != nullptr) plan_log_->push_back(plan);
  }
  // Likewise the plan of every pattern run for an expression, each time one is made.
  void log_inner_plans_to(std::vector<ir::LogicalPlan>* log) noexcept { inner_plan_log_ = log; }
  std::vector<ir::LogicalPlan>* inner_plan_log() const noexcept { return inner_plan_log_; }
  void note_inner_plan(const ir::LogicalPlan& plan) {
    if (inner_plan_log_ != nullptr) inner_plan_log_->push_back(plan);
  }

 private:
  const lumora_graph::GraphStore& store_;
  PlanningMemo* planning_memo_;
  std::optional<temporal::ClockSnapshot> clock_;
  WriteCounters counters_;
  lumora_graph::WriteCtx::CatalogMemo catalog_memo_;
  StoreReadCounts read_counts_;
  std::vector<planner::PartPlan>* plan_log_ = nullptr;
  std::vector<ir::LogicalPlan>* inner_plan_log_ = nullptr;
  bool read_only_ = false;
  bool expression_label_members_ = false;  // see plan_expression_label_tests
  ExecutionGuard* guard_ = nullptr;  // the running statement's, set by GuardScope
  UnlimitedMeter idle_meter_;

  friend class GuardScope;
};

// Makes `guard` the statement's meter() until the scope ends.
class GuardScope {
 public:
  GuardScope(StatementContext& statement, ExecutionGuard& guard) noexcept
      : statement_(statement), previous_(statement.guard_) {
    statement.guard_ = &guard;
  }
  GuardScope(const GuardScope&) = delete;
  GuardScope& operator=(const GuardScope&) = delete;
  ~GuardScope() { statement_.guard_ = previous_; }

 private:
  StatementContext& statement_;
  ExecutionGuard* previous_;
};

// What every entry point sets up before a statement's work: the clock's
// start, the guard over the options' limits (its deadline counted from that
// start) and the guard as the statement's meter for as long as the scope
// lives. REQUIRES: `options` outlives the scope.
class StatementScope {
 public:
  StatementScope(StatementContext& statement, const ExecutionOptions& options,
                 Clock::time_point start = Clock::now()) noexcept
      : start_(start),
        guard_(options, options.timeout ? deadline_after(start, *options.timeout) : std::nullopt),
        metered_(statement, guard_) {}
  StatementScope(const StatementScope&) = delete;
  StatementScope& operator=(const StatementScope&) = delete;

  Clock::time_point start() const noexcept { return start_; }
  ExecutionGuard& guard() noexcept { return guard_; }
  const ExecutionGuard& guard() const noexcept { return guard_; }

 private:
  Clock::time_point start_;
  ExecutionGuard guard_;
  GuardScope metered_;
};

}  // namespace lumora_query::exec
