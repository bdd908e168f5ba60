#include "arrow/record_batches.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <ranges>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "lumora_base/internal_error.h"
#include "lumora_query/temporal_text.h"

namespace lumora::arrow {
namespace {

using lumora_graph::PropertyValue;
using lumora_query::QueryError;
using lumora_query::Value;
using Tag = PropertyValue::Tag;
namespace ast = lumora_query::ast;

constexpr std::size_t kInitialValues = 1024;
// A batch's buffers are sized for its rows up front, so that they are not
// copied while they grow; up to this many rows, for a huge batch_rows.
constexpr std::size_t kMaxReservedRows = 65536;
constexpr std::size_t kReservedTextBytesPerRow = 8;

std::string_view kind_name(Kind kind) {
  static constexpr std::string_view kNames[] = {"Int", "Float", "Text", "Bool", "Date", "Duration", "IsoText"};
  return kNames[static_cast<std::size_t>(kind)];
}

// ---- Inference ----

// What one value contributes to its column's shape.
struct Contribution {
  ColumnShape::Form form = ColumnShape::Form::AllNull;  // AllNull: a null value
  Kind kind = Kind::Int;
  bool element_seen = false;  // lists: some element was not null
};
using Classified = std::expected<Contribution, std::string>;

Classified null_value() { return Contribution{}; }
Classified scalar(Kind kind) { return Contribution{ColumnShape::Form::Scalar, kind, false}; }

// The kind of a stored scalar; none for null, lists and maps. Asked once
// per exported cell, hence a table.
std::optional<Kind> scalar_kind(Tag tag) {
  constexpr std::size_t kTags = static_cast<std::size_t>(Tag::Map) + 1;
  static constexpr std::array<std::optional<Kind>, kTags> kKinds = [] {
    std::array<std::optional<Kind>, kTags> kinds{};
    kinds[static_cast<std::size_t>(Tag::Bool)] = Kind::Bool;
    kinds[static_cast<std::size_t>(Tag::Int)] = Kind::Int;
    kinds[static_cast<std::size_t>(Tag::Float)] = Kind::Float;
    kinds[static_cast<std::size_t>(Tag::String)] = Kind::Text;
    kinds[static_cast<std::size_t>(Tag::Date)] = Kind::Date;
    kinds[static_cast<std::size_t>(Tag::Duration)] = Kind::Duration;
    for (Tag temporal : {Tag::LocalTime, Tag::Time, Tag::LocalDateTime, Tag::DateTime}) {
      kinds[static_cast<std::size_t>(temporal)] = Kind::IsoText;
    }
    return kinds;
  }();
  const auto index = static_cast<std::size_t>(tag);
  if (index >= kKinds.size()) lumora_base::fatal("internal error: entered unreachable code: unknown stored value tag");
  return kKinds[index];
}

Classified stored_kind(const PropertyValue& value) {
  if (value.tag() == Tag::Null) return null_value();
  if (const auto kind = scalar_kind(value.tag())) return scalar(*kind);
  return std::unexpected(std::string("nested list/map property value"));
}

Classified literal_kind(const ast::Literal& literal) {
  if (literal.is<ast::Literal::Int>()) return scalar(Kind::Int);
  if (literal.is<ast::Literal::Float>()) return scalar(Kind::Float);
  if (literal.is<ast::Literal::String>()) return scalar(Kind::Text);
  if (literal.is<ast::Literal::Bool>()) return scalar(Kind::Bool);
  return null_value();  // Null, or a parameter nobody substituted
}

Classified value_kind(const Value& value);

// A list's element kind: the first non-null element fixes it; an empty or
// all-null list is Int without a fixed element kind.
Classified list_kind(const lumora_query::ValueList& list) {
  std::optional<Kind> first;
  for (const Value& element : list) {
    if (element.is<lumora_query::ValueList>()) return std::unexpected(std::string("nested lists"));
    auto kind = value_kind(element);
    if (!kind) return kind;
    if (kind->form == ColumnShape::Form::AllNull) continue;
    if (!first) {
      first = kind->kind;
    } else if (kind->kind != *first) {
      return std::unexpected(
          fmt::format("mixed list element types ({} and {})", kind_name(*first), kind_name(kind->kind)));
    }
  }
  return Contribution{ColumnShape::Form::List, first.value_or(Kind::Int), first.has_value()};
}

Classified value_kind(const Value& value) {
  if (const auto* stored = value.stored()) return stored_kind(*stored);
  if (const auto* literal = value.get_if<ast::Literal>()) return literal_kind(*literal);
  if (const auto* list = value.get_if<lumora_query::ValueList>()) return list_kind(*list);
  if (value.is_null()) return null_value();
  return std::unexpected(std::string("node/edge/path/map values -- project scalar properties instead of whole entities"));
}

// Folds one value's contribution into the column's shape.
std::expected<void, std::string> fold(ColumnShape& shape, const Contribution& seen) {
  using Form = ColumnShape::Form;
  if (seen.form == Form::AllNull) return {};
  if (shape.form == Form::AllNull) {
    shape = ColumnShape{seen.form, seen.kind, seen.element_seen};
    return {};
  }
  if (seen.form == Form::Scalar) {
    if (shape.form == Form::Scalar && shape.kind == seen.kind) return {};
    if (shape.form == Form::Scalar) {
      const bool int_and_float = (shape.kind == Kind::Int && seen.kind == Kind::Float) ||
                                 (shape.kind == Kind::Float && seen.kind == Kind::Int);
      if (int_and_float) {
        return std::unexpected(std::string(
            "mixed Int and Float values -- exporting both as Float64 would silently lose precision for integers "
            "beyond 2^53; cast explicitly in the query (toFloat/toInteger)"));
      }
    }
    return std::unexpected(fmt::format("mixed value shapes ({} and {})", shape_text(shape),
                                       shape_text(ColumnShape{Form::Scalar, seen.kind, false})));
  }
  if (shape.form == Form::Scalar) return std::unexpected(std::string("mix of list and scalar values"));
  // Two lists. An empty or all-null list says nothing about the element kind.
  if (!seen.element_seen) return {};
  if (shape.element_seen && shape.kind != seen.kind) {
    return std::unexpected(std::string("mixed list element types across rows"));
  }
  // Retyped only while every earlier list was empty or null, so the
  // outcome does not depend on the order of the rows.
  shape.kind = seen.kind;
  shape.element_seen = true;
  return {};
}

QueryError column_error(std::string_view column, std::string_view reason) {
  return QueryError::type(fmt::format("column '{}' cannot be exported to Arrow: {}", column, reason));
}

// Whether `cell` leaves a column of `shape` as it is, told without
// classifying it: a null (`stored` set to null) or a stored scalar of the
// column's kind (`stored` set to it). False for anything else, which may
// still fit.
bool keeps_shape(const ColumnShape& shape, const Value* cell, const PropertyValue*& stored) {
  stored = nullptr;
  if (cell == nullptr) return true;
  if (const PropertyValue* value = cell->stored()) {
    if (value->tag() == Tag::Null) return true;
    stored = value;
    return shape.form == ColumnShape::Form::Scalar && scalar_kind(value->tag()) == shape.kind;
  }
  return cell->is_null();
}

// Folds the values of one row from column `first` on into `shapes`, in
// column order.
std::expected<void, QueryError> fold_row(const std::vector<std::string>& columns, const std::vector<Value>& row,
                                         std::vector<ColumnShape>& shapes, std::size_t first = 0) {
  for (std::size_t c = first; c < shapes.size() && c < row.size(); ++c) {
    const PropertyValue* stored = nullptr;
    if (keeps_shape(shapes[c], &row[c], stored)) continue;
    auto seen = value_kind(row[c]);
    if (!seen) return std::unexpected(column_error(columns[c], seen.error()));
    if (auto folded = fold(shapes[c], *seen); !folded) {
      return std::unexpected(column_error(columns[c], folded.error()));
    }
  }
  return {};
}

// Folds the values of rows [start, end) into `shapes`, in row order.
std::expected<void, QueryError> fold_rows(const std::vector<std::string>& columns,
                                          const std::vector<std::vector<Value>>& rows, std::size_t start,
                                          std::size_t end, std::vector<ColumnShape>& shapes) {
  for (std::size_t r = start; r < end; ++r) {
    if (auto folded = fold_row(columns, rows[r], shapes); !folded) return folded;
  }
  return {};
}

// ---- Building ----

using Built = std::expected<void, std::string>;

// Calls `use` with the stored value of a scalar cell (null for a null cell),
// without copying a stored value; a literal is made into one first.
template <class Use>
Built with_scalar(const Value& value, Use&& use) {
  if (const auto* stored = value.stored()) return use(stored->tag() == Tag::Null ? nullptr : stored);
  if (const auto* literal = value.get_if<ast::Literal>()) {
    std::optional<PropertyValue> made;
    if (const auto* i = literal->as<ast::Literal::Int>()) made.emplace(i->value);
    else if (const auto* f = literal->as<ast::Literal::Float>()) made.emplace(f->value);
    else if (const auto* s = literal->as<ast::Literal::String>()) made.emplace(s->value);
    else if (const auto* b = literal->as<ast::Literal::Bool>()) made.emplace(b->value);
    return use(made ? &*made : nullptr);
  }
  if (value.is_null()) return use(nullptr);
  lumora_base::fatal("internal error: entered unreachable code: inference rejected entity values before building");
}

// Appends the values of one kind: validity, then the kind's buffers.
class ValuesBuilder {
 public:
  // `expected_values`: how many values to make room for.
  ValuesBuilder(Kind kind, std::uint64_t max_offset, std::size_t expected_values)
      : kind_(kind), max_offset_(max_offset), bits_(kind == Kind::Bool ? expected_values : 0) {
    if (kind_ == Kind::Bool) return;
    if (kind_ == Kind::Text || kind_ == Kind::IsoText) {
      offsets_.reserve((expected_values + 1) * sizeof(std::int32_t));
      offsets_.push(std::int32_t{0});
      values_.reserve(expected_values * kReservedTextBytesPerRow);
    } else {
      values_.reserve(expected_values * value_width());
    }
  }

