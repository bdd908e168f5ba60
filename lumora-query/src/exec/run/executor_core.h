#pragma once

// The executor's per-statement state and the operations every clause uses:
// the node and property-key caches, graph reads for matching, the binding
// conversions that load entities, and expression evaluation over working rows.
// Single-threaded: one statement on the caller's thread.

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "exec/rows/binding.h"
#include "exec/rows/held_rows.h"
#include "exec/run/execution_guard.h"
#include "exec/rows/node_id_map.h"
#include "exec/read/row_stream.h"
#include "lumora_graph/graph_store.h"
#include "lumora_query/ast.h"
#include "lumora_query/executor.h"
#include "plan/graph_statistics.h"
#include "plan/logical_plan.h"
#include "plan/match_part.h"
#include "plan/match_planner.h"
#include "values/temporal.h"
#include "values/value_cmp.h"

namespace lumora_query::exec {

template <class T>
using Result = std::expected<T, QueryError>;
using value_cmp::Bool3;

// Runs one statement's work, turning an allocation failure into a failure of
// the statement: by then the work has unwound, every row it held is freed and
// its writes are aborted, so the caller may go on.
template <class Run>
auto failing_out_of_memory(Run&& run) -> decltype(run()) {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    return std::unexpected(QueryError::resource_limit("out of memory"));
  }
}

enum class TxnKind : std::uint8_t { Read, Write };

// One write context shared by the creations of a write clause, so that they
// open each table once rather than once per created element. A table it
// holds cannot be opened again in the transaction, so every other use of the
// transaction through a TxnRef carrying it (a read, another write) closes it
// first; the next creation opens a fresh one.
class WriteSession {
 public:
  explicit WriteSession(tarn::WriteTransaction& txn) noexcept : txn_(txn) {}
  WriteSession(const WriteSession&) = delete;
  WriteSession& operator=(const WriteSession&) = delete;

  // The context; it keeps back the records and index entries of created
  // nodes, so a failure of the clause is passed through first_failure.
  lumora_graph::WriteCtx& ctx() {
    if (!ctx_) {
      ctx_.emplace(txn_);
      ctx_->keep_back_node_writes();
    }
    return *ctx_;
  }
  // A unique violation kept back from an earlier creation, if any: the
  // failure to report in place of `failure`, which came after it.
  QueryError first_failure(QueryError failure);
  // Writes back what the context kept (id counters, totals) and closes it;
  // a failure to write is kept for finish().
  void release() {
    if (!ctx_) return;
    if (auto flushed = ctx_->flush(); !flushed && !failed_) failed_ = std::move(flushed.error());
    ctx_.reset();
  }
  // Releases the context; the first write-back failure, if any.
  lumora_graph::GraphResult<void> finish() {
    release();
    if (failed_) return std::unexpected(std::move(*failed_));
    return {};
  }
  // The property map each node creation refills: a row's properties
  // mostly have the keys the last row's had, so its entries are reused.
  lumora_graph::PropertyMap& node_props() noexcept { return node_props_; }
  // Where the properties of the pattern that last refilled node_props sit in
  // it, so that the next row of that pattern finds them without a search.
  struct PropSlots {
    static constexpr std::size_t kMax = 16;
    const void* pattern = nullptr;  // null: no pattern's places are known
    std::array<lumora_graph::PropertyMap::iterator, kMax> at{};
    std::uint32_t known = 0;  // bit i: at[i] is the entry of the pattern's property i
    // Where property i's value sat in the last row's map (`r.key`'s rank
    // among r's keys), whatever the pattern: a hint checked by its key.
    static constexpr std::uint8_t kUnranked = 0xFF;
    std::array<std::uint8_t, kMax> rank = filled_ranks();

   private:
    static constexpr std::array<std::uint8_t, kMax> filled_ranks() {
      std::array<std::uint8_t, kMax> ranks{};
      ranks.fill(kUnranked);
      return ranks;
    }
  };
  PropSlots& node_prop_slots() noexcept { return node_prop_slots_; }

