/*
 * Expands a variable-length relationship pattern from a bound node, giving one row for each trail
 * of an admitted length that repeats no relationship. start() prepares a Walk for one input row,
 * and step() advances it breadth first until the next row is ready, keeping its place in the Walk
 * between calls. next() hands out rows, either straight from step() or from walked_, which start()
 * fills in advance when txn_.read() is null. A separate function matches the pattern against a
 * relationship list that is already bound.
 */
#include "exec/read/var_expand.h"

#include <algorithm>

#include <fmt/format.h>

namespace lumora_query::exec {
namespace {

using lumora_graph::GraphStore;

// One trail of the walk: its last relationship and node, and the trail it
// extends (an index into the walk's list of trails). Trails share their
// prefixes, so growing one copies nothing.
struct TrailStep {
  // An index stays valid when the list of trails grows and reallocates, which a pointer would not.
  // kNoParent marks a trail of one relationship leaving the source.
  std::uint32_t parent;
  EdgeId edge;
  NodeId node;
};
constexpr std::uint32_t kNoParent = ~std::uint32_t{0};  // the empty trail at the source

// Whether `edge` is one of the trail's own relationships.
bool on_trail(const std::vector<TrailStep>& steps, std::uint32_t at, EdgeId edge) {
  for (; at != kNoParent; at = steps[at].parent) {
    if (steps[at].edge == edge) return true;
  }
  return false;
}

// The trail ending at `at`: relationship, node, relationship, node, ...
std::vector<PathBinding> trail_of(const std::vector<TrailStep>& steps, std::uint32_t at) {
  // Parent links lead from the end to the source, so each node is pushed before its relationship
  // and the reversal restores the order: n2, e2, n1, e1 becomes e1, n1, e2, n2.
  std::vector<PathBinding> trail;
  for (; at != kNoParent; at = steps[at].parent) {
    trail.push_back(PathBinding{PathBinding::Node{steps[at].node}});
    trail.push_back(PathBinding{PathBinding::Edge{steps[at].edge}});
  }
  std::ranges::reverse(trail);
  return trail;
}

using Constraints = std::vector<std::pair<std::string, PropertyValue>>;

// The inline {key: expr} values, evaluated once per input row.
Result<Constraints> eval_constraints(ExprEval& eval, TxnRef txn, const Row& input, const ir::VarExpand& op,
                                     ExecutionGuard& guard) {
  // The expressions see the input row, not the relationship under test, so one evaluation serves
  // the whole walk.
  Constraints out;
  for (const auto& [key, expr] : op.rel_props) {
    auto value = eval.eval_return_expr(txn, expr, input, guard);
    if (!value) return std::unexpected(std::move(value.error()));
    out.emplace_back(key, value_to_property_value(*value));
  }
  return out;
}

// Stored-value equality: Int 1 and Float 1.0 are different values here.
Result<bool> edge_satisfies(TxnRef txn, EdgeId id, const Constraints& constraints) {
  auto edge = GraphStore::get_edge_in_txn(txn.txn(), id);
  if (!edge) return std::unexpected(graph_failure(std::move(edge.error())));
  // A relationship listed in the adjacency but absent from the store is an error, not a mismatch.
  if (!*edge) return std::unexpected(deleted_entity_error());
  for (const auto& [key, wanted] : constraints) {
    const auto it = (*edge)->props.find(key);
    if (it == (*edge)->props.end() || !(it->second == wanted)) return false;
  }
  return true;
}

// The relationships matched elsewhere in the MATCH clause, sorted.
std::vector<EdgeId> excluded_edges(const Row& input, const ir::VarExpand& op) {
  // Names that are unbound, or bound to something else such as null, add nothing. Duplicates may
  // remain, as the list is only used for membership tests.
  std::vector<EdgeId> out;
  for (const auto& name : op.prior_edge_vars) {
    const auto it = input.find(name);
    if (it == input.end()) continue;
    if (const auto* edge = it->second.get_if<Binding::Edge>()) out.push_back(edge->id);
  }
  // These variables hold whole paths, the form in which result_row() stores edge_set_var, so each
  // relationship on the path is excluded.
  for (const auto& name : op.prior_edge_set_vars) {
    const auto it = input.find(name);
    if (it == input.end()) continue;
    if (const auto* path = it->second.get_if<Binding::Path>()) {
      for (const auto& element : path->elements) {
        if (const auto* edge = std::get_if<PathBinding::Edge>(&element.element)) out.push_back(edge->id);
      }
    }
  }
  // step() looks relationships up by binary search, which needs this order.
  std::ranges::sort(out);
  return out;
}

// The trail's relationships as values, read afresh for each result row.
Result<Binding> rel_list_of(TxnRef txn, const std::vector<PathBinding>& trail) {
  ValueList items;
  for (const auto& element : trail) {
    const auto* edge = std::get_if<PathBinding::Edge>(&element.element);
    if (edge == nullptr) continue;
    auto loaded = GraphStore::get_edge_in_txn(txn.txn(), edge->id);
    if (!loaded) return std::unexpected(graph_failure(std::move(loaded.error())));
    if (!*loaded) return std::unexpected(deleted_entity_error());
    items.emplace_back(std::move(**loaded));
  }
  return Binding{Binding::List{std::move(items)}};
}

Result<Row> result_row(TxnRef txn, const Row& input, const ir::VarExpand& op, NodeId reached,
                       const std::vector<PathBinding>& trail) {
  // The input row is copied, so one input can give many results. The trail leaves out the source
  // node; for a zero-length match it is empty and `dst` is the source itself.
  Row row = input;
  row.insert_or_assign(op.dst, Binding{Binding::Node{reached}});
  if (op.path_segment_var) row.insert_or_assign(*op.path_segment_var, Binding{Binding::Path{trail}});
  if (op.rel_list_var) {
    auto list = rel_list_of(txn, trail);
    if (!list) return std::unexpected(std::move(list.error()));
    row.insert_or_assign(*op.rel_list_var, std::move(*list));
  }
  row.insert_or_assign(op.edge_set_var, Binding{Binding::Path{trail}});
  return row;
}

QueryError depth_cap_error() {
  return QueryError::resource_limit(fmt::format(
      "variable-length traversal exceeded the safety depth cap ({} hops) — likely a cyclic graph or unexpectedly "
      "large fanout; narrow the pattern or add an explicit upper bound (e.g. *0..10)",
      kVarLengthDepthCap));
}

}  // namespace

// One walk's state between rows: the level being built (`frontier` read,
// `next` written), the frontier entry being expanded and its adjacency.
struct VariableExpansion::Walk {
  Row input;
  NodeId start;
  Constraints constraints;
  std::vector<EdgeId> excluded;
  std::uint64_t input_weight = 0;  // each result copies the input row
  std::uint32_t max = 0;
  // The length of the trails being written to `next`.
  std::uint32_t depth = 1;
  bool zero_length_pending = false;
  // Only appended to during a walk, because `frontier`, `next` and `at` hold indexes into it.
  std::vector<TrailStep> steps;
  std::vector<std::uint32_t> frontier{kNoParent};
  std::size_t frontier_at = 0;
  std::vector<std::uint32_t> next;
  std::uint32_t at = kNoParent;  // the trail whose last node's adjacency is read
  std::vector<lumora_graph::AdjEntry> adjacency;
  std::size_t adjacency_at = 0;
  std::uint64_t rows = 0;
};

VariableExpansion::VariableExpansion(ExprEval& eval, TxnRef txn, const ir::VarExpand& op,
                                     ExecutionGuard& guard) noexcept
    : eval_(eval), txn_(txn), op_(op), guard_(guard) {}

// Defined here because destroying the owned Walk needs its complete type.
VariableExpansion::~VariableExpansion() = default;

// Ends the walk. The adjacency is kept for the next input row unless txn_.read() is null; then it
// is released too, and start() opens it again when needed.
void VariableExpansion::finish() {
  walk_.reset();
  if (txn_.read() == nullptr) adjacency_.reset();
}

Result<std::vector<Row>> VariableExpansion::rows_for(const Row& input) {
  if (auto started = start(input); !started) return std::unexpected(std::move(started.error()));
  std::vector<Row> results;
  for (;;) {
    auto row = next();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return results;
    results.push_back(std::move(**row));
  }
}

Result<std::optional<Row>> VariableExpansion::next() {
  if (walked_at_ < walked_.size()) return std::optional<Row>(std::move(walked_[walked_at_++]));
  return step();
}

Result<void> VariableExpansion::start(Row input) {
  finish();
  walked_.clear();
  walked_at_ = 0;
  const auto source = input.find(op_.src);
  // A null source gives no rows and no error: walk_ stays empty, so next() reports the end at
  // once. A missing or non-node source is an error.
  if (source != input.end() && source->second.is_null()) return {};
  const auto* start = source == input.end() ? nullptr : source->second.get_if<Binding::Node>();
  if (start == nullptr) return std::unexpected(QueryError::unbound_variable(op_.src));
  auto walk = std::make_unique<Walk>();
  walk->start = start->id;
  walk->zero_length_pending = op_.min_hops == 0;
  // Constraints, exclusions and weight must be taken from `input` before it is moved into the walk
  // below.
  auto constraints = eval_constraints(eval_, txn_, input, op_, guard_);
  if (!constraints) return std::unexpected(std::move(constraints.error()));
  walk->constraints = std::move(*constraints);
  walk->max = op_.max_hops.value_or(kVarLengthDepthCap);
  walk->excluded = excluded_edges(input, op_);
  walk->input_weight = row_weight(input);
  walk->input = std::move(input);
  // With a maximum of 0 no relationship is read, so no adjacency is opened.
  if (walk->max > 0 && !adjacency_) {
    auto opened = PatternAdjacency::open(txn_, op_.direction, op_.types);
    if (!opened) return std::unexpected(std::move(opened.error()));
    adjacency_.emplace(std::move(*opened));
  }
  walk_ = std::move(walk);
  // Here the whole walk runs now and its rows wait in walked_. By the time start() returns,
  // finish() has dropped both walk and adjacency, so nothing stays open between calls to next().
  if (txn_.read() == nullptr) {
    for (;;) {
      auto row = step();
      if (!row) {
        // Drops the rows already collected, so next() cannot hand out part of a failed walk.
        walked_.clear();
        return std::unexpected(std::move(row.error()));
      }
      if (!*row) break;
      walked_.push_back(std::move(**row));
    }
  }
  return {};
}

// Returns one row per call and picks up where the last call stopped. The loop has three stages:
// use up the current adjacency, load that of the next frontier trail, and when none is left move
// to the next level.
Result<std::optional<Row>> VariableExpansion::step() {
  if (!walk_) return std::nullopt;
  Walk& w = *walk_;
  // Ends the walk on a failure: nothing more comes of it.
  auto fail = [this](QueryError error) -> Result<std::optional<Row>> {
    // This destroys the walk that `w` refers to, so callers must return at once without touching
    // `w`.
    finish();
    return std::unexpected(std::move(error));
  };
  // Counts a result row, then makes it.
  auto result = [&](NodeId reached, const std::vector<PathBinding>& trail) -> Result<std::optional<Row>> {
    auto row = result_row(txn_, w.input, op_, reached, trail);
    if (!row) return fail(std::move(row.error()));
    if (auto ok = guard_.check_intermediate_rows(++w.rows); !ok) return fail(std::move(ok.error()));
    return std::optional<Row>(std::move(*row));
  };
  if (w.zero_length_pending) {
    w.zero_length_pending = false;
    // The zero-length row has no relationship to test, but it counts: the first longer trail is
    // then checked as row 2.
    ++w.rows;
    auto row = result_row(txn_, w.input, op_, w.start, {});
    if (!row) return fail(std::move(row.error()));
    return std::optional<Row>(std::move(*row));
  }
  // Must come before the loop, which would use an adjacency that was not opened.
  if (w.max == 0) {
    finish();
    return std::nullopt;
  }
  for (;;) {
    while (w.adjacency_at < w.adjacency.size()) {
      // The position moves on before any return, so the next call resumes with the following
      // entry.
      const auto entry = w.adjacency[w.adjacency_at++];
      // Every entry examined counts, also those rejected below.
      if (auto ok = guard_.relationship_expansion(); !ok) return fail(std::move(ok.error()));
      if (on_trail(w.steps, w.at, entry.edge) || std::ranges::binary_search(w.excluded, entry.edge)) continue;
      // The relationship is loaded from the store only when there are constraints and it has
      // passed the uniqueness tests.
      if (!w.constraints.empty()) {
        auto passes = edge_satisfies(txn_, entry.edge, w.constraints);
        if (!passes) return fail(std::move(passes.error()));
        if (!*passes) continue;
      }
      // Trails below the minimum are kept too, since longer ones extend them. For `*2..3`, depth 1
      // only fills `next`, while depths 2 and 3 also give rows.
      w.steps.push_back(TrailStep{w.at, entry.edge, entry.neighbor});
      w.next.push_back(static_cast<std::uint32_t>(w.steps.size() - 1));
      if (auto ok = guard_.check_intermediate_rows(w.next.size()); !ok) return fail(std::move(ok.error()));
      if (w.depth >= op_.min_hops) {
        if (auto ok = guard_.step(w.input_weight); !ok) return fail(std::move(ok.error()));
        return result(entry.neighbor, trail_of(w.steps, w.next.back()));
      }
    }
    if (w.frontier_at < w.frontier.size()) {
      w.at = w.frontier[w.frontier_at++];
      const NodeId node = w.at == kNoParent ? w.start : w.steps[w.at].node;
      if (auto read = adjacency_->along(node, w.adjacency); !read) return fail(std::move(read.error()));
      // Starts the new list from its first entry; the old position was at the end of the previous
      // one.
      w.adjacency_at = 0;
      continue;
    }
    // The level is built.
    w.frontier.swap(w.next);
    w.next.clear();
    w.frontier_at = 0;
    // Only the default cap fails, and only when its last level found a trail.
    if (!op_.max_hops && w.depth == kVarLengthDepthCap && !w.frontier.empty()) return fail(depth_cap_error());
    // The cap test above has to come first: without an upper bound w.max equals the cap, and this
    // return would end the walk as if it were complete.
    if (w.depth == w.max || w.frontier.empty()) {
      finish();
      return std::nullopt;
    }
    ++w.depth;
  }
}

Result<std::vector<Row>> expand_variable_row(ExprEval& eval, TxnRef txn, const Row& input,
                                             const ir::VarExpand& op, ExecutionGuard& guard) {
  return VariableExpansion(eval, txn, op, guard).rows_for(input);
}

// Follows the listed relationships in order from the source and binds `dst` to the node where they
// end. It works from the values in the list and reads nothing from the store. A null source or
// list, or one that does not fit the pattern, gives no row; wrong bindings are errors.
Result<std::optional<Row>> match_bound_rel_list_row(Row input, const ir::MatchRelList& op) {
  const auto source = input.find(op.src);
  if (source != input.end() && source->second.is_null()) return std::nullopt;
  const auto* start = source == input.end() ? nullptr : source->second.get_if<Binding::Node>();
  if (start == nullptr) return std::unexpected(QueryError::unbound_variable(op.src));

  const auto bound = input.find(op.rel_list_var);
  if (bound != input.end() && bound->second.is_null()) return std::nullopt;
  const auto* list = bound == input.end() ? nullptr : bound->second.get_if<Binding::List>();
  if (list == nullptr) return std::unexpected(QueryError::unbound_variable(op.rel_list_var));

  // These point into the list inside `input`, so `input` must not change until the walk is done.
  std::vector<const lumora_graph::Edge*> edges;
  for (const Value& item : list->items) {
    const auto* edge = item.get_if<lumora_graph::Edge>();
    if (edge == nullptr) {
      return std::unexpected(QueryError::type(fmt::format("'{}' must be a list of relationships, found {} in it",
                                                          op.rel_list_var, item.debug_text())));
    }
    edges.push_back(edge);
  }
  const std::size_t length = edges.size();
  // Comes after the item check, so a list with a wrong item is an error whatever its length.
  if (length < op.min_hops || (op.max_hops && length > *op.max_hops)) return std::nullopt;
  if (!op.types.empty()) {
    for (const auto* edge : edges) {
      if (std::ranges::find(op.types, edge->label) == op.types.end()) return std::nullopt;
    }
  }
  // Each relationship must touch the node reached so far. From node 1 with direction Right, the
  // list 1->2, 2->3 ends at 3; the list 2->3, 1->2 fails at its first item. An empty list stays at
  // the source.
  NodeId current = start->id;
  for (const auto* edge : edges) {
    const bool forward = current == edge->src;
    const bool backward = current == edge->dst;
    switch (op.direction) {
      case ast::RelDirection::Right:
        if (!forward) return std::nullopt;
        current = edge->dst;
        break;
      case ast::RelDirection::Left:
        if (!backward) return std::nullopt;
        current = edge->src;
        break;
      case ast::RelDirection::Either:
        // For a relationship from a node to itself both flags hold, and either branch leaves
        // `current` the same.
        if (forward) {
          current = edge->dst;
        } else if (backward) {
          current = edge->src;
        } else {
          return std::nullopt;
        }
        break;
    }
  }
  input.insert_or_assign(op.dst, Binding{Binding::Node{current}});
  return std::optional<Row>(std::move(input));
}

}  // namespace lumora_query::exec