  void append_null() {
    validity_.push(false);
    ++nulls_;
    switch (kind_) {
      case Kind::Bool: bits_.push(false); break;
      case Kind::Text:
      case Kind::IsoText: offsets_.push(static_cast<std::int32_t>(values_.size())); break;
      default: values_.grow_zeroed(values_.size() + value_width()); break;
    }
  }

  // `element` picks the list-element form of the date range text.
  Built append(const PropertyValue& value, bool element) {
    switch (kind_) {
      case Kind::Int:
        if (const auto* i = value.get_if<std::int64_t>()) return push_fixed(*i);
        return expected("integer", value);
      case Kind::Float:
        if (const auto* f = value.get_if<double>()) return push_fixed(*f);
        return expected("float", value);
      case Kind::Bool:
        if (const auto* b = value.get_if<bool>()) return push_bool(*b);
        return expected("boolean", value);
      case Kind::Date:
        if (const auto* d = value.get_if<lumora_graph::Date>()) {
          if (d->days < std::numeric_limits<std::int32_t>::min() || d->days > std::numeric_limits<std::int32_t>::max()) {
            if (element) return std::unexpected(std::string("date exceeds Arrow Date32's i32 range"));
            return std::unexpected(fmt::format("date {} epoch-days exceeds Arrow Date32's i32 range", d->days));
          }
          return push_fixed(static_cast<std::int32_t>(d->days));
        }
        return expected("date", value);
      case Kind::Duration:
        if (const auto* d = value.get_if<lumora_graph::Duration>()) return push_interval(*d);
        return expected("duration", value);
      case Kind::Text:
      case Kind::IsoText:
        return push_text(value);
    }
    lumora_base::fatal("internal error: entered unreachable code: unknown Arrow kind");
  }

