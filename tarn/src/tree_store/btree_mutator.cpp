#include "tarn/detail/tree_store/btree_mutator.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "tree_store/btree_page_read.h"
#include "tree_store/page_checksum.h"

namespace tarn {

namespace {

// Releases a page handle now, so that the page's buffer can be taken for
// writing or the page freed.
template <class Page>
void release(Page&& page) {
  [[maybe_unused]] std::remove_reference_t<Page> released = std::move(page);
}

ByteVec copy_bytes(ByteSpan bytes) { return ByteVec(bytes.begin(), bytes.end()); }

// Copies `branch` into `builder` with child `child_index` replaced by `page`,
// which this transaction just wrote (its checksum is deferred).
void push_with_child_replaced(BranchBuilder& builder, const BranchAccessor& branch, std::size_t child_index,
                              PageNumber page) {
  for (std::size_t i = 0; i < branch.count_children(); ++i) {
    if (i == child_index) {
      builder.push_child(page, DEFERRED_CHECKSUM);
    } else {
      builder.push_child(*branch.child_page(i), *branch.child_checksum(i));
    }
  }
  for (std::size_t i = 0; i < branch.num_keys(); ++i) builder.push_key(branch.separator(i));
}

// Asks the processor to fetch `bytes` for writing. Reads nothing.
void prefetch_for_write(ByteSpan bytes) noexcept {
  // Unrolled: a page is dozens of lines, and each insert asks for all of them.
#pragma GCC unroll 8
  for (std::size_t line = 0; line < bytes.size(); line += 64) __builtin_prefetch(bytes.data() + line, 1);
}

StorageError exceeded_depth() { return StorageError::corrupted("Btree exceeded maximum depth"); }

// What an insert returns when it asks for a rebalance (see insert()); never seen outside.
// Its message is short enough to be built without an allocation.
StorageError rebalance_requested() { return StorageError::corrupted("leaf too full"); }

// Key and value bytes of the first `count` pairs of a leaf, from two of its
// end offsets.
std::size_t leading_pair_bytes(const LeafEntryWalk& walk, std::size_t count) {
  if (count == 0) return 0;
  const auto [first_key, first_value] = walk.entry_ranges(0);
  const auto [last_key, last_value] = walk.entry_ranges(count - 1);
  return (last_key.end - first_key.start) + (last_value.end - first_value.start);
}

constexpr std::size_t kU32Limit = 0xFFFFFFFF;

// Bytes of a short-lived leaf image or copy: on the stack when they fit
// (a leaf or two of the usual page sizes), else on the heap. Not zeroed.
template <std::size_t kInline>
class ScratchBytes {
 public:
  explicit ScratchBytes(std::size_t size) : size_(size) {
    if (size > kInline) heap_.reset(new std::byte[size]);
  }
  ScratchBytes(const ScratchBytes&) = delete;
  ScratchBytes& operator=(const ScratchBytes&) = delete;
  MutByteSpan span() noexcept { return {heap_ ? heap_.get() : inline_.data(), size_}; }

