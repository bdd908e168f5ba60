// The two-stage parse: the fast first stage builds exactly the tree of the
// full second stage, statements it cannot parse get the second stage's
// messages, lexer errors are collected once, and statements that took
// seconds with full prediction alone parse quickly, or are refused quickly
// with the message full prediction gives.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "parser/cypher_parse.h"
#include "support/grammar.h"

namespace lumora_query {
namespace {

using parser::ParseStages;
using testing::differs_from_second_stage;
using testing::error_texts;

// Random statements over most of the grammar: clauses, patterns and
// expressions, nested a few levels. Many are valid, some are not.
class StatementGenerator {
 public:
  // Equal seeds replay the same statements within one build. Another compiler or standard library
  // may give others, since uniform_int_distribution is implementation-defined and the operands of
  // + may be evaluated, and so draw, in either order.
  explicit StatementGenerator(unsigned seed) : random_(seed) {}

  // Builds text without tracking scope: up to four clauses in random order, then a RETURN that is
  // always present, so even zero clauses give a non-empty statement. Variables such as n may be
  // unbound, as only parsing is tested.
  std::string statement() {
    std::string out = chance(10) ? "EXPLAIN " : "";
    const int clauses = pick(0, 4);
    for (int i = 0; i < clauses; ++i) out += clause() + " ";
    out += "RETURN " + items();
    if (chance(25)) out += " ORDER BY " + expression(1) + (chance(50) ? " DESC" : "");
    if (chance(20)) out += " SKIP " + std::to_string(pick(0, 9));
    if (chance(20)) out += " LIMIT " + std::to_string(pick(1, 9));
    // The std::string wrapper is needed because both sides would otherwise be plain char pointers,
    // which cannot be added.
    if (chance(10)) out += (chance(50) ? " UNION ALL " : " UNION ") + std::string("RETURN 1 AS x");
    if (chance(20)) out += ";";
    return out;
  }

 private:
  // Both bounds are inclusive, so pick(0, 4) has five outcomes.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  // chance(10) holds for the draws 1 to 10 out of 100.
  bool chance(int percent) { return pick(1, 100) <= percent; }
  // Taking the array by reference lets N be deduced, so a table can grow or shrink without a count
  // to update here.
  template <std::size_t N>
  const char* one_of(const char* const (&options)[N]) {
    return options[static_cast<std::size_t>(pick(0, static_cast<int>(N) - 1))];
  }

  // Draws 0, 1 and 10 all give MATCH, so it makes up 3 in 11 clauses; each other case has 1 in 11.
  std::string clause() {
    switch (pick(0, 10)) {
      case 0: case 1: return "MATCH " + pattern() + where();
      case 2: return "OPTIONAL MATCH " + pattern() + where();
      case 3: return "UNWIND " + expression(2) + " AS x";
      case 4: return "WITH " + std::string(chance(20) ? "DISTINCT " : "") + items() + where();
      case 5: return "CREATE " + pattern();
      case 6: return "MERGE " + path() + (chance(40) ? " ON CREATE SET n.x = " + expression(1) : "");
      case 7: return "SET " + std::string(chance(50) ? "n.x = " + expression(2) : "n += {a: 1}");
      // Half of these are REMOVE, a quarter DETACH DELETE and a quarter plain DELETE, since the
      // second chance is drawn only when the first fails.
      case 8: return chance(50) ? "REMOVE n:Label" : std::string(chance(50) ? "DETACH " : "") + "DELETE n";
      case 9: return "CALL db.proc(" + expression(1) + ") YIELD x";
      default: return "MATCH " + pattern() + where();
    }
  }

  std::string where() { return chance(40) ? " WHERE " + expression(2) : ""; }

  // Gives one to three items. The extra aliases count down, so a draw of 2 appends "AS c2" and
  // then "AS c1", which keeps them distinct. One time in twenty the finished list is thrown away
  // for "*", after its draws have been used up.
  std::string items() {
    std::string out = expression(2) + (chance(30) ? " AS a" : "");
    for (int i = pick(0, 2); i > 0; --i) out += ", " + expression(2) + " AS c" + std::to_string(i);
    return chance(5) ? "*" : out;
  }

  std::string pattern() {
    std::string out = path();
    if (chance(20)) out += ", " + path();
    return out;
  }

  std::string path() {
    std::string out = chance(15) ? "p = " : "";
    // Returns early but keeps the optional "p = " prefix, so a named shortestPath also occurs.
    if (chance(10)) return out + "shortestPath(" + node() + "-[*]-" + node() + ")";
    out += node();
    for (int i = pick(0, 3); i > 0; --i) out += relationship() + node();
    return out;
  }