  // A stored value whose kind is the column's: the common kinds without
  // the general checks.
  Built append_own_kind(const PropertyValue& value) {
    switch (kind_) {
      case Kind::Int: return push_fixed(*value.get_if<std::int64_t>());
      case Kind::Float: return push_fixed(*value.get_if<double>());
      case Kind::Bool: return push_bool(*value.get_if<bool>());
      case Kind::Text: return push_string(*value.get_if<std::string>());
      default: return append(value, false);
    }
  }

  // A stored cell whose tag is the one a column of this kind takes as it
  // is (Int, Float, Bool, String), added as append_own_kind adds its value.
  [[gnu::always_inline]] Built append_own_cell(const lumora_query::StoredCell& cell) {
    switch (kind_) {
      case Kind::Int: return push_fixed(cell.integer);
      case Kind::Float: return push_fixed(cell.real);
      case Kind::Bool: return push_bool(cell.boolean);
      default: return push_string(cell.text);
    }
  }

  std::int64_t length() const noexcept { return validity_.count(); }

  ArrayData finish() && {
    ArrayData out;
    out.format = kind_format(kind_);
    out.length = validity_.count();
    out.null_count = nulls_;
    out.buffers.emplace_back();  // validity, kept only when there are nulls
    if (nulls_ > 0) out.buffers.back() = std::move(validity_).take();
    if (kind_ == Kind::Bool) {
      out.buffers.push_back(std::move(bits_).take());
    } else if (kind_ == Kind::Text || kind_ == Kind::IsoText) {
      out.buffers.push_back(std::move(offsets_));
      values_.reserve(0);
      out.buffers.push_back(std::move(values_));
    } else {
      values_.reserve(0);
      out.buffers.push_back(std::move(values_));
    }
    return out;
  }

 private:
  std::size_t value_width() const noexcept {
    switch (kind_) {
      case Kind::Date: return sizeof(std::int32_t);
      case Kind::Duration: return 16;  // months i32, days i32, nanoseconds i64
      default: return 8;
    }
  }

  template <class T>
  Built push_fixed(T value) {
    validity_.push(true);
    values_.push(value);
    return {};
  }

  Built push_bool(bool value) {
    validity_.push(true);
    bits_.push(value);
    return {};
  }

