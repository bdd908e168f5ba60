#pragma once

// Table definition records: the value stored under each table name in a
// table directory. Byte form, little-endian:
//
//   offset  size  field
//        0     1  table type: 3 = Normal, 4 = Multimap (1 and 2 belong to an
//                 older file format and are never written)
//        1     8  length, u64
//        9     1  root present (non-zero = present)
//       10    32  root BtreeHeader; zeros when absent, then never read
//       42     1  fixed key width present (non-zero = present)
//       43     4  fixed key width, u32; 0 when absent
//       47     1  fixed value width present
//       48     4  fixed value width, u32; 0 when absent
//       52     4  key alignment, u32
//       56     4  value alignment, u32
//       60     4  L = byte length of the stored key type name, u32
//       64     L  key TypeName in its stored form (classification byte, name)
//   64 + L  rest  value TypeName in its stored form

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/btree_header.h"
#include "tarn/detail/tree_store/btree.h"
#include "tarn/detail/tree_store/page_layout.h"
#include "tarn/error.h"
#include "tarn/types.h"

namespace tarn {

namespace table_definition_layout {
inline constexpr std::size_t TYPE_OFFSET = 0;
inline constexpr std::size_t LENGTH_OFFSET = 1;
inline constexpr std::size_t ROOT_PRESENT_OFFSET = 9;
inline constexpr std::size_t ROOT_OFFSET = 10;
inline constexpr std::size_t KEY_WIDTH_PRESENT_OFFSET = 42;
inline constexpr std::size_t KEY_WIDTH_OFFSET = 43;
inline constexpr std::size_t VALUE_WIDTH_PRESENT_OFFSET = 47;
inline constexpr std::size_t VALUE_WIDTH_OFFSET = 48;
inline constexpr std::size_t KEY_ALIGNMENT_OFFSET = 52;
inline constexpr std::size_t VALUE_ALIGNMENT_OFFSET = 56;
inline constexpr std::size_t KEY_TYPE_LENGTH_OFFSET = 60;
inline constexpr std::size_t FIXED_PART_SIZE = 64;

inline constexpr std::uint8_t NORMAL_TYPE = 3;
inline constexpr std::uint8_t MULTIMAP_TYPE = 4;
// Table types of the older file format, refused when a database is opened.
inline constexpr std::uint8_t LEGACY_NORMAL_TYPE = 1;
inline constexpr std::uint8_t LEGACY_MULTIMAP_TYPE = 2;
}  // namespace table_definition_layout

// Whether a key maps to one value or to an ordered set of values.
enum class TableKind : std::uint8_t { Normal, Multimap };

// A table's root record and length as its handle takes them over.
struct TableRoot {
  std::optional<BtreeHeader> root;
  std::uint64_t length = 0;

  friend bool operator==(const TableRoot&, const TableRoot&) = default;
};

// What a table's definition records of its key and value types: their type
// names and fixed widths. A multimap table records its value type V, not the
// collections its outer tree stores.
struct TableTypes {
  TypeName key_type;
  FixedWidth key_width;
  TypeName value_type;
  FixedWidth value_width;
};

template <Key K, Value V>
TableTypes table_types_of() {
  return TableTypes{ValueTraits<K>::type_name(), ValueTraits<K>::fixed_width(), ValueTraits<V>::type_name(),
                    ValueTraits<V>::fixed_width()};
}

// What a table directory knows about one table: kind, root, length, and the
// key and value types it was created with. A plain value, copied, never shared.
class InternalTableDefinition {
 public:
  InternalTableDefinition(TableKind kind, std::optional<BtreeHeader> root, std::uint64_t length,
                          std::optional<std::size_t> fixed_key_size, std::optional<std::size_t> fixed_value_size,
                          std::size_t key_alignment, std::size_t value_alignment, TypeName key_type,
                          TypeName value_type);

  // A definition for a table of `types`: their fixed widths and type names,
  // both alignments 1.
  static InternalTableDefinition make(TableKind kind, std::optional<BtreeHeader> root, std::uint64_t length,
                                      const TableTypes& types);
  template <Key K, Value V>
  static InternalTableDefinition make(TableKind kind, std::optional<BtreeHeader> root, std::uint64_t length) {
    return make(kind, root, length, table_types_of<K, V>());
  }

  // Decodes a stored record. The bytes come from disk: a record that is too
  // short, whose key type name runs past its end, or that holds an unknown or
  // legacy table type or a malformed type name is Corrupted.
  static std::expected<InternalTableDefinition, StorageError> from_bytes(ByteSpan bytes);

  // The stored record.
  ByteVec as_bytes() const;

  // Checks that need no key or value type: the kind, then both alignments.
  // `name` only fills the error.
  std::expected<void, TableError> check_match_untyped(TableKind kind, std::string_view name) const;

  // check_match_untyped, then that the stored type names and fixed widths are
  // those of `types`. A name mismatch reports the STORED types, so the message
  // says what the table really holds.
  std::expected<void, TableError> check_match(TableKind kind, std::string_view name, const TableTypes& types) const;
  template <Key K, Value V>
  std::expected<void, TableError> check_match(TableKind kind, std::string_view name) const {
    return check_match(kind, name, table_types_of<K, V>());
  }

  TableKind kind() const noexcept { return kind_; }
  const std::optional<BtreeHeader>& root() const noexcept { return root_; }
  std::uint64_t length() const noexcept { return length_; }
  std::optional<std::size_t> fixed_key_size() const noexcept { return fixed_key_size_; }
  std::optional<std::size_t> fixed_value_size() const noexcept { return fixed_value_size_; }
  std::size_t key_alignment() const noexcept { return key_alignment_; }
  std::size_t value_alignment() const noexcept { return value_alignment_; }

  // Replaces root and length, as when a staged table update is written back.
  void set_header(std::optional<BtreeHeader> root, std::uint64_t length) noexcept {
    root_ = root;
    length_ = length;
  }

  // Calls `visitor` on every page of the table: the tree and, for a
  // multimap table, every value subtree. The first error of the walk or of
  // the visitor is returned; a cycle or a path deeper than 128 pages is
  // Corrupted. Through damage, only errors other than Corrupted are.
  std::expected<void, StorageError> visit_all_pages(const std::shared_ptr<TransactionalMemory>& mem, ReadHint hint,
                                                    const PageVisitor& visitor,
                                                    WalkMode mode = WalkMode::Strict) const;

  TypeName private_key_type() const { return key_type_; }
  TypeName private_value_type() const { return value_type_; }

  friend bool operator==(const InternalTableDefinition&, const InternalTableDefinition&) = default;

 private:
  TableKind kind_;
  std::optional<BtreeHeader> root_;
  std::uint64_t length_;
  std::optional<std::size_t> fixed_key_size_;
  std::optional<std::size_t> fixed_value_size_;
  std::size_t key_alignment_;
  std::size_t value_alignment_;
  TypeName key_type_;
  TypeName value_type_;
};

// As a stored value (the table directory's value type). Records reach the
// directory code from disk; it decodes them with the checked
// InternalTableDefinition::from_bytes. This trait decodes bytes that the
// running transaction wrote itself, so a malformed record here is a broken
// invariant.
template <>
struct ValueTraits<InternalTableDefinition> {
  using SelfType = InternalTableDefinition;

  static constexpr std::optional<std::size_t> fixed_width() { return std::nullopt; }
  static InternalTableDefinition from_bytes(ByteSpan bytes);
  static ByteVec as_bytes(const InternalTableDefinition& definition) { return definition.as_bytes(); }
  static TypeName type_name() { return TypeName::internal("tarn::InternalTableDefinition"); }
};

}  // namespace tarn
