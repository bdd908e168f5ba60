#pragma once

// Tree handles and whole-tree operations.
//
//   Btree<K, V>        read-only view of one tree as of one snapshot: lookups,
//                      checksum verification, page walks
//   BtreeMut<K, V>     writable handle inside the running write transaction:
//                      every change goes through the copy-on-write mutation
//                      code, and the pages it frees go to the transaction
//   RawBtree           checksum verification of a tree known only by its widths
//   UntypedBtree       page walks
//   UntypedBtreeMut    checksum finalization and the visit of the running
//                      transaction's leaves, at commit
//
// The typed handles only encode arguments and decode guards; the work is
// done once, on byte forms, by the untyped classes.
//
// Depth limits (every sound tree stays far below them; a deeper path means a
// damaged file, for example a cycle of pages):
//   lookup            at most 128 branch pages on the path (trees of 128 levels)
//   greatest entry    pages down to depth 128 below the root (129 levels)
//   cursor seek/step  at most 128 branch levels above a leaf (129 levels)
//   verification      at most 128 pages on a path, else false
//   page walk         at most 128 pages on a path, else Corrupted

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/base.h"
#include "tarn/detail/page_store/btree_header.h"
#include "tarn/detail/page_store/page.h"
#include "tarn/detail/page_store/page_allocator.h"
#include "tarn/detail/tree_store/btree_base.h"
#include "tarn/detail/tree_store/btree_cursor_range.h"
#include "tarn/detail/tree_store/btree_iters.h"
#include "tarn/detail/tree_store/insert_runs.h"
#include "tarn/detail/tree_store/leaf_page.h"
#include "tarn/detail/tree_store/page_layout.h"
#include "tarn/detail/tree_store/tree_types.h"
#include "tarn/error.h"
#include "tarn/types.h"

namespace tarn {

class PageTracker;
class TransactionGuard;
class TransactionalMemory;

// The pages a write transaction's changes gave up, to be freed once no
// reader can reach them. Shared by the transaction's tree handles.
using FreedPageList = Mutex<std::vector<PageNumber>>;

// Moves every page of `local` to the end of `shared`, leaving `local` empty
// (its storage kept). Takes no lock when `local` is empty; a poisoned lock is
// an InternalError.
void merge_freed_pages(FreedPageList& shared, std::vector<PageNumber>& local);

// Called for each page of a walk, before the pages below it, with the path
// from where the walk started; the visited page is the path's last entry.
// An error stops the walk and is returned by it.
using PageVisitor = std::function<std::expected<void, StorageError>(std::span<const PageNumber> path)>;

// How a page walk meets damage (Corrupted, from a page or from the visitor).
//   Strict         the first damage ends the walk and is its error
//   ThroughDamage  what cannot be used is passed over and the walk goes on,
//                  so every page still reachable is visited (each once): the
//                  repair of a file whose damage lies inside data tables
// Other errors (I/O) end either walk.
enum class WalkMode : std::uint8_t { Strict, ThroughDamage };

// Called for each leaf of the running transaction, held for writing. It may
// change bytes in place; an error stops the visit.
using DirtyLeafVisitor = std::function<std::expected<void, StorageError>(PageMut& leaf)>;

// Corrupted: stored text that is not UTF-8 (only a damaged file holds any).
std::unexpected<StorageError> stored_text_not_utf8();

// Whether `guard`'s stored item decodes as a V: text must be UTF-8. Tables
// check every item they hand out, so that value() never fails on damage.
template <Value V>
bool decodes_as(ByteSpan bytes) {
  if constexpr (std::is_same_v<typename ValueTraits<V>::SelfType, std::string_view>) {
    return is_valid_utf8(bytes);
  } else {
    return true;
  }
}
template <Value V>
bool decodes_as(const UntypedAccessGuard& guard) {
  if constexpr (std::is_same_v<typename ValueTraits<V>::SelfType, std::string_view>) {
    return decodes_as<V>(guard.bytes());
  } else {
    return true;
  }
}

// ---------------------------------------------------------------- read side

// Checksum verification over a tree known by its root and widths.
struct RawBtree {
  std::optional<BtreeHeader> root;
  FixedWidth key_width;
  FixedWidth value_width;
  std::shared_ptr<TransactionalMemory> mem;
  ReadHint hint = ReadHint::Default;

  // True when every page matches the checksum its parent (or the root
  // record) holds. Damage of any kind is false; only a failed page read is
  // an error.
  std::expected<bool, StorageError> verify_checksum() const;

