#pragma once

// Node and relationship records: the values of `nodes` and `edges` (file format).
//
// Node record (little-endian):
//   0        1     L, number of label ids (0..255)
//   1        4L    label ids, u32 each, in the node's order (repeats kept as stored)
//   1+4L     ...   property part
// Relationship record:
//   0        4     type id (u32)
//   4        8     source node id (u64)
//   12       8     target node id (u64)
//   20       ...   property part
// Property part:
//   0        2     P, number of properties (0..65535)
//   2        8P    directory: (property id u32, value offset u32), ascending property id
//   2+8P     ...   value region: stored-value encodings back to back in directory order;
//                  an offset counts from the region start, a value ends at the next offset
//                  (the last one at the end of the record)

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "lumora_graph/graph_error.h"
#include "lumora_graph/ids.h"
#include "lumora_graph/property_value.h"

namespace lumora_graph {

class WriteCtx;

struct NodeRecord {
  std::vector<std::uint32_t> labels;  // stored order
  PropertyMap props;                  // ascending name order
};

struct EdgeRecord {
  std::uint32_t type_id = 0;
  NodeId src = 0;
  NodeId dst = 0;
  PropertyMap props;
};

// The fixed header of a relationship record.
struct EdgeHeader {
  std::uint32_t type_id = 0;
  NodeId src = 0;
  NodeId dst = 0;
};

// Property id -> name, for decoders.
using PropResolver = std::function<GraphResult<std::string>(std::uint32_t)>;

namespace encode {

inline constexpr std::size_t EDGE_HEADER_LEN = 20;
inline constexpr std::size_t MAX_LABELS = 255;
inline constexpr std::size_t MAX_PROPS = 65535;

// Record bytes; property names are interned through `ctx` (in ascending
// name order). CorruptData "more than 255 labels on one node" (checked
// first), "more than 65535 properties on one record", "record property data
// exceeds 4 GiB"; Encode for a value the codec refuses.
GraphResult<ByteVec> encode_node(const NodeRecord& record, WriteCtx& ctx);
GraphResult<ByteVec> encode_node(std::span<const std::uint32_t> labels, const PropertyMap& props, WriteCtx& ctx);
GraphResult<ByteVec> encode_edge(const EdgeRecord& record, WriteCtx& ctx);
// As encode_edge, appended to `out`.
GraphResult<void> encode_edge_into(const EdgeRecord& record, WriteCtx& ctx, ByteVec& out);

// A property's id beside its value (only read while the call runs).
using PropPair = std::pair<std::uint32_t, const PropertyValue*>;

// As encode_node, appended to `out`; also leaves in `pairs` (props.size()
// long) the properties by ascending id, so that a new node's index entries
// find their values without a search by name.
GraphResult<void> encode_node_into(std::span<const std::uint32_t> labels, const PropertyMap& props, WriteCtx& ctx,
                                   std::span<PropPair> pairs, ByteVec& out);

// The same layouts from property ids already known (pairs in any order,
// ids distinct). The pointers are only read during the call.
GraphResult<ByteVec> node_bytes(std::span<const std::uint32_t> labels,
                                std::vector<std::pair<std::uint32_t, const PropertyValue*>> props);
GraphResult<ByteVec> edge_bytes(const EdgeHeader& header,
                                std::vector<std::pair<std::uint32_t, const PropertyValue*>> props);

// Decoders. Damage is CorruptData "record decode: {}" with one of "empty
// node record", "label ids out of bounds", "node tail", "edge header",
// "missing prop count", "directory out of bounds", "value offset out of
// bounds"; a bad value is Encode; resolver failures pass unchanged.
GraphResult<NodeRecord> decode_node(ByteSpan bytes, const PropResolver& resolver);
// Names resolved through the write context.
GraphResult<EdgeRecord> decode_edge(ByteSpan bytes, WriteCtx& ctx);
// A property part (from P onwards) to a name-ordered map; a repeated name keeps the later value.
GraphResult<PropertyMap> decode_props(ByteSpan part, const PropResolver& resolver);
// One value from the start of `bytes` (trailing bytes ignored); Encode on failure.
GraphResult<PropertyValue> decode_value(ByteSpan bytes);
// As decode_value, into `out` (unchanged on failure); a string reuses the
// buffer of a string `out` holds, so a reader of the same key on every row
// allocates only for longer strings.
GraphResult<void> decode_value_into(ByteSpan bytes, PropertyValue& out);
namespace detail {
std::optional<std::int64_t> raw_int_varint(ByteSpan bytes);
// A value of kind `tag` whose zigzag varint ends within nine bytes, into
// `out`; false otherwise (longer or refused bytes are left to the caller).
[[gnu::always_inline]] inline bool short_zigzag(ByteSpan bytes, PropertyValue::Tag tag, std::int64_t& out) {
  if (bytes.size() < 2 || std::to_integer<std::uint8_t>(bytes[0]) != static_cast<std::uint8_t>(tag)) return false;
  const std::size_t n = std::min<std::size_t>(bytes.size() - 1, 9);
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t byte = std::to_integer<std::uint8_t>(bytes[i + 1]);
    v |= (byte & 0x7F) << (7 * i);
    if (byte < 0x80) {
      out = static_cast<std::int64_t>((v >> 1) ^ (~(v & 1) + 1));
      return true;
    }
  }
  return false;
}
}  // namespace detail
// The integer that decode_value_into would give, into `out`; false for any
// other value or for bytes it would refuse. Inline for varints of up to nine
// bytes (the tenth, with its own limit, is read out of line): scans read one
// per row. An out parameter, not an optional: a returned optional went
// through the stack as two stores and one wide load, which stalled on every row.
[[gnu::always_inline]] inline bool raw_int(ByteSpan bytes, std::int64_t& out) {
  if (detail::short_zigzag(bytes, PropertyValue::Tag::Int, out)) return true;
  const auto value = detail::raw_int_varint(bytes);
  if (value) out = *value;
  return value.has_value();
}
// The float that decode_value_into would give, into `out`; false for any
// other value or for bytes it would refuse.
[[gnu::always_inline]] inline bool raw_float(ByteSpan bytes, double& out) {
  constexpr auto kFloat = static_cast<std::uint8_t>(PropertyValue::Tag::Float);
  if (bytes.size() < 9 || std::to_integer<std::uint8_t>(bytes[0]) != kFloat) return false;
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 8; ++i) bits |= std::uint64_t{std::to_integer<std::uint8_t>(bytes[i + 1])} << (8 * i);
  out = std::bit_cast<double>(bits);
  return true;
}
// The same for a boolean.
[[gnu::always_inline]] inline bool raw_bool(ByteSpan bytes, bool& out) {
  constexpr auto kBool = static_cast<std::uint8_t>(PropertyValue::Tag::Bool);
  if (bytes.size() < 2 || std::to_integer<std::uint8_t>(bytes[0]) != kBool) return false;
  const auto byte = std::to_integer<std::uint8_t>(bytes[1]);
  if (byte > 1) return false;
  out = byte == 1;
  return true;
}
// The same for a text: a view into `bytes`, checked to be UTF-8.
bool raw_text(ByteSpan bytes, std::string_view& out);
namespace detail {
bool raw_temporal_parts(ByteSpan bytes, std::int64_t& whole, std::int32_t& part);
}  // namespace detail
// The parts that order a date, local time, time, local date-time or
// date-time that decode_value_into would give: `whole` its days, nanos,
// nanos of day or epoch seconds, `part` its offset seconds or nanos (0 for a
// date or a local time). False for any other value, for bytes it would
// refuse, and for a date-time in a named zone (its name is left unread).
// A date's days, the most common temporal key, are read inline as raw_int
// reads an integer.
[[gnu::always_inline]] inline bool raw_temporal(ByteSpan bytes, std::int64_t& whole, std::int32_t& part) {
  if (detail::short_zigzag(bytes, PropertyValue::Tag::Date, whole)) {
    part = 0;
    return true;
  }
  return detail::raw_temporal_parts(bytes, whole, part);
}
// The header of a relationship record; "edge header" when shorter than 20 bytes.
GraphResult<EdgeHeader> edge_header(ByteSpan bytes);

