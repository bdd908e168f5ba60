// Runaway statements: the amortised stop check, the interrupt hook and the
// timeout in every statement shape, and the result-row maximum before a
// known-size result is built.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "exec/run/execution_guard.h"
#include "exec/project/ordering.h"
#include "exec/project/projection_order.h"
#include "lumora_graph/graph_store.h"
#include "lumora_query/executor.h"
#include "lumora_query/parse_antlr.h"
#include "statement_test_support.h"
#include "values/arith.h"
#include "values/scalar_fns.h"

namespace lumora_query {
namespace {

using exec::Clock;
using exec::ExecutionGuard;
using lumora_graph::GraphStore;
using namespace std::chrono_literals;

using testing_statements::parse;

// A meter whose owner answers "stop" at its `stop_at`-th poll.
class StopAtPoll final : public WorkMeter {
 public:
  explicit StopAtPoll(int stop_at) : WorkMeter(true), stop_at_(stop_at) {}
  int polls = 0;

 private:
  std::expected<void, QueryError> poll() override {
    if (++polls >= stop_at_) return std::unexpected(QueryError::cancelled());
    return {};
  }
  int stop_at_;
};

TEST(WorkMeter, PollsOncePerPeriodAndStaysStopped) {
  StopAtPoll meter(3);
  for (std::uint64_t i = 0; i + 1 < WorkMeter::kStepsPerPoll; ++i) ASSERT_TRUE(meter.step());
  EXPECT_EQ(meter.polls, 0);
  EXPECT_TRUE(meter.step());  // the period's last step polls
  EXPECT_EQ(meter.polls, 1);
  EXPECT_TRUE(meter.step(WorkMeter::kStepsPerPoll));  // a step as large as a period polls at once
  EXPECT_EQ(meter.polls, 2);
  EXPECT_FALSE(meter.step(WorkMeter::kStepsPerPoll));
  EXPECT_EQ(meter.polls, 3);
  // Stopped: every later check fails without asking the owner again.
  EXPECT_FALSE(meter.step());
  EXPECT_FALSE(meter.step(0));
  EXPECT_FALSE(meter.poll_now());
  EXPECT_EQ(meter.polls, 3);
}

TEST(WorkMeter, AnAppendThatReallocatesALargeContainerPollsFirst) {
  StopAtPoll meter(100);
  std::vector<int> values(2 * WorkMeter::kStepsPerPoll);
  values.reserve(values.size() + 1);
  EXPECT_TRUE(meter.step_push(values));  // room left: one step
  EXPECT_EQ(meter.polls, 0);
  values.resize(values.capacity());
  EXPECT_TRUE(meter.step_push(values));  // full: the move of every element counts
  EXPECT_EQ(meter.polls, 1);
}

TEST(ExecGuard, WithoutLimitsOrHookNothingIsPolled) {
  ExecutionOptions options{};
  ExecutionGuard guard(options, std::nullopt);
  for (int i = 0; i < 100'000; ++i) ASSERT_TRUE(guard.step(WorkMeter::kStepsPerPoll));
}

TEST(ExecGuard, TheHookIsAskedOncePerPeriodAndItsAnswerStops) {
  int asked = 0;
  ExecutionOptions options;
  options.interrupted = [&asked] { return ++asked == 2; };
  ExecutionGuard guard(options, std::nullopt);
  for (std::uint64_t i = 0; i < WorkMeter::kStepsPerPoll; ++i) ASSERT_TRUE(guard.relationship_expansion());
  EXPECT_EQ(asked, 1);
  auto stopped = guard.checkpoint();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind(), QueryErrorKind::Cancelled);
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(guard.check_result_rows(0));
  EXPECT_EQ(asked, 2);
}

// The per-row checks taken inline (expansion_unpolled, intermediate_row_unpolled)
// count exactly what the full checks count, or count nothing and leave the
// row to them: the same steps, polls, counts and errors either way. `before`
// steps put the next poll near; a maximum at the count makes the row fail.
TEST(ExecGuard, TheInlineRowChecksCountAsTheFullChecks) {
  struct Case {
    std::uint64_t before;  // steps taken first
    std::uint64_t weight;  // an expansion's row weight
    std::uint64_t counted;  // expansions and intermediate rows counted first
    std::optional<std::uint64_t> maximum;  // both maxima
  };
  const std::uint64_t period = WorkMeter::kStepsPerPoll;
  const std::vector<Case> cases = {
      {0, 1, 0, std::nullopt},           // far from a poll
      {period - 1, 1, 0, std::nullopt},  // the expansion's own step polls
      {period - 3, 1, 0, std::nullopt},  // the expansion does not poll, the row's step does
      {period - 4, 1, 0, std::nullopt},  // neither polls
      {period - 8, 7, 0, std::nullopt},  // the row weight's steps poll
      {period - 9, 7, 0, std::nullopt},  // one step short of that
      {0, 1, 4, 5},                      // the last row the maxima let through
      {0, 1, 5, 5},                      // the first row over them
      {0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "before " << c.before << ", weight " << c.weight << ", counted "
                                      << c.counted);
    struct Run {
      int polls = 0;
      ExecutionOptions options;
      std::optional<ExecutionGuard> guard;
      std::uint64_t rows = 0;
    };
    Run full;
    Run inline_first;
    for (Run* run : {&full, &inline_first}) {
      run->options.interrupted = [run] { return ++run->polls < 0; };
      run->options.max_relationship_expansions = c.maximum;
      run->options.max_intermediate_rows = c.maximum;
      run->guard.emplace(run->options, std::nullopt);
      for (std::uint64_t i = 0; i < c.counted; ++i) ASSERT_TRUE(run->guard->count_relationship_expansions(1));
      run->rows = c.counted;
      ASSERT_TRUE(run->guard->step(c.before));
    }
    auto full_expansion = full.guard->relationship_expansion();
    if (full_expansion) full_expansion = full.guard->step(c.weight);
    std::expected<void, QueryError> inline_expansion;
    if (!inline_first.guard->expansion_unpolled(c.weight)) {
      inline_expansion = inline_first.guard->relationship_expansion();
      if (inline_expansion) inline_expansion = inline_first.guard->step(c.weight);
    }
    EXPECT_EQ(inline_expansion.has_value(), full_expansion.has_value());
    EXPECT_EQ(inline_first.guard->relationship_expansions(), full.guard->relationship_expansions());
    EXPECT_EQ(inline_first.guard->counted(), full.guard->counted());
    EXPECT_EQ(inline_first.polls, full.polls);

    auto full_row = full.guard->check_intermediate_rows(++full.rows);
    std::expected<void, QueryError> inline_row;
    if (!inline_first.guard->intermediate_row_unpolled(inline_first.rows)) {
      inline_row = inline_first.guard->check_intermediate_rows(++inline_first.rows);
    }
    EXPECT_EQ(inline_row.has_value(), full_row.has_value());
    EXPECT_EQ(inline_first.rows, full.rows);
    EXPECT_EQ(inline_first.guard->counted(), full.guard->counted());
    EXPECT_EQ(inline_first.polls, full.polls);
  }
}

// The one-check forms of a row's checks (an expanded row with its count, a
// kept row's step with its count) count exactly what the checks taken one
// by one count, or count nothing and leave the row to them: the same steps,
// polls, counts and errors either way, also when a poll stops the statement.
TEST(ExecGuard, TheOneCheckRowFormsCountAsTheChecksOneByOne) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t before;  // steps taken first
    std::uint64_t weight;  // an expansion's row weight
    std::uint64_t counted;  // expansions and rows counted first
    std::optional<std::uint64_t> most_expansions;
    std::optional<std::uint64_t> most_rows;
    bool stop;  // a poll stops the statement
  };
  const std::uint64_t period = WorkMeter::kStepsPerPoll;
  const std::vector<Case> cases = {
      {0, 1, 0, std::nullopt, std::nullopt, true},           // far from a poll
      {period - 2, 1, 0, std::nullopt, std::nullopt, true},  // the expansion's own steps poll
      {period - 3, 1, 0, std::nullopt, std::nullopt, true},  // the row's count polls
      {period - 3, 1, 0, std::nullopt, std::nullopt, false},
      {period - 4, 1, 0, std::nullopt, std::nullopt, true},  // nothing polls
      {period - 9, 7, 0, std::nullopt, std::nullopt, true},  // the row weight's steps with the count poll
      {period - 10, 7, 0, std::nullopt, std::nullopt, true},
      {0, kMax - 2, 0, std::nullopt, std::nullopt, false},  // weights whose sum with the count does not fit
      {0, kMax - 1, 0, std::nullopt, std::nullopt, false},
      {0, kMax, 0, std::nullopt, std::nullopt, false},
      {0, 1, 4, 5, 5, true},  // the last row both maxima let through
      {0, 1, 5, 5, std::nullopt, true},  // the first expansion over its maximum
      {0, 1, 5, std::nullopt, 5, true},  // the first row over its maximum
      {0, 1, 5, 6, 5, true},
      {0, 1, 0, 0, 0, true},
      {period - 8, 1, 5, std::nullopt, 5, true},  // a poll and the row maximum together (5 steps counted first)
  };
  struct Run {
    int polls = 0;
    ExecutionOptions options;
    std::optional<ExecutionGuard> guard;
    std::uint64_t rows = 0;
    std::expected<void, QueryError> outcome;
  };
  const auto start = [](Run& run, const Case& c) {
    run.options.interrupted = [&run, stop = c.stop] {
      ++run.polls;
      return stop;
    };
    run.options.max_relationship_expansions = c.most_expansions;
    run.options.max_intermediate_rows = c.most_rows;
    run.guard.emplace(run.options, std::nullopt);
    if (c.counted > 0) {
      ASSERT_TRUE(run.guard->count_relationship_expansions(c.counted));
    }
    run.rows = c.counted;
    if (c.before > 0) {
      ASSERT_TRUE(run.guard->step(c.before));
    }
  };
  const auto expect_same = [](const Run& one_check, const Run& one_by_one) {
    EXPECT_EQ(one_check.outcome.has_value(), one_by_one.outcome.has_value());
    if (!one_check.outcome && !one_by_one.outcome) {
      EXPECT_EQ(one_check.outcome.error().message(), one_by_one.outcome.error().message());
    }
    EXPECT_EQ(one_check.guard->relationship_expansions(), one_by_one.guard->relationship_expansions());
    EXPECT_EQ(one_check.rows, one_by_one.rows);
    EXPECT_EQ(one_check.guard->counted(), one_by_one.guard->counted());
    EXPECT_EQ(one_check.polls, one_by_one.polls);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "before " << c.before << ", weight " << c.weight << ", counted "
                                      << c.counted << ", stop " << c.stop);
    {
      SCOPED_TRACE("an expanded row");
      Run one_by_one;
      Run one_check;
      start(one_by_one, c);
      start(one_check, c);
      one_by_one.outcome = one_by_one.guard->relationship_expansion();
      if (one_by_one.outcome) one_by_one.outcome = one_by_one.guard->step(c.weight);
      if (one_by_one.outcome) one_by_one.outcome = one_by_one.guard->check_intermediate_rows(++one_by_one.rows);
      ExecutionGuard& guard = *one_check.guard;
      if (!guard.expanded_row_unpolled(ExecutionGuard::expanded_row_steps(c.weight), one_check.rows)) {
        if (!guard.expansion_unpolled(c.weight)) {
          one_check.outcome = guard.relationship_expansion();
          if (one_check.outcome) one_check.outcome = guard.step(c.weight);
        }
        if (one_check.outcome && !guard.intermediate_row_unpolled(one_check.rows)) {
          one_check.outcome = guard.check_intermediate_rows(++one_check.rows);
        }
      }
      expect_same(one_check, one_by_one);
    }
    {
      SCOPED_TRACE("a kept row");
      Run one_by_one;
      Run one_check;
      start(one_by_one, c);
      start(one_check, c);
      one_by_one.outcome = one_by_one.guard->step();
      if (one_by_one.outcome) one_by_one.outcome = one_by_one.guard->check_intermediate_rows(++one_by_one.rows);
      ExecutionGuard& guard = *one_check.guard;
      if (!guard.stepped_row_unpolled(one_check.rows)) {
        if (!guard.step_unpolled()) one_check.outcome = guard.step();
        if (one_check.outcome && !guard.intermediate_row_unpolled(one_check.rows)) {
          one_check.outcome = guard.check_intermediate_rows(++one_check.rows);
        }
      }
      expect_same(one_check, one_by_one);
    }
  }
}

