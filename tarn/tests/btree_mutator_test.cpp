// Copy-on-write insertion, deletion, in-place replacement and bulk removal
// over the real page store (in-memory backend), checked against std::map.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "lumora_base/testing/expected.h"
#include "support/btree_check.h"
#include "support/fault_backend.h"
#include "tarn/backends.h"
#include "tarn/detail/page_store/page_allocator.h"
#include "tarn/detail/page_store/page_manager.h"
#include "tarn/detail/tree_store/btree_mutator.h"
#include "tarn/types.h"

namespace tarn {
namespace {

using testing::allocated_data_pages;
using testing::check_tree;
using testing::finalize_checksums;
using testing::TreeContents;

// Copies the bytes out, so the result stays valid after the page or guard behind the span has
// changed or gone.
ByteVec bytes_of(ByteSpan span) { return ByteVec(span.begin(), span.end()); }

// Encodes a number as the tree stores it, low byte first, as the load_le reads further down rely
// on. Tree order therefore comes from the type's compare function and not from plain byte order.
ByteVec u64_bytes(std::uint64_t v) {
  const auto a = ValueTraits<std::uint64_t>::as_bytes(v);
  return ByteVec(a.begin(), a.end());
}

// One write transaction after another over one in-memory page manager. A
// commit finalizes the tree's checksums and frees the pages that the
// transaction gave up, as the transaction layer would.
class Store {
 public:
  // A null backend selects a fresh in-memory one. A failed allocator reset is thrown because a
  // gtest ASSERT needs a function returning void and cannot be used in a constructor. begin()
  // comes last, since it builds the allocator over mem_.
  explicit Store(std::uint64_t page_size, std::unique_ptr<StorageBackend> backend = nullptr) {
    if (!backend) backend = std::make_unique<InMemoryBackend>();
    mem_ = ok(TransactionalMemory::create(std::move(backend), {.page_size = page_size, .cache_size = 64 << 20}));
    if (!mem_->reset_allocator_state()) throw std::runtime_error("allocator reset failed");
    begin();
  }

  PageAllocator& allocator() { return *allocator_; }
  PageTracker& tracker() { return *tracker_; }
  TransactionalMemory& mem() { return *mem_; }
  // The list is handed out by mutable reference so that helpers built outside helper() can queue
  // pages on it too. Pages in it still count as allocated until commit() frees them, which is why
  // expect_no_leaks subtracts them.
  std::vector<PageNumber>& freed() { return freed_; }

  // The helper is built from the current allocator and tracker, and commit() replaces both. Make a
  // new helper after each commit and do not use one across it. The root record is passed by
  // reference, and the helper's changes show in the caller's variable.
  UntypedMutateHelper helper(std::optional<BtreeHeader>& root, const TreeTypes& types) {
    return UntypedMutateHelper(root, *allocator_, freed_, *tracker_, types);
  }

  // The order matters: checksums are finalized while the tree's pages still belong to this
  // transaction, then the pages it gave up are freed, and begin() starts a new allocator. From
  // then on the tree's pages count as committed, so the next change must copy them instead of
  // writing into them.
  void commit(std::optional<BtreeHeader>& root, const TreeTypes& types) {
    finalize_checksums(*allocator_, root, types);
    (void)allocator_->take_allocated_since_commit();
    // These frees belong to no running transaction, so they go through a disabled tracker and
    // leave tracker_ alone.
    PageTracker disabled(PageTracker::Policy::Disabled);
    for (const PageNumber page : freed_) allocator_->free(page, disabled);
    freed_.clear();
    begin();
  }

  // Allocated minus given-up pages must be exactly the pages the tree reaches.
  void expect_no_leaks(const TreeContents& contents) {
    // Sizes are summed in base pages: a page of order n covers 2^n of them, so an order-2 page
    // adds 4. Counting page numbers alone would report a false leak as soon as a large value is
    // given up.
    std::uint64_t pending = 0;
    for (const PageNumber page : freed_) pending += std::uint64_t{1} << page.page_order;
    EXPECT_EQ(allocated_data_pages(*mem_) - pending, contents.data_pages) << "pages leaked or lost";
  }

 private:
  // Starts the next transaction. Replacing the allocator and the tracker drops what they
  // remembered of the previous one, so anything that still refers to the old pair is dangling
  // afterwards.
  void begin() {
    allocator_ = std::make_unique<PageAllocator>(mem_, AllocationPolicy::Default);
    tracker_ = std::make_unique<PageTracker>(PageTracker::Policy::Tracking);
  }

  // Declared first and so destroyed last, after the allocator that shares it.
  std::shared_ptr<TransactionalMemory> mem_;
  std::unique_ptr<PageAllocator> allocator_;
  std::unique_ptr<PageTracker> tracker_;
  // Pages of earlier commits that the running transaction has replaced. Pages written and dropped
  // within the same transaction go back to the allocator at once and are not expected here.
  std::vector<PageNumber> freed_;
};

// ------------------------------------------------------- randomized model test

struct Instance {
  // Names the generated test and also seeds its random sequence, so renaming an instance changes
  // the operations it runs.
  std::string name;
  TreeTypes types;
  std::uint64_t page_size;
  // Draws from a small key space where possible, so that inserts meet present keys and removals
  // can hit or miss by chance.
  std::function<ByteVec(std::mt19937_64&)> key;
  std::function<ByteVec(std::mt19937_64&)> value;
  // Whether leaves written by a single removal must keep a third of a page;
  // with values of arbitrary size a byte-even split can leave less.
  bool fill_rule;
};

// gtest finds this by argument-dependent lookup; without it a failing parameter would be printed
// as a dump of its raw bytes.
void PrintTo(const Instance& instance, std::ostream* out) { *out << instance.name; }

// Orders the map with the tree's own compare function, so both can be walked side by side. Plain
// byte order would not do: as little-endian u64 keys, 256 starts with bytes 00 01 and would sort
// before 1, which starts with 01 00.
struct ModelLess {
  CompareFn compare;
  bool operator()(const ByteVec& a, const ByteVec& b) const { return compare(a, b) < 0; }
};
using Model = std::map<ByteVec, ByteVec, ModelLess>;

// Bytes run from 0 to 250, and a length of zero gives an empty vector.
ByteVec random_bytes(std::mt19937_64& rng, std::size_t len) {
  ByteVec out(len);
  for (auto& b : out) b = std::byte(rng() % 251);
  return out;
}

// Covers the combinations of fixed and variable widths for keys and values, since the leaf layout
// differs between them: fixed-width sides need no stored offsets. Small pages make splits and
// merges frequent within a few thousand steps.
std::vector<Instance> instances() {
  std::vector<Instance> out;
  // A 512-byte leaf holds (512 - 4) / 16 = 31 of these pairs, so a couple of thousand keys spread
  // over many leaves.
  out.push_back({"u64_to_u64", tree_types_of<std::uint64_t, std::uint64_t>(), 512,
                 [](auto& rng) { return u64_bytes(rng() % 4000); }, [](auto& rng) { return u64_bytes(rng()); },
                 true});
  using Tuple = std::tuple<std::uint64_t, std::uint32_t, std::uint64_t>;
  // The key space has 40 * 3 * 60 = 7200 tuples, few enough for repeats while many keys share
  // their leading fields, so comparisons have to reach the later ones.
  out.push_back({"tuple_to_u64", tree_types_of<Tuple, std::uint64_t>(), 1024,
                 [](auto& rng) {
                   const auto key = ValueTraits<Tuple>::as_bytes(
                       {rng() % 40, static_cast<std::uint32_t>(rng() % 3), rng() % 60});
                   return ByteVec(key.begin(), key.end());
                 },
                 [](auto& rng) { return u64_bytes(rng()); }, true});
  // Values have no bytes, so a pair costs only its 8-byte key and a 512-byte leaf holds (512 - 4)
  // / 8 = 63 of them.
  out.push_back({"u64_to_unit", tree_types_of<std::uint64_t, Unit>(), 512,
                 [](auto& rng) { return u64_bytes(rng() % 6000); }, [](auto&) { return ByteVec(); }, true});
  // Both sides have variable length, and about one value in twenty is 600 to 2099 bytes long, more
  // than the 512-byte page, so such pairs need a leaf of higher order.
  out.push_back({"bytes_to_bytes", tree_types_of<ByteSpan, ByteSpan>(), 512,
                 [](auto& rng) { return random_bytes(rng, 1 + rng() % 24); },
                 [](auto& rng) {
                   // Now and then a value larger than a page.
                   const std::size_t len = rng() % 20 == 0 ? 600 + rng() % 1500 : rng() % 60;
                   return random_bytes(rng, len);
                 },
                 false});
  // Keys so long that a branch holds two: a tree of nine levels and more.
  out.push_back({"long_keys_deep_tree", tree_types_of<ByteSpan, ByteSpan>(), 512,
                 [](auto& rng) { return random_bytes(rng, 230 + rng() % 20); },
                 [](auto& rng) { return random_bytes(rng, rng() % 8); }, false});
  // Variable keys with fixed 4-byte values. The keys are 6 to 9 bytes long, from node-0 to
  // node-2999.
  out.push_back({"str_to_u32", tree_types_of<std::string_view, std::uint32_t>(), 1024,
                 [](auto& rng) {
                   // The text needs a name because the span refers to its characters; bytes_of
                   // copies them before the string goes away.
                   const std::string text = fmt::format("node-{}", rng() % 3000);
                   return bytes_of(as_byte_span(text));
                 },
                 [](auto& rng) {
                   const auto a = ValueTraits<std::uint32_t>::as_bytes(static_cast<std::uint32_t>(rng()));
                   return ByteVec(a.begin(), a.end());
                 },
                 true});
  return out;
}

// Each operation below changes the tree and model_ in the same way and checks what the helper
// returned; verify() then compares the two as a whole. An operation that updates one side alone
// makes every later step fail.
class RandomizedModel : public ::testing::TestWithParam<Instance> {
 protected:
  void SetUp() override {
    const Instance& instance = GetParam();
    store_ = std::make_unique<Store>(instance.page_size);
    // The comparator depends on the test parameter, so the map can only be made here and not as a
    // plain member.
    model_ = std::make_unique<Model>(ModelLess{instance.types.compare});
  }