 private:
  std::array<std::byte, kInline> inline_;
  std::unique_ptr<std::byte[]> heap_;
  std::size_t size_;
};

// Up to this many keys go into a leaf one by one rather than by a rewrite.
constexpr std::size_t kFewInserts = 4;

}  // namespace

// ------------------------------------------------------------------ plumbing

std::size_t UntypedMutateHelper::page_size() const { return allocator_.get_page_size(); }

std::uint32_t UntypedMutateHelper::check_tag() const { return tree_check_tag(types_.key_width, types_.value_width); }

std::uint8_t UntypedMutateHelper::page_type(ByteSpan page) const {
  if (page.empty()) [[unlikely]] fatal("internal error: empty B-tree page");
  const auto type = std::to_integer<std::uint8_t>(page[0]);
  if (type != LEAF && type != BRANCH) [[unlikely]] unreachable();
  return type;
}

// Every page read is checked before its first use: a damaged page is
// Corrupted, never read past its end.
std::expected<PageImpl, StorageError> UntypedMutateHelper::read_page(PageNumber page_number, u128 checksum) const {
  const PageExpectation expectation(page_number, checksum, types_.key_width, types_.value_width);
  auto page = allocator_.get_page(page_number, ReadHint::Default, &expectation);
  if (!page) return std::unexpected(std::move(page.error()));
  if (auto checked = check_tree_page(*page, types_.key_width, types_.value_width); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  // A leaf without pairs passes that check but cannot be edited.
  const ByteSpan bytes = page->memory();
  if (page_type(bytes) == LEAF && load_le<std::uint16_t>(bytes, 2) == 0) {
    return std::unexpected(check_leaf_page(bytes, page_number, types_.key_width, types_.value_width).error());
  }
  return page;
}

// The child of a branch at `depth` (the root being at depth 0).
std::expected<PageImpl, StorageError> UntypedMutateHelper::read_child(PageNumber page_number, u128 checksum,
                                                                     std::size_t depth) const {
  auto child = read_page(page_number, checksum);
  if (!child) return child;
  if (depth + 1 >= MAX_BTREE_DEPTH) return std::unexpected(exceeded_depth());
  return child;
}

AccessGuardMutInPlace UntypedMutateHelper::write_location_in(PageMut page, std::size_t index) const {
  const LeafAccessor leaf(page.memory(), types_.key_width, types_.value_width);
  const auto range = leaf.value_range(index);
  if (!range) [[unlikely]] fatal("internal error: value offset missing in a page just written");
  return AccessGuardMutInPlace(std::move(page), range->start, range->size());
}

void UntypedMutateHelper::free_unreached(PageMut page) {
  const PageNumber page_number = page.get_page_number();
  release(std::move(page));
  allocator_.free(page_number, tracker_);
}

// Gives up a leaf that held a value still needed: an uncommitted leaf is
// freed at once and the guard keeps its buffer; a committed one is queued
// and the guard keeps the page.
std::optional<UntypedAccessGuard> UntypedMutateHelper::give_up_leaf(PageImpl page, ItemRange value_range) {
  const PageNumber page_number = page.get_page_number();
  if (allocator_.uncommitted(page_number)) {
    auto guard = UntypedAccessGuard::counted_bytes(page.buffer(), value_range);
    release(std::move(page));
    allocator_.free(page_number, tracker_);
    return guard;
  }
  freed_pages_.push_back(page_number);
  return UntypedAccessGuard::read_page(std::move(page), value_range);
}

void UntypedMutateHelper::conditional_free(PageNumber page) {
  allocator_.conditional_free(page, tracker_, freed_pages_);
}

// ------------------------------------------------------------------ insertion

// A leaf that would split is first evened out with a neighbour whenever
// both keep room for the pair: random inserts then leave leaves near nine
// tenths full rather than two thirds. The leaf's parent does it during the
// descent when it can take the evened leaves in place (even_out_below);
// otherwise the first try, which changed nothing when it asked, unwinds,
// the leaves are evened out on their own and the insert is tried again.
// The second try never asks.
std::expected<UntypedInsertResult, StorageError> UntypedMutateHelper::insert(ByteSpan key, ByteSpan value) {
  auto result = insert_with_rebalance(key, value);
  if (!result) return std::unexpected(std::move(result.error()));
  return UntypedInsertResult{std::move(*result->write_location), std::move(result->previous_value)};
}

std::expected<std::optional<UntypedAccessGuard>, StorageError> UntypedMutateHelper::insert_if_absent(ByteSpan key,
                                                                                                   ByteSpan value) {
  keep_present_ = true;
  auto result = insert_with_rebalance(key, value);
  keep_present_ = false;
  if (!result) return std::unexpected(std::move(result.error()));
  if (result->write_location) return std::nullopt;
  return std::move(result->previous_value);
}

std::expected<UntypedMutateHelper::InsertionResult, StorageError> UntypedMutateHelper::insert_with_rebalance(
    ByteSpan key, ByteSpan value) {
  if (auto quick = insert_in_last_leaf(key, value)) return std::move(*quick);
  may_rebalance_ = true;
  wants_rebalance_ = false;
  auto result = insert_once(key, value);
  may_rebalance_ = false;
  full_leaf_.reset();
  if (result || !wants_rebalance_) return result;
  wants_rebalance_ = false;
  if (last_leaf_) last_leaf_->reset();
  auto rebalanced = rebalance_for(key, key.size() + value.size());
  if (!rebalanced) return std::unexpected(std::move(rebalanced.error()));
  return insert_once(key, value);
}

std::expected<bool, StorageError> UntypedMutateHelper::rebalance_for(ByteSpan key, std::size_t pair_bytes) {
  std::vector<BranchPathEntry> path;
  path.reserve(8);  // a few levels: no reallocation on the way down
  auto page = read_page(root_->root, root_->checksum);
  if (!page) return std::unexpected(std::move(page.error()));
  while (page_type(page->memory()) != LEAF) {
    const BranchAccessor branch(page->memory(), types_.key_width);
    const auto [index, child] = branch.child_for_key(key, types_.compare);
    auto next = read_child(child, *branch.child_checksum(index), path.size());
    if (!next) return std::unexpected(std::move(next.error()));
    path.push_back(BranchPathEntry{std::move(*page), index});
    page.emplace(std::move(*next));
  }
  if (path.empty()) return false;
  auto plan = plan_even_out(path.back().page, path.back().child_index, *page, pair_bytes, path.size());
  if (!plan) return std::unexpected(std::move(plan.error()));
  if (!*plan) return false;
  release(std::move(*page));
  const std::size_t start = (*plan)->start;
  const std::array<PageNumber, 2> old_pages = {(*plan)->leaves[0]->get_page_number(),
                                               (*plan)->leaves[1]->get_page_number()};
  PageImpl parent_page = std::move(path.back().page);
  path.pop_back();
  const PageNumber parent_number = parent_page.get_page_number();
  const bool parent_in_place = parent_takes_in_place(parent_page, **plan);
  auto leaves = write_even_out(**plan);
  if (!leaves) return std::unexpected(std::move(leaves.error()));
  if (parent_in_place) {
    release(std::move(parent_page));
    if (auto recorded = record_in_parent(parent_number, start, *leaves); !recorded) {
      return std::unexpected(std::move(recorded.error()));
    }
  } else {
    auto rebuilt = rebuild_parent(parent_page, ChildSpan{start, start + 2}, {(*leaves)[0], (*leaves)[1]});
    if (!rebuilt) return std::unexpected(std::move(rebuilt.error()));
    release(std::move(parent_page));
    if (auto finished = walk_up_and_finish(path, std::move(*rebuilt), 0); !finished) {
      return std::unexpected(std::move(finished.error()));
    }
    conditional_free(parent_number);
  }
  for (std::size_t side = 0; side < 2; ++side) {
    if (old_pages[side] != (*leaves)[side].page) conditional_free(old_pages[side]);
  }
  return true;
}

// The emptier neighbour is tried first: evening out with it leaves the
// most room in both leaves.
std::expected<std::optional<UntypedMutateHelper::EvenOut>, StorageError> UntypedMutateHelper::plan_even_out(
    const PageImpl& parent_page, std::size_t index, const PageImpl& leaf_page, std::size_t pair_bytes,
    std::size_t depth) const {
  const FixedWidth key_width = types_.key_width;
  const FixedWidth value_width = types_.value_width;
  const BranchAccessor parent(parent_page.memory(), key_width);
  const std::size_t limit = page_size();
  const LeafAccessor leaf(leaf_page.memory(), key_width, value_width);
  if (is_single_large_value(leaf, limit)) return std::nullopt;
  struct Neighbour {
    std::size_t index = 0;
    std::optional<PageImpl> page;
    LeafEntryWalk walk;
    std::size_t bytes = 0;
  };
  std::array<Neighbour, 2> neighbours;
  std::size_t found = 0;
  for (const std::size_t neighbour : {index + 1, index - 1}) {
    if (neighbour > parent.num_keys()) continue;  // index - 1 wraps for the first child
    auto other = read_child(*parent.child_page(neighbour), *parent.child_checksum(neighbour), depth);
    if (!other) return std::unexpected(std::move(other.error()));
    if (page_type(other->memory()) != LEAF) return std::nullopt;
    const LeafAccessor other_leaf(other->memory(), key_width, value_width);
    if (is_single_large_value(other_leaf, limit)) continue;
    const LeafEntryWalk walk(other->memory(), key_width, value_width);
    const std::size_t bytes = leading_pair_bytes(walk, walk.num_pairs());
    neighbours[found++] = Neighbour{neighbour, std::move(*other), walk, bytes};
  }
  if (found == 2 && neighbours[1].bytes < neighbours[0].bytes) std::swap(neighbours[0], neighbours[1]);
  const LeafEntryWalk leaf_walk(leaf_page.memory(), key_width, value_width);
  const std::size_t leaf_bytes = leading_pair_bytes(leaf_walk, leaf_walk.num_pairs());
  const std::size_t per_pair = leaf_offset_bytes_per_pair(key_width, value_width);
  for (Neighbour& candidate : std::span(neighbours).first(found)) {
    // Both evened leaves keep room for the pair only if two pages hold all
    // the pairs and the pair twice: most failing plans end here, unsearched.
    const std::size_t pairs = candidate.walk.num_pairs() + leaf_walk.num_pairs();
    if (2 * PAGE_HEADER_SIZE + candidate.bytes + leaf_bytes + 2 * pair_bytes + (pairs + 2) * per_pair > 2 * limit) {
      continue;
    }
    const bool left_first = candidate.index < index;
    EvenOut plan;
    plan.start = left_first ? candidate.index : index;
    plan.leaves[left_first ? 0 : 1] = std::move(candidate.page);
    plan.leaves[left_first ? 1 : 0] = leaf_page;
    const CutSide neighbour_side{&candidate.walk, candidate.bytes};
    const CutSide leaf_side{&leaf_walk, leaf_bytes};
    if (find_cut(plan, left_first ? neighbour_side : leaf_side, left_first ? leaf_side : neighbour_side,
                 pair_bytes)) {
      return plan;
    }
  }
  return std::nullopt;
}

namespace {

// The old pairs the new leaf `side` (0 left, 1 right) of two evened-out
// leaves takes: a run of each old leaf, one of them empty.
std::array<LeafSlice, 2> even_out_slices(const LeafAccessor& first, const LeafAccessor& second, std::size_t cut,
                                         std::size_t side) {
  const std::size_t first_pairs = first.num_pairs();
  const std::size_t first_cut = std::min(cut, first_pairs);
  const std::size_t second_cut = cut - first_cut;
  return side == 0 ? std::array<LeafSlice, 2>{LeafSlice{first, 0, first_cut}, LeafSlice{second, 0, second_cut}}
                   : std::array<LeafSlice, 2>{LeafSlice{first, first_cut, first_pairs},
                                              LeafSlice{second, second_cut, second.num_pairs()}};
}

}  // namespace

// Two leaves of about equal bytes: the left one takes the longest prefix of
// both leaves' pairs that holds at most half of the bytes, and leaves at
// least one pair to the right. Found by sizes alone, before anything is written.
bool UntypedMutateHelper::find_cut(EvenOut& plan, CutSide first_side, CutSide second_side,
                                   std::size_t pair_bytes) const {
  const FixedWidth key_width = types_.key_width;
  const FixedWidth value_width = types_.value_width;
  const LeafAccessor first(plan.leaves[0]->memory(), key_width, value_width);
  const LeafAccessor second(plan.leaves[1]->memory(), key_width, value_width);
  const std::size_t first_pairs = first.num_pairs();
  const std::size_t total = first_pairs + second.num_pairs();
  const std::size_t first_bytes = first_side.bytes;
  const std::size_t bytes = first_bytes + second_side.bytes;
  const LeafEntryWalk& first_walk = *first_side.walk;
  const LeafEntryWalk& second_walk = *second_side.walk;
  const auto prefix_bytes = [&](std::size_t count) {
    return count <= first_pairs ? leading_pair_bytes(first_walk, count)
                                : first_bytes + leading_pair_bytes(second_walk, count - first_pairs);
  };
  std::size_t low = 0;  // the cut: prefix_bytes grows with it
  std::size_t high = total - 1;
  while (low < high) {
    const std::size_t mid = low + (high - low + 1) / 2;
    if (2 * prefix_bytes(mid) <= bytes) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  const std::size_t cut = low;
  const std::size_t left_bytes = prefix_bytes(cut);
  const auto room = [&](std::size_t pairs, std::size_t used) {
    return pairs + 1 <= MAX_PAIRS &&
           leaf_page_size(pairs + 1, used + pair_bytes, key_width, value_width) <= page_size();
  };
  if (cut == 0 || !room(cut, left_bytes) || !room(total - cut, bytes - left_bytes)) return false;
  plan.cut = cut;
  plan.left_bytes = left_bytes;
  plan.bytes = bytes;
  for (std::size_t side = 0; side < 2; ++side) {
    const auto slices = even_out_slices(first, second, cut, side);
    const LeafSlice& last = slices[1].begin < slices[1].end ? slices[1] : slices[0];
    plan.last_keys[side] = copy_bytes(last.leaf.key_unchecked(last.end - 1));
  }
  return true;
}

namespace {

// The slices of one evened leaf with the one pair of `single` put where its
// key goes among them (the key is in neither leaf), and that pair's index in
// the leaf. Empty slices fill the places the pair does not take.
std::pair<std::array<LeafSlice, 6>, std::size_t> with_new_pair(const std::array<LeafSlice, 2>& side,
                                                              const LeafAccessor& single, CompareFn compare) {
  const ByteSpan key = single.key_unchecked(0);
  const auto at = [&](const LeafSlice& slice) {
    if (slice.begin == slice.end) return slice.begin;
    return std::clamp(slice.leaf.position(key, compare).first, slice.begin, slice.end);
  };
  const LeafSlice& first = side[0];
  const LeafSlice& second = side[1];
  const std::size_t first_at = at(first);
  const bool in_first = first_at < first.end;
  const std::size_t second_at = in_first ? second.begin : at(second);
  const LeafSlice pair{single, 0, 1};
  const LeafSlice none{single, 0, 0};
  const std::size_t position = (first_at - first.begin) + (second_at - second.begin);
  return {{LeafSlice{first.leaf, first.begin, first_at}, in_first ? pair : none,
           LeafSlice{first.leaf, first_at, first.end}, LeafSlice{second.leaf, second.begin, second_at},
           in_first ? none : pair, LeafSlice{second.leaf, second_at, second.end}},
          position};
}

}  // namespace

// Leaves this transaction wrote are rewritten where they are, from a copy
// of both: nothing is allocated or freed, and the pages above keep their
// records of them. Others are written to new pages. A new pair goes in
// with the rest of its leaf rather than by a second pass over the leaf.
std::expected<std::array<UntypedMutateHelper::NewLeaf, 2>, StorageError> UntypedMutateHelper::write_even_out(
    EvenOut& plan, EvenOutPair* pair) {
  const FixedWidth key_width = types_.key_width;
  const FixedWidth value_width = types_.value_width;
  const LeafAccessor first(plan.leaves[0]->memory(), key_width, value_width);
  const LeafAccessor second(plan.leaves[1]->memory(), key_width, value_width);
  const std::array<PageNumber, 2> pages = {plan.leaves[0]->get_page_number(), plan.leaves[1]->get_page_number()};
  const bool in_place = std::ranges::all_of(
      pages, [&](PageNumber number) { return number.page_order == 0 && allocator_.uncommitted(number); });
  ScratchBytes<512> single_image(pair ? leaf_page_size(1, pair->key.size() + pair->value.size(), key_width, value_width)
                                     : 0);
  std::optional<LeafAccessor> single;
  if (pair) {
    write_leaf(single_image.span(), std::array<LeafPair, 1>{LeafPair{pair->key, pair->value}}, key_width,
               value_width);
    single.emplace(single_image.span(), key_width, value_width);
  }
  // Writes the evened leaf `side` into `bytes`, those of `page`, which the pair's side keeps as its location.
  const auto write_side = [&](std::size_t side, const LeafAccessor& left, const LeafAccessor& right, PageMut page,
                              MutByteSpan bytes) {
    const auto slices = even_out_slices(left, right, plan.cut, side);
    if (!pair || pair->side != side) {
      write_leaf_slices(bytes, slices);
      return;
    }
    const auto [with_pair, position] = with_new_pair(slices, *single, types_.compare);
    write_leaf_slices(bytes, with_pair);
    pair->position = position;
    pair->location.emplace(write_location_in(std::move(page), position));
  };
  const std::size_t added = pair ? pair->key.size() + pair->value.size() : 0;
  std::array<NewLeaf, 2> leaves;
  if (in_place) {
    const std::size_t first_used = first.total_length();
    const std::size_t second_used = second.total_length();
    ScratchBytes<8192> scratch(first_used + second_used);
    std::byte* const copy = scratch.span().data();
    std::memcpy(copy, first.page().data(), first_used);
    std::memcpy(copy + first_used, second.page().data(), second_used);
    const LeafAccessor first_copy(ByteSpan(copy, first_used), key_width, value_width);
    const LeafAccessor second_copy(ByteSpan(copy + first_used, second_used), key_width, value_width);
    plan.leaves = {};
    std::optional<PageMut> writable[2];
    for (std::size_t side = 0; side < 2; ++side) {
      auto got = allocator_.get_page_mut(pages[side]);
      if (!got) return std::unexpected(std::move(got.error()));
      writable[side].emplace(std::move(*got));
    }
    for (std::size_t side = 0; side < 2; ++side) {
      const MutByteSpan bytes = writable[side]->memory_mut_keeping_check(check_tag());
      write_side(side, first_copy, second_copy, std::move(*writable[side]), bytes);
      leaves[side] = NewLeaf{pages[side], std::move(plan.last_keys[side])};
    }
    return leaves;
  }
  const std::size_t total = first.num_pairs() + second.num_pairs();
  for (std::size_t side = 0; side < 2; ++side) {
    const bool takes_pair = pair && pair->side == side;
    const std::size_t size = leaf_page_size((side == 0 ? plan.cut : total - plan.cut) + (takes_pair ? 1 : 0),
                                            (side == 0 ? plan.left_bytes : plan.bytes - plan.left_bytes) +
                                                (takes_pair ? added : 0),
                                            key_width, value_width);
    auto built = allocator_.allocate(size, tracker_);
    if (!built) return std::unexpected(std::move(built.error()));
    const PageNumber number = built->get_page_number();
    const MutByteSpan bytes = built->memory_mut().first(size);
    write_side(side, first, second, std::move(*built), bytes);
    leaves[side] = NewLeaf{number, std::move(plan.last_keys[side])};
  }
  plan.leaves = {};
  return leaves;
}

// A parent this transaction wrote takes the new leaves in place when the
// separator keeps its length; everything above already records it as
// written, so nothing else changes.
bool UntypedMutateHelper::parent_takes_in_place(const PageImpl& parent, const EvenOut& plan) const {
  return allocator_.uncommitted(parent.get_page_number()) &&
         BranchAccessor(parent.memory(), types_.key_width).key(plan.start)->size() == plan.last_keys[0].size();
}

std::expected<void, StorageError> UntypedMutateHelper::record_in_parent(PageNumber parent_number, std::size_t start,
                                                                        const std::array<NewLeaf, 2>& leaves) {
  auto writable = allocator_.get_page_mut(parent_number);
  if (!writable) return std::unexpected(std::move(writable.error()));
  BranchMutator mutator(writable->memory_mut_keeping_check(check_tag()));
  mutator.write_child_page(start, leaves[0].page, DEFERRED_CHECKSUM);
  mutator.write_child_page(start + 1, leaves[1].page, DEFERRED_CHECKSUM);
  mutator.replace_key(start, leaves[0].last_key, types_.key_width);
  return {};
}

std::expected<UntypedMutateHelper::InsertionResult, StorageError> UntypedMutateHelper::even_out_below(
    PageImpl parent, u128 checksum, std::size_t child_index, ByteSpan key, ByteSpan value, bool rightmost,
    std::size_t depth, std::optional<ByteSpan> upper) {
  PageImpl leaf = std::move(*full_leaf_);
  full_leaf_.reset();
  const PageNumber parent_number = parent.get_page_number();
  if (!allocator_.uncommitted(parent_number)) return std::unexpected(rebalance_requested());
  auto plan = plan_even_out(parent, child_index, leaf, key.size() + value.size(), depth);
  if (!plan) return std::unexpected(std::move(plan.error()));
  std::optional<BranchAccessor> branch(std::in_place, parent.memory(), types_.key_width);
  const std::size_t num_keys = branch->num_keys();
  if (!*plan) {
    // As the second try: the leaf is split. insert_leaf would get there
    // again, as nothing it tested before asking has changed.
    wants_rebalance_ = false;
    auto below = split_leaf(std::move(leaf), full_slot_, key, value);
    if (!below) return below;
    branch.reset();
    return take_child_result(std::move(parent), checksum, child_index, rightmost, std::move(below));
  }
  // parent_takes_in_place, whose first test passed above.
  if (branch->key((*plan)->start)->size() != (*plan)->last_keys[0].size()) {
    return std::unexpected(rebalance_requested());
  }
  wants_rebalance_ = false;
  EvenOut& even = **plan;
  // The pair goes straight into the evened leaf that covers its key.
  const std::size_t side = types_.compare(key, even.last_keys[0]) <= 0 ? 0 : 1;
  const std::size_t target = even.start + side;
  std::optional<ByteVec> target_upper;
  if (target < num_keys) {
    target_upper = copy_bytes(side == 0 ? ByteSpan(even.last_keys[0]) : *branch->key(target));
  } else if (upper) {
    target_upper = copy_bytes(*upper);
  }
  const std::array<PageNumber, 2> old_pages = {even.leaves[0]->get_page_number(), even.leaves[1]->get_page_number()};
  std::size_t pairs = 0;
  for (const auto& evened : even.leaves) {
    pairs += LeafAccessor(evened->memory(), types_.key_width, types_.value_width).num_pairs();
  }
  const std::size_t target_pairs = side == 0 ? even.cut : pairs - even.cut;
  branch.reset();
  release(std::move(leaf));
  EvenOutPair pair{key, value, side, 0, std::nullopt};
  auto leaves = write_even_out(even, &pair);
  if (!leaves) return std::unexpected(std::move(leaves.error()));
  release(std::move(parent));
  if (auto recorded = record_in_parent(parent_number, even.start, *leaves); !recorded) {
    return std::unexpected(std::move(recorded.error()));
  }
  for (std::size_t i = 0; i < 2; ++i) {
    if (old_pages[i] != (*leaves)[i].page) conditional_free(old_pages[i]);
  }
  // What an insert into the evened leaf in place would note: the run hint and the last leaf.
  const PageNumber target_page = (*leaves)[side].page;
  const LeafSlot slot{pair.position, false, target_pairs};
  const std::size_t run = runs_ ? runs_->continued_at(target_page, slot.position) : 0;
  std::expected<InsertionResult, StorageError> below(
      std::in_place, target_page, DEFERRED_CHECKSUM, std::nullopt, std::move(pair.location), std::nullopt);
  note_run(below, slot, run);
  descent_upper_.reset();
  if (target_upper) descent_upper_ = ByteSpan(*target_upper);
  remember_last_leaf(below, slot, key);
  descent_upper_.reset();
  below->subtree_page = parent_number;
  below->subtree_checksum = checksum;
  return below;
}

std::optional<std::expected<UntypedMutateHelper::InsertionResult, StorageError>>
UntypedMutateHelper::insert_in_last_leaf(ByteSpan key, ByteSpan value) {
  if (!last_leaf_ || !*last_leaf_ || !root_ || root_->length == UINT64_MAX) return std::nullopt;
  LastInsertLeaf& last = **last_leaf_;
  if (types_.compare(key, last.last_key) <= 0) return std::nullopt;
  if (last.upper && types_.compare(key, *last.upper) > 0) return std::nullopt;
  // Everything above an uncommitted leaf records it with the deferred
  // checksum, so an edit in place changes nothing there.
  if (!allocator_.uncommitted(last.page) || root_->checksum != DEFERRED_CHECKSUM) return std::nullopt;
  auto page = read_page(last.page, DEFERRED_CHECKSUM);
  if (!page) return std::unexpected(std::move(page.error()));
  if (page_type(page->memory()) != LEAF) return std::nullopt;
  const LeafAccessor leaf(page->memory(), types_.key_width, types_.value_width);
  const auto [position, found] = leaf.position(key, types_.compare);
  const LeafSlot slot{position, found, leaf.num_pairs()};
  if (found || is_single_large_value(leaf, page_size()) || !fits_in_place(*page, slot, key, value)) {
    return std::nullopt;
  }
  const std::size_t run = runs_ ? runs_->continued_at(last.page, position) : 0;
  auto result = insert_in_place(std::move(*page), slot, key, value);
  note_run(result, slot, run);
  if (!result) return result;
  root_->length += 1;
  result->subtree_page = root_->root;
  result->subtree_checksum = root_->checksum;
  last.last_key.assign(key.begin(), key.end());
  return result;
}

std::expected<std::size_t, StorageError> UntypedMutateHelper::insert_run_in_last_leaf(
    std::span<const std::pair<ByteSpan, ByteSpan>> pairs, std::vector<std::size_t>* present) {
  if (pairs.empty() || !last_leaf_ || !*last_leaf_ || !root_) return 0;
  LastInsertLeaf& last = **last_leaf_;
  if (!allocator_.uncommitted(last.page) || root_->checksum != DEFERRED_CHECKSUM) return 0;
  const FixedWidth key_width = types_.key_width;
  const FixedWidth value_width = types_.value_width;
  {
    auto page = read_page(last.page, DEFERRED_CHECKSUM);
    if (!page) return std::unexpected(std::move(page.error()));
    if (page_type(page->memory()) != LEAF ||
        is_single_large_value(LeafAccessor(page->memory(), key_width, value_width), page_size())) {
      return 0;
    }
  }  // the read handle goes before the page is taken for writing
  auto writable = allocator_.get_page_mut(last.page);
  if (!writable) return std::unexpected(std::move(writable.error()));
  const MutByteSpan bytes = writable->memory_mut_keeping_check(tree_check_tag(key_width, value_width));
  const LeafAccessor leaf(bytes, key_width, value_width);
  const std::size_t old_pairs = leaf.num_pairs();
  const std::size_t per_pair = leaf_offset_bytes_per_pair(key_width, value_width);
  // The run is placed first and the leaf rewritten once: each key is tested
  // against the leaf as the inserts before it would have left it, so the
  // same keys go in, and the image is the one they would have written.
  struct Placed {
    std::size_t pair;      // index into `pairs`
    std::size_t position;  // among the leaf's old pairs
  };
  std::vector<Placed> placed;
  std::size_t pairs_now = old_pairs;
  std::size_t used = leaf.total_length();
  std::size_t pair_bytes = leaf.length_of_pairs(0, old_pairs);
  ByteSpan floor = last.last_key;
  std::size_t done = 0;
  for (; done < pairs.size() && root_->length + placed.size() < UINT64_MAX; ++done) {
    const auto [key, value] = pairs[done];
    if (types_.compare(key, floor) <= 0) break;
    if (last.upper && types_.compare(key, *last.upper) > 0) break;
    const auto [old_position, found] = leaf.position(key, types_.compare);
    if (found) {
      if (!present) break;
      present->push_back(done);
      floor = key;
      continue;
    }
    if (key_width) ensure_eq(key.size(), *key_width, "fixed key width");
    if (value_width) ensure_eq(value.size(), *value_width, "fixed value width");
    const std::size_t need = key.size() + value.size() + per_pair;
    const bool fits = pairs_now < MAX_PAIRS && (last.page.page_order == 0 || old_position == old_pairs) &&
                      need <= bytes.size() - used && used + need <= kU32Limit;
    if (!fits) break;
    const std::size_t position = old_position + placed.size();
    const std::size_t run = runs_ ? runs_->continued_at(last.page, position) : 0;
    if (runs_) runs_->inserted(last.page, position, run);
    placed.push_back(Placed{done, old_position});
    ++pairs_now;
    used += need;
    pair_bytes += key.size() + value.size();
    floor = key;
  }
  if (placed.size() <= kFewInserts) {
    // A few keys shift the leaf's tail less than a rewrite copies it.
    for (std::size_t i = 0; i < placed.size(); ++i) {
      const auto [key, value] = pairs[placed[i].pair];
      LeafMutator(bytes, key_width, value_width).insert(placed[i].position + i, key, value);
    }
    root_->length += placed.size();
  } else {
    std::vector<LeafPair> merged;
    merged.reserve(pairs_now);
    const LeafEntryWalk walk(bytes, key_width, value_width);
    std::size_t next_old = 0;
    const auto take_old_until = [&](std::size_t end) {
      for (; next_old < end; ++next_old) {
        const auto [key_range, value_range] = walk.entry_ranges(next_old);
        merged.push_back(LeafPair{ByteSpan(bytes).subspan(key_range.start, key_range.size()),
                                  ByteSpan(bytes).subspan(value_range.start, value_range.size())});
      }
    };
    for (const Placed& p : placed) {
      take_old_until(p.position);
      merged.push_back(LeafPair{pairs[p.pair].first, pairs[p.pair].second});
    }
    take_old_until(old_pairs);
    ensure_eq(leaf_page_size(pairs_now, pair_bytes, key_width, value_width), used, "merged leaf length");
    ByteVec image(used);
    write_leaf(image, merged, key_width, value_width);
    std::memcpy(bytes.data(), image.data(), used);
    root_->length += placed.size();
  }
  if (floor.data() != last.last_key.data()) last.last_key.assign(floor.begin(), floor.end());
  return done;
}

// What insert() does with a key after a full last leaf at the right edge
// (start_greatest_key_leaf, then each branch of the edge takes the new
// leaf), without first failing the in-place insert and then descending
// again for the next key, which goes into the new leaf.
std::expected<bool, StorageError> UntypedMutateHelper::start_next_last_leaf(ByteSpan key, ByteSpan value) {
  if (!last_leaf_ || !*last_leaf_ || !root_ || root_->length == UINT64_MAX) return false;
  const LastInsertLeaf& last = **last_leaf_;
  if (last.upper || root_->checksum != DEFERRED_CHECKSUM || !allocator_.uncommitted(last.page) ||
      types_.compare(key, last.last_key) <= 0) {
    return false;
  }
  struct Level {
    PageImpl page;
    u128 checksum;
    std::size_t child_index;
  };
  std::vector<Level> path;
  const BtreeHeader old_root = *root_;
  u128 checksum = old_root.checksum;
  auto page = read_page(old_root.root, checksum);
  if (!page) return std::unexpected(std::move(page.error()));
  while (page_type(page->memory()) != LEAF) {
    const BranchAccessor branch(page->memory(), types_.key_width);
    const auto [index, child] = branch.child_for_key(key, types_.compare);
    if (index != branch.num_keys()) return false;
    const u128 child_checksum = *branch.child_checksum(index);
    auto next = read_child(child, child_checksum, path.size());
    if (!next) return std::unexpected(std::move(next.error()));
    path.push_back(Level{std::move(*page), checksum, index});
    page.emplace(std::move(*next));
    checksum = child_checksum;
  }
  if (page->get_page_number() != last.page) return false;
  const LeafAccessor leaf(page->memory(), types_.key_width, types_.value_width);
  const auto [position, found] = leaf.position(key, types_.compare);
  const LeafSlot slot{position, found, leaf.num_pairs()};
  if (found || position != slot.pairs || is_single_large_value(leaf, page_size()) ||
      fits_in_place(*page, slot, key, value) ||
      !leaf_split_required(slot.pairs + 1, leaf.length_of_pairs(0, slot.pairs) + key.size() + value.size(),
                           types_.key_width, types_.value_width, page_size())) {
    return false;
  }
  const std::size_t run = runs_ ? runs_->continued_at(last.page, position) : 0;
  last_leaf_->reset();
  descent_upper_.reset();
  auto below = start_greatest_key_leaf(*page, checksum, key, value);
  if (!below) return std::unexpected(std::move(below.error()));
  const PageNumber new_leaf = below->split_sibling->page;
  if (runs_) runs_->moved(new_leaf, 1, run + 1);
  release(std::move(*page));
  for (; !path.empty(); path.pop_back()) {
    Level& level = path.back();
    below = take_child_result(std::move(level.page), level.checksum, level.child_index, true, std::move(below));
    if (!below) return std::unexpected(std::move(below.error()));
  }
  auto finished = take_root_result(old_root, std::move(below));
  if (!finished) return std::unexpected(std::move(finished.error()));
  last_leaf_->emplace(LastInsertLeaf{new_leaf, ByteVec(key.begin(), key.end()), std::nullopt});
  return true;
}

void UntypedMutateHelper::remember_last_leaf(const std::expected<InsertionResult, StorageError>& result,
                                             LeafSlot slot, ByteSpan key) {
  if (!last_leaf_ || !result || slot.found || result->split_sibling) return;
  // The forgotten leaf's buffers take the new keys: no allocation per insert.
  LastInsertLeaf last = spare_last_leaf_ ? std::move(*spare_last_leaf_) : LastInsertLeaf{};
  spare_last_leaf_.reset();
  last.page = result->subtree_page;
  last.last_key.assign(key.begin(), key.end());
  if (!descent_upper_) {
    last.upper.reset();
  } else if (last.upper) {
    last.upper->assign(descent_upper_->begin(), descent_upper_->end());
  } else {
    last.upper.emplace(descent_upper_->begin(), descent_upper_->end());
  }
  last_leaf_->emplace(std::move(last));
}

std::expected<UntypedMutateHelper::InsertionResult, StorageError> UntypedMutateHelper::insert_once(ByteSpan key,
                                                                                                  ByteSpan value) {
  if (last_leaf_ && *last_leaf_) {
    spare_last_leaf_ = std::move(**last_leaf_);
    last_leaf_->reset();
  }
  descent_upper_.reset();
  if (!root_) {
    auto leaf = single_pair_leaf(key, value);
    if (!leaf) return std::unexpected(std::move(leaf.error()));
    root_ = BtreeHeader{leaf->subtree_page, DEFERRED_CHECKSUM, 1};
    return leaf;
  }
  const BtreeHeader old_root = *root_;
  if (old_root.length == UINT64_MAX) {
    return std::unexpected(StorageError::corrupted("Btree entry count is at its limit"));
  }
  auto page = read_page(old_root.root, old_root.checksum);
  if (!page) return std::unexpected(std::move(page.error()));
  auto result = insert_descending(std::move(*page), old_root.checksum, key, value);
  if (!result) return std::unexpected(std::move(result.error()));
  return take_root_result(old_root, std::move(result));
}

std::expected<UntypedMutateHelper::InsertionResult, StorageError> UntypedMutateHelper::take_root_result(
    const BtreeHeader& old_root, std::expected<InsertionResult, StorageError>&& result) {
  PageNumber new_root = result->subtree_page;
  u128 new_checksum = result->subtree_checksum;
  if (result->split_sibling) {
    // A split root grows the tree by one level; the new root is not tested for size.
    BranchBuilder builder(allocator_, tracker_, 2, types_.key_width);
    builder.push_child(result->subtree_page, result->subtree_checksum);
    builder.push_key(result->split_sibling->key);
    builder.push_child(result->split_sibling->page, result->split_sibling->checksum);
    auto branch = builder.build();
    if (!branch) return std::unexpected(std::move(branch.error()));
    new_root = branch->get_page_number();
    new_checksum = DEFERRED_CHECKSUM;
  }
  const std::uint64_t length = old_root.length + (result->previous_value ? 0 : 1);
  root_ = BtreeHeader{new_root, new_checksum, length};
  result->subtree_page = new_root;
  result->subtree_checksum = new_checksum;
  result->split_sibling.reset();
  return std::move(result);
}

std::expected<UntypedMutateHelper::InsertionResult, StorageError> UntypedMutateHelper::single_pair_leaf(
    ByteSpan key, ByteSpan value) {
  LeafBuilder builder(allocator_, tracker_, 1, types_.key_width, types_.value_width);
  builder.push(key, value);
  auto leaf = builder.build();
  if (!leaf) return std::unexpected(std::move(leaf.error()));
  const PageNumber page = leaf->get_page_number();
  return InsertionResult{page, DEFERRED_CHECKSUM, std::nullopt, write_location_in(std::move(*leaf), 0),
                         std::nullopt};
}

namespace {

// The branches an insert passed on its way down, deepest last: the first
// few inline, deeper ones (a tree of long keys) on the heap. A level taken
// off keeps what it holds until the path goes.
template <class Level>
class DescentPath {
 public:
  bool empty() const noexcept { return size_ == 0; }
  std::size_t size() const noexcept { return size_; }
  // The new deepest level, to be filled in.
  Level& push() {
    ++size_;
    if (size_ <= kInline) return inline_[size_ - 1];
    if (deeper_.size() < size_ - kInline) deeper_.emplace_back();
    return deeper_[size_ - kInline - 1];
  }
  Level& back() noexcept { return size_ <= kInline ? inline_[size_ - 1] : deeper_[size_ - kInline - 1]; }
  void pop() noexcept { --size_; }

 private:
  static constexpr std::size_t kInline = 6;
  std::array<Level, kInline> inline_;
  std::vector<Level> deeper_;
  std::size_t size_ = 0;
};

}  // namespace

// Down to the leaf without recursion, keeping each branch passed; then up
// again, each branch taking what the level below it left. Once a level is
// left as its parent records it, nothing above it changes either: the way
// up ends there, with no step per level for the usual insert in place.
std::expected<UntypedMutateHelper::InsertionResult, StorageError> UntypedMutateHelper::insert_descending(
    PageImpl page, u128 checksum, ByteSpan key, ByteSpan value) {
  const PageNumber top = page.get_page_number();
  const u128 top_checksum = checksum;
  DescentPath<DescentLevel> path;
  bool rightmost = true;
  // `below` is the one object returned, so it is built in the caller's
  // result rather than moved there; a failed read lands in it too, and the
  // way up below stops at once (no leaf asked to be evened out).
  auto below = [&]() -> std::expected<InsertionResult, StorageError> {
    while (page_type(page.memory()) != LEAF) {
      const BranchAccessor branch(page.memory(), types_.key_width);
      const std::size_t num_keys = branch.num_keys();
      const auto [child_index, child_page] = branch.child_for_key(key, types_.compare);
      const u128 child_checksum = *branch.child_checksum(child_index);
      const std::optional<ByteSpan> upper = descent_upper_;
      if (child_index < num_keys) descent_upper_ = branch.separator(child_index);
      auto child = read_child(child_page, child_checksum, path.size());
      if (!child) return std::unexpected(std::move(child.error()));
      DescentLevel& level = path.push();
      level.page = std::move(page);
      level.checksum = checksum;
      level.child_index = child_index;
      level.child_page = child_page;
      level.child_checksum = child_checksum;
      level.rightmost = rightmost;
      level.upper = upper;
      rightmost = rightmost && child_index == num_keys;
      page = std::move(*child);
      checksum = child_checksum;
    }
    // An insert in place moves the leaf's bytes past its slot and a copy takes
    // them all: their lines are asked for together now, while the slot is
    // searched, rather than one after another as the move reaches them.
    prefetch_for_write(page.memory().first(std::min(page.memory().size(), page_size())));
    return insert_leaf(std::move(page), checksum, key, value, rightmost);
  }();
  for (; !path.empty(); path.pop()) {
    DescentLevel& level = path.back();
    if (!below) {
      if (!full_leaf_) break;
      below = even_out_below(std::move(level.page), level.checksum, level.child_index, key, value, level.rightmost,
                             path.size() - 1, level.upper);
    } else if (!below->split_sibling && below->subtree_page == level.child_page &&
               below->subtree_checksum == level.child_checksum) {
      below->subtree_page = top;
      below->subtree_checksum = top_checksum;
      break;
    } else {
      below = take_child_result(std::move(level.page), level.checksum, level.child_index, level.rightmost,
                                std::move(below));
    }
  }
  return below;
}

// The ways a pair enters a leaf, tried in this order: beside a leaf that
// holds one large value; in place in an uncommitted leaf with room; a new
// key in place in a copy of a committed leaf with room; over a value of the
// same length in a copy of the leaf; as a new greatest key in a leaf of its
// own; split at the insertion point by a long ascending run; else the leaf
// is rebuilt, and split when it overflows.
std::expected<UntypedMutateHelper::InsertionResult, StorageError> UntypedMutateHelper::insert_leaf(
    PageImpl page, u128 checksum, ByteSpan key, ByteSpan value, bool rightmost) {
  const LeafAccessor leaf(page.memory(), types_.key_width, types_.value_width);
  const auto [position, found] = leaf.position(key, types_.compare);
  const LeafSlot slot{position, found, leaf.num_pairs()};
  if (found && keep_present_) {
    // Nothing is written: every page above keeps its record of this leaf.
    const auto stored = leaf.value_range(position);
    if (!stored) [[unlikely]] fatal("internal error: value range of a found entry is missing");
    const PageNumber page_number = page.get_page_number();
    return InsertionResult{page_number, checksum, std::nullopt, std::nullopt,
                           UntypedAccessGuard::read_page(std::move(page), *stored)};
  }
  if (!found && is_single_large_value(leaf, page_size())) {
    return insert_beside_large_value(page, checksum, slot, key, value);
  }
  const std::size_t run = runs_ && !found ? runs_->continued_at(page.get_page_number(), position) : 0;
  if (found) {
    if (fits_in_place(page, slot, key, value)) return insert_noted(true, std::move(page), slot, key, value, run);
  } else if (LeafMutator::sufficient_insert_inplace_space(page.memory(), page.get_page_number().page_order,
                                                          position, types_.key_width, types_.value_width, key.size(),
                                                          value.size())) {
    // Room for the pair: in place when this transaction wrote the leaf (fits_in_place), else in a copy.
    const bool in_place = allocator_.uncommitted(page.get_page_number());
    return insert_noted(in_place, std::move(page), slot, key, value, run);
  }
  if (found && leaf.value_range(position)->size() == value.size()) {
    return overwrite_in_copy(std::move(page), slot, value);
  }
  const bool overflows = !found && leaf_split_required(slot.pairs + 1,
                                                       leaf.length_of_pairs(0, slot.pairs) + key.size() + value.size(),
                                                       types_.key_width, types_.value_width, page_size());
  const bool long_run = run >= InsertRuns::kLongRun;
  if ((rightmost || long_run) && position == slot.pairs && overflows) {
    auto started = start_greatest_key_leaf(page, checksum, key, value);
    if (started && runs_) runs_->moved(started->split_sibling->page, 1, run + 1);
    return started;
  }
  if (long_run && overflows) return split_at_insertion(std::move(page), slot, key, value, run);
  if (may_rebalance_ && overflows) {
    // Nothing is changed yet: the parent evens the leaf out (even_out_below),
    // or else the whole insert unwinds and is retried after the rebalance.
    wants_rebalance_ = true;
    full_leaf_.emplace(std::move(page));
    full_slot_ = slot;
    return std::unexpected(rebalance_requested());
  }
  return rebuild_leaf(std::move(page), slot, key, value);
}

// A leaf holding one value of at least a page never takes a second pair:
// the new pair gets a leaf of its own beside it.
std::expected<UntypedMutateHelper::InsertionResult, StorageError> UntypedMutateHelper::insert_beside_large_value(
    const PageImpl& page, u128 checksum, LeafSlot slot, ByteSpan key, ByteSpan value) {
  const PageNumber page_number = page.get_page_number();
  const ByteVec stored_key =
      copy_bytes(LeafAccessor(page.memory(), types_.key_width, types_.value_width).key_unchecked(0));
  auto single = single_pair_leaf(key, value);
  if (!single) return single;
  if (slot.position == 0) {
    single->split_sibling = SplitSibling{copy_bytes(key), page_number, checksum};
    return single;
  }
  const PageNumber new_leaf = single->subtree_page;
  return InsertionResult{page_number, checksum, SplitSibling{stored_key, new_leaf, DEFERRED_CHECKSUM},
                         std::move(single->write_location), std::nullopt};
}

// One result, noted and returned as built: the usual insert moves no
// result on its way out of the leaf.
std::expected<UntypedMutateHelper::InsertionResult, StorageError> UntypedMutateHelper::insert_noted(
    bool in_place, PageImpl page, LeafSlot slot, ByteSpan key, ByteSpan value, std::size_t run) {
  auto result = in_place ? insert_in_place(std::move(page), slot, key, value)
                         : insert_in_copy(std::move(page), slot, key, value);
  note_run(result, slot, run);
  remember_last_leaf(result, slot, key);
  return result;
}

// Only a leaf the running transaction wrote may change in place.
bool UntypedMutateHelper::fits_in_place(const PageImpl& page, LeafSlot slot, ByteSpan key, ByteSpan value) const {
  const PageNumber page_number = page.get_page_number();
  if (!allocator_.uncommitted(page_number)) return false;
  const FixedWidth key_width = types_.key_width;
  const FixedWidth value_width = types_.value_width;
  return slot.found ? LeafMutator::sufficient_replace_inplace_space(page.memory(), slot.position, key_width,
                                                                   value_width, value.size())
                    : LeafMutator::sufficient_insert_inplace_space(page.memory(), page_number.page_order,
                                                                  slot.position, key_width, value_width, key.size(),
                                                                  value.size());
}

std::expected<UntypedMutateHelper::InsertionResult, StorageError> UntypedMutateHelper::insert_in_place(
    PageImpl page, LeafSlot slot, ByteSpan key, ByteSpan value) {
  const PageNumber page_number = page.get_page_number();
  const FixedWidth key_width = types_.key_width;
  const FixedWidth value_width = types_.value_width;
  std::optional<UntypedAccessGuard> previous;
  if (slot.found) {
    const LeafAccessor leaf(page.memory(), key_width, value_width);
    previous = UntypedAccessGuard::owned_bytes(copy_bytes(leaf.entry(slot.position)->second));
  }
  // The read handle goes first: the page is then held only for writing.
  release(std::move(page));
  auto writable = allocator_.get_page_mut(page_number);
  if (!writable) return std::unexpected(std::move(writable.error()));
  LeafMutator mutator(writable->memory_mut_keeping_check(tree_check_tag(key_width, value_width)), key_width, value_width);
  if (slot.found) {
    mutator.replace(slot.position, value);
  } else {
    mutator.insert(slot.position, key, value);
  }
  return InsertionResult{page_number, DEFERRED_CHECKSUM, std::nullopt,
                         write_location_in(std::move(*writable), slot.position), std::move(previous)};
}

// Same length: copy the page and overwrite the value, no rebuild.
std::expected<UntypedMutateHelper::InsertionResult, StorageError> UntypedMutateHelper::overwrite_in_copy(
    PageImpl page, LeafSlot slot, ByteSpan value) {
  const ItemRange old_value =
      *LeafAccessor(page.memory(), types_.key_width, types_.value_width).value_range(slot.position);
  auto copy = allocator_.allocate_unfilled(page.memory().size(), tracker_);  // copied over whole
  if (!copy) return std::unexpected(std::move(copy.error()));
  const MutByteSpan bytes = copy->memory_mut();
  std::memcpy(bytes.data(), page.memory().data(), page.memory().size());
  if (!value.empty()) std::memcpy(bytes.data() + old_value.start, value.data(), value.size());
  const PageNumber new_page = copy->get_page_number();
  auto location = AccessGuardMutInPlace(std::move(*copy), old_value.start, old_value.size());
  auto previous = give_up_leaf(std::move(page), old_value);
  return InsertionResult{new_page, DEFERRED_CHECKSUM, std::nullopt, std::move(location), std::move(previous)};
}

// The first insert into a committed leaf with room: the page is copied
// whole and the pair inserted in the copy, rather than rebuilt pair by pair.
std::expected<UntypedMutateHelper::InsertionResult, StorageError> UntypedMutateHelper::insert_in_copy(
    PageImpl page, LeafSlot slot, ByteSpan key, ByteSpan value) {
  const PageNumber page_number = page.get_page_number();
  auto copy = allocator_.allocate_unfilled(page.memory().size(), tracker_);  // copied over whole
  if (!copy) return std::unexpected(std::move(copy.error()));
  const MutByteSpan bytes = copy->memory_mut();
  std::memcpy(bytes.data(), page.memory().data(), page.memory().size());
  LeafMutator(bytes, types_.key_width, types_.value_width).insert(slot.position, key, value);
  const PageNumber new_page = copy->get_page_number();
  auto location = write_location_in(std::move(*copy), slot.position);
  release(std::move(page));
  conditional_free(page_number);
  return InsertionResult{new_page, DEFERRED_CHECKSUM, std::nullopt, std::move(location), std::nullopt};
}

void UntypedMutateHelper::note_run(const std::expected<InsertionResult, StorageError>& result, LeafSlot slot,
                                   std::size_t run) {
  if (result && runs_ && !slot.found) runs_->inserted(result->subtree_page, slot.position, run);
}

// The next key of a long run inside the tree, into a full leaf. Keys of a
// run inside the tree always go to the front of the part of a leaf above
// them (a separator is the last key of its left child), so the split keeps
// one of those keys with the run's pairs and the new key in the left leaf:
// the run goes on there, in front of that one key, until the leaf is full
// of the run; that leaf then keeps the run's pairs and the key, and the one
// key above goes on alone, with the run in front of it. Every leaf the run
// leaves behind is full, where evening out or halving full leaves would
// leave a trail of leaves filled part way.
std::expected<UntypedMutateHelper::InsertionResult, StorageError> UntypedMutateHelper::split_at_insertion(
    PageImpl page, LeafSlot slot, ByteSpan key, ByteSpan value, std::size_t run) {
  const FixedWidth key_width = types_.key_width;
  const FixedWidth value_width = types_.value_width;
  const LeafAccessor leaf(page.memory(), key_width, value_width);
  const std::size_t kept_above = slot.pairs - slot.position >= 2 ? 1 : 0;
  const std::size_t left_end = slot.position + kept_above;
  LeafBuilder left(allocator_, tracker_, left_end + 1, key_width, value_width);
  for (std::size_t i = 0; i < left_end; ++i) {
    if (i == slot.position) left.push(key, value);
    const auto pair = leaf.entry(i);
    left.push(pair->first, pair->second);
  }
  if (kept_above == 0) left.push(key, value);
  // A key far longer than the pairs it displaces would overflow the left leaf.
  if (left.should_split()) return rebuild_leaf(std::move(page), slot, key, value);
  LeafBuilder right(allocator_, tracker_, slot.pairs - left_end, key_width, value_width);
  for (std::size_t i = left_end; i < slot.pairs; ++i) {
    const auto pair = leaf.entry(i);
    right.push(pair->first, pair->second);
  }
  const ByteVec separator = copy_bytes(kept_above ? leaf.key_unchecked(left_end - 1) : key);
  auto left_page = left.build();
  if (!left_page) return std::unexpected(std::move(left_page.error()));
  const PageNumber left_number = left_page->get_page_number();
  auto right_page = right.build();
  if (!right_page) {
    free_unreached(std::move(*left_page));
    return std::unexpected(std::move(right_page.error()));
  }
  const PageNumber right_number = right_page->get_page_number();
  if (runs_) {
    if (kept_above) {
      runs_->moved(left_number, slot.position + 1, run + 1);
    } else {
      runs_->moved(right_number, 0, run + 1);
    }
  }
  const PageNumber page_number = page.get_page_number();
  InsertionResult result{left_number, DEFERRED_CHECKSUM, SplitSibling{separator, right_number, DEFERRED_CHECKSUM},
                         write_location_in(std::move(*left_page), slot.position), std::nullopt};
  release(std::move(*right_page));
  release(std::move(page));
  conditional_free(page_number);
  return result;
}

// A new greatest key that does not fit starts a leaf of its own, so that
// ascending inserts leave full leaves behind.
std::expected<UntypedMutateHelper::InsertionResult, StorageError> UntypedMutateHelper::start_greatest_key_leaf(
    const PageImpl& page, u128 checksum, ByteSpan key, ByteSpan value) {
  const ByteVec last_key =
      copy_bytes(LeafAccessor(page.memory(), types_.key_width, types_.value_width).last_entry().first);
  auto single = single_pair_leaf(key, value);
  if (!single) return single;
  const PageNumber new_leaf = single->subtree_page;
  return InsertionResult{page.get_page_number(), checksum, SplitSibling{last_key, new_leaf, DEFERRED_CHECKSUM},
                         std::move(single->write_location), std::nullopt};
}

namespace {

// The slices of an old leaf and of a one-pair leaf holding a new pair that
// make pairs [begin, end) of the old pairs with the new one at `position`.
std::vector<LeafSlice> slices_with_pair(const LeafAccessor& old, const LeafAccessor& pair, std::size_t position,
                                        std::size_t begin, std::size_t end) {
  std::vector<LeafSlice> slices;
  if (begin < position) slices.push_back(LeafSlice{old, begin, std::min(end, position)});
  if (begin <= position && position < end) slices.push_back(LeafSlice{pair, 0, 1});
  if (end > position + 1) slices.push_back(LeafSlice{old, std::max(begin, position + 1) - 1, end - 1});
  return slices;
}

}  // namespace

// A new key that overflows its leaf: the pairs, the new one among them, are
// cut where LeafBuilder::build_split cuts them and written as slices of the
// old leaf, the left part where the leaf is when this transaction wrote it.
std::expected<UntypedMutateHelper::InsertionResult, StorageError> UntypedMutateHelper::split_leaf(
    PageImpl page, LeafSlot slot, ByteSpan key, ByteSpan value) {
  const FixedWidth key_width = types_.key_width;
  const FixedWidth value_width = types_.value_width;
  const PageNumber page_number = page.get_page_number();
  const std::size_t position = slot.position;
  const std::size_t pairs = slot.pairs + 1;
  const std::size_t new_bytes = key.size() + value.size();
  const LeafEntryWalk walk(page.memory(), key_width, value_width);
  const auto prefix_bytes = [&](std::size_t count) {
    return count <= position ? leading_pair_bytes(walk, count) : leading_pair_bytes(walk, count - 1) + new_bytes;
  };
  const std::size_t total = prefix_bytes(pairs);
  // leaf_split_cut: the first cut whose left part holds half of the bytes, clamped by MAX_PAIRS.
  std::size_t low = 1;
  std::size_t high = pairs - 1;
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (prefix_bytes(mid) >= total / 2) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  const std::size_t lower = pairs >= MAX_PAIRS ? pairs - MAX_PAIRS : 0;
  const std::size_t cut = low < lower ? lower : std::min(low, MAX_PAIRS);
  const std::size_t left_bytes = prefix_bytes(cut);
  const std::array<std::size_t, 2> sizes = {leaf_page_size(cut, left_bytes, key_width, value_width),
                                            leaf_page_size(pairs - cut, total - left_bytes, key_width, value_width)};
  ScratchBytes<512> one_pair(leaf_page_size(1, new_bytes, key_width, value_width));
  write_leaf(one_pair.span(), std::array<LeafPair, 1>{LeafPair{key, value}}, key_width, value_width);
  const LeafAccessor pair(one_pair.span(), key_width, value_width);
  const bool in_place =
      page_number.page_order == 0 && sizes[0] <= page.memory().size() && allocator_.uncommitted(page_number);
  // Written in place, the left part is cut from a copy of the old leaf.
  const std::size_t used = LeafAccessor(page.memory(), key_width, value_width).total_length();
  ScratchBytes<8192> copy(in_place ? used : 0);
  if (in_place) std::memcpy(copy.span().data(), page.memory().data(), used);
  const LeafAccessor old(in_place ? ByteSpan(copy.span()) : page.memory(), key_width, value_width);
  // The separator is the left part's last key: old pair cut - 2 when the new one lies before it.
  const std::size_t last_left = cut - 1;
  const ByteVec separator =
      copy_bytes(last_left == position ? key : old.key_unchecked(last_left > position ? last_left - 1 : last_left));
  auto right = allocator_.allocate(sizes[1], tracker_);
  if (!right) return std::unexpected(std::move(right.error()));
  write_leaf_slices(right->memory_mut().first(sizes[1]), slices_with_pair(old, pair, position, cut, pairs));
  std::optional<PageMut> left;
  if (in_place) {
    release(std::move(page));
    auto writable = allocator_.get_page_mut(page_number);
    if (!writable) {
      free_unreached(std::move(*right));
      return std::unexpected(std::move(writable.error()));
    }
    left.emplace(std::move(*writable));
    write_leaf_slices(left->memory_mut_keeping_check(check_tag()), slices_with_pair(old, pair, position, 0, cut));
  } else {
    auto built = allocator_.allocate(sizes[0], tracker_);
    if (!built) {
      free_unreached(std::move(*right));
      return std::unexpected(std::move(built.error()));
    }
    left.emplace(std::move(*built));
    write_leaf_slices(left->memory_mut().first(sizes[0]), slices_with_pair(old, pair, position, 0, cut));
    release(std::move(page));
    conditional_free(page_number);
  }
  const PageNumber left_number = left->get_page_number();
  const SplitSibling sibling{separator, right->get_page_number(), DEFERRED_CHECKSUM};
  auto location = position < cut ? write_location_in(std::move(*left), position)
                                 : write_location_in(std::move(*right), position - cut);
  return InsertionResult{left_number, DEFERRED_CHECKSUM, sibling, std::move(location), std::nullopt};
}

// Copies the leaf with the pair added (or its value replaced) into one new
// leaf, or two when it overflows, then gives the old leaf up.
std::expected<UntypedMutateHelper::InsertionResult, StorageError> UntypedMutateHelper::rebuild_leaf(
    PageImpl page, LeafSlot slot, ByteSpan key, ByteSpan value) {
  const PageNumber page_number = page.get_page_number();
  const FixedWidth key_width = types_.key_width;
  const FixedWidth value_width = types_.value_width;
  const LeafAccessor leaf(page.memory(), key_width, value_width);
  const std::size_t n = slot.pairs;
  const std::size_t position = slot.position;
  if (!slot.found && leaf_split_required(n + 1, leaf.length_of_pairs(0, n) + key.size() + value.size(), key_width,
                                         value_width, page_size())) {
    return split_leaf(std::move(page), slot, key, value);
  }
  LeafBuilder builder(allocator_, tracker_, n + 1, key_width, value_width);
  for (std::size_t i = 0; i < n; ++i) {
    if (i == position) {
      builder.push(key, value);
      if (slot.found) continue;
    }
    const auto pair = leaf.entry(i);
    builder.push(pair->first, pair->second);
  }
  if (position == n) builder.push(key, value);

  PageNumber subtree_page;
  std::optional<SplitSibling> sibling;
  std::optional<AccessGuardMutInPlace> location;
  if (builder.should_split()) {
    auto split = builder.build_split();
    if (!split) return std::unexpected(std::move(split.error()));
    const std::size_t left_pairs = LeafAccessor(split->left.memory(), key_width, value_width).num_pairs();
    subtree_page = split->left.get_page_number();
    sibling = SplitSibling{copy_bytes(split->separator), split->right.get_page_number(), DEFERRED_CHECKSUM};
    if (position < left_pairs) {
      location.emplace(write_location_in(std::move(split->left), position));
    } else {
      location.emplace(write_location_in(std::move(split->right), position - left_pairs));
    }
  } else {
    auto single = builder.build();
    if (!single) return std::unexpected(std::move(single.error()));
    subtree_page = single->get_page_number();
    location.emplace(write_location_in(std::move(*single), position));
  }

  std::optional<UntypedAccessGuard> previous;
  if (slot.found) {
    const ItemRange old_value = *leaf.value_range(position);
    previous = give_up_leaf(std::move(page), old_value);
  } else {
    release(std::move(page));
    conditional_free(page_number);
  }
  return InsertionResult{subtree_page, DEFERRED_CHECKSUM, std::move(sibling), std::move(*location),
                         std::move(previous)};
}

std::expected<UntypedMutateHelper::InsertionResult, StorageError> UntypedMutateHelper::take_child_result(
    PageImpl page, u128 checksum, std::size_t child_index, bool rightmost,
    std::expected<InsertionResult, StorageError>&& below) {
  const PageNumber page_number = page.get_page_number();
  std::optional<BranchAccessor> branch(std::in_place, page.memory(), types_.key_width);
  const std::size_t num_keys = branch->num_keys();
  const PageNumber child_page = *branch->child_page(child_index);
  const u128 child_checksum = *branch->child_checksum(child_index);

  if (!below->split_sibling && below->subtree_page == child_page && below->subtree_checksum == child_checksum) {
    below->subtree_page = page_number;
    below->subtree_checksum = checksum;
    return below;
  }

  if (!below->split_sibling) {
    if (allocator_.uncommitted(page_number)) {
      branch.reset();
      release(std::move(page));
      auto writable = allocator_.get_page_mut(page_number);
      if (!writable) return std::unexpected(std::move(writable.error()));
      BranchMutator(writable->memory_mut_keeping_check(check_tag())).write_child_page(child_index, below->subtree_page,
                                                             below->subtree_checksum);
    } else {
      auto copy = allocator_.allocate_unfilled(page.memory().size(), tracker_);  // copied over whole
      if (!copy) return std::unexpected(std::move(copy.error()));
      const MutByteSpan bytes = copy->memory_mut();
      std::memcpy(bytes.data(), page.memory().data(), page.memory().size());
      BranchMutator(bytes).write_child_page(child_index, below->subtree_page, below->subtree_checksum);
      below->subtree_page = copy->get_page_number();
      branch.reset();
      release(std::move(page));
      conditional_free(page_number);
      below->subtree_checksum = DEFERRED_CHECKSUM;
      return below;
    }
    below->subtree_page = page_number;
    below->subtree_checksum = DEFERRED_CHECKSUM;
    return below;
  }

  branch.reset();
  if (auto added = add_split_child(page, child_index, *below); !added) {
    return std::unexpected(std::move(added.error()));
  } else if (*added) {
    if (**added != page_number) {
      release(std::move(page));
      conditional_free(page_number);
    }
    below->subtree_page = **added;
    below->subtree_checksum = DEFERRED_CHECKSUM;
    below->split_sibling.reset();
    return below;
  }
  branch.emplace(page.memory(), types_.key_width);

  BranchBuilder builder(allocator_, tracker_, num_keys + 2, types_.key_width);
  for (std::size_t i = 0; i <= num_keys; ++i) {
    if (i == child_index) {
      builder.push_child(below->subtree_page, below->subtree_checksum);
      builder.push_child(below->split_sibling->page, below->split_sibling->checksum);
    } else {
      builder.push_child(*branch->child_page(i), *branch->child_checksum(i));
    }
  }
  for (std::size_t i = 0; i < num_keys; ++i) {
    if (i == child_index) builder.push_key(below->split_sibling->key);
    builder.push_key(*branch->key(i));
  }
  if (child_index == num_keys) builder.push_key(below->split_sibling->key);

  std::optional<SplitSibling> sibling;
  PageNumber new_page;
  if (builder.should_split()) {
    // A split last child on the right edge is the way ascending keys grow
    // the tree: the branch splits at its end, as leaves do, and keeps full.
    const bool at_end = rightmost && child_index == num_keys;
    auto split = at_end ? builder.build_split_at(num_keys - 1) : builder.build_split();
    if (!split) return std::unexpected(std::move(split.error()));
    new_page = split->left.get_page_number();
    sibling = SplitSibling{copy_bytes(split->separator), split->right.get_page_number(), DEFERRED_CHECKSUM};
  } else {
    auto built = builder.build();
    if (!built) return std::unexpected(std::move(built.error()));
    new_page = built->get_page_number();
  }
  branch.reset();
  release(std::move(page));
  conditional_free(page_number);
  below->subtree_page = new_page;
  below->subtree_checksum = DEFERRED_CHECKSUM;
  below->split_sibling = std::move(sibling);
  return below;
}

// A split of one child adds one child and one key: when the branch still
// fits one page, its new image is the old one copied area by area, in place
// when this transaction wrote the page (the handle `page` is then let go),
// else into a new page. None when the branch must split (the builder does that).
std::expected<std::optional<PageNumber>, StorageError> UntypedMutateHelper::add_split_child(
    PageImpl& page, std::size_t child_index, const InsertionResult& below) {
  const FixedWidth key_width = types_.key_width;
  const BranchAccessor branch(page.memory(), key_width);
  const std::size_t keys = branch.num_keys() + 1;
  const ByteSpan key = below.split_sibling->key;
  const std::size_t old_used = branch.total_length();
  const std::size_t key_bytes = old_used - branch_page_size(branch.num_keys(), 0, key_width) + key.size();
  const std::size_t size = branch_page_size(keys, key_bytes, key_width);
  // BranchBuilder::should_split, and the 32-bit offsets RawBranchBuilder checks.
  if ((keys > MAX_PAIRS || size > page_size()) && keys > 2) return std::nullopt;
  if (size > kU32Limit) return std::nullopt;
  const BranchChild left{below.subtree_page, below.subtree_checksum};
  const BranchChild right{below.split_sibling->page, below.split_sibling->checksum};
  const PageNumber page_number = page.get_page_number();
  if (page_number.page_order == 0 && size <= page.memory().size() && allocator_.uncommitted(page_number)) {
    // Everything above records this page as written: only its bytes change.
    const ByteVec copy(page.memory().begin(), page.memory().begin() + static_cast<std::ptrdiff_t>(old_used));
    release(std::move(page));
    auto writable = allocator_.get_page_mut(page_number);
    if (!writable) return std::unexpected(std::move(writable.error()));
    write_branch_with_split(writable->memory_mut_keeping_check(check_tag()), BranchAccessor(copy, key_width),
                            child_index, left, key, right);
    return page_number;
  }
  auto built = allocator_.allocate(size, tracker_);
  if (!built) return std::unexpected(std::move(built.error()));
  write_branch_with_split(built->memory_mut().first(size), branch, child_index, left, key, right);
  return built->get_page_number();
}

// ------------------------------------------------------------------- deletion

std::expected<std::optional<UntypedAccessGuard>, StorageError> UntypedMutateHelper::remove(ByteSpan key) {
  return delete_key(key, true);
}

std::expected<std::optional<UntypedAccessGuard>, StorageError> UntypedMutateHelper::delete_key(ByteSpan key,
                                                                                             bool allow_inplace) {
  if (!root_) return std::optional<UntypedAccessGuard>();
  const BtreeHeader old_root = *root_;
  auto page = read_page(old_root.root, old_root.checksum);
  if (!page) return std::unexpected(std::move(page.error()));
  // On failure the guard is released on the way out, which completes a
  // deferred removal.
  std::optional<UntypedAccessGuard> removed;
  auto result = delete_helper(std::move(*page), key, allow_inplace, 0, removed);
  if (!result) return std::unexpected(std::move(result.error()));
  if (!removed) return std::optional<UntypedAccessGuard>();
  if (old_root.length == 0) {
    return std::unexpected(StorageError::corrupted("Btree entry count is zero but an entry was found"));
  }
  auto finished = finish_deletion(std::move(*result), old_root.length - 1);
  if (!finished) return std::unexpected(std::move(finished.error()));
  return removed;
}

std::expected<DeletionResult, StorageError> UntypedMutateHelper::delete_helper(
    PageImpl page, ByteSpan key, bool allow_inplace, std::size_t depth, std::optional<UntypedAccessGuard>& removed) {
  if (page_type(page.memory()) == LEAF) return delete_leaf(std::move(page), key, allow_inplace, removed);

  const PageNumber page_number = page.get_page_number();
  const BranchAccessor branch(page.memory(), types_.key_width);
  const auto [child_index, child_page] = branch.child_for_key(key, types_.compare);
  auto child = read_child(child_page, *branch.child_checksum(child_index), depth);
  if (!child) return std::unexpected(std::move(child.error()));
  auto below = delete_helper(std::move(*child), key, allow_inplace, depth + 1, removed);
  if (!below) return below;
  if (!removed) return deletion::Subtree{page_number};
  return apply_child_deletion_result(std::move(page), child_index, std::move(*below));
}

std::expected<DeletionResult, StorageError> UntypedMutateHelper::delete_leaf(
    PageImpl page, ByteSpan key, bool allow_inplace, std::optional<UntypedAccessGuard>& removed_value) {
  const PageNumber page_number = page.get_page_number();
  const LeafAccessor leaf(page.memory(), types_.key_width, types_.value_width);
  const auto [position, found] = leaf.position(key, types_.compare);
  if (!found) return deletion::Subtree{page_number};

  const auto [key_range, value_range] = *leaf.entry_ranges(position);
  const std::size_t used = leaf.total_length();
  const std::size_t left = leaf.num_pairs() - 1;
  // The used length without the pair and its offset slots.
  const std::size_t required =
      used - key_range.size() - value_range.size() - leaf_offset_bytes_per_pair(types_.key_width, types_.value_width);
  const bool emptied = left == 0;
  const bool partial = !emptied && required < page_size() / 3;
  const bool uncommitted = allocator_.uncommitted(page_number);

  if (!emptied && !partial && uncommitted && allow_inplace) {
    // The pair stays until the guard is released; the release removes it in
    // place, moving the whole used part of the leaf: its lines are fetched
    // now, all at once, rather than one by one as the move reaches them.
    prefetch_for_write(page.memory().first(std::min(page.memory().size(), used)));
    release(std::move(page));
    auto writable = allocator_.get_page_mut(page_number);
    if (!writable) return std::unexpected(std::move(writable.error()));
    removed_value.emplace(UntypedAccessGuard::remove_on_drop(std::move(*writable), value_range, position,
                                                             types_.key_width, types_.value_width));
    return deletion::Subtree{page_number};
  }

  DeletionResult result = deletion::EmptiedLeaf{};
  if (partial) {
    result = deletion::PartialLeaf{page.buffer(), {position}};
  } else if (!emptied) {
    // A copy without the pair, written in a few moves.
    auto copy = allocator_.allocate(required, tracker_);
    if (!copy) return std::unexpected(std::move(copy.error()));
    LeafMutator::write_without_pair(leaf, position, copy->memory_mut());
    result = deletion::Subtree{copy->get_page_number()};
  }
  removed_value = give_up_leaf(std::move(page), value_range);
  return result;
}

std::expected<PageNumber, StorageError> UntypedMutateHelper::build_leaf_except_indexes(
    const LeafAccessor& leaf, std::size_t expected_entries, std::span<const std::size_t> indexes) {
  LeafBuilder builder(allocator_, tracker_, expected_entries, types_.key_width, types_.value_width);
  builder.push_all_except_indexes(leaf, indexes);
  auto page = builder.build();
  if (!page) return std::unexpected(std::move(page.error()));
  return page->get_page_number();
}

std::expected<void, StorageError> UntypedMutateHelper::finish_deletion(DeletionResult result,
                                                                       std::uint64_t new_length) {
  if (auto* subtree = std::get_if<deletion::Subtree>(&result)) {
    root_ = BtreeHeader{subtree->page, DEFERRED_CHECKSUM, new_length};
  } else if (std::holds_alternative<deletion::EmptiedLeaf>(result)) {
    root_.reset();
  } else if (auto* partial = std::get_if<deletion::PartialLeaf>(&result)) {
    const LeafAccessor leaf(partial->page.bytes(), types_.key_width, types_.value_width);
    ensure(partial->removed_entries.size() <= leaf.num_pairs(), "assertion failed: removed <= num_pairs");
    const std::size_t expected = leaf.num_pairs() - partial->removed_entries.size();
    // A root leaf holds every entry of its tree; a root record that counts
    // otherwise was damaged.
    if (std::uint64_t{expected} != new_length) {
      return std::unexpected(StorageError::corrupted(fmt::format(
          "Btree root record counts {} entries but its root leaf holds {}", new_length, expected)));
    }
    auto page = build_leaf_except_indexes(leaf, expected, partial->removed_entries);
    if (!page) return std::unexpected(std::move(page.error()));
    root_ = BtreeHeader{*page, DEFERRED_CHECKSUM, new_length};
  } else if (auto* branch = std::get_if<deletion::PartialBranch>(&result)) {
    BranchBuilder builder(allocator_, tracker_, branch->children.size(), types_.key_width);
    for (const BranchChild& child : branch->children) builder.push_child(child.page, child.checksum);
    for (const ByteVec& key : branch->keys) builder.push_key(key);
    auto page = builder.build();
    if (!page) return std::unexpected(std::move(page.error()));
    root_ = BtreeHeader{page->get_page_number(), DEFERRED_CHECKSUM, new_length};
  } else {
    const auto& collapsed = std::get<deletion::CollapsedBranch>(result);
    root_ = BtreeHeader{collapsed.page, collapsed.checksum, new_length};
  }
  return {};
}

// ---------------------------------------------------------------- rebalancing

std::expected<DeletionResult, StorageError> UntypedMutateHelper::finalize_branch_builder(
    BranchBuilder&& builder) const {
  ensure(builder.num_children() > 0, "internal error: branch builder without children");
  if (builder.num_children() == 1) {
    const BranchChild only = builder.children()[0];
    return deletion::CollapsedBranch{only.page, only.checksum};
  }
  if (branch_page_size(builder.num_keys(), builder.key_bytes(), builder.key_width()) < page_size() / 3) {
    BranchParts parts = std::move(builder).into_parts();
    return deletion::PartialBranch{std::move(parts.children), std::move(parts.keys)};
  }
  auto page = builder.build();
  if (!page) return std::unexpected(std::move(page.error()));
  return deletion::Subtree{page->get_page_number()};
}

std::expected<DeletionResult, StorageError> UntypedMutateHelper::apply_child_deletion_result(
    PageImpl branch, std::size_t child_index, DeletionResult child) {
  ensure(child_index <= load_le<std::uint16_t>(branch.memory(), 2), "assertion failed: child index within branch");
  if (auto* subtree = std::get_if<deletion::Subtree>(&child)) {
    return apply_subtree(std::move(branch), child_index, subtree->page);
  }
  if (std::holds_alternative<deletion::EmptiedLeaf>(child)) return apply_emptied_leaf(std::move(branch), child_index);
  if (auto* partial = std::get_if<deletion::PartialLeaf>(&child)) {
    return apply_partial_leaf(std::move(branch), child_index, std::move(*partial));
  }
  return apply_partial_or_collapsed_branch(std::move(branch), child_index, std::move(child));
}

std::expected<DeletionResult, StorageError> UntypedMutateHelper::apply_subtree(PageImpl branch,
                                                                               std::size_t child_index,
                                                                               PageNumber child) {
  const PageNumber page_number = branch.get_page_number();
  std::optional<BranchAccessor> accessor(std::in_place, branch.memory(), types_.key_width);
  if (*accessor->child_page(child_index) == child && *accessor->child_checksum(child_index) == DEFERRED_CHECKSUM) {
    return deletion::Subtree{page_number};
  }
  if (allocator_.uncommitted(page_number)) {
    accessor.reset();
    release(std::move(branch));
    auto writable = allocator_.get_page_mut(page_number);
    if (!writable) return std::unexpected(std::move(writable.error()));
    BranchMutator(writable->memory_mut_keeping_check(check_tag())).write_child_page(child_index, child, DEFERRED_CHECKSUM);
    return deletion::Subtree{page_number};
  }
  // A copy with the one child replaced, as insertion does.
  auto copy = allocator_.allocate(branch.memory().size(), tracker_);
  if (!copy) return std::unexpected(std::move(copy.error()));
  const MutByteSpan bytes = copy->memory_mut();
  std::memcpy(bytes.data(), branch.memory().data(), branch.memory().size());
  BranchMutator(bytes).write_child_page(child_index, child, DEFERRED_CHECKSUM);
  const PageNumber new_page = copy->get_page_number();
  accessor.reset();
  release(std::move(branch));
  conditional_free(page_number);
  return deletion::Subtree{new_page};
}

std::expected<DeletionResult, StorageError> UntypedMutateHelper::apply_emptied_leaf(PageImpl branch,
                                                                                    std::size_t child_index) {
  const PageNumber page_number = branch.get_page_number();
  std::optional<BranchAccessor> accessor(std::in_place, branch.memory(), types_.key_width);
  const std::size_t num_keys = accessor->num_keys();
  // The emptied child takes its upper separator with it; the last child its lower one.
  const std::size_t dropped_key = child_index < num_keys ? child_index : num_keys - 1;
  BranchBuilder builder(allocator_, tracker_, num_keys, types_.key_width);
  for (std::size_t i = 0; i <= num_keys; ++i) {
    if (i != child_index) builder.push_child(*accessor->child_page(i), *accessor->child_checksum(i));
  }
  for (std::size_t i = 0; i < num_keys; ++i) {
    if (i != dropped_key) builder.push_key(*accessor->key(i));
  }
  auto result = finalize_branch_builder(std::move(builder));
  if (!result) return result;
  accessor.reset();
  release(std::move(branch));
  conditional_free(page_number);
  return result;
}

namespace {

// The child that a merge leaves where the left one of the pair stood: one
// page, or two split halves with their separator.
struct MergedChild {
  BranchChild left;
  std::optional<std::pair<ByteVec, BranchChild>> right;
};

// Writes a merged pair of children (leaf or branch builder): one page, or two
// halves and their separator when the merge outgrew a page.
template <class Builder>
std::expected<MergedChild, StorageError> build_merged(Builder& builder) {
  MergedChild merged;
  if (builder.should_split()) {
    auto split = builder.build_split();
    if (!split) return std::unexpected(std::move(split.error()));
    merged.left = BranchChild{split->left.get_page_number(), DEFERRED_CHECKSUM};
    merged.right.emplace(copy_bytes(split->separator),
                         BranchChild{split->right.get_page_number(), DEFERRED_CHECKSUM});
  } else {
    auto page = builder.build();
    if (!page) return std::unexpected(std::move(page.error()));
    merged.left = BranchChild{page->get_page_number(), DEFERRED_CHECKSUM};
  }
  return merged;
}

// Rebuilds a branch with `merged` in place of children `child_index` and
// `merge_with`; the key between those two leaves the branch.
void push_around_merged(BranchBuilder& builder, const BranchAccessor& branch, std::size_t child_index,
                        std::size_t merge_with, const MergedChild& merged) {
  const std::size_t num_keys = branch.num_keys();
  for (std::size_t i = 0; i <= num_keys; ++i) {
    if (i == child_index) continue;
    if (i == merge_with) {
      builder.push_child(merged.left.page, merged.left.checksum);
      if (merged.right) {
        builder.push_key(merged.right->first);
        builder.push_child(merged.right->second.page, merged.right->second.checksum);
      }
      const std::size_t upper = std::max(child_index, merge_with);
      if (upper < num_keys) builder.push_key(branch.separator(upper));
    } else {
      builder.push_child(*branch.child_page(i), *branch.child_checksum(i));
      if (i < num_keys) builder.push_key(branch.separator(i));
    }
  }
}

// Whether a branch with children `first` and `first` + 1 replaced by
// `merged` stays a whole branch in the same bytes: it keeps two children and
// a third of a page, and a split separator has the length of the key it
// replaces.
bool stays_whole_around_merged(const BranchAccessor& branch, std::size_t first, const MergedChild& merged,
                               std::size_t page_size) {
  const FixedWidth key_width = branch.key_width();
  const std::size_t num_keys = branch.num_keys();
  const std::size_t key_bytes = branch.total_length() - branch_page_size(num_keys, 0, key_width);
  const std::size_t replaced = branch.key(first)->size();
  std::size_t new_keys = num_keys;
  std::size_t new_key_bytes = key_bytes;
  if (merged.right) {
    if (merged.right->first.size() != replaced) return false;
  } else {
    if (num_keys < 2) return false;
    new_keys -= 1;
    new_key_bytes -= replaced;
  }
  return branch_page_size(new_keys, new_key_bytes, key_width) >= page_size / 3;
}

std::size_t merge_partner(std::size_t child_index) { return child_index == 0 ? 1 : child_index - 1; }

}  // namespace

template <class Builder>
std::expected<DeletionResult, StorageError> UntypedMutateHelper::replace_pair_with_merged(
    Builder& merged_builder, std::optional<BranchAccessor>& accessor, PageImpl branch, PageImpl neighbour,
    std::size_t child_index, std::size_t merge_with) {
  const PageNumber page_number = branch.get_page_number();
  const PageNumber neighbour_number = neighbour.get_page_number();
  auto built = build_merged(merged_builder);
  if (!built) return std::unexpected(std::move(built.error()));

  const std::size_t first = std::min(child_index, merge_with);
  // A branch of this transaction is edited in place rather than rebuilt.
  if (allocator_.uncommitted(page_number) && stays_whole_around_merged(*accessor, first, *built, page_size())) {
    accessor.reset();
    release(std::move(neighbour));
    conditional_free(neighbour_number);
    release(std::move(branch));
    auto writable = allocator_.get_page_mut(page_number);
    if (!writable) return std::unexpected(std::move(writable.error()));
    BranchMutator mutator(writable->memory_mut_keeping_check(check_tag()));
    if (built->right) {
      mutator.write_child_page(first, built->left.page, built->left.checksum);
      mutator.write_child_page(first + 1, built->right->second.page, built->right->second.checksum);
      mutator.replace_key(first, built->right->first, types_.key_width);
    } else {
      mutator.merge_children(first, built->left, types_.key_width);
    }
    return deletion::Subtree{page_number};
  }

  BranchBuilder builder(allocator_, tracker_, accessor->count_children(), types_.key_width);
  push_around_merged(builder, *accessor, child_index, merge_with, *built);
  auto result = finalize_branch_builder(std::move(builder));
  if (!result) return result;
  // The accessor views the branch's bytes: drop it before the page goes.
  accessor.reset();
  release(std::move(neighbour));
  conditional_free(neighbour_number);
  release(std::move(branch));
  conditional_free(page_number);
  return result;
}

std::expected<DeletionResult, StorageError> UntypedMutateHelper::apply_partial_leaf(PageImpl branch,
                                                                                    std::size_t child_index,
                                                                                    deletion::PartialLeaf child) {
  const PageNumber page_number = branch.get_page_number();
  std::optional<BranchAccessor> accessor(std::in_place, branch.memory(), types_.key_width);
  const LeafAccessor partial(child.page.bytes(), types_.key_width, types_.value_width);
  ensure(partial.num_pairs() > 1, "assertion failed: partial_child_accessor.num_pairs() > 1");
  const std::size_t merge_with = merge_partner(child_index);
  ensure(merge_with < accessor->count_children(), "assertion failed: merge_with < accessor.count_children()");
  const std::size_t retained = partial.num_pairs() - child.removed_entries.size();

  const PageNumber neighbour_number = *accessor->child_page(merge_with);
  auto neighbour = read_page(neighbour_number, *accessor->child_checksum(merge_with));
  if (!neighbour) return std::unexpected(std::move(neighbour.error()));
  if (page_type(neighbour->memory()) != LEAF) [[unlikely]] {
    return std::unexpected(StorageError::corrupted(
        fmt::format("Branch page {} mixes leaf and branch children", page_number)));
  }
  const LeafAccessor neighbour_leaf(neighbour->memory(), types_.key_width, types_.value_width);

  if (is_single_large_value(neighbour_leaf, page_size())) {
    // A leaf holding one large value is never merged; the partial leaf is
    // rebuilt alone in its place.
    LeafBuilder rebuilt(allocator_, tracker_, retained, types_.key_width, types_.value_width);
    rebuilt.push_all_except_indexes(partial, child.removed_entries);
    auto leaf = rebuilt.build();
    if (!leaf) return std::unexpected(std::move(leaf.error()));
    const PageNumber new_leaf = leaf->get_page_number();
    BranchBuilder builder(allocator_, tracker_, accessor->count_children(), types_.key_width);
    push_with_child_replaced(builder, *accessor, child_index, new_leaf);
    auto result = finalize_branch_builder(std::move(builder));
    if (!result) return result;
    accessor.reset();
    release(std::move(branch));
    conditional_free(page_number);
    return result;
  }

  LeafBuilder merged_leaf(allocator_, tracker_, retained + neighbour_leaf.num_pairs(), types_.key_width,
                          types_.value_width);
  if (child_index < merge_with) {
    merged_leaf.push_all_except_indexes(partial, child.removed_entries);
    merged_leaf.push_all_except(neighbour_leaf, std::nullopt);
  } else {
    merged_leaf.push_all_except(neighbour_leaf, std::nullopt);
    merged_leaf.push_all_except_indexes(partial, child.removed_entries);
  }
  return replace_pair_with_merged(merged_leaf, accessor, std::move(branch), std::move(*neighbour), child_index,
                                  merge_with);
}

std::expected<DeletionResult, StorageError> UntypedMutateHelper::apply_partial_or_collapsed_branch(
    PageImpl branch, std::size_t child_index, DeletionResult child) {
  const PageNumber page_number = branch.get_page_number();
  std::optional<BranchAccessor> accessor(std::in_place, branch.memory(), types_.key_width);
  const std::size_t merge_with = merge_partner(child_index);
  if (merge_with >= accessor->count_children()) [[unlikely]] {
    fatal("internal error: a branch child has no neighbour to merge with");
  }
  const PageNumber neighbour_number = *accessor->child_page(merge_with);
  auto neighbour = read_page(neighbour_number, *accessor->child_checksum(merge_with));
  if (!neighbour) return std::unexpected(std::move(neighbour.error()));
  if (page_type(neighbour->memory()) != BRANCH) [[unlikely]] {
    return std::unexpected(StorageError::corrupted(
        fmt::format("Branch page {} mixes leaf and branch children", page_number)));
  }
  const BranchAccessor neighbour_branch(neighbour->memory(), types_.key_width);
  const ByteSpan separator = *accessor->key(std::min(child_index, merge_with));

  std::size_t capacity = neighbour_branch.num_keys() + 2;
  if (const auto* partial = std::get_if<deletion::PartialBranch>(&child)) {
    capacity = partial->children.size() + neighbour_branch.num_keys() + 1;
  }
  BranchBuilder merged_branch(allocator_, tracker_, capacity, types_.key_width);
  const auto push_child_contents = [&] {
    if (const auto* partial = std::get_if<deletion::PartialBranch>(&child)) {
      for (const BranchChild& c : partial->children) merged_branch.push_child(c.page, c.checksum);
      for (const ByteVec& key : partial->keys) merged_branch.push_key(key);
    } else {
      const auto& collapsed = std::get<deletion::CollapsedBranch>(child);
      merged_branch.push_child(collapsed.page, collapsed.checksum);
    }
  };
  if (child_index < merge_with) {
    push_child_contents();
    merged_branch.push_key(separator);
    merged_branch.push_all(neighbour_branch);
  } else {
    merged_branch.push_all(neighbour_branch);
    merged_branch.push_key(separator);
    push_child_contents();
  }

  return replace_pair_with_merged(merged_branch, accessor, std::move(branch), std::move(*neighbour), child_index,
                                  merge_with);
}

// ---------------------------------------------------------- bulk leaf removal

// Folds `result` into each branch of the path, deepest first, taking each
// page handle out of the path as it goes.
std::expected<DeletionResult, StorageError> UntypedMutateHelper::walk_up(std::vector<BranchPathEntry>& branch_path,
                                                                         DeletionResult result) {
  while (!branch_path.empty()) {
    BranchPathEntry entry = std::move(branch_path.back());
    branch_path.pop_back();
    // The path comes from a cursor; its pages are checked like any page read here.
    if (page_type(entry.page.memory()) != BRANCH) [[unlikely]] fatal("internal error: a leaf on a branch path");
    const auto checked = check_branch_page(entry.page.memory(), entry.page.get_page_number(), types_.key_width);
    if (!checked) return std::unexpected(std::move(checked.error()));
    auto folded = apply_child_deletion_result(std::move(entry.page), entry.child_index, std::move(result));
    if (!folded) return folded;
    result = std::move(*folded);
  }
  return result;
}

std::expected<void, StorageError> UntypedMutateHelper::delete_leaf_entries(PageImpl leaf,
                                                                           std::vector<BranchPathEntry> branch_path,
                                                                           std::span<const std::size_t> indexes,
                                                                           bool allow_inplace) {
  if (indexes.empty()) return {};
  if (!root_) fatal("delete requires a root");
  const PageNumber page_number = leaf.get_page_number();
  const auto checked = check_leaf_page(leaf.memory(), page_number, types_.key_width, types_.value_width);
  if (!checked) return std::unexpected(std::move(checked.error()));
  const LeafAccessor accessor(leaf.memory(), types_.key_width, types_.value_width);
  ensure(indexes.back() < accessor.num_pairs(), "assertion failed: *indexes.last().unwrap() < accessor.num_pairs()");
  for (std::size_t k = 1; k < indexes.size(); ++k) {
    ensure(indexes[k - 1] < indexes[k], "assertion failed: indexes are strictly increasing");
  }

  const auto [left, bytes] = retained_after_removals(accessor, indexes);
  const bool emptied = left == 0;
  const bool partial =
      !emptied && leaf_page_size(left, bytes, types_.key_width, types_.value_width) < page_size() / 3;

  DeletionResult result = deletion::EmptiedLeaf{};
  if (!emptied && !partial && allow_inplace && allocator_.uncommitted(page_number)) {
    release(std::move(leaf));
    auto writable = allocator_.get_page_mut(page_number);
    if (!writable) return std::unexpected(std::move(writable.error()));
    LeafMutator(writable->memory_mut_keeping_check(check_tag()), types_.key_width, types_.value_width).remove_indices(indexes);
    result = deletion::Subtree{page_number};
  } else {
    if (partial) {
      result = deletion::PartialLeaf{leaf.buffer(), std::vector<std::size_t>(indexes.begin(), indexes.end())};
    } else if (!emptied) {
      auto rebuilt = build_leaf_except_indexes(accessor, left, indexes);
      if (!rebuilt) return std::unexpected(std::move(rebuilt.error()));
      result = deletion::Subtree{*rebuilt};
    }
    release(std::move(leaf));
    conditional_free(page_number);
  }

  auto top = walk_up(branch_path, std::move(result));
  if (!top) return std::unexpected(std::move(top.error()));
  if (root_->length < indexes.size()) {
    return std::unexpected(StorageError::corrupted("Btree entry count is smaller than the entries removed"));
  }
  return finish_deletion(std::move(*top), root_->length - indexes.size());
}

// Replaces the leaf children of the deepest branch of the path by leaves
// packed from the buffer; the old pages are freed only once the new root is
// in place.
std::expected<void, StorageError> UntypedMutateHelper::replace_leaf_children(
    std::vector<BranchPathEntry> branch_path, std::size_t start, std::size_t end, OwnedEntryBuffer buffer,
    std::uint64_t removed_count) {
  ensure(start < end, "assertion failed: !replaced_children.is_empty()");
  if (!root_) fatal("replace requires a root");
  if (branch_path.empty()) fatal("leaf child replacement requires a parent branch");
  PageImpl parent = std::move(branch_path.back().page);
  branch_path.pop_back();
  const PageNumber parent_number = parent.get_page_number();
  if (auto checked = check_branch_page(parent.memory(), parent_number, types_.key_width); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  ensure(end <= BranchAccessor(parent.memory(), types_.key_width).num_keys() + 1,
         "assertion failed: replaced_children.end <= old_children");
  ChildSpan span{start, end};

  if (auto absorbed = absorb_small_neighbour(parent, span, buffer); !absorbed) return absorbed;
  auto leaves = build_leaves(buffer, pack_into_leaves(buffer));
  if (!leaves) return std::unexpected(std::move(leaves.error()));
  const std::vector<PageNumber> replaced = children_in(parent, span);
  auto rebuilt = rebuild_parent(parent, span, *leaves);
  if (!rebuilt) return std::unexpected(std::move(rebuilt.error()));
  release(std::move(parent));
  if (auto finished = walk_up_and_finish(branch_path, std::move(*rebuilt), removed_count); !finished) {
    return finished;
  }

  // The old pages go only now that the new root is in place.
  conditional_free(parent_number);
  for (const PageNumber page : replaced) conditional_free(page);
  return {};
}

// A run under a third of a page takes in one neighbour leaf (the one before
// the span, else the one after), unless that holds a single large value.
std::expected<void, StorageError> UntypedMutateHelper::absorb_small_neighbour(const PageImpl& parent,
                                                                             ChildSpan& span,
                                                                             OwnedEntryBuffer& buffer) const {
  const std::size_t page_size = this->page_size();
  const FixedWidth key_width = types_.key_width;
  const FixedWidth value_width = types_.value_width;
  if (buffer.empty() || leaf_page_size(buffer.len(), buffer.copied_bytes(), key_width, value_width) >= page_size / 3) {
    return {};
  }
  const BranchAccessor accessor(parent.memory(), key_width);
  const std::size_t neighbour_index = span.start > 0 ? span.start - 1 : span.end;
  if (neighbour_index > accessor.num_keys()) return {};
  auto neighbour = read_page(*accessor.child_page(neighbour_index), *accessor.child_checksum(neighbour_index));
  if (!neighbour) return std::unexpected(std::move(neighbour.error()));
  if (page_type(neighbour->memory()) != LEAF) [[unlikely]] {
    return std::unexpected(StorageError::corrupted(
        fmt::format("Branch page {} mixes leaf and branch children", parent.get_page_number())));
  }
  const LeafAccessor neighbour_leaf(neighbour->memory(), key_width, value_width);
  if (is_single_large_value(neighbour_leaf, page_size)) return {};
  if (span.start > 0) {
    buffer.extend_from_leaf(neighbour_leaf, {}, OwnedEntryBuffer::Side::Front);
    --span.start;
  } else {
    buffer.extend_from_leaf(neighbour_leaf, {}, OwnedEntryBuffer::Side::Back);
    ++span.end;
  }
  return {};
}

// Greedy packing: a group closes when the next entry would overflow a page.
// An under-full last group is joined with the one before, to be split evenly.
UntypedMutateHelper::LeafPacking UntypedMutateHelper::pack_into_leaves(const OwnedEntryBuffer& buffer) const {
  const std::size_t page_size = this->page_size();
  const FixedWidth key_width = types_.key_width;
  const FixedWidth value_width = types_.value_width;
  LeafPacking packing;
  std::vector<LeafGroup>& groups = packing.groups;
  for (std::size_t i = 0; i < buffer.len(); ++i) {
    const std::size_t entry_bytes = buffer.entry(i).size();
    if (!groups.empty()) {
      LeafGroup& current = groups.back();
      const std::size_t n = current.end - current.begin + 1;
      if (n <= MAX_PAIRS && leaf_page_size(n, current.bytes + entry_bytes, key_width, value_width) <= page_size) {
        current.end = i + 1;
        current.bytes += entry_bytes;
        continue;
      }
    }
    groups.push_back(LeafGroup{i, i + 1, entry_bytes});
  }
  if (groups.size() >= 2) {
    const LeafGroup& last = groups.back();
    if (leaf_page_size(last.end - last.begin, last.bytes, key_width, value_width) < page_size / 3) {
      const LeafGroup tail = last;
      groups.pop_back();
      groups.back().end = tail.end;
      groups.back().bytes += tail.bytes;
      packing.split_tail = true;
    }
  }
  return packing;
}

// One leaf per group (two for a joined tail), each with its last key.
std::expected<std::vector<UntypedMutateHelper::NewLeaf>, StorageError> UntypedMutateHelper::build_leaves(
    const OwnedEntryBuffer& buffer, const LeafPacking& packing) {
  std::vector<NewLeaf> new_leaves;
  for (std::size_t g = 0; g < packing.groups.size(); ++g) {
    const LeafGroup& group = packing.groups[g];
    LeafBuilder builder(allocator_, tracker_, group.end - group.begin, types_.key_width, types_.value_width);
    for (std::size_t i = group.begin; i < group.end; ++i) {
      const LeafPair pair = buffer.entry(i);
      builder.push(pair.key, pair.value);
    }
    const ByteVec last_key = copy_bytes(buffer.entry(group.end - 1).key);
    if (packing.split_tail && g + 1 == packing.groups.size()) {
      auto split = builder.build_split();
      if (!split) return std::unexpected(std::move(split.error()));
      new_leaves.push_back(NewLeaf{split->left.get_page_number(), copy_bytes(split->separator)});
      new_leaves.push_back(NewLeaf{split->right.get_page_number(), last_key});
    } else {
      auto page = builder.build();
      if (!page) return std::unexpected(std::move(page.error()));
      new_leaves.push_back(NewLeaf{page->get_page_number(), last_key});
    }
  }
  return new_leaves;
}

std::vector<PageNumber> UntypedMutateHelper::children_in(const PageImpl& parent, ChildSpan span) const {
  const BranchAccessor accessor(parent.memory(), types_.key_width);
  std::vector<PageNumber> children;
  for (std::size_t i = span.start; i < span.end; ++i) children.push_back(*accessor.child_page(i));
  return children;
}

// The parent's children with the span replaced by the new leaves, as a
// deletion result for the walk up (EmptiedLeaf when no child is left).
std::expected<DeletionResult, StorageError> UntypedMutateHelper::rebuild_parent(const PageImpl& parent,
                                                                               ChildSpan span,
                                                                               const std::vector<NewLeaf>& leaves) {
  const BranchAccessor accessor(parent.memory(), types_.key_width);
  const std::size_t num_keys = accessor.num_keys();
  const std::size_t child_count = leaves.size() + num_keys + 1 - (span.end - span.start);
  if (child_count == 0) return deletion::EmptiedLeaf{};
  // Children in order, each but the last followed by its separator.
  std::vector<BranchChild> children;
  std::vector<ByteSpan> separators;
  for (std::size_t i = 0; i < span.start; ++i) {
    children.push_back(BranchChild{*accessor.child_page(i), *accessor.child_checksum(i)});
    separators.push_back(accessor.separator(i));
  }
  for (const NewLeaf& leaf : leaves) {
    children.push_back(BranchChild{leaf.page, DEFERRED_CHECKSUM});
    separators.push_back(leaf.last_key);
  }
  for (std::size_t i = span.end; i <= num_keys; ++i) {
    children.push_back(BranchChild{*accessor.child_page(i), *accessor.child_checksum(i)});
    separators.push_back(i < num_keys ? accessor.separator(i) : ByteSpan());
  }
  BranchBuilder builder(allocator_, tracker_, child_count, types_.key_width);
  for (std::size_t i = 0; i < children.size(); ++i) {
    builder.push_child(children[i].page, children[i].checksum);
    if (i + 1 < children.size()) builder.push_key(separators[i]);
  }
  return finalize_branch_builder(std::move(builder));
}

// Carries the rebuilt parent up to the root and lowers the entry count.
std::expected<void, StorageError> UntypedMutateHelper::walk_up_and_finish(std::vector<BranchPathEntry>& branch_path,
                                                                         DeletionResult result,
                                                                         std::uint64_t removed_count) {
  auto top = walk_up(branch_path, std::move(result));
  if (!top) return std::unexpected(std::move(top.error()));
  if (root_->length < removed_count) {
    return std::unexpected(StorageError::corrupted("Btree entry count is smaller than the entries removed"));
  }
  return finish_deletion(std::move(*top), root_->length - removed_count);
}

// ---------------------------------------------------- in-place value replacement

std::expected<void, StorageError> UntypedMutateHelper::insert_inplace(ByteSpan key, ByteSpan value) {
  if (!root_) fatal("Key not found (tree is empty)");
  auto page = allocator_.get_page_mut(root_->root);
  if (!page) return std::unexpected(std::move(page.error()));
  auto done = insert_inplace_helper(std::move(*page), key, value, 0);
  if (!done) return done;
  root_->checksum = DEFERRED_CHECKSUM;
  return {};
}

// Pages are fetched on the way down and changed on the way back up, so a
// failed fetch leaves every page as it was.
std::expected<void, StorageError> UntypedMutateHelper::insert_inplace_helper(PageMut page, ByteSpan key,
                                                                             ByteSpan value, std::size_t depth) {
  const PageNumber page_number = page.get_page_number();
  ensure(allocator_.uncommitted(page_number),
         "assertion failed: self.page_allocator.uncommitted(page.get_page_number())");
  if (page_type(page.memory()) == LEAF) {
    const LeafAccessor leaf(page.memory(), types_.key_width, types_.value_width);
    const auto [position, found] = leaf.position(key, types_.compare);
    ensure(found, "assertion failed: found");
    const std::size_t old_len = leaf.value_range(position)->size();
    ensure(value.size() <= old_len, "assertion failed: value.len() <= old_len");
    LeafMutator(page.memory_mut_keeping_check(check_tag()), types_.key_width, types_.value_width).replace(position, value);
    return {};
  }
  const BranchAccessor branch(page.memory(), types_.key_width);
  const auto [child_index, child_page] = branch.child_for_key(key, types_.compare);
  auto child = allocator_.get_page_mut(child_page);
  if (!child) return std::unexpected(std::move(child.error()));
  if (depth + 1 >= MAX_BTREE_DEPTH) return std::unexpected(exceeded_depth());
  auto done = insert_inplace_helper(std::move(*child), key, value, depth + 1);
  if (!done) return done;
  BranchMutator(page.memory_mut_keeping_check(check_tag())).write_child_page(child_index, child_page, DEFERRED_CHECKSUM);
  return {};
}

}  // namespace tarn
