// Node and relationship creation, deletion and updates.

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <unordered_map>
#include <vector>

#include "lumora_base/endian.h"
#include "lumora_graph/graph_store.h"
#include "lumora_graph/index.h"
#include "table_access.h"

namespace lumora_graph {

namespace {

using lumora_storage::AdjKey;
using lumora_storage::Bytes;

constexpr std::uint32_t MAX_TYPE = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t MAX_ID = std::numeric_limits<std::uint64_t>::max();

// Room for `size` values: on the stack for the usual few (up to N), on the
// heap past them. Not to be copied or moved: the room may be its own array.
template <class T, std::size_t N>
class StackRoom {
 public:
  explicit StackRoom(std::size_t size) {
    if (size <= N) {
      room_ = std::span(inline_).first(size);
    } else {
      more_.resize(size);
      room_ = more_;
    }
  }
  StackRoom(const StackRoom&) = delete;
  StackRoom& operator=(const StackRoom&) = delete;
  std::span<T> span() const noexcept { return room_; }

 private:
  std::array<T, N> inline_;
  std::vector<T> more_;
  std::span<T> room_;
};

PropResolver ctx_resolver(WriteCtx& ctx) {
  return [&ctx](std::uint32_t prop_id) { return index::resolve_prop_ctx(ctx, prop_id); };
}

// A copy of the bytes a table's get or remove handed back, none when absent.
template <class Outcome>
GraphResult<std::optional<ByteVec>> copied_record(Outcome outcome) {
  auto found = detail::tarn_storage(std::move(outcome));
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::nullopt;
  const ByteSpan bytes = (*found)->bytes();
  return ByteVec(bytes.begin(), bytes.end());
}

// A copy of the record stored under `id`, none when absent.
template <class Table>
GraphResult<std::optional<ByteVec>> read_record(Table& table, std::uint64_t id) {
  return copied_record(table.get(id));
}

// The bytes of the record removed from under `id`, none when absent. The
// removal completes when its guard goes, before this returns.
template <class Table>
GraphResult<std::optional<ByteVec>> take_record(Table& table, std::uint64_t id) {
  return copied_record(table.remove(id));
}

template <class Table>
GraphResult<void> store_record(Table& table, std::uint64_t id, const ByteVec& bytes) {
  auto put = detail::tarn_storage(table.insert(id, Bytes(bytes)));
  if (!put) return std::unexpected(std::move(put.error()));
  return {};
}

// The relationship ids of one node's rows in an adjacency table, by (type, id).
GraphResult<void> collect_incident(tarn::Table<AdjKey, std::uint64_t>& adjacency, NodeId node,
                                   std::vector<EdgeId>& out) {
  auto rows = detail::tarn_storage(
      adjacency.range(tarn::KeyRange<AdjKey>::closed(AdjKey{node, 0, 0}, AdjKey{node, MAX_TYPE, MAX_ID})));
  if (!rows) return std::unexpected(std::move(rows.error()));
  while (true) {
    auto row = detail::tarn_storage(rows->next());
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return {};
    out.push_back(std::get<2>((*row)->first.value()));
  }
}

// Label ids in first-seen order without repeats: a node carries a label once.
std::vector<std::uint32_t> distinct(std::vector<std::uint32_t> ids) {
  std::vector<std::uint32_t> out;
  out.reserve(ids.size());
  for (std::uint32_t id : ids) {
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  }
  return out;
}

}  // namespace

GraphResult<NodeId> GraphStore::create_node_in_txn(tarn::WriteTransaction& txn,
                                                   const std::vector<std::string>& labels, PropertyMap props) {
  return detail::in_own_ctx(txn, [&](WriteCtx& ctx) -> GraphResult<NodeId> {
    return create_node_ctx(ctx, labels, props);
  });
}

GraphResult<NodeId> GraphStore::create_node_ctx(WriteCtx& ctx, const std::vector<std::string>& labels,
                                                const PropertyMap& props) {
  if (labels.size() > encode::MAX_LABELS) {
    // Refused before any name is interned; repeated names count once.
    std::vector<std::string_view> names(labels.begin(), labels.end());
    std::ranges::sort(names);
    const auto count = static_cast<std::size_t>(std::ranges::unique(names).begin() - names.begin());
    if (count > encode::MAX_LABELS) return std::unexpected(GraphError(CodecError(CodecError::Kind::TooManyLabels)));
  }
  // The label ids, kept on the stack for the usual few.
  StackRoom<std::uint32_t, 8> label_room_held(labels.size());
  const std::span<std::uint32_t> label_room = label_room_held.span();
  std::size_t label_count = 0;
  for (const std::string& label : labels) {
    auto label_id = labels::intern_label(ctx, label);
    if (!label_id) return std::unexpected(std::move(label_id.error()));
    // A repeated label is kept once, where it first stands.
    const auto kept = label_room.first(label_count);
    if (std::ranges::find(kept, *label_id) == kept.end()) label_room[label_count++] = *label_id;
  }
  const std::span<const std::uint32_t> label_ids = label_room.first(label_count);
  auto node = id::next_id(ctx, id::NEXT_NODE_ID);
  if (!node) return std::unexpected(std::move(node.error()));
  // The properties by id, kept on the stack for the usual few.
  StackRoom<encode::PropPair, 16> pair_room(props.size());
  const std::span<encode::PropPair> pairs = pair_room.span();
  if (auto encoded = encode::encode_node_into(label_ids, props, ctx, pairs, ctx.node_record_room()); !encoded) {
    return std::unexpected(std::move(encoded.error()));
  }
  if (auto stored = ctx.store_node(*node); !stored) return std::unexpected(std::move(stored.error()));
  if (auto added = ctx.add_label_entries(label_ids, *node); !added) return std::unexpected(std::move(added.error()));
  if (auto indexed = index::on_node_created(ctx, *node, label_ids, std::span<const encode::PropPair>(pairs));
      !indexed) {
    return std::unexpected(std::move(indexed.error()));
  }
  return *node;
}

GraphResult<EdgeId> GraphStore::create_edge_in_txn(tarn::WriteTransaction& txn, std::string_view type, NodeId src,
                                                   NodeId dst, PropertyMap props) {
  return detail::in_own_ctx(txn, [&](WriteCtx& ctx) -> GraphResult<EdgeId> {
    return create_edge_ctx(ctx, type, src, dst, std::move(props));
  });
}

GraphResult<EdgeId> GraphStore::create_edge_ctx(WriteCtx& ctx, std::string_view type, NodeId src, NodeId dst,
                                                PropertyMap props, Endpoints endpoints) {
  if (endpoints == Endpoints::Check) {
    auto nodes = ctx.nodes();
    if (!nodes) return std::unexpected(std::move(nodes.error()));
    for (NodeId endpoint : {src, dst}) {
      auto found = detail::tarn_storage((*nodes)->get(endpoint));
      if (!found) return std::unexpected(std::move(found.error()));
      if (!*found) return std::unexpected(GraphError(GraphError::NodeNotFound{endpoint}));
    }
  }
  auto type_id = labels::intern_label(ctx, type);
  if (!type_id) return std::unexpected(std::move(type_id.error()));
  auto edge = id::next_id(ctx, id::NEXT_EDGE_ID);
  if (!edge) return std::unexpected(std::move(edge.error()));
  if (auto encoded =
          encode::encode_edge_into(EdgeRecord{*type_id, src, dst, std::move(props)}, ctx, ctx.edge_record_room());
      !encoded) {
    return std::unexpected(std::move(encoded.error()));
  }
  if (auto stored = ctx.store_edge(*edge); !stored) return std::unexpected(std::move(stored.error()));
  if (auto put = ctx.add_adjacency(AdjKey{src, *type_id, *edge}, dst, AdjKey{dst, *type_id, *edge}, src); !put) {
    return std::unexpected(std::move(put.error()));
  }
  if (auto bumped = bump_rel_type_count(ctx, *type_id, +1); !bumped) return std::unexpected(std::move(bumped.error()));
  return *edge;
}

GraphResult<std::optional<std::uint32_t>> GraphStore::delete_edge_ctx(WriteCtx& ctx, EdgeId edge) {
  auto edges = ctx.edges();
  if (!edges) return std::unexpected(std::move(edges.error()));
  auto bytes = take_record(**edges, edge);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (!*bytes) return std::nullopt;
  auto header = encode::edge_header(**bytes);
  if (!header) return std::unexpected(std::move(header.error()));
  const std::pair<WriteCtx::TablePtr<AdjKey, std::uint64_t> (WriteCtx::*)(), NodeId> rows[] = {
      {&WriteCtx::adj_out, header->src}, {&WriteCtx::adj_in, header->dst}};
  for (const auto& [adjacency_of, end] : rows) {
    auto adjacency = (ctx.*adjacency_of)();
    if (!adjacency) return std::unexpected(std::move(adjacency.error()));
    if (auto gone = detail::tarn_storage((*adjacency)->remove(AdjKey{end, header->type_id, edge})); !gone) {
      return std::unexpected(std::move(gone.error()));
    }
  }
  if (auto bumped = bump_rel_type_count(ctx, header->type_id, -1); !bumped) {
    return std::unexpected(std::move(bumped.error()));
  }
  return header->type_id;
}

GraphResult<bool> GraphStore::delete_edge_in_txn(tarn::WriteTransaction& txn, EdgeId edge) {
  return detail::in_own_ctx(txn, [&](WriteCtx& ctx) -> GraphResult<bool> {
    auto type_id = delete_edge_ctx(ctx, edge);
    if (!type_id) return std::unexpected(std::move(type_id.error()));
    return type_id->has_value();
  });
}

GraphResult<std::vector<std::pair<EdgeId, std::string>>> GraphStore::delete_edges_in_txn(
    tarn::WriteTransaction& txn, const std::vector<EdgeId>& edges) {
  return detail::in_own_ctx(txn, [&](WriteCtx& ctx) -> GraphResult<std::vector<std::pair<EdgeId, std::string>>> {
    std::vector<std::pair<EdgeId, std::string>> deleted;
    deleted.reserve(edges.size());
    std::unordered_map<std::uint32_t, std::string> type_names;
    for (EdgeId edge : edges) {
      auto type_id = delete_edge_ctx(ctx, edge);
      if (!type_id) return std::unexpected(std::move(type_id.error()));
      if (!*type_id) continue;
      auto name = type_names.find(**type_id);
      if (name == type_names.end()) {
        auto resolved = index::resolve_label_ctx(ctx, **type_id);
        if (!resolved) return std::unexpected(std::move(resolved.error()));
        name = type_names.emplace(**type_id, std::move(*resolved)).first;
      }
      deleted.emplace_back(edge, name->second);
    }
    return deleted;
  });
}

GraphResult<std::optional<std::uint64_t>> GraphStore::delete_node_in_txn(tarn::WriteTransaction& txn, NodeId node,
                                                                          bool detach) {
  return detail::in_own_ctx(txn, [&](WriteCtx& ctx) -> GraphResult<std::optional<std::uint64_t>> {
    std::vector<EdgeId> incident;
    for (const auto adjacency_of : {&WriteCtx::adj_out, &WriteCtx::adj_in}) {
      auto adjacency = (ctx.*adjacency_of)();
      if (!adjacency) return std::unexpected(std::move(adjacency.error()));
      if (auto found = collect_incident(**adjacency, node, incident); !found) {
        return std::unexpected(std::move(found.error()));
      }
    }
    if (!detach && !incident.empty()) return std::unexpected(GraphError(GraphError::NodeHasEdges{node}));
    std::uint64_t deleted = 0;
    for (EdgeId edge : incident) {
      auto type_id = delete_edge_ctx(ctx, edge);
      if (!type_id) return std::unexpected(std::move(type_id.error()));
      if (*type_id) ++deleted;  // a self-loop is listed twice and deleted once
    }
    auto nodes = ctx.nodes();
    if (!nodes) return std::unexpected(std::move(nodes.error()));
    auto bytes = take_record(**nodes, node);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (!*bytes) return std::nullopt;
    auto record = encode::decode_node(**bytes, ctx_resolver(ctx));
    if (!record) return std::unexpected(std::move(record.error()));
    if (!record->labels.empty()) {
      auto label_index = ctx.node_label_index();
      if (!label_index) return std::unexpected(std::move(label_index.error()));
      for (std::uint32_t label_id : record->labels) {
        if (auto gone = detail::tarn_storage((*label_index)->remove(label_id, node)); !gone) {
          return std::unexpected(std::move(gone.error()));
        }
      }
    }
    const auto labels = distinct(record->labels);
    if (auto indexed = index::on_node_deleted(ctx, node, labels, record->props); !indexed) {
      return std::unexpected(std::move(indexed.error()));
    }
    return deleted;
  });
}

// ---- Updates: read, decode, change, encode, store one record ----

namespace {

// What a property change needs of a node or a relationship record: its
// table, its codec, where a patch starts, and what must follow a change
// (a node's property indexes; nothing for a relationship).
struct NodeRecords {
  using Record = NodeRecord;
  // The changes' values stay in the changes: the index upkeep reads them.
  static constexpr bool keeps_values = true;