  Built push_interval(const lumora_graph::Duration& d) {
    constexpr auto kMin32 = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax32 = std::numeric_limits<std::int32_t>::max();
    if (d.months < kMin32 || d.months > kMax32) return std::unexpected(std::string("duration months exceed Arrow's i32 field"));
    if (d.days < kMin32 || d.days > kMax32) return std::unexpected(std::string("duration days exceed Arrow's i32 field"));
    std::int64_t nanos = 0;
    if (__builtin_mul_overflow(d.seconds, std::int64_t{1'000'000'000}, &nanos) ||
        __builtin_add_overflow(nanos, std::int64_t{d.nanos}, &nanos)) {
      return std::unexpected(std::string("duration seconds overflow Arrow's nanosecond field"));
    }
    validity_.push(true);
    values_.push(static_cast<std::int32_t>(d.months));
    values_.push(static_cast<std::int32_t>(d.days));
    values_.push(nanos);
    return {};
  }

  Built push_text(const PropertyValue& value) {
    std::optional<std::string> iso;
    std::string_view text;
    switch (value.tag()) {
      case Tag::String: text = *value.get_if<std::string>(); break;
      case Tag::LocalTime:
      case Tag::Time:
      case Tag::LocalDateTime:
      case Tag::DateTime:
        iso = lumora_query::temporal_text(value);
        text = *iso;
        break;
      default: return expected("string", value);
    }
    return push_string(text);
  }

  Built push_string(std::string_view text) {
    // 32-bit offsets: the batch's text must stay addressable.
    if (text.size() > max_offset_ - values_.size()) {
      return std::unexpected(fmt::format("data of one batch exceeds {} bytes -- lower batch_rows", max_offset_));
    }
    validity_.push(true);
    values_.append_short(text.data(), text.size());
    offsets_.push(static_cast<std::int32_t>(values_.size()));
    return {};
  }

  static Built expected(std::string_view what, const PropertyValue& value) {
    return std::unexpected(fmt::format("expected {}, got {}", what, lumora_query::debug_text(value)));
  }

  Kind kind_;
  std::uint64_t max_offset_;
  ValidityBuilder validity_;
  std::int64_t nulls_ = 0;
  BitmapBuilder bits_;  // Bool values
  Buffer offsets_;      // Text: i32 offsets into values_
  Buffer values_;
};

bool is_null_cell(const Value& value) {
  if (value.is_null()) return true;
  if (const auto* stored = value.stored()) return stored->tag() == Tag::Null;
  if (const auto* literal = value.get_if<ast::Literal>()) return literal->is<ast::Literal::Null>();
  return false;
}

// One column of one batch, built a cell at a time under the column's shape.
// The first refusal ends the column: later cells are skipped, and the batch
// reports the refusal of its first refused column.
class ColumnBuilder {
 public:
  // `rows`: how many rows to make room for.
  ColumnBuilder(const ColumnShape& shape, std::uint64_t max_offset, std::size_t rows)
      : shape_(shape), max_offset_(max_offset) {
    if (shape_.form == ColumnShape::Form::AllNull) return;
    if (shape_.form == ColumnShape::Form::Scalar) {
      values_.emplace(shape.kind, max_offset, rows);
      own_tag_ = own_tag(shape.kind);
      return;
    }
    values_.emplace(shape.kind, max_offset, kInitialValues);  // the item count is anyone's guess
    offsets_.reserve((rows + 1) * sizeof(std::int32_t));
    offsets_.push(std::int32_t{0});
  }

  // A cell of the column; none for a row without it, which reads as null.
  void add(const Value* cell) {
    ++length_;
    if (failure_) return;
    Built added;
    switch (shape_.form) {
      case ColumnShape::Form::AllNull: break;
      case ColumnShape::Form::Scalar: added = add_scalar(cell); break;
      case ColumnShape::Form::List: added = add_list(cell); break;
    }
    if (!added) failure_ = std::move(added.error());
  }

  // Adds a cell that cannot change the column's shape -- a null, or a
  // stored scalar of the column's kind -- without classifying it first.
  // False, with nothing added, for any other cell (and in a list column).
  bool add_plain(const Value* cell) {
    // Most cells are stored values of the column's own tag.
    if (const PropertyValue* value = cell != nullptr ? cell->stored() : nullptr;
        value != nullptr && value->tag() == own_tag_ && !failure_) {
      ++length_;
      if (auto added = values_->append_own_kind(*value); !added) failure_ = std::move(added.error());
      return true;
    }
    if (shape_.form == ColumnShape::Form::List) return false;  // a null list is built apart
    const PropertyValue* stored = nullptr;
    if (!keeps_shape(shape_, cell, stored)) return false;
    ++length_;
    if (failure_ || shape_.form == ColumnShape::Form::AllNull) return true;
    if (stored == nullptr) {
      values_->append_null();
    } else if (auto added = values_->append_own_kind(*stored); !added) {
      failure_ = std::move(added.error());
    }
    return true;
  }

  // Adds a cell offered as it was read when it is of the column's own
  // kind, as add_plain adds one; false, with nothing added, for any other.
  [[gnu::always_inline]] bool take(const lumora_query::StoredCell& cell) {
    if (cell.tag != own_tag_ || failure_) [[unlikely]] return take_other(cell);
    ++length_;
    if (auto added = values_->append_own_cell(cell); !added) failure_ = std::move(added.error());
    return true;
  }

  const std::optional<std::string>& failure() const noexcept { return failure_; }

  ArrayData finish() && {
    ArrayData out;
    switch (shape_.form) {
      case ColumnShape::Form::AllNull:
        out.format = "n";
        out.length = static_cast<std::int64_t>(length_);
        out.null_count = out.length;
        break;
      case ColumnShape::Form::Scalar: out = std::move(*values_).finish(); break;
      case ColumnShape::Form::List:
        out.format = "+l";
        out.length = static_cast<std::int64_t>(length_);
        out.null_count = nulls_;
        out.buffers.emplace_back();
        if (nulls_ > 0) out.buffers.back() = std::move(validity_).take();
        offsets_.reserve(0);
        out.buffers.push_back(std::move(offsets_));
        out.child = std::make_unique<ArrayData>(std::move(*values_).finish());
        break;
    }
    return out;
  }

 private:
  Built add_scalar(const Value* cell) {
    if (cell == nullptr) {
      values_->append_null();
      return {};
    }
    return with_scalar(*cell, [&](const PropertyValue* stored) -> Built {
      if (stored == nullptr) {
        values_->append_null();
        return {};
      }
      return values_->append(*stored, false);
    });
  }

  Built add_list(const Value* cell) {
    if (cell == nullptr || is_null_cell(*cell)) {
      validity_.push(false);
      ++nulls_;
    } else if (const auto* list = cell->get_if<lumora_query::ValueList>()) {
      if (list->size() > max_offset_ - static_cast<std::uint64_t>(values_->length())) {
        return std::unexpected(fmt::format("data of one batch exceeds {} bytes -- lower batch_rows", max_offset_));
      }
      for (const Value& element : *list) {
        auto appended = with_scalar(element, [&](const PropertyValue* stored) -> Built {
          if (stored == nullptr) {
            values_->append_null();
            return {};
          }
          return values_->append(*stored, true);
        });
        if (!appended) return appended;
      }
      validity_.push(true);
    } else {
      return std::unexpected(fmt::format("expected list, got {}", cell->debug_text()));
    }
    offsets_.push(static_cast<std::int32_t>(values_->length()));
    return {};
  }

  // take for a scalar kind without an own tag (dates, durations, times).
  [[gnu::noinline]] bool take_other(const lumora_query::StoredCell& cell) {
    if (failure_ || shape_.form != ColumnShape::Form::Scalar || cell.value == nullptr ||
        scalar_kind(cell.tag) != shape_.kind) {
      return false;
    }
    ++length_;
    if (auto added = values_->append(*cell.value, false); !added) failure_ = std::move(added.error());
    return true;
  }

  // No stored value has this tag: the columns without an own tag.
  static constexpr Tag kNoTag = static_cast<Tag>(0xFF);
  static_assert(static_cast<std::uint8_t>(Tag::Map) < 0xFF);

  // The stored tag whose values a scalar column of `kind` takes as they are.
  static Tag own_tag(Kind kind) {
    switch (kind) {
      case Kind::Int: return Tag::Int;
      case Kind::Float: return Tag::Float;
      case Kind::Bool: return Tag::Bool;
      case Kind::Text: return Tag::String;
      default: return kNoTag;
    }
  }

  ColumnShape shape_;
  Tag own_tag_ = kNoTag;  // see own_tag; none for list and all-null columns
  std::uint64_t max_offset_;
  std::size_t length_ = 0;
  std::optional<ValuesBuilder> values_;  // a scalar column's values; a list column's items
  ValidityBuilder validity_;             // lists: which rows hold one
  std::int64_t nulls_ = 0;               // lists
  Buffer offsets_;                       // lists: i32 offsets into the items
  std::optional<std::string> failure_;
};

// One batch built a row at a time, every column as its row arrives, so that
// a batch never needs its rows held.
class BatchBuilder {
 public:
  // `rows`: how many rows the batch is expected to hold.
  BatchBuilder(const std::vector<Field>& fields, std::uint64_t max_offset, std::size_t rows) : fields_(fields) {
    columns_.reserve(fields.size());
    rows = std::min(rows, kMaxReservedRows);
    for (const Field& field : fields) columns_.emplace_back(field.shape, max_offset, rows);
  }

  void add(const std::vector<Value>& row) { add_rest(row, add_leading(row)); }

  // Takes cell `column` of the row being pulled, when it is of its column's
  // own kind. REQUIRES: the row's cells before it were taken.
  bool take(std::size_t column, const lumora_query::StoredCell& cell) {
    return column < columns_.size() && columns_[column].take(cell);
  }

  // Adds the row's leading cells from `first` on (those before it were
  // taken) that cannot change a column's shape; the index of the first cell
  // it left, the column count when none.
  std::size_t add_leading(const std::vector<Value>& row, std::size_t first = 0) {
    const std::size_t count = columns_.size();
    const std::size_t cells = row.size();
    for (std::size_t c = first; c < count; ++c) {
      if (!columns_[c].add_plain(c < cells ? &row[c] : nullptr)) return c;
    }
    return count;
  }
  // Completes the row from column `first` on. Inline: most rows have no
  // cell left.
  [[gnu::always_inline]] void add_rest(const std::vector<Value>& row, std::size_t first) {
    ++length_;
    for (std::size_t c = first; c < columns_.size(); ++c) columns_[c].add(cell(row, c));
  }
  std::size_t length() const noexcept { return length_; }

  // The batch, or the refusal of its first refused column.
  std::expected<RecordBatch, QueryError> finish() && {
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      if (const auto& failure = columns_[c].failure()) return std::unexpected(column_error(fields_[c].name, *failure));
    }
    RecordBatch batch;
    batch.length = static_cast<std::int64_t>(length_);
    batch.columns.reserve(columns_.size());
    for (ColumnBuilder& column : columns_) batch.columns.push_back(std::move(column).finish());
    return batch;
  }

 private:
  static const Value* cell(const std::vector<Value>& row, std::size_t c) { return c < row.size() ? &row[c] : nullptr; }

  const std::vector<Field>& fields_;
  std::vector<ColumnBuilder> columns_;
  std::size_t length_ = 0;
};

}  // namespace

std::string shape_text(const ColumnShape& shape) {
  switch (shape.form) {
    case ColumnShape::Form::AllNull: return "AllNull";
    case ColumnShape::Form::Scalar: return fmt::format("Scalar({})", kind_name(shape.kind));
    case ColumnShape::Form::List: return fmt::format("List({})", kind_name(shape.kind));
  }
  return "AllNull";
}

const char* kind_format(Kind kind) {
  switch (kind) {
    case Kind::Int: return "l";
    case Kind::Float: return "g";
    case Kind::Text:
    case Kind::IsoText: return "u";
    case Kind::Bool: return "b";
    case Kind::Date: return "tdD";
    case Kind::Duration: return "tin";
  }
  return "n";
}

const char* shape_format(const ColumnShape& shape) {
  switch (shape.form) {
    case ColumnShape::Form::AllNull: return "n";
    case ColumnShape::Form::Scalar: return kind_format(shape.kind);
    case ColumnShape::Form::List: return "+l";
  }
  return "n";
}

namespace {

// One batch of rows [start, end) under the fields' shapes.
std::expected<RecordBatch, QueryError> build_batch(const std::vector<Field>& fields,
                                                   const std::vector<std::vector<Value>>& rows, std::size_t start,
                                                   std::size_t end, std::uint64_t max_offset) {
  BatchBuilder builder(fields, max_offset, end - start);
  for (std::size_t r = start; r < end; ++r) builder.add(rows[r]);
  return std::move(builder).finish();
}

std::vector<std::string> field_names(const std::vector<Field>& fields) {
  std::vector<std::string> names;
  names.reserve(fields.size());
  for (const Field& field : fields) names.push_back(field.name);
  return names;
}

// A column whose type a later row could still change: only nulls so far, or
// only empty lists (whose element type is Int until a value says otherwise).
bool undecided(const ColumnShape& shape) {
  return shape.form == ColumnShape::Form::AllNull || (shape.form == ColumnShape::Form::List && !shape.element_seen);
}

// Pulls up to `count` more rows into `rows`; false when the result ended.
std::expected<bool, QueryError> pull_rows(const RowPullInto& pull, std::size_t count,
                                          std::vector<std::vector<Value>>& rows) {
  for (std::size_t n = 0; n < count; ++n) {
    auto more = pull(rows.emplace_back(), nullptr);
    if (!more || !*more) rows.pop_back();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return false;
  }
  return true;
}

// Takes the cells a pull offers into the batch being built while every
// cell before them in the row was taken, so that the rest of the row is
// added after the pull as the whole row would have been.
class BatchTaker final : public lumora_query::StoredCellTaker {
 public:
  // A new row for `builder`; none takes nothing.
  void start(BatchBuilder* builder) noexcept {
    builder_ = builder;
    taken_ = 0;
  }
  bool take(std::size_t column, const lumora_query::StoredCell& cell) override {
    if (builder_ == nullptr || column != taken_ || !builder_->take(column, cell)) return false;
    ++taken_;
    return true;
  }
  // The row's leading cells taken.
  std::size_t taken() const noexcept { return taken_; }