 private:
  tarn::WriteTransaction& txn_;
  std::optional<lumora_graph::WriteCtx> ctx_;
  std::optional<lumora_graph::GraphError> failed_;
  lumora_graph::PropertyMap node_props_;
  PropSlots node_prop_slots_;
};

// The statement's transaction with its kind. Only write clauses need the
// write kind; asking a read one for its write side is a broken invariant.
// REQUIRES: the transaction (and the session, if any) outlives the reference.
class TxnRef {
 public:
  TxnRef(const tarn::ReadTransaction& read) noexcept : kind_(TxnKind::Read), txn_(read), read_(&read) {}  // NOLINT
  TxnRef(tarn::WriteTransaction& write) noexcept : kind_(TxnKind::Write), txn_(write), write_(&write) {}  // NOLINT

  TxnKind kind() const noexcept { return kind_; }
  lumora_graph::Txn txn() const {
    if (session_ != nullptr) session_->release();
    return txn_;
  }
  tarn::WriteTransaction& write() const;
  // The read transaction; null for a write one.
  const tarn::ReadTransaction* read() const noexcept { return read_; }

  // This reference, with creations going through `session`.
  TxnRef with_session(WriteSession& session) const noexcept {
    TxnRef out = *this;
    out.session_ = &session;
    return out;
  }
  WriteSession* session() const noexcept { return session_; }

 private:
  TxnKind kind_;
  lumora_graph::Txn txn_;
  tarn::WriteTransaction* write_ = nullptr;
  const tarn::ReadTransaction* read_ = nullptr;
  WriteSession* session_ = nullptr;
};

// Wraps a graph-store failure.
QueryError graph_failure(lumora_graph::GraphError error);

using planner::NameSet;

// How much the scans and expansions of the statement read from the store;
// tests use it to show that lazy consumers read little.
struct StoreReadCounts {
  std::uint64_t node_ids = 0;        // ids read by node scans and index seeks
  std::uint64_t adjacency_rows = 0;  // adjacency rows read by expansions
  std::uint64_t edge_records = 0;    // records read by relationship-type scans
};

// The names of a row that an inner pattern (pattern predicate, EXISTS,
// comprehension, MERGE) may start from. Internal names ("__...") never
// count: the inner pattern's own anonymous elements get the same generated
// names and must not be taken for the outer row's.
NameSet inner_bound_names(const Row& row);

// The rows of a stream, at most `most` of them (no more are pulled), or its
// first failure; the rows are counted on `guard` as they are kept, and let
// go through it when the stream fails.
Result<std::vector<Row>> collect_rows(RowStream& stream, std::optional<std::uint64_t> most, ExecutionGuard& guard);

// SKIP, then LIMIT, over a list of rows.
template <class T>
void page_rows(std::vector<T>& rows, std::optional<std::uint64_t> skip, std::optional<std::uint64_t> limit) {
  if (skip && *skip > 0) {
    const auto drop = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(*skip, rows.size()));
    rows.erase(rows.begin(), rows.begin() + drop);
  }
  if (limit && *limit < rows.size()) rows.resize(static_cast<std::size_t>(*limit));
}

// SKIP and LIMIT of a statement or a WITH as counts; none where absent.
struct SkipLimit {
  std::optional<std::uint64_t> skip;
  std::optional<std::uint64_t> limit;
};

// SKIP and LIMIT (already resolved) and ORDER BY of a Match statement.
struct Paging {
  std::optional<std::uint64_t> skip;
  std::optional<std::uint64_t> limit;
  const ast::OrderBy* order_by = nullptr;  // borrowed from the statement
};

class ExecutorCore {
 public:
  explicit ExecutorCore(const lumora_graph::GraphStore& store, PlanningMemo* memo = nullptr) noexcept
      : store_(store), planning_memo_(memo) {}

  const lumora_graph::GraphStore& store() const noexcept { return store_; }
  // The counts kept between statements; null when there are none.
  PlanningMemo* planning_memo() const noexcept { return planning_memo_; }

  // ---- Statement lifecycle ----

