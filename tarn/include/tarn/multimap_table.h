#pragma once

// Multimap tables: each key maps to a set of distinct values, ascending by
// the value type's order. One B-tree (the outer tree) holds an entry per key
// whose value is the key's collection (multimap_btree.h): the values packed
// inline as a leaf image while that image stays below half a page (and at
// most 65535 values), otherwise the root record of a value subtree whose
// keys are the values. With 4096-byte pages and 8-byte values a key holds
// up to 255 values inline; the 256th moves them to a subtree, and removing
// one of 256 brings them back inline.
//
// A table's length is its number of (key, value) pairs, not of keys.
//
//   MultimapTable<K, V>          writable, inside a write transaction
//   ReadOnlyMultimapTable<K, V>  a read transaction's view
//   MultimapValue<V>             the values of one key, ascending
//   MultimapRange<K, V>          keys of a key range, each with its values

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tarn/detail/page_store/btree_header.h"
#include "tarn/detail/page_store/page_allocator.h"
#include "tarn/detail/tree_store/btree.h"
#include "tarn/detail/tree_store/btree_base.h"
#include "tarn/detail/tree_store/btree_cursor_range.h"
#include "tarn/detail/tree_store/btree_iters.h"
#include "tarn/detail/tree_store/multimap_btree.h"
#include "tarn/error.h"
#include "tarn/table.h"
#include "tarn/types.h"

namespace tarn {

// The largest number of values a key keeps inline (a leaf's pair count is 16-bit).
inline constexpr std::uint64_t MAX_INLINE_VALUES = 0xFFFF;

// Multimap values are stored as the keys of leaf images and value subtrees;
// this system's multimap tables all have fixed-width values.
template <class V>
concept MultimapValueType = Key<V> && ValueTraits<V>::fixed_width().has_value();

// What the untyped multimap code knows of a value type.
struct MultimapValueTypes {
  std::size_t width;
  CompareFn compare;

  // Key and value widths of a value subtree and of an inline image.
  TreeTypes subtree() const noexcept { return TreeTypes{width, 0, compare}; }
};

template <MultimapValueType V>
MultimapValueTypes multimap_value_types_of() {
  return MultimapValueTypes{*ValueTraits<V>::fixed_width(), compare_fn<V>};
}

// The values of one key, ascending; the untyped core of MultimapValue<V>.
// Keeps its transaction registered. An inline iterator shares the page of
// the key's entry: REQUIRES released before the table is changed.
class UntypedMultimapValue {
 public:
  // No values (an absent key).
  explicit UntypedMultimapValue(std::shared_ptr<TransactionGuard> transaction_guard) noexcept
      : transaction_guard_(std::move(transaction_guard)) {}

  // Over a stored collection; Corrupted when it is malformed. A subtree is
  // read with `hint`, lazily.
  static std::expected<UntypedMultimapValue, StorageError> from_collection(
      UntypedAccessGuard stored, MultimapValueTypes types, std::shared_ptr<TransactionGuard> transaction_guard,
      std::shared_ptr<TransactionalMemory> mem, ReadHint hint);

