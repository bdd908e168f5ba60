
// Generated from CypherParser.g4 by ANTLR 4.7.2


#include "CypherParserBaseListener.h"


using namespace lumora_query;