  // Empties both caches (keeping their storage), zeroes the counters and
  // records whether the statement is read-only. The clock is kept.
  void begin_statement(bool read_only);
  bool read_only() const noexcept { return read_only_; }
  WriteCounters& counters() noexcept { return counters_; }
  // What the statement's property and label updates have read of the
  // catalog: one statement runs in one write transaction, whose abort drops
  // whatever it added, so the memo lives no longer than the statement.
  lumora_graph::WriteCtx::CatalogMemo* catalog_memo() noexcept { return &catalog_memo_; }
  // The counters, each reset to 0.
  WriteCounters take_counters() noexcept { return std::exchange(counters_, WriteCounters{}); }
  // The statement's one clock reading, taken on first use.
  const temporal::ClockSnapshot& statement_clock();
  // The amortised stop check of the running statement (its guard, while a
  // GuardScope holds it); outside a statement, a meter that never stops.
  WorkMeter& meter() noexcept { return guard_ != nullptr ? static_cast<WorkMeter&>(*guard_) : idle_meter_; }
  // Whether the running statement's label tests inside expressions may answer
  // from the label's members, as its plan says (planner::expression_label_members).
  void plan_expression_label_tests(bool members) noexcept { expression_label_members_ = members; }
  // Frees `items` through the running statement's guard (ExecutionGuard::let_go), else now.
  template <class T>
  void let_go(std::vector<T>& items) noexcept {
    if (guard_ != nullptr) {
      guard_->let_go(items);
    } else {
      LateFree::free_now(items);
    }
  }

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
  // EXPLAIN draws the plans `inner` would get when run with `options` (in a
  // write transaction already open, with `in_write_txn`).
  Result<QueryResult> execute_explain(const ast::Statement& inner, const ExecutionOptions& options = ExecutionOptions{},
                                      bool in_write_txn = false);
  // How a statement of this core runs in `txn`, for the planner's fast variants.
  planner::RunMode run_mode(TxnRef txn, const ExecutionOptions& options, bool seeded) const noexcept {
    return planner::RunMode{!options.general_plans_only, options.general_plans_only, txn.read() != nullptr,
                            read_only_, seeded};
  }
  // A SKIP or LIMIT expression as a count; none without an expression.
  // `clause` ("SKIP" or "LIMIT") names it in the errors.
  Result<std::optional<std::uint64_t>> resolve_skip_limit(TxnRef txn, const ast::ReturnExpr* expression,
                                                          std::string_view clause, ExecutionGuard& guard);
  // The SKIP and LIMIT of a Match statement, of a WITH or of the WITH an
  // ExpandCount stands for, SKIP first.
  Result<SkipLimit> resolve_skip_limit(TxnRef txn, const ast::Statement::Match& match, ExecutionGuard& guard);
  Result<SkipLimit> resolve_skip_limit(TxnRef txn, const ast::WithClause& with, ExecutionGuard& guard);
  Result<SkipLimit> resolve_skip_limit(TxnRef txn, const ir::ExpandCount& count, ExecutionGuard& guard);
  // A Match statement's paging: its SKIP and LIMIT resolved, its ORDER BY.
  Result<Paging> resolve_paging(TxnRef txn, const ast::Statement::Match& match, ExecutionGuard& guard);

  // ---- Matching ----