  // The next value's bytes; none after the last.
  std::expected<std::optional<UntypedAccessGuard>, StorageError> next();
  // next() without a page reference per value: the bytes are seen in their
  // page, valid until the next call or until the iterator is dropped.
  std::expected<std::optional<ByteSpan>, StorageError> next_in_place();
  // next_in_place for every value, handed to `visit(ByteSpan)` until it
  // returns false (that value is taken) or the values end: a subtree's leaf
  // is stepped in one loop, without a result per value. The bytes are valid
  // during the call only.
  template <class Visit>
  std::expected<void, StorageError> visit_in_place(Visit&& visit) {
    const auto take = [this, &visit](ByteSpan value) {
      if (remaining_ > 0) --remaining_;
      return visit(value);
    };
    if (auto* range = std::get_if<BtreeCursorRange>(&state_)) {
      return range->visit_in_place([&take](ByteSpan key, ByteSpan) { return take(key); });
    }
    if (auto* leaf = std::get_if<LeafKeyIter>(&state_)) {
      while (leaf->front < leaf->end) {
        const ItemRange at = next_inline(*leaf);
        if (!take(leaf->view.buffer.bytes().subspan(at.start, at.size()))) break;
      }
    }
    if (auto* packed = std::get_if<PackedValues>(&state_)) {
      while (packed->left > 0) {
        if (!take(packed->pop())) break;
      }
    }
    return {};
  }
  // visit_in_place for at most `limit` values, a stretch at a time:
  // `visit(const std::byte* values, std::size_t count)` gets `count` values
  // lying back to back, the value width apart, and returns a RunTaken; a
  // walk that ends goes on, in a later call, at the first value not taken.
  // A subtree's stretch is the rest of one leaf, and no leaf past the walk's
  // end is read; an inline collection's is all of its rest.
  template <class Visit>
  std::expected<void, StorageError> visit_runs_in_place(std::uint64_t limit, Visit&& visit) {
    const auto take = [this, &visit](const std::byte* values, std::size_t count) {
      RunTaken took = visit(values, count);
      took.taken = std::min(took.taken, count);
      remaining_ -= std::min<std::uint64_t>(remaining_, took.taken);
      return took;
    };
    const auto upto = [limit](std::size_t left) {
      return static_cast<std::size_t>(std::min<std::uint64_t>(left, limit));
    };
    if (auto* range = std::get_if<BtreeCursorRange>(&state_)) {
      return range->visit_runs_in_place(limit, [&take](const LeafEntryWalk::FixedRun& run) {
        return take(run.keys, run.count);
      });
    }
    if (auto* leaf = std::get_if<LeafKeyIter>(&state_); leaf && leaf->front < leaf->end && limit > 0) {
      leaf->front += take(inline_values(*leaf), upto(leaf->end - leaf->front)).taken;
    }
    if (auto* packed = std::get_if<PackedValues>(&state_); packed && packed->left > 0 && limit > 0) {
      packed->skip(take(packed->values.data(), upto(packed->left)).taken);
    }
    return {};
  }
  // The number of values not yet yielded.
  std::uint64_t len() const noexcept { return remaining_; }

 private:
  // The inline form: the stored value's guard and a shared view of its bytes.
  struct LeafKeyIter {
    UntypedAccessGuard stored;
    ArcView view;
    std::size_t width;
    std::size_t front;  // next value to yield
    std::size_t end;    // one past the last value
  };

  // The inline form seen in its page, without a reference to it: the
  // values not yet yielded, back to back.
  struct PackedValues {
    ByteSpan values;
    std::size_t width;
    std::size_t left;

    // The next value, stepped past. REQUIRES: left > 0.
    ByteSpan pop() noexcept {
      --left;
      const ByteSpan value = values.first(width);
      values = values.subspan(width);
      return value;
    }
    // Steps past the next n values. REQUIRES: n <= left.
    void skip(std::size_t n) noexcept {
      left -= n;
      values = values.subspan(n * width);
    }
  };

  // Where the inline form's next value lies in its buffer; steps past it.
  static ItemRange next_inline(LeafKeyIter& leaf);
  // The inline form's next value and those after it, back to back.
  // REQUIRES: a value is left.
  static const std::byte* inline_values(const LeafKeyIter& leaf);

  friend class UntypedMultimapLookupRun;

  std::variant<std::monostate, BtreeCursorRange, LeafKeyIter, PackedValues> state_;
  std::uint64_t remaining_ = 0;
  std::shared_ptr<TransactionGuard> transaction_guard_;
};

// The keys of a key range with their values; the untyped core of MultimapRange<K, V>.
class UntypedMultimapRange {
 public:
  UntypedMultimapRange(BtreeCursorRange range, MultimapValueTypes types,
                       std::shared_ptr<TransactionGuard> transaction_guard, std::shared_ptr<TransactionalMemory> mem,
                       ReadHint hint) noexcept
      : range_(std::move(range)),
        types_(types),
        transaction_guard_(std::move(transaction_guard)),
        mem_(std::move(mem)),
        hint_(hint) {}

