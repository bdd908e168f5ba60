
// Generated from CypherParser.g4 by ANTLR 4.7.2


#include "CypherParserBaseVisitor.h"


using namespace lumora_query;

