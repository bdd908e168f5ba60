#include "tarn/detail/tree_store/btree_cursor.h"

#include <algorithm>
#include <cstddef>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/page_manager.h"
#include "tarn/detail/tree_store/branch_page.h"
#include "tarn/detail/tree_store/key_search.h"
#include "tarn/detail/tree_store/leaf_page.h"
#include "tree_store/btree_page_read.h"

namespace tarn::btree_cursor {

namespace {

// Which child a descent takes at every branch.
struct ChildChoice {
  enum class Kind : std::uint8_t { First, Last, ForKey };
  Kind kind;
  ByteSpan key;
};

// Descends from `page` to a leaf, appending one Branch per branch passed to
// `tail`. `levels_above` branches already lie above `page` on the path; the
// whole path may hold at most MAX_BTREE_DEPTH branches. `kind` is
// key_kind(types.compare, types.key_width), which the caller has at hand.
// Always inline: a seek's call passed the page, the choice and the result
// through memory, and its constant choice is then folded away.
[[gnu::always_inline]] inline std::expected<PageImpl, StorageError> descend(PageImpl page, std::size_t levels_above, ChildChoice choice,
                                              std::vector<Branch>& tail, const PageResolver& resolver,
                                              ReadHint hint, const TreeTypes& types, KeyKind kind) {
  // Failures are made in place: g++ 12 warns falsely on a std::unexpected temporary here.
  using Descent = std::expected<PageImpl, StorageError>;
  const std::uint32_t tag = tree_check_tag(types.key_width, types.value_width);
  while (tree_page_type(page.memory()) == BRANCH) {
    const BranchAccessor branch(page.memory(), types.key_width);
    std::size_t index = 0;
    switch (choice.kind) {
      case ChildChoice::Kind::First:
        break;
      case ChildChoice::Kind::Last:
        index = branch.num_keys();
        break;
      case ChildChoice::Kind::ForKey:
        index = branch.child_index_for_key(choice.key, kind, types.compare, NO_START);
        break;
    }
    if (levels_above + tail.size() >= MAX_BTREE_DEPTH) return Descent(std::unexpect, exceeded_max_depth());
    const BranchChild child = branch.child(index);
    PageImpl next;
    if (auto read = read_tree_page_into(next, *resolver.mem(), child.page, hint, child.checksum, types.key_width,
                                        types.value_width, tag);
        !read) {
      return Descent(std::unexpect, std::move(read.error()));
    }
    tail.emplace_back(std::move(page), index);
    page = std::move(next);
  }
  return page;
}

// Bytes of a leaf that read-ahead fetches: the header, offset tables and keys
// of a leaf of mid-sized values; the processor's own prefetcher follows on
// when a walk reads further.
constexpr std::size_t kReadAheadBytes = 512;

// Read-ahead for a walk of committed pages in `direction`, once it entered a
// leaf: the next leaf of the same parent is fetched into the processor's
// cache, and the page-table entry of the one after it, so that the walk meets
// neither as a memory miss. Only hints: nothing is read or checked here.
void read_ahead(const std::vector<Branch>& path, ScanDirection direction, const PageResolver& resolver,
                ReadHint hint) {
  if (hint != ReadHint::Committed || path.empty()) return;
  const Branch& parent = path.back();
  const BranchAccessor branch(parent.page.memory(), std::nullopt);
  for (std::size_t step = 1; step <= 2; ++step) {
    if (direction == ScanDirection::Backward && parent.child_index < step) return;
    const std::size_t child = direction == ScanDirection::Forward ? parent.child_index + step : parent.child_index - step;
    const auto page = branch.child_page(child);
    if (!page) return;
    resolver.mem()->prefetch_page(*page, /*index_only=*/step == 2, kReadAheadBytes);
  }
}

// Moves the leaf state to the first leaf (forward) or the last leaf
// (backward) of the nearest neighbouring subtree, climbing only to the
// deepest level that has one. False when the path has no neighbour in that
// direction; leaf and path are then unchanged, as they are after an error.
std::expected<bool, StorageError> move_to_adjacent_leaf(LeafState& leaf, std::vector<Branch>& path,
                                                        ScanDirection direction, const PageResolver& resolver,
                                                        ReadHint hint, const TreeTypes& types) {
  // Failures are made in place: g++ 12 warns falsely on a std::unexpected temporary here.
  using Moved = std::expected<bool, StorageError>;
  for (std::size_t level = path.size(); level-- > 0;) {
    const auto neighbour = path[level].adjacent_child(direction);
    if (!neighbour) continue;
    const BranchAccessor parent(path[level].page.memory(), types.key_width);
    PageImpl page;
    if (auto read = read_tree_page_into(page, *resolver.mem(), neighbour->second, hint,
                                        parent.child(neighbour->first).checksum, types.key_width, types.value_width,
                                        tree_check_tag(types.key_width, types.value_width));
        !read) {
      return Moved(std::unexpect, std::move(read.error()));
    }
    std::vector<Branch> tail;
    const ChildChoice choice{direction == ScanDirection::Forward ? ChildChoice::Kind::First : ChildChoice::Kind::Last,
                             {}};
    // The choice is by position, so the key kind is never asked.
    auto leaf_page = descend(std::move(page), level + 1, choice, tail, resolver, hint, types, KeyKind::Other);
    if (!leaf_page) return Moved(std::unexpect, std::move(leaf_page.error()));

    path.resize(level + 1);
    path[level].child_index = neighbour->first;
    for (Branch& branch : tail) path.push_back(std::move(branch));
    leaf.enter(std::move(*leaf_page), direction, types);
    read_ahead(path, direction, resolver, hint);
    return true;
  }
  return false;
}

}  // namespace

std::optional<std::pair<std::size_t, PageNumber>> Branch::adjacent_child(ScanDirection direction) const {
  // Child slots do not depend on the key width.
  const BranchAccessor branch(page.memory(), std::nullopt);
  if (direction == ScanDirection::Backward) {
    if (child_index == 0) return std::nullopt;
    return std::pair{child_index - 1, *branch.child_page(child_index - 1)};
  }
  if (child_index + 1 > branch.num_keys()) return std::nullopt;
  return std::pair{child_index + 1, *branch.child_page(child_index + 1)};
}

std::expected<bool, StorageError> prepare_leaf(LeafState& leaf, std::vector<Branch>& path, ScanDirection direction,
                                               const PageResolver& resolver, ReadHint hint, const TreeTypes& types) {
  if (!leaf.page) return false;
  while (true) {
    if (direction == ScanDirection::Forward ? leaf.entry_index < leaf.pair_count : leaf.entry_index > 0) return true;
    // Each move changes leaf and path together or not at all, so after an
    // error or at the edge the cursor stands in a consistent place (at worst
    // in a leaf without pairs that it passed over, the same place in key order).
    auto moved = move_to_adjacent_leaf(leaf, path, direction, resolver, hint, types);
    if (!moved) return std::unexpected(std::move(moved.error()));
    if (!*moved) return false;
  }
}

ByteVec key_data(ByteSpan page, std::size_t entry_index, FixedWidth key_width, FixedWidth value_width) {
  const LeafAccessor leaf(page, key_width, value_width);
  const auto entry = leaf.entry(entry_index);
  if (!entry) fatal("cursor entry must exist");
  return ByteVec(entry->first.begin(), entry->first.end());
}

std::size_t seek_gap(const LeafAccessor& leaf, const SeekTarget& target, CompareFn compare) {
  switch (target.kind) {
    case SeekTarget::Kind::Start:
      return 0;
    case SeekTarget::Kind::End:
      return leaf.num_pairs();
    case SeekTarget::Kind::AtOrAfter:
      return leaf.position(target.key, compare).first;
    case SeekTarget::Kind::After: {
      const auto [index, found] = leaf.position(target.key, compare);
      return found ? index + 1 : index;
    }
  }
  unreachable();
}

std::expected<void, StorageError> Cursor::seek_to(SeekTarget target) {
  auto root = read_tree_page(*resolver_.mem(), root_, hint_, root_checksum_, types_.key_width, types_.value_width);
  if (!root) return std::unexpected(std::move(root.error()));

  ChildChoice choice{ChildChoice::Kind::ForKey, target.key};
  if (target.kind == SeekTarget::Kind::Start) choice.kind = ChildChoice::Kind::First;
  if (target.kind == SeekTarget::Kind::End) choice.kind = ChildChoice::Kind::Last;
  std::vector<Branch> path;
  auto leaf_page =
      descend(std::move(*root), 0, choice, path, resolver_, hint_, types_, key_kind(types_.compare, types_.key_width));
  if (!leaf_page) return std::unexpected(std::move(leaf_page.error()));

  const std::size_t gap = seek_gap(LeafAccessor(leaf_page->memory(), types_.key_width, types_.value_width), target,
                                   types_.compare);
  path_ = std::move(path);
  leaf_.enter(std::move(*leaf_page), ScanDirection::Forward, types_);
  leaf_.entry_index = gap;
  return {};
}

namespace {

// Cursor::first_level_missing over `path`, with `order(separator)` ordering
// the key against a separator.
template <class Order>
[[gnu::always_inline]] inline std::size_t first_level_missing_by(const std::vector<Branch>& path, FixedWidth key_width,
                                                                 Order&& order) {
  // Child i of a branch holds the keys above separator i - 1 up to
  // separator i; a first or last child inherits its branch's bound on that
  // side, which the levels above have already tested.
  // Bounds loaded once: the compare function, when called, could in the
  // compiler's view change the vector.
  const Branch* const levels = path.data();
  const std::size_t depth = path.size();
  for (std::size_t level = 0; level < depth; ++level) {
    const Branch& branch = levels[level];
    const BranchAccessor page(branch.page.memory(), key_width);
    const std::size_t child = branch.child_index;
    if (child > 0 && order(page.separator(child - 1)) <= 0) return level;
    if (child < page.num_keys() && order(page.separator(child)) > 0) return level;
  }
  return depth;
}

// first_level_missing_by for keys of `width` bytes, each level's separators
// read in place from its key count; `below(separator)` tells whether a
// separator orders below the key. A seek in no order tests two or three
// levels, and an accessor and a bound test per separator cost more than the
// order. None when a level's separators do not lie inside its page: the
// caller then tests through the accessors, which report that.
template <class Below>
[[gnu::always_inline]] inline std::optional<std::size_t> first_level_missing_fixed(const std::vector<Branch>& path,
                                                                                   std::size_t width, Below&& below) {
  const Branch* const levels = path.data();
  const std::size_t depth = path.size();
  for (std::size_t level = 0; level < depth; ++level) {
    const ByteSpan page = levels[level].page.memory();
    if (page.size() < PAGE_HEADER_SIZE) [[unlikely]] return std::nullopt;
    const std::size_t num_keys = load_le_unchecked<std::uint16_t>(page.data() + 2);
    const std::size_t start = branch_keys_start(num_keys, width);
    // Multiplied, not divided: a count of 16 bits times a key width cannot overflow.
    if (start > page.size() || page.size() - start < num_keys * width) [[unlikely]] return std::nullopt;
    const std::byte* const separators = page.data() + start;
    const std::size_t child = levels[level].child_index;
    // Child i holds the keys above separator i - 1 up to separator i.
    if (child > 0 && !below(separators + (child - 1) * width)) return level;
    if (child < num_keys && below(separators + child * width)) return level;
  }
  return depth;
}

// Cursor::first_level_missing for a caller that has the key kind at hand.
std::size_t first_level_missing_in(const std::vector<Branch>& path, const TreeTypes& types, KeyKind kind,
                                   ByteSpan key) {
  const CompareFn compare = types.compare;
  // The key of a fixed-width kind is decoded once, not per separator.
  if (kind == KeyKind::U64U32U64 && key.size() == TRIPLE_WIDTH) {
    const TripleKey query = load_triple(key.data());
    if (const auto level = first_level_missing_fixed(
            path, TRIPLE_WIDTH, [&](const std::byte* separator) { return load_triple(separator) < query; })) {
      return *level;
    }
    return first_level_missing_by(path, types.key_width, [&](ByteSpan separator) {
      return separator.size() == TRIPLE_WIDTH ? query <=> load_triple(separator.data()) : compare(key, separator);
    });
  }
  if (kind == KeyKind::U64 && key.size() == 8) {
    const auto query = load_le<std::uint64_t>(key);
    if (const auto level = first_level_missing_fixed(path, 8, [&](const std::byte* separator) {
          return load_le_unchecked<std::uint64_t>(separator) < query;
        })) {
      return *level;
    }
    return first_level_missing_by(path, types.key_width, [&](ByteSpan separator) {
      return separator.size() == 8 ? query <=> load_le_unchecked<std::uint64_t>(separator.data())
                                   : compare(key, separator);
    });
  }
  return first_level_missing_by(path, types.key_width,
                                [&](ByteSpan separator) { return compare_keys(kind, compare, key, separator); });
}

}  // namespace

std::size_t Cursor::first_level_missing(ByteSpan key) const {
  return first_level_missing_in(path_, types_, key_kind(types_.compare, types_.key_width), key);
}

namespace {

// How `key` orders against entry i of `leaf`. REQUIRES: i < leaf.pair_count.
[[gnu::always_inline]] inline std::strong_ordering order_at(const LeafState& leaf, KeyKind kind, CompareFn compare,
                                                             ByteSpan key, std::size_t i) {
  const ItemRange range = leaf.entries.entry_ranges(i).first;
  return compare_keys(kind, compare, key, leaf.page->memory().subspan(range.start, range.size()));
}

}  // namespace

std::expected<void, StorageError> Cursor::seek_near(ByteSpan key) {
  if (!leaf_.page) return seek_to(SeekTarget::at_or_after(key));
  const KeyKind kind = key_kind(types_.compare, types_.key_width);
  const std::size_t count = leaf_.pair_count;
  const std::size_t gap = leaf_.entry_index;
  // A walk's next key mostly falls right at the gap.
  if (gap > 0 && gap < count && order_at(leaf_, kind, types_.compare, key, gap) <= 0 &&
      order_at(leaf_, kind, types_.compare, key, gap - 1) > 0) {
    return {};
  }
  // A far key, past either end of the leaf's entries, is placed without a
  // search of the leaf: most seeks of a walk in no order land in another leaf.
  std::size_t at = 0;
  if (count > 0 && order_at(leaf_, kind, types_.compare, key, count - 1) > 0) {
    at = count;
  } else if (count > 0 && order_at(leaf_, kind, types_.compare, key, 0) > 0) {
    at = LeafAccessor(leaf_.page->memory(), types_.key_width, types_.value_width)
             .position(key, kind, types_.compare)
             .first;
  }
  // Between two entries of the leaf the place is in it, whatever the
  // separators above say; before its first entry or past its last, it is
  // when the leaf's key range holds the key (a seek from the root stops there too).
  const std::size_t level = at > 0 && at < count ? path_.size() : first_level_missing_in(path_, types_, kind, key);
  if (level == path_.size()) {
    leaf_.entry_index = at;
    return {};
  }
  // The branch at `level` stays: its child is searched in place, and the
  // levels below it are read into tail_ first, so that an error leaves the
  // cursor as it was.
  const BranchAccessor branch(path_[level].page.memory(), types_.key_width);
  const std::size_t child_index = branch.child_index_for_key(key, kind, types_.compare, NO_START);
  const BranchChild child = branch.child(child_index);
  PageImpl below;
  if (auto read = read_tree_page_into(below, *resolver_.mem(), child.page, hint_, child.checksum, types_.key_width,
                                      types_.value_width, tree_check_tag(types_.key_width, types_.value_width));
      !read) {
    return std::unexpected(std::move(read.error()));
  }
  tail_.clear();
  auto leaf_page = descend(std::move(below), level + 1, ChildChoice{ChildChoice::Kind::ForKey, key}, tail_, resolver_,
                           hint_, types_, kind);
  if (!leaf_page) return std::unexpected(std::move(leaf_page.error()));
  const std::size_t leaf_gap =
      LeafAccessor(leaf_page->memory(), types_.key_width, types_.value_width).position(key, kind, types_.compare).first;
  // Mostly as deep as before: the new levels are moved over the old ones in
  // place, and the vector changes length only by the difference.
  path_[level].child_index = child_index;
  path_.resize(level + 1 + tail_.size());
  std::move(tail_.begin(), tail_.end(), path_.begin() + static_cast<std::ptrdiff_t>(level + 1));
  leaf_.enter(std::move(*leaf_page), ScanDirection::Forward, types_);
  leaf_.entry_index = leaf_gap;
  return {};
}

namespace {

std::expected<std::optional<CursorEntry>, StorageError> with_reference(
    std::expected<std::optional<LeafEntryRef>, StorageError> seen) {
  if (!seen) return std::unexpected(std::move(seen.error()));
  if (!*seen) return std::nullopt;
  return (*seen)->entry();
}

}  // namespace

std::expected<std::optional<LeafEntryRef>, StorageError> Cursor::step(ScanDirection direction) {
  // Within the current leaf no page is read or changed.
  if (auto entry = step_in_leaf(direction)) return entry;
  auto ready = prepare_leaf(leaf_, path_, direction, resolver_, hint_, types_);
  if (!ready) return std::unexpected(std::move(ready.error()));
  if (!*ready) return std::nullopt;
  auto entry = step_in_leaf(direction);
  if (!entry) fatal("cursor must be positioned");
  return entry;
}

std::expected<std::optional<LeafEntryRef>, StorageError> Cursor::next_in_place() {
  return step(ScanDirection::Forward);
}

std::expected<std::optional<LeafEntryRef>, StorageError> Cursor::prev_in_place() {
  return step(ScanDirection::Backward);
}

std::expected<std::optional<CursorEntry>, StorageError> Cursor::next() { return with_reference(next_in_place()); }

std::expected<std::optional<CursorEntry>, StorageError> Cursor::prev() { return with_reference(prev_in_place()); }

std::expected<void, StorageError> Cursor::normalize_forward_gap() {
  // Leaves without pairs (only in a damaged tree) are passed over too: left
  // in one, the front would compare below a back standing at the start of
  // the next leaf and yield that leaf's first entry a second time.
  while (leaf_.page && leaf_.entry_index == leaf_.pair_count) {
    auto moved = move_to_adjacent_leaf(leaf_, path_, ScanDirection::Forward, resolver_, hint_, types_);
    if (!moved) return std::unexpected(std::move(moved.error()));
    if (!*moved) break;
  }
  return {};
}

std::strong_ordering Cursor::compare_position(const Cursor& a, const Cursor& b) {
  if (!a.leaf_.page || !b.leaf_.page) fatal("cursor must be positioned");
  if (a.leaf_.page->get_page_number() == b.leaf_.page->get_page_number()) {
    return a.leaf_.entry_index <=> b.leaf_.entry_index;
  }
  ensure_eq(a.path_.size(), b.path_.size(), "cursors of one tree have branch paths of equal length");
  for (std::size_t level = 0; level < a.path_.size(); ++level) {
    if (a.path_[level].child_index != b.path_[level].child_index) {
      return a.path_[level].child_index <=> b.path_[level].child_index;
    }
  }
  fatal("internal error: entered unreachable code: distinct cursor pages must diverge in their branch path");
}

}  // namespace tarn::btree_cursor