  std::string node() {
    // The label Case and the key case put a keyword where a name is expected; the same keyword
    // opens a CASE expression in expression().
    static const char* const kNodes[] = {"(n)", "(a:Person)", "()", "(:Case)", "(b:A:B)", "(m {name: 'x'})",
                                         "(n:Person {age: 3, case: 1})", "(x $props)"};
    return one_of(kNodes);
  }

  std::string relationship() {
    static const char* const kRels[] = {"--", "-->", "<--", "-[r]-", "-[:KNOWS]->", "<-[r:A|B]-", "-[*1..3]->",
                                        "-[r:T {w: 1}]-", "-[:Case*2]-"};
    return one_of(kRels);
  }

  // Recursion ends because each nested call gets depth - 1 and depth 0 always yields an atom. From
  // expression(2) at most two levels of operators wrap an atom, and 30 percent of calls stop early
  // at any level. Nothing adds parentheses around operands, so precedence is left to the parser.
  std::string expression(int depth) {
    // The names end and n.end are there to meet the END that closes a CASE, as in "CASE x WHEN 1
    // THEN end END".
    static const char* const kAtoms[] = {"1", "2.5", "'text'", "true", "null", "$param", "x", "n.name", "n.case",
                                         "count(*)", "[]", "{}", "end", "n.end", "a"};
    if (depth <= 0 || chance(30)) return one_of(kAtoms);
    const int d = depth - 1;
    switch (pick(0, 18)) {
      case 0: return expression(d) + " " + one_of(kOperators) + " " + expression(d);
      case 1: return "NOT " + expression(d);
      // Nested twice this gives "--x", whose first two characters also spell an undirected
      // relationship.
      case 2: return "-" + expression(d);
      case 3: return "[" + expression(d) + ", " + expression(d) + "]";
      case 4: return "{a: " + expression(d) + ", case: " + expression(d) + "}";
      case 5: return "f(" + expression(d) + ")";
      case 6: return "CASE WHEN " + expression(d) + " THEN " + expression(d) + " ELSE " + expression(d) + " END";
      case 7: return "CASE " + expression(d) + " WHEN 1 THEN " + expression(d) + " END";
      case 8: return "[x IN " + expression(d) + " WHERE " + expression(d) + " | " + expression(d) + "]";
      case 9: return std::string(one_of(kQuantifiers)) + "(x IN " + expression(d) + " WHERE " + expression(d) + ")";
      case 10: return path();
      case 11: return "[p = " + node() + relationship() + node() + " | p]";
      case 12: return "EXISTS { " + path() + " }";
      case 13: return "(" + expression(d) + ")";
      case 14: return expression(d) + " IS " + (chance(50) ? "NOT " : "") + "NULL";
      // The inner parentheses matter: + binds tighter than ?:, so without them the whole text so
      // far would become the condition.
      case 15: return expression(d) + "[" + expression(d) + (chance(50) ? ".." + expression(d) : "") + "]";
      case 16: return "n:Label";
      case 17: return expression(d) + " STARTS WITH " + expression(d);
      default: return expression(d) + " IN " + expression(d);
    }
  }

  static constexpr const char* kOperators[] = {"+", "-", "*", "/", "%", "^", "=", "<>", "<", ">=", "AND", "OR", "XOR",
                                               "CONTAINS", "ENDS WITH"};
  static constexpr const char* kQuantifiers[] = {"any", "all", "none", "single", "filter", "extract"};

