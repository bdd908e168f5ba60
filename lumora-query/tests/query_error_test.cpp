/*
 * Checks that QueryError factories give each kind in the table a fixed category number, message
 * and debug text, and that a wrapped graph failure can be read back through its own type. The
 * aggregate and percentile name predicates are checked beside it for ASCII-only case folding. Two
 * tests walk tables of cases; the one between them follows a single error through typed access and
 * a copy.
 */
#include <gtest/gtest.h>

#include "ast/aggregate_names.h"
#include "lumora_query/query_error.h"

namespace lumora_query {
namespace {

// Stands in for the graph store's failure type.
struct FakeGraphFailure {
  // Appears in no expected text, so reading it back shows that the object itself was kept, not
  // only its message.
  int variant;
  std::string text;
  std::string message() const { return text; }
};

TEST(QueryError, RendersEveryKindWithItsPrefixOnce) {
  struct Case {
    QueryError error;
    int category;
    std::string_view message;
    std::string_view debug;
  };
  const Case cases[] = {
      {QueryError::syntax("line 1:7 mismatched input 'x' expecting {<EOF>, ';'}"), 1,
       "syntax error: line 1:7 mismatched input 'x' expecting {<EOF>, ';'}",
       "Syntax(\"line 1:7 mismatched input 'x' expecting {<EOF>, ';'}\")"},
      {QueryError::semantic("no such function"), 2, "semantic error: no such function", "Semantic(\"no such function\")"},
      {QueryError::type("expected a list"), 3, "type error: expected a list", "Type(\"expected a list\")"},
      {QueryError::graph(FakeGraphFailure{7, "corrupt database: x"}), 4, "graph error: corrupt database: x",
       "Graph(\"corrupt database: x\")"},
      {QueryError::unbound_variable("n"), 5, "unbound variable: n", "UnboundVariable(\"n\")"},
      {QueryError::missing_param("limit"), 6, "missing value for parameter: $limit", "MissingParam(\"limit\")"},
      {QueryError::cancelled(), 7, "query cancelled", "Cancelled"},
      {QueryError::timeout(), 8, "query timed out", "Timeout"},
      {QueryError::resource_limit("max_rows"), 9, "query resource limit exceeded: max_rows", "ResourceLimit(\"max_rows\")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.category(), c.category);
    EXPECT_EQ(c.error.message(), c.message);
    // The fmt formatter must agree with message(), prefix included.
    EXPECT_EQ(fmt::format("{}", c.error), c.message);
    EXPECT_EQ(c.error.debug_text(), c.debug);
  }
}

TEST(QueryError, KeepsTheGraphFailureUnchanged) {
  const QueryError e = QueryError::graph(FakeGraphFailure{8, "unique constraint violation"});
  ASSERT_NE(e.graph_error<FakeGraphFailure>(), nullptr);
  EXPECT_EQ(e.graph_error<FakeGraphFailure>()->variant, 8);
  // A request for a type other than the stored one gives null.
  EXPECT_EQ(e.graph_error<int>(), nullptr);
  const QueryError copy = e;
  EXPECT_EQ(copy.graph_error<FakeGraphFailure>()->variant, 8);
  // A kind without a graph failure gives null even for the right type.
  EXPECT_EQ(QueryError::syntax("x").graph_error<FakeGraphFailure>(), nullptr);
}

TEST(AggregateNames, FoldOnlyAsciiLetters) {
  struct Case {
    std::string_view name;
    bool aggregate;
    bool percentile;
  };
  // Whole names must match, so "counts", " count" and "percentile" fail. The two UTF-8 bytes of ç
  // don't fold to c.
  const Case cases[] = {
      {"COUNT", true, false},          {"Count", true, false},          {"count", true, false},
      {"sum", true, false},            {"avg", true, false},            {"MIN", true, false},
      {"max", true, false},            {"collect", true, false},        {"percentileCont", true, true},
      {"PERCENTILEDISC", true, true},  {"counts", false, false},        {"stdev", false, false},
      {" count", false, false},        {"", false, false},              {"\xC3\xA7ount", false, false},
      {"percentile", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ast::is_aggregate_name(c.name), c.aggregate) << c.name;
    EXPECT_EQ(ast::is_percentile_name(c.name), c.percentile) << c.name;
  }
}

}  // namespace
}  // namespace lumora_query