  const TreeTypes& types() const { return GetParam().types; }
  std::size_t page_size() const { return GetParam().page_size; }

  // Verifies the tree against the model and the page accounting.
  TreeContents verify(const std::string& step) {
    // Puts the step's label on each failure reported below, including those raised inside
    // check_tree.
    SCOPED_TRACE(step);
    TreeContents contents = check_tree(store_->allocator(), root_, types());
    EXPECT_EQ(contents.entries.size(), model_->size());
    auto it = model_->begin();
    // Both ends bound the loop, so a size mismatch reported above does not run past the shorter
    // side. Only the first difference is reported, because one missing entry shifts all that
    // follow.
    for (std::size_t i = 0; i < contents.entries.size() && it != model_->end(); ++i, ++it) {
      if (contents.entries[i].first != it->first || contents.entries[i].second != it->second) {
        ADD_FAILURE() << "entry " << i << " differs from the model";
        break;
      }
    }
    store_->expect_no_leaks(contents);
    return contents;
  }

  // Leaves a single removal wrote must keep a third of a page, except the
  // root, a leaf beside one holding a single large value, and a leaf that
  // took in a leaf already under-full.
  void expect_fill_rule(const TreeContents& before, const TreeContents& after) {
    // A tree of depth 1 is a root leaf, which may hold as little as one pair. For 512-byte pages
    // the limit below is 512 / 3 = 170 bytes.
    if (!GetParam().fill_rule || after.depth <= 1) return;
    const std::size_t third = page_size() / 3;
    std::map<PageNumber, const testing::CheckedLeaf*> old_leaves;
    // Keeps pointers into before.leaves, which must therefore stay unchanged while the map is
    // used.
    for (const auto& leaf : before.leaves) old_leaves[leaf.page] = &leaf;
    for (const auto& leaf : after.leaves) {
      const auto old = old_leaves.find(leaf.page);
      // The page number alone does not show that a leaf is untouched, because a leaf of this
      // transaction can be rewritten in its own page. The same page with the same keys can be
      // skipped.
      if (old != old_leaves.end() && old->second->keys == leaf.keys) continue;  // not written
      if (leaf.required_bytes >= third) continue;
      bool excused = false;
      // Looks at the leaves under the same parent, the leaf itself included. One that holds a
      // single large value cannot take in a neighbour's pairs, so the leaf beside it may stay
      // short.
      for (const auto& sibling : after.leaves) {
        excused = excused || (sibling.parent == leaf.parent && sibling.single_large_value);
      }
      for (const auto& source : before.leaves) {
        // Empty source leaves must be skipped: all_of over no keys is true and would excuse every
        // under-full leaf.
        if (source.required_bytes >= third || source.keys.empty()) continue;
        // The source counts as absorbed if all its keys are now in this leaf. A leaf that merely
        // lost the removed key does not excuse itself this way, since that key is no longer in it.
        const bool absorbed = std::all_of(source.keys.begin(), source.keys.end(), [&](const ByteVec& key) {
          return std::find(leaf.keys.begin(), leaf.keys.end(), key) != leaf.keys.end();
        });
        excused = excused || absorbed;
      }
      EXPECT_TRUE(excused) << fmt::format("leaf {} left under-full ({} bytes)", leaf.page, leaf.required_bytes);
    }
  }

  // Picks uniformly by walking the map, in linear time. The empty check also keeps the modulo from
  // dividing by zero.
  std::optional<ByteVec> random_present_key(std::mt19937_64& rng) {
    if (model_->empty()) return std::nullopt;
    return std::next(model_->begin(), static_cast<std::ptrdiff_t>(rng() % model_->size()))->first;
  }

  void do_insert(std::mt19937_64& rng) {
    // About one insert in six aims at a present key, so replacement is exercised even in key
    // spaces where random repeats are rare. The empty check comes before the dereference, as there
    // is no present key to pick from an empty model.
    const ByteVec key = rng() % 6 == 0 && !model_->empty() ? *random_present_key(rng) : GetParam().key(rng);
    const ByteVec value = GetParam().value(rng);
    // A quarter of the inserts take the insert_if_absent route, with the same key and value
    // choice.
    if (rng() % 4 == 0) return do_insert_if_absent(key, value);
    auto helper = store_->helper(root_, types());
    auto result = helper.insert(key, value);
    ASSERT_OK(result);
    // Read right after the insertion, which may have split or moved the leaf: the location must
    // point at the value's final place.
    EXPECT_EQ(bytes_of(result->write_location.value()), value);
    // The model is still unchanged here, because its old value is what the returned guard has to
    // show. It is updated after these checks.
    const auto old = model_->find(key);
    if (old == model_->end()) {
      EXPECT_FALSE(result->previous_value.has_value());
    } else {
      ASSERT_TRUE(result->previous_value.has_value());
      EXPECT_EQ(bytes_of(result->previous_value->bytes()), old->second);
      EXPECT_FALSE(result->previous_value->removes_on_release());
    }
    (*model_)[key] = value;
  }

  // A present key comes back with its value and leaves the tree, its root
  // record and the page accounting exactly as they were.
  void do_insert_if_absent(const ByteVec& key, const ByteVec& value) {
    // Copies of the root record and page count, taken before the call, are the evidence that a
    // present key changed nothing.
    const auto before_root = root_;
    const auto allocated = allocated_data_pages(store_->mem());
    auto helper = store_->helper(root_, types());
    auto present = helper.insert_if_absent(key, value);
    ASSERT_OK(present);
    const auto old = model_->find(key);
    if (old == model_->end()) {
      EXPECT_FALSE(present->has_value());
      (*model_)[key] = value;
      // The key was absent, so this was an ordinary insertion, and the allocation count below may
      // rightly have changed.
      return;
    }
    ASSERT_TRUE(present->has_value());
    EXPECT_EQ(bytes_of((*present)->bytes()), old->second);
    EXPECT_TRUE(root_ == before_root) << "a present key changed the root record";
    EXPECT_EQ(allocated_data_pages(store_->mem()), allocated) << "a present key allocated or freed";
  }

  void do_remove(std::mt19937_64& rng, bool allow_inplace) {
    // A quarter of the keys are drawn at random and may be absent; the rest are present. With an
    // empty model the fallback is an empty key.
    const ByteVec key = rng() % 4 == 0 ? GetParam().key(rng) : random_present_key(rng).value_or(ByteVec{});
    // Fixed-width trees cannot take the empty fallback key, so the step is skipped. In
    // variable-width trees it is a valid lookup of an absent key, because the generators make no
    // empty keys.
    if (GetParam().types.key_width && key.size() != *GetParam().types.key_width) return;
    const auto before_root = root_;
    auto helper = store_->helper(root_, types());
    auto removed = helper.delete_key(key, allow_inplace);
    ASSERT_OK(removed);
    const auto old = model_->find(key);
    if (old == model_->end()) {
      EXPECT_FALSE(removed->has_value());
      EXPECT_TRUE(root_ == before_root) << "an absent key changed the root record";
      return;
    }
    ASSERT_TRUE(removed->has_value());
    EXPECT_EQ(bytes_of((*removed)->bytes()), old->second);
    // With allow_inplace the entry can stay in its page, readable through the guard, until the
    // guard is released. The root's length has already dropped by then, so the release below has
    // to come before verify(), which would otherwise still find the entry.
    if ((*removed)->removes_on_release()) {
      EXPECT_TRUE(allow_inplace);
      EXPECT_EQ(root_->length, before_root->length - 1) << "the count drops before the release";
    }
    (*removed)->release();
    model_->erase(old);
  }

