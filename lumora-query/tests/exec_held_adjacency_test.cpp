// Adjacency rows a write transaction keeps across its statements
// (lumora_graph::hold_adjacency_rows): a random run of statements inside and
// outside transactions gives the same results, counters, errors and stored
// graph as the same run on a store whose transactions keep nothing back.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lumora_graph/graph_store.h"
#include "lumora_graph/write_ctx.h"
#include "lumora_query/executor.h"
#include "statement_test_support.h"

namespace lumora_query {
namespace {

using lumora_graph::GraphStore;
using testing_statements::parse;

constexpr int kNodes = 12;

// One store with the session rules of the binding: a statement that fails
// inside a transaction aborts it, COMMIT and ROLLBACK end it.
class Session {
 public:
  explicit Session(std::optional<std::size_t> held_bound) : held_bound_(held_bound) {
    auto store = GraphStore::open_memory();
    if (!store) throw std::runtime_error(store.error().message());
    store_.emplace(std::move(*store));
  }

  // What the statement gave: its rows and counters, or its error.
  std::string run(const std::string& text) {
    if (text == "BEGIN") return begin();
    if (text == "COMMIT" || text == "ROLLBACK") return end(text == "COMMIT");
    Executor executor(*store_);
    const ExecutionOptions options;
    auto result = txn_ ? executor.execute_in_write_transaction_with_options(parse(text), *txn_, options)
                       : executor.execute_with_options(parse(text), options);
    if (!result) {
      if (txn_) (void)GraphStore::abort(std::move(*txn_));
      txn_.reset();
      return "error: " + result.error().message();
    }
    return describe(*result);
  }

  bool in_transaction() const noexcept { return txn_.has_value(); }

 private:
  std::string begin() {
    if (txn_) return "refused";
    auto txn = store_->begin_write();
    if (!txn) return "error: " + txn.error().message();
    txn_.emplace(std::move(*txn));
    if (held_bound_) lumora_graph::hold_adjacency_rows(*txn_, *held_bound_);
    return "ok";
  }

  std::string end(bool commit) {
    if (!txn_) return "refused";
    auto txn = std::move(*txn_);
    txn_.reset();
    auto ended = commit ? GraphStore::commit(std::move(txn)) : GraphStore::abort(std::move(txn));
    return ended ? "ok" : "error: " + ended.error().message();
  }

  static std::string describe(const QueryResult& result) {
    std::string out = fmt::format("+{}n -{}n +{}r -{}r |", result.counters.nodes_created,
                                  result.counters.nodes_deleted, result.counters.relationships_created,
                                  result.counters.relationships_deleted);
    for (const auto& row : result.rows) {
      for (const auto& value : row) out += " " + value.debug_text();
      out += " |";
    }
    return out;
  }

  std::optional<std::size_t> held_bound_;
  std::optional<GraphStore> store_;
  std::optional<tarn::WriteTransaction> txn_;
};

// The whole graph, both directions: a row missing from one adjacency table
// shows in one of the two.
const std::vector<std::string> kDump = {
    "MATCH (a:P) RETURN a.id ORDER BY a.id",
    "MATCH (a)-[r:R]->(b) RETURN a.id, r.w, b.id ORDER BY a.id, r.w, b.id",
    "MATCH (b)<-[r:R]-(a) RETURN b.id, r.w, a.id ORDER BY b.id, r.w, a.id",
};

// A random statement; most create relationships, the others read them or
// change them in each way that must see the rows created before.
std::string random_statement(std::mt19937& rng, bool in_transaction) {
  auto node = [&] { return static_cast<int>(rng() % kNodes); };
  const int a = node();
  const int b = node();
  const int w = static_cast<int>(rng() % 1000);
  switch (rng() % 14) {
    case 0:
      return in_transaction ? (rng() % 3 == 0 ? "ROLLBACK" : "COMMIT") : "BEGIN";
    case 1:
      return in_transaction ? "COMMIT" : "BEGIN";
    case 2:
      return fmt::format("MATCH (a:P {{id: {}}})-[r:R]->(b) RETURN b.id, r.w ORDER BY b.id, r.w", a);
    case 3:
      return fmt::format("MATCH (a:P {{id: {}}})<-[r:R]-(b) RETURN b.id, r.w ORDER BY b.id, r.w", a);
    case 4:  // fails while a holds relationships, after the rows it created
      return fmt::format("MATCH (a:P {{id: {}}}), (b:P {{id: {}}}) CREATE (a)-[:R {{w: {}}}]->(b) WITH a DELETE a", a,
                         b, w);
    case 5:
      return fmt::format("MATCH (a:P {{id: {}}}) DETACH DELETE a", a);
    case 6:
      return fmt::format("MERGE (:P {{id: {}}})", a);
    case 7:
      return fmt::format("MATCH (a:P {{id: {}}}), (b:P {{id: {}}}) MERGE (a)-[r:R {{w: {}}}]->(b) RETURN r.w", a, b,
                         w % 3);
    case 8:
      return fmt::format("MATCH (a:P {{id: {}}})-[r:R]->() WITH r ORDER BY r.w LIMIT 1 DELETE r", a);
    case 9:  // a node's degree check
      return fmt::format("MATCH (a:P {{id: {}}}) DELETE a", a);
    default:
      return fmt::format(
          "UNWIND range(0, {}) AS i MATCH (a:P {{id: (i * {} + {}) % {}}}), (b:P {{id: (i + {}) % {}}}) "
          "CREATE (a)-[:R {{w: {} + i}}]->(b)",
          rng() % 9, 1 + rng() % 5, a, kNodes, b, kNodes, w);
  }
}

TEST(HeldAdjacency, RandomRunsMatchARunThatKeepsNothingBack) {
  for (const std::size_t bound : {1u, 5u, 40u, 1u << 20}) {
    std::size_t stored_rows = 0;  // a run that stores nothing would prove nothing
    for (unsigned seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(fmt::format("bound {}, seed {}", bound, seed));
      Session held(bound);
      Session plain(std::nullopt);
      const std::string nodes = fmt::format("UNWIND range(0, {}) AS i CREATE (:P {{id: i}})", kNodes - 1);
      ASSERT_EQ(held.run(nodes), plain.run(nodes));
      std::mt19937 rng(seed);
      for (int step = 0; step < 400; ++step) {
        const std::string text = random_statement(rng, held.in_transaction());
        ASSERT_EQ(held.run(text), plain.run(text)) << "step " << step << ": " << text;
        if (held.in_transaction() || rng() % 4 != 0) continue;
        for (const auto& dump : kDump) ASSERT_EQ(held.run(dump), plain.run(dump)) << "after step " << step;
      }
      ASSERT_EQ(held.run("COMMIT"), plain.run("COMMIT"));
      for (const auto& dump : kDump) EXPECT_EQ(held.run(dump), plain.run(dump));
      stored_rows += std::ranges::count(plain.run(kDump[1]), '|') - 1;
    }
    EXPECT_GT(stored_rows, 20u);
  }
}

}  // namespace
}  // namespace lumora_query
