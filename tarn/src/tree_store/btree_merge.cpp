// The sorted-merge insert: a batch of ascending keys spread over many leaves
// goes in with one descent per subtree instead of one per key.

#include <algorithm>
#include <array>
#include <compare>
#include <cstring>

#include "tarn/detail/tree_store/btree_mutator.h"
#include "tree_store/btree_page_read.h"

namespace tarn {

namespace {

using Pairs = std::span<const std::pair<ByteSpan, ByteSpan>>;

// Releases a page handle now, so that the page can be taken for writing.
void release(PageImpl&& page) { [[maybe_unused]] PageImpl released = std::move(page); }

// A child as the merge leaves it. `upper` is the separator after it: a view
// into a page held until the walk ends, or into the batch; empty for the
// last child of a branch, whose bound is its parent's.
struct MergeChild {
  PageNumber page;
  u128 checksum;
  ByteSpan upper;
};

// [begin, end) of a list cut into pages.
struct Cut {
  std::size_t begin;
  std::size_t end;
};

// Cuts items of `sizes` into pages of at most `limit` bytes after `header`,
// each of at most `max_items` items (a single item always fits, however
// large; `alone` ones never share). `fill_up` fills
// each page before the next; otherwise the pages share the bytes about
// evenly, so that later inserts find room in each.
std::vector<Cut> cut_evenly(std::span<const std::size_t> sizes, std::span<const std::uint8_t> alone, std::size_t header,
                            std::size_t limit, std::size_t max_items, std::size_t min_items, bool fill_up) {
  const std::size_t n = sizes.size();
  std::size_t total = 0;
  for (const std::size_t size : sizes) total += size;
  const std::size_t room = limit > header ? limit - header : 1;
  std::size_t pages = std::max<std::size_t>(1, (total + room - 1) / room);
  std::vector<Cut> cuts;
  for (int attempt = 0; attempt < 8; ++attempt, ++pages) {
    cuts.clear();
    std::size_t done = 0;  // bytes of the items before the open page
    std::size_t bytes = 0;
    std::size_t begin = 0;
    std::size_t boundary = total / pages;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t s = sizes[i];
      const std::size_t count = i - begin;
      if (count > 0) {
        const bool must = alone[i] || alone[begin] || count + 1 > max_items || header + bytes + s > limit;
        const bool even = !fill_up && count >= min_items && done + bytes + s / 2 > boundary && n - i >= min_items;
        if (must || even) {
          cuts.push_back(Cut{begin, i});
          done += bytes;
          bytes = 0;
          begin = i;
          boundary = total * (cuts.size() + 1) / pages;
        }
      }
      bytes += s;
    }
    cuts.push_back(Cut{begin, n});
    if (fill_up || cuts.size() <= pages) break;
  }
  // A last page below the least count takes items from the one before.
  while (cuts.size() > 1 && cuts.back().end - cuts.back().begin < min_items) {
    Cut& before = cuts[cuts.size() - 2];
    if (before.end - before.begin > min_items) {
      --before.end;
      --cuts.back().begin;
    } else {
      before.end = cuts.back().end;
      cuts.pop_back();
    }
  }
  return cuts;
}

}  // namespace

class UntypedMutateHelper::MergeWalk {
 public:
  MergeWalk(UntypedMutateHelper& helper, Pairs pairs, std::vector<std::size_t>* present)
      : h_(helper),
        pairs_(pairs),
        present_(present),
        key_width_(helper.types_.key_width),
        value_width_(helper.types_.value_width),
        page_size_(helper.page_size()),
        per_pair_(leaf_offset_bytes_per_pair(key_width_, value_width_)) {}

  std::expected<std::uint64_t, StorageError> run();

