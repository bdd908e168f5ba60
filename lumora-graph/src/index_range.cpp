// Index range seeks: bounds to key regions, then chunked scans that resume
// at the last (key, node id) returned.

#include <algorithm>
#include <cmath>
#include <limits>

#include "lumora_graph/graph_store.h"
#include "table_access.h"

namespace lumora_graph {

namespace {

using Kind = IndexRangeCursor::KeyBound::Kind;
using KeyBound = IndexRangeCursor::KeyBound;
using Region = IndexRangeCursor::Region;
using lumora_storage::Bytes;

ByteVec with_prefix(const ByteVec& prefix, const ByteVec& encoded) {
  ByteVec key = prefix;
  key.insert(key.end(), encoded.begin(), encoded.end());
  return key;
}

// A prefix and tag with no payload sorts at or before every key of that tag, so it can open that
// type's region or, as an excluded end, close the one before it.
ByteVec with_tag(const ByteVec& prefix, std::uint8_t tag) {
  ByteVec key = prefix;
  key.push_back(static_cast<std::byte>(tag));
  return key;
}

// ⌊x⌋ or ⌈x⌉ as an Int, saturating; NaN is 0.
std::int64_t to_int_bound(double x, bool upper) {
  if (std::isnan(x)) return 0;
  // Rounds away from the range: a lower bound of 2.5 becomes 2 and an upper one becomes 3. The Int
  // region can therefore hold values outside the real bound, but misses none inside it.
  const double rounded = upper ? std::ceil(x) : std::floor(x);
  constexpr double limit = 9223372036854775808.0;  // 2^63
  // 2^63 does not fit an int64, so the limits are tested before the cast, which would be undefined
  // beyond them. 1e19 becomes the largest int.
  if (rounded >= limit) return std::numeric_limits<std::int64_t>::max();
  if (rounded <= -limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

// An Int bound widened into the Float region: v ± e, e just above the rounding error of v.
double widened(std::int64_t v, bool upper) {
  const double f = static_cast<double>(v);
  // Converting an int64 to double is off by at most one part in 2^53, and this margin is four
  // times that. For v = 2^60 it is 512, against a rounding error of at most 128. The added 2^-1022
  // keeps the margin above zero when v is 0.
  const double e = std::fabs(f) * 0x1p-51 + 0x1p-1022;
  return upper ? f + e : f - e;
}

ByteVec enc(const ByteVec& prefix, const PropertyValue& value) {
  // Only Int and Float values reach here, and both always encode.
  return with_prefix(prefix, index::encode_index_value(value).value());
}

KeyBound exact(const ByteVec& prefix, const RangeBound& bound) {
  return KeyBound{bound.inclusive ? Kind::Included : Kind::Excluded, enc(prefix, bound.value)};
}

// One side of the Int region.
KeyBound int_side(const ByteVec& prefix, const std::optional<RangeBound>& bound, bool upper) {
  // Without a bound the side falls on the edge of the type: Int keys carry tag 0x02 and Float keys
  // 0x03, so the region runs from prefix 02 up to, but not including, prefix 03.
  if (!bound) return upper ? KeyBound{Kind::Excluded, with_tag(prefix, 0x03)} : KeyBound{Kind::Included, with_tag(prefix, 0x02)};
  if (bound->value.is<std::int64_t>()) return exact(prefix, *bound);
  if (const double* x = bound->value.get_if<double>()) {
    // Included even for a strict bound, because the rounded int may itself match: x < 2.5 has the
    // upper int bound 3, and x > 2.5 the lower bound 2. Only a bound of the region's own type
    // keeps its strictness.
    return KeyBound{Kind::Included, enc(prefix, PropertyValue(to_int_bound(*x, upper)))};
  }
  lumora_base::fatal("internal error: entered unreachable code: numeric region only built for numeric bounds");
}

// One side of the Float region.
KeyBound float_side(const ByteVec& prefix, const std::optional<RangeBound>& bound, bool upper) {
  if (!bound) return upper ? KeyBound{Kind::Excluded, with_tag(prefix, 0x04)} : KeyBound{Kind::Included, with_tag(prefix, 0x03)};
  if (bound->value.is<double>()) return exact(prefix, *bound);
  if (const std::int64_t* v = bound->value.get_if<std::int64_t>()) {
    return KeyBound{Kind::Included, enc(prefix, PropertyValue(widened(*v, upper)))};
  }
  lumora_base::fatal("internal error: entered unreachable code: numeric region only built for numeric bounds");
}

// A missing bound counts as numeric, so create also tests that at least one bound is present.
bool numeric(const std::optional<RangeBound>& bound) {
  return !bound || bound->value.is<std::int64_t>() || bound->value.is<double>();
}

tarn::KeyBound<Bytes> to_tarn(const KeyBound& bound) {
  switch (bound.kind) {
    case Kind::Included:
      return tarn::KeyBound<Bytes>::included(Bytes(bound.key));
    case Kind::Excluded:
      return tarn::KeyBound<Bytes>::excluded(Bytes(bound.key));
    case Kind::Unbounded:
      break;
  }
  return tarn::KeyBound<Bytes>::unbounded();
}

}  // namespace

// Returns an empty optional, not an error, when the label or property has no id or a bound cannot
// be encoded. Errors come only from the id lookups.
GraphResult<std::optional<IndexRangeCursor>> IndexRangeCursor::create(Txn txn, std::string_view label,
                                                                      std::string_view property,
                                                                      const std::optional<RangeBound>& lower,
                                                                      const std::optional<RangeBound>& upper) {
  auto label_id = labels::lookup_label_id(txn, label);
  if (!label_id) return std::unexpected(std::move(label_id.error()));
  if (!*label_id) return std::nullopt;
  auto prop_id = props::lookup_prop_id(txn, property);
  if (!prop_id) return std::unexpected(std::move(prop_id.error()));
  if (!*prop_id) return std::nullopt;
  const ByteVec prefix = index::def_key(**label_id, **prop_id);

  // Ints and Floats lie under different tags, so a numeric range needs one region for each. They
  // are scanned in this order, so all Int matches come before any Float match and the results are
  // not in overall numeric order.
  if ((lower || upper) && numeric(lower) && numeric(upper)) {
    std::vector<Region> regions;
    regions.push_back(Region{int_side(prefix, lower, false), int_side(prefix, upper, true)});
    regions.push_back(Region{float_side(prefix, lower, false), float_side(prefix, upper, true)});
    return IndexRangeCursor(std::move(regions));
  }

  std::optional<ByteVec> lower_key;
  std::optional<ByteVec> upper_key;
  // A bound without index form (a map) can match nothing: no cursor.
  if (lower) {
    auto encoded = index::encode_index_value(lower->value);
    if (!encoded) return std::nullopt;
    lower_key = with_prefix(prefix, *encoded);
  }
  if (upper) {
    auto encoded = index::encode_index_value(upper->value);
    if (!encoded) return std::nullopt;
    upper_key = with_prefix(prefix, *encoded);
  }
  // With one bound, its tag closes the open side, so a range stays within one type: a lower text
  // bound, tag 4, ends before prefix 05. The tag is read here because the keys are moved into the
  // region below.
  std::uint8_t tag = 0;
  if (lower_key) {
    tag = std::to_integer<std::uint8_t>((*lower_key)[index::DEF_KEY_LEN]);
  } else if (upper_key) {
    tag = std::to_integer<std::uint8_t>((*upper_key)[index::DEF_KEY_LEN]);
  }
  Region region;
  region.start = lower_key ? KeyBound{lower->inclusive ? Kind::Included : Kind::Excluded, std::move(*lower_key)}
                           : KeyBound{Kind::Included, with_tag(prefix, tag)};
  region.end = upper_key ? KeyBound{upper->inclusive ? Kind::Included : Kind::Excluded, std::move(*upper_key)}
                         : KeyBound{Kind::Excluded, with_tag(prefix, static_cast<std::uint8_t>(tag + 1))};
  return IndexRangeCursor(std::vector<Region>{std::move(region)});
}

// Counts from the start of every region, whatever next_chunk has already returned. A result equal
// to cap means at least that many entries, and widened numeric bounds can add entries outside the
// real range.
GraphResult<std::uint64_t> IndexRangeCursor::count_up_to(Txn txn, std::uint64_t cap) const {
  std::uint64_t count = 0;
  if (cap == 0) return count;
  auto entries = detail::open_multimap_table(txn, lumora_storage::PROPERTY_INDEX);
  if (!entries) return std::unexpected(std::move(entries.error()));
  for (const Region& region : regions_) {
    auto keys = detail::storage(entries->range(tarn::KeyRange<Bytes>::between(to_tarn(region.start), to_tarn(region.end))));
    if (!keys) return std::unexpected(std::move(keys.error()));
    while (true) {
      auto entry = detail::tarn_storage(keys->next());
      if (!entry) return std::unexpected(std::move(entry.error()));
      if (!*entry) break;
      // Adds the number of nodes under the key without walking them, clipped to what is left: with
      // cap 10 and 8 counted, a key with 5 nodes adds 2 and ends the scan.
      count += std::min((*entry)->second.len(), cap - count);
      if (count == cap) return count;
    }
  }
  return count;
}

// Returns up to n ids and remembers the region, key and node where it stopped. Fewer than n means
// the regions are exhausted, and later calls return nothing. A full chunk may also be the last,
// and n = 0 gives an empty result without moving.
GraphResult<std::vector<NodeId>> IndexRangeCursor::next_chunk(Txn txn, std::size_t n) {
  std::vector<NodeId> out;
  if (n == 0) return out;
  auto entries = detail::open_multimap_table(txn, lumora_storage::PROPERTY_INDEX);
  if (!entries) return std::unexpected(std::move(entries.error()));
  while (region_ < regions_.size()) {
    const Region& region = regions_[region_];
    // The last key is included again because it may hold more nodes than the previous chunk had
    // room for.
    const KeyBound start = last_key_ ? KeyBound{Kind::Included, *last_key_} : region.start;
    auto keys = detail::storage(entries->range(tarn::KeyRange<Bytes>::between(to_tarn(start), to_tarn(region.end))));
    if (!keys) return std::unexpected(std::move(keys.error()));
    while (true) {
      auto entry = detail::tarn_storage(keys->next());
      if (!entry) return std::unexpected(std::move(entry.error()));
      if (!*entry) break;
      const ByteSpan key = (*entry)->first.bytes();
      // If the last key is no longer in the table, the scan begins at a later key and none of its
      // nodes are skipped.
      const bool resuming = last_key_ && std::ranges::equal(key, *last_key_);
      bool key_held = resuming;
      auto& nodes = (*entry)->second;
      while (true) {
        auto node = detail::tarn_storage(nodes.next());
        if (!node) return std::unexpected(std::move(node.error()));
        if (!*node) break;
        const NodeId id = (*node)->value();
        // Relies on nodes under a key coming in ascending id order. With ids 3, 5 and 8 and n = 2,
        // the first call returns 3 and 5; the next reads all three again and keeps only 8.
        if (resuming && id <= last_node_) continue;
        out.push_back(id);
        // The key is copied once, at its first returned node, rather than for each node; the copy
        // has to outlive this call's table entry.
        if (!key_held) {
          last_key_ = ByteVec(key.begin(), key.end());
          key_held = true;
        }
        last_node_ = id;
        if (out.size() == n) return out;
      }
    }
    ++region_;
    // Without this reset the Float region would start at the last Int key, which sorts before it,
    // and Int entries would be returned again.
    last_key_.reset();
  }
  return out;
}

}  // namespace lumora_graph