 private:
  BatchBuilder* builder_ = nullptr;
  std::size_t taken_ = 0;
};

// Folds the cells a read ahead offers into the columns' shapes while every
// cell before them in the row was folded so, so that the rest of the row is
// folded after it in column order, as fold_row would fold the whole row.
class ShapeTaker final : public lumora_query::StoredCellTaker {
 public:
  explicit ShapeTaker(std::vector<ColumnShape>& shapes) : shapes_(shapes) {}
  void start() noexcept { taken_ = 0; }
  bool take(std::size_t column, const lumora_query::StoredCell& cell) override {
    if (failure_ || column != taken_ || column >= shapes_.size()) return false;
    const std::optional<Kind> kind = cell.value != nullptr ? std::nullopt : scalar_kind(cell.tag);
    if (cell.value == nullptr && !kind) return false;  // left for fold_row
    auto seen = kind ? scalar(*kind) : stored_kind(*cell.value);
    if (!seen) return false;
    if (auto folded = fold(shapes_[column], *seen); !folded) {
      failure_ = std::pair{column, std::move(folded.error())};
      return false;
    }
    ++taken_;
    return true;
  }
  std::size_t taken() const noexcept { return taken_; }
  // The column and reason of the first cell that did not fit.
  const std::optional<std::pair<std::size_t, std::string>>& failure() const noexcept { return failure_; }

