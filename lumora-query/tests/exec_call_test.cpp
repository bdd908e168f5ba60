// The standalone CALL statement: procedure lookup, argument counting and
// type checks, YIELD projection, the result-row limit, and procedures from a
// configured provider.

#include <gtest/gtest.h>

#include "lumora_query/executor.h"
#include "lumora_query/procedure.h"
#include "lumora_query/parse_antlr.h"
#include "support/memory_store.h"

namespace lumora_query {
namespace {

using lumora_graph::GraphStore;

// One procedure, test.echo(n :: INTEGER?, s :: STRING): returns (n, s) once.
class EchoProvider final : public ProcedureProvider {
 public:
  // An empty result is how a provider says it does not know a name, and the executor turns it into
  // the "not found" error.
  std::optional<ProcedureSignature> signature(std::string_view name) const override {
    if (name != "test.echo") return std::nullopt;
    // Argument names, argument types and output columns, in that order. The argument names matter
    // beyond messages: a CALL without parentheses takes its arguments from the parameters of the
    // same names.
    return ProcedureSignature{{"n", "s"}, {"INTEGER?", "STRING"}, {"n", "s"}};
  }
  // Returns its arguments as the single row. That fits the signature because the outputs are the
  // same two columns in the same order.
  std::expected<std::vector<ProcedureRow>, QueryError> call(std::string_view,
                                                            const std::vector<Value>& arguments) const override {
    return std::vector<ProcedureRow>{arguments};
  }
};

class CallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto txn = testing::open_memory_store(store_);
    ASSERT_TRUE(txn.has_value());
    // B is created first and A twice, so the expected rows, A with 2 before B with 1, can't come
    // from creation order.
    for (const char* label : {"B", "A", "A"}) (void)GraphStore::create_node_in_txn(*txn, {label}, {});
    ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  }

  // The rows as text, or the error message.
  std::string run(const std::string& text, const ExecutionOptions& options = {}) {
    // Parse and execution errors both return as plain text, which lets one string column in the
    // table cover success and failure.
    auto statement = parse_antlr(text);
    if (!statement) return statement.error().message();
    Executor executor(*store_);
    auto result = executor.execute_with_options(*statement, options);
    if (!result) return result.error().message();
    // Column names are joined by commas, then each row adds " |" and its values with a space
    // before each, as in "n,s | Null ...".
    std::string out = fmt::format("{}", fmt::join(result->columns, ","));
    for (const auto& row : result->rows) {
      out += " |";
      for (const auto& value : row) {
        out += " ";
        out += value.debug_text();
      }
    }
    return out;
  }

  std::optional<GraphStore> store_;
};

TEST_F(CallTest, StandaloneCallTable) {
  ExecutionOptions provided;
  provided.procedure_provider = std::make_shared<EchoProvider>();
  // Values for the bare "CALL test.echo". They come back as Property(...), while arguments written
  // in the query come back as Literal(...), so the expected text shows where each came from.
  provided.params = {{"n", PropertyValue(4)}, {"s", PropertyValue("p")}};
  ExecutionOptions one_row;
  // db.labels() yields two rows here, one above this limit, so the call must fail instead of
  // returning a cut result.
  one_row.max_result_rows = 1;
  struct Case {
    std::string text;
    const ExecutionOptions* options;
    std::string expected;
  };
  const ExecutionOptions none;
  // The same unknown name is run with and without a provider because the message differs. INTEGER?
  // accepts null but not 5.0: a float is not converted, even when it is whole.
  const std::vector<Case> cases = {
      {"CALL db.labels()", &none, R"(label,count | Literal(String("A")) Literal(Int(2)) | Literal(String("B")) Literal(Int(1)))"},
      {"CALL db.labels() YIELD count AS c, label", &none,
       R"(c,label | Literal(Int(2)) Literal(String("A")) | Literal(Int(1)) Literal(String("B")))"},
      {"CALL db.labels YIELD *", &none, R"(label,count | Literal(String("A")) Literal(Int(2)) | Literal(String("B")) Literal(Int(1)))"},
      {"CALL db.labels(1)", &none, "semantic error: 'db.labels' expects 0 argument(s), got 1"},
      {"CALL db.labels YIELD nope", &none, "semantic error: 'nope' isn't a declared output of this procedure"},
      {"CALL db.nothing()", &none, "semantic error: procedure 'db.nothing' not found -- no procedure provider is configured"},
      {"CALL db.nothing()", &provided, "semantic error: procedure 'db.nothing' not found"},
      {"CALL db.labels()", &one_row, "query resource limit exceeded: result row count 2 exceeds configured maximum 1"},
      {"CALL test.echo(5, 'x')", &provided, R"(n,s | Literal(Int(5)) Literal(String("x")))"},
      {"CALL test.echo(null, 'x')", &provided, R"(n,s | Null Literal(String("x")))"},
      {"CALL test.echo(5.0, 'x')", &provided, "type error: 'test.echo' argument 'n' expects INTEGER?, got Literal(Float(5.0))"},
      {"CALL test.echo(5, 1)", &provided, "type error: 'test.echo' argument 's' expects STRING, got Literal(Int(1))"},
      {"CALL test.echo", &provided, R"(n,s | Property(Int(4)) Property(String("p")))"},
      {"CALL test.echo", &none, "semantic error: procedure 'test.echo' not found -- no procedure provider is configured"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.text, *c.options), c.expected) << c.text;

  // The same provider with only $n set, so the bare call finds no value for its second argument
  // and must name the missing parameter.
  ExecutionOptions missing;
  missing.procedure_provider = provided.procedure_provider;
  missing.params = {{"n", PropertyValue(4)}};
  EXPECT_EQ(run("CALL test.echo", missing), "missing value for parameter: $s");
}

}  // namespace
}  // namespace lumora_query