  // Runs the clauses and tail of one Match statement in the caller's
  // transaction; `seed` is the outer row of an EXISTS subquery.
  Result<QueryResult> execute_match_seeded(TxnRef txn, const std::vector<ast::QueryClause>& clauses,
                                           const std::optional<ast::Tail>& tail, const Paging& paging,
                                           const Row* seed, ExecutionGuard& guard);
  // The lazy rows of `plan` over `input`; every operator's output is counted
  // and checked. Never fails itself: failures come out of the stream.
  // `budget` bounds how many rows the caller will pull (leaves read less).
  // With `lazy` (the caller may stop pulling early), node scans read their
  // ids a chunk at a time as rows are pulled, not all before the first row.
  // REQUIRES: the plan, the input rows, the guard and the transaction outlive the stream.
  RowStreamPtr stream_plan(TxnRef txn, const ir::LogicalPlan& plan, std::span<const Row> input,
                           ExecutionGuard& guard, std::optional<std::uint64_t> budget, bool lazy = false);
  // stream_plan over one row, collected; the first failure is returned.
  Result<std::vector<Row>> eval_plan(TxnRef txn, const ir::LogicalPlan& plan, const Row& row, ExecutionGuard& guard);
  // At most one row of the plan over `row`: existence tests pull no second row.
  Result<std::vector<Row>> eval_plan_with_limit(TxnRef txn, const ir::LogicalPlan& plan, const Row& row,
                                                ExecutionGuard& guard);
  // OPTIONAL MATCH over all rows at once: every input row is kept, extended
  // with nulls for `new_vars` where the plan found nothing. `finish`, when
  // given, completes each matched row and says whether it counts as a match
  // (a named path's WHERE, which needs the path built first).
  using MatchFinisher = std::function<Result<bool>(Row&)>;
  Result<std::vector<Row>> eval_optional_part(TxnRef txn, const ir::LogicalPlan& plan, const std::vector<Row>& input,
                                              const NameSet& new_vars, ExecutionGuard& guard,
                                              const MatchFinisher& finish = {});
  // Whether `pattern` has a match for `row` (a pattern used as a predicate).
  Result<bool> eval_pattern_predicate_exists(TxnRef txn, const ast::Pattern& pattern, const Row& row,
                                             ExecutionGuard& guard);
  // [pattern WHERE ... | projection] for `row`: one value per match.
  Result<Value> eval_pattern_comprehension(TxnRef txn, const ast::ReturnExpr::PatternComprehension& comprehension,
                                           const Row& row, ExecutionGuard& guard);

  // ---- Predicates ----

  // A MATCH ... WHERE predicate (or a plan Filter) on a working row.
  Result<Bool3> eval_expr(TxnRef txn, const ast::Expr& predicate, const Row& row, ExecutionGuard& guard);
  // A WITH ... WHERE or UNWIND ... WHERE predicate.
  Result<Bool3> eval_with_expr(TxnRef txn, const ast::WithExpr& predicate, const Row& row, ExecutionGuard& guard);

  // ---- Projection ----

  // The RETURN projection (no ORDER BY): column names and one value per item
  // per row. `final_rows` says that no paging or DISTINCT follows, so the
  // result-row maximum is checked as each row is made. `by_stored_bytes`:
  // the plan's StoredBytesGroup for an aggregating one.
  Result<QueryResult> materialize_return(TxnRef txn, std::span<const ast::ReturnItem> items,
                                         const std::vector<Row>& rows, bool distinct, bool final_rows,
                                         bool by_stored_bytes, ExecutionGuard& guard);
  // A WITH (or, without one, the carry of the clause's new names): the rows
  // for the next clause; `bound` becomes the names they hold. `by_stored_bytes`:
  // the WITH's planned StoredBytesGroup.
  Result<std::vector<Row>> apply_with_or_carry(TxnRef txn, const ast::WithClause* with, std::vector<Row> rows,
                                               const NameSet& new_names, NameSet& bound, bool by_stored_bytes,
                                               ExecutionGuard& guard);

  StoreReadCounts& read_counts() noexcept { return read_counts_; }

  // Test hook: the plan of every MATCH part run from now on is appended to
  // `log` (none when null), so tests can hold it against EXPLAIN's.
  void log_plans_to(std::vector<planner::PartPlan>* log) noexcept { plan_log_ = log; }
  void note_plan(const planner::PartPlan& plan) {
    if (plan_log_ != nullptr) plan_log_->push_back(plan);
  }

  // ---- Graph access ----