 private:
  std::vector<ColumnShape>& shapes_;
  std::size_t taken_ = 0;
  std::optional<std::pair<std::size_t, std::string>> failure_;
};

// The batches after the first ones: pulled one at a time as the consumer
// reads, each checked against the types the stream announced.
class RowBatches final : public BatchSource {
 public:
  RowBatches(std::vector<Field> fields, RowPullInto pull, std::size_t step, std::uint64_t max_offset)
      : fields_(std::move(fields)), names_(field_names(fields_)), pull_(std::move(pull)), step_(step),
        max_offset_(max_offset) {}

  std::expected<std::optional<RecordBatch>, QueryError> next() override {
    if (failed_) return std::unexpected(*failed_);
    if (ended_) return std::nullopt;
    auto batch = make();
    if (!batch) {
      failed_ = batch.error();
      pull_ = nullptr;  // the statement's transaction is let go at once
    }
    return batch;
  }

 private:
  // Each row is folded into the batch's shapes and built at once, and let
  // go. The refusals keep the order of a batch checked whole: the
  // statement's failure first, then the first value in row order that does
  // not fit, then a column whose type changed, then a value its column
  // cannot hold.
  std::expected<std::optional<RecordBatch>, QueryError> make() {
    std::vector<ColumnShape> shapes;
    shapes.reserve(fields_.size());
    for (const Field& field : fields_) shapes.push_back(field.shape);
    BatchBuilder builder(fields_, max_offset_, step_);
    std::optional<QueryError> misfit;
    for (std::size_t n = 0; n < step_; ++n) {
      // Once a row is refused, later rows are pulled whole and dropped.
      taker_.start(misfit ? nullptr : &builder);
      auto more = pull_(row_, &taker_);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) {
        ended_ = true;
        pull_ = nullptr;
        row_ = {};
        break;
      }
      if (misfit) continue;  // refused already, but the batch's rows are still pulled
      // Cells that cannot change a shape need no folding; the rest of the
      // row is folded before it is added.
      const std::size_t first = builder.add_leading(row_, taker_.taken());
      if (first < fields_.size()) {
        if (auto folded = fold_row(names_, row_, shapes, first); !folded) {
          misfit = std::move(folded.error());
          continue;
        }
      }
      builder.add_rest(row_, first);
    }
    if (misfit) return std::unexpected(std::move(*misfit));
    if (builder.length() == 0) return std::nullopt;
    // The schema is out: a column may not change its type any more, except
    // that lists of Int learn that they hold some value.
    for (std::size_t c = 0; c < fields_.size(); ++c) {
      ColumnShape& announced = fields_[c].shape;
      const ColumnShape& now = shapes[c];
      if (now == announced) continue;
      if (now.form == announced.form && now.kind == announced.kind) {
        announced.element_seen = now.element_seen;
        continue;
      }
      const std::string reason = announced.form == ColumnShape::Form::List
                                     ? std::string("mixed list element types across rows")
                                     : fmt::format("mixed value shapes ({} and {})", shape_text(announced),
                                                   shape_text(now));
      return std::unexpected(column_error(names_[c], reason));
    }
    auto batch = std::move(builder).finish();
    if (!batch) return std::unexpected(std::move(batch.error()));
    return std::optional<RecordBatch>(std::move(*batch));
  }

