// Statement entry: limits and the guard, the transaction choice, observer
// events, and what a failing write leaves behind.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>

#include "exec/run/executor_core.h"
#include "lumora_query/executor.h"
#include "lumora_query/internal_error.h"
#include "lumora_query/parse_antlr.h"
#include "statement_test_support.h"

namespace lumora_query {
namespace {

using exec::Clock;
using exec::ExecutionGuard;
using lumora_graph::GraphStore;
using namespace std::chrono_literals;

using testing_statements::parse;

std::string message_of(const std::expected<void, QueryError>& r) { return r ? "ok" : r.error().message(); }

// A count equal to its maximum passes and one above it fails. A maximum of 0 is a real limit that
// lets no row through, not a way to say "unlimited".
TEST(ExecGuard, CountLimitsFailOnlyAboveTheirMaximum) {
  ExecutionOptions options;
  options.max_result_rows = 0;
  options.max_intermediate_rows = 2;
  options.max_relationship_expansions = 2;
  ExecutionGuard guard(options, std::nullopt);
  EXPECT_EQ(message_of(guard.check_result_rows(0)), "ok");
  EXPECT_EQ(message_of(guard.check_result_rows(1)),
            "query resource limit exceeded: result row count 1 exceeds configured maximum 0");
  EXPECT_EQ(message_of(guard.check_intermediate_rows(2)), "ok");
  EXPECT_EQ(message_of(guard.check_intermediate_rows(3)),
            "query resource limit exceeded: intermediate row count 3 exceeds configured maximum 2");
  // The row checks are given a total, but this call keeps its own: each call adds one, so the
  // third goes over the maximum of 2.
  EXPECT_EQ(message_of(guard.relationship_expansion()), "ok");
  EXPECT_EQ(message_of(guard.relationship_expansion()), "ok");
  EXPECT_EQ(message_of(guard.relationship_expansion()),
            "query resource limit exceeded: relationship expansion count 3 exceeds configured maximum 2");
  EXPECT_EQ(guard.relationship_expansions(), 3u);  // the failing expansion still counts
}

TEST(ExecGuard, CancelFlagAndDeadline) {
  ExecutionOptions options;
  // The flag is shared with the options, so setting it after the guard was built still reaches the
  // guard.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  options.cancel = flag;
  // An hour away, so only the flag can stop this guard.
  ExecutionGuard guard(options, Clock::now() + 1h);
  EXPECT_EQ(message_of(guard.checkpoint()), "ok");
  flag->store(true, std::memory_order_release);
  EXPECT_EQ(message_of(guard.checkpoint()), "query cancelled");
  // Cancellation is tested before the expansion is counted, so the counter stays at 0. This
  // differs from going over the limit, where the failing expansion is counted.
  EXPECT_EQ(message_of(guard.relationship_expansion()), "query cancelled");
  EXPECT_EQ(guard.relationship_expansions(), 0u);

  ExecutionOptions plain;
  // The deadline is the present moment, so it has been reached by the time of the first check.
  ExecutionGuard expired(plain, Clock::now());
  EXPECT_EQ(message_of(expired.checkpoint()), "query timed out");
  // No limit is set and no row is counted, yet this fails: the row checks look at the clock as
  // well.
  EXPECT_EQ(message_of(expired.check_result_rows(0)), "query timed out");
}

// Adding a huge timeout to the current time would overflow the clock's range, so deadline_after()
// returns no deadline instead. Zero is not special: it gives a deadline of now.
TEST(ExecGuard, HugeTimeoutMeansNoDeadline) {
  const auto now = Clock::now();
  EXPECT_FALSE(exec::deadline_after(now, std::chrono::nanoseconds::max()).has_value());
  // The distance to the clock's last time point is the longest timeout that fits, and one
  // nanosecond more is the smallest that doesn't.
  EXPECT_FALSE(exec::deadline_after(now, Clock::time_point::max() - now + 1ns).has_value());
  EXPECT_EQ(exec::deadline_after(now, 0ns), now);
  EXPECT_EQ(exec::deadline_after(now, 5s), now + 5s);
}

// Gives each test its own in-memory store, options with an observer that appends to events_, and
// helpers that look at the store after a statement has run.
class ExecEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = GraphStore::open_memory();
    ASSERT_TRUE(store.has_value()) << store.error().message();
    store_.emplace(std::move(*store));
    // The callback writes to events_ without a lock. Tests that run a statement on another thread
    // therefore read events_ only after they have got its result from the future.
    options_.observer.emplace([this](const ExecutionEvent& event) { events_.push_back(event); });
  }

