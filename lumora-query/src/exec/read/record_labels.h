#pragma once

// The label ids of the node records one read transaction has shown, by node
// id, so that a label test of a node seen before reads nothing: a far node
// reached by many rows, or tested by several filters of a statement, is
// found once. The tests fill it record by record; once the records found one
// by one would have paid for a walk of the whole table, one forward walk
// fills every id below kDenseNodeIds (a find descends the tree, a step of the
// walk costs a small fraction of that). Bounded: a byte per id up to the
// highest below kDenseNodeIds (4 MiB at most), at most kHashedMost ids above
// it, at most kMostSets distinct label sets.
// REQUIRES: one read transaction (records cannot change).

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "exec/rows/node_id_map.h"
#include "lumora_graph/records.h"

namespace lumora_query::exec {

class RecordLabels {
 public:
  // Whether `node`'s record lists `label_id`: none inside when the node has
  // no record, none outside when it is not known here.
  std::optional<std::optional<bool>> has(lumora_graph::NodeId node, std::uint32_t label_id) const {
    const std::uint8_t* state = states_.find(node);
    const std::uint8_t known = state != nullptr ? *state : kUnknown;
    if (known >= kFirstSet) {
      const std::vector<std::uint32_t>& labels = sets_[known - kFirstSet];
      return std::optional<bool>(std::ranges::find(labels, label_id) != labels.end());
    }
    if (known == kNoRecord || (known == kUnknown && walked_ && node < kDenseNodeIds)) {
      return std::optional<std::optional<bool>>(std::in_place);
    }
    return std::nullopt;
  }

  // Notes `node`'s record, found one by one.
  void found(lumora_graph::NodeId node, lumora_graph::ByteSpan record) {
    ++finds_;
    note(node, record);
  }
  // Notes that `node` has no record.
  void found_none(lumora_graph::NodeId node) {
    ++finds_;
    set(node, kNoRecord);
  }

  // Whether the walk should be made now, given the table's `records`
  // (asked for once the finds are many: none until then).
  bool wants_count() const noexcept { return !settled_ && !records_ && finds_ >= kFindsBeforeWalk; }
  void count_records(std::uint64_t records) noexcept { records_ = records; }
  bool walk_pays() const noexcept { return !settled_ && records_ && finds_ >= *records_ / kStepsPerFind; }

  // Before the walk: every id below kDenseNodeIds goes in the array.
  void begin_walk() {
    if (dense_) return;
    states_.make_dense(kDenseNodeIds);
    dense_ = true;
  }
  // The walk's record of `node`, in id order below kDenseNodeIds.
  void walked(lumora_graph::NodeId node, lumora_graph::ByteSpan record) { note(node, record); }
  // Ends the walk: `complete` when it met every record below kDenseNodeIds,
  // so that an id it left unknown there has none.
  void walk_ended(bool complete) noexcept {
    settled_ = true;
    walked_ = complete;
  }
  // Whether a walk was made or tried: no other one pays.
  bool settled() const noexcept { return settled_; }

 private:
  // Records per find before the walk pays. A find costs four to six steps
  // of the walk; asking for a few more finds first spares a statement that
  // stops testing soon after a walk it would not use.
  static constexpr std::uint64_t kStepsPerFind = 8;
  static constexpr std::uint64_t kFindsBeforeWalk = 4096;
  static constexpr std::size_t kHashedMost = 4096;
  static constexpr std::size_t kMostSets = 250;
  // A node's state: unknown, read each time (a record the walk could not
  // check, or past the sets kept), no record, or its set's index plus kFirstSet.
  static constexpr std::uint8_t kUnknown = 0;
  static constexpr std::uint8_t kReadAgain = 1;
  static constexpr std::uint8_t kNoRecord = 2;
  static constexpr std::uint8_t kFirstSet = 3;

  void note(lumora_graph::NodeId node, lumora_graph::ByteSpan record) {
    // Only a record a read would accept: any other is read again, to fail as it does.
    if (!lumora_graph::encode::sound_node_prop_part(record)) {
      set(node, kReadAgain);
      return;
    }
    set(node, set_of(record));
  }

  // The state of the record's label set, added when new.
  std::uint8_t set_of(lumora_graph::ByteSpan record) {
    const std::size_t count = std::to_integer<std::size_t>(record[0]);
    const auto same = [&](const std::vector<std::uint32_t>& labels) {
      if (labels.size() != count) return false;
      for (std::size_t i = 0; i < count; ++i) {
        if (labels[i] != label_at(record, i)) return false;
      }
      return true;
    };
    for (std::size_t i = 0; i < sets_.size(); ++i) {
      if (same(sets_[i])) return static_cast<std::uint8_t>(kFirstSet + i);
    }
    if (sets_.size() == kMostSets) return kReadAgain;
    std::vector<std::uint32_t>& labels = sets_.emplace_back();
    for (std::size_t i = 0; i < count; ++i) labels.push_back(label_at(record, i));
    return static_cast<std::uint8_t>(kFirstSet + sets_.size() - 1);
  }

  static std::uint32_t label_at(lumora_graph::ByteSpan record, std::size_t i) noexcept {
    std::uint32_t id;
    std::memcpy(&id, record.data() + 1 + 4 * i, sizeof id);
    if constexpr (std::endian::native == std::endian::big) id = std::byteswap(id);
    return id;
  }

  void set(lumora_graph::NodeId node, std::uint8_t state) {
    if (node >= kDenseNodeIds && states_.find(node) == nullptr && ++hashed_above_ > kHashedMost) return;
    states_[node] = state;
    // Hashed while few nodes are known (a statement that tests a handful),
    // then by id.
    if (!dense_ && ++noted_ == kHashedMost) {
      states_.make_dense(kDenseNodeIds);
      dense_ = true;
    }
  }

  NodeIdMap<std::uint8_t> states_;
  std::vector<std::vector<std::uint32_t>> sets_;  // distinct label sets, in stored order
  std::uint64_t finds_ = 0;  // records found one by one
  std::optional<std::uint64_t> records_;
  std::size_t noted_ = 0;
  std::size_t hashed_above_ = 0;
  bool dense_ = false;
  bool settled_ = false;
  bool walked_ = false;
};

}  // namespace lumora_query::exec
