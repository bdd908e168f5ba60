#pragma once

// The statement executor as the binding sees it: the limits and hooks of one
// call (ExecutionOptions), its result (QueryResult with the seven write
// counters), the receiver of a streamed result (RowSink) and the Executor with
// its two entry points. One Executor serves one statement call on one thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumora_graph/property_value.h"
#include "lumora_query/ast.h"
#include "lumora_query/query_error.h"
#include "lumora_query/value.h"

namespace tarn {
class WriteTransaction;
}
namespace lumora_graph {
class GraphStore;
}

namespace lumora_query {

class ProcedureProvider;

// What the observer hears once per statement that ends through an entry point.
struct ExecutionEvent {
  std::optional<std::uint64_t> rows_returned;  // absent when the statement failed
  std::chrono::nanoseconds elapsed{0};         // from the statement's start to the report
  std::uint64_t relationship_expansions = 0;
  std::optional<bool> read_only;  // absent only for texts that did not parse
  std::uint8_t error_category = 0;  // 0 on success, else QueryError::category()
};

// A shared callable; it may be called from whichever thread runs a statement,
// so it must be safe to call from any thread.
class ExecutionObserver {
 public:
  using Callback = std::function<void(const ExecutionEvent&)>;
  explicit ExecutionObserver(std::shared_ptr<const Callback> callback) : callback_(std::move(callback)) {}
  explicit ExecutionObserver(Callback callback)
      : callback_(std::make_shared<const Callback>(std::move(callback))) {}

  void observe(const ExecutionEvent& event) const {
    if (callback_ && *callback_) (*callback_)(event);
  }

 private:
  std::shared_ptr<const Callback> callback_;
};

// The limits and hooks of one statement. Every count limit fails only when a
// count is strictly greater than it.
struct ExecutionOptions {
  std::optional<std::uint64_t> max_intermediate_rows;
  std::optional<std::uint64_t> max_result_rows;
  std::optional<std::uint64_t> max_relationship_expansions;
  std::optional<std::chrono::nanoseconds> timeout;
  std::map<std::string, lumora_graph::PropertyValue, std::less<>> params;
  // Set to true by another thread to stop the statement at its next check.
  std::shared_ptr<const std::atomic<bool>> cancel;
  std::optional<ExecutionObserver> observer;
  std::shared_ptr<ProcedureProvider> procedure_provider;
  // Asked on the statement's own thread every few hundred steps of its work;
  // true stops the statement with Cancelled. A host answers here for an
  // interruption of its own (the Python binding: a pending Ctrl-C).
  std::function<bool()> interrupted;
  // For tests and benchmarks: plan only the general operators, none of the
  // fast variants EXPLAIN names (no StoredCount, no ExpandCount, ...), so a
  // statement can be run both ways and compared.
  bool general_plans_only = false;
};

// The seven write counters, in their fixed order.
struct WriteCounters {
  std::uint64_t nodes_created = 0;
  std::uint64_t nodes_deleted = 0;
  std::uint64_t relationships_created = 0;
  std::uint64_t relationships_deleted = 0;
  std::uint64_t properties_set = 0;
  std::uint64_t labels_added = 0;
  std::uint64_t labels_removed = 0;
  friend bool operator==(const WriteCounters&, const WriteCounters&) = default;
};

// The result of one statement: column names, rows of values in column order,
// and the write counters (all 0 for a read or a failed statement).
struct QueryResult {
  std::vector<std::string> columns;
  std::vector<std::vector<Value>> rows;
  WriteCounters counters;
};

// Receives a streamed result: the column names once, then each row (handed
// over). A row handler that answers true stops the scan.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void columns(const std::vector<std::string>& names) = 0;
  virtual bool row(std::vector<Value> row) = 0;
};

// A returned property's stored scalar as it was read, before it becomes the
// row's Value. Views valid only while the offer runs.
struct StoredCell {
  lumora_graph::PropertyValue::Tag tag = lumora_graph::PropertyValue::Tag::Null;
  std::int64_t integer = 0;                            // Int
  double real = 0;                                     // Float
  bool boolean = false;                                // Bool
  std::string_view text;                               // String
  const lumora_graph::PropertyValue* value = nullptr;  // any other scalar, decoded
};

