/*
 * Turns values into HashKey trees and reduces such trees to hash codes, so that hash tables can
 * match equal values. value_hash_key recurses through a query value, with list_hash_key and
 * map_hash_key calling back into it for nested items, and hands stored properties to
 * property_value_hash_key. The hash functors each start a fresh KeyHasher, feed it a whole key or
 * row in a fixed order, and take the final state. Equal keys must feed equal words, so a field may
 * be hashed here only if the key's equality compares it too.
 */
#include "exec/rows/hash_key.h"

#include "exec/project/group_key.h"

#include <bit>

#include <fmt/format.h>

#include "lumora_base/internal_error.h"

namespace lumora_query::exec {

namespace {

// Negative numbers wrap modulo 2^64, and a narrower type is sign-extended first: -1 becomes all
// ones whether it came from 32 or 64 bits.
template <class T>
std::uint64_t as_word(T v) noexcept {
  return static_cast<std::uint64_t>(v);
}

}  // namespace

void KeyHasher::key(const HashKey& k) noexcept {
  // The kind goes in before the payload, since payloads alone can coincide: node 7 feeds 0, 7 and
  // edge 7 feeds 1, 7. For a null this index is the whole input.
  word(k.v.index());
  std::visit(
      [this](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, HashKey::Node> || std::is_same_v<P, HashKey::Edge>) {
          word(p.id);
        } else if constexpr (std::is_same_v<P, HashKey::Null>) {
        } else if constexpr (std::is_same_v<P, HashKey::Bool>) {
          word(p.value ? 1 : 0);
        } else if constexpr (std::is_same_v<P, HashKey::Int>) {
          word(as_word(p.value));
        } else if constexpr (std::is_same_v<P, HashKey::Float>) {
          word(p.bits);
        } else if constexpr (std::is_same_v<P, HashKey::String>) {
          bytes(p.bytes);
        } else if constexpr (std::is_same_v<P, HashKey::List>) {
          // The count marks where a nested list ends. Without it, [[1], 2] and [[1, 2]] would feed
          // the same words: two list indexes, then the ints 1 and 2.
          word(p.items.size());
          for (const auto& item : p.items) key(item);
        } else if constexpr (std::is_same_v<P, HashKey::Map>) {
          word(p.pairs.size());
          for (const auto& item : p.pairs) key(item);
        } else if constexpr (std::is_same_v<P, HashKey::Path>) {
          word(p.elements.size());
          for (const auto& item : p.elements) key(item);
        } else if constexpr (std::is_same_v<P, HashKey::Date>) {
          word(as_word(p.days));
        } else if constexpr (std::is_same_v<P, HashKey::Duration>) {
          word(as_word(p.months));
          word(as_word(p.days));
          word(as_word(p.seconds));
          word(as_word(p.nanos));
        } else if constexpr (std::is_same_v<P, HashKey::LocalTime>) {
          word(as_word(p.nanos));
        } else if constexpr (std::is_same_v<P, HashKey::Time>) {
          word(as_word(p.utc_nanos));
        } else {
          // LocalDateTime and DateTime both land here; having the same two fields, they differ
          // only by the index word already fed.
          word(as_word(p.seconds));
          word(as_word(p.nanos));
        }
      },
      k.v);
}

namespace {

// Takes the value by move, so a deep key is not copied; a braced initializer list for the vector
// would copy it, as its elements are const.
HashKey pair_key(const std::string& name, HashKey value) {
  std::vector<HashKey> pair;
  pair.reserve(2);
  pair.push_back(HashKey{HashKey::String{name}});
  pair.push_back(std::move(value));
  return HashKey{HashKey::List{std::move(pair)}};
}

HashKey path_elem_key(const PathElem& elem) {
  if (const auto* n = std::get_if<Node>(&elem)) return HashKey{HashKey::Node{n->id}};
  return HashKey{HashKey::Edge{std::get<Edge>(elem).id}};
}

}  // namespace

std::size_t HashKeyHash::operator()(const HashKey& key) const noexcept {
  KeyHasher h;
  h.key(key);
  return static_cast<std::size_t>(h.done());
}

std::size_t HashKeyHash::operator()(const std::vector<HashKey>& keys) const noexcept {
  KeyHasher h;
  // Unlike a List key, a row feeds no kind index, only its length and then its keys in column
  // order.
  h.word(keys.size());
  for (const auto& k : keys) h.key(k);
  return static_cast<std::size_t>(h.done());
}

std::size_t GroupKeyHash::operator()(const GroupKey& key) const noexcept {
  KeyHasher h;
  h.word(key.size());
  for (const auto& k : key) {
    if (k) {
      h.key(*k);
    } else {
      // An absent entry still needs a word of its own. All ones cannot be mistaken for the start
      // of a present key, whose index lies between 0 and 15, so absent and Null (index 2) feed
      // different words.
      h.word(~std::uint64_t{0});
    }
  }
  return static_cast<std::size_t>(h.done());
}

