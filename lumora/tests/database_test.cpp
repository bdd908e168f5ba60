// The binding's database without Python: an internal error inside a session
// ends the session and frees the writer slot, and texts that fail before the
// executor still reach the observer.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database.h"
#include "lumora_base/internal_error.h"
#include "lumora_base/testing/heap.h"
#include "lumora_query/procedure.h"

namespace lumora {
namespace {

using lumora_query::ExecutionEvent;
using lumora_query::ExecutionObserver;
using lumora_query::ExecutionOptions;

const lumora_query::ParamMap kNoParams;

std::unique_ptr<Database> memory_db() {
  auto db = Database::open_memory();
  EXPECT_TRUE(db.has_value());
  return std::move(*db);
}

// Runs `cypher`; the error text, or "" on success.
std::string run(Database& db, std::string_view cypher, const ExecutionOptions& options = {}) {
  auto result = db.execute(cypher, kNoParams, options);
  return result ? std::string() : result.error().message();
}

bool plans_index_seek(Database& db) {
  auto plan = db.execute("EXPLAIN MATCH (n:L {p: 1}) RETURN n", kNoParams, {});
  if (!plan) {
    ADD_FAILURE() << plan.error().message();
    return false;
  }
  for (const auto& row : plan->rows) {
    if (row.front().debug_text().find("IndexSeek") != std::string::npos) return true;
  }
  return false;
}

ExecutionOptions throwing_observer() {
  ExecutionOptions options;
  options.observer = ExecutionObserver([](const ExecutionEvent&) { lumora_base::fatal("internal error: observer"); });
  return options;
}

TEST(BindingDatabase, InternalErrorInsideASessionRollsItBackAndFreesTheWriter) {
  auto db = memory_db();
  ASSERT_EQ(run(*db, "BEGIN"), "");
  EXPECT_THROW(run(*db, "CREATE INDEX ON :L(p)", throwing_observer()), lumora_base::InternalError);
  EXPECT_EQ(run(*db, "COMMIT"), "query error: semantic error: COMMIT: this session has no open transaction");
  ASSERT_EQ(run(*db, "ROLLBACK"), "");
  EXPECT_FALSE(plans_index_seek(*db));
  // The writer slot is free again: a new session and a plain write both run.
  ASSERT_EQ(run(*db, "BEGIN"), "");
  ASSERT_EQ(run(*db, "ROLLBACK"), "");
  ASSERT_EQ(run(*db, "CREATE INDEX ON :L(p)"), "");
  EXPECT_TRUE(plans_index_seek(*db));
}

// After a statement failed inside a session, nothing runs on its own until
// the caller ends the session with ROLLBACK or a new BEGIN.
TEST(BindingDatabase, AFailedSessionRefusesStatementsUntilRollbackOrBegin) {
  const std::string failed =
      "query error: semantic error: the session's transaction was rolled back after an error and must be ended "
      "with ROLLBACK (or a new BEGIN)";
  struct Step {
    const char* cypher;
    std::string error;  // "" for success
  };
  const std::vector<Step> steps = {
      {"BEGIN", ""},
      {"CREATE (:A)", ""},
      {"RETURN 1 / 0 AS x", "query error: type error: division by zero"},
      {"CREATE (:B)", failed},
      {"MATCH (n) RETURN n", failed},
      {"EXPLAIN MATCH (n) RETURN n", failed},
      {"MATCH (n RETURN n", "query error: syntax error: line 1:9 no viable alternative at input 'MATCH (n RETURN'"},
      {"COMMIT", "query error: semantic error: COMMIT: this session has no open transaction"},
      {"CREATE (:B)", failed},
      {"ROLLBACK", ""},
      {"ROLLBACK", "query error: semantic error: ROLLBACK: this session has no open transaction"},
      {"CREATE (:C)", ""},
      // A new BEGIN ends a failed session too, and opens the next one.
      {"BEGIN", ""},
      {"MATCH (n) RETURN n.missing + 'x' AS y", ""},
      {"MATCH (n) SET n.p = 1 / 0", "query error: type error: division by zero"},
      {"BEGIN", ""},
      {"CREATE (:D)", ""},
      {"COMMIT", ""},
  };
  auto db = memory_db();
  for (const Step& step : steps) EXPECT_EQ(run(*db, step.cypher), step.error) << step.cypher;
  auto labels = db->execute("MATCH (n) RETURN labels(n)[0] AS l ORDER BY l", kNoParams, {});
  ASSERT_TRUE(labels.has_value());
  ASSERT_EQ(labels->rows.size(), 2u);
  EXPECT_EQ(labels->rows[0][0].debug_text(), "Property(String(\"C\"))");
  EXPECT_EQ(labels->rows[1][0].debug_text(), "Property(String(\"D\"))");
}

// Writes that are rolled back or fail leave nothing behind, in memory and in
// a file: the heap stays flat over many of them.
TEST(BindingDatabase, DiscardedWritesDoNotGrowTheHeap) {
  struct Case {
    const char* name;
    std::vector<const char*> statements;  // one round
    bool fails;                           // whether the round's last statement fails
  };
  const Case cases[] = {
      {"rolled back", {"BEGIN", "CREATE (:A {x: 1})", "ROLLBACK"}, false},
      {"failed", {"CREATE (:P {k: 1})"}, true},
  };
  const std::string path = ::testing::TempDir() + "lumora_discarded_writes.db";
  for (const bool in_file : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (in_file ? " in a file" : " in memory"));
      std::remove(path.c_str());
      auto db = in_file ? Database::open_file(path) : Database::open_memory();
      ASSERT_TRUE(db.has_value()) << db.error().message();
      ASSERT_EQ(run(**db, "CREATE INDEX ON :P(k) UNIQUE"), "");
      ASSERT_EQ(run(**db, "CREATE (:P {k: 1})"), "");
      const auto growth = lumora_base::testing::heap_growth(3000, [&] {
        for (const char* statement : c.statements) {
          const bool last = statement == c.statements.back();
          EXPECT_EQ(run(**db, statement).empty(), !(last && c.fails)) << statement;
        }
      });
      EXPECT_LT(growth, 16 * 1024);
    }
  }
  std::remove(path.c_str());
}