  // insert_inplace may neither allocate nor free, so it needs a path of pages this transaction
  // already owns and a value that fits where the old one was. This operation sets up both
  // conditions first and then checks that nothing but the bytes changed.
  void do_insert_inplace(std::mt19937_64& rng) {
    const auto key = random_present_key(rng);
    if (!key) return;
    // Rewrite the entry first, so that its whole path belongs to this transaction.
    const ByteVec stored = (*model_)[*key];
    {
      // The braces end this helper before another one is bound to the same root.
      auto helper = store_->helper(root_, types());
      ASSERT_TRUE(helper.insert(*key, stored).has_value());
    }
    // Variable-width values get a length from 0 to that of the stored value, never longer. Adding
    // 1 also avoids a modulo by zero when the stored value is empty.
    const ByteVec value = GetParam().types.value_width ? GetParam().value(rng)
                                                       : random_bytes(rng, rng() % (stored.size() + 1));
    // Taken after the rewrite above, which may itself have moved the root and allocated pages.
    const auto before_root = *root_;
    const auto allocated = allocated_data_pages(store_->mem());
    // A private list and a closed tracker replace the store's own, so a page given up by the call
    // would show in own_freed instead of mixing with those queued earlier.
    std::vector<PageNumber> own_freed;
    PageTracker closed(PageTracker::Policy::Closed);
    UntypedMutateHelper helper(root_, store_->allocator(), own_freed, closed, types());
    ASSERT_TRUE(helper.insert_inplace(*key, value).has_value());
    EXPECT_TRUE(own_freed.empty());
    EXPECT_EQ(allocated_data_pages(store_->mem()), allocated) << "in-place replacement allocated or freed";
    EXPECT_EQ(root_->root, before_root.root);
    EXPECT_EQ(root_->length, before_root.length);
    EXPECT_TRUE(root_->checksum == DEFERRED_CHECKSUM);
    (*model_)[*key] = value;
  }

  // A random descent: the branch path and the leaf at its end.
  std::pair<std::vector<BranchPathEntry>, std::optional<PageImpl>> random_path(std::mt19937_64& rng,
                                                                               std::size_t stop_above_leaves) {
    // Walks from the root, picking a random child at each branch. With stop_above_leaves of 0 it
    // ends at a leaf, and with 1 at a branch whose children are leaves; the page it ends at is
    // returned apart from the path.
    std::vector<BranchPathEntry> path;
    auto page = store_->allocator().get_page(root_->root, ReadHint::Default);
    EXPECT_TRUE(page.has_value());
    std::optional<PageImpl> current = std::move(*page);
    const std::size_t depth = check_tree(store_->allocator(), root_, types()).depth;
    // For depth 3 and stop 0 the loop runs for levels 0 and 1, giving two path entries and a leaf.
    // With stop 1 it runs once and ends at the lowest branch. A root leaf gives an empty path.
    for (std::size_t level = 0; level + 1 + stop_above_leaves < depth; ++level) {
      const BranchAccessor branch(current->memory(), types().key_width);
      const std::size_t child = rng() % branch.count_children();
      auto next = store_->allocator().get_page(*branch.child_page(child), ReadHint::Default);
      EXPECT_TRUE(next.has_value());
      // The child is fetched before this move, because the branch accessor reads the memory of the
      // page being moved into the path.
      path.push_back(BranchPathEntry{std::move(*current), child});
      current = std::move(*next);
    }
    return {std::move(path), std::move(current)};
  }

  void do_delete_leaf_entries(std::mt19937_64& rng) {
    if (!root_) return;
    auto [path, leaf] = random_path(rng, 0);
    const LeafAccessor accessor(leaf->memory(), types().key_width, types().value_width);
    std::vector<std::size_t> indexes;
    // Mode 0 removes the whole leaf; mode m removes about one entry in m + 1. While the tree
    // should grow, mode 5 takes about one in six, so bulk removals do not outweigh the inserts.
    const std::size_t mode = light_bulk_ ? 5 : rng() % 4;
    // Collects the indexes in ascending order. The list may stay empty, which makes the call a
    // removal of nothing.
    for (std::size_t i = 0; i < accessor.num_pairs(); ++i) {
      if (mode == 0 || rng() % (mode + 1) == 0) indexes.push_back(i);
    }
    // The keys are read from the page here, before the leaf is moved into the call below.
    for (const std::size_t i : indexes) model_->erase(bytes_of(accessor.key_unchecked(i)));
    auto helper = store_->helper(root_, types());
    const auto done = helper.delete_leaf_entries(std::move(*leaf), std::move(path), indexes, rng() % 2 == 0);
    ASSERT_OK(done);
  }

  void do_replace_leaf_children(std::mt19937_64& rng) {
    // The operation needs a branch above the leaves, so an empty tree and a lone root leaf are
    // left alone.
    if (!root_ || check_tree(store_->allocator(), root_, types()).depth < 2) return;
    auto [path, parent] = random_path(rng, 1);
    const BranchAccessor branch(parent->memory(), types().key_width);
    const std::size_t start = rng() % branch.count_children();
    // Takes one to three neighbouring children without passing the last. With 5 children and start
    // 4, min(3, 1) is 1, the random part is 0 and end is 5.
    const std::size_t end = start + 1 + rng() % std::min<std::size_t>(3, branch.count_children() - start);
    OwnedEntryBuffer buffer;
    std::uint64_t removed = 0;
    // Now and then, during the shrinking phase, no entry survives and the buffer stays empty, so
    // the chosen children vanish altogether.
    const bool drop_all = !light_bulk_ && rng() % 5 == 0;
    // Despite its name this sets the odds of removal: about one entry in 6 or in 3 is excluded.
    const std::uint64_t keep_odds = light_bulk_ ? 6 : 3;
    for (std::size_t i = start; i < end; ++i) {
      auto leaf = store_->allocator().get_page(*branch.child_page(i), ReadHint::Default);
      ASSERT_TRUE(leaf.has_value());
      const LeafAccessor accessor(leaf->memory(), types().key_width, types().value_width);
      std::vector<std::size_t> excluded;
      for (std::size_t j = 0; j < accessor.num_pairs(); ++j) {
        if (drop_all || rng() % keep_odds == 0) excluded.push_back(j);
      }
      for (const std::size_t j : excluded) model_->erase(bytes_of(accessor.key_unchecked(j)));
      // Counts what the buffer leaves out. The buffer holds just the survivors, so the number
      // removed has to be passed along for the tree's length to stay right.
      removed += excluded.size();
      // Leaves are visited from left to right and appended at the back, which keeps the buffer in
      // key order.
      buffer.extend_from_leaf(accessor, excluded, OwnedEntryBuffer::Side::Back);
    }
    // The path must end with the parent of the replaced leaves; which children are replaced is
    // given by start and end.
    path.push_back(BranchPathEntry{std::move(*parent), 0});
    auto helper = store_->helper(root_, types());
    const auto done = helper.replace_leaf_children(std::move(path), start, end, std::move(buffer), removed);
    ASSERT_OK(done);
  }