HashKey property_value_hash_key(const PropertyValue& value) {
  using lumora_graph::Null;
  return std::visit(
      [](const auto& p) -> HashKey {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Null>) {
          return HashKey{HashKey::Null{}};
        } else if constexpr (std::is_same_v<P, bool>) {
          return HashKey{HashKey::Bool{p}};
        } else if constexpr (std::is_same_v<P, std::int64_t>) {
          return HashKey{HashKey::Int{p}};
        } else if constexpr (std::is_same_v<P, double>) {
          return HashKey{HashKey::Float{std::bit_cast<std::uint64_t>(p)}};
        } else if constexpr (std::is_same_v<P, std::string>) {
          return HashKey{HashKey::String{p}};
        } else if constexpr (std::is_same_v<P, lumora_graph::Date>) {
          return HashKey{HashKey::Date{p.days}};
        } else if constexpr (std::is_same_v<P, lumora_graph::Duration>) {
          return HashKey{HashKey::Duration{p.months, p.days, p.seconds, p.nanos}};
        } else if constexpr (std::is_same_v<P, lumora_graph::LocalTime>) {
          return HashKey{HashKey::LocalTime{p.nanos}};
        } else if constexpr (std::is_same_v<P, lumora_graph::Time>) {
          // Wrapping arithmetic: stored fields are unchecked, and equal inputs
          // still give equal keys.
          auto shifted = static_cast<std::uint64_t>(p.nanos_of_day) -
                         static_cast<std::uint64_t>(std::int64_t{p.offset_seconds}) * 1'000'000'000ULL;
          // 12:00 at +02:00 gives 43,200 s - 7,200 s = 36,000 s in nanoseconds, the same key as
          // 10:00 at offset zero. 01:00 at +02:00 gives -3,600 s, which stays negative and so
          // differs from 23:00 at offset zero.
          return HashKey{HashKey::Time{static_cast<std::int64_t>(shifted)}};
        } else if constexpr (std::is_same_v<P, lumora_graph::LocalDateTime>) {
          return HashKey{HashKey::LocalDateTime{p.epoch_seconds, p.nanos}};
        } else if constexpr (std::is_same_v<P, lumora_graph::DateTime>) {
          return HashKey{HashKey::DateTime{p.epoch_seconds, p.nanos}};
        } else if constexpr (std::is_same_v<P, lumora_graph::PropertyList>) {
          HashKey::List list;
          list.items.reserve(p.size());
          for (const auto& item : p) list.items.push_back(property_value_hash_key(item));
          return HashKey{std::move(list)};
        } else {
          HashKey::Map map;
          map.pairs.reserve(p.size());
          // Keys compare pair by pair in position, so two equal maps match only because iteration
          // yields their names in the same order.
          for (const auto& [name, item] : p) map.pairs.push_back(pair_key(name, property_value_hash_key(item)));
          return HashKey{std::move(map)};
        }
      },
      value.variant());
}

std::expected<HashKey, QueryError> value_hash_key(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Node: return HashKey{HashKey::Node{value.get_if<Node>()->id}};
    case Value::Kind::Edge: return HashKey{HashKey::Edge{value.get_if<Edge>()->id}};
    // A stored 5 and a literal 5 both end as Int 5, so stored and computed values can share a
    // group.
    case Value::Kind::Property: return property_value_hash_key(*value.stored());
    case Value::Kind::Literal: {
      const Literal& lit = *value.get_if<Literal>();
      if (const auto* p = lit.as<Literal::Param>()) {
        // A parameter matches none of the tests below and would otherwise come out as Null,
        // merging with the real nulls.
        lumora_base::fatal(
            fmt::format("internal error: entered unreachable code: param ${} must be substituted before execution",
                        p->name));
      }
      if (const auto* i = lit.as<Literal::Int>()) return HashKey{HashKey::Int{i->value}};
      if (const auto* f = lit.as<Literal::Float>()) return HashKey{HashKey::Float{std::bit_cast<std::uint64_t>(f->value)}};
      if (const auto* s = lit.as<Literal::String>()) return HashKey{HashKey::String{s->value}};
      if (const auto* b = lit.as<Literal::Bool>()) return HashKey{HashKey::Bool{b->value}};
      // Whatever literal is left counts as null, with the same key as Kind::Null; a new literal
      // type needs its own test above this line.
      return HashKey{HashKey::Null{}};
    }
    case Value::Kind::List: return list_hash_key(*value.get_if<ValueList>());
    case Value::Kind::Path: {
      HashKey::Path path;
      const auto& elems = *value.get_if<Path>();
      path.elements.reserve(elems.size());
      for (const auto& elem : elems) path.elements.push_back(path_elem_key(elem));
      return HashKey{std::move(path)};
    }
    case Value::Kind::Map: return map_hash_key(*value.get_if<ValueMap>());
    case Value::Kind::Null: return HashKey{HashKey::Null{}};
  }
  lumora_base::unreachable();
}

std::expected<HashKey, QueryError> list_hash_key(const ValueList& items) {
  HashKey::List list;
  list.items.reserve(items.size());
  for (const auto& item : items) {
    auto key = value_hash_key(item);
    // The first item without a key ends the walk: its error is passed up unchanged and the partial
    // list is dropped.
    if (!key) return key;
    list.items.push_back(std::move(*key));
  }
  return HashKey{std::move(list)};
}

std::expected<HashKey, QueryError> map_hash_key(const ValueMap& entries) {
  HashKey::Map map;
  map.pairs.reserve(entries.size());
  for (const auto& [name, item] : entries) {
    auto key = value_hash_key(item);
    if (!key) return key;
    map.pairs.push_back(pair_key(name, std::move(*key)));
  }
  return HashKey{std::move(map)};
}

}  // namespace lumora_query::exec
