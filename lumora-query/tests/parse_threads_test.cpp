// Parses from several threads at once, starting in a process where nothing has
// been parsed yet (this test is its own executable, so the first parses build
// the shared grammar tables while other threads wait for them). Every thread
// must see exactly what a lone thread sees. Run it under ThreadSanitizer too.

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "parser/cypher_parse.h"

namespace lumora_query {
namespace {

const std::vector<std::string> kStatements = {
    "MATCH (n:Person {name: 'Ann'})-[:KNOWS*1..3]->(m) WHERE m.age > 30 RETURN m.name AS name ORDER BY name LIMIT 5",
    "MATCH (a) CREATE (b) MATCH (c) WITH c CREATE (d) WITH d RETURN d",
    "CALL db.labels() YIELD label RETURN label",
    "CALL db.labels",
    "RETURN [x IN range(1, 10) WHERE x % 2 = 0 | x * x], any(y IN [1] WHERE y > 0), count(*)",
    "RETURN CASE WHEN a THEN end END, (a)--(b)--(c), [p = (a)-->(b) | p], EXISTS { (a)-->(b) }",
    "MERGE (n:P {id: 1}) ON CREATE SET n.a = 1 ON MATCH SET n += {b: 2}",
    "MATCH ((a)-->(b)){1,3} RETURN 1",
    "MATCH (n RETURN n",
    "MATCH (n) RETURN count(*",
    "RETURN 1 # 2",
    "RETURN 'abc",
    "CREATE UNIQUE INDEX ON :Person(name)",
    "MATCH (a)-[r]>(b) RETURN a",
    "",
};

struct Outcome {
  std::vector<std::string> errors;
  std::string tree;
  const void* shared_atn = nullptr;

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome parse_one(const std::string& text) {
  ParsedStatement parsed = parse_cypher(text);
  Outcome out;
  for (const auto& e : parsed.errors()) out.errors.push_back(e.text());
  if (parser::script_of(parsed) != nullptr) out.tree = parser::script_of(parsed)->toStringTree();
  if (parser::parser_of(parsed) != nullptr) out.shared_atn = &parser::parser_of(parsed)->getATN();
  return out;
}

TEST(ParseThreads, ConcurrentParsesFromColdStartMatchSequentialOnes) {
  constexpr std::size_t kThreads = 8;
  constexpr std::size_t kRounds = 20;
  // results[t][i]: thread t's outcome for statement i, from its last round.
  std::vector<std::vector<Outcome>> results(kThreads, std::vector<Outcome>(kStatements.size()));
  std::vector<std::vector<std::string>> mismatches(kThreads);
  std::latch start(kThreads);
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        for (std::size_t round = 0; round < kRounds; ++round) {
          for (std::size_t k = 0; k < kStatements.size(); ++k) {
            // Each thread walks the statements from a different starting point.
            const std::size_t i = (k + t * 3) % kStatements.size();
            Outcome outcome = parse_one(kStatements[i]);
            if (round > 0 && !(outcome == results[t][i])) mismatches[t].push_back(kStatements[i]);
            results[t][i] = std::move(outcome);
          }
        }
      });
    }
  }
  for (std::size_t t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(mismatches[t].empty()) << "thread " << t << " changed its result for: " << mismatches[t].front();
  }
  for (std::size_t i = 0; i < kStatements.size(); ++i) {
    const Outcome expected = parse_one(kStatements[i]);
    EXPECT_FALSE(expected.tree.empty() && expected.errors.empty()) << kStatements[i];
    for (std::size_t t = 0; t < kThreads; ++t) {
      EXPECT_EQ(results[t][i], expected) << "thread " << t << ", statement: " << kStatements[i];
    }
  }
}

}  // namespace
}  // namespace lumora_query
