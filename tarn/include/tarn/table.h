#pragma once

// Typed handles on one normal table (one value per key):
//
//   Table<K, V>          writable, inside a write transaction; owns the
//                        table's root while open and hands it back to the
//                        transaction when released
//   ReadOnlyTable<K, V>  a read transaction's view of one table
//   Range<K, V>          a double-ended key range over either
//   LookupRun<K, V>      point lookups of many keys over either
//   SeekCursor<K, V>     seeks and forward walks, each near the last, over either
//
// The handles are thin: the B-tree handles do the work. They add the size
// limits of insertions, the encoding of range bounds, the hand-back of the
// root, and poisoning: a mutation that fails half-way leaves the tree in an
// unknown state, so its transaction can no longer commit.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "tarn/detail/page_store/btree_header.h"
#include "tarn/detail/page_store/page_allocator.h"
#include "tarn/detail/tree_store/btree.h"
#include "tarn/detail/tree_store/btree_cursor_range.h"
#include "tarn/detail/tree_store/btree_iters.h"
#include "tarn/detail/tree_store/table_tree_base.h"
#include "tarn/error.h"
#include "tarn/types.h"

namespace tarn {

class PageTracker;
class TransactionGuard;
class TransactionalMemory;
class WriteTransactionCore;

// No key or value may be longer than this...
inline constexpr std::uint64_t MAX_VALUE_LENGTH = std::uint64_t{3} << 30;
// ...and a key and its value together no longer than this (3.75 GiB).
inline constexpr std::uint64_t MAX_PAIR_LENGTH = std::uint64_t{15} << 28;

// What a write transaction hands a new writable table handle: the table's
// root and length, and the transaction's allocation state for its namespace.
struct OpenedTable {
  TableRoot root;
  std::shared_ptr<TransactionGuard> transaction_guard;
  PageAllocator allocator;
  std::shared_ptr<FreedPageList> freed_pages;
  std::shared_ptr<PageTracker> page_tracker;
};

namespace detail {

// ValueTooLarge naming the offending length: the value's, the key's, or
// their sum, tested in that order.
std::expected<void, StorageError> check_insert_lengths(std::uint64_t key_length, std::uint64_t value_length);

// The length of an item's byte form, found without reading its bytes (for
// text, encoding would validate every byte).
template <Value T>
std::uint64_t stored_length(const typename ValueTraits<T>::SelfType& item) {
  if constexpr (ValueTraits<T>::fixed_width().has_value()) {
    return *ValueTraits<T>::fixed_width();
  } else if constexpr (requires { item.size(); }) {
    return item.size();
  } else {
    return ByteSpan(ValueTraits<T>::as_bytes(item)).size();
  }
}

// Hands a released table's root and length to its transaction. Never throws:
// a failure there poisons the transaction instead. No effect once the
// transaction has ended.
void close_table(const std::weak_ptr<WriteTransactionCore>& transaction, std::string_view name,
                 const std::optional<BtreeHeader>& root, std::uint64_t length) noexcept;

// Marks the transaction poisoned by `cause` (the failure's text): its commit
// is refused with that cause. No effect once it has ended.
void poison(const std::weak_ptr<WriteTransactionCore>& transaction, std::string_view cause) noexcept;

// "`what_failed`: <the exception's text>" for the exception being handled.
// REQUIRES: called inside a handler.
std::string describe_current_exception(std::string_view what_failed) noexcept;

// Runs one mutation of a table of `transaction`; an error, or an exception
// passing through, poisons the transaction.
template <class F>
auto poisoning_on_failure(const std::weak_ptr<WriteTransactionCore>& transaction, F&& mutation) {
  try {
    auto result = std::forward<F>(mutation)();
    if (!result) poison(transaction, result.error().message());
    return result;
  } catch (...) {
    poison(transaction, describe_current_exception("a change failed with an internal error"));
    throw;
  }
}

}  // namespace detail

// A key range over one table: (key, value) guards in ascending key order from
// the front, descending from the back, each entry once. Keeps its
// transaction registered while it lives.
template <Key K, Value V>
class Range {
 public:
  using Entry = std::pair<AccessGuard<K>, AccessGuard<V>>;

