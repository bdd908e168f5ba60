// The cost per row of the general expand pipeline on a citation database
// (bench/citation.py builds one): one hop and two hops, each with a label
// test on the far node and a property read, run with the planner's fast
// variants and with general plans only (which the Python module cannot ask for).
// Usage: pipeline_bench DB_PATH [--repeats N] [--only one-hop|two-hop] [--general | --variants]
// (the last two run one way only, for a profile).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.h"

#include "lumora_graph/graph_store.h"
#include "lumora_query/executor.h"
#include "lumora_query/parse_antlr.h"

namespace {

using bench::Clock;

using bench::must;

// A count(*) answer: stored or literal.
std::int64_t count_of(const lumora_query::Value& value) {
  if (const auto* stored = value.stored()) {
    if (const auto* n = stored->get_if<std::int64_t>()) return *n;
  }
  if (const auto* literal = value.get_if<lumora_query::ast::Literal>()) {
    if (const auto* n = literal->as<lumora_query::ast::Literal::Int>()) return n->value;
  }
  fmt::print(stderr, "error: the count is no integer: {}\n", value.debug_text());
  std::exit(1);
}

struct Timed {
  std::int64_t rows = 0;  // the statement's count(*)
  std::vector<double> seconds;
};

Timed run(const lumora_graph::GraphStore& store, const std::string& text, bool general, int repeats) {
  const auto statement = must(lumora_query::parse_antlr(text));
  lumora_query::ExecutionOptions options;
  options.general_plans_only = general;
  Timed timed;
  for (int i = 0; i < repeats; ++i) {
    lumora_query::Executor executor(store);
    const auto start = Clock::now();
    const auto result = must(executor.execute_with_options(statement, options));
    timed.seconds.push_back(bench::seconds_since(start));
    timed.rows = count_of(result.rows.at(0).at(0));
  }
  return timed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fmt::print(stderr, "usage: pipeline_bench DB_PATH [--repeats N] [--only NAME] [--general | --variants]\n");
    return 2;
  }
  int repeats = 5;
  std::string only;
  std::vector<bool> ways{false, true};  // general plans only?
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--repeats" && i + 1 < argc) repeats = std::max(1, std::atoi(argv[++i]));
    if (arg == "--only" && i + 1 < argc) only = argv[++i];
    if (arg == "--general") ways = {true};
    if (arg == "--variants") ways = {false};
  }
  const auto store = must(lumora_graph::GraphStore::open_file(argv[1]));
  const struct {
    const char* name;
    const char* text;
  } statements[] = {
      {"one-hop", "MATCH (a:Paper)-[:CITES]->(b:Paper) WHERE b.pages >= 0 RETURN count(*) AS n"},
      {"two-hop", "MATCH (a:Paper)-[:CITES]->(b:Paper)-[:CITES]->(c:Paper) WHERE c.pages >= 0 RETURN count(*) AS n"},
  };
  for (const auto& statement : statements) {
    if (!only.empty() && only != statement.name) continue;
    for (const bool general : ways) {
      auto timed = run(store, statement.text, general, repeats);
      std::ranges::sort(timed.seconds);
      const double rows = static_cast<double>(std::max<std::int64_t>(timed.rows, 1));
      fmt::print("{} pipeline, label test on the far node, one property read, {}: {} rows, "
                 "{:.0f} ns per row (min), {:.0f} (median)\n",
                 statement.name, general ? "general plans only" : "with fast variants", timed.rows,
                 timed.seconds.front() / rows * 1e9, timed.seconds[timed.seconds.size() / 2] / rows * 1e9);
    }
  }
  return 0;
}