// Rows a stopping statement lets go of outlive the call, and are freed by
// the freeing thread once the guard is gone; any other rows are freed at
// once. The copies of one row share their names and their map's block, as
// a statement's rows do.
TEST(ExecGuard, RowsLetGoWhileStoppingAreFreedAfterTheGuardIsGone) {
  enum class Stop { None, Cancel, OverMaximum, Exception };
  struct Case {
    const char* name;
    Stop stop;
    std::size_t rows;
    bool kept;
  };
  const std::size_t many = exec::LateFree::kFew + 1;
  const Case cases[] = {
      {"not stopping", Stop::None, many, false},
      {"few rows", Stop::Cancel, exec::LateFree::kFew - 1, false},
      {"cancelled", Stop::Cancel, many, true},
      {"over the intermediate-row maximum", Stop::OverMaximum, many, true},
      {"unwinding an exception", Stop::Exception, many, true},
  };
  // The map is a parameter's map, or a row of a parameter's list bound by UNWIND.
  for (const bool list_row : {false, true}) {
    for (const Case& c : cases) {
      auto owner = list_row ? std::make_shared<const PropertyValue>(lumora_graph::PropertyList{
                                  lumora_graph::PropertyMap{{"k", PropertyValue(1)}}})
                            : std::make_shared<const PropertyValue>(lumora_graph::PropertyMap{{"k", PropertyValue(1)}});
      const std::weak_ptr<const PropertyValue> watch = owner;
      ExecutionOptions options;
      options.cancel = std::make_shared<std::atomic<bool>>(c.stop == Stop::Cancel);
      options.max_intermediate_rows = 1;
      {
        ExecutionGuard guard(options, std::nullopt);
        std::vector<exec::Row> rows;
        {
          exec::Row row;
          row.insert_or_assign("n", exec::Binding(exec::Binding::Node{lumora_graph::NodeId(1)}));
          if (list_row) {
            const auto* list = owner->get_if<lumora_graph::PropertyList>();
            const exec::Binding::ParamRows list_rows(std::move(owner), list);
            row.insert_or_assign("m", list_rows.row(0));
          } else {
            const auto* entries = owner->get_if<lumora_graph::PropertyMap>();
            row.insert_or_assign("m", exec::Binding(exec::Binding::ParamMap{std::move(owner), entries}));
          }
          ASSERT_EQ(row.at("m").param_map()->size(), 1u) << c.name;
          rows.assign(c.rows, row);
        }
        if (c.stop == Stop::Cancel) {
          EXPECT_FALSE(guard.checkpoint()) << c.name;
        } else if (c.stop == Stop::OverMaximum) {
          EXPECT_FALSE(guard.check_intermediate_rows(2)) << c.name;
        }
        if (c.stop == Stop::Exception) {
          struct LetGoOnExit {
            ExecutionGuard& guard;
            std::vector<exec::Row>& rows;
            ~LetGoOnExit() { guard.let_go(rows); }
          };
          try {
            const LetGoOnExit let_go{guard, rows};
            throw std::bad_alloc();
          } catch (const std::bad_alloc&) {
          }
        } else {
          guard.let_go(rows);
        }
        EXPECT_TRUE(rows.empty()) << c.name;
        EXPECT_EQ(!watch.expired(), c.kept) << c.name;
      }
      exec::wait_for_late_frees();
      EXPECT_TRUE(watch.expired()) << c.name;
    }
  }
}

