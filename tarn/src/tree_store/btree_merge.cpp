// The sorted-merge insert: a batch of ascending keys spread over many leaves
// goes in with one descent per subtree instead of one per key.

#include <algorithm>
#include <array>
#include <compare>
#include <cstring>

#include "tarn/detail/tree_store/btree_mutator.h"
#include "tarn/detail/tree_store/key_search.h"
#include "tree_store/btree_page_read.h"
#include "tree_store/merge_cuts.h"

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
        per_pair_(leaf_offset_bytes_per_pair(key_width_, value_width_)) {
    if (key_width_ && value_width_ && *key_width_ > 0) {
      fixed_size_ = *key_width_ + *value_width_ + per_pair_;
      fixed_ = PAGE_HEADER_SIZE + fixed_size_ < page_size_;
    }
  }

  std::expected<std::uint64_t, StorageError> run();

 private:
  // Byte strings and the built-in unsigned kinds are ordered inline: the
  // merge compares at least once per pair.
  [[gnu::always_inline]] std::strong_ordering compare(ByteSpan a, ByteSpan b) const {
    return compare_keys(key_kind_, h_.types_.compare, a, b);
  }
  // The end of the pairs from `begin` (below `end`) that are at most `upper`.
  std::size_t bound(std::size_t begin, std::size_t end, ByteSpan upper) const;
  // Appends the entries of `leaf` merged with pairs [begin, end) to
  // `entries`; whether that changes the leaf.
  bool merge_leaf(ByteSpan leaf, std::size_t begin, std::size_t end, std::vector<LeafPair>& entries);
  // The merge both of them make: pairs [begin, end) into `n` old pairs whose
  // keys `old_key(i)` gives, handed on in key order as `old_pairs(from, to)`
  // (old pairs [from, to)) and `new_pair(p)`; whether that changes the leaf.
  template <class OldKey, class OldPairs, class NewPair>
  bool merge_sorted(std::size_t n, std::size_t begin, std::size_t end, const OldKey& old_key, const OldPairs& old_pairs,
                    const NewPair& new_pair);
  std::size_t entry_size(const LeafPair& pair) const { return pair.size() + per_pair_; }
  bool overflows(std::span<const LeafPair> entries) const;
  // Writes `entries` as leaves appended to `out`, the last one with `upper`.
  std::expected<void, StorageError> build_leaves(std::span<const LeafPair> entries, bool fill_up, ByteSpan upper,
                                                 std::vector<MergeChild>& out);
  // The pairs of the leaves one rebuild joins: a span per pair, or for
  // fixed widths runs of pairs, so that the cut and the copies go per page
  // and per run instead of per pair.
  void group_clear();
  // Appends `leaf` merged with pairs [begin, end); whether that changes the leaf.
  bool group_merge(ByteSpan leaf, std::size_t begin, std::size_t end);
  // Puts the pairs of `leaf` before the group's.
  void group_prepend(ByteSpan leaf);
  bool group_overflows() const;
  std::expected<void, StorageError> group_build(bool fill_up, ByteSpan upper, std::vector<MergeChild>& out);
  // The fixed-width pairs of `leaf` (pointers, count); checked against the page once.
  FixedRun fixed_leaf(ByteSpan leaf) const;
  void push_run(const std::byte* keys, const std::byte* values, std::size_t count);
  bool merge_runs(ByteSpan leaf, std::size_t begin, std::size_t end);
  std::expected<void, StorageError> build_fixed_leaves(bool fill_up, ByteSpan upper, std::vector<MergeChild>& out);
  // One level of branches over `children`, cut evenly, or filled up from
  // the left when `fill_up` (see appended_).
  std::expected<std::vector<MergeChild>, StorageError> build_branches(std::span<const MergeChild> children,
                                                                      bool fill_up);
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
  // The leaf `page` (recorded with `checksum`) under the branch `parent`.
  std::expected<PageImpl, StorageError> read_leaf(PageNumber page, u128 checksum, PageNumber parent,
                                                  std::size_t depth);
  // The branch `page` (recorded with `checksum`) over `out`, the children
  // merge_branch left for it; see merge_branch.
  std::expected<std::vector<MergeChild>, StorageError> finish_branch(PageImpl page, u128 checksum, bool changed,
                                                                     bool rightmost,
                                                                     const std::vector<MergeChild>& out);

  UntypedMutateHelper& h_;
  Pairs pairs_;
  std::vector<std::size_t>* present_;
  FixedWidth key_width_;
  FixedWidth value_width_;
  std::size_t page_size_;
  std::size_t per_pair_;
  std::uint64_t added_ = 0;
  // New greatest keys of the tree went in: the branches on the right edge
  // fill up as its leaves do, as more will follow them there. Cut evenly,
  // a branch left behind by ascending batches stays part full for good.
  bool appended_ = false;
  std::vector<PageImpl> held_;        // old pages the new ones' separators point into
  std::vector<PageNumber> replaced_;  // given up once the new root is in place
  std::vector<std::size_t> sizes_;    // scratch of the page cuts
  std::vector<std::uint8_t> alone_;  // 1: the item takes a page alone
  KeyKind key_kind_ = key_kind(h_.types_.compare, key_width_);
  bool fixed_ = false;               // fixed widths, no pair alone: the group is runs_
  std::size_t fixed_size_ = 0;       // bytes of one pair in a leaf
  std::vector<LeafPair> entries_;
  std::vector<FixedRun> runs_;
  std::size_t run_pairs_ = 0;
};