  // The node through the cache; null when the store has no such node.
  Result<std::shared_ptr<const lumora_graph::Node>> get_node_cached(TxnRef txn, NodeId id);
  // Whether the node's record carries `label`; none when the store has no such node.
  Result<std::optional<bool>> record_has_label(TxnRef txn, NodeId id, std::string_view label);
  // Whether the node carries `label`, from the label's nodes once they are
  // read; none when the store has no such node.
  Result<std::optional<bool>> node_has_label(TxnRef txn, NodeId id, std::string_view label);
  // Counts one test of `label` in a read transaction: null while testing
  // each node's record is still cheaper than reading the label's index,
  // then the label's nodes.
  Result<std::shared_ptr<const NodeIdSet>> label_members(TxnRef txn, std::string_view label);
  // Whether every node carries `label`: its count is the node count, both
  // read in the statement's own transaction.
  static Result<bool> label_on_every_node(TxnRef txn, std::string_view label);
  void uncache_node(NodeId id) { node_cache_.erase(id); }
  // Closes the tables held open for the statement's reads; every read
  // statement calls it before its transaction ends.
  void release_read_tables() noexcept {
    node_props_.reset();
    node_props_txn_ = nullptr;
    node_reader_.reset();
    node_reader_txn_ = nullptr;
    for (auto& reader : adjacency_) reader.reset();
    adjacency_txn_ = nullptr;
    whole_adjacency_.clear();
    whole_txn_ = nullptr;
    ++whole_generation_;
    type_ids_.clear();
    label_members_.clear();
    label_members_txn_ = nullptr;
  }
  // The memo's share for a read transaction; none for a write one or without a memo.
  std::optional<planner::SharedCounts> shared_counts(TxnRef txn) const;
  // The key's catalog id; a miss is remembered only in a read-only statement.
  Result<std::optional<std::uint32_t>> prop_id_for(TxnRef txn, std::string_view key);
  // The catalog id of a label or relationship type name; none when the catalog lacks it.
  Result<std::optional<std::uint32_t>> label_id_for(TxnRef txn, std::string_view name);
  // The (label id, property id) of an index's names; none when the catalog lacks either.
  Result<std::optional<std::pair<std::uint32_t, std::uint32_t>>> index_ids_for(TxnRef txn, std::string_view label,
                                                                              std::string_view prop);
  // Appends the ids of the nodes whose indexed value equals `key` exactly,
  // at most `limit` of them, through `reader` (opened on first use). In a
  // read transaction, a key type the index lacks at its commit is not sought.
  Result<void> seek_index_key(TxnRef txn, std::pair<std::uint32_t, std::uint32_t> ids, const PropertyValue& key,
                              std::optional<std::size_t> limit, std::optional<lumora_graph::IndexLookupReader>& reader,
                              std::vector<NodeId>& out);
  // var.key on a row: reads the one property by key id, without decoding
  // the record unless the node is cached already. None reads as null.
  Result<std::optional<PropertyValue>> lookup_prop(TxnRef txn, const ast::PropAccess& access, const Row& row);
  // As lookup_prop, on the binding the row holds for `access.var`.
  Result<std::optional<PropertyValue>> binding_prop(TxnRef txn, const ast::PropAccess& access,
                                                    const Binding& binding);
  // A key's catalog id kept by one access for the statement: looked up on
  // first use, then kept while it cannot change (found, or a read-only miss).
  struct KeyIdSlot {
    bool known = false;
    std::optional<std::uint32_t> id;
    std::uint16_t at = 0;  // the key's place in the directory of the last record read
  };
  // As binding_prop with the value put in `out` (true) or none (false); a
  // node read in a read transaction takes the key id from `key` and decodes
  // into `out` with no value in between.
  Result<bool> binding_prop_into(TxnRef txn, const ast::PropAccess& access, const Binding& binding, KeyIdSlot& key,
                                 PropertyValue& out);
  // That read stopped at the value's encoded bytes (see
  // NodePropReader::read_raw); Unavailable, with nothing read but the key id,
  // where binding_prop_into reads another way.
  enum class RawProp : std::uint8_t { Unavailable, Missing, Found };
  // Inline for a read-only node read with its key id known and the reader
  // open: a grouping reads through it on every row.
  [[gnu::always_inline]] Result<RawProp> binding_prop_raw(TxnRef txn, const ast::PropAccess& access,
                                                          const Binding& binding, KeyIdSlot& key,
                                                          lumora_graph::ByteSpan& raw) {
    const auto* node = binding.get_if<Binding::Node>();
    if (node == nullptr || txn.read() == nullptr || !key.known || !key.id || !node_props_open(txn) ||
        (!node_cache_.empty() && node_cache_.contains(node->id))) [[unlikely]] {
      return binding_prop_raw_any(txn, access, binding, key, raw);
    }
    return raw_read_result(node_props_->read_raw(node->id, *key.id, raw, key.at));
  }
  // Whether binding_prop_raw of any node with a known key id in `txn` takes
  // read_node_raw: a scan checks once per row instead of once per read.
  bool node_raw_reads_ready(TxnRef txn) const noexcept {
    return txn.read() != nullptr && node_props_open(txn) && node_cache_.empty();
  }
  // The raw read of a node's property through the open reader.
  [[gnu::always_inline]] Result<RawProp> read_node_raw(NodeId node, std::uint32_t key_id,
                                                       lumora_graph::ByteSpan& raw) {
    return raw_read_result(node_props_->read_raw(node, key_id, raw));
  }
  // The same, with `at` the key's place in the last record's directory
  // (kept by a caller that reads one key per row).
  [[gnu::always_inline]] Result<RawProp> read_node_raw(NodeId node, std::uint32_t key_id,
                                                       lumora_graph::ByteSpan& raw, std::uint16_t& at) {
    return raw_read_result(node_props_->read_raw(node, key_id, raw, at));
  }
  // A reader's answer as binding_prop_raw gives it.
  [[gnu::always_inline]] static Result<RawProp> raw_read_result(
      lumora_graph::GraphResult<lumora_graph::NodePropReader::Found> found) {
    if (!found) [[unlikely]] return std::unexpected(graph_failure(std::move(found.error())));
    switch (*found) {
      case lumora_graph::NodePropReader::Found::NoNode: return std::unexpected(deleted_entity_error());
      case lumora_graph::NodePropReader::Found::NoProperty: return RawProp::Missing;
      case lumora_graph::NodePropReader::Found::Value: break;
    }
    return RawProp::Found;
  }
  // binding_prop_into's answer from a raw read made already (`found`, with
  // its bytes in `raw`): decoded into `out` here, or read another way when
  // the raw read was unavailable.
  [[gnu::always_inline]] Result<bool> prop_into_from_raw(Result<RawProp> found, lumora_graph::ByteSpan raw,
                                                         TxnRef txn, const ast::PropAccess& access,
                                                         const Binding& binding, PropertyValue& out) {
    if (!found) return std::unexpected(std::move(found.error()));
    switch (*found) {
      case RawProp::Unavailable: return binding_prop_whole_into(txn, access, binding, out);
      case RawProp::Missing: return false;
      case RawProp::Found: break;
    }
    if (auto decoded = lumora_graph::encode::decode_value_into(raw, out); !decoded) {
      return std::unexpected(graph_failure(std::move(decoded.error())));
    }
    return true;
  }
  // binding_prop's value put in `out` (true) or none (false).
  Result<bool> binding_prop_whole_into(TxnRef txn, const ast::PropAccess& access, const Binding& binding,
                                       PropertyValue& out);
  // binding_prop_raw for any binding and state.
  Result<RawProp> binding_prop_raw_any(TxnRef txn, const ast::PropAccess& access, const Binding& binding,
                                       KeyIdSlot& key, lumora_graph::ByteSpan& raw);
  // Whether the node has a record, through the reader binding_prop_raw
  // uses, so that a node it has just read is not looked up again.
  // REQUIRES: a read transaction.
  Result<bool> node_has_record(TxnRef txn, NodeId node);
  // That reader, opened if need be, for a scan that walks it over its ids
  // (NodePropReader::visit_nodes). REQUIRES: a read transaction.
  Result<lumora_graph::NodePropReader*> held_node_props(TxnRef txn);
  // As neighbors_for_direction; in a read transaction, one direction with
  // at most one type reads through held-open adjacency tables.
  Result<std::vector<lumora_graph::AdjEntry>> neighbors(TxnRef txn, NodeId node, ast::RelDirection direction,
                                                        const std::vector<std::string>& types);
  // Every node's rows as neighbors() reads them, in one forward pass over the
  // direction's table: visit(node, rows) in id order for each node with rows,
  // until it returns false. False, with nothing visited, where neighbors()
  // does not read through held tables.
  Result<bool> visit_all_neighbors(TxnRef txn, ast::RelDirection direction, const std::vector<std::string>& types,
                                   const lumora_graph::AdjacencyReader::NodeRowsVisit& visit);
  // A pass's rows (every node's of one direction and type), kept for the
  // rest of the read statement so that another expansion of the same
  // direction and types reads none of them again.
  void keep_whole_adjacency(TxnRef txn, ast::RelDirection direction, const std::vector<std::string>& types,
                            std::shared_ptr<const HeldRows<HeldHop>> rows);
  // The rows kept for the direction and types; null when none are.
  std::shared_ptr<const HeldRows<HeldHop>> kept_whole_adjacency(TxnRef txn, ast::RelDirection direction,
                                                                const std::vector<std::string>& types) const;
  // Changes whenever rows are kept: an expansion asks again only then.
  std::uint64_t whole_adjacency_generation() const noexcept { return whole_generation_; }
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
  // The forms of eval_expr with rules of their own.
  Result<Bool3> where_has_label(TxnRef txn, const ast::Expr::HasLabel& test, const Row& row);
  Result<Bool3> where_var_eq(TxnRef txn, const ast::Expr::VarEq& eq, const Row& row);
  static Result<Bool3> where_edge_not_in_set(const ast::Expr::EdgeNotInSet& test, const Row& row);
  Result<Bool3> eval_exists_pattern(TxnRef txn, const ast::Pattern& pattern, const ast::Expr* where, const Row& row,
                                    ExecutionGuard& guard);
  Result<Bool3> eval_exists_subquery(TxnRef txn, const ast::Statement& statement, const Row& row,
                                     ExecutionGuard& guard);