  // Verifies the subtree at `page` against `expected`. `path` holds the
  // pages above it and is shared by the whole verification: a page already
  // on it (a cycle), or a 129th page, is false.
  std::expected<bool, StorageError> verify_checksum_helper(PageNumber page, u128 expected,
                                                           std::vector<PageNumber>& path) const;

 private:
  // A page that passed: the checksum it passed under and its path length then.
  struct VerifiedPage {
    u128 checksum;
    std::size_t depth;
  };
  std::expected<bool, StorageError> verify_page(PageNumber page, u128 expected, std::vector<PageNumber>& path,
                                                std::unordered_map<PageNumber, VerifiedPage>& verified) const;
};

// Page walks over a tree known by its root and widths.
struct UntypedBtree {
  std::optional<BtreeHeader> root;
  FixedWidth key_width;
  FixedWidth value_width;
  std::shared_ptr<TransactionalMemory> mem;
  ReadHint hint = ReadHint::Default;
  WalkMode mode = WalkMode::Strict;

  // Calls `visitor` on every page, each before the pages below it, children
  // left to right. A page reachable from two branches is visited twice.
  std::expected<void, StorageError> visit_all_pages(const PageVisitor& visitor) const;

  // Walks the subtree at the last page of `path`. More than 128 pages on the
  // path is "Btree exceeded maximum depth"; a child already on the path is
  // "Cycle detected in Btree pages" (both Corrupted; passed over through damage).
  std::expected<void, StorageError> visit_pages_helper(std::vector<PageNumber> path,
                                                       const PageVisitor& visitor) const;
};

// Every page number of a tree in pre-order, children left to right, from an
// explicit stack. No depth or cycle limit: run it only over a tree that
// passed verification.
class AllPageNumbersBtreeIter {
 public:
  AllPageNumbersBtreeIter(PageNumber root, FixedWidth key_width, std::shared_ptr<TransactionalMemory> mem,
                          ReadHint hint)
      : stack_{root}, key_width_(key_width), mem_(std::move(mem)), hint_(hint) {}

  // The next page number, a read error, or none at the end.
  std::optional<std::expected<PageNumber, StorageError>> next();

 private:
  std::vector<PageNumber> stack_;
  FixedWidth key_width_;
  std::shared_ptr<TransactionalMemory> mem_;
  ReadHint hint_;
};

// The untyped core of Btree<K, V>: a snapshot view holding its root page.
class UntypedReadBtree {
 public:
  // Reads the root page once (none for an empty tree); its read error is returned.
  static std::expected<UntypedReadBtree, StorageError> create(std::optional<BtreeHeader> root, ReadHint hint,
                                                              std::shared_ptr<TransactionGuard> transaction_guard,
                                                              std::shared_ptr<TransactionalMemory> mem,
                                                              TreeTypes types);

  // The value stored under `key` (a stored byte form). Reads one page per
  // level below the root.
  std::expected<std::optional<UntypedAccessGuard>, StorageError> get(ByteSpan key) const;
  // (key guard, value guard) of the greatest entry; none for an empty tree.
  std::expected<std::optional<std::pair<UntypedAccessGuard, UntypedAccessGuard>>, StorageError> last() const;
  // The greatest entry below `page`, which lies `depth` levels below the root.
  std::expected<std::pair<UntypedAccessGuard, UntypedAccessGuard>, StorageError> last_helper(PageImpl page,
                                                                                            std::size_t depth) const;

  std::expected<bool, StorageError> verify_checksum() const;
  std::expected<void, StorageError> visit_all_pages(const PageVisitor& visitor) const;

  const std::optional<BtreeHeader>& get_root() const noexcept { return root_; }
  const std::shared_ptr<TransactionalMemory>& mem() const noexcept { return mem_; }
  const std::shared_ptr<TransactionGuard>& transaction_guard() const noexcept { return transaction_guard_; }
  ReadHint hint() const noexcept { return hint_; }
  const TreeTypes& types() const noexcept { return types_; }

 private:
  friend class UntypedLookupRun;

  UntypedReadBtree(std::optional<BtreeHeader> root, std::optional<PageImpl> cached_root, ReadHint hint,
                   std::shared_ptr<TransactionGuard> transaction_guard, std::shared_ptr<TransactionalMemory> mem,
                   TreeTypes types) noexcept;

