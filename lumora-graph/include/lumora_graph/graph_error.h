#pragma once

// GraphError: the failures of the graph store, one variant per kind, each
// with its exact text (message()).
//
// Where lower failures go: storage-layer failures (beginning a transaction,
// Txn-opened tables and their lookups) become Storage; opening a table
// through a WriteCtx becomes Table; engine failures of WriteCtx tables, of
// iteration steps and of aborts become TarnStorage; commits become Commit;
// codec failures become Encode.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "lumora_graph/ids.h"
#include "lumora_graph/property_value.h"
#include "lumora_storage/storage_error.h"

namespace lumora_graph {

class GraphError {
 public:
  struct Storage {
    lumora_storage::StorageError error;  // "storage error: {}"
  };
  struct Table {
    tarn::TableError error;  // "table error: {}"
  };
  struct TarnStorage {
    tarn::StorageError error;  // "storage error: {}"
  };
  struct Commit {
    tarn::CommitError error;  // "commit error: {}"
  };
  struct Encode {
    CodecError error;  // "encode error: {}"
  };
  struct NodeHasEdges {
    NodeId node;  // "node NodeId(n) has incident edges; use detach delete"
  };
  struct NodeNotFound {
    NodeId node;  // "node NodeId(n) does not exist"
  };
  struct CorruptData {
    std::string detail;  // "corrupt database: {}"
  };
  // "unique constraint violation: label "L" property "p" already has a node with this value"
  struct UniqueConstraintViolation {
    std::string label;
    std::string property;
  };
  // "no index on label "L" property "p"" (never produced by the store itself)
  struct IndexNotFound {
    std::string label;
    std::string property;
  };
  // "index on label "L" property "p" already exists": a request the caller
  // made twice, not damage.
  struct IndexExists {
    std::string label;
    std::string property;
  };
  using Variant = std::variant<Storage, Table, TarnStorage, Commit, Encode, NodeHasEdges, NodeNotFound, CorruptData,
                               UniqueConstraintViolation, IndexNotFound, IndexExists>;

  template <class A>
    requires std::is_constructible_v<Variant, A&&>
  GraphError(A&& alternative) : variant_(std::forward<A>(alternative)) {}

  // Shorthands for the common wrappings.
  GraphError(lumora_storage::StorageError error) : variant_(Storage{std::move(error)}) {}
  GraphError(CodecError error) : variant_(Encode{error}) {}
  static GraphError corrupt(std::string detail) { return CorruptData{std::move(detail)}; }
  // CorruptData "record decode: {what}".
  static GraphError record_decode(std::string_view what);

  const Variant& variant() const noexcept { return variant_; }
  template <class A>
  bool is() const noexcept {
    return std::holds_alternative<A>(variant_);
  }
  template <class A>
  const A* get_if() const noexcept {
    return std::get_if<A>(&variant_);
  }

  std::string message() const;

 private:
  Variant variant_;
};

template <class T>
using GraphResult = std::expected<T, GraphError>;

}  // namespace lumora_graph

template <>
struct fmt::formatter<lumora_graph::GraphError> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const lumora_graph::GraphError& error, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(error.message(), ctx);
  }
};