// One row let go of while stopping is kept by the weight of what it holds:
// a row holding a list of millions of values is freed after the guard is
// gone, a light one at once, as is any row when the statement goes on.
TEST(ExecGuard, ARowLetGoWhileStoppingIsKeptByWhatItHolds) {
  struct Case {
    const char* name;
    bool stopping;
    std::size_t list_size;
    bool kept;
  };
  const Case cases[] = {
      {"heavy, not stopping", false, exec::LateFree::kFew, false},
      {"light, stopping", true, 3, false},
      {"heavy, stopping", true, exec::LateFree::kFew, true},
  };
  for (const Case& c : cases) {
    auto owner = std::make_shared<const PropertyValue>(lumora_graph::PropertyMap{{"k", PropertyValue(1)}});
    const std::weak_ptr<const PropertyValue> watch = owner;
    ExecutionOptions options;
    options.cancel = std::make_shared<std::atomic<bool>>(c.stopping);
    {
      ExecutionGuard guard(options, std::nullopt);
      exec::Row row;
      const auto* entries = owner->get_if<lumora_graph::PropertyMap>();
      row.insert_or_assign("m", exec::Binding(exec::Binding::ParamMap{std::move(owner), entries}));
      row.insert_or_assign("l", exec::Binding(exec::Binding::List{ValueList(c.list_size)}));
      if (c.stopping) {
        EXPECT_FALSE(guard.checkpoint()) << c.name;
      }
      guard.let_go(row);
      EXPECT_TRUE(row.empty()) << c.name;
      EXPECT_EQ(!watch.expired(), c.kept) << c.name;
    }
    exec::wait_for_late_frees();
    EXPECT_TRUE(watch.expired()) << c.name;
  }
}

