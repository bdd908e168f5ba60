// The Arrow export without Python: column inference and its refusals, batch
// cutting, the buffers of each type, and a consumer of the C stream that
// takes every path through the release callbacks (run under AddressSanitizer,
// a leak or a double free fails the test).

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "arrow/c_stream.h"
#include "arrow/record_batches.h"

namespace lumora::arrow {
namespace {

using lumora_graph::PropertyValue;
using lumora_query::QueryResult;
using lumora_query::Value;
using lumora_query::ValueList;
namespace ast = lumora_query::ast;

// Builders for one cell each. The parameter type decides the stored type, so i(1) makes an Int
// cell and f(1) a Float one, which the mixed-type cases depend on; null() is a default-constructed
// Value.
Value i(std::int64_t v) { return Value(PropertyValue(v)); }
Value f(double v) { return Value(PropertyValue(v)); }
Value s(std::string v) { return Value(PropertyValue(std::move(v))); }
// Builds a list as a query value. A PropertyList inside a PropertyValue is a different shape,
// which the export refuses as a nested property value, so the two are not interchangeable in the
// cases below.
Value list(std::vector<Value> v) { return Value(ValueList(std::move(v))); }
Value null() { return Value(); }

// Puts each cell in a row of its own: three cells give three rows, and no cells give a result that
// still has its column but no rows.
QueryResult one_column(std::vector<Value> cells, std::string name = "c") {
  QueryResult result;
  result.columns = {std::move(name)};
  for (auto& cell : cells) result.rows.push_back({std::move(cell)});
  return result;
}

// Gives the error text, or the marker "(exported)" on success, so that both outcomes can be
// compared as strings and an unexpected success shows up as a readable mismatch. The default of
// 8192 rows keeps the small results here in a single batch.
std::string refusal(const QueryResult& result, std::uint64_t batch_rows = 8192,
                    std::uint64_t max_offset = kMaxBatchOffset) {
  auto exported = export_result(result, batch_rows, max_offset);
  return exported ? std::string("(exported)") : exported.error().message();
}

TEST(ArrowExport, RefusalsNameTheColumnAndTheReason) {
  // The 'c' is the default column name of one_column; the two must change together.
  const std::string prefix = "type error: column 'c' cannot be exported to Arrow: ";
  lumora_graph::Node node;
  node.id = 1;
  struct Case {
    std::vector<Value> cells;
    std::string reason;
  };
  // Int with Float gives one message in either order, even with a null between them, while other
  // mixed shapes are named in the order met. The range cases sit just outside the limits: 2^31 is
  // one above the largest i32 and -2^31 - 1 one below the smallest. For seconds, 2^40 is about
  // 1.1e12, or 1.1e21 nanoseconds, far above the i64 maximum of about 9.2e18.
  const Case cases[] = {
      {{i(1), f(1.5)},
       "mixed Int and Float values -- exporting both as Float64 would silently lose precision for integers beyond "
       "2^53; cast explicitly in the query (toFloat/toInteger)"},
      {{f(1.5), null(), i(1)},
       "mixed Int and Float values -- exporting both as Float64 would silently lose precision for integers beyond "
       "2^53; cast explicitly in the query (toFloat/toInteger)"},
      {{i(1), s("a")}, "mixed value shapes (Scalar(Int) and Scalar(Text))"},
      {{list({i(1)}), s("a")}, "mixed value shapes (List(Int) and Scalar(Text))"},
      {{s("a"), list({})}, "mix of list and scalar values"},
      {{list({i(1), f(2.5)})}, "mixed list element types (Int and Float)"},
      {{list({list({i(1)})})}, "nested lists"},
      {{Value(node)}, "node/edge/path/map values -- project scalar properties instead of whole entities"},
      {{Value(lumora_query::ValueMap{})}, "node/edge/path/map values -- project scalar properties instead of whole entities"},
      {{Value(PropertyValue(lumora_graph::PropertyList{}))}, "nested list/map property value"},
      // A list column's element type is fixed by the first non-null element,
      // whichever row order: both orders are refused the same way.
      {{list({i(1)}), list({s("a")})}, "mixed list element types across rows"},
      {{list({s("a")}), list({i(1)})}, "mixed list element types across rows"},
      {{Value(PropertyValue(lumora_graph::Date{std::int64_t{1} << 31}))},
       "date 2147483648 epoch-days exceeds Arrow Date32's i32 range"},
      {{list({Value(PropertyValue(lumora_graph::Date{-(std::int64_t{1} << 31) - 1}))})},
       "date exceeds Arrow Date32's i32 range"},
      {{Value(PropertyValue(lumora_graph::Duration{std::int64_t{1} << 31, 0, 0, 0}))},
       "duration months exceed Arrow's i32 field"},
      {{Value(PropertyValue(lumora_graph::Duration{0, -(std::int64_t{1} << 31) - 1, 0, 0}))},
       "duration days exceed Arrow's i32 field"},
      {{Value(PropertyValue(lumora_graph::Duration{0, 0, std::int64_t{1} << 40, 0}))},
       "duration seconds overflow Arrow's nanosecond field"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal(one_column(c.cells)), prefix + c.reason) << c.reason;
  }
}

TEST(ArrowExport, EmptyListsAndNullsLeaveTheElementTypeOpen) {
  // [] and null first, strings later: a list of Utf8 whichever comes first.
  for (auto cells : {std::vector<Value>{list({}), null(), list({null()}), list({s("a")})},
                     std::vector<Value>{list({s("a")}), list({}), null(), list({null()})}}) {
    auto exported = export_result(one_column(cells), 8192);
    ASSERT_TRUE(exported.has_value()) << exported.error().message();
    // Neither [] nor [null] settles the element type; only the "a" does, whether it comes last or
    // first.
    EXPECT_EQ(shape_text(exported->fields[0].shape), "List(Text)");
  }
  // When no row ever supplies an element, the column is not refused: its element type falls back
  // to Int.
  auto ints = export_result(one_column({list({}), null()}), 8192);
  ASSERT_TRUE(ints.has_value());
  EXPECT_EQ(shape_text(ints->fields[0].shape), "List(Int)");
}

TEST(ArrowExport, TextBeyondTheOffsetLimitOfOneBatchIsRefusedNotWrapped) {
  const std::string prefix = "type error: column 'c' cannot be exported to Arrow: ";
  const auto texts = one_column({s("0123456789"), s("0123456789")});
  // The two texts total 20 bytes, so 19 is refused and 20 passes: the limit itself is still
  // allowed.
  EXPECT_EQ(refusal(texts, 8192, 19), prefix + "data of one batch exceeds 19 bytes -- lower batch_rows");
  EXPECT_EQ(refusal(texts, 8192, 20), "(exported)");
  EXPECT_EQ(refusal(texts, 1, 10), "(exported)");  // one row per batch fits
  // For a list column the limit counts elements, not their bytes: 2 + 1 = 3 elements exceed 2 in
  // one batch. With one row per batch the larger batch has 2 elements and fits, although two Ints
  // take 16 bytes.
  const auto lists = one_column({list({i(1), i(2)}), list({i(3)})});
  EXPECT_EQ(refusal(lists, 8192, 2), prefix + "data of one batch exceeds 2 bytes -- lower batch_rows");
  EXPECT_EQ(refusal(lists, 1, 2), "(exported)");
  // The text inside lists is checked too: two elements are within the limit of 5, but "abc" and
  // "def" together make 6 bytes.
  const auto text_lists = one_column({list({s("abc"), s("def")})});
  EXPECT_EQ(refusal(text_lists, 8192, 5), prefix + "data of one batch exceeds 5 bytes -- lower batch_rows");
}

TEST(ArrowExport, BatchesOfBatchRowsAndZeroCountsAsOne) {
  std::vector<Value> cells;
  for (int n = 0; n < 10; ++n) cells.push_back(i(n));
  struct Case {
    std::uint64_t batch_rows;
    std::vector<std::int64_t> lengths;
  };
  // Ten rows cut by 4 leave a short last batch of 2. A batch size of 0 acts as 1 and gives ten
  // batches; a size equal to the row count gives one batch with no empty one after it.
  for (const Case& c : {Case{4, {4, 4, 2}}, Case{0, std::vector<std::int64_t>(10, 1)}, Case{10, {10}},
                        Case{8192, {10}}}) {
    auto exported = export_result(one_column(cells), c.batch_rows);
    ASSERT_TRUE(exported.has_value());
    std::vector<std::int64_t> lengths;
    for (const auto& batch : exported->batches) lengths.push_back(batch.length);
    EXPECT_EQ(lengths, c.lengths) << c.batch_rows;
  }
  // Without rows there are no batches, yet the column keeps its field, typed AllNull because no
  // value was seen.
  auto empty = export_result(one_column({}), 4);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->batches.empty());
  EXPECT_EQ(shape_text(empty->fields[0].shape), "AllNull");
}

// Batches made while the statement runs refuse what a batch checked whole
// would: the statement's failure, then the first misfit in row order, then a
// column that changed its type, then the first column holding a value it
// cannot take. The first batch types the columns (its rows are as many as
// typing reads, so that a null column is announced as Null and a column of
// empty lists as lists of Int); each case's rows make the second batch.
TEST(ArrowExport, StreamedBatchesKeepTheOrderOfRefusals) {
  using Row = std::vector<Value>;
  using lumora_query::QueryError;
  // One day, and below one month, past the i32 range. Both still have the type their column was
  // given, so they are refused for their value and not as a misfit.
  const Value big_date(PropertyValue(lumora_graph::Date{std::int64_t{1} << 31}));
  const Value big_months(PropertyValue(lumora_graph::Duration{std::int64_t{1} << 31, 0, 0, 0}));
  const Value date(PropertyValue(lumora_graph::Date{1}));
  const Value months(PropertyValue(lumora_graph::Duration{1, 0, 0, 0}));
  std::vector<Row> typing(kTypingRows, Row{date, months, null(), list({})});
  // The list column ends the first batch with a null, so both empty lists and a null have been
  // seen before any later row arrives.
  typing.back()[3] = null();
  const std::string prefix = "type error: column '";
  // The refusal field holds either the expected error text or "(N batches)" when the stream ends
  // normally, counting the first batch.
  struct Case {
    std::string name;
    std::vector<Row> later;
    bool fails_after;  // the statement fails after the later rows
    std::string refusal;
  };
  // The columns are d, m, n and l. In the case about the first refused column, the bad months come
  // in an earlier row than the bad date, but d stands before m, so the date is reported. In the
  // misfit case the text in the second row wins over the bad date in the first.
  const Case cases[] = {
      {"statement failure first", {{big_date, f(1.0), null(), null()}}, true, "type error: stopped"},
      {"misfit before a value out of range",
       {{big_date, months, null(), null()}, {date, s("x"), null(), null()}},
       false,
       prefix + "m' cannot be exported to Arrow: mixed value shapes (Scalar(Duration) and Scalar(Text))"},
      {"changed type before a value out of range",
       {{big_date, months, i(1), null()}},
       false,
       prefix + "n' cannot be exported to Arrow: mixed value shapes (AllNull and Scalar(Int))"},
      {"first refused column, not first refused row",
       {{date, big_months, null(), null()}, {big_date, months, null(), null()}},
       false,
       prefix + "d' cannot be exported to Arrow: date 2147483648 epoch-days exceeds Arrow Date32's i32 range"},
      {"a list of Int learns that it holds values", {{date, months, null(), list({i(1)})}}, false, "(2 batches)"},
      {"an announced list of Int takes no text",
       {{date, months, null(), list({s("a")})}},
       false,
       prefix + "l' cannot be exported to Arrow: mixed list element types across rows"},
      {"missing cells read as null", {{date}}, false, "(2 batches)"},
  };
  for (const Case& c : cases) {
    std::vector<Row> rows = typing;
    rows.insert(rows.end(), c.later.begin(), c.later.end());
    std::size_t next = 0;
    // A pull yields a row, an error, or nullopt at the end. The lambda refers to rows, next and c
    // by reference, so they have to outlive the export that goes on pulling.
    RowPull pull = [&]() -> std::optional<std::expected<Row, QueryError>> {
      if (next < rows.size()) return rows[next++];
      // The error is handed out once: the first call past the rows finds next equal to rows.size()
      // and moves it on, so a further call would report the end.
      if (c.fails_after && next++ == rows.size()) return std::unexpected(QueryError::type("stopped"));
      return std::nullopt;
    };
    // The batch size equals the number of typing rows, so the first batch is exactly those rows,
    // and the later rows are left to be read through `more`.
    auto exported = export_rows({"d", "m", "n", "l"}, pull, kTypingRows);
    ASSERT_TRUE(exported.has_value()) << c.name << ": " << exported.error().message();
    ASSERT_EQ(exported->batches.size(), 1u) << c.name;
    std::string outcome;
    // Starts at 1 for the batch already in the export, so one more from `more` gives "(2
    // batches)".
    std::size_t batches = 1;
    for (;;) {
      // Three outcomes: an error, an empty optional at the end of the rows, or another batch. The
      // loop stops at either of the first two.
      auto batch = exported->more->next();
      if (!batch) {
        outcome = batch.error().message();
        break;
      }
      if (!*batch) {
        outcome = "(" + std::to_string(batches) + " batches)";
        break;
      }
      ++batches;
    }
    EXPECT_EQ(outcome, c.refusal) << c.name;
  }
}

// ---- The C stream, as a consumer sees it ----

struct Stream {
  // Owns one C stream for the length of a test.
  ArrowArrayStream raw{};
  explicit Stream(ArrowExport data) { export_stream(std::move(data), &raw); }
  ~Stream() {
    // A released stream has a null release callback. The check lets a test release the stream
    // early itself without a second release here.
    if (raw.release != nullptr) raw.release(&raw);
  }
};

// Five rows: n is 0, 1, null, 3, 4; name is never null; tags is ["t", null] except for a null in
// row 3; nothing is null throughout. A batch size of 2 cuts them into 2, 2 and 1 rows. Later tests
// check exact offsets and bits against this data.
ArrowExport sample(std::uint64_t batch_rows) {
  QueryResult result;
  result.columns = {"n", "name", "tags", "nothing"};
  for (int k = 0; k < 5; ++k) {
    result.rows.push_back({k == 2 ? null() : i(k), s("name" + std::to_string(k)),
                           k == 3 ? null() : list({s("t"), null()}), null()});
  }
  result.counters.nodes_created = 3;
  auto exported = export_result(result, batch_rows);
  // Not an ASSERT, since those return without a value and so compile only in functions returning
  // void.
  EXPECT_TRUE(exported.has_value());
  return std::move(*exported);
}

TEST(ArrowStream, SchemaIsAStructOfNullableFields) {
  Stream stream(sample(2));
  // A consumer may ask for the schema more than once; the second must be complete even though the
  // first has been released.
  for (int twice = 0; twice < 2; ++twice) {
    ArrowSchema schema{};
    ASSERT_EQ(stream.raw.get_schema(&stream.raw, &schema), 0);
    EXPECT_STREQ(schema.format, "+s");
    ASSERT_EQ(schema.n_children, 4);
    // Arrow format codes: l is int64, u is UTF-8 text with 32-bit offsets, +l is a list with
    // 32-bit offsets, and n is the null type, here for the column without a single value.
    const char* formats[] = {"l", "u", "+l", "n"};
    const char* names[] = {"n", "name", "tags", "nothing"};
    for (int c = 0; c < 4; ++c) {
      EXPECT_STREQ(schema.children[c]->format, formats[c]);
      EXPECT_STREQ(schema.children[c]->name, names[c]);
      // Fields are nullable whatever the data holds: name has no nulls and carries the flag too.
      EXPECT_EQ(schema.children[c]->flags, ARROW_FLAG_NULLABLE);
    }
    ASSERT_EQ(schema.children[2]->n_children, 1);
    EXPECT_STREQ(schema.children[2]->children[0]->name, "item");
    EXPECT_STREQ(schema.children[2]->children[0]->format, "u");
    EXPECT_EQ(schema.children[2]->children[0]->flags, ARROW_FLAG_NULLABLE);
    if (twice == 1) {
      // A consumer may move a child out and release it on its own.
      ArrowSchema moved = *schema.children[1];
      // In the C data interface a move is a copy of the struct plus a null release in the source.
      // Without this line the parent's release would free the child a second time.
      schema.children[1]->release = nullptr;
      moved.release(&moved);
    }
    schema.release(&schema);
    EXPECT_EQ(schema.release, nullptr);
  }
}

TEST(ArrowStream, ReadsEveryBatchThenTheEndAgainAndAgain) {
  Stream stream(sample(2));
  std::vector<ArrowArray> arrays;
  for (;;) {
    ArrowArray array{};
    ASSERT_EQ(stream.raw.get_next(&stream.raw, &array), 0);
    // The end of the stream is not an error: get_next returns 0 and leaves an array whose release
    // is null.
    if (array.release == nullptr) break;
    // Copying the struct passes ownership to the vector; the local is simply dropped, and the
    // release comes at the end of the test.
    arrays.push_back(array);
  }
  ASSERT_EQ(arrays.size(), 3u);
  ArrowArray after{};
  ASSERT_EQ(stream.raw.get_next(&stream.raw, &after), 0);
  EXPECT_EQ(after.release, nullptr);
  EXPECT_EQ(stream.raw.get_last_error(&stream.raw), nullptr);

  // Batch 1 holds rows 2 and 3: n is [null, 3], tags is [["t", null], null].
  const ArrowArray& batch = arrays[1];
  ASSERT_EQ(batch.length, 2);
  ASSERT_EQ(batch.n_children, 4);
  const ArrowArray* n = batch.children[0];
  EXPECT_EQ(n->null_count, 1);
  const auto* validity = static_cast<const std::uint8_t*>(n->buffers[0]);
  // Validity bits run from the lowest bit up, 1 meaning valid: row 0 null and row 1 valid give
  // binary 10. The mask keeps only the batch's two rows.
  EXPECT_EQ(validity[0] & 0x3, 0x2);
  EXPECT_EQ(static_cast<const std::int64_t*>(n->buffers[1])[1], 3);
  const ArrowArray* name = batch.children[1];
  EXPECT_EQ(name->buffers[0], nullptr);  // no nulls, no validity
  const auto* offsets = static_cast<const std::int32_t*>(name->buffers[1]);
  // Row 1 spans offsets[1] to offsets[2]. Offsets count from this batch's own data buffer, so
  // "name2" fills bytes 0 to 4 and "name3" bytes 5 to 9.
  EXPECT_EQ(std::string_view(static_cast<const char*>(name->buffers[2]) + offsets[1], offsets[2] - offsets[1]),
            "name3");
  const ArrowArray* tags = batch.children[2];
  EXPECT_EQ(tags->null_count, 1);
  // Valid rows before the first null keep their bits.
  EXPECT_EQ(static_cast<const std::uint8_t*>(tags->buffers[0])[0] & 0x3, 0x1);
  // The null row adds no elements, so the final offset stays at 2, which is also the child's
  // length.
  EXPECT_EQ(static_cast<const std::int32_t*>(tags->buffers[1])[2], 2);
  EXPECT_EQ(tags->children[0]->length, 2);
  EXPECT_EQ(tags->children[0]->null_count, 1);
  EXPECT_EQ(static_cast<const std::uint8_t*>(tags->children[0]->buffers[0])[0] & 0x3, 0x1);
  const ArrowArray* nothing = batch.children[3];
  // The null type has no buffers, not even a validity bitmap; its null count is simply the batch
  // length.
  EXPECT_EQ(nothing->n_buffers, 0);
  EXPECT_EQ(nothing->null_count, 2);
  // Data buffers are 64-byte aligned.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(n->buffers[1]) % 64, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(name->buffers[2]) % 64, 0u);

  // Arrays outlive the stream and may be released in any order; a column
  // moved out of a batch outlives the batch.
  stream.raw.release(&stream.raw);
  ArrowArray column = *arrays[2].children[1];
  // Marks the column as moved, so that releasing its batch skips it and the copy remains the sole
  // owner.
  arrays[2].children[1]->release = nullptr;
  for (auto& array : arrays) array.release(&array);
  EXPECT_EQ(column.length, 1);
  column.release(&column);
}

TEST(ArrowStream, ReleasingAnUnreadStreamFreesItsBatches) {
  { Stream unread(sample(1)); }
  {
    // One of five batches goes to the consumer, which releases it; the other four stay with the
    // stream and are freed by its destructor.
    Stream partly(sample(1));
    ArrowArray first{};
    ASSERT_EQ(partly.raw.get_next(&partly.raw, &first), 0);
    first.release(&first);
  }
  {
    // A default export has neither columns nor batches: the schema is then a struct without
    // children, and the first get_next already reports the end.
    Stream no_rows(ArrowExport{});
    ArrowSchema schema{};
    ASSERT_EQ(no_rows.raw.get_schema(&no_rows.raw, &schema), 0);
    EXPECT_EQ(schema.n_children, 0);
    schema.release(&schema);
    ArrowArray end{};
    ASSERT_EQ(no_rows.raw.get_next(&no_rows.raw, &end), 0);
    EXPECT_EQ(end.release, nullptr);
  }
}

}  // namespace
}  // namespace lumora::arrow