  std::expected<QueryResult, QueryError> run(const std::string& text) {
    Executor executor(*store_);
    return executor.execute_with_options(parse(text), options_);
  }

  // Whether the writer slot can be taken within a second.
  bool writer_slot_free() {
    // The transaction is a temporary that goes away with the expression, so the probe does not
    // keep the slot.
    auto taken = std::async(std::launch::async, [this] { return store_->begin_write().has_value(); });
    return taken.wait_for(1s) == std::future_status::ready && taken.get();
  }

  // Looks through a read transaction of its own, so it reports what the statement left in the
  // store. A listing that fails also counts as 0.
  std::size_t index_count() {
    auto txn = store_->begin_read();
    auto indexes = GraphStore::list_indexes_in_txn(*txn);
    return indexes ? indexes->size() : 0;
  }

  std::optional<GraphStore> store_;
  ExecutionOptions options_;
  std::vector<ExecutionEvent> events_;
};

// Creating an index is no row result and no counted write, so columns, rows and counters are all
// empty. Success still sends one event, with category 0 and a row count of 0, where a failure has
// no row count at all.
TEST_F(ExecEntry, CreateIndexReturnsTheEmptyResultAndCommits) {
  auto result = run("CREATE INDEX ON :L(p)");
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_TRUE(result->columns.empty());
  EXPECT_TRUE(result->rows.empty());
  EXPECT_EQ(result->counters, WriteCounters{});
  EXPECT_EQ(index_count(), 1u);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].rows_returned, 0u);
  EXPECT_EQ(events_[0].error_category, 0);
  EXPECT_EQ(events_[0].read_only, false);
}

TEST_F(ExecEntry, FailingWriteLeavesTheStoreUnchangedAndTheWriterSlotFree) {
  {
    auto txn = store_->begin_write();
    ASSERT_TRUE(txn.has_value());
    // Two nodes with the same label and the same k, so the unique index below can't be built.
    for (int k = 0; k < 2; ++k) {
      ASSERT_TRUE(GraphStore::create_node_in_txn(*txn, {"U"}, {{"k", PropertyValue(1)}}).has_value());
    }
    ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  }
  auto result = run("CREATE INDEX ON :U(k) UNIQUE");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), QueryErrorKind::Graph);
  // The statement had its write transaction open when it failed. No index left behind and a free
  // slot together show that the transaction was ended without committing.
  EXPECT_EQ(index_count(), 0u);
  EXPECT_TRUE(writer_slot_free());
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].error_category, 4);
  EXPECT_FALSE(events_[0].rows_returned.has_value());
}

TEST_F(ExecEntry, InternalErrorAbortsTheWriteTransactionBeforeItLeaves) {
  // A parameter left in the tree is a broken invariant: it throws while the
  // write statement's LIMIT is evaluated.
  EXPECT_THROW((void)run("MATCH (n) SET n.x = 1 RETURN n LIMIT [x IN [$p] | x]"), lumora_base::InternalError);
  EXPECT_TRUE(writer_slot_free());
}