  std::unique_ptr<Store> store_;
  std::unique_ptr<Model> model_;
  // Set at each step from the phase, before an operation is chosen.
  bool light_bulk_ = false;  // bulk removals take only a few entries while the tree grows
  std::optional<BtreeHeader> root_;
};

TEST_P(RandomizedModel, MatchesStdMapThroughEveryKindOfChange) {
  // The seed is fixed for each instance, so a failing step can be reproduced by running the same
  // instance again with the same build.
  std::mt19937_64 rng(0x5eed ^ std::hash<std::string>{}(GetParam().name));
  TreeContents before = verify("start");
  for (int step = 0; step < 4000; ++step) {
    const std::string label = fmt::format("step {}", step);
    SCOPED_TRACE(label);
    // Grow first, then shrink, then churn.
    // Grow, then shrink, then churn.
    static constexpr int kWeights[3][6] = {
        // insert, remove, in place, leaf entries, leaf children, commit (per mille)
        {900, 50, 20, 10, 10, 10},
        {300, 550, 50, 40, 30, 30},
        {650, 250, 50, 20, 10, 20},
    };
    // Steps 0 to 2199 grow the tree, 2200 to 2699 shrink it and the remaining 1300 mix both.
    const int phase = step < 2200 ? 0 : step < 2700 ? 1 : 2;
    light_bulk_ = phase != 1;
    // Subtracts weights until the roll falls inside one. In the shrinking phase a roll of 870
    // becomes 570, then 20, which is below 50, so op is 2, in-place replacement. Each row must add
    // up to 1000, or the loop could run off its end.
    int roll = static_cast<int>(rng() % 1000);
    int op = 0;
    while (roll >= kWeights[phase][op]) roll -= kWeights[phase][op++];
    bool single_removal = false;
    switch (op) {
      case 0: do_insert(rng); break;
      case 1:
        single_removal = true;
        // Two removals in three allow the deferred, in-place form; the others must complete within
        // the call.
        do_remove(rng, rng() % 3 != 0);
        break;
      case 2: do_insert_inplace(rng); break;
      case 3: do_delete_leaf_entries(rng); break;
      case 4: do_replace_leaf_children(rng); break;
      default: store_->commit(root_, types()); break;
    }
    // A failed ASSERT inside an operation returns from that function alone, so the test has to
    // stop itself. The tree and the model may disagree by then.
    if (HasFatalFailure()) return;
    TreeContents after = verify(label);
    // The fill rule compares the leaves before and after exactly one removal. Bulk removals and
    // the other operations promise no such fill and are not held to it.
    if (single_removal) expect_fill_rule(before, after);
    if (HasFailure()) return;
    before = std::move(after);
    // A commit at least every 250 steps makes sure later operations meet committed pages, which
    // they must copy, besides the ones they may write in place. The new snapshot replaces the one
    // from before the commit.
    if (step % 250 == 249) {
      store_->commit(root_, types());
      before = verify(label + " after commit");
    }
  }
}

// gtest accepts only letters, digits and underscores in these names and needs them to be unique.
INSTANTIATE_TEST_SUITE_P(Instances, RandomizedModel, ::testing::ValuesIn(instances()),
                         [](const auto& info) { return info.param.name; });

// -------------------------------------------------------------- single rules

const TreeTypes kU64 = tree_types_of<std::uint64_t, std::uint64_t>();
// Variable-width keys and values let the tests below choose pair sizes freely. Each pair costs its
// bytes plus 8 bytes of offsets, after a 4-byte page header.
const TreeTypes kBytes = tree_types_of<ByteSpan, ByteSpan>();

// Makes a helper for each call, so it can be used before and after a commit. A failed ASSERT ends
// this function but not the calling test.
void insert_u64(Store& store, std::optional<BtreeHeader>& root, std::uint64_t key, std::uint64_t value) {
  auto helper = store.helper(root, kU64);
  ASSERT_TRUE(helper.insert(u64_bytes(key), u64_bytes(value)).has_value());
}

// The tree holds exactly the model's u64 pairs, in order.
void expect_u64_entries(const TreeContents& contents, const std::map<std::uint64_t, std::uint64_t>& model) {
  // Fatal on purpose: the loop below advances the model's iterator without checking for its end.
  ASSERT_EQ(contents.entries.size(), model.size());
  auto it = model.begin();
  for (const auto& [key, value] : contents.entries) {
    EXPECT_EQ(key, u64_bytes(it->first));
    EXPECT_EQ(value, u64_bytes(it->second));
    ++it;
  }
}

TEST(Insertion, FirstInsertMakesARootLeaf) {
  Store store(4096);
  std::optional<BtreeHeader> root;
  auto helper = store.helper(root, kU64);
  auto result = helper.insert(u64_bytes(7), u64_bytes(70));
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->previous_value.has_value());
  ASSERT_TRUE(root.has_value());
  EXPECT_TRUE(root->checksum == DEFERRED_CHECKSUM);
  EXPECT_EQ(root->length, 1u);
  // The location is given as page and offset. With one fixed-width pair, the value starts after
  // the 4-byte header and the 8-byte key, at 12.
  EXPECT_EQ(result->write_location.page_number(), root->root);
  EXPECT_EQ(result->write_location.offset(), 12u);
}

TEST(Insertion, PreviousValueGuardsMatchWhatHappenedToTheOldLeaf) {
  Store store(4096);
  std::optional<BtreeHeader> root;
  insert_u64(store, root, 1, 10);
  insert_u64(store, root, 2, 20);
  {
    // Uncommitted leaf with room: replaced in place, the old value copied out.
    auto helper = store.helper(root, kU64);
    const PageNumber leaf = root->root;
    auto result = helper.insert(u64_bytes(1), u64_bytes(11));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(root->root, leaf);
    const ArcView view = result->previous_value->arc_view();
    // The page was written in place, so sharing it would show the new value; the guard has to own
    // a copy of the 8 old bytes.
    EXPECT_EQ(view.buffer_len, 8u) << "an owned copy is copied exactly";
    EXPECT_EQ(load_le<std::uint64_t>(view.bytes()), 10u);
  }
  store.commit(root, kU64);
  {
    // Committed leaf, same length: the page is copied and the old one queued.
    const PageNumber old_leaf = root->root;
    auto helper = store.helper(root, kU64);
    auto result = helper.insert(u64_bytes(2), u64_bytes(21));
    ASSERT_TRUE(result.has_value());
    EXPECT_NE(root->root, old_leaf);
    // The committed page stays allocated until the next commit, as readers of the earlier state
    // may still use it.
    EXPECT_EQ(store.freed(), std::vector<PageNumber>{old_leaf});
    const ArcView view = result->previous_value->arc_view();
    EXPECT_EQ(view.buffer_len, 4096u) << "a read-only page is shared, not copied";
    // Keys are stored together ahead of the values: 4 header bytes, two 8-byte keys and the first
    // value put the second value at 4 + 16 + 8 = 28.
    EXPECT_EQ(view.start, 28u);
    EXPECT_EQ(load_le<std::uint64_t>(view.bytes()), 20u);
  }
}

TEST(Insertion, RebuiltUncommittedLeafIsFreedAtOnceYetTheOldValueStaysReadable) {
  Store store(512);
  std::optional<BtreeHeader> root;
  auto helper = store.helper(root, kBytes);
  const ByteVec key = u64_bytes(1);
  // The sizes are chosen to the byte. With values of 400 and 50 the leaf needs 4 + 416 + 66 = 486
  // bytes and fits in 512; growing the second value to 90 makes it 526 and forces a rebuild.
  ASSERT_TRUE(helper.insert(key, ByteVec(400, std::byte{1})).has_value());
  ASSERT_TRUE(helper.insert(u64_bytes(2), ByteVec(50, std::byte{2})).has_value());
  // Declared outside the block so that it outlives the insertion's result and the reuse of the old
  // page.
  std::optional<UntypedAccessGuard> previous;
  {
    auto result = helper.insert(u64_bytes(2), ByteVec(90, std::byte{3}));  // no room in place
    ASSERT_TRUE(result.has_value());
    previous = std::move(result->previous_value);
  }
  // The old leaf went back to the allocator at once (a new page may even
  // reuse its number), yet the guard still reads the old bytes.
  EXPECT_TRUE(store.freed().empty());
  // Walks the tree while the guard is still held, which shows that a held guard neither keeps the
  // old page allocated nor spoils the page count.
  const TreeContents contents = check_tree(store.allocator(), root, kBytes);
  store.expect_no_leaks(contents);
  EXPECT_EQ(contents.depth, 2u) << "the rebuilt leaf split";
  ASSERT_TRUE(previous.has_value());
  EXPECT_EQ(bytes_of(previous->bytes()), ByteVec(50, std::byte{2}));
}

// A new key that overflows a leaf splits it where a rebuild of all its pairs
// would be cut (leaf_split_cut), with the key first, in the middle or next
// to last (a new greatest key starts a leaf of its own instead), in a leaf
// this transaction wrote (the left part stays in its page) and in a
// committed one; the write location holds the new value.
TEST(Insertion, OverflowingKeySplitsTheLeafWhereARebuildWould) {
  enum class Where { First, Middle, BeforeLast };
  for (const bool committed : {false, true}) {
    for (const Where where : {Where::First, Where::Middle, Where::BeforeLast}) {
      SCOPED_TRACE(fmt::format("position {}, {}", static_cast<int>(where), committed ? "committed" : "uncommitted"));
      Store store(512);
      std::optional<BtreeHeader> root;
      std::vector<std::pair<ByteVec, ByteVec>> pairs;
      // Odd keys with values of uneven lengths (at most 41 bytes), until the
      // root leaf has no room for the longest.
      std::size_t used = 4;
      // Stops when a pair with a 41-byte value would no longer fit, so at least 456 bytes are
      // used. The new pair needs 8 + 100 + 8 = 116 more, at least 572 in all, and so overflows the
      // leaf at any position.
      for (std::uint64_t k = 1; used + 8 + 41 + 8 <= 512; k += 2) {
        const std::size_t length = 5 + (k * 7) % 37;
        pairs.emplace_back(u64_bytes(k), ByteVec(length, std::byte(k)));
        used += 8 + length + 8;
        auto helper = store.helper(root, kBytes);
        ASSERT_TRUE(helper.insert(pairs.back().first, pairs.back().second).has_value());
      }
      if (committed) store.commit(root, kBytes);
      const PageNumber old_leaf = root->root;
      const std::size_t position = where == Where::First ? 0 : where == Where::Middle ? pairs.size() / 2 : pairs.size() - 1;
      // The stored keys are odd, so one less than the key at this position is absent and sorts
      // directly before it. For the first key, 1, this gives 0.
      const ByteVec key = u64_bytes(load_le<std::uint64_t>(pairs[position].first) - 1);
      const ByteVec value(100, std::byte{0xAB});
      {
        auto helper = store.helper(root, kBytes);
        auto result = helper.insert(key, value);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(bytes_of(result->write_location.value()), value);
      }
      // Puts the new pair where the tree must have put it; the split point is then computed over
      // this list as if the leaf were rebuilt from scratch.
      pairs.insert(pairs.begin() + static_cast<std::ptrdiff_t>(position), {key, value});
      std::vector<LeafPair> all;
      for (const auto& [k, v] : pairs) all.push_back(LeafPair{k, v});
      const TreeContents contents = check_tree(store.allocator(), root, kBytes);
      ASSERT_EQ(contents.leaves.size(), 2u);
      // leaf_split_cut gives the number of pairs that go to the left part.
      EXPECT_EQ(contents.leaves[0].keys.size(), leaf_split_cut(all));
      EXPECT_EQ(contents.entries, pairs);
      EXPECT_EQ(contents.leaves[0].page == old_leaf, !committed) << "only a leaf of this transaction is rewritten";
      store.expect_no_leaks(contents);
    }
  }
}

TEST(Insertion, AscendingKeysLeaveFullLeavesBehind) {
  Store store(512);
  std::optional<BtreeHeader> root;
  for (std::uint64_t k = 0; k < 200; ++k) insert_u64(store, root, k, k);
  const TreeContents contents = check_tree(store.allocator(), root, kU64);
  ASSERT_GE(contents.leaves.size(), 3u);
  // The last leaf is left out, because it is still filling up.
  for (std::size_t i = 0; i + 1 < contents.leaves.size(); ++i) {
    EXPECT_EQ(contents.leaves[i].keys.size(), 31u) << "leaf " << i << " is not full";  // (512 - 4) / 16
  }
}

// Ascending keys entering a tree between existing keys, mixed with random
// inserts above them through the same writer (as a table holding two
// indexes gets them): the run splits full leaves at the insertion point, so
// the leaves it leaves behind are full, not evened out or halved.
TEST(Insertion, AscendingRunInsideTheTreeLeavesFullLeavesBehind) {
  // Both ways must reach the same fill: a helper told about the runs of earlier inserts, and one
  // that sees each insert alone.
  for (const bool follow_runs : {false, true}) {
    SCOPED_TRACE(follow_runs ? "following runs" : "bare inserts");
    Store store(4096);
    std::optional<BtreeHeader> root;
    std::mt19937_64 rng(11);
    std::map<std::uint64_t, std::uint64_t> model;
    // Random keys lie from 2^40 up to 2^41, far above the run's keys 0 to 5999, so the run always
    // enters to their left.
    constexpr std::uint64_t kHigh = std::uint64_t{1} << 40;
    for (int i = 0; i < 4000; ++i) {
      const std::uint64_t key = kHigh + rng() % kHigh;
      model[key] = 0;
      insert_u64(store, root, key, 0);
    }
    store.commit(root, kU64);
    // Lives across all the helpers and commits of the loop, as each insert makes a new helper and
    // would otherwise forget the run.
    InsertRuns runs;
    for (std::uint64_t k = 0; k < 6000; ++k) {
      // Alternates one key of the run with one random key, so that no two inserts of the run
      // directly follow each other.
      for (const std::uint64_t key : {k, kHigh + rng() % kHigh}) {
        auto helper = store.helper(root, kU64);
        if (follow_runs) helper.follow_runs(runs);
        ASSERT_OK(helper.insert(u64_bytes(key), u64_bytes(key ^ 1)));
        model[key] = key ^ 1;
      }
      if (k % 2000 == 1999) store.commit(root, kU64);
    }
    const TreeContents contents = check_tree(store.allocator(), root, kU64);
    store.expect_no_leaks(contents);
    expect_u64_entries(contents, model);
    // The run's leaves come first; the last of them may be part full.
    std::size_t run_leaves = 0;
    std::size_t run_bytes = 0;
    for (const auto& leaf : contents.leaves) {
      // Leaves come in key order, so the first one whose greatest key is high ends the run. A leaf
      // holding keys of both kinds is not counted.
      if (ValueTraits<std::uint64_t>::from_bytes(leaf.keys.back()) >= kHigh) break;
      ++run_leaves;
      run_bytes += leaf.required_bytes;
    }
    // Keeps the fill check from passing on a handful of leaves. A full leaf holds (4096 - 4) / 16
    // = 255 pairs, so 6000 keys need about 24.
    ASSERT_GE(run_leaves, 10u);
    const std::size_t fill = run_bytes * 100 / (run_leaves * 4096);
    EXPECT_GE(fill, 95u) << run_leaves << " leaves hold the run";
  }
}

// Random keys, committed in batches as a loading program would: a full
// leaf first evens out with a neighbour, so the leaves end well above the
// two-thirds fill that splitting alone gives, and nothing is lost or leaked.
TEST(Insertion, RandomKeysLeaveLeavesFourFifthsFull) {
  Store store(4096);
  std::optional<BtreeHeader> root;
  std::mt19937_64 rng(3);
  std::map<std::uint64_t, std::uint64_t> model;
  for (int batch = 0; batch < 30; ++batch) {
    for (int i = 0; i < 1000; ++i) {
      const std::uint64_t key = rng();
      model[key] = key ^ 1;
      insert_u64(store, root, key, key ^ 1);
    }
    store.commit(root, kU64);
  }
  const TreeContents contents = check_tree(store.allocator(), root, kU64);
  store.expect_no_leaks(contents);
  expect_u64_entries(contents, model);
  std::size_t used = 0;
  for (const auto& leaf : contents.leaves) used += leaf.required_bytes;
  // Compares the bytes the pairs need with the leaves' total size, in whole percent, and treats
  // each leaf as one 4096-byte page, which holds for 16-byte pairs.
  EXPECT_GE(used * 100 / (contents.leaves.size() * 4096), 78u);
}

// Loading orders, each committed in batches: the tree must hold exactly what
// a std::map holds, keep its invariants and leak no page, and its leaves must
// reach the fill that evening out full leaves with their neighbours gives.
// Batches of (key, value length); values are filled from the key.
using Batches = std::vector<std::vector<std::pair<std::uint64_t, std::size_t>>>;

struct LoadOrder {
  std::string name;
  // A function and not the data itself, so that the keys are made when a test runs and not when it
  // is registered.
  std::function<Batches()> batches;
  std::size_t min_fill_percent;
};

void PrintTo(const LoadOrder& order, std::ostream* out) { *out << order.name; }

class LoadOrderFill : public ::testing::TestWithParam<LoadOrder> {};

// Cuts the keys into batches, the last of which may be shorter. A value_len of 0 means random
// lengths from 1 to 120, drawn with seed, which has no effect otherwise. The batch size must not
// be 0, or the loop would not advance.
Batches in_batches(const std::vector<std::uint64_t>& keys, std::size_t batch, bool sort_each, std::size_t value_len,
                   std::uint64_t seed = 0) {
  std::mt19937_64 rng(seed);
  Batches out;
  for (std::size_t i = 0; i < keys.size(); i += batch) {
    std::vector<std::pair<std::uint64_t, std::size_t>> rows;
    for (std::size_t j = i; j < std::min(keys.size(), i + batch); ++j) {
      rows.emplace_back(keys[j], value_len != 0 ? value_len : 1 + rng() % 120);
    }
    // Sorts within the batch alone; the batches still cover overlapping key ranges.
    if (sort_each) std::ranges::sort(rows);
    out.push_back(std::move(rows));
  }
  return out;
}

std::vector<std::uint64_t> shuffled(std::vector<std::uint64_t> keys, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::ranges::shuffle(keys, rng);
  return keys;
}

// Multiples of 7 leave gaps between keys, and their remainders modulo 5 still take every value, so
// load_and_check gives them varying tail lengths.
std::vector<std::uint64_t> counting(std::uint64_t n) {
  std::vector<std::uint64_t> keys(n);
  for (std::uint64_t i = 0; i < n; ++i) keys[i] = i * 7;
  return keys;
}

// Keys that grow at the end of many runs at once, as relationships do under
// their nodes: (run, sequence number) with the runs picked at random.
std::vector<std::uint64_t> run_ends(std::uint64_t n, std::uint64_t runs) {
  std::mt19937_64 rng(5);
  std::vector<std::uint64_t> next(runs, 0);
  std::vector<std::uint64_t> keys;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t run = rng() % runs;
    // The run fills the high 32 bits and its counter the low ones, so run 3 gets 3 * 2^32, then 3
    // * 2^32 + 1, and the keys of one run sort next to each other.
    keys.push_back(run << 32 | next[run]++);
  }
  return keys;
}