 private:
  std::strong_ordering compare(ByteSpan a, ByteSpan b) const { return h_.types_.compare(a, b); }
  // The end of the pairs from `begin` (below `end`) that are at most `upper`.
  std::size_t bound(std::size_t begin, std::size_t end, ByteSpan upper) const;
  // Appends the entries of `leaf` merged with pairs [begin, end) to
  // `entries`; whether that changes the leaf.
  bool merge_leaf(ByteSpan leaf, std::size_t begin, std::size_t end, std::vector<LeafPair>& entries);
  std::size_t entry_size(const LeafPair& pair) const { return pair.size() + per_pair_; }
  bool overflows(std::span<const LeafPair> entries) const;
  // Writes `entries` as leaves appended to `out`, the last one with `upper`.
  std::expected<void, StorageError> build_leaves(std::span<const LeafPair> entries, bool fill_up, ByteSpan upper,
                                                 std::vector<MergeChild>& out);
  // One level of branches over `children`, cut evenly.
  std::expected<std::vector<MergeChild>, StorageError> build_branches(std::span<const MergeChild> children);
  // The subtree at `page` with pairs [begin, end) merged in: its pages left
  // to right (the same one, unchanged, when nothing changed below it).
  std::expected<std::vector<MergeChild>, StorageError> merge_branch(PageImpl page, u128 checksum, std::size_t begin,
                                                                    std::size_t end, bool rightmost,
                                                                    std::size_t depth);
  // A few new keys that all fit go into a copy of the leaf (in place when
  // the leaf is this transaction's) without a rebuild; none when they do
  // not, or one is present.
  std::expected<std::optional<PageNumber>, StorageError> insert_few(PageImpl& leaf, std::size_t begin,
                                                                    std::size_t end);
  std::expected<PageImpl, StorageError> read_leaf_child(const BranchAccessor& branch, PageNumber parent,
                                                        std::size_t index, std::size_t depth);

  UntypedMutateHelper& h_;
  Pairs pairs_;
  std::vector<std::size_t>* present_;
  FixedWidth key_width_;
  FixedWidth value_width_;
  std::size_t page_size_;
  std::size_t per_pair_;
  std::uint64_t added_ = 0;
  std::vector<PageImpl> held_;        // old pages the new ones' separators point into
  std::vector<PageNumber> replaced_;  // given up once the new root is in place
  std::vector<std::size_t> sizes_;    // scratch of the page cuts
  std::vector<std::uint8_t> alone_;  // 1: the item takes a page alone
};

std::size_t UntypedMutateHelper::MergeWalk::bound(std::size_t begin, std::size_t end, ByteSpan upper) const {
  const auto first = pairs_.begin() + static_cast<std::ptrdiff_t>(begin);
  const auto last = pairs_.begin() + static_cast<std::ptrdiff_t>(end);
  const auto at = std::partition_point(first, last, [&](const auto& pair) { return compare(pair.first, upper) <= 0; });
  return static_cast<std::size_t>(at - pairs_.begin());
}