// A DISTINCT stopped part way lets go of its rows and the keys it has seen
// through the guard, to be freed after the guard is gone, like any rows a
// stopped statement holds; one that finishes hands back the first rows.
TEST(ExecGuard, AStoppedDistinctLetsGoOfItsRowsThroughTheGuard) {
  struct Case {
    const char* name;
    bool stops;
  };
  const Case cases[] = {{"stopped", true}, {"finished", false}};
  const std::vector<ast::ReturnItem> items{{ast::ReturnExpr(ast::ReturnExpr::Var{"m"}), std::nullopt},
                                           {ast::ReturnExpr(ast::ReturnExpr::Var{"i"}), std::nullopt}};
  for (const Case& c : cases) {
    auto owner = std::make_shared<const PropertyValue>(lumora_graph::PropertyMap{{"k", PropertyValue(1)}});
    const std::weak_ptr<const PropertyValue> watch = owner;
    int asked = 0;
    ExecutionOptions options;
    // Asked once per kStepsPerPoll rows: stops a few thousand rows in.
    options.interrupted = [&asked, &c] { return c.stops && ++asked == 3; };
    {
      ExecutionGuard guard(options, std::nullopt);
      std::vector<exec::Row> rows;
      {
        const auto* entries = owner->get_if<lumora_graph::PropertyMap>();
        exec::Row row;
        row.insert_or_assign("m", exec::Binding(exec::Binding::ParamMap{std::move(owner), entries}));
        row.insert_or_assign("i", exec::Binding::null());
        rows.assign(2 * exec::LateFree::kFew, row);
      }
      for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].insert_or_assign("i", exec::Binding(exec::Binding::Stored{PropertyValue(static_cast<std::int64_t>(i % 3))}));
      }
      auto unique = exec::dedup_binding_rows(items, std::move(rows), guard);
      if (c.stops) {
        ASSERT_FALSE(unique.has_value()) << c.name;
        EXPECT_EQ(unique.error().kind(), QueryErrorKind::Cancelled) << c.name;
      } else {
        ASSERT_TRUE(unique.has_value()) << c.name;
        EXPECT_EQ(unique->size(), 3u) << c.name;
      }
      EXPECT_FALSE(watch.expired()) << c.name;
      unique = exec::Result<std::vector<exec::Row>>();  // the rows a finished one kept
      EXPECT_EQ(!watch.expired(), c.stops) << c.name;
    }
    exec::wait_for_late_frees();
    EXPECT_TRUE(watch.expired()) << c.name;
  }
}

