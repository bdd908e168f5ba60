#pragma once

// Group keys of an aggregating projection and the first-seen group index:
// one hash lookup per row, groups numbered in the order their first row
// arrived, so grouping never sorts.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "exec/rows/hash_key.h"
#include "exec/rows/text_chunks.h"

namespace lumora_query::exec {

// One entry per projection item: the key of a grouping item, none for an
// aggregating one.
using GroupKey = std::vector<std::optional<HashKey>>;

struct GroupKeyHash {
  std::size_t operator()(const GroupKey& key) const noexcept;
};

// Where a lookup that missed left off: the key's hash and the empty slot
// it would take, so that adding it hashes and probes no more.
struct SlotMiss {
  std::size_t hash = 0;
  std::size_t slot = 0;
};

// Open addressing over keys held elsewhere in group order: a slot holds a
// key's hash and its position, and a byte of the hash stands for the slot
// in a list of its own. A probe walks those bytes, a few per cache line, and
// looks at a slot only when its byte matches: a new key, the common probe of
// a grouping whose keys hardly repeat, most often touches its byte alone,
// where a table of slots too large for the cache would cost a miss. A slot's
// key is touched only when its whole hash matches. A table at most half full
// keeps the runs short.
class PositionSlots {
 public:
  // Groups reserved for at first, at most: the rows of a statement are
  // often far more than its groups.
  static std::size_t reserved(std::size_t expected_rows) noexcept {
    return std::min(expected_rows, std::size_t{1} << 16);
  }
  // Room for `count` positions without growing.
  explicit PositionSlots(std::size_t count) {
    std::size_t slots = kMinSlots;
    while (slots < 2 * count) slots *= 2;
    tags_.assign(slots, kEmptyTag);
    slots_ = fresh_slots(slots);
  }

  // The slot of `hash` whose position `same` accepts, or the empty slot
  // that ends the run.
  template <class Same>
  [[gnu::always_inline]] std::size_t probe(std::size_t hash, const Same& same) const {
    const std::size_t mask = tags_.size() - 1;
    const std::uint8_t tag = tag_of(hash);
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const std::uint8_t held = tags_[i];
      if (held == kEmptyTag) return i;
      if (held == tag && slots_[i].hash == hash && same(slots_[i].position)) return i;
    }
  }
  // The position in `slot`; none when it is empty.
  std::optional<std::size_t> position(std::size_t slot) const noexcept {
    if (tags_[slot] == kEmptyTag) return std::nullopt;
    return slots_[slot].position;
  }
  // `position` into the slot `miss` found empty; `held` positions in all now.
  void put(const SlotMiss& miss, std::size_t position, std::size_t held) {
    tags_[miss.slot] = tag_of(miss.hash);
    slots_[miss.slot] = Slot{miss.hash, position};
    if (2 * held > tags_.size()) grow();
  }

 private:
  static constexpr std::size_t kMinSlots = 16;
  static constexpr std::uint8_t kEmptyTag = 0;
  // Read only where its tag is set: a new table's slots are left unwritten,
  // so that growing touches no slot it does not fill.
  struct Slot {
    std::size_t hash;
    std::size_t position;
  };
  static std::unique_ptr<Slot[]> fresh_slots(std::size_t count) {
    return std::make_unique_for_overwrite<Slot[]>(count);
  }

  // The hash's top bits, apart from the low ones that choose its slot; never kEmptyTag.
  [[gnu::always_inline]] static std::uint8_t tag_of(std::size_t hash) noexcept {
    return static_cast<std::uint8_t>(hash >> 57 | 0x80);
  }

  void grow() {
    std::vector<std::uint8_t> old_tags(tags_.size() * 2, kEmptyTag);
    std::unique_ptr<Slot[]> old = fresh_slots(old_tags.size());
    old_tags.swap(tags_);
    old.swap(slots_);
    const std::size_t mask = tags_.size() - 1;
    for (std::size_t at = 0; at < old_tags.size(); ++at) {
      if (old_tags[at] == kEmptyTag) continue;
      std::size_t i = old[at].hash & mask;
      while (tags_[i] != kEmptyTag) i = (i + 1) & mask;
      tags_[i] = old_tags[at];
      slots_[i] = old[at];
    }
  }

  std::vector<std::uint8_t> tags_;  // per slot, its hash's tag; kEmptyTag: empty; a power of two in size
  std::unique_ptr<Slot[]> slots_;   // as many as tags_
};

// The keys held in group order, found through PositionSlots. Its memory is
// two flat lists, which a stopped statement lets go of whole.
template <class Key, class Hash>
class KeyIndex {
 public:
  // Room for `expected_rows` groups without growing, up to a cap.
  explicit KeyIndex(std::size_t expected_rows = 0) : slots_(PositionSlots::reserved(expected_rows)) {
    keys_.reserve(PositionSlots::reserved(expected_rows));
  }

