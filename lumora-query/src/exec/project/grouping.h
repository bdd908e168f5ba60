#pragma once

// Grouping and aggregation of a WITH or RETURN whose items aggregate: rows
// are assigned to groups by their grouping-key items in one pass (one hash
// lookup per row, groups in first-seen order), aggregate arguments are folded
// into per-group accumulators, and each aggregating item is then computed
// from its group over a scope of slots holding the group's keys and finished
// aggregates.

#include <memory>
#include <span>
#include <vector>

#include "exec/project/aggregate.h"
#include "exec/run/executor_core.h"
#include "exec/rows/hash_key.h"
#include "exec/project/ordering.h"

namespace lumora_query::exec {

// A broken invariant of projection: "internal error: entered unreachable
// code: " followed by `what`.
[[noreturn]] void projection_invariant_broken(std::string_view what);

// The grouping / DISTINCT key of one binding; equal to the key of the value
// the binding converts to.
Result<HashKey> binding_hash_key(const Binding& binding);

// resolve_grouped_rows one row at a time, so that rows can be folded as
// they are made instead of collected first.
// REQUIRES: the items, parts, transaction and guard outlive the grouper.
class RowGrouper {
 public:
  // With `by_stored_bytes` (StoredBytesGroup), a lone grouping item that
  // reads a property finds its group by the value's stored bytes; several
  // such items find their key numbers so.
  RowGrouper(StatementParts parts, TxnRef txn, std::span<const ast::ReturnItem> items, ExecutionGuard& guard,
             std::size_t expected_rows = 0, bool by_stored_bytes = false);
  RowGrouper(const RowGrouper&) = delete;
  RowGrouper& operator=(const RowGrouper&) = delete;
  ~RowGrouper();

  Result<void> add(const Row& row);
  // add() of every row of the stream as it is pulled: none is held.
  Result<void> add_all(RowStream& rows);
  // The rows to come are a label scan's, binding `var` to each node: add_scanned
  // may then fold a row from its node alone.
  void scanning(std::string_view var);
  // add() of such a row, whose scan variable is bound to `node`; `walk` is
  // the reader the scan walks (see fold_label_scan), read through directly.
  Result<void> add_scanned(NodeId node, const Row& row, const lumora_graph::NodePropReader& walk);
  // One binding list per group, as resolve_grouped_rows.
  Result<std::vector<std::vector<Binding>>> finish() &&;

  // The groups one at a time, for a caller that makes only some of them:
  // close() after the last row gives the number of groups (one group of
  // identities when no row came and no item groups). Then key() is a
  // grouping item's binding, and aggregate() computes an aggregating item,
  // at most once per group and item, before that group's keys are taken.
  std::size_t close();
  bool aggregating(std::size_t item) const;
  const Binding& key(std::size_t group, std::size_t item) const;
  // Whether key(group, item) holds a stored value, without making it.
  bool stored_key(std::size_t group, std::size_t item) const;
  Binding take_key(std::size_t group, std::size_t item);
  Result<Binding> aggregate(std::size_t group, std::size_t item);
  // The value aggregate(group, item) would bind, when the item is one count,
  // sum or avg held as a plain number: made with no binding, and any number
  // of times. None for any other item.
  std::optional<PropertyValue> held_number(std::size_t group, std::size_t item) const;
  // held_number(group, item) viewed as view_of views it, with no stored
  // value behind the view; none when held_number gives none.
  std::optional<ScalarView> held_view(std::size_t group, std::size_t item) const;

 private:
  struct State;
  // The row's group; a new group when none has the row's keys.
  Result<std::size_t> find_group(const Row& row);
  Result<std::size_t> find_group_by_keys(const Row& row);
  // Grouping item k's number for the current row's key; a new number for a new key.
  std::size_t key_number(std::size_t k);
  std::size_t add_group();
  // The accumulator holding item `item` of `group` as a number; null when none does.
  const NumAcc* held_acc(std::size_t group, std::size_t item) const;
  bool key_in_index(std::size_t group, std::size_t item) const;
  std::optional<Binding>& held_key(std::size_t group, std::size_t item) const;
  // Each key's entity in the row, found once for the steps below, and
  // whether the row's keys come from the entities the last row's came from.
  bool see_entities(const Row& row);
  Result<void> add_row(const Row& row);
  // A row of the last row's group, its steps counted, into the run's accumulators.
  Result<void> fold_run(const Row& row);
  // add() of a row whose group is looked up.
  Result<void> add_finding_group(const Row& row);
  // The row's aggregate arguments folded into the group's accumulators.
  Result<void> fold(std::size_t group, const Row& row);
  void remember_entities(std::size_t group);
  // A run of rows of the last row's group begins: what its rows count and fold into.
  void start_run(const Row& row);
  // Where the run's rows on the names of `row` hold the counted variables.
  void set_run_places(const Row& row);
  // Whether each count of a variable that is no key's counts the row: the
  // variable holds a node or relationship.
  bool entities_counted(const Row& row);
  // The rows of the last row's group only counted so far, added to its counts.
  Result<void> add_counted_rows();
  // The node key item k's key is read from; none for anything else.
  std::optional<NodeId> source_node(std::size_t k) const;
  Result<void> read_key(std::size_t i, const Row& row);
  Result<bool> read_stored_key(std::size_t i, const Row& row);
  // The group's accumulators out of the flat array, where they are held there.
  void unflatten(std::size_t group);
  bool scan_ready();
  std::unique_ptr<State> state_;
};

// Groups `rows` by the items without aggregate and computes every item per
// group: one binding list per group, in the order the groups' first rows
// arrived, one binding per item. No rows and no grouping item give one group
// of aggregate identities. `by_stored_bytes`: the plan's StoredBytesGroup
// (see RowGrouper).
// REQUIRES: every aggregating item passed check::validate_composed_expr.
Result<std::vector<std::vector<Binding>>> resolve_grouped_rows(StatementParts parts, TxnRef txn,
                                                               std::span<const ast::ReturnItem> items,
                                                               std::span<const Row> rows, bool by_stored_bytes,
                                                               ExecutionGuard& guard);

// One aggregating item of one group rewritten to read only slots of `env`:
// each grouping-key leaf and each aggregate becomes a variable "__slot{N}"
// holding its value. `key_bindings` has one entry per item (present for the
// grouping items); `accs` are the item's accumulators in traversal order,
// each finished once. Grouping keys stay visible inside
// label tests and comprehension bodies, where a comprehension's own variable
// hides them.
Result<ast::ReturnExpr> rewrite_composed_item(NodeReads& nodes, TxnRef txn, const ast::ReturnExpr& expr,
                                              std::span<const ast::ReturnItem> items,
                                              std::span<const std::optional<Binding>> key_bindings,
                                              std::span<AggAcc> accs, ProjectedRow& env);

}  // namespace lumora_query::exec
