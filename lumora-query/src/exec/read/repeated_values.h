#pragma once

// The values of one property of the nodes a filter reads more than once,
// held for the statement: a far node reached by many rows (a co-author, a
// cited paper) would otherwise cost a record find per row. Values are held
// from the first node read twice on; a filter over distinct nodes notes the
// first kDistinctMost (listed, then in a bitmap) and then nothing. Scalars
// and texts alone (a list's copy could cost more than its read), at most
// kMostValues values and kMostTextBytes of text, held compactly: sixteen
// bytes a value, texts side by side in chunks (a whole-graph export holds a
// value per far node, and a PropertyValue is 64 bytes).
// REQUIRES: one read transaction (values cannot change).

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include <optional>

#include "exec/rows/node_id_map.h"
#include "exec/rows/text_chunks.h"
#include "lumora_graph/property_value.h"

namespace lumora_query::exec {

class RepeatedValues {
 public:
  enum class Held : std::uint8_t { No, Absent, Value };

  // What is held for `node`: No when nothing is, Absent when it has no such
  // property, Value with its value put in `out`.
  Held find_into(lumora_graph::NodeId node, lumora_graph::PropertyValue& out) const {
    if (!repeats_) return Held::No;
    const std::uint32_t* state = states_.find(node);
    if (state == nullptr || *state == kUnheld) return Held::No;
    if (*state == kAbsent) return Held::Absent;
    value_into(cells_[*state - kFirstValue], out);
    return Held::Value;
  }

  // An integer or a text held, seen where it is held: what a comparison
  // takes without a PropertyValue made of it. Null for the other kinds.
  struct Scalar {
    lumora_graph::PropertyValue::Tag tag = lumora_graph::PropertyValue::Tag::Null;
    std::int64_t number = 0;
    std::string_view text;  // valid while this holds it
  };

  // The integer or the text held for `node`, put in `scalar`: false, with
  // nothing put, when none is (nothing held, no value, another kind).
  // Inline: a filter reads a far node's value here on every row.
  [[gnu::always_inline]] bool find_scalar(lumora_graph::NodeId node, Scalar& scalar) const {
    if (!repeats_) return false;
    const std::uint32_t* state = states_.find(node);
    if (state == nullptr || *state < kFirstValue) return false;
    return scalar_of(cells_[*state - kFirstValue], scalar);
  }

  // find_into, with an integer or a text put in `scalar` alone (`out` left
  // as it was), another kind in `out` (`scalar`'s tag Null).
  Held find_scalar_into(lumora_graph::NodeId node, Scalar& scalar, lumora_graph::PropertyValue& out) const {
    if (!repeats_) return Held::No;
    const std::uint32_t* state = states_.find(node);
    if (state == nullptr || *state == kUnheld) return Held::No;
    if (*state == kAbsent) return Held::Absent;
    const Cell& cell = cells_[*state - kFirstValue];
    if (!scalar_of(cell, scalar)) {
      scalar.tag = Tag::Null;
      value_into(cell, out);
    }
    return Held::Value;
  }

  // Notes that `node`'s value (null: it has none) was read from the store:
  // held when some node has come twice and there is room.
  void read(lumora_graph::NodeId node, const lumora_graph::PropertyValue* value) {
    if (!settled_) note(node, value);
  }

 private:
  void note(lumora_graph::NodeId node, const lumora_graph::PropertyValue* value) {
    if (!repeats_) {
      if (first_read(node)) {
        settled_ = seen_many_.size() >= kDistinctMost;  // nodes do not come again
        return;
      }
      repeats_ = true;
      seen_many_ = NodeIdSet();  // from now on every node read is held
    }
    if (value == nullptr) return set_state(node, kAbsent);
    if (!holds(*value)) return;
    cells_.push_back(cell_of(*value));
    set_state(node, static_cast<std::uint32_t>(cells_.size() - 1 + kFirstValue));
  }

  using Tag = lumora_graph::PropertyValue::Tag;
  // A held value: an eight-byte scalar in place, a text's chunk and offset
  // (chunk << 32 | offset) with its size, or another kind's place in others_.
  struct Cell {
    std::uint64_t bits = 0;
    std::uint32_t size = 0;
    Tag tag = Tag::Null;
  };

  Cell cell_of(const lumora_graph::PropertyValue& value) {
    const auto& v = value.variant();
    switch (value.tag()) {
      case Tag::Int: return Cell{std::bit_cast<std::uint64_t>(std::get<std::int64_t>(v)), 0, Tag::Int};
      case Tag::Float: return Cell{std::bit_cast<std::uint64_t>(std::get<double>(v)), 0, Tag::Float};
      case Tag::Bool: return Cell{std::get<bool>(v) ? 1u : 0u, 0, Tag::Bool};
      case Tag::Date: return Cell{std::bit_cast<std::uint64_t>(std::get<lumora_graph::Date>(v).days), 0, Tag::Date};
      case Tag::String: return text_cell(std::get<std::string>(v));
      default:
        others_.push_back(value);
        return Cell{others_.size() - 1, 0, value.tag()};
    }
  }