  // The position of the key's group and whether this row created it.
  std::pair<std::size_t, bool> find_or_add(Key key) {
    Miss miss;
    if (const auto found = find(key, miss)) return {*found, false};
    return {add_missed(std::move(key), miss), true};
  }
  // The position of the key's group; none when no row had the key yet.
  std::optional<std::size_t> find(const Key& key) const {
    Miss miss;
    return find(key, miss);
  }
  using Miss = SlotMiss;
  // find(), recording a miss in `miss`.
  [[gnu::always_inline]] std::optional<std::size_t> find(const Key& key, Miss& miss) const {
    miss.hash = Hash{}(key);
    miss.slot = slots_.probe(miss.hash, [&](std::size_t position) { return keys_[position] == key; });
    return slots_.position(miss.slot);
  }
  // The key of a find() that missed, added where it left off; its position.
  // REQUIRES: nothing was added since that find().
  std::size_t add_missed(Key key, const Miss& miss) {
    const std::size_t position = keys_.size();
    keys_.push_back(std::move(key));
    slots_.put(miss, position, keys_.size());
    return position;
  }
  std::size_t size() const noexcept { return keys_.size(); }
  // The keys, for a caller letting go of them; the index is of no use after.
  std::vector<Key>& keys() noexcept { return keys_; }

 private:
  std::vector<Key> keys_;  // keys_[p] is the key of group p
  PositionSlots slots_;
};

using GroupIndex = KeyIndex<GroupKey, GroupKeyHash>;

// The groups of one grouping item by its key, numbered in first-seen order,
// as KeyIndex<HashKey> numbers them. A text key, the common one (a name, a
// title), is held side by side with the others' texts in chunks, not as a
// string of its own, and is looked up by a view of the row's text, so
// neither a probe nor a new group copies a key into a string first.
class HeldKeyIndex {
 public:
  // A key looked up: a text when `key` is null, else `key`.
  struct Probe {
    const HashKey* key = nullptr;
    std::string_view text;
  };
  static Probe probe_of(const HashKey& key) noexcept {
    if (const auto* text = std::get_if<HashKey::String>(&key.v)) return Probe{nullptr, text->bytes};
    return Probe{&key, {}};
  }
  static Probe probe_of(std::string_view text) noexcept { return Probe{nullptr, text}; }

  explicit HeldKeyIndex(std::size_t expected_rows = 0) : slots_(PositionSlots::reserved(expected_rows)) {
    held_.reserve(PositionSlots::reserved(expected_rows));
  }

  using Miss = SlotMiss;

  [[gnu::always_inline]] std::optional<std::size_t> find(Probe probe, Miss& miss) const {
    miss.hash = hash(probe);
    miss.slot = slots_.probe(miss.hash, [&](std::size_t position) { return same(held_[position], probe); });
    return slots_.position(miss.slot);
  }
  std::optional<std::size_t> find(Probe probe) const {
    Miss miss;
    return find(probe, miss);
  }
  // REQUIRES: nothing was added since the find() that missed.
  std::size_t add_missed(Probe probe, const Miss& miss) {
    const std::size_t position = held_.size();
    held_.push_back(probe.key == nullptr ? text_cell(probe.text) : other_cell(*probe.key));
    slots_.put(miss, position, held_.size());
    return position;
  }
  std::pair<std::size_t, bool> find_or_add(Probe probe) {
    Miss miss;
    if (const auto found = find(probe, miss)) return {*found, false};
    return {add_missed(probe, miss), true};
  }
  std::size_t size() const noexcept { return held_.size(); }
  // The text key at `position`; none when that key is no text.
  std::optional<std::string_view> text(std::size_t position) const noexcept {
    const Cell& cell = held_[position];
    if (cell.place.chunk == kOther || cell.place.chunk == kWord) return std::nullopt;
    return texts_.at(cell.place, cell.size);
  }

 private:
  static constexpr std::uint32_t kOther = static_cast<std::uint32_t>(-1);
  static constexpr std::uint32_t kWord = static_cast<std::uint32_t>(-2);
  // A text's place and size; for a key of one word (see one_word), chunk
  // kWord, its kind as the offset and the word as the size; for any other
  // key, chunk kOther and its place in others_ as the size.
  struct Cell {
    TextChunks::Place place;
    std::size_t size = 0;
  };

