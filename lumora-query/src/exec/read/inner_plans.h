#pragma once

// The plans of the patterns run per row inside expressions (pattern
// predicates, EXISTS, pattern comprehensions) and of the MATCH parts of
// EXISTS subqueries, kept for the statement. A plan depends on the pattern
// (or the subquery), the names the row binds, how the statement runs and the
// statistics; in a read-only statement none of these changes from row to row
// of one pattern, so each is planned once, not per row.
// Single-threaded: one statement on the caller's thread.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "exec/expr/held_constants.h"
#include "exec/read/row_stream.h"
#include "exec/rows/binding.h"
#include "plan/expression_patterns.h"
#include "plan/logical_plan.h"
#include "plan/match_part.h"
#include "plan/match_planner.h"

namespace tarn {
class ReadTransaction;
}

namespace lumora_query::exec {

class ExecutionGuard;

// One pattern's plan, as planner::plan_expression_pattern makes it.
using InnerPlan = planner::ExpressionPatternPlan;

// What a kept plan is found by: the pattern as written, its WHERE,
// whether it builds a path and whether only a match's existence is asked. Compared by value: a tree an earlier statement
// freed may leave another pattern at the same address. `held`, when the
// site has one, remembers the plan found: its tree outlives it, so the
// address alone finds it again.
struct InnerSite {
  const ast::Pattern& pattern;
  const ast::Expr* where = nullptr;
  bool named = false;
  HeldConstants::Site* held = nullptr;
  bool exists = false;
};

// A kept plan's stream, made for one read transaction and guard and started
// over on each row; `busy` while a row uses it (a pattern inside its own
// WHERE may come again meanwhile and then makes a stream of its own).
struct KeptStream {
  RowStreamPtr stream;
  const tarn::ReadTransaction* txn = nullptr;
  const ExecutionGuard* guard = nullptr;
  bool busy = false;
};

// An operator that runs a kept plan in the place of its streams (see
// FirstMatch), made for one read transaction and guard like a kept stream,
// and kept across rows with what it learned.
class KeptOperator {
 public:
  virtual ~KeptOperator() = default;
};
struct KeptRunner {
  std::unique_ptr<KeptOperator> op;
  const tarn::ReadTransaction* txn = nullptr;
  const ExecutionGuard* guard = nullptr;
  bool busy = false;
};

// Marks a kept stream or driver busy while one outer row uses it, and drops
// it unless that use ended well: after a failure or a throw its state is not
// known, so it is not started over.
template <class Kept, auto Held>
class KeptInUse {
 public:
  explicit KeptInUse(Kept& kept) : kept_(kept) { kept_.busy = true; }
  KeptInUse(const KeptInUse&) = delete;
  KeptInUse& operator=(const KeptInUse&) = delete;
  ~KeptInUse() {
    kept_.busy = false;
    if (!ok) (kept_.*Held).reset();
  }
  bool ok = false;

 private:
  Kept& kept_;
};

// What a subquery's kept part plans are found by: its clauses and tail as
// written, its ORDER BY and its SKIP and LIMIT as resolved. Compared by
// value, as InnerSite is.
struct SubquerySite {
  std::span<const ast::QueryClause> clauses;
  const ast::Tail* tail = nullptr;
  const ast::OrderBy* order_by = nullptr;
  std::optional<std::uint64_t> skip;
  std::optional<std::uint64_t> limit;
};

// A run of a subquery kept across outer rows (its clause driver with its
// streams), made for one read transaction and guard; `busy` while a row
// uses it, `unkept` once it proved it cannot start over.
class SubqueryRun {
 public:
  virtual ~SubqueryRun() = default;
};
struct KeptRun {
  std::unique_ptr<SubqueryRun> run;
  const tarn::ReadTransaction* txn = nullptr;
  const ExecutionGuard* guard = nullptr;
  bool busy = false;
  bool unkept = false;
};

// The part plans of one subquery for one set of seed names, by clause index,
// each with the clause scope its planning left (a later part of the same
// MATCH planned afresh goes on from it). Kept plans stay in place until the
// statement ends, so the driver's streams may read them.
class KeptSubquery {
 public:
  struct Part {
    planner::PartPlan plan;
    planner::MatchClauseScope scope;  // as it was after planning this part
  };
  KeptSubquery(const SubquerySite& site, std::vector<std::string> bound)
      : clauses_(site.clauses.begin(), site.clauses.end()),
        tail_(site.tail ? std::optional<ast::Tail>(*site.tail) : std::nullopt),
        order_by_(site.order_by ? std::optional<ast::OrderBy>(*site.order_by) : std::nullopt),
        skip_(site.skip),
        limit_(site.limit),
        bound_(std::move(bound)) {}

