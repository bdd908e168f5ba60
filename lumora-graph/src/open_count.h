#pragma once

// Table opens made by the graph store, counted for the structural tests;
// and the read-side open of a graph table through a Txn.

#include <atomic>
#include <cstdint>

#include "lumora_graph/graph_error.h"
#include "lumora_storage/storage_engine.h"

namespace lumora_graph::detail {

inline std::atomic<std::uint64_t> table_opens{0};

inline void count_open() noexcept { table_opens.fetch_add(1, std::memory_order_relaxed); }

// Opens a graph table through `txn`; failures become GraphError::Storage.
template <class K, class V>
GraphResult<lumora_storage::TableHandle<K, V>> open_table(lumora_storage::Txn txn,
                                                          lumora_storage::TableDef<K, V> def) {
  count_open();
  auto table = txn.open_table(def);
  if (!table) return std::unexpected(GraphError(std::move(table.error())));
  return std::move(*table);
}

template <class K, class V>
GraphResult<lumora_storage::MultimapTableHandle<K, V>> open_multimap_table(
    lumora_storage::Txn txn, lumora_storage::MultimapTableDef<K, V> def) {
  count_open();
  auto table = txn.open_multimap_table(def);
  if (!table) return std::unexpected(GraphError(std::move(table.error())));
  return std::move(*table);
}

// A storage-layer result's failure as GraphError::Storage.
template <class T>
GraphResult<T> storage(std::expected<T, lumora_storage::StorageError> result) {
  if (!result) return std::unexpected(GraphError(std::move(result.error())));
  return std::move(*result);
}

// An engine result's failure as GraphError::TarnStorage.
template <class T>
GraphResult<T> tarn_storage(std::expected<T, tarn::StorageError> result) {
  if (!result) return std::unexpected(GraphError(GraphError::TarnStorage{std::move(result.error())}));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace lumora_graph::detail