  std::optional<BtreeHeader> root_;
  std::optional<PageImpl> cached_root_;  // present exactly when root_ is
  std::shared_ptr<TransactionalMemory> mem_;
  std::shared_ptr<TransactionGuard> transaction_guard_;  // only held: keeps the transaction registered
  ReadHint hint_;
  TreeTypes types_;
};

// LeafAccessor::position, trying first the place a u64 key has when the
// leaf's keys run without gaps from its first (ids handed out in turn, as
// a graph's are): one probe instead of a search in most leaves of such a
// tree, a couple of loads more in any other.
[[gnu::always_inline]] inline std::pair<std::size_t, bool> leaf_position(const LeafAccessor& leaf, ByteSpan key,
                                                                        KeyKind kind, CompareFn compare) {
  const std::size_t count = leaf.num_pairs();
  if (kind == KeyKind::U64 && key.size() == 8 && count > 0) {
    const ByteSpan page = leaf.page();
    const std::size_t start = leaf_keys_start(count, leaf.key_width(), leaf.value_width());
    if (start <= page.size() && (page.size() - start) / 8 >= count) {
      const std::byte* const keys = page.data() + start;
      const std::uint64_t query = load_le<std::uint64_t>(key);
      const std::uint64_t first = load_le_unchecked<std::uint64_t>(keys);
      const std::uint64_t place = query - first;
      if (query >= first && place < count && load_le_unchecked<std::uint64_t>(keys + 8 * place) == query) {
        return {static_cast<std::size_t>(place), true};
      }
    }
  }
  return leaf.position(key, kind, compare);
}

// A leaf that a lookup run reached, held on its own: its bytes stay
// readable after the run moves on or is gone. Only a run makes one, so the
// page it holds passed the checks of a lookup's read.
class ReachedLeaf {
 public:
  ReachedLeaf() noexcept = default;
  explicit operator bool() const noexcept { return static_cast<bool>(bytes_); }
  // Whether this holds the page alone (the read cache let it go).
  bool only_holder() const noexcept { return bytes_.is_unique(); }

 private:
  friend class UntypedLookupRun;
  // The bytes alone: a caller may hold many, one per stretch of keys.
  explicit ReachedLeaf(const PageImpl& page) noexcept : bytes_(page.buffer()) {}

  SharedBuffer bytes_;
};

// get() for many keys of one tree: a lookup starts below the deepest page
// of the previous descent whose key range holds the key, so near keys (an
// ascending run, mostly) read each page once, and the search for the next
// child starts at the one left. Answers and errors are get()'s.
// REQUIRES: the tree unchanged while this is held.
class UntypedLookupRun {
 public:
  explicit UntypedLookupRun(UntypedReadBtree tree) noexcept : tree_(std::move(tree)) {}

  std::expected<std::optional<UntypedAccessGuard>, StorageError> get(ByteSpan key);
  // The value's bytes in their page, valid until the next call; none for an absent key.
  std::expected<std::optional<ByteSpan>, StorageError> get_in_place(ByteSpan key);
  // The leaf of the last lookup that found its key. REQUIRES: get_in_place found it.
  const PageImpl& leaf() const noexcept { return *leaf_; }
  // The same leaf, held apart from the run (one count update).
  ReachedLeaf reached_leaf() const noexcept { return ReachedLeaf(*leaf_); }
  // get_in_place answered from `leaf` alone, with no page read: the value's
  // bytes there (valid while `leaf` is held) when the leaf holds the key;
  // absent when the key falls between two of its keys, since a sound tree
  // keeps such a key in that leaf or nowhere; none when the key lies outside
  // the leaf's keys, where only a lookup can tell. REQUIRES: `leaf` was
  // reached in a tree of these types, unchanged since. Inline: a caller
  // tries it before every lookup.
  [[gnu::always_inline]] static std::optional<std::optional<ByteSpan>> get_in_leaf(const ReachedLeaf& leaf,
                                                                                    ByteSpan key,
                                                                                    const TreeTypes& types) {
    const ByteSpan page = leaf.bytes_.bytes();
    const LeafAccessor accessor(page, types.key_width, types.value_width);
    const auto [index, found] = leaf_position(accessor, key, key_kind(types.compare, types.key_width), types.compare);
    if (!found) {
      if (index == 0 || index >= accessor.num_pairs()) return std::nullopt;
      return std::optional<ByteSpan>();
    }
    const auto range = accessor.value_range(index);
    if (!range) [[unlikely]] fatal("internal error: value range of a found entry is missing");
    return std::optional<ByteSpan>(page.subspan(range->start, range->size()));
  }

