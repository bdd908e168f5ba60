// Lexical grammar of lumora's Cypher subset.
//
// Rule order is significant: the lexer numbers its rules in the order written
// and breaks ties between equally long matches by taking the earliest rule, so
// keywords come before ID, and DIGIT before FLOAT. Token types follow the order
// of the non-fragment rules (Letter, last, is type 101).
lexer grammar CypherLexer;

ASSIGN        : '=' ;
ADD_ASSIGN    : '+=' ;
LE            : '<=' ;
GE            : '>=' ;
GT            : '>' ;
LT            : '<' ;
NOT_EQUAL     : '<>' ;
RANGE         : '..' ;
SEMI          : ';' ;
DOT           : '.' ;
COMMA         : ',' ;
LPAREN        : '(' ;
RPAREN        : ')' ;
LBRACE        : '{' ;
RBRACE        : '}' ;
LBRACK        : '[' ;
RBRACK        : ']' ;
SUB           : '-' ;
PLUS          : '+' ;
DIV           : '/' ;
MOD           : '%' ;
CARET         : '^' ;
MULT          : '*' ;
ESC           : '`' ;
COLON         : ':' ;
STICK         : '|' ;
DOLLAR        : '$' ;

// Keywords match in any mix of ASCII letter case. The first member of each
// letter set spells the keyword as the vocabulary shows it ('MATCH',
// 'shortestPath'); scripts/generate_parser.sh reads the literal names from here.
CALL          : [Cc][Aa][Ll][Ll] ;
YIELD         : [Yy][Ii][Ee][Ll][Dd] ;
FILTER        : [Ff][Ii][Ll][Tt][Ee][Rr] ;
EXTRACT       : [Ee][Xx][Tt][Rr][Aa][Cc][Tt] ;
COUNT         : [Cc][Oo][Uu][Nn][Tt] ;
ANY           : [Aa][Nn][Yy] ;
NONE          : [Nn][Oo][Nn][Ee] ;
SINGLE        : [Ss][Ii][Nn][Gg][Ll][Ee] ;
ALL           : [Aa][Ll][Ll] ;
ASC           : [Aa][Ss][Cc] ;
ASCENDING     : [Aa][Ss][Cc][Ee][Nn][Dd][Ii][Nn][Gg] ;
BY            : [Bb][Yy] ;
CREATE        : [Cc][Rr][Ee][Aa][Tt][Ee] ;
DELETE        : [Dd][Ee][Ll][Ee][Tt][Ee] ;
DESC          : [Dd][Ee][Ss][Cc] ;
DESCENDING    : [Dd][Ee][Ss][Cc][Ee][Nn][Dd][Ii][Nn][Gg] ;
DETACH        : [Dd][Ee][Tt][Aa][Cc][Hh] ;
EXISTS        : [Ee][Xx][Ii][Ss][Tt][Ss] ;
EXPLAIN       : [Ee][Xx][Pp][Ll][Aa][Ii][Nn] ;
LIMIT         : [Ll][Ii][Mm][Ii][Tt] ;
MATCH         : [Mm][Aa][Tt][Cc][Hh] ;
MERGE         : [Mm][Ee][Rr][Gg][Ee] ;
ON            : [Oo][Nn] ;
OPTIONAL      : [Oo][Pp][Tt][Ii][Oo][Nn][Aa][Ll] ;
ORDER         : [Oo][Rr][Dd][Ee][Rr] ;
REMOVE        : [Rr][Ee][Mm][Oo][Vv][Ee] ;
RETURN        : [Rr][Ee][Tt][Uu][Rr][Nn] ;
SET           : [Ss][Ee][Tt] ;
SKIP_W        : [Ss][Kk][Ii][Pp] ;
WHERE         : [Ww][Hh][Ee][Rr][Ee] ;
WITH          : [Ww][Ii][Tt][Hh] ;
UNION         : [Uu][Nn][Ii][Oo][Nn] ;
UNWIND        : [Uu][Nn][Ww][Ii][Nn][Dd] ;
AND           : [Aa][Nn][Dd] ;
AS            : [Aa][Ss] ;
CONTAINS      : [Cc][Oo][Nn][Tt][Aa][Ii][Nn][Ss] ;
DISTINCT      : [Dd][Ii][Ss][Tt][Ii][Nn][Cc][Tt] ;
ENDS          : [Ee][Nn][Dd][Ss] ;
IN            : [Ii][Nn] ;
INDEX         : [Ii][Nn][Dd][Ee][Xx] ;
IS            : [Ii][Ss] ;
NOT           : [Nn][Oo][Tt] ;
OR            : [Oo][Rr] ;
STARTS        : [Ss][Tt][Aa][Rr][Tt][Ss] ;
XOR           : [Xx][Oo][Rr] ;
SHORTEST_PATH : [sS][hH][oO][rR][tT][eE][sS][tT][Pp][aA][tT][hH] ;
FALSE         : [Ff][Aa][Ll][Ss][Ee] ;
TRUE          : [Tt][Rr][Uu][Ee] ;
NULL_W        : [Nn][Uu][Ll][Ll] ;
CONSTRAINT    : [Cc][Oo][Nn][Ss][Tt][Rr][Aa][Ii][Nn][Tt] ;
DO            : [Dd][Oo] ;
FOR           : [Ff][Oo][Rr] ;
REQUIRE       : [Rr][Ee][Qq][Uu][Ii][Rr][Ee] ;
UNIQUE        : [Uu][Nn][Ii][Qq][Uu][Ee] ;
CASE          : [Cc][Aa][Ss][Ee] ;
WHEN          : [Ww][Hh][Ee][Nn] ;
THEN          : [Tt][Hh][Ee][Nn] ;
ELSE          : [Ee][Ll][Ss][Ee] ;
END           : [Ee][Nn][Dd] ;
MANDATORY     : [Mm][Aa][Nn][Dd][Aa][Tt][Oo][Rr][Yy] ;
SCALAR        : [Ss][Cc][Aa][Ll][Aa][Rr] ;
OF            : [Oo][Ff] ;
ADD           : [Aa][Dd][Dd] ;
DROP          : [Dd][Rr][Oo][Pp] ;

