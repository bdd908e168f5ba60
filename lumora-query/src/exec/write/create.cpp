// CREATE: node resolution, inline property maps, relationship creation, and
// the one rule for turning a query value into a stored one.

#include <fmt/format.h>

#include "exec/write/write_clauses.h"
#include "lumora_base/internal_error.h"
#include "lumora_graph/records.h"

namespace lumora_query::exec {

using lumora_graph::GraphStore;
using lumora_graph::PropertyMap;

void write_clause_in_read_transaction() {
  lumora_base::fatal(
      "internal error: entered unreachable code: materialize_delete/materialize_set/QueryClause::Set only reached "
      "via the write-dispatch path in Executor::execute — is_read_only(stmt) is false for any statement with one "
      "of these, so execute always opens a WriteTransaction for them");
}

tarn::WriteTransaction& write_txn_of(TxnRef txn) {
  if (txn.kind() != TxnKind::Write) write_clause_in_read_transaction();
  return txn.write();
}

std::optional<PropertyValue> value_to_storable_property(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Property: return *value.stored();
    case Value::Kind::Literal: return literal_to_value(*value.get_if<Literal>());
    case Value::Kind::Null: return PropertyValue();
    case Value::Kind::List: {
      lumora_graph::PropertyList out;
      for (const Value& item : *value.get_if<ValueList>()) {
        auto stored = value_to_storable_property(item);
        if (!stored) return std::nullopt;
        out.push_back(std::move(*stored));
      }
      return PropertyValue(std::move(out));
    }
    case Value::Kind::Node:
    case Value::Kind::Edge:
    case Value::Kind::Path:
    case Value::Kind::Map: return std::nullopt;
  }
  lumora_base::unreachable();
}

QueryError too_many_properties(std::size_t count) {
  return QueryError::resource_limit(fmt::format("a node or relationship holds at most {} properties, this one would hold {}",
                                                lumora_graph::encode::MAX_PROPS, count));
}