  bool is(const SubquerySite& site) const {
    return skip_ == site.skip && limit_ == site.limit && same(tail_, site.tail) && same(order_by_, site.order_by) &&
           std::ranges::equal(clauses_, site.clauses);
  }
  const std::vector<std::string>& bound() const noexcept { return bound_; }
  // The subquery as kept: in place until the statement ends, unlike the
  // tree it was found by.
  const std::vector<ast::QueryClause>& clauses() const noexcept { return clauses_; }
  const std::optional<ast::Tail>& tail() const noexcept { return tail_; }
  const ast::OrderBy* order_by() const noexcept { return order_by_ ? &*order_by_ : nullptr; }
  KeptRun& run() noexcept { return run_; }
  // The part kept for clause `index`; null when none is yet.
  const Part* part(std::size_t index) const noexcept {
    return index < parts_.size() ? parts_[index] : nullptr;
  }
  const Part& keep(std::size_t index, planner::PartPlan&& plan, const planner::MatchClauseScope& scope) {
    if (parts_.size() <= index) parts_.resize(index + 1, nullptr);
    const Part& kept = store_.emplace_back(Part{std::move(plan), scope});
    parts_[index] = &kept;
    return kept;
  }

 private:
  template <class T>
  static bool same(const std::optional<T>& kept, const T* site) {
    return kept.has_value() == (site != nullptr) && (!kept || *kept == *site);
  }

  std::vector<ast::QueryClause> clauses_;
  std::optional<ast::Tail> tail_;
  std::optional<ast::OrderBy> order_by_;
  std::optional<std::uint64_t> skip_;
  std::optional<std::uint64_t> limit_;
  std::vector<std::string> bound_;
  std::deque<Part> store_;  // in place while streams read them
  std::vector<const Part*> parts_;
  KeptRun run_;  // last: it reads the rest, so goes first
};

class InnerPlans {
 public:
  InnerPlans() = default;
  InnerPlans(const InnerPlans&) = delete;
  InnerPlans& operator=(const InnerPlans&) = delete;