TEST_F(ExecEntry, ReadStatementNeverTakesTheWriterSlot) {
  // Held for the whole run of the statement, so a statement that asked for the slot would have to
  // wait.
  auto writer = store_->begin_write();
  ASSERT_TRUE(writer.has_value());
  // The statement fails in its read transaction (negative LIMIT) while the
  // writer slot is held: it returns instead of waiting for the slot.
  auto done = std::async(std::launch::async, [this] { return run("MATCH (n) RETURN n LIMIT -1"); });
  // The outcome is only noted here and asserted after the abort. Leaving the test earlier would
  // destroy the future of std::async, which waits for its thread, and that thread might be waiting
  // for the slot still held here.
  const bool returned = done.wait_for(5s) == std::future_status::ready;
  ASSERT_TRUE(GraphStore::abort(std::move(*writer)).has_value());  // lets a waiting statement finish
  ASSERT_TRUE(returned);
  auto result = done.get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "semantic error: LIMIT can't be negative");
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].read_only, true);
  EXPECT_EQ(events_[0].error_category, 2);
}

// null is refused like any other non-integer instead of meaning "no limit", and 1.5 is not
// rounded.
TEST_F(ExecEntry, SkipAndLimitMustBeNonNegativeIntegers) {
  struct Case {
    const char* tail;
    const char* error;
  };
  const Case cases[] = {
      {"LIMIT -1", "semantic error: LIMIT can't be negative"},
      {"LIMIT 1.5", "semantic error: LIMIT must evaluate to an integer"},
      {"LIMIT null", "semantic error: LIMIT must evaluate to an integer"},
      {"SKIP -2", "semantic error: SKIP can't be negative"},
      {"SKIP 'a'", "semantic error: SKIP must evaluate to an integer"},
  };
  for (const Case& c : cases) {
    auto result = run(std::string("MATCH (n) RETURN n ") + c.tail);
    ASSERT_FALSE(result.has_value()) << c.tail;
    EXPECT_EQ(result.error().message(), c.error) << c.tail;
  }
  auto txn = store_->begin_read();
  exec::ExecutorCore core(*store_);
  ExecutionGuard guard(options_, std::nullopt);
  // Zero is the edge of the allowed range: it must come back as an actual count, like 7.
  for (const auto* text : {"RETURN 1 LIMIT 0", "RETURN 1 LIMIT 7"}) {
    const auto statement = parse(text);
    const auto& match = std::get<ast::Statement::Match>(statement.node);
    // The dereferences lead from the optional clause to the expression itself, which is passed as
    // a plain pointer into statement, so statement has to outlive the call. The result has two
    // layers: the outer one tells failure, the inner one whether there is a count.
    auto count = core.eval().resolve_skip_limit(*txn, &**match.limit, "LIMIT", guard);
    ASSERT_TRUE(count.has_value()) << text;
    EXPECT_TRUE(count->has_value());
  }
}

TEST_F(ExecEntry, TimeoutZeroFailsAfterValidation) {
  // Zero means a deadline that is reached at once, not a missing timeout. The statement must end
  // before its index is committed.
  options_.timeout = 0ns;
  auto timed_out = run("CREATE INDEX ON :L(p)");
  ASSERT_FALSE(timed_out.has_value());
  EXPECT_EQ(timed_out.error().message(), "query timed out");
  EXPECT_EQ(index_count(), 0u);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].error_category, 8);
  EXPECT_FALSE(events_[0].rows_returned.has_value());

  options_.timeout = std::chrono::nanoseconds::max();  // too large for the clock: no deadline
  EXPECT_TRUE(run("CREATE INDEX ON :L(p)").has_value());
}

TEST_F(ExecEntry, ValidationRunsBeforeTheCancelTest) {
  // Set before either statement starts. The first uses an unknown variable m and still reports the
  // semantic error, so validation comes first; the second is valid and gets as far as the cancel
  // test.
  auto flag = std::make_shared<std::atomic<bool>>(true);
  options_.cancel = flag;
  auto invalid = run("MATCH (n) RETURN m");
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error().kind(), QueryErrorKind::Semantic);
  auto cancelled = run("CREATE INDEX ON :L(p)");
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().message(), "query cancelled");
  ASSERT_EQ(events_.size(), 2u);
  // One event for each statement, in the order they ran: 2 for the semantic error, 7 for the
  // cancellation.
  EXPECT_EQ(events_[0].error_category, 2);
  EXPECT_EQ(events_[1].error_category, 7);
  EXPECT_EQ(index_count(), 0u);
}

