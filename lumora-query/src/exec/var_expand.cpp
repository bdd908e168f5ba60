/*
 * Expands variable-length relationship patterns for one input row, and checks a relationship list
 * that is already bound against such a pattern. The expansion walks breadth-first from the source
 * node: each level extends the surviving trails by one relationship, and trails within the hop
 * range become result rows. A relationship is used at most once per trail and may not repeat one
 * that earlier hops of the row hold, while nodes may recur. The bound-list match reads no store;
 * it follows the given relationships in order and binds the node where they end.
 */
#include "exec/var_expand.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

namespace lumora_query::exec {
namespace {

using lumora_graph::GraphStore;

// One partial trail on the frontier. Each state owns its sets: no state
// shares mutable data with another.
struct WalkState {
  std::unordered_set<EdgeId> used;  // the excluded relationships plus the trail's own
  NodeId node = 0;
  std::vector<PathBinding> trail;  // relationship, node, relationship, node, ...
};

using Constraints = std::vector<std::pair<std::string, PropertyValue>>;

// The inline {key: expr} values, evaluated once per input row.
Result<Constraints> eval_constraints(ExecutorCore& core, TxnRef txn, const Row& input, const ir::VarExpand& op,
                                     ExecutionGuard& guard) {
  Constraints out;
  for (const auto& [key, expr] : op.rel_props) {
    auto value = core.eval_return_expr(txn, expr, input, guard);
    if (!value) return std::unexpected(std::move(value.error()));
    // Constraints are kept as stored values because edge_satisfies compares them directly with the
    // stored properties.
    out.emplace_back(key, value_to_property_value(*value));
  }
  return out;
}

// Stored-value equality: Int 1 and Float 1.0 are different values here.
Result<bool> edge_satisfies(TxnRef txn, EdgeId id, const Constraints& constraints) {
  auto edge = GraphStore::get_edge_in_txn(txn.txn(), id);
  if (!edge) return std::unexpected(graph_failure(std::move(edge.error())));
  // The outer result carries a store failure; an empty inner one means the relationship is gone in
  // this transaction, which fails the query instead of counting as a mismatch.
  if (!*edge) return std::unexpected(deleted_entity_error());
  for (const auto& [key, wanted] : constraints) {
    const auto it = (*edge)->props.find(key);
    // A key the relationship lacks is a mismatch whatever value is wanted, null included.
    if (it == (*edge)->props.end() || !(it->second == wanted)) return false;
  }
  return true;
}

// Seeds the walk with the relationships that the row's earlier hops matched: single ones from
// prior_edge_vars, whole trails from prior_edge_set_vars. Names the row lacks, or that hold
// another kind of binding such as null, add nothing.
std::unordered_set<EdgeId> excluded_edges(const Row& input, const ir::VarExpand& op) {
  std::unordered_set<EdgeId> out;
  for (const auto& name : op.prior_edge_vars) {
    const auto it = input.find(name);
    if (it == input.end()) continue;
    if (const auto* edge = std::get_if<Binding::Edge>(&it->second.node)) out.insert(edge->id);
  }
  for (const auto& name : op.prior_edge_set_vars) {
    const auto it = input.find(name);
    if (it == input.end()) continue;
    if (const auto* path = std::get_if<Binding::Path>(&it->second.node)) {
      for (const auto& element : path->elements) {
        if (const auto* edge = std::get_if<PathBinding::Edge>(&element.element)) out.insert(edge->id);
      }
    }
  }
  return out;
}

// The trail's relationships as values, read afresh for each result row.
Result<Binding> rel_list_of(TxnRef txn, const std::vector<PathBinding>& trail) {
  ValueList items;
  for (const auto& element : trail) {
    const auto* edge = std::get_if<PathBinding::Edge>(&element.element);
    // Node elements are skipped, so a trail of relationship, node, relationship, node gives a list
    // of two.
    if (edge == nullptr) continue;
    auto loaded = GraphStore::get_edge_in_txn(txn.txn(), edge->id);
    if (!loaded) return std::unexpected(graph_failure(std::move(loaded.error())));
    if (!*loaded) return std::unexpected(deleted_entity_error());
    items.emplace_back(std::move(**loaded));
  }
  return Binding{Binding::List{std::move(items)}};
}

// Copies the input row and adds the bindings for one trail. An empty trail is valid: it binds the
// destination to the start node and gives empty paths and an empty list.
Result<Row> result_row(TxnRef txn, const Row& input, const ir::VarExpand& op, NodeId reached,
                       const std::vector<PathBinding>& trail) {
  Row row = input;
  row.insert_or_assign(op.dst, Binding{Binding::Node{reached}});
  if (op.path_segment_var) row.insert_or_assign(*op.path_segment_var, Binding{Binding::Path{trail}});
  // Built only on request, since it loads each relationship of the trail from the store.
  if (op.rel_list_var) {
    auto list = rel_list_of(txn, trail);
    if (!list) return std::unexpected(std::move(list.error()));
    row.insert_or_assign(*op.rel_list_var, std::move(*list));
  }
  // Bound for every result, in the Path form that excluded_edges reads from prior_edge_set_vars.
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

Result<std::vector<Row>> expand_variable_row(ExecutorCore& core, TxnRef txn, const Row& input,
                                             const ir::VarExpand& op, ExecutionGuard& guard) {
  const auto source = input.find(op.src);
  // A null source gives no rows, whereas a source that is missing or not a node is an error below.
  if (source != input.end() && source->second.is_null()) return std::vector<Row>{};
  const auto* start = source == input.end() ? nullptr : std::get_if<Binding::Node>(&source->second.node);
  if (start == nullptr) return std::unexpected(QueryError::unbound_variable(op.src));

  std::vector<Row> results;
  // The zero-length match needs no relationship, so it is added before the property constraints
  // are evaluated and isn't tested against them.
  if (op.min_hops == 0) {
    auto row = result_row(txn, input, op, start->id, {});
    if (!row) return std::unexpected(std::move(row.error()));
    results.push_back(std::move(*row));
  }
  auto constraints = eval_constraints(core, txn, input, op, guard);
  if (!constraints) return std::unexpected(std::move(constraints.error()));
  const std::uint32_t max = op.max_hops.value_or(kVarLengthDepthCap);
  // With *0..0 the start row is the whole answer; the constraints above have still been evaluated,
  // so their errors surface.
  if (max == 0) return results;

  const std::uint64_t input_weight = row_weight(input);  // each result copies the input row
  std::vector<WalkState> frontier;
  frontier.push_back(WalkState{excluded_edges(input, op), start->id, {}});
  // depth is the hop count of the trails being built in this pass. For *2..3, depth 1 only fills
  // the frontier, depths 2 and 3 also emit rows, and the loop then ends.
  for (std::uint32_t depth = 1; !frontier.empty(); ++depth) {
    std::vector<WalkState> next;
    for (const WalkState& state : frontier) {
      auto adjacency = neighbors_for_direction(txn, state.node, op.direction, op.types);
      if (!adjacency) return std::unexpected(std::move(adjacency.error()));
      for (const auto& entry : *adjacency) {
        // Every entry examined counts, also those rejected below.
        if (auto ok = guard.relationship_expansion(); !ok) return std::unexpected(std::move(ok.error()));
        // This also makes cycles finite: a trail can return to a node but not reuse a
        // relationship.
        if (state.used.contains(entry.edge)) continue;
        if (!constraints->empty()) {
          // Tested while growing, so one failing relationship cuts off every longer trail through
          // it.
          auto passes = edge_satisfies(txn, entry.edge, *constraints);
          if (!passes) return std::unexpected(std::move(passes.error()));
          if (!*passes) continue;
        }
        // The sets are copied because the same state is extended again by its other entries.
        WalkState grown{state.used, entry.neighbor, state.trail};
        grown.used.insert(entry.edge);
        grown.trail.push_back(PathBinding{PathBinding::Edge{entry.edge}});
        grown.trail.push_back(PathBinding{PathBinding::Node{entry.neighbor}});
        next.push_back(std::move(grown));
        // Limits the frontier too, which can grow large below min_hops while no result exists yet.
        if (auto ok = guard.check_intermediate_rows(next.size()); !ok) return std::unexpected(std::move(ok.error()));
        if (depth >= op.min_hops) {
          if (auto ok = guard.step(input_weight); !ok) return std::unexpected(std::move(ok.error()));
          // grown has been moved from, so the trail is read from its new place in next.
          auto row = result_row(txn, input, op, entry.neighbor, next.back().trail);
          if (!row) return std::unexpected(std::move(row.error()));
          results.push_back(std::move(*row));
          if (auto ok = guard.check_intermediate_rows(results.size()); !ok) return std::unexpected(std::move(ok.error()));
        }
      }
    }
    frontier = std::move(next);
    // Only the default cap fails, and only when its last level found a trail.
    if (!op.max_hops && depth == kVarLengthDepthCap && !frontier.empty()) {
      return std::unexpected(depth_cap_error());
    }
    // Without an upper bound max equals the cap, so the cap check has to come first; otherwise a
    // cut-off walk would return as if complete.
    if (depth == max) break;
  }
  return results;
}

// An empty optional means the row doesn't match and is dropped; an error means a binding is
// missing or of the wrong kind.
Result<std::optional<Row>> match_bound_rel_list_row(Row input, const ir::MatchRelList& op) {
  const auto source = input.find(op.src);
  if (source != input.end() && source->second.is_null()) return std::nullopt;
  const auto* start = source == input.end() ? nullptr : std::get_if<Binding::Node>(&source->second.node);
  if (start == nullptr) return std::unexpected(QueryError::unbound_variable(op.src));

  const auto bound = input.find(op.rel_list_var);
  if (bound != input.end() && bound->second.is_null()) return std::nullopt;
  const auto* list = bound == input.end() ? nullptr : std::get_if<Binding::List>(&bound->second.node);
  if (list == nullptr) return std::unexpected(QueryError::unbound_variable(op.rel_list_var));

  // These point into the list held by input, so input must stay unchanged until the walk below is
  // done.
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
  // An empty list passes when min_hops is 0, and the destination is then the start node.
  if (length < op.min_hops || (op.max_hops && length > *op.max_hops)) return std::nullopt;
  if (!op.types.empty()) {
    for (const auto* edge : edges) {
      // One relationship of another type rejects the whole list.
      if (std::ranges::find(op.types, edge->label) == op.types.end()) return std::nullopt;
    }
  }
  // Each relationship must touch the node where the previous one ended, so the list's order
  // matters.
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
        // For a relationship from 1 to 2, standing on 1 leads to 2 and standing on 2 leads back to
        // 1; any other node breaks the chain.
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