bool UntypedMutateHelper::MergeWalk::merge_leaf(ByteSpan leaf, std::size_t begin, std::size_t end,
                                                std::vector<LeafPair>& entries) {
  // An empty span stands for the empty tree.
  const LeafEntryWalk walk = leaf.empty() ? LeafEntryWalk() : LeafEntryWalk(leaf, key_width_, value_width_);
  const std::size_t n = leaf.empty() ? 0 : walk.num_pairs();
  bool changed = false;
  std::size_t i = 0;
  std::size_t p = begin;
  const auto old_entry = [&](std::size_t at) {
    const auto [key, value] = walk.entry_ranges(at);
    return LeafPair{leaf.subspan(key.start, key.size()), leaf.subspan(value.start, value.size())};
  };
  // Each new key finds its place by a binary search over the old keys
  // after the one before it: a few keys into a leaf of many compare a few
  // times each, and the old pairs between them are copied without a compare.
  for (; p < end && i < n; ++p) {
    std::size_t low = i;
    std::size_t high = n;
    while (low < high) {
      const std::size_t mid = low + (high - low) / 2;
      const auto key = walk.entry_ranges(mid).first;
      if (compare(leaf.subspan(key.start, key.size()), pairs_[p].first) < 0) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    for (; i < low; ++i) entries.push_back(old_entry(i));
    const bool found = i < n && compare(old_entry(i).key, pairs_[p].first) == 0;
    if (!found) {
      entries.push_back(LeafPair{pairs_[p].first, pairs_[p].second});
      ++added_;
      changed = true;
    } else if (present_) {
      present_->push_back(p);
      entries.push_back(old_entry(i++));
    } else {
      entries.push_back(LeafPair{pairs_[p].first, pairs_[p].second});
      changed = true;
      ++i;
    }
  }
  for (; i < n; ++i) entries.push_back(old_entry(i));
  for (; p < end; ++p) {
    entries.push_back(LeafPair{pairs_[p].first, pairs_[p].second});
    ++added_;
    changed = true;
  }
  return changed;
}

bool UntypedMutateHelper::MergeWalk::overflows(std::span<const LeafPair> entries) const {
  std::size_t bytes = 0;
  for (const LeafPair& pair : entries) bytes += pair.size();
  return leaf_split_required(entries.size(), bytes, key_width_, value_width_, page_size_);
}

std::expected<void, StorageError> UntypedMutateHelper::MergeWalk::build_leaves(std::span<const LeafPair> entries,
                                                                               bool fill_up, ByteSpan upper,
                                                                               std::vector<MergeChild>& out) {
  // A pair that fills a page alone keeps a leaf to itself, as one-by-one
  // inserts leave it.
  sizes_.clear();
  alone_.clear();
  for (const LeafPair& pair : entries) {
    sizes_.push_back(entry_size(pair));
    alone_.push_back(PAGE_HEADER_SIZE + sizes_.back() >= page_size_ ? 1 : 0);
  }
  const auto cuts = cut_evenly(sizes_, alone_, PAGE_HEADER_SIZE, page_size_, MAX_PAIRS, 1, fill_up);
  for (const Cut& cut : cuts) {
    const std::span<const LeafPair> part = entries.subspan(cut.begin, cut.end - cut.begin);
    std::size_t bytes = 0;
    for (const LeafPair& pair : part) bytes += pair.size();
    const std::size_t size = leaf_page_size(part.size(), bytes, key_width_, value_width_);
    auto page = h_.allocator_.allocate(size, h_.tracker_);
    if (!page) return std::unexpected(std::move(page.error()));
    write_leaf(page->memory_mut().first(size), part, key_width_, value_width_);
    out.push_back(MergeChild{page->get_page_number(), DEFERRED_CHECKSUM, part.back().key});
  }
  out.back().upper = upper;
  return {};
}

std::expected<std::vector<MergeChild>, StorageError> UntypedMutateHelper::MergeWalk::build_branches(
    std::span<const MergeChild> children) {
  const std::size_t per_key = branch_page_size(1, 0, key_width_) - branch_page_size(0, 0, key_width_);
  // Item i is child i with the separator after it (none after the last).
  sizes_.clear();
  alone_.assign(children.size(), 0);
  for (std::size_t i = 0; i < children.size(); ++i) {
    sizes_.push_back(i + 1 < children.size() ? per_key + children[i].upper.size() : 0);
  }
  const auto cuts = cut_evenly(sizes_, alone_, branch_page_size(0, 0, key_width_), page_size_, MAX_PAIRS + 1, 2, false);
  std::vector<MergeChild> out;
  std::vector<BranchChild> refs;
  std::vector<ByteSpan> keys;
  for (const Cut& cut : cuts) {
    refs.clear();
    keys.clear();
    std::size_t key_bytes = 0;
    for (std::size_t i = cut.begin; i < cut.end; ++i) {
      refs.push_back(BranchChild{children[i].page, children[i].checksum});
      if (i + 1 < cut.end) {
        keys.push_back(children[i].upper);
        key_bytes += children[i].upper.size();
      }
    }
    ensure(!keys.empty(), "internal error: a merged branch without keys");
    const std::size_t bytes = branch_page_size(keys.size(), key_bytes, key_width_);
    auto page = h_.allocator_.allocate(bytes, h_.tracker_);
    if (!page) return std::unexpected(std::move(page.error()));
    write_branch(page->memory_mut().first(bytes), refs, keys, key_width_);
    out.push_back(MergeChild{page->get_page_number(), DEFERRED_CHECKSUM, children[cut.end - 1].upper});
  }
  return out;
}

std::expected<std::optional<PageNumber>, StorageError> UntypedMutateHelper::MergeWalk::insert_few(
    PageImpl& leaf, std::size_t begin, std::size_t end) {
  constexpr std::size_t kFew = 8;
  const PageNumber page_number = leaf.get_page_number();
  if (end - begin > kFew || page_number.page_order != 0) return std::nullopt;
  const ByteSpan bytes = leaf.memory();
  std::array<std::size_t, kFew> positions{};
  {
    const LeafAccessor accessor(bytes, key_width_, value_width_);
    if (accessor.num_pairs() + (end - begin) > MAX_PAIRS) return std::nullopt;
    std::size_t used = accessor.total_length();
    for (std::size_t p = begin; p < end; ++p) {
      const auto [position, found] = accessor.position(pairs_[p].first, h_.types_.compare);
      if (found) return std::nullopt;
      positions[p - begin] = position;
      used += pairs_[p].first.size() + pairs_[p].second.size() + per_pair_;
    }
    if (used > bytes.size()) return std::nullopt;
  }
  const auto insert_all = [&](MutByteSpan page) {
    LeafMutator mutator(page, key_width_, value_width_);
    for (std::size_t p = begin; p < end; ++p) mutator.insert(positions[p - begin] + (p - begin), pairs_[p].first, pairs_[p].second);
  };
  added_ += end - begin;
  if (h_.allocator_.uncommitted(page_number)) {
    release(std::move(leaf));
    auto writable = h_.allocator_.get_page_mut(page_number);
    if (!writable) return std::unexpected(std::move(writable.error()));
    insert_all(writable->memory_mut_keeping_check(h_.check_tag()));
    return page_number;
  }
  auto copy = h_.allocator_.allocate_unfilled(bytes.size(), h_.tracker_);
  if (!copy) return std::unexpected(std::move(copy.error()));
  // The copy is written with the new pairs in place, not copied and then shifted per pair.
  std::array<LeafPair, kFew> added{};
  for (std::size_t p = begin; p < end; ++p) added[p - begin] = LeafPair{pairs_[p].first, pairs_[p].second};
  LeafMutator::write_with_pairs(LeafAccessor(bytes, key_width_, value_width_),
                                std::span(positions).first(end - begin), std::span(added).first(end - begin),
                                copy->memory_mut());
  replaced_.push_back(page_number);
  return copy->get_page_number();
}

std::expected<PageImpl, StorageError> UntypedMutateHelper::MergeWalk::read_leaf_child(const BranchAccessor& branch,
                                                                                      PageNumber parent,
                                                                                      std::size_t index,
                                                                                      std::size_t depth) {
  auto child = h_.read_child(*branch.child_page(index), *branch.child_checksum(index), depth);
  if (!child) return child;
  if (h_.page_type(child->memory()) != LEAF) [[unlikely]] {
    return std::unexpected(
        StorageError::corrupted(fmt::format("Branch page {} mixes leaf and branch children", parent)));
  }
  return child;
}

std::expected<std::vector<MergeChild>, StorageError> UntypedMutateHelper::MergeWalk::merge_branch(
    PageImpl page, u128 checksum, std::size_t begin, std::size_t end, bool rightmost, std::size_t depth) {
  const PageNumber page_number = page.get_page_number();
  std::optional<BranchAccessor> branch(std::in_place, page.memory(), key_width_);
  const std::size_t num_keys = branch->num_keys();
  std::vector<MergeChild> out;
  out.reserve(num_keys + 8);
  std::vector<LeafPair> entries;
  bool changed = false;
  // The child whose pairs come next, and where they start.
  std::size_t next = begin;
  const auto upper_of = [&](std::size_t i) { return i < num_keys ? *branch->key(i) : ByteSpan(); };
  const auto end_of = [&](std::size_t i) { return i < num_keys ? bound(next, end, *branch->key(i)) : end; };
  for (std::size_t i = 0; i <= num_keys; ++i) {
    const std::size_t first = next;
    next = end_of(i);
    const ByteSpan upper = upper_of(i);
    const PageNumber child_number = *branch->child_page(i);
    const u128 child_checksum = *branch->child_checksum(i);
    if (first == next) {
      out.push_back(MergeChild{child_number, child_checksum, upper});
      continue;
    }
    auto child = h_.read_child(child_number, child_checksum, depth);
    if (!child) return std::unexpected(std::move(child.error()));
    if (h_.page_type(child->memory()) == BRANCH) {
      auto below = merge_branch(std::move(*child), child_checksum, first, next, rightmost && i == num_keys, depth + 1);
      if (!below) return below;
      below->back().upper = upper;
      changed = changed || below->size() != 1 || below->front().page != child_number ||
                below->front().checksum != child_checksum;
      out.insert(out.end(), below->begin(), below->end());
      continue;
    }
    auto few = insert_few(*child, first, next);
    if (!few) return std::unexpected(std::move(few.error()));
    if (*few) {
      const u128 recorded = *few == child_number ? child_checksum : DEFERRED_CHECKSUM;
      changed = changed || recorded != child_checksum || *few != child_number;
      out.push_back(MergeChild{**few, recorded, upper});
      continue;
    }
    entries.clear();
    const ByteSpan leaf = child->memory();
    if (!merge_leaf(leaf, first, next, entries)) {
      out.push_back(MergeChild{child_number, child_checksum, upper});
      continue;
    }
    changed = true;
    held_.push_back(std::move(*child));
    replaced_.push_back(child_number);
    ByteSpan group_upper = upper;
    // New greatest keys of the tree fill leaves up, as one-by-one inserts do.
    const LeafEntryWalk walk(leaf, key_width_, value_width_);
    const auto last_key = walk.entry_ranges(walk.num_pairs() - 1).first;
    const bool fill_up =
        rightmost && i == num_keys && compare(pairs_[first].first, leaf.subspan(last_key.start, last_key.size())) > 0;
    if (!fill_up && overflows(entries)) {
      // An overflowing leaf shares its pairs with the neighbours on both
      // sides, so that the leaves it leaves keep most of a page filled.
      if (i > 0) {
        // The leaf before, as this walk left it (it may be new already).
        const MergeChild before = out.back();
        auto neighbour = h_.read_child(before.page, before.checksum, depth);
        if (!neighbour) return std::unexpected(std::move(neighbour.error()));
        if (h_.page_type(neighbour->memory()) != LEAF) [[unlikely]] {
          return std::unexpected(
              StorageError::corrupted(fmt::format("Branch page {} mixes leaf and branch children", page_number)));
        }
        const ByteSpan bytes = neighbour->memory();
        if (!is_single_large_value(LeafAccessor(bytes, key_width_, value_width_), page_size_)) {
          std::vector<LeafPair> joined;
          joined.reserve(entries.size() * 3);
          merge_leaf(bytes, first, first, joined);
          joined.insert(joined.end(), entries.begin(), entries.end());
          entries = std::move(joined);
          out.pop_back();
          replaced_.push_back(before.page);
          held_.push_back(std::move(*neighbour));
        }
      }
      if (i < num_keys) {
        auto neighbour = read_leaf_child(*branch, page_number, i + 1, depth);
        if (!neighbour) return std::unexpected(std::move(neighbour.error()));
        const ByteSpan bytes = neighbour->memory();
        if (!is_single_large_value(LeafAccessor(bytes, key_width_, value_width_), page_size_)) {
          ++i;
          const std::size_t neighbour_first = next;
          next = end_of(i);
          merge_leaf(bytes, neighbour_first, next, entries);
          group_upper = upper_of(i);
          replaced_.push_back(*branch->child_page(i));
          held_.push_back(std::move(*neighbour));
        }
      }
    }
    if (auto built = build_leaves(entries, fill_up, group_upper, out); !built) {
      return std::unexpected(std::move(built.error()));
    }
  }

  if (!changed) return std::vector<MergeChild>{MergeChild{page_number, checksum, {}}};
  // The same children under the same separators: only child references change.
  bool same_separators = out.size() == num_keys + 1;
  for (std::size_t i = 0; same_separators && i < num_keys; ++i) {
    same_separators = out[i].upper.data() == branch->key(i)->data();
  }
  if (same_separators) {
    PageNumber written = page_number;
    if (h_.allocator_.uncommitted(page_number)) {
      branch.reset();
      release(std::move(page));
      auto writable = h_.allocator_.get_page_mut(page_number);
      if (!writable) return std::unexpected(std::move(writable.error()));
      BranchMutator mutator(writable->memory_mut_keeping_check(h_.check_tag()));
      for (std::size_t i = 0; i < out.size(); ++i) mutator.write_child_page(i, out[i].page, out[i].checksum);
    } else {
      auto copy = h_.allocator_.allocate_unfilled(page.memory().size(), h_.tracker_);
      if (!copy) return std::unexpected(std::move(copy.error()));
      const MutByteSpan bytes = copy->memory_mut();
      ensure_eq(bytes.size(), page.memory().size(), "a branch copy as long as the branch");
      std::memcpy(bytes.data(), page.memory().data(), bytes.size());
      BranchMutator mutator(bytes);
      for (std::size_t i = 0; i < out.size(); ++i) mutator.write_child_page(i, out[i].page, out[i].checksum);
      written = copy->get_page_number();
      replaced_.push_back(page_number);
    }
    return std::vector<MergeChild>{MergeChild{written, DEFERRED_CHECKSUM, {}}};
  }
  branch.reset();
  held_.push_back(std::move(page));
  replaced_.push_back(page_number);
  return build_branches(out);
}

std::expected<std::uint64_t, StorageError> UntypedMutateHelper::MergeWalk::run() {
  for (const auto& [key, value] : pairs_) {
    if (key_width_) ensure_eq(key.size(), *key_width_, "fixed key width");
    if (value_width_) ensure_eq(value.size(), *value_width_, "fixed value width");
  }
  std::optional<BtreeHeader>& root = h_.root_;
  const std::uint64_t length = root ? root->length : 0;
  std::vector<MergeChild> top;
  if (!root) {
    std::vector<LeafPair> entries;
    if (!merge_leaf(ByteSpan(), 0, pairs_.size(), entries)) return 0;
    if (auto built = build_leaves(entries, true, {}, top); !built) return std::unexpected(std::move(built.error()));
  } else {
    auto page = h_.read_page(root->root, root->checksum);
    if (!page) return std::unexpected(std::move(page.error()));
    if (h_.page_type(page->memory()) == BRANCH) {
      auto merged = merge_branch(std::move(*page), root->checksum, 0, pairs_.size(), true, 0);
      if (!merged) return std::unexpected(std::move(merged.error()));
      top = std::move(*merged);
    } else {
      std::vector<LeafPair> entries;
      const ByteSpan leaf = page->memory();
      if (!merge_leaf(leaf, 0, pairs_.size(), entries)) return 0;
      const LeafEntryWalk walk(leaf, key_width_, value_width_);
      const auto last_key = walk.entry_ranges(walk.num_pairs() - 1).first;
      const bool fill_up = compare(pairs_.front().first, leaf.subspan(last_key.start, last_key.size())) > 0;
      replaced_.push_back(page->get_page_number());
      held_.push_back(std::move(*page));
      if (auto built = build_leaves(entries, fill_up, {}, top); !built) {
        return std::unexpected(std::move(built.error()));
      }
    }
  }
  while (top.size() > 1) {
    auto level = build_branches(top);
    if (!level) return std::unexpected(std::move(level.error()));
    top = std::move(*level);
  }
  root = BtreeHeader{top.front().page, top.front().checksum, length + added_};
  held_.clear();
  for (const PageNumber page : replaced_) h_.conditional_free(page);
  return added_;
}

std::expected<std::uint64_t, StorageError> UntypedMutateHelper::merge_sorted(Pairs pairs,
                                                                             std::vector<std::size_t>* present) {
  if (pairs.empty()) return 0;
  return MergeWalk(*this, pairs, present).run();
}

}  // namespace tarn
