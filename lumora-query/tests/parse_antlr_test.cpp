// The statement entry: session statements, syntax errors, deep trees, texts
// sent again.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "lumora_query/params.h"
#include "support/ast.h"

namespace lumora_query {
namespace {

using testing::parse_text;

// Texts go in through parse_antlr, either directly or by parse_text, which turns the tree or the
// error into one string that a table can hold. The first tests fix which texts are session
// statements and how refusals read; the next ones push chains and patterns to just below and far
// beyond their size limits. The last ones parse the same texts repeatedly and from several
// threads, because trees are kept between calls and a caller may change the tree it receives.
TEST(ParseAntlr, SessionStatements) {
  // Case doesn't matter, and white space may stand around the words and the one optional
  // semicolon. The Unicode row uses U+3000, U+00A0 and U+2028. Its literal is split before "begin"
  // because b and e are hex digits and would otherwise be read as part of the escape \x80.
  const struct {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {"BEGIN", "Begin"},
      {"begin", "Begin"},
      {"  Begin  ;  ", "Begin"},
      {"BEGIN;", "Begin"},
      {"begin TRANSACTION;", "Begin"},
      {"\xE3\x80\x80" "begin\xC2\xA0transaction\xE2\x80\xA8", "Begin"},  // Unicode white space
      {"COMMIT;", "Commit"},
      {"Rollback", "Rollback"},
      {"ROLLBACK\n;\n", "Rollback"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_text(c.text), c.expected) << c.text;
}

// These texts come close to a session statement but must end as ordinary syntax errors with a
// position.
TEST(ParseAntlr, NotSessionStatementsGoToTheParser) {
  // TRANSACTION is taken once and only after BEGIN, and a second semicolon is one too many.
  // BEGINNING and rollback_now start with a keyword, so comparing prefixes would wrongly accept
  // them. The bytes after BEGIN in one text are U+200B, a zero-width space, which doesn't count as
  // white space.
  for (std::string_view text : {"COMMIT;;", "BEGIN WORK", "COMMIT TRANSACTION", "ROLLBACK NOW", "", "   \n ",
                                "begin transaction transaction", "BEGIN\xE2\x80\x8B", "BEGINNING", "committed;",
                                "rollback_now"}) {
    auto parsed = parse_antlr(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error().kind(), QueryErrorKind::Syntax) << text;
    // The payload starts with the position itself, without the "syntax error: " that the tables
    // show in front.
    EXPECT_TRUE(parsed.error().payload().starts_with("line ")) << parsed.error().payload();
  }
}

TEST(ParseAntlr, FirstSyntaxErrorWithItsPosition) {
  // Lines count from 1 and columns from 0: the x that opens a text is at 1:0, the # after "RETURN
  // 1 " at 1:9, and the second RETURN, just after the line break, at 2:0. The closing semicolon of
  // the accepted statement leaves nothing in its tree.
  const struct {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {"MATCH (n) RETURN n;", R"(Match { clauses: [Match(QueryPart { optional: false, path_var: None, shortest_path: false, pattern: Pattern { start: NodePattern { var: Some("n"), labels: [], props: [], has_explicit_props: false }, hops: [] }, where_clause: None, with: None, continues_clause: false })], tail: Some(Return { items: [ReturnItem { expr: Var("n"), alias: None }], distinct: false }), order_by: None, skip: None, limit: None })"},
      {"x RETURN 1",
       "syntax error: line 1:0 extraneous input 'x' expecting {'CALL', 'CREATE', 'DELETE', 'DETACH', 'EXPLAIN', "
       "'MATCH', 'MERGE', 'OPTIONAL', 'REMOVE', 'RETURN', 'SET', 'WITH', 'UNWIND'}"},
      // A lexer error before a parser error wins; only the first is reported.
      {"RETURN 1 # RETURN RETURN", "syntax error: line 1:9 token recognition error at: '#'"},
      {"RETURN 1\nRETURN 2 RETURN", "syntax error: line 2:0 mismatched input 'RETURN' expecting {<EOF>, ';'}"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_text(c.text), c.expected) << c.text;
}

TEST(ParseAntlr, RefusalsOfTheParserBeforeTheGrammarAreSyntaxErrors) {
  // The byte C3 begins a two-byte sequence, but a quote follows it, so the text is not valid
  // UTF-8.
  auto invalid = parse_antlr("RETURN '\xC3'");
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error().kind(), QueryErrorKind::Syntax);
  // Only brackets nest here, 200 deep, which is past the parser's own bracket limit.
  std::string nested = "RETURN " + std::string(200, '[') + std::string(200, ']');
  auto deep = parse_antlr(nested);
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().kind(), QueryErrorKind::Syntax);
}

// The separator goes between pieces only: repeat("1", 3, "+") gives "1+1+1", and zero times gives
// an empty string.
std::string repeat(std::string_view piece, std::size_t times, std::string_view separator = "") {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) {
    if (i > 0) out += separator;
    out += piece;
  }
  return out;
}

// Long flat chains would make trees as deep as they are long; the builder
// refuses them instead of letting any later walk overflow the stack.
TEST(ParseAntlr, DeepTreesWithoutDeepBracketsAreRefused) {
  // For most chains the column is that of the element which passes the limit. In 1+1+1 the
  // operands stand two columns apart from column 7, so 2005 = 7 + 2 * 999 is the 1000th. In the
  // AND chain they stand twelve apart from column 16, and 11992 = 16 + 12 * 998 is the 999th, as
  // each comparison adds depth of its own. Chains of NOT and of .a are reported at their start,
  // column 7.
  const struct {
    std::string text;
    std::string_view expected;
  } cases[] = {
      {"RETURN " + repeat("1", 100000, "+"), "syntax error: line 1:2005 expression nested more than 1000 levels deep"},
      {"RETURN " + repeat("NOT ", 100000) + "true", "syntax error: line 1:7 expression nested more than 1000 levels deep"},
      {"RETURN " + repeat("1", 10000, " < "), "syntax error: line 1:4003 expression nested more than 1000 levels deep"},
      {"RETURN x" + repeat("[0]", 10000), "syntax error: line 1:3002 expression nested more than 1000 levels deep"},
      {"RETURN x" + repeat("[0..]", 10000), "syntax error: line 1:4998 expression nested more than 1000 levels deep"},
      {"RETURN x" + repeat(".a", 10000), "syntax error: line 1:7 expression nested more than 1000 levels deep"},
      {"MATCH (n) WHERE " + repeat("n.x = 1", 5000, " AND ") + " RETURN n",
       "syntax error: line 1:11992 expression nested more than 1000 levels deep"},
      {"RETURN " + repeat("a", 10000, " OR "), "syntax error: line 1:5007 expression nested more than 1000 levels deep"},
      {"RETURN " + repeat("2", 10000, " ^ "), "syntax error: line 1:4003 expression nested more than 1000 levels deep"},
      // Chains inside brackets add up.
      {"RETURN " + repeat("(1 + ", 100) + repeat("1", 990, " + ") + repeat(")", 100),
       "syntax error: line 1:462 expression nested more than 1000 levels deep"},
  };
  // The texts run to hundreds of thousands of characters, so a failure shows only the first 40.
  for (const auto& c : cases) EXPECT_EQ(parse_text(c.text), c.expected) << c.text.substr(0, 40);
}

TEST(ParseAntlr, ChainsWithinTheLimitBuildAndWalk) {
  // Together the three items hold more than 2000 elements, yet the statement builds: depth is
  // measured along each item, not summed over the RETURN list.
  auto parsed = parse_antlr("RETURN " + repeat("1", 990, " + ") + ", " + repeat("x", 500, " < ") + ", " +
                            repeat("NOT ", 900) + "true");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  // Copying, comparing, printing and, at the end of the test, destroying are the walks that a tree
  // near the limit must survive.
  const ast::Statement copy = *parsed;
  EXPECT_EQ(copy, *parsed);
  EXPECT_EQ(ast::debug_text(copy).size(), ast::debug_text(*parsed).size());
}

// Patterns matched together are planned element by element and checked
// pair by pair for relationship uniqueness; past a fixed size they are refused
// wherever they appear, instead of planning for minutes or overflowing.
TEST(ParseAntlr, PatternsBeyondTheSizeLimitAreRefused) {
  const auto refused_at = [](int column) {
    return "syntax error: line 1:" + std::to_string(column) +
           " pattern too long: more than 256 nodes, relationships, labels and properties";
  };
  // A hop adds two elements, a relationship and a node, so 128 hops after (a) make 1 + 2 * 128 =
  // 257 and are refused, while 127 make 255. Comma-separated patterns are counted together, as the
  // 300 single nodes show. The column is where the pattern starts, or the opening bracket for a
  // pattern comprehension.
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"EXPLAIN MATCH (a)" + repeat("-->()", 1600) + " RETURN 1 AS r", refused_at(14)},
      {"MATCH (a)" + repeat("-->()", 128) + " RETURN 1 AS r", refused_at(6)},
      {"MATCH " + repeat("()", 300, ", ") + " RETURN 1 AS r", refused_at(6)},
      {"MATCH (a" + repeat(":L", 300) + ") RETURN a", refused_at(6)},
      {"MATCH (a {" + repeat("k: 1", 300, ", ") + "}) RETURN a", refused_at(6)},
      {"MATCH (a) WHERE (a)" + repeat("-->()", 200) + " RETURN a", refused_at(16)},
      {"MATCH (a) WHERE EXISTS { (a)" + repeat("-->()", 200) + " } RETURN a", refused_at(25)},
      {"RETURN [(a)" + repeat("-->()", 200) + " | 1] AS l", refused_at(7)},
      {"MERGE (a" + repeat(":L", 300) + ")", refused_at(6)},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_text(c.text), c.expected) << c.text.substr(0, 40);
  // One element less than the first refusal builds.
  const auto within = parse_antlr("MATCH (a)" + repeat("-->()", 127) + " RETURN 1 AS r");
  EXPECT_TRUE(within.has_value()) << within.error().message();
}