  // One property read by key id, through the held-open `nodes` table in a
  // read transaction (a write transaction allows one handle per table).
  lumora_graph::GraphResult<lumora_graph::PropRead> read_node_prop(TxnRef txn, NodeId node, std::uint32_t prop_id);
  // Whether node_props_ is open for the read transaction; when not, open_node_props opens it.
  bool node_props_open(TxnRef txn) const noexcept { return node_props_ && node_props_txn_ == txn.read(); }
  Result<RawProp> raw_prop_read(TxnRef txn, const ast::PropAccess& access, const Binding& binding, KeyIdSlot& key,
                                lumora_graph::ByteSpan& raw);
  lumora_graph::GraphResult<void> open_node_props(TxnRef txn);

  const lumora_graph::GraphStore& store_;
  PlanningMemo* planning_memo_;
  // `nodes` of the read transaction `node_props_txn_`, open until released.
  std::optional<lumora_graph::NodePropReader> node_props_;
  const tarn::ReadTransaction* node_props_txn_ = nullptr;
  // Whole-node reads of the read transaction `node_reader_txn_`.
  std::optional<lumora_graph::NodeReader> node_reader_;
  const tarn::ReadTransaction* node_reader_txn_ = nullptr;
  // adj_out and adj_in of the read transaction `adjacency_txn_`, and the
  // type ids it resolved (none: an unknown name).
  std::array<std::optional<lumora_graph::AdjacencyReader>, 2> adjacency_;
  const tarn::ReadTransaction* adjacency_txn_ = nullptr;
  std::unordered_map<std::string, std::optional<std::uint32_t>> type_ids_;
  // Passes' rows of the read transaction `whole_txn_`, by direction and type (empty: every type).
  struct KeptWhole {
    ast::RelDirection direction;
    std::string type;
    bool typed;
    std::shared_ptr<const HeldRows<HeldHop>> rows;
  };
  std::vector<KeptWhole> whole_adjacency_;
  const tarn::ReadTransaction* whole_txn_ = nullptr;
  std::uint64_t whole_generation_ = 0;
  // A held direction's reader and its one type (none: every type).
  struct HeldAdjacency {
    const lumora_graph::AdjacencyReader* reader;
    std::optional<std::uint32_t> type_id;
  };
  // The held reader for a read in a read transaction; none for a type the catalog lacks.
  Result<std::optional<HeldAdjacency>> held_adjacency(TxnRef txn, ast::RelDirection direction,
                                                      const std::vector<std::string>& types);
  std::optional<temporal::ClockSnapshot> clock_;
  std::unordered_map<NodeId, std::shared_ptr<const lumora_graph::Node>> node_cache_;
  // The nodes of one label, for label tests in the read transaction
  // `label_members_txn_`: after enough tests of the label, its index is read
  // once, so that each further test is a bit lookup instead of a node read.
  struct LabelMembers {
    std::uint64_t tests = 0;
    std::optional<std::uint64_t> threshold;  // tests before the index is read
    std::shared_ptr<const NodeIdSet> ids;  // once read
  };
  std::map<std::string, LabelMembers, std::less<>> label_members_;
  const tarn::ReadTransaction* label_members_txn_ = nullptr;
  bool expression_label_members_ = false;  // see plan_expression_label_tests
  // Property key ids by name, probed on every property read. A statement
  // reads a handful of keys: the first few are compared in a flat list,
  // cheaper than hashing the name; any further ones go to a hash map.
  class PropIds {
   public:
    const std::optional<std::uint32_t>* find(std::string_view key) const noexcept {
      for (const auto& [name, id] : few_) {
        if (name == key) return &id;
      }
      if (more_.empty()) return nullptr;
      const auto it = more_.find(key);
      return it == more_.end() ? nullptr : &it->second;
    }
    void add(std::string_view key, std::optional<std::uint32_t> id) {
      if (few_.size() < kFew) {
        few_.emplace_back(std::string(key), id);
      } else {
        more_.emplace(std::string(key), id);
      }
    }
    void clear() noexcept {
      few_.clear();
      more_.clear();
    }