  // A node, relationship, integer or float key: its kind and its one word,
  // held in its cell, hashed and compared with no call (a group's key is
  // most often a node, and an integer key most often one of few).
  [[gnu::always_inline]] static bool one_word(const HashKey& key, std::uint32_t& kind, std::uint64_t& word) noexcept {
    if (const auto* node = std::get_if<HashKey::Node>(&key.v)) {
      word = node->id;
    } else if (const auto* edge = std::get_if<HashKey::Edge>(&key.v)) {
      word = edge->id;
    } else if (const auto* integer = std::get_if<HashKey::Int>(&key.v)) {
      word = static_cast<std::uint64_t>(integer->value);
    } else if (const auto* real = std::get_if<HashKey::Float>(&key.v)) {
      word = real->bits;
    } else {
      return false;
    }
    kind = static_cast<std::uint32_t>(key.v.index());
    return true;
  }

  // As HashKeyHash hashes the key, a text without making its key.
  [[gnu::always_inline]] static std::size_t hash(Probe probe) noexcept {
    if (probe.key != nullptr) {
      std::uint32_t kind = 0;
      std::uint64_t word = 0;
      if (!one_word(*probe.key, kind, word)) return HashKeyHash{}(*probe.key);
      KeyHasher h;
      h.word(kind);
      h.word(word);
      return static_cast<std::size_t>(h.done());
    }
    KeyHasher h;
    h.word(kTextIndex);
    h.bytes(probe.text);
    return static_cast<std::size_t>(h.done());
  }
  static constexpr std::size_t kTextIndex = HashKey::Variant(HashKey::String{}).index();

  [[gnu::always_inline]] bool same(const Cell& cell, Probe probe) const noexcept {
    if (cell.place.chunk == kWord) {
      std::uint32_t kind = 0;
      std::uint64_t word = 0;
      return probe.key != nullptr && one_word(*probe.key, kind, word) && kind == cell.place.offset &&
             word == cell.size;
    }
    if (cell.place.chunk == kOther) return probe.key != nullptr && others_[cell.size] == *probe.key;
    return probe.key == nullptr && cell.size == probe.text.size() && texts_.at(cell.place, cell.size) == probe.text;
  }

  Cell other_cell(const HashKey& key) {
    std::uint32_t kind = 0;
    std::uint64_t word = 0;
    if (one_word(key, kind, word)) return Cell{TextChunks::Place{kWord, kind}, word};
    others_.push_back(key);
    return Cell{TextChunks::Place{kOther, 0}, others_.size() - 1};
  }
  Cell text_cell(std::string_view text) { return Cell{texts_.add(text), text.size()}; }

  std::vector<Cell> held_;  // held_[p] is the key of group p
  PositionSlots slots_;
  TextChunks texts_;
  std::vector<HashKey> others_;
};

// A group found by its grouping items' key numbers: each item numbers its
// distinct keys in first-seen order (a KeyIndex of its own), so a row's
// combined key is a few integers, hashed and compared without going over
// the keys' texts again, and an item whose key a row did not read anew
// keeps its number.
using KeyNumbers = std::vector<std::size_t>;

// The groups by their key numbers, as KeyIndex<KeyNumbers> would find
// them, with every group's numbers side by side in one list: a new group
// makes no list of its own (a row of keys from two nodes finds its group
// here). While every item's numbers fit a few bits (keys of few distinct
// values, the common grouping), a group is found in a flat table indexed by
// the numbers' bits side by side, with no hash; past kDenseBits in all, the
// groups move to a hash table for good.
class NumberedGroups {
 public:
  NumberedGroups() = default;
  // Numbers of `width` items, with room for `expected_rows` groups up to the cap.
  NumberedGroups(std::size_t width, std::size_t expected_rows)
      : width_(width), bits_(width, 1), shifts_(width), expected_(PositionSlots::reserved(expected_rows)) {
    numbers_.reserve(width * expected_);
    place_items();
    dense_on_ = width <= kDenseBits;
    if (dense_on_) {
      dense_.assign(std::size_t{1} << width, 0);
    } else {
      slots_ = PositionSlots(expected_);
    }
  }

  using Miss = SlotMiss;
  [[gnu::always_inline]] std::optional<std::size_t> find(const KeyNumbers& numbers, Miss& miss) const {
    if (dense_on_) {
      std::size_t at = 0;
      // A number past its item's bits is new, and so is its group.
      if (!dense_place(numbers.data(), at)) return std::nullopt;
      const std::uint32_t group = dense_[at];
      if (group == 0) return std::nullopt;
      return group - 1;
    }
    miss.hash = hash(numbers.data());
    miss.slot = slots_.probe(miss.hash, [&](std::size_t position) { return same(position, numbers.data()); });
    return slots_.position(miss.slot);
  }
  // REQUIRES: nothing was added since the find() that missed.
  std::size_t add_missed(const KeyNumbers& numbers, const Miss& miss) {
    const std::size_t position = groups_++;
    numbers_.insert(numbers_.end(), numbers.begin(), numbers.end());
    if (!dense_on_) {
      slots_.put(miss, position, groups_);
      return position;
    }
    std::size_t at = 0;
    if (dense_place(numbers.data(), at)) {
      dense_[at] = static_cast<std::uint32_t>(groups_);
    } else {
      widen(numbers.data());
    }
    return position;
  }
  std::pair<std::size_t, bool> find_or_add(const KeyNumbers& numbers) {
    Miss miss;
    if (const auto found = find(numbers, miss)) return {*found, false};
    return {add_missed(numbers, miss), true};
  }
  std::size_t size() const noexcept { return groups_; }

