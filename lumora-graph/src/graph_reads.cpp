// Entity and property reads by id.

#include "lumora_graph/graph_store.h"
#include "lumora_base/utf8.h"
#include "table_access.h"

namespace lumora_graph {

namespace {

using lumora_storage::Bytes;
using lumora_storage::TableHandle;

// Resolves property ids through an open id_to_prop handle.
PropResolver prop_resolver(const TableHandle<std::uint32_t, lumora_storage::Text>& id_to_prop) {
  return [&id_to_prop](std::uint32_t prop_id) -> GraphResult<std::string> {
    auto found = detail::storage(id_to_prop.get(prop_id));
    if (!found) return std::unexpected(std::move(found.error()));
    return detail::interned_name(*found, prop_id, "prop");
  };
}

// One property of an existing node's record bytes; the decoded value is
// moved once, into the result.
// A property's raw bytes found (or not) in an existing record, decoded.
GraphResult<PropRead> raw_prop_of(GraphResult<std::optional<ByteSpan>> raw) {
  if (!raw) return std::unexpected(std::move(raw.error()));
  if (!*raw) return PropRead(std::optional<PropertyValue>());
  auto value = encode::decode_value(**raw);
  if (!value) return std::unexpected(std::move(value.error()));
  return GraphResult<PropRead>(std::in_place, std::in_place, std::in_place, std::move(*value));
}

GraphResult<PropRead> node_prop_of(ByteSpan record, std::uint32_t prop_id) {
  return raw_prop_of(encode::node_prop_raw(record, prop_id));
}

GraphResult<PropRead> node_prop_in(const TableHandle<std::uint64_t, Bytes>& nodes, NodeId node,
                                   std::uint32_t prop_id) {
  auto found = detail::storage(nodes.get(node));
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return PropRead();
  return node_prop_of((*found)->bytes(), prop_id);
}

template <class Def>
GraphResult<bool> exists(Txn txn, Def def, std::uint64_t id) {
  auto table = detail::open_table(txn, def);
  if (!table) return std::unexpected(std::move(table.error()));
  auto found = detail::storage(table->get(id));
  if (!found) return std::unexpected(std::move(found.error()));
  return found->has_value();
}

}  // namespace

GraphResult<std::optional<ByteSpan>> NodeRecordWalk::find(const Nodes& nodes, NodeId node) {
  if (!run_) {
    auto run = detail::storage(nodes.lookup_run());
    if (!run) return std::unexpected(std::move(run.error()));
    run_.emplace(std::move(*run));
  }
  auto found = run_->get_in_place(node);
  if (!found) return std::unexpected(GraphError(GraphError::TarnStorage{std::move(found.error())}));
  return *found;
}

namespace {

// Stretches of two dozen leaves: a far lookup mostly starts at the branch
// above its leaf. The walks cover a million ids before two stretches
// share one. Past its first lookup a leaf is held, so walks serve few
// lookups: five hundred are enough, and leave the held leaves room within
// the reader's memory. A walk made costs about a lookup, so a statement
// that finds a few nodes finds them all through the first.
constexpr NodeId kStretchIds = 2048;
constexpr std::size_t kWalks = 512;
constexpr std::uint32_t kSharedLookups = 64;

// walk_for before the walks by stretch are made.
[[gnu::noinline]] NodeRecordWalk& first_walks(std::vector<NodeRecordWalk>& walks, std::uint32_t& lookups,
                                              NodeId node) {
  if (lookups < kSharedLookups) {
    if (walks.empty()) {
      walks.reserve(kWalks);
      walks.emplace_back();
    }
    ++lookups;
    return walks.front();
  }
  walks.resize(kWalks);
  return walks[(node / kStretchIds) % kWalks];
}

}  // namespace

// Inline: every lookup of the reader asks.
[[gnu::always_inline]] inline NodeRecordWalk& NodePropReader::walk_for(NodeId node) {
  if (walks_.size() == kWalks) [[likely]] return walks_[(node / kStretchIds) % kWalks];
  return first_walks(walks_, lookups_, node);
}

namespace {

// A stretch spans a leaf or two of records; the held leaves cover half a
// million ids before two stretches share one.
constexpr NodeId kLeafIds = 16;
constexpr std::size_t kHeldLeaves = 32768;
// Held leaves looked at per leaf held in a slot that held none, and per
// leaf held in place of another. A slot filled anew adds a page to what the
// reader holds: the sweep then goes round all slots within a few hundred
// such holds, so a page the read cache let go leaves the reader soon after.
// A leaf held in place of another adds nothing, and sweeps little.
constexpr std::size_t kSweptPerNewHold = 32;
constexpr std::size_t kSweptPerHold = 8;

}  // namespace

// Inline: every far lookup comes through it.
[[gnu::always_inline]] inline GraphResult<std::optional<ByteSpan>> NodePropReader::find_far(NodeId node) {
  tarn::ReachedLeaf* held = nullptr;
  if (!leaves_.empty()) [[likely]] {
    held = &leaves_[(node / kLeafIds) % kHeldLeaves];
    if (*held) {
      if (auto told = NodeRecordWalk::find_in(*held, node)) return *told;
    }
  }
  NodeRecordWalk& walk = walk_for(node);
  auto found = walk.find(nodes_, node);
  if (held != nullptr) {
    if (found && *found) hold_leaf(*held, walk.reached_leaf());
  } else if (walks_.size() == kWalks) {
    // Made with the walks by stretch: a statement that finds a few nodes pays for neither.
    leaves_.resize(kHeldLeaves);
  }
  return found;
}

void NodePropReader::hold_leaf(tarn::ReachedLeaf& slot, tarn::ReachedLeaf leaf) {
  const std::size_t sweep = slot ? kSweptPerHold : kSweptPerNewHold;
  slot = std::move(leaf);
  // A leaf read once stays held after the read cache lets its page go: such
  // leaves are let go as the sweep meets them, so the reader holds about
  // what the cache holds. A page read again is found anew and kept by both.
  tarn::ReachedLeaf* const leaves = leaves_.data();
  std::size_t at = swept_;
  for (std::size_t i = 0; i < sweep; ++i) {
    if (leaves[at].only_holder()) leaves[at] = tarn::ReachedLeaf();
    at = (at + 1) % kHeldLeaves;
  }
  swept_ = at;
}

// Inline in find_and_stand_on: a scan's every lookup comes through it.
[[gnu::always_inline]] inline GraphResult<std::optional<ByteSpan>> NodePropReader::find_scanned(NodeId node) {
  // Records stepped over before a lookup serves better: stepping within a
  // leaf costs little, a lookup a search of the leaf at least.
  constexpr NodeId kAhead = 4;
  const std::optional<NodeId> last = std::exchange(last_scanned_, node);
  if (!last || *last >= node || node - *last > kAhead) return find_far(node);
  if (!ahead_ || ahead_->served != *last) {
    // The scan's reads come close together: a walk from here on serves them.
    ahead_.reset();
    auto range = detail::storage(nodes_.range(tarn::KeyRange<std::uint64_t>::between(
        tarn::KeyBound<std::uint64_t>::included(node), tarn::KeyBound<std::uint64_t>::unbounded())));
    if (!range) return std::unexpected(std::move(range.error()));
    ahead_.emplace(Ahead{std::move(*range), Ahead::kEnded, ByteSpan{}, 0});
    if (auto stepped = step_ahead(); !stepped) return std::unexpected(std::move(stepped.error()));
  }
  // The walk stands at or after `last`, so at most kAhead records lie before `node`.
  while (ahead_->at < node) {
    if (auto stepped = step_ahead(); !stepped) return std::unexpected(std::move(stepped.error()));
  }
  ahead_->served = node;
  if (ahead_->at != node) return std::nullopt;
  return ahead_->record;
}

GraphResult<NodePropReader::Found> NodePropReader::find_and_stand_on(NodeId node) {
  // Only the finds below move the walks, so the part stays valid while the node does.
  current_.reset();
  ByteSpan record;
  if (standing_ && standing_->node == node) {
    record = standing_->record;
  } else {
    auto found = node == scanned_ ? find_scanned(node) : find_far(node);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return Found::NoNode;
    record = **found;
  }
  if (const auto sound = encode::sound_node_prop_part(record)) {
    current_ = Current{node, *sound, record};
    return Found::Value;
  }
  auto part = encode::node_prop_part(record);
  if (!part) return std::unexpected(std::move(part.error()));
  current_ = Current{node, *part, record};
  return Found::Value;
}

GraphResult<void> NodePropReader::step_ahead() {
  // The engine's result is looked at in place: one remade as a GraphResult
  // per record cost about as much as the step itself.
  auto entry = ahead_->range.next_in_place();
  if (!entry) [[unlikely]] {
    ahead_.reset();  // the next close read seeks again
    return std::unexpected(GraphError(GraphError::TarnStorage{std::move(entry.error())}));
  }
  if (!*entry) {
    ahead_->at = Ahead::kEnded;
    ahead_->record = {};
    return {};
  }
  ahead_->at = tarn::ValueTraits<std::uint64_t>::from_bytes((*entry)->first);
  ahead_->record = (*entry)->second;
  return {};
}

GraphResult<bool> NodePropReader::has_node(NodeId node) {
  if ((current_ && current_->node == node) || (standing_ && standing_->node == node)) return true;
  current_.reset();  // the walk moves: the part seen before goes stale
  auto found = find_far(node);
  if (!found) return std::unexpected(std::move(found.error()));
  return found->has_value();
}

GraphResult<std::optional<bool>> NodePropReader::has_label(NodeId node, std::uint32_t label_id) {
  auto found = record(node);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::nullopt;
  return encode::record_has_label_id(**found, label_id);
}

GraphResult<std::optional<ByteSpan>> NodePropReader::record(NodeId node) {
  if (!stands_on(node)) {
    auto stood = find_and_stand_on(node);
    if (!stood) return std::unexpected(std::move(stood.error()));
    if (*stood == Found::NoNode) return std::nullopt;
  }
  return current_->record;
}

GraphResult<std::uint64_t> NodePropReader::record_count() const { return detail::storage(nodes_.len()); }

GraphResult<NodePropReader::Found> NodePropReader::read(NodeId node, std::uint32_t prop_id, PropertyValue& out) {
  ByteSpan raw;
  auto found = read_raw(node, prop_id, raw);
  if (!found || *found != Found::Value) return found;
  if (auto decoded = encode::decode_value_into(raw, out); !decoded) return std::unexpected(std::move(decoded.error()));
  return Found::Value;
}

GraphResult<PropRead> NodePropReader::operator()(NodeId node, std::uint32_t prop_id) {
  PropertyValue value;
  auto found = read(node, prop_id, value);
  if (!found) return std::unexpected(std::move(found.error()));
  switch (*found) {
    case Found::NoNode: return PropRead();
    case Found::NoProperty: return PropRead(std::optional<PropertyValue>());
    case Found::Value: break;
  }
  return GraphResult<PropRead>(std::in_place, std::in_place, std::in_place, std::move(value));
}

GraphResult<NodeReader> NodeReader::open(Txn txn) {
  auto nodes = detail::open_table(txn, lumora_storage::NODES);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  return NodeReader(txn, std::move(*nodes));
}

GraphResult<std::string> NodeReader::prop_name(std::uint32_t id) {
  if (const auto it = prop_names_.find(id); it != prop_names_.end()) return it->second;
  auto name = prop_resolver(*id_to_prop_)(id);
  if (name) prop_names_.emplace(id, *name);
  return name;
}

GraphResult<std::string> NodeReader::label_name(std::uint32_t id) {
  if (const auto it = label_names_.find(id); it != label_names_.end()) return it->second;
  auto found = detail::storage(id_to_label_->get(id));
  if (!found) return std::unexpected(std::move(found.error()));
  auto name = detail::interned_name(*found, id, "label");
  if (name) label_names_.emplace(id, *name);
  return name;
}

GraphResult<std::optional<Node>> NodeReader::operator()(NodeId node) {
  auto found = walk_.find(nodes_, node);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::nullopt;
  if (!id_to_prop_) {
    auto opened = detail::open_table(txn_, lumora_storage::ID_TO_PROP);
    if (!opened) return std::unexpected(std::move(opened.error()));
    id_to_prop_.emplace(std::move(*opened));
  }
  auto decoded = encode::decode_node(**found, [this](std::uint32_t id) { return prop_name(id); });
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  // One id_to_label open for all labels (a node has at most 255).
  if (!id_to_label_) {
    auto opened = detail::open_table(txn_, lumora_storage::ID_TO_LABEL);
    if (!opened) return std::unexpected(std::move(opened.error()));
    id_to_label_.emplace(std::move(*opened));
  }
  Node result{node, {}, std::move(decoded->props)};
  result.labels.reserve(decoded->labels.size());
  for (std::uint32_t label_id : decoded->labels) {
    auto name = label_name(label_id);
    if (!name) return std::unexpected(std::move(name.error()));
    result.labels.push_back(std::move(*name));
  }
  return result;
}

GraphResult<std::optional<Node>> GraphStore::get_node_in_txn(Txn txn, NodeId node) {
  auto reader = NodeReader::open(txn);
  if (!reader) return std::unexpected(std::move(reader.error()));
  return (*reader)(node);
}

GraphResult<std::optional<Edge>> GraphStore::get_edge_in_txn(Txn txn, EdgeId edge) {
  Edge result;
  std::uint32_t type_id = 0;
  {
    auto edges = detail::open_table(txn, lumora_storage::EDGES);
    if (!edges) return std::unexpected(std::move(edges.error()));
    auto found = detail::storage(edges->get(edge));
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return std::nullopt;
    auto id_to_prop = detail::open_table(txn, lumora_storage::ID_TO_PROP);
    if (!id_to_prop) return std::unexpected(std::move(id_to_prop.error()));
    const ByteSpan bytes = (*found)->bytes();
    auto header = encode::edge_header(bytes);
    if (!header) return std::unexpected(std::move(header.error()));
    auto props = encode::decode_props(bytes.subspan(encode::EDGE_HEADER_LEN), prop_resolver(*id_to_prop));
    if (!props) return std::unexpected(std::move(props.error()));
    result = Edge{edge, {}, header->src, header->dst, std::move(*props)};
    type_id = header->type_id;
  }
  auto name = labels::resolve_label(txn, type_id);
  if (!name) return std::unexpected(std::move(name.error()));
  result.label = std::move(*name);
  return result;
}

GraphResult<PropRead> GraphStore::get_node_prop_in_txn(Txn txn, NodeId node, std::uint32_t prop_id) {
  auto nodes = detail::open_table(txn, lumora_storage::NODES);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  return node_prop_in(*nodes, node, prop_id);
}

GraphResult<PropRead> GraphStore::get_edge_prop_in_txn(Txn txn, EdgeId edge, std::uint32_t prop_id) {
  auto edges = detail::open_table(txn, lumora_storage::EDGES);
  if (!edges) return std::unexpected(std::move(edges.error()));
  auto found = detail::storage(edges->get(edge));
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return PropRead();
  auto value = edge_record_prop((*found)->bytes(), prop_id);
  if (!value) return std::unexpected(std::move(value.error()));
  return PropRead(std::move(*value));
}

GraphResult<NodePropReader> GraphStore::node_prop_reader(Txn txn) {
  auto nodes = detail::open_table(txn, lumora_storage::NODES);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  return NodePropReader(std::move(*nodes));
}

GraphResult<bool> GraphStore::node_exists_in_txn(Txn txn, NodeId node) {
  return exists(txn, lumora_storage::NODES, node);
}

GraphResult<bool> GraphStore::edge_exists_in_txn(Txn txn, EdgeId edge) {
  return exists(txn, lumora_storage::EDGES, edge);
}

GraphResult<EdgeHeader> GraphStore::edge_record_header(ByteSpan record) { return encode::edge_header(record); }

GraphResult<std::optional<PropertyValue>> GraphStore::edge_record_prop(ByteSpan record, std::uint32_t prop_id) {
  if (auto header = encode::edge_header(record); !header) return std::unexpected(std::move(header.error()));
  auto raw = encode::prop_raw_in(record.subspan(encode::EDGE_HEADER_LEN), prop_id);
  if (!raw) return std::unexpected(std::move(raw.error()));
  if (!*raw) return std::optional<PropertyValue>();
  auto value = encode::decode_value(**raw);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::optional<PropertyValue>(std::move(*value));
}

}  // namespace lumora_graph