  void value_into(const Cell& cell, lumora_graph::PropertyValue& out) const {
    auto& v = out.variant();
    switch (cell.tag) {
      case Tag::Int: v.emplace<std::int64_t>(std::bit_cast<std::int64_t>(cell.bits)); return;
      case Tag::Float: v.emplace<double>(std::bit_cast<double>(cell.bits)); return;
      case Tag::Bool: v.emplace<bool>(cell.bits != 0); return;
      case Tag::Date: v.emplace<lumora_graph::Date>(lumora_graph::Date{std::bit_cast<std::int64_t>(cell.bits)}); return;
      case Tag::String: {
        const std::string_view text = text_of(cell);
        // A cell that holds a text already keeps its storage.
        if (auto* held = std::get_if<std::string>(&v)) {
          held->assign(text);
        } else {
          v.emplace<std::string>(text);
        }
        return;
      }
      default: out = others_[cell.bits]; return;
    }
  }

  // `cell`'s integer or text put in `scalar`; false, with nothing put, for another kind.
  [[gnu::always_inline]] bool scalar_of(const Cell& cell, Scalar& scalar) const noexcept {
    if (cell.tag == Tag::Int) {
      scalar = Scalar{Tag::Int, std::bit_cast<std::int64_t>(cell.bits), {}};
      return true;
    }
    if (cell.tag != Tag::String) return false;
    scalar = Scalar{Tag::String, 0, text_of(cell)};
    return true;
  }

  std::string_view text_of(const Cell& cell) const noexcept {
    return texts_.at(
        TextChunks::Place{static_cast<std::uint32_t>(cell.bits >> 32), static_cast<std::uint32_t>(cell.bits)},
        cell.size);
  }

  Cell text_cell(std::string_view text) {
    const TextChunks::Place place = texts_.add(text);
    return Cell{(std::uint64_t{place.chunk} << 32) | place.offset, static_cast<std::uint32_t>(text.size()),
                Tag::String};
  }

  static constexpr std::size_t kMostValues = std::size_t{1} << 20;
  static constexpr std::size_t kMostTextBytes = std::size_t{64} << 20;
  // Distinct nodes read before any repeat, past which none is looked for.
  static constexpr std::size_t kDistinctMost = std::size_t{1} << 14;
  // A node's state once nodes repeat: nothing held, held without a value,
  // or its value's place plus kFirstValue.
  static constexpr std::uint32_t kUnheld = 0;
  static constexpr std::uint32_t kAbsent = 1;
  static constexpr std::uint32_t kFirstValue = 2;
  // States are hashed until this many nodes have come, then kept by id: a
  // filter run for each row of an outer clause reads a few nodes and should
  // not pay for an array as long as the graph's ids.
  static constexpr std::size_t kHashedMost = 4096;
  // The nodes read before any repeat that are listed (see first_read).
  static constexpr std::size_t kSeenListed = 64;

  // Whether `node` is read for the first time. The first kSeenListed nodes
  // are listed: a bitmap up to a far node's id would cost a filter made for
  // each outer row more than its reads. Then they go to the bitmap, and
  // every node after them.
  bool first_read(lumora_graph::NodeId node) {
    if (listed_ == kSeenListed) return seen_many_.insert(node);
    const auto end = seen_first_.begin() + static_cast<std::ptrdiff_t>(listed_);
    if (std::find(seen_first_.begin(), end, node) != end) return false;
    seen_first_[listed_++] = node;
    if (listed_ == kSeenListed) {
      for (const lumora_graph::NodeId id : seen_first_) seen_many_.insert(id);
    }
    return true;
  }

  // Whether `value` may be held, counting its text against the room.
  bool holds(const lumora_graph::PropertyValue& value) {
    using Tag = lumora_graph::PropertyValue::Tag;
    if (value.tag() == Tag::List || value.tag() == Tag::Map) return false;
    if (cells_.size() == kMostValues) {
      settled_ = true;
      return false;
    }
    if (const auto* text = value.get_if<std::string>()) {
      if (text_bytes_ + text->size() > kMostTextBytes) return false;
      text_bytes_ += text->size();
    }
    return true;
  }

  void set_state(lumora_graph::NodeId node, std::uint32_t state) {
    states_[node] = state;
    if (dense_ || states_.size() < kHashedMost) return;
    states_.make_dense(kDenseNodeIds);
    dense_ = true;
  }

  // The nodes read before any repeat: the first ones listed, then all of
  // them in the bitmap (see first_read).
  std::array<lumora_graph::NodeId, kSeenListed> seen_first_{};
  std::size_t listed_ = 0;
  NodeIdSet seen_many_{kDenseNodeIds};
  NodeIdMap<std::uint32_t> states_;
  bool dense_ = false;  // states_ keeps ids below kDenseNodeIds in its array
  std::vector<Cell> cells_;
  std::vector<lumora_graph::PropertyValue> others_;  // the held values of the other kinds
  TextChunks texts_;
  std::size_t text_bytes_ = 0;
  bool repeats_ = false;  // some node has been read twice
  bool settled_ = false;  // no more nodes are noted: too many distinct ones, or no room
};

}  // namespace lumora_query::exec