TEST(BindingDatabase, InternalErrorOutsideASessionLeavesNoTransactionOpen) {
  auto db = memory_db();
  EXPECT_THROW(run(*db, "CREATE INDEX ON :L(p)", throwing_observer()), lumora_base::InternalError);
  ASSERT_EQ(run(*db, "BEGIN"), "");
  ASSERT_EQ(run(*db, "COMMIT"), "");
}

TEST(BindingDatabase, TextsThatFailBeforeTheExecutorAreReported) {
  auto db = memory_db();
  std::vector<ExecutionEvent> events;
  ExecutionOptions options;
  options.observer = ExecutionObserver([&](const ExecutionEvent& event) { events.push_back(event); });
  EXPECT_NE(run(*db, "MATCH (n RETURN n", options), "");
  EXPECT_NE(run(*db, "MATCH (n) RETURN $x", options), "");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].error_category, 1);  // Syntax
  EXPECT_FALSE(events[0].read_only.has_value());
  EXPECT_FALSE(events[0].rows_returned.has_value());
  EXPECT_EQ(events[1].error_category, 6);  // MissingParam
  EXPECT_EQ(events[1].read_only, std::optional<bool>(true));
}

// test.echo(n, s): its two arguments, once.
class EchoProvider final : public lumora_query::ProcedureProvider {
 public:
  std::optional<lumora_query::ProcedureSignature> signature(std::string_view name) const override {
    if (name != "test.echo") return std::nullopt;
    return lumora_query::ProcedureSignature{{"n", "s"}, {"INTEGER", "STRING"}, {"n", "s"}};
  }
  std::expected<std::vector<lumora_query::ProcedureRow>, lumora_query::QueryError> call(
      std::string_view, const std::vector<lumora_query::Value>& arguments) const override {
    return std::vector<lumora_query::ProcedureRow>{arguments};
  }
};

TEST(BindingDatabase, ACallWithoutParenthesesTakesItsArgumentsFromTheCallsParameters) {
  auto db = memory_db();
  ExecutionOptions options;
  options.procedure_provider = std::make_shared<EchoProvider>();
  const lumora_query::ParamMap params{{"n", 4}, {"s", "p"}};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"CALL test.echo", "Property(Int(4)) Property(String(\"p\"))"},
      {"CALL test.echo($n, $s)", "Literal(Int(4)) Literal(String(\"p\"))"},
  };
  for (const auto& [text, expected] : cases) {
    auto result = db->execute(text, params, options);
    ASSERT_TRUE(result.has_value()) << text << ": " << result.error().message();
    ASSERT_EQ(result->rows.size(), 1u) << text;
    EXPECT_EQ(result->rows[0][0].debug_text() + " " + result->rows[0][1].debug_text(), expected) << text;
  }
  auto missing = db->execute("CALL test.echo", {{"n", 4}}, options);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "query error: missing value for parameter: $s");
}

// A batch of rows is held once while its statement runs: the statement's tree
// shares the list with the parameters however often it names it, UNWIND reads
// it where it is, and nothing keeps it once the statement is done.
TEST(BindingDatabase, ABatchParameterIsHeldOnceWhileItsStatementRuns) {
  using lumora_base::testing::heap_bytes_in_use;
  const auto rows_of = [](int n) {
    lumora_graph::PropertyList rows;
    for (int i = 0; i < n; ++i) {
      rows.push_back(lumora_graph::PropertyMap{{"s", i}, {"t", i * 7 + 1}, {"name", fmt::format("name{:07}", i)}});
    }
    return lumora_query::ParamMap{{"rows", std::move(rows)}};
  };
  const char* text =
      "UNWIND $rows AS r RETURN count(r.s) AS n UNION ALL UNWIND $rows AS r WITH r WHERE r.t > 0 RETURN count(*) AS n";
  auto db = memory_db();
  ASSERT_TRUE(db->execute(text, rows_of(3), {}).has_value());  // parses once and warms up

  const std::size_t before = heap_bytes_in_use();
  auto params = rows_of(20'000);
  const std::size_t param_bytes = heap_bytes_in_use() - before;
  std::size_t peak = 0;
  ExecutionOptions options;
  options.interrupted = [&peak] {
    peak = std::max(peak, heap_bytes_in_use());
    return false;
  };
  auto result = db->execute(text, std::move(params), options);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  ASSERT_EQ(result->rows.size(), 2u);
  EXPECT_EQ(result->rows[0][0].debug_text(), "Property(Int(20000))");
  EXPECT_EQ(result->rows[1][0].debug_text(), "Property(Int(20000))");
  ASSERT_GT(peak, 0u) << "the statement never asked its hook";
  EXPECT_LT(peak - before, param_bytes + param_bytes / 4) << "parameters take " << param_bytes << " bytes";
  EXPECT_LT(heap_bytes_in_use() - before, param_bytes / 10) << "parameters take " << param_bytes << " bytes";
}

}  // namespace
}  // namespace lumora
