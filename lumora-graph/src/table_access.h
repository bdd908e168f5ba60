#pragma once

// How the graph store reaches its tables: read-side opens through a Txn
// (counted for the structural tests), the wrapping of lower failures into
// GraphError, and catalog names read from their stored bytes.

#include <atomic>
#include <cstdint>

#include "lumora_base/utf8.h"
#include "lumora_graph/graph_error.h"
#include "lumora_graph/write_ctx.h"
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

// `op` run on a context of its own (sharing `memo` when given); what the
// context kept back (id counters, totals) is written before the result is
// returned.
template <class F>
auto in_own_ctx(tarn::WriteTransaction& txn, F&& op, WriteCtx::CatalogMemo* memo = nullptr)
    -> decltype(op(std::declval<WriteCtx&>())) {
  WriteCtx ctx(txn, memo);
  auto result = std::forward<F>(op)(ctx);
  if (!result) return result;
  if (auto written = ctx.flush(); !written) return std::unexpected(std::move(written.error()));
  return result;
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

// A catalog name read from its stored bytes (not through the engine's text
// decoder, which treats invalid UTF-8 as a broken invariant): damage is CorruptData.
inline GraphResult<std::string> stored_name(ByteSpan bytes, std::uint32_t id, std::string_view what) {
  if (!lumora_base::is_valid_utf8(bytes)) {
    return std::unexpected(GraphError::corrupt(fmt::format("{} id {} has an invalid name", what, id)));
  }
  return std::string(lumora_base::as_string_view(bytes));
}

// The name an id -> name catalog table holds, from what a get of `id` found there.
template <class Found>
GraphResult<std::string> interned_name(const std::optional<Found>& found, std::uint32_t id, std::string_view what) {
  if (!found) return std::unexpected(GraphError::corrupt(fmt::format("{} id {} has no interned string", what, id)));
  return stored_name(found->bytes(), id, what);
}

}  // namespace lumora_graph::detail