// Declared ahead so that the parameterized test can stand before the body.
void load_and_check(const LoadOrder& order, bool follow_runs);

// Each order loads twice: by bare inserts, and as a table's writer does,
// remembering the runs of its inserts through each batch (see InsertRuns).
TEST_P(LoadOrderFill, ContentsInvariantsAndFill) {
  for (const bool follow_runs : {false, true}) {
    SCOPED_TRACE(follow_runs ? "following runs" : "bare inserts");
    load_and_check(GetParam(), follow_runs);
  }
}

void load_and_check(const LoadOrder& order, bool follow_runs) {
  Store store(4096);
  std::optional<BtreeHeader> root;
  Model model(ModelLess{kBytes.compare});
  for (const auto& batch : order.batches()) {
    // Starts empty for each batch, so runs are remembered up to a commit and not beyond it. It is
    // declared before the helper that follows it and so outlives it.
    InsertRuns runs;
    auto helper = store.helper(root, kBytes);
    if (follow_runs) helper.follow_runs(runs);
    for (const auto& [key, value_len] : batch) {
      // Big-endian keys sort as their numbers do; the tail varies their
      // lengths, and so the lengths of the separators.
      ByteVec key_bytes(8 + key % 5, std::byte{0x55});
      for (int b = 0; b < 8; ++b) key_bytes[b] = std::byte(key >> (56 - 8 * b));
      const ByteVec value(value_len, std::byte(key % 251));
      ASSERT_OK(helper.insert(key_bytes, value));
      model[key_bytes] = value;
    }
    store.commit(root, kBytes);
  }
  const TreeContents contents = check_tree(store.allocator(), root, kBytes);
  store.expect_no_leaks(contents);
  // Fatal so that the comparison and the fill below are not computed for a tree of the wrong size.
  ASSERT_EQ(contents.entries.size(), model.size());
  EXPECT_TRUE(std::ranges::equal(contents.entries, model, [](const auto& stored, const auto& expected) {
    return stored.first == expected.first && stored.second == expected.second;
  }));
  std::size_t used = 0;
  for (const auto& leaf : contents.leaves) used += leaf.required_bytes;
  // Treats each leaf as a single 4096-byte page. That holds here because keys are at most 12 bytes
  // and values at most 120, so no pair needs a larger page.
  const std::size_t fill = used * 100 / (contents.leaves.size() * 4096);
  EXPECT_GE(fill, order.min_fill_percent) << contents.leaves.size() << " leaves";
}