   private:
    static constexpr std::size_t kFew = 8;
    struct NameHash {
      using is_transparent = void;
      std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
    };
    std::vector<std::pair<std::string, std::optional<std::uint32_t>>> few_;
    std::unordered_map<std::string, std::optional<std::uint32_t>, NameHash, std::equal_to<>> more_;
  };
  PropIds prop_cache_;
  WriteCounters counters_;
  lumora_graph::WriteCtx::CatalogMemo catalog_memo_;
  StoreReadCounts read_counts_;
  std::vector<planner::PartPlan>* plan_log_ = nullptr;
  bool read_only_ = false;
  ExecutionGuard* guard_ = nullptr;  // the running statement's, set by GuardScope
  UnlimitedMeter idle_meter_;

  friend class GuardScope;
};

// Makes `guard` the core's meter() until the scope ends.
class GuardScope {
 public:
  GuardScope(ExecutorCore& core, ExecutionGuard& guard) noexcept : core_(core), previous_(core.guard_) {
    core.guard_ = &guard;
  }
  GuardScope(const GuardScope&) = delete;
  GuardScope& operator=(const GuardScope&) = delete;
  ~GuardScope() { core_.guard_ = previous_; }

 private:
  ExecutorCore& core_;
  ExecutionGuard* previous_;
};

// Releases the core's held-open read tables when the scope ends.
class ReadTablesScope {
 public:
  explicit ReadTablesScope(ExecutorCore& core) noexcept : core_(core) {}
  ReadTablesScope(const ReadTablesScope&) = delete;
  ReadTablesScope& operator=(const ReadTablesScope&) = delete;
  ~ReadTablesScope() { core_.release_read_tables(); }

 private:
  ExecutorCore& core_;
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