namespace {

// The entry `r.key` reads when the row binds `r` to a map (an unwound
// parameter row, say), in place rather than copied out; the steps are those
// eval_return_expr counts. Neither when the expression is something else.
struct InPlace {
  const Value* value = nullptr;        // an entry of a Map
  const PropertyValue* param = nullptr;  // a scalar entry of a parameter's map, which weighs nothing as a literal
};
// Rows unwound from one list mostly hold the same keys, so an entry sits at
// the rank it held in the last row's map: a few steps from the first entry
// and one key compare, where a search compares the key down the tree.
// `rank` (kUnranked: none known) is a hint only; the key is always checked.
// Past kWalkedRanks steps the search is cheaper than the walk.
constexpr std::uint8_t kUnranked = WriteSession::PropSlots::kUnranked;
constexpr std::uint8_t kWalkedRanks = 16;
static_assert(kWalkedRanks < kUnranked);
template <class Map>
typename Map::const_iterator find_ranked(const Map& map, const std::string& key, std::uint8_t* rank) {
  if (rank != nullptr && *rank < kWalkedRanks && *rank < map.size()) {
    auto it = map.begin();
    for (std::uint8_t i = 0; i < *rank; ++i) ++it;
    if (same_name(it->first, key)) return it;
  }
  const auto it = map.find(key);
  if (rank != nullptr) {
    *rank = kUnranked;
    if (it != map.end()) {
      const auto at = std::distance(map.begin(), it);
      if (at < kWalkedRanks) *rank = static_cast<std::uint8_t>(at);
    }
  }
  return it;
}

Result<InPlace> map_entry_in_place(const ast::ReturnExpr& expression, const Row& row, ExecutionGuard& guard,
                                   std::uint8_t* rank) {
  static const Value kMissing;
  const auto* prop = expression.as<ast::ReturnExpr::Prop>();
  if (prop == nullptr) return InPlace{};
  const auto it = row.find(prop->access.var);
  if (it == row.end()) return InPlace{};
  if (const auto* params = it->second.param_map()) {
    if (auto go_on = guard.step(); !go_on) return std::unexpected(std::move(go_on.error()));
    const auto entry = find_ranked(*params, prop->access.prop, rank);
    return entry == params->end() ? InPlace{&kMissing, nullptr} : InPlace{nullptr, &entry->second};
  }
  const auto* map = it->second.get_if<Binding::Map>();
  if (map == nullptr) return InPlace{};
  if (auto go_on = guard.step(); !go_on) return std::unexpected(std::move(go_on.error()));
  const auto entry = find_ranked(map->entries, prop->access.prop, rank);
  const Value& value = entry == map->entries.end() ? kMissing : entry->second;
  if (const std::uint64_t weight = copy_weight(value); weight > 0) {
    if (auto go_on = guard.step(weight); !go_on) return std::unexpected(std::move(go_on.error()));
  }
  return InPlace{&value, nullptr};
}

// Calls `put(i, name, value)` for each property i of the pattern, in its
// order, with the value to store (a parameter's scalar by const reference);
// a null value is skipped (storing null is not storing the property).
// `ranks`, if given, holds a rank hint per property (see find_ranked).
template <class Put>
Result<void> each_pattern_prop(ExprEval& eval, TxnRef txn, const ast::PropertyList& props, const Row& row,
                               ExecutionGuard& guard, std::uint8_t* ranks, Put&& put) {
  for (std::size_t i = 0; i < props.size(); ++i) {
    const auto& [name, expression] = props[i];
    auto in_place = map_entry_in_place(expression, row, guard, ranks != nullptr ? ranks + i : nullptr);
    if (!in_place) return std::unexpected(std::move(in_place.error()));
    if (const PropertyValue* param = in_place->param) {
      // A scalar stores as itself.
      if (!param->is<lumora_graph::Null>()) put(i, name, *param);
      continue;
    }
    Result<Value> made;
    if (in_place->value == nullptr) {
      made = eval.eval_return_expr(txn, expression, row, guard);
      if (!made) return std::unexpected(std::move(made.error()));
    }
    const Value& value = in_place->value != nullptr ? *in_place->value : *made;
    if (value.is_null()) continue;
    auto stored = value_to_storable_property(value);
    if (!stored) {
      return std::unexpected(QueryError::type(fmt::format(
          "property '{}' can't be stored -- Lumora's node/edge properties are limited to "
          "null/bool/int/float/string/date/duration; a list/map/node/edge/path value (got {}) isn't storable, "
          "matching PropertyValue's real, deliberately fixed set of variants (see its doc comment)",
          name, value.debug_text())));
    }
    put(i, name, std::move(*stored));
  }
  return {};
}

// Past this many properties a pattern's map is built afresh: telling the
// entries a row set from those left by the last row is a linear search.
constexpr std::size_t kRefilledProps = 16;

// `eval_pattern_props` into `out`, keeping the entries whose keys come again.
// `slots` remembers where the pattern's entries sit for its next row; an
// entry not set by a row is erased, so only those set by this one are kept.
Result<void> refill_pattern_props(PropertyMap& out, WriteSession::PropSlots& slots, ExprEval& eval, TxnRef txn,
                                  const ast::PropertyList& props, const Row& row, ExecutionGuard& guard) {
  static_assert(kRefilledProps <= WriteSession::PropSlots::kMax);
  const std::uint32_t known = slots.pattern == &props ? slots.known : 0;
  slots.pattern = nullptr;  // known again only once this refill is whole
  std::uint32_t placed = 0;
  std::array<PropertyMap::iterator, kRefilledProps> set;
  std::size_t set_count = 0;
  auto filled = each_pattern_prop(eval, txn, props, row, guard, slots.rank.data(),
                                  [&](std::size_t i, const std::string& name, auto&& value) {
    PropertyMap::iterator it;
    if ((known >> i & 1) != 0) {
      it = slots.at[i];
      it->second = std::forward<decltype(value)>(value);
    } else {
      it = out.lower_bound(name);
      if (it != out.end() && it->first == name) {
        it->second = std::forward<decltype(value)>(value);
      } else {
        it = out.emplace_hint(it, name, std::forward<decltype(value)>(value));
      }
    }
    slots.at[i] = it;
    placed |= std::uint32_t{1} << i;
    if (std::find(set.begin(), set.begin() + set_count, it) == set.begin() + set_count) set[set_count++] = it;
  });
  if (!filled) return filled;
  for (auto it = out.begin(); set_count != out.size();) {
    it = std::find(set.begin(), set.begin() + set_count, it) == set.begin() + set_count ? out.erase(it) : std::next(it);
  }
  slots.pattern = &props;
  slots.known = placed;
  return {};
}

}  // namespace

