// GraphStore lifecycle: opening, transactions and the per-type count fill.

#include <map>

#include "lumora_graph/graph_store.h"
#include "table_access.h"

namespace lumora_graph {

GraphResult<GraphStore> GraphStore::open_file(const std::filesystem::path& path) {
  auto db = tarn::Database::create(path);
  if (!db) return std::unexpected(GraphError(lumora_storage::StorageError::Database{std::move(db.error())}));
  auto engine = lumora_storage::StorageEngine::from_db(std::move(*db));
  if (!engine) return std::unexpected(GraphError(std::move(engine.error())));
  GraphStore store(std::move(*engine));
  // On failure the store is released here, which closes the database and its lock.
  if (auto filled = store.backfill_rel_type_counts(); !filled) return std::unexpected(std::move(filled.error()));
  return store;
}

GraphResult<GraphStore> GraphStore::open_memory() {
  auto engine = lumora_storage::StorageEngine::open_memory();
  if (!engine) return std::unexpected(GraphError(std::move(engine.error())));
  return GraphStore(std::move(*engine));
}

GraphResult<tarn::ReadTransaction> GraphStore::begin_read() const { return detail::storage(engine_.begin_read()); }

GraphResult<tarn::WriteTransaction> GraphStore::begin_write() const { return detail::storage(engine_.begin_write()); }

GraphResult<void> GraphStore::commit(tarn::WriteTransaction txn) {
  if (auto done = std::move(txn).commit(); !done) {
    return std::unexpected(GraphError(GraphError::Commit{std::move(done.error())}));
  }
  return {};
}

GraphResult<void> GraphStore::abort(tarn::WriteTransaction txn) {
  return detail::tarn_storage(std::move(txn).abort());
}

namespace {

// The sum of the stored per-type totals, and their keys.
GraphResult<std::pair<std::uint64_t, std::vector<std::uint32_t>>> stored_counts(
    tarn::Table<std::uint32_t, std::uint64_t>& counts) {
  auto rows = detail::tarn_storage(counts.range(tarn::KeyRange<std::uint32_t>::all()));
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::uint64_t total = 0;
  std::vector<std::uint32_t> keys;
  while (true) {
    auto row = detail::tarn_storage(rows->next());
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    keys.push_back((*row)->first.value());
    const std::uint64_t count = (*row)->second.value();
    total = count > UINT64_MAX - total ? UINT64_MAX : total + count;
  }
  return std::pair{total, std::move(keys)};
}

// Relationships per type id, from the record headers.
GraphResult<std::map<std::uint32_t, std::uint64_t>> count_edges(tarn::Table<std::uint64_t, lumora_storage::Bytes>& edges) {
  auto rows = detail::tarn_storage(edges.range(tarn::KeyRange<std::uint64_t>::all()));
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::map<std::uint32_t, std::uint64_t> counts;
  while (true) {
    auto row = detail::tarn_storage(rows->next());
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    auto header = encode::edge_header((*row)->second.bytes());
    if (!header) return std::unexpected(std::move(header.error()));
    ++counts[header->type_id];
  }
  return counts;
}

}  // namespace

namespace {

// Rewrites the per-type totals when they are missing or do not add up.
// True when it wrote anything.
GraphResult<bool> fill_counts(WriteCtx& ctx) {
  auto counts = ctx.rel_type_counts();
  if (!counts) return std::unexpected(std::move(counts.error()));
  auto edges = ctx.edges();
  if (!edges) return std::unexpected(std::move(edges.error()));
  const std::uint64_t edge_total = (*edges)->len();
  std::vector<std::uint32_t> stale;
  if ((*counts)->len() == 0) {
    if (edge_total == 0) return false;
  } else {
    // Totals that do not add up would mislead every plan from now on.
    auto stored = stored_counts(**counts);
    if (!stored) return std::unexpected(std::move(stored.error()));
    if (stored->first == edge_total) return false;
    stale = std::move(stored->second);
  }
  auto fresh = count_edges(**edges);
  if (!fresh) return std::unexpected(std::move(fresh.error()));
  // Rows are never removed: a type without relationships keeps a 0.
  for (std::uint32_t type_id : stale) {
    if (fresh->contains(type_id)) continue;
    if (auto put = detail::tarn_storage((*counts)->insert(type_id, 0)); !put) {
      return std::unexpected(std::move(put.error()));
    }
  }
  for (const auto& [type_id, count] : *fresh) {
    if (auto put = detail::tarn_storage((*counts)->insert(type_id, count)); !put) {
      return std::unexpected(std::move(put.error()));
    }
  }
  return true;
}

}  // namespace

GraphResult<void> GraphStore::backfill_rel_type_counts() const {
  auto txn = begin_write();
  if (!txn) return std::unexpected(std::move(txn.error()));
  GraphResult<bool> wrote = false;
  {
    WriteCtx ctx(*txn);
    wrote = fill_counts(ctx);
  }
  // A failure releases the transaction unfinished, which abandons its writes.
  if (!wrote) return std::unexpected(std::move(wrote.error()));
  if (!*wrote) return abort(std::move(*txn));
  return commit(std::move(*txn));
}

}  // namespace lumora_graph