  static WriteCtx::TablePtr<std::uint64_t, Bytes> table(WriteCtx& ctx) { return ctx.nodes(); }
  static GraphResult<NodeRecord> decode(WriteCtx& ctx, ByteSpan bytes) {
    return encode::decode_node(bytes, ctx_resolver(ctx));
  }
  static GraphResult<ByteVec> encode(WriteCtx& ctx, const NodeRecord& record) {
    return encode::encode_node(record, ctx);
  }
  static std::optional<std::size_t> patch_part(ByteSpan bytes) { return encode::node_patch_part(bytes); }

  // Keeps the indexes exact change by change (as if each change had been
  // written on its own); `befores[i]` is the value changes[i] replaced.
  static GraphResult<void> after_changes(WriteCtx& ctx, NodeId node, const NodeRecord& record,
                                         std::span<const PropertyChange> changes,
                                         std::span<const std::optional<PropertyValue>> befores) {
    const auto labels = distinct(record.labels);
    for (std::size_t i = 0; i < changes.size(); ++i) {
      const auto& [name, value] = changes[i];
      auto indexed = index::on_node_prop_changed(ctx, node, labels, name, befores[i] ? &*befores[i] : nullptr,
                                                 value ? &*value : nullptr);
      if (!indexed) return indexed;
    }
    return {};
  }