std::size_t UntypedMutateHelper::MergeWalk::bound(std::size_t begin, std::size_t end, ByteSpan upper) const {
  // A branch asks once per separator, each time from where the last answer
  // ended, and the answer mostly lies a few pairs on: steps that double
  // find it in about twice the log of that distance, not of the whole rest.
  std::size_t low = begin;  // pairs before low are at most `upper`
  std::size_t step = 1;
  while (step <= end - low && compare(pairs_[low + step - 1].first, upper) <= 0) {
    low += step;
    step *= 2;
  }
  const std::size_t high = std::min(end, low + step - 1);  // pair `high` is above `upper`, unless it is end
  const auto at = std::partition_point(pairs_.begin() + static_cast<std::ptrdiff_t>(low),
                                       pairs_.begin() + static_cast<std::ptrdiff_t>(high),
                                       [&](const auto& pair) { return compare(pair.first, upper) <= 0; });
  return static_cast<std::size_t>(at - pairs_.begin());
}

template <class OldKey, class OldPairs, class NewPair>
bool UntypedMutateHelper::MergeWalk::merge_sorted(std::size_t n, std::size_t begin, std::size_t end,
                                                  const OldKey& old_key, const OldPairs& old_pairs,
                                                  const NewPair& new_pair) {
  bool changed = false;
  std::size_t i = 0;
  std::size_t from = 0;  // old pairs [from, i) are still to be handed on
  std::size_t p = begin;
  // Each new key finds its place by a binary search over the old keys
  // after the one before it: a few keys into a leaf of many compare a few
  // times each, and the old pairs between them go on without a compare.
  for (; p < end && i < n; ++p) {
    std::size_t low = i;
    std::size_t high = n;
    while (low < high) {
      const std::size_t mid = low + (high - low) / 2;
      if (compare(old_key(mid), pairs_[p].first) < 0) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    i = low;
    const bool found = i < n && compare(old_key(i), pairs_[p].first) == 0;
    if (!found) {
      old_pairs(from, i);
      from = i;
      new_pair(p);
      ++added_;
      changed = true;
    } else if (present_) {
      present_->push_back(p);
      ++i;
    } else {
      old_pairs(from, i);
      new_pair(p);
      changed = true;
      from = ++i;
    }
  }
  old_pairs(from, n);
  for (; p < end; ++p) {
    new_pair(p);
    ++added_;
    changed = true;
  }
  return changed;
}

bool UntypedMutateHelper::MergeWalk::merge_leaf(ByteSpan leaf, std::size_t begin, std::size_t end,
                                                std::vector<LeafPair>& entries) {
  // An empty span stands for the empty tree.
  const LeafEntryWalk walk = leaf.empty() ? LeafEntryWalk() : LeafEntryWalk(leaf, key_width_, value_width_);
  const std::size_t n = leaf.empty() ? 0 : walk.num_pairs();
  const auto old_key = [&](std::size_t at) {
    const auto key = walk.entry_ranges(at).first;
    return leaf.subspan(key.start, key.size());
  };
  const auto old_pairs = [&](std::size_t from, std::size_t to) {
    for (std::size_t at = from; at < to; ++at) {
      const auto [key, value] = walk.entry_ranges(at);
      entries.push_back(LeafPair{leaf.subspan(key.start, key.size()), leaf.subspan(value.start, value.size())});
    }
  };
  const auto new_pair = [&](std::size_t p) { entries.push_back(LeafPair{pairs_[p].first, pairs_[p].second}); };
  return merge_sorted(n, begin, end, old_key, old_pairs, new_pair);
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

void UntypedMutateHelper::MergeWalk::group_clear() {
  entries_.clear();
  runs_.clear();
  run_pairs_ = 0;
}

bool UntypedMutateHelper::MergeWalk::group_merge(ByteSpan leaf, std::size_t begin, std::size_t end) {
  return fixed_ ? merge_runs(leaf, begin, end) : merge_leaf(leaf, begin, end, entries_);
}

void UntypedMutateHelper::MergeWalk::group_prepend(ByteSpan leaf) {
  if (fixed_) {
    const FixedRun run = fixed_leaf(leaf);
    if (run.count == 0) return;
    runs_.insert(runs_.begin(), run);
    run_pairs_ += run.count;
    return;
  }
  std::vector<LeafPair> joined;
  joined.reserve(entries_.size() * 3);
  merge_leaf(leaf, 0, 0, joined);
  joined.insert(joined.end(), entries_.begin(), entries_.end());
  entries_ = std::move(joined);
}

bool UntypedMutateHelper::MergeWalk::group_overflows() const {
  if (fixed_) {
    return leaf_split_required(run_pairs_, run_pairs_ * (*key_width_ + *value_width_), key_width_, value_width_,
                               page_size_);
  }
  return overflows(entries_);
}

std::expected<void, StorageError> UntypedMutateHelper::MergeWalk::group_build(bool fill_up, ByteSpan upper,
                                                                              std::vector<MergeChild>& out) {
  return fixed_ ? build_fixed_leaves(fill_up, upper, out) : build_leaves(entries_, fill_up, upper, out);
}

FixedRun UntypedMutateHelper::MergeWalk::fixed_leaf(ByteSpan leaf) const {
  if (leaf.empty()) return FixedRun{nullptr, nullptr, 0};
  const LeafEntryWalk walk(leaf, key_width_, value_width_);
  const std::size_t n = walk.num_pairs();
  if (n == 0) return FixedRun{nullptr, nullptr, 0};
  // The areas grow with the index: the last pair inside the page puts all inside.
  [[maybe_unused]] const auto last = walk.entry_ranges(n - 1);
  const auto [key, value] = walk.entry_ranges(0);
  return FixedRun{leaf.data() + key.start, leaf.data() + value.start, n};
}

void UntypedMutateHelper::MergeWalk::push_run(const std::byte* keys, const std::byte* values, std::size_t count) {
  if (count == 0) return;
  run_pairs_ += count;
  if (!runs_.empty()) {
    FixedRun& last = runs_.back();
    if (last.keys + last.count * *key_width_ == keys && last.values + last.count * *value_width_ == values) {
      last.count += count;
      return;
    }
  }
  runs_.push_back(FixedRun{keys, values, count});
}

bool UntypedMutateHelper::MergeWalk::merge_runs(ByteSpan leaf, std::size_t begin, std::size_t end) {
  // merge_leaf's merge, with the old pairs between two new ones as one run.
  const std::size_t kw = *key_width_;
  const std::size_t vw = *value_width_;
  const FixedRun old = fixed_leaf(leaf);
  const auto old_key = [&](std::size_t at) { return ByteSpan(old.keys + at * kw, kw); };
  const auto old_pairs = [&](std::size_t from, std::size_t to) {
    if (to > from) push_run(old.keys + from * kw, old.values + from * vw, to - from);
  };
  const auto new_pair = [&](std::size_t p) { push_run(pairs_[p].first.data(), pairs_[p].second.data(), 1); };
  return merge_sorted(old.count, begin, end, old_key, old_pairs, new_pair);
}

std::expected<void, StorageError> UntypedMutateHelper::MergeWalk::build_fixed_leaves(bool fill_up, ByteSpan upper,
                                                                                     std::vector<MergeChild>& out) {
  const std::size_t kw = *key_width_;
  const std::size_t vw = *value_width_;
  const auto cuts = cut_uniform(run_pairs_, fixed_size_, PAGE_HEADER_SIZE, page_size_, MAX_PAIRS, 1, fill_up);
  std::size_t run = 0;
  std::size_t skip = 0;
  // Moves (run, skip) `count` pairs on.
  const auto advance = [&](std::size_t count) {
    while (count > 0) {
      const std::size_t left = runs_[run].count - skip;
      if (count < left) {
        skip += count;
        return;
      }
      count -= left;
      ++run;
      skip = 0;
    }
  };
  for (const Cut& cut : cuts) {
    const std::size_t count = cut.end - cut.begin;
    ensure(count > 0, "internal error: an empty leaf in a merge");
    const std::size_t size = leaf_page_size(count, count * (kw + vw), key_width_, value_width_);
    ensure_eq(size, PAGE_HEADER_SIZE + count * fixed_size_, "a fixed-width leaf's length");
    auto page = h_.allocator_.allocate_unfilled(size, h_.tracker_);
    if (!page) return std::unexpected(std::move(page.error()));
    // The image writes every byte up to `size`: only the tail needs the zeros.
    const MutByteSpan bytes = page->memory_mut();
    write_fixed_runs(bytes.first(size), std::span(runs_).subspan(run), skip, count, kw, vw);
    std::memset(bytes.data() + size, 0, bytes.size() - size);
    advance(count - 1);
    const ByteSpan last_key(runs_[run].keys + skip * kw, kw);
    advance(1);
    out.push_back(MergeChild{page->get_page_number(), DEFERRED_CHECKSUM, last_key});
  }
  out.back().upper = upper;
  return {};
}

std::expected<std::vector<MergeChild>, StorageError> UntypedMutateHelper::MergeWalk::build_branches(
    std::span<const MergeChild> children, bool fill_up) {
  const std::size_t per_key = branch_page_size(1, 0, key_width_) - branch_page_size(0, 0, key_width_);
  // Item i is child i with the separator after it (none after the last).
  sizes_.clear();
  alone_.assign(children.size(), 0);
  for (std::size_t i = 0; i < children.size(); ++i) {
    sizes_.push_back(i + 1 < children.size() ? per_key + children[i].upper.size() : 0);
  }
  const auto cuts = cut_evenly(sizes_, alone_, branch_page_size(0, 0, key_width_), page_size_, MAX_PAIRS + 1, 2, fill_up);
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
  constexpr std::size_t kFew = LeafMutator::kMaxSortedInserts;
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
  std::array<LeafPair, kFew> added{};
  for (std::size_t p = begin; p < end; ++p) added[p - begin] = LeafPair{pairs_[p].first, pairs_[p].second};
  added_ += end - begin;
  // Either way each byte of the leaf moves once, not once per new pair.
  if (h_.allocator_.uncommitted(page_number)) {
    release(std::move(leaf));
    auto writable = h_.allocator_.get_page_mut(page_number);
    if (!writable) return std::unexpected(std::move(writable.error()));
    LeafMutator(writable->memory_mut_keeping_check(h_.check_tag()), key_width_, value_width_)
        .insert_sorted(std::span(positions).first(end - begin), std::span(added).first(end - begin));
    return page_number;
  }
  auto copy = h_.allocator_.allocate_unfilled(bytes.size(), h_.tracker_);
  if (!copy) return std::unexpected(std::move(copy.error()));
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
  return read_leaf(*branch.child_page(index), *branch.child_checksum(index), parent, depth);
}

std::expected<PageImpl, StorageError> UntypedMutateHelper::MergeWalk::read_leaf(PageNumber page, u128 checksum,
                                                                                PageNumber parent,
                                                                                std::size_t depth) {
  auto child = h_.read_child(page, checksum, depth);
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
  bool changed = false;
  // Where each child's pairs end, and the children that take any.
  std::vector<std::size_t> ends(num_keys + 1, end);
  std::vector<std::uint32_t> takers;
  for (std::size_t i = 0, from = begin; i <= num_keys; ++i) {
    if (i < num_keys) ends[i] = bound(from, end, *branch->key(i));
    if (ends[i] != from) takers.push_back(static_cast<std::uint32_t>(i));
    from = ends[i];
  }
  // Read-ahead over the children that take pairs: a child's slot in the
  // page tables 2 * kAhead takers ahead, its page kAhead ahead. In a tree
  // larger than the processor's caches each child is otherwise a chain of
  // misses that the walk waits for, one child after another.
  constexpr std::size_t kAhead = 4;
  std::size_t taker = 0;
  std::size_t indexed = 0;
  std::size_t fetched = 0;
  const auto read_ahead = [&] {
    for (; indexed < std::min(takers.size(), taker + 2 * kAhead); ++indexed) {
      h_.allocator_.prefetch_page(*branch->child_page(takers[indexed]), true, 0);
    }
    for (; fetched < std::min(takers.size(), taker + kAhead); ++fetched) {
      h_.allocator_.prefetch_page(*branch->child_page(takers[fetched]), false, page_size_);
    }
  };
  // The child whose pairs come next, and where they start.
  std::size_t next = begin;
  const auto upper_of = [&](std::size_t i) { return i < num_keys ? *branch->key(i) : ByteSpan(); };
  for (std::size_t i = 0; i <= num_keys; ++i) {
    const std::size_t first = next;
    next = ends[i];
    const ByteSpan upper = upper_of(i);
    const PageNumber child_number = *branch->child_page(i);
    const u128 child_checksum = *branch->child_checksum(i);
    if (first == next) {
      out.push_back(MergeChild{child_number, child_checksum, upper});
      continue;
    }
    while (taker < takers.size() && takers[taker] <= i) ++taker;
    read_ahead();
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
    group_clear();
    const ByteSpan leaf = child->memory();
    if (!group_merge(leaf, first, next)) {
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
    appended_ = appended_ || fill_up;
    if (!fill_up && group_overflows()) {
      // An overflowing leaf shares its pairs with the neighbours on both
      // sides, so that the leaves it leaves keep most of a page filled.
      if (i > 0) {
        // The leaf before, as this walk left it (it may be new already).
        const MergeChild before = out.back();
        auto neighbour = read_leaf(before.page, before.checksum, page_number, depth);
        if (!neighbour) return std::unexpected(std::move(neighbour.error()));
        const ByteSpan bytes = neighbour->memory();
        if (!is_single_large_value(LeafAccessor(bytes, key_width_, value_width_), page_size_)) {
          group_prepend(bytes);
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
          next = ends[i];
          group_merge(bytes, neighbour_first, next);
          group_upper = upper_of(i);
          replaced_.push_back(*branch->child_page(i));
          held_.push_back(std::move(*neighbour));
        }
      }
    }
    if (auto built = group_build(fill_up, group_upper, out); !built) {
      return std::unexpected(std::move(built.error()));
    }
  }

  branch.reset();
  return finish_branch(std::move(page), checksum, changed, rightmost, out);
}

// Unchanged below: the branch as it is. The same children under the same
// separators: only child references change. Else the branch is rebuilt.
std::expected<std::vector<MergeChild>, StorageError> UntypedMutateHelper::MergeWalk::finish_branch(
    PageImpl page, u128 checksum, bool changed, bool rightmost, const std::vector<MergeChild>& out) {
  const PageNumber page_number = page.get_page_number();
  if (!changed) return std::vector<MergeChild>{MergeChild{page_number, checksum, {}}};
  std::optional<BranchAccessor> branch(std::in_place, page.memory(), key_width_);
  const std::size_t num_keys = branch->num_keys();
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
  return build_branches(out, rightmost && appended_);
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
    group_clear();
    if (!group_merge(ByteSpan(), 0, pairs_.size())) return 0;
    appended_ = true;
    if (auto built = group_build(true, {}, top); !built) return std::unexpected(std::move(built.error()));
  } else {
    auto page = h_.read_page(root->root, root->checksum);
    if (!page) return std::unexpected(std::move(page.error()));
    if (h_.page_type(page->memory()) == BRANCH) {
      auto merged = merge_branch(std::move(*page), root->checksum, 0, pairs_.size(), true, 0);
      if (!merged) return std::unexpected(std::move(merged.error()));
      top = std::move(*merged);
    } else {
      group_clear();
      const ByteSpan leaf = page->memory();
      if (!group_merge(leaf, 0, pairs_.size())) return 0;
      const LeafEntryWalk walk(leaf, key_width_, value_width_);
      const auto last_key = walk.entry_ranges(walk.num_pairs() - 1).first;
      const bool fill_up = compare(pairs_.front().first, leaf.subspan(last_key.start, last_key.size())) > 0;
      appended_ = fill_up;
      replaced_.push_back(page->get_page_number());
      held_.push_back(std::move(*page));
      if (auto built = group_build(fill_up, {}, top); !built) {
        return std::unexpected(std::move(built.error()));
      }
    }
  }
  while (top.size() > 1) {
    auto level = build_branches(top, appended_);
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
