// Parse times of statements: the first parse of the process (which builds the
// grammar tables), parses with emptied decision caches, warm parses, shapes
// whose parse time must grow linearly (reading clauses before WITH, undirected
// chains used as values), the slow-statement files, valid and invalid, and
// how long a trivial parse waits while another thread parses an invalid one.
//
//   cmake --build build/release --target parse_bench && build/release/bench/parse_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lumora_query/parse.h"
#include "parser/cypher_parse.h"
#include "parser/generated/CypherLexer.h"
#include "parser/generated/CypherParser.h"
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

// `clauses` reading clauses, then WITH: each clause before the first WITH is
// one of the grammar's true ambiguities.
std::string clauses_then_with(std::size_t clauses) {
  std::string text;
  for (std::size_t i = 0; i < clauses; ++i) text += "MATCH (a" + std::to_string(i) + ") ";
  return text + "WITH a0 RETURN a0";
}

// An undirected chain of `steps` relationships used as a value.
std::string undirected_chain(std::size_t steps) {
  std::string text = "MATCH (a0) RETURN (a0)";
  for (std::size_t i = 1; i <= steps; ++i) text += "--(a" + std::to_string(i) + ")";
  return text;
}

const std::string kOptionalMatches =
    "MATCH (a:Person) OPTIONAL MATCH (a)-[:KNOWS]->(b) OPTIONAL MATCH (a)-[:LIKES]->(c) "
    "OPTIONAL MATCH (a)-[:OWNS]->(d) OPTIONAL MATCH (a)-[:VISITED]->(e) WITH a, b, c, d, e RETURN a";

// Parses of a shape at the size state.range(0): the time must grow linearly.
void BM_ParseGrowing(benchmark::State& state, std::string (*make)(std::size_t)) {
  const std::string text = make(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto parsed = parse_cypher(text);
    benchmark::DoNotOptimize(parsed.has_tree());
  }
}
BENCHMARK_CAPTURE(BM_ParseGrowing, clauses_then_with, clauses_then_with)
    ->Arg(25)->Arg(50)->Arg(100)->Arg(150)->Arg(200)->Arg(400)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK_CAPTURE(BM_ParseGrowing, undirected_chain, undirected_chain)
    ->Arg(25)->Arg(50)->Arg(100)->Arg(150)->Arg(200)->Arg(400)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond)->MinTime(0.2);

void BM_ParseFourOptionalMatchesThenWith(benchmark::State& state) {
  for (auto _ : state) {
    auto parsed = parse_cypher(kOptionalMatches);
    benchmark::DoNotOptimize(parsed.has_tree());
  }
}
BENCHMARK(BM_ParseFourOptionalMatchesThenWith)->Unit(benchmark::kMicrosecond);

std::string slow_statement(const std::string& name) {
  std::ifstream in(std::string(LUMORA_SLOW_STATEMENTS_DIR) + "/" + name + ".cypher", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The same statements with the second stage alone (full-context prediction,
// what every parse ran before the two-stage parse).
void BM_ParseWarmSecondStageOnly(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto parsed = lumora_query::parser::parse_statement(text, lumora_query::parser::ParseStages::second_only);
    benchmark::DoNotOptimize(parsed.has_tree());
  }
}
BENCHMARK_CAPTURE(BM_ParseWarmSecondStageOnly, short, kShort)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseWarmSecondStageOnly, medium, kMedium)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseWarmSecondStageOnly, long, kLong)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseWarmSecondStageOnly, four_optional_matches_then_with, kOptionalMatches)
    ->Unit(benchmark::kMicrosecond);

void BM_ParseSlowStatement(benchmark::State& state, const std::string& name) {
  const std::string text = slow_statement(name);
  if (text.empty()) {
    state.SkipWithError("statement file missing");
    return;
  }
  for (auto _ : state) {
    auto parsed = parse_cypher(text);
    benchmark::DoNotOptimize(parsed.has_tree());
  }
}
BENCHMARK_CAPTURE(BM_ParseSlowStatement, pattern_chain_160, std::string("pattern-chain-160"))
    ->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK_CAPTURE(BM_ParseSlowStatement, undirected_rel_chain_160, std::string("undirected-rel-chain-160"))
    ->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK_CAPTURE(BM_ParseSlowStatement, nested_list_comprehension_128, std::string("nested-list-comprehension-128"))
    ->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK_CAPTURE(BM_ParseSlowStatement, nested_any_128, std::string("nested-any-128"))
    ->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK_CAPTURE(BM_ParseSlowStatement, comprehensions_16_by_100, std::string("16-comprehensions-100-deep"))
    ->Unit(benchmark::kMillisecond)->MinTime(0.2);

