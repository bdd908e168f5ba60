
// Generated from CypherParser.g4 by ANTLR 4.7.2


#include "CypherParserVisitor.h"


using namespace lumora_query;

