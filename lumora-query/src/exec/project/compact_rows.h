#pragma once

// Result rows held column by column in little memory: a stored integer,
// float or boolean is 9 bytes, a stored text 9 bytes and its length and
// bytes in the column's one arena; any other value (nulls, literals, lists, entities,
// temporal values) is held whole as a Value. A cell comes back as the very
// Value it was, so a full ORDER BY over millions of rows holds them here,
// sorts their positions, and makes each row only when it is handed out.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lumora_query/ast.h"
#include "lumora_query/query_error.h"

#include "lumora_query/executor.h"
#include "lumora_query/value.h"
#include "values/scalar_view.h"
#include "values/work_meter.h"

namespace lumora_query::exec {

class ExecutionGuard;
struct TopKStats;

class CompactRows {
 public:
  explicit CompactRows(std::size_t width) : columns_(width) {}
  CompactRows(CompactRows&&) noexcept = default;
  CompactRows& operator=(CompactRows&&) noexcept = default;

  std::size_t width() const noexcept { return columns_.size(); }
  std::size_t size() const noexcept { return columns_.empty() ? rows_ : columns_.front().tags.size(); }

  // Adds a row of width() cells; its cells are moved from.
  void add(std::vector<Value>& row);

  // The view ORDER BY compares cell (r, c) by; none where the value must be
  // compared whole (see sort_key_view). Views stay valid until the next add.
  std::optional<ScalarView> view(std::size_t r, std::size_t c) const;
  // The integer of cell (r, c) when it holds a stored one.
  std::optional<std::int64_t> int_at(std::size_t r, std::size_t c) const;
  // The value cell (r, c) holds whole, or null for a compact cell.
  const Value* whole(std::size_t r, std::size_t c) const;
  // Cell (r, c) as a Value.
  Value value(std::size_t r, std::size_t c) const;
  // The tag of the stored integer, float, boolean or text every row holds
  // in column c, when they are all of one such kind.
  std::optional<PropertyValue::Tag> sole_tag(std::size_t c) const;

  // Row r's first `count` cells into `row` (resized to `count`). With a
  // taker, each compact cell is offered first while every cell before it was
  // taken; a taken cell is left as it was in `row`.
  void row_into(std::size_t r, std::size_t count, std::vector<Value>& row, StoredCellTaker* taker) const;

  // Frees everything; the values held whole go through `guard` (a stopped
  // statement frees them late, see ExecutionGuard::let_go).
  void let_go(ExecutionGuard& guard) noexcept;

 private:
  static constexpr std::uint8_t kWhole = 0xff;  // a tag: the cell is a Value in `values`

  struct Column {
    std::vector<std::uint8_t> tags;  // PropertyValue::Tag of a compact cell, else kWhole
    std::vector<std::uint64_t> bits;  // the integer, float or boolean; a text's arena offset; a whole value's index
    std::string arena;                // texts, each its length (LEB128) then its bytes
    std::vector<Value> values;
    std::uint32_t tags_seen = 0;  // a bit per compact tag held, and kWholeSeen
  };
  static constexpr std::uint32_t kWholeSeen = 1u << 31;

  std::string_view text_at(const Column& column, std::uint64_t offset) const;
  // Compact cell r of `column` decoded from its bits: the one decode that
  // view(), value() and row_into() share.
  ScalarView compact_view(const Column& column, std::size_t r) const;

  std::vector<Column> columns_;
  std::size_t rows_ = 0;  // rows of no column
};

// The positions of `rows` in ORDER BY order, then what SKIP and LIMIT let
// through, as ordered_positions gives them; entry e's keys are column
// `key_columns[e]`. Keys are compared where they are held, no view kept.
std::expected<std::vector<std::size_t>, QueryError> ordered_positions(const CompactRows& rows,
                                                                      std::span<const std::size_t> key_columns,
                                                                      std::span<const ast::SortDir> dirs,
                                                                      std::optional<std::int64_t> skip,
                                                                      std::optional<std::int64_t> limit,
                                                                      WorkMeter& meter, TopKStats* stats = nullptr);

}  // namespace lumora_query::exec
