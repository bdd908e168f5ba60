#pragma once

// The clauses that change the graph (CREATE, SET, REMOVE, DELETE, MERGE's
// creation half) and the row-multiplying UNWIND. Each runs over the
// statement's working rows inside its write transaction and counts what it
// asks the store to do in the executor's write counters. Nothing here undoes
// a write: a failure ends the statement and the caller aborts the whole
// transaction.

#include <optional>
#include <string_view>
#include <vector>

#include "exec/run/executor_core.h"

namespace lumora_query::exec {

// ---- CREATE ----

// A query value as a stored property value; none when the value cannot be
// stored (a node, relationship, path or computed map, or a list holding one).
std::optional<PropertyValue> value_to_storable_property(const Value& value);

// The failure of a write that would leave a node or relationship with more
// properties than a record holds.
QueryError too_many_properties(std::size_t count);

// A pattern element's inline properties evaluated against `row`: null
// values are left out; a repeated name keeps its last value.
Result<lumora_graph::PropertyMap> eval_pattern_props(ExprEval& eval, TxnRef txn, const ast::PropertyList& props,
                                                     const Row& row, ExecutionGuard& guard);

// The node a pattern endpoint stands for: the node its variable is bound to
// in `row` (labels and properties neither compared nor applied), else a new
// node with the pattern's labels and properties.
Result<NodeId> resolve_or_create_node(StatementContext& statement, ExprEval& eval, TxnRef txn,
                                      const ast::NodePattern& pattern, const Row& row, ExecutionGuard& guard);

// Binds the pattern's variable, if any, to the node.
void bind_node(Row& row, const ast::NodePattern& pattern, NodeId id);

// Creates the relationship `rel` between the nodes written on its left and
// right (its direction decides which is the source), with its inline
// properties evaluated against `row`; binds its variable. An undirected
// pattern is refused, or created left to right when so asked.
// REQUIRES: `rel` has a type.
Result<void> create_relationship(StatementContext& statement, ExprEval& eval, TxnRef txn, const ast::RelPattern& rel,
                                 NodeId left, NodeId right, Row& row, ExecutionGuard& guard,
                                 bool undirected_left_to_right);

// Creates the patterns once per input row; one output row per input row, in
// order, binding every named element of the patterns. The creations share
// one write context (see WriteSession).
Result<std::vector<Row>> materialize_create(StatementContext& statement, ExprEval& eval, TxnRef txn,
                                            const std::vector<ast::Pattern>& patterns, std::vector<Row> rows,
                                            ExecutionGuard& guard);

// ---- MERGE row marking ----

// The internal row variable telling MERGE's SET step whether a row was created.
inline constexpr std::string_view kMergeCreated = "__merge_created";
Row tag_merge_created(Row row, bool created);

// ---- SET and REMOVE ----

// One SET item on one row; counts one per store operation issued.
Result<void> apply_set_item(StatementParts parts, TxnRef txn, const Row& row, const ast::SetItem& item,
                            ExecutionGuard& guard);
// One REMOVE item on one row; counts one per store operation issued.
Result<void> apply_remove_item(StatementContext& statement, ReadCaches& reads, TxnRef txn, const Row& row,
                               const ast::RemoveItem& item);

// ---- DELETE ----

// Deletes what the items denote in every row: all named relationships
// first, then the nodes in first-seen order. Rows keep their bindings.
Result<void> delete_targets(StatementParts parts, TxnRef txn, const std::vector<ast::ReturnExpr>& items,
                            const std::vector<Row>& rows, bool detach, ExecutionGuard& guard);

// ---- MERGE ----

// Finds or creates the clause's pattern for each input row, then runs that
// row's ON MATCH or ON CREATE items before the next input row is matched.
// The clause's WITH is left to the caller. Takes the core: it runs the match.
Result<std::vector<Row>> merge_rows(ExecutorCore& core, TxnRef txn, const ast::MergeClause& clause,
                                    const std::vector<Row>& rows, ExecutionGuard& guard);

// ---- In-query CALL ----

// One row per yielded record per input row (the row itself once without
// YIELD); `yielded` gains the names the YIELD binds.
Result<std::vector<Row>> call_rows(ExprEval& eval, TxnRef txn, const ast::CallClause& call,
                                   const std::vector<Row>& rows, NameSet& yielded, ExecutionGuard& guard);

// ---- UNWIND ----

// One row per element of the clause's list, per input row, in order; the
// clause's WHERE and WITH are left to the caller.
Result<std::vector<Row>> unwind_rows(ExprEval& eval, TxnRef txn, const ast::UnwindClause& clause,
                                     const std::vector<Row>& rows, ExecutionGuard& guard);

// The stop for a write clause reached with a read transaction.
[[noreturn]] void write_clause_in_read_transaction();
// The write side of the statement's transaction; the stop above for a read one.
tarn::WriteTransaction& write_txn_of(TxnRef txn);

}  // namespace lumora_query::exec
