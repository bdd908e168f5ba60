#pragma once

// The tables read transactions found, kept from one transaction to the next
// while the data directory's root record stays the same: a statement opens
// the same few tables every time, and each lookup otherwise searches the
// directory and decodes a definition.
//
// A root record with final checksums names its directory's content (a
// branch records its children's checksums), so what was found under one
// holds for any directory over the same record, and for no other.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarn/detail/page_store/btree_header.h"
#include "tarn/detail/tree_store/table_tree_base.h"

namespace tarn {

class FoundTables {
 public:
  // The root and length of `name` found earlier under `directory` as a
  // table of `kind` and `types`; none when not known.
  std::optional<TableRoot> find(const std::optional<BtreeHeader>& directory, std::string_view name, TableKind kind,
                                const TableTypes& types) const;
  // Remembers a successful lookup under `directory`, forgetting what was
  // found under any other. Nothing is kept for a record without final checksums.
  void remember(const std::optional<BtreeHeader>& directory, std::string_view name, TableKind kind,
                const TableTypes& types, const TableRoot& root);

 private:
  struct Found {
    std::string name;
    TableKind kind;
    TableTypes types;
    TableRoot root;
  };
  // A statement's tables are few; a directory with many is looked up anyway.
  static constexpr std::size_t kMostKept = 32;

  mutable std::mutex mutex_;             // guards directory_ and found_
  std::optional<BtreeHeader> directory_;  // the root record found_ belongs to
  std::vector<Found> found_;
};

}  // namespace tarn