ID            : Letter IdentChar* ;
ESC_LITERAL   : '\u0060' .*? '\u0060' ;
CHAR_LITERAL  : '\'' ( ~['\\\r\n] | EscapeSeq )* '\'' ;
STRING_LITERAL: '\u0022' ( ~[\u0022\\\r\n] | EscapeSeq )* '\u0022' ;
DIGIT         : HexLiteral | OctLiteral | DecDigits | FLOAT ;
// Never produced on its own: DIGIT matches the same text and comes first.
FLOAT         : ( DecDigits '.' DecDigits | '.' DecDigits ) ExpPart? [DFdf]?
              | DecDigits ( ExpPart [DFdf]? | [DFdf] )
              ;
WS            : [\t\n\f\r ]+ -> channel(1) ;
COMMENT       : '/*' .*? '*/' -> channel(2) ;
LINE_COMMENT  : '//' ~[\r\n]* -> channel(2) ;

fragment EscapeSeq
              : '\\' [\u0022'\\BFNRTbfnrt]
              | '\\' ( [0-3]? [0-7] )? [0-7]
              | '\\' [Uu]+ HexChar HexChar HexChar HexChar
              ;
fragment ExpPart    : [Ee] [+\-]? DecDigits ;
fragment HexLiteral : '0' [Xx] HexChar ( ( HexChar | '_' )* HexChar )? ;
fragment HexChar    : [0-9A-Fa-f] ;
fragment OctLiteral : '0' [Oo] OctChar ( ( OctChar | '_' )* OctChar )? ;
fragment OctChar    : [0-7] ;
fragment DecDigits  : [0-9] ( [0-9_]* [0-9] )? ;
fragment IdentChar  : Letter | [0-9] ;

// Never produced on its own: ID matches the same text, never shorter, and
// comes first. Every code point from U+0080 up counts as a letter.
Letter        : [A-Za-z_]
              | ~[\u0000-\u007F\uD800-\uDBFF]
              | [\uD800-\uDBFF] [\uDC00-\uDFFF]
              ;