TEST_F(ExecEntry, ExplainPlansInAReadTransactionAndWritesNothing) {
  auto writer = store_->begin_write();  // EXPLAIN must not wait for the writer slot
  ASSERT_TRUE(writer.has_value());
  auto done = std::async(std::launch::async, [this] { return run("EXPLAIN CREATE INDEX ON :L(p)"); });
  const bool returned = done.wait_for(5s) == std::future_status::ready;
  // Ends the writer before the assertion for the same reason as in
  // ReadStatementNeverTakesTheWriterSlot: a waiting statement must be able to finish before its
  // future is destroyed.
  ASSERT_TRUE(GraphStore::abort(std::move(*writer)).has_value());
  ASSERT_TRUE(returned);
  auto result = done.get();
  ASSERT_TRUE(result.has_value()) << result.error().message();
  // The result is a plan in rows under one column. Zero counters and no index show that the
  // explained statement itself did not run.
  EXPECT_EQ(result->columns, std::vector<std::string>{"plan"});
  EXPECT_FALSE(result->rows.empty());
  EXPECT_EQ(result->counters, WriteCounters{});
  EXPECT_EQ(index_count(), 0u);
}

TEST_F(ExecEntry, SessionStatementsAreRefusedInsideAWriteTransaction) {
  auto txn = store_->begin_write();
  ASSERT_TRUE(txn.has_value());
  Executor executor(*store_);
  // Runs in the transaction the caller passes in, not in one of its own. A session statement is
  // refused here with an error and does not end that transaction.
  auto result = executor.execute_in_write_transaction_with_options(parse("BEGIN"), *txn, options_);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(),
            "semantic error: BEGIN/COMMIT/ROLLBACK are session statements -- only Database.execute runs them");
  // The caller's transaction stays usable and is the caller's to end.
  auto index = executor.execute_in_write_transaction_with_options(parse("CREATE INDEX ON :L(p)"), *txn, options_);
  ASSERT_TRUE(index.has_value()) << index.error().message();
  // Aborting removes the index just created, which shows that the executor wrote into the caller's
  // transaction and did not commit it.
  ASSERT_TRUE(GraphStore::abort(std::move(*txn)).has_value());
  EXPECT_EQ(index_count(), 0u);
}

// A UNION is read-only only if both of its branches are, so a SET in the second is enough to
// change the answer. CALL counts as not read-only even for db.labels(), which only lists. EXPLAIN
// does too, although it runs without the writer slot, so a false here does not prove that a
// statement writes.
TEST(ExecReadOnly, TransactionRule) {
  struct Case {
    const char* text;
    bool read_only;
  };
  const Case cases[] = {
      {"MATCH (n) RETURN n", true},
      {"MATCH (n) WITH n UNWIND [1] AS x OPTIONAL MATCH (n)-->(m) RETURN *", true},
      {"MATCH (n) RETURN n UNION MATCH (m) RETURN m AS n", true},
      {"MATCH (n) RETURN n UNION MATCH (m) SET m.x = 1 RETURN m AS n", false},
      {"MATCH (n) SET n.x = 1 RETURN n", false},
      {"MATCH (n) DELETE n", false},
      {"CREATE (n)", false},
      {"CALL db.labels()", false},
      {"EXPLAIN MATCH (n) RETURN n", false},
      {"CREATE INDEX ON :L(p)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_read_only(parse(c.text)), c.read_only) << c.text;
}

}  // namespace
}  // namespace lumora_query
