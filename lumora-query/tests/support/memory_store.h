#pragma once

// The opening of most executor fixtures: an empty in-memory store and the
// write transaction that fills it.

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "lumora_graph/graph_store.h"

namespace lumora_query::testing {

// Opens the store into `store`; none (with the failure recorded) when the
// store or the transaction cannot be had.
inline std::optional<tarn::WriteTransaction> open_memory_store(std::optional<lumora_graph::GraphStore>& store) {
  auto opened = lumora_graph::GraphStore::open_memory();
  if (!opened) {
    ADD_FAILURE() << opened.error().message();
    return std::nullopt;
  }
  store.emplace(std::move(*opened));
  auto txn = store->begin_write();
  if (!txn) {
    ADD_FAILURE() << txn.error().message();
    return std::nullopt;
  }
  return std::move(*txn);
}

}  // namespace lumora_query::testing
