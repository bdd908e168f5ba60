#pragma once

// The executor's per-statement state and the operations every clause uses:
// the node and property-key caches, graph reads for matching, the binding
// conversions that load entities, and expression evaluation over working rows.
// Single-threaded: one statement on the caller's thread.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "exec/binding.h"
#include "exec/execution_guard.h"
#include "lumora_graph/graph_store.h"
#include "lumora_query/ast.h"
#include "lumora_query/executor.h"
#include "values/temporal.h"
#include "values/value_cmp.h"

namespace lumora_query::exec {

template <class T>
using Result = std::expected<T, QueryError>;
using value_cmp::Bool3;

enum class TxnKind : std::uint8_t { Read, Write };

// The statement's transaction with its kind. Only write clauses need the
// write kind; asking a read one for its write side is a broken invariant.
// REQUIRES: the transaction outlives the reference.
class TxnRef {
 public:
  TxnRef(const tarn::ReadTransaction& read) noexcept : kind_(TxnKind::Read), txn_(read) {}  // NOLINT
  TxnRef(tarn::WriteTransaction& write) noexcept : kind_(TxnKind::Write), txn_(write), write_(&write) {}  // NOLINT

  TxnKind kind() const noexcept { return kind_; }
  lumora_graph::Txn txn() const noexcept { return txn_; }
  tarn::WriteTransaction& write() const;

 private:
  TxnKind kind_;
  lumora_graph::Txn txn_;
  tarn::WriteTransaction* write_ = nullptr;
};

// Wraps a graph-store failure.
QueryError graph_failure(lumora_graph::GraphError error);

// The failure of a clause a later step of the executor builds.
[[noreturn]] void not_built_yet(std::string_view what);

class ExecutorCore {
 public:
  explicit ExecutorCore(const lumora_graph::GraphStore& store) noexcept : store_(store) {}

  const lumora_graph::GraphStore& store() const noexcept { return store_; }

  // ---- Statement lifecycle ----

  // Empties both caches (keeping their storage), zeroes the counters and
  // records whether the statement is read-only. The clock is kept.
  void begin_statement(bool read_only);
  bool read_only() const noexcept { return read_only_; }
  WriteCounters& counters() noexcept { return counters_; }
  // The counters, each reset to 0.
  WriteCounters take_counters() noexcept { return std::exchange(counters_, WriteCounters{}); }
  // The statement's one clock reading, taken on first use.
  const temporal::ClockSnapshot& statement_clock();

  // ---- Dispatch ----

  // Runs a validated statement inside a write transaction (both entry points
  // share it); the counters of its result are not filled.
  Result<QueryResult> execute_in_write_transaction_validated(const ast::Statement& statement,
                                                             tarn::WriteTransaction& txn, ExecutionGuard& guard);
  // Runs a read-only statement in `txn`.
  Result<QueryResult> execute_read_only(const ast::Statement& statement, const tarn::ReadTransaction& txn,
                                        ExecutionGuard& guard);
  // The plan lines of `inner` in the column "plan", planned in a read
  // transaction of its own.
  Result<QueryResult> execute_explain(const ast::Statement& inner);
  // A SKIP or LIMIT expression as a count; none without an expression.
  Result<std::optional<std::uint64_t>> resolve_skip_limit(TxnRef txn, const ast::ReturnExpr* expression,
                                                          std::string_view clause, ExecutionGuard& guard);

  // ---- Graph access ----

  // The node through the cache; null when the store has no such node.
  Result<std::shared_ptr<const lumora_graph::Node>> get_node_cached(TxnRef txn, NodeId id);
  void uncache_node(NodeId id) { node_cache_.erase(id); }
  // The key's catalog id; a miss is remembered only in a read-only statement.
  Result<std::optional<std::uint32_t>> prop_id_for(TxnRef txn, std::string_view key);
  // var.key on a row: reads the one property by key id, without decoding
  // the record unless the node is cached already. None reads as null.
  Result<std::optional<PropertyValue>> lookup_prop(TxnRef txn, const ast::PropAccess& access, const Row& row);
  // startNode() / endNode(); `name` is lower-case.
  Result<Value> start_or_end_node(TxnRef txn, std::string_view name, const Value* argument);
  // Fills `ids` with the key ids a relationship-type scan predicate reads.
  Result<void> collect_scan_prop_ids(TxnRef txn, const ast::Expr& predicate,
                                     std::unordered_map<std::string, std::optional<std::uint32_t>>& ids);
  // Whether the endpoints of a scanned relationship carry the pattern's labels.
  Result<bool> scan_endpoints_pass(TxnRef txn, NodeId src, NodeId dst, const std::optional<std::string>& src_label,
                                   const std::optional<std::string>& dst_label);

  // ---- Bindings ----

  Result<Value> binding_to_value(TxnRef txn, const Binding& binding);
  // One WITH item or grouping key as a binding; a bare variable is copied
  // without reading the store.
  Result<Binding> item_binding(TxnRef txn, const ast::ReturnExpr& expression, const Row& row,
                               ExecutionGuard& guard);

  // ---- Expressions ----

  Result<Value> eval_return_expr(TxnRef txn, const ast::ReturnExpr& expression, const Row& row,
                                 ExecutionGuard& guard);
  Result<Bool3> eval_return_expr_bool3(TxnRef txn, const ast::ReturnExpr& expression, const Row& row,
                                       ExecutionGuard& guard);
  // type(); answers for a relationship this statement deleted from the guard's record.
  Result<Value> eval_type_call(TxnRef txn, const ast::ReturnExpr* argument, const Row& row, ExecutionGuard& guard);

 private:
  Result<Value> load_edge(TxnRef txn, EdgeId id);

  const lumora_graph::GraphStore& store_;
  std::optional<temporal::ClockSnapshot> clock_;
  std::unordered_map<NodeId, std::shared_ptr<const lumora_graph::Node>> node_cache_;
  std::unordered_map<std::string, std::optional<std::uint32_t>> prop_cache_;
  WriteCounters counters_;
  bool read_only_ = false;
};

// The adjacency rows of `node` in `direction`, one pass per type name (or one
// unfiltered pass), outgoing before incoming; each relationship once.
Result<std::vector<lumora_graph::AdjEntry>> neighbors_for_direction(TxnRef txn, NodeId node,
                                                                    ast::RelDirection direction,
                                                                    const std::vector<std::string>& types);
// The catalog ids of the known type names; none for an empty list (no filter).
Result<std::optional<std::vector<std::uint32_t>>> resolve_type_ids(TxnRef txn,
                                                                   const std::vector<std::string>& types);
// The node a shortestPath() endpoint variable is bound to.
Result<NodeId> require_bound_node(const Row& row, std::string_view var);
// A relationship-type scan predicate on a stored relationship record.
Result<bool> eval_scan_predicate(lumora_base::ByteSpan record, const ast::Expr& predicate,
                                 const std::unordered_map<std::string, std::optional<std::uint32_t>>& ids);

}  // namespace lumora_query::exec
