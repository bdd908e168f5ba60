/*
 * Caches the roots of tables already looked up, for one directory header at a time. remember()
 * stores a root under the header it was found with, and find() answers only for that same header.
 * A mutex guards the shared list and its header.
 */
#include "tarn/detail/tree_store/found_tables.h"

namespace tarn {
namespace {

bool same_types(const TableTypes& a, const TableTypes& b) {
  return a.key_width == b.key_width && a.value_width == b.value_width && a.key_type == b.key_type &&
         a.value_type == b.value_type;
}

}  // namespace

std::optional<TableRoot> FoundTables::find(const std::optional<BtreeHeader>& directory, std::string_view name,
                                           TableKind kind, const TableTypes& types) const {
  if (!directory) return std::nullopt;
  const std::lock_guard lock(mutex_);
  if (directory_ != directory) return std::nullopt;
  for (const Found& found : found_) {
    if (found.name == name && found.kind == kind && same_types(found.types, types)) return found.root;
  }
  return std::nullopt;
}

void FoundTables::remember(const std::optional<BtreeHeader>& directory, std::string_view name, TableKind kind,
                           const TableTypes& types, const TableRoot& root) {
  // A header still carrying DEFERRED_CHECKSUM leaves the cache as it was.
  if (!directory || directory->checksum == DEFERRED_CHECKSUM) return;
  // Built before the lock is taken, so copying the name does not lengthen the time it is held.
  Found found{std::string(name), kind, types, root};
  const std::lock_guard lock(mutex_);
  // Roots found under another header may be stale, so they all go before the new header is
  // adopted.
  if (directory_ != directory) {
    found_.clear();
    directory_ = directory;
  }
  // A full list drops the newcomer instead of evicting; room returns when the directory changes.
  if (found_.size() < kMostKept) found_.push_back(std::move(found));
}

}  // namespace tarn
