#pragma once

// Group keys of an aggregating projection and the first-seen group index:
// one hash lookup per row, groups numbered in the order their first row
// arrived, so grouping never sorts.

#include <cstddef>
#include <expected>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "exec/hash_key.h"

namespace lumora_query::exec {

// One entry per projection item: the key of a grouping item, none for an
// aggregating one.
using GroupKey = std::vector<std::optional<HashKey>>;

struct GroupKeyHash {
  std::size_t operator()(const GroupKey& key) const noexcept;
};

class GroupIndex {
 public:
  explicit GroupIndex(std::size_t expected_rows = 0) { index_.reserve(expected_rows); }

  // The position of the key's group and whether this row created it.
  std::pair<std::size_t, bool> find_or_add(GroupKey key) {
    const std::size_t hash = GroupKeyHash{}(key);
    auto [it, added] = index_.try_emplace(Hashed{std::move(key), hash}, index_.size());
    return {it->second, added};
  }
  // The position of the key's group; none when no row had the key yet.
  std::optional<std::size_t> find(const GroupKey& key) const {
    const auto it = index_.find(Probe{&key, GroupKeyHash{}(key)});
    if (it == index_.end()) return std::nullopt;
    return it->second;
  }
  std::size_t size() const noexcept { return index_.size(); }

 private:
  // Keys keep their hash: a lookup hashes its key once, and walking a bucket
  // compares hashes before keys instead of hashing each key it passes.
  struct Hashed {
    GroupKey key;
    std::size_t hash;
  };
  struct Probe {
    const GroupKey* key;
    std::size_t hash;
  };
  struct HashOf {
    using is_transparent = void;
    std::size_t operator()(const Hashed& k) const noexcept { return k.hash; }
    std::size_t operator()(const Probe& k) const noexcept { return k.hash; }
  };
  struct Same {
    using is_transparent = void;
    bool operator()(const Hashed& a, const Hashed& b) const { return a.hash == b.hash && a.key == b.key; }
    bool operator()(const Probe& a, const Hashed& b) const { return a.hash == b.hash && *a.key == b.key; }
    bool operator()(const Hashed& a, const Probe& b) const { return (*this)(b, a); }
  };
  std::unordered_map<Hashed, std::size_t, HashOf, Same> index_;
};

// Keeps the first row of each key, in input order; `key_of(row)` gives a
// std::expected key, whose first error is returned with no rows.
template <class Row, class KeyOf>
auto dedup_by_key(std::vector<Row> rows, KeyOf&& key_of)
    -> std::expected<std::vector<Row>, typename decltype(key_of(rows.front()))::error_type> {
  using Key = typename decltype(key_of(rows.front()))::value_type;
  std::unordered_set<Key, HashKeyHash> seen;
  seen.reserve(rows.size());
  std::vector<Row> out;
  for (auto& row : rows) {
    auto key = key_of(row);
    if (!key) return std::unexpected(std::move(key.error()));
    if (seen.insert(std::move(*key)).second) out.push_back(std::move(row));
  }
  return out;
}

}  // namespace lumora_query::exec
