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

}  // namespace
}  // namespace lumora_query