  // The next key (an owned copy) with its values, ascending by key.
  std::expected<std::optional<std::pair<UntypedAccessGuard, UntypedMultimapValue>>, StorageError> next();

 private:
  BtreeCursorRange range_;
  MultimapValueTypes types_;
  std::shared_ptr<TransactionGuard> transaction_guard_;
  std::shared_ptr<TransactionalMemory> mem_;
  ReadHint hint_;
};

// The table's get() for many keys, by a lookup run over its outer tree:
// near keys (an ascending run, mostly) share the pages of one descent.
// REQUIRES: the table unchanged while this is held.
class UntypedMultimapLookupRun {
 public:
  UntypedMultimapLookupRun(UntypedLookupRun outer, MultimapValueTypes types, ReadHint hint) noexcept
      : outer_(std::move(outer)), types_(types), hint_(hint) {}

  // As the table's get(key).
  std::expected<UntypedMultimapValue, StorageError> get(ByteSpan key);
  // As get(key), but inline values are seen in the leaf, without a
  // reference to it: valid until the next lookup or until this is dropped.
  std::expected<UntypedMultimapValue, StorageError> get_in_place(ByteSpan key);

 private:
  UntypedLookupRun outer_;
  MultimapValueTypes types_;
  ReadHint hint_;
};

// The writable core of MultimapTable<K, V>, over byte forms.
class UntypedMultimapTable {
 public:
  UntypedMultimapTable(std::optional<BtreeHeader> root, std::uint64_t value_count,
                       std::shared_ptr<TransactionGuard> transaction_guard, PageAllocator allocator,
                       std::shared_ptr<FreedPageList> freed_pages, std::shared_ptr<PageTracker> page_tracker,
                       FixedWidth key_width, CompareFn key_compare, MultimapValueTypes value_types);

  // True when the value was already present (nothing added).
  // REQUIRES: the key's length checked against MAX_VALUE_LENGTH.
  std::expected<bool, StorageError> insert(ByteSpan key, ByteSpan value);
  // Adds `value` as the only value of a key that holds none; false, and
  // nothing changes, when the key holds values. REQUIRES: as insert().
  std::expected<bool, StorageError> insert_if_key_absent(ByteSpan key, ByteSpan value);
  // Adds each pair's value as the only value of its key, for the keys that
  // hold none, as insert_if_key_absent() pair after pair would; the indexes
  // of the pairs whose key held values, ascending (nothing changed for them).
  // Ascending keys cost least. REQUIRES: as insert().
  std::expected<std::vector<std::size_t>, StorageError> insert_first_values(
      std::span<const std::pair<ByteSpan, ByteSpan>> pairs);
  // Adds each of `values` to the key's set; the number that were not there.
  // Once the set lives in a subtree, the key is looked up and stored once for
  // all of them. REQUIRES: as insert().
  std::expected<std::uint64_t, StorageError> insert_values(ByteSpan key, std::span<const ByteSpan> values);
  // True when the value was present and is removed.
  std::expected<bool, StorageError> remove(ByteSpan key, ByteSpan value);
  // The key's values; empty for an absent key.
  std::expected<UntypedMultimapValue, StorageError> get(ByteSpan key) const;
  std::expected<UntypedMultimapRange, StorageError> range_bounds(EncodedBound start, EncodedBound end) const;
  // Lookups of many keys; reads the root, whose read error is returned.
  std::expected<UntypedMultimapLookupRun, StorageError> lookup_run() const;

  const std::optional<BtreeHeader>& root() const noexcept { return outer_.get_root(); }
  std::uint64_t value_count() const noexcept { return value_count_; }