  Range(BtreeCursorRange range, std::shared_ptr<TransactionGuard> transaction_guard) noexcept
      : range_(std::move(range)), transaction_guard_(std::move(transaction_guard)) {}

  // The next entry from the front; none at the end.
  std::expected<std::optional<Entry>, StorageError> next() { return step(RangeSide::Front); }
  // The next entry from the back; none at the end.
  std::expected<std::optional<Entry>, StorageError> next_back() { return step(RangeSide::Back); }

  // The next entry from the front as its stored key and value bytes, seen
  // in the page without a reference to it: cheaper than next() for a scan
  // that decodes each entry at once. The bytes stay valid until the next
  // call or until the range is dropped. None at the end.
  std::expected<std::optional<std::pair<ByteSpan, ByteSpan>>, StorageError> next_in_place() {
    auto entry = range_.next_in_place(RangeSide::Front);
    if (!entry) return std::unexpected(std::move(entry.error()));
    if (!*entry) return std::nullopt;
    const btree_cursor::LeafEntryRef& found = **entry;
    if (!decodes_as<K>(found.key()) || !decodes_as<V>(found.value())) [[unlikely]] return stored_text_not_utf8();
    return std::pair{found.key(), found.value()};
  }

  // next_in_place for every entry from the front, handed to `visit(key,
  // value)` until it returns false (that entry is taken) or the range ends:
  // a scan of many entries pays no result per entry. The bytes are valid
  // during the call only.
  template <class Visit>
  std::expected<void, StorageError> visit_in_place(Visit&& visit) {
    bool undecodable = false;
    auto walked = range_.visit_in_place([&](ByteSpan key, ByteSpan value) {
      if (!decodes_as<K>(key) || !decodes_as<V>(value)) [[unlikely]] {
        undecodable = true;
        return false;
      }
      return visit(key, value);
    });
    if (!walked) return std::unexpected(std::move(walked.error()));
    if (undecodable) return stored_text_not_utf8();
    return {};
  }

  // visit_in_place for fixed-width keys and values, runs of entries lying
  // back to back in one leaf at a time: `visit(const FixedEntryRun<K, V>&)`
  // returns how many of a run it took; fewer than all ends the walk and the
  // range. A pass over the whole table gets each leaf's entries as one run.
  template <class Visit>
    requires(ValueTraits<K>::fixed_width().has_value() && ValueTraits<V>::fixed_width().has_value())
  std::expected<void, StorageError> visit_runs_in_place(Visit&& visit);

 private:
  std::expected<std::optional<Entry>, StorageError> step(RangeSide side) {
    auto entry = range_.next_in_place(side);
    if (!entry) return std::unexpected(std::move(entry.error()));
    if (!*entry) return std::nullopt;
    // One count update for both guards; the range keeps its own reference
    // to the leaf, not one per entry.
    // The guards are built in the result itself: a scan moves no guard.
    const btree_cursor::LeafEntryRef& found = **entry;
    if (!decodes_as<K>(found.key()) || !decodes_as<V>(found.value())) [[unlikely]] return stored_text_not_utf8();
    auto [key_page, value_page] = found.page->share_twice();
    return std::expected<std::optional<Entry>, StorageError>(
        std::in_place, std::in_place, std::piecewise_construct,
        std::forward_as_tuple(std::move(key_page), found.key_range),
        std::forward_as_tuple(std::move(value_page), found.value_range));
  }