INSTANTIATE_TEST_SUITE_P(
    Insertion, LoadOrderFill,
    ::testing::Values(
        LoadOrder{"ascending", [] { return in_batches(counting(20000), 1000, false, 8); }, 99},
        LoadOrder{"descending",
                  [] {
                    auto keys = counting(20000);
                    std::ranges::reverse(keys);
                    return in_batches(keys, 1000, false, 8);
                  },
                  94},
        LoadOrder{"random", [] { return in_batches(shuffled(counting(30000), 1), 1000, false, 8); }, 85},
        LoadOrder{"random_sizes", [] { return in_batches(shuffled(counting(8000), 2), 500, false, 0, 9); }, 82},
        LoadOrder{"sorted_batches_into_a_filled_tree",
                  [] {
                    const auto keys = shuffled(counting(30000), 3);
                    // The first 10000 keys go in unsorted as one batch. The sorted batches of 1000
                    // after it then land all over a tree that already has many leaves.
                    Batches batches = in_batches({keys.begin(), keys.begin() + 10000}, 10000, false, 8);
                    for (auto& batch : in_batches({keys.begin() + 10000, keys.end()}, 1000, true, 8)) {
                      batches.push_back(std::move(batch));
                    }
                    return batches;
                  },
                  83},
        LoadOrder{"run_ends_sorted_per_batch", [] { return in_batches(run_ends(30000, 3000), 1000, true, 8); }, 84},
        LoadOrder{"ascending_between_random_keys",
                  [] {
                    std::mt19937_64 rng(13);
                    constexpr std::uint64_t kHigh = std::uint64_t{1} << 40;
                    std::vector<std::uint64_t> keys;
                    // The high keys are loaded first, so the ascending run below starts in front
                    // of a tree that is already filled.
                    for (int i = 0; i < 5000; ++i) keys.push_back(kHigh + rng() % kHigh);
                    for (std::uint64_t i = 0; i < 10000; ++i) {
                      keys.push_back(i * 7);
                      keys.push_back(kHigh + rng() % kHigh);
                    }
                    return in_batches(keys, 1000, false, 0, 4);
                  },
                  85}),
    [](const auto& info) { return info.param.name; });

TEST(Insertion, SingleLargeValueLeafGetsANeighbourInsteadOfASecondPair) {
  Store store(512);
  std::optional<BtreeHeader> root;
  auto helper = store.helper(root, kBytes);
  ASSERT_TRUE(helper.insert(u64_bytes(5), ByteVec(2000, std::byte{9})).has_value());
  const PageNumber large = root->root;
  // The pair needs 4 + 8 + 2000 + 8 = 2020 bytes. An order-1 page has 1024, so it takes order 2,
  // which has 512 * 4 = 2048.
  ASSERT_EQ(large.page_order, 2);
  ASSERT_TRUE(helper.insert(u64_bytes(1), ByteVec(3, std::byte{1})).has_value());
  ASSERT_TRUE(helper.insert(u64_bytes(9), ByteVec(3, std::byte{1})).has_value());
  const TreeContents contents = check_tree(store.allocator(), root, kBytes);
  ASSERT_EQ(contents.leaves.size(), 3u);
  // The leaves are in the order of keys 1, 5 and 9, so the large one must be in the middle and
  // still in its first page.
  EXPECT_EQ(contents.leaves[1].page, large) << "the large leaf is neither copied nor changed";
  EXPECT_EQ(contents.leaves[1].keys.size(), 1u);
}

TEST(Deletion, DeferredRemovalCompletesOnRelease) {
  Store store(4096);
  std::optional<BtreeHeader> root;
  for (std::uint64_t k = 0; k < 200; ++k) insert_u64(store, root, k, k * 10);
  // 200 pairs need 4 + 200 * 16 = 3204 bytes, so the root is one leaf, and removing a pair leaves
  // it far above a third of the page. Both are needed for the removal to be deferred.
  const PageNumber leaf = root->root;
  auto helper = store.helper(root, kU64);
  auto removed = helper.remove(u64_bytes(50));
  ASSERT_TRUE(removed.has_value() && removed->has_value());
  EXPECT_TRUE((*removed)->removes_on_release());
  EXPECT_EQ(root->length, 199u);
  EXPECT_EQ(root->root, leaf);
  EXPECT_EQ(load_le<std::uint64_t>((*removed)->bytes()), 500u);
  const ArcView view = (*removed)->arc_view();
  EXPECT_EQ(view.buffer_len, 8u) << "a page held for writing is never shared";
  // Ends the guard, and with it the entry is taken out of the page; the tree may be checked only
  // after this. The view taken before has its own copy of the 8 bytes.
  removed->reset();
  const TreeContents contents = check_tree(store.allocator(), root, kU64);
  EXPECT_EQ(contents.entries.size(), 199u);
  EXPECT_EQ(load_le<std::uint64_t>(view.bytes()), 500u) << "the view outlives the guard";
}

TEST(Deletion, UnderFullRootLeafIsRebuiltEvenWhenUncommitted) {
  // u64 keys and unit values with 4096-byte pages: 171 entries need 1372
  // bytes (kept), 170 need 1364 (under a third of the page).
  const TreeTypes types = tree_types_of<std::uint64_t, Unit>();
  Store store(4096);
  std::optional<BtreeHeader> root;
  auto helper = store.helper(root, types);
  for (std::uint64_t k = 0; k < 172; ++k) ASSERT_TRUE(helper.insert(u64_bytes(k), {}).has_value());
  const PageNumber leaf = root->root;
  {
    // The braces end the guard, so the entry is really gone before the next removal reads the same
    // leaf.
    auto removed = helper.remove(u64_bytes(0));
    ASSERT_TRUE(removed.has_value() && removed->has_value());
    EXPECT_TRUE((*removed)->removes_on_release());
  }
  EXPECT_EQ(root->root, leaf);
  {
    auto removed = helper.remove(u64_bytes(1));
    ASSERT_TRUE(removed.has_value() && removed->has_value());
    EXPECT_FALSE((*removed)->removes_on_release());
  }
  EXPECT_EQ(root->length, 170u);
  EXPECT_EQ(check_tree(store.allocator(), root, types).entries.size(), 170u);
}

TEST(Deletion, AbsentKeyAndEmptyTreeChangeNothing) {
  Store store(512);
  std::optional<BtreeHeader> root;
  auto helper = store.helper(root, kU64);
  auto none = helper.remove(u64_bytes(1));
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  EXPECT_FALSE(root.has_value());
  for (std::uint64_t k = 0; k < 100; k += 2) insert_u64(store, root, k, k);
  store.commit(root, kU64);
  const auto before = root;
  // 51 lies between the present keys 50 and 52, so the search reaches a leaf and fails there, not
  // at an edge of the tree.
  auto absent = store.helper(root, kU64).remove(u64_bytes(51));
  ASSERT_TRUE(absent.has_value());
  EXPECT_FALSE(absent->has_value());
  EXPECT_TRUE(root == before);
  EXPECT_TRUE(store.freed().empty());
}