 private:
  // A writable handle on a value subtree of this transaction.
  UntypedBtreeHandle subtree(std::optional<BtreeHeader> root) const;
  std::expected<void, StorageError> store(ByteSpan key, ByteSpan collection);
  // The root of the key's value subtree; none while its values are inline or absent.
  std::expected<std::optional<BtreeHeader>, StorageError> subtree_root(ByteSpan key) const;
  // Stores `value` as the only value of an absent key; a present key's
  // stored collection comes back instead, nothing changed.
  std::expected<std::optional<UntypedAccessGuard>, StorageError> insert_first_value(ByteSpan key, ByteSpan value);
  // Moves an inline set of values into a new subtree and adds `value`.
  std::expected<void, StorageError> insert_converting(ByteSpan key, UntypedAccessGuard stored, ByteSpan image,
                                                      std::size_t count, ByteSpan value);
  // After a removal from a subtree: drops the key, brings the values back
  // inline, or stores the subtree's new root record.
  std::expected<void, StorageError> store_after_subtree_removal(ByteSpan key, const UntypedBtreeHandle& subtree);

  UntypedBtreeHandle outer_;
  PageAllocator allocator_;  // for the value subtrees; shares the transaction's state with outer_'s
  MultimapValueTypes value_types_;
  std::uint64_t value_count_;
};

// The values of one key, ascending. REQUIRES: released before the table changes.
template <MultimapValueType V>
class MultimapValue {
 public:
  explicit MultimapValue(UntypedMultimapValue core) noexcept : core_(std::move(core)) {}

  // The next value; none after the last.
  std::expected<std::optional<AccessGuard<V>>, StorageError> next() {
    auto value = core_.next();
    if (!value) return std::unexpected(std::move(value.error()));
    if (!*value) return std::nullopt;
    return AccessGuard<V>(std::move(**value));
  }
  // The next value's stored bytes, seen in the page without a reference to
  // it: cheaper than next() for a scan that decodes each value at once.
  // Valid until the next call or until this is dropped; none after the last.
  std::expected<std::optional<ByteSpan>, StorageError> next_in_place() {
    auto value = core_.next_in_place();
    if (!value) return std::unexpected(std::move(value.error()));
    if (*value && !decodes_as<V>(**value)) [[unlikely]] return stored_text_not_utf8();
    return value;
  }
  // next_in_place for every value, handed to `visit(ByteSpan)` until it
  // returns false (that value is taken) or the values end. The bytes are
  // valid during the call only.
  template <class Visit>
  std::expected<void, StorageError> visit_in_place(Visit&& visit) {
    bool undecodable = false;
    auto walked = core_.visit_in_place([&](ByteSpan value) {
      if (!decodes_as<V>(value)) [[unlikely]] {
        undecodable = true;
        return false;
      }
      return visit(value);
    });
    if (!walked) return std::unexpected(std::move(walked.error()));
    if (undecodable) return stored_text_not_utf8();
    return {};
  }
  // visit_in_place for at most `limit` values, a stretch at a time, for a
  // scan that decodes many in one loop: `visit(const std::byte* values,
  // std::size_t count)` gets `count` values back to back, the width of V
  // apart, and returns a RunTaken (see UntypedMultimapValue). The bytes are
  // valid during the call only.
  template <class Visit>
    requires(!std::is_same_v<typename ValueTraits<V>::SelfType, std::string_view>)
  std::expected<void, StorageError> visit_runs_in_place(std::uint64_t limit, Visit&& visit) {
    return core_.visit_runs_in_place(limit, std::forward<Visit>(visit));
  }
  // The number of values not yet yielded.
  std::uint64_t len() const noexcept { return core_.len(); }

 private:
  UntypedMultimapValue core_;
};

// A table's get() for many keys; near keys (an ascending run, mostly)
// cost least. REQUIRES: the table unchanged while this is held.
template <Key K, MultimapValueType V>
class MultimapLookupRun {
 public:
  using KeyItem = typename ValueTraits<K>::SelfType;

  explicit MultimapLookupRun(UntypedMultimapLookupRun core) noexcept : core_(std::move(core)) {}