// Statements with a syntax error that full prediction alone took 8 to 81 s to
// refuse (0.3 s for the chain).
BENCHMARK_CAPTURE(BM_ParseSlowStatement, invalid_cut_at_5000, std::string("16-comprehensions-cut-at-5000"))
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_ParseSlowStatement, invalid_cut_at_7500, std::string("16-comprehensions-cut-at-7500"))
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_ParseSlowStatement, invalid_stray_token, std::string("16-comprehensions-stray-token"))
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_ParseSlowStatement, invalid_list_unclosed, std::string("nested-list-comprehension-128-unclosed"))
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_ParseSlowStatement, invalid_list_extra_close,
                  std::string("nested-list-comprehension-128-extra-close"))
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_ParseSlowStatement, invalid_any_unclosed, std::string("nested-any-128-unclosed"))
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_ParseSlowStatement, invalid_chain_unclosed, std::string("pattern-chain-160-unclosed"))
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);

// An error every other token (100,000 errors were collected, each with its
// message, before the parse stopped after the first few), and a large text
// whose only error is at its end.
const std::string kManyErrors = "RETURN " + std::string(200000, '-');
std::string large_one_error() {
  std::string text = "RETURN 0";
  for (std::size_t i = 0; i < 11000; ++i) text += " + x" + std::to_string(i % 1000);
  return text + " +";
}

void BM_ParseInvalid(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto parsed = parse_cypher(text);
    benchmark::DoNotOptimize(parsed.errors().size());
  }
  state.counters["kb"] = static_cast<double>(text.size()) / 1024;
}
BENCHMARK_CAPTURE(BM_ParseInvalid, many_errors, kManyErrors)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseInvalid, large_one_error, large_one_error())->Unit(benchmark::kMillisecond);

// A trivial parse on this thread while another thread parses `text` over and
// over: the waits for the process-wide parse lock, as percentiles.
void trivial_parse_beside(benchmark::State& state, const std::string& text) {
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> busy_parses{0};
  std::thread busy([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      auto parsed = parse_cypher(text);
      benchmark::DoNotOptimize(parsed.has_tree());
      busy_parses.fetch_add(1, std::memory_order_relaxed);
    }
  });
  std::vector<double> waits;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto parsed = parse_cypher("RETURN 1");
    benchmark::DoNotOptimize(parsed.has_tree());
    waits.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  stop.store(true);
  busy.join();
  std::sort(waits.begin(), waits.end());
  const auto at = [&](double quantile) { return waits[static_cast<std::size_t>(quantile * (waits.size() - 1))]; };
  state.counters["p50_ms"] = at(0.5);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = waits.back();
  state.counters["busy_parses"] = static_cast<double>(busy_parses.load());
}

void BM_TrivialParseBesideInvalidStatement(benchmark::State& state, const std::string& name) {
  const std::string text = slow_statement(name);
  if (text.empty()) {
    state.SkipWithError("statement file missing");
    return;
  }
  trivial_parse_beside(state, text);
}

void BM_TrivialParseBesideText(benchmark::State& state, const std::string& text) { trivial_parse_beside(state, text); }
BENCHMARK_CAPTURE(BM_TrivialParseBesideText, many_errors, kManyErrors)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(BM_TrivialParseBesideText, large_one_error, large_one_error())
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(BM_TrivialParseBesideInvalidStatement, cut_at_7500, std::string("16-comprehensions-cut-at-7500"))
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(BM_TrivialParseBesideInvalidStatement, list_unclosed,
                  std::string("nested-list-comprehension-128-unclosed"))
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(BM_TrivialParseBesideInvalidStatement, valid_16_comprehensions,
                  std::string("16-comprehensions-100-deep"))
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