  // The plan kept for `site` and the names `row` binds; null when none is.
  const InnerPlan* find(const InnerSite& site, const Row& row) {
    if (site.held != nullptr && site.held->statement == statement_ && site.held->entry < entries_.size()) {
      const Entry& entry = entries_[site.held->entry];
      if (same_bound_names(entry.bound, row)) return entry.plan.get();
    }
    for (std::size_t at = 0; at < entries_.size(); ++at) {
      const Entry& entry = entries_[at];
      if (entry.named == site.named && entry.exists == site.exists && same_bound_names(entry.bound, row) &&
          entry.pattern == site.pattern &&
          entry.where.has_value() == (site.where != nullptr) && (!entry.where || *entry.where == *site.where)) {
        remember(site, at);
        return entry.plan.get();
      }
    }
    return nullptr;
  }
  // Keeps `plan` for the site and names; null, with `plan` left as it was,
  // when the statement keeps enough already (rows of ever new names plan
  // each time). A kept plan stays in place until clear(), so streams may
  // hold on to it.
  const InnerPlan* keep(const InnerSite& site, const Row& row, InnerPlan&& plan) {
    if (entries_.size() >= kMostKept) return nullptr;
    entries_.push_back(Entry{site.pattern, site.where ? std::optional<ast::Expr>(*site.where) : std::nullopt,
                             site.named, site.exists, bound_names(row),
                             std::make_unique<const InnerPlan>(std::move(plan)),
                             std::make_unique<std::array<KeptStream, 2>>(), std::make_unique<KeptRunner>()});
    remember(site, entries_.size() - 1);
    return entries_.back().plan.get();
  }
  // The stream slot of a kept plan: one for existence tests (a budget of one
  // row), one for the streams read to the end. Null for a plan not kept here.
  KeptStream* stream_of(const InnerPlan& plan, bool first_only) noexcept {
    for (Entry& entry : entries_) {
      if (entry.plan.get() == &plan) return &(*entry.streams)[first_only ? 1 : 0];
    }
    return nullptr;
  }
  // The slot of the operator that runs a kept plan in its streams' place;
  // null for a plan not kept here.
  KeptRunner* runner_of(const InnerPlan& plan) noexcept {
    for (Entry& entry : entries_) {
      if (entry.plan.get() == &plan) return entry.runner.get();
    }
    return nullptr;
  }
  // Before the held tables are released: the streams read through them. A
  // stream in use stays until clear().
  void drop_streams() noexcept {
    for (Entry& entry : entries_) {
      for (KeptStream& kept : *entry.streams) {
        if (!kept.busy) kept = KeptStream{};
      }
      if (!entry.runner->busy) *entry.runner = KeptRunner{};
    }
    for (const std::unique_ptr<KeptSubquery>& kept : subqueries_) {
      if (!kept->run().busy) kept->run() = KeptRun{};
    }
  }
  // The kept part plans of the subquery at `site` seeded with `seed`'s
  // names, made empty at its first row; null when the statement keeps
  // enough already.
  KeptSubquery* subquery(const SubquerySite& site, const Row& seed) {
    for (const std::unique_ptr<KeptSubquery>& kept : subqueries_) {
      if (same_bound_names(kept->bound(), seed) && kept->is(site)) return kept.get();
    }
    if (subqueries_.size() >= kMostKept) return nullptr;
    return subqueries_.emplace_back(std::make_unique<KeptSubquery>(site, bound_names(seed))).get();
  }
  // For a new statement: its tree is another one.
  void clear() noexcept {
    entries_.clear();
    subqueries_.clear();
    statement_ = next_statement();  // what sites remember is of another
  }

 private:
  static constexpr std::size_t kMostKept = 64;
  struct Entry {
    ast::Pattern pattern;
    std::optional<ast::Expr> where;
    bool named;
    bool exists;
    std::vector<std::string> bound;  // the row's names in its order, internal ones left out
    std::unique_ptr<const InnerPlan> plan;
    std::unique_ptr<std::array<KeptStream, 2>> streams;  // after the plan: they read it, so go first
    std::unique_ptr<KeptRunner> runner;                  // likewise
  };
  // Internal names ("__...") never count, as for inner_bound_names.
  static bool internal(const std::string& name) noexcept { return name.starts_with("__"); }
  static std::vector<std::string> bound_names(const Row& row) {
    std::vector<std::string> names;
    for (const auto& [name, binding] : row) {
      if (!internal(name)) names.push_back(name);
    }
    return names;
  }
  void remember(const InnerSite& site, std::size_t at) noexcept {
    if (site.held != nullptr) *site.held = HeldConstants::Site{&site.pattern, statement_, at};
  }
  static bool same_bound_names(const std::vector<std::string>& bound, const Row& row) noexcept {
    std::size_t at = 0;
    for (const auto& [name, binding] : row) {
      if (internal(name)) continue;
      if (at == bound.size() || bound[at] != name) return false;
      ++at;
    }
    return at == bound.size();
  }

  std::vector<Entry> entries_;
  std::vector<std::unique_ptr<KeptSubquery>> subqueries_;
  // Unique across executors, so that a site never takes another's entry;
  // never 0, which a site that remembers nothing holds.
  static std::uint64_t next_statement() noexcept {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  std::uint64_t statement_ = next_statement();
};

}  // namespace lumora_query::exec