// A property part whose directory is known to lie within it: `count`
// entries of (id, offset) in `directory`, their values in `region`. Views
// into the record it came from.
struct PropPart {
  std::uint16_t count = 0;
  ByteSpan directory;
  ByteSpan region;
};
// The property part of a node record, after its labels; the errors of
// node_prop_raw that do not depend on the property asked for.
GraphResult<PropPart> node_prop_part(ByteSpan record);

// The raw value bytes of property `prop_id` (a view into the record), none
// when absent. Bisects the directory; reads only the found entry and its
// successor, decodes nothing.
GraphResult<std::optional<ByteSpan>> node_prop_raw(ByteSpan record, std::uint32_t prop_id);
GraphResult<std::optional<ByteSpan>> prop_raw_in(ByteSpan part, std::uint32_t prop_id);
// prop_raw_into over a part made other than by view_part, whose directory
// loads need range checks.
[[gnu::cold]] GraphResult<bool> prop_raw_in_checked(const PropPart& part, std::uint32_t prop_id, ByteSpan& raw);
// "value offset out of bounds".
[[gnu::cold]] GraphError value_offset_error();

// Changing one property by patching the stored bytes, without decoding the
// others. node_patch_part / edge_patch_part: where the property part of a
// record starts when the record is laid out exactly as the encoder writes
// it (ids strictly ascending, values back to back from the region start,
// none empty); none otherwise, and the caller takes the full decode path.
std::optional<std::size_t> node_patch_part(ByteSpan record);
std::optional<std::size_t> edge_patch_part(ByteSpan record);
// Writes to `out` the record with property `prop_id` set to `*value`, or
// removed when `value` is null: the bytes the full encoder writes for the
// changed properties, provided the other values are stored as it writes
// them. `before` is the key's old value bytes (a view into `record`), none
// when it had none. False, `out` unspecified, where the result would pass
// a limit of the encoder (the full path names it); Encode for a value the
// codec refuses. REQUIRES: `part_at` from the *_patch_part of `record`;
// `out` is not `record`'s storage.
GraphResult<bool> patch_prop(ByteSpan record, std::size_t part_at, std::uint32_t prop_id, const PropertyValue* value,
                             ByteVec& out, std::optional<ByteSpan>& before);

