// Parse times of statements: the first parse of the process (which builds the
// grammar tables), parses with emptied decision caches, and warm parses.
//
//   cmake --build build/release --target parse_bench && build/release/bench/parse_bench

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "parser/generated/CypherLexer.h"
#include "parser/generated/CypherParser.h"
#include "lumora_query/parse.h"
#include "parser/statement_input.h"

namespace {

using lumora_query::parse_cypher;

const std::string kShort = "MATCH (n) RETURN n";
const std::string kMedium =
    "MATCH (a:Person {name: $name})-[:KNOWS*1..3]->(b:Person) WHERE b.age > 30 AND b.city IN ['Oslo', 'Bergen'] "
    "RETURN b.name AS name, count(*) AS n ORDER BY n DESC LIMIT 10";
const std::string kLong =
    "MATCH (a:Account)-[t:TRANSFER]->(b:Account) WHERE t.amount > 1000 AND a.country <> b.country "
    "WITH a, b, sum(t.amount) AS total, collect(t) AS transfers WHERE total > 10000 "
    "OPTIONAL MATCH (b)-[:OWNED_BY]->(o:Person) "
    "UNWIND transfers AS tr "
    "RETURN a.id, b.id, o.name, total, CASE WHEN total > 100000 THEN 'high' WHEN total > 50000 THEN 'medium' "
    "ELSE 'low' END AS risk, [x IN transfers WHERE x.flagged | x.id] AS flagged, "
    "EXISTS { (a)-[:FLAGGED_BY]->(:Auditor) } AS audited ORDER BY total DESC SKIP 5 LIMIT 50";

// Empties the lexer's and the parser's shared decision caches; the next parse
// predicts from the grammar tables alone, as the first parse of a process does.
void clear_decision_caches() {
  lumora_query::StatementCharStream input(U"");
  lumora_query::CypherLexer lexer(&input);
  antlr4::CommonTokenStream tokens(&lexer);
  lumora_query::CypherParser parser(&tokens);
  lexer.getInterpreter<antlr4::atn::LexerATNSimulator>()->clearDFA();
  parser.getInterpreter<antlr4::atn::ParserATNSimulator>()->clearDFA();
}

// Registered first, so it runs first: the only parse that builds the tables.
void BM_FirstParseInProcess(benchmark::State& state) {
  for (auto _ : state) {
    auto parsed = parse_cypher(kMedium);
    benchmark::DoNotOptimize(parsed.has_tree());
  }
}
BENCHMARK(BM_FirstParseInProcess)->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_ParseColdCaches(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    state.PauseTiming();
    clear_decision_caches();
    state.ResumeTiming();
    auto parsed = parse_cypher(text);
    benchmark::DoNotOptimize(parsed.has_tree());
  }
}
BENCHMARK_CAPTURE(BM_ParseColdCaches, short, kShort)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseColdCaches, medium, kMedium)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseColdCaches, long, kLong)->Unit(benchmark::kMicrosecond);

void BM_ParseWarm(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto parsed = parse_cypher(text);
    benchmark::DoNotOptimize(parsed.has_tree());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK_CAPTURE(BM_ParseWarm, short, kShort)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseWarm, medium, kMedium)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseWarm, long, kLong)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
