#pragma once

// Failures of the storage layer between the graph store and the engine.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "lumora_storage/engine.h"

namespace lumora_storage {

// One failure of the storage layer; message() is its whole text. Each
// engine error is shown after this layer's prefix.
class StorageError {
 public:
  struct Io {
    tarn::IoError error;  // "I/O error: {}"
  };
  struct Database {
    tarn::DatabaseError error;  // "database error: {}"
  };
  struct Transaction {
    tarn::TransactionError error;  // "transaction error: {}"
  };
  struct Table {
    tarn::TableError error;  // "table error: {}"
  };
  struct Storage {
    tarn::StorageError error;  // "storage error: {}"
  };
  struct Commit {
    tarn::CommitError error;  // "commit error: {}"
  };
  // "unsupported database format version {found}; this build supports {oldest_supported}..={current}"
  struct UnsupportedFormat {
    std::uint64_t found;
    std::uint64_t oldest_supported;
    std::uint64_t current;
  };
  using Variant = std::variant<Io, Database, Transaction, Table, Storage, Commit, UnsupportedFormat>;

  template <class A>
    requires std::is_constructible_v<Variant, A&&>
  StorageError(A&& alternative) : variant_(std::forward<A>(alternative)) {}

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

}  // namespace lumora_storage

template <>
struct fmt::formatter<lumora_storage::StorageError> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const lumora_storage::StorageError& error, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(error.message(), ctx);
  }
};
