/*
 * Turns node and edge records into bytes and back, reads single properties out of the bytes, and
 * rewrites a record with one property changed. Encoding interns property names to ids, sorts the
 * pairs by id, and appends a count, a directory of 8-byte entries (id, then value offset) and the
 * value bytes. Decoding and lookups check the count and directory through view_part before they
 * touch an entry. A patch needs its part position from node_patch_part or edge_patch_part first,
 * since patch_prop relies on the layout they verify. Successive encodes share the name and id list
 * kept in the WriteCtx.
 */
#include "lumora_graph/records.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "lumora_base/endian.h"
#include "lumora_base/utf8.h"
#include "value_bytes.h"
#include "varint.h"
#include "lumora_graph/catalog.h"
#include "lumora_graph/write_ctx.h"

namespace lumora_graph::encode {

namespace {

using lumora_base::load_le;

// The leading bytes of the scalars decode_value_into reads itself: the
// encoder writes the tag as one byte.
constexpr auto kIntTag = static_cast<std::uint8_t>(PropertyValue::Tag::Int);
constexpr auto kFloatTag = static_cast<std::uint8_t>(PropertyValue::Tag::Float);
constexpr auto kStringTag = static_cast<std::uint8_t>(PropertyValue::Tag::String);

// Shifts pick the bytes, so the order does not depend on the host: a 16-bit 0x0102 is appended as
// 02 01.
template <class T>
void put_le(ByteVec& out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::byte>(value >> (8 * i)));
}

// Room for `more` bytes past the end, grown as push_back grows it: records
// are appended to one long buffer, where an exact reserve would copy it all.
void reserve_more(ByteVec& out, std::size_t more) {
  // With capacity 100, size 90 and 20 more bytes wanted, only 10 are free, so max(110, 200) = 200
  // is reserved. If enough room is left, nothing happens.
  if (out.capacity() - out.size() < more) out.reserve(std::max(out.size() + more, 2 * out.capacity()));
}

// Ascending ids are what the binary search in patch_prop and the check in patchable_part depend
// on. The sort is not stable, so pairs with equal ids may end up in either order.
void sort_by_id(std::span<PropPair> props) {
  std::sort(props.begin(), props.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

// Appends one stored value.
[[gnu::always_inline]] inline GraphResult<void> put_value(ByteVec& out, const PropertyValue& value) {
  // Integers and texts, most values, are written here by serialize's own
  // writers, without its call and visit.
  if (const auto* v = value.get_if<std::int64_t>()) {
    value_bytes::put_tag(out, PropertyValue::Tag::Int);
    value_bytes::put_int(out, *v);
  } else if (const auto* text = value.get_if<std::string>()) {
    value_bytes::put_tag(out, PropertyValue::Tag::String);
    // The tag is already in the buffer when the text is refused, so a failed call can leave bytes
    // behind in `out`.
    if (auto done = value_bytes::put_text(out, *text); !done) return std::unexpected(GraphError(done.error()));
  } else if (auto done = value.serialize(out); !done) {
    return std::unexpected(GraphError(done.error()));
  }
  return {};
}

// Appends the property part for `props`, sorted by id.
GraphResult<void> put_sorted_props(ByteVec& out, std::span<const PropPair> props) {
  // The count is stored in two bytes, so the limit has to be checked before the cast below could
  // cut it.
  if (props.size() > MAX_PROPS) return std::unexpected(GraphError::corrupt("more than 65535 properties on one record"));
  put_le<std::uint16_t>(out, static_cast<std::uint16_t>(props.size()));
  const std::size_t directory_at = out.size();
  // The values follow the directory in `out` itself; offsets count from the first.
  const std::size_t region_at = directory_at + 8 * props.size();
  reserve_more(out, 24 * props.size());  // the directory; most values are short: few regrowths
  // The directory's place is taken first and filled by index as the values are appended. Appending
  // may move the buffer, so no pointer into it may be kept across put_value.
  out.resize(region_at);
  for (std::size_t i = 0; i < props.size(); ++i) {
    // Values of 2 and 5 bytes under ids 3 and 7 give the entries (3, 0) and (7, 2) and a 7-byte
    // region; the whole part is 2 + 16 + 7 = 25 bytes.
    const std::uint64_t offset = out.size() - region_at;
    // Only starts are stored, so only a start must fit 32 bits. The last value may run past that
    // point, because its end is taken from the region's size.
    if (offset > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(GraphError::corrupt("record property data exceeds 4 GiB"));
    }
    lumora_base::store_le<std::uint32_t>(out, directory_at + 8 * i, props[i].first);
    lumora_base::store_le<std::uint32_t>(out, directory_at + 8 * i + 4, static_cast<std::uint32_t>(offset));
    if (auto done = put_value(out, *props[i].second); !done) return done;
  }
  return {};
}

// Appends the property part for `props` (sorted here by id).
GraphResult<void> put_props(ByteVec& out, std::vector<PropPair> props) {
  sort_by_id(props);
  return put_sorted_props(out, props);
}

// Interns every name of `props` (ascending name order) and pairs its id with
// the value, in `pairs` (props.size() long).
GraphResult<void> intern_into(const PropertyMap& props, WriteCtx& ctx, std::span<PropPair> pairs) {
  // The list holds the names and ids of the record interned before, in name order. Records with
  // the same set of names, encoded one after the other, therefore skip the intern calls
  // altogether.
  auto& last = ctx.last_prop_ids();
  if (last.size() == props.size()) {
    // One walk: each name is checked against the last list as its pair is filled.
    auto known = last.begin();
    auto pair = pairs.begin();
    auto prop = props.begin();
    // Equal sizes mean that `known` cannot run past its end before `prop` does, so testing `prop`
    // alone is enough.
    for (; prop != props.end() && known->first == prop->first; ++prop, ++known) *pair++ = {known->second, &prop->second};
    if (prop == props.end()) return {};
  }
  // After a mismatch the walk starts over from the first pair, overwriting those filled above.
  // Names that did match are interned again, because the list is rebuilt whole.
  auto pair = pairs.begin();
  last.clear();
  for (const auto& [name, value] : props) {
    auto prop_id = props::intern_prop(ctx, name);
    if (!prop_id) {
      // A partly built list must not stay: a later record with as many names as it holds would be
      // compared against it.
      last.clear();
      return std::unexpected(std::move(prop_id.error()));
    }
    *pair++ = {*prop_id, &value};
    last.emplace_back(name, *prop_id);
  }
  return {};
}

// The pairs point at the values inside `props`, so the map must stay alive and unchanged until the
// pairs have been encoded.
GraphResult<std::vector<PropPair>> intern_all(const PropertyMap& props, WriteCtx& ctx) {
  std::vector<PropPair> pairs(props.size());
  if (auto done = intern_into(props, ctx, pairs); !done) return std::unexpected(std::move(done.error()));
  return pairs;
}

// Appends the node record for `props`, sorted by id.
GraphResult<void> sorted_node_bytes_into(std::span<const std::uint32_t> labels, std::span<const PropPair> props,
                                         ByteVec& out) {
  // The label count is a single byte at the front of the record, hence the limit ahead of the
  // cast.
  if (labels.size() > MAX_LABELS) return std::unexpected(GraphError::corrupt("more than 255 labels on one node"));
  // One count byte, 4 bytes per label, the 2-byte property count and an estimate of 24 per
  // property: 2 labels and 3 properties reserve 1 + 8 + 2 + 72 = 83 bytes.
  reserve_more(out, 1 + 4 * labels.size() + 2 + 24 * props.size());
  out.push_back(static_cast<std::byte>(labels.size()));
  // Labels are stored in the order given, neither sorted nor stripped of duplicates.
  for (std::uint32_t label : labels) put_le(out, label);
  return put_sorted_props(out, props);
}

GraphResult<ByteVec> sorted_node_bytes(std::span<const std::uint32_t> labels, std::span<const PropPair> props) {
  ByteVec out;
  if (auto done = sorted_node_bytes_into(labels, props, out); !done) return std::unexpected(std::move(done.error()));
  return out;
}

// Neither this nor offset_at compares `i` with the count; callers keep it below part.count, for
// which view_part has checked the directory's length.
std::uint32_t id_at(const PropPart& part, std::size_t i) { return load_le<std::uint32_t>(part.directory, 8 * i); }
std::uint32_t offset_at(const PropPart& part, std::size_t i) {
  return load_le<std::uint32_t>(part.directory, 8 * i + 4);
}
// The value bytes of entry i, or none when they lie outside the region.
std::optional<ByteSpan> value_at(const PropPart& part, std::size_t i) {
  const std::uint64_t start = offset_at(part, i);
  // A value has no stored length: it ends where the next one starts, or at the region's end for
  // the last. Offsets 0 and 2 in a 7-byte region give bytes 0 to 1 and 2 to 6.
  const std::uint64_t end = i + 1 < part.count ? offset_at(part, i + 1) : part.region.size();
  // The first test refuses offsets that go backwards. Together the two also bound `start`, so the
  // subspan stays inside the region.
  if (end < start || end > part.region.size()) return std::nullopt;
  return part.region.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// The result only views `part`, whose bytes must outlive it. Offsets are not checked here but when
// a value is fetched.
GraphResult<PropPart> view_part(ByteSpan part) {
  if (part.size() < 2) return std::unexpected(GraphError::record_decode("missing prop count"));
  const auto count = load_le<std::uint16_t>(part, 0);
  const std::size_t directory_len = 8 * std::size_t{count};
  // The size is known to be at least 2 by now, so the subtraction cannot wrap. A count of 2 needs
  // 16 directory bytes, hence a part of at least 18.
  if (part.size() - 2 < directory_len) return std::unexpected(GraphError::record_decode("directory out of bounds"));
  return PropPart{count, part.subspan(2, directory_len), part.subspan(2 + directory_len)};
}

}  // namespace

// The pairs may come in any order, but their ids must be interned already and their value pointers
// valid.
GraphResult<ByteVec> node_bytes(std::span<const std::uint32_t> labels,
                                std::vector<std::pair<std::uint32_t, const PropertyValue*>> props) {
  sort_by_id(props);
  return sorted_node_bytes(labels, props);
}

namespace {

GraphResult<void> edge_bytes_into(const EdgeHeader& header,
                                  std::vector<std::pair<std::uint32_t, const PropertyValue*>> props, ByteVec& out) {
  // The fixed header is stored in place: one edge is encoded per relationship created.
  const std::size_t at = out.size();
  reserve_more(out, EDGE_HEADER_LEN + 2);
  // Fields are stored relative to `at`, because `out` may already hold earlier records.
  out.resize(at + EDGE_HEADER_LEN);
  // The positions 0, 4 and 12 are the ones edge_header reads back; changing one side alone would
  // make stored edges unreadable.
  lumora_base::store_le<std::uint32_t>(out, at, header.type_id);
  lumora_base::store_le<std::uint64_t>(out, at + 4, header.src);
  lumora_base::store_le<std::uint64_t>(out, at + 12, header.dst);
  if (props.empty()) {
    // Most relationships have no properties: the part is its zero count alone.
    out.resize(at + EDGE_HEADER_LEN + 2);
    return {};
  }
  return put_props(out, std::move(props));
}

}  // namespace

GraphResult<ByteVec> edge_bytes(const EdgeHeader& header,
                                std::vector<std::pair<std::uint32_t, const PropertyValue*>> props) {
  ByteVec out;
  if (auto done = edge_bytes_into(header, std::move(props), out); !done) return std::unexpected(std::move(done.error()));
  return out;
}

GraphResult<ByteVec> encode_node(const NodeRecord& record, WriteCtx& ctx) {
  return encode_node(record.labels, record.props, ctx);
}

GraphResult<ByteVec> encode_node(std::span<const std::uint32_t> labels, const PropertyMap& props, WriteCtx& ctx) {
  // The encoder below checks this limit too, but only after interning; testing here refuses the
  // record before any name is interned.
  if (labels.size() > MAX_LABELS) return std::unexpected(GraphError::corrupt("more than 255 labels on one node"));
  auto pairs = intern_all(props, ctx);
  if (!pairs) return std::unexpected(std::move(pairs.error()));
  return node_bytes(labels, std::move(*pairs));
}

// Appends to `out` and uses the caller's `pairs` as working space, so a caller encoding many nodes
// can reuse both. `pairs` must have exactly one slot per property and is left sorted by id.
GraphResult<void> encode_node_into(std::span<const std::uint32_t> labels, const PropertyMap& props, WriteCtx& ctx,
                                   std::span<PropPair> pairs, ByteVec& out) {
  if (labels.size() > MAX_LABELS) return std::unexpected(GraphError::corrupt("more than 255 labels on one node"));
  if (auto done = intern_into(props, ctx, pairs); !done) return std::unexpected(std::move(done.error()));
  // intern_into fills the pairs by name, which need not be id order. Sorting them leaves the
  // context's own list in name order, as the next comparison needs.
  sort_by_id(pairs);
  return sorted_node_bytes_into(labels, pairs, out);
}

GraphResult<ByteVec> encode_edge(const EdgeRecord& record, WriteCtx& ctx) {
  ByteVec out;
  if (auto done = encode_edge_into(record, ctx, out); !done) return std::unexpected(std::move(done.error()));
  return out;
}

GraphResult<void> encode_edge_into(const EdgeRecord& record, WriteCtx& ctx, ByteVec& out) {
  // Most relationships have no properties: no names to intern.
  if (record.props.empty()) return edge_bytes_into(EdgeHeader{record.type_id, record.src, record.dst}, {}, out);
  auto pairs = intern_all(record.props, ctx);
  if (!pairs) return std::unexpected(std::move(pairs.error()));
  return edge_bytes_into(EdgeHeader{record.type_id, record.src, record.dst}, std::move(*pairs), out);
}

// The first bad offset, undecodable value or unresolved id ends the decode with its error, and no
// partial map is returned.
GraphResult<PropertyMap> decode_props(ByteSpan part, const PropResolver& resolver) {
  auto view = view_part(part);
  if (!view) return std::unexpected(std::move(view.error()));
  PropertyMap props;
  for (std::size_t i = 0; i < view->count; ++i) {
    const auto bytes = value_at(*view, i);
    if (!bytes) return std::unexpected(GraphError::record_decode("value offset out of bounds"));
    auto value = decode_value(*bytes);
    if (!value) return std::unexpected(std::move(value.error()));
    auto name = resolver(id_at(*view, i));
    if (!name) return std::unexpected(std::move(name.error()));
    // Should two ids resolve to the same name, the entry later in the directory wins.
    props.insert_or_assign(std::move(*name), std::move(*value));
  }
  return props;
}

GraphResult<NodeRecord> decode_node(ByteSpan bytes, const PropResolver& resolver) {
  if (bytes.empty()) return std::unexpected(GraphError::record_decode("empty node record"));
  const std::size_t count = std::to_integer<std::size_t>(bytes[0]);
  NodeRecord record;
  record.labels.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Label i takes the bytes from 1 + 4i to 4 + 4i, so the record must be at least 5 + 4i long:
    // the third label (i = 2) needs 13 bytes.
    if (bytes.size() < 5 + 4 * i) return std::unexpected(GraphError::record_decode("label ids out of bounds"));
    record.labels.push_back(load_le<std::uint32_t>(bytes, 1 + 4 * i));
  }
  // The loop has shown that the record holds at least 1 + 4 * count bytes, so this subspan is in
  // range. It may be empty, which view_part reports as a missing count.
  auto props = decode_props(bytes.subspan(1 + 4 * count), resolver);
  if (!props) return std::unexpected(std::move(props.error()));
  record.props = std::move(*props);
  return record;
}

// Reads the fixed fields alone; the property part may be damaged without this failing.
GraphResult<EdgeHeader> edge_header(ByteSpan bytes) {
  if (bytes.size() < EDGE_HEADER_LEN) return std::unexpected(GraphError::record_decode("edge header"));
  return EdgeHeader{load_le<std::uint32_t>(bytes, 0), load_le<std::uint64_t>(bytes, 4),
                    load_le<std::uint64_t>(bytes, 12)};
}

GraphResult<EdgeRecord> decode_edge(ByteSpan bytes, WriteCtx& ctx) {
  auto header = edge_header(bytes);
  if (!header) return std::unexpected(std::move(header.error()));
  auto props = decode_props(bytes.subspan(EDGE_HEADER_LEN),
                            [&ctx](std::uint32_t prop_id) { return index::resolve_prop_ctx(ctx, prop_id); });
  if (!props) return std::unexpected(std::move(props.error()));
  return EdgeRecord{header->type_id, header->src, header->dst, std::move(*props)};
}

GraphResult<PropertyValue> decode_value(ByteSpan bytes) {
  ByteReader reader{bytes};
  auto value = PropertyValue::deserialize(reader);
  if (!value) return std::unexpected(GraphError(value.error()));
  return std::move(*value);
}

// Gives nothing for another tag or a broken varint. Zigzag puts the sign in the lowest bit, so a
// raw 3 becomes -2 and a raw 4 becomes 2.
std::optional<std::int64_t> detail::raw_int_varint(ByteSpan bytes) {
  if (bytes.empty() || std::to_integer<std::uint8_t>(bytes[0]) != kIntTag) return std::nullopt;
  ByteReader reader{bytes};
  reader.offset = 1;
  auto raw = varint::read_u64(reader);
  if (!raw) return std::nullopt;
  return varint::unzigzag64(*raw);
}

// On success `out` views the text inside `bytes` without a copy, so it is valid only as long as
// they are. On failure `out` is left as it was.
bool raw_text(ByteSpan bytes, std::string_view& out) {
  if (bytes.empty() || std::to_integer<std::uint8_t>(bytes[0]) != kStringTag) return false;
  ByteReader reader{bytes};
  reader.offset = 1;
  auto length = varint::read_u64(reader);
  // The length is compared as 64 bits against what is left before it is narrowed, so an oversized
  // length is refused and never reaches the subspan.
  if (!length || reader.remaining() < *length) return false;
  const ByteSpan text = bytes.subspan(reader.offset, static_cast<std::size_t>(*length));
  if (!lumora_base::is_valid_utf8(text)) return false;
  out = lumora_base::as_string_view(text);
  return true;
}

// A false result may come after `whole` or `part` was already written, so callers must not use
// either then.
bool detail::raw_temporal_parts(ByteSpan bytes, std::int64_t& whole, std::int32_t& part) {
  using Tag = PropertyValue::Tag;
  if (bytes.empty()) return false;
  const auto tag = static_cast<Tag>(std::to_integer<std::uint8_t>(bytes[0]));
  if (tag != Tag::Date && tag != Tag::LocalTime && tag != Tag::Time && tag != Tag::LocalDateTime &&
      tag != Tag::DateTime) {
    return false;
  }
  // Read as PropertyValue::deserialize reads them, so that the same bytes are refused.
  ByteReader reader{bytes};
  reader.offset = 1;
  const auto first = varint::read_u64(reader);
  if (!first) return false;
  whole = varint::unzigzag64(*first);
  part = 0;
  // Date and LocalTime carry one varint, so `part` stays 0. Time and LocalDateTime add a second,
  // and DateTime a zone word and an offset after that.
  if (tag == Tag::Date || tag == Tag::LocalTime) return true;
  const auto second = varint::read_u32(reader);
  if (!second) return false;
  part = varint::unzigzag32(*second);
  if (tag != Tag::DateTime) return true;
  const auto zone = varint::read_u32(reader);
  if (!zone || *zone != 0) return false;
  return varint::read_u32(reader).has_value();  // the offset, which orders nothing
}

GraphResult<void> decode_value_into(ByteSpan bytes, PropertyValue& out) {
  // Integers, floats and strings directly; anything else, and anything
  // malformed, through the general decoder, which also names the fault.
  // A value of the kind `out` holds already (a cell reused row after row)
  // is set in place.
  switch (bytes.empty() ? 0 : std::to_integer<std::uint8_t>(bytes[0])) {
    case kIntTag:
      if (std::int64_t value = 0; raw_int(bytes, value)) {
        if (auto* held = std::get_if<std::int64_t>(&out.variant())) {
          *held = value;
        } else {
          out = PropertyValue(value);
        }
        return {};
      }
      break;
    case kFloatTag:
      if (double value = 0; raw_float(bytes, value)) {
        if (auto* held = std::get_if<double>(&out.variant())) {
          *held = value;
        } else {
          out = PropertyValue(value);
        }
        return {};
      }
      break;
    case kStringTag:
      if (std::string_view text; raw_text(bytes, text)) {
        if (auto* held = std::get_if<std::string>(&out.variant())) {
          // Assigning into the held string lets it reuse its capacity, which saves an allocation
          // when the new text fits.
          held->assign(text);
        } else {
          out = PropertyValue(text);
        }
        return {};
      }
      break;
    default: break;
  }
  // `out` is assigned only after the decode succeeded, so an error leaves its former value in
  // place.
  auto value = decode_value(bytes);
  if (!value) return std::unexpected(std::move(value.error()));
  out = std::move(*value);
  return {};
}

GraphResult<bool> prop_raw_in_checked(const PropPart& part, std::uint32_t prop_id, ByteSpan& raw) {
  return detail::search_part(
      part, prop_id, [&part](std::size_t at) { return load_le<std::uint32_t>(part.directory, at); }, raw);
}

GraphError value_offset_error() { return GraphError::record_decode("value offset out of bounds"); }

GraphResult<std::optional<ByteSpan>> prop_raw_in(ByteSpan part, std::uint32_t prop_id) {
  auto view = view_part(part);
  if (!view) return std::unexpected(std::move(view.error()));
  return prop_raw_in(*view, prop_id);
}

// The label count gives the part's position: with 2 labels it starts at byte 9. A record that ends
// exactly there passes the check below and is refused by view_part.
GraphResult<PropPart> node_prop_part(ByteSpan record) {
  if (record.empty()) return std::unexpected(GraphError::record_decode("empty node record"));
  const std::size_t count = std::to_integer<std::size_t>(record[0]);
  // Longer than 4L means at least 1 + 4L bytes: the property part starts inside the record.
  if (record.size() <= 4 * count) return std::unexpected(GraphError::record_decode("node tail"));
  return view_part(record.subspan(1 + 4 * count));
}

GraphResult<std::optional<ByteSpan>> node_prop_raw(ByteSpan record, std::uint32_t prop_id) {
  auto part = node_prop_part(record);
  if (!part) return std::unexpected(std::move(part.error()));
  return prop_raw_in(*part, prop_id);
}

namespace {

// Whether the property part at `at` is laid out as put_sorted_props writes
// it: directory within the record, ids strictly ascending, the first value
// at the region start, every value at least one byte long, no bytes past a
// part without properties. The patch relies on all of it; a record that
// fails takes the full path, which names the fault.
bool patchable_part(ByteSpan record, std::size_t at) {
  // The order matters: only once `at` is known to lie within the record can the subtraction not
  // wrap.
  if (record.size() < at || record.size() - at < 2) return false;
  const std::size_t count = load_le<std::uint16_t>(record, at);
  const std::size_t region_at = at + 2 + 8 * count;
  if (record.size() < region_at) return false;
  const std::size_t region_len = record.size() - region_at;
  if (count == 0) return region_len == 0;
  const std::byte* directory = record.data() + at + 2;
  std::uint32_t last_id = 0;
  std::uint32_t last_offset = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t id = detail::directory_word(directory, 8 * i);
    const std::uint32_t offset = detail::directory_word(directory, 8 * i + 4);
    // Strictly ascending offsets also prove that each value but the last has at least one byte: 0,
    // 2, 2 is refused for its empty second value. The first id is free to be anything, 0 included.
    if (i == 0 ? offset != 0 : (id <= last_id || offset <= last_offset)) return false;
    last_id = id;
    last_offset = offset;
  }
  // This covers the last value's length and, as the offsets ascend, places all the others inside
  // the region too.
  return last_offset < region_len;
}

}  // namespace

std::optional<std::size_t> node_patch_part(ByteSpan record) {
  if (record.empty()) return std::nullopt;
  const std::size_t at = 1 + 4 * std::to_integer<std::size_t>(record[0]);
  if (!patchable_part(record, at)) return std::nullopt;
  return at;
}

std::optional<std::size_t> edge_patch_part(ByteSpan record) {
  if (!patchable_part(record, EDGE_HEADER_LEN)) return std::nullopt;
  return EDGE_HEADER_LEN;
}

// Writes a copy of `record` to `out` with `prop_id` set to `value`, or removed when `value` is
// null. `part_at` must come from the patch-part check for this same record, as nothing is verified
// again here. `before` views the old value inside `record`, so `record` must not lie in `out`,
// which is cleared. False means that a limit was hit: `out` is then not a usable record, and the
// caller has to encode in full.
GraphResult<bool> patch_prop(ByteSpan record, std::size_t part_at, std::uint32_t prop_id, const PropertyValue* value,
                             ByteVec& out, std::optional<ByteSpan>& before) {
  const std::size_t count = load_le<std::uint16_t>(record, part_at);
  const std::byte* directory = record.data() + part_at + 2;
  const auto word = [directory](std::size_t at) { return detail::directory_word(directory, at); };
  const ByteSpan region = record.subspan(part_at + 2 + 8 * count);
  // The first entry whose id is not below prop_id: the key's, or where it goes.
  std::size_t lo = 0;
  std::size_t hi = count;
  // For ids 3, 7, 9 and key 7, mid = 1 sets hi to 1, then mid = 0 sets lo to 1, the key's entry.
  // Key 8 would end at 2, where it has to be inserted.
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (word(8 * mid) < prop_id) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  const bool found = lo < count && word(8 * lo) == prop_id;
  const std::size_t start = lo < count ? word(8 * lo + 4) : region.size();
  // An absent key has an empty old range, so nothing is dropped from the region. 8 * lo + 12 is
  // the offset field of the entry after the key's.
  const std::size_t end = !found ? start : lo + 1 < count ? word(8 * lo + 12) : region.size();
  before.reset();
  if (found) before = region.subspan(start, end - start);
  // Replacing keeps the count, inserting adds one and removing takes one away. Removing an absent
  // key changes nothing, and the output is a plain copy.
  const std::size_t new_count = count - (found ? 1 : 0) + (value != nullptr ? 1 : 0);
  if (new_count > MAX_PROPS) return false;  // the full path names the limit

  out.clear();
  // Room for one more directory entry and about 16 bytes of value; a longer value merely makes the
  // buffer grow.
  out.reserve(record.size() + 8 + 16);
  out.insert(out.end(), record.begin(), record.begin() + static_cast<std::ptrdiff_t>(part_at));
  put_le<std::uint16_t>(out, static_cast<std::uint16_t>(new_count));
  const std::size_t directory_at = out.size();
  // The directory is filled last, because the later offsets depend on the new value's length,
  // known only once it is written.
  out.resize(directory_at + 8 * new_count);
  out.insert(out.end(), region.begin(), region.begin() + static_cast<std::ptrdiff_t>(start));
  const std::size_t value_at = out.size();
  if (value != nullptr) {
    if (auto done = put_value(out, *value); !done) return std::unexpected(std::move(done.error()));
  }
  const std::size_t value_len = out.size() - value_at;
  out.insert(out.end(), region.begin() + static_cast<std::ptrdiff_t>(end), region.end());

  // The entries before the key keep their offsets; those after it move by
  // the change in the value's length.
  constexpr std::uint64_t kMaxOffset = std::numeric_limits<std::uint32_t>::max();
  if (lo > 0) std::memcpy(out.data() + directory_at, directory, 8 * lo);
  std::size_t next = directory_at + 8 * lo;
  if (value != nullptr) {
    // Only a key inserted after the last entry can get here with so large a start, since it then
    // takes the region's size instead of a stored 32-bit offset.
    if (start > kMaxOffset) return false;  // the full path names the limit
    lumora_base::store_le<std::uint32_t>(out, next, prop_id);
    lumora_base::store_le<std::uint32_t>(out, next + 4, static_cast<std::uint32_t>(start));
    next += 8;
  }
  const std::uint64_t shift_up = value_len;
  const std::uint64_t shift_down = end - start;
  // A found key's old entry is skipped, as it was rewritten or dropped above; otherwise the entry
  // at `lo` is the first to move.
  for (std::size_t i = found ? lo + 1 : lo; i < count; ++i, next += 8) {
    // With offsets 0, 2, 7 and the 5-byte middle value replaced by 3 bytes, the third becomes 7 +
    // 3 - 5 = 5; removing the middle value gives 2. Entries after the key start at or past `end`,
    // so the unsigned result cannot drop below zero.
    const std::uint64_t offset = std::uint64_t{word(8 * i + 4)} + shift_up - shift_down;
    if (offset > kMaxOffset) return false;
    lumora_base::store_le<std::uint32_t>(out, next, word(8 * i));
    lumora_base::store_le<std::uint32_t>(out, next + 4, static_cast<std::uint32_t>(offset));
  }
  return true;
}

}  // namespace lumora_graph::encode
