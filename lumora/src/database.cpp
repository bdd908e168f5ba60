#include "database.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include "lumora_graph/write_ctx.h"
#include "lumora_query/parse_antlr.h"

namespace lumora {
namespace {

using lumora_graph::GraphStore;
using lumora_query::ExecutionOptions;
using lumora_query::Executor;
using lumora_query::ParamMap;
using lumora_query::QueryError;
using lumora_query::QueryResult;
namespace ast = lumora_query::ast;

bool is_session_statement(const ast::Statement& statement) {
  return statement.is<ast::Statement::Begin>() || statement.is<ast::Statement::Commit>() ||
         statement.is<ast::Statement::Rollback>();
}

// The event of a text that failed before the executor saw it.
void report_unprepared(const ExecutionOptions& options, std::chrono::steady_clock::time_point start,
                       const ast::Statement* parsed, const QueryError& error) {
  if (!options.observer) return;
  lumora_query::ExecutionEvent event;
  event.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  if (parsed != nullptr) event.read_only = lumora_query::is_read_only(*parsed);
  event.error_category = static_cast<std::uint8_t>(error.category());
  options.observer->observe(event);
}

}  // namespace

std::expected<ast::Statement, Error> prepare_statement(std::string_view cypher,
                                                      std::shared_ptr<const ParamMap> params,
                                                      const ExecutionOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  auto statement = lumora_query::parse_antlr(cypher);
  if (!statement) {
    report_unprepared(options, start, nullptr, statement.error());
    return std::unexpected(Error(std::move(statement.error())));
  }
  if (auto substituted = lumora_query::substitute_params(*statement, std::move(params)); !substituted) {
    report_unprepared(options, start, &*statement, substituted.error());
    return std::unexpected(Error(std::move(substituted.error())));
  }
  return std::move(*statement);
}

ExecutionOptions with_call_params(const ExecutionOptions& options, const ParamMap& params,
                                  const ast::Statement& statement) {
  ExecutionOptions copy = options;
  // Only a CALL written without parentheses reads the parameters at run time;
  // any other statement has them in its tree already, and a batch of rows
  // need not be copied once more.
  const auto* call = statement.as<ast::Statement::StandaloneCall>();
  if (call != nullptr && !call->call.args) copy.params = params;
  return copy;
}

std::expected<std::unique_ptr<Database>, Error> Database::open_file(std::string_view path) {
  auto store = GraphStore::open_file(std::filesystem::path(std::u8string(path.begin(), path.end())));
  if (!store) return std::unexpected(Error(std::move(store.error())));
  return std::unique_ptr<Database>(new Database(std::move(*store)));
}

std::expected<std::unique_ptr<Database>, Error> Database::open_memory() {
  auto store = GraphStore::open_memory();
  if (!store) return std::unexpected(Error(std::move(store.error())));
  return std::unique_ptr<Database>(new Database(std::move(*store)));
}

Database::~Database() {
  // The session's write transaction refers to the engine the store owns, so
  // it is ended first; a failed rollback has nobody left to report to.
  std::optional<tarn::WriteTransaction> open;
  {
    std::lock_guard lock(session_mutex_);
    open.swap(session_);
  }
  if (open) (void)GraphStore::abort(std::move(*open));
}

std::expected<QueryResult, Error> Database::execute(std::string_view cypher, ParamMap params,
                                                    const ExecutionOptions& options) {
  const auto shared = std::make_shared<const ParamMap>(std::move(params));
  auto statement = prepare_statement(cypher, shared, options);
  if (!statement) return std::unexpected(std::move(statement.error()));
  return execute_prepared(*statement, with_call_params(options, *shared, *statement));
}

std::expected<void, Error> Database::check_session_usable() const {
  if (!session_failed_) return {};
  return std::unexpected(QueryError::semantic(
      "the session's transaction was rolled back after an error and must be ended with ROLLBACK (or a new BEGIN)"));
}

std::expected<QueryResult, Error> Database::execute_prepared(const ast::Statement& statement,
                                                             const ExecutionOptions& options) {
  std::unique_lock lock(session_mutex_);
  if (is_session_statement(statement)) return run_session_statement(statement);
  if (session_) return run_in_session(statement, options);
  if (auto usable = check_session_usable(); !usable) return std::unexpected(std::move(usable.error()));
  // Outside a session the statement chooses and ends its own transaction;
  // holding the mutex meanwhile would only keep other statements waiting.
  lock.unlock();
  Executor executor(store_, &planning_memo_);
  auto result = executor.execute_with_options(statement, options);
  if (!result) return std::unexpected(Error(std::move(result.error())));
  return std::move(*result);
}

std::expected<QueryResult, Error> Database::run_in_session(const ast::Statement& statement,
                                                           const ExecutionOptions& options) {
  // Any failure ends the session: the transaction leaves the slot and is
  // rolled back, and an abort failure is dropped (the statement's error is
  // the one reported).
  auto end_session = [&] {
    std::optional<tarn::WriteTransaction> failed;
    failed.swap(session_);
    session_failed_ = true;
    if (failed) (void)GraphStore::abort(std::move(*failed));
  };
  std::expected<QueryResult, QueryError> result;
  try {
    Executor executor(store_, &planning_memo_);
    result = executor.execute_in_write_transaction_with_options(statement, *session_, options);
  } catch (...) {
    end_session();
    throw;
  }
  if (!result) {
    end_session();
    return std::unexpected(Error(std::move(result.error())));
  }
  return std::move(*result);
}

std::expected<QueryResult, Error> Database::run_session_statement(const ast::Statement& statement) {
  if (statement.is<ast::Statement::Begin>()) {
    if (session_) return std::unexpected(QueryError::semantic("BEGIN: this session already has an open transaction"));
    auto txn = store_.begin_write();
    if (!txn) return std::unexpected(Error(std::move(txn.error())));
    session_.emplace(std::move(*txn));
    // A failing statement ends the session with an abort, so rows its
    // earlier statements created may wait for a later one, or for COMMIT,
    // to be inserted many to a leaf.
    lumora_graph::hold_adjacency_rows(*session_);
    session_failed_ = false;
    return QueryResult{};
  }
  const bool commit = statement.is<ast::Statement::Commit>();
  // The slot is empty from here on, whatever the outcome.
  std::optional<tarn::WriteTransaction> txn;
  txn.swap(session_);
  if (!txn) {
    // ROLLBACK acknowledges a failed session, whose work is already undone;
    // COMMIT cannot, and leaves it failed.
    if (!commit && session_failed_) {
      session_failed_ = false;
      return QueryResult{};
    }
    return std::unexpected(
        QueryError::semantic(commit ? "COMMIT: this session has no open transaction"
                                    : "ROLLBACK: this session has no open transaction"));
  }
  auto ended = commit ? GraphStore::commit(std::move(*txn)) : GraphStore::abort(std::move(*txn));
  if (!ended) {
    session_failed_ = commit;  // a failed COMMIT ends the session as a failed statement does
    return std::unexpected(Error(std::move(ended.error())));
  }
  return QueryResult{};
}

std::expected<void, Error> StatementRows::open(const ExecutionOptions& options) {
  auto cursor = executor_.open_rows_with_options(statement_, options);
  if (!cursor) return std::unexpected(Error(std::move(cursor.error())));
  cursor_ = std::move(*cursor);
  return {};
}

std::expected<OpenedRows, Error> Database::open_rows(std::string_view cypher, ParamMap params,
                                                     const ExecutionOptions& options) {
  const auto shared = std::make_shared<const ParamMap>(std::move(params));
  auto statement = prepare_statement(cypher, shared, options);
  if (!statement) return std::unexpected(std::move(statement.error()));
  const ExecutionOptions call_options = with_call_params(options, *shared, *statement);
  bool opens = statement->is<ast::Statement::Match>() && lumora_query::is_read_only(*statement);
  if (opens) {
    // In a session (or after a failed one) the statement runs as execute runs it.
    std::lock_guard lock(session_mutex_);
    opens = !session_ && !session_failed_;
  }
  if (!opens) {
    auto result = execute_prepared(*statement, call_options);
    if (!result) return std::unexpected(std::move(result.error()));
    return OpenedRows{std::move(*result), nullptr};
  }
  auto rows = std::make_unique<StatementRows>(std::move(*statement), store_, planning_memo_);
  if (auto opened = rows->open(call_options); !opened) return std::unexpected(std::move(opened.error()));
  return OpenedRows{std::nullopt, std::move(rows)};
}

std::expected<void, Error> Database::execute_streaming(std::string_view cypher, ParamMap params,
                                                       const ExecutionOptions& options,
                                                       lumora_query::RowSink& sink) {
  {
    std::lock_guard lock(session_mutex_);
    if (session_) {
      return std::unexpected(
          QueryError::semantic("execute_streaming is not available inside an open session transaction"));
    }
    if (auto usable = check_session_usable(); !usable) return std::unexpected(std::move(usable.error()));
  }
  const auto shared = std::make_shared<const ParamMap>(std::move(params));
  auto statement = prepare_statement(cypher, shared, options);
  if (!statement) return std::unexpected(std::move(statement.error()));
  Executor executor(store_, &planning_memo_);
  auto streamed =
      executor.execute_streaming_with_options(*statement, with_call_params(options, *shared, *statement), sink);
  if (!streamed) return std::unexpected(Error(std::move(streamed.error())));
  return {};
}

}  // namespace lumora