  BtreeCursorRange range_;
  std::shared_ptr<TransactionGuard> transaction_guard_;
};

// get() for many keys of one table, each value seen in its page: a lookup
// starts below the deepest page of the last one whose key range holds the
// key, so a far key costs one descent and a near one little more than the
// search of a leaf. REQUIRES: the table unchanged while the run is held.
template <Key K, Value V>
class LookupRun {
 public:
  using KeyItem = typename ValueTraits<K>::SelfType;

  LookupRun(UntypedLookupRun core, std::shared_ptr<TransactionGuard> transaction_guard) noexcept
      : core_(std::move(core)), transaction_guard_(std::move(transaction_guard)) {}

  // The stored bytes of the key's value, valid until the next call; none when absent.
  std::expected<std::optional<ByteSpan>, StorageError> get_in_place(const KeyItem& key) {
    const auto stored_key = ValueTraits<K>::as_bytes(key);
    return core_.get_in_place(ByteSpan(stored_key));
  }
  // The leaf where the last lookup found its key, held apart from the run.
  // REQUIRES: get_in_place found it.
  ReachedLeaf reached_leaf() const noexcept { return core_.reached_leaf(); }
  // get_in_place answered from a leaf a run of this table reached, when the
  // leaf alone can tell (see UntypedLookupRun::get_in_leaf); none otherwise.
  [[gnu::always_inline]] static std::optional<std::optional<ByteSpan>> get_in_leaf(const ReachedLeaf& leaf,
                                                                                    const KeyItem& key) {
    const auto stored_key = ValueTraits<K>::as_bytes(key);
    return UntypedLookupRun::get_in_leaf(leaf, ByteSpan(stored_key), tree_types_of<K, V>());
  }

 private:
  UntypedLookupRun core_;
  std::shared_ptr<TransactionGuard> transaction_guard_;  // keeps the snapshot registered
};

// Entries lying back to back in one leaf of a table whose keys and values
// have fixed widths: entry i's byte forms are found by arithmetic, with no
// check of their own (the run was checked against its page as a whole).
// Valid during the visit that hands it out only.
template <Key K, Value V>
  requires(ValueTraits<K>::fixed_width().has_value() && ValueTraits<V>::fixed_width().has_value())
class FixedEntryRun {
 public:
  static constexpr std::size_t KEY_WIDTH = *ValueTraits<K>::fixed_width();
  static constexpr std::size_t VALUE_WIDTH = *ValueTraits<V>::fixed_width();

  explicit FixedEntryRun(const LeafEntryWalk::FixedRun& run) noexcept : run_(run) {}

  std::size_t size() const noexcept { return run_.count; }
  // REQUIRES: i < size().
  ByteSpan key(std::size_t i) const noexcept { return ByteSpan(run_.keys + i * KEY_WIDTH, KEY_WIDTH); }
  ByteSpan value(std::size_t i) const noexcept { return ByteSpan(run_.values + i * VALUE_WIDTH, VALUE_WIDTH); }

 private:
  LeafEntryWalk::FixedRun run_;
};

template <Key K, Value V>
template <class Visit>
  requires(ValueTraits<K>::fixed_width().has_value() && ValueTraits<V>::fixed_width().has_value())
std::expected<void, StorageError> Range<K, V>::visit_runs_in_place(Visit&& visit) {
  // Fixed-width entries always decode: no test per entry.
  return range_.visit_runs_in_place([&](const LeafEntryWalk::FixedRun& run) -> std::size_t {
    return std::min<std::size_t>(visit(FixedEntryRun<K, V>(run)), run.count);
  });
}

// A forward cursor over one table for many seeks, each mostly near where the
// last walk stopped (ascending keys, with jumps): a seek searches the
// current leaf when the key lies among its entries, and otherwise descends
// from the deepest branch whose key range holds the key, so a run of near
// seeks reads each page once. REQUIRES: the table unchanged while it is held.
template <Key K, Value V>
class SeekCursor {
 public:
  using KeyItem = typename ValueTraits<K>::SelfType;