Result<PropertyMap> eval_pattern_props(ExprEval& eval, TxnRef txn, const ast::PropertyList& props,
                                       const Row& row, ExecutionGuard& guard) {
  PropertyMap out;
  auto filled = each_pattern_prop(eval, txn, props, row, guard, nullptr,
                                  [&out](std::size_t, const std::string& name, auto&& value) {
    out.insert_or_assign(name, PropertyValue(std::forward<decltype(value)>(value)));
  });
  if (!filled) return std::unexpected(std::move(filled.error()));
  if (out.size() > lumora_graph::encode::MAX_PROPS) return std::unexpected(too_many_properties(out.size()));
  return out;
}

Result<NodeId> resolve_or_create_node(StatementContext& statement, ExprEval& eval, TxnRef txn,
                                      const ast::NodePattern& pattern, const Row& row, ExecutionGuard& guard) {
  if (pattern.var) {
    if (const auto it = row.find(*pattern.var); it != row.end()) {
      if (const auto* node = it->second.get_if<Binding::Node>()) return node->id;
      return std::unexpected(QueryError::type(
          fmt::format("'{}' is not a node — can't use it as a CREATE pattern endpoint", *pattern.var)));
    }
  }
  lumora_graph::GraphResult<NodeId> id;
  if (txn.session() != nullptr && pattern.props.size() <= kRefilledProps) {
    PropertyMap& props = txn.session()->node_props();
    if (auto filled = refill_pattern_props(props, txn.session()->node_prop_slots(), eval, txn, pattern.props,
                                           row, guard);
        !filled) {
      return std::unexpected(std::move(filled.error()));
    }
    id = GraphStore::create_node_ctx(txn.session()->ctx(), pattern.labels, props);
  } else {
    auto props = eval_pattern_props(eval, txn, pattern.props, row, guard);
    if (!props) return std::unexpected(std::move(props.error()));
    id = txn.session() != nullptr
             ? GraphStore::create_node_ctx(txn.session()->ctx(), pattern.labels, *props)
             : GraphStore::create_node_in_txn(write_txn_of(txn), pattern.labels, std::move(*props));
  }
  if (!id) return std::unexpected(graph_failure(std::move(id.error())));
  ++statement.counters().nodes_created;
  return *id;
}

void bind_node(Row& row, const ast::NodePattern& pattern, NodeId id) {
  if (pattern.var) row.insert_or_assign(*pattern.var, Binding{Binding::Node{id}});
}

Result<void> create_relationship(StatementContext& statement, ExprEval& eval, TxnRef txn, const ast::RelPattern& rel,
                                 NodeId left, NodeId right, Row& row, ExecutionGuard& guard,
                                 bool undirected_left_to_right) {
  // Most relationships are made without properties: nothing to evaluate.
  auto props = rel.props.empty() ? Result<PropertyMap>() : eval_pattern_props(eval, txn, rel.props, row, guard);
  if (!props) return std::unexpected(std::move(props.error()));
  if (rel.direction == ast::RelDirection::Either && !undirected_left_to_right) {
    return std::unexpected(
        QueryError::semantic("CREATE requires a directed relationship (-> or <-), not an undirected pattern"));
  }
  const bool reversed = rel.direction == ast::RelDirection::Left;
  const NodeId src = reversed ? right : left;
  const NodeId dst = reversed ? left : right;
  // Endpoints come from this statement's reads and creations: while it has
  // deleted no node, they exist.
  const auto endpoints = statement.counters().nodes_deleted == 0 ? GraphStore::Endpoints::Known
                                                                 : GraphStore::Endpoints::Check;
  auto edge = txn.session() != nullptr
                  ? GraphStore::create_edge_ctx(txn.session()->ctx(), rel.rel_types.front(), src, dst,
                                                std::move(*props), endpoints)
                  : GraphStore::create_edge_in_txn(write_txn_of(txn), rel.rel_types.front(), src, dst, std::move(*props));
  if (!edge) return std::unexpected(graph_failure(std::move(edge.error())));
  ++statement.counters().relationships_created;
  if (rel.var) row.insert_or_assign(*rel.var, Binding{Binding::Edge{*edge}});
  return {};
}

