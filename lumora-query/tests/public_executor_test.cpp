// The executor as the binding sees it: built with lumora-query's public
// include root only, so an ANTLR or internal type in its header fails the build.

#include <algorithm>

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

// What a cursor hands out, one text per row (and per failure), pulled with
// next() or into one reused row; then one pull past the end, and the
// observer's event.
std::vector<std::string> pulled_texts(Executor& executor, const ast::Statement& statement, ExecutionOptions options,
                                      bool into) {
  std::vector<std::string> out;
  std::vector<ExecutionEvent> seen;
  options.observer.emplace([&seen](const ExecutionEvent& event) { seen.push_back(event); });
  {
    auto cursor = executor.open_rows_with_options(statement, options);
    if (!cursor) return {"open: " + cursor.error().message()};
    std::vector<Value> row;
    for (int pulls = 0; pulls < 100; ++pulls) {
      if (into) {
        auto more = (*cursor)->next_into(row);
        if (!more) {
          out.push_back("failed: " + more.error().message());
        } else if (!*more) {
          out.push_back("end");
          break;
        }
      } else {
        auto next = (*cursor)->next();
        if (!next) {
          out.push_back("end");
          break;
        }
        if (!*next) {
          out.push_back("failed: " + next->error().message());
        } else {
          row = std::move(**next);
        }
      }
      if (out.empty() || !out.back().starts_with("failed")) {
        std::string text;
        for (const Value& cell : row) text += cell.debug_text() + " | ";
        out.push_back(text);
      }
    }
  }
  for (const ExecutionEvent& event : seen) {
    out.push_back("event: rows " + (event.rows_returned ? std::to_string(*event.rows_returned) : "-") + ", category " +
                  std::to_string(event.error_category));
  }
  return out;
}

// A read statement's label tests keep what they read of each record (and
// walk the table once they have read many), for its own transaction only:
// the executor's next statement sees the labels a write changed in between.
TEST(PublicExecutor, LabelTestsSeeTheLabelsOfTheirOwnTransaction) {
  auto store = lumora_graph::GraphStore::open_memory();
  ASSERT_TRUE(store.has_value()) << store.error().message();
  Executor executor(*store);
  const auto run = [&executor](const char* text) -> std::int64_t {
    auto statement = parse_antlr(text);
    EXPECT_TRUE(statement.has_value()) << text;
    if (!statement) return -1;
    ExecutionOptions options;
    options.general_plans_only = true;  // the far nodes' labels tested by the general filter
    auto result = executor.execute_with_options(*statement, options);
    EXPECT_TRUE(result.has_value()) << text << ": " << result.error().message();
    if (!result || result->rows.empty()) return -1;
    return *result->rows.at(0).at(0).stored()->get_if<std::int64_t>();
  };
  run("CREATE (h:Hub) WITH h UNWIND range(1, 6000) AS i CREATE (h)-[:TO]->(:X {i: i})");
  const char* count_x = "MATCH (h:Hub)-[:TO]->(x) WHERE x:X RETURN count(*) AS n";
  const char* count_y = "MATCH (h:Hub)-[:TO]->(x) WHERE x:Y RETURN count(*) AS n";
  EXPECT_EQ(run(count_x), 6000);
  EXPECT_EQ(run(count_y), 0);
  run("MATCH (x:X) WHERE x.i % 3 = 0 REMOVE x:X SET x:Y RETURN count(*) AS n");
  EXPECT_EQ(run(count_x), 4000);
  EXPECT_EQ(run(count_y), 2000);
}

TEST(PublicExecutor, PullingIntoOneRowGivesWhatNextGives) {
  auto store = lumora_graph::GraphStore::open_memory();
  ASSERT_TRUE(store.has_value()) << store.error().message();
  Executor executor(*store);
  // Each property changes kind, length or presence from node to node, so a
  // reused cell that keeps anything of the row before shows.
  auto fixture = parse_antlr(
      "CREATE (a:P {k: 1, v: 1, s: 'a text well over sixteen bytes long', l: [1, 2]}), "
      "(b:P {k: 2, v: 'two', s: 'b'}), (c:P {k: 3, v: [], l: 'text'}), (d:P {k: 4, v: 4.5, s: 'dd', l: [3]}), "
      "(a)-[:R {w: 'x'}]->(b), (a)-[:R]->(c), (c)-[:R {w: 2}]->(d)");
  ASSERT_TRUE(fixture.has_value());
  auto created = executor.execute_with_options(*fixture, ExecutionOptions{});
  ASSERT_TRUE(created.has_value()) << created.error().message();

  struct Case {
    std::string cypher;
    std::optional<std::uint64_t> max_rows;
    std::size_t rows;  // what next() gives before the end or failure
  };
  const Case cases[] = {
      {"MATCH (n:P) RETURN n.k AS k, n.v AS v, n.s AS s, n.l AS l, n.missing AS m", std::nullopt, 4},
      {"MATCH (n:P) RETURN n.v AS v, n AS node, n.k + 1 AS next, 'lit' AS t", std::nullopt, 4},
      {"MATCH (a)-[r:R]->(b) RETURN r.w AS w, b.s AS s, r AS rel", std::nullopt, 3},
      {"MATCH (n:P) RETURN n.s AS s SKIP 1 LIMIT 2", std::nullopt, 2},
      {"MATCH (n:P) RETURN n.l AS l ORDER BY n.k DESC", std::nullopt, 4},
      {"UNWIND [1, 'a', null, [2], {m: 1}] AS x RETURN x", std::nullopt, 5},
      {"MATCH (n:P) RETURN n.s AS s, n.k AS k", 2, 2},
      {"MATCH (n:P) RETURN n.k AS k, 10 / (n.k - 3) AS d", std::nullopt, 2},
      {"MATCH (n:Nobody) RETURN n.k AS k", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    auto statement = parse_antlr(c.cypher);
    ASSERT_TRUE(statement.has_value()) << c.cypher;
    ExecutionOptions options;
    options.max_result_rows = c.max_rows;
    const auto by_next = pulled_texts(executor, *statement, options, false);
    ASSERT_GE(by_next.size(), c.rows + 2) << c.cypher;
    EXPECT_EQ(std::ranges::count_if(by_next, [](const std::string& t) { return t.ends_with(" | "); }),
              static_cast<std::ptrdiff_t>(c.rows))
        << c.cypher;
    EXPECT_EQ(pulled_texts(executor, *statement, options, true), by_next) << c.cypher;
  }
}

}  // namespace
}  // namespace lumora_query
