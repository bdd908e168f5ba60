/*
 * Builders gather the entries of a leaf or branch in memory and then write them into newly
 * allocated pages. A caller pushes entries in key order, asks should_split(), and calls build()
 * for one page or build_split() for two. Keys and values are held as views, so the pages or
 * buffers they came from must stay alive and unchanged until the build is done, and for as long as
 * the separator in a SplitPages is used.
 */
#include "tarn/detail/tree_store/page_builders.h"

namespace tarn {

// ----------------------------------------------------------------- LeafBuilder

LeafBuilder::LeafBuilder(PageAllocator& allocator, PageTracker& tracker, std::size_t capacity,
                         FixedWidth key_width, FixedWidth value_width)
    : allocator_(allocator), tracker_(tracker), key_width_(key_width), value_width_(value_width) {
  pairs_.reserve(capacity);
}

void LeafBuilder::push(ByteSpan key, ByteSpan value) {
  pairs_.push_back(LeafPair{key, value});
  // The running sum covers key and value bytes only; the header and offset slots are added by the
  // layout functions when a page size is worked out.
  pair_bytes_ += key.size() + value.size();
}

// The leaf's entries are walked inline (LeafEntryWalk), not through the
// accessor's calls: a rebuilt leaf copies every entry it keeps.
void LeafBuilder::push_all_except(const LeafAccessor& leaf, std::optional<std::size_t> except) {
  const LeafEntryWalk walk(leaf.page(), leaf.key_width(), leaf.value_width());
  const ByteSpan page = leaf.page();
  for (std::size_t i = 0; i < walk.num_pairs(); ++i) {
    if (except && *except == i) continue;
    const auto [key, value] = walk.entry_ranges(i);
    push(page.subspan(key.start, key.size()), page.subspan(value.start, value.size()));
  }
}

// `indexes` must be strictly increasing, as one cursor runs along it while the pairs go by. With
// five pairs, {1, 3} keeps pairs 0, 2 and 4. With {3, 1} the cursor passes 3 and then waits for 1,
// which is already behind, so the final assertion fails; a duplicate or an index past the end
// fails the same way.
void LeafBuilder::push_all_except_indexes(const LeafAccessor& leaf, std::span<const std::size_t> indexes) {
  const LeafEntryWalk walk(leaf.page(), leaf.key_width(), leaf.value_width());
  const ByteSpan page = leaf.page();
  std::size_t next = 0;
  for (std::size_t i = 0; i < walk.num_pairs(); ++i) {
    if (next < indexes.size() && indexes[next] == i) {
      ++next;
      continue;
    }
    const auto [key, value] = walk.entry_ranges(i);
    push(page.subspan(key.start, key.size()), page.subspan(value.start, value.size()));
  }
  ensure(next == indexes.size(), "assertion failed: excluded indexes are strictly increasing and in range");
}

bool LeafBuilder::should_split() const {
  return leaf_split_required(pairs_.size(), pair_bytes_, key_width_, value_width_, allocator_.get_page_size());
}

// `pair_bytes` must be the total for exactly these pairs, since the page size is computed from it.
// The write is confined to the first `size` bytes of the page.
std::expected<PageMut, StorageError> LeafBuilder::build_pages(std::span<const LeafPair> pairs,
                                                              std::size_t pair_bytes) {
  ensure(pairs.size() <= MAX_PAIRS, "assertion failed: pairs.len() <= u16::MAX");
  const std::size_t size = leaf_page_size(pairs.size(), pair_bytes, key_width_, value_width_);
  auto page = allocator_.allocate(size, tracker_);
  if (!page) return std::unexpected(page.error());
  write_leaf(page->memory_mut().first(size), pairs, key_width_, value_width_);
  return page;
}

std::expected<PageMut, StorageError> LeafBuilder::build() { return build_pages(pairs_, pair_bytes_); }

// The separator is the last key of the left page. With five pairs and a cut of 2, the left page
// takes pairs 0-1, the right takes 2-4, and the key of pair 1 separates them.
std::expected<SplitPages, StorageError> LeafBuilder::build_split() {
  const std::size_t cut = leaf_split_cut(pairs_);
  ensure(cut >= 1 && cut < pairs_.size(), "assertion failed: a leaf split leaves pairs on both sides");
  const std::span<const LeafPair> all(pairs_);
  std::size_t left_bytes = 0;
  for (const LeafPair& pair : all.first(cut)) left_bytes += pair.size();

  auto left = build_pages(all.first(cut), left_bytes);
  if (!left) return std::unexpected(left.error());
  // The right half's bytes follow by subtraction: of 100 bytes in all, 40 on the left leave 60.
  auto right = build_pages(all.subspan(cut), pair_bytes_ - left_bytes);
  if (!right) {
    // The left page is reachable from nowhere: give it back at once.
    const PageNumber orphan = left->get_page_number();
    { PageMut released = std::move(*left); }
    allocator_.free(orphan, tracker_);
    return std::unexpected(right.error());
  }
  return SplitPages{std::move(*left), all[cut - 1].key, std::move(*right)};
}

// --------------------------------------------------------------- BranchBuilder

BranchBuilder::BranchBuilder(PageAllocator& allocator, PageTracker& tracker, std::size_t child_capacity,
                             FixedWidth key_width)
    : allocator_(allocator), tracker_(tracker), key_width_(key_width) {
  children_.reserve(child_capacity);
  // A branch has one key fewer than children; the test keeps a capacity of zero from wrapping
  // around to a huge unsigned value.
  keys_.reserve(child_capacity > 0 ? child_capacity - 1 : 0);
}

void BranchBuilder::push_child(PageNumber page, u128 checksum) { children_.push_back(BranchChild{page, checksum}); }

void BranchBuilder::push_key(ByteSpan key) {
  keys_.push_back(key);
  key_bytes_ += key.size();
}

// Adds the branch's own children and keys only. To join two branches, the caller must push the key
// between them: two branches of 4 children and 3 keys give 8 children but 6 keys, and build()
// insists on 7.
void BranchBuilder::push_all(const BranchAccessor& branch) {
  for (std::size_t i = 0; i < branch.count_children(); ++i) push_child(*branch.child_page(i), *branch.child_checksum(i));
  for (std::size_t i = 0; i < branch.num_keys(); ++i) push_key(branch.separator(i));
}

bool BranchBuilder::should_split() const {
  const bool too_big = keys_.size() > MAX_PAIRS ||
                       branch_page_size(keys_.size(), key_bytes_, key_width_) > allocator_.get_page_size();
  // A split moves one key up and must leave a key on each side, so it needs three. A branch with
  // one or two long keys therefore stays whole, even when it needs more than the normal page size.
  return too_big && keys_.size() > 2;
}

std::expected<PageMut, StorageError> BranchBuilder::build_pages(std::span<const BranchChild> children,
                                                                std::span<const ByteSpan> keys) {
  std::size_t key_bytes = 0;
  for (const ByteSpan key : keys) key_bytes += key.size();
  const std::size_t size = branch_page_size(keys.size(), key_bytes, key_width_);
  auto page = allocator_.allocate(size, tracker_);
  if (!page) return std::unexpected(page.error());
  write_branch(page->memory_mut().first(size), children, keys, key_width_);
  return page;
}

std::expected<PageMut, StorageError> BranchBuilder::build() {
  ensure_eq(children_.size(), keys_.size() + 1, "branch children are one more than its keys");
  ensure(!keys_.empty(), "assertion failed: num_keys > 0");
  return build_pages(children_, keys_);
}

std::expected<SplitPages, StorageError> BranchBuilder::build_split() {
  ensure(keys_.size() >= 3, "assertion failed: self.keys.len() >= 3");
  // With 7 keys and 8 children the middle is 3: the left page gets keys 0-2 and children 0-3, the
  // right gets keys 4-6 and children 4-7, and key 3 goes to the parent.
  return build_split_at(keys_.size() / 2);
}

std::expected<SplitPages, StorageError> BranchBuilder::build_split_at(std::size_t middle) {
  ensure_eq(children_.size(), keys_.size() + 1, "branch children are one more than its keys");
  // The right side keeps keys.size() - middle - 1 keys, so `middle + 2 <= keys_.size()` is what
  // guarantees it at least one.
  ensure(middle >= 1 && middle + 2 <= keys_.size(), "assertion failed: a branch split leaves keys on both sides");
  const std::span<const BranchChild> children(children_);
  const std::span<const ByteSpan> keys(keys_);

  auto left = build_pages(children.first(middle + 1), keys.first(middle));
  if (!left) return std::unexpected(left.error());
  auto right = build_pages(children.subspan(middle + 1), keys.subspan(middle + 1));
  if (!right) {
    // As with a leaf split, the page number is read before the handle is moved away, and the
    // handle is destroyed before the page is freed.
    const PageNumber orphan = left->get_page_number();
    { PageMut released = std::move(*left); }
    allocator_.free(orphan, tracker_);
    return std::unexpected(right.error());
  }
  return SplitPages{std::move(*left), keys[middle], std::move(*right)};
}

// Uses up the builder. Keys are copied into owned buffers, so the parts no longer depend on the
// pages the keys were read from.
BranchParts BranchBuilder::into_parts() && {
  BranchParts parts;
  parts.children = std::move(children_);
  parts.keys.reserve(keys_.size());
  for (const ByteSpan key : keys_) parts.keys.emplace_back(key.begin(), key.end());
  return parts;
}

}  // namespace tarn