namespace {

// resolve_or_create_node, then bind_node. A node the row holds already is
// not bound again: that binding would change nothing.
Result<NodeId> endpoint_node(StatementContext& statement, ExprEval& eval, TxnRef txn, const ast::NodePattern& pattern,
                             Row& row, ExecutionGuard& guard) {
  if (pattern.var) {
    if (const auto it = row.find(*pattern.var); it != row.end()) {
      if (const auto* node = it->second.get_if<Binding::Node>()) return node->id;
    }
  }
  auto id = resolve_or_create_node(statement, eval, txn, pattern, row, guard);
  if (id) bind_node(row, pattern, *id);
  return id;
}

// One hop of a CREATE pattern, from `prev`; returns the hop's end node.
Result<NodeId> create_hop(StatementContext& statement, ExprEval& eval, TxnRef txn, const ast::RelPattern& rel,
                          const ast::NodePattern& end_pattern, NodeId prev, Row& row, ExecutionGuard& guard) {
  if (rel.hop_range) {
    return std::unexpected(QueryError::semantic(
        "CREATE doesn't support variable-length relationship patterns (e.g. [:TYPE*1..3])"));
  }
  auto end = endpoint_node(statement, eval, txn, end_pattern, row, guard);
  if (!end) return end;
  if (rel.rel_types.empty()) {
    lumora_base::fatal(
        "internal error: entered unreachable code: CREATE relationship has exactly one type -- checked by "
        "semantic::bind_create_pattern");
  }
  if (auto made = create_relationship(statement, eval, txn, rel, prev, *end, row, guard, false); !made) {
    return std::unexpected(std::move(made.error()));
  }
  return end;
}

}  // namespace

QueryError WriteSession::first_failure(QueryError failure) {
  using Violation = lumora_graph::GraphError::UniqueConstraintViolation;
  if (failed_ && failed_->is<Violation>()) return graph_failure(std::move(*failed_));
  if (ctx_) {
    if (auto violation = ctx_->kept_violation()) return graph_failure(std::move(*violation));
  }
  return failure;
}

namespace {

Result<std::vector<Row>> create_rows(StatementContext& statement, ExprEval& eval, TxnRef txn,
                                     const std::vector<ast::Pattern>& patterns, std::vector<Row> rows,
                                     ExecutionGuard& guard) {
  // Each row takes its new bindings in place: a second list of rows would
  // double the memory the statement holds.
  auto fail = [&rows, &guard](QueryError error) { return guard.fail_letting_go(rows, std::move(error)); };
  for (Row& row : rows) {
    if (auto ok = guard.step(); !ok) return fail(std::move(ok.error()));
    for (const ast::Pattern& pattern : patterns) {
      auto start = endpoint_node(statement, eval, txn, pattern.start, row, guard);
      if (!start) return fail(std::move(start.error()));
      NodeId prev = *start;
      for (const auto& [rel, node] : pattern.hops) {
        if (auto ok = guard.step(); !ok) return fail(std::move(ok.error()));
        auto end = create_hop(statement, eval, txn, rel, node, prev, row, guard);
        if (!end) return fail(std::move(end.error()));
        prev = *end;
      }
    }
  }
  return rows;
}

}  // namespace

Result<std::vector<Row>> materialize_create(StatementContext& statement, ExprEval& eval, TxnRef outer,
                                            const std::vector<ast::Pattern>& patterns, std::vector<Row> rows,
                                            ExecutionGuard& guard) {
  WriteSession session(write_txn_of(outer));
  auto out = create_rows(statement, eval, outer.with_session(session), patterns, std::move(rows), guard);
  if (!out) return std::unexpected(session.first_failure(std::move(out.error())));
  if (auto written = session.finish(); !written) return std::unexpected(graph_failure(std::move(written.error())));
  return out;
}

Row tag_merge_created(Row row, bool created) {
  row.insert_or_assign(std::string(kMergeCreated), Binding{Binding::Stored{PropertyValue(created)}});
  return row;
}

}  // namespace lumora_query::exec
