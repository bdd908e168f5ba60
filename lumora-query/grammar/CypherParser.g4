// Statement, expression and pattern grammar of lumora's Cypher subset.
//
// Rules are listed in their index order: the rule indices, the ATN state
// numbers and the decision numbers all follow from the order written here, and
// the statement-tree builder relies on the rule indices. No rule is
// left-recursive; each precedence level is one rule with a repetition.
parser grammar CypherParser;

// Every rule context derives from CypherParserContext (hand-written, see
// scripts/generate_parser.sh), whose token accessors never return error nodes.
options {
    tokenVocab = CypherLexer;
    contextSuperClass = CypherParserContext;
}

// 0
script
    : query SEMI? EOF
    ;

// 1: kept in the grammar; nothing parses with it.
queries
    : query ( SEMI query )* EOF
    ;

// 2
query
    : explainSt
    | regularQuery
    | standaloneCall
    | createIndexSt
    ;

// 3
explainSt
    : EXPLAIN ( createIndexSt | regularQuery )
    ;

// 4
createIndexSt
    : CREATE INDEX ON COLON name LPAREN name RPAREN UNIQUE?
    ;

// 5
regularQuery
    : singleQuery unionSt*
    ;

// 6
singleQuery
    : singlePartQ
    | multiPartQ
    ;

// 7
standaloneCall
    : CALL invocationName parenExpressionChain? ( YIELD ( MULT | yieldItems ) )?
    ;

// 8
returnSt
    : RETURN projectionBody
    ;

// 9
withSt
    : WITH projectionBody where?
    ;

// 10
skipSt
    : SKIP_W expression
    ;

// 11
limitSt
    : LIMIT expression
    ;

// 12
projectionBody
    : DISTINCT? projectionItems orderSt? skipSt? limitSt?
    ;

// 13
projectionItems
    : ( MULT | projectionItem ) ( COMMA projectionItem )*
    ;

// 14
projectionItem
    : expression ( AS symbol )?
    ;

// 15
orderItem
    : expression ( ASC | ASCENDING | DESC | DESCENDING )?
    ;

// 16
orderSt
    : ORDER BY orderItem ( COMMA orderItem )*
    ;

// 17
singlePartQ
    : readingStatement* ( returnSt | updatingStatement+ returnSt? )
    ;

// 18
multiPartQ
    : readingStatement* ( ( readingStatement | updatingStatement )* withSt )+ singlePartQ
    ;

// 19
matchSt
    : OPTIONAL? MATCH patternWhere
    ;

// 20
unwindSt
    : UNWIND expression AS symbol
    ;

// 21
readingStatement
    : matchSt
    | unwindSt
    | queryCallSt
    ;

// 22
updatingStatement
    : createSt
    | mergeSt
    | deleteSt
    | setSt
    | removeSt
    ;

// 23
deleteSt
    : DETACH? DELETE expressionChain
    ;

// 24
removeSt
    : REMOVE removeItem ( COMMA removeItem )*
    ;

// 25
removeItem
    : symbol nodeLabels
    | propertyExpression
    ;

// 26
queryCallSt
    : CALL invocationName parenExpressionChain ( YIELD yieldItems )?
    ;

// 27
parenExpressionChain
    : LPAREN expressionChain? RPAREN
    ;

// 28
yieldItems
    : yieldItem ( COMMA yieldItem )* where?
    ;

// 29
yieldItem
    : ( symbol AS )? symbol
    ;

// 30
mergeSt
    : MERGE patternPart mergeAction*
    ;

// 31
mergeAction
    : ON ( CREATE | MATCH ) setSt
    ;

// 32
setSt
    : SET setItem ( COMMA setItem )*
    ;

// 33
setItem
    : propertyExpression ASSIGN expression
    | symbol ( ASSIGN | ADD_ASSIGN ) expression
    | symbol nodeLabels
    ;

// 34
nodeLabels
    : ( COLON name )+
    ;

// 35
createSt
    : CREATE pattern
    ;

// 36
patternWhere
    : pattern where?
    ;

// 37
where
    : WHERE expression
    ;

// 38
pattern
    : patternPart ( COMMA patternPart )*
    ;

// 39
expression
    : xorExpression ( OR xorExpression )*
    ;

// 40
xorExpression
    : andExpression ( XOR andExpression )*
    ;

// 41
andExpression
    : notExpression ( AND notExpression )*
    ;

// 42
notExpression
    : NOT* comparisonExpression
    ;

// 43
comparisonExpression
    : stringListNullExpression ( comparisonSigns stringListNullExpression )*
    ;

// 44
stringListNullExpression
    : addSubExpression ( stringExpression | inExpression | nullExpression )?
    ;

// 45
inExpression
    : IN addSubExpression
    ;

// 46
comparisonSigns
    : ASSIGN
    | LE
    | GE
    | GT
    | LT
    | NOT_EQUAL
    ;

// 47
addSubExpression
    : multDivExpression ( ( SUB | PLUS ) multDivExpression )*
    ;

// 48
multDivExpression
    : powerExpression ( ( DIV | MOD | MULT ) powerExpression )*
    ;

// 49
powerExpression
    : unaryAddSubExpression ( CARET unaryAddSubExpression )*
    ;

// 50
unaryAddSubExpression
    : ( SUB | PLUS )? atomicExpression
    ;

// 51
atomicExpression
    : propertyOrLabelExpression listExpression*
    ;

