/*
 * Supplies planner tests with inputs, expected plans and controllable counts. Inputs come from
 * real statement text: part_of and where go through parse_ok and copy out one MATCH part or
 * predicate. Expected plans are nested from the builder functions, and PrintTo shows a plan as
 * text when a comparison fails. FakeStatistics answers from tables that the test fills beforehand
 * and logs reads in order, so a test can check which counts were asked for as well as the plan
 * chosen.
 */
#pragma once

// Helpers for the planner tests: patterns and predicates from statement text,
// compact plan builders, plans printed as EXPLAIN draws them, and a fake of the
// planner's statistics that records every read.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lumora_query/parse_antlr.h"
#include "lumora_query/value.h"
#include "plan/explain.h"
#include "plan/logical_plan.h"
#include "plan/statistics.h"

namespace lumora_query::ir {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LogicalPlan; elsewhere a failed comparison would not use it.
inline void PrintTo(const LogicalPlan& plan, std::ostream* os) {
  std::vector<std::string> lines;
  explain::format_plan(plan, 0, lines);
  *os << "\n" << fmt::format("{}", fmt::join(lines, "\n"));
}
}  // namespace lumora_query::ir

namespace lumora_query::testing {

using ast::Expr;
using ir::LogicalPlan;
using ir::PropertyValue;

// A parse failure is recorded without stopping the test, and a Begin statement is returned so that
// callers still have a value to work on. part_of then finds no MATCH in it and records a second
// failure.
inline ast::Statement parse_ok(std::string_view text) {
  auto parsed = parse_antlr(text);
  if (!parsed) ADD_FAILURE() << text << ": " << parsed.error().message();
  return parsed ? std::move(*parsed) : ast::Statement(ast::Statement::Begin{});
}

// The `index`-th MATCH part of a statement.
inline ast::QueryPart part_of(std::string_view statement, std::size_t index = 0) {
  // The index counts MATCH clauses alone, from zero, skipping other clauses. Parts are copied
  // because the parsed statement dies with this function.
  auto parsed = parse_ok(statement);
  std::vector<ast::QueryPart> parts;
  if (const auto* match = parsed.as<ast::Statement::Match>()) {
    for (const auto& clause : match->clauses) {
      if (const auto* m = clause.as<ast::QueryClause::Match>()) parts.push_back(m->part);
    }
  }
  if (index >= parts.size()) {
    ADD_FAILURE() << statement << " has no MATCH part " << index;
    return {};
  }
  return parts[index];
}

// The WHERE predicate `text` as the tree builds it.
inline Expr where(std::string_view text) {
  auto part = part_of(fmt::format("MATCH (n) WHERE {} RETURN 1", text));
  // Reached when the text did not parse, since the failure is already recorded by then; the dummy
  // label test merely gives the caller an expression to compare.
  if (!part.where_clause) return Expr::HasLabel{"?", "?"};
  return *part.where_clause;
}

// Plan builders, innermost first.
inline LogicalPlan all_nodes(std::string var) { return ir::AllNodesScan{std::move(var)}; }
inline LogicalPlan by_label(std::string var, std::string label) {
  return ir::NodeByLabelScan{std::move(var), std::move(label)};
}
inline LogicalPlan seed(std::string var) { return ir::Seed{std::move(var)}; }
// The defaults describe a left-to-right step with an empty type list, so a test spells out types
// and direction just where they matter.
inline LogicalPlan expand(LogicalPlan input, std::string src, std::string rel, std::string dst,
                          std::vector<std::string> types = {}, ast::RelDirection dir = ast::RelDirection::Right) {
  return ir::Expand{std::move(input), std::move(src), std::move(rel), std::move(dst), std::move(types), dir};
}
// The input comes first here, although ir::Filter stores the predicate first, so that nested
// builder calls read from the scan outwards.
inline LogicalPlan filter(LogicalPlan input, Expr predicate) { return ir::Filter{std::move(predicate), std::move(input)}; }
inline Expr has_label(std::string var, std::string label) { return Expr::HasLabel{std::move(var), std::move(label)}; }
inline Expr var_eq(std::string a, std::string b) { return Expr::VarEq{std::move(a), std::move(b)}; }
// Written as Not over VarEq, so an expected plan matches when the planner uses that same shape.
inline Expr distinct_rels(std::string a, std::string b) { return Expr::Not{Expr(var_eq(std::move(a), std::move(b)))}; }
inline Expr and_(Expr a, Expr b) { return Expr::And{std::move(a), std::move(b)}; }

// Statistics from fixed tables; every read is logged as text, and any read of
// a name listed in `failing` fails as a graph error.
class FakeStatistics final : public planner::PlanStatistics {
 public:
  std::uint64_t nodes = 0;
  std::uint64_t edges = 0;
  // A name missing from a table counts as zero. The transparent std::less<> lets lookup search
  // with a string_view without building a string.
  std::map<std::string, std::uint64_t, std::less<>> labels;
  std::map<std::string, std::uint64_t, std::less<>> types;
  std::set<std::string, std::less<>> indexes;  // "Label.prop"
  // "Label.prop=<debug text of the key>" to its entry count.
  std::map<std::string, std::uint64_t, std::less<>> matches;
  // "Label.prop > Int(1) <= Int(5)" (the bounds as EXPLAIN draws them) to the range's entry count.
  std::map<std::string, std::uint64_t, std::less<>> ranges;
  // Matched against the label or relationship type of a read. For index reads that is the label
  // alone, so listing a label fails its count and the index reads on all its properties.
  std::set<std::string, std::less<>> failing;
  // In call order, failed reads included.
  std::vector<std::string> reads;

