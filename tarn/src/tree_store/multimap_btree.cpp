/*
 * A multimap stores, under each key, one tagged collection: either an inline leaf image or a
 * record naming the root of a subtree whose keys are the values. Besides encoding and decoding
 * that value, the code runs whole-tree jobs over the outer tree and the subtrees its leaves name.
 * Finalization works from the inside out, because an outer leaf holds the checksums of its
 * subtrees and its own checksum covers those bytes. Verification goes the other way: the outer
 * tree must pass before its leaves are trusted to name subtrees. Outer leaves are opened with no
 * fixed value width, since collections differ in length.
 */
#include "tarn/detail/tree_store/multimap_btree.h"

#include <unordered_set>
#include <utility>

#include "tarn/detail/base/base.h"
#include "tarn/detail/tree_store/leaf_page.h"
#include "tree_store/btree_page_read.h"
#include "tree_store/page_checksum.h"

namespace tarn {

namespace {

// Widths of a value subtree, and of an inline image: the values are its keys.
constexpr FixedWidth kEmptyValueWidth = 0;

// `entry` is the index of the pair within the leaf, so the message leads to one key's collection
// and not just to the page.
StorageError malformed_value(PageNumber page, std::size_t entry, std::string_view what) {
  return StorageError::corrupted(fmt::format("Multimap leaf page {} corrupted. Value {} {}", page, entry, what));
}

// The subtree record of one stored value of a leaf, none for an inline
// value; Corrupted for anything else.
std::expected<std::optional<BtreeHeader>, StorageError> subtree_of(ByteSpan value, PageNumber page,
                                                                   std::size_t entry) {
  // The emptiness test has to come first, because the tag is read from byte 0.
  if (value.empty()) return std::unexpected(malformed_value(page, entry, "is empty"));
  const auto type = std::to_integer<std::uint8_t>(value[0]);
  if (type == static_cast<std::uint8_t>(DynamicCollectionType::Inline)) return std::nullopt;
  if (type != static_cast<std::uint8_t>(DynamicCollectionType::SubtreeV2)) {
    return std::unexpected(malformed_value(page, entry, fmt::format("has unknown collection type {}", type)));
  }
  // as_subtree() treats a short record as an internal error and ends in fatal(); testing the
  // length here turns the same damage into a Corrupted error that the caller can handle.
  if (value.size() < DynamicCollection::SUBTREE_VALUE_SIZE) {
    return std::unexpected(malformed_value(page, entry, fmt::format("is a subtree record of {} bytes", value.size())));
  }
  return DynamicCollection(value).as_subtree();
}

// Finalizes the value subtrees written by the running transaction that `leaf`
// references, then overwrites their records in place (same length, so no
// other byte of the leaf moves).
std::expected<void, StorageError> finalize_leaf_subtrees(PageMut& leaf, FixedWidth key_width,
                                                         FixedWidth value_width, PageAllocator& allocator,
                                                         const std::shared_ptr<FreedPageList>& freed_pages,
                                                         PageTracker* tracker, TreePlacement placement) {
  const PageNumber page_number = leaf.get_page_number();
  // LeafAccessor relies on offsets that have been checked, so the page check comes before it;
  // after that a missing entry can only be an internal error, hence the fatal() in the loop.
  if (auto checked = check_tree_page(leaf.memory(), page_number, key_width, std::nullopt); !checked) return checked;
  // New records are collected first and written later, so the leaf is not modified while the
  // accessor is reading entries from it. The inner block ends the accessor's life before
  // memory_mut() is taken.
  std::vector<std::pair<std::size_t, BtreeHeader>> finalized;
  {
    const LeafAccessor accessor(leaf.memory(), key_width, std::nullopt);
    for (std::size_t i = 0; i < accessor.num_pairs(); ++i) {
      const auto entry = accessor.entry(i);
      if (!entry) fatal("internal error: entry of a checked leaf is missing");
      auto subtree = subtree_of(entry->second, page_number, i);
      if (!subtree) return std::unexpected(std::move(subtree.error()));
      // Two cases are skipped: an inline value, which has no subtree to finalize, and a subtree
      // whose root is already committed.
      if (!*subtree || !allocator.uncommitted((*subtree)->root)) continue;  // committed records are final
      UntypedBtreeMut tree{*subtree, value_width, kEmptyValueWidth, allocator, freed_pages, tracker, placement};
      auto root = tree.finalize_dirty_checksums();
      if (!root) return std::unexpected(std::move(root.error()));
      // The index is kept with the root because skipped entries leave gaps: if only entries 1 and
      // 4 have uncommitted subtrees, the list holds two items that must go back to 1 and 4.
      finalized.emplace_back(i, **root);
    }
  }
  if (finalized.empty()) return {};
  LeafMutator mutator(leaf.memory_mut(), key_width, std::nullopt);
  for (const auto& [index, root] : finalized) {
    mutator.replace(index, DynamicCollection::make_subtree_data(root));
  }
  return {};
}

}  // namespace

// The byte must already be known to be one of the two tags. Bytes from disk are tested first, by
// parse() or subtree_of(), which report an unknown tag as corruption.
DynamicCollectionType dynamic_collection_type_from(std::uint8_t byte) {
  switch (byte) {
    case static_cast<std::uint8_t>(DynamicCollectionType::Inline):
      return DynamicCollectionType::Inline;
    case static_cast<std::uint8_t>(DynamicCollectionType::SubtreeV2):
      return DynamicCollectionType::SubtreeV2;
    default:
      unreachable();
  }
}

// ---------------------------------------------------------------- DynamicCollection

ByteVec DynamicCollection::make_inline_data(ByteSpan image) {
  // The result is the tag followed by the unchanged image, so an image of 40 bytes gives a value
  // of 41, and as_inline() gets the image back by dropping the first byte.
  ByteVec out;
  out.reserve(image.size() + 1);
  out.push_back(std::byte{static_cast<std::uint8_t>(DynamicCollectionType::Inline)});
  out.insert(out.end(), image.begin(), image.end());
  return out;
}

ByteVec DynamicCollection::make_subtree_data(const BtreeHeader& root) {
  ByteVec out;
  out.reserve(SUBTREE_VALUE_SIZE);
  out.push_back(std::byte{static_cast<std::uint8_t>(DynamicCollectionType::SubtreeV2)});
  const auto record = root.to_le_bytes();
  out.insert(out.end(), record.begin(), record.end());
  return out;
}

// Checks stored bytes before the accessors below are used on them, since those end in an assertion
// or fatal() on a wrong tag or a short record. A subtree record is checked for its tag and length
// only; the page it names is not read here.
std::expected<DynamicCollection, StorageError> DynamicCollection::parse(ByteSpan stored, FixedWidth value_width) {
  if (stored.empty()) return std::unexpected(StorageError::corrupted("Multimap collection value is empty"));
  const auto type = std::to_integer<std::uint8_t>(stored[0]);
  if (type == static_cast<std::uint8_t>(DynamicCollectionType::SubtreeV2)) {
    if (stored.size() < SUBTREE_VALUE_SIZE) {
      return std::unexpected(StorageError::corrupted(
          fmt::format("Multimap subtree record of {} bytes is shorter than {}", stored.size(), SUBTREE_VALUE_SIZE)));
    }
    return DynamicCollection(stored);
  }
  if (type != static_cast<std::uint8_t>(DynamicCollectionType::Inline)) {
    return std::unexpected(StorageError::corrupted(fmt::format("Multimap collection has unknown type {}", type)));
  }
  const ByteSpan image = stored.subspan(1);
  // The order of the tests matters: check_leaf_page() calls fatal() on an image shorter than a
  // page header, and image[0] needs at least one byte. The image has no page of its own, so a
  // default PageNumber is passed; the error naming it is dropped and replaced by the one below.
  const bool sound = image.size() >= PAGE_HEADER_SIZE && std::to_integer<std::uint8_t>(image[0]) == LEAF &&
                     check_leaf_page(image, PageNumber(), value_width, kEmptyValueWidth).has_value();
  if (!sound) {
    return std::unexpected(
        StorageError::corrupted(fmt::format("Inline multimap collection of {} bytes is malformed", stored.size())));
  }
  return DynamicCollection(stored);
}

DynamicCollectionType DynamicCollection::collection_type() const {
  if (stored_.empty()) fatal("internal error: index out of bounds: the collection value is empty");
  return dynamic_collection_type_from(std::to_integer<std::uint8_t>(stored_[0]));
}

ByteSpan DynamicCollection::as_inline() const {
  ensure(collection_type() == DynamicCollectionType::Inline,
         "assertion failed: matches!(self.collection_type(), Inline)");
  return stored_.subspan(1);
}

// Needs a value tagged as a subtree and at least SUBTREE_VALUE_SIZE bytes long; parse() and
// subtree_of() both establish this before a record is decoded.
BtreeHeader DynamicCollection::as_subtree() const {
  ensure(collection_type() == DynamicCollectionType::SubtreeV2,
         "assertion failed: matches!(self.collection_type(), SubtreeV2)");
  if (stored_.size() < SUBTREE_VALUE_SIZE) {
    fatal(fmt::format("internal error: range end index {} out of range for a value of {} bytes", SUBTREE_VALUE_SIZE,
                      stored_.size()));
  }
  return BtreeHeader::from_le_bytes(stored_.subspan<1, BtreeHeader::SERIALIZED_SIZE>());
}

// Neither case walks the values. A subtree record carries its length, and an inline image has its
// pair count as a little-endian u16 at bytes 2-3, which are bytes 3-4 of the stored value: 05 00
// there means five values.
std::uint64_t DynamicCollection::get_num_values() const {
  if (collection_type() == DynamicCollectionType::SubtreeV2) return as_subtree().length;
  return load_le<std::uint16_t>(as_inline(), 2);
}

// ---------------------------------------------------------------- whole trees

std::expected<std::vector<BtreeHeader>, StorageError> parse_subtree_roots(ByteSpan page, PageNumber page_number,
                                                                          FixedWidth key_width) {
  std::vector<BtreeHeader> roots;
  // Branches hold no collections, so they give an empty list, and their structure is not checked
  // here.
  if (tree_page_type(page) == BRANCH) return roots;
  if (auto checked = check_tree_page(page, page_number, key_width, std::nullopt); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  const LeafAccessor leaf(page, key_width, std::nullopt);
  for (std::size_t i = 0; i < leaf.num_pairs(); ++i) {
    const auto entry = leaf.entry(i);
    if (!entry) fatal("internal error: entry of a checked leaf is missing");
    auto subtree = subtree_of(entry->second, page_number, i);
    if (!subtree) return std::unexpected(std::move(subtree.error()));
    if (*subtree) roots.push_back(**subtree);
  }
  return roots;
}

// The result has three outcomes: true when every checksum matches, false at the first tree that
// does not match, and an error when a page can't be read or a leaf can't be parsed. A missing root
// counts as sound.
std::expected<bool, StorageError> verify_tree_and_subtree_checksums(std::optional<BtreeHeader> root,
                                                                    FixedWidth key_width, FixedWidth value_width,
                                                                    std::shared_ptr<TransactionalMemory> mem,
                                                                    ReadHint hint) {
  if (!root) return true;
  {
    const RawBtree outer{root, key_width, std::nullopt, mem, hint};
    std::vector<PageNumber> path;
    auto sound = outer.verify_checksum_helper(root->root, root->checksum, path);
    if (!sound || !*sound) return sound;
  }
  // The outer tree passed, so it has no cycle and the page walk ends.
  AllPageNumbersBtreeIter pages(root->root, key_width, mem, hint);
  while (auto page_number = pages.next()) {
    if (!*page_number) return std::unexpected(std::move(page_number->error()));
    auto page = read_unverified_page(*mem, **page_number, hint);
    if (!page) return std::unexpected(std::move(page.error()));
    // Page checksums were compared in the first pass, but the tags and lengths of the collections
    // are first looked at here, so this step can still report corruption.
    auto subtrees = parse_subtree_roots(page->memory(), **page_number, key_width);
    if (!subtrees) return std::unexpected(std::move(subtrees.error()));
    for (const BtreeHeader& subtree : *subtrees) {
      const RawBtree tree{subtree, value_width, kEmptyValueWidth, mem, hint};
      std::vector<PageNumber> path;
      auto sound = tree.verify_checksum_helper(subtree.root, subtree.checksum, path);
      if (!sound || !*sound) return sound;
    }
  }
  return true;
}

// Without a tracker, pages stay where they are; with one, the trees are finalized with UpperLevels
// placement. The same choice and the same list of freed pages serve the outer tree and every
// subtree.
std::expected<std::optional<BtreeHeader>, StorageError> finalize_tree_and_subtree_checksums(
    std::optional<BtreeHeader> root, FixedWidth key_width, FixedWidth value_width, PageAllocator allocator,
    PageTracker* tracker) {
  auto freed_pages = std::make_shared<FreedPageList>();
  const TreePlacement placement = tracker != nullptr ? TreePlacement::UpperLevels : TreePlacement::Stay;
  UntypedBtreeMut outer{root, key_width, std::nullopt, allocator, freed_pages, tracker, placement};
  // This must run before the outer checksums are computed. Rewriting a subtree record changes
  // bytes of the leaf, so a leaf checksum taken earlier would no longer match, and neither would
  // those of the branches above it.
  auto visited = outer.dirty_leaf_visitor([&](PageMut& leaf) {
    return finalize_leaf_subtrees(leaf, key_width, value_width, allocator, freed_pages, tracker, placement);
  });
  if (!visited) return std::unexpected(std::move(visited.error()));
  auto finalized = outer.finalize_dirty_checksums();
  if (!finalized) return finalized;
  // Finalization recomputes checksums and rewrites records in place; a page
  // it moves is this transaction's and freed at once.
  if (!freed_pages->lock_or_throw()->empty()) fatal("assertion failed: freed_pages.is_empty()");
  return finalized;
}

// Visits each outer page, and after an outer leaf the pages of the subtrees it names, before the
// outer walk goes on. Within a subtree the path handed to the visitor starts at the subtree's
// root, not at the outer root.
std::expected<void, StorageError> UntypedMultiBtree::visit_all_pages(const PageVisitor& visitor) const {
  if (!root) return {};
  const UntypedBtree outer{root, key_width, std::nullopt, mem, hint, mode};
  // Through damage, leaves may name one subtree many times: walk it once.
  std::unordered_set<PageNumber> subtrees_walked;
  const PageVisitor with_subtrees = [&](std::span<const PageNumber> path) -> std::expected<void, StorageError> {
    if (auto visited = visitor(path); !visited) {
      // The outer walk passes over the visitor's damage; the subtrees are still walked.
      if (mode == WalkMode::Strict || !visited.error().is<StorageError::Corrupted>()) return visited;
    }
    const PageNumber page_number = path.back();
    auto page = read_unverified_page(*mem, page_number, hint);
    if (!page) return std::unexpected(std::move(page.error()));
    auto type = checked_page_type(page->memory(), page_number);
    if (!type) return std::unexpected(std::move(type.error()));
    if (*type == BRANCH) return {};
    auto subtrees = parse_subtree_roots(page->memory(), page_number, key_width);
    if (!subtrees) return std::unexpected(std::move(subtrees.error()));
    for (const BtreeHeader& subtree : *subtrees) {
      // insert() reports false for a root already seen: if two leaves both name root R, the first
      // walks it and the second skips it. A strict walk does not consult the set.
      if (mode == WalkMode::ThroughDamage && !subtrees_walked.insert(subtree.root).second) continue;
      const UntypedBtree tree{subtree, value_width, kEmptyValueWidth, mem, hint, mode};
      if (auto walked = tree.visit_pages_helper({subtree.root}, visitor); !walked) return walked;
    }
    return {};
  };
  return outer.visit_pages_helper({root->root}, with_subtrees);
}

}  // namespace tarn
