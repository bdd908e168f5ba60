/*
 * Converts a table's definition to and from the byte record kept in the directory, and checks it
 * against the kind and types a caller expects. A record is a fixed part with fields at set
 * offsets, followed by the key type name and then the value type name.
 * InternalTableDefinition::from_bytes checks lengths and type names before using them and reports
 * damage as Corrupted. Alignments are judged later, when a table is matched. The definition also
 * starts the walk over its table's pages, choosing the tree by kind.
 */
#include "tarn/detail/tree_store/table_tree_base.h"

#include <limits>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "tarn/detail/base/base.h"
#include "tarn/detail/tree_store/multimap_btree.h"

namespace tarn {

namespace layout = table_definition_layout;

namespace {

// A size that does not fit fails the check instead of being cut short; 4294967296 would otherwise
// be stored as 0.
std::uint32_t to_u32(std::size_t value) {
  ensure(value <= std::numeric_limits<std::uint32_t>::max(),
         "internal error: table definition field does not fit in 32 bits");
  return static_cast<std::uint32_t>(value);
}

// The separate flag keeps "no fixed width" apart from a width of zero: an absent width stores 0
// and 0, width 0 stores 1 and 0, width 8 stores 1 and 8.
void store_width(ByteVec& out, std::size_t present_offset, std::size_t width_offset,
                 std::optional<std::size_t> width) {
  store_le<std::uint8_t>(out, present_offset, width ? 1 : 0);
  store_le<std::uint32_t>(out, width_offset, width ? to_u32(*width) : 0);
}

std::optional<std::size_t> load_width(ByteSpan bytes, std::size_t present_offset, std::size_t width_offset) {
  // Any flag other than 0 counts as present. With flag 0 the width field is ignored, whatever it
  // holds.
  if (load_le<std::uint8_t>(bytes, present_offset) == 0) return std::nullopt;
  return load_le<std::uint32_t>(bytes, width_offset);
}

// The result converts to the return type of each decoder here, whatever value that carries on
// success.
std::unexpected<StorageError> corrupted(std::string message) {
  return std::unexpected(StorageError::corrupted(std::move(message)));
}

// TypeName::from_bytes treats a malformed name as a broken invariant; names
// read from disk are checked here first so damage becomes Corrupted.
std::expected<TypeName, StorageError> decode_type_name(ByteSpan bytes, std::string_view which) {
  if (bytes.empty()) return corrupted(fmt::format("table definition has an empty {} type name", which));
  // The first byte is the classification and the rest is the name, so a single valid byte passes
  // these checks as an empty name.
  const auto classification = std::to_integer<std::uint8_t>(bytes[0]);
  if (classification < 1 || classification > 4) {
    return corrupted(
        fmt::format("table definition has unknown {} type classification {}", which, classification));
  }
  if (!is_valid_utf8(bytes.subspan(1))) {
    return corrupted(fmt::format("table definition has a {} type name that is not UTF-8", which));
  }
  return TypeName::from_bytes(bytes);
}

std::expected<TableKind, StorageError> decode_kind(std::uint8_t type) {
  switch (type) {
    case layout::NORMAL_TYPE:
      return TableKind::Normal;
    case layout::MULTIMAP_TYPE:
      return TableKind::Multimap;
    // Known older types are refused like unknown ones, but with a message that tells an old file
    // from a damaged one.
    case layout::LEGACY_NORMAL_TYPE:
    case layout::LEGACY_MULTIMAP_TYPE:
      return corrupted(fmt::format("table definition has table type {} of an older file format", type));
    default:
      return corrupted(fmt::format("table definition has unknown table type {}", type));
  }
}

// The two arguments are not interchangeable: a stored name may carry the expected type's legacy
// classification, but not the other way round.
bool type_name_matches(const TypeName& stored, const TypeName& expected) {
  if (stored.name() != expected.name()) return false;
  return stored.classification() == expected.classification() ||
         stored.classification() == expected.legacy_classification();
}

}  // namespace

InternalTableDefinition::InternalTableDefinition(TableKind kind, std::optional<BtreeHeader> root, std::uint64_t length,
                                                 std::optional<std::size_t> fixed_key_size,
                                                 std::optional<std::size_t> fixed_value_size,
                                                 std::size_t key_alignment, std::size_t value_alignment,
                                                 TypeName key_type, TypeName value_type)
    : kind_(kind),
      root_(root),
      length_(length),
      fixed_key_size_(fixed_key_size),
      fixed_value_size_(fixed_value_size),
      key_alignment_(key_alignment),
      value_alignment_(value_alignment),
      key_type_(std::move(key_type)),
      value_type_(std::move(value_type)) {}

std::expected<InternalTableDefinition, StorageError> InternalTableDefinition::from_bytes(ByteSpan bytes) {
  // Every read at a fixed offset below relies on this check.
  if (bytes.size() < layout::FIXED_PART_SIZE) {
    return corrupted(fmt::format("table definition record of {} bytes is shorter than {}", bytes.size(),
                                 layout::FIXED_PART_SIZE));
  }
  auto kind = decode_kind(load_le<std::uint8_t>(bytes, layout::TYPE_OFFSET));
  if (!kind) return std::unexpected(std::move(kind.error()));

  std::optional<BtreeHeader> root;
  // The root bytes are read only when the flag is set; otherwise their content does not matter.
  if (load_le<std::uint8_t>(bytes, layout::ROOT_PRESENT_OFFSET) != 0) {
    root = BtreeHeader::from_le_bytes(
        bytes.subspan(layout::ROOT_OFFSET).first<BtreeHeader::SERIALIZED_SIZE>());
  }

  const std::size_t key_type_length = load_le<std::uint32_t>(bytes, layout::KEY_TYPE_LENGTH_OFFSET);
  const ByteSpan type_names = bytes.subspan(layout::FIXED_PART_SIZE);
  // Only the key name's length is stored; the value name takes what is left. With 20 bytes after
  // the fixed part, key length 12 leaves 8 for the value and 21 is refused here. Lengths 0 and 20
  // pass, but leave one name empty, which decode_type_name refuses.
  if (key_type_length > type_names.size()) {
    return corrupted(fmt::format("table definition key type name of {} bytes runs past the record's {} bytes",
                                 key_type_length, bytes.size()));
  }
  auto key_type = decode_type_name(type_names.first(key_type_length), "key");
  if (!key_type) return std::unexpected(std::move(key_type.error()));
  auto value_type = decode_type_name(type_names.subspan(key_type_length), "value");
  if (!value_type) return std::unexpected(std::move(value_type.error()));

  // Alignments are taken as they stand, so a record with an unusual one still decodes;
  // check_match_untyped refuses it when the table is looked up.
  return InternalTableDefinition(*kind, root, load_le<std::uint64_t>(bytes, layout::LENGTH_OFFSET),
                                 load_width(bytes, layout::KEY_WIDTH_PRESENT_OFFSET, layout::KEY_WIDTH_OFFSET),
                                 load_width(bytes, layout::VALUE_WIDTH_PRESENT_OFFSET, layout::VALUE_WIDTH_OFFSET),
                                 load_le<std::uint32_t>(bytes, layout::KEY_ALIGNMENT_OFFSET),
                                 load_le<std::uint32_t>(bytes, layout::VALUE_ALIGNMENT_OFFSET),
                                 std::move(*key_type), std::move(*value_type));
}

ByteVec InternalTableDefinition::as_bytes() const {
  const ByteVec key_type = key_type_.to_bytes();
  const ByteVec value_type = value_type_.to_bytes();
  ByteVec out(layout::FIXED_PART_SIZE + key_type.size() + value_type.size());

  // Only the two current types are written, never a legacy one.
  store_le<std::uint8_t>(out, layout::TYPE_OFFSET,
                         kind_ == TableKind::Normal ? layout::NORMAL_TYPE : layout::MULTIMAP_TYPE);
  store_le<std::uint64_t>(out, layout::LENGTH_OFFSET, length_);
  store_le<std::uint8_t>(out, layout::ROOT_PRESENT_OFFSET, root_ ? 1 : 0);
  // Without a root these bytes are not written, which is fine because from_bytes skips them when
  // the flag is 0.
  if (root_) store_bytes(out, layout::ROOT_OFFSET, root_->to_le_bytes());
  store_width(out, layout::KEY_WIDTH_PRESENT_OFFSET, layout::KEY_WIDTH_OFFSET, fixed_key_size_);
  store_width(out, layout::VALUE_WIDTH_PRESENT_OFFSET, layout::VALUE_WIDTH_OFFSET, fixed_value_size_);
  store_le<std::uint32_t>(out, layout::KEY_ALIGNMENT_OFFSET, to_u32(key_alignment_));
  store_le<std::uint32_t>(out, layout::VALUE_ALIGNMENT_OFFSET, to_u32(value_alignment_));
  store_le<std::uint32_t>(out, layout::KEY_TYPE_LENGTH_OFFSET, to_u32(key_type.size()));
  store_bytes(out, layout::FIXED_PART_SIZE, key_type);
  store_bytes(out, layout::FIXED_PART_SIZE + key_type.size(), value_type);
  return out;
}

InternalTableDefinition InternalTableDefinition::make(TableKind kind, std::optional<BtreeHeader> root,
                                                      std::uint64_t length, const TableTypes& types) {
  // Both alignments are 1, the only value that check_match_untyped accepts.
  return InternalTableDefinition(kind, root, length, types.key_width, types.value_width, 1, 1, types.key_type,
                                 types.value_type);
}

std::expected<void, TableError> InternalTableDefinition::check_match_untyped(TableKind kind,
                                                                             std::string_view name) const {
  // The kind is compared first, and the error tells what the stored table is: asking for a
  // multimap where a normal table is stored gives TableIsNotMultimap.
  if (kind != kind_) {
    if (kind_ == TableKind::Normal) return std::unexpected(TableError::TableIsNotMultimap{std::string(name)});
    return std::unexpected(TableError::TableIsMultimap{std::string(name)});
  }
  if (key_alignment_ != 1) {
    return std::unexpected(TableError::TypeDefinitionChanged{key_type_, key_alignment_, fixed_key_size_});
  }
  if (value_alignment_ != 1) {
    return std::unexpected(TableError::TypeDefinitionChanged{value_type_, value_alignment_, fixed_value_size_});
  }
  return {};
}

std::expected<void, TableError> InternalTableDefinition::check_match(TableKind kind, std::string_view name,
                                                                     const TableTypes& types) const {
  if (auto untyped = check_match_untyped(kind, name); !untyped) return untyped;
  // Names are compared before widths, so a different type is a mismatch, while the same type with
  // a new width is a changed definition.
  if (!type_name_matches(key_type_, types.key_type) || !type_name_matches(value_type_, types.value_type)) {
    return std::unexpected(TableError::TableTypeMismatch{std::string(name), key_type_, value_type_});
  }
  // At this point the names are equal; the errors name the expected type.
  if (fixed_key_size_ != types.key_width) {
    return std::unexpected(TableError::TypeDefinitionChanged{types.key_type, key_alignment_, fixed_key_size_});
  }
  if (fixed_value_size_ != types.value_width) {
    return std::unexpected(TableError::TypeDefinitionChanged{types.value_type, value_alignment_, fixed_value_size_});
  }
  return {};
}

std::expected<void, StorageError> InternalTableDefinition::visit_all_pages(
    const std::shared_ptr<TransactionalMemory>& mem, ReadHint hint, const PageVisitor& visitor, WalkMode mode) const {
  if (kind_ == TableKind::Multimap) {
    return UntypedMultiBtree{root_, fixed_key_size_, fixed_value_size_, mem, hint, mode}.visit_all_pages(visitor);
  }
  // The call below reads root_ to start the path, so an empty normal table has to return first.
  // The multimap walk receives the optional root as it is.
  if (!root_) return {};
  return UntypedBtree{root_, fixed_key_size_, fixed_value_size_, mem, hint, mode}.visit_pages_helper({root_->root},
                                                                                                    visitor);
}

// The return type has no room for an error, so a damaged record stops the program here. Directory
// lookups that must report damage decode the raw bytes with InternalTableDefinition::from_bytes
// instead.
InternalTableDefinition ValueTraits<InternalTableDefinition>::from_bytes(ByteSpan bytes) {
  auto definition = InternalTableDefinition::from_bytes(bytes);
  if (!definition) fatal(definition.error().message());
  return std::move(*definition);
}

}  // namespace tarn
