#pragma once

// A test fixture over a fresh in-memory graph store.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graph_invariants.h"
#include "lumora_graph/graph_store.h"

namespace lumora_graph::test {

class StoreTest : public ::testing::Test {
 protected:
  GraphStore store = GraphStore::open_memory().value();

  // Runs `step` in its own write transaction: committed on success, aborted on failure.
  template <class Step>
  auto write(Step step) {
    auto txn = store.begin_write().value();
    auto result = step(txn);
    if (result) {
      EXPECT_TRUE(GraphStore::commit(std::move(txn)).has_value());
    } else {
      EXPECT_TRUE(GraphStore::abort(std::move(txn)).has_value());
    }
    return result;
  }
  NodeId node(const std::vector<std::string>& labels, const PropertyMap& props = {}) {
    return write([&](auto& txn) { return GraphStore::create_node_in_txn(txn, labels, props); }).value();
  }
  EdgeId edge(std::string_view type, NodeId src, NodeId dst, const PropertyMap& props = {}) {
    return write([&](auto& txn) { return GraphStore::create_edge_in_txn(txn, type, src, dst, props); }).value();
  }
  // The invariant checker's verdict on the last commit ("" when consistent).
  std::string check() {
    auto txn = store.begin_read().value();
    return check_graph(txn);
  }
};

}  // namespace lumora_graph::test
