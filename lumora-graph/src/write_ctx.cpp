#include "lumora_graph/write_ctx.h"

#include <algorithm>

#include "table_access.h"

namespace lumora_graph {

std::uint64_t table_opens_for_testing() noexcept { return detail::table_opens.load(std::memory_order_relaxed); }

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

// Rows kept back at most, per adjacency table, before they are inserted.
constexpr std::size_t MAX_KEPT_ADJACENCY = 1 << 16;

template <class Table, class Row>
GraphResult<void> insert_sorted(Table& table, std::vector<Row>& rows) {
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.first < b.first; });
  for (const auto& [key, value] : rows) {
    if (auto put = detail::tarn_storage(table.insert(key, value)); !put) return std::unexpected(std::move(put.error()));
  }
  rows.clear();
  return {};
}

}  // namespace

GraphResult<void> WriteCtx::add_adjacency(AdjKey out_key, std::uint64_t dst, AdjKey in_key, std::uint64_t src) {
  adjacency_out_.emplace_back(out_key, dst);
  adjacency_in_.emplace_back(in_key, src);
  if (adjacency_out_.size() < MAX_KEPT_ADJACENCY) return {};
  return insert_adjacency();
}

GraphResult<void> WriteCtx::insert_adjacency() {
  if (!adjacency_out_.empty()) {
    auto table = open(adj_out_, lumora_storage::ADJ_OUT);
    if (!table) return std::unexpected(std::move(table.error()));
    if (auto put = insert_sorted(**table, adjacency_out_); !put) return put;
  }
  if (!adjacency_in_.empty()) {
    auto table = open(adj_in_, lumora_storage::ADJ_IN);
    if (!table) return std::unexpected(std::move(table.error()));
    if (auto put = insert_sorted(**table, adjacency_in_); !put) return put;
  }
  return {};
}

GraphResult<void> WriteCtx::flush() {
  if (auto put = insert_adjacency(); !put) return put;
  for (auto& [key, counter] : counters_) {
    if (!counter.unwritten) continue;
    auto table = meta();
    if (!table) return std::unexpected(std::move(table.error()));
    if (auto put = detail::tarn_storage((*table)->insert(key, counter.last)); !put) {
      return std::unexpected(std::move(put.error()));
    }
    counter.unwritten = false;
  }
  for (auto& [type_id, total] : rel_type_totals_) {
    if (!total.unwritten) continue;
    auto table = rel_type_counts();
    if (!table) return std::unexpected(std::move(table.error()));
    if (auto put = detail::tarn_storage((*table)->insert(type_id, total.last)); !put) {
      return std::unexpected(std::move(put.error()));
    }
    total.unwritten = false;
  }
  return {};
}

namespace st = lumora_storage;

WriteCtx::TablePtr<st::Text, std::uint64_t> WriteCtx::meta() { return open(meta_, st::META); }
WriteCtx::TablePtr<st::Text, std::uint32_t> WriteCtx::label_to_id() { return open(label_to_id_, st::LABEL_TO_ID); }
WriteCtx::TablePtr<std::uint32_t, st::Text> WriteCtx::id_to_label() { return open(id_to_label_, st::ID_TO_LABEL); }
WriteCtx::TablePtr<std::uint64_t, st::Bytes> WriteCtx::nodes() { return open(nodes_, st::NODES); }
WriteCtx::TablePtr<std::uint64_t, st::Bytes> WriteCtx::edges() { return open(edges_, st::EDGES); }
WriteCtx::TablePtr<st::AdjKey, std::uint64_t> WriteCtx::adj_out() {
  if (auto put = insert_adjacency(); !put) return std::unexpected(std::move(put.error()));
  return open(adj_out_, st::ADJ_OUT);
}
WriteCtx::TablePtr<st::AdjKey, std::uint64_t> WriteCtx::adj_in() {
  if (auto put = insert_adjacency(); !put) return std::unexpected(std::move(put.error()));
  return open(adj_in_, st::ADJ_IN);
}
WriteCtx::TablePtr<std::uint32_t, std::uint64_t> WriteCtx::rel_type_counts() {
  return open(rel_type_counts_, st::REL_TYPE_COUNTS);
}
WriteCtx::MultimapPtr<std::uint32_t, std::uint64_t> WriteCtx::node_label_index() {
  return open(node_label_index_, st::NODE_LABEL_INDEX);
}
WriteCtx::TablePtr<st::Text, std::uint32_t> WriteCtx::prop_to_id() { return open(prop_to_id_, st::PROP_TO_ID); }
WriteCtx::TablePtr<std::uint32_t, st::Text> WriteCtx::id_to_prop() { return open(id_to_prop_, st::ID_TO_PROP); }
WriteCtx::TablePtr<st::Bytes, st::Bytes> WriteCtx::index_defs() { return open(index_defs_, st::INDEX_DEFS); }
WriteCtx::MultimapPtr<st::Bytes, std::uint64_t> WriteCtx::property_index() {
  return open(property_index_, st::PROPERTY_INDEX);
}

}  // namespace lumora_graph