// Takes cells of a pulled row straight into the consumer's own columns.
class StoredCellTaker {
 public:
  virtual ~StoredCellTaker() = default;
  // Offered column `column` of the row being pulled; true when taken, and
  // then the row's cell at `column` holds no meaningful value.
  virtual bool take(std::size_t column, const StoredCell& cell) = 0;
};

// A statement's rows pulled one at a time (Executor::open_rows_with_options).
class ResultCursor {
 public:
  virtual ~ResultCursor() = default;
  virtual const std::vector<std::string>& columns() const = 0;
  // Whether the rows are made as they are pulled; false when the statement's
  // shape needed its whole result first (ORDER BY, DISTINCT, aggregation).
  virtual bool streamed() const = 0;
  // The next row, or the statement's failure (final); none after the last row.
  virtual std::optional<std::expected<std::vector<Value>, QueryError>> next() = 0;
  // As next(), the row put in `row` (whose cells a cursor may reuse rather
  // than make a new row per pull): true with a row, false after the last.
  virtual std::expected<bool, QueryError> next_into(std::vector<Value>& row);
  // As next_into, offering `taker` the returned properties read straight
  // from the store (none may be offered); the cells it takes are not made.
  virtual std::expected<bool, QueryError> next_into(std::vector<Value>& row, StoredCellTaker& taker);
};

namespace exec {
class ExecutorCore;
}

// The store's counts (nodes, relationships, each label and type) that the
// planning of read-only statements read, kept for later statements until a
// commit changes the store. One per open store; its statements may share it
// from several threads.
class PlanningMemo {
 public:
  PlanningMemo();
  ~PlanningMemo();
  PlanningMemo(const PlanningMemo&) = delete;
  PlanningMemo& operator=(const PlanningMemo&) = delete;

  struct Counts;
  Counts& counts() noexcept { return *counts_; }

 private:
  std::unique_ptr<Counts> counts_;
};

// Whether a statement runs in a read transaction: a Match statement ending in
// RETURN with only MATCH, OPTIONAL MATCH, UNWIND and WITH clauses, or a UNION
// of such statements. Everything else (CALL included) runs in a write one.
bool is_read_only(const ast::Statement& statement);

// Runs statements against one GraphStore. Not to be shared between threads.
// REQUIRES: the store outlives the executor.
class Executor {
 public:
  // With `memo`, read-only statements plan with the counts it keeps.
  // REQUIRES: the memo, when given, outlives the executor and serves only this store.
  explicit Executor(const lumora_graph::GraphStore& store, PlanningMemo* memo = nullptr);
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // Runs a checked-and-substituted statement in a transaction of its own
  // choice: EXPLAIN and read-only statements in a read transaction, every
  // other statement in one write transaction, committed on success and
  // aborted on any failure (an internal error included).
  std::expected<QueryResult, QueryError> execute_with_options(const ast::Statement& statement,
                                                              const ExecutionOptions& options);

  // Runs a statement inside the caller's write transaction; neither commits
  // nor aborts it (the caller aborts it after a failure). EXPLAIN still plans
  // in a read transaction of its own.
  std::expected<QueryResult, QueryError> execute_in_write_transaction_with_options(const ast::Statement& statement,
                                                                                   tarn::WriteTransaction& txn,
                                                                                   const ExecutionOptions& options);

  // Hands the rows of a read-only statement of one plain MATCH and a RETURN
  // without ORDER BY, DISTINCT or aggregates (SKIP and LIMIT allowed) to
  // `sink` as they are produced; any other shape is refused (Semantic) before
  // a transaction opens. Success means the rows ran out, LIMIT was reached or
  // the sink asked to stop. No counters, no observer event.
  std::expected<void, QueryError> execute_streaming_with_options(const ast::Statement& statement,
                                                                 const ExecutionOptions& options, RowSink& sink);

  // Opens a read-only Match statement (not a UNION or EXPLAIN) in a read
  // transaction that the cursor holds until it is released; any other
  // statement is refused (Semantic). The rows of a shape that can stream are
  // made as they are pulled, under the statement's limits (the timeout
  // counts from here); the observer hears of the statement when its rows run
  // out, it fails or the cursor is released.
  // REQUIRES: the statement and this executor outlive the cursor, which is
  // the executor's only statement meanwhile.
  std::expected<std::unique_ptr<ResultCursor>, QueryError> open_rows_with_options(const ast::Statement& statement,
                                                                                 const ExecutionOptions& options);

 private:
  std::unique_ptr<exec::ExecutorCore> core_;
};

}  // namespace lumora_query