 private:
  static constexpr std::size_t kDenseBits = 16;

  // The table place of `numbers`; false when one is past its item's bits.
  // One test for all items: a row's numbers are mostly all in their bits.
  [[gnu::always_inline]] bool dense_place(const std::size_t* numbers, std::size_t& at) const {
    std::size_t past = 0;
    for (std::size_t k = 0; k < width_; ++k) {
      past |= numbers[k] >> bits_[k];
      at |= numbers[k] << shifts_[k];
    }
    return past == 0;
  }

  // Each item's bits placed after the bits of the items before it.
  void place_items() {
    std::size_t shift = 0;
    for (std::size_t k = 0; k < width_; ++k) {
      shifts_[k] = shift;
      shift += bits_[k];
    }
  }

  // Room in the table for `numbers` (just added, as the last group): each
  // item's bits grown to hold its number, and the table made anew; past
  // kDenseBits in all, every group goes to the hash table instead.
  void widen(const std::size_t* numbers) {
    std::size_t total = 0;
    for (std::size_t k = 0; k < width_; ++k) {
      while (numbers[k] >> bits_[k] != 0) ++bits_[k];
      total += bits_[k];
    }
    if (total > kDenseBits) {
      to_hash();
      return;
    }
    place_items();
    dense_.assign(std::size_t{1} << total, 0);
    for (std::size_t g = 0; g < groups_; ++g) {
      std::size_t at = 0;
      dense_place(numbers_.data() + g * width_, at);
      dense_[at] = static_cast<std::uint32_t>(g + 1);
    }
  }

  void to_hash() {
    dense_on_ = false;
    dense_ = {};
    slots_ = PositionSlots(std::max(expected_, groups_));
    for (std::size_t g = 0; g < groups_; ++g) {
      Miss miss;
      miss.hash = hash(numbers_.data() + g * width_);
      miss.slot = slots_.probe(miss.hash, [](std::size_t) { return false; });  // every group's numbers differ
      slots_.put(miss, g, g + 1);
    }
  }

  [[gnu::always_inline]] std::size_t hash(const std::size_t* numbers) const {
    KeyHasher h;
    for (std::size_t k = 0; k < width_; ++k) h.word(numbers[k]);
    return static_cast<std::size_t>(h.done());
  }
  [[gnu::always_inline]] bool same(std::size_t position, const std::size_t* numbers) const {
    const std::size_t* held = numbers_.data() + position * width_;
    for (std::size_t k = 0; k < width_; ++k) {
      if (held[k] != numbers[k]) return false;
    }
    return true;
  }

  std::size_t width_ = 0;
  std::size_t groups_ = 0;
  std::vector<std::size_t> numbers_;  // width_ per group, in group order
  std::vector<std::size_t> bits_;     // per item, the bits its numbers take in a table place
  std::vector<std::size_t> shifts_;   // per item, where its bits start in a table place
  std::size_t expected_ = 0;
  bool dense_on_ = false;
  std::vector<std::uint32_t> dense_;  // by place, the group's position + 1; 0: none
  PositionSlots slots_{0};
};
using KeyNumbering = HeldKeyIndex;

// Keeps the first row of each key, in input order; `key_of(row)` gives a
// std::expected key, whose first error is returned with no rows. On that
// failure `let_go` is called with each list held (the rows, those kept, the
// keys seen), so that a stopped statement frees them in bulk, not inline.
template <class Row, class KeyOf, class LetGo>
auto dedup_by_key(std::vector<Row> rows, KeyOf&& key_of, LetGo&& let_go)
    -> std::expected<std::vector<Row>, typename decltype(key_of(rows.front()))::error_type> {
  using Key = typename decltype(key_of(rows.front()))::value_type;
  KeyIndex<Key, HashKeyHash> seen(rows.size());
  std::vector<Row> out;
  for (auto& row : rows) {
    auto key = key_of(row);
    if (!key) {
      let_go(rows);
      let_go(out);
      let_go(seen.keys());
      return std::unexpected(std::move(key.error()));
    }
    if (seen.find_or_add(std::move(*key)).second) out.push_back(std::move(row));
  }
  return out;
}

}  // namespace lumora_query::exec
