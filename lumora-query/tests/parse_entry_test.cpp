// parse_cypher: statement text in, tree and collected syntax errors out; the
// grammar's vocabulary and tables; text refused before parsing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/collect_errors.h"
#include "parser/cypher_parse.h"
#include "parser/nesting_depth.h"
#include "parser/statement_input.h"

namespace lumora_query {
namespace {

// Statement text goes into parse_cypher, and the tests read back its two results: the tree,
// through script_of, and the collected errors, through error_texts. A text refused before parsing
// has a null tree and a single error, while a text the grammar rejects can still have a tree. The
// nesting tests build texts from a repeated opener and closer, so the column of the refusal can be
// worked out from the shape. The last tests pin sizes and names of the grammar's tables, which
// change when the grammar does.
std::vector<std::string> error_texts(const ParsedStatement& parsed) {
  std::vector<std::string> out;
  for (const auto& e : parsed.errors()) out.push_back(e.text());
  return out;
}

TEST(ParseEntry, AcceptedStatementHasTreeAndNoErrors) {
  auto parsed = parse_cypher("MATCH (n:Person {name: 'Ann'})-[:KNOWS]->(m) RETURN m.name;");
  EXPECT_TRUE(parsed.ok());
  // The tree pointer must be known to be non-null before its children are read. The closing
  // semicolon is optional in a statement, and here it must appear in the tree.
  ASSERT_NE(parser::script_of(parsed), nullptr);
  EXPECT_NE(parser::script_of(parsed)->query(), nullptr);
  EXPECT_NE(parser::script_of(parsed)->SEMI(), nullptr);
}

TEST(ParseEntry, CollectsEveryErrorInOrderAndWritesNothingToStderr) {
  ::testing::internal::CaptureStderr();
  // The # fails in the lexer at column 9 and the 2 in the parser at column 11, and the two lists
  // of errors come out as one, in text order. The closing $ adds no third error.
  auto parsed = parse_cypher("RETURN 1 # 2 $");
  // ANTLR's default listener prints errors to stderr, so an empty capture shows that it isn't in
  // use. The capture ends before the first check, which might print something itself.
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(stderr_text, "");
  EXPECT_EQ(error_texts(parsed), (std::vector<std::string>{
                                     "line 1:9 token recognition error at: '#'",
                                     "line 1:11 mismatched input '2' expecting {<EOF>, ';'}",
                                 }));
}

// ANTLR keeps prediction states from earlier parses and uses them again in later ones. Parsing two
// faulty texts in turn checks that what one leaves behind doesn't change the messages of the
// other.
TEST(ParseEntry, RepeatedParsesGiveTheSameMessages) {
  const std::string a = "MATCH (n) RETURN n LIMIT 1 SKIP 1";
  const std::string b = "MATCH (a)-[r]>(b) RETURN a";
  auto first = error_texts(parse_cypher(a));
  auto other = error_texts(parse_cypher(b));
  EXPECT_EQ(error_texts(parse_cypher(a)), first);
  EXPECT_EQ(error_texts(parse_cypher(b)), other);
}

// The mark is not skipped as white space: it joins the letters after it, the word is no longer the
// keyword RETURN, and the error stands at column 0.
TEST(ParseEntry, ByteOrderMarkIsPartOfTheFirstWord) {
  auto parsed = parse_cypher("\xEF\xBB\xBFRETURN 1");
  ASSERT_FALSE(parsed.errors().empty());
  EXPECT_EQ(parsed.errors().front().text(),
            "line 1:0 mismatched input '\xEF\xBB\xBFRETURN' expecting {'CALL', 'CREATE', 'DELETE', 'DETACH', "
            "'EXPLAIN', 'MATCH', 'MERGE', 'OPTIONAL', 'REMOVE', 'RETURN', 'SET', 'WITH', 'UNWIND'}");
}

TEST(ParseEntry, MultiByteTextParsesAndCountsColumnsInCodePoints) {
  // Covers three-byte characters in a string, a four-byte one in a quoted name and a two-byte one
  // in a plain name.
  EXPECT_TRUE(parse_cypher("RETURN '\xE6\x97\xA5\xE6\x9C\xAC', `\xF0\x9F\x98\x80`, caf\xC3\xA9").ok());
  // The quoted character takes three bytes but one column: the opening quote is at 7, the
  // character at 8, the closing quote at 9 and the 2 at 11. Counted in bytes it would be 13.
  auto parsed = parse_cypher("RETURN '\xE6\x97\xA5' 2");
  ASSERT_FALSE(parsed.errors().empty());
  EXPECT_EQ(parsed.errors().front().text(), "line 1:11 extraneous input '2' expecting {<EOF>, ';'}");
}

struct BadUtf8Case {
  std::string text;
  std::string error;
};

class InvalidUtf8 : public ::testing::TestWithParam<BadUtf8Case> {};

TEST_P(InvalidUtf8, IsASyntaxErrorNotAnException) {
  const auto& c = GetParam();
  // The lambda is called at once so that the result can be initialized from inside a try block. It
  // rethrows because there is no ParsedStatement to return after a failure.
  ParsedStatement parsed = [&] {
    try {
      return parse_cypher(c.text);
    } catch (...) {
      ADD_FAILURE() << "parse_cypher threw";
      throw;
    }
  }();
  EXPECT_EQ(parser::script_of(parsed), nullptr);
  EXPECT_FALSE(parsed.ok());
  EXPECT_EQ(error_texts(parsed), std::vector<std::string>{c.error});
}

// Line, column and offset point to the first byte of the bad sequence, also when the sequence is
// cut off by the end of the text, as in the last case.
INSTANTIATE_TEST_SUITE_P(
    Sequences, InvalidUtf8,
    ::testing::Values(BadUtf8Case{"\xFF", "line 1:0 invalid UTF-8 at byte offset 0"},
                      BadUtf8Case{"RETURN '\xC3'", "line 1:8 invalid UTF-8 at byte offset 8"},           // cut short
                      BadUtf8Case{"RETURN 1\n\xC3\xA9\xC0\x80", "line 2:1 invalid UTF-8 at byte offset 11"},  // overlong
                      BadUtf8Case{"RETURN '\xED\xA0\x80'", "line 1:8 invalid UTF-8 at byte offset 8"},    // surrogate
                      BadUtf8Case{"RETURN '\xF4\x90\x80\x80'", "line 1:8 invalid UTF-8 at byte offset 8"},  // > U+10FFFF
                      BadUtf8Case{"RETURN 'a\x80'", "line 1:9 invalid UTF-8 at byte offset 9"},           // stray continuation
                      BadUtf8Case{"RETURN 1 \xE2\x82", "line 1:9 invalid UTF-8 at byte offset 9"}));      // truncated at end

std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The column is that of the token that counts as a level, which need not be where open begins: in
// "RETURN f(" the f is at 7 but the bracket at 8, so functions start at 8 with a width of 2.
struct NestingShape {
  std::string name;
  std::string prefix, open, middle, close, suffix;  // prefix + open^n + middle + close^n + suffix
  std::size_t first_open_column;                    // column of the first `open`
  std::size_t open_width;                           // code points per `open`
  std::string opener_text;                          // text of the opening token that goes too deep
};

// GoogleTest finds this by argument lookup and prints the name for a parameter; without it, it
// would dump the bytes of the struct.
void PrintTo(const NestingShape& s, std::ostream* os) { *os << s.name; }

// For maps and a depth of 2 this gives "RETURN {a:{a:1}}".
std::string nested(const NestingShape& s, std::size_t depth) {
  return s.prefix + repeat(s.open, depth) + s.middle + repeat(s.close, depth) + s.suffix;
}

class DeepNesting : public ::testing::TestWithParam<NestingShape> {};

TEST_P(DeepNesting, AcceptedUpToTheLimit) {
  // Exactly the limit is still accepted; the next test starts one level above.
  auto parsed = parse_cypher(nested(GetParam(), kMaxNestingDepth));
  // The streamed part is evaluated only when the check fails, so front() isn't called on an empty
  // list of errors.
  EXPECT_TRUE(parsed.ok()) << parsed.errors().front().text();
}

TEST_P(DeepNesting, RefusedBeyondTheLimitBeforeParsing) {
  const auto& s = GetParam();
  // One level too many and a very deep text must give the same error, since both pass the limit at
  // the same opener. The deep one also shows that the check itself doesn't run out of stack.
  for (std::size_t depth : {kMaxNestingDepth + 1, std::size_t{100000}}) {
    auto parsed = parse_cypher(nested(s, depth));
    EXPECT_EQ(parser::script_of(parsed), nullptr);
    ASSERT_EQ(parsed.errors().size(), 1u);
    // The opener one past the limit has as many openers before it as the limit allows. With a
    // limit of 128, functions give 8 + 128 * 2 = 264.
    const std::size_t column = s.first_open_column + kMaxNestingDepth * s.open_width;
    EXPECT_EQ(parsed.errors().front().text(),
              "line 1:" + std::to_string(column) + " nesting deeper than " + std::to_string(kMaxNestingDepth) +
                  " levels at '" + s.opener_text + "'");
  }
}

// The opener text is reported as written, so case and CASE differ between the two shapes. In
// patterns the middle part closes one bracket and opens another, so the depth falls by one and
// returns without passing n.
INSTANTIATE_TEST_SUITE_P(
    Shapes, DeepNesting,
    ::testing::Values(
        NestingShape{"parentheses", "RETURN ", "(", "1", ")", "", 7, 1, "("},
        NestingShape{"where", "MATCH (n) WHERE ", "(", "true", ")", " RETURN n", 16, 1, "("},
        NestingShape{"lists", "RETURN ", "[", "1", "]", "", 7, 1, "["},
        NestingShape{"maps", "RETURN ", "{a:", "1", "}", "", 7, 3, "{"},
        NestingShape{"functions", "RETURN ", "f(", "1", ")", "", 8, 2, "("},
        NestingShape{"case", "RETURN ", "case ", "x", " WHEN 1 THEN 2 END", "", 7, 5, "case"},
        // `end` used as a variable right after CASE does not close it.
        NestingShape{"case_end_variable", "RETURN ", "CASE end WHEN ", "x", " THEN 2 END", "", 7, 14, "CASE"},
        NestingShape{"patterns", "MATCH ", "(", "a)-->(b", ")", " RETURN 1", 6, 1, "("}));

TEST(DeepNesting, ManySiblingConstructsAreNotNesting) {
  // More openers than the limit, but never more than two open at once.
  const std::size_t n = 3 * kMaxNestingDepth;
  // The end in n.end is a property name, so the END after it is what closes the CASE.
  EXPECT_TRUE(parse_cypher("RETURN " + repeat("CASE WHEN a THEN n.end END + ", n) + "1").ok());
  // After ELSE the first end is a variable and the second closes the expression.
  EXPECT_TRUE(parse_cypher("RETURN " + repeat("CASE WHEN a THEN (b) ELSE end END + ", n) + "1").ok());
  EXPECT_TRUE(parse_cypher("RETURN [" + repeat("f([1], {a: 2}), ", n) + "1]").ok());
}

// `n` comma-separated copies of `item`, with {i} replaced by the copy's number.
std::string numbered_list(const std::string& item, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += ", ";
    std::string copy = item;
    // Only the first {i} of a copy is replaced, and an item without one is repeated unchanged.
    // numbered_list("{case: {i}}", 2) gives "{case: 0}, {case: 1}".
    if (auto at = copy.find("{i}"); at != std::string::npos) copy.replace(at, 3, std::to_string(i));
    out += copy;
  }
  return out;
}

TEST(DeepNesting, CaseAndEndUsedAsNamesAreNotLevels) {
  // Here case and end appear as labels, relationship types, property names and map keys. If each
  // Case in the long CREATE list opened a level, nothing would close it, and the count would pass
  // the limit though no bracket is more than one deep.
  const std::string statements[] = {
      "CREATE " + numbered_list("(:Case)", 65),
      "CREATE " + numbered_list("(:Case)", 3 * kMaxNestingDepth),
      "MATCH (c0:Case)" + repeat("-->(:Case)", 70) + " RETURN c0",
      "MATCH (n) RETURN " + numbered_list("n.case", kMaxNestingDepth + 1),
      "UNWIND [" + numbered_list("{case: {i}}", 64) + "] AS m RETURN m",
      "MATCH (n) RETURN " + numbered_list("[n.CASE]", 2 * kMaxNestingDepth),
      "MATCH (a)-[:Case|CASE]->(b:Case:Case) RETURN " + numbered_list("{case: a.case, end: a.end}", kMaxNestingDepth),
      // A label CASE before `{` counts as a level until its node pattern closes.
      "CREATE " + numbered_list("(:Case {x: 1})", kMaxNestingDepth + 1),
      "RETURN " + numbered_list("CASE WHEN n.end THEN {end: 1} ELSE n.case END", kMaxNestingDepth + 1),
  };
  for (const std::string& text : statements) {
    auto parsed = parse_cypher(text);
    EXPECT_TRUE(parsed.ok()) << text.substr(0, 80) << "...: " << parsed.errors().front().text();
  }
}

TEST(DeepNesting, CaseExpressionsInsideMapsStillCount) {
  // [{a: CASE WHEN true THEN 1 END, b: [{a: CASE ... : each level opens a list
  // and a map; the CASE expressions close and must not hide them.
  const std::size_t levels = 200;
  // Each of the 200 levels leaves a list and a map open, 400 in all, and the closers come only
  // after the limit has long been passed.
  const std::string text = "RETURN " + repeat("[{a: CASE WHEN true THEN 1 END, b: ", levels) + "1" + repeat("}]", levels);
  auto parsed = parse_cypher(text);
  EXPECT_EQ(parser::script_of(parsed), nullptr);
  ASSERT_EQ(parsed.errors().size(), 1u);
  // The limit is written out as a number here, so changing kMaxNestingDepth fails this check even
  // though the tests built from the constant still pass.
  EXPECT_NE(parsed.errors().front().message.find("nesting deeper than 128 levels"), std::string::npos);
  // Unclosed and misplaced CASE words never lower the measure either.
  for (const std::string& deep : {"RETURN " + repeat("[CASE WHEN x THEN ", levels),
                                  "RETURN " + repeat("(CASE ", levels) + "1" + repeat(")", levels),
                                  "RETURN " + repeat("[CASE WHEN end THEN ", levels),
                                  "RETURN " + repeat("[x.case, CASE x.end WHEN 1 THEN ", levels)}) {
    auto refused = parse_cypher(deep);
    EXPECT_EQ(parser::script_of(refused), nullptr) << deep.substr(0, 60);
  }
}

// A closer of the wrong kind must not take back a level. If ] closed (, this text would never be
// more than one level deep; as it doesn't, the 129th bracket passes the limit.
TEST(DeepNesting, StrayClosersDoNotHideDepth) {
  std::string text = "RETURN " + repeat("(]", kMaxNestingDepth + 1);
  auto parsed = parse_cypher(text);
  ASSERT_EQ(parsed.errors().size(), 1u);
  EXPECT_EQ(parser::script_of(parsed), nullptr);
}

TEST(ManyErrors, TheParseStopsAfterTheFirstFewWithTheSameErrors) {
  // An error every other token. Users see the first; the parse stops near the
  // start, with a tree of what it parsed, and the errors it has are those of
  // a text just long enough to have them.
  for (const std::string unit : {" -", " - -", " #"}) {
    // The three units reach the cap by different ways: the two with minus signs fail in the
    // parser, while # fails in the lexer.
    const std::string text = "RETURN" + repeat(unit, 100000);
    auto parsed = parse_cypher(text);
    EXPECT_EQ(parsed.errors().size(), kMaxSyntaxErrors) << unit;
    // Four times as many units as the cap are enough to fill it, so the short text must give the
    // same list as the long one.
    EXPECT_EQ(error_texts(parsed), error_texts(parse_cypher("RETURN" + repeat(unit, 4 * kMaxSyntaxErrors)))) << unit;
    auto* script = parser::script_of(parsed);
    // Unlike a text refused before parsing, one that stops at the cap keeps a tree.
    ASSERT_NE(script, nullptr) << unit;
    if (unit != " #") {  // the lexer drops these: every one is read before the parse fails at the end
      ASSERT_NE(script->getStop(), nullptr);
      // The index of the last token in the tree shows how far the parse went: a small multiple of
      // the cap, not the hundred thousand units of the text.
      EXPECT_LT(script->getStop()->getTokenIndex(), 8 * kMaxSyntaxErrors) << unit;
    }
  }
}

TEST(Vocabulary, NamesTokensByLiteralThenSymbolicName) {
  // The statement doesn't matter; parsing it is the way to reach a parser and its vocabulary.
  auto parsed = parse_cypher("RETURN 1");
  const auto& vocabulary = parser::parser_of(parsed)->getVocabulary();
  EXPECT_EQ(vocabulary.getMaxTokenType(), 101u);
  struct Name {
    std::size_t type;
    std::string literal, symbolic, display;
  };
  // The display name is the literal if there is one, else the symbolic name, else the number as
  // text, as 0 and 102 show just outside the range. SKIP_W and NULL_W have symbolic names that
  // differ from the words they stand for.
  for (const Name& n : std::vector<Name>{
           {1, "'='", "ASSIGN", "'='"},
           {8, "'..'", "RANGE", "'..'"},
           {24, "'`'", "ESC", "'`'"},
           {27, "'$'", "DOLLAR", "'$'"},
           {28, "'CALL'", "CALL", "'CALL'"},
           {48, "'MATCH'", "MATCH", "'MATCH'"},
           {56, "'SKIP'", "SKIP_W", "'SKIP'"},
           {73, "'shortestPath'", "SHORTEST_PATH", "'shortestPath'"},
           {76, "'NULL'", "NULL_W", "'NULL'"},
           {91, "'DROP'", "DROP", "'DROP'"},
           {92, "", "ID", "ID"},
           {96, "", "DIGIT", "DIGIT"},
           {97, "", "FLOAT", "FLOAT"},
           {101, "", "Letter", "Letter"},
           {0, "", "", "0"},
           {102, "", "", "102"},
       }) {
    EXPECT_EQ(vocabulary.getLiteralName(n.type), n.literal) << n.type;
    EXPECT_EQ(vocabulary.getSymbolicName(n.type), n.symbolic) << n.type;
    EXPECT_EQ(vocabulary.getDisplayName(n.type), n.display) << n.type;
  }
  EXPECT_EQ(vocabulary.getSymbolicName(antlr4::Token::EOF), "EOF");
  EXPECT_EQ(vocabulary.getDisplayName(antlr4::Token::EOF), "EOF");
  for (std::size_t type = 1; type <= 101; ++type) {
    // Types 1 to 91 have a fixed spelling, while 92 to 101, from ID to Letter, have only a
    // symbolic name.
    EXPECT_EQ(vocabulary.getLiteralName(type).empty(), type > 91) << type;
    EXPECT_FALSE(vocabulary.getSymbolicName(type).empty()) << type;
  }
}

TEST(GrammarTables, HaveTheGrammarsRulesAndDecisions) {
  auto parsed = parse_cypher("RETURN 1");
  const CypherParser& parser = *parser::parser_of(parsed);
  const auto& rules = parser.getRuleNames();
  // The size is asserted first, because the lines below index up to 97.
  ASSERT_EQ(rules.size(), 98u);
  EXPECT_EQ(rules[0], "script");
  EXPECT_EQ(rules[1], "queries");
  EXPECT_EQ(rules[37], "where");
  EXPECT_EQ(rules[72], "unionSt");
  EXPECT_EQ(rules[97], "reservedWord");
  // These counts describe the whole state machine, so a changed rule is likely to show here even
  // when no rule name changes.
  EXPECT_EQ(parser.getATN().getNumberOfDecisions(), 109u);
  EXPECT_EQ(parser.getATN().states.size(), 929u);
  EXPECT_EQ(parser.getATN().maxTokenType, 101u);

  // The lexer needs a stream to be built, but no token is read from it; only its tables are looked
  // at.
  StatementCharStream empty(U"");
  CypherLexer lexer(&empty);
  const auto& atn = lexer.getATN();
  EXPECT_EQ(atn.getNumberOfDecisions(), 32u);
  ASSERT_EQ(atn.ruleToTokenType.size(), 109u);
  for (std::size_t rule = 0; rule < 109; ++rule) {
    // The first hundred lexer rules give the token type one above their index, so rule 0 gives 1,
    // the type of '='. Rules 100 to 107 give 0, no type of their own, and rule 108 gives 101,
    // which the vocabulary calls Letter.
    const std::size_t expected = rule < 100 ? rule + 1 : (rule == 108 ? 101 : 0);
    EXPECT_EQ(atn.ruleToTokenType[rule], expected) << rule;
  }
  EXPECT_EQ(atn.lexerActions.size(), 2u);
}

}  // namespace
}  // namespace lumora_query
