/*
 * Each cell is split into a tag byte and a 64-bit word in its column, and the tag alone says
 * whether that word is the scalar itself, an arena offset or an index into the whole Values. add()
 * chooses the form, and the readers test for kWhole before compact_view() decodes the word.
 * Sorting moves no cells: ordered_positions() gives select_positions() a comparator over row
 * numbers, which reads both cells in place at each comparison.
 */
#include "exec/project/compact_rows.h"

#include <bit>

#include "exec/project/ordering.h"
#include "exec/run/execution_guard.h"
#include "lumora_query/internal_error.h"

namespace lumora_query::exec {
namespace {

using Tag = PropertyValue::Tag;

// A tag let in here needs its own branch in add() and case in compact_view(), whose default
// decodes the word as a text offset.
bool compact_tag(Tag tag) noexcept {
  return tag == Tag::Int || tag == Tag::Float || tag == Tag::Bool || tag == Tag::String;
}

// A compact cell as a taker is offered it.
StoredCell stored_cell(const ScalarView& view) noexcept {
  StoredCell cell;
  cell.tag = view.tag;
  cell.integer = view.i;
  cell.real = view.f;
  cell.boolean = view.b;
  cell.text = view.s;
  return cell;
}

}  // namespace

void CompactRows::add(std::vector<Value>& row) {
  // Without columns there are no tags to count rows by, so size() falls back on this counter.
  if (columns_.empty()) ++rows_;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    Column& column = columns_[c];
    // A row shorter than the table gets an empty Value in each cell it lacks, which keeps all
    // columns equally long.
    const PropertyValue* stored = c < row.size() ? row[c].stored() : nullptr;
    if (stored == nullptr || !compact_tag(stored->tag())) {
      // Read before the push, so it is the index the new Value is about to take.
      column.bits.push_back(column.values.size());
      column.values.push_back(c < row.size() ? std::move(row[c]) : Value());
      column.tags.push_back(kWhole);
      column.tags_seen |= kWholeSeen;
      continue;
    }
    std::uint64_t bits = 0;
    if (const auto* i = stored->get_if<std::int64_t>()) bits = std::bit_cast<std::uint64_t>(*i);
    // The bit pattern is kept, not the number converted, so -0.0 and NaN come back unchanged.
    if (const auto* f = stored->get_if<double>()) bits = std::bit_cast<std::uint64_t>(*f);
    if (const auto* b = stored->get_if<bool>()) bits = *b ? 1 : 0;
    if (const auto* s = stored->get_if<std::string>()) {
      bits = column.arena.size();
      // Seven bits a byte, lowest first, the high bit meaning more follow: length 300 is written
      // as 0xAC 0x02. An empty text still writes one zero byte, so its offset can be decoded.
      for (std::uint64_t n = s->size(); ; n >>= 7) {
        column.arena.push_back(static_cast<char>((n & 0x7f) | (n >= 0x80 ? 0x80 : 0)));
        if (n < 0x80) break;
      }
      column.arena.append(*s);
    }
    column.bits.push_back(bits);
    column.tags.push_back(static_cast<std::uint8_t>(stored->tag()));
    column.tags_seen |= 1u << static_cast<unsigned>(stored->tag());
  }
}

std::optional<PropertyValue::Tag> CompactRows::sole_tag(std::size_t c) const {
  const std::uint32_t seen = columns_[c].tags_seen;
  // Int and Float together set two bits and give none. The kWholeSeen test is needed because a
  // column of only whole values also has a single bit set.
  if (seen == 0 || (seen & kWholeSeen) != 0 || std::popcount(seen) != 1) return std::nullopt;
  return static_cast<Tag>(std::countr_zero(seen));
}

std::string_view CompactRows::text_at(const Column& column, std::uint64_t offset) const {
  std::uint64_t n = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(column.arena[offset++]);
    n |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) break;
  }
  // The offset now stands past the length bytes. Taking substr of a view, not of the string,
  // avoids a copy, so the result points into the arena.
  return std::string_view(column.arena).substr(offset, n);
}

// Inline: ORDER BY's comparisons view two cells each.
[[gnu::always_inline]] inline ScalarView CompactRows::compact_view(const Column& column, std::size_t r) const {
  ScalarView v;
  v.tag = static_cast<Tag>(column.tags[r]);
  const std::uint64_t bits = column.bits[r];
  switch (v.tag) {
    case Tag::Int: v.i = std::bit_cast<std::int64_t>(bits); break;
    case Tag::Float: v.f = std::bit_cast<double>(bits); break;
    case Tag::Bool: v.b = bits != 0; break;
    default: v.s = text_at(column, bits); break;
  }
  return v;
}

