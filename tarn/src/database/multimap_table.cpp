/*
 * Keeps a sorted set of fixed-width values under each key of an outer B-tree. A small set lies
 * inline in the outer value as a type byte and a leaf image; a larger one has its own subtree, and
 * the outer value holds that subtree's root. Inserts convert an inline set when it outgrows its
 * limits, and removals fold a small enough subtree back inline. A subtree edit changes the root in
 * a temporary handle, so the record under the key must be stored again afterwards. Readers walk
 * both forms through one value iterator, and the table's value count moves with successful writes.
 */
#include "tarn/multimap_table.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "tarn/detail/base/base.h"
#include "tarn/detail/tree_store/leaf_page.h"
#include "tarn/detail/tree_store/page_layout.h"
#include "tree_store/btree_page_read.h"

namespace tarn {

namespace {

// Inline images and value subtrees hold the values as keys with empty values.
constexpr FixedWidth kEmptyValueWidth = 0;

// The image of `image`'s values with `value` inserted at `position`.
ByteVec image_with(const LeafAccessor& image, std::size_t position, ByteSpan value, std::size_t new_size) {
  // The caller computes `new_size` for `count + 1` values, and `position` must come from a search
  // of this same image, or the order of the values breaks.
  const std::size_t count = image.num_pairs();
  ByteVec out(new_size);
  RawLeafBuilder builder(out, count + 1, image.key_width(), kEmptyValueWidth,
                         image.length_of_keys(0, count) + value.size());
  // Values before `position` keep their place and the rest move up one: 25 put at position 2 of
  // 10, 20, 30 gives 10, 20, 25, 30.
  for (std::size_t i = 0; i < count; ++i) {
    if (i == position) builder.append(value, {});
    builder.append(image.key_unchecked(i), {});
  }
  // A value that sorts after all the others has `position` equal to `count`, which the loop never
  // reaches; this also covers an empty image.
  if (position == count) builder.append(value, {});
  builder.finish();
  return out;
}

// The image of `image`'s values without the one at `position`.
ByteVec image_without(const LeafAccessor& image, std::size_t position) {
  // `position` must be a valid index. The one caller keeps at least two values here, so the result
  // is not empty.
  const std::size_t count = image.num_pairs();
  const std::size_t removed = image.key_unchecked(position).size();
  // Both the page size and the key total are for the set after removal: three values of 8 bytes
  // leave two, with 24 - 8 = 16 bytes of keys.
  ByteVec out(leaf_page_size(count - 1, image.length_of_pairs(0, count) - removed, image.key_width(),
                             kEmptyValueWidth));
  RawLeafBuilder builder(out, count - 1, image.key_width(), kEmptyValueWidth,
                         image.length_of_keys(0, count) - removed);
  for (std::size_t i = 0; i < count; ++i) {
    if (i != position) builder.append(image.key_unchecked(i), {});
  }
  builder.finish();
  return out;
}

// Callers take the root or the image bytes they need out of the result before they release
// `stored`.
std::expected<DynamicCollection, StorageError> parse_collection(const UntypedAccessGuard& stored,
                                                                const MultimapValueTypes& types) {
  return DynamicCollection::parse(stored.bytes(), types.width);
}

}  // namespace

// ---------------------------------------------------------------- UntypedMultimapValue

std::expected<UntypedMultimapValue, StorageError> UntypedMultimapValue::from_collection(
    UntypedAccessGuard stored, MultimapValueTypes types, std::shared_ptr<TransactionGuard> transaction_guard,
    std::shared_ptr<TransactionalMemory> mem, ReadHint hint) {
  auto collection = parse_collection(stored, types);
  if (!collection) return std::unexpected(std::move(collection.error()));
  UntypedMultimapValue values(std::move(transaction_guard));
  // Read while `stored` is still held, since both branches below give the guard away.
  values.remaining_ = collection->get_num_values();
  if (collection->collection_type() == DynamicCollectionType::SubtreeV2) {
    // The root header is copied out, so the outer page can be let go before the subtree is walked.
    const BtreeHeader root = collection->as_subtree();
    stored.release();
    values.state_ = BtreeCursorRange::from_bounds(EncodedBound::unbounded(), EncodedBound::unbounded(), root,
                                                  std::move(mem), hint, types.subtree());
    return values;
  }
  // Taken before `stored` is moved: the braces below are evaluated left to right, so the guard is
  // already gone when the second member is set. The iterator keeps guard and view together, which
  // keeps the bytes alive.
  ArcView view = stored.arc_view();
  values.state_ = LeafKeyIter{std::move(stored), std::move(view), types.width, 0,
                              static_cast<std::size_t>(values.remaining_)};
  return values;
}

// Steps past the value at `front` and returns where it lies, counted from the start of the buffer
// and not of the view. With the view at 100, a value at 4 to 12 in the image is returned as 105 to
// 113. The caller must check `front < end` first.
ItemRange UntypedMultimapValue::next_inline(LeafKeyIter& leaf) {
  // The image starts after the collection's type byte.
  const std::size_t image_start = leaf.view.start + 1;
  const LeafAccessor image(leaf.view.bytes().subspan(1), leaf.width, kEmptyValueWidth);
  const auto ranges = image.entry_ranges(leaf.front++);
  if (!ranges) fatal("internal error: value of a checked inline collection is missing");
  return ItemRange{image_start + ranges->first.start, image_start + ranges->first.end};
}

// Points at the value at `front` without stepping past it. The caller must know that a value is
// left, and may read on from the pointer in steps of the width only up to `end`.
const std::byte* UntypedMultimapValue::inline_values(const LeafKeyIter& leaf) {
  const LeafAccessor image(leaf.view.bytes().subspan(1), leaf.width, kEmptyValueWidth);
  const auto ranges = image.entry_ranges(leaf.front);
  if (!ranges) fatal("internal error: value of a checked inline collection is missing");
  // Fixed-width values lie back to back from the first.
  return leaf.view.bytes().data() + 1 + ranges->first.start;
}

// Takes the next value from whichever of the three states is held. An exhausted state, or a set
// that was empty from the start, falls through and returns no value.
std::expected<std::optional<UntypedAccessGuard>, StorageError> UntypedMultimapValue::next() {
  std::optional<UntypedAccessGuard> value;
  if (auto* range = std::get_if<BtreeCursorRange>(&state_)) {
    auto entry = range->next_from(RangeSide::Front);
    if (!entry) return std::unexpected(std::move(entry.error()));
    // At the end of the subtree the entry is empty, and `value` stays empty with it.
    if (*entry) value = (*entry)->key_guard();
  } else if (auto* leaf = std::get_if<LeafKeyIter>(&state_); leaf && leaf->front < leaf->end) {
    value = UntypedAccessGuard::counted_bytes(leaf->view.buffer, next_inline(*leaf));
  } else if (auto* packed = std::get_if<PackedValues>(&state_); packed && packed->left > 0) {
    // The packed span does not own its bytes, so the value is copied to let the guard outlive
    // them.
    const ByteSpan bytes = packed->pop();
    value = UntypedAccessGuard::owned_bytes(ByteVec(bytes.begin(), bytes.end()));
  }
  // The count stops at zero even if the walk yields more values than the stored count promised.
  if (value && remaining_ > 0) --remaining_;
  return value;
}

// Advances the same state as next(), but returns a bare span with no guard and no copy. The caller
// must be done with the span before the bytes beneath it are let go.
std::expected<std::optional<ByteSpan>, StorageError> UntypedMultimapValue::next_in_place() {
  std::optional<ByteSpan> value;
  if (auto* range = std::get_if<BtreeCursorRange>(&state_)) {
    auto entry = range->next_in_place(RangeSide::Front);
    if (!entry) return std::unexpected(std::move(entry.error()));
    if (*entry) value = (*entry)->key();
  } else if (auto* leaf = std::get_if<LeafKeyIter>(&state_); leaf && leaf->front < leaf->end) {
    const ItemRange at = next_inline(*leaf);
    // Cut from the whole buffer, not the view, because next_inline() already added the view's
    // start.
    value = leaf->view.buffer.bytes().subspan(at.start, at.size());
  } else if (auto* packed = std::get_if<PackedValues>(&state_); packed && packed->left > 0) {
    value = packed->pop();
  }
  if (value && remaining_ > 0) --remaining_;
  return value;
}

// ---------------------------------------------------------------- UntypedMultimapRange

std::expected<std::optional<std::pair<UntypedAccessGuard, UntypedMultimapValue>>, StorageError>
UntypedMultimapRange::next() {
  auto entry = range_.next_from(RangeSide::Front);
  if (!entry) return std::unexpected(std::move(entry.error()));
  if (!*entry) return std::nullopt;
  // This span points into the entry, which dies on return, so the key is copied into the pair
  // below.
  const ByteSpan key = (*entry)->key();
  // The value iterator gets its own share of the transaction guard and the page manager, so it can
  // still be used after this range has moved on or gone.
  auto values =
      UntypedMultimapValue::from_collection((*entry)->value_guard(), types_, transaction_guard_, mem_, hint_);
  if (!values) return std::unexpected(std::move(values.error()));
  return std::pair{UntypedAccessGuard::owned_bytes(ByteVec(key.begin(), key.end())), std::move(*values)};
}

// ---------------------------------------------------------------- UntypedMultimapLookupRun

std::expected<UntypedMultimapValue, StorageError> UntypedMultimapLookupRun::get(ByteSpan key) {
  const UntypedReadBtree& tree = outer_.tree();
  auto stored = outer_.get(key);
  if (!stored) return std::unexpected(std::move(stored.error()));
  // An absent key reads as an empty set, not as an error.
  if (!*stored) return UntypedMultimapValue(tree.transaction_guard());
  return UntypedMultimapValue::from_collection(std::move(**stored), types_, tree.transaction_guard(), tree.mem(),
                                               hint_);
}

// Reads an inline set straight from the outer leaf, without a guard on the page or a share in the
// transaction. The values must be used while the run is alive.
std::expected<UntypedMultimapValue, StorageError> UntypedMultimapLookupRun::get_in_place(ByteSpan key) {
  const UntypedReadBtree& tree = outer_.tree();
  auto stored = outer_.get_in_place(key);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return UntypedMultimapValue(tree.transaction_guard());
  auto collection = DynamicCollection::parse(**stored, types_.width);
  if (!collection) return std::unexpected(std::move(collection.error()));
  // A subtree walk needs more than these bare bytes, so the key is looked up again through the
  // guarded path.
  if (collection->collection_type() == DynamicCollectionType::SubtreeV2) return get(key);
  const LeafAccessor image(collection->as_inline(), types_.width, kEmptyValueWidth);
  // The run keeps the transaction registered while these bytes are used.
  UntypedMultimapValue values(nullptr);
  values.remaining_ = image.num_pairs();
  // Stays empty for an image without pairs, which has no first value to point at. Three values of
  // 8 bytes give one span of 24 bytes.
  ByteSpan packed;
  // Fixed-width values lie back to back from the first.
  if (image.num_pairs() > 0) packed = ByteSpan(image.key_unchecked(0).data(), image.num_pairs() * types_.width);
  values.state_ = UntypedMultimapValue::PackedValues{packed, types_.width, image.num_pairs()};
  return values;
}

// ---------------------------------------------------------------- UntypedMultimapTable

UntypedMultimapTable::UntypedMultimapTable(std::optional<BtreeHeader> root, std::uint64_t value_count,
                                           std::shared_ptr<TransactionGuard> transaction_guard,
                                           PageAllocator allocator, std::shared_ptr<FreedPageList> freed_pages,
                                           std::shared_ptr<PageTracker> page_tracker, FixedWidth key_width,
                                           CompareFn key_compare, MultimapValueTypes value_types)
    : outer_(root, std::move(transaction_guard), allocator, std::move(freed_pages), std::move(page_tracker),
             TreeTypes{key_width, std::nullopt, key_compare}),
      allocator_(std::move(allocator)),
      value_types_(value_types),
      value_count_(value_count) {}

// The handle shares the outer tree's freed list and page tracker, so pages that a value subtree
// frees or allocates are accounted for with the outer tree's. Its root is private to the handle:
// until store() writes it under the key, the table does not see the change.
UntypedBtreeHandle UntypedMultimapTable::subtree(std::optional<BtreeHeader> root) const {
  return UntypedBtreeHandle(root, outer_.transaction_guard(), allocator_,
                            outer_.freed_pages(), outer_.page_tracker(), value_types_.subtree());
}

// Writes the record for both forms and leaves `value_count_` to the callers, which know whether a
// value was added.
std::expected<void, StorageError> UntypedMultimapTable::store(ByteSpan key, ByteSpan collection) {
  auto previous = outer_.insert(key, collection);
  if (!previous) return std::unexpected(std::move(previous.error()));
  // The guard on the replaced value is dropped at once, so that it does not hold the page when the
  // outer leaf is next edited.
  if (*previous) (*previous)->release();
  return {};
}

// Adds `value` only if the key is absent. An empty result means it was added and counted;
// otherwise nothing was written and the result is the collection already stored.
std::expected<std::optional<UntypedAccessGuard>, StorageError> UntypedMultimapTable::insert_first_value(
    ByteSpan key, ByteSpan value) {
  const std::size_t width = value_types_.width;
  // The limit is strict: with pages of 4096 bytes, an image of 2047 bytes stays inline and one of
  // 2048 starts a subtree.
  if (leaf_page_size(1, width, width, kEmptyValueWidth) < allocator_.get_page_size() / 2) {
    ByteVec image(leaf_page_size(1, width, width, kEmptyValueWidth));
    RawLeafBuilder builder(image, 1, width, kEmptyValueWidth, width);
    builder.append(value, {});
    builder.finish();
    auto present = outer_.insert_if_absent(key, DynamicCollection::make_inline_data(image));
    if (!present) return std::unexpected(std::move(present.error()));
    if (!*present) ++value_count_;
    return present;
  }
  // A lone value that does not fit inline starts a subtree; the key is
  // looked up first so that a present one costs no subtree page.
  auto found = outer_.get(key);
  // Passes on either a failed lookup or the collection that is already there.
  if (!found || *found) return found;
  UntypedBtreeHandle values = subtree(std::nullopt);
  auto previous = values.insert(value, {});
  if (!previous) return std::unexpected(std::move(previous.error()));
  if (*previous) (*previous)->release();
  // The subtree comes first because the record needs its root, which exists after a successful
  // insert. The value is counted only once the record is in place.
  if (auto stored = store(key, DynamicCollection::make_subtree_data(*values.get_root())); !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  ++value_count_;
  return std::nullopt;
}

std::expected<bool, StorageError> UntypedMultimapTable::insert_if_key_absent(ByteSpan key, ByteSpan value) {
  auto present = insert_first_value(key, value);
  if (!present) return std::unexpected(std::move(present.error()));
  // Here true means added, the reverse of insert(), where true means that the value was already
  // present.
  return !present->has_value();
}

// Batch form of insert_first_value(). Returns the indexes of the pairs whose key was already
// present; their values are not added, and the caller must insert them another way.
std::expected<std::vector<std::size_t>, StorageError> UntypedMultimapTable::insert_first_values(
    std::span<const std::pair<ByteSpan, ByteSpan>> pairs) {
  std::vector<std::size_t> present;
  const std::size_t width = value_types_.width;
  const std::size_t image_size = leaf_page_size(1, width, width, kEmptyValueWidth);
  // The same limit as in insert_first_value(). All values have one width, so one test decides for
  // the whole batch.
  if (image_size >= allocator_.get_page_size() / 2) {
    // Lone values that do not fit inline start subtrees, one key at a time.
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      auto found = insert_first_value(pairs[i].first, pairs[i].second);
      if (!found) return std::unexpected(std::move(found.error()));
      if (*found) present.push_back(i);
    }
    return present;
  }
  // Each key's collection: the inline type byte, then a one-value image.
  const std::size_t collection_size = image_size + 1;
  // One buffer holds all the records and is sized once: the spans in `stored` point into it, so it
  // must not grow. With records of 20 bytes, pair 2 takes bytes 40 to 60.
  ByteVec collections(collection_size * pairs.size());
  std::vector<std::pair<ByteSpan, ByteSpan>> stored;
  stored.reserve(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const MutByteSpan collection = MutByteSpan(collections).subspan(i * collection_size, collection_size);
    collection[0] = std::byte{static_cast<std::uint8_t>(DynamicCollectionType::Inline)};
    RawLeafBuilder builder(collection.subspan(1), 1, width, kEmptyValueWidth, width);
    builder.append(pairs[i].second, {});
    builder.finish();
    // Kept in the order of `pairs`, so an index into `stored` is also an index into the caller's
    // list.
    stored.emplace_back(pairs[i].first, collection);
  }
  auto added = outer_.insert_absent_pairs(stored, present);
  if (!added) return std::unexpected(std::move(added.error()));
  // Counts only the pairs that went in, not those reported in `present`.
  value_count_ += *added;
  return present;
}

// Returns true if the value was already in the set and false if it was added.
std::expected<bool, StorageError> UntypedMultimapTable::insert(ByteSpan key, ByteSpan value) {
  const std::size_t half_page = allocator_.get_page_size() / 2;
  const std::size_t width = value_types_.width;

  auto found = insert_first_value(key, value);
  if (!found) return std::unexpected(std::move(found.error()));
  // The key was new, and insert_first_value() has already stored and counted the value.
  if (!*found) return false;

  UntypedAccessGuard stored = std::move(**found);
  auto collection = parse_collection(stored, value_types_);
  if (!collection) return std::unexpected(std::move(collection.error()));

  if (collection->collection_type() == DynamicCollectionType::Inline) {
    const ByteSpan image_bytes = collection->as_inline();
    const LeafAccessor image(image_bytes, width, kEmptyValueWidth);
    const auto [position, present] = image.position(value, value_types_.compare);
    // Nothing has been written yet, so a duplicate in an inline set costs no page change.
    if (present) return true;
    const std::size_t count = image.num_pairs();
    const std::size_t new_size = leaf_page_size(count + 1, image.length_of_pairs(0, count) + value.size(), width,
                                                kEmptyValueWidth);
    // Either limit moves the set to a subtree: one value too many, or an image that reaches half a
    // page even with few values.
    if (count + 1 > MAX_INLINE_VALUES || new_size >= half_page) {
      // The guard goes along because `image_bytes` points into what it holds; the callee releases
      // it once the image is copied.
      if (auto converted = insert_converting(key, std::move(stored), image_bytes, count, value); !converted) {
        return std::unexpected(std::move(converted.error()));
      }
    } else {
      const ByteVec updated = DynamicCollection::make_inline_data(image_with(image, position, value, new_size));
      // The stored value's page must be free before the outer leaf is edited.
      stored.release();
      if (auto written = store(key, updated); !written) return std::unexpected(std::move(written.error()));
    }
    // Both branches end here, and neither store() nor insert_converting() counts the value.
    ++value_count_;
    return false;
  }

  const BtreeHeader root = collection->as_subtree();
  stored.release();
  UntypedBtreeHandle values = subtree(root);
  auto previous = values.insert(value, {});
  if (!previous) return std::unexpected(std::move(previous.error()));
  const bool present = previous->has_value();
  if (present) (*previous)->release();
  // The subtree was rewritten even for a present value, so its record is too.
  if (auto written = store(key, DynamicCollection::make_subtree_data(*values.get_root())); !written) {
    return std::unexpected(std::move(written.error()));
  }
  if (present) return true;
  ++value_count_;
  return false;
}

// Gives no root both for an absent key and for an inline set. The header is copied out, so no
// guard on the outer page is left when the caller edits the subtree.
std::expected<std::optional<BtreeHeader>, StorageError> UntypedMultimapTable::subtree_root(ByteSpan key) const {
  auto found = outer_.get(key);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::nullopt;
  auto collection = parse_collection(**found, value_types_);
  if (!collection) return std::unexpected(std::move(collection.error()));
  if (collection->collection_type() != DynamicCollectionType::SubtreeV2) return std::nullopt;
  return collection->as_subtree();
}

std::expected<std::uint64_t, StorageError> UntypedMultimapTable::insert_values(ByteSpan key,
                                                                               std::span<const ByteSpan> values) {
  std::uint64_t added = 0;
  std::size_t next = 0;
  std::optional<BtreeHeader> root;
  // An inline set takes values one at a time: it is small, and the value
  // that outgrows it moves the set into a subtree.
  while (next < values.size()) {
    // Looked up again on each turn because the insert before it may have converted the set. If the
    // second of five values does so, the third turn finds the root with `next` at 2, and the last
    // three go in together.
    auto subtree_now = subtree_root(key);
    if (!subtree_now) return std::unexpected(std::move(subtree_now.error()));
    if (*subtree_now) {
      root = *subtree_now;
      break;
    }
    auto present = insert(key, values[next++]);
    if (!present) return std::unexpected(std::move(present.error()));
    if (!*present) ++added;
  }
  // Every value went through insert(), which stored and counted it, even if the last one caused
  // the conversion.
  if (!root) return added;
  UntypedBtreeHandle subtree_values = subtree(root);
  auto added_to_subtree = subtree_values.insert_keys(values.subspan(next), {});
  if (!added_to_subtree) return std::unexpected(std::move(added_to_subtree.error()));
  // The batch may have moved the root, so the record must follow before anything reads this key
  // again.
  if (auto written = store(key, DynamicCollection::make_subtree_data(*subtree_values.get_root())); !written) {
    return std::unexpected(std::move(written.error()));
  }
  // Only the batch is added to the table's count, since insert() counted the earlier values; the
  // result covers both.
  value_count_ += *added_to_subtree;
  return added + *added_to_subtree;
}

// Moves an inline set to a page of its own and adds `value` there. `value` must be absent from the
// image, and `image` must point at bytes that `stored` keeps alive.
std::expected<void, StorageError> UntypedMultimapTable::insert_converting(ByteSpan key, UntypedAccessGuard stored,
                                                                          ByteSpan image, std::size_t count,
                                                                          ByteSpan value) {
  PageNumber root_page;
  {
    auto page = allocator_.allocate(image.size(), *outer_.page_tracker());
    if (!page) return std::unexpected(std::move(page.error()));
    std::ranges::copy(image, page->memory_mut().begin());
    root_page = page->get_page_number();
    // The write buffer gets the page back here, before the subtree reads it.
  }
  // Not before the copy above, which reads from these bytes, and not after store(), which edits
  // the outer leaf they lie in.
  stored.release();

  // The image is a complete leaf: the page is the subtree's root.
  UntypedBtreeHandle values = subtree(BtreeHeader{root_page, 0, count});
  auto previous = values.insert(value, {});
  if (!previous) return std::unexpected(std::move(previous.error()));
  // The caller has just searched the same values in the same order and not found it.
  ensure(!previous->has_value(), "internal error: a value absent from its inline set is present in its new subtree");
  ensure(values.get_root().has_value(), "internal error: a value subtree has no root after an insert");
  // The root is read back from the handle because the insert may have replaced the page allocated
  // above.
  return store(key, DynamicCollection::make_subtree_data(*values.get_root()));
}

// Returns whether the value was there. The key goes with its last value, so no empty set is left
// behind.
std::expected<bool, StorageError> UntypedMultimapTable::remove(ByteSpan key, ByteSpan value) {
  auto found = outer_.get(key);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return false;

  UntypedAccessGuard stored = std::move(**found);
  auto collection = parse_collection(stored, value_types_);
  if (!collection) return std::unexpected(std::move(collection.error()));

  if (collection->collection_type() == DynamicCollectionType::Inline) {
    const LeafAccessor image(collection->as_inline(), value_types_.width, kEmptyValueWidth);
    const auto [position, present] = image.position(value, value_types_.compare);
    if (!present) return false;
    if (image.num_pairs() > 1) {
      // The new image is built in memory of its own, so the guard can go before the outer leaf is
      // edited.
      const ByteVec updated = DynamicCollection::make_inline_data(image_without(image, position));
      stored.release();
      if (auto written = store(key, updated); !written) return std::unexpected(std::move(written.error()));
    } else {
      // This was the only value, so the whole key is removed instead of storing an empty image.
      stored.release();
      auto removed = outer_.remove(key);
      if (!removed) return std::unexpected(std::move(removed.error()));
      if (*removed) (*removed)->release();
    }
    --value_count_;
    return true;
  }

  const BtreeHeader root = collection->as_subtree();
  stored.release();
  UntypedBtreeHandle values = subtree(root);
  auto removed = values.remove(value);
  if (!removed) return std::unexpected(std::move(removed.error()));
  if (!*removed) return false;
  (*removed)->release();
  if (auto written = store_after_subtree_removal(key, values); !written) {
    return std::unexpected(std::move(written.error()));
  }
  // Reached only when the removal and the record update both succeeded.
  --value_count_;
  return true;
}

std::expected<void, StorageError> UntypedMultimapTable::store_after_subtree_removal(
    ByteSpan key, const UntypedBtreeHandle& subtree) {
  // Picks one of three outcomes: no root removes the key, a root leaf under half a page goes back
  // inline, and anything else keeps the subtree with its new root.
  const std::optional<BtreeHeader>& root = subtree.get_root();
  if (!root) {
    // The last value went, and with it the subtree's last page.
    auto removed = outer_.remove(key);
    if (!removed) return std::unexpected(std::move(removed.error()));
    if (*removed) (*removed)->release();
    return {};
  }

  // Left empty, this means that the subtree stays. A real inline record has at least its type
  // byte, so the two cannot be confused.
  ByteVec inline_data;
  {
    // The block drops the page before the outer tree is edited and before the page itself is given
    // up.
    auto page = read_tree_page(*allocator_.mem(), root->root, ReadHint::Default, root->checksum, value_types_.width,
                               kEmptyValueWidth);
    if (!page) return std::unexpected(std::move(page.error()));
    const ByteSpan bytes = page->memory();
    if (tree_page_type(bytes) == LEAF) {
      const LeafAccessor leaf(bytes, value_types_.width, kEmptyValueWidth);
      if (leaf.num_pairs() == 0) {
        return std::unexpected(StorageError::corrupted(
            fmt::format("Leaf page {} corrupted. Number of pairs is zero", root->root)));
      }
      // Only the used part of the leaf is copied, not the whole page. The limit matches the one on
      // insert, so a leaf of exactly half a page stays a subtree.
      if (leaf.total_length() < allocator_.get_page_size() / 2) {
        inline_data = DynamicCollection::make_inline_data(bytes.first(leaf.total_length()));
      }
    }
  }
  if (inline_data.empty()) return store(key, DynamicCollection::make_subtree_data(*root));

  // The record is replaced first: if that fails, the old one still points at a page that has not
  // been given up.
  if (auto written = store(key, inline_data); !written) return written;
  // The values live in the outer leaf now; the subtree's only page goes.
  auto freed = outer_.freed_pages()->lock_or_throw();
  allocator_.conditional_free(root->root, *outer_.page_tracker(), *freed);
  return {};
}

std::expected<UntypedMultimapValue, StorageError> UntypedMultimapTable::get(ByteSpan key) const {
  auto stored = outer_.get(key);
  if (!stored) return std::unexpected(std::move(stored.error()));
  // As in the lookup run, an absent key gives an empty set.
  if (!*stored) return UntypedMultimapValue(outer_.transaction_guard());
  return UntypedMultimapValue::from_collection(std::move(**stored), value_types_, outer_.transaction_guard(),
                                               allocator_.mem(),
                                               ReadHint::Default);
}

// Opens one view of the outer tree for many lookups, where get() goes through the table each time.
std::expected<UntypedMultimapLookupRun, StorageError> UntypedMultimapTable::lookup_run() const {
  auto view = outer_.read_view();
  if (!view) return std::unexpected(std::move(view.error()));
  return UntypedMultimapLookupRun(UntypedLookupRun(std::move(*view)), value_types_, ReadHint::Default);
}

// The bounds select keys, not values: each key in range comes with its whole set.
std::expected<UntypedMultimapRange, StorageError> UntypedMultimapTable::range_bounds(EncodedBound start,
                                                                                     EncodedBound end) const {
  auto range = outer_.range_bounds(std::move(start), std::move(end));
  if (!range) return std::unexpected(std::move(range.error()));
  return UntypedMultimapRange(std::move(*range), value_types_, outer_.transaction_guard(),
                              allocator_.mem(), ReadHint::Default);
}

}  // namespace tarn
