#pragma once

// A graph built inside one open write transaction of an in-memory store, for
// tests that call executor components directly. Every node and relationship
// made is remembered, so tests can compute expected answers by brute force.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumora_graph/graph_store.h"

namespace lumora_query::testing {

struct ScratchEdge {
  lumora_graph::EdgeId id;
  lumora_graph::NodeId src;
  lumora_graph::NodeId dst;
  std::string type;
};

class ScratchGraph {
 public:
  ScratchGraph() { reset(); }
  ~ScratchGraph() { close(); }
  ScratchGraph(const ScratchGraph&) = delete;
  ScratchGraph& operator=(const ScratchGraph&) = delete;

  // An empty graph again (the previous transaction is aborted).
  void reset() {
    close();
    store_.reset();
    nodes_.clear();
    edges_.clear();
    auto store = lumora_graph::GraphStore::open_memory();
    EXPECT_TRUE(store.has_value());
    store_.emplace(std::move(*store));
    auto txn = store_->begin_write();
    EXPECT_TRUE(txn.has_value());
    txn_.emplace(std::move(*txn));
  }

  lumora_graph::NodeId node(std::vector<std::string> labels = {}, lumora_graph::PropertyMap props = {}) {
    nodes_.push_back(*lumora_graph::GraphStore::create_node_in_txn(*txn_, labels, props));
    return nodes_.back();
  }
  lumora_graph::EdgeId edge(lumora_graph::NodeId from, lumora_graph::NodeId to, std::string type = "R",
                            lumora_graph::PropertyMap props = {}) {
    const auto id = *lumora_graph::GraphStore::create_edge_in_txn(*txn_, type, from, to, props);
    edges_.push_back({id, from, to, std::move(type)});
    return id;
  }

  const lumora_graph::GraphStore& store() const { return *store_; }
  tarn::WriteTransaction& txn() { return *txn_; }
  const std::vector<lumora_graph::NodeId>& nodes() const { return nodes_; }
  const std::vector<ScratchEdge>& edges() const { return edges_; }

 private:
  void close() {
    if (txn_) (void)lumora_graph::GraphStore::abort(std::move(*txn_));
    txn_.reset();
  }

  std::optional<lumora_graph::GraphStore> store_;
  std::optional<tarn::WriteTransaction> txn_;
  std::vector<lumora_graph::NodeId> nodes_;
  std::vector<ScratchEdge> edges_;
};

}  // namespace lumora_query::testing
