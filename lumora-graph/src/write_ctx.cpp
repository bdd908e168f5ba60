#include "lumora_graph/write_ctx.h"

#include <algorithm>
#include <memory>

#include "lumora_graph/index.h"
#include "table_access.h"

namespace lumora_graph {

std::uint64_t table_opens_for_testing() noexcept { return detail::table_opens.load(std::memory_order_relaxed); }

void WriteCtx::forget_index_defs() noexcept {
  index_def_rows_.reset();
  index_def_memo_.reset();
}

WriteCtx::~WriteCtx() {
  // A failed write here has poisoned the transaction, so its commit is
  // refused; nothing more can be reported from a destructor.
  try {
    (void)flush();
  } catch (...) {  // NOLINT(bugprone-empty-catch)
  }
  // Closing hands each table's new root to the transaction, in slot order.
  meta_.reset();
  label_to_id_.reset();
  id_to_label_.reset();
  nodes_.reset();
  edges_.reset();
  adj_out_.reset();
  adj_in_.reset();
  rel_type_counts_.reset();
  node_label_index_.reset();
  prop_to_id_.reset();
  id_to_prop_.reset();
  index_defs_.reset();
  property_index_.reset();
}

template <class K, class V>
WriteCtx::TablePtr<K, V> WriteCtx::open(std::optional<tarn::Table<K, V>>& slot, lumora_storage::TableDef<K, V> def) {
  if (!slot) {
    detail::count_open();
    auto table = txn_.template open_table<K, V>(def.name);
    if (!table) return std::unexpected(GraphError(GraphError::Table{std::move(table.error())}));
    slot.emplace(std::move(*table));
    ++opened_;
  }
  return &*slot;
}

template <class K, class V>
WriteCtx::MultimapPtr<K, V> WriteCtx::open(std::optional<tarn::MultimapTable<K, V>>& slot,
                                          lumora_storage::MultimapTableDef<K, V> def) {
  if (!slot) {
    detail::count_open();
    auto table = txn_.template open_multimap_table<K, V>(def.name);
    if (!table) return std::unexpected(GraphError(GraphError::Table{std::move(table.error())}));
    slot.emplace(std::move(*table));
    ++opened_;
  }
  return &*slot;
}

namespace {

// Rows kept back at most, per adjacency table (and relationship records), before they are inserted.
constexpr std::size_t MAX_KEPT_ADJACENCY = 1 << 16;
// Index entries kept back at most, per index table.
constexpr std::size_t MAX_KEPT_INDEX_ENTRIES = 1 << 16;

// Inserts the rows, sorted by key, into the table `open_table` gives, in one
// operation: keys following each other into a leaf this transaction already
// wrote go in without a descent each. Opens nothing when there are none.
template <class Row, class Open>
GraphResult<void> insert_sorted(std::vector<Row>& rows, Open open_table) {
  if (rows.empty()) return {};
  auto table = open_table();
  if (!table) return std::unexpected(std::move(table.error()));
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.first < b.first; });
  if (auto put = detail::tarn_storage((*table)->insert_many(rows)); !put) return std::unexpected(std::move(put.error()));
  rows.clear();
  return {};
}

// Writes the entries not yet written into the table `open_table` gives.
template <class Entries, class Open>
GraphResult<void> write_back(Entries& entries, Open open_table) {
  for (auto& [key, entry] : entries) {
    if (!entry.unwritten) continue;
    auto table = open_table();
    if (!table) return std::unexpected(std::move(table.error()));
    if (auto put = detail::tarn_storage((*table)->insert(key, entry.last)); !put) {
      return std::unexpected(std::move(put.error()));
    }
    entry.unwritten = false;
  }
  return {};
}

using AdjRow = std::pair<lumora_storage::AdjKey, std::uint64_t>;

// The adjacency rows of one table kept by the transaction (hold_adjacency_rows).
class HeldAdjacency final : public tarn::HeldWrites {
 public:
  HeldAdjacency(lumora_storage::TableDef<lumora_storage::AdjKey, std::uint64_t> def, std::size_t bound) noexcept
      : def_(def), bound_(bound) {}

  // Whether `count` more rows would pass the bound, which they must not
  // unless they alone do.
  bool overflows_with(std::size_t count) const noexcept { return !rows_.empty() && rows_.size() + count > bound_; }
  // Keeps `rows`, leaving them empty. The room grows to the bound at most,
  // not to the next doubling past it.
  void take(std::vector<AdjRow>& rows) {
    const std::size_t wanted = rows_.size() + rows.size();
    if (wanted > rows_.capacity()) rows_.reserve(std::max(wanted, std::min(bound_, 2 * rows_.capacity())));
    rows_.insert(rows_.end(), rows.begin(), rows.end());
    rows.clear();
  }