  std::vector<Field> fields_;
  std::vector<std::string> names_;
  RowPullInto pull_;
  std::vector<Value> row_;  // the row pulled last; its cells are reused by the next pull
  BatchTaker taker_;
  std::size_t step_;
  std::uint64_t max_offset_;
  std::optional<QueryError> failed_;
  bool ended_ = false;
};

}  // namespace

std::expected<ArrowExport, QueryError> export_result(lumora_query::QueryResult result, std::uint64_t batch_rows,
                                                     std::uint64_t max_offset) {
  std::vector<ColumnShape> shapes(result.columns.size());
  if (auto folded = fold_rows(result.columns, result.rows, 0, result.rows.size(), shapes); !folded) {
    return std::unexpected(std::move(folded.error()));
  }
  ArrowExport out;
  out.counters = result.counters;
  for (std::size_t c = 0; c < shapes.size(); ++c) out.fields.push_back(Field{result.columns[c], shapes[c]});

  const std::size_t step = static_cast<std::size_t>(std::max<std::uint64_t>(batch_rows, 1));
  const std::size_t total = result.rows.size();
  for (std::size_t start = 0; start < total; start += std::min(step, total - start)) {
    const std::size_t end = start + std::min(step, total - start);
    auto batch = build_batch(out.fields, result.rows, start, end, max_offset);
    if (!batch) return std::unexpected(std::move(batch.error()));
    out.batches.push_back(std::move(*batch));
    // The batch's buffers take the place of its rows.
    for (std::size_t r = start; r < end; ++r) std::vector<Value>().swap(result.rows[r]);
  }
  return out;
}

std::expected<ArrowExport, QueryError> export_rows(const std::vector<std::string>& columns, RowPull pull,
                                                   std::uint64_t batch_rows, std::uint64_t max_offset) {
  RowPullInto into = [pull = std::move(pull)](std::vector<Value>& row,
                                              lumora_query::StoredCellTaker*) -> std::expected<bool, QueryError> {
    auto pulled = pull();
    if (!pulled) return false;
    if (!*pulled) return std::unexpected(std::move(pulled->error()));
    row = std::move(**pulled);
    return true;
  };
  return export_rows(columns, std::move(into), batch_rows, max_offset);
}

std::expected<ArrowExport, QueryError> export_rows(const std::vector<std::string>& columns, RowPullInto pull,
                                                   std::uint64_t batch_rows, std::uint64_t max_offset) {
  const std::size_t step = static_cast<std::size_t>(std::max<std::uint64_t>(batch_rows, 1));
  const std::size_t typing_rows = std::max<std::size_t>(step, kTypingRows);
  std::vector<std::vector<Value>> rows;
  std::vector<ColumnShape> shapes(columns.size());
  // The first batch, then more while a column's type is still open.
  bool more = true;
  do {
    const std::size_t start = rows.size();
    auto pulled = pull_rows(pull, step, rows);
    if (!pulled) return std::unexpected(std::move(pulled.error()));
    more = *pulled;
    if (auto folded = fold_rows(columns, rows, start, rows.size(), shapes); !folded) {
      return std::unexpected(std::move(folded.error()));
    }
  } while (more && rows.size() < typing_rows && std::ranges::any_of(shapes, undecided));

  ArrowExport out;
  for (std::size_t c = 0; c < shapes.size(); ++c) out.fields.push_back(Field{columns[c], shapes[c]});
  for (std::size_t start = 0; start < rows.size(); start += step) {
    auto batch = build_batch(out.fields, rows, start, std::min(start + step, rows.size()), max_offset);
    if (!batch) return std::unexpected(std::move(batch.error()));
    out.batches.push_back(std::move(*batch));
  }
  if (more) out.more = std::make_unique<RowBatches>(out.fields, std::move(pull), step, max_offset);
  return out;
}

std::expected<ArrowExport, QueryError> export_held(const std::vector<std::string>& columns, std::size_t count,
                                                  const SoleTags& sole_tags, const RowAt& at,
                                                  RowPullInto pull, std::uint64_t batch_rows,
                                                  std::uint64_t max_offset) {
  std::vector<ColumnShape> shapes(columns.size());
  const auto sole_kind = [&](std::size_t c) {
    return c < sole_tags.size() && sole_tags[c] ? scalar_kind(*sole_tags[c]) : std::nullopt;
  };
  const bool known = count > 0 && std::ranges::all_of(std::views::iota(std::size_t{0}, columns.size()),
                                                      [&](std::size_t c) { return sole_kind(c).has_value(); });
  for (std::size_t c = 0; known && c < shapes.size(); ++c) {
    shapes[c] = ColumnShape{ColumnShape::Form::Scalar, *sole_kind(c), false};
  }
  ShapeTaker taker(shapes);
  std::vector<Value> row;
  for (std::size_t k = 0; !known && k < count; ++k) {
    taker.start();
    at(k, row, &taker);
    if (const auto& failure = taker.failure()) {
      return std::unexpected(column_error(columns[failure->first], failure->second));
    }
    if (auto folded = fold_row(columns, row, shapes, taker.taken()); !folded) {
      return std::unexpected(std::move(folded.error()));
    }
  }
  ArrowExport out;
  for (std::size_t c = 0; c < shapes.size(); ++c) out.fields.push_back(Field{columns[c], shapes[c]});
  const std::size_t step = static_cast<std::size_t>(std::max<std::uint64_t>(batch_rows, 1));
  out.more = std::make_unique<RowBatches>(out.fields, std::move(pull), step, max_offset);
  return out;
}

}  // namespace lumora::arrow