// The forms below put a found value's bytes straight into the caller's
// `raw` and say whether there was one: a span handed back inside a result
// was stored as two words and reloaded as one, which stalled every row of
// a scan.
namespace detail {
// The value bytes of directory entry `i`; `word(at)` loads the
// little-endian word at byte `at`.
template <class Word>
[[gnu::always_inline]] inline GraphResult<bool> entry_value(const PropPart& part, std::size_t i, Word word,
                                                            ByteSpan& raw) {
  const std::uint64_t start = word(8 * i + 4);
  const std::uint64_t end = i + 1 < part.count ? word(8 * i + 12) : part.region.size();
  if (end < start || end > part.region.size()) [[unlikely]] return std::unexpected(value_offset_error());
  raw = ByteSpan(part.region.data() + start, static_cast<std::size_t>(end - start));
  return true;
}

// The binary search of a part's directory (ids ascending, each with its
// value's offset); the entry found goes in `*found_at` when given.
template <class Word>
[[gnu::always_inline]] inline GraphResult<bool> search_part(const PropPart& part, std::uint32_t prop_id, Word word,
                                                            ByteSpan& raw, std::uint16_t* found_at = nullptr) {
  std::size_t lo = 0;
  std::size_t hi = part.count;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const std::uint32_t found = word(8 * mid);
    if (found > prop_id) {
      hi = mid;
    } else if (found < prop_id) {
      lo = mid + 1;
    } else {
      if (found_at != nullptr) *found_at = static_cast<std::uint16_t>(mid);
      return entry_value(part, mid, word, raw);
    }
  }
  return false;
}

// A load from a directory view_part made, 8 bytes per entry.
[[gnu::always_inline]] inline std::uint32_t directory_word(const std::byte* directory, std::size_t at) {
  std::uint32_t value;
  std::memcpy(&value, directory + at, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = std::byteswap(value);
  return value;
}
}  // namespace detail

// The raw value bytes of property `prop_id` into `raw`; false when absent.
// Inline: a scan reads a property of every row through it.
[[gnu::always_inline]] inline GraphResult<bool> prop_raw_into(const PropPart& part, std::uint32_t prop_id,
                                                              ByteSpan& raw) {
  // view_part made the directory 8 bytes per entry: its loads need no range
  // check (a part made otherwise takes the checked loads).
  if (part.directory.size() < 8 * std::size_t{part.count}) [[unlikely]] {
    return prop_raw_in_checked(part, prop_id, raw);
  }
  const std::byte* directory = part.directory.data();
  return detail::search_part(
      part, prop_id, [directory](std::size_t at) { return detail::directory_word(directory, at); }, raw);
}