  // As the table's get(key).
  std::expected<MultimapValue<V>, StorageError> get(const KeyItem& key) {
    const auto stored_key = ValueTraits<K>::as_bytes(key);
    auto values = core_.get(ByteSpan(stored_key));
    if (!values) return std::unexpected(std::move(values.error()));
    return MultimapValue<V>(std::move(*values));
  }
  // As get(key), valid until the next lookup or until this is dropped; no
  // page reference is taken for inline values.
  std::expected<MultimapValue<V>, StorageError> get_in_place(const KeyItem& key) {
    const auto stored_key = ValueTraits<K>::as_bytes(key);
    auto values = core_.get_in_place(ByteSpan(stored_key));
    if (!values) return std::unexpected(std::move(values.error()));
    return MultimapValue<V>(std::move(*values));
  }

 private:
  UntypedMultimapLookupRun core_;
};

// The keys of a key range, ascending, each with its values.
template <Key K, MultimapValueType V>
class MultimapRange {
 public:
  using Entry = std::pair<AccessGuard<K>, MultimapValue<V>>;

  explicit MultimapRange(UntypedMultimapRange core) noexcept : core_(std::move(core)) {}

  std::expected<std::optional<Entry>, StorageError> next() {
    auto entry = core_.next();
    if (!entry) return std::unexpected(std::move(entry.error()));
    if (!*entry) return std::nullopt;
    if (!decodes_as<K>((*entry)->first)) [[unlikely]] return stored_text_not_utf8();
    return Entry{AccessGuard<K>(std::move((*entry)->first)), MultimapValue<V>(std::move((*entry)->second))};
  }

 private:
  UntypedMultimapRange core_;
};

// A multimap table opened for writing (WriteTransaction::open_multimap_table).
// REQUIRES: released before its transaction commits or aborts; its value
// iterators released before it changes.
template <Key K, MultimapValueType V>
class MultimapTable {
 public:
  using KeyItem = typename ValueTraits<K>::SelfType;
  using ValueItem = typename ValueTraits<V>::SelfType;

  // Made only by WriteTransaction::open_multimap_table.
  MultimapTable(std::string name, OpenedTable opened, std::weak_ptr<WriteTransactionCore> transaction)
      : name_(std::move(name)),
        transaction_(std::move(transaction)),
        core_(opened.root.root, opened.root.length, std::move(opened.transaction_guard), std::move(opened.allocator),
              std::move(opened.freed_pages), std::move(opened.page_tracker), ValueTraits<K>::fixed_width(),
              compare_fn<K>, multimap_value_types_of<V>()) {}
  MultimapTable(MultimapTable&&) noexcept = default;
  MultimapTable& operator=(MultimapTable&&) = delete;
  MultimapTable(const MultimapTable&) = delete;
  MultimapTable& operator=(const MultimapTable&) = delete;
  // Stages the outer root and the value count in the transaction.
  ~MultimapTable() { detail::close_table(transaction_, name_, core_.root(), core_.value_count()); }

  const std::string& name() const noexcept { return name_; }

  // Adds `value` to the key's set. True when it was already there (nothing
  // changes). A key over the size limit is refused before any byte of it is read.
  std::expected<bool, StorageError> insert(const KeyItem& key, const ValueItem& value) {
    if (auto fits = check_key(key); !fits) return std::unexpected(std::move(fits.error()));
    return detail::poisoning_on_failure(transaction_, [&] {
      const auto stored_key = ValueTraits<K>::as_bytes(key);
      const auto stored_value = ValueTraits<V>::as_bytes(value);
      return core_.insert(ByteSpan(stored_key), ByteSpan(stored_value));
    });
  }