  const UntypedReadBtree& tree() const noexcept { return tree_; }

 private:
  // A branch of the current path, the child taken from it and the bounds
  // of that child's keys: the separators around it, or past either end of
  // the branch the branch's own bounds (in the pages of the path; none at
  // the tree's ends).
  struct Step {
    PageImpl page;
    std::size_t child;
    std::optional<ByteSpan> low;
    std::optional<ByteSpan> high;
  };

  // The page range of the key's value in leaf_; none when absent.
  std::expected<std::optional<ItemRange>, StorageError> locate(ByteSpan key);
  // Whether `step`'s child covers `key`, by its bounds.
  bool covers(const Step& step, ByteSpan key) const;
  // Descends from `page` (checked) to the key's leaf, extending path_; the
  // search in `page` starts at child `from`.
  std::expected<void, StorageError> descend(PageImpl page, ByteSpan key, std::size_t from);

  UntypedReadBtree tree_;
  std::vector<Step> path_;
  std::optional<PageImpl> leaf_;  // present while path_ leads to it
};

// A read-only view of one tree of key type K and value type V as of one
// snapshot. Immutable; guards it returns keep their pages after it is gone.
template <Key K, Value V>
class Btree {
 public:
  using KeyItem = typename ValueTraits<K>::SelfType;

  // Reads the root page with `hint` (ReadHint::Committed for the trees of
  // read transactions, Default inside a write transaction and for repair).
  static std::expected<Btree, StorageError> create(std::optional<BtreeHeader> root, ReadHint hint,
                                                   std::shared_ptr<TransactionGuard> transaction_guard,
                                                   std::shared_ptr<TransactionalMemory> mem) {
    auto core = UntypedReadBtree::create(root, hint, std::move(transaction_guard), std::move(mem),
                                         tree_types_of<K, V>());
    if (!core) return std::unexpected(std::move(core.error()));
    return Btree(std::move(*core));
  }

  std::expected<std::optional<AccessGuard<V>>, StorageError> get(const KeyItem& key) const {
    const auto stored = ValueTraits<K>::as_bytes(key);
    auto found = core_.get(ByteSpan(stored));
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return std::nullopt;
    if (!decodes_as<V>(**found)) [[unlikely]] return stored_text_not_utf8();
    return std::expected<std::optional<AccessGuard<V>>, StorageError>(std::in_place, std::in_place,
                                                                       std::move(**found));
  }

  std::expected<std::pair<AccessGuard<K>, AccessGuard<V>>, StorageError> last_helper(PageImpl page,
                                                                                    std::size_t depth) const {
    auto found = core_.last_helper(std::move(page), depth);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!decodes_as<K>(found->first) || !decodes_as<V>(found->second)) [[unlikely]] return stored_text_not_utf8();
    return std::pair{AccessGuard<K>(std::move(found->first)), AccessGuard<V>(std::move(found->second))};
  }

  std::expected<bool, StorageError> verify_checksum() const { return core_.verify_checksum(); }
  std::expected<void, StorageError> visit_all_pages(const PageVisitor& visitor) const {
    return core_.visit_all_pages(visitor);
  }

  const std::optional<BtreeHeader>& get_root() const noexcept { return core_.get_root(); }
  const UntypedReadBtree& untyped() const noexcept { return core_; }

 private:
  explicit Btree(UntypedReadBtree core) noexcept : core_(std::move(core)) {}

  UntypedReadBtree core_;
};

// ---------------------------------------------------------------- write side

// Whether checksum finalization moves a tree's pages into the commit's runs
// (see PageAllocator::begin_placement). Only pages the next commits rewrite
// soon move: those of levels with few pages, as estimated by the fan-out
// along the path (the root, the level below a root of few children, every
// level of a small tree). The pages of the lower levels of a large tree live
// long; they stay where they were allocated, in the holes freed pages leave,
// so that the runs' blocks come free again.
enum class TreePlacement : std::uint8_t { Stay, UpperLevels };

// A level of at most this many pages counts as soon rewritten.
inline constexpr std::size_t kPlacedLevelPages = 16;