std::optional<ScalarView> CompactRows::view(std::size_t r, std::size_t c) const {
  const Column& column = columns_[c];
  if (column.tags[r] == kWhole) return sort_key_view(column.values[column.bits[r]]);
  return compact_view(column, r);
}

std::optional<std::int64_t> CompactRows::int_at(std::size_t r, std::size_t c) const {
  const Column& column = columns_[c];
  // An integer held whole also gives none, so none doesn't prove that the cell is no integer.
  if (column.tags[r] != static_cast<std::uint8_t>(Tag::Int)) return std::nullopt;
  return std::bit_cast<std::int64_t>(column.bits[r]);
}

const Value* CompactRows::whole(std::size_t r, std::size_t c) const {
  const Column& column = columns_[c];
  return column.tags[r] == kWhole ? &column.values[column.bits[r]] : nullptr;
}

Value CompactRows::value(std::size_t r, std::size_t c) const {
  const Column& column = columns_[c];
  if (column.tags[r] == kWhole) return column.values[column.bits[r]];
  const ScalarView cell = compact_view(column, r);
  switch (cell.tag) {
    case Tag::Int: return PropertyValue(cell.i);
    case Tag::Float: return PropertyValue(cell.f);
    case Tag::Bool: return PropertyValue(cell.b);
    default: return PropertyValue(cell.s);
  }
}

void CompactRows::row_into(std::size_t r, std::size_t count, std::vector<Value>& row, StoredCellTaker* taker) const {
  row.resize(count);
  bool offering = taker != nullptr;
  for (std::size_t c = 0; c < count; ++c) {
    const Column& column = columns_[c];
    // The first whole or refused cell ends the offering for the rest of the row: with an integer,
    // a list and an integer, only the first is offered, and the last is made as a Value although
    // it is compact.
    offering = offering && column.tags[r] != kWhole && taker->take(c, stored_cell(compact_view(column, r)));
    if (!offering) row[c] = value(r, c);
  }
}

void CompactRows::let_go(ExecutionGuard& guard) noexcept {
  for (Column& column : columns_) {
    guard.let_go(column.values);
    LateFree::free_now(column.tags);
    LateFree::free_now(column.bits);
    // Swapping with a temporary releases the buffer, where clear() could keep its capacity.
    std::string().swap(column.arena);
    column.tags_seen = 0;
  }
  rows_ = 0;
}

namespace {

// The keys select_positions compares: two texts or two integers where they
// are held, anything else as ordered_positions compares it.
struct CompactKeys {
  const CompactRows& rows;
  std::span<const std::size_t> columns;
  std::span<const ast::SortDir> dirs;

  // Entries before `from` are not compared, so a caller passing more than 0 must have settled them
  // already.
  std::weak_ordering compare(std::size_t a, std::size_t b, std::size_t from) const {
    for (std::size_t e = from; e < columns.size(); ++e) {
      const std::size_t c = columns[e];
      const std::optional<ScalarView> x = rows.view(a, c);
      const std::optional<ScalarView> y = rows.view(b, c);
      std::weak_ordering order = std::weak_ordering::equivalent;
      if (x && y) {
        order = compare_key_views(*x, *y);
      } else {
        // A list, an entity or a parameter: compared whole, the other side
        // made a Value when it is held compact.
        const Value* whole_a = rows.whole(a, c);
        const Value* whole_b = rows.whole(b, c);
        // One made Value is enough: a compact cell always has a view, so at least one side is
        // whole here. When both are, `made` stays unused.
        const Value made = whole_a == nullptr ? rows.value(a, c) : whole_b == nullptr ? rows.value(b, c) : Value();
        order = value_cmp::compare_non_null(whole_a ? *whole_a : made, whole_b ? *whole_b : made);
      }
      if (order != 0) return directed(order, dirs[e]);
    }
    return std::weak_ordering::equivalent;
  }

  std::optional<IntKey> first_int(std::size_t i) const {
    // Needs at least one key column.
    const std::optional<std::int64_t> first = rows.int_at(i, columns[0]);
    if (!first) return std::nullopt;
    return IntKey{PropertyValue::Tag::Int, *first};
  }
};

}  // namespace

std::expected<std::vector<std::size_t>, QueryError> ordered_positions(const CompactRows& rows,
                                                                      std::span<const std::size_t> key_columns,
                                                                      std::span<const ast::SortDir> dirs,
                                                                      std::optional<std::int64_t> skip,
                                                                      std::optional<std::int64_t> limit,
                                                                      WorkMeter& meter, TopKStats* stats) {
  // compare() indexes dirs by key entry, so a shorter dirs would be read past its end.
  if (key_columns.size() != dirs.size()) throw InternalError("ORDER BY keys and directions differ in number");
  return select_positions(rows.size(), CompactKeys{rows, key_columns, dirs}, dirs, skip, limit, meter, stats, nullptr);
}

}  // namespace lumora_query::exec