  // Over `tree` as of now, its pages read with `hint` (the tree's own when
  // none); nothing is read until the first seek.
  explicit SeekCursor(const UntypedReadBtree& tree, std::optional<ReadHint> hint = std::nullopt)
      : transaction_guard_(tree.transaction_guard()) {
    if (const auto& root = tree.get_root()) {
      cursor_.emplace(root->root, root->checksum, PageResolver(tree.mem()), hint.value_or(tree.hint()), tree.types());
    }
  }

  // Stands before the first entry whose key is at or after `key`. After an
  // error the cursor stands where it stood.
  std::expected<void, StorageError> seek(const KeyItem& key) {
    if (!cursor_) return {};
    const auto stored_key = ValueTraits<K>::as_bytes(key);
    return cursor_->seek_near(ByteSpan(stored_key));
  }

  // Hands the entries from where the cursor stands to `visit(key, value)`
  // in ascending order until it returns false (the cursor then stands
  // before that entry) or the table ends. The bytes are valid during the
  // call only. Nothing before the first seek.
  template <class Visit>
  std::expected<void, StorageError> visit_in_place(Visit&& visit) {
    if (!cursor_) return {};
    bool undecodable = false;
    auto walked = cursor_->visit_forward([&](const btree_cursor::LeafEntryRef& found) {
      if (!decodes_as<K>(found.key()) || !decodes_as<V>(found.value())) [[unlikely]] {
        undecodable = true;
        return false;
      }
      return static_cast<bool>(visit(found.key(), found.value()));
    });
    if (!walked) return std::unexpected(std::move(walked.error()));
    if (undecodable) return stored_text_not_utf8();
    return {};
  }

  // visit_in_place for the keys alone of a table whose keys have a fixed
  // width, a leaf's stretch at a time: `visit(const std::byte* keys,
  // std::size_t count)` gets the keys from where the cursor stands to the end
  // of their leaf, back to back, and returns how many it took; fewer than all
  // stops the walk, the cursor then standing before the first one not taken.
  template <class Visit>
    requires(ValueTraits<K>::fixed_width().has_value() &&
             !std::is_same_v<typename ValueTraits<V>::SelfType, std::string_view>)
  std::expected<void, StorageError> visit_key_runs_in_place(Visit&& visit) {
    if (!cursor_) return {};
    if (cursor_->types().key_width != ValueTraits<K>::fixed_width()) [[unlikely]] {
      fatal("internal error: a fixed-width walk over a table of other widths");
    }
    return cursor_->visit_forward_key_runs([&](const LeafEntryWalk::FixedRun& run) -> std::size_t {
      return std::min<std::size_t>(visit(static_cast<const std::byte*>(run.keys), run.count), run.count);
    });
  }

  // visit_in_place for fixed-width keys and values, a leaf's stretch at a
  // time: `visit(const FixedEntryRun<K, V>&)` gets the entries from where the
  // cursor stands to the end of their leaf and returns how many it took;
  // fewer than all stops the walk, the cursor then standing before the
  // first one not taken. A walk that reads a few rows per seek pays per row
  // only for what it reads itself.
  template <class Visit>
    requires(ValueTraits<K>::fixed_width().has_value() && ValueTraits<V>::fixed_width().has_value())
  std::expected<void, StorageError> visit_runs_in_place(Visit&& visit) {
    if (!cursor_) return {};
    const TreeTypes& types = cursor_->types();
    if (types.key_width != ValueTraits<K>::fixed_width() || types.value_width != ValueTraits<V>::fixed_width())
        [[unlikely]] {
      fatal("internal error: a fixed-width walk over a table of other widths");
    }
    return cursor_->visit_forward_runs([&](const LeafEntryWalk::FixedRun& run) -> std::size_t {
      return std::min<std::size_t>(visit(FixedEntryRun<K, V>(run)), run.count);
    });
  }