TEST(ParseAntlr, ConcurrentParsesGiveTheSameTrees) {
  // The last text holds a number beyond the range of a double; whatever it gives, tree or error,
  // must also be the same each time.
  const std::vector<std::string> texts = {
      "MATCH (a:L {x: 1.5})-[r:T*2..3]->(b) WHERE a.x > $p AND b:M RETURN a, count(DISTINCT b) ORDER BY a.x",
      "UNWIND [1, 2, 3] AS x WITH x WHERE x > 1 RETURN x, 'caf\u00e9'",
      "MERGE (n:P {id: 1}) ON CREATE SET n.t = 0x10 RETURN n",
      "RETURN 1e400",
  };
  // Filled before the threads start, and only read by them afterwards.
  std::vector<std::string> expected;
  for (const auto& text : texts) expected.push_back(parse_text(text));
  std::vector<std::thread> threads;
  // Each thread counts in its own element, so no lock is needed, and the totals are read after the
  // joins.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
          if (parse_text(texts[i]) != expected[i]) ++mismatches[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

// A text sent again comes back from the kept trees: each caller must get a
// tree of its own, since it substitutes its parameters into it.
TEST(ParseAntlr, ATextSentAgainGivesTheCallerItsOwnTree) {
  const std::string text = "MATCH (a {id: $a}) WHERE a.x > $b RETURN a LIMIT $c";
  auto first = parse_antlr(text);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  // Taken before the substitution, which changes the tree in place.
  const std::string unsubstituted = ast::debug_text(*first);
  ParamMap params{{"a", lumora_graph::PropertyValue(std::int64_t{1})},
                  {"b", lumora_graph::PropertyValue(std::int64_t{2})},
                  {"c", lumora_graph::PropertyValue(std::int64_t{3})}};
  ASSERT_TRUE(substitute_params(*first, params).has_value());
  // Without a visible change in the first tree, the comparison below would prove nothing about
  // separate trees.
  ASSERT_NE(ast::debug_text(*first), unsubstituted);
  EXPECT_EQ(parse_text(text), unsubstituted);
}

// More distinct texts than are kept, from several threads at once: old
// trees leave while others are looked up, and every text still gets its own.
TEST(ParseAntlr, ManyTextsFromSeveralThreadsGetTheirOwnTrees) {
  constexpr int kTexts = 1500;
  // The number makes each text distinct, while the alias repeats every seven: 8 gives "RETURN 8 AS
  // x1".
  const auto text_of = [](int i) { return fmt::format("RETURN {} AS x{}", i, i % 7); };
  std::vector<std::string> expected;  // each from the text's first parse
  for (int i = 0; i < kTexts; ++i) expected.push_back(parse_text(text_of(i)));
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < kTexts; ++i) {
          // Each thread steps at its own pace, so they ask for different texts at the same moment:
          // for i = 10 in the first round the four look up 10, 30, 50 and 70. Later rounds start 7
          // and 14 further on.
          const int which = (i * (2 * t + 1) + round * 7) % kTexts;
          if (parse_text(text_of(which)) != expected[which]) ++mismatches[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const int m : mismatches) EXPECT_EQ(m, 0);
}

// The deepest trees the builder lets through: nesting at the parser's limit
// around chains at the builder's. Copy, compare, print and destroy them.
TEST(ParseAntlr, DeepestAcceptedTreesWalk) {
  const std::string chain = repeat("1", 980, " + ");
  const std::string lists = "RETURN " + repeat("[", 120) + chain + repeat("]", 120);
  std::string exists = "MATCH (n) WHERE " + chain + " = 1";
  // Each round wraps the statement so far in one more EXISTS and gives the inner one its RETURN;
  // the outermost gets its own after the loop.
  for (int i = 0; i < 40; ++i) exists = "MATCH (n) WHERE EXISTS { " + exists + " RETURN n }";
  exists += " RETURN n";
  // Each of the 127 levels adds a minus, a bracket and a sum, so the tree grows faster than the
  // bracket count.
  const std::string parens = "RETURN " + repeat("-(1 + ", 127) + "1" + repeat(")", 127);
  const std::string cases = "RETURN " + repeat("CASE WHEN x THEN ", 127) + "1" + repeat(" END", 127);
  for (const std::string& text : {lists, exists, parens, cases}) {
    auto parsed = parse_antlr(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    const ast::Statement copy = *parsed;
    EXPECT_EQ(copy, *parsed);
    EXPECT_FALSE(ast::debug_text(copy).empty());
  }
}

}  // namespace
}  // namespace lumora_query