  // As after_changes for one change patched into `stored`, whose labels are
  // read from its header without decoding the rest.
  static GraphResult<void> after_patch(WriteCtx& ctx, NodeId node, ByteSpan stored, std::string_view name,
                                       const PropertyValue* before, const PropertyValue* after) {
    const std::size_t label_count = std::to_integer<std::size_t>(stored[0]);
    std::vector<std::uint32_t> labels;
    labels.reserve(label_count);
    for (std::size_t i = 0; i < label_count; ++i) {
      labels.push_back(lumora_base::load_le<std::uint32_t>(stored, 1 + 4 * i));
    }
    return index::on_node_prop_changed(ctx, node, distinct(std::move(labels)), name, before, after);
  }
};

struct EdgeRecords {
  using Record = EdgeRecord;
  static constexpr bool keeps_values = false;

  static WriteCtx::TablePtr<std::uint64_t, Bytes> table(WriteCtx& ctx) { return ctx.edges(); }
  static GraphResult<EdgeRecord> decode(WriteCtx& ctx, ByteSpan bytes) { return encode::decode_edge(bytes, ctx); }
  static GraphResult<ByteVec> encode(WriteCtx& ctx, const EdgeRecord& record) {
    return encode::encode_edge(record, ctx);
  }
  static std::optional<std::size_t> patch_part(ByteSpan bytes) { return encode::edge_patch_part(bytes); }
  static GraphResult<void> after_changes(WriteCtx&, EdgeId, const EdgeRecord&, std::span<const PropertyChange>,
                                         std::span<const std::optional<PropertyValue>>) {
    return {};
  }
  static GraphResult<void> after_patch(WriteCtx&, EdgeId, ByteSpan, std::string_view, const PropertyValue*,
                                       const PropertyValue*) {
    return {};
  }
};

// The decoded record under `id`, none when absent.
template <class Kind>
GraphResult<std::optional<typename Kind::Record>> load_record(WriteCtx& ctx, std::uint64_t id) {
  auto table = Kind::table(ctx);
  if (!table) return std::unexpected(std::move(table.error()));
  auto bytes = read_record(**table, id);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (!*bytes) return std::nullopt;
  auto record = Kind::decode(ctx, **bytes);
  if (!record) return std::unexpected(std::move(record.error()));
  return std::move(*record);
}

template <class Kind>
GraphResult<void> save_record(WriteCtx& ctx, std::uint64_t id, const typename Kind::Record& record) {
  auto bytes = Kind::encode(ctx, record);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto table = Kind::table(ctx);
  if (!table) return std::unexpected(std::move(table.error()));
  return store_record(**table, id, *bytes);
}

// Applies the changes in order to the properties of the record stored as
// `bytes`, writes the record once, then does what must follow the changes.
template <class Kind>
GraphResult<void> change_record(WriteCtx& ctx, std::uint64_t id, ByteSpan bytes, std::span<PropertyChange> changes) {
  auto record = Kind::decode(ctx, bytes);
  if (!record) return std::unexpected(std::move(record.error()));
  std::vector<std::optional<PropertyValue>> befores;
  if constexpr (Kind::keeps_values) befores.reserve(changes.size());
  PropertyMap& props = record->props;
  for (auto& [name, value] : changes) {
    const auto found = props.find(name);
    std::optional<PropertyValue> before;
    if (found != props.end()) before = std::move(found->second);
    if (!value) {
      if (found != props.end()) props.erase(found);
    } else {
      PropertyValue after = Kind::keeps_values ? PropertyValue(*value) : std::move(*value);
      if (found != props.end()) {
        found->second = std::move(after);
      } else {
        props.emplace(name, std::move(after));
      }
    }
    if constexpr (Kind::keeps_values) befores.push_back(std::move(before));
  }
  if (auto saved = save_record<Kind>(ctx, id, *record); !saved) return saved;
  return Kind::after_changes(ctx, id, *record, changes, befores);
}

template <class Kind>
GraphResult<bool> change_props(tarn::WriteTransaction& txn, std::uint64_t id, std::span<PropertyChange> changes,
                               WriteCtx::CatalogMemo* memo) {
  return detail::in_own_ctx(txn, [&](WriteCtx& ctx) -> GraphResult<bool> {
    auto table = Kind::table(ctx);
    if (!table) return std::unexpected(std::move(table.error()));
    auto bytes = read_record(**table, id);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (!*bytes) return false;
    if (auto changed = change_record<Kind>(ctx, id, **bytes, changes); !changed) {
      return std::unexpected(std::move(changed.error()));
    }
    return true;
  }, memo);
}

// The id of the key one change names: interned for a set, looked up for a
// removal (which adds no name); none when a removal's key was never
// interned, or the record has no properties to remove it from.
GraphResult<std::optional<std::uint32_t>> changed_prop_id(WriteCtx& ctx, ByteSpan record, std::size_t part_at,
                                                          std::string_view name, bool set) {
  if (set) {
    auto prop_id = props::intern_prop(ctx, name);
    if (!prop_id) return std::unexpected(std::move(prop_id.error()));
    return *prop_id;
  }
  if (lumora_base::load_le<std::uint16_t>(record, part_at) == 0) return std::nullopt;
  return props::find_prop_ctx(ctx, name);
}

// The record `stored` with one property changed, patched in place, and the
// old value (none when the key was absent); none when the record must take
// the full path: its layout is not one the patch relies on, the result is past
// the encoder's limits, or the old value does not decode.
struct PatchedRecord {
  ByteVec bytes;
  std::optional<PropertyValue> before;
};

GraphResult<std::optional<PatchedRecord>> patch_record(WriteCtx& ctx, const ByteVec& stored,
                                                       std::optional<std::size_t> part_at, std::string_view name,
                                                       const std::optional<PropertyValue>& value) {
  if (!part_at) return std::nullopt;
  auto prop_id = changed_prop_id(ctx, stored, *part_at, name, value.has_value());
  if (!prop_id) return std::unexpected(std::move(prop_id.error()));
  PatchedRecord out;
  if (!*prop_id) {
    out.bytes = stored;  // nothing to remove: the record is written back as it is
    return out;
  }
  std::optional<ByteSpan> before_bytes;
  auto done = encode::patch_prop(stored, *part_at, **prop_id, value ? &*value : nullptr, out.bytes, before_bytes);
  if (!done) return std::unexpected(std::move(done.error()));
  if (!*done) return std::nullopt;
  if (before_bytes) {
    auto decoded = encode::decode_value(*before_bytes);
    if (!decoded) return std::nullopt;
    out.before = std::move(*decoded);
  }
  return out;
}

// One change (set, or removal when `value` is none) made by patching the
// stored bytes (see encode::patch_prop): the record's other values are
// neither decoded nor encoded, so a run of changes to one large record
// costs one pass over its bytes each. Records the patch does not rely on,
// and results past the encoder's limits, take the full path.
template <class Kind>
GraphResult<bool> change_prop(tarn::WriteTransaction& txn, std::uint64_t id, std::string_view name,
                              std::optional<PropertyValue> value, WriteCtx::CatalogMemo* memo) {
  return detail::in_own_ctx(txn, [&](WriteCtx& ctx) -> GraphResult<bool> {
    auto table = Kind::table(ctx);
    if (!table) return std::unexpected(std::move(table.error()));
    auto bytes = read_record(**table, id);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (!*bytes) return false;
    const ByteVec& stored = **bytes;
    auto patched = patch_record(ctx, stored, Kind::patch_part(stored), name, value);
    if (!patched) return std::unexpected(std::move(patched.error()));
    if (!*patched) {
      PropertyChange change{std::string(name), std::move(value)};
      if (auto changed = change_record<Kind>(ctx, id, stored, std::span(&change, 1)); !changed) {
        return std::unexpected(std::move(changed.error()));
      }
      return true;
    }
    if (auto saved = store_record(**table, id, (*patched)->bytes); !saved) {
      return std::unexpected(std::move(saved.error()));
    }
    auto followed = Kind::after_patch(ctx, id, stored, name, (*patched)->before ? &*(*patched)->before : nullptr,
                                      value ? &*value : nullptr);
    if (!followed) return std::unexpected(std::move(followed.error()));
    return true;
  }, memo);
}

}  // namespace

GraphResult<bool> GraphStore::set_node_prop_in_txn(tarn::WriteTransaction& txn, NodeId node, std::string_view name,
                                                   PropertyValue value, WriteCtx::CatalogMemo* memo) {
  return change_prop<NodeRecords>(txn, node, name, std::move(value), memo);
}

GraphResult<bool> GraphStore::set_edge_prop_in_txn(tarn::WriteTransaction& txn, EdgeId edge, std::string_view name,
                                                   PropertyValue value, WriteCtx::CatalogMemo* memo) {
  return change_prop<EdgeRecords>(txn, edge, name, std::move(value), memo);
}

GraphResult<bool> GraphStore::remove_node_prop_in_txn(tarn::WriteTransaction& txn, NodeId node,
                                                      std::string_view name, WriteCtx::CatalogMemo* memo) {
  return change_prop<NodeRecords>(txn, node, name, std::nullopt, memo);
}

GraphResult<bool> GraphStore::remove_edge_prop_in_txn(tarn::WriteTransaction& txn, EdgeId edge,
                                                      std::string_view name, WriteCtx::CatalogMemo* memo) {
  return change_prop<EdgeRecords>(txn, edge, name, std::nullopt, memo);
}

GraphResult<bool> GraphStore::change_node_props_in_txn(tarn::WriteTransaction& txn, NodeId node,
                                                       std::vector<PropertyChange> changes,
                                                       WriteCtx::CatalogMemo* memo) {
  return change_props<NodeRecords>(txn, node, changes, memo);
}

GraphResult<bool> GraphStore::change_edge_props_in_txn(tarn::WriteTransaction& txn, EdgeId edge,
                                                       std::vector<PropertyChange> changes,
                                                       WriteCtx::CatalogMemo* memo) {
  return change_props<EdgeRecords>(txn, edge, changes, memo);
}

GraphResult<bool> GraphStore::add_node_label_in_txn(tarn::WriteTransaction& txn, NodeId node,
                                                    std::string_view label, WriteCtx::CatalogMemo* memo) {
  return detail::in_own_ctx(txn, [&](WriteCtx& ctx) -> GraphResult<bool> {
    auto record = load_record<NodeRecords>(ctx, node);
    if (!record) return std::unexpected(std::move(record.error()));
    if (!*record) return false;
    auto& labels = (*record)->labels;
    if (labels.size() >= encode::MAX_LABELS) {
      // A full record takes no new label; the name is looked up, not interned.
      auto known = labels::find_label_ctx(ctx, label);
      if (!known) return std::unexpected(std::move(known.error()));
      if (*known && std::ranges::find(labels, **known) != labels.end()) return true;
      return std::unexpected(GraphError(CodecError(CodecError::Kind::TooManyLabels)));
    }
    auto label_id = labels::intern_label(ctx, label);
    if (!label_id) return std::unexpected(std::move(label_id.error()));
    if (std::find(labels.begin(), labels.end(), *label_id) != labels.end()) return true;
    labels.push_back(*label_id);
    if (auto saved = save_record<NodeRecords>(ctx, node, **record); !saved) return std::unexpected(std::move(saved.error()));
    auto label_index = ctx.node_label_index();
    if (!label_index) return std::unexpected(std::move(label_index.error()));
    if (auto added = detail::tarn_storage((*label_index)->insert(*label_id, node)); !added) {
      return std::unexpected(std::move(added.error()));
    }
    const std::uint32_t added_label[] = {*label_id};
    if (auto indexed = index::on_node_created(ctx, node, added_label, (*record)->props); !indexed) {
      return std::unexpected(std::move(indexed.error()));
    }
    return true;
  }, memo);
}

GraphResult<bool> GraphStore::remove_node_label_in_txn(tarn::WriteTransaction& txn, NodeId node,
                                                       std::string_view label, WriteCtx::CatalogMemo* memo) {
  return detail::in_own_ctx(txn, [&](WriteCtx& ctx) -> GraphResult<bool> {
    auto nodes = ctx.nodes();
    if (!nodes) return std::unexpected(std::move(nodes.error()));
    auto bytes = read_record(**nodes, node);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (!*bytes) return false;
    auto known = labels::find_label_ctx(ctx, label);
    if (!known) return std::unexpected(std::move(known.error()));
    if (!*known) return true;
    const std::uint32_t label_id = **known;
    auto record = encode::decode_node(**bytes, ctx_resolver(ctx));
    if (!record) return std::unexpected(std::move(record.error()));
    auto& labels = record->labels;
    const auto kept_end = std::remove(labels.begin(), labels.end(), label_id);
    if (kept_end == labels.end()) return true;
    // Every occurrence goes (older records may repeat a label): the label index
    // row below is removed once, and record and index must agree.
    labels.erase(kept_end, labels.end());
    if (auto saved = save_record<NodeRecords>(ctx, node, *record); !saved) return std::unexpected(std::move(saved.error()));
    auto label_index = ctx.node_label_index();
    if (!label_index) return std::unexpected(std::move(label_index.error()));
    if (auto gone = detail::tarn_storage((*label_index)->remove(label_id, node)); !gone) {
      return std::unexpected(std::move(gone.error()));
    }
    const std::uint32_t removed_label[] = {label_id};
    if (auto indexed = index::on_node_deleted(ctx, node, removed_label, record->props); !indexed) {
      return std::unexpected(std::move(indexed.error()));
    }
    return true;
  }, memo);
}

}  // namespace lumora_graph