  std::expected<void, tarn::StorageError> write(tarn::WriteTransaction& txn) override {
    if (rows_.empty()) return {};
    detail::count_open();
    auto table = txn.open_table<lumora_storage::AdjKey, std::uint64_t>(def_.name);
    if (!table) return std::unexpected(std::move(table.error()).into_storage_error_or_corrupted("kept adjacency rows"));
    // Taken out once the table is open: a failed insert has poisoned the
    // transaction, so no row may be offered twice.
    auto rows = std::move(rows_);
    rows_.clear();
    std::ranges::sort(rows, {}, &AdjRow::first);
    auto put = table->insert_many(rows);
    rows.clear();
    if (rows_.empty()) rows_.swap(rows);  // the room comes back for the next rows
    if (!put) return std::unexpected(std::move(put.error()));
    return {};
  }

 private:
  lumora_storage::TableDef<lumora_storage::AdjKey, std::uint64_t> def_;
  std::size_t bound_;
  std::vector<AdjRow> rows_;
};

}  // namespace

void hold_adjacency_rows(tarn::WriteTransaction& txn, std::size_t bound) {
  txn.hold_writes(lumora_storage::ADJ_OUT.name, std::make_unique<HeldAdjacency>(lumora_storage::ADJ_OUT, bound));
  txn.hold_writes(lumora_storage::ADJ_IN.name, std::make_unique<HeldAdjacency>(lumora_storage::ADJ_IN, bound));
}

std::optional<GraphResult<void>> WriteCtx::hand_to_held(std::vector<std::pair<AdjKey, std::uint64_t>>& rows,
                                                        lumora_storage::TableDef<AdjKey, std::uint64_t> def) {
  auto* held = dynamic_cast<HeldAdjacency*>(txn_.held_writes(def.name));
  if (held == nullptr) return std::nullopt;
  if (rows.empty()) return GraphResult<void>{};
  if (held->overflows_with(rows.size())) {
    if (auto written = detail::tarn_storage(txn_.write_held(def.name)); !written) return written;
  }
  held->take(rows);
  return GraphResult<void>{};
}

GraphResult<void> WriteCtx::add_adjacency(AdjKey out_key, std::uint64_t dst, AdjKey in_key, std::uint64_t src) {
  adjacency_out_.emplace_back(out_key, dst);
  adjacency_in_.emplace_back(in_key, src);
  if (adjacency_out_.size() < MAX_KEPT_ADJACENCY) return {};
  return insert_adjacency();
}

GraphResult<void> WriteCtx::insert_adjacency() {
  // A table this context has open already took the kept rows when it was
  // opened, and nothing else can open it meanwhile: rows go straight in.
  if (!adj_out_) {
    if (auto handed = hand_to_held(adjacency_out_, lumora_storage::ADJ_OUT); handed && !*handed) return *handed;
  }
  if (!adj_in_) {
    if (auto handed = hand_to_held(adjacency_in_, lumora_storage::ADJ_IN); handed && !*handed) return *handed;
  }
  if (auto put = insert_sorted(adjacency_out_, [&] { return open(adj_out_, lumora_storage::ADJ_OUT); }); !put) {
    return put;
  }
  return insert_sorted(adjacency_in_, [&] { return open(adj_in_, lumora_storage::ADJ_IN); });
}

// Inserts the kept records, by id, into the slot's table in one operation.
GraphResult<void> WriteCtx::insert_records(KeptRecords& kept, std::optional<tarn::Table<std::uint64_t, Bytes>>& slot,
                                           lumora_storage::TableDef<std::uint64_t, Bytes> def) {
  if (kept.ends.empty()) return {};
  auto table = open(slot, def);
  if (!table) return std::unexpected(std::move(table.error()));
  // Taken out first: a failure leaves nothing to insert twice. Handed back
  // emptied after, their room kept for the next records.
  KeptRecords records;
  std::swap(records, kept);
  std::vector<std::pair<std::uint64_t, Bytes>> pairs;
  pairs.reserve(records.ends.size());
  std::size_t start = 0;
  for (const auto& [id, end] : records.ends) {
    pairs.emplace_back(id, ByteSpan(records.bytes).subspan(start, end - start));
    start = end;
  }
  // New ids ascend: mostly sorted already.
  const auto by_id = &std::pair<std::uint64_t, Bytes>::first;
  if (!std::ranges::is_sorted(pairs, {}, by_id)) std::ranges::sort(pairs, {}, by_id);
  if (auto put = detail::tarn_storage((*table)->insert_many(pairs)); !put) return std::unexpected(std::move(put.error()));
  records.ends.clear();
  records.bytes.clear();
  std::swap(records, kept);
  return {};
}

