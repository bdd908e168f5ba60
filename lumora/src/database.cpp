#include "database.h"

#include <filesystem>
#include <string>
#include <utility>

namespace lumora {
namespace {

using lumora_graph::GraphStore;
using lumora_query::QueryError;
namespace ast = lumora_query::ast;

}  // namespace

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

bool Database::session_open() {
  std::lock_guard lock(session_mutex_);
  return session_.has_value();
}

std::expected<bool, Error> Database::run_session_statement(const ast::Statement& statement) {
  std::lock_guard lock(session_mutex_);
  if (statement.is<ast::Statement::Begin>()) {
    if (session_) return std::unexpected(QueryError::semantic("BEGIN: this session already has an open transaction"));
    auto txn = store_.begin_write();
    if (!txn) return std::unexpected(Error(std::move(txn.error())));
    session_.emplace(std::move(*txn));
    return true;
  }
  const bool commit = statement.is<ast::Statement::Commit>();
  if (!commit && !statement.is<ast::Statement::Rollback>()) return false;
  // The slot is empty from here on, whatever the outcome.
  std::optional<tarn::WriteTransaction> txn;
  txn.swap(session_);
  if (!txn) {
    return std::unexpected(
        QueryError::semantic(commit ? "COMMIT: this session has no open transaction"
                                    : "ROLLBACK: this session has no open transaction"));
  }
  auto ended = commit ? GraphStore::commit(std::move(*txn)) : GraphStore::abort(std::move(*txn));
  if (!ended) return std::unexpected(Error(std::move(ended.error())));
  return true;
}

}  // namespace lumora