// Checksum finalization and leaf visits over the running transaction's pages
// of one tree.
struct UntypedBtreeMut {
  std::optional<BtreeHeader> root;
  FixedWidth key_width;
  FixedWidth value_width;
  PageAllocator allocator;
  std::shared_ptr<FreedPageList> freed_pages;
  // Where moved pages are recorded; required unless `placement` is Stay.
  PageTracker* tracker = nullptr;
  TreePlacement placement = TreePlacement::Stay;

  // Computes the checksums of every page of the running transaction
  // reachable from the root through such pages, children before parents,
  // each once, writes them into the parents' slots and the root into the
  // root record, which it returns. Pages the placement moves get their new
  // numbers written the same way. An untouched or empty tree reads no page.
  // On an error the root record is left as it was.
  std::expected<std::optional<BtreeHeader>, StorageError> finalize_dirty_checksums();

  // The final number and checksum of `page`, after finalizing the running
  // transaction's pages below it. `level_pages` estimates the pages of its
  // level (1 for the root). REQUIRES: the running transaction wrote `page`.
  std::expected<std::pair<PageNumber, u128>, StorageError> finalize_page(PageNumber page, std::size_t level_pages);

  // Calls `visitor` on each leaf of the running transaction reachable from
  // the root through such pages, left to right.
  std::expected<void, StorageError> dirty_leaf_visitor(const DirtyLeafVisitor& visitor);
  std::expected<void, StorageError> dirty_leaf_visitor_helper(PageNumber page, const DirtyLeafVisitor& visitor);
};

// The untyped core of BtreeMut<K, V>.
class UntypedBtreeHandle {
 public:
  UntypedBtreeHandle(std::optional<BtreeHeader> root, std::shared_ptr<TransactionGuard> transaction_guard,
                     PageAllocator allocator, std::shared_ptr<FreedPageList> freed_pages,
                     std::shared_ptr<PageTracker> page_tracker, TreeTypes types);
  // The handle owns the tree's root record: a copy would fork it.
  UntypedBtreeHandle(const UntypedBtreeHandle&) = delete;
  UntypedBtreeHandle& operator=(const UntypedBtreeHandle&) = delete;
  UntypedBtreeHandle(UntypedBtreeHandle&&) = default;
  UntypedBtreeHandle& operator=(UntypedBtreeHandle&&) = default;

  std::expected<std::optional<UntypedAccessGuard>, StorageError> get(ByteSpan key) const;
  std::expected<std::optional<UntypedAccessGuard>, StorageError> insert(ByteSpan key, ByteSpan value);
  // Inserts each pair, as insert() one by one would; the number of keys that
  // were absent. Ascending keys cost least: a run of them into one leaf
  // takes one write access to it.
  std::expected<std::uint64_t, StorageError> insert_pairs(std::span<const std::pair<ByteSpan, ByteSpan>> pairs);
  // Inserts each pair whose key is absent, as insert_if_absent() one by one
  // would; the number inserted. The indexes of the pairs whose key was
  // present are appended to `present`, ascending. Cheapest for ascending keys.
  std::expected<std::uint64_t, StorageError> insert_absent_pairs(std::span<const std::pair<ByteSpan, ByteSpan>> pairs,
                                                                std::vector<std::size_t>& present);
  // insert_pairs() with `value` for every key.
  std::expected<std::uint64_t, StorageError> insert_keys(std::span<const ByteSpan> keys, ByteSpan value);
  // Inserts the pair when the key is absent (none back); a present key's
  // value comes back and nothing changes.
  std::expected<std::optional<UntypedAccessGuard>, StorageError> insert_if_absent(ByteSpan key, ByteSpan value);
  std::expected<std::optional<UntypedAccessGuard>, StorageError> remove(ByteSpan key);
  std::expected<BtreeCursorRange, StorageError> range_bounds(EncodedBound start, EncodedBound end) const;
  std::expected<std::optional<std::pair<UntypedAccessGuard, UntypedAccessGuard>>, StorageError> last() const;
  std::expected<void, StorageError> insert_inplace(ByteSpan key, ByteSpan value);
  // Inserts `value` and returns the window on its bytes in the leaf.
  std::expected<AccessGuardMutInPlace, StorageError> insert_reserve(ByteSpan key, ByteSpan value);
  std::expected<std::optional<BtreeHeader>, StorageError> finalize_dirty_checksums();