ByteVec& WriteCtx::edge_record_room() {
  edge_records_.bytes.resize(edge_records_.kept_end());  // drops what a failed encoding left
  return edge_records_.bytes;
}

GraphResult<void> WriteCtx::store_edge(std::uint64_t edge) {
  edge_records_.ends.emplace_back(edge, edge_records_.bytes.size());
  if (edge_records_.ends.size() < MAX_KEPT_ADJACENCY) return {};
  return insert_edge_records();
}

GraphResult<void> WriteCtx::insert_edge_records() { return insert_records(edge_records_, edges_, lumora_storage::EDGES); }

GraphResult<void> WriteCtx::add_label_entries(std::span<const std::uint32_t> label_ids, std::uint64_t node) {
  if (label_ids.empty()) return {};
  if (keep_back_node_writes_) {
    for (std::uint32_t label_id : label_ids) label_entries_.emplace_back(label_id, node);
    if (label_entries_.size() < MAX_KEPT_INDEX_ENTRIES) return {};
    return insert_label_entries();
  }
  auto label_index = node_label_index();
  if (!label_index) return std::unexpected(std::move(label_index.error()));
  for (std::uint32_t label_id : label_ids) {
    if (auto added = detail::tarn_storage((*label_index)->insert(label_id, node)); !added) {
      return std::unexpected(std::move(added.error()));
    }
  }
  return {};
}

ByteVec& WriteCtx::node_record_room() {
  node_records_.bytes.resize(node_records_.kept_end());  // drops what a failed encoding left
  return node_records_.bytes;
}

GraphResult<void> WriteCtx::store_node(std::uint64_t node) {
  if (!keep_back_node_writes_) {
    // Nothing is kept: the buffer holds this record alone, until the next room.
    auto table = nodes();
    if (!table) return std::unexpected(std::move(table.error()));
    auto put = detail::tarn_storage((*table)->insert(node, Bytes(node_records_.bytes)));
    if (!put) return std::unexpected(std::move(put.error()));
    return {};
  }
  node_records_.ends.emplace_back(node, node_records_.bytes.size());
  if (node_records_.ends.size() < MAX_KEPT_INDEX_ENTRIES) return {};
  return insert_node_records();
}

GraphResult<void> WriteCtx::insert_node_records() { return insert_records(node_records_, nodes_, lumora_storage::NODES); }

GraphResult<void> WriteCtx::add_index_entry(IndexEntry entry, ByteSpan key) {
  entry.key_begin = index_key_bytes_.size();
  index_key_bytes_.insert(index_key_bytes_.end(), key.begin(), key.end());
  entry.key_end = index_key_bytes_.size();
  index_entries_.push_back(std::move(entry));
  if (index_entries_.size() < MAX_KEPT_INDEX_ENTRIES) return {};
  return insert_index_entries();
}

// Each label's new node ids go in with one lookup and one store of its key.
GraphResult<void> WriteCtx::insert_label_entries() {
  if (label_entries_.empty()) return {};
  auto table = open(node_label_index_, lumora_storage::NODE_LABEL_INDEX);
  if (!table) return std::unexpected(std::move(table.error()));
  auto entries = std::move(label_entries_);
  label_entries_.clear();
  // Nodes of one label set are created in id order: often sorted already.
  if (!std::ranges::is_sorted(entries)) std::ranges::sort(entries);
  std::vector<std::uint64_t> nodes;
  for (auto group = entries.begin(); group != entries.end();) {
    const auto end = std::find_if(group, entries.end(), [&](const auto& e) { return e.first != group->first; });
    nodes.clear();
    for (auto it = group; it != end; ++it) nodes.push_back(it->second);
    if (auto added = detail::tarn_storage((*table)->insert_values(group->first, nodes)); !added) {
      return std::unexpected(std::move(added.error()));
    }
    group = end;
  }
  return {};
}

