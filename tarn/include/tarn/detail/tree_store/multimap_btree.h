#pragma once

// Value collections of multimap tables. A multimap table's tree (the outer
// tree) holds one entry per key; the entry's value is the key's collection of
// values, stored in one of two forms:
//
//   Inline (type 1): the values packed as one leaf page image
//     offset  size  content
//          0     1  1
//          1     4  leaf header: type 1, reserved, value count (u16)
//          5     *  the values back to back in ascending order (their key
//                   slots of the image; the image's values are all empty),
//                   with the key end-offset array first for variable-width values
//     so n values of 8 bytes take 5 + 8n bytes.
//
//   SubtreeV2 (type 3): the root record of a separate tree, the value
//   subtree, whose keys are the values and whose values are empty ()
//     offset  size  content
//          0     1  3
//          1     8  root page number, packed
//          9    16  root checksum
//         25     8  entry count (the key's number of values)
//     exactly 33 bytes; readers look at nothing past byte 33.
//
// Type 2, and every other byte, is never written.
//
// Stored values reach these functions from disk. Where the caller can carry
// an error, a malformed one (unknown type, short record, damaged image) is
// Corrupted; the unchecked accessors of DynamicCollection treat it as a
// broken invariant (InternalError).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/base.h"
#include "tarn/detail/page_store/btree_header.h"
#include "tarn/detail/page_store/page_allocator.h"
#include "tarn/detail/tree_store/btree.h"
#include "tarn/detail/tree_store/page_layout.h"
#include "tarn/error.h"
#include "tarn/types.h"

namespace tarn {

enum class DynamicCollectionType : std::uint8_t {
  Inline = 1,
  SubtreeV2 = 3,
};

// The type of a collection type byte. Any byte but 1 and 3 is
// "internal error: entered unreachable code".
DynamicCollectionType dynamic_collection_type_from(std::uint8_t byte);

// A view over one stored collection value; the bytes are borrowed.
class DynamicCollection {
 public:
  static constexpr std::size_t SUBTREE_VALUE_SIZE = 1 + BtreeHeader::SERIALIZED_SIZE;

  // The byte 1 followed by `image`, a leaf page image of the values.
  static ByteVec make_inline_data(ByteSpan image);
  // The byte 3 followed by the 32 bytes of `root`.
  static ByteVec make_subtree_data(const BtreeHeader& root);

  // Checks a stored value before use: a known type, a subtree record of at
  // least 33 bytes, or an inline image laid out as a leaf of `value_width`
  // keys and empty values, with at least one value. Corrupted otherwise.
  static std::expected<DynamicCollection, StorageError> parse(ByteSpan stored, FixedWidth value_width);

  explicit DynamicCollection(ByteSpan stored) noexcept : stored_(stored) {}

  ByteSpan bytes() const noexcept { return stored_; }
  // From byte 0. An empty value, or a byte other than 1 and 3, is an InternalError.
  DynamicCollectionType collection_type() const;
  // The leaf image (bytes 1 to the end). REQUIRES: Inline.
  ByteSpan as_inline() const;
  // The subtree's root record. REQUIRES: SubtreeV2 and at least 33 bytes.
  BtreeHeader as_subtree() const;
  // The number of values: the image's pair count, or the subtree's entry count.
  std::uint64_t get_num_values() const;

 private:
  ByteSpan stored_;
};

// The value type of a multimap table's outer tree whose values are of type V.
// Its type name is never stored: a multimap table's definition records V.
template <Value V>
struct DynamicCollectionOf {};

template <Value V>
struct ValueTraits<DynamicCollectionOf<V>> {
  using SelfType = DynamicCollection;

  static constexpr std::optional<std::size_t> fixed_width() { return std::nullopt; }
  static DynamicCollection from_bytes(ByteSpan bytes) noexcept { return DynamicCollection(bytes); }
  static ByteSpan as_bytes(const DynamicCollection& collection) noexcept { return collection.bytes(); }
  static TypeName type_name() {
    return TypeName::internal(fmt::format("DynamicCollection<{}>", ValueTraits<V>::type_name().name()));
  }
};

// The root records of the value subtrees referenced from one page of a
// multimap outer tree, in entry order; none for a branch. A malformed stored
// value is Corrupted naming the page.
std::expected<std::vector<BtreeHeader>, StorageError> parse_subtree_roots(ByteSpan page, PageNumber page_number,
                                                                          FixedWidth key_width);

// Verifies the outer tree and then, page by page, every value subtree it
// references. False at the first page that fails; page read errors are errors.
std::expected<bool, StorageError> verify_tree_and_subtree_checksums(std::optional<BtreeHeader> root,
                                                                    FixedWidth key_width, FixedWidth value_width,
                                                                    std::shared_ptr<TransactionalMemory> mem,
                                                                    ReadHint hint);

// At commit: finalizes every value subtree the running transaction wrote,
// rewrites its record in the outer leaf, then finalizes the outer tree, so
// that outer leaves are hashed with their final records. Returns the outer
// root record (none for an empty tree). Pages it moves into the commit's
// runs (see UntypedBtreeMut) are recorded in `tracker`; without one nothing
// moves. Gives no page to the freed-page lists.
std::expected<std::optional<BtreeHeader>, StorageError> finalize_tree_and_subtree_checksums(
    std::optional<BtreeHeader> root, FixedWidth key_width, FixedWidth value_width, PageAllocator allocator,
    PageTracker* tracker = nullptr);

// A multimap table's outer tree without its types, for page visits.
struct UntypedMultiBtree {
  std::optional<BtreeHeader> root;
  FixedWidth key_width;
  FixedWidth value_width;
  std::shared_ptr<TransactionalMemory> mem;
  ReadHint hint = ReadHint::Default;
  WalkMode mode = WalkMode::Strict;

  // Calls `visitor` on every page of the outer tree and of every value
  // subtree: each page before its children, an outer leaf before the
  // subtrees it references. Depth and cycle limits apply to the outer walk
  // and, afresh, to each subtree walk.
  std::expected<void, StorageError> visit_all_pages(const PageVisitor& visitor) const;
};

}  // namespace tarn
