
// Generated from CypherLexer.g4 by ANTLR 4.7.2

#pragma once


#include "antlr4-runtime.h"


namespace lumora_query {


class  CypherLexer : public antlr4::Lexer {
public:
  enum {
    ASSIGN = 1, ADD_ASSIGN = 2, LE = 3, GE = 4, GT = 5, LT = 6, NOT_EQUAL = 7, 
    RANGE = 8, SEMI = 9, DOT = 10, COMMA = 11, LPAREN = 12, RPAREN = 13, 
    LBRACE = 14, RBRACE = 15, LBRACK = 16, RBRACK = 17, SUB = 18, PLUS = 19, 
    DIV = 20, MOD = 21, CARET = 22, MULT = 23, ESC = 24, COLON = 25, STICK = 26, 
    DOLLAR = 27, CALL = 28, YIELD = 29, FILTER = 30, EXTRACT = 31, COUNT = 32, 
    ANY = 33, NONE = 34, SINGLE = 35, ALL = 36, ASC = 37, ASCENDING = 38, 
    BY = 39, CREATE = 40, DELETE = 41, DESC = 42, DESCENDING = 43, DETACH = 44, 
    EXISTS = 45, EXPLAIN = 46, LIMIT = 47, MATCH = 48, MERGE = 49, ON = 50, 
    OPTIONAL = 51, ORDER = 52, REMOVE = 53, RETURN = 54, SET = 55, SKIP_W = 56, 
    WHERE = 57, WITH = 58, UNION = 59, UNWIND = 60, AND = 61, AS = 62, CONTAINS = 63, 
    DISTINCT = 64, ENDS = 65, IN = 66, INDEX = 67, IS = 68, NOT = 69, OR = 70, 
    STARTS = 71, XOR = 72, SHORTEST_PATH = 73, FALSE = 74, TRUE = 75, NULL_W = 76, 
    CONSTRAINT = 77, DO = 78, FOR = 79, REQUIRE = 80, UNIQUE = 81, CASE = 82, 
    WHEN = 83, THEN = 84, ELSE = 85, END = 86, MANDATORY = 87, SCALAR = 88, 
    OF = 89, ADD = 90, DROP = 91, ID = 92, ESC_LITERAL = 93, CHAR_LITERAL = 94, 
    STRING_LITERAL = 95, DIGIT = 96, FLOAT = 97, WS = 98, COMMENT = 99, 
    LINE_COMMENT = 100, Letter = 101
  };

  CypherLexer(antlr4::CharStream *input);
  ~CypherLexer();

  virtual std::string getGrammarFileName() const override;
  virtual const std::vector<std::string>& getRuleNames() const override;

  virtual const std::vector<std::string>& getChannelNames() const override;
  virtual const std::vector<std::string>& getModeNames() const override;
  virtual const std::vector<std::string>& getTokenNames() const override; // deprecated, use vocabulary instead
  virtual antlr4::dfa::Vocabulary& getVocabulary() const override;

  virtual const std::vector<uint16_t> getSerializedATN() const override;
  virtual const antlr4::atn::ATN& getATN() const override;

private:
  static std::vector<antlr4::dfa::DFA> _decisionToDFA;
  static antlr4::atn::PredictionContextCache _sharedContextCache;
  static std::vector<std::string> _ruleNames;
  static std::vector<std::string> _tokenNames;
  static std::vector<std::string> _channelNames;
  static std::vector<std::string> _modeNames;

  static std::vector<std::string> _literalNames;
  static std::vector<std::string> _symbolicNames;
  static antlr4::dfa::Vocabulary _vocabulary;
  static antlr4::atn::ATN _atn;
  static std::vector<uint16_t> _serializedATN;


  // Individual action functions triggered by action() above.

  // Individual semantic predicate functions triggered by sempred() above.

  struct Initializer {
    Initializer();
  };
};

}  // namespace lumora_query
