// The executor as the binding sees it: built with lumora-query's public
// include root only, so an ANTLR or internal type in its header fails the build.

#include <gtest/gtest.h>

#include "lumora_graph/graph_store.h"
#include "lumora_query/executor.h"
#include "lumora_query/parse_antlr.h"

namespace lumora_query {
namespace {

TEST(PublicExecutor, RunsAStatementWithOptionsAndReportsCounters) {
  auto store = lumora_graph::GraphStore::open_memory();
  ASSERT_TRUE(store.has_value()) << store.error().message();
  auto statement = parse_antlr("CREATE INDEX ON :Person(name)");
  ASSERT_TRUE(statement.has_value());
  ExecutionOptions options;
  options.max_result_rows = 10;
  options.timeout = std::chrono::seconds(5);
  std::optional<ExecutionEvent> seen;
  options.observer.emplace([&seen](const ExecutionEvent& event) { seen = event; });
  Executor executor(*store);
  auto result = executor.execute_with_options(*statement, options);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->counters, WriteCounters{});
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->error_category, 0);
  EXPECT_EQ(seen->rows_returned, 0u);
}

TEST(PublicExecutor, ACursorMakesRowsAsTheyArePulled) {
  auto store = lumora_graph::GraphStore::open_memory();
  ASSERT_TRUE(store.has_value()) << store.error().message();
  const auto pull_ints = [](ResultCursor& cursor, int count) {
    std::vector<std::int64_t> out;
    for (int k = 0; k < count; ++k) {
      auto row = cursor.next();
      if (!row) break;
      EXPECT_TRUE(row->has_value()) << row->error().message();
      if (!row->has_value()) break;
      out.push_back(*(**row).at(0).stored()->get_if<std::int64_t>());
    }
    return out;
  };
  std::vector<ExecutionEvent> seen;
  ExecutionOptions options;
  options.observer.emplace([&seen](const ExecutionEvent& event) { seen.push_back(event); });
  // Ten million rows, of which the three pulled are made: the intermediate
  // maximum would refuse a statement that made them all first.
  options.max_intermediate_rows = 100;
  auto huge = parse_antlr("UNWIND range(1, 10000000) AS i RETURN i * 2 AS twice");
  ASSERT_TRUE(huge.has_value());
  {
    Executor executor(*store);
    auto cursor = executor.open_rows_with_options(*huge, options);
    ASSERT_TRUE(cursor.has_value()) << cursor.error().message();
    EXPECT_TRUE((*cursor)->streamed());
    EXPECT_EQ((*cursor)->columns(), std::vector<std::string>{"twice"});
    EXPECT_EQ(pull_ints(**cursor, 3), (std::vector<std::int64_t>{2, 4, 6}));
    EXPECT_TRUE(seen.empty());  // heard of when it is released
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].rows_returned, 3u);

  // An ordered result is made whole when opened.
  auto ordered = parse_antlr("UNWIND [3, 1, 2] AS i RETURN i ORDER BY i");
  ASSERT_TRUE(ordered.has_value());
  Executor executor(*store);
  auto cursor = executor.open_rows_with_options(*ordered, ExecutionOptions{});
  ASSERT_TRUE(cursor.has_value()) << cursor.error().message();
  EXPECT_FALSE((*cursor)->streamed());
  EXPECT_EQ(pull_ints(**cursor, 10), (std::vector<std::int64_t>{1, 2, 3}));
  cursor->reset();

  auto write = parse_antlr("CREATE (n) RETURN n");
  ASSERT_TRUE(write.has_value());
  auto refused = executor.open_rows_with_options(*write, ExecutionOptions{});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "semantic error: only a read-only statement without UNION opens a cursor");
}

}  // namespace
}  // namespace lumora_query
