// Tokens of statement text: types, texts, channels, positions and the
// recognition errors for text that starts no token.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/grammar.h"

namespace lumora_query {
namespace {

using testing::lex;
using testing::render;

struct TokenCase {
  std::string text;
  std::string tokens;  // render() of the tokens, whitespace and comments included
};

class LexerTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(LexerTokens, SplitsTextIntoExpectedTokens) {
  const auto& c = GetParam();
  auto lexed = lex(c.text);
  EXPECT_TRUE(lexed.errors.empty()) << lexed.errors.front().text();
  EXPECT_EQ(render(lexed), c.tokens) << "text: " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, LexerTokens,
    ::testing::Values(
        // Keywords in any letter case; longer words are identifiers.
        TokenCase{"count Count COUNT counts count1",
                  "COUNT(count) WS( ) COUNT(Count) WS( ) COUNT(COUNT) WS( ) ID(counts) WS( ) ID(count1)"},
        TokenCase{"shortestpath SHORTESTPATH SKIP null", "SHORTEST_PATH(shortestpath) WS( ) SHORTEST_PATH(SHORTESTPATH) "
                                                      "WS( ) SKIP_W(SKIP) WS( ) NULL_W(null)"},
        TokenCase{"MATCHES match_1", "ID(MATCHES) WS( ) ID(match_1)"},
        TokenCase{"begin Transaction COMMIT rollback", "ID(begin) WS( ) ID(Transaction) WS( ) ID(COMMIT) WS( ) ID(rollback)"},
        // No case folding beyond ASCII: a dotted capital I is a letter of an identifier.
        TokenCase{"L\u0130MIT", "ID(L\u0130MIT)"},
        // Every code point from U+0080 up is a letter, byte-order mark and no-break space included.
        TokenCase{"MATCH\u00A0(", "ID(MATCH\u00A0) LPAREN(()"},
        TokenCase{"\uFEFFMATCH", "ID(\uFEFFMATCH)"},
        TokenCase{"caf\u00e9 a\u2028b \U0001F600", "ID(caf\u00e9) WS( ) ID(a\u2028b) WS( ) ID(\U0001F600)"},
        TokenCase{"x$ _1", "ID(x) DOLLAR($) WS( ) ID(_1)"},
        // Numbers: longest match, falling back to the last complete one.
        TokenCase{"1..3", "DIGIT(1) RANGE(..) DIGIT(3)"},
        TokenCase{"1...2", "DIGIT(1) RANGE(..) DIGIT(.2)"},
        TokenCase{".5", "DIGIT(.5)"},
        TokenCase{"x.1", "ID(x) DIGIT(.1)"},
        TokenCase{"1.5.2", "DIGIT(1.5) DIGIT(.2)"},
        TokenCase{"1.e3", "DIGIT(1) DOT(.) ID(e3)"},
        TokenCase{"1.5e", "DIGIT(1.5) ID(e)"},
        TokenCase{"1day", "DIGIT(1d) ID(ay)"},
        TokenCase{"2f 2D 1.5e-3F 1E+10", "DIGIT(2f) WS( ) DIGIT(2D) WS( ) DIGIT(1.5e-3F) WS( ) DIGIT(1E+10)"},
        TokenCase{"3e5x", "DIGIT(3e5) ID(x)"},
        TokenCase{"1e+", "DIGIT(1) ID(e) PLUS(+)"},
        TokenCase{"0x", "DIGIT(0) ID(x)"},
        TokenCase{"0x1_", "DIGIT(0x1) ID(_)"},
        TokenCase{"0X1f 0o17 0x_1", "DIGIT(0X1f) WS( ) DIGIT(0o17) WS( ) DIGIT(0) ID(x_1)"},
        TokenCase{"0o8", "DIGIT(0) ID(o8)"},
        TokenCase{"1_000 1__2 1_ 017", "DIGIT(1_000) WS( ) DIGIT(1__2) WS( ) DIGIT(1) ID(_) WS( ) DIGIT(017)"},
        TokenCase{"1_0.0_1e1_0", "DIGIT(1_0.0_1e1_0)"},
        TokenCase{"-1 $1", "SUB(-) DIGIT(1) WS( ) DOLLAR($) DIGIT(1)"},
        // Operators: longest match; there is no arrow token.
        TokenCase{"<= >= <> += .. =< =>", "LE(<=) WS( ) GE(>=) WS( ) NOT_EQUAL(<>) WS( ) ADD_ASSIGN(+=) WS( ) RANGE(..) "
                                         "WS( ) ASSIGN(=) LT(<) WS( ) ASSIGN(=) GT(>)"},
        TokenCase{"a-->b<-c", "ID(a) SUB(-) SUB(-) GT(>) ID(b) LT(<) SUB(-) ID(c)"},
        TokenCase{"%^|:;,{}[]()", "MOD(%) CARET(^) STICK(|) COLON(:) SEMI(;) COMMA(,) LBRACE({) RBRACE(}) LBRACK([) "
                                  "RBRACK(]) LPAREN(() RPAREN())"},
        // Back-quoted names: up to the next backquote, anything inside.
        TokenCase{"`a\nb'\"\\`", "ESC_LITERAL(`a\nb'\"\\`)"},
        TokenCase{"`a``b`", "ESC_LITERAL(`a`) ESC_LITERAL(`b`)"},
        TokenCase{"``", "ESC_LITERAL(``)"},
        TokenCase{"`abc", "ESC(`) ID(abc)"},
        // Strings: either quote inside the other kind; the accepted escapes.
        TokenCase{"'a\"b' \"a'b\"", "CHAR_LITERAL('a\"b') WS( ) STRING_LITERAL(\"a'b\")"},
        TokenCase{"'\\n\\T\\'\\\\\\\"'", "CHAR_LITERAL('\\n\\T\\'\\\\\\\"')"},
        TokenCase{"'\\0\\37\\377\\477'", "CHAR_LITERAL('\\0\\37\\377\\477')"},
        TokenCase{"\"\\u0041\\UuU00e9\"", "STRING_LITERAL(\"\\u0041\\UuU00e9\")"},
        TokenCase{"'a\tb'", "CHAR_LITERAL('a\tb')"},
        // Whitespace and comments.
        TokenCase{"/**/ /* a\n*/", "COMMENT(/**/) WS( ) COMMENT(/* a\n*/)"},
        TokenCase{"/* x", "DIV(/) MULT(*) WS( ) ID(x)"},
        TokenCase{"a//b c\nd", "ID(a) LINE_COMMENT(//b c) WS(\n) ID(d)"},
        TokenCase{"a//b\r\n", "ID(a) LINE_COMMENT(//b) WS(\r\n)"},
        TokenCase{"\t\f\r\n ", "WS(\t\f\r\n )"},
        TokenCase{"", ""}));

TEST(Lexer, HiddenTokensGoToTheirChannels) {
  auto lexed = lex("a /* c */ b // d");
  std::vector<std::pair<std::string, std::size_t>> channels;
  for (const auto& t : lexed.tokens) channels.emplace_back(t.name, t.channel);
  EXPECT_EQ(channels, (std::vector<std::pair<std::string, std::size_t>>{
                          {"ID", 0}, {"WS", 1}, {"COMMENT", 2}, {"WS", 1}, {"ID", 0}, {"WS", 1}, {"LINE_COMMENT", 2},
                          {"EOF", 0}}));
}

TEST(Lexer, PositionsCountLineFeedsAndCodePoints) {
  // Column counts code points (é is two bytes); a carriage return is a column, not a line.
  auto lexed = lex("\u00e9 x\r y\n  // c\nz");
  std::vector<std::tuple<std::string, std::size_t, std::size_t>> positions;
  for (const auto& t : lexed.tokens) {
    if (t.channel == 0) positions.emplace_back(t.text, t.line, t.column);
  }
  EXPECT_EQ(positions, (std::vector<std::tuple<std::string, std::size_t, std::size_t>>{
                           {"\u00e9", 1, 0}, {"x", 1, 2}, {"y", 1, 5}, {"z", 3, 0}, {"", 3, 1}}));
}

TEST(Lexer, EndOfInputOfEmptyTextIsAtLineOneColumnZero) {
  auto lexed = lex("");
  ASSERT_EQ(lexed.tokens.size(), 1u);
  EXPECT_EQ(lexed.tokens[0].name, "EOF");
  EXPECT_EQ(lexed.tokens[0].line, 1u);
  EXPECT_EQ(lexed.tokens[0].column, 0u);
}

struct LexErrorCase {
  std::string text;
  std::vector<std::string> errors;  // SyntaxError::text() of each
  std::string tokens;               // what is left after dropping the unmatched text
};

class LexerErrors : public ::testing::TestWithParam<LexErrorCase> {};

TEST_P(LexerErrors, ReportsUnmatchedTextAndGoesOn) {
  const auto& c = GetParam();
  auto lexed = lex(c.text);
  std::vector<std::string> errors;
  for (const auto& e : lexed.errors) errors.push_back(e.text());
  EXPECT_EQ(errors, c.errors) << "text: " << c.text;
  EXPECT_EQ(render(lexed), c.tokens) << "text: " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    UnmatchedText, LexerErrors,
    ::testing::Values(
        LexErrorCase{"RETURN 'abc", {"line 1:7 token recognition error at: ''abc'"}, "RETURN(RETURN) WS( )"},
        // The string ends at the line feed, which is shown raw; lexing resumes on the next line.
        LexErrorCase{"'abc\ndef'",
                     {"line 1:0 token recognition error at: ''abc\n'", "line 2:3 token recognition error at: '''"},
                     "ID(def)"},
        LexErrorCase{"'a\tb", {"line 1:0 token recognition error at: ''a\tb'"}, ""},
        // The rest of the text after the dropped part is an unterminated string in turn.
        LexErrorCase{"'\\q' x", {"line 1:0 token recognition error at: ''\\q'", "line 1:3 token recognition error at: '' x'"},
                     ""},
        LexErrorCase{"'\\u41' x", {"line 1:0 token recognition error at: ''\\u41''"}, "WS( ) ID(x)"},
        LexErrorCase{"#", {"line 1:0 token recognition error at: '#'"}, ""},
        LexErrorCase{"!=", {"line 1:0 token recognition error at: '!'"}, "ASSIGN(=)"},
        LexErrorCase{"a\vb", {"line 1:1 token recognition error at: '\v'"}, "ID(a) ID(b)"},
        LexErrorCase{"\u00e9 @ ?", {"line 1:2 token recognition error at: '@'", "line 1:4 token recognition error at: '?'"},
                     "ID(\u00e9) WS( ) WS( )"},
        LexErrorCase{std::string("x\0y", 3), {"line 1:1 token recognition error at: '" + std::string(1, '\0') + "'"},
                     "ID(x) ID(y)"}));

}  // namespace
}  // namespace lumora_query