  // Adds `value` when the key has no values yet; false, and nothing
  // changes, when it has some. Costs one descent of the table when the key
  // is new: the lookup and the insert in one tree operation.
  std::expected<bool, StorageError> insert_if_key_absent(const KeyItem& key, const ValueItem& value) {
    if (auto fits = check_key(key); !fits) return std::unexpected(std::move(fits.error()));
    return detail::poisoning_on_failure(transaction_, [&] {
      const auto stored_key = ValueTraits<K>::as_bytes(key);
      const auto stored_value = ValueTraits<V>::as_bytes(value);
      return core_.insert_if_key_absent(ByteSpan(stored_key), ByteSpan(stored_value));
    });
  }

  // insert_if_key_absent() for each pair, in one pass over the table's
  // leaves for ascending keys; the indexes of the pairs refused because
  // their key has values, ascending. Every key is checked before any is stored.
  std::expected<std::vector<std::size_t>, StorageError> insert_first_values(
      std::span<const std::pair<KeyItem, ValueItem>> pairs) {
    for (const auto& pair : pairs) {
      if (auto fits = check_key(pair.first); !fits) return std::unexpected(std::move(fits.error()));
    }
    return detail::poisoning_on_failure(transaction_, [&] {
      using StoredKey = decltype(ValueTraits<K>::as_bytes(pairs.front().first));
      using StoredValue = decltype(ValueTraits<V>::as_bytes(pairs.front().second));
      std::vector<std::pair<StoredKey, StoredValue>> stored;
      stored.reserve(pairs.size());
      for (const auto& [key, value] : pairs) stored.emplace_back(ValueTraits<K>::as_bytes(key), ValueTraits<V>::as_bytes(value));
      std::vector<std::pair<ByteSpan, ByteSpan>> spans;
      spans.reserve(stored.size());
      for (const auto& [key, value] : stored) spans.emplace_back(ByteSpan(key), ByteSpan(value));
      return core_.insert_first_values(spans);
    });
  }

  // Adds each of `values` to the key's set, as insert() one by one would,
  // but with one lookup and one store of the key for a large set. The number
  // of values that were not there. Ascending values cost least.
  std::expected<std::uint64_t, StorageError> insert_values(const KeyItem& key, std::span<const ValueItem> values) {
    if (auto fits = check_key(key); !fits) return std::unexpected(std::move(fits.error()));
    return detail::poisoning_on_failure(transaction_, [&] {
      const auto stored_key = ValueTraits<K>::as_bytes(key);
      std::vector<decltype(ValueTraits<V>::as_bytes(values.front()))> stored_values;
      stored_values.reserve(values.size());
      for (const ValueItem& value : values) stored_values.push_back(ValueTraits<V>::as_bytes(value));
      std::vector<ByteSpan> spans(stored_values.begin(), stored_values.end());
      return core_.insert_values(ByteSpan(stored_key), spans);
    });
  }

  // Takes `value` out of the key's set. True when it was there.
  std::expected<bool, StorageError> remove(const KeyItem& key, const ValueItem& value) {
    if (auto fits = check_key(key); !fits) return std::unexpected(std::move(fits.error()));
    return detail::poisoning_on_failure(transaction_, [&] {
      const auto stored_key = ValueTraits<K>::as_bytes(key);
      const auto stored_value = ValueTraits<V>::as_bytes(value);
      return core_.remove(ByteSpan(stored_key), ByteSpan(stored_value));
    });
  }

  // The key's values, ascending; empty for an absent key.
  std::expected<MultimapValue<V>, StorageError> get(const KeyItem& key) const {
    const auto stored_key = ValueTraits<K>::as_bytes(key);
    auto values = core_.get(ByteSpan(stored_key));
    if (!values) return std::unexpected(std::move(values.error()));
    return MultimapValue<V>(std::move(*values));
  }

  std::expected<MultimapRange<K, V>, StorageError> range(const KeyRange<K>& range) const {
    auto [start, end] = btree_iters::encode_bounds<K>(range);
    auto keys = core_.range_bounds(std::move(start), std::move(end));
    if (!keys) return std::unexpected(std::move(keys.error()));
    return MultimapRange<K, V>(std::move(*keys));
  }

