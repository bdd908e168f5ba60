#pragma once

// One open database as the binding holds it: the graph store and the session
// slot, the write transaction that BEGIN opened and COMMIT or ROLLBACK ends.
// Statements arrive here parsed from text and leave as a QueryResult; the
// Python side (database_type.cpp) converts arguments and results.
//
// Lock order: session_mutex_ is the outermost lock of the system, taken
// before any graph-store or engine lock and never while Python code runs.

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "error.h"
#include "lumora_graph/graph_store.h"
#include "lumora_query/ast.h"
#include "lumora_query/executor.h"
#include "lumora_query/params.h"

namespace lumora {

// A read-only statement opened for its rows to be pulled: the statement, its
// executor and the cursor over its read transaction.
class StatementRows {
 public:
  StatementRows(lumora_query::ast::Statement statement, const lumora_graph::GraphStore& store,
                lumora_query::PlanningMemo& memo)
      : statement_(std::move(statement)), executor_(store, &memo) {}
  StatementRows(const StatementRows&) = delete;
  StatementRows& operator=(const StatementRows&) = delete;

  std::expected<void, Error> open(const lumora_query::ExecutionOptions& options);
  lumora_query::ResultCursor& cursor() noexcept { return *cursor_; }

 private:
  lumora_query::ast::Statement statement_;
  lumora_query::Executor executor_;
  std::unique_ptr<lumora_query::ResultCursor> cursor_;  // released first
};

// A statement's result whole, or its rows still to pull.
struct OpenedRows {
  std::optional<lumora_query::QueryResult> whole;
  std::unique_ptr<StatementRows> rows;
};

class Database {
 public:
  // Opens, creating it if absent, the single-file database at `path`.
  static std::expected<std::unique_ptr<Database>, Error> open_file(std::string_view path);
  // A transient database; nothing is written to disk.
  static std::expected<std::unique_ptr<Database>, Error> open_memory();

  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  // Rolls an open session back before the store is released.
  ~Database();

  // Parses `cypher`, substitutes `params` and runs the statement: BEGIN,
  // COMMIT and ROLLBACK on the session slot, anything else in the open
  // session or in a transaction of the executor's choice. A statement that
  // fails while running inside the session ends the session (rolled back),
  // also when it fails with an internal error (rethrown); one that fails to
  // parse or to take its parameters leaves it open. A session ended by a
  // failure (a statement's or its COMMIT's) is not forgotten: until ROLLBACK
  // or BEGIN, every other statement is refused, so that none of them runs
  // on its own while the caller still counts it in the failed transaction.
  // The parameters are handed over: their lists and maps stay where they are
  // and the statement reads them there (here and in the two calls below).
  std::expected<lumora_query::QueryResult, Error> execute(std::string_view cypher, lumora_query::ParamMap params,
                                                          const lumora_query::ExecutionOptions& options);

  // As execute, but a read-only statement (not a UNION or EXPLAIN) outside a
  // session is only opened: its rows are left to pull, and its read
  // transaction stays open until they are released.
  // REQUIRES: the rows are released before this Database.
  std::expected<OpenedRows, Error> open_rows(std::string_view cypher, lumora_query::ParamMap params,
                                             const lumora_query::ExecutionOptions& options);

  // Streams a read-only statement's rows into `sink`; refused while a session
  // is open or failed. The session mutex is not held while the rows flow, so the sink
  // may run statements on this database.
  std::expected<void, Error> execute_streaming(std::string_view cypher, lumora_query::ParamMap params,
                                               const lumora_query::ExecutionOptions& options,
                                               lumora_query::RowSink& sink);

 private:
  explicit Database(lumora_graph::GraphStore store) : store_(std::move(store)) {}

  std::expected<lumora_query::QueryResult, Error> execute_prepared(const lumora_query::ast::Statement& statement,
                                                                   const lumora_query::ExecutionOptions& options);
  // BEGIN, COMMIT or ROLLBACK. REQUIRES: session_mutex_ held.
  std::expected<lumora_query::QueryResult, Error> run_session_statement(
      const lumora_query::ast::Statement& statement);
  // Any other statement inside the open session. REQUIRES: session_mutex_
  // held and a session open.
  std::expected<lumora_query::QueryResult, Error> run_in_session(const lumora_query::ast::Statement& statement,
                                                                 const lumora_query::ExecutionOptions& options);

  // Refuses a statement while a failed session awaits its ROLLBACK (or
  // BEGIN). REQUIRES: session_mutex_ held.
  std::expected<void, Error> check_session_usable() const;

  lumora_graph::GraphStore store_;
  lumora_query::PlanningMemo planning_memo_;  // counts read statements planned with
  std::mutex session_mutex_;                        // guards session_ and session_failed_
  std::optional<tarn::WriteTransaction> session_;  // the open session, if any
  bool session_failed_ = false;                     // a failure ended the last session
};

// Parses the text and substitutes the parameters; a failure is reported to
// the options' observer, when there is one, before it is returned.
std::expected<lumora_query::ast::Statement, Error> prepare_statement(
    std::string_view cypher, std::shared_ptr<const lumora_query::ParamMap> params,
                                                                    const lumora_query::ExecutionOptions& options);

// A copy of `options` carrying `params` as its parameters when `statement`
// reads them while it runs (a CALL without parentheses).
lumora_query::ExecutionOptions with_call_params(const lumora_query::ExecutionOptions& options,
                                                const lumora_query::ParamMap& params,
                                                const lumora_query::ast::Statement& statement);

}  // namespace lumora