TEST(Limits, RangeStopsWhileItIsBuilt) {
  StopAtPoll meter(2);
  const temporal::ClockSnapshot clock{};
  auto built = scalar_fns::call_builtin(
      "range", std::vector<Value>{Value(PropertyValue(1)), Value(PropertyValue(10'000'000))}, clock, &meter);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().kind(), QueryErrorKind::Cancelled);
  EXPECT_EQ(meter.polls, 2);
}

// A stopped sort leaves its rows held as they came, for the statement to let
// go of; a finished one orders every one of them.
TEST(Limits, SortingStopsWhenTheMeterDoes) {
  const std::vector<ast::SortDir> dirs{ast::SortDir::Asc};
  exec::TopK<int> top(dirs, std::nullopt, std::nullopt);
  UnlimitedMeter unlimited;
  for (int i = 0; i < 30'000; ++i) {
    ASSERT_TRUE(top.add({{Value(PropertyValue(std::int64_t{(i * 7919) % 100'003}))}, i}, unlimited));
  }
  StopAtPoll meter(3);
  auto sorted = top.finish(meter);
  ASSERT_FALSE(sorted);
  EXPECT_EQ(sorted.error().kind(), QueryErrorKind::Cancelled);
  const auto& rows = top.held();
  ASSERT_EQ(rows.size(), 30'000u);
  for (int i = 0; i < 30'000; ++i) {
    ASSERT_EQ(rows[static_cast<std::size_t>(i)].row, i);
    ASSERT_EQ(rows[static_cast<std::size_t>(i)].keys.size(), 1u);
  }
  auto whole = top.finish(unlimited);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->size(), 30'000u);
}

// A meter that stops at its `stop_at`-th poll and keeps what it is handed
// to let go of, as a statement's guard keeps it to free later.
class KeepingMeter final : public WorkMeter {
 public:
  explicit KeepingMeter(int stop_at) : WorkMeter(true), stop_at_(stop_at) {}
  int polls = 0;
  std::vector<ValueList> kept;

  void let_go(ValueList& values) noexcept override { kept.push_back(std::exchange(values, {})); }

 private:
  std::expected<void, QueryError> poll() override {
    if (++polls >= stop_at_) return std::unexpected(QueryError::cancelled());
    return {};
  }
  int stop_at_;
};

// List concatenation polls as it copies, a chunk at a time: stopped in
// either list, it hands the list made so far to its meter instead of
// freeing it; not stopped, its result is the unmetered one.
TEST(Limits, ConcatenationStopsWhileItCopies) {
  constexpr std::size_t kChunk = WorkMeter::kStepsPerPoll;
  const auto list_of = [](std::size_t n, std::int64_t first) {
    ValueList items;
    for (std::size_t i = 0; i < n; ++i) items.emplace_back(PropertyValue(first + static_cast<std::int64_t>(i)));
    return Value(std::move(items));
  };
  const Value left = list_of(4 * kChunk, 0);
  const Value right = list_of(3 * kChunk + 5, 1'000'000);
  const Value one(PropertyValue(std::int64_t{7}));
  struct Case {
    const char* name;
    const Value& lhs;
    const Value& rhs;
    int stop_at;
    int polls;  // one per full chunk copied or stopped at
    std::optional<std::size_t> made;  // the size of the list handed over; none: not stopped
  };
  const Case cases[] = {
      {"two lists", left, right, 100, 7, std::nullopt},
      {"a list and a value", left, one, 100, 4, std::nullopt},
      {"a value and a list", one, right, 100, 3, std::nullopt},
      {"stopped before any copy", left, right, 1, 1, 0},
      {"stopped in the left list", left, right, 3, 3, 2 * kChunk},
      {"stopped in the right list", left, right, 6, 6, 5 * kChunk},
      {"stopped in a list after a value", one, right, 3, 3, 1 + 2 * kChunk},
  };
  for (const Case& c : cases) {
    KeepingMeter meter(c.stop_at);
    auto joined = arith::apply_arith(ArithOp::Add, c.lhs, c.rhs, &meter);
    EXPECT_EQ(meter.polls, c.polls) << c.name;
    if (!c.made) {
      ASSERT_TRUE(joined) << c.name;
      EXPECT_EQ(joined->debug_text(), arith::apply_arith(ArithOp::Add, c.lhs, c.rhs)->debug_text()) << c.name;
      EXPECT_TRUE(meter.kept.empty()) << c.name;
      continue;
    }
    ASSERT_FALSE(joined) << c.name;
    EXPECT_EQ(joined.error().kind(), QueryErrorKind::Cancelled) << c.name;
    ASSERT_EQ(meter.kept.size(), 1u) << c.name;
    EXPECT_EQ(meter.kept[0].size(), *c.made) << c.name;
  }
}

// Statement shapes whose last clause would run for minutes (or until memory
// runs out) on the fixture graph, after inputs that take a few milliseconds.
struct Shape {
  const char* name;
  const char* statement;
};

const Shape kShapes[] = {
    {"UNWIND over a range", "UNWIND range(1, 30000) AS x UNWIND range(1, 30000) AS y RETURN count(*) AS c"},
    {"UNWIND over a list", "WITH range(1, 30000) AS l UNWIND l AS x UNWIND l AS y RETURN count(*) AS c"},
    {"range() per row", "UNWIND range(1, 1000) AS i RETURN size(range(1, 10000000)) AS c"},
    {"list comprehension", "WITH range(1, 10000000) AS l UNWIND range(1, 1000) AS i "
                           "RETURN size([x IN l WHERE x % 3 = 0]) AS c"},
    {"quantifier", "WITH range(1, 10000000) AS l UNWIND range(1, 1000) AS i RETURN any(x IN l WHERE x < 0) AS c"},
    {"rows carrying a large list", "WITH range(1, 1000000) AS l UNWIND range(1, 1000000) AS i RETURN i"},
    {"cartesian product", "MATCH (a:L), (b:L), (c:L), (d:L) RETURN a, b, c, d"},
    {"variable-length expansion", "MATCH (a:L)-[*]->(b) RETURN count(*) AS c"},
    {"shortestPath", "MATCH (a:L), (b:L), (c:L) MATCH p = shortestPath((a)-[*]-(b)) RETURN count(p) AS c"},
    {"aggregation input", "MATCH (a:L), (b:L), (c:L), (d:L) RETURN a.id % 7 AS k, count(*) AS c"},
    {"ORDER BY input", "MATCH (a:L), (b:L), (c:L), (d:L) RETURN a.id AS x ORDER BY x + b.id DESC"},
    {"DISTINCT input", "MATCH (a:L), (b:L), (c:L), (d:L) RETURN DISTINCT a.id + b.id AS s"},
    {"WITH ... WHERE", "MATCH (a:L), (b:L), (c:L), (d:L) WITH a, b WHERE a.id < b.id RETURN count(*) AS c"},
    {"OPTIONAL MATCH", "MATCH (a:L), (b:L) OPTIONAL MATCH (a)-[*]->(b) RETURN count(*) AS c"},
    {"UNION", "UNWIND range(1, 30000) AS x UNWIND range(1, 30000) AS y RETURN x UNION RETURN 1 AS x"},
    {"MERGE", "UNWIND range(1, 1000000) AS i MERGE (:M {k: i})"},
    {"CREATE", "UNWIND range(1, 100000) AS i CREATE (:W)-[:R]->(:W)-[:R]->(:W)-[:R]->(:W)-[:R]->(:W)"
               "-[:R]->(:W)-[:R]->(:W)-[:R]->(:W)-[:R]->(:W)-[:R]->(:W)-[:R]->(:W)"},
    {"SET", "MATCH (a:L), (b:L), (c:L), (d:L) SET a.x = b.id"},
    {"DETACH DELETE", "MATCH (a:L), (b:L), (c:L), (d:L) DETACH DELETE a"},
};

class StatementLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = GraphStore::open_memory();
    ASSERT_TRUE(store.has_value()) << store.error().message();
    store_.emplace(std::move(*store));
    // 200 nodes, each with relationships to the next 8: cyclic, dense enough
    // that every expansion fans out.
    ASSERT_TRUE(run("UNWIND range(0, 199) AS i CREATE (:L {id: i})", ExecutionOptions{}));
    ASSERT_TRUE(run("MATCH (a:L), (b:L) WHERE b.id <> a.id AND (b.id - a.id + 200) % 200 <= 8 CREATE (a)-[:R]->(b)",
                    ExecutionOptions{}));
  }

  std::expected<QueryResult, QueryError> run(const std::string& text, const ExecutionOptions& options) {
    Executor executor(*store_);
    return executor.execute_with_options(parse(text), options);
  }

  // The one integer a counting statement returns.
  std::int64_t count(const std::string& text) {
    auto result = run(text, ExecutionOptions{});
    if (!result) {
      ADD_FAILURE() << result.error().message();
      return -1;
    }
    return *result->rows.at(0).at(0).stored()->get_if<std::int64_t>();
  }

  // The statement's result (or failure) and how often its hook was asked.
  std::pair<std::expected<QueryResult, QueryError>, int> run_counting_polls(const std::string& text,
                                                                             ExecutionOptions options) {
    int asked = 0;
    options.interrupted = [&asked] {
      ++asked;
      return false;
    };
    auto result = run(text, options);
    return {std::move(result), asked};
  }

  std::optional<GraphStore> store_;
};

TEST_F(StatementLimits, TheInterruptHookStopsEveryShape) {
  for (const Shape& shape : kShapes) {
    int asked = 0;
    ExecutionOptions options;
    options.interrupted = [&asked] { return ++asked == 5; };
    auto result = run(shape.statement, options);
    ASSERT_FALSE(result.has_value()) << shape.name;
    EXPECT_EQ(result.error().kind(), QueryErrorKind::Cancelled) << shape.name << ": " << result.error().message();
    EXPECT_EQ(asked, 5) << shape.name;  // asked until it said stop, never after
  }
  // Every write was rolled back with its statement.
  EXPECT_EQ(count("MATCH (n) RETURN count(n) AS c"), 200);
  EXPECT_EQ(count("MATCH (n:L) WHERE n.x IS NOT NULL RETURN count(n) AS c"), 0);
}

TEST_F(StatementLimits, TheTimeoutFiresInEveryShapeLongBeforeTheStatementWouldEnd) {
  for (const Shape& shape : kShapes) {
    ExecutionOptions options;
    options.timeout = 100ms;
    const auto start = Clock::now();
    auto result = run(shape.statement, options);
    const auto took = Clock::now() - start;
    ASSERT_FALSE(result.has_value()) << shape.name;
    EXPECT_EQ(result.error().kind(), QueryErrorKind::Timeout) << shape.name << ": " << result.error().message();
    // Each shape would take minutes; the margin is for loaded machines and
    // sanitizer builds.
    EXPECT_LT(took, 30s) << shape.name;
  }
  EXPECT_EQ(count("MATCH (n) RETURN count(n) AS c"), 200);
}

// Stopped while it collects rows, or a collect's values, that share a list
// with the row they came from: what it held is freed after the statement has
// returned, and the next statement runs as usual. (The sanitizer builds
// check the freeing.)
TEST_F(StatementLimits, RowsAStoppedStatementHeldAreFreedAfterItReturns) {
  for (const std::string statement : {
           "WITH [1, 2, 3] AS l UNWIND range(1, 1000000) AS i RETURN l, i ORDER BY i DESC",
           "WITH [1, 2, 3] AS l UNWIND range(1, 1000000) AS i RETURN collect(l) AS c",
           "WITH [1, 2, 3] AS l UNWIND range(1, 1000000) AS i RETURN i % 2 AS k, collect(l) AS c",
           "WITH [1, 2, 3] AS l UNWIND range(1, 1000000) AS i WITH i % 2 AS k, collect(l) AS c RETURN k ORDER BY k",
           "WITH [1, 2, 3] AS l UNWIND range(1, 1000000) AS i WITH l, i RETURN i, l ORDER BY i DESC",
           "WITH [1, 2, 3] AS l WITH l + l AS l WITH l + l AS l WITH l + l AS l WITH l + l AS l WITH l + l AS l "
           "WITH l + l AS l WITH l + l AS l WITH l + l AS l WITH l + l AS l WITH l + l AS l WITH l + l AS l "
           "WITH l + l AS l WITH l + l AS l WITH l + l AS l WITH l + l AS l WITH l + l AS l WITH l + l AS l "
           "WITH l + l AS l WITH l + l AS l WITH l + l AS l WITH l + l AS l WITH l + l AS l WITH l + l AS l "
           "RETURN size(l) AS n",
       }) {
    int asked = 0;
    ExecutionOptions options;
    options.interrupted = [&asked] { return ++asked == 200; };
    auto result = run(statement, options);
    ASSERT_FALSE(result.has_value()) << statement;
    EXPECT_EQ(result.error().kind(), QueryErrorKind::Cancelled) << statement;
    exec::wait_for_late_frees();
    EXPECT_EQ(count("UNWIND range(1, 100000) AS i WITH [1, 2, 3] AS l, i ORDER BY i RETURN count(*) AS c"), 100000);
  }
}

TEST_F(StatementLimits, AnOrderedResultOverTheMaximumFailsBeforeItIsSorted) {
  const std::string statement = "MATCH (a:L), (b:L) RETURN a.id + b.id AS s ORDER BY s SKIP 5";
  ExecutionOptions options;
  options.max_result_rows = 40'000 - 5 - 1;
  auto [failed, polls_failing] = run_counting_polls(statement, options);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(),
            "query resource limit exceeded: result row count 39995 exceeds configured maximum 39994");
  // With the result just fitting, projecting and sorting the 40,000 rows
  // takes several times the steps of matching them.
  options.max_result_rows = 40'000 - 5;
  auto [passed, polls_passing] = run_counting_polls(statement, options);
  ASSERT_TRUE(passed.has_value()) << passed.error().message();
  EXPECT_EQ(passed->rows.size(), 39'995u);
  EXPECT_LT(polls_failing * 3, polls_passing);
}

// Shapes whose rows reach the RETURN one at a time; each would make far
// more rows than the intermediate-row maximum below if a clause collected
// its rows before the next one ran.
const Shape kStreamedShapes[] = {
    {"UNWIND over a range", "UNWIND range(1, 10000000) AS x RETURN x"},
    {"UNWIND over a list", "WITH [1, 2, 3] AS l UNWIND range(1, 100000) AS x UNWIND l AS y RETURN x, y"},
    {"nested UNWIND", "UNWIND range(1, 3000) AS x UNWIND range(1, 3000) AS y RETURN x, y"},
    {"cartesian product", "MATCH (a:L), (b:L), (c:L) RETURN a.id, b.id, c.id"},
    {"expansion", "MATCH (a:L)-[:R]->(b)-[:R]->(c)-[:R]->(d) RETURN d.id"},
    {"named path", "MATCH p = (a:L)-[:R]->(b)-[:R]->(c) RETURN p"},
    {"variable-length expansion", "MATCH (a:L)-[*1..4]->(b) RETURN b.id"},
    {"MATCH after UNWIND", "UNWIND range(1, 100) AS i MATCH (a:L) RETURN i, a.id"},
    {"UNWIND after MATCH", "MATCH (a:L) UNWIND range(1, 100000) AS x RETURN a.id, x"},
    {"WITH ... WHERE", "UNWIND range(1, 100000) AS x WITH x WHERE x % 2 = 0 RETURN x"},
    {"WITH ... LIMIT", "UNWIND range(1, 100000) AS x WITH x * 2 AS y LIMIT 50000 RETURN y"},
    {"SKIP", "MATCH (a:L), (b:L) RETURN a.id, b.id SKIP 5"},
    {"RETURN *", "MATCH (a:L), (b:L) RETURN *"},
    {"after a write", "UNWIND range(1, 100) AS i CREATE (:T {i: i}) WITH i MATCH (a:L) RETURN i, a.id"},
};

TEST_F(StatementLimits, AStreamedResultFailsAtTheFirstRowOverTheMaximumBeforeTheRestIsMade) {
  for (const Shape& shape : kStreamedShapes) {
    ExecutionOptions options;
    options.max_result_rows = 10;
    options.max_intermediate_rows = 3000;
    auto result = run(shape.statement, options);
    ASSERT_FALSE(result.has_value()) << shape.name;
    EXPECT_EQ(result.error().message(), "query resource limit exceeded: result row count 11 exceeds configured maximum 10")
        << shape.name;
  }
  EXPECT_EQ(count("MATCH (n:T) RETURN count(n) AS c"), 0);  // the write was rolled back
}

TEST_F(StatementLimits, WithLimitStopsPullingItsInput) {
  // A million input rows would exceed the intermediate-row maximum.
  ExecutionOptions options;
  options.max_intermediate_rows = 5000;
  const std::pair<const char*, std::int64_t> cases[] = {
      {"UNWIND range(1000000, 2000000) AS i WITH i LIMIT 3000 RETURN count(i) AS c", 3000},
      {"UNWIND range(1000000, 2000000) AS i WITH i SKIP 10 LIMIT 2990 RETURN sum(i - 1000000) AS c", 4'498'455},
      {"MATCH (a:L), (b:L), (c:L) WITH a, c LIMIT 3000 RETURN count(*) AS c", 3000},
      // The walk stops with its consumer: its fifth level alone holds 8^5 trails.
      {"MATCH (a:L {id: 0})-[*]->(b) WITH b LIMIT 50 RETURN count(*) AS c", 50},
  };
  for (const auto& [statement, expected] : cases) {
    auto result = run(statement, options);
    ASSERT_TRUE(result.has_value()) << statement << ": " << result.error().message();
    EXPECT_EQ(*result->rows.at(0).at(0).stored()->get_if<std::int64_t>(), expected) << statement;
  }
  // Without the limit the same input is refused.
  auto whole = run("UNWIND range(1000000, 2000000) AS i WITH i RETURN count(i) AS c", options);
  ASSERT_FALSE(whole.has_value());
  EXPECT_EQ(whole.error().message(),
            "query resource limit exceeded: intermediate row count 5001 exceeds configured maximum 5000");
}

}  // namespace
}  // namespace lumora_query
