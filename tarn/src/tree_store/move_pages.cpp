#include "tree_store/move_pages.h"

#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "tarn/detail/base/base.h"
#include "tarn/detail/tree_store/branch_page.h"
#include "tarn/detail/tree_store/leaf_page.h"
#include "tarn/detail/tree_store/multimap_btree.h"
#include "tree_store/btree_page_read.h"

namespace tarn {

bool reaches_past(PageNumber page, PageNumber bound) noexcept {
  if (page.region != bound.region) return page.region > bound.region;
  return (std::uint64_t{page.page_index} + 1) << page.page_order > bound.page_index;
}

namespace {

constexpr std::size_t kMaxDepth = 128;

// What one subtree walk reports.
struct Moved {
  std::optional<PageNumber> page;  // the subtree's new root page; none when nothing in it moved
  bool leaf = false;               // the subtree's root is a leaf
};

class PageMover {
 public:
  PageMover(PageNumber bound, PageAllocator& allocator, PageTracker& tracker, std::vector<PageNumber>& freed)
      : bound_(bound), allocator_(allocator), tracker_(tracker), freed_(freed) {}

  // The subtree at `page`, recorded with `checksum`, of a tree of these
  // widths; `outer` for the outer tree of a multimap table (whose leaves name
  // value subtrees of keys `value_width` wide).
  std::expected<Moved, StorageError> subtree(PageNumber page_number, u128 checksum, FixedWidth key_width,
                                             FixedWidth value_width, bool outer, std::size_t depth) {
    if (depth > kMaxDepth) return std::unexpected(exceeded_max_depth());
    std::optional<PageImpl> page;
    {
      auto read = read_tree_page(*allocator_.mem(), page_number, ReadHint::Default, checksum, key_width,
                                 outer ? std::nullopt : value_width);
      if (!read) return std::unexpected(std::move(read.error()));
      page = std::move(*read);
    }
    const bool leaf = tree_page_type(page->memory()) == LEAF;
    // Changes to make in this page: (slot, new page) of children or value subtrees.
    std::vector<std::pair<std::size_t, BtreeHeader>> changes;
    if (leaf && outer) {
      const LeafAccessor accessor(page->memory(), key_width, std::nullopt);
      for (std::size_t i = 0; i < accessor.num_pairs(); ++i) {
        const auto entry = accessor.entry(i);
        if (!entry) fatal("internal error: entry of a checked leaf is missing");
        auto collection = DynamicCollection::parse(entry->second, value_width);
        if (!collection) return std::unexpected(std::move(collection.error()));
        if (collection->collection_type() != DynamicCollectionType::SubtreeV2) continue;
        const BtreeHeader sub = collection->as_subtree();
        auto moved = subtree(sub.root, sub.checksum, value_width, FixedWidth(0), false, depth + 1);
        if (!moved) return std::unexpected(std::move(moved.error()));
        if (moved->page) changes.emplace_back(i, BtreeHeader{*moved->page, DEFERRED_CHECKSUM, sub.length});
      }
    } else if (!leaf) {
      const BranchAccessor branch(page->memory(), key_width);
      // Leaves sit at one depth: once a child is known to be a leaf, a leaf
      // that stays put is not read (an outer multimap leaf always is).
      bool leaf_children = false;
      for (std::size_t i = 0; i < branch.count_children(); ++i) {
        const PageNumber child = *branch.child_page(i);
        if (leaf_children && !outer && !reaches_past(child, bound_)) continue;
        auto moved = subtree(child, *branch.child_checksum(i), key_width, value_width, outer, depth + 1);
        if (!moved) return std::unexpected(std::move(moved.error()));
        leaf_children = moved->leaf;
        if (moved->page) changes.emplace_back(i, BtreeHeader{*moved->page, DEFERRED_CHECKSUM, 0});
      }
    }
    const bool move = reaches_past(page_number, bound_);
    if (!move && changes.empty()) return Moved{std::nullopt, leaf};

    // A page of the running transaction that stays is changed where it is.
    const bool in_place = !move && allocator_.uncommitted(page_number);
    std::expected<PageMut, StorageError> written = [&] {
      if (in_place) {
        page.reset();
        return allocator_.get_page_mut(page_number);
      }
      return allocator_.allocate(page->memory().size(), tracker_);
    }();
    if (!written) return std::unexpected(std::move(written.error()));
    PageMut& target = *written;
    if (!in_place) std::memcpy(target.memory_mut().data(), page->memory().data(), page->memory().size());
    if (leaf) {
      LeafMutator mutator(target.memory_mut(), key_width, std::nullopt);
      for (const auto& [index, sub] : changes) mutator.replace(index, DynamicCollection::make_subtree_data(sub));
    } else {
      BranchMutator mutator(target.memory_mut());
      for (const auto& [index, child] : changes) mutator.write_child_page(index, child.root, DEFERRED_CHECKSUM);
    }
    const PageNumber result = target.get_page_number();
    if (!in_place) {
      // The old page is let go before it is freed: a lent page cannot be.
      page.reset();
      allocator_.conditional_free(page_number, tracker_, freed_);
    }
    return Moved{result, leaf};
  }

 private:
  PageNumber bound_;
  PageAllocator& allocator_;
  PageTracker& tracker_;
  std::vector<PageNumber>& freed_;
};

}  // namespace

std::expected<std::optional<BtreeHeader>, StorageError> move_tree_pages_below(
    const std::optional<BtreeHeader>& root, FixedWidth key_width, FixedWidth value_width, bool multimap,
    PageNumber bound, PageAllocator& allocator, PageTracker& tracker, std::vector<PageNumber>& freed) {
  if (!root) return std::nullopt;
  PageMover mover(bound, allocator, tracker, freed);
  auto moved = mover.subtree(root->root, root->checksum, key_width, value_width, multimap, 0);
  if (!moved) return std::unexpected(std::move(moved.error()));
  if (!moved->page) return std::nullopt;
  return BtreeHeader{*moved->page, DEFERRED_CHECKSUM, root->length};
}

}  // namespace tarn