// 52: a slice keeps its RANGE token; an index has none.
listExpression
    : LBRACK ( expression? RANGE expression? | expression ) RBRACK
    ;

// 53
stringExpression
    : stringExpPrefix addSubExpression
    ;

// 54
stringExpPrefix
    : STARTS WITH
    | ENDS WITH
    | CONTAINS
    ;

// 55
nullExpression
    : IS NOT? NULL_W
    ;

// 56
propertyOrLabelExpression
    : propertyExpression nodeLabels?
    ;

// 57
propertyExpression
    : atom ( DOT name )*
    ;

// 58
patternPart
    : ( symbol ASSIGN )? ( shortestPathWrapper | patternElem )
    ;

// 59
shortestPathWrapper
    : SHORTEST_PATH LPAREN patternElem RPAREN
    ;

// 60
patternElem
    : nodePattern ( patternElemChain | qppElemChain )*
    | LPAREN patternElem RPAREN qppQuantifier?
    ;

// 61
patternElemChain
    : relationshipPattern nodePattern
    ;

// 62
qppElemChain
    : LPAREN patternElem RPAREN qppQuantifier nodePattern
    ;

// 63
qppQuantifier
    : LBRACE qppInt COMMA qppInt RBRACE
    | LBRACE qppInt RBRACE
    | LBRACE qppInt COMMA RBRACE
    | LBRACE COMMA qppInt RBRACE
    | LBRACE COMMA RBRACE
    | PLUS
    | MULT
    ;

// 64
qppInt
    : ID
    | DIGIT
    ;

// 65
properties
    : mapLit
    | parameter
    ;

// 66
nodePattern
    : LPAREN symbol? nodeLabels? properties? RPAREN
    ;

// 67: where several alternatives match, the first listed wins.
atom
    : listComprehension
    | literal
    | parameter
    | caseExpression
    | countAll
    | patternComprehension
    | filterWith
    | relationshipsChainPattern
    | parenthesizedExpression
    | functionInvocation
    | symbol
    | subqueryExist
    ;

// 68
lhs
    : symbol ASSIGN
    ;

// 69
relationshipPattern
    : LT SUB relationDetail? SUB GT?
    | SUB relationDetail? SUB GT?
    ;

// 70
relationDetail
    : LBRACK symbol? relationshipTypes? rangeLit? properties? RBRACK
    ;

// 71
relationshipTypes
    : COLON name ( STICK COLON? name )*
    ;

// 72
unionSt
    : UNION ALL? singleQuery
    ;

// 73
subqueryExist
    : EXISTS LBRACE ( regularQuery | patternWhere ) RBRACE
    ;

// 74
invocationName
    : symbol ( DOT symbol )*
    ;

// 75
functionInvocation
    : invocationName LPAREN DISTINCT? expressionChain? RPAREN
    ;

// 76
parenthesizedExpression
    : LPAREN expression RPAREN
    ;

// 77
filterWith
    : ( ANY | NONE | SINGLE | ALL ) LPAREN filterExpression RPAREN
    ;

// 78
patternComprehension
    : LBRACK lhs? relationshipsChainPattern where? STICK expression RBRACK
    ;

// 79
relationshipsChainPattern
    : nodePattern patternElemChain+
    ;

// 80
listComprehension
    : LBRACK filterExpression ( STICK expression )? RBRACK
    ;

// 81
filterExpression
    : symbol IN expression where?
    ;

// 82
countAll
    : COUNT LPAREN MULT RPAREN
    ;

// 83
expressionChain
    : expression ( COMMA expression )*
    ;

// 84
caseExpression
    : CASE expression? ( WHEN expression THEN expression )+ ( ELSE expression )? END
    ;

// 85
parameter
    : DOLLAR ( symbol | numLit )
    ;

// 86
literal
    : boolLit
    | numLit
    | NULL_W
    | stringLit
    | charLit
    | listLit
    | mapLit
    ;

// 87
rangeLit
    : MULT numLit? ( RANGE numLit? )?
    ;

// 88
boolLit
    : FALSE
    | TRUE
    ;

// 89
numLit
    : DIGIT
    ;

// 90
stringLit
    : STRING_LITERAL
    ;

// 91
charLit
    : CHAR_LITERAL
    ;

// 92
listLit
    : LBRACK expressionChain? RBRACK
    ;

// 93
mapLit
    : LBRACE ( mapPair ( COMMA mapPair )* )? RBRACE
    ;

// 94
mapPair
    : name COLON expression
    ;

// 95
name
    : symbol
    | reservedWord
    ;

// 96: words that may name a variable.
symbol
    : FILTER | EXTRACT | COUNT | ANY | NONE | SINGLE | END | ID | ESC_LITERAL
    ;

// 97: keywords that may serve only as property keys, map keys and labels.
reservedWord
    : ALL | ASC | ASCENDING | BY | CREATE | DELETE | DESC | DESCENDING | DETACH
    | EXISTS | EXPLAIN | LIMIT | MATCH | MERGE | ON | OPTIONAL | ORDER | REMOVE
    | RETURN | SET | SKIP_W | WHERE | WITH | UNION | UNWIND | AND | AS | CONTAINS
    | DISTINCT | ENDS | IN | INDEX | IS | NOT | OR | STARTS | XOR | SHORTEST_PATH
    | FALSE | TRUE | NULL_W | CONSTRAINT | DO | FOR | REQUIRE | UNIQUE | CASE
    | WHEN | THEN | ELSE | MANDATORY | SCALAR | OF | ADD | DROP
    ;