 private:
  std::optional<btree_cursor::Cursor> cursor_;  // none for an empty table
  std::shared_ptr<TransactionGuard> transaction_guard_;  // keeps the snapshot registered
};

// A normal table opened for writing (WriteTransaction::open_table).
// REQUIRES: released before its transaction commits or aborts; value guards
// returned by one operation released before the next change of the table
// (a removal's guard completes the removal when released).
template <Key K, Value V>
class Table {
 public:
  using KeyItem = typename ValueTraits<K>::SelfType;
  using ValueItem = typename ValueTraits<V>::SelfType;

  // Made only by WriteTransaction::open_table.
  Table(std::string name, OpenedTable opened, std::weak_ptr<WriteTransactionCore> transaction)
      : name_(std::move(name)),
        transaction_(std::move(transaction)),
        tree_(opened.root.root, std::move(opened.transaction_guard), std::move(opened.allocator),
              std::move(opened.freed_pages), std::move(opened.page_tracker)) {}
  Table(Table&&) noexcept = default;
  Table& operator=(Table&&) = delete;
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  // Stages the table's root and length in the transaction (nothing once the
  // transaction is poisoned).
  ~Table() { detail::close_table(transaction_, name_, tree_.get_root(), len()); }

  const std::string& name() const noexcept { return name_; }

  std::expected<std::optional<AccessGuard<V>>, StorageError> get(const KeyItem& key) const { return tree_.get(key); }

  // The previous value's guard, none when the key was new. A key or value
  // over the size limits is refused before any byte of it is read.
  std::expected<std::optional<AccessGuard<V>>, StorageError> insert(const KeyItem& key, const ValueItem& value) {
    if (auto fits = detail::check_insert_lengths(detail::stored_length<K>(key), detail::stored_length<V>(value));
        !fits) {
      // Made in place: g++ 12 warns falsely on a std::unexpected temporary here.
      return std::expected<std::optional<AccessGuard<V>>, StorageError>(std::unexpect, std::move(fits.error()));
    }
    return detail::poisoning_on_failure(transaction_, [&] { return tree_.insert(key, value); });
  }

  // Inserts or replaces each pair, as insert() one by one would, but an
  // ascending run of keys into one leaf takes one write access to it. The
  // number of keys that were new. Sizes are checked as by insert(), all
  // before the first pair goes in.
  std::expected<std::uint64_t, StorageError> insert_many(std::span<const std::pair<KeyItem, ValueItem>> pairs) {
    for (const auto& [key, value] : pairs) {
      if (auto fits = detail::check_insert_lengths(detail::stored_length<K>(key), detail::stored_length<V>(value));
          !fits) {
        return std::unexpected(std::move(fits.error()));
      }
    }
    return detail::poisoning_on_failure(transaction_, [&] { return tree_.insert_many(pairs); });
  }

  // The removed value's guard, none when the key was absent.
  std::expected<std::optional<AccessGuard<V>>, StorageError> remove(const KeyItem& key) {
    return detail::poisoning_on_failure(transaction_, [&] { return tree_.remove(key); });
  }

  // The number of entries, from the root record; reads no page.
  std::uint64_t len() const noexcept { return tree_.get_root() ? tree_.get_root()->length : 0; }

  // The entries within `range`, over the table as changed so far.
  // REQUIRES: released before the table is changed.
  std::expected<Range<K, V>, StorageError> range(const KeyRange<K>& range) const {
    auto cursor_range = tree_.range(range);
    if (!cursor_range) return std::unexpected(std::move(cursor_range.error()));
    return Range<K, V>(std::move(*cursor_range), tree_.untyped().transaction_guard());
  }

  // Lookups of many keys over the table as changed so far; reads the root,
  // whose read error is returned. REQUIRES: released before the table is changed.
  std::expected<LookupRun<K, V>, StorageError> lookup_run() const {
    auto view = tree_.untyped().read_view();
    if (!view) return std::unexpected(std::move(view.error()));
    auto guard = view->transaction_guard();
    return LookupRun<K, V>(UntypedLookupRun(std::move(*view)), std::move(guard));
  }