  planner::Planned<std::uint64_t> node_count() override { return read("node_count", "", nodes); }
  planner::Planned<std::uint64_t> edge_count() override { return read("edge_count", "", edges); }
  planner::Planned<std::uint64_t> label_count(std::string_view label) override {
    return read(fmt::format("label_count({})", label), label, lookup(labels, label));
  }
  planner::Planned<std::uint64_t> rel_type_count(std::string_view type) override {
    return read(fmt::format("rel_type_count({})", type), type, lookup(types, type));
  }
  // The zero passed to read is a dummy: the call is there for the log entry and the possible
  // failure, and the answer comes from `indexes`.
  planner::Planned<bool> has_index(std::string_view label, std::string_view prop) override {
    auto key = fmt::format("{}.{}", label, prop);
    auto found = read(fmt::format("has_index({})", key), label, 0);
    if (!found) return std::unexpected(found.error());
    return indexes.contains(key);
  }
  // Counts are summed key by key, so keys with 3 and 4 entries give 7, and a key passed twice is
  // counted twice.
  planner::Planned<std::uint64_t> index_match_count(std::string_view label, std::string_view prop,
                                                    std::span<const PropertyValue> keys) override {
    std::vector<std::string> texts;
    std::uint64_t total = 0;
    for (const auto& key : keys) {
      texts.push_back(debug_text(key));
      total += lookup(matches, fmt::format("{}.{}={}", label, prop, texts.back()));
    }
    return read(fmt::format("index_match_count({}.{}, [{}])", label, prop, fmt::join(texts, ", ")), label, total);
  }
  // The range's count from `ranges`, keyed by the read's text.
  planner::Planned<std::uint64_t> index_range_count(std::string_view label, std::string_view prop,
                                                    const std::optional<ir::SeekBound>& lower,
                                                    const std::optional<ir::SeekBound>& upper,
                                                    std::uint64_t cap) override {
    // A missing bound adds no text. With just an exclusive lower bound of 1 the key is "Label.prop
    // > Int(1)", and with neither bound it is plain "Label.prop".
    const auto side = [](const std::optional<ir::SeekBound>& bound, std::string_view inclusive,
                         std::string_view exclusive) {
      return bound ? fmt::format(" {} {}", bound->inclusive ? inclusive : exclusive, debug_text(bound->value))
                   : std::string();
    };
    auto key = fmt::format("{}.{}{}{}", label, prop, side(lower, ">=", ">"), side(upper, "<=", "<"));
    // The cap limits the answer but is no part of the table key: an entry of 50 read with cap 10
    // gives 10. The log entry does show the cap.
    const std::uint64_t count = std::min(lookup(ranges, key), cap);
    return read(fmt::format("index_range_count({}, cap {})", key, cap), label, count);
  }

 private:
  // The error object handed to QueryError::graph, giving its text through message().
  struct Failure {
    std::string text;
    std::string message() const { return text; }
  };

  static std::uint64_t lookup(const auto& table, std::string_view key) {
    auto it = table.find(key);
    return it == table.end() ? 0 : it->second;
  }

  // Logs before testing for failure, so a test can see that a failing read was attempted.
  planner::Planned<std::uint64_t> read(std::string entry, std::string_view name, std::uint64_t value) {
    reads.push_back(std::move(entry));
    if (failing.contains(name)) return std::unexpected(QueryError::graph(Failure{fmt::format("cannot read {}", name)}));
    return value;
  }
};

}  // namespace lumora_query::testing
