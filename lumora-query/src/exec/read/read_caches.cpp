// The read caches: whole nodes and labels, property reads by key id,
// neighbours through held tables, type ids and scan predicates.

#include <algorithm>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "exec/read/read_caches.h"
#include "lumora_query/internal_error.h"
#include "values/value_cmp.h"
#include "exec/expr/expr_rules.h"
#include "lumora_base/debug_format.h"

namespace lumora_query::exec {

using value_cmp::Bool3;

using lumora_graph::GraphStore;

// Reaching here without a write transaction is fatal, not an error result, so a caller must
// already know its statement writes. A held session is released before the transaction is handed
// out; keep that order.
tarn::WriteTransaction& TxnRef::write() const {
  if (write_ == nullptr) {
    lumora_base::fatal("internal error: entered unreachable code: a write clause reached a read transaction");
  }
  if (session_ != nullptr) session_->release();
  return *write_;
}

// Turns a store error into the query error the caller returns. The error is taken by value so that
// its content can be moved on; the one special case copies its message instead.
QueryError graph_failure(lumora_graph::GraphError error) {
  // More labels than a record holds is a limit, as too_many_properties is, not a store failure.
  const auto* encode = error.get_if<lumora_graph::GraphError::Encode>();
  if (encode != nullptr && encode->error.kind() == lumora_graph::CodecError::Kind::TooManyLabels) {
    return QueryError::resource_limit(std::string(encode->error.message()));
  }
  return QueryError::graph(std::move(error));
}

// Keeps one NodeReader open from call to call and opens a new one only when there is none or the
// caches are bound to another transaction. The binding is tested before bind() runs, since
// afterwards the old reader would look current.
lumora_graph::GraphResult<std::optional<lumora_graph::Node>> NodeReads::decode_node(TxnRef txn, NodeId id) {
  if (!node_reader_ || !caches_.bound_to(txn)) {
    caches_.bind(txn);
    // The old reader goes before the new one is opened, so a failed open leaves none behind and
    // the next call tries again.
    node_reader_.reset();
    auto reader = lumora_graph::NodeReader::open(txn.txn());
    if (!reader) return std::unexpected(std::move(reader.error()));
    node_reader_.emplace(std::move(*reader));
  }
  return (*node_reader_)(id);
}

// A null pointer in a successful result means the node does not exist. Callers test the Result
// first and the pointer second.
Result<std::shared_ptr<const lumora_graph::Node>> NodeReads::get_node_cached(TxnRef txn, NodeId id) {
  auto& cache = caches_.node_cache_;
  if (const auto it = cache.find(id); it != cache.end()) return it->second;
  // A write transaction reads through the store on each miss; a read transaction goes through the
  // reader decode_node() holds open.
  auto node = txn.read() == nullptr ? GraphStore::get_node_in_txn(txn.txn(), id) : decode_node(txn, id);
  if (!node) return std::unexpected(graph_failure(std::move(node.error())));
  // Absence is not cached, so asking again for a missing node goes back to the store.
  if (!*node) return nullptr;
  // The node is shared and const: a caller may hold it without copying, and nobody may change it
  // under another holder.
  auto shared = std::make_shared<const lumora_graph::Node>(std::move(**node));
  cache.emplace(id, shared);
  return shared;
}

// Gives the caller a node of its own. In a read transaction it is decoded afresh and moved out
// without entering node_cache_; in a write transaction it comes through that cache.
Result<std::optional<lumora_graph::Node>> NodeReads::read_node(TxnRef txn, NodeId id) {
  if (txn.read() != nullptr) {
    auto node = decode_node(txn, id);
    if (!node) return std::unexpected(graph_failure(std::move(node.error())));
    return std::move(*node);
  }
  auto cached = get_node_cached(txn, id);
  if (!cached) return std::unexpected(std::move(cached.error()));
  if (!*cached) return std::nullopt;
  // This has to be a copy, because the cached node is shared with later readers.
  return **cached;
}

// The answer has three outcomes: true or false for a node that exists, and nullopt for one that
// does not. A read transaction compares label ids in the stored record, while a write transaction
// compares names on the cached node.
Result<std::optional<bool>> NodeReads::record_has_label(TxnRef txn, NodeId id, std::string_view label) {
  if (txn.read() != nullptr) return record_label_ids_have(txn, id, label);
  auto node = get_node_cached(txn, id);
  if (!node) return std::unexpected(std::move(node.error()));
  if (!*node) return std::nullopt;
  return std::ranges::find((*node)->labels, label) != (*node)->labels.end();
}

// Finds or creates the entry for a label, testing the last one used first, so a scan asking about
// one label row after row skips the map lookup. last_label_ points into label_members_, so
// whatever drops entries there must reset it too.
NodeReads::LabelMembers& NodeReads::label_entry(std::string_view label) {
  if (last_label_ != nullptr && last_label_->first == label) return last_label_->second;
  auto it = label_members_.find(label);
  if (it == label_members_.end()) it = label_members_.emplace(std::string(label), LabelMembers{}).first;
  last_label_ = &*it;
  return it->second;
}

// Answers in rising order of cost: the label's id, kept after the first call, then what
// record_labels_ already knows, and only then the node's record.
Result<std::optional<bool>> NodeReads::record_label_ids_have(TxnRef txn, NodeId id, std::string_view label) {
  // Binding comes first because the entry reference taken next is used to the end of the call, and
  // binding to another transaction can forget kept state.
  caches_.bind(txn);
  LabelMembers& entry = label_entry(label);
  // label_id is an optional inside an optional. The outer one empty means the catalog was not
  // asked yet; the inner one empty means it was asked and has no such label.
  if (!entry.label_id) {
    auto label_id = label_id_for(txn, label);
    if (!label_id) return std::unexpected(std::move(label_id.error()));
    entry.label_id = *label_id;
  }
  // An answer left by an earlier read or by a walk over the records saves reading this record.
  // Labels without an id skip this, as there is nothing to look up.
  if (*entry.label_id) {
    if (const auto known = record_labels_.has(id, **entry.label_id)) return *known;
  }
  auto reader = caches_.props().held_node_props(txn);
  if (!reader) return std::unexpected(std::move(reader.error()));
  if (!*entry.label_id) {
    // No node carries a label the catalog lacks; whether this one exists is its record's to say.
    auto exists = (*reader)->has_node(id);
    if (!exists) return std::unexpected(graph_failure(std::move(exists.error())));
    if (!*exists) return std::nullopt;
    return false;
  }
  // find_record() also notes the result in record_labels_, so a later test of this node, even for
  // another label, may be answered above.
  auto record = find_record(**reader, id);
  if (!record) return std::unexpected(std::move(record.error()));
  if (!*record) return std::nullopt;
  return lumora_graph::encode::record_has_label_id(**record, **entry.label_id);
}

// Reads one record and feeds record_labels_ on the way. It may first count the records, and may
// then walk them all if record_labels_ judges that this pays. The requested record is read by id
// in either case, because the caller needs its bytes.
Result<std::optional<lumora_graph::ByteSpan>> NodeReads::find_record(lumora_graph::NodePropReader& reader, NodeId id) {
  RecordLabels& labels = record_labels_;
  // The count must be supplied before walk_pays() is asked, so that the decision can take it into
  // account.
  if (labels.wants_count()) {
    auto records = reader.record_count();
    if (!records) return std::unexpected(graph_failure(std::move(records.error())));
    labels.count_records(*records);
  }
  if (labels.walk_pays()) {
    if (auto walked = walk_records(reader); !walked) return std::unexpected(std::move(walked.error()));
  }
  auto record = reader.record(id);
  if (!record) return std::unexpected(graph_failure(std::move(record.error())));
  // Both outcomes are noted, so a node without a record need not be looked up again just to learn
  // that.
  if (*record) {
    labels.found(id, **record);
  } else {
    labels.found_none(id);
  }
  return *record;
}

// Visits the stored records in one pass and hands each to record_labels_. The pass is bracketed by
// begin_walk() and walk_ended(), and the latter must run however the pass ends.
Result<void> NodeReads::walk_records(lumora_graph::NodePropReader& reader) {
  RecordLabels& labels = record_labels_;
  labels.begin_walk();
  WorkMeter& meter = statement_.meter();
  // The visitor can only answer go on or stop, so the meter's error is parked here and returned
  // once the walk is over.
  std::optional<QueryError> stopped;
  auto walked = reader.visit_records(kDenseNodeIds, [&](NodeId node, lumora_graph::ByteSpan record) {
    // Each record counts as a step of work, so a statement's limit can end the walk part way
    // through.
    if (auto ok = meter.step(); !ok) {
      stopped = std::move(ok.error());
      return false;
    }
    labels.walked(node, record);
    return true;
  });
  // The walk counts as complete only if the reader succeeded and the meter did not stop it. A
  // partial walk must not be taken for a full one, or nodes it never reached would seem to have no
  // record.
  labels.walk_ended(walked && !stopped);
  // Only a meter stop is returned. After a failed read, find_record() goes on to read its single
  // record, and that read reports its own error.
  if (stopped) return std::unexpected(std::move(*stopped));
  return {};
}

// Uses the label's member set for a quick yes, and the node's own record for everything else. As
// in record_has_label(), nullopt means that the node does not exist.
Result<std::optional<bool>> NodeReads::node_has_label(TxnRef txn, NodeId id, std::string_view label) {
  // Without the plan's LabelMembersTest (a write statement may change labels
  // between two tests; the general plans) every node's own record answers.
  if (!statement_.expression_label_members()) return record_has_label(txn, id, label);
  auto members = label_members(txn, label);
  if (!members) return std::unexpected(std::move(members.error()));
  // A null set means label_members() does not yet find it worth reading the index, so the record
  // answers for now.
  if (*members && (*members)->contains(id)) return true;
  // Whether a non-member exists at all is the node's own record's to say.
  return record_has_label(txn, id, label);
}

// Returns the label's members as a set, or null while too few tests have been made to justify
// building it. A listing left by label_listed() is used at once, without any threshold.
Result<std::shared_ptr<const NodeIdSet>> NodeReads::label_members(TxnRef txn, std::string_view label) {
  caches_.bind(txn);
  LabelMembers& members = label_entry(label);
  // The listing is turned into a set only when a test first needs it, and the plain list is then
  // emptied so that the ids are not held twice.
  if (!members.ids && members.has_listed) {
    members.ids = std::make_shared<const NodeIdSet>(members.listed);
    members.listed = {};
  }
  if (!members.ids) {
    // The count is read once per label entry; later tests compare against the kept threshold.
    if (!members.threshold) {
      auto count = lumora_graph::GraphStore::label_count_in_txn(txn.txn(), label);
      if (!count) return std::unexpected(graph_failure(std::move(count.error())));
      // Reading the index costs about one node read per sixteen members.
      members.threshold = std::max<std::uint64_t>(64, *count / 16);
    }
    if (++members.tests <= *members.threshold) return nullptr;
    // The largest size_t stands for no limit. A truncated list would make the set miss members.
    auto ids = lumora_graph::GraphStore::all_node_ids_limited_in_txn(txn.txn(), std::string(label),
                                                                     std::numeric_limits<std::size_t>::max());
    if (!ids) return std::unexpected(graph_failure(std::move(ids.error())));
    members.ids = std::make_shared<const NodeIdSet>(std::move(*ids));
  }
  return members.ids;
}

// Until this is called, label_listed() drops what it is given, so a statement that never tests
// members does not pay for copying listings. In a write transaction the call has no effect.
void NodeReads::members_wanted(TxnRef txn) noexcept {
  if (txn.read() == nullptr) return;
  caches_.bind(txn);  // binding later would forget it
  members_wanted_ = true;
}

// Takes over the ids some other step has just listed for a label, so that label_members() need not
// read the index for them. The list must hold all members of the label, since it later stands for
// the whole set.
void NodeReads::label_listed(TxnRef txn, std::string_view label, std::span<const NodeId> ascending) {
  if (!members_wanted_ || txn.read() == nullptr) return;  // a write may change the members later
  caches_.bind(txn);
  LabelMembers& members = label_entry(label);
  // The first complete source wins; a second listing of the same label in this transaction would
  // say the same.
  if (members.ids || members.has_listed) return;
  // The span belongs to the caller, so the ids are copied. The separate flag lets an empty listing
  // count as known: a label without members then gives an empty set, not another index read.
  members.listed.assign(ascending.begin(), ascending.end());
  members.has_listed = true;
}

// Compares two counts instead of visiting nodes: 500 labelled out of 500 is true, 499 is false. In
// an empty graph both counts are zero and the answer is true.
Result<bool> NodeReads::label_on_every_node(TxnRef txn, std::string_view label) {
  planner::GraphStatistics stats{txn.txn(), statement_.shared_counts(txn.read())};
  auto labelled = stats.label_count(label);
  if (!labelled) return std::unexpected(std::move(labelled.error()));
  auto nodes = stats.node_count();
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  return *labelled == *nodes;
}

// Looks in this statement's own cache first, then in the counts shared between statements if there
// are any, and in the store last. An inner nullopt means that the key has no id.
Result<std::optional<std::uint32_t>> NodeReads::prop_id_for(TxnRef txn, std::string_view key) {
  // A hit may itself hold nullopt, a key remembered as missing; find() returning null is what
  // means not asked yet.
  if (const auto* cached = caches_.prop_ids_.find(key)) return *cached;
  auto id = planner::kept_or_read(statement_.shared_counts(txn.read()), &PlanningMemo::Counts::prop_ids, key,
                                  [&] { return GraphStore::lookup_prop_id_in_txn(txn.txn(), key); });
  if (!id) return std::unexpected(graph_failure(std::move(id.error())));
  // A write statement may create the key in a later clause: only a read-only
  // one may remember that it is missing.
  if (*id || statement_.read_only()) caches_.prop_ids_.add(key, *id);
  return *id;
}

// Keeps nothing in NodeReads itself, so callers that ask per row hold on to the id. Relationship
// type names are resolved here too, through type_id_of().
Result<std::optional<std::uint32_t>> NodeReads::label_id_for(TxnRef txn, std::string_view name) {
  auto id = planner::kept_or_read(statement_.shared_counts(txn.read()), &PlanningMemo::Counts::label_ids, name,
                                  [&] { return GraphStore::label_id_for(txn.txn(), name); });
  if (!id) return std::unexpected(graph_failure(std::move(id.error())));
  return *id;
}

// Gives the id pair an index seek needs, or nullopt when either name has no id. The label is
// resolved first, so an unknown label costs no property lookup.
Result<std::optional<std::pair<std::uint32_t, std::uint32_t>>> NodeReads::index_ids_for(TxnRef txn,
                                                                                          std::string_view label,
                                                                                          std::string_view prop) {
  auto label_id = label_id_for(txn, label);
  if (!label_id) return std::unexpected(std::move(label_id.error()));
  if (!*label_id) return std::nullopt;
  auto prop_id = prop_id_for(txn, prop);
  if (!prop_id) return std::unexpected(std::move(prop_id.error()));
  if (!*prop_id) return std::nullopt;
  return std::pair{**label_id, **prop_id};
}

// Looks up one key in the index. The caller owns the reader slot and passes the same one for each
// key, so a seek over many keys opens the reader once.
Result<void> NodeReads::seek_index_key(TxnRef txn, std::pair<std::uint32_t, std::uint32_t> ids,
                                          const PropertyValue& key, std::optional<std::size_t> limit,
                                          std::optional<lumora_graph::IndexLookupReader>& reader,
                                          std::vector<NodeId>& out) {
  if (!reader) {
    auto opened = GraphStore::index_lookup_reader(txn.txn());
    if (!opened) return std::unexpected(graph_failure(std::move(opened.error())));
    reader.emplace(std::move(*opened));
  }
  const auto [label_id, prop_id] = ids;
  // Without a memo the reader learns the empty regions itself, after a few lookups.
  if (const auto shared = statement_.shared_counts(txn.read())) {
    // A region is one label, one property and one value type. A hundred string keys on the same
    // pair share a single answer to whether any string is stored there, and each is skipped if
    // none is.
    const auto region = std::tuple{label_id, prop_id, static_cast<std::uint8_t>(key.tag())};
    auto holds = planner::kept_or_read(shared, &PlanningMemo::Counts::index_regions, region,
                                       [&] { return reader->holds_type_of(label_id, prop_id, key); });
    if (!holds) return std::unexpected(graph_failure(std::move(holds.error())));
    // An empty region is a success without matches, and out is left as it was.
    if (!*holds) return {};
  }
  if (auto read = (*reader)(label_id, prop_id, key, limit, out); !read) {
    return std::unexpected(graph_failure(std::move(read.error())));
  }
  return {};
}

namespace {

// A single-property read by key id: the entity gone is the deleted-entity error.
Result<std::optional<PropertyValue>> read_one_prop(lumora_graph::GraphResult<lumora_graph::PropRead> read) {
  // PropRead has two levels: the outer one empty means the entity is gone, the inner one empty
  // means it exists without this property. Only the first is an error.
  if (!read) return std::unexpected(graph_failure(std::move(read.error())));
  if (!*read) return std::unexpected(deleted_entity_error());
  return std::move(**read);
}

// Serves keys that have no id. No entity can have such a property, so all that is left to learn is
// whether the entity still exists.
Result<std::optional<PropertyValue>> absent_unless_gone(lumora_graph::GraphResult<bool> exists) {
  if (!exists) return std::unexpected(graph_failure(std::move(exists.error())));
  if (!*exists) return std::unexpected(deleted_entity_error());
  return std::nullopt;
}

}  // namespace

// An unbound variable is an error here, unlike a bound one that lacks the property, which gives
// nullopt.
Result<std::optional<PropertyValue>> PropReads::lookup_prop(TxnRef txn, const ast::PropAccess& access,
                                                               const Row& row) {
  const auto it = row.find(access.var);
  if (it == row.end()) return std::unexpected(QueryError::unbound_variable(access.var));
  return binding_prop(txn, access, it->second);
}

// Reads one property according to what the variable is bound to. Nodes and relationships go to the
// store by key id, a path is an error, and any other binding yields no value.
Result<std::optional<PropertyValue>> PropReads::binding_prop(TxnRef txn, const ast::PropAccess& access,
                                                                const Binding& binding) {
  if (const auto* node = binding.get_if<Binding::Node>()) {
    const auto& cache = caches_.node_cache_;
    // Only a write transaction consults the node cache, since read transactions do not read
    // through it here. A cached node is known to exist, so a missing property is simply nullopt.
    if (const auto cached = txn.read() == nullptr ? cache.find(node->id) : cache.end(); cached != cache.end()) {
      const auto prop = cached->second->props.find(access.prop);
      if (prop == cached->second->props.end()) return std::nullopt;
      return prop->second;
    }
    auto id = nodes_.prop_id_for(txn, access.prop);
    if (!id) return std::unexpected(std::move(id.error()));
    if (*id) return read_one_prop(read_node_prop(txn, node->id, **id));
    // A key without an id must not hide a deleted node: the existence check keeps the outcome the
    // same as for a known key.
    return absent_unless_gone(GraphStore::node_exists_in_txn(txn.txn(), node->id));
  }
  if (const auto* edge = binding.get_if<Binding::Edge>()) {
    auto id = nodes_.prop_id_for(txn, access.prop);
    if (!id) return std::unexpected(std::move(id.error()));
    if (*id) return read_one_prop(GraphStore::get_edge_prop_in_txn(txn.txn(), edge->id, **id));
    return absent_unless_gone(GraphStore::edge_exists_in_txn(txn.txn(), edge->id));
  }
  if (binding.holds<Binding::Path>()) {
    return std::unexpected(path_property_error(access.var));
  }
  return std::nullopt;
}

// Inlined into binding_prop_into too: a second call frame per property read shows in a scan.
[[gnu::always_inline]] inline Result<RawProp> PropReads::raw_prop_read(
    TxnRef txn, const ast::PropAccess& access, const Binding& binding, KeyIdSlot& key, lumora_graph::ByteSpan& raw) {
  const auto* node = binding.get_if<Binding::Node>();
  // A write transaction reads as binding_prop does, through its node cache.
  if (node == nullptr || txn.read() == nullptr) return RawProp::Unavailable;
  // The slot keeps the key's id from row to row. Once known is set, access.prop is no longer
  // looked at, so a slot must serve one property key only.
  if (!key.known) {
    auto id = nodes_.prop_id_for(txn, access.prop);
    if (!id) return std::unexpected(std::move(id.error()));
    // In a write statement a later clause may create the key, so its absence is not stored in the
    // slot and the next row asks again.
    if (!*id && !statement_.read_only()) return RawProp::Unavailable;
    key = KeyIdSlot{true, *id};
  }
  if (!key.id) return RawProp::Unavailable;  // no such key: the node must still exist
  if (!node_props_open(txn)) {
    if (auto opened = open_node_props(txn); !opened) return std::unexpected(graph_failure(std::move(opened.error())));
  }
  return raw_read_result(node_props_->read_raw(node->id, *key.id, raw, key.at));
}

// The same read that binding_prop_into() starts with, but the value is left as raw bytes for the
// caller. Unavailable means no raw read was made, not that the property is null.
Result<RawProp> PropReads::binding_prop_raw_any(TxnRef txn, const ast::PropAccess& access,
                                                                 const Binding& binding, KeyIdSlot& key,
                                                                 lumora_graph::ByteSpan& raw) {
  return raw_prop_read(txn, access, binding, key, raw);
}

Result<bool> PropReads::binding_prop_into(TxnRef txn, const ast::PropAccess& access, const Binding& binding,
                                             KeyIdSlot& key, PropertyValue& out) {
  lumora_graph::ByteSpan raw;
  auto found = raw_prop_read(txn, access, binding, key, raw);
  return prop_into_from_raw(std::move(found), raw, txn, access, binding, out);
}

// Takes the ordinary path through binding_prop(). False means no such property, and out then keeps
// its earlier content, so callers must test the result before using it.
Result<bool> PropReads::binding_prop_whole_into(TxnRef txn, const ast::PropAccess& access, const Binding& binding,
                                                   PropertyValue& out) {
  auto value = binding_prop(txn, access, binding);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return false;
  out = std::move(**value);
  return true;
}

// Asks the held property reader, opening it if needed, whether the node has a record; no property
// is decoded.
Result<bool> PropReads::node_has_record(TxnRef txn, NodeId node) {
  if (!node_props_open(txn)) {
    if (auto opened = open_node_props(txn); !opened) return std::unexpected(graph_failure(std::move(opened.error())));
  }
  auto found = node_props_->has_node(node);
  if (!found) return std::unexpected(graph_failure(std::move(found.error())));
  return *found;
}

// The pointer leads into node_props_ and stays good only until open_node_props() replaces the
// reader, so it must not be kept across a change of transaction.
Result<lumora_graph::NodePropReader*> PropReads::held_node_props(TxnRef txn) {
  if (!node_props_open(txn)) {
    if (auto opened = open_node_props(txn); !opened) return std::unexpected(graph_failure(std::move(opened.error())));
  }
  return &*node_props_;
}

// Binds first, then drops the old reader, then opens the new one. A failed open thus leaves no
// reader from an earlier transaction that could be mistaken for the current one.
lumora_graph::GraphResult<void> PropReads::open_node_props(TxnRef txn) {
  caches_.bind(txn);
  node_props_.reset();
  auto reader = GraphStore::node_prop_reader(txn.txn());
  if (!reader) return std::unexpected(std::move(reader.error()));
  node_props_.emplace(std::move(*reader));
  return {};
}

// A write transaction asks the store each time; a read transaction reuses the held reader, which
// spares opening one per property.
lumora_graph::GraphResult<lumora_graph::PropRead> PropReads::read_node_prop(TxnRef txn, NodeId node,
                                                                               std::uint32_t prop_id) {
  if (txn.read() == nullptr) return GraphStore::get_node_prop_in_txn(txn.txn(), node, prop_id);
  if (!node_props_open(txn)) {
    if (auto opened = open_node_props(txn); !opened) return std::unexpected(std::move(opened.error()));
  }
  return (*node_props_)(node, prop_id);
}

// A missing or null argument gives null, and anything else that is not a relationship is a type
// error.
Result<Value> NodeReads::start_or_end_node(TxnRef txn, std::string_view name, const Value* argument) {
  if (argument == nullptr || argument->is_null()) return Value();
  const auto* edge = argument->get_if<lumora_graph::Edge>();
  if (edge == nullptr) {
    return std::unexpected(
        QueryError::type(fmt::format("{}() expects a relationship, got {}", name, argument->debug_text())));
  }
  // Only the exact lower-case name selects the source; any other name gives the target, so callers
  // must pass the name already lower-cased.
  const NodeId id = name == "startnode" ? edge->src : edge->dst;
  auto node = read_node(txn, id);
  if (!node) return std::unexpected(std::move(node.error()));
  if (!*node) return std::unexpected(deleted_entity_error());
  return Value(std::move(**node));
}

// An id that no longer resolves is the deleted-entity error, since the binding shows that the
// relationship was once matched.
Result<Value> NodeReads::load_edge(TxnRef txn, EdgeId id) {
  auto edge = lumora_graph::GraphStore::get_edge_in_txn(txn.txn(), id);
  if (!edge) return std::unexpected(graph_failure(std::move(edge.error())));
  if (!*edge) return std::unexpected(deleted_entity_error());
  return Value(std::move(**edge));
}

// Turns a row's binding into a full value. Nodes and relationships are loaded by id, other values
// are copied out of the binding, and a path loads each of its elements in order.
Result<Value> NodeReads::binding_to_value(TxnRef txn, const Binding& binding) {
  const auto load_node = [&](NodeId id) -> Result<Value> {
    auto node = read_node(txn, id);
    if (!node) return std::unexpected(std::move(node.error()));
    if (!*node) return std::unexpected(deleted_entity_error());
    return Value(std::move(**node));
  };
  if (const auto* node = binding.get_if<Binding::Node>()) return load_node(node->id);
  if (const auto* edge = binding.get_if<Binding::Edge>()) return load_edge(txn, edge->id);
  // A copy of a large value counts as its elements, weighed on the binding
  // so that a scalar costs no more than the copy itself.
  if (auto go_on = statement_.meter().step(copy_weight(binding)); !go_on) return std::unexpected(std::move(go_on.error()));
  if (binding.is_stored()) return property_value_to_value(binding.stored_value());
  if (const auto* list = binding.get_if<Binding::List>()) return Value(list->items);
  if (const auto* map = binding.get_if<Binding::Map>()) return Value(map->entries);
  // The other kinds have been handled above, so the binding must be a path here. One deleted
  // element fails the whole path.
  Path path;
  for (const PathBinding& element : binding.get<Binding::Path>().elements) {
    if (const auto* node = std::get_if<PathBinding::Node>(&element.element)) {
      auto loaded = load_node(node->id);
      if (!loaded) return loaded;
      // The loaded value is this iteration's own and is dropped right after, so its node is moved
      // out rather than copied.
      path.emplace_back(std::move(*const_cast<lumora_graph::Node*>(loaded->get_if<lumora_graph::Node>())));
    } else {
      auto loaded = load_edge(txn, std::get<PathBinding::Edge>(element.element).id);
      if (!loaded) return loaded;
      path.emplace_back(std::move(*const_cast<lumora_graph::Edge*>(loaded->get_if<lumora_graph::Edge>())));
    }
  }
  return Value(std::move(path));
}

// The general way to list neighbours: one store read for each pair of type and direction. It holds
// nothing between calls, so it also suits write transactions. No types at all means every type.
Result<std::vector<lumora_graph::AdjEntry>> neighbors_for_direction(TxnRef txn, NodeId node,
                                                                    ast::RelDirection direction,
                                                                    const std::vector<std::string>& types) {
  std::vector<std::uint8_t> plan;
  switch (direction) {
    case ast::RelDirection::Right: plan = {lumora_graph::OUTGOING}; break;
    case ast::RelDirection::Left: plan = {lumora_graph::INCOMING}; break;
    case ast::RelDirection::Either: plan = {lumora_graph::OUTGOING, lumora_graph::INCOMING}; break;
  }
  std::vector<std::optional<std::string>> passes;
  if (types.empty()) {
    // One pass with an empty type makes the store return rows of all types; without it the loop
    // below would run zero times.
    passes.emplace_back();
  } else {
    passes.assign(types.begin(), types.end());
  }
  std::vector<lumora_graph::AdjEntry> out;
  // The set spans all passes, so a type named twice does not repeat its relationships either. Rows
  // come out grouped by type, then by direction.
  std::unordered_set<EdgeId> seen;
  for (const auto& type : passes) {
    for (const std::uint8_t dir : plan) {
      auto rows = GraphStore::neighbors_in_txn(txn.txn(), node, dir, type);
      if (!rows) return std::unexpected(graph_failure(std::move(rows.error())));
      // A self-loop appears in both directions of an undirected pass: the first wins.
      for (const auto& row : *rows) {
        if (seen.insert(row.edge).second) out.push_back(row);
      }
    }
  }
  return out;
}

// Gives a reader for one direction together with the type id to filter by. Only the first type is
// used, so callers must pass one at most. An outer nullopt means the type is unknown and there are
// no rows; an empty type_id means no filter.
Result<std::optional<AdjacencyReads::HeldAdjacency>> AdjacencyReads::held_adjacency(TxnRef txn,
                                                                                 ast::RelDirection direction,
                                                                                 const std::vector<std::string>& types) {
  caches_.bind(txn);
  std::optional<std::uint32_t> type_id;
  if (!types.empty()) {
    auto known = type_id_of(txn, types.front());
    if (!known) return std::unexpected(std::move(known.error()));
    if (!*known) return std::nullopt;
    type_id = *known;
  }
  auto reader = held_reader(txn, direction);
  if (!reader) return std::unexpected(std::move(reader.error()));
  return HeldAdjacency{*reader, type_id};
}

// Remembers names without an id as well, so an unknown type is looked up only once while type_ids_
// is kept.
Result<std::optional<std::uint32_t>> AdjacencyReads::type_id_of(TxnRef txn, const std::string& name) {
  auto known = type_ids_.find(name);
  if (known == type_ids_.end()) {
    auto id = nodes_.label_id_for(txn, name);
    if (!id) return std::unexpected(std::move(id.error()));
    known = type_ids_.emplace(name, *id).first;
  }
  return known->second;
}

Result<lumora_graph::AdjacencyReader*> AdjacencyReads::open_reader(TxnRef txn, ast::RelDirection direction) {
  // Everything but Left opens the outgoing table. Either would silently lose the incoming half, so
  // it has to be turned away before this point.
  const std::uint8_t way = direction == ast::RelDirection::Left ? lumora_graph::INCOMING : lumora_graph::OUTGOING;
  auto opened = GraphStore::adjacency_reader(txn.txn(), way);
  if (!opened) return std::unexpected(graph_failure(std::move(opened.error())));
  // Each side has its own slot, and opening replaces what the slot held; pointers to the earlier
  // reader end there.
  return &adjacency_[side_of(direction)].emplace(std::move(*opened));
}

Result<void> AdjacencyReads::failed_read(lumora_graph::GraphError error) {
  return std::unexpected(graph_failure(std::move(error)));
}

// Fills out with the node's neighbours. Held readers serve only a read transaction with one
// direction and at most one type; all else goes to neighbors_for_direction().
Result<void> AdjacencyReads::read_neighbors(TxnRef txn, NodeId node, ast::RelDirection direction,
                                            const std::vector<std::string>& types,
                                            std::vector<lumora_graph::AdjEntry>& out, const void* expansion,
                                            TypeIdSlot& type) {
  if (txn.read() == nullptr || types.size() > 1 || direction == ast::RelDirection::Either) {
    auto rows = neighbors_for_direction(txn, node, direction, types);
    if (!rows) return std::unexpected(std::move(rows.error()));
    out = std::move(*rows);
    return {};
  }
  caches_.bind(txn);
  bound_read_ = txn.read();
  // Expanded nodes mostly come in id order (a label scan's): each read goes
  // on from the last one instead of seeking from the root.
  KeptWalk& kept = kept_walk(expansion, side_of(direction));
  std::optional<std::uint32_t> type_id;
  if (!types.empty()) {
    if (auto known = resolve_type(txn, types.front(), type); !known) return std::unexpected(std::move(known.error()));
    if (!type.id) {
      // Callers may reuse the buffer from node to node, so rows of the previous node must not stay
      // in it.
      out.clear();
      return {};  // an unknown type has no rows
    }
    type_id = type.id;
  }
  auto reader = held_reader(txn, direction);
  if (!reader) return std::unexpected(std::move(reader.error()));
  return read_walking(**reader, node, type_id, out, kept.walk);
}

// Hands out the reader, walk and type id, so the caller can visit rows itself instead of having
// them collected. There is no fallback: the shapes read_neighbors() sends elsewhere throw here.
// Nullopt means an unknown type, hence no rows.
Result<std::optional<AdjacencyReads::NeighborWalk>> AdjacencyReads::neighbor_walk(TxnRef txn,
                                                                                 ast::RelDirection direction,
                                                                                 const std::vector<std::string>& types,
                                                                                 const void* expansion,
                                                                                 TypeIdSlot& type) {
  if (txn.read() == nullptr || types.size() > 1 || direction == ast::RelDirection::Either) {
    throw InternalError("internal error: entered unreachable code: a visited expansion outside its shape");
  }
  caches_.bind(txn);
  KeptWalk& kept = kept_walk(expansion, side_of(direction));
  std::optional<std::uint32_t> type_id;
  if (!types.empty()) {
    if (auto known = resolve_type(txn, types.front(), type); !known) return std::unexpected(std::move(known.error()));
    if (!type.id) return std::nullopt;
    type_id = type.id;
  }
  auto reader = held_reader(txn, direction);
  if (!reader) return std::unexpected(std::move(reader.error()));
  // The result points at the held reader and at the kept walk, and owns neither.
  return NeighborWalk{*reader, &kept.walk, type_id};
}

// Walks are kept per expansion and direction, so two expansions in one statement do not disturb
// each other's position.
AdjacencyReads::KeptWalk& AdjacencyReads::find_walk(const void* expansion, std::uint8_t way) {
  auto kept = std::ranges::find_if(walks_, [&](const KeptWalk& w) { return w.expansion == expansion && w.way == way; });
  if (kept == walks_.end() && walks_.size() >= kMostWalks) {
    // Past the few, the rest share one: any walk of the table reads right, only maybe slower.
    kept = std::ranges::find_if(walks_, [&](const KeptWalk& w) { return w.way == way; });
  }
  last_walk_ = kept != walks_.end() ? &*kept : &walks_.emplace_back(KeptWalk{expansion, way, {}});
  return *last_walk_;
}

// False means nothing was visited and the caller must read the neighbours another way. True means
// all rows were visited, even if there were none.
Result<bool> AdjacencyReads::visit_all_neighbors(TxnRef txn, ast::RelDirection direction,
                                               const std::vector<std::string>& types,
                                               const lumora_graph::AdjacencyReader::NodeRowsVisit& visit) {
  if (txn.read() == nullptr || types.size() > 1 || direction == ast::RelDirection::Either) return false;
  auto held = held_adjacency(txn, direction, types);
  if (!held) return std::unexpected(std::move(held.error()));
  if (!*held) return true;  // an unknown type has no rows
  if (auto read = (*held)->reader->visit_nodes((*held)->type_id, visit); !read) {
    return std::unexpected(graph_failure(std::move(read.error())));
  }
  return true;
}

// Keeps a table of neighbours that was already built, for kept_whole_adjacency() to find later in
// the same transaction. Tables from a write transaction are refused, since a later clause could
// make them stale.
void AdjacencyReads::keep_whole_adjacency(TxnRef txn, ast::RelDirection direction,
                                        const std::vector<std::string>& types,
                                        std::shared_ptr<const HeldRows<HeldHop>> rows) {
  if (rows == nullptr || txn.read() == nullptr || types.size() > 1) return;
  caches_.bind(txn);
  ++whole_generation_;
  // Whether a type was given is stored apart from its name, so an untyped table cannot be confused
  // with one whose type name is empty.
  whole_adjacency_.push_back(
      KeptWhole{direction, types.empty() ? std::string() : types.front(), !types.empty(), std::move(rows)});
}

// Being const, it cannot bind the caches, so it checks that they belong to this transaction and
// otherwise finds nothing.
std::shared_ptr<const HeldRows<HeldHop>> AdjacencyReads::kept_whole_adjacency(
    TxnRef txn, ast::RelDirection direction, const std::vector<std::string>& types) const {
  if (!caches_.bound_to(txn) || types.size() > 1) return nullptr;
  for (const KeptWhole& kept : whole_adjacency_) {
    // An untyped table is not used for a typed request, although it would contain the rows: the
    // match must be exact in direction and type.
    if (kept.direction == direction && kept.typed == !types.empty() && (!kept.typed || kept.type == types.front())) {
      return kept.rows;
    }
  }
  return nullptr;
}

// Nullopt means no types were named, so there is nothing to filter. An empty list means types were
// named but none exists, so nothing can match. Of two names with one unknown, the list holds a
// single id.
Result<std::optional<std::vector<std::uint32_t>>> resolve_type_ids(TxnRef txn,
                                                                   const std::vector<std::string>& types) {
  if (types.empty()) return std::nullopt;
  std::vector<std::uint32_t> ids;
  for (const auto& name : types) {
    auto id = GraphStore::label_id_for(txn.txn(), name);
    if (!id) return std::unexpected(graph_failure(std::move(id.error())));
    if (*id) ids.push_back(**id);
  }
  return ids;
}

// A variable bound to something other than a node gets the same error as one not bound at all.
Result<NodeId> require_bound_node(const Row& row, std::string_view var) {
  const auto it = row.find(std::string(var));
  if (it != row.end()) {
    if (const auto* node = it->second.get_if<Binding::Node>()) return node->id;
  }
  return std::unexpected(QueryError::unbound_variable(fmt::format(
      "'{}' must already be bound to a node before shortestPath() — match it in a preceding MATCH", var)));
}

namespace {

QueryError non_scan_predicate(const ast::Expr& predicate) {
  return QueryError::semantic(fmt::format("internal: non-scan-evaluable predicate reached EdgeTypeScan: {}",
                                          ast::debug_text(predicate)));
}

using ScanIds = std::unordered_map<std::string, std::optional<std::uint32_t>>;

// The stored value of `key` in the record, or none (unknown key, or no such property).
Result<std::optional<PropertyValue>> scanned_prop(lumora_base::ByteSpan record, const std::string& key,
                                                  const ScanIds& ids) {
  // A key missing from the map and a key known to have no id both read as no value. The map is
  // therefore to be filled by collect_scan_prop_ids() before any record is tested.
  const auto it = ids.find(key);
  if (it == ids.end() || !it->second) return std::nullopt;
  auto value = GraphStore::edge_record_prop(record, *it->second);
  if (!value) return std::unexpected(graph_failure(std::move(value.error())));
  return std::move(*value);
}

// A stored null counts as absent, so IS NULL holds both for it and for a property that is not
// there.
bool present(const std::optional<PropertyValue>& value) {
  return value.has_value() && !value->is<lumora_graph::Null>();
}

}  // namespace

// Resolves the property keys of a scan predicate once, before the scan, so that
// eval_scan_predicate() needs no transaction and no name lookup per record.
Result<void> NodeReads::collect_scan_prop_ids(TxnRef txn, const ast::Expr& predicate, ScanIds& ids) {
  const ast::PropAccess* access = nullptr;
  if (const auto* both = predicate.as<ast::Expr::And>()) {
    if (auto ok = collect_scan_prop_ids(txn, *both->lhs, ids); !ok) return ok;
    return collect_scan_prop_ids(txn, *both->rhs, ids);
  }
  if (const auto* negated = predicate.as<ast::Expr::Not>()) return collect_scan_prop_ids(txn, *negated->operand, ids);
  if (const auto* compare = predicate.as<ast::Expr::Compare>()) access = &compare->lhs;
  if (const auto* is_null = predicate.as<ast::Expr::IsNull>()) access = &is_null->prop;
  if (access == nullptr) return std::unexpected(non_scan_predicate(predicate));
  // A key used twice, as in a range with a lower and an upper bound, is looked up once.
  if (ids.contains(access->prop)) return {};
  auto id = prop_id_for(txn, access->prop);
  if (!id) return std::unexpected(std::move(id.error()));
  ids.emplace(access->prop, *id);
  return {};
}

// Tests one relationship record against the predicate without loading the relationship. It accepts
// AND, comparisons, IS NULL and NOT over IS NULL; anything else is an internal error.
Result<bool> eval_scan_predicate(lumora_base::ByteSpan record, const ast::Expr& predicate, const ScanIds& ids) {
  if (const auto* both = predicate.as<ast::Expr::And>()) {
    auto lhs = eval_scan_predicate(record, *both->lhs, ids);
    // Both an error and a plain false end the AND here, so the right side is evaluated only when
    // the left one holds.
    if (!lhs || !*lhs) return lhs;
    return eval_scan_predicate(record, *both->rhs, ids);
  }
  if (const auto* compare = predicate.as<ast::Expr::Compare>()) {
    auto value = scanned_prop(record, compare->lhs.prop, ids);
    if (!value) return std::unexpected(std::move(value.error()));
    const Bool3 result = value_cmp::compare(*value ? &**value : nullptr, compare->op, compare->rhs);
    // An unknown result, such as a comparison with a missing value, drops the row. Folding it to
    // false is sound only because NOT over a comparison is refused below: negating it would turn
    // unknown into true.
    return result.value_or(false);
  }
  if (const auto* is_null = predicate.as<ast::Expr::IsNull>()) {
    auto value = scanned_prop(record, is_null->prop.prop, ids);
    if (!value) return std::unexpected(std::move(value.error()));
    return !present(*value);
  }
  if (const auto* negated = predicate.as<ast::Expr::Not>()) {
    // This is stricter than collect_scan_prop_ids(), which descends into any operand of NOT.
    const auto* is_null = negated->operand->as<ast::Expr::IsNull>();
    if (is_null == nullptr) {
      return std::unexpected(QueryError::semantic(fmt::format(
          "internal: non-scan-evaluable NOT reached EdgeTypeScan: {}", ast::debug_text(predicate))));
    }
    auto value = scanned_prop(record, is_null->prop.prop, ids);
    if (!value) return std::unexpected(std::move(value.error()));
    return present(*value);
  }
  return std::unexpected(non_scan_predicate(predicate));
}

// Checks the label conditions on both ends of a scanned relationship. An end without a required
// label passes, and the target is not tested once the source has failed.
Result<bool> NodeReads::scan_endpoints_pass(TxnRef txn, NodeId src, NodeId dst,
                                               const std::optional<std::string>& src_label,
                                               const std::optional<std::string>& dst_label) {
  const auto carries = [&](NodeId id, const std::string& label) -> Result<bool> {
    auto has = node_has_label(txn, id, label);
    if (!has) return std::unexpected(std::move(has.error()));
    // An end whose node does not exist counts as not carrying the label, so the row is dropped
    // without an error.
    return has->value_or(false);
  };
  if (src_label) {
    auto ok = carries(src, *src_label);
    if (!ok || !*ok) return ok;
  }
  if (dst_label) return carries(dst, *dst_label);
  return true;
}

}  // namespace lumora_query::exec