  const std::optional<BtreeHeader>& get_root() const noexcept { return root_; }
  PageAllocator& allocator() noexcept { return allocator_; }
  const std::shared_ptr<TransactionGuard>& transaction_guard() const noexcept { return transaction_guard_; }
  const std::shared_ptr<FreedPageList>& freed_pages() const noexcept { return freed_pages_; }
  const std::shared_ptr<PageTracker>& page_tracker() const noexcept { return page_tracker_; }
  const TreeTypes& types() const noexcept { return types_; }
  // A view of the current root for reads; its read error is returned.
  // REQUIRES: the tree unchanged while it is used.
  std::expected<UntypedReadBtree, StorageError> read_view() const;

 private:
  // insert_pairs() without `present`, insert_absent_pairs() with it.
  std::expected<std::uint64_t, StorageError> insert_batch(std::span<const std::pair<ByteSpan, ByteSpan>> pairs,
                                                          std::vector<std::size_t>* present);

  std::optional<BtreeHeader> root_;
  std::vector<PageNumber> local_freed_;  // empty between operations
  InsertRuns runs_;                      // of the inserts through this handle
  std::optional<LastInsertLeaf> last_leaf_;  // forgotten by every change but an insert
  PageAllocator allocator_;
  std::shared_ptr<TransactionGuard> transaction_guard_;
  std::shared_ptr<FreedPageList> freed_pages_;
  std::shared_ptr<PageTracker> page_tracker_;
  TreeTypes types_;
};

namespace detail {
// Value types whose reserved bytes need a first shape (page lists) provide
// ValueTraits<V>::initialize(MutByteSpan).
template <class V>
concept InitializesReserved = requires(MutByteSpan bytes) { ValueTraits<V>::initialize(bytes); };
}  // namespace detail

// The writable handle of one tree of key type K and value type V inside the
// running write transaction. Owns the tree's root record; whoever stores the
// root (a table definition, a multimap value, a commit slot) reads it back
// from get_root() after the last change.
// REQUIRES: guards returned by one operation are released before the next
// change of the tree (a removal's guard completes the removal when released).
template <Key K, Value V>
class BtreeMut {
 public:
  using KeyItem = typename ValueTraits<K>::SelfType;
  using ValueItem = typename ValueTraits<V>::SelfType;

  BtreeMut(std::optional<BtreeHeader> root, std::shared_ptr<TransactionGuard> transaction_guard,
           PageAllocator allocator, std::shared_ptr<FreedPageList> freed_pages,
           std::shared_ptr<PageTracker> page_tracker)
      : core_(root, std::move(transaction_guard), std::move(allocator), std::move(freed_pages),
              std::move(page_tracker), tree_types_of<K, V>()) {}

  std::expected<std::optional<AccessGuard<V>>, StorageError> get(const KeyItem& key) const {
    const auto stored = ValueTraits<K>::as_bytes(key);
    return wrap(core_.get(ByteSpan(stored)));
  }

  // Inserts or replaces each pair, as insert() one by one would; the number
  // of keys that were new. Ascending keys cost least.
  std::expected<std::uint64_t, StorageError> insert_many(std::span<const std::pair<KeyItem, ValueItem>> pairs) {
    std::vector<decltype(ValueTraits<K>::as_bytes(pairs.front().first))> keys;
    std::vector<decltype(ValueTraits<V>::as_bytes(pairs.front().second))> values;
    keys.reserve(pairs.size());
    values.reserve(pairs.size());
    std::vector<std::pair<ByteSpan, ByteSpan>> stored;
    stored.reserve(pairs.size());
    for (const auto& [key, value] : pairs) {
      keys.push_back(ValueTraits<K>::as_bytes(key));
      values.push_back(ValueTraits<V>::as_bytes(value));
      stored.emplace_back(ByteSpan(keys.back()), ByteSpan(values.back()));
    }
    return core_.insert_pairs(stored);
  }

  // Inserts or replaces; the previous value's guard, none when the key was new.
  std::expected<std::optional<AccessGuard<V>>, StorageError> insert(const KeyItem& key, const ValueItem& value) {
    const auto stored_key = ValueTraits<K>::as_bytes(key);
    const auto stored_value = ValueTraits<V>::as_bytes(value);
    return wrap(core_.insert(ByteSpan(stored_key), ByteSpan(stored_value)));
  }

  // The removed value's guard, none when the key was absent.
  std::expected<std::optional<AccessGuard<V>>, StorageError> remove(const KeyItem& key) {
    const auto stored = ValueTraits<K>::as_bytes(key);
    return wrap(core_.remove(ByteSpan(stored)));
  }

