#pragma once

// Byte forms of property indexes (part of the database file).
//
// index_defs key (8 bytes):        label id u32 BE | property id u32 BE
// index_defs value (1 byte):       0x00 non-unique, 0x01 unique (readers look at byte 0 only)
// property_index key:              label id u32 BE | property id u32 BE | encode_index_value(value)
//
// encode_index_value: one tag byte (the PropertyValue tag), then a payload
// whose byte order is the order of the values within the variant:
//   Null -; Bool 1 byte; Int 8 bytes BE, sign bit flipped; Float 8 bytes BE
//   (bits | sign when the sign is clear, else ~bits; -0.0 is written as 0.0);
//   String raw UTF-8; Date days flipped; Duration months, days, seconds (8 BE
//   each, unflipped) and nanos (4 BE); LocalTime nanos (unflipped); Time
//   (nanos_of_day - offset * 1e9) flipped; LocalDateTime and DateTime
//   epoch_seconds flipped then nanos (4 BE), no zone; List: per element a
//   u32 BE length and the element's own encoding. Maps have no index form.

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>

#include "lumora_graph/property_value.h"

namespace lumora_graph {

// The definition of one property index.
struct IndexDef {
  bool unique = false;
  friend bool operator==(IndexDef, IndexDef) = default;
};

namespace index {

inline constexpr std::size_t DEF_KEY_LEN = 8;

// The 8-byte index_defs key of (label, property), also the prefix of all its property_index keys.
ByteVec def_key(std::uint32_t label_id, std::uint32_t prop_id);
// The (label id, property id) of an index_defs key or property_index key;
// none when it is shorter than 8 bytes (only a damaged file holds one).
std::optional<std::pair<std::uint32_t, std::uint32_t>> split_def_key(ByteSpan key);

// The one-byte stored form of a definition.
ByteVec encode_index_def(IndexDef def);
// Decodes byte 0: EndOfInput when empty, BadBool when neither 0 nor 1.
std::expected<IndexDef, CodecError> decode_index_def(ByteSpan bytes);

// The order-preserving encoding of `value`. MapNotIndexable for a map
// (also inside a list), TooDeep for lists nested deeper than MAX_NESTING.
std::expected<ByteVec, CodecError> encode_index_value(const PropertyValue& value);
// def_key(label_id, prop_id) followed by encode_index_value(value).
std::expected<ByteVec, CodecError> index_key(std::uint32_t label_id, std::uint32_t prop_id,
                                             const PropertyValue& value);
// index_key written over `out`, whose room a caller making many keys keeps.
std::expected<void, CodecError> index_key_into(std::uint32_t label_id, std::uint32_t prop_id,
                                               const PropertyValue& value, ByteVec& out);
// The integer an index key of one integer value holds; none for a key of any
// other value.
std::optional<std::int64_t> index_key_int(ByteSpan key);

// The number of the other type that equals `value` exactly (Float 1.0 for
// Int 1 and the reverse), when there is one. The two have different keys,
// while `=` treats them as one value: a seek looks both up, and a unique
// index refuses the one when the other is there.
std::optional<PropertyValue> numeric_twin(const PropertyValue& value);

// Whether `=` finds the value equal to nothing, itself included: a NaN, or a
// list holding a NaN or a null at any depth. A unique index lets any number
// of nodes hold such a value, so a MERGE on it, which never matches, creates.
bool equals_nothing(const PropertyValue& value);

}  // namespace index
}  // namespace lumora_graph