  // Every draw advances this one engine, so adding a draw or a case anywhere changes all
  // statements generated after it.
  std::mt19937 random_;
};

// `text` with one change: a character dropped, or a token put in.
std::string mutated(const std::string& text, std::mt19937& random) {
  // The "#" is a character the lexer rejects, so some mutants carry lexer errors and not only
  // parser errors.
  static const char* const kInserts[] = {")", "(", ",", "]", "MATCH ", "WITH ", " END", ":", "-->", "{", "#"};
  // Needs a non-empty text, because size() - 1 would wrap around at zero. Insertions land before
  // an existing character, never after the last.
  std::uniform_int_distribution<std::size_t> at(0, text.size() - 1);
  std::string out = text;
  if (random() % 2 == 0) {
    out.erase(at(random), 1);
  } else {
    out.insert(at(random), kInserts[random() % std::size(kInserts)]);
  }
  return out;
}

// Runs each statement through both stages and compares the outcomes. The corpus has three parts:
// seven handwritten statements, 2500 generated ones, and a mutant of every second entry of those,
// 3761 in all.
TEST(TwoStageParse, GivesTheFullParsesTreesAndMessagesOnACorpus) {
  std::vector<std::string> corpus = {
      "MATCH (n) RETURN n",
      "MATCH (a:Person {name: $name})-[:KNOWS*1..3]->(b:Person) WHERE b.age > 30 AND b.city IN ['Oslo', 'Bergen'] "
      "RETURN b.name AS name, count(*) AS n ORDER BY n DESC LIMIT 10",
      "MATCH (a:Account)-[t:TRANSFER]->(b:Account) WHERE t.amount > 1000 AND a.country <> b.country "
      "WITH a, b, sum(t.amount) AS total, collect(t) AS transfers WHERE total > 10000 "
      "OPTIONAL MATCH (b)-[:OWNED_BY]->(o:Person) UNWIND transfers AS tr "
      "RETURN a.id, b.id, o.name, total, CASE WHEN total > 100000 THEN 'high' ELSE 'low' END AS risk, "
      "[x IN transfers WHERE x.flagged | x.id] AS flagged, EXISTS { (a)-[:FLAGGED_BY]->(:Auditor) } AS audited",
      "MATCH (a:Person) OPTIONAL MATCH (a)-[:KNOWS]->(b) OPTIONAL MATCH (a)-[:LIKES]->(c) "
      "OPTIONAL MATCH (a)-[:OWNS]->(d) OPTIONAL MATCH (a)-[:VISITED]->(e) WITH a, b, c, d, e RETURN a",
      "MATCH (a0) MATCH (a1) MATCH (a2) MATCH (a3) MATCH (a4) MATCH (a5) WITH a0 RETURN a0",
      "MATCH (a0) RETURN (a0)--(a1)--(a2)--(a3)--(a4)--(a5)--(a6)",
      "RETURN (a)-[r]-(b)-[r]-(b)-[r]-(b), [x IN [x IN [x IN y]]], any(x IN any(x IN y))",
  };
  StatementGenerator generate(20261212);
  for (int i = 0; i < 2500; ++i) corpus.push_back(generate.statement());
  std::mt19937 random(7);
  // Taken before the loop, which itself appends to corpus; otherwise mutants would be mutated
  // again.
  const std::size_t generated = corpus.size();
  for (std::size_t i = 0; i < generated; i += 2) corpus.push_back(mutated(corpus[i], random));

  std::size_t first_stage_trees = 0;
  std::size_t refused = 0;
  for (const std::string& text : corpus) {
    // ASSERT stops at the first statement that differs and prints its text, enough to reproduce
    // the case by itself.
    ASSERT_EQ(differs_from_second_stage(text), "") << text;
    if (parser::parse_statement(text, ParseStages::first_only).has_tree()) ++first_stage_trees;
    if (!parse_cypher(text).ok()) ++refused;
  }
  // The corpus exercises both stages.
  EXPECT_GT(first_stage_trees, corpus.size() / 3);
  // Guards against a corpus that passes without testing much. With 3761 statements, more than 1253
  // must get a first-stage tree and more than 376 must be refused, so a generator change that
  // makes nearly everything valid or invalid fails here.
  EXPECT_GT(refused, corpus.size() / 10);
}

// Separates three outcomes: no tree and no errors from the first stage alone, a tree together with
// a lexer error, and lexer and parser errors in one list.
TEST(TwoStageParse, FirstStageReportsNothingAndLexerErrorsAreCollectedOnce) {
  // Bails out without a word; the second stage reports.
  auto bailed = parser::parse_statement("RETURN 1 2", ParseStages::first_only);
  EXPECT_FALSE(bailed.has_tree());
  EXPECT_TRUE(bailed.errors().empty());

  // Parsed by the first stage, yet refused: the lexer skipped a character.
  for (const char* text : {"RETURN 1 #", "MATCH (n) RETURN n.x # AS y", "RETURN 'a' #\n, 2"}) {
    // The lexer drops the "#", so the parser sees a complete token sequence such as RETURN 1 and
    // builds a tree.
    EXPECT_TRUE(parser::parse_statement(text, ParseStages::first_only).has_tree()) << text;
    auto parsed = parse_cypher(text);
    EXPECT_TRUE(parsed.has_tree());
    // Having a tree does not mean the statement was accepted, so callers must test ok().
    EXPECT_FALSE(parsed.ok()) << text;
    // A count of two would mean the same bad character was reported twice.
    EXPECT_EQ(parsed.errors().size(), 1u) << text;
    EXPECT_EQ(differs_from_second_stage(text), "") << text;
  }
  // Lines count from 1 and columns from 0: in "RETURN 1 #" the "#" is the tenth character, hence
  // 1:9.
  EXPECT_EQ(error_texts(parse_cypher("RETURN 1 #")),
            std::vector<std::string>{"line 1:9 token recognition error at: '#'"});

  // Lexer and parser errors stay interleaved in the order detected.
  EXPECT_EQ(error_texts(parse_cypher("RETURN 1 # 2 $")), (std::vector<std::string>{
                                                             "line 1:9 token recognition error at: '#'",
                                                             "line 1:11 mismatched input '2' expecting {<EOF>, ';'}",
                                                         }));
}

// A file that cannot be opened gives an empty string, not an error, which is why callers assert
// that the text is not empty before parsing.
std::string read_file(const std::string& path) {
  // Binary mode keeps line endings as stored, so positions in error messages do not depend on the
  // platform.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Loose for busy machines; a sanitizer build parses several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto kQuickParse = std::chrono::seconds(15);
#else
// Stays below 3.6 seconds, the shortest time given below for full prediction alone, so falling
// back to it would show.
constexpr auto kQuickParse = std::chrono::seconds(3);
#endif

TEST(TwoStageParse, SlowStatementsParseQuickly) {
  // Each took 3.6 to 49 seconds with full prediction alone in an optimised
  // build (bench/parse_bench has the figures).
  for (const char* name : {"pattern-chain-160", "undirected-rel-chain-160", "nested-list-comprehension-128",
                           "nested-any-128", "16-comprehensions-100-deep"}) {
    const std::string text = read_file(std::string(LUMORA_QUERY_TEST_DATA) + "/slow-statements/" + name + ".cypher");
    ASSERT_FALSE(text.empty()) << name;
    // Timing starts after the file is read, so only the parse counts, and steady_clock is not
    // moved by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    auto parsed = parse_cypher(text);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The message is evaluated only when the check fails, so front() is not called on the empty
    // error list of an accepted statement.
    EXPECT_TRUE(parsed.ok()) << name << ": " << parsed.errors().front().text();
    EXPECT_LT(elapsed, kQuickParse) << name;
  }
}

// The first error of each, as full prediction alone gives it, is kept in
// <name>.error beside the statement. Those that took it most of a minute must
// finish long before that; the bench has the figures.
TEST(TwoStageParse, SlowInvalidStatementsAreRefusedQuicklyWithTheReferenceError) {
  struct Case {
    const char* name;
    int reference_seconds;  // full prediction alone, optimised build
  };
  for (const Case& c : {Case{"16-comprehensions-cut-at-5000", 50}, Case{"16-comprehensions-cut-at-7500", 58},
                        Case{"16-comprehensions-stray-token", 81}, Case{"nested-list-comprehension-128-unclosed", 11},
                        Case{"nested-list-comprehension-128-extra-close", 12}, Case{"nested-any-128-unclosed", 9},
                        Case{"pattern-chain-160-unclosed", 0}}) {
    const std::string base = std::string(LUMORA_QUERY_TEST_DATA) + "/slow-statements/" + c.name;
    const std::string text = read_file(base + ".cypher");
    std::string expected = read_file(base + ".error");
    ASSERT_FALSE(text.empty()) << c.name;
    // Checked before pop_back(), which is undefined on an empty string and would otherwise cut a
    // real character from a file without a final newline.
    ASSERT_TRUE(expected.ends_with('\n')) << c.name;
    expected.pop_back();
    const auto start = std::chrono::steady_clock::now();
    auto parsed = parse_cypher(text);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Must be an ASSERT, as front() on the next line needs at least one error.
    ASSERT_FALSE(parsed.errors().empty()) << c.name;
    // Only the first error is compared; later ones may differ without failing the test.
    EXPECT_EQ(parsed.errors().front().text(), expected) << c.name;
    // The time limit is a third of the reference: 50, 58 and 81 seconds allow 16, 19 and 27. The
    // shorter cases check the message alone, since a reference of 0 would leave a limit of 0
    // seconds that no parse could meet.
    if (c.reference_seconds >= 40) {
      EXPECT_LT(elapsed, std::chrono::seconds(c.reference_seconds / 3)) << c.name;
    }
  }
}

}  // namespace
}  // namespace lumora_query