TEST(Deletion, LastEntryEmptiesTheTree) {
  Store store(512);
  std::optional<BtreeHeader> root;
  insert_u64(store, root, 3, 30);
  store.commit(root, kU64);
  const PageNumber leaf = root->root;
  auto removed = store.helper(root, kU64).remove(u64_bytes(3));
  ASSERT_TRUE(removed.has_value() && removed->has_value());
  EXPECT_FALSE(root.has_value());
  // The leaf was committed, so it is queued and not freed at once, and the guard can still read
  // the removed value.
  EXPECT_EQ(store.freed(), std::vector<PageNumber>{leaf});
  EXPECT_EQ(load_le<std::uint64_t>((*removed)->bytes()), 30u);
}

TEST(BranchBuilding, SplitSendsTheMiddleKeyUp) {
  Store store(4096);
  for (const std::size_t keys : {3u, 4u}) {
    std::vector<ByteVec> separators;
    for (std::size_t i = 0; i < keys; ++i) separators.push_back(u64_bytes(10 * (i + 1)));
    BranchBuilder builder(store.allocator(), store.tracker(), keys + 1, 8);
    // Child and checksum i both carry the number i, which lets the checks below tell exactly which
    // child went where.
    for (std::size_t i = 0; i <= keys; ++i) builder.push_child(PageNumber(0, static_cast<std::uint32_t>(i), 0), i);
    for (const ByteVec& key : separators) builder.push_key(key);
    auto split = builder.build_split();
    ASSERT_TRUE(split.has_value());
    const BranchAccessor left(split->left.memory(), 8);
    const BranchAccessor right(split->right.memory(), 8);
    EXPECT_EQ(left.num_keys(), keys / 2);
    EXPECT_EQ(right.num_keys(), keys - keys / 2 - 1);
    // With 3 keys the middle one is 20, leaving one key on each side. With 4 it is 30, leaving two
    // on the left and one on the right. It is found in neither half, because it moves up to the
    // parent.
    EXPECT_EQ(bytes_of(split->separator), separators[keys / 2]);
    // The first child on the right is the one just after the separator: child 2 for 3 keys and
    // child 3 for 4.
    EXPECT_EQ(right.child_page(0), PageNumber(0, static_cast<std::uint32_t>(keys / 2 + 1), 0));
    EXPECT_TRUE(right.child_checksum(0) == u128{keys / 2 + 1});
  }
}

// Unchanged slots are not rewritten; changed ones get 999 in place or in a copy.
TEST(PathRewrites, OnlySlotsThatChangeAreWritten) {
  Store store(512);
  std::optional<BtreeHeader> root;
  for (std::uint64_t k = 0; k < 3000; ++k) insert_u64(store, root, 2 * k, k);  // three levels
  ASSERT_EQ(check_tree(store.allocator(), root, kU64).depth, 3u);
  store.commit(root, kU64);

  // The first new key below committed pages rebuilds its leaf and copies the
  // path; the second, fitting into that new leaf in place, changes no branch
  // and not the root record.
  insert_u64(store, root, 2001, 1);
  const auto after_first = root;
  // Finds a leaf by its contents, walking the whole tree. A key that is absent gives a default
  // page number.
  const auto leaf_of = [&](std::uint64_t key) {
    for (const auto& leaf : check_tree(store.allocator(), root, kU64).leaves) {
      if (std::find(leaf.keys.begin(), leaf.keys.end(), u64_bytes(key)) != leaf.keys.end()) return leaf.page;
    }
    return PageNumber{};
  };
  const PageNumber leaf = leaf_of(2001);
  const auto allocated = allocated_data_pages(store.mem());
  {
    auto helper = store.helper(root, kU64);
    auto result = helper.insert(u64_bytes(2003), u64_bytes(2));
    ASSERT_TRUE(result.has_value());
  }
  EXPECT_TRUE(root->root == after_first->root && root->checksum == after_first->checksum);
  EXPECT_EQ(root->length, after_first->length + 1);
  EXPECT_EQ(leaf_of(2003), leaf) << "the second pair went into the new leaf in place";
  EXPECT_EQ(allocated_data_pages(store.mem()), allocated);

  // In-place replacement on a three-level path: both branch slots on the path
  // hold 999, the sibling slots keep the checksums they had.
  store.commit(root, kU64);
  insert_u64(store, root, 2000, 5);  // makes the path to key 2000 uncommitted
  std::vector<std::vector<u128>> before;
  // Records the checksums of all child slots on the two branch levels above key 2000, and the slot
  // taken on each. It returns nothing so that ASSERT can be used inside.
  const auto slots = [&](std::vector<std::vector<u128>>& out, std::vector<std::size_t>& taken) {
    PageNumber page = root->root;
    for (int level = 0; level < 2; ++level) {
      auto branch_page = store.allocator().get_page(page, ReadHint::Default);
      ASSERT_TRUE(branch_page.has_value());
      const BranchAccessor branch(branch_page->memory(), 8);
      std::vector<u128> sums;
      for (std::size_t i = 0; i < branch.count_children(); ++i) sums.push_back(*branch.child_checksum(i));
      out.push_back(sums);
      const auto [index, child] = branch.child_for_key(u64_bytes(2000), compare_fn<std::uint64_t>);
      taken.push_back(index);
      page = child;
    }
  };
  std::vector<std::size_t> taken;
  {
    // Reset the slots on the path to real checksums, as a finalization would.
    finalize_checksums(store.allocator(), root, kU64);
    // Without real checksums in place first, the slots on the path could already hold the deferred
    // mark, and the later comparison could not show that insert_inplace wrote them.
    slots(before, taken);
  }
  std::vector<PageNumber> own_freed;
  UntypedMutateHelper helper(root, store.allocator(), own_freed, store.tracker(), kU64);
  const PageNumber old_root = root->root;
  ASSERT_TRUE(helper.insert_inplace(u64_bytes(2000), u64_bytes(6)).has_value());
  EXPECT_EQ(root->root, old_root);
  EXPECT_TRUE(root->checksum == DEFERRED_CHECKSUM);
  EXPECT_TRUE(own_freed.empty());
  std::vector<std::vector<u128>> after;
  std::vector<std::size_t> taken_after;
  slots(after, taken_after);
  for (std::size_t level = 0; level < 2; ++level) {
    for (std::size_t i = 0; i < after[level].size(); ++i) {
      if (i == taken[level]) {
        EXPECT_TRUE(after[level][i] == DEFERRED_CHECKSUM) << "level " << level;
        // Confirms that the slot did hold a real checksum before, so that the check above it
        // proves a change.
        EXPECT_FALSE(before[level][i] == DEFERRED_CHECKSUM) << "level " << level;
      } else {
        EXPECT_TRUE(after[level][i] == before[level][i]) << "level " << level << " sibling " << i;
      }
    }
  }
}

TEST(PathRewrites, ReplacingAUnitValueCopiesACommittedLeafByteForByte) {
  const TreeTypes types = tree_types_of<std::uint64_t, Unit>();
  Store store(512);
  std::optional<BtreeHeader> root;
  {
    auto helper = store.helper(root, types);
    for (std::uint64_t k = 0; k < 20; ++k) ASSERT_TRUE(helper.insert(u64_bytes(k), {}).has_value());
  }
  store.commit(root, types);
  const PageNumber old_leaf = root->root;
  ByteVec old_bytes;
  {
    auto page = store.allocator().get_page(old_leaf, ReadHint::Default);
    old_bytes = bytes_of(page->memory());
  }
  {
    auto helper = store.helper(root, types);
    auto result = helper.insert(u64_bytes(7), {});
    ASSERT_TRUE(result.has_value() && result->previous_value.has_value());
  }
  EXPECT_NE(root->root, old_leaf);
  EXPECT_EQ(store.freed(), std::vector<PageNumber>{old_leaf});
  {
    auto page = store.allocator().get_page(root->root, ReadHint::Default);
    // Compares whole pages, including the unused bytes after the last key, so a rebuild that left
    // other bytes there would be noticed.
    EXPECT_EQ(bytes_of(page->memory()), old_bytes);
  }
  // Uncommitted now: no byte changes and the page stays.
  const PageNumber copy = root->root;
  {
    auto helper = store.helper(root, types);
    ASSERT_TRUE(helper.insert(u64_bytes(7), {}).has_value());
  }
  EXPECT_EQ(root->root, copy);
  // The page and its bytes are the same, yet it belongs to the running transaction, so its
  // checksum stays deferred until the next commit.
  EXPECT_TRUE(root->checksum == DEFERRED_CHECKSUM);
  EXPECT_EQ(root->length, 20u);
}

