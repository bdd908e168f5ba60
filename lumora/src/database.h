#pragma once

// One open database as the binding holds it: the graph store and the session
// slot, the write transaction that BEGIN opened and COMMIT or ROLLBACK ends.
//
// Lock order: session_mutex_ is the outermost lock of the system, taken
// before any graph-store or engine lock and never while Python code runs.

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "errors.h"
#include "lumora_graph/graph_store.h"
#include "lumora_query/ast.h"

namespace lumora {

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

  // BEGIN, COMMIT and ROLLBACK act on the session slot; true when the
  // statement was one of them (and succeeded), false for any other statement.
  std::expected<bool, Error> run_session_statement(const lumora_query::ast::Statement& statement);

  bool session_open();

 private:
  explicit Database(lumora_graph::GraphStore store) : store_(std::move(store)) {}

  lumora_graph::GraphStore store_;
  std::mutex session_mutex_;                        // guards session_
  std::optional<tarn::WriteTransaction> session_;  // the open session, if any
};

}  // namespace lumora