GraphResult<void> WriteCtx::insert_index_entries() {
  if (index_entries_.empty()) return {};
  auto table = open(property_index_, lumora_storage::PROPERTY_INDEX);
  if (!table) return std::unexpected(std::move(table.error()));
  // Taken out first: a failure leaves nothing to insert twice. Their room
  // comes back for the next entries.
  std::vector<IndexEntry> entries;
  ByteVec keys;
  entries.swap(index_entries_);
  keys.swap(index_key_bytes_);
  auto put = index::insert_kept_entries(*this, **table, entries, keys);
  entries.clear();
  keys.clear();
  if (index_entries_.empty()) entries.swap(index_entries_);
  if (index_key_bytes_.empty()) keys.swap(index_key_bytes_);
  return put;
}

std::optional<GraphError> WriteCtx::kept_violation() {
  auto put = insert_index_entries();
  if (put || !put.error().is<GraphError::UniqueConstraintViolation>()) return std::nullopt;
  return std::move(put.error());
}

GraphResult<void> WriteCtx::flush() {
  if (auto put = insert_edge_records(); !put) return put;
  if (auto put = insert_adjacency(); !put) return put;
  if (auto put = insert_node_records(); !put) return put;
  if (auto put = insert_label_entries(); !put) return put;
  if (auto put = insert_index_entries(); !put) return put;
  if (auto put = write_back(counters_, [&] { return meta(); }); !put) return put;
  return write_back(rel_type_totals_, [&] { return rel_type_counts(); });
}

namespace st = lumora_storage;

WriteCtx::TablePtr<st::Text, std::uint64_t> WriteCtx::meta() { return open(meta_, st::META); }
WriteCtx::TablePtr<st::Text, std::uint32_t> WriteCtx::label_to_id() { return open(label_to_id_, st::LABEL_TO_ID); }
WriteCtx::TablePtr<std::uint32_t, st::Text> WriteCtx::id_to_label() { return open(id_to_label_, st::ID_TO_LABEL); }
WriteCtx::TablePtr<std::uint64_t, st::Bytes> WriteCtx::nodes() {
  if (auto put = insert_node_records(); !put) return std::unexpected(std::move(put.error()));
  return open(nodes_, st::NODES);
}
WriteCtx::TablePtr<std::uint64_t, st::Bytes> WriteCtx::edges() {
  if (auto put = insert_edge_records(); !put) return std::unexpected(std::move(put.error()));
  return open(edges_, st::EDGES);
}
WriteCtx::TablePtr<st::AdjKey, std::uint64_t> WriteCtx::adj_out() {
  if (auto put = insert_adjacency(); !put) return std::unexpected(std::move(put.error()));
  // Written here rather than by the open: a failure reads as the failed insert it is.
  if (auto put = detail::tarn_storage(txn_.write_held(st::ADJ_OUT.name)); !put) {
    return std::unexpected(std::move(put.error()));
  }
  return open(adj_out_, st::ADJ_OUT);
}
WriteCtx::TablePtr<st::AdjKey, std::uint64_t> WriteCtx::adj_in() {
  if (auto put = insert_adjacency(); !put) return std::unexpected(std::move(put.error()));
  // Written here rather than by the open: a failure reads as the failed insert it is.
  if (auto put = detail::tarn_storage(txn_.write_held(st::ADJ_IN.name)); !put) {
    return std::unexpected(std::move(put.error()));
  }
  return open(adj_in_, st::ADJ_IN);
}
WriteCtx::TablePtr<std::uint32_t, std::uint64_t> WriteCtx::rel_type_counts() {
  return open(rel_type_counts_, st::REL_TYPE_COUNTS);
}
WriteCtx::MultimapPtr<std::uint32_t, std::uint64_t> WriteCtx::node_label_index() {
  if (auto put = insert_label_entries(); !put) return std::unexpected(std::move(put.error()));
  return open(node_label_index_, st::NODE_LABEL_INDEX);
}
WriteCtx::TablePtr<st::Text, std::uint32_t> WriteCtx::prop_to_id() { return open(prop_to_id_, st::PROP_TO_ID); }
WriteCtx::TablePtr<std::uint32_t, st::Text> WriteCtx::id_to_prop() { return open(id_to_prop_, st::ID_TO_PROP); }
WriteCtx::TablePtr<st::Bytes, st::Bytes> WriteCtx::index_defs() { return open(index_defs_, st::INDEX_DEFS); }
WriteCtx::MultimapPtr<st::Bytes, std::uint64_t> WriteCtx::property_index() {
  if (auto put = insert_index_entries(); !put) return std::unexpected(std::move(put.error()));
  return open(property_index_, st::PROPERTY_INDEX);
}

}  // namespace lumora_graph