TEST(Rebalancing, BranchLeftWithOneChildCollapsesWithoutWritingAPage) {
  Store store(512);
  std::optional<BtreeHeader> root;
  auto insert = [&](std::uint64_t key) {
    ASSERT_TRUE(store.helper(root, kBytes).insert(u64_bytes(key), ByteVec(300, std::byte{1})).has_value());
  };
  insert(1);
  insert(2);
  const TreeContents two = check_tree(store.allocator(), root, kBytes);
  // Two such pairs need 4 + 2 * 316 = 636 bytes, more than a page, so each key has its own leaf
  // under one branch.
  ASSERT_EQ(two.leaves.size(), 2u);
  store.commit(root, kBytes);
  const PageNumber branch = root->root;
  const PageNumber kept = two.leaves[0].page;
  u128 kept_checksum = 0;
  {
    auto page = store.allocator().get_page(branch, ReadHint::Default);
    // Read from the branch after the commit, when the slot holds the leaf's final checksum. The
    // collapse must move this value into the root record, because the leaf itself is not written
    // again.
    kept_checksum = *BranchAccessor(page->memory(), kBytes.key_width).child_checksum(0);
  }
  const auto allocated = allocated_data_pages(store.mem());
  auto removed = store.helper(root, kBytes).remove(u64_bytes(2));
  ASSERT_TRUE(removed.has_value() && removed->has_value());
  EXPECT_EQ(root->root, kept);
  EXPECT_TRUE(root->checksum == kept_checksum) << "the child keeps the checksum its slot held";
  EXPECT_EQ(root->length, 1u);
  EXPECT_EQ(store.freed(), (std::vector<PageNumber>{two.leaves[1].page, branch}));
  // Freed committed pages stay allocated until the next commit, so a newly written page would
  // raise this count.
  EXPECT_EQ(allocated_data_pages(store.mem()), allocated) << "no page written";
}

// ------------------------------------------------------------- typed helpers

TEST(TypedHelper, EncodesArgumentsAndDecodesGuards) {
  Store store(512);
  std::optional<BtreeHeader> root;
  using Tuple = std::tuple<std::uint64_t, std::uint32_t, std::uint64_t>;
  // Bound directly to the store's list and tracker, so the typed interface does the same page
  // accounting as the untyped helper.
  MutateHelper<Tuple, std::string_view> helper(root, store.allocator(), store.freed(), store.tracker());
  for (std::uint64_t i = 0; i < 100; ++i) {
    const std::string text = fmt::format("value-{}", i);
    ASSERT_TRUE(helper.insert(Tuple{i % 7, static_cast<std::uint32_t>(i % 3), i}, text).has_value());
  }
  {
    // The key comes from i = 5, where 5 % 7 is 5 and 5 % 3 is 2, so the old value must be value-5.
    auto replaced = helper.insert(Tuple{5, 2, 5}, "changed");
    ASSERT_TRUE(replaced.has_value() && replaced->previous_value.has_value());
    EXPECT_EQ(replaced->previous_value->value(), "value-5");
  }

  // The new text is shorter than the one stored, so it fits in place.
  ASSERT_TRUE(helper.insert_inplace(Tuple{5, 2, 5}, "chg").has_value());
  auto removed = helper.remove(Tuple{5, 2, 5});
  ASSERT_TRUE(removed.has_value() && removed->has_value());
  EXPECT_EQ((*removed)->value(), "chg");
  // Lets go of the guard before the tree is walked, because a deferred removal would still have
  // its entry in the leaf.
  removed->reset();
  EXPECT_EQ(root->length, 99u);
  const TreeContents contents = check_tree(store.allocator(), root, tree_types_of<Tuple, std::string_view>());
  EXPECT_EQ(contents.entries.size(), 99u);
}

TEST(ValueGuard, DecodingTheWrongWidthIsFatal) {
  // Seven bytes cannot hold a u64. The mismatch is found when the value is decoded, not when the
  // guard is made.
  const AccessGuard<std::uint64_t> guard(UntypedAccessGuard::owned_bytes(ByteVec(7)));
  EXPECT_THROW((void)guard.value(), InternalError);
}

TEST(ValueGuard, DeferredRemovalHappensAlsoWhileUnwinding) {
  Store store(4096);
  std::optional<BtreeHeader> root;
  for (std::uint64_t k = 0; k < 300; ++k) insert_u64(store, root, k, k);
  try {
    // The guard lives inside the try block, so the throw below destroys it while the stack
    // unwinds. The entry must be out of the page by the time the tree is checked after the
    // handler.
    auto removed = store.helper(root, kU64).remove(u64_bytes(10));
    ASSERT_TRUE(removed.has_value() && removed->has_value());
    ASSERT_TRUE((*removed)->removes_on_release());
    throw std::runtime_error("caller failed while holding the guard");
  } catch (const std::runtime_error&) {
  }
  const TreeContents contents = check_tree(store.allocator(), root, kU64);
  EXPECT_EQ(contents.entries.size(), 299u);
}

// -------------------------------------------------------------------- damage

// A branch whose children are the branch itself: a damaged page chain.
PageNumber self_referencing_branch(Store& store) {
  // The page is allocated before its contents are made, since its own number goes into both child
  // slots. Whichever side of the separator 100 a key falls on, the descent comes back to this
  // page.
  auto page = store.allocator().allocate(512, store.tracker());
  EXPECT_TRUE(page.has_value());
  const PageNumber number = page->get_page_number();
  const ByteVec key = u64_bytes(100);
  const std::vector<BranchChild> children{{number, DEFERRED_CHECKSUM}, {number, DEFERRED_CHECKSUM}};
  const std::vector<ByteSpan> keys{key};
  write_branch(page->memory_mut(), children, keys, 8);
  return number;
}

TEST(Damage, CyclicPageChainFailsWithMaximumDepth) {
  Store store(512);
  // Only the descent matters here, which the depth limit has to end. The length of 5 matches no
  // entries.
  std::optional<BtreeHeader> root = BtreeHeader{self_referencing_branch(store), DEFERRED_CHECKSUM, 5};
  const auto before = root;
  auto helper = store.helper(root, kU64);
  const auto inserted = helper.insert(u64_bytes(1), u64_bytes(1));
  ASSERT_FALSE(inserted.has_value());
  EXPECT_EQ(inserted.error().message(), "DB corrupted: Btree exceeded maximum depth");
  const auto removed = helper.remove(u64_bytes(1));
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error().message(), "DB corrupted: Btree exceeded maximum depth");
  EXPECT_TRUE(root == before);
}

TEST(Damage, LeafOffsetsOutsideThePageAreCorrupted) {
  Store store(512);
  std::optional<BtreeHeader> root;
  auto helper = store.helper(root, kBytes);
  ASSERT_TRUE(helper.insert(u64_bytes(1), ByteVec(10)).has_value());
  ASSERT_TRUE(helper.insert(u64_bytes(2), ByteVec(10)).has_value());
  {
    // Writes to the page directly, past the tree code. The braces let go of the writable page
    // before the helper reads it.
    auto page = store.allocator().get_page_mut(root->root);
    ASSERT_TRUE(page.has_value());
    // After the 4-byte header come the two key ends at 4 and 8, then the value ends at 12 and 16,
    // each 4 bytes wide.
    store_le<std::uint32_t>(page->memory_mut(), 16, 100000);  // value end of pair 1
  }
  const auto before = root;
  const auto inserted = helper.insert(u64_bytes(3), ByteVec(1));
  ASSERT_FALSE(inserted.has_value());
  EXPECT_EQ(inserted.error().message(),
            fmt::format("DB corrupted: Leaf page {} corrupted. Last offset 100000 beyond end of data 512", root->root));
  // Removal has to notice the damage as well, although it looks for a key that was stored.
  EXPECT_FALSE(helper.remove(u64_bytes(2)).has_value());
  EXPECT_TRUE(root == before);
}

TEST(Damage, UnknownPageTypeIsCorrupted) {
  Store store(512);
  std::optional<BtreeHeader> root;
  insert_u64(store, root, 1, 1);
  {
    auto page = store.allocator().get_page_mut(root->root);
    ASSERT_TRUE(page.has_value());
    // The first byte of a page tells leaves and branches apart, and 7 is neither.
    page->memory_mut()[0] = std::byte{7};
  }
  auto helper = store.helper(root, kU64);
  const auto inserted = helper.insert(u64_bytes(2), u64_bytes(2));
  ASSERT_FALSE(inserted.has_value());
  EXPECT_EQ(inserted.error().message(), fmt::format("DB corrupted: Page {} has unknown page type 7", root->root));
}

TEST(Failure, FailedGrowthLeavesTheRootRecordUnchanged) {
  auto probed = testing::probe_backend(std::make_unique<InMemoryBackend>());
  const auto probe = probed.probe;
  Store store(512, std::move(probed.backend));
  std::optional<BtreeHeader> root;
  // Armed after the store exists, so that the growth done while creating it does not use up the
  // failure.
  probe->fail_nth(testing::BackendOp::SetLen, 1, true);
  // Inserts without ever committing until the backend refuses to grow. The root record is copied
  // before each attempt, because it is not known beforehand which insert will fail.
  for (std::uint64_t k = 0;; ++k) {
    const auto before = root;
    auto result = store.helper(root, kU64).insert(u64_bytes(k), u64_bytes(k));
    if (!result) {
      EXPECT_TRUE(root == before) << "a failed insertion rewrote the root record";
      break;
    }
    // Ends the otherwise endless loop if the failure never comes, so the test cannot pass or hang
    // without having met it.
    ASSERT_LT(k, 100000u) << "the store never needed to grow";
  }
}

}  // namespace
}  // namespace tarn