// prop_raw_into looking first at entry `at`, where the key sat in the last
// record the caller read (a scan's records mostly share one layout), then
// `at` is where it was found. The same answer wherever the directory's ids
// ascend, as every record is written.
[[gnu::always_inline]] inline GraphResult<bool> prop_raw_into(const PropPart& part, std::uint32_t prop_id,
                                                              std::uint16_t& at, ByteSpan& raw) {
  if (part.directory.size() < 8 * std::size_t{part.count}) [[unlikely]] {
    return prop_raw_in_checked(part, prop_id, raw);
  }
  const std::byte* directory = part.directory.data();
  const auto word = [directory](std::size_t offset) { return detail::directory_word(directory, offset); };
  if (at < part.count && word(8 * std::size_t{at}) == prop_id) return detail::entry_value(part, at, word, raw);
  return detail::search_part(part, prop_id, word, raw, &at);
}

// prop_raw_into(part, prop_id, at, raw) when it finds the value, with no
// result made: true with `raw` set. False when the property is absent and
// where the read fails (it names the fault): a caller that must tell these
// apart reads again. For a scan that reads one key of most records.
[[gnu::always_inline]] inline bool prop_raw_found(const PropPart& part, std::uint32_t prop_id, std::uint16_t& at,
                                                  ByteSpan& raw) {
  const std::byte* directory = part.directory.data();
  const auto word = [directory](std::size_t offset) { return detail::directory_word(directory, offset); };
  if (at < part.count && part.directory.size() >= 8 * std::size_t{part.count} &&
      word(8 * std::size_t{at}) == prop_id) [[likely]] {
    const std::uint64_t start = word(8 * std::size_t{at} + 4);
    const std::uint64_t end = at + 1 < part.count ? word(8 * std::size_t{at} + 12) : part.region.size();
    if (end < start || end > part.region.size()) [[unlikely]] return false;
    raw = ByteSpan(part.region.data() + start, static_cast<std::size_t>(end - start));
    return true;
  }
  const auto found = prop_raw_into(part, prop_id, at, raw);
  return found && *found;
}

// prop_raw_into with the value handed back, none when absent.
[[gnu::always_inline]] inline GraphResult<std::optional<ByteSpan>> prop_raw_in(const PropPart& part,
                                                                               std::uint32_t prop_id) {
  ByteSpan raw;
  auto found = prop_raw_into(part, prop_id, raw);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::nullopt;
  return raw;
}

// node_prop_part of a record it accepts, with no result in between: a scan
// finds the part of every row's record. None where node_prop_part fails
// (it names the fault).
[[gnu::always_inline]] inline std::optional<PropPart> sound_node_prop_part(ByteSpan record) {
  if (record.empty()) return std::nullopt;
  const std::size_t labels = std::to_integer<std::size_t>(record[0]);
  if (record.size() <= 4 * labels) return std::nullopt;
  const ByteSpan part = record.subspan(1 + 4 * labels);
  if (part.size() < 2) return std::nullopt;
  std::uint16_t count;
  std::memcpy(&count, part.data(), sizeof count);
  if constexpr (std::endian::native == std::endian::big) count = std::byteswap(count);
  const std::size_t directory_len = 8 * std::size_t{count};
  if (part.size() - 2 < directory_len) return std::nullopt;
  return PropPart{count, part.subspan(2, directory_len), part.subspan(2 + directory_len)};
}

// Whether a node record lists `label_id` among its labels. REQUIRES: a
// record node_prop_part accepts (its label ids lie within it).
inline bool record_has_label_id(ByteSpan record, std::uint32_t label_id) noexcept {
  const std::size_t labels = std::to_integer<std::size_t>(record[0]);
  for (std::size_t i = 0; i < labels; ++i) {
    std::uint32_t id;
    std::memcpy(&id, record.data() + 1 + 4 * i, sizeof id);
    if constexpr (std::endian::native == std::endian::big) id = std::byteswap(id);
    if (id == label_id) return true;
  }
  return false;
}

}  // namespace encode
}  // namespace lumora_graph
