#pragma once

// LogicalPlan: the operator tree of one MATCH pattern, built by the planner and
// read by the executor and by EXPLAIN. A plan is a chain: every operator with an
// `input` owns it, and the innermost element is a scan, a seek or a Seed.
// Copies are deep; == is structural (stored floats by IEEE equality).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "lumora_graph/property_value.h"
#include "lumora_query/ast.h"

namespace lumora_query::ir {

using ast::RelDirection;
using lumora_graph::PropertyValue;

struct LogicalPlan;
using PlanBox = ast::Box<LogicalPlan>;

// One row per node, `var` bound to it.
struct AllNodesScan {
  std::string var;
  bool operator==(const AllNodesScan&) const = default;
};

// One row per node carrying `label`.
struct NodeByLabelScan {
  std::string var;
  std::string label;
  bool operator==(const NodeByLabelScan&) const = default;
};

// What an IndexSeek looks for: a stored value taken from a literal, or an
// expression evaluated against each incoming row (it never uses `var`).
using SeekValue = std::variant<PropertyValue, ast::ReturnExpr>;

// Nodes carrying `label` whose `prop` equals the value, through the index on
// (label, prop). `=` treats 1 and 1.0 as equal while the index keeps them
// under different keys, so a stored numeric value comes with `extra_keys`: the
// other keys equal to it, all of which the seek must read, key by key.
struct IndexSeek {
  std::string var;
  std::string label;
  std::string prop;
  SeekValue value;
  std::vector<PropertyValue> extra_keys;
  // ChunkedIndexSeek: a value computed per row is looked up for a chunk of
  // rows at a time through one open index, not row by row.
  bool chunked = false;
  // `prop IN list`: the value and the extra keys are every key the list's
  // members match, each once (EXPLAIN draws them as a list); their nodes come
  // in ascending id order, as the label scan gives them.
  bool in_list = false;
  bool operator==(const IndexSeek&) const = default;
};

// One row per relationship of one of `types` (any type when empty), binding
// src, rel and dst; the optional labels and filter restrict the rows.
struct EdgeTypeScan {
  std::string src;
  std::string rel;
  std::string dst;
  std::vector<std::string> types;
  std::optional<std::string> src_label;
  std::optional<std::string> dst_label;
  std::optional<ast::Expr> rel_filter;
  bool operator==(const EdgeTypeScan&) const = default;
};

// One end of a range seek.
struct SeekBound {
  PropertyValue value;
  bool inclusive = false;
  bool operator==(const SeekBound&) const = default;
};

// Nodes carrying `label` whose `prop` lies within the bounds (at least one),
// in ascending id order, as the label scan gives them. The index reads Int
// and Float keys for a number and widens a bound of the other numeric type,
// so the comparisons stay above the seek as a Filter.
struct IndexRangeSeek {
  std::string var;
  std::string label;
  std::string prop;
  std::optional<SeekBound> lower;
  std::optional<SeekBound> upper;
  bool operator==(const IndexRangeSeek&) const = default;
};

// The incoming row itself: `var` is already bound there.
struct Seed {
  std::string var;
  bool operator==(const Seed&) const = default;
};

// One row per relationship touching `src` in `direction` of one of `types`.
struct Expand {
  PlanBox input;
  std::string src;
  std::optional<std::string> rel;
  std::string dst;
  std::vector<std::string> types;
  RelDirection direction = RelDirection::Either;
  // ExpandHeld (a read transaction only): the rows of nodes reached again
  // are held, and once the reads pay for it one pass over the table holds
  // every node's. `expected_reads`: the input rows the planner expects,
  // which may ask for the pass at once.
  bool held = false;
  std::optional<std::uint64_t> expected_reads = std::nullopt;
  std::uint64_t nodes = 0;  // the graph's nodes when expected_reads was counted
  bool operator==(const Expand&) const = default;
};

// Walks of min_hops..max_hops relationships (no max: the executor's cap).
struct VarExpand {
  PlanBox input;
  std::string src;
  std::string dst;
  std::vector<std::string> types;
  RelDirection direction = RelDirection::Either;
  std::uint32_t min_hops = 1;
  std::optional<std::uint32_t> max_hops;
  ast::PropertyList rel_props;
  std::vector<std::string> prior_edge_vars;      // single relationships to avoid
  std::vector<std::string> prior_edge_set_vars;  // relationship lists to avoid
  std::string edge_set_var;                      // bound to the walked relationships
  std::optional<std::string> path_segment_var;
  std::optional<std::string> rel_list_var;
  bool operator==(const VarExpand&) const = default;
};

// The hop is matched against the relationship list already bound to `rel_list_var`.
struct MatchRelList {
  PlanBox input;
  std::string src;
  std::string dst;
  std::string rel_list_var;
  std::vector<std::string> types;
  RelDirection direction = RelDirection::Either;
  std::uint32_t min_hops = 1;
  std::optional<std::uint32_t> max_hops;
  bool operator==(const MatchRelList&) const = default;
};

// The input rows for which `predicate` is true.
struct Filter {
  ast::Expr predicate;
  PlanBox input;
  // IdentityFilter: the identity tests of two variables are answered from
  // the row's bindings, the rest evaluated part by part.
  bool identity = false;
  // LabelMembersFilter (a read-only statement): the label tests of one
  // variable are answered from the label's members, read once.
  bool label_members = false;
  bool operator==(const Filter&) const = default;
};

// One hop of an ExpandCount: relationships of at most one type, one way.
struct CountHop {
  std::string src;
  std::string rel;
  std::string dst;
  std::optional<std::string> type;  // any type when absent
  RelDirection direction = RelDirection::Right;  // Right or Left, never Either
  std::vector<std::string> dst_labels;           // labels `dst` must carry
  bool operator==(const CountHop&) const = default;
};

// How an ExpandCount counts, chosen by the physical pass.
enum class CountStrategy : std::uint8_t {
  Walk,          // path by path from each start (ExpandCount)
  StoredPaths,   // one hop between nodes every label passes: the stored totals (StoredPathCount)
  Degrees,       // two hops, only the paths' number: middle nodes' degrees (DegreeCount)
  EndTally,      // two hops keyed on the end from many starts: ends tallied by node id (EndTally)
  DistinctEnds,  // count(DISTINCT end): the ends from a lone start go straight into a set (DistinctEndCount)
};

// EndTally holds a hop's rows with 32-bit offsets: it is planned only when
// each hop reads fewer relationships than this, which the executor then
// relies on.
inline constexpr std::uint64_t kMostTallied = std::uint64_t{1} << 31;

// The two-hop count shortcut: a MATCH part of one or two hops from its start
// nodes together with the WITH right after it (or the RETURN, when the part
// is the whole statement), which groups on one end node or one property of it
// and counts paths (and may collect a property of the middle node). Answered
// from adjacency lists with one counter per group, never a row per path; its
// rows are the WITH's rows. `input` yields the start nodes (a scan or seek
// under the filters on the start node).
struct ExpandCount {
  PlanBox input;
  std::vector<CountHop> hops;  // one or two; the second starts where the first ends
  bool distinct_rels = false;  // the second hop may not reuse the first hop's relationship
  std::vector<std::string> names;  // the WITH's output name per item
  std::size_t key_item = 0;        // the item naming the group's node
  bool key_is_start = true;        // the group's node: the start node, else the end node
  // The key item is this property of the group's node: nodes with equal
  // values share one group.
  std::optional<std::string> key_prop;
  bool answers_return = false;  // the items are the statement's RETURN, not a WITH
  // Every item is count(DISTINCT) of the group's node: one row holding the
  // number of groups (0 when nothing matches); `key_item` names no item.
  bool counts_keys = false;
  // Every item counts the part's matches: one row holding the number of
  // paths; `key_item` names no item.
  bool counts_paths = false;
  std::optional<std::size_t> count_item;  // the count(*) item
  std::vector<std::pair<std::size_t, std::string>> collects;  // collect(middle.prop): item and property
  std::optional<ast::SortDir> sort;  // groups sorted by their count
  std::optional<std::uint64_t> top;  // after sorting, only this many groups are kept
  std::optional<ast::ReturnExpr> skip;   // the WITH's own SKIP and LIMIT
  std::optional<ast::ReturnExpr> limit;
  CountStrategy strategy = CountStrategy::Walk;
  bool operator==(const ExpandCount&) const = default;
};

// A count read from the store's totals: the whole of `MATCH (n:L) RETURN
// count(*)` (the nodes carrying `name`) or `MATCH ()-[:T]->() RETURN
// count(*)` (the relationships of type `name`). It answers the RETURN too:
// one row, the count in every column.
struct StoredCount {
  std::string var;  // the node, or the relationship ("" when anonymous)
  std::string name;
  bool relationships = false;
  RelDirection direction = RelDirection::Right;  // of the relationship pattern
  std::vector<std::string> names;  // the RETURN's output name per item
  bool operator==(const StoredCount&) const = default;
};

struct LogicalPlan {
  using Node = std::variant<AllNodesScan, NodeByLabelScan, IndexSeek, EdgeTypeScan, IndexRangeSeek, Seed, Expand,
                            VarExpand, MatchRelList, Filter, ExpandCount, StoredCount>;
  Node node;

  template <class A>
    requires ast::IsAlternative<std::remove_cvref_t<A>, Node>::value
  LogicalPlan(A&& alternative) : node(std::forward<A>(alternative)) {}  // NOLINT: implicit, like the tree types

  template <class A>
  bool is() const noexcept {
    return std::holds_alternative<A>(node);
  }
  template <class A>
  const A* as() const noexcept {
    return std::get_if<A>(&node);
  }
  template <class A>
  A* as() noexcept {
    return std::get_if<A>(&node);
  }
  friend bool operator==(const LogicalPlan&, const LogicalPlan&) = default;

  // The operator this one reads from; null for a leaf.
  const LogicalPlan* input() const noexcept {
    if (const auto* op = as<Expand>()) return &*op->input;
    if (const auto* op = as<VarExpand>()) return &*op->input;
    if (const auto* op = as<MatchRelList>()) return &*op->input;
    if (const auto* op = as<Filter>()) return &*op->input;
    if (const auto* op = as<ExpandCount>()) return &*op->input;
    return nullptr;
  }
};

}  // namespace lumora_query::ir