  // get() for many keys. REQUIRES: this table unchanged while the run is held.
  std::expected<MultimapLookupRun<K, V>, StorageError> lookup_run() const {
    auto run = core_.lookup_run();
    if (!run) return std::unexpected(std::move(run.error()));
    return MultimapLookupRun<K, V>(std::move(*run));
  }

  // The number of (key, value) pairs.
  std::uint64_t len() const noexcept { return core_.value_count(); }

 private:
  static std::expected<void, StorageError> check_key(const KeyItem& key) {
    const std::uint64_t length = detail::stored_length<K>(key);
    if (length > MAX_VALUE_LENGTH) return std::unexpected(StorageError::value_too_large(length));
    return {};
  }

  std::string name_;
  std::weak_ptr<WriteTransactionCore> transaction_;  // empty once moved from
  UntypedMultimapTable core_;
};

// A multimap table of a read transaction's snapshot.
template <Key K, MultimapValueType V>
class ReadOnlyMultimapTable {
 public:
  using KeyItem = typename ValueTraits<K>::SelfType;

  // Reads the outer root page with `hint`; its read error is returned.
  static std::expected<ReadOnlyMultimapTable, StorageError> create(
      std::string name, std::optional<BtreeHeader> root, std::uint64_t value_count, ReadHint hint,
      std::shared_ptr<TransactionGuard> transaction_guard, std::shared_ptr<TransactionalMemory> mem) {
    auto tree = Btree<K, DynamicCollectionOf<V>>::create(root, hint, transaction_guard, mem);
    if (!tree) return std::unexpected(std::move(tree.error()));
    return ReadOnlyMultimapTable(std::move(name), std::move(*tree), value_count, std::move(transaction_guard),
                                 std::move(mem));
  }

  const std::string& name() const noexcept { return name_; }

  std::expected<MultimapValue<V>, StorageError> get(const KeyItem& key) const {
    auto stored = tree_.get(key);
    if (!stored) return std::unexpected(std::move(stored.error()));
    if (!*stored) return MultimapValue<V>(UntypedMultimapValue(transaction_guard_));
    auto values = UntypedMultimapValue::from_collection(std::move((*stored)->untyped()), multimap_value_types_of<V>(),
                                                        transaction_guard_, mem_, tree_.untyped().hint());
    if (!values) return std::unexpected(std::move(values.error()));
    return MultimapValue<V>(std::move(*values));
  }

  std::expected<MultimapRange<K, V>, StorageError> range(const KeyRange<K>& range) const {
    const auto& root = tree_.get_root();
    const ReadHint hint = tree_.untyped().hint();
    return MultimapRange<K, V>(UntypedMultimapRange(
        BtreeCursorRange::create<K, DynamicCollectionOf<V>>(
            range, root, mem_, hint),
        multimap_value_types_of<V>(), transaction_guard_, mem_, hint));
  }

  // get() for many keys.
  std::expected<MultimapLookupRun<K, V>, StorageError> lookup_run() const {
    const UntypedReadBtree& tree = tree_.untyped();
    return MultimapLookupRun<K, V>(
        UntypedMultimapLookupRun(UntypedLookupRun(tree), multimap_value_types_of<V>(), tree.hint()));
  }

  std::uint64_t len() const noexcept { return value_count_; }

 private:
  ReadOnlyMultimapTable(std::string name, Btree<K, DynamicCollectionOf<V>> tree, std::uint64_t value_count,
                        std::shared_ptr<TransactionGuard> transaction_guard,
                        std::shared_ptr<TransactionalMemory> mem) noexcept
      : name_(std::move(name)),
        tree_(std::move(tree)),
        value_count_(value_count),
        transaction_guard_(std::move(transaction_guard)),
        mem_(std::move(mem)) {}

  std::string name_;
  Btree<K, DynamicCollectionOf<V>> tree_;
  std::uint64_t value_count_;
  std::shared_ptr<TransactionGuard> transaction_guard_;
  std::shared_ptr<TransactionalMemory> mem_;
};

}  // namespace tarn