  // A range over the current root; it reads no page until used.
  std::expected<BtreeCursorRange, StorageError> range(const KeyRange<K>& range) const {
    auto [start, end] = btree_iters::encode_bounds<K>(range);
    return core_.range_bounds(std::move(start), std::move(end));
  }
  std::expected<BtreeCursorRange, StorageError> range_bounds(EncodedBound start, EncodedBound end) const {
    return core_.range_bounds(std::move(start), std::move(end));
  }

  // (key guard, value guard) of the greatest entry; none for an empty tree.
  std::expected<std::optional<std::pair<AccessGuard<K>, AccessGuard<V>>>, StorageError> last() const {
    auto found = core_.last();
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return std::nullopt;
    if (!decodes_as<K>((*found)->first) || !decodes_as<V>((*found)->second)) [[unlikely]] {
      return stored_text_not_utf8();
    }
    return std::pair{AccessGuard<K>(std::move((*found)->first)), AccessGuard<V>(std::move((*found)->second))};
  }

  // Overwrites the value of a present key in place, allocating and freeing
  // nothing. REQUIRES: every page on the key's path was written by the
  // running transaction (see force_uncommitted) and the value is not longer.
  std::expected<void, StorageError> insert_inplace(const KeyItem& key, const ValueItem& value) {
    const auto stored_key = ValueTraits<K>::as_bytes(key);
    const auto stored_value = ValueTraits<V>::as_bytes(value);
    return core_.insert_inplace(ByteSpan(stored_key), ByteSpan(stored_value));
  }

  // Inserts a value of `length` zero bytes (shaped by the value type, when
  // it asks to be) and returns the window on it, for the caller to fill in place.
  std::expected<AccessGuardMutInPlace, StorageError> insert_reserve(const KeyItem& key, std::size_t length) {
    ByteVec reserved(length, std::byte{0});
    if constexpr (detail::InitializesReserved<V>) ValueTraits<V>::initialize(MutByteSpan(reserved));
    const auto stored_key = ValueTraits<K>::as_bytes(key);
    return core_.insert_reserve(ByteSpan(stored_key), reserved);
  }

  // Rewrites the key's entry (storing `value` when the key is absent, else
  // the stored value decoded and encoded again), so that every page on its
  // path belongs to the running transaction. Returns the byte form now stored.
  std::expected<ByteVec, StorageError> force_uncommitted(const KeyItem& key, const ValueItem& value) {
    ByteVec stored;
    {
      auto found = get(key);
      if (!found) return std::unexpected(std::move(found.error()));
      if (*found) {
        stored = to_vec(ValueTraits<V>::as_bytes(ValueTraits<V>::from_bytes((*found)->bytes())));
      } else {
        stored = to_vec(ValueTraits<V>::as_bytes(value));
      }
    }
    auto previous = insert(key, ValueTraits<V>::from_bytes(stored));
    if (!previous) return std::unexpected(std::move(previous.error()));
    return stored;
  }

  // Finalizes the checksums of the pages this transaction wrote and returns
  // the root record (none for an empty tree).
  std::expected<std::optional<BtreeHeader>, StorageError> finalize_dirty_checksums() {
    return core_.finalize_dirty_checksums();
  }

  const std::optional<BtreeHeader>& get_root() const noexcept { return core_.get_root(); }
  UntypedBtreeHandle& untyped() noexcept { return core_; }
  const UntypedBtreeHandle& untyped() const noexcept { return core_; }

 private:
  static std::expected<std::optional<AccessGuard<V>>, StorageError> wrap(
      std::expected<std::optional<UntypedAccessGuard>, StorageError> result) {
    // Made in place: g++ 12 warns falsely on a std::unexpected temporary here.
    if (!result) {
      return std::expected<std::optional<AccessGuard<V>>, StorageError>(std::unexpect, std::move(result.error()));
    }
    if (!*result) return std::nullopt;
    if (!decodes_as<V>(**result)) [[unlikely]] return stored_text_not_utf8();
    return std::expected<std::optional<AccessGuard<V>>, StorageError>(std::in_place, std::in_place,
                                                                       std::move(**result));
  }
  template <class Bytes>
  static ByteVec to_vec(const Bytes& bytes) {
    const ByteSpan span(bytes);
    return ByteVec(span.begin(), span.end());
  }

  UntypedBtreeHandle core_;
};

}  // namespace tarn