  // Seeks and forward walks over the table as changed so far; reads the
  // root, whose read error is returned. REQUIRES: released before the table is changed.
  std::expected<SeekCursor<K, V>, StorageError> seek_cursor() const {
    auto view = tree_.untyped().read_view();
    if (!view) return std::unexpected(std::move(view.error()));
    return SeekCursor<K, V>(*view);
  }

 private:
  std::string name_;
  std::weak_ptr<WriteTransactionCore> transaction_;  // empty once moved from
  BtreeMut<K, V> tree_;
};

// A normal table of a read transaction's snapshot. Keeps the snapshot
// registered while it lives.
template <Key K, Value V>
class ReadOnlyTable {
 public:
  using KeyItem = typename ValueTraits<K>::SelfType;

  // Reads the root page with `hint`; its read error is returned.
  static std::expected<ReadOnlyTable, StorageError> create(std::string name, std::optional<BtreeHeader> root,
                                                           ReadHint hint,
                                                           std::shared_ptr<TransactionGuard> transaction_guard,
                                                           std::shared_ptr<TransactionalMemory> mem) {
    auto tree = Btree<K, V>::create(root, hint, transaction_guard, std::move(mem));
    if (!tree) return std::unexpected(std::move(tree.error()));
    return ReadOnlyTable(std::move(*tree), std::move(name), std::move(transaction_guard));
  }

  const std::string& name() const noexcept { return name_; }

  std::expected<std::optional<AccessGuard<V>>, StorageError> get(const KeyItem& key) const { return tree_.get(key); }

  std::uint64_t len() const noexcept { return tree_.get_root() ? tree_.get_root()->length : 0; }

  std::expected<Range<K, V>, StorageError> range(const KeyRange<K>& range) const {
    const auto& root = tree_.get_root();
    const UntypedReadBtree& core = tree_.untyped();
    return Range<K, V>(BtreeCursorRange::create<K, V>(range, root,
                                                      core.mem(), core.hint()),
                       transaction_guard_);
  }

  // As range(), for one pass whose reader keeps what it needs itself: pages
  // read from the file on the way are checked as ever but not cached, so
  // the pass leaves the read cache as it found it.
  std::expected<Range<K, V>, StorageError> range_read_once(const KeyRange<K>& range) const {
    const UntypedReadBtree& core = tree_.untyped();
    const ReadHint hint = core.hint() == ReadHint::Committed ? ReadHint::CommittedOnce : core.hint();
    return Range<K, V>(BtreeCursorRange::create<K, V>(range, tree_.get_root(), core.mem(), hint), transaction_guard_);
  }

  // Lookups of many keys.
  LookupRun<K, V> lookup_run() const { return LookupRun<K, V>(UntypedLookupRun(tree_.untyped()), transaction_guard_); }

  // Seeks and forward walks.
  SeekCursor<K, V> seek_cursor() const { return SeekCursor<K, V>(tree_.untyped()); }
  // As seek_cursor(), for one pass whose reader keeps nothing of the pages:
  // pages read from the file on the way are checked as ever but not cached,
  // so the pass leaves the read cache as it found it.
  SeekCursor<K, V> seek_cursor_read_once() const {
    const UntypedReadBtree& core = tree_.untyped();
    return SeekCursor<K, V>(core, core.hint() == ReadHint::Committed ? ReadHint::CommittedOnce : core.hint());
  }

 private:
  ReadOnlyTable(Btree<K, V> tree, std::string name, std::shared_ptr<TransactionGuard> transaction_guard) noexcept
      : tree_(std::move(tree)), name_(std::move(name)), transaction_guard_(std::move(transaction_guard)) {}

  Btree<K, V> tree_;
  std::string name_;
  std::shared_ptr<TransactionGuard> transaction_guard_;
};

}  // namespace tarn
