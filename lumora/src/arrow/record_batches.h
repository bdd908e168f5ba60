#pragma once

// A query result as Arrow record batches: one Arrow type per column, inferred
// strictly over the whole result, then the rows cut into batches of a fixed
// number of rows. A column that cannot be typed without loss or guesswork is
// refused with a Type error naming it. Nothing here touches Python.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "arrow/buffer.h"
#include "lumora_query/executor.h"
#include "lumora_query/query_error.h"

namespace lumora::arrow {

// The exportable kind of one non-null value; the names appear in messages.
enum class Kind : std::uint8_t { Int, Float, Text, Bool, Date, Duration, IsoText };

// The inferred shape of a column: no non-null value yet, scalars of one kind,
// or lists of one element kind.
struct ColumnShape {
  enum class Form : std::uint8_t { AllNull, Scalar, List };
  Form form = Form::AllNull;
  Kind kind = Kind::Int;
  // For lists: some list so far had a non-null element, so the element kind
  // is fixed. Until then it is Int by default and a later list retypes it.
  bool element_seen = false;
  bool operator==(const ColumnShape&) const = default;
};

// The diagnostic text of a shape: AllNull, Scalar(Int), List(Text).
std::string shape_text(const ColumnShape& shape);

// One finished array: the buffers Arrow expects for its type, validity
// first (empty when the array has no nulls), and the item array of a list.
struct ArrayData {
  const char* format = "n";  // the Arrow C format string of the type
  std::int64_t length = 0;
  std::int64_t null_count = 0;
  std::vector<Buffer> buffers;
  std::unique_ptr<ArrayData> child;
};

struct Field {
  std::string name;
  ColumnShape shape;
};

struct RecordBatch {
  std::int64_t length = 0;
  std::vector<ArrayData> columns;  // one per field, in field order
};

// Batches made while the consumer reads: the rows of a statement still
// running, cut into batches as they are pulled.
class BatchSource {
 public:
  virtual ~BatchSource() = default;
  // The next batch; none at the end. A failure (the statement's, or a value
  // the announced types cannot hold) is final.
  virtual std::expected<std::optional<RecordBatch>, lumora_query::QueryError> next() = 0;
};

// What query_arrow hands to the consumer: the schema, the batches in row
// order and the statement's write counters. `more` makes the batches after
// `batches`, when the statement is still running.
struct ArrowExport {
  std::vector<Field> fields;
  std::vector<RecordBatch> batches;
  lumora_query::WriteCounters counters;
  std::unique_ptr<BatchSource> more;
};

// The Arrow C format string of a shape ("n" for AllNull, "+l" for a list).
const char* shape_format(const ColumnShape& shape);
// The format string of a kind's values.
const char* kind_format(Kind kind);

// The most bytes of text (or list elements) one column of one batch may
// hold: Arrow's 32-bit offsets.
inline constexpr std::uint64_t kMaxBatchOffset = std::numeric_limits<std::int32_t>::max();

// The export of `result` in batches of `batch_rows` rows (0 counts as 1).
// Every refusal is QueryError Type "column '{}' cannot be exported to Arrow:
// {}". `max_offset` lowers the offset limit for tests. The rows of each batch
// are freed once it is built, so that the result is not held twice.
std::expected<ArrowExport, lumora_query::QueryError> export_result(lumora_query::QueryResult result,
                                                                   std::uint64_t batch_rows,
                                                                   std::uint64_t max_offset = kMaxBatchOffset);

// The next row of a result, its statement's failure, or none after the last row.
using RowPull = std::function<std::optional<std::expected<std::vector<lumora_query::Value>, lumora_query::QueryError>>()>;

// Puts the next row of a result in `row`, whose cells it may reuse: true
// with a row, false after the last, or the statement's failure. A taker,
// when given, may be offered cells first, and those it takes are not in `row`
// (see ResultCursor::next_into).
using RowPullInto = std::function<std::expected<bool, lumora_query::QueryError>(
    std::vector<lumora_query::Value>& row, lumora_query::StoredCellTaker* taker)>;

// When a column has only nulls (or only empty lists) in the first batch,
// further rows are read, up to this many in all, to find its type.
inline constexpr std::size_t kTypingRows = 65536;

// The export of a result whose rows are pulled as the consumer reads them.
// The column types come from the rows read before the stream is handed out:
// the first batch, and more (up to kTypingRows) while a column's type is
// still open. A column that is null throughout them has Arrow type Null. The
// batches after them are made when the consumer asks; a later value that
// does not fit its column's type ends the stream with the refusal the whole
// result would get (for a value in a Null column, "mixed value shapes
// (AllNull and ...)"). Failures before the stream is handed out are
// returned; later ones come out of `more`.
std::expected<ArrowExport, lumora_query::QueryError> export_rows(const std::vector<std::string>& columns,
                                                                 RowPull pull, std::uint64_t batch_rows,
                                                                 std::uint64_t max_offset = kMaxBatchOffset);
// The same, with the rows after the typing ones pulled into one row that is
// reused from pull to pull, their stored cells taken into the batch's
// columns as they are read where the cells before them in the row were.
std::expected<ArrowExport, lumora_query::QueryError> export_rows(const std::vector<std::string>& columns,
                                                                 RowPullInto pull, std::uint64_t batch_rows,
                                                                 std::uint64_t max_offset = kMaxBatchOffset);

// Row k of a whole result still held by its cursor, put in `row` as a pull
// would put it, the cells `taker` takes (when given) not made.
using RowAt = std::function<void(std::size_t k, std::vector<lumora_query::Value>& row,
                                 lumora_query::StoredCellTaker* taker)>;

// The export of a whole result that its cursor holds: typed over all its
// `count` rows, read ahead through `at` (so the types and refusals are
// export_result's), and its batches made from the pulled rows as the
// consumer reads them, never all at once. Where `sole_tags` gives every
// column the one tag of its stored scalars, no row is read ahead.
using SoleTags = std::vector<std::optional<lumora_graph::PropertyValue::Tag>>;
std::expected<ArrowExport, lumora_query::QueryError> export_held(const std::vector<std::string>& columns,
                                                                 std::size_t count, const SoleTags& sole_tags,
                                                                 const RowAt& at, RowPullInto pull,
                                                                 std::uint64_t batch_rows,
                                                                 std::uint64_t max_offset = kMaxBatchOffset);

}  // namespace lumora::arrow
