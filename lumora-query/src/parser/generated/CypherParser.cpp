
// Generated from CypherParser.g4 by ANTLR 4.7.2


#include "CypherParserListener.h"
#include "CypherParserVisitor.h"

#include "CypherParser.h"


using namespace antlrcpp;
using namespace lumora_query;
using namespace antlr4;

CypherParser::CypherParser(TokenStream *input) : Parser(input) {
  // The tables are built by the first instance in the process, once;
  // later instances (on any thread) share them.
  static const Initializer tables;
  (void)tables;
  _interpreter = new atn::ParserATNSimulator(this, _atn, _decisionToDFA, _sharedContextCache);
}

CypherParser::~CypherParser() {
  delete _interpreter;
}

std::string CypherParser::getGrammarFileName() const {
  return "CypherParser.g4";
}

const std::vector<std::string>& CypherParser::getRuleNames() const {
  return _ruleNames;
}

dfa::Vocabulary& CypherParser::getVocabulary() const {
  return _vocabulary;
}


//----------------- ScriptContext ------------------------------------------------------------------

CypherParser::ScriptContext::ScriptContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::QueryContext* CypherParser::ScriptContext::query() {
  return getRuleContext<CypherParser::QueryContext>(0);
}

tree::TerminalNode* CypherParser::ScriptContext::EOF() {
  return getToken(CypherParser::EOF, 0);
}

tree::TerminalNode* CypherParser::ScriptContext::SEMI() {
  return getToken(CypherParser::SEMI, 0);
}


size_t CypherParser::ScriptContext::getRuleIndex() const {
  return CypherParser::RuleScript;
}

void CypherParser::ScriptContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterScript(this);
}

void CypherParser::ScriptContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitScript(this);
}


antlrcpp::Any CypherParser::ScriptContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitScript(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::ScriptContext* CypherParser::script() {
  ScriptContext *_localctx = _tracker.createInstance<ScriptContext>(_ctx, getState());
  enterRule(_localctx, 0, CypherParser::RuleScript);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(196);
    query();
    setState(198);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::SEMI) {
      setState(197);
      match(CypherParser::SEMI);
    }
    setState(200);
    match(CypherParser::EOF);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- QueriesContext ------------------------------------------------------------------

CypherParser::QueriesContext::QueriesContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

std::vector<CypherParser::QueryContext *> CypherParser::QueriesContext::query() {
  return getRuleContexts<CypherParser::QueryContext>();
}

CypherParser::QueryContext* CypherParser::QueriesContext::query(size_t i) {
  return getRuleContext<CypherParser::QueryContext>(i);
}

tree::TerminalNode* CypherParser::QueriesContext::EOF() {
  return getToken(CypherParser::EOF, 0);
}

std::vector<tree::TerminalNode *> CypherParser::QueriesContext::SEMI() {
  return getTokens(CypherParser::SEMI);
}

tree::TerminalNode* CypherParser::QueriesContext::SEMI(size_t i) {
  return getToken(CypherParser::SEMI, i);
}


size_t CypherParser::QueriesContext::getRuleIndex() const {
  return CypherParser::RuleQueries;
}

void CypherParser::QueriesContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterQueries(this);
}

void CypherParser::QueriesContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitQueries(this);
}


antlrcpp::Any CypherParser::QueriesContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitQueries(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::QueriesContext* CypherParser::queries() {
  QueriesContext *_localctx = _tracker.createInstance<QueriesContext>(_ctx, getState());
  enterRule(_localctx, 2, CypherParser::RuleQueries);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(202);
    query();
    setState(207);
    _errHandler->sync(this);
    _la = _input->LA(1);
    while (_la == CypherParser::SEMI) {
      setState(203);
      match(CypherParser::SEMI);
      setState(204);
      query();
      setState(209);
      _errHandler->sync(this);
      _la = _input->LA(1);
    }
    setState(210);
    match(CypherParser::EOF);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- QueryContext ------------------------------------------------------------------

CypherParser::QueryContext::QueryContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::ExplainStContext* CypherParser::QueryContext::explainSt() {
  return getRuleContext<CypherParser::ExplainStContext>(0);
}

CypherParser::RegularQueryContext* CypherParser::QueryContext::regularQuery() {
  return getRuleContext<CypherParser::RegularQueryContext>(0);
}

CypherParser::StandaloneCallContext* CypherParser::QueryContext::standaloneCall() {
  return getRuleContext<CypherParser::StandaloneCallContext>(0);
}

CypherParser::CreateIndexStContext* CypherParser::QueryContext::createIndexSt() {
  return getRuleContext<CypherParser::CreateIndexStContext>(0);
}


size_t CypherParser::QueryContext::getRuleIndex() const {
  return CypherParser::RuleQuery;
}

void CypherParser::QueryContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterQuery(this);
}

void CypherParser::QueryContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitQuery(this);
}


antlrcpp::Any CypherParser::QueryContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitQuery(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::QueryContext* CypherParser::query() {
  QueryContext *_localctx = _tracker.createInstance<QueryContext>(_ctx, getState());
  enterRule(_localctx, 4, CypherParser::RuleQuery);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    setState(216);
    _errHandler->sync(this);
    switch (getInterpreter<atn::ParserATNSimulator>()->adaptivePredict(_input, 2, _ctx)) {
    case 1: {
      enterOuterAlt(_localctx, 1);
      setState(212);
      explainSt();
      break;
    }

    case 2: {
      enterOuterAlt(_localctx, 2);
      setState(213);
      regularQuery();
      break;
    }

    case 3: {
      enterOuterAlt(_localctx, 3);
      setState(214);
      standaloneCall();
      break;
    }

    case 4: {
      enterOuterAlt(_localctx, 4);
      setState(215);
      createIndexSt();
      break;
    }

    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ExplainStContext ------------------------------------------------------------------

CypherParser::ExplainStContext::ExplainStContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::ExplainStContext::EXPLAIN() {
  return getToken(CypherParser::EXPLAIN, 0);
}

CypherParser::CreateIndexStContext* CypherParser::ExplainStContext::createIndexSt() {
  return getRuleContext<CypherParser::CreateIndexStContext>(0);
}

CypherParser::RegularQueryContext* CypherParser::ExplainStContext::regularQuery() {
  return getRuleContext<CypherParser::RegularQueryContext>(0);
}


size_t CypherParser::ExplainStContext::getRuleIndex() const {
  return CypherParser::RuleExplainSt;
}

void CypherParser::ExplainStContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterExplainSt(this);
}

void CypherParser::ExplainStContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitExplainSt(this);
}


antlrcpp::Any CypherParser::ExplainStContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitExplainSt(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::ExplainStContext* CypherParser::explainSt() {
  ExplainStContext *_localctx = _tracker.createInstance<ExplainStContext>(_ctx, getState());
  enterRule(_localctx, 6, CypherParser::RuleExplainSt);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(218);
    match(CypherParser::EXPLAIN);
    setState(221);
    _errHandler->sync(this);
    switch (getInterpreter<atn::ParserATNSimulator>()->adaptivePredict(_input, 3, _ctx)) {
    case 1: {
      setState(219);
      createIndexSt();
      break;
    }

    case 2: {
      setState(220);
      regularQuery();
      break;
    }

    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- CreateIndexStContext ------------------------------------------------------------------

CypherParser::CreateIndexStContext::CreateIndexStContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::CreateIndexStContext::CREATE() {
  return getToken(CypherParser::CREATE, 0);
}

tree::TerminalNode* CypherParser::CreateIndexStContext::INDEX() {
  return getToken(CypherParser::INDEX, 0);
}

tree::TerminalNode* CypherParser::CreateIndexStContext::ON() {
  return getToken(CypherParser::ON, 0);
}

tree::TerminalNode* CypherParser::CreateIndexStContext::COLON() {
  return getToken(CypherParser::COLON, 0);
}

std::vector<CypherParser::NameContext *> CypherParser::CreateIndexStContext::name() {
  return getRuleContexts<CypherParser::NameContext>();
}

CypherParser::NameContext* CypherParser::CreateIndexStContext::name(size_t i) {
  return getRuleContext<CypherParser::NameContext>(i);
}

tree::TerminalNode* CypherParser::CreateIndexStContext::LPAREN() {
  return getToken(CypherParser::LPAREN, 0);
}

tree::TerminalNode* CypherParser::CreateIndexStContext::RPAREN() {
  return getToken(CypherParser::RPAREN, 0);
}

tree::TerminalNode* CypherParser::CreateIndexStContext::UNIQUE() {
  return getToken(CypherParser::UNIQUE, 0);
}


size_t CypherParser::CreateIndexStContext::getRuleIndex() const {
  return CypherParser::RuleCreateIndexSt;
}

void CypherParser::CreateIndexStContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterCreateIndexSt(this);
}

void CypherParser::CreateIndexStContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitCreateIndexSt(this);
}


antlrcpp::Any CypherParser::CreateIndexStContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitCreateIndexSt(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::CreateIndexStContext* CypherParser::createIndexSt() {
  CreateIndexStContext *_localctx = _tracker.createInstance<CreateIndexStContext>(_ctx, getState());
  enterRule(_localctx, 8, CypherParser::RuleCreateIndexSt);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(223);
    match(CypherParser::CREATE);
    setState(224);
    match(CypherParser::INDEX);
    setState(225);
    match(CypherParser::ON);
    setState(226);
    match(CypherParser::COLON);
    setState(227);
    name();
    setState(228);
    match(CypherParser::LPAREN);
    setState(229);
    name();
    setState(230);
    match(CypherParser::RPAREN);
    setState(232);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::UNIQUE) {
      setState(231);
      match(CypherParser::UNIQUE);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- RegularQueryContext ------------------------------------------------------------------

CypherParser::RegularQueryContext::RegularQueryContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::SingleQueryContext* CypherParser::RegularQueryContext::singleQuery() {
  return getRuleContext<CypherParser::SingleQueryContext>(0);
}

std::vector<CypherParser::UnionStContext *> CypherParser::RegularQueryContext::unionSt() {
  return getRuleContexts<CypherParser::UnionStContext>();
}

CypherParser::UnionStContext* CypherParser::RegularQueryContext::unionSt(size_t i) {
  return getRuleContext<CypherParser::UnionStContext>(i);
}


size_t CypherParser::RegularQueryContext::getRuleIndex() const {
  return CypherParser::RuleRegularQuery;
}

void CypherParser::RegularQueryContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterRegularQuery(this);
}

void CypherParser::RegularQueryContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitRegularQuery(this);
}


antlrcpp::Any CypherParser::RegularQueryContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitRegularQuery(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::RegularQueryContext* CypherParser::regularQuery() {
  RegularQueryContext *_localctx = _tracker.createInstance<RegularQueryContext>(_ctx, getState());
  enterRule(_localctx, 10, CypherParser::RuleRegularQuery);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(234);
    singleQuery();
    setState(238);
    _errHandler->sync(this);
    _la = _input->LA(1);
    while (_la == CypherParser::UNION) {
      setState(235);
      unionSt();
      setState(240);
      _errHandler->sync(this);
      _la = _input->LA(1);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- SingleQueryContext ------------------------------------------------------------------

CypherParser::SingleQueryContext::SingleQueryContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::SinglePartQContext* CypherParser::SingleQueryContext::singlePartQ() {
  return getRuleContext<CypherParser::SinglePartQContext>(0);
}

CypherParser::MultiPartQContext* CypherParser::SingleQueryContext::multiPartQ() {
  return getRuleContext<CypherParser::MultiPartQContext>(0);
}


size_t CypherParser::SingleQueryContext::getRuleIndex() const {
  return CypherParser::RuleSingleQuery;
}

void CypherParser::SingleQueryContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterSingleQuery(this);
}

void CypherParser::SingleQueryContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitSingleQuery(this);
}


antlrcpp::Any CypherParser::SingleQueryContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitSingleQuery(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::SingleQueryContext* CypherParser::singleQuery() {
  SingleQueryContext *_localctx = _tracker.createInstance<SingleQueryContext>(_ctx, getState());
  enterRule(_localctx, 12, CypherParser::RuleSingleQuery);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    setState(243);
    _errHandler->sync(this);
    switch (getInterpreter<atn::ParserATNSimulator>()->adaptivePredict(_input, 6, _ctx)) {
    case 1: {
      enterOuterAlt(_localctx, 1);
      setState(241);
      singlePartQ();
      break;
    }

    case 2: {
      enterOuterAlt(_localctx, 2);
      setState(242);
      multiPartQ();
      break;
    }

    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- StandaloneCallContext ------------------------------------------------------------------

CypherParser::StandaloneCallContext::StandaloneCallContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::StandaloneCallContext::CALL() {
  return getToken(CypherParser::CALL, 0);
}

CypherParser::InvocationNameContext* CypherParser::StandaloneCallContext::invocationName() {
  return getRuleContext<CypherParser::InvocationNameContext>(0);
}

CypherParser::ParenExpressionChainContext* CypherParser::StandaloneCallContext::parenExpressionChain() {
  return getRuleContext<CypherParser::ParenExpressionChainContext>(0);
}

tree::TerminalNode* CypherParser::StandaloneCallContext::YIELD() {
  return getToken(CypherParser::YIELD, 0);
}

tree::TerminalNode* CypherParser::StandaloneCallContext::MULT() {
  return getToken(CypherParser::MULT, 0);
}

CypherParser::YieldItemsContext* CypherParser::StandaloneCallContext::yieldItems() {
  return getRuleContext<CypherParser::YieldItemsContext>(0);
}


size_t CypherParser::StandaloneCallContext::getRuleIndex() const {
  return CypherParser::RuleStandaloneCall;
}

void CypherParser::StandaloneCallContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterStandaloneCall(this);
}

void CypherParser::StandaloneCallContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitStandaloneCall(this);
}


antlrcpp::Any CypherParser::StandaloneCallContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitStandaloneCall(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::StandaloneCallContext* CypherParser::standaloneCall() {
  StandaloneCallContext *_localctx = _tracker.createInstance<StandaloneCallContext>(_ctx, getState());
  enterRule(_localctx, 14, CypherParser::RuleStandaloneCall);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(245);
    match(CypherParser::CALL);
    setState(246);
    invocationName();
    setState(248);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::LPAREN) {
      setState(247);
      parenExpressionChain();
    }
    setState(255);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::YIELD) {
      setState(250);
      match(CypherParser::YIELD);
      setState(253);
      _errHandler->sync(this);
      switch (_input->LA(1)) {
        case CypherParser::MULT: {
          setState(251);
          match(CypherParser::MULT);
          break;
        }

        case CypherParser::FILTER:
        case CypherParser::EXTRACT:
        case CypherParser::COUNT:
        case CypherParser::ANY:
        case CypherParser::NONE:
        case CypherParser::SINGLE:
        case CypherParser::END:
        case CypherParser::ID:
        case CypherParser::ESC_LITERAL: {
          setState(252);
          yieldItems();
          break;
        }

      default:
        throw NoViableAltException(this);
      }
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ReturnStContext ------------------------------------------------------------------

CypherParser::ReturnStContext::ReturnStContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::ReturnStContext::RETURN() {
  return getToken(CypherParser::RETURN, 0);
}

CypherParser::ProjectionBodyContext* CypherParser::ReturnStContext::projectionBody() {
  return getRuleContext<CypherParser::ProjectionBodyContext>(0);
}


size_t CypherParser::ReturnStContext::getRuleIndex() const {
  return CypherParser::RuleReturnSt;
}

void CypherParser::ReturnStContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterReturnSt(this);
}

void CypherParser::ReturnStContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitReturnSt(this);
}


antlrcpp::Any CypherParser::ReturnStContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitReturnSt(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::ReturnStContext* CypherParser::returnSt() {
  ReturnStContext *_localctx = _tracker.createInstance<ReturnStContext>(_ctx, getState());
  enterRule(_localctx, 16, CypherParser::RuleReturnSt);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(257);
    match(CypherParser::RETURN);
    setState(258);
    projectionBody();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- WithStContext ------------------------------------------------------------------

CypherParser::WithStContext::WithStContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::WithStContext::WITH() {
  return getToken(CypherParser::WITH, 0);
}

CypherParser::ProjectionBodyContext* CypherParser::WithStContext::projectionBody() {
  return getRuleContext<CypherParser::ProjectionBodyContext>(0);
}

CypherParser::WhereContext* CypherParser::WithStContext::where_() {
  return getRuleContext<CypherParser::WhereContext>(0);
}


size_t CypherParser::WithStContext::getRuleIndex() const {
  return CypherParser::RuleWithSt;
}

void CypherParser::WithStContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterWithSt(this);
}

void CypherParser::WithStContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitWithSt(this);
}


antlrcpp::Any CypherParser::WithStContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitWithSt(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::WithStContext* CypherParser::withSt() {
  WithStContext *_localctx = _tracker.createInstance<WithStContext>(_ctx, getState());
  enterRule(_localctx, 18, CypherParser::RuleWithSt);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(260);
    match(CypherParser::WITH);
    setState(261);
    projectionBody();
    setState(263);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::WHERE) {
      setState(262);
      where_();
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- SkipStContext ------------------------------------------------------------------

CypherParser::SkipStContext::SkipStContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::SkipStContext::SKIP_W() {
  return getToken(CypherParser::SKIP_W, 0);
}

CypherParser::ExpressionContext* CypherParser::SkipStContext::expression() {
  return getRuleContext<CypherParser::ExpressionContext>(0);
}


size_t CypherParser::SkipStContext::getRuleIndex() const {
  return CypherParser::RuleSkipSt;
}

void CypherParser::SkipStContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterSkipSt(this);
}

void CypherParser::SkipStContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitSkipSt(this);
}


antlrcpp::Any CypherParser::SkipStContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitSkipSt(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::SkipStContext* CypherParser::skipSt() {
  SkipStContext *_localctx = _tracker.createInstance<SkipStContext>(_ctx, getState());
  enterRule(_localctx, 20, CypherParser::RuleSkipSt);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(265);
    match(CypherParser::SKIP_W);
    setState(266);
    expression();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- LimitStContext ------------------------------------------------------------------

CypherParser::LimitStContext::LimitStContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::LimitStContext::LIMIT() {
  return getToken(CypherParser::LIMIT, 0);
}

CypherParser::ExpressionContext* CypherParser::LimitStContext::expression() {
  return getRuleContext<CypherParser::ExpressionContext>(0);
}


size_t CypherParser::LimitStContext::getRuleIndex() const {
  return CypherParser::RuleLimitSt;
}

void CypherParser::LimitStContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterLimitSt(this);
}

void CypherParser::LimitStContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitLimitSt(this);
}


antlrcpp::Any CypherParser::LimitStContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitLimitSt(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::LimitStContext* CypherParser::limitSt() {
  LimitStContext *_localctx = _tracker.createInstance<LimitStContext>(_ctx, getState());
  enterRule(_localctx, 22, CypherParser::RuleLimitSt);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(268);
    match(CypherParser::LIMIT);
    setState(269);
    expression();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ProjectionBodyContext ------------------------------------------------------------------

CypherParser::ProjectionBodyContext::ProjectionBodyContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::ProjectionItemsContext* CypherParser::ProjectionBodyContext::projectionItems() {
  return getRuleContext<CypherParser::ProjectionItemsContext>(0);
}

tree::TerminalNode* CypherParser::ProjectionBodyContext::DISTINCT() {
  return getToken(CypherParser::DISTINCT, 0);
}

CypherParser::OrderStContext* CypherParser::ProjectionBodyContext::orderSt() {
  return getRuleContext<CypherParser::OrderStContext>(0);
}

CypherParser::SkipStContext* CypherParser::ProjectionBodyContext::skipSt() {
  return getRuleContext<CypherParser::SkipStContext>(0);
}

CypherParser::LimitStContext* CypherParser::ProjectionBodyContext::limitSt() {
  return getRuleContext<CypherParser::LimitStContext>(0);
}


size_t CypherParser::ProjectionBodyContext::getRuleIndex() const {
  return CypherParser::RuleProjectionBody;
}

void CypherParser::ProjectionBodyContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterProjectionBody(this);
}

void CypherParser::ProjectionBodyContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitProjectionBody(this);
}


antlrcpp::Any CypherParser::ProjectionBodyContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitProjectionBody(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::ProjectionBodyContext* CypherParser::projectionBody() {
  ProjectionBodyContext *_localctx = _tracker.createInstance<ProjectionBodyContext>(_ctx, getState());
  enterRule(_localctx, 24, CypherParser::RuleProjectionBody);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(272);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::DISTINCT) {
      setState(271);
      match(CypherParser::DISTINCT);
    }
    setState(274);
    projectionItems();
    setState(276);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::ORDER) {
      setState(275);
      orderSt();
    }
    setState(279);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::SKIP_W) {
      setState(278);
      skipSt();
    }
    setState(282);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::LIMIT) {
      setState(281);
      limitSt();
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ProjectionItemsContext ------------------------------------------------------------------

CypherParser::ProjectionItemsContext::ProjectionItemsContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::ProjectionItemsContext::MULT() {
  return getToken(CypherParser::MULT, 0);
}

std::vector<CypherParser::ProjectionItemContext *> CypherParser::ProjectionItemsContext::projectionItem() {
  return getRuleContexts<CypherParser::ProjectionItemContext>();
}

CypherParser::ProjectionItemContext* CypherParser::ProjectionItemsContext::projectionItem(size_t i) {
  return getRuleContext<CypherParser::ProjectionItemContext>(i);
}

std::vector<tree::TerminalNode *> CypherParser::ProjectionItemsContext::COMMA() {
  return getTokens(CypherParser::COMMA);
}

tree::TerminalNode* CypherParser::ProjectionItemsContext::COMMA(size_t i) {
  return getToken(CypherParser::COMMA, i);
}


size_t CypherParser::ProjectionItemsContext::getRuleIndex() const {
  return CypherParser::RuleProjectionItems;
}

void CypherParser::ProjectionItemsContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterProjectionItems(this);
}

void CypherParser::ProjectionItemsContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitProjectionItems(this);
}


antlrcpp::Any CypherParser::ProjectionItemsContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitProjectionItems(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::ProjectionItemsContext* CypherParser::projectionItems() {
  ProjectionItemsContext *_localctx = _tracker.createInstance<ProjectionItemsContext>(_ctx, getState());
  enterRule(_localctx, 26, CypherParser::RuleProjectionItems);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(286);
    _errHandler->sync(this);
    switch (_input->LA(1)) {
      case CypherParser::MULT: {
        setState(284);
        match(CypherParser::MULT);
        break;
      }

      case CypherParser::LPAREN:
      case CypherParser::LBRACE:
      case CypherParser::LBRACK:
      case CypherParser::SUB:
      case CypherParser::PLUS:
      case CypherParser::DOLLAR:
      case CypherParser::FILTER:
      case CypherParser::EXTRACT:
      case CypherParser::COUNT:
      case CypherParser::ANY:
      case CypherParser::NONE:
      case CypherParser::SINGLE:
      case CypherParser::ALL:
      case CypherParser::EXISTS:
      case CypherParser::NOT:
      case CypherParser::FALSE:
      case CypherParser::TRUE:
      case CypherParser::NULL_W:
      case CypherParser::CASE:
      case CypherParser::END:
      case CypherParser::ID:
      case CypherParser::ESC_LITERAL:
      case CypherParser::CHAR_LITERAL:
      case CypherParser::STRING_LITERAL:
      case CypherParser::DIGIT: {
        setState(285);
        projectionItem();
        break;
      }

    default:
      throw NoViableAltException(this);
    }
    setState(292);
    _errHandler->sync(this);
    _la = _input->LA(1);
    while (_la == CypherParser::COMMA) {
      setState(288);
      match(CypherParser::COMMA);
      setState(289);
      projectionItem();
      setState(294);
      _errHandler->sync(this);
      _la = _input->LA(1);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ProjectionItemContext ------------------------------------------------------------------

CypherParser::ProjectionItemContext::ProjectionItemContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::ExpressionContext* CypherParser::ProjectionItemContext::expression() {
  return getRuleContext<CypherParser::ExpressionContext>(0);
}

tree::TerminalNode* CypherParser::ProjectionItemContext::AS() {
  return getToken(CypherParser::AS, 0);
}

CypherParser::SymbolContext* CypherParser::ProjectionItemContext::symbol() {
  return getRuleContext<CypherParser::SymbolContext>(0);
}


size_t CypherParser::ProjectionItemContext::getRuleIndex() const {
  return CypherParser::RuleProjectionItem;
}

void CypherParser::ProjectionItemContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterProjectionItem(this);
}

void CypherParser::ProjectionItemContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitProjectionItem(this);
}


antlrcpp::Any CypherParser::ProjectionItemContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitProjectionItem(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::ProjectionItemContext* CypherParser::projectionItem() {
  ProjectionItemContext *_localctx = _tracker.createInstance<ProjectionItemContext>(_ctx, getState());
  enterRule(_localctx, 28, CypherParser::RuleProjectionItem);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(295);
    expression();
    setState(298);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::AS) {
      setState(296);
      match(CypherParser::AS);
      setState(297);
      symbol();
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- OrderItemContext ------------------------------------------------------------------

CypherParser::OrderItemContext::OrderItemContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::ExpressionContext* CypherParser::OrderItemContext::expression() {
  return getRuleContext<CypherParser::ExpressionContext>(0);
}

tree::TerminalNode* CypherParser::OrderItemContext::ASC() {
  return getToken(CypherParser::ASC, 0);
}

tree::TerminalNode* CypherParser::OrderItemContext::ASCENDING() {
  return getToken(CypherParser::ASCENDING, 0);
}

tree::TerminalNode* CypherParser::OrderItemContext::DESC() {
  return getToken(CypherParser::DESC, 0);
}

tree::TerminalNode* CypherParser::OrderItemContext::DESCENDING() {
  return getToken(CypherParser::DESCENDING, 0);
}


size_t CypherParser::OrderItemContext::getRuleIndex() const {
  return CypherParser::RuleOrderItem;
}

void CypherParser::OrderItemContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterOrderItem(this);
}

void CypherParser::OrderItemContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitOrderItem(this);
}


antlrcpp::Any CypherParser::OrderItemContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitOrderItem(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::OrderItemContext* CypherParser::orderItem() {
  OrderItemContext *_localctx = _tracker.createInstance<OrderItemContext>(_ctx, getState());
  enterRule(_localctx, 30, CypherParser::RuleOrderItem);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(300);
    expression();
    setState(302);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if ((((_la & ~ 0x3fULL) == 0) &&
      ((1ULL << _la) & ((1ULL << CypherParser::ASC)
      | (1ULL << CypherParser::ASCENDING)
      | (1ULL << CypherParser::DESC)
      | (1ULL << CypherParser::DESCENDING))) != 0)) {
      setState(301);
      _la = _input->LA(1);
      if (!((((_la & ~ 0x3fULL) == 0) &&
        ((1ULL << _la) & ((1ULL << CypherParser::ASC)
        | (1ULL << CypherParser::ASCENDING)
        | (1ULL << CypherParser::DESC)
        | (1ULL << CypherParser::DESCENDING))) != 0))) {
      _errHandler->recoverInline(this);
      }
      else {
        _errHandler->reportMatch(this);
        consume();
      }
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- OrderStContext ------------------------------------------------------------------

CypherParser::OrderStContext::OrderStContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::OrderStContext::ORDER() {
  return getToken(CypherParser::ORDER, 0);
}

tree::TerminalNode* CypherParser::OrderStContext::BY() {
  return getToken(CypherParser::BY, 0);
}

std::vector<CypherParser::OrderItemContext *> CypherParser::OrderStContext::orderItem() {
  return getRuleContexts<CypherParser::OrderItemContext>();
}

CypherParser::OrderItemContext* CypherParser::OrderStContext::orderItem(size_t i) {
  return getRuleContext<CypherParser::OrderItemContext>(i);
}

std::vector<tree::TerminalNode *> CypherParser::OrderStContext::COMMA() {
  return getTokens(CypherParser::COMMA);
}

tree::TerminalNode* CypherParser::OrderStContext::COMMA(size_t i) {
  return getToken(CypherParser::COMMA, i);
}


size_t CypherParser::OrderStContext::getRuleIndex() const {
  return CypherParser::RuleOrderSt;
}

void CypherParser::OrderStContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterOrderSt(this);
}

void CypherParser::OrderStContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitOrderSt(this);
}


antlrcpp::Any CypherParser::OrderStContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitOrderSt(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::OrderStContext* CypherParser::orderSt() {
  OrderStContext *_localctx = _tracker.createInstance<OrderStContext>(_ctx, getState());
  enterRule(_localctx, 32, CypherParser::RuleOrderSt);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(304);
    match(CypherParser::ORDER);
    setState(305);
    match(CypherParser::BY);
    setState(306);
    orderItem();
    setState(311);
    _errHandler->sync(this);
    _la = _input->LA(1);
    while (_la == CypherParser::COMMA) {
      setState(307);
      match(CypherParser::COMMA);
      setState(308);
      orderItem();
      setState(313);
      _errHandler->sync(this);
      _la = _input->LA(1);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- SinglePartQContext ------------------------------------------------------------------

CypherParser::SinglePartQContext::SinglePartQContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::ReturnStContext* CypherParser::SinglePartQContext::returnSt() {
  return getRuleContext<CypherParser::ReturnStContext>(0);
}

std::vector<CypherParser::ReadingStatementContext *> CypherParser::SinglePartQContext::readingStatement() {
  return getRuleContexts<CypherParser::ReadingStatementContext>();
}

CypherParser::ReadingStatementContext* CypherParser::SinglePartQContext::readingStatement(size_t i) {
  return getRuleContext<CypherParser::ReadingStatementContext>(i);
}

std::vector<CypherParser::UpdatingStatementContext *> CypherParser::SinglePartQContext::updatingStatement() {
  return getRuleContexts<CypherParser::UpdatingStatementContext>();
}

CypherParser::UpdatingStatementContext* CypherParser::SinglePartQContext::updatingStatement(size_t i) {
  return getRuleContext<CypherParser::UpdatingStatementContext>(i);
}


size_t CypherParser::SinglePartQContext::getRuleIndex() const {
  return CypherParser::RuleSinglePartQ;
}

void CypherParser::SinglePartQContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterSinglePartQ(this);
}

void CypherParser::SinglePartQContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitSinglePartQ(this);
}


antlrcpp::Any CypherParser::SinglePartQContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitSinglePartQ(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::SinglePartQContext* CypherParser::singlePartQ() {
  SinglePartQContext *_localctx = _tracker.createInstance<SinglePartQContext>(_ctx, getState());
  enterRule(_localctx, 34, CypherParser::RuleSinglePartQ);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(317);
    _errHandler->sync(this);
    _la = _input->LA(1);
    while ((((_la & ~ 0x3fULL) == 0) &&
      ((1ULL << _la) & ((1ULL << CypherParser::CALL)
      | (1ULL << CypherParser::MATCH)
      | (1ULL << CypherParser::OPTIONAL)
      | (1ULL << CypherParser::UNWIND))) != 0)) {
      setState(314);
      readingStatement();
      setState(319);
      _errHandler->sync(this);
      _la = _input->LA(1);
    }
    setState(329);
    _errHandler->sync(this);
    switch (_input->LA(1)) {
      case CypherParser::RETURN: {
        setState(320);
        returnSt();
        break;
      }

      case CypherParser::CREATE:
      case CypherParser::DELETE:
      case CypherParser::DETACH:
      case CypherParser::MERGE:
      case CypherParser::REMOVE:
      case CypherParser::SET: {
        setState(322); 
        _errHandler->sync(this);
        _la = _input->LA(1);
        do {
          setState(321);
          updatingStatement();
          setState(324); 
          _errHandler->sync(this);
          _la = _input->LA(1);
        } while ((((_la & ~ 0x3fULL) == 0) &&
          ((1ULL << _la) & ((1ULL << CypherParser::CREATE)
          | (1ULL << CypherParser::DELETE)
          | (1ULL << CypherParser::DETACH)
          | (1ULL << CypherParser::MERGE)
          | (1ULL << CypherParser::REMOVE)
          | (1ULL << CypherParser::SET))) != 0));
        setState(327);
        _errHandler->sync(this);

        _la = _input->LA(1);
        if (_la == CypherParser::RETURN) {
          setState(326);
          returnSt();
        }
        break;
      }

    default:
      throw NoViableAltException(this);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- MultiPartQContext ------------------------------------------------------------------

CypherParser::MultiPartQContext::MultiPartQContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::SinglePartQContext* CypherParser::MultiPartQContext::singlePartQ() {
  return getRuleContext<CypherParser::SinglePartQContext>(0);
}

std::vector<CypherParser::ReadingStatementContext *> CypherParser::MultiPartQContext::readingStatement() {
  return getRuleContexts<CypherParser::ReadingStatementContext>();
}

CypherParser::ReadingStatementContext* CypherParser::MultiPartQContext::readingStatement(size_t i) {
  return getRuleContext<CypherParser::ReadingStatementContext>(i);
}

std::vector<CypherParser::WithStContext *> CypherParser::MultiPartQContext::withSt() {
  return getRuleContexts<CypherParser::WithStContext>();
}

CypherParser::WithStContext* CypherParser::MultiPartQContext::withSt(size_t i) {
  return getRuleContext<CypherParser::WithStContext>(i);
}

std::vector<CypherParser::UpdatingStatementContext *> CypherParser::MultiPartQContext::updatingStatement() {
  return getRuleContexts<CypherParser::UpdatingStatementContext>();
}

CypherParser::UpdatingStatementContext* CypherParser::MultiPartQContext::updatingStatement(size_t i) {
  return getRuleContext<CypherParser::UpdatingStatementContext>(i);
}


size_t CypherParser::MultiPartQContext::getRuleIndex() const {
  return CypherParser::RuleMultiPartQ;
}

void CypherParser::MultiPartQContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterMultiPartQ(this);
}

void CypherParser::MultiPartQContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitMultiPartQ(this);
}


antlrcpp::Any CypherParser::MultiPartQContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitMultiPartQ(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::MultiPartQContext* CypherParser::multiPartQ() {
  MultiPartQContext *_localctx = _tracker.createInstance<MultiPartQContext>(_ctx, getState());
  enterRule(_localctx, 36, CypherParser::RuleMultiPartQ);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    size_t alt;
    enterOuterAlt(_localctx, 1);
    setState(334);
    _errHandler->sync(this);
    alt = getInterpreter<atn::ParserATNSimulator>()->adaptivePredict(_input, 24, _ctx);
    while (alt != 2 && alt != atn::ATN::INVALID_ALT_NUMBER) {
      if (alt == 1) {
        setState(331);
        readingStatement(); 
      }
      setState(336);
      _errHandler->sync(this);
      alt = getInterpreter<atn::ParserATNSimulator>()->adaptivePredict(_input, 24, _ctx);
    }
    setState(345); 
    _errHandler->sync(this);
    alt = 1;
    do {
      switch (alt) {
        case 1: {
              setState(341);
              _errHandler->sync(this);
              _la = _input->LA(1);
              while ((((_la & ~ 0x3fULL) == 0) &&
                ((1ULL << _la) & ((1ULL << CypherParser::CALL)
                | (1ULL << CypherParser::CREATE)
                | (1ULL << CypherParser::DELETE)
                | (1ULL << CypherParser::DETACH)
                | (1ULL << CypherParser::MATCH)
                | (1ULL << CypherParser::MERGE)
                | (1ULL << CypherParser::OPTIONAL)
                | (1ULL << CypherParser::REMOVE)
                | (1ULL << CypherParser::SET)
                | (1ULL << CypherParser::UNWIND))) != 0)) {
                setState(339);
                _errHandler->sync(this);
                switch (_input->LA(1)) {
                  case CypherParser::CALL:
                  case CypherParser::MATCH:
                  case CypherParser::OPTIONAL:
                  case CypherParser::UNWIND: {
                    setState(337);
                    readingStatement();
                    break;
                  }

                  case CypherParser::CREATE:
                  case CypherParser::DELETE:
                  case CypherParser::DETACH:
                  case CypherParser::MERGE:
                  case CypherParser::REMOVE:
                  case CypherParser::SET: {
                    setState(338);
                    updatingStatement();
                    break;
                  }

                default:
                  throw NoViableAltException(this);
                }
                setState(343);
                _errHandler->sync(this);
                _la = _input->LA(1);
              }
              setState(344);
              withSt();
              break;
            }

      default:
        throw NoViableAltException(this);
      }
      setState(347); 
      _errHandler->sync(this);
      alt = getInterpreter<atn::ParserATNSimulator>()->adaptivePredict(_input, 27, _ctx);
    } while (alt != 2 && alt != atn::ATN::INVALID_ALT_NUMBER);
    setState(349);
    singlePartQ();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- MatchStContext ------------------------------------------------------------------

CypherParser::MatchStContext::MatchStContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::MatchStContext::MATCH() {
  return getToken(CypherParser::MATCH, 0);
}

CypherParser::PatternWhereContext* CypherParser::MatchStContext::patternWhere() {
  return getRuleContext<CypherParser::PatternWhereContext>(0);
}

tree::TerminalNode* CypherParser::MatchStContext::OPTIONAL() {
  return getToken(CypherParser::OPTIONAL, 0);
}


size_t CypherParser::MatchStContext::getRuleIndex() const {
  return CypherParser::RuleMatchSt;
}

void CypherParser::MatchStContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterMatchSt(this);
}

void CypherParser::MatchStContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitMatchSt(this);
}


antlrcpp::Any CypherParser::MatchStContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitMatchSt(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::MatchStContext* CypherParser::matchSt() {
  MatchStContext *_localctx = _tracker.createInstance<MatchStContext>(_ctx, getState());
  enterRule(_localctx, 38, CypherParser::RuleMatchSt);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(352);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::OPTIONAL) {
      setState(351);
      match(CypherParser::OPTIONAL);
    }
    setState(354);
    match(CypherParser::MATCH);
    setState(355);
    patternWhere();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- UnwindStContext ------------------------------------------------------------------

CypherParser::UnwindStContext::UnwindStContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::UnwindStContext::UNWIND() {
  return getToken(CypherParser::UNWIND, 0);
}

CypherParser::ExpressionContext* CypherParser::UnwindStContext::expression() {
  return getRuleContext<CypherParser::ExpressionContext>(0);
}

tree::TerminalNode* CypherParser::UnwindStContext::AS() {
  return getToken(CypherParser::AS, 0);
}

CypherParser::SymbolContext* CypherParser::UnwindStContext::symbol() {
  return getRuleContext<CypherParser::SymbolContext>(0);
}


size_t CypherParser::UnwindStContext::getRuleIndex() const {
  return CypherParser::RuleUnwindSt;
}

void CypherParser::UnwindStContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterUnwindSt(this);
}

void CypherParser::UnwindStContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitUnwindSt(this);
}


antlrcpp::Any CypherParser::UnwindStContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitUnwindSt(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::UnwindStContext* CypherParser::unwindSt() {
  UnwindStContext *_localctx = _tracker.createInstance<UnwindStContext>(_ctx, getState());
  enterRule(_localctx, 40, CypherParser::RuleUnwindSt);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(357);
    match(CypherParser::UNWIND);
    setState(358);
    expression();
    setState(359);
    match(CypherParser::AS);
    setState(360);
    symbol();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ReadingStatementContext ------------------------------------------------------------------

CypherParser::ReadingStatementContext::ReadingStatementContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::MatchStContext* CypherParser::ReadingStatementContext::matchSt() {
  return getRuleContext<CypherParser::MatchStContext>(0);
}

CypherParser::UnwindStContext* CypherParser::ReadingStatementContext::unwindSt() {
  return getRuleContext<CypherParser::UnwindStContext>(0);
}

CypherParser::QueryCallStContext* CypherParser::ReadingStatementContext::queryCallSt() {
  return getRuleContext<CypherParser::QueryCallStContext>(0);
}


size_t CypherParser::ReadingStatementContext::getRuleIndex() const {
  return CypherParser::RuleReadingStatement;
}

void CypherParser::ReadingStatementContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterReadingStatement(this);
}

void CypherParser::ReadingStatementContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitReadingStatement(this);
}


antlrcpp::Any CypherParser::ReadingStatementContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitReadingStatement(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::ReadingStatementContext* CypherParser::readingStatement() {
  ReadingStatementContext *_localctx = _tracker.createInstance<ReadingStatementContext>(_ctx, getState());
  enterRule(_localctx, 42, CypherParser::RuleReadingStatement);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    setState(365);
    _errHandler->sync(this);
    switch (_input->LA(1)) {
      case CypherParser::MATCH:
      case CypherParser::OPTIONAL: {
        enterOuterAlt(_localctx, 1);
        setState(362);
        matchSt();
        break;
      }

      case CypherParser::UNWIND: {
        enterOuterAlt(_localctx, 2);
        setState(363);
        unwindSt();
        break;
      }

      case CypherParser::CALL: {
        enterOuterAlt(_localctx, 3);
        setState(364);
        queryCallSt();
        break;
      }

    default:
      throw NoViableAltException(this);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- UpdatingStatementContext ------------------------------------------------------------------

CypherParser::UpdatingStatementContext::UpdatingStatementContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::CreateStContext* CypherParser::UpdatingStatementContext::createSt() {
  return getRuleContext<CypherParser::CreateStContext>(0);
}

CypherParser::MergeStContext* CypherParser::UpdatingStatementContext::mergeSt() {
  return getRuleContext<CypherParser::MergeStContext>(0);
}

CypherParser::DeleteStContext* CypherParser::UpdatingStatementContext::deleteSt() {
  return getRuleContext<CypherParser::DeleteStContext>(0);
}

CypherParser::SetStContext* CypherParser::UpdatingStatementContext::setSt() {
  return getRuleContext<CypherParser::SetStContext>(0);
}

CypherParser::RemoveStContext* CypherParser::UpdatingStatementContext::removeSt() {
  return getRuleContext<CypherParser::RemoveStContext>(0);
}


size_t CypherParser::UpdatingStatementContext::getRuleIndex() const {
  return CypherParser::RuleUpdatingStatement;
}

void CypherParser::UpdatingStatementContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterUpdatingStatement(this);
}

void CypherParser::UpdatingStatementContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitUpdatingStatement(this);
}


antlrcpp::Any CypherParser::UpdatingStatementContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitUpdatingStatement(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::UpdatingStatementContext* CypherParser::updatingStatement() {
  UpdatingStatementContext *_localctx = _tracker.createInstance<UpdatingStatementContext>(_ctx, getState());
  enterRule(_localctx, 44, CypherParser::RuleUpdatingStatement);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    setState(372);
    _errHandler->sync(this);
    switch (_input->LA(1)) {
      case CypherParser::CREATE: {
        enterOuterAlt(_localctx, 1);
        setState(367);
        createSt();
        break;
      }

      case CypherParser::MERGE: {
        enterOuterAlt(_localctx, 2);
        setState(368);
        mergeSt();
        break;
      }

      case CypherParser::DELETE:
      case CypherParser::DETACH: {
        enterOuterAlt(_localctx, 3);
        setState(369);
        deleteSt();
        break;
      }

      case CypherParser::SET: {
        enterOuterAlt(_localctx, 4);
        setState(370);
        setSt();
        break;
      }

      case CypherParser::REMOVE: {
        enterOuterAlt(_localctx, 5);
        setState(371);
        removeSt();
        break;
      }

    default:
      throw NoViableAltException(this);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- DeleteStContext ------------------------------------------------------------------

CypherParser::DeleteStContext::DeleteStContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::DeleteStContext::DELETE() {
  return getToken(CypherParser::DELETE, 0);
}

CypherParser::ExpressionChainContext* CypherParser::DeleteStContext::expressionChain() {
  return getRuleContext<CypherParser::ExpressionChainContext>(0);
}

tree::TerminalNode* CypherParser::DeleteStContext::DETACH() {
  return getToken(CypherParser::DETACH, 0);
}


size_t CypherParser::DeleteStContext::getRuleIndex() const {
  return CypherParser::RuleDeleteSt;
}

void CypherParser::DeleteStContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterDeleteSt(this);
}

void CypherParser::DeleteStContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitDeleteSt(this);
}


antlrcpp::Any CypherParser::DeleteStContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitDeleteSt(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::DeleteStContext* CypherParser::deleteSt() {
  DeleteStContext *_localctx = _tracker.createInstance<DeleteStContext>(_ctx, getState());
  enterRule(_localctx, 46, CypherParser::RuleDeleteSt);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(375);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::DETACH) {
      setState(374);
      match(CypherParser::DETACH);
    }
    setState(377);
    match(CypherParser::DELETE);
    setState(378);
    expressionChain();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- RemoveStContext ------------------------------------------------------------------

CypherParser::RemoveStContext::RemoveStContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::RemoveStContext::REMOVE() {
  return getToken(CypherParser::REMOVE, 0);
}

std::vector<CypherParser::RemoveItemContext *> CypherParser::RemoveStContext::removeItem() {
  return getRuleContexts<CypherParser::RemoveItemContext>();
}

CypherParser::RemoveItemContext* CypherParser::RemoveStContext::removeItem(size_t i) {
  return getRuleContext<CypherParser::RemoveItemContext>(i);
}

std::vector<tree::TerminalNode *> CypherParser::RemoveStContext::COMMA() {
  return getTokens(CypherParser::COMMA);
}

tree::TerminalNode* CypherParser::RemoveStContext::COMMA(size_t i) {
  return getToken(CypherParser::COMMA, i);
}


size_t CypherParser::RemoveStContext::getRuleIndex() const {
  return CypherParser::RuleRemoveSt;
}

void CypherParser::RemoveStContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterRemoveSt(this);
}

void CypherParser::RemoveStContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitRemoveSt(this);
}


antlrcpp::Any CypherParser::RemoveStContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitRemoveSt(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::RemoveStContext* CypherParser::removeSt() {
  RemoveStContext *_localctx = _tracker.createInstance<RemoveStContext>(_ctx, getState());
  enterRule(_localctx, 48, CypherParser::RuleRemoveSt);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(380);
    match(CypherParser::REMOVE);
    setState(381);
    removeItem();
    setState(386);
    _errHandler->sync(this);
    _la = _input->LA(1);
    while (_la == CypherParser::COMMA) {
      setState(382);
      match(CypherParser::COMMA);
      setState(383);
      removeItem();
      setState(388);
      _errHandler->sync(this);
      _la = _input->LA(1);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- RemoveItemContext ------------------------------------------------------------------

CypherParser::RemoveItemContext::RemoveItemContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::SymbolContext* CypherParser::RemoveItemContext::symbol() {
  return getRuleContext<CypherParser::SymbolContext>(0);
}

CypherParser::NodeLabelsContext* CypherParser::RemoveItemContext::nodeLabels() {
  return getRuleContext<CypherParser::NodeLabelsContext>(0);
}

CypherParser::PropertyExpressionContext* CypherParser::RemoveItemContext::propertyExpression() {
  return getRuleContext<CypherParser::PropertyExpressionContext>(0);
}


size_t CypherParser::RemoveItemContext::getRuleIndex() const {
  return CypherParser::RuleRemoveItem;
}

void CypherParser::RemoveItemContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterRemoveItem(this);
}

void CypherParser::RemoveItemContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitRemoveItem(this);
}


antlrcpp::Any CypherParser::RemoveItemContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitRemoveItem(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::RemoveItemContext* CypherParser::removeItem() {
  RemoveItemContext *_localctx = _tracker.createInstance<RemoveItemContext>(_ctx, getState());
  enterRule(_localctx, 50, CypherParser::RuleRemoveItem);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    setState(393);
    _errHandler->sync(this);
    switch (getInterpreter<atn::ParserATNSimulator>()->adaptivePredict(_input, 33, _ctx)) {
    case 1: {
      enterOuterAlt(_localctx, 1);
      setState(389);
      symbol();
      setState(390);
      nodeLabels();
      break;
    }

    case 2: {
      enterOuterAlt(_localctx, 2);
      setState(392);
      propertyExpression();
      break;
    }

    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- QueryCallStContext ------------------------------------------------------------------

CypherParser::QueryCallStContext::QueryCallStContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::QueryCallStContext::CALL() {
  return getToken(CypherParser::CALL, 0);
}

CypherParser::InvocationNameContext* CypherParser::QueryCallStContext::invocationName() {
  return getRuleContext<CypherParser::InvocationNameContext>(0);
}

CypherParser::ParenExpressionChainContext* CypherParser::QueryCallStContext::parenExpressionChain() {
  return getRuleContext<CypherParser::ParenExpressionChainContext>(0);
}

tree::TerminalNode* CypherParser::QueryCallStContext::YIELD() {
  return getToken(CypherParser::YIELD, 0);
}

CypherParser::YieldItemsContext* CypherParser::QueryCallStContext::yieldItems() {
  return getRuleContext<CypherParser::YieldItemsContext>(0);
}


size_t CypherParser::QueryCallStContext::getRuleIndex() const {
  return CypherParser::RuleQueryCallSt;
}

void CypherParser::QueryCallStContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterQueryCallSt(this);
}

void CypherParser::QueryCallStContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitQueryCallSt(this);
}


antlrcpp::Any CypherParser::QueryCallStContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitQueryCallSt(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::QueryCallStContext* CypherParser::queryCallSt() {
  QueryCallStContext *_localctx = _tracker.createInstance<QueryCallStContext>(_ctx, getState());
  enterRule(_localctx, 52, CypherParser::RuleQueryCallSt);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(395);
    match(CypherParser::CALL);
    setState(396);
    invocationName();
    setState(397);
    parenExpressionChain();
    setState(400);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::YIELD) {
      setState(398);
      match(CypherParser::YIELD);
      setState(399);
      yieldItems();
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ParenExpressionChainContext ------------------------------------------------------------------

CypherParser::ParenExpressionChainContext::ParenExpressionChainContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::ParenExpressionChainContext::LPAREN() {
  return getToken(CypherParser::LPAREN, 0);
}

tree::TerminalNode* CypherParser::ParenExpressionChainContext::RPAREN() {
  return getToken(CypherParser::RPAREN, 0);
}

CypherParser::ExpressionChainContext* CypherParser::ParenExpressionChainContext::expressionChain() {
  return getRuleContext<CypherParser::ExpressionChainContext>(0);
}


size_t CypherParser::ParenExpressionChainContext::getRuleIndex() const {
  return CypherParser::RuleParenExpressionChain;
}

void CypherParser::ParenExpressionChainContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterParenExpressionChain(this);
}

void CypherParser::ParenExpressionChainContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitParenExpressionChain(this);
}


antlrcpp::Any CypherParser::ParenExpressionChainContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitParenExpressionChain(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::ParenExpressionChainContext* CypherParser::parenExpressionChain() {
  ParenExpressionChainContext *_localctx = _tracker.createInstance<ParenExpressionChainContext>(_ctx, getState());
  enterRule(_localctx, 54, CypherParser::RuleParenExpressionChain);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(402);
    match(CypherParser::LPAREN);
    setState(404);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if ((((_la & ~ 0x3fULL) == 0) &&
      ((1ULL << _la) & ((1ULL << CypherParser::LPAREN)
      | (1ULL << CypherParser::LBRACE)
      | (1ULL << CypherParser::LBRACK)
      | (1ULL << CypherParser::SUB)
      | (1ULL << CypherParser::PLUS)
      | (1ULL << CypherParser::DOLLAR)
      | (1ULL << CypherParser::FILTER)
      | (1ULL << CypherParser::EXTRACT)
      | (1ULL << CypherParser::COUNT)
      | (1ULL << CypherParser::ANY)
      | (1ULL << CypherParser::NONE)
      | (1ULL << CypherParser::SINGLE)
      | (1ULL << CypherParser::ALL)
      | (1ULL << CypherParser::EXISTS))) != 0) || ((((_la - 69) & ~ 0x3fULL) == 0) &&
      ((1ULL << (_la - 69)) & ((1ULL << (CypherParser::NOT - 69))
      | (1ULL << (CypherParser::FALSE - 69))
      | (1ULL << (CypherParser::TRUE - 69))
      | (1ULL << (CypherParser::NULL_W - 69))
      | (1ULL << (CypherParser::CASE - 69))
      | (1ULL << (CypherParser::END - 69))
      | (1ULL << (CypherParser::ID - 69))
      | (1ULL << (CypherParser::ESC_LITERAL - 69))
      | (1ULL << (CypherParser::CHAR_LITERAL - 69))
      | (1ULL << (CypherParser::STRING_LITERAL - 69))
      | (1ULL << (CypherParser::DIGIT - 69)))) != 0)) {
      setState(403);
      expressionChain();
    }
    setState(406);
    match(CypherParser::RPAREN);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- YieldItemsContext ------------------------------------------------------------------

CypherParser::YieldItemsContext::YieldItemsContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

std::vector<CypherParser::YieldItemContext *> CypherParser::YieldItemsContext::yieldItem() {
  return getRuleContexts<CypherParser::YieldItemContext>();
}

CypherParser::YieldItemContext* CypherParser::YieldItemsContext::yieldItem(size_t i) {
  return getRuleContext<CypherParser::YieldItemContext>(i);
}

std::vector<tree::TerminalNode *> CypherParser::YieldItemsContext::COMMA() {
  return getTokens(CypherParser::COMMA);
}

tree::TerminalNode* CypherParser::YieldItemsContext::COMMA(size_t i) {
  return getToken(CypherParser::COMMA, i);
}

CypherParser::WhereContext* CypherParser::YieldItemsContext::where_() {
  return getRuleContext<CypherParser::WhereContext>(0);
}


size_t CypherParser::YieldItemsContext::getRuleIndex() const {
  return CypherParser::RuleYieldItems;
}

void CypherParser::YieldItemsContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterYieldItems(this);
}

void CypherParser::YieldItemsContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitYieldItems(this);
}


antlrcpp::Any CypherParser::YieldItemsContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitYieldItems(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::YieldItemsContext* CypherParser::yieldItems() {
  YieldItemsContext *_localctx = _tracker.createInstance<YieldItemsContext>(_ctx, getState());
  enterRule(_localctx, 56, CypherParser::RuleYieldItems);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(408);
    yieldItem();
    setState(413);
    _errHandler->sync(this);
    _la = _input->LA(1);
    while (_la == CypherParser::COMMA) {
      setState(409);
      match(CypherParser::COMMA);
      setState(410);
      yieldItem();
      setState(415);
      _errHandler->sync(this);
      _la = _input->LA(1);
    }
    setState(417);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::WHERE) {
      setState(416);
      where_();
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- YieldItemContext ------------------------------------------------------------------

CypherParser::YieldItemContext::YieldItemContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

std::vector<CypherParser::SymbolContext *> CypherParser::YieldItemContext::symbol() {
  return getRuleContexts<CypherParser::SymbolContext>();
}

CypherParser::SymbolContext* CypherParser::YieldItemContext::symbol(size_t i) {
  return getRuleContext<CypherParser::SymbolContext>(i);
}

tree::TerminalNode* CypherParser::YieldItemContext::AS() {
  return getToken(CypherParser::AS, 0);
}


size_t CypherParser::YieldItemContext::getRuleIndex() const {
  return CypherParser::RuleYieldItem;
}

void CypherParser::YieldItemContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterYieldItem(this);
}

void CypherParser::YieldItemContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitYieldItem(this);
}


antlrcpp::Any CypherParser::YieldItemContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitYieldItem(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::YieldItemContext* CypherParser::yieldItem() {
  YieldItemContext *_localctx = _tracker.createInstance<YieldItemContext>(_ctx, getState());
  enterRule(_localctx, 58, CypherParser::RuleYieldItem);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(422);
    _errHandler->sync(this);

    switch (getInterpreter<atn::ParserATNSimulator>()->adaptivePredict(_input, 38, _ctx)) {
    case 1: {
      setState(419);
      symbol();
      setState(420);
      match(CypherParser::AS);
      break;
    }

    }
    setState(424);
    symbol();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- MergeStContext ------------------------------------------------------------------

CypherParser::MergeStContext::MergeStContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::MergeStContext::MERGE() {
  return getToken(CypherParser::MERGE, 0);
}

CypherParser::PatternPartContext* CypherParser::MergeStContext::patternPart() {
  return getRuleContext<CypherParser::PatternPartContext>(0);
}

std::vector<CypherParser::MergeActionContext *> CypherParser::MergeStContext::mergeAction() {
  return getRuleContexts<CypherParser::MergeActionContext>();
}

CypherParser::MergeActionContext* CypherParser::MergeStContext::mergeAction(size_t i) {
  return getRuleContext<CypherParser::MergeActionContext>(i);
}


size_t CypherParser::MergeStContext::getRuleIndex() const {
  return CypherParser::RuleMergeSt;
}

void CypherParser::MergeStContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterMergeSt(this);
}

void CypherParser::MergeStContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitMergeSt(this);
}


antlrcpp::Any CypherParser::MergeStContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitMergeSt(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::MergeStContext* CypherParser::mergeSt() {
  MergeStContext *_localctx = _tracker.createInstance<MergeStContext>(_ctx, getState());
  enterRule(_localctx, 60, CypherParser::RuleMergeSt);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(426);
    match(CypherParser::MERGE);
    setState(427);
    patternPart();
    setState(431);
    _errHandler->sync(this);
    _la = _input->LA(1);
    while (_la == CypherParser::ON) {
      setState(428);
      mergeAction();
      setState(433);
      _errHandler->sync(this);
      _la = _input->LA(1);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- MergeActionContext ------------------------------------------------------------------

CypherParser::MergeActionContext::MergeActionContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::MergeActionContext::ON() {
  return getToken(CypherParser::ON, 0);
}

CypherParser::SetStContext* CypherParser::MergeActionContext::setSt() {
  return getRuleContext<CypherParser::SetStContext>(0);
}

tree::TerminalNode* CypherParser::MergeActionContext::CREATE() {
  return getToken(CypherParser::CREATE, 0);
}

tree::TerminalNode* CypherParser::MergeActionContext::MATCH() {
  return getToken(CypherParser::MATCH, 0);
}


size_t CypherParser::MergeActionContext::getRuleIndex() const {
  return CypherParser::RuleMergeAction;
}

void CypherParser::MergeActionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterMergeAction(this);
}

void CypherParser::MergeActionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitMergeAction(this);
}


antlrcpp::Any CypherParser::MergeActionContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitMergeAction(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::MergeActionContext* CypherParser::mergeAction() {
  MergeActionContext *_localctx = _tracker.createInstance<MergeActionContext>(_ctx, getState());
  enterRule(_localctx, 62, CypherParser::RuleMergeAction);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(434);
    match(CypherParser::ON);
    setState(435);
    _la = _input->LA(1);
    if (!(_la == CypherParser::CREATE

    || _la == CypherParser::MATCH)) {
    _errHandler->recoverInline(this);
    }
    else {
      _errHandler->reportMatch(this);
      consume();
    }
    setState(436);
    setSt();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- SetStContext ------------------------------------------------------------------

CypherParser::SetStContext::SetStContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::SetStContext::SET() {
  return getToken(CypherParser::SET, 0);
}

std::vector<CypherParser::SetItemContext *> CypherParser::SetStContext::setItem() {
  return getRuleContexts<CypherParser::SetItemContext>();
}

CypherParser::SetItemContext* CypherParser::SetStContext::setItem(size_t i) {
  return getRuleContext<CypherParser::SetItemContext>(i);
}

std::vector<tree::TerminalNode *> CypherParser::SetStContext::COMMA() {
  return getTokens(CypherParser::COMMA);
}

tree::TerminalNode* CypherParser::SetStContext::COMMA(size_t i) {
  return getToken(CypherParser::COMMA, i);
}


size_t CypherParser::SetStContext::getRuleIndex() const {
  return CypherParser::RuleSetSt;
}

void CypherParser::SetStContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterSetSt(this);
}

void CypherParser::SetStContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitSetSt(this);
}


antlrcpp::Any CypherParser::SetStContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitSetSt(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::SetStContext* CypherParser::setSt() {
  SetStContext *_localctx = _tracker.createInstance<SetStContext>(_ctx, getState());
  enterRule(_localctx, 64, CypherParser::RuleSetSt);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(438);
    match(CypherParser::SET);
    setState(439);
    setItem();
    setState(444);
    _errHandler->sync(this);
    _la = _input->LA(1);
    while (_la == CypherParser::COMMA) {
      setState(440);
      match(CypherParser::COMMA);
      setState(441);
      setItem();
      setState(446);
      _errHandler->sync(this);
      _la = _input->LA(1);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- SetItemContext ------------------------------------------------------------------

CypherParser::SetItemContext::SetItemContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::PropertyExpressionContext* CypherParser::SetItemContext::propertyExpression() {
  return getRuleContext<CypherParser::PropertyExpressionContext>(0);
}

tree::TerminalNode* CypherParser::SetItemContext::ASSIGN() {
  return getToken(CypherParser::ASSIGN, 0);
}

CypherParser::ExpressionContext* CypherParser::SetItemContext::expression() {
  return getRuleContext<CypherParser::ExpressionContext>(0);
}

CypherParser::SymbolContext* CypherParser::SetItemContext::symbol() {
  return getRuleContext<CypherParser::SymbolContext>(0);
}

tree::TerminalNode* CypherParser::SetItemContext::ADD_ASSIGN() {
  return getToken(CypherParser::ADD_ASSIGN, 0);
}

CypherParser::NodeLabelsContext* CypherParser::SetItemContext::nodeLabels() {
  return getRuleContext<CypherParser::NodeLabelsContext>(0);
}


size_t CypherParser::SetItemContext::getRuleIndex() const {
  return CypherParser::RuleSetItem;
}

void CypherParser::SetItemContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterSetItem(this);
}

void CypherParser::SetItemContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitSetItem(this);
}


antlrcpp::Any CypherParser::SetItemContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitSetItem(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::SetItemContext* CypherParser::setItem() {
  SetItemContext *_localctx = _tracker.createInstance<SetItemContext>(_ctx, getState());
  enterRule(_localctx, 66, CypherParser::RuleSetItem);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    setState(458);
    _errHandler->sync(this);
    switch (getInterpreter<atn::ParserATNSimulator>()->adaptivePredict(_input, 41, _ctx)) {
    case 1: {
      enterOuterAlt(_localctx, 1);
      setState(447);
      propertyExpression();
      setState(448);
      match(CypherParser::ASSIGN);
      setState(449);
      expression();
      break;
    }

    case 2: {
      enterOuterAlt(_localctx, 2);
      setState(451);
      symbol();
      setState(452);
      _la = _input->LA(1);
      if (!(_la == CypherParser::ASSIGN

      || _la == CypherParser::ADD_ASSIGN)) {
      _errHandler->recoverInline(this);
      }
      else {
        _errHandler->reportMatch(this);
        consume();
      }
      setState(453);
      expression();
      break;
    }

    case 3: {
      enterOuterAlt(_localctx, 3);
      setState(455);
      symbol();
      setState(456);
      nodeLabels();
      break;
    }

    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- NodeLabelsContext ------------------------------------------------------------------

CypherParser::NodeLabelsContext::NodeLabelsContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

std::vector<tree::TerminalNode *> CypherParser::NodeLabelsContext::COLON() {
  return getTokens(CypherParser::COLON);
}

tree::TerminalNode* CypherParser::NodeLabelsContext::COLON(size_t i) {
  return getToken(CypherParser::COLON, i);
}

std::vector<CypherParser::NameContext *> CypherParser::NodeLabelsContext::name() {
  return getRuleContexts<CypherParser::NameContext>();
}

CypherParser::NameContext* CypherParser::NodeLabelsContext::name(size_t i) {
  return getRuleContext<CypherParser::NameContext>(i);
}


size_t CypherParser::NodeLabelsContext::getRuleIndex() const {
  return CypherParser::RuleNodeLabels;
}

void CypherParser::NodeLabelsContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterNodeLabels(this);
}

void CypherParser::NodeLabelsContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitNodeLabels(this);
}


antlrcpp::Any CypherParser::NodeLabelsContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitNodeLabels(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::NodeLabelsContext* CypherParser::nodeLabels() {
  NodeLabelsContext *_localctx = _tracker.createInstance<NodeLabelsContext>(_ctx, getState());
  enterRule(_localctx, 68, CypherParser::RuleNodeLabels);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(462); 
    _errHandler->sync(this);
    _la = _input->LA(1);
    do {
      setState(460);
      match(CypherParser::COLON);
      setState(461);
      name();
      setState(464); 
      _errHandler->sync(this);
      _la = _input->LA(1);
    } while (_la == CypherParser::COLON);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- CreateStContext ------------------------------------------------------------------

CypherParser::CreateStContext::CreateStContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::CreateStContext::CREATE() {
  return getToken(CypherParser::CREATE, 0);
}

CypherParser::PatternContext* CypherParser::CreateStContext::pattern() {
  return getRuleContext<CypherParser::PatternContext>(0);
}


size_t CypherParser::CreateStContext::getRuleIndex() const {
  return CypherParser::RuleCreateSt;
}

void CypherParser::CreateStContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterCreateSt(this);
}

void CypherParser::CreateStContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitCreateSt(this);
}


antlrcpp::Any CypherParser::CreateStContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitCreateSt(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::CreateStContext* CypherParser::createSt() {
  CreateStContext *_localctx = _tracker.createInstance<CreateStContext>(_ctx, getState());
  enterRule(_localctx, 70, CypherParser::RuleCreateSt);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(466);
    match(CypherParser::CREATE);
    setState(467);
    pattern();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- PatternWhereContext ------------------------------------------------------------------

CypherParser::PatternWhereContext::PatternWhereContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::PatternContext* CypherParser::PatternWhereContext::pattern() {
  return getRuleContext<CypherParser::PatternContext>(0);
}

CypherParser::WhereContext* CypherParser::PatternWhereContext::where_() {
  return getRuleContext<CypherParser::WhereContext>(0);
}


size_t CypherParser::PatternWhereContext::getRuleIndex() const {
  return CypherParser::RulePatternWhere;
}

void CypherParser::PatternWhereContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterPatternWhere(this);
}

void CypherParser::PatternWhereContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitPatternWhere(this);
}


antlrcpp::Any CypherParser::PatternWhereContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitPatternWhere(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::PatternWhereContext* CypherParser::patternWhere() {
  PatternWhereContext *_localctx = _tracker.createInstance<PatternWhereContext>(_ctx, getState());
  enterRule(_localctx, 72, CypherParser::RulePatternWhere);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(469);
    pattern();
    setState(471);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::WHERE) {
      setState(470);
      where_();
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- WhereContext ------------------------------------------------------------------

CypherParser::WhereContext::WhereContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::WhereContext::WHERE() {
  return getToken(CypherParser::WHERE, 0);
}

CypherParser::ExpressionContext* CypherParser::WhereContext::expression() {
  return getRuleContext<CypherParser::ExpressionContext>(0);
}


size_t CypherParser::WhereContext::getRuleIndex() const {
  return CypherParser::RuleWhere;
}

void CypherParser::WhereContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterWhere(this);
}

void CypherParser::WhereContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitWhere(this);
}


antlrcpp::Any CypherParser::WhereContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitWhere(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::WhereContext* CypherParser::where_() {
  WhereContext *_localctx = _tracker.createInstance<WhereContext>(_ctx, getState());
  enterRule(_localctx, 74, CypherParser::RuleWhere);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(473);
    match(CypherParser::WHERE);
    setState(474);
    expression();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- PatternContext ------------------------------------------------------------------

CypherParser::PatternContext::PatternContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

std::vector<CypherParser::PatternPartContext *> CypherParser::PatternContext::patternPart() {
  return getRuleContexts<CypherParser::PatternPartContext>();
}

CypherParser::PatternPartContext* CypherParser::PatternContext::patternPart(size_t i) {
  return getRuleContext<CypherParser::PatternPartContext>(i);
}

std::vector<tree::TerminalNode *> CypherParser::PatternContext::COMMA() {
  return getTokens(CypherParser::COMMA);
}

tree::TerminalNode* CypherParser::PatternContext::COMMA(size_t i) {
  return getToken(CypherParser::COMMA, i);
}


size_t CypherParser::PatternContext::getRuleIndex() const {
  return CypherParser::RulePattern;
}

void CypherParser::PatternContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterPattern(this);
}

void CypherParser::PatternContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitPattern(this);
}


antlrcpp::Any CypherParser::PatternContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitPattern(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::PatternContext* CypherParser::pattern() {
  PatternContext *_localctx = _tracker.createInstance<PatternContext>(_ctx, getState());
  enterRule(_localctx, 76, CypherParser::RulePattern);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(476);
    patternPart();
    setState(481);
    _errHandler->sync(this);
    _la = _input->LA(1);
    while (_la == CypherParser::COMMA) {
      setState(477);
      match(CypherParser::COMMA);
      setState(478);
      patternPart();
      setState(483);
      _errHandler->sync(this);
      _la = _input->LA(1);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ExpressionContext ------------------------------------------------------------------

CypherParser::ExpressionContext::ExpressionContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

std::vector<CypherParser::XorExpressionContext *> CypherParser::ExpressionContext::xorExpression() {
  return getRuleContexts<CypherParser::XorExpressionContext>();
}

CypherParser::XorExpressionContext* CypherParser::ExpressionContext::xorExpression(size_t i) {
  return getRuleContext<CypherParser::XorExpressionContext>(i);
}

std::vector<tree::TerminalNode *> CypherParser::ExpressionContext::OR() {
  return getTokens(CypherParser::OR);
}

tree::TerminalNode* CypherParser::ExpressionContext::OR(size_t i) {
  return getToken(CypherParser::OR, i);
}


size_t CypherParser::ExpressionContext::getRuleIndex() const {
  return CypherParser::RuleExpression;
}

void CypherParser::ExpressionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterExpression(this);
}

void CypherParser::ExpressionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitExpression(this);
}


antlrcpp::Any CypherParser::ExpressionContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitExpression(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::ExpressionContext* CypherParser::expression() {
  ExpressionContext *_localctx = _tracker.createInstance<ExpressionContext>(_ctx, getState());
  enterRule(_localctx, 78, CypherParser::RuleExpression);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(484);
    xorExpression();
    setState(489);
    _errHandler->sync(this);
    _la = _input->LA(1);
    while (_la == CypherParser::OR) {
      setState(485);
      match(CypherParser::OR);
      setState(486);
      xorExpression();
      setState(491);
      _errHandler->sync(this);
      _la = _input->LA(1);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- XorExpressionContext ------------------------------------------------------------------

CypherParser::XorExpressionContext::XorExpressionContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

std::vector<CypherParser::AndExpressionContext *> CypherParser::XorExpressionContext::andExpression() {
  return getRuleContexts<CypherParser::AndExpressionContext>();
}

CypherParser::AndExpressionContext* CypherParser::XorExpressionContext::andExpression(size_t i) {
  return getRuleContext<CypherParser::AndExpressionContext>(i);
}

std::vector<tree::TerminalNode *> CypherParser::XorExpressionContext::XOR() {
  return getTokens(CypherParser::XOR);
}

tree::TerminalNode* CypherParser::XorExpressionContext::XOR(size_t i) {
  return getToken(CypherParser::XOR, i);
}


size_t CypherParser::XorExpressionContext::getRuleIndex() const {
  return CypherParser::RuleXorExpression;
}

void CypherParser::XorExpressionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterXorExpression(this);
}

void CypherParser::XorExpressionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitXorExpression(this);
}


antlrcpp::Any CypherParser::XorExpressionContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitXorExpression(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::XorExpressionContext* CypherParser::xorExpression() {
  XorExpressionContext *_localctx = _tracker.createInstance<XorExpressionContext>(_ctx, getState());
  enterRule(_localctx, 80, CypherParser::RuleXorExpression);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(492);
    andExpression();
    setState(497);
    _errHandler->sync(this);
    _la = _input->LA(1);
    while (_la == CypherParser::XOR) {
      setState(493);
      match(CypherParser::XOR);
      setState(494);
      andExpression();
      setState(499);
      _errHandler->sync(this);
      _la = _input->LA(1);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- AndExpressionContext ------------------------------------------------------------------

CypherParser::AndExpressionContext::AndExpressionContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

std::vector<CypherParser::NotExpressionContext *> CypherParser::AndExpressionContext::notExpression() {
  return getRuleContexts<CypherParser::NotExpressionContext>();
}

CypherParser::NotExpressionContext* CypherParser::AndExpressionContext::notExpression(size_t i) {
  return getRuleContext<CypherParser::NotExpressionContext>(i);
}

std::vector<tree::TerminalNode *> CypherParser::AndExpressionContext::AND() {
  return getTokens(CypherParser::AND);
}

tree::TerminalNode* CypherParser::AndExpressionContext::AND(size_t i) {
  return getToken(CypherParser::AND, i);
}


size_t CypherParser::AndExpressionContext::getRuleIndex() const {
  return CypherParser::RuleAndExpression;
}

void CypherParser::AndExpressionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterAndExpression(this);
}

void CypherParser::AndExpressionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitAndExpression(this);
}


antlrcpp::Any CypherParser::AndExpressionContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitAndExpression(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::AndExpressionContext* CypherParser::andExpression() {
  AndExpressionContext *_localctx = _tracker.createInstance<AndExpressionContext>(_ctx, getState());
  enterRule(_localctx, 82, CypherParser::RuleAndExpression);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(500);
    notExpression();
    setState(505);
    _errHandler->sync(this);
    _la = _input->LA(1);
    while (_la == CypherParser::AND) {
      setState(501);
      match(CypherParser::AND);
      setState(502);
      notExpression();
      setState(507);
      _errHandler->sync(this);
      _la = _input->LA(1);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- NotExpressionContext ------------------------------------------------------------------

CypherParser::NotExpressionContext::NotExpressionContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::ComparisonExpressionContext* CypherParser::NotExpressionContext::comparisonExpression() {
  return getRuleContext<CypherParser::ComparisonExpressionContext>(0);
}

std::vector<tree::TerminalNode *> CypherParser::NotExpressionContext::NOT() {
  return getTokens(CypherParser::NOT);
}

tree::TerminalNode* CypherParser::NotExpressionContext::NOT(size_t i) {
  return getToken(CypherParser::NOT, i);
}


size_t CypherParser::NotExpressionContext::getRuleIndex() const {
  return CypherParser::RuleNotExpression;
}

void CypherParser::NotExpressionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterNotExpression(this);
}

void CypherParser::NotExpressionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitNotExpression(this);
}


antlrcpp::Any CypherParser::NotExpressionContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitNotExpression(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::NotExpressionContext* CypherParser::notExpression() {
  NotExpressionContext *_localctx = _tracker.createInstance<NotExpressionContext>(_ctx, getState());
  enterRule(_localctx, 84, CypherParser::RuleNotExpression);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(511);
    _errHandler->sync(this);
    _la = _input->LA(1);
    while (_la == CypherParser::NOT) {
      setState(508);
      match(CypherParser::NOT);
      setState(513);
      _errHandler->sync(this);
      _la = _input->LA(1);
    }
    setState(514);
    comparisonExpression();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ComparisonExpressionContext ------------------------------------------------------------------

CypherParser::ComparisonExpressionContext::ComparisonExpressionContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

std::vector<CypherParser::StringListNullExpressionContext *> CypherParser::ComparisonExpressionContext::stringListNullExpression() {
  return getRuleContexts<CypherParser::StringListNullExpressionContext>();
}

CypherParser::StringListNullExpressionContext* CypherParser::ComparisonExpressionContext::stringListNullExpression(size_t i) {
  return getRuleContext<CypherParser::StringListNullExpressionContext>(i);
}

std::vector<CypherParser::ComparisonSignsContext *> CypherParser::ComparisonExpressionContext::comparisonSigns() {
  return getRuleContexts<CypherParser::ComparisonSignsContext>();
}

CypherParser::ComparisonSignsContext* CypherParser::ComparisonExpressionContext::comparisonSigns(size_t i) {
  return getRuleContext<CypherParser::ComparisonSignsContext>(i);
}


size_t CypherParser::ComparisonExpressionContext::getRuleIndex() const {
  return CypherParser::RuleComparisonExpression;
}

void CypherParser::ComparisonExpressionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterComparisonExpression(this);
}

void CypherParser::ComparisonExpressionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitComparisonExpression(this);
}


antlrcpp::Any CypherParser::ComparisonExpressionContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitComparisonExpression(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::ComparisonExpressionContext* CypherParser::comparisonExpression() {
  ComparisonExpressionContext *_localctx = _tracker.createInstance<ComparisonExpressionContext>(_ctx, getState());
  enterRule(_localctx, 86, CypherParser::RuleComparisonExpression);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(516);
    stringListNullExpression();
    setState(522);
    _errHandler->sync(this);
    _la = _input->LA(1);
    while ((((_la & ~ 0x3fULL) == 0) &&
      ((1ULL << _la) & ((1ULL << CypherParser::ASSIGN)
      | (1ULL << CypherParser::LE)
      | (1ULL << CypherParser::GE)
      | (1ULL << CypherParser::GT)
      | (1ULL << CypherParser::LT)
      | (1ULL << CypherParser::NOT_EQUAL))) != 0)) {
      setState(517);
      comparisonSigns();
      setState(518);
      stringListNullExpression();
      setState(524);
      _errHandler->sync(this);
      _la = _input->LA(1);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- StringListNullExpressionContext ------------------------------------------------------------------

CypherParser::StringListNullExpressionContext::StringListNullExpressionContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::AddSubExpressionContext* CypherParser::StringListNullExpressionContext::addSubExpression() {
  return getRuleContext<CypherParser::AddSubExpressionContext>(0);
}

CypherParser::StringExpressionContext* CypherParser::StringListNullExpressionContext::stringExpression() {
  return getRuleContext<CypherParser::StringExpressionContext>(0);
}

CypherParser::InExpressionContext* CypherParser::StringListNullExpressionContext::inExpression() {
  return getRuleContext<CypherParser::InExpressionContext>(0);
}

CypherParser::NullExpressionContext* CypherParser::StringListNullExpressionContext::nullExpression() {
  return getRuleContext<CypherParser::NullExpressionContext>(0);
}


size_t CypherParser::StringListNullExpressionContext::getRuleIndex() const {
  return CypherParser::RuleStringListNullExpression;
}

void CypherParser::StringListNullExpressionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterStringListNullExpression(this);
}

void CypherParser::StringListNullExpressionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitStringListNullExpression(this);
}


antlrcpp::Any CypherParser::StringListNullExpressionContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitStringListNullExpression(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::StringListNullExpressionContext* CypherParser::stringListNullExpression() {
  StringListNullExpressionContext *_localctx = _tracker.createInstance<StringListNullExpressionContext>(_ctx, getState());
  enterRule(_localctx, 88, CypherParser::RuleStringListNullExpression);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(525);
    addSubExpression();
    setState(529);
    _errHandler->sync(this);
    switch (_input->LA(1)) {
      case CypherParser::CONTAINS:
      case CypherParser::ENDS:
      case CypherParser::STARTS: {
        setState(526);
        stringExpression();
        break;
      }

      case CypherParser::IN: {
        setState(527);
        inExpression();
        break;
      }

      case CypherParser::IS: {
        setState(528);
        nullExpression();
        break;
      }

      case CypherParser::EOF:
      case CypherParser::ASSIGN:
      case CypherParser::LE:
      case CypherParser::GE:
      case CypherParser::GT:
      case CypherParser::LT:
      case CypherParser::NOT_EQUAL:
      case CypherParser::RANGE:
      case CypherParser::SEMI:
      case CypherParser::COMMA:
      case CypherParser::RPAREN:
      case CypherParser::RBRACE:
      case CypherParser::RBRACK:
      case CypherParser::STICK:
      case CypherParser::CALL:
      case CypherParser::ASC:
      case CypherParser::ASCENDING:
      case CypherParser::CREATE:
      case CypherParser::DELETE:
      case CypherParser::DESC:
      case CypherParser::DESCENDING:
      case CypherParser::DETACH:
      case CypherParser::LIMIT:
      case CypherParser::MATCH:
      case CypherParser::MERGE:
      case CypherParser::ON:
      case CypherParser::OPTIONAL:
      case CypherParser::ORDER:
      case CypherParser::REMOVE:
      case CypherParser::RETURN:
      case CypherParser::SET:
      case CypherParser::SKIP_W:
      case CypherParser::WHERE:
      case CypherParser::WITH:
      case CypherParser::UNION:
      case CypherParser::UNWIND:
      case CypherParser::AND:
      case CypherParser::AS:
      case CypherParser::OR:
      case CypherParser::XOR:
      case CypherParser::WHEN:
      case CypherParser::THEN:
      case CypherParser::ELSE:
      case CypherParser::END: {
        break;
      }

    default:
      break;
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- InExpressionContext ------------------------------------------------------------------

CypherParser::InExpressionContext::InExpressionContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::InExpressionContext::IN() {
  return getToken(CypherParser::IN, 0);
}

CypherParser::AddSubExpressionContext* CypherParser::InExpressionContext::addSubExpression() {
  return getRuleContext<CypherParser::AddSubExpressionContext>(0);
}


size_t CypherParser::InExpressionContext::getRuleIndex() const {
  return CypherParser::RuleInExpression;
}

void CypherParser::InExpressionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterInExpression(this);
}

void CypherParser::InExpressionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitInExpression(this);
}


antlrcpp::Any CypherParser::InExpressionContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitInExpression(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::InExpressionContext* CypherParser::inExpression() {
  InExpressionContext *_localctx = _tracker.createInstance<InExpressionContext>(_ctx, getState());
  enterRule(_localctx, 90, CypherParser::RuleInExpression);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(531);
    match(CypherParser::IN);
    setState(532);
    addSubExpression();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ComparisonSignsContext ------------------------------------------------------------------

CypherParser::ComparisonSignsContext::ComparisonSignsContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::ComparisonSignsContext::ASSIGN() {
  return getToken(CypherParser::ASSIGN, 0);
}

tree::TerminalNode* CypherParser::ComparisonSignsContext::LE() {
  return getToken(CypherParser::LE, 0);
}

tree::TerminalNode* CypherParser::ComparisonSignsContext::GE() {
  return getToken(CypherParser::GE, 0);
}

tree::TerminalNode* CypherParser::ComparisonSignsContext::GT() {
  return getToken(CypherParser::GT, 0);
}

tree::TerminalNode* CypherParser::ComparisonSignsContext::LT() {
  return getToken(CypherParser::LT, 0);
}

tree::TerminalNode* CypherParser::ComparisonSignsContext::NOT_EQUAL() {
  return getToken(CypherParser::NOT_EQUAL, 0);
}


size_t CypherParser::ComparisonSignsContext::getRuleIndex() const {
  return CypherParser::RuleComparisonSigns;
}

void CypherParser::ComparisonSignsContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterComparisonSigns(this);
}

void CypherParser::ComparisonSignsContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitComparisonSigns(this);
}


antlrcpp::Any CypherParser::ComparisonSignsContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitComparisonSigns(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::ComparisonSignsContext* CypherParser::comparisonSigns() {
  ComparisonSignsContext *_localctx = _tracker.createInstance<ComparisonSignsContext>(_ctx, getState());
  enterRule(_localctx, 92, CypherParser::RuleComparisonSigns);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(534);
    _la = _input->LA(1);
    if (!((((_la & ~ 0x3fULL) == 0) &&
      ((1ULL << _la) & ((1ULL << CypherParser::ASSIGN)
      | (1ULL << CypherParser::LE)
      | (1ULL << CypherParser::GE)
      | (1ULL << CypherParser::GT)
      | (1ULL << CypherParser::LT)
      | (1ULL << CypherParser::NOT_EQUAL))) != 0))) {
    _errHandler->recoverInline(this);
    }
    else {
      _errHandler->reportMatch(this);
      consume();
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- AddSubExpressionContext ------------------------------------------------------------------

CypherParser::AddSubExpressionContext::AddSubExpressionContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

std::vector<CypherParser::MultDivExpressionContext *> CypherParser::AddSubExpressionContext::multDivExpression() {
  return getRuleContexts<CypherParser::MultDivExpressionContext>();
}

CypherParser::MultDivExpressionContext* CypherParser::AddSubExpressionContext::multDivExpression(size_t i) {
  return getRuleContext<CypherParser::MultDivExpressionContext>(i);
}

std::vector<tree::TerminalNode *> CypherParser::AddSubExpressionContext::SUB() {
  return getTokens(CypherParser::SUB);
}

tree::TerminalNode* CypherParser::AddSubExpressionContext::SUB(size_t i) {
  return getToken(CypherParser::SUB, i);
}

std::vector<tree::TerminalNode *> CypherParser::AddSubExpressionContext::PLUS() {
  return getTokens(CypherParser::PLUS);
}

tree::TerminalNode* CypherParser::AddSubExpressionContext::PLUS(size_t i) {
  return getToken(CypherParser::PLUS, i);
}


size_t CypherParser::AddSubExpressionContext::getRuleIndex() const {
  return CypherParser::RuleAddSubExpression;
}

void CypherParser::AddSubExpressionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterAddSubExpression(this);
}

void CypherParser::AddSubExpressionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitAddSubExpression(this);
}


antlrcpp::Any CypherParser::AddSubExpressionContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitAddSubExpression(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::AddSubExpressionContext* CypherParser::addSubExpression() {
  AddSubExpressionContext *_localctx = _tracker.createInstance<AddSubExpressionContext>(_ctx, getState());
  enterRule(_localctx, 94, CypherParser::RuleAddSubExpression);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(536);
    multDivExpression();
    setState(541);
    _errHandler->sync(this);
    _la = _input->LA(1);
    while (_la == CypherParser::SUB

    || _la == CypherParser::PLUS) {
      setState(537);
      _la = _input->LA(1);
      if (!(_la == CypherParser::SUB

      || _la == CypherParser::PLUS)) {
      _errHandler->recoverInline(this);
      }
      else {
        _errHandler->reportMatch(this);
        consume();
      }
      setState(538);
      multDivExpression();
      setState(543);
      _errHandler->sync(this);
      _la = _input->LA(1);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- MultDivExpressionContext ------------------------------------------------------------------

CypherParser::MultDivExpressionContext::MultDivExpressionContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

std::vector<CypherParser::PowerExpressionContext *> CypherParser::MultDivExpressionContext::powerExpression() {
  return getRuleContexts<CypherParser::PowerExpressionContext>();
}

CypherParser::PowerExpressionContext* CypherParser::MultDivExpressionContext::powerExpression(size_t i) {
  return getRuleContext<CypherParser::PowerExpressionContext>(i);
}

std::vector<tree::TerminalNode *> CypherParser::MultDivExpressionContext::DIV() {
  return getTokens(CypherParser::DIV);
}

tree::TerminalNode* CypherParser::MultDivExpressionContext::DIV(size_t i) {
  return getToken(CypherParser::DIV, i);
}

std::vector<tree::TerminalNode *> CypherParser::MultDivExpressionContext::MOD() {
  return getTokens(CypherParser::MOD);
}

tree::TerminalNode* CypherParser::MultDivExpressionContext::MOD(size_t i) {
  return getToken(CypherParser::MOD, i);
}

std::vector<tree::TerminalNode *> CypherParser::MultDivExpressionContext::MULT() {
  return getTokens(CypherParser::MULT);
}

tree::TerminalNode* CypherParser::MultDivExpressionContext::MULT(size_t i) {
  return getToken(CypherParser::MULT, i);
}


size_t CypherParser::MultDivExpressionContext::getRuleIndex() const {
  return CypherParser::RuleMultDivExpression;
}

void CypherParser::MultDivExpressionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterMultDivExpression(this);
}

void CypherParser::MultDivExpressionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitMultDivExpression(this);
}


antlrcpp::Any CypherParser::MultDivExpressionContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitMultDivExpression(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::MultDivExpressionContext* CypherParser::multDivExpression() {
  MultDivExpressionContext *_localctx = _tracker.createInstance<MultDivExpressionContext>(_ctx, getState());
  enterRule(_localctx, 96, CypherParser::RuleMultDivExpression);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(544);
    powerExpression();
    setState(549);
    _errHandler->sync(this);
    _la = _input->LA(1);
    while ((((_la & ~ 0x3fULL) == 0) &&
      ((1ULL << _la) & ((1ULL << CypherParser::DIV)
      | (1ULL << CypherParser::MOD)
      | (1ULL << CypherParser::MULT))) != 0)) {
      setState(545);
      _la = _input->LA(1);
      if (!((((_la & ~ 0x3fULL) == 0) &&
        ((1ULL << _la) & ((1ULL << CypherParser::DIV)
        | (1ULL << CypherParser::MOD)
        | (1ULL << CypherParser::MULT))) != 0))) {
      _errHandler->recoverInline(this);
      }
      else {
        _errHandler->reportMatch(this);
        consume();
      }
      setState(546);
      powerExpression();
      setState(551);
      _errHandler->sync(this);
      _la = _input->LA(1);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- PowerExpressionContext ------------------------------------------------------------------

CypherParser::PowerExpressionContext::PowerExpressionContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

std::vector<CypherParser::UnaryAddSubExpressionContext *> CypherParser::PowerExpressionContext::unaryAddSubExpression() {
  return getRuleContexts<CypherParser::UnaryAddSubExpressionContext>();
}

CypherParser::UnaryAddSubExpressionContext* CypherParser::PowerExpressionContext::unaryAddSubExpression(size_t i) {
  return getRuleContext<CypherParser::UnaryAddSubExpressionContext>(i);
}

std::vector<tree::TerminalNode *> CypherParser::PowerExpressionContext::CARET() {
  return getTokens(CypherParser::CARET);
}

tree::TerminalNode* CypherParser::PowerExpressionContext::CARET(size_t i) {
  return getToken(CypherParser::CARET, i);
}


size_t CypherParser::PowerExpressionContext::getRuleIndex() const {
  return CypherParser::RulePowerExpression;
}

void CypherParser::PowerExpressionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterPowerExpression(this);
}

void CypherParser::PowerExpressionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitPowerExpression(this);
}


antlrcpp::Any CypherParser::PowerExpressionContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitPowerExpression(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::PowerExpressionContext* CypherParser::powerExpression() {
  PowerExpressionContext *_localctx = _tracker.createInstance<PowerExpressionContext>(_ctx, getState());
  enterRule(_localctx, 98, CypherParser::RulePowerExpression);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(552);
    unaryAddSubExpression();
    setState(557);
    _errHandler->sync(this);
    _la = _input->LA(1);
    while (_la == CypherParser::CARET) {
      setState(553);
      match(CypherParser::CARET);
      setState(554);
      unaryAddSubExpression();
      setState(559);
      _errHandler->sync(this);
      _la = _input->LA(1);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- UnaryAddSubExpressionContext ------------------------------------------------------------------

CypherParser::UnaryAddSubExpressionContext::UnaryAddSubExpressionContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::AtomicExpressionContext* CypherParser::UnaryAddSubExpressionContext::atomicExpression() {
  return getRuleContext<CypherParser::AtomicExpressionContext>(0);
}

tree::TerminalNode* CypherParser::UnaryAddSubExpressionContext::SUB() {
  return getToken(CypherParser::SUB, 0);
}

tree::TerminalNode* CypherParser::UnaryAddSubExpressionContext::PLUS() {
  return getToken(CypherParser::PLUS, 0);
}


size_t CypherParser::UnaryAddSubExpressionContext::getRuleIndex() const {
  return CypherParser::RuleUnaryAddSubExpression;
}

void CypherParser::UnaryAddSubExpressionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterUnaryAddSubExpression(this);
}

void CypherParser::UnaryAddSubExpressionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitUnaryAddSubExpression(this);
}


antlrcpp::Any CypherParser::UnaryAddSubExpressionContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitUnaryAddSubExpression(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::UnaryAddSubExpressionContext* CypherParser::unaryAddSubExpression() {
  UnaryAddSubExpressionContext *_localctx = _tracker.createInstance<UnaryAddSubExpressionContext>(_ctx, getState());
  enterRule(_localctx, 100, CypherParser::RuleUnaryAddSubExpression);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(561);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::SUB

    || _la == CypherParser::PLUS) {
      setState(560);
      _la = _input->LA(1);
      if (!(_la == CypherParser::SUB

      || _la == CypherParser::PLUS)) {
      _errHandler->recoverInline(this);
      }
      else {
        _errHandler->reportMatch(this);
        consume();
      }
    }
    setState(563);
    atomicExpression();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- AtomicExpressionContext ------------------------------------------------------------------

CypherParser::AtomicExpressionContext::AtomicExpressionContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::PropertyOrLabelExpressionContext* CypherParser::AtomicExpressionContext::propertyOrLabelExpression() {
  return getRuleContext<CypherParser::PropertyOrLabelExpressionContext>(0);
}

std::vector<CypherParser::ListExpressionContext *> CypherParser::AtomicExpressionContext::listExpression() {
  return getRuleContexts<CypherParser::ListExpressionContext>();
}

CypherParser::ListExpressionContext* CypherParser::AtomicExpressionContext::listExpression(size_t i) {
  return getRuleContext<CypherParser::ListExpressionContext>(i);
}


size_t CypherParser::AtomicExpressionContext::getRuleIndex() const {
  return CypherParser::RuleAtomicExpression;
}

void CypherParser::AtomicExpressionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterAtomicExpression(this);
}

void CypherParser::AtomicExpressionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitAtomicExpression(this);
}


antlrcpp::Any CypherParser::AtomicExpressionContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitAtomicExpression(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::AtomicExpressionContext* CypherParser::atomicExpression() {
  AtomicExpressionContext *_localctx = _tracker.createInstance<AtomicExpressionContext>(_ctx, getState());
  enterRule(_localctx, 102, CypherParser::RuleAtomicExpression);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(565);
    propertyOrLabelExpression();
    setState(569);
    _errHandler->sync(this);
    _la = _input->LA(1);
    while (_la == CypherParser::LBRACK) {
      setState(566);
      listExpression();
      setState(571);
      _errHandler->sync(this);
      _la = _input->LA(1);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ListExpressionContext ------------------------------------------------------------------

CypherParser::ListExpressionContext::ListExpressionContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::ListExpressionContext::LBRACK() {
  return getToken(CypherParser::LBRACK, 0);
}

tree::TerminalNode* CypherParser::ListExpressionContext::RBRACK() {
  return getToken(CypherParser::RBRACK, 0);
}

tree::TerminalNode* CypherParser::ListExpressionContext::RANGE() {
  return getToken(CypherParser::RANGE, 0);
}

std::vector<CypherParser::ExpressionContext *> CypherParser::ListExpressionContext::expression() {
  return getRuleContexts<CypherParser::ExpressionContext>();
}

CypherParser::ExpressionContext* CypherParser::ListExpressionContext::expression(size_t i) {
  return getRuleContext<CypherParser::ExpressionContext>(i);
}


size_t CypherParser::ListExpressionContext::getRuleIndex() const {
  return CypherParser::RuleListExpression;
}

void CypherParser::ListExpressionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterListExpression(this);
}

void CypherParser::ListExpressionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitListExpression(this);
}


antlrcpp::Any CypherParser::ListExpressionContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitListExpression(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::ListExpressionContext* CypherParser::listExpression() {
  ListExpressionContext *_localctx = _tracker.createInstance<ListExpressionContext>(_ctx, getState());
  enterRule(_localctx, 104, CypherParser::RuleListExpression);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(572);
    match(CypherParser::LBRACK);
    setState(581);
    _errHandler->sync(this);
    switch (getInterpreter<atn::ParserATNSimulator>()->adaptivePredict(_input, 58, _ctx)) {
    case 1: {
      setState(574);
      _errHandler->sync(this);

      _la = _input->LA(1);
      if ((((_la & ~ 0x3fULL) == 0) &&
        ((1ULL << _la) & ((1ULL << CypherParser::LPAREN)
        | (1ULL << CypherParser::LBRACE)
        | (1ULL << CypherParser::LBRACK)
        | (1ULL << CypherParser::SUB)
        | (1ULL << CypherParser::PLUS)
        | (1ULL << CypherParser::DOLLAR)
        | (1ULL << CypherParser::FILTER)
        | (1ULL << CypherParser::EXTRACT)
        | (1ULL << CypherParser::COUNT)
        | (1ULL << CypherParser::ANY)
        | (1ULL << CypherParser::NONE)
        | (1ULL << CypherParser::SINGLE)
        | (1ULL << CypherParser::ALL)
        | (1ULL << CypherParser::EXISTS))) != 0) || ((((_la - 69) & ~ 0x3fULL) == 0) &&
        ((1ULL << (_la - 69)) & ((1ULL << (CypherParser::NOT - 69))
        | (1ULL << (CypherParser::FALSE - 69))
        | (1ULL << (CypherParser::TRUE - 69))
        | (1ULL << (CypherParser::NULL_W - 69))
        | (1ULL << (CypherParser::CASE - 69))
        | (1ULL << (CypherParser::END - 69))
        | (1ULL << (CypherParser::ID - 69))
        | (1ULL << (CypherParser::ESC_LITERAL - 69))
        | (1ULL << (CypherParser::CHAR_LITERAL - 69))
        | (1ULL << (CypherParser::STRING_LITERAL - 69))
        | (1ULL << (CypherParser::DIGIT - 69)))) != 0)) {
        setState(573);
        expression();
      }
      setState(576);
      match(CypherParser::RANGE);
      setState(578);
      _errHandler->sync(this);

      _la = _input->LA(1);
      if ((((_la & ~ 0x3fULL) == 0) &&
        ((1ULL << _la) & ((1ULL << CypherParser::LPAREN)
        | (1ULL << CypherParser::LBRACE)
        | (1ULL << CypherParser::LBRACK)
        | (1ULL << CypherParser::SUB)
        | (1ULL << CypherParser::PLUS)
        | (1ULL << CypherParser::DOLLAR)
        | (1ULL << CypherParser::FILTER)
        | (1ULL << CypherParser::EXTRACT)
        | (1ULL << CypherParser::COUNT)
        | (1ULL << CypherParser::ANY)
        | (1ULL << CypherParser::NONE)
        | (1ULL << CypherParser::SINGLE)
        | (1ULL << CypherParser::ALL)
        | (1ULL << CypherParser::EXISTS))) != 0) || ((((_la - 69) & ~ 0x3fULL) == 0) &&
        ((1ULL << (_la - 69)) & ((1ULL << (CypherParser::NOT - 69))
        | (1ULL << (CypherParser::FALSE - 69))
        | (1ULL << (CypherParser::TRUE - 69))
        | (1ULL << (CypherParser::NULL_W - 69))
        | (1ULL << (CypherParser::CASE - 69))
        | (1ULL << (CypherParser::END - 69))
        | (1ULL << (CypherParser::ID - 69))
        | (1ULL << (CypherParser::ESC_LITERAL - 69))
        | (1ULL << (CypherParser::CHAR_LITERAL - 69))
        | (1ULL << (CypherParser::STRING_LITERAL - 69))
        | (1ULL << (CypherParser::DIGIT - 69)))) != 0)) {
        setState(577);
        expression();
      }
      break;
    }

    case 2: {
      setState(580);
      expression();
      break;
    }

    }
    setState(583);
    match(CypherParser::RBRACK);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- StringExpressionContext ------------------------------------------------------------------

CypherParser::StringExpressionContext::StringExpressionContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::StringExpPrefixContext* CypherParser::StringExpressionContext::stringExpPrefix() {
  return getRuleContext<CypherParser::StringExpPrefixContext>(0);
}

CypherParser::AddSubExpressionContext* CypherParser::StringExpressionContext::addSubExpression() {
  return getRuleContext<CypherParser::AddSubExpressionContext>(0);
}


size_t CypherParser::StringExpressionContext::getRuleIndex() const {
  return CypherParser::RuleStringExpression;
}

void CypherParser::StringExpressionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterStringExpression(this);
}

void CypherParser::StringExpressionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitStringExpression(this);
}


antlrcpp::Any CypherParser::StringExpressionContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitStringExpression(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::StringExpressionContext* CypherParser::stringExpression() {
  StringExpressionContext *_localctx = _tracker.createInstance<StringExpressionContext>(_ctx, getState());
  enterRule(_localctx, 106, CypherParser::RuleStringExpression);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(585);
    stringExpPrefix();
    setState(586);
    addSubExpression();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- StringExpPrefixContext ------------------------------------------------------------------

CypherParser::StringExpPrefixContext::StringExpPrefixContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::StringExpPrefixContext::STARTS() {
  return getToken(CypherParser::STARTS, 0);
}

tree::TerminalNode* CypherParser::StringExpPrefixContext::WITH() {
  return getToken(CypherParser::WITH, 0);
}

tree::TerminalNode* CypherParser::StringExpPrefixContext::ENDS() {
  return getToken(CypherParser::ENDS, 0);
}

tree::TerminalNode* CypherParser::StringExpPrefixContext::CONTAINS() {
  return getToken(CypherParser::CONTAINS, 0);
}


size_t CypherParser::StringExpPrefixContext::getRuleIndex() const {
  return CypherParser::RuleStringExpPrefix;
}

void CypherParser::StringExpPrefixContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterStringExpPrefix(this);
}

void CypherParser::StringExpPrefixContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitStringExpPrefix(this);
}


antlrcpp::Any CypherParser::StringExpPrefixContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitStringExpPrefix(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::StringExpPrefixContext* CypherParser::stringExpPrefix() {
  StringExpPrefixContext *_localctx = _tracker.createInstance<StringExpPrefixContext>(_ctx, getState());
  enterRule(_localctx, 108, CypherParser::RuleStringExpPrefix);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    setState(593);
    _errHandler->sync(this);
    switch (_input->LA(1)) {
      case CypherParser::STARTS: {
        enterOuterAlt(_localctx, 1);
        setState(588);
        match(CypherParser::STARTS);
        setState(589);
        match(CypherParser::WITH);
        break;
      }

      case CypherParser::ENDS: {
        enterOuterAlt(_localctx, 2);
        setState(590);
        match(CypherParser::ENDS);
        setState(591);
        match(CypherParser::WITH);
        break;
      }

      case CypherParser::CONTAINS: {
        enterOuterAlt(_localctx, 3);
        setState(592);
        match(CypherParser::CONTAINS);
        break;
      }

    default:
      throw NoViableAltException(this);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- NullExpressionContext ------------------------------------------------------------------

CypherParser::NullExpressionContext::NullExpressionContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::NullExpressionContext::IS() {
  return getToken(CypherParser::IS, 0);
}

tree::TerminalNode* CypherParser::NullExpressionContext::NULL_W() {
  return getToken(CypherParser::NULL_W, 0);
}

tree::TerminalNode* CypherParser::NullExpressionContext::NOT() {
  return getToken(CypherParser::NOT, 0);
}


size_t CypherParser::NullExpressionContext::getRuleIndex() const {
  return CypherParser::RuleNullExpression;
}

void CypherParser::NullExpressionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterNullExpression(this);
}

void CypherParser::NullExpressionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitNullExpression(this);
}


antlrcpp::Any CypherParser::NullExpressionContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitNullExpression(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::NullExpressionContext* CypherParser::nullExpression() {
  NullExpressionContext *_localctx = _tracker.createInstance<NullExpressionContext>(_ctx, getState());
  enterRule(_localctx, 110, CypherParser::RuleNullExpression);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(595);
    match(CypherParser::IS);
    setState(597);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::NOT) {
      setState(596);
      match(CypherParser::NOT);
    }
    setState(599);
    match(CypherParser::NULL_W);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- PropertyOrLabelExpressionContext ------------------------------------------------------------------

CypherParser::PropertyOrLabelExpressionContext::PropertyOrLabelExpressionContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::PropertyExpressionContext* CypherParser::PropertyOrLabelExpressionContext::propertyExpression() {
  return getRuleContext<CypherParser::PropertyExpressionContext>(0);
}

CypherParser::NodeLabelsContext* CypherParser::PropertyOrLabelExpressionContext::nodeLabels() {
  return getRuleContext<CypherParser::NodeLabelsContext>(0);
}


size_t CypherParser::PropertyOrLabelExpressionContext::getRuleIndex() const {
  return CypherParser::RulePropertyOrLabelExpression;
}

void CypherParser::PropertyOrLabelExpressionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterPropertyOrLabelExpression(this);
}

void CypherParser::PropertyOrLabelExpressionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitPropertyOrLabelExpression(this);
}


antlrcpp::Any CypherParser::PropertyOrLabelExpressionContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitPropertyOrLabelExpression(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::PropertyOrLabelExpressionContext* CypherParser::propertyOrLabelExpression() {
  PropertyOrLabelExpressionContext *_localctx = _tracker.createInstance<PropertyOrLabelExpressionContext>(_ctx, getState());
  enterRule(_localctx, 112, CypherParser::RulePropertyOrLabelExpression);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(601);
    propertyExpression();
    setState(603);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::COLON) {
      setState(602);
      nodeLabels();
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- PropertyExpressionContext ------------------------------------------------------------------

CypherParser::PropertyExpressionContext::PropertyExpressionContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::AtomContext* CypherParser::PropertyExpressionContext::atom() {
  return getRuleContext<CypherParser::AtomContext>(0);
}

std::vector<tree::TerminalNode *> CypherParser::PropertyExpressionContext::DOT() {
  return getTokens(CypherParser::DOT);
}

tree::TerminalNode* CypherParser::PropertyExpressionContext::DOT(size_t i) {
  return getToken(CypherParser::DOT, i);
}

std::vector<CypherParser::NameContext *> CypherParser::PropertyExpressionContext::name() {
  return getRuleContexts<CypherParser::NameContext>();
}

CypherParser::NameContext* CypherParser::PropertyExpressionContext::name(size_t i) {
  return getRuleContext<CypherParser::NameContext>(i);
}


size_t CypherParser::PropertyExpressionContext::getRuleIndex() const {
  return CypherParser::RulePropertyExpression;
}

void CypherParser::PropertyExpressionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterPropertyExpression(this);
}

void CypherParser::PropertyExpressionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitPropertyExpression(this);
}


antlrcpp::Any CypherParser::PropertyExpressionContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitPropertyExpression(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::PropertyExpressionContext* CypherParser::propertyExpression() {
  PropertyExpressionContext *_localctx = _tracker.createInstance<PropertyExpressionContext>(_ctx, getState());
  enterRule(_localctx, 114, CypherParser::RulePropertyExpression);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(605);
    atom();
    setState(610);
    _errHandler->sync(this);
    _la = _input->LA(1);
    while (_la == CypherParser::DOT) {
      setState(606);
      match(CypherParser::DOT);
      setState(607);
      name();
      setState(612);
      _errHandler->sync(this);
      _la = _input->LA(1);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- PatternPartContext ------------------------------------------------------------------

CypherParser::PatternPartContext::PatternPartContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::ShortestPathWrapperContext* CypherParser::PatternPartContext::shortestPathWrapper() {
  return getRuleContext<CypherParser::ShortestPathWrapperContext>(0);
}

CypherParser::PatternElemContext* CypherParser::PatternPartContext::patternElem() {
  return getRuleContext<CypherParser::PatternElemContext>(0);
}

CypherParser::SymbolContext* CypherParser::PatternPartContext::symbol() {
  return getRuleContext<CypherParser::SymbolContext>(0);
}

tree::TerminalNode* CypherParser::PatternPartContext::ASSIGN() {
  return getToken(CypherParser::ASSIGN, 0);
}


size_t CypherParser::PatternPartContext::getRuleIndex() const {
  return CypherParser::RulePatternPart;
}

void CypherParser::PatternPartContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterPatternPart(this);
}

void CypherParser::PatternPartContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitPatternPart(this);
}


antlrcpp::Any CypherParser::PatternPartContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitPatternPart(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::PatternPartContext* CypherParser::patternPart() {
  PatternPartContext *_localctx = _tracker.createInstance<PatternPartContext>(_ctx, getState());
  enterRule(_localctx, 116, CypherParser::RulePatternPart);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(616);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (((((_la - 30) & ~ 0x3fULL) == 0) &&
      ((1ULL << (_la - 30)) & ((1ULL << (CypherParser::FILTER - 30))
      | (1ULL << (CypherParser::EXTRACT - 30))
      | (1ULL << (CypherParser::COUNT - 30))
      | (1ULL << (CypherParser::ANY - 30))
      | (1ULL << (CypherParser::NONE - 30))
      | (1ULL << (CypherParser::SINGLE - 30))
      | (1ULL << (CypherParser::END - 30))
      | (1ULL << (CypherParser::ID - 30))
      | (1ULL << (CypherParser::ESC_LITERAL - 30)))) != 0)) {
      setState(613);
      symbol();
      setState(614);
      match(CypherParser::ASSIGN);
    }
    setState(620);
    _errHandler->sync(this);
    switch (_input->LA(1)) {
      case CypherParser::SHORTEST_PATH: {
        setState(618);
        shortestPathWrapper();
        break;
      }

      case CypherParser::LPAREN: {
        setState(619);
        patternElem();
        break;
      }

    default:
      throw NoViableAltException(this);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ShortestPathWrapperContext ------------------------------------------------------------------

CypherParser::ShortestPathWrapperContext::ShortestPathWrapperContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::ShortestPathWrapperContext::SHORTEST_PATH() {
  return getToken(CypherParser::SHORTEST_PATH, 0);
}

tree::TerminalNode* CypherParser::ShortestPathWrapperContext::LPAREN() {
  return getToken(CypherParser::LPAREN, 0);
}

CypherParser::PatternElemContext* CypherParser::ShortestPathWrapperContext::patternElem() {
  return getRuleContext<CypherParser::PatternElemContext>(0);
}

tree::TerminalNode* CypherParser::ShortestPathWrapperContext::RPAREN() {
  return getToken(CypherParser::RPAREN, 0);
}


size_t CypherParser::ShortestPathWrapperContext::getRuleIndex() const {
  return CypherParser::RuleShortestPathWrapper;
}

void CypherParser::ShortestPathWrapperContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterShortestPathWrapper(this);
}

void CypherParser::ShortestPathWrapperContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitShortestPathWrapper(this);
}


antlrcpp::Any CypherParser::ShortestPathWrapperContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitShortestPathWrapper(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::ShortestPathWrapperContext* CypherParser::shortestPathWrapper() {
  ShortestPathWrapperContext *_localctx = _tracker.createInstance<ShortestPathWrapperContext>(_ctx, getState());
  enterRule(_localctx, 118, CypherParser::RuleShortestPathWrapper);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(622);
    match(CypherParser::SHORTEST_PATH);
    setState(623);
    match(CypherParser::LPAREN);
    setState(624);
    patternElem();
    setState(625);
    match(CypherParser::RPAREN);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- PatternElemContext ------------------------------------------------------------------

CypherParser::PatternElemContext::PatternElemContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::NodePatternContext* CypherParser::PatternElemContext::nodePattern() {
  return getRuleContext<CypherParser::NodePatternContext>(0);
}

std::vector<CypherParser::PatternElemChainContext *> CypherParser::PatternElemContext::patternElemChain() {
  return getRuleContexts<CypherParser::PatternElemChainContext>();
}

CypherParser::PatternElemChainContext* CypherParser::PatternElemContext::patternElemChain(size_t i) {
  return getRuleContext<CypherParser::PatternElemChainContext>(i);
}

std::vector<CypherParser::QppElemChainContext *> CypherParser::PatternElemContext::qppElemChain() {
  return getRuleContexts<CypherParser::QppElemChainContext>();
}

CypherParser::QppElemChainContext* CypherParser::PatternElemContext::qppElemChain(size_t i) {
  return getRuleContext<CypherParser::QppElemChainContext>(i);
}

tree::TerminalNode* CypherParser::PatternElemContext::LPAREN() {
  return getToken(CypherParser::LPAREN, 0);
}

CypherParser::PatternElemContext* CypherParser::PatternElemContext::patternElem() {
  return getRuleContext<CypherParser::PatternElemContext>(0);
}

tree::TerminalNode* CypherParser::PatternElemContext::RPAREN() {
  return getToken(CypherParser::RPAREN, 0);
}

CypherParser::QppQuantifierContext* CypherParser::PatternElemContext::qppQuantifier() {
  return getRuleContext<CypherParser::QppQuantifierContext>(0);
}


size_t CypherParser::PatternElemContext::getRuleIndex() const {
  return CypherParser::RulePatternElem;
}

void CypherParser::PatternElemContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterPatternElem(this);
}

void CypherParser::PatternElemContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitPatternElem(this);
}


antlrcpp::Any CypherParser::PatternElemContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitPatternElem(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::PatternElemContext* CypherParser::patternElem() {
  PatternElemContext *_localctx = _tracker.createInstance<PatternElemContext>(_ctx, getState());
  enterRule(_localctx, 120, CypherParser::RulePatternElem);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    setState(641);
    _errHandler->sync(this);
    switch (getInterpreter<atn::ParserATNSimulator>()->adaptivePredict(_input, 68, _ctx)) {
    case 1: {
      enterOuterAlt(_localctx, 1);
      setState(627);
      nodePattern();
      setState(632);
      _errHandler->sync(this);
      _la = _input->LA(1);
      while ((((_la & ~ 0x3fULL) == 0) &&
        ((1ULL << _la) & ((1ULL << CypherParser::LT)
        | (1ULL << CypherParser::LPAREN)
        | (1ULL << CypherParser::SUB))) != 0)) {
        setState(630);
        _errHandler->sync(this);
        switch (_input->LA(1)) {
          case CypherParser::LT:
          case CypherParser::SUB: {
            setState(628);
            patternElemChain();
            break;
          }

          case CypherParser::LPAREN: {
            setState(629);
            qppElemChain();
            break;
          }

        default:
          throw NoViableAltException(this);
        }
        setState(634);
        _errHandler->sync(this);
        _la = _input->LA(1);
      }
      break;
    }

    case 2: {
      enterOuterAlt(_localctx, 2);
      setState(635);
      match(CypherParser::LPAREN);
      setState(636);
      patternElem();
      setState(637);
      match(CypherParser::RPAREN);
      setState(639);
      _errHandler->sync(this);

      _la = _input->LA(1);
      if ((((_la & ~ 0x3fULL) == 0) &&
        ((1ULL << _la) & ((1ULL << CypherParser::LBRACE)
        | (1ULL << CypherParser::PLUS)
        | (1ULL << CypherParser::MULT))) != 0)) {
        setState(638);
        qppQuantifier();
      }
      break;
    }

    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- PatternElemChainContext ------------------------------------------------------------------

CypherParser::PatternElemChainContext::PatternElemChainContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::RelationshipPatternContext* CypherParser::PatternElemChainContext::relationshipPattern() {
  return getRuleContext<CypherParser::RelationshipPatternContext>(0);
}

CypherParser::NodePatternContext* CypherParser::PatternElemChainContext::nodePattern() {
  return getRuleContext<CypherParser::NodePatternContext>(0);
}


size_t CypherParser::PatternElemChainContext::getRuleIndex() const {
  return CypherParser::RulePatternElemChain;
}

void CypherParser::PatternElemChainContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterPatternElemChain(this);
}

void CypherParser::PatternElemChainContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitPatternElemChain(this);
}


antlrcpp::Any CypherParser::PatternElemChainContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitPatternElemChain(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::PatternElemChainContext* CypherParser::patternElemChain() {
  PatternElemChainContext *_localctx = _tracker.createInstance<PatternElemChainContext>(_ctx, getState());
  enterRule(_localctx, 122, CypherParser::RulePatternElemChain);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(643);
    relationshipPattern();
    setState(644);
    nodePattern();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- QppElemChainContext ------------------------------------------------------------------

CypherParser::QppElemChainContext::QppElemChainContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::QppElemChainContext::LPAREN() {
  return getToken(CypherParser::LPAREN, 0);
}

CypherParser::PatternElemContext* CypherParser::QppElemChainContext::patternElem() {
  return getRuleContext<CypherParser::PatternElemContext>(0);
}

tree::TerminalNode* CypherParser::QppElemChainContext::RPAREN() {
  return getToken(CypherParser::RPAREN, 0);
}

CypherParser::QppQuantifierContext* CypherParser::QppElemChainContext::qppQuantifier() {
  return getRuleContext<CypherParser::QppQuantifierContext>(0);
}

CypherParser::NodePatternContext* CypherParser::QppElemChainContext::nodePattern() {
  return getRuleContext<CypherParser::NodePatternContext>(0);
}


size_t CypherParser::QppElemChainContext::getRuleIndex() const {
  return CypherParser::RuleQppElemChain;
}

void CypherParser::QppElemChainContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterQppElemChain(this);
}

void CypherParser::QppElemChainContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitQppElemChain(this);
}


antlrcpp::Any CypherParser::QppElemChainContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitQppElemChain(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::QppElemChainContext* CypherParser::qppElemChain() {
  QppElemChainContext *_localctx = _tracker.createInstance<QppElemChainContext>(_ctx, getState());
  enterRule(_localctx, 124, CypherParser::RuleQppElemChain);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(646);
    match(CypherParser::LPAREN);
    setState(647);
    patternElem();
    setState(648);
    match(CypherParser::RPAREN);
    setState(649);
    qppQuantifier();
    setState(650);
    nodePattern();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- QppQuantifierContext ------------------------------------------------------------------

CypherParser::QppQuantifierContext::QppQuantifierContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::QppQuantifierContext::LBRACE() {
  return getToken(CypherParser::LBRACE, 0);
}

std::vector<CypherParser::QppIntContext *> CypherParser::QppQuantifierContext::qppInt() {
  return getRuleContexts<CypherParser::QppIntContext>();
}

CypherParser::QppIntContext* CypherParser::QppQuantifierContext::qppInt(size_t i) {
  return getRuleContext<CypherParser::QppIntContext>(i);
}

tree::TerminalNode* CypherParser::QppQuantifierContext::COMMA() {
  return getToken(CypherParser::COMMA, 0);
}

tree::TerminalNode* CypherParser::QppQuantifierContext::RBRACE() {
  return getToken(CypherParser::RBRACE, 0);
}

tree::TerminalNode* CypherParser::QppQuantifierContext::PLUS() {
  return getToken(CypherParser::PLUS, 0);
}

tree::TerminalNode* CypherParser::QppQuantifierContext::MULT() {
  return getToken(CypherParser::MULT, 0);
}


size_t CypherParser::QppQuantifierContext::getRuleIndex() const {
  return CypherParser::RuleQppQuantifier;
}

void CypherParser::QppQuantifierContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterQppQuantifier(this);
}

void CypherParser::QppQuantifierContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitQppQuantifier(this);
}


antlrcpp::Any CypherParser::QppQuantifierContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitQppQuantifier(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::QppQuantifierContext* CypherParser::qppQuantifier() {
  QppQuantifierContext *_localctx = _tracker.createInstance<QppQuantifierContext>(_ctx, getState());
  enterRule(_localctx, 126, CypherParser::RuleQppQuantifier);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    setState(677);
    _errHandler->sync(this);
    switch (getInterpreter<atn::ParserATNSimulator>()->adaptivePredict(_input, 69, _ctx)) {
    case 1: {
      enterOuterAlt(_localctx, 1);
      setState(652);
      match(CypherParser::LBRACE);
      setState(653);
      qppInt();
      setState(654);
      match(CypherParser::COMMA);
      setState(655);
      qppInt();
      setState(656);
      match(CypherParser::RBRACE);
      break;
    }

    case 2: {
      enterOuterAlt(_localctx, 2);
      setState(658);
      match(CypherParser::LBRACE);
      setState(659);
      qppInt();
      setState(660);
      match(CypherParser::RBRACE);
      break;
    }

    case 3: {
      enterOuterAlt(_localctx, 3);
      setState(662);
      match(CypherParser::LBRACE);
      setState(663);
      qppInt();
      setState(664);
      match(CypherParser::COMMA);
      setState(665);
      match(CypherParser::RBRACE);
      break;
    }

    case 4: {
      enterOuterAlt(_localctx, 4);
      setState(667);
      match(CypherParser::LBRACE);
      setState(668);
      match(CypherParser::COMMA);
      setState(669);
      qppInt();
      setState(670);
      match(CypherParser::RBRACE);
      break;
    }

    case 5: {
      enterOuterAlt(_localctx, 5);
      setState(672);
      match(CypherParser::LBRACE);
      setState(673);
      match(CypherParser::COMMA);
      setState(674);
      match(CypherParser::RBRACE);
      break;
    }

    case 6: {
      enterOuterAlt(_localctx, 6);
      setState(675);
      match(CypherParser::PLUS);
      break;
    }

    case 7: {
      enterOuterAlt(_localctx, 7);
      setState(676);
      match(CypherParser::MULT);
      break;
    }

    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- QppIntContext ------------------------------------------------------------------

CypherParser::QppIntContext::QppIntContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::QppIntContext::ID() {
  return getToken(CypherParser::ID, 0);
}

tree::TerminalNode* CypherParser::QppIntContext::DIGIT() {
  return getToken(CypherParser::DIGIT, 0);
}


size_t CypherParser::QppIntContext::getRuleIndex() const {
  return CypherParser::RuleQppInt;
}

void CypherParser::QppIntContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterQppInt(this);
}

void CypherParser::QppIntContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitQppInt(this);
}


antlrcpp::Any CypherParser::QppIntContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitQppInt(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::QppIntContext* CypherParser::qppInt() {
  QppIntContext *_localctx = _tracker.createInstance<QppIntContext>(_ctx, getState());
  enterRule(_localctx, 128, CypherParser::RuleQppInt);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(679);
    _la = _input->LA(1);
    if (!(_la == CypherParser::ID

    || _la == CypherParser::DIGIT)) {
    _errHandler->recoverInline(this);
    }
    else {
      _errHandler->reportMatch(this);
      consume();
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- PropertiesContext ------------------------------------------------------------------

CypherParser::PropertiesContext::PropertiesContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::MapLitContext* CypherParser::PropertiesContext::mapLit() {
  return getRuleContext<CypherParser::MapLitContext>(0);
}

CypherParser::ParameterContext* CypherParser::PropertiesContext::parameter() {
  return getRuleContext<CypherParser::ParameterContext>(0);
}


size_t CypherParser::PropertiesContext::getRuleIndex() const {
  return CypherParser::RuleProperties;
}

void CypherParser::PropertiesContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterProperties(this);
}

void CypherParser::PropertiesContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitProperties(this);
}


antlrcpp::Any CypherParser::PropertiesContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitProperties(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::PropertiesContext* CypherParser::properties() {
  PropertiesContext *_localctx = _tracker.createInstance<PropertiesContext>(_ctx, getState());
  enterRule(_localctx, 130, CypherParser::RuleProperties);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    setState(683);
    _errHandler->sync(this);
    switch (_input->LA(1)) {
      case CypherParser::LBRACE: {
        enterOuterAlt(_localctx, 1);
        setState(681);
        mapLit();
        break;
      }

      case CypherParser::DOLLAR: {
        enterOuterAlt(_localctx, 2);
        setState(682);
        parameter();
        break;
      }

    default:
      throw NoViableAltException(this);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- NodePatternContext ------------------------------------------------------------------

CypherParser::NodePatternContext::NodePatternContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::NodePatternContext::LPAREN() {
  return getToken(CypherParser::LPAREN, 0);
}

tree::TerminalNode* CypherParser::NodePatternContext::RPAREN() {
  return getToken(CypherParser::RPAREN, 0);
}

CypherParser::SymbolContext* CypherParser::NodePatternContext::symbol() {
  return getRuleContext<CypherParser::SymbolContext>(0);
}

CypherParser::NodeLabelsContext* CypherParser::NodePatternContext::nodeLabels() {
  return getRuleContext<CypherParser::NodeLabelsContext>(0);
}

CypherParser::PropertiesContext* CypherParser::NodePatternContext::properties() {
  return getRuleContext<CypherParser::PropertiesContext>(0);
}


size_t CypherParser::NodePatternContext::getRuleIndex() const {
  return CypherParser::RuleNodePattern;
}

void CypherParser::NodePatternContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterNodePattern(this);
}

void CypherParser::NodePatternContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitNodePattern(this);
}


antlrcpp::Any CypherParser::NodePatternContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitNodePattern(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::NodePatternContext* CypherParser::nodePattern() {
  NodePatternContext *_localctx = _tracker.createInstance<NodePatternContext>(_ctx, getState());
  enterRule(_localctx, 132, CypherParser::RuleNodePattern);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(685);
    match(CypherParser::LPAREN);
    setState(687);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (((((_la - 30) & ~ 0x3fULL) == 0) &&
      ((1ULL << (_la - 30)) & ((1ULL << (CypherParser::FILTER - 30))
      | (1ULL << (CypherParser::EXTRACT - 30))
      | (1ULL << (CypherParser::COUNT - 30))
      | (1ULL << (CypherParser::ANY - 30))
      | (1ULL << (CypherParser::NONE - 30))
      | (1ULL << (CypherParser::SINGLE - 30))
      | (1ULL << (CypherParser::END - 30))
      | (1ULL << (CypherParser::ID - 30))
      | (1ULL << (CypherParser::ESC_LITERAL - 30)))) != 0)) {
      setState(686);
      symbol();
    }
    setState(690);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::COLON) {
      setState(689);
      nodeLabels();
    }
    setState(693);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::LBRACE

    || _la == CypherParser::DOLLAR) {
      setState(692);
      properties();
    }
    setState(695);
    match(CypherParser::RPAREN);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- AtomContext ------------------------------------------------------------------

CypherParser::AtomContext::AtomContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::ListComprehensionContext* CypherParser::AtomContext::listComprehension() {
  return getRuleContext<CypherParser::ListComprehensionContext>(0);
}

CypherParser::LiteralContext* CypherParser::AtomContext::literal() {
  return getRuleContext<CypherParser::LiteralContext>(0);
}

CypherParser::ParameterContext* CypherParser::AtomContext::parameter() {
  return getRuleContext<CypherParser::ParameterContext>(0);
}

CypherParser::CaseExpressionContext* CypherParser::AtomContext::caseExpression() {
  return getRuleContext<CypherParser::CaseExpressionContext>(0);
}

CypherParser::CountAllContext* CypherParser::AtomContext::countAll() {
  return getRuleContext<CypherParser::CountAllContext>(0);
}

CypherParser::PatternComprehensionContext* CypherParser::AtomContext::patternComprehension() {
  return getRuleContext<CypherParser::PatternComprehensionContext>(0);
}

CypherParser::FilterWithContext* CypherParser::AtomContext::filterWith() {
  return getRuleContext<CypherParser::FilterWithContext>(0);
}

CypherParser::RelationshipsChainPatternContext* CypherParser::AtomContext::relationshipsChainPattern() {
  return getRuleContext<CypherParser::RelationshipsChainPatternContext>(0);
}

CypherParser::ParenthesizedExpressionContext* CypherParser::AtomContext::parenthesizedExpression() {
  return getRuleContext<CypherParser::ParenthesizedExpressionContext>(0);
}

CypherParser::FunctionInvocationContext* CypherParser::AtomContext::functionInvocation() {
  return getRuleContext<CypherParser::FunctionInvocationContext>(0);
}

CypherParser::SymbolContext* CypherParser::AtomContext::symbol() {
  return getRuleContext<CypherParser::SymbolContext>(0);
}

CypherParser::SubqueryExistContext* CypherParser::AtomContext::subqueryExist() {
  return getRuleContext<CypherParser::SubqueryExistContext>(0);
}


size_t CypherParser::AtomContext::getRuleIndex() const {
  return CypherParser::RuleAtom;
}

void CypherParser::AtomContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterAtom(this);
}

void CypherParser::AtomContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitAtom(this);
}


antlrcpp::Any CypherParser::AtomContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitAtom(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::AtomContext* CypherParser::atom() {
  AtomContext *_localctx = _tracker.createInstance<AtomContext>(_ctx, getState());
  enterRule(_localctx, 134, CypherParser::RuleAtom);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    setState(709);
    _errHandler->sync(this);
    switch (getInterpreter<atn::ParserATNSimulator>()->adaptivePredict(_input, 74, _ctx)) {
    case 1: {
      enterOuterAlt(_localctx, 1);
      setState(697);
      listComprehension();
      break;
    }

    case 2: {
      enterOuterAlt(_localctx, 2);
      setState(698);
      literal();
      break;
    }

    case 3: {
      enterOuterAlt(_localctx, 3);
      setState(699);
      parameter();
      break;
    }

    case 4: {
      enterOuterAlt(_localctx, 4);
      setState(700);
      caseExpression();
      break;
    }

    case 5: {
      enterOuterAlt(_localctx, 5);
      setState(701);
      countAll();
      break;
    }

    case 6: {
      enterOuterAlt(_localctx, 6);
      setState(702);
      patternComprehension();
      break;
    }

    case 7: {
      enterOuterAlt(_localctx, 7);
      setState(703);
      filterWith();
      break;
    }

    case 8: {
      enterOuterAlt(_localctx, 8);
      setState(704);
      relationshipsChainPattern();
      break;
    }

    case 9: {
      enterOuterAlt(_localctx, 9);
      setState(705);
      parenthesizedExpression();
      break;
    }

    case 10: {
      enterOuterAlt(_localctx, 10);
      setState(706);
      functionInvocation();
      break;
    }

    case 11: {
      enterOuterAlt(_localctx, 11);
      setState(707);
      symbol();
      break;
    }

    case 12: {
      enterOuterAlt(_localctx, 12);
      setState(708);
      subqueryExist();
      break;
    }

    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- LhsContext ------------------------------------------------------------------

CypherParser::LhsContext::LhsContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::SymbolContext* CypherParser::LhsContext::symbol() {
  return getRuleContext<CypherParser::SymbolContext>(0);
}

tree::TerminalNode* CypherParser::LhsContext::ASSIGN() {
  return getToken(CypherParser::ASSIGN, 0);
}


size_t CypherParser::LhsContext::getRuleIndex() const {
  return CypherParser::RuleLhs;
}

void CypherParser::LhsContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterLhs(this);
}

void CypherParser::LhsContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitLhs(this);
}


antlrcpp::Any CypherParser::LhsContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitLhs(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::LhsContext* CypherParser::lhs() {
  LhsContext *_localctx = _tracker.createInstance<LhsContext>(_ctx, getState());
  enterRule(_localctx, 136, CypherParser::RuleLhs);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(711);
    symbol();
    setState(712);
    match(CypherParser::ASSIGN);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- RelationshipPatternContext ------------------------------------------------------------------

CypherParser::RelationshipPatternContext::RelationshipPatternContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::RelationshipPatternContext::LT() {
  return getToken(CypherParser::LT, 0);
}

std::vector<tree::TerminalNode *> CypherParser::RelationshipPatternContext::SUB() {
  return getTokens(CypherParser::SUB);
}

tree::TerminalNode* CypherParser::RelationshipPatternContext::SUB(size_t i) {
  return getToken(CypherParser::SUB, i);
}

CypherParser::RelationDetailContext* CypherParser::RelationshipPatternContext::relationDetail() {
  return getRuleContext<CypherParser::RelationDetailContext>(0);
}

tree::TerminalNode* CypherParser::RelationshipPatternContext::GT() {
  return getToken(CypherParser::GT, 0);
}


size_t CypherParser::RelationshipPatternContext::getRuleIndex() const {
  return CypherParser::RuleRelationshipPattern;
}

void CypherParser::RelationshipPatternContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterRelationshipPattern(this);
}

void CypherParser::RelationshipPatternContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitRelationshipPattern(this);
}


antlrcpp::Any CypherParser::RelationshipPatternContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitRelationshipPattern(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::RelationshipPatternContext* CypherParser::relationshipPattern() {
  RelationshipPatternContext *_localctx = _tracker.createInstance<RelationshipPatternContext>(_ctx, getState());
  enterRule(_localctx, 138, CypherParser::RuleRelationshipPattern);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    setState(731);
    _errHandler->sync(this);
    switch (_input->LA(1)) {
      case CypherParser::LT: {
        enterOuterAlt(_localctx, 1);
        setState(714);
        match(CypherParser::LT);
        setState(715);
        match(CypherParser::SUB);
        setState(717);
        _errHandler->sync(this);

        _la = _input->LA(1);
        if (_la == CypherParser::LBRACK) {
          setState(716);
          relationDetail();
        }
        setState(719);
        match(CypherParser::SUB);
        setState(721);
        _errHandler->sync(this);

        _la = _input->LA(1);
        if (_la == CypherParser::GT) {
          setState(720);
          match(CypherParser::GT);
        }
        break;
      }

      case CypherParser::SUB: {
        enterOuterAlt(_localctx, 2);
        setState(723);
        match(CypherParser::SUB);
        setState(725);
        _errHandler->sync(this);

        _la = _input->LA(1);
        if (_la == CypherParser::LBRACK) {
          setState(724);
          relationDetail();
        }
        setState(727);
        match(CypherParser::SUB);
        setState(729);
        _errHandler->sync(this);

        _la = _input->LA(1);
        if (_la == CypherParser::GT) {
          setState(728);
          match(CypherParser::GT);
        }
        break;
      }

    default:
      throw NoViableAltException(this);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- RelationDetailContext ------------------------------------------------------------------

CypherParser::RelationDetailContext::RelationDetailContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::RelationDetailContext::LBRACK() {
  return getToken(CypherParser::LBRACK, 0);
}

tree::TerminalNode* CypherParser::RelationDetailContext::RBRACK() {
  return getToken(CypherParser::RBRACK, 0);
}

CypherParser::SymbolContext* CypherParser::RelationDetailContext::symbol() {
  return getRuleContext<CypherParser::SymbolContext>(0);
}

CypherParser::RelationshipTypesContext* CypherParser::RelationDetailContext::relationshipTypes() {
  return getRuleContext<CypherParser::RelationshipTypesContext>(0);
}

CypherParser::RangeLitContext* CypherParser::RelationDetailContext::rangeLit() {
  return getRuleContext<CypherParser::RangeLitContext>(0);
}

CypherParser::PropertiesContext* CypherParser::RelationDetailContext::properties() {
  return getRuleContext<CypherParser::PropertiesContext>(0);
}


size_t CypherParser::RelationDetailContext::getRuleIndex() const {
  return CypherParser::RuleRelationDetail;
}

void CypherParser::RelationDetailContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterRelationDetail(this);
}

void CypherParser::RelationDetailContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitRelationDetail(this);
}


antlrcpp::Any CypherParser::RelationDetailContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitRelationDetail(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::RelationDetailContext* CypherParser::relationDetail() {
  RelationDetailContext *_localctx = _tracker.createInstance<RelationDetailContext>(_ctx, getState());
  enterRule(_localctx, 140, CypherParser::RuleRelationDetail);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(733);
    match(CypherParser::LBRACK);
    setState(735);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (((((_la - 30) & ~ 0x3fULL) == 0) &&
      ((1ULL << (_la - 30)) & ((1ULL << (CypherParser::FILTER - 30))
      | (1ULL << (CypherParser::EXTRACT - 30))
      | (1ULL << (CypherParser::COUNT - 30))
      | (1ULL << (CypherParser::ANY - 30))
      | (1ULL << (CypherParser::NONE - 30))
      | (1ULL << (CypherParser::SINGLE - 30))
      | (1ULL << (CypherParser::END - 30))
      | (1ULL << (CypherParser::ID - 30))
      | (1ULL << (CypherParser::ESC_LITERAL - 30)))) != 0)) {
      setState(734);
      symbol();
    }
    setState(738);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::COLON) {
      setState(737);
      relationshipTypes();
    }
    setState(741);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::MULT) {
      setState(740);
      rangeLit();
    }
    setState(744);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::LBRACE

    || _la == CypherParser::DOLLAR) {
      setState(743);
      properties();
    }
    setState(746);
    match(CypherParser::RBRACK);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- RelationshipTypesContext ------------------------------------------------------------------

CypherParser::RelationshipTypesContext::RelationshipTypesContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

std::vector<tree::TerminalNode *> CypherParser::RelationshipTypesContext::COLON() {
  return getTokens(CypherParser::COLON);
}

tree::TerminalNode* CypherParser::RelationshipTypesContext::COLON(size_t i) {
  return getToken(CypherParser::COLON, i);
}

std::vector<CypherParser::NameContext *> CypherParser::RelationshipTypesContext::name() {
  return getRuleContexts<CypherParser::NameContext>();
}

CypherParser::NameContext* CypherParser::RelationshipTypesContext::name(size_t i) {
  return getRuleContext<CypherParser::NameContext>(i);
}

std::vector<tree::TerminalNode *> CypherParser::RelationshipTypesContext::STICK() {
  return getTokens(CypherParser::STICK);
}

tree::TerminalNode* CypherParser::RelationshipTypesContext::STICK(size_t i) {
  return getToken(CypherParser::STICK, i);
}


size_t CypherParser::RelationshipTypesContext::getRuleIndex() const {
  return CypherParser::RuleRelationshipTypes;
}

void CypherParser::RelationshipTypesContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterRelationshipTypes(this);
}

void CypherParser::RelationshipTypesContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitRelationshipTypes(this);
}


antlrcpp::Any CypherParser::RelationshipTypesContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitRelationshipTypes(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::RelationshipTypesContext* CypherParser::relationshipTypes() {
  RelationshipTypesContext *_localctx = _tracker.createInstance<RelationshipTypesContext>(_ctx, getState());
  enterRule(_localctx, 142, CypherParser::RuleRelationshipTypes);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(748);
    match(CypherParser::COLON);
    setState(749);
    name();
    setState(757);
    _errHandler->sync(this);
    _la = _input->LA(1);
    while (_la == CypherParser::STICK) {
      setState(750);
      match(CypherParser::STICK);
      setState(752);
      _errHandler->sync(this);

      _la = _input->LA(1);
      if (_la == CypherParser::COLON) {
        setState(751);
        match(CypherParser::COLON);
      }
      setState(754);
      name();
      setState(759);
      _errHandler->sync(this);
      _la = _input->LA(1);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- UnionStContext ------------------------------------------------------------------

CypherParser::UnionStContext::UnionStContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::UnionStContext::UNION() {
  return getToken(CypherParser::UNION, 0);
}

CypherParser::SingleQueryContext* CypherParser::UnionStContext::singleQuery() {
  return getRuleContext<CypherParser::SingleQueryContext>(0);
}

tree::TerminalNode* CypherParser::UnionStContext::ALL() {
  return getToken(CypherParser::ALL, 0);
}


size_t CypherParser::UnionStContext::getRuleIndex() const {
  return CypherParser::RuleUnionSt;
}

void CypherParser::UnionStContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterUnionSt(this);
}

void CypherParser::UnionStContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitUnionSt(this);
}


antlrcpp::Any CypherParser::UnionStContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitUnionSt(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::UnionStContext* CypherParser::unionSt() {
  UnionStContext *_localctx = _tracker.createInstance<UnionStContext>(_ctx, getState());
  enterRule(_localctx, 144, CypherParser::RuleUnionSt);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(760);
    match(CypherParser::UNION);
    setState(762);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::ALL) {
      setState(761);
      match(CypherParser::ALL);
    }
    setState(764);
    singleQuery();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- SubqueryExistContext ------------------------------------------------------------------

CypherParser::SubqueryExistContext::SubqueryExistContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::SubqueryExistContext::EXISTS() {
  return getToken(CypherParser::EXISTS, 0);
}

tree::TerminalNode* CypherParser::SubqueryExistContext::LBRACE() {
  return getToken(CypherParser::LBRACE, 0);
}

tree::TerminalNode* CypherParser::SubqueryExistContext::RBRACE() {
  return getToken(CypherParser::RBRACE, 0);
}

CypherParser::RegularQueryContext* CypherParser::SubqueryExistContext::regularQuery() {
  return getRuleContext<CypherParser::RegularQueryContext>(0);
}

CypherParser::PatternWhereContext* CypherParser::SubqueryExistContext::patternWhere() {
  return getRuleContext<CypherParser::PatternWhereContext>(0);
}


size_t CypherParser::SubqueryExistContext::getRuleIndex() const {
  return CypherParser::RuleSubqueryExist;
}

void CypherParser::SubqueryExistContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterSubqueryExist(this);
}

void CypherParser::SubqueryExistContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitSubqueryExist(this);
}


antlrcpp::Any CypherParser::SubqueryExistContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitSubqueryExist(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::SubqueryExistContext* CypherParser::subqueryExist() {
  SubqueryExistContext *_localctx = _tracker.createInstance<SubqueryExistContext>(_ctx, getState());
  enterRule(_localctx, 146, CypherParser::RuleSubqueryExist);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(766);
    match(CypherParser::EXISTS);
    setState(767);
    match(CypherParser::LBRACE);
    setState(770);
    _errHandler->sync(this);
    switch (_input->LA(1)) {
      case CypherParser::CALL:
      case CypherParser::CREATE:
      case CypherParser::DELETE:
      case CypherParser::DETACH:
      case CypherParser::MATCH:
      case CypherParser::MERGE:
      case CypherParser::OPTIONAL:
      case CypherParser::REMOVE:
      case CypherParser::RETURN:
      case CypherParser::SET:
      case CypherParser::WITH:
      case CypherParser::UNWIND: {
        setState(768);
        regularQuery();
        break;
      }

      case CypherParser::LPAREN:
      case CypherParser::FILTER:
      case CypherParser::EXTRACT:
      case CypherParser::COUNT:
      case CypherParser::ANY:
      case CypherParser::NONE:
      case CypherParser::SINGLE:
      case CypherParser::SHORTEST_PATH:
      case CypherParser::END:
      case CypherParser::ID:
      case CypherParser::ESC_LITERAL: {
        setState(769);
        patternWhere();
        break;
      }

    default:
      throw NoViableAltException(this);
    }
    setState(772);
    match(CypherParser::RBRACE);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- InvocationNameContext ------------------------------------------------------------------

CypherParser::InvocationNameContext::InvocationNameContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

std::vector<CypherParser::SymbolContext *> CypherParser::InvocationNameContext::symbol() {
  return getRuleContexts<CypherParser::SymbolContext>();
}

CypherParser::SymbolContext* CypherParser::InvocationNameContext::symbol(size_t i) {
  return getRuleContext<CypherParser::SymbolContext>(i);
}

std::vector<tree::TerminalNode *> CypherParser::InvocationNameContext::DOT() {
  return getTokens(CypherParser::DOT);
}

tree::TerminalNode* CypherParser::InvocationNameContext::DOT(size_t i) {
  return getToken(CypherParser::DOT, i);
}


size_t CypherParser::InvocationNameContext::getRuleIndex() const {
  return CypherParser::RuleInvocationName;
}

void CypherParser::InvocationNameContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterInvocationName(this);
}

void CypherParser::InvocationNameContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitInvocationName(this);
}


antlrcpp::Any CypherParser::InvocationNameContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitInvocationName(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::InvocationNameContext* CypherParser::invocationName() {
  InvocationNameContext *_localctx = _tracker.createInstance<InvocationNameContext>(_ctx, getState());
  enterRule(_localctx, 148, CypherParser::RuleInvocationName);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(774);
    symbol();
    setState(779);
    _errHandler->sync(this);
    _la = _input->LA(1);
    while (_la == CypherParser::DOT) {
      setState(775);
      match(CypherParser::DOT);
      setState(776);
      symbol();
      setState(781);
      _errHandler->sync(this);
      _la = _input->LA(1);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- FunctionInvocationContext ------------------------------------------------------------------

CypherParser::FunctionInvocationContext::FunctionInvocationContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::InvocationNameContext* CypherParser::FunctionInvocationContext::invocationName() {
  return getRuleContext<CypherParser::InvocationNameContext>(0);
}

tree::TerminalNode* CypherParser::FunctionInvocationContext::LPAREN() {
  return getToken(CypherParser::LPAREN, 0);
}

tree::TerminalNode* CypherParser::FunctionInvocationContext::RPAREN() {
  return getToken(CypherParser::RPAREN, 0);
}

tree::TerminalNode* CypherParser::FunctionInvocationContext::DISTINCT() {
  return getToken(CypherParser::DISTINCT, 0);
}

CypherParser::ExpressionChainContext* CypherParser::FunctionInvocationContext::expressionChain() {
  return getRuleContext<CypherParser::ExpressionChainContext>(0);
}


size_t CypherParser::FunctionInvocationContext::getRuleIndex() const {
  return CypherParser::RuleFunctionInvocation;
}

void CypherParser::FunctionInvocationContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterFunctionInvocation(this);
}

void CypherParser::FunctionInvocationContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitFunctionInvocation(this);
}


antlrcpp::Any CypherParser::FunctionInvocationContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitFunctionInvocation(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::FunctionInvocationContext* CypherParser::functionInvocation() {
  FunctionInvocationContext *_localctx = _tracker.createInstance<FunctionInvocationContext>(_ctx, getState());
  enterRule(_localctx, 150, CypherParser::RuleFunctionInvocation);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(782);
    invocationName();
    setState(783);
    match(CypherParser::LPAREN);
    setState(785);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::DISTINCT) {
      setState(784);
      match(CypherParser::DISTINCT);
    }
    setState(788);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if ((((_la & ~ 0x3fULL) == 0) &&
      ((1ULL << _la) & ((1ULL << CypherParser::LPAREN)
      | (1ULL << CypherParser::LBRACE)
      | (1ULL << CypherParser::LBRACK)
      | (1ULL << CypherParser::SUB)
      | (1ULL << CypherParser::PLUS)
      | (1ULL << CypherParser::DOLLAR)
      | (1ULL << CypherParser::FILTER)
      | (1ULL << CypherParser::EXTRACT)
      | (1ULL << CypherParser::COUNT)
      | (1ULL << CypherParser::ANY)
      | (1ULL << CypherParser::NONE)
      | (1ULL << CypherParser::SINGLE)
      | (1ULL << CypherParser::ALL)
      | (1ULL << CypherParser::EXISTS))) != 0) || ((((_la - 69) & ~ 0x3fULL) == 0) &&
      ((1ULL << (_la - 69)) & ((1ULL << (CypherParser::NOT - 69))
      | (1ULL << (CypherParser::FALSE - 69))
      | (1ULL << (CypherParser::TRUE - 69))
      | (1ULL << (CypherParser::NULL_W - 69))
      | (1ULL << (CypherParser::CASE - 69))
      | (1ULL << (CypherParser::END - 69))
      | (1ULL << (CypherParser::ID - 69))
      | (1ULL << (CypherParser::ESC_LITERAL - 69))
      | (1ULL << (CypherParser::CHAR_LITERAL - 69))
      | (1ULL << (CypherParser::STRING_LITERAL - 69))
      | (1ULL << (CypherParser::DIGIT - 69)))) != 0)) {
      setState(787);
      expressionChain();
    }
    setState(790);
    match(CypherParser::RPAREN);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ParenthesizedExpressionContext ------------------------------------------------------------------

CypherParser::ParenthesizedExpressionContext::ParenthesizedExpressionContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::ParenthesizedExpressionContext::LPAREN() {
  return getToken(CypherParser::LPAREN, 0);
}

CypherParser::ExpressionContext* CypherParser::ParenthesizedExpressionContext::expression() {
  return getRuleContext<CypherParser::ExpressionContext>(0);
}

tree::TerminalNode* CypherParser::ParenthesizedExpressionContext::RPAREN() {
  return getToken(CypherParser::RPAREN, 0);
}


size_t CypherParser::ParenthesizedExpressionContext::getRuleIndex() const {
  return CypherParser::RuleParenthesizedExpression;
}

void CypherParser::ParenthesizedExpressionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterParenthesizedExpression(this);
}

void CypherParser::ParenthesizedExpressionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitParenthesizedExpression(this);
}


antlrcpp::Any CypherParser::ParenthesizedExpressionContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitParenthesizedExpression(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::ParenthesizedExpressionContext* CypherParser::parenthesizedExpression() {
  ParenthesizedExpressionContext *_localctx = _tracker.createInstance<ParenthesizedExpressionContext>(_ctx, getState());
  enterRule(_localctx, 152, CypherParser::RuleParenthesizedExpression);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(792);
    match(CypherParser::LPAREN);
    setState(793);
    expression();
    setState(794);
    match(CypherParser::RPAREN);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- FilterWithContext ------------------------------------------------------------------

CypherParser::FilterWithContext::FilterWithContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::FilterWithContext::LPAREN() {
  return getToken(CypherParser::LPAREN, 0);
}

CypherParser::FilterExpressionContext* CypherParser::FilterWithContext::filterExpression() {
  return getRuleContext<CypherParser::FilterExpressionContext>(0);
}

tree::TerminalNode* CypherParser::FilterWithContext::RPAREN() {
  return getToken(CypherParser::RPAREN, 0);
}

tree::TerminalNode* CypherParser::FilterWithContext::ANY() {
  return getToken(CypherParser::ANY, 0);
}

tree::TerminalNode* CypherParser::FilterWithContext::NONE() {
  return getToken(CypherParser::NONE, 0);
}

tree::TerminalNode* CypherParser::FilterWithContext::SINGLE() {
  return getToken(CypherParser::SINGLE, 0);
}

tree::TerminalNode* CypherParser::FilterWithContext::ALL() {
  return getToken(CypherParser::ALL, 0);
}


size_t CypherParser::FilterWithContext::getRuleIndex() const {
  return CypherParser::RuleFilterWith;
}

void CypherParser::FilterWithContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterFilterWith(this);
}

void CypherParser::FilterWithContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitFilterWith(this);
}


antlrcpp::Any CypherParser::FilterWithContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitFilterWith(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::FilterWithContext* CypherParser::filterWith() {
  FilterWithContext *_localctx = _tracker.createInstance<FilterWithContext>(_ctx, getState());
  enterRule(_localctx, 154, CypherParser::RuleFilterWith);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(796);
    _la = _input->LA(1);
    if (!((((_la & ~ 0x3fULL) == 0) &&
      ((1ULL << _la) & ((1ULL << CypherParser::ANY)
      | (1ULL << CypherParser::NONE)
      | (1ULL << CypherParser::SINGLE)
      | (1ULL << CypherParser::ALL))) != 0))) {
    _errHandler->recoverInline(this);
    }
    else {
      _errHandler->reportMatch(this);
      consume();
    }
    setState(797);
    match(CypherParser::LPAREN);
    setState(798);
    filterExpression();
    setState(799);
    match(CypherParser::RPAREN);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- PatternComprehensionContext ------------------------------------------------------------------

CypherParser::PatternComprehensionContext::PatternComprehensionContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::PatternComprehensionContext::LBRACK() {
  return getToken(CypherParser::LBRACK, 0);
}

CypherParser::RelationshipsChainPatternContext* CypherParser::PatternComprehensionContext::relationshipsChainPattern() {
  return getRuleContext<CypherParser::RelationshipsChainPatternContext>(0);
}

tree::TerminalNode* CypherParser::PatternComprehensionContext::STICK() {
  return getToken(CypherParser::STICK, 0);
}

CypherParser::ExpressionContext* CypherParser::PatternComprehensionContext::expression() {
  return getRuleContext<CypherParser::ExpressionContext>(0);
}

tree::TerminalNode* CypherParser::PatternComprehensionContext::RBRACK() {
  return getToken(CypherParser::RBRACK, 0);
}

CypherParser::LhsContext* CypherParser::PatternComprehensionContext::lhs() {
  return getRuleContext<CypherParser::LhsContext>(0);
}

CypherParser::WhereContext* CypherParser::PatternComprehensionContext::where_() {
  return getRuleContext<CypherParser::WhereContext>(0);
}


size_t CypherParser::PatternComprehensionContext::getRuleIndex() const {
  return CypherParser::RulePatternComprehension;
}

void CypherParser::PatternComprehensionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterPatternComprehension(this);
}

void CypherParser::PatternComprehensionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitPatternComprehension(this);
}


antlrcpp::Any CypherParser::PatternComprehensionContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitPatternComprehension(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::PatternComprehensionContext* CypherParser::patternComprehension() {
  PatternComprehensionContext *_localctx = _tracker.createInstance<PatternComprehensionContext>(_ctx, getState());
  enterRule(_localctx, 156, CypherParser::RulePatternComprehension);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(801);
    match(CypherParser::LBRACK);
    setState(803);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (((((_la - 30) & ~ 0x3fULL) == 0) &&
      ((1ULL << (_la - 30)) & ((1ULL << (CypherParser::FILTER - 30))
      | (1ULL << (CypherParser::EXTRACT - 30))
      | (1ULL << (CypherParser::COUNT - 30))
      | (1ULL << (CypherParser::ANY - 30))
      | (1ULL << (CypherParser::NONE - 30))
      | (1ULL << (CypherParser::SINGLE - 30))
      | (1ULL << (CypherParser::END - 30))
      | (1ULL << (CypherParser::ID - 30))
      | (1ULL << (CypherParser::ESC_LITERAL - 30)))) != 0)) {
      setState(802);
      lhs();
    }
    setState(805);
    relationshipsChainPattern();
    setState(807);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::WHERE) {
      setState(806);
      where_();
    }
    setState(809);
    match(CypherParser::STICK);
    setState(810);
    expression();
    setState(811);
    match(CypherParser::RBRACK);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- RelationshipsChainPatternContext ------------------------------------------------------------------

CypherParser::RelationshipsChainPatternContext::RelationshipsChainPatternContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::NodePatternContext* CypherParser::RelationshipsChainPatternContext::nodePattern() {
  return getRuleContext<CypherParser::NodePatternContext>(0);
}

std::vector<CypherParser::PatternElemChainContext *> CypherParser::RelationshipsChainPatternContext::patternElemChain() {
  return getRuleContexts<CypherParser::PatternElemChainContext>();
}

CypherParser::PatternElemChainContext* CypherParser::RelationshipsChainPatternContext::patternElemChain(size_t i) {
  return getRuleContext<CypherParser::PatternElemChainContext>(i);
}


size_t CypherParser::RelationshipsChainPatternContext::getRuleIndex() const {
  return CypherParser::RuleRelationshipsChainPattern;
}

void CypherParser::RelationshipsChainPatternContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterRelationshipsChainPattern(this);
}

void CypherParser::RelationshipsChainPatternContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitRelationshipsChainPattern(this);
}


antlrcpp::Any CypherParser::RelationshipsChainPatternContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitRelationshipsChainPattern(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::RelationshipsChainPatternContext* CypherParser::relationshipsChainPattern() {
  RelationshipsChainPatternContext *_localctx = _tracker.createInstance<RelationshipsChainPatternContext>(_ctx, getState());
  enterRule(_localctx, 158, CypherParser::RuleRelationshipsChainPattern);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    size_t alt;
    enterOuterAlt(_localctx, 1);
    setState(813);
    nodePattern();
    setState(815); 
    _errHandler->sync(this);
    alt = 1;
    do {
      switch (alt) {
        case 1: {
              setState(814);
              patternElemChain();
              break;
            }

      default:
        throw NoViableAltException(this);
      }
      setState(817); 
      _errHandler->sync(this);
      alt = getInterpreter<atn::ParserATNSimulator>()->adaptivePredict(_input, 93, _ctx);
    } while (alt != 2 && alt != atn::ATN::INVALID_ALT_NUMBER);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ListComprehensionContext ------------------------------------------------------------------

CypherParser::ListComprehensionContext::ListComprehensionContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::ListComprehensionContext::LBRACK() {
  return getToken(CypherParser::LBRACK, 0);
}

CypherParser::FilterExpressionContext* CypherParser::ListComprehensionContext::filterExpression() {
  return getRuleContext<CypherParser::FilterExpressionContext>(0);
}

tree::TerminalNode* CypherParser::ListComprehensionContext::RBRACK() {
  return getToken(CypherParser::RBRACK, 0);
}

tree::TerminalNode* CypherParser::ListComprehensionContext::STICK() {
  return getToken(CypherParser::STICK, 0);
}

CypherParser::ExpressionContext* CypherParser::ListComprehensionContext::expression() {
  return getRuleContext<CypherParser::ExpressionContext>(0);
}


size_t CypherParser::ListComprehensionContext::getRuleIndex() const {
  return CypherParser::RuleListComprehension;
}

void CypherParser::ListComprehensionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterListComprehension(this);
}

void CypherParser::ListComprehensionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitListComprehension(this);
}


antlrcpp::Any CypherParser::ListComprehensionContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitListComprehension(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::ListComprehensionContext* CypherParser::listComprehension() {
  ListComprehensionContext *_localctx = _tracker.createInstance<ListComprehensionContext>(_ctx, getState());
  enterRule(_localctx, 160, CypherParser::RuleListComprehension);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(819);
    match(CypherParser::LBRACK);
    setState(820);
    filterExpression();
    setState(823);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::STICK) {
      setState(821);
      match(CypherParser::STICK);
      setState(822);
      expression();
    }
    setState(825);
    match(CypherParser::RBRACK);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- FilterExpressionContext ------------------------------------------------------------------

CypherParser::FilterExpressionContext::FilterExpressionContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::SymbolContext* CypherParser::FilterExpressionContext::symbol() {
  return getRuleContext<CypherParser::SymbolContext>(0);
}

tree::TerminalNode* CypherParser::FilterExpressionContext::IN() {
  return getToken(CypherParser::IN, 0);
}

CypherParser::ExpressionContext* CypherParser::FilterExpressionContext::expression() {
  return getRuleContext<CypherParser::ExpressionContext>(0);
}

CypherParser::WhereContext* CypherParser::FilterExpressionContext::where_() {
  return getRuleContext<CypherParser::WhereContext>(0);
}


size_t CypherParser::FilterExpressionContext::getRuleIndex() const {
  return CypherParser::RuleFilterExpression;
}

void CypherParser::FilterExpressionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterFilterExpression(this);
}

void CypherParser::FilterExpressionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitFilterExpression(this);
}


antlrcpp::Any CypherParser::FilterExpressionContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitFilterExpression(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::FilterExpressionContext* CypherParser::filterExpression() {
  FilterExpressionContext *_localctx = _tracker.createInstance<FilterExpressionContext>(_ctx, getState());
  enterRule(_localctx, 162, CypherParser::RuleFilterExpression);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(827);
    symbol();
    setState(828);
    match(CypherParser::IN);
    setState(829);
    expression();
    setState(831);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::WHERE) {
      setState(830);
      where_();
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- CountAllContext ------------------------------------------------------------------

CypherParser::CountAllContext::CountAllContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::CountAllContext::COUNT() {
  return getToken(CypherParser::COUNT, 0);
}

tree::TerminalNode* CypherParser::CountAllContext::LPAREN() {
  return getToken(CypherParser::LPAREN, 0);
}

tree::TerminalNode* CypherParser::CountAllContext::MULT() {
  return getToken(CypherParser::MULT, 0);
}

tree::TerminalNode* CypherParser::CountAllContext::RPAREN() {
  return getToken(CypherParser::RPAREN, 0);
}


size_t CypherParser::CountAllContext::getRuleIndex() const {
  return CypherParser::RuleCountAll;
}

void CypherParser::CountAllContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterCountAll(this);
}

void CypherParser::CountAllContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitCountAll(this);
}


antlrcpp::Any CypherParser::CountAllContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitCountAll(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::CountAllContext* CypherParser::countAll() {
  CountAllContext *_localctx = _tracker.createInstance<CountAllContext>(_ctx, getState());
  enterRule(_localctx, 164, CypherParser::RuleCountAll);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(833);
    match(CypherParser::COUNT);
    setState(834);
    match(CypherParser::LPAREN);
    setState(835);
    match(CypherParser::MULT);
    setState(836);
    match(CypherParser::RPAREN);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ExpressionChainContext ------------------------------------------------------------------

CypherParser::ExpressionChainContext::ExpressionChainContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

std::vector<CypherParser::ExpressionContext *> CypherParser::ExpressionChainContext::expression() {
  return getRuleContexts<CypherParser::ExpressionContext>();
}

CypherParser::ExpressionContext* CypherParser::ExpressionChainContext::expression(size_t i) {
  return getRuleContext<CypherParser::ExpressionContext>(i);
}

std::vector<tree::TerminalNode *> CypherParser::ExpressionChainContext::COMMA() {
  return getTokens(CypherParser::COMMA);
}

tree::TerminalNode* CypherParser::ExpressionChainContext::COMMA(size_t i) {
  return getToken(CypherParser::COMMA, i);
}


size_t CypherParser::ExpressionChainContext::getRuleIndex() const {
  return CypherParser::RuleExpressionChain;
}

void CypherParser::ExpressionChainContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterExpressionChain(this);
}

void CypherParser::ExpressionChainContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitExpressionChain(this);
}


antlrcpp::Any CypherParser::ExpressionChainContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitExpressionChain(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::ExpressionChainContext* CypherParser::expressionChain() {
  ExpressionChainContext *_localctx = _tracker.createInstance<ExpressionChainContext>(_ctx, getState());
  enterRule(_localctx, 166, CypherParser::RuleExpressionChain);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(838);
    expression();
    setState(843);
    _errHandler->sync(this);
    _la = _input->LA(1);
    while (_la == CypherParser::COMMA) {
      setState(839);
      match(CypherParser::COMMA);
      setState(840);
      expression();
      setState(845);
      _errHandler->sync(this);
      _la = _input->LA(1);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- CaseExpressionContext ------------------------------------------------------------------

CypherParser::CaseExpressionContext::CaseExpressionContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::CaseExpressionContext::CASE() {
  return getToken(CypherParser::CASE, 0);
}

tree::TerminalNode* CypherParser::CaseExpressionContext::END() {
  return getToken(CypherParser::END, 0);
}

std::vector<CypherParser::ExpressionContext *> CypherParser::CaseExpressionContext::expression() {
  return getRuleContexts<CypherParser::ExpressionContext>();
}

CypherParser::ExpressionContext* CypherParser::CaseExpressionContext::expression(size_t i) {
  return getRuleContext<CypherParser::ExpressionContext>(i);
}

std::vector<tree::TerminalNode *> CypherParser::CaseExpressionContext::WHEN() {
  return getTokens(CypherParser::WHEN);
}

tree::TerminalNode* CypherParser::CaseExpressionContext::WHEN(size_t i) {
  return getToken(CypherParser::WHEN, i);
}

std::vector<tree::TerminalNode *> CypherParser::CaseExpressionContext::THEN() {
  return getTokens(CypherParser::THEN);
}

tree::TerminalNode* CypherParser::CaseExpressionContext::THEN(size_t i) {
  return getToken(CypherParser::THEN, i);
}

tree::TerminalNode* CypherParser::CaseExpressionContext::ELSE() {
  return getToken(CypherParser::ELSE, 0);
}


size_t CypherParser::CaseExpressionContext::getRuleIndex() const {
  return CypherParser::RuleCaseExpression;
}

void CypherParser::CaseExpressionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterCaseExpression(this);
}

void CypherParser::CaseExpressionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitCaseExpression(this);
}


antlrcpp::Any CypherParser::CaseExpressionContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitCaseExpression(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::CaseExpressionContext* CypherParser::caseExpression() {
  CaseExpressionContext *_localctx = _tracker.createInstance<CaseExpressionContext>(_ctx, getState());
  enterRule(_localctx, 168, CypherParser::RuleCaseExpression);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(846);
    match(CypherParser::CASE);
    setState(848);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if ((((_la & ~ 0x3fULL) == 0) &&
      ((1ULL << _la) & ((1ULL << CypherParser::LPAREN)
      | (1ULL << CypherParser::LBRACE)
      | (1ULL << CypherParser::LBRACK)
      | (1ULL << CypherParser::SUB)
      | (1ULL << CypherParser::PLUS)
      | (1ULL << CypherParser::DOLLAR)
      | (1ULL << CypherParser::FILTER)
      | (1ULL << CypherParser::EXTRACT)
      | (1ULL << CypherParser::COUNT)
      | (1ULL << CypherParser::ANY)
      | (1ULL << CypherParser::NONE)
      | (1ULL << CypherParser::SINGLE)
      | (1ULL << CypherParser::ALL)
      | (1ULL << CypherParser::EXISTS))) != 0) || ((((_la - 69) & ~ 0x3fULL) == 0) &&
      ((1ULL << (_la - 69)) & ((1ULL << (CypherParser::NOT - 69))
      | (1ULL << (CypherParser::FALSE - 69))
      | (1ULL << (CypherParser::TRUE - 69))
      | (1ULL << (CypherParser::NULL_W - 69))
      | (1ULL << (CypherParser::CASE - 69))
      | (1ULL << (CypherParser::END - 69))
      | (1ULL << (CypherParser::ID - 69))
      | (1ULL << (CypherParser::ESC_LITERAL - 69))
      | (1ULL << (CypherParser::CHAR_LITERAL - 69))
      | (1ULL << (CypherParser::STRING_LITERAL - 69))
      | (1ULL << (CypherParser::DIGIT - 69)))) != 0)) {
      setState(847);
      expression();
    }
    setState(855); 
    _errHandler->sync(this);
    _la = _input->LA(1);
    do {
      setState(850);
      match(CypherParser::WHEN);
      setState(851);
      expression();
      setState(852);
      match(CypherParser::THEN);
      setState(853);
      expression();
      setState(857); 
      _errHandler->sync(this);
      _la = _input->LA(1);
    } while (_la == CypherParser::WHEN);
    setState(861);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::ELSE) {
      setState(859);
      match(CypherParser::ELSE);
      setState(860);
      expression();
    }
    setState(863);
    match(CypherParser::END);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ParameterContext ------------------------------------------------------------------

CypherParser::ParameterContext::ParameterContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::ParameterContext::DOLLAR() {
  return getToken(CypherParser::DOLLAR, 0);
}

CypherParser::SymbolContext* CypherParser::ParameterContext::symbol() {
  return getRuleContext<CypherParser::SymbolContext>(0);
}

CypherParser::NumLitContext* CypherParser::ParameterContext::numLit() {
  return getRuleContext<CypherParser::NumLitContext>(0);
}


size_t CypherParser::ParameterContext::getRuleIndex() const {
  return CypherParser::RuleParameter;
}

void CypherParser::ParameterContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterParameter(this);
}

void CypherParser::ParameterContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitParameter(this);
}


antlrcpp::Any CypherParser::ParameterContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitParameter(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::ParameterContext* CypherParser::parameter() {
  ParameterContext *_localctx = _tracker.createInstance<ParameterContext>(_ctx, getState());
  enterRule(_localctx, 170, CypherParser::RuleParameter);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(865);
    match(CypherParser::DOLLAR);
    setState(868);
    _errHandler->sync(this);
    switch (_input->LA(1)) {
      case CypherParser::FILTER:
      case CypherParser::EXTRACT:
      case CypherParser::COUNT:
      case CypherParser::ANY:
      case CypherParser::NONE:
      case CypherParser::SINGLE:
      case CypherParser::END:
      case CypherParser::ID:
      case CypherParser::ESC_LITERAL: {
        setState(866);
        symbol();
        break;
      }

      case CypherParser::DIGIT: {
        setState(867);
        numLit();
        break;
      }

    default:
      throw NoViableAltException(this);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- LiteralContext ------------------------------------------------------------------

CypherParser::LiteralContext::LiteralContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::BoolLitContext* CypherParser::LiteralContext::boolLit() {
  return getRuleContext<CypherParser::BoolLitContext>(0);
}

CypherParser::NumLitContext* CypherParser::LiteralContext::numLit() {
  return getRuleContext<CypherParser::NumLitContext>(0);
}

tree::TerminalNode* CypherParser::LiteralContext::NULL_W() {
  return getToken(CypherParser::NULL_W, 0);
}

CypherParser::StringLitContext* CypherParser::LiteralContext::stringLit() {
  return getRuleContext<CypherParser::StringLitContext>(0);
}

CypherParser::CharLitContext* CypherParser::LiteralContext::charLit() {
  return getRuleContext<CypherParser::CharLitContext>(0);
}

CypherParser::ListLitContext* CypherParser::LiteralContext::listLit() {
  return getRuleContext<CypherParser::ListLitContext>(0);
}

CypherParser::MapLitContext* CypherParser::LiteralContext::mapLit() {
  return getRuleContext<CypherParser::MapLitContext>(0);
}


size_t CypherParser::LiteralContext::getRuleIndex() const {
  return CypherParser::RuleLiteral;
}

void CypherParser::LiteralContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterLiteral(this);
}

void CypherParser::LiteralContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitLiteral(this);
}


antlrcpp::Any CypherParser::LiteralContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitLiteral(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::LiteralContext* CypherParser::literal() {
  LiteralContext *_localctx = _tracker.createInstance<LiteralContext>(_ctx, getState());
  enterRule(_localctx, 172, CypherParser::RuleLiteral);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    setState(877);
    _errHandler->sync(this);
    switch (_input->LA(1)) {
      case CypherParser::FALSE:
      case CypherParser::TRUE: {
        enterOuterAlt(_localctx, 1);
        setState(870);
        boolLit();
        break;
      }

      case CypherParser::DIGIT: {
        enterOuterAlt(_localctx, 2);
        setState(871);
        numLit();
        break;
      }

      case CypherParser::NULL_W: {
        enterOuterAlt(_localctx, 3);
        setState(872);
        match(CypherParser::NULL_W);
        break;
      }

      case CypherParser::STRING_LITERAL: {
        enterOuterAlt(_localctx, 4);
        setState(873);
        stringLit();
        break;
      }

      case CypherParser::CHAR_LITERAL: {
        enterOuterAlt(_localctx, 5);
        setState(874);
        charLit();
        break;
      }

      case CypherParser::LBRACK: {
        enterOuterAlt(_localctx, 6);
        setState(875);
        listLit();
        break;
      }

      case CypherParser::LBRACE: {
        enterOuterAlt(_localctx, 7);
        setState(876);
        mapLit();
        break;
      }

    default:
      throw NoViableAltException(this);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- RangeLitContext ------------------------------------------------------------------

CypherParser::RangeLitContext::RangeLitContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::RangeLitContext::MULT() {
  return getToken(CypherParser::MULT, 0);
}

std::vector<CypherParser::NumLitContext *> CypherParser::RangeLitContext::numLit() {
  return getRuleContexts<CypherParser::NumLitContext>();
}

CypherParser::NumLitContext* CypherParser::RangeLitContext::numLit(size_t i) {
  return getRuleContext<CypherParser::NumLitContext>(i);
}

tree::TerminalNode* CypherParser::RangeLitContext::RANGE() {
  return getToken(CypherParser::RANGE, 0);
}


size_t CypherParser::RangeLitContext::getRuleIndex() const {
  return CypherParser::RuleRangeLit;
}

void CypherParser::RangeLitContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterRangeLit(this);
}

void CypherParser::RangeLitContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitRangeLit(this);
}


antlrcpp::Any CypherParser::RangeLitContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitRangeLit(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::RangeLitContext* CypherParser::rangeLit() {
  RangeLitContext *_localctx = _tracker.createInstance<RangeLitContext>(_ctx, getState());
  enterRule(_localctx, 174, CypherParser::RuleRangeLit);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(879);
    match(CypherParser::MULT);
    setState(881);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::DIGIT) {
      setState(880);
      numLit();
    }
    setState(887);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == CypherParser::RANGE) {
      setState(883);
      match(CypherParser::RANGE);
      setState(885);
      _errHandler->sync(this);

      _la = _input->LA(1);
      if (_la == CypherParser::DIGIT) {
        setState(884);
        numLit();
      }
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- BoolLitContext ------------------------------------------------------------------

CypherParser::BoolLitContext::BoolLitContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::BoolLitContext::FALSE() {
  return getToken(CypherParser::FALSE, 0);
}

tree::TerminalNode* CypherParser::BoolLitContext::TRUE() {
  return getToken(CypherParser::TRUE, 0);
}


size_t CypherParser::BoolLitContext::getRuleIndex() const {
  return CypherParser::RuleBoolLit;
}

void CypherParser::BoolLitContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterBoolLit(this);
}

void CypherParser::BoolLitContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitBoolLit(this);
}


antlrcpp::Any CypherParser::BoolLitContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitBoolLit(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::BoolLitContext* CypherParser::boolLit() {
  BoolLitContext *_localctx = _tracker.createInstance<BoolLitContext>(_ctx, getState());
  enterRule(_localctx, 176, CypherParser::RuleBoolLit);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(889);
    _la = _input->LA(1);
    if (!(_la == CypherParser::FALSE

    || _la == CypherParser::TRUE)) {
    _errHandler->recoverInline(this);
    }
    else {
      _errHandler->reportMatch(this);
      consume();
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- NumLitContext ------------------------------------------------------------------

CypherParser::NumLitContext::NumLitContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::NumLitContext::DIGIT() {
  return getToken(CypherParser::DIGIT, 0);
}


size_t CypherParser::NumLitContext::getRuleIndex() const {
  return CypherParser::RuleNumLit;
}

void CypherParser::NumLitContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterNumLit(this);
}

void CypherParser::NumLitContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitNumLit(this);
}


antlrcpp::Any CypherParser::NumLitContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitNumLit(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::NumLitContext* CypherParser::numLit() {
  NumLitContext *_localctx = _tracker.createInstance<NumLitContext>(_ctx, getState());
  enterRule(_localctx, 178, CypherParser::RuleNumLit);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(891);
    match(CypherParser::DIGIT);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- StringLitContext ------------------------------------------------------------------

CypherParser::StringLitContext::StringLitContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::StringLitContext::STRING_LITERAL() {
  return getToken(CypherParser::STRING_LITERAL, 0);
}


size_t CypherParser::StringLitContext::getRuleIndex() const {
  return CypherParser::RuleStringLit;
}

void CypherParser::StringLitContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterStringLit(this);
}

void CypherParser::StringLitContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitStringLit(this);
}


antlrcpp::Any CypherParser::StringLitContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitStringLit(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::StringLitContext* CypherParser::stringLit() {
  StringLitContext *_localctx = _tracker.createInstance<StringLitContext>(_ctx, getState());
  enterRule(_localctx, 180, CypherParser::RuleStringLit);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(893);
    match(CypherParser::STRING_LITERAL);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- CharLitContext ------------------------------------------------------------------

CypherParser::CharLitContext::CharLitContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::CharLitContext::CHAR_LITERAL() {
  return getToken(CypherParser::CHAR_LITERAL, 0);
}


size_t CypherParser::CharLitContext::getRuleIndex() const {
  return CypherParser::RuleCharLit;
}

void CypherParser::CharLitContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterCharLit(this);
}

void CypherParser::CharLitContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitCharLit(this);
}


antlrcpp::Any CypherParser::CharLitContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitCharLit(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::CharLitContext* CypherParser::charLit() {
  CharLitContext *_localctx = _tracker.createInstance<CharLitContext>(_ctx, getState());
  enterRule(_localctx, 182, CypherParser::RuleCharLit);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(895);
    match(CypherParser::CHAR_LITERAL);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ListLitContext ------------------------------------------------------------------

CypherParser::ListLitContext::ListLitContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::ListLitContext::LBRACK() {
  return getToken(CypherParser::LBRACK, 0);
}

tree::TerminalNode* CypherParser::ListLitContext::RBRACK() {
  return getToken(CypherParser::RBRACK, 0);
}

CypherParser::ExpressionChainContext* CypherParser::ListLitContext::expressionChain() {
  return getRuleContext<CypherParser::ExpressionChainContext>(0);
}


size_t CypherParser::ListLitContext::getRuleIndex() const {
  return CypherParser::RuleListLit;
}

void CypherParser::ListLitContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterListLit(this);
}

void CypherParser::ListLitContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitListLit(this);
}


antlrcpp::Any CypherParser::ListLitContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitListLit(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::ListLitContext* CypherParser::listLit() {
  ListLitContext *_localctx = _tracker.createInstance<ListLitContext>(_ctx, getState());
  enterRule(_localctx, 184, CypherParser::RuleListLit);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(897);
    match(CypherParser::LBRACK);
    setState(899);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if ((((_la & ~ 0x3fULL) == 0) &&
      ((1ULL << _la) & ((1ULL << CypherParser::LPAREN)
      | (1ULL << CypherParser::LBRACE)
      | (1ULL << CypherParser::LBRACK)
      | (1ULL << CypherParser::SUB)
      | (1ULL << CypherParser::PLUS)
      | (1ULL << CypherParser::DOLLAR)
      | (1ULL << CypherParser::FILTER)
      | (1ULL << CypherParser::EXTRACT)
      | (1ULL << CypherParser::COUNT)
      | (1ULL << CypherParser::ANY)
      | (1ULL << CypherParser::NONE)
      | (1ULL << CypherParser::SINGLE)
      | (1ULL << CypherParser::ALL)
      | (1ULL << CypherParser::EXISTS))) != 0) || ((((_la - 69) & ~ 0x3fULL) == 0) &&
      ((1ULL << (_la - 69)) & ((1ULL << (CypherParser::NOT - 69))
      | (1ULL << (CypherParser::FALSE - 69))
      | (1ULL << (CypherParser::TRUE - 69))
      | (1ULL << (CypherParser::NULL_W - 69))
      | (1ULL << (CypherParser::CASE - 69))
      | (1ULL << (CypherParser::END - 69))
      | (1ULL << (CypherParser::ID - 69))
      | (1ULL << (CypherParser::ESC_LITERAL - 69))
      | (1ULL << (CypherParser::CHAR_LITERAL - 69))
      | (1ULL << (CypherParser::STRING_LITERAL - 69))
      | (1ULL << (CypherParser::DIGIT - 69)))) != 0)) {
      setState(898);
      expressionChain();
    }
    setState(901);
    match(CypherParser::RBRACK);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- MapLitContext ------------------------------------------------------------------

CypherParser::MapLitContext::MapLitContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::MapLitContext::LBRACE() {
  return getToken(CypherParser::LBRACE, 0);
}

tree::TerminalNode* CypherParser::MapLitContext::RBRACE() {
  return getToken(CypherParser::RBRACE, 0);
}

std::vector<CypherParser::MapPairContext *> CypherParser::MapLitContext::mapPair() {
  return getRuleContexts<CypherParser::MapPairContext>();
}

CypherParser::MapPairContext* CypherParser::MapLitContext::mapPair(size_t i) {
  return getRuleContext<CypherParser::MapPairContext>(i);
}

std::vector<tree::TerminalNode *> CypherParser::MapLitContext::COMMA() {
  return getTokens(CypherParser::COMMA);
}

tree::TerminalNode* CypherParser::MapLitContext::COMMA(size_t i) {
  return getToken(CypherParser::COMMA, i);
}


size_t CypherParser::MapLitContext::getRuleIndex() const {
  return CypherParser::RuleMapLit;
}

void CypherParser::MapLitContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterMapLit(this);
}

void CypherParser::MapLitContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitMapLit(this);
}


antlrcpp::Any CypherParser::MapLitContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitMapLit(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::MapLitContext* CypherParser::mapLit() {
  MapLitContext *_localctx = _tracker.createInstance<MapLitContext>(_ctx, getState());
  enterRule(_localctx, 186, CypherParser::RuleMapLit);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(903);
    match(CypherParser::LBRACE);
    setState(912);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (((((_la - 30) & ~ 0x3fULL) == 0) &&
      ((1ULL << (_la - 30)) & ((1ULL << (CypherParser::FILTER - 30))
      | (1ULL << (CypherParser::EXTRACT - 30))
      | (1ULL << (CypherParser::COUNT - 30))
      | (1ULL << (CypherParser::ANY - 30))
      | (1ULL << (CypherParser::NONE - 30))
      | (1ULL << (CypherParser::SINGLE - 30))
      | (1ULL << (CypherParser::ALL - 30))
      | (1ULL << (CypherParser::ASC - 30))
      | (1ULL << (CypherParser::ASCENDING - 30))
      | (1ULL << (CypherParser::BY - 30))
      | (1ULL << (CypherParser::CREATE - 30))
      | (1ULL << (CypherParser::DELETE - 30))
      | (1ULL << (CypherParser::DESC - 30))
      | (1ULL << (CypherParser::DESCENDING - 30))
      | (1ULL << (CypherParser::DETACH - 30))
      | (1ULL << (CypherParser::EXISTS - 30))
      | (1ULL << (CypherParser::EXPLAIN - 30))
      | (1ULL << (CypherParser::LIMIT - 30))
      | (1ULL << (CypherParser::MATCH - 30))
      | (1ULL << (CypherParser::MERGE - 30))
      | (1ULL << (CypherParser::ON - 30))
      | (1ULL << (CypherParser::OPTIONAL - 30))
      | (1ULL << (CypherParser::ORDER - 30))
      | (1ULL << (CypherParser::REMOVE - 30))
      | (1ULL << (CypherParser::RETURN - 30))
      | (1ULL << (CypherParser::SET - 30))
      | (1ULL << (CypherParser::SKIP_W - 30))
      | (1ULL << (CypherParser::WHERE - 30))
      | (1ULL << (CypherParser::WITH - 30))
      | (1ULL << (CypherParser::UNION - 30))
      | (1ULL << (CypherParser::UNWIND - 30))
      | (1ULL << (CypherParser::AND - 30))
      | (1ULL << (CypherParser::AS - 30))
      | (1ULL << (CypherParser::CONTAINS - 30))
      | (1ULL << (CypherParser::DISTINCT - 30))
      | (1ULL << (CypherParser::ENDS - 30))
      | (1ULL << (CypherParser::IN - 30))
      | (1ULL << (CypherParser::INDEX - 30))
      | (1ULL << (CypherParser::IS - 30))
      | (1ULL << (CypherParser::NOT - 30))
      | (1ULL << (CypherParser::OR - 30))
      | (1ULL << (CypherParser::STARTS - 30))
      | (1ULL << (CypherParser::XOR - 30))
      | (1ULL << (CypherParser::SHORTEST_PATH - 30))
      | (1ULL << (CypherParser::FALSE - 30))
      | (1ULL << (CypherParser::TRUE - 30))
      | (1ULL << (CypherParser::NULL_W - 30))
      | (1ULL << (CypherParser::CONSTRAINT - 30))
      | (1ULL << (CypherParser::DO - 30))
      | (1ULL << (CypherParser::FOR - 30))
      | (1ULL << (CypherParser::REQUIRE - 30))
      | (1ULL << (CypherParser::UNIQUE - 30))
      | (1ULL << (CypherParser::CASE - 30))
      | (1ULL << (CypherParser::WHEN - 30))
      | (1ULL << (CypherParser::THEN - 30))
      | (1ULL << (CypherParser::ELSE - 30))
      | (1ULL << (CypherParser::END - 30))
      | (1ULL << (CypherParser::MANDATORY - 30))
      | (1ULL << (CypherParser::SCALAR - 30))
      | (1ULL << (CypherParser::OF - 30))
      | (1ULL << (CypherParser::ADD - 30))
      | (1ULL << (CypherParser::DROP - 30))
      | (1ULL << (CypherParser::ID - 30))
      | (1ULL << (CypherParser::ESC_LITERAL - 30)))) != 0)) {
      setState(904);
      mapPair();
      setState(909);
      _errHandler->sync(this);
      _la = _input->LA(1);
      while (_la == CypherParser::COMMA) {
        setState(905);
        match(CypherParser::COMMA);
        setState(906);
        mapPair();
        setState(911);
        _errHandler->sync(this);
        _la = _input->LA(1);
      }
    }
    setState(914);
    match(CypherParser::RBRACE);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- MapPairContext ------------------------------------------------------------------

CypherParser::MapPairContext::MapPairContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::NameContext* CypherParser::MapPairContext::name() {
  return getRuleContext<CypherParser::NameContext>(0);
}

tree::TerminalNode* CypherParser::MapPairContext::COLON() {
  return getToken(CypherParser::COLON, 0);
}

CypherParser::ExpressionContext* CypherParser::MapPairContext::expression() {
  return getRuleContext<CypherParser::ExpressionContext>(0);
}


size_t CypherParser::MapPairContext::getRuleIndex() const {
  return CypherParser::RuleMapPair;
}

void CypherParser::MapPairContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterMapPair(this);
}

void CypherParser::MapPairContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitMapPair(this);
}


antlrcpp::Any CypherParser::MapPairContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitMapPair(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::MapPairContext* CypherParser::mapPair() {
  MapPairContext *_localctx = _tracker.createInstance<MapPairContext>(_ctx, getState());
  enterRule(_localctx, 188, CypherParser::RuleMapPair);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(916);
    name();
    setState(917);
    match(CypherParser::COLON);
    setState(918);
    expression();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- NameContext ------------------------------------------------------------------

CypherParser::NameContext::NameContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

CypherParser::SymbolContext* CypherParser::NameContext::symbol() {
  return getRuleContext<CypherParser::SymbolContext>(0);
}

CypherParser::ReservedWordContext* CypherParser::NameContext::reservedWord() {
  return getRuleContext<CypherParser::ReservedWordContext>(0);
}


size_t CypherParser::NameContext::getRuleIndex() const {
  return CypherParser::RuleName;
}

void CypherParser::NameContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterName(this);
}

void CypherParser::NameContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitName(this);
}


antlrcpp::Any CypherParser::NameContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitName(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::NameContext* CypherParser::name() {
  NameContext *_localctx = _tracker.createInstance<NameContext>(_ctx, getState());
  enterRule(_localctx, 190, CypherParser::RuleName);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    setState(922);
    _errHandler->sync(this);
    switch (_input->LA(1)) {
      case CypherParser::FILTER:
      case CypherParser::EXTRACT:
      case CypherParser::COUNT:
      case CypherParser::ANY:
      case CypherParser::NONE:
      case CypherParser::SINGLE:
      case CypherParser::END:
      case CypherParser::ID:
      case CypherParser::ESC_LITERAL: {
        enterOuterAlt(_localctx, 1);
        setState(920);
        symbol();
        break;
      }

      case CypherParser::ALL:
      case CypherParser::ASC:
      case CypherParser::ASCENDING:
      case CypherParser::BY:
      case CypherParser::CREATE:
      case CypherParser::DELETE:
      case CypherParser::DESC:
      case CypherParser::DESCENDING:
      case CypherParser::DETACH:
      case CypherParser::EXISTS:
      case CypherParser::EXPLAIN:
      case CypherParser::LIMIT:
      case CypherParser::MATCH:
      case CypherParser::MERGE:
      case CypherParser::ON:
      case CypherParser::OPTIONAL:
      case CypherParser::ORDER:
      case CypherParser::REMOVE:
      case CypherParser::RETURN:
      case CypherParser::SET:
      case CypherParser::SKIP_W:
      case CypherParser::WHERE:
      case CypherParser::WITH:
      case CypherParser::UNION:
      case CypherParser::UNWIND:
      case CypherParser::AND:
      case CypherParser::AS:
      case CypherParser::CONTAINS:
      case CypherParser::DISTINCT:
      case CypherParser::ENDS:
      case CypherParser::IN:
      case CypherParser::INDEX:
      case CypherParser::IS:
      case CypherParser::NOT:
      case CypherParser::OR:
      case CypherParser::STARTS:
      case CypherParser::XOR:
      case CypherParser::SHORTEST_PATH:
      case CypherParser::FALSE:
      case CypherParser::TRUE:
      case CypherParser::NULL_W:
      case CypherParser::CONSTRAINT:
      case CypherParser::DO:
      case CypherParser::FOR:
      case CypherParser::REQUIRE:
      case CypherParser::UNIQUE:
      case CypherParser::CASE:
      case CypherParser::WHEN:
      case CypherParser::THEN:
      case CypherParser::ELSE:
      case CypherParser::MANDATORY:
      case CypherParser::SCALAR:
      case CypherParser::OF:
      case CypherParser::ADD:
      case CypherParser::DROP: {
        enterOuterAlt(_localctx, 2);
        setState(921);
        reservedWord();
        break;
      }

    default:
      throw NoViableAltException(this);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- SymbolContext ------------------------------------------------------------------

CypherParser::SymbolContext::SymbolContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::SymbolContext::FILTER() {
  return getToken(CypherParser::FILTER, 0);
}

tree::TerminalNode* CypherParser::SymbolContext::EXTRACT() {
  return getToken(CypherParser::EXTRACT, 0);
}

tree::TerminalNode* CypherParser::SymbolContext::COUNT() {
  return getToken(CypherParser::COUNT, 0);
}

tree::TerminalNode* CypherParser::SymbolContext::ANY() {
  return getToken(CypherParser::ANY, 0);
}

tree::TerminalNode* CypherParser::SymbolContext::NONE() {
  return getToken(CypherParser::NONE, 0);
}

tree::TerminalNode* CypherParser::SymbolContext::SINGLE() {
  return getToken(CypherParser::SINGLE, 0);
}

tree::TerminalNode* CypherParser::SymbolContext::END() {
  return getToken(CypherParser::END, 0);
}

tree::TerminalNode* CypherParser::SymbolContext::ID() {
  return getToken(CypherParser::ID, 0);
}

tree::TerminalNode* CypherParser::SymbolContext::ESC_LITERAL() {
  return getToken(CypherParser::ESC_LITERAL, 0);
}


size_t CypherParser::SymbolContext::getRuleIndex() const {
  return CypherParser::RuleSymbol;
}

void CypherParser::SymbolContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterSymbol(this);
}

void CypherParser::SymbolContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitSymbol(this);
}


antlrcpp::Any CypherParser::SymbolContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitSymbol(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::SymbolContext* CypherParser::symbol() {
  SymbolContext *_localctx = _tracker.createInstance<SymbolContext>(_ctx, getState());
  enterRule(_localctx, 192, CypherParser::RuleSymbol);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(924);
    _la = _input->LA(1);
    if (!(((((_la - 30) & ~ 0x3fULL) == 0) &&
      ((1ULL << (_la - 30)) & ((1ULL << (CypherParser::FILTER - 30))
      | (1ULL << (CypherParser::EXTRACT - 30))
      | (1ULL << (CypherParser::COUNT - 30))
      | (1ULL << (CypherParser::ANY - 30))
      | (1ULL << (CypherParser::NONE - 30))
      | (1ULL << (CypherParser::SINGLE - 30))
      | (1ULL << (CypherParser::END - 30))
      | (1ULL << (CypherParser::ID - 30))
      | (1ULL << (CypherParser::ESC_LITERAL - 30)))) != 0))) {
    _errHandler->recoverInline(this);
    }
    else {
      _errHandler->reportMatch(this);
      consume();
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ReservedWordContext ------------------------------------------------------------------

CypherParser::ReservedWordContext::ReservedWordContext(ParserRuleContext *parent, size_t invokingState)
  : CypherParserContext(parent, invokingState) {
}

tree::TerminalNode* CypherParser::ReservedWordContext::ALL() {
  return getToken(CypherParser::ALL, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::ASC() {
  return getToken(CypherParser::ASC, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::ASCENDING() {
  return getToken(CypherParser::ASCENDING, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::BY() {
  return getToken(CypherParser::BY, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::CREATE() {
  return getToken(CypherParser::CREATE, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::DELETE() {
  return getToken(CypherParser::DELETE, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::DESC() {
  return getToken(CypherParser::DESC, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::DESCENDING() {
  return getToken(CypherParser::DESCENDING, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::DETACH() {
  return getToken(CypherParser::DETACH, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::EXISTS() {
  return getToken(CypherParser::EXISTS, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::EXPLAIN() {
  return getToken(CypherParser::EXPLAIN, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::LIMIT() {
  return getToken(CypherParser::LIMIT, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::MATCH() {
  return getToken(CypherParser::MATCH, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::MERGE() {
  return getToken(CypherParser::MERGE, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::ON() {
  return getToken(CypherParser::ON, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::OPTIONAL() {
  return getToken(CypherParser::OPTIONAL, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::ORDER() {
  return getToken(CypherParser::ORDER, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::REMOVE() {
  return getToken(CypherParser::REMOVE, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::RETURN() {
  return getToken(CypherParser::RETURN, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::SET() {
  return getToken(CypherParser::SET, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::SKIP_W() {
  return getToken(CypherParser::SKIP_W, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::WHERE() {
  return getToken(CypherParser::WHERE, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::WITH() {
  return getToken(CypherParser::WITH, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::UNION() {
  return getToken(CypherParser::UNION, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::UNWIND() {
  return getToken(CypherParser::UNWIND, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::AND() {
  return getToken(CypherParser::AND, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::AS() {
  return getToken(CypherParser::AS, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::CONTAINS() {
  return getToken(CypherParser::CONTAINS, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::DISTINCT() {
  return getToken(CypherParser::DISTINCT, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::ENDS() {
  return getToken(CypherParser::ENDS, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::IN() {
  return getToken(CypherParser::IN, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::INDEX() {
  return getToken(CypherParser::INDEX, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::IS() {
  return getToken(CypherParser::IS, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::NOT() {
  return getToken(CypherParser::NOT, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::OR() {
  return getToken(CypherParser::OR, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::STARTS() {
  return getToken(CypherParser::STARTS, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::XOR() {
  return getToken(CypherParser::XOR, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::SHORTEST_PATH() {
  return getToken(CypherParser::SHORTEST_PATH, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::FALSE() {
  return getToken(CypherParser::FALSE, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::TRUE() {
  return getToken(CypherParser::TRUE, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::NULL_W() {
  return getToken(CypherParser::NULL_W, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::CONSTRAINT() {
  return getToken(CypherParser::CONSTRAINT, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::DO() {
  return getToken(CypherParser::DO, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::FOR() {
  return getToken(CypherParser::FOR, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::REQUIRE() {
  return getToken(CypherParser::REQUIRE, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::UNIQUE() {
  return getToken(CypherParser::UNIQUE, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::CASE() {
  return getToken(CypherParser::CASE, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::WHEN() {
  return getToken(CypherParser::WHEN, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::THEN() {
  return getToken(CypherParser::THEN, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::ELSE() {
  return getToken(CypherParser::ELSE, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::MANDATORY() {
  return getToken(CypherParser::MANDATORY, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::SCALAR() {
  return getToken(CypherParser::SCALAR, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::OF() {
  return getToken(CypherParser::OF, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::ADD() {
  return getToken(CypherParser::ADD, 0);
}

tree::TerminalNode* CypherParser::ReservedWordContext::DROP() {
  return getToken(CypherParser::DROP, 0);
}


size_t CypherParser::ReservedWordContext::getRuleIndex() const {
  return CypherParser::RuleReservedWord;
}

void CypherParser::ReservedWordContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterReservedWord(this);
}

void CypherParser::ReservedWordContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<CypherParserListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitReservedWord(this);
}


antlrcpp::Any CypherParser::ReservedWordContext::accept(tree::ParseTreeVisitor *visitor) {
  if (auto parserVisitor = dynamic_cast<CypherParserVisitor*>(visitor))
    return parserVisitor->visitReservedWord(this);
  else
    return visitor->visitChildren(this);
}

CypherParser::ReservedWordContext* CypherParser::reservedWord() {
  ReservedWordContext *_localctx = _tracker.createInstance<ReservedWordContext>(_ctx, getState());
  enterRule(_localctx, 194, CypherParser::RuleReservedWord);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(926);
    _la = _input->LA(1);
    if (!(((((_la - 36) & ~ 0x3fULL) == 0) &&
      ((1ULL << (_la - 36)) & ((1ULL << (CypherParser::ALL - 36))
      | (1ULL << (CypherParser::ASC - 36))
      | (1ULL << (CypherParser::ASCENDING - 36))
      | (1ULL << (CypherParser::BY - 36))
      | (1ULL << (CypherParser::CREATE - 36))
      | (1ULL << (CypherParser::DELETE - 36))
      | (1ULL << (CypherParser::DESC - 36))
      | (1ULL << (CypherParser::DESCENDING - 36))
      | (1ULL << (CypherParser::DETACH - 36))
      | (1ULL << (CypherParser::EXISTS - 36))
      | (1ULL << (CypherParser::EXPLAIN - 36))
      | (1ULL << (CypherParser::LIMIT - 36))
      | (1ULL << (CypherParser::MATCH - 36))
      | (1ULL << (CypherParser::MERGE - 36))
      | (1ULL << (CypherParser::ON - 36))
      | (1ULL << (CypherParser::OPTIONAL - 36))
      | (1ULL << (CypherParser::ORDER - 36))
      | (1ULL << (CypherParser::REMOVE - 36))
      | (1ULL << (CypherParser::RETURN - 36))
      | (1ULL << (CypherParser::SET - 36))
      | (1ULL << (CypherParser::SKIP_W - 36))
      | (1ULL << (CypherParser::WHERE - 36))
      | (1ULL << (CypherParser::WITH - 36))
      | (1ULL << (CypherParser::UNION - 36))
      | (1ULL << (CypherParser::UNWIND - 36))
      | (1ULL << (CypherParser::AND - 36))
      | (1ULL << (CypherParser::AS - 36))
      | (1ULL << (CypherParser::CONTAINS - 36))
      | (1ULL << (CypherParser::DISTINCT - 36))
      | (1ULL << (CypherParser::ENDS - 36))
      | (1ULL << (CypherParser::IN - 36))
      | (1ULL << (CypherParser::INDEX - 36))
      | (1ULL << (CypherParser::IS - 36))
      | (1ULL << (CypherParser::NOT - 36))
      | (1ULL << (CypherParser::OR - 36))
      | (1ULL << (CypherParser::STARTS - 36))
      | (1ULL << (CypherParser::XOR - 36))
      | (1ULL << (CypherParser::SHORTEST_PATH - 36))
      | (1ULL << (CypherParser::FALSE - 36))
      | (1ULL << (CypherParser::TRUE - 36))
      | (1ULL << (CypherParser::NULL_W - 36))
      | (1ULL << (CypherParser::CONSTRAINT - 36))
      | (1ULL << (CypherParser::DO - 36))
      | (1ULL << (CypherParser::FOR - 36))
      | (1ULL << (CypherParser::REQUIRE - 36))
      | (1ULL << (CypherParser::UNIQUE - 36))
      | (1ULL << (CypherParser::CASE - 36))
      | (1ULL << (CypherParser::WHEN - 36))
      | (1ULL << (CypherParser::THEN - 36))
      | (1ULL << (CypherParser::ELSE - 36))
      | (1ULL << (CypherParser::MANDATORY - 36))
      | (1ULL << (CypherParser::SCALAR - 36))
      | (1ULL << (CypherParser::OF - 36))
      | (1ULL << (CypherParser::ADD - 36))
      | (1ULL << (CypherParser::DROP - 36)))) != 0))) {
    _errHandler->recoverInline(this);
    }
    else {
      _errHandler->reportMatch(this);
      consume();
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

// Static vars and initialization.
std::vector<dfa::DFA> CypherParser::_decisionToDFA;
atn::PredictionContextCache CypherParser::_sharedContextCache;

// We own the ATN which in turn owns the ATN states.
atn::ATN CypherParser::_atn;
std::vector<uint16_t> CypherParser::_serializedATN;

std::vector<std::string> CypherParser::_ruleNames = {
  "script", "queries", "query", "explainSt", "createIndexSt", "regularQuery", 
  "singleQuery", "standaloneCall", "returnSt", "withSt", "skipSt", "limitSt", 
  "projectionBody", "projectionItems", "projectionItem", "orderItem", "orderSt", 
  "singlePartQ", "multiPartQ", "matchSt", "unwindSt", "readingStatement", 
  "updatingStatement", "deleteSt", "removeSt", "removeItem", "queryCallSt", 
  "parenExpressionChain", "yieldItems", "yieldItem", "mergeSt", "mergeAction", 
  "setSt", "setItem", "nodeLabels", "createSt", "patternWhere", "where", 
  "pattern", "expression", "xorExpression", "andExpression", "notExpression", 
  "comparisonExpression", "stringListNullExpression", "inExpression", "comparisonSigns", 
  "addSubExpression", "multDivExpression", "powerExpression", "unaryAddSubExpression", 
  "atomicExpression", "listExpression", "stringExpression", "stringExpPrefix", 
  "nullExpression", "propertyOrLabelExpression", "propertyExpression", "patternPart", 
  "shortestPathWrapper", "patternElem", "patternElemChain", "qppElemChain", 
  "qppQuantifier", "qppInt", "properties", "nodePattern", "atom", "lhs", 
  "relationshipPattern", "relationDetail", "relationshipTypes", "unionSt", 
  "subqueryExist", "invocationName", "functionInvocation", "parenthesizedExpression", 
  "filterWith", "patternComprehension", "relationshipsChainPattern", "listComprehension", 
  "filterExpression", "countAll", "expressionChain", "caseExpression", "parameter", 
  "literal", "rangeLit", "boolLit", "numLit", "stringLit", "charLit", "listLit", 
  "mapLit", "mapPair", "name", "symbol", "reservedWord"
};

std::vector<std::string> CypherParser::_literalNames = {
  "", "'='", "'+='", "'<='", "'>='", "'>'", "'<'", "'<>'", "'..'", "';'", 
  "'.'", "','", "'('", "')'", "'{'", "'}'", "'['", "']'", "'-'", "'+'", 
  "'/'", "'%'", "'^'", "'*'", "'`'", "':'", "'|'", "'$'", "'CALL'", "'YIELD'", 
  "'FILTER'", "'EXTRACT'", "'COUNT'", "'ANY'", "'NONE'", "'SINGLE'", "'ALL'", 
  "'ASC'", "'ASCENDING'", "'BY'", "'CREATE'", "'DELETE'", "'DESC'", "'DESCENDING'", 
  "'DETACH'", "'EXISTS'", "'EXPLAIN'", "'LIMIT'", "'MATCH'", "'MERGE'", 
  "'ON'", "'OPTIONAL'", "'ORDER'", "'REMOVE'", "'RETURN'", "'SET'", "'SKIP'", 
  "'WHERE'", "'WITH'", "'UNION'", "'UNWIND'", "'AND'", "'AS'", "'CONTAINS'", 
  "'DISTINCT'", "'ENDS'", "'IN'", "'INDEX'", "'IS'", "'NOT'", "'OR'", "'STARTS'", 
  "'XOR'", "'shortestPath'", "'FALSE'", "'TRUE'", "'NULL'", "'CONSTRAINT'", 
  "'DO'", "'FOR'", "'REQUIRE'", "'UNIQUE'", "'CASE'", "'WHEN'", "'THEN'", 
  "'ELSE'", "'END'", "'MANDATORY'", "'SCALAR'", "'OF'", "'ADD'", "'DROP'"
};

std::vector<std::string> CypherParser::_symbolicNames = {
  "", "ASSIGN", "ADD_ASSIGN", "LE", "GE", "GT", "LT", "NOT_EQUAL", "RANGE", 
  "SEMI", "DOT", "COMMA", "LPAREN", "RPAREN", "LBRACE", "RBRACE", "LBRACK", 
  "RBRACK", "SUB", "PLUS", "DIV", "MOD", "CARET", "MULT", "ESC", "COLON", 
  "STICK", "DOLLAR", "CALL", "YIELD", "FILTER", "EXTRACT", "COUNT", "ANY", 
  "NONE", "SINGLE", "ALL", "ASC", "ASCENDING", "BY", "CREATE", "DELETE", 
  "DESC", "DESCENDING", "DETACH", "EXISTS", "EXPLAIN", "LIMIT", "MATCH", 
  "MERGE", "ON", "OPTIONAL", "ORDER", "REMOVE", "RETURN", "SET", "SKIP_W", 
  "WHERE", "WITH", "UNION", "UNWIND", "AND", "AS", "CONTAINS", "DISTINCT", 
  "ENDS", "IN", "INDEX", "IS", "NOT", "OR", "STARTS", "XOR", "SHORTEST_PATH", 
  "FALSE", "TRUE", "NULL_W", "CONSTRAINT", "DO", "FOR", "REQUIRE", "UNIQUE", 
  "CASE", "WHEN", "THEN", "ELSE", "END", "MANDATORY", "SCALAR", "OF", "ADD", 
  "DROP", "ID", "ESC_LITERAL", "CHAR_LITERAL", "STRING_LITERAL", "DIGIT", 
  "FLOAT", "WS", "COMMENT", "LINE_COMMENT", "Letter"
};

dfa::Vocabulary CypherParser::_vocabulary(_literalNames, _symbolicNames);

std::vector<std::string> CypherParser::_tokenNames;

CypherParser::Initializer::Initializer() {
	for (size_t i = 0; i < _symbolicNames.size(); ++i) {
		std::string name = _vocabulary.getLiteralName(i);
		if (name.empty()) {
			name = _vocabulary.getSymbolicName(i);
		}

		if (name.empty()) {
			_tokenNames.push_back("<INVALID>");
		} else {
      _tokenNames.push_back(name);
    }
	}

  _serializedATN = {
    0x3, 0x608b, 0xa72a, 0x8133, 0xb9ed, 0x417c, 0x3be7, 0x7786, 0x5964, 
    0x3, 0x67, 0x3a3, 0x4, 0x2, 0x9, 0x2, 0x4, 0x3, 0x9, 0x3, 0x4, 0x4, 
    0x9, 0x4, 0x4, 0x5, 0x9, 0x5, 0x4, 0x6, 0x9, 0x6, 0x4, 0x7, 0x9, 0x7, 
    0x4, 0x8, 0x9, 0x8, 0x4, 0x9, 0x9, 0x9, 0x4, 0xa, 0x9, 0xa, 0x4, 0xb, 
    0x9, 0xb, 0x4, 0xc, 0x9, 0xc, 0x4, 0xd, 0x9, 0xd, 0x4, 0xe, 0x9, 0xe, 
    0x4, 0xf, 0x9, 0xf, 0x4, 0x10, 0x9, 0x10, 0x4, 0x11, 0x9, 0x11, 0x4, 
    0x12, 0x9, 0x12, 0x4, 0x13, 0x9, 0x13, 0x4, 0x14, 0x9, 0x14, 0x4, 0x15, 
    0x9, 0x15, 0x4, 0x16, 0x9, 0x16, 0x4, 0x17, 0x9, 0x17, 0x4, 0x18, 0x9, 
    0x18, 0x4, 0x19, 0x9, 0x19, 0x4, 0x1a, 0x9, 0x1a, 0x4, 0x1b, 0x9, 0x1b, 
    0x4, 0x1c, 0x9, 0x1c, 0x4, 0x1d, 0x9, 0x1d, 0x4, 0x1e, 0x9, 0x1e, 0x4, 
    0x1f, 0x9, 0x1f, 0x4, 0x20, 0x9, 0x20, 0x4, 0x21, 0x9, 0x21, 0x4, 0x22, 
    0x9, 0x22, 0x4, 0x23, 0x9, 0x23, 0x4, 0x24, 0x9, 0x24, 0x4, 0x25, 0x9, 
    0x25, 0x4, 0x26, 0x9, 0x26, 0x4, 0x27, 0x9, 0x27, 0x4, 0x28, 0x9, 0x28, 
    0x4, 0x29, 0x9, 0x29, 0x4, 0x2a, 0x9, 0x2a, 0x4, 0x2b, 0x9, 0x2b, 0x4, 
    0x2c, 0x9, 0x2c, 0x4, 0x2d, 0x9, 0x2d, 0x4, 0x2e, 0x9, 0x2e, 0x4, 0x2f, 
    0x9, 0x2f, 0x4, 0x30, 0x9, 0x30, 0x4, 0x31, 0x9, 0x31, 0x4, 0x32, 0x9, 
    0x32, 0x4, 0x33, 0x9, 0x33, 0x4, 0x34, 0x9, 0x34, 0x4, 0x35, 0x9, 0x35, 
    0x4, 0x36, 0x9, 0x36, 0x4, 0x37, 0x9, 0x37, 0x4, 0x38, 0x9, 0x38, 0x4, 
    0x39, 0x9, 0x39, 0x4, 0x3a, 0x9, 0x3a, 0x4, 0x3b, 0x9, 0x3b, 0x4, 0x3c, 
    0x9, 0x3c, 0x4, 0x3d, 0x9, 0x3d, 0x4, 0x3e, 0x9, 0x3e, 0x4, 0x3f, 0x9, 
    0x3f, 0x4, 0x40, 0x9, 0x40, 0x4, 0x41, 0x9, 0x41, 0x4, 0x42, 0x9, 0x42, 
    0x4, 0x43, 0x9, 0x43, 0x4, 0x44, 0x9, 0x44, 0x4, 0x45, 0x9, 0x45, 0x4, 
    0x46, 0x9, 0x46, 0x4, 0x47, 0x9, 0x47, 0x4, 0x48, 0x9, 0x48, 0x4, 0x49, 
    0x9, 0x49, 0x4, 0x4a, 0x9, 0x4a, 0x4, 0x4b, 0x9, 0x4b, 0x4, 0x4c, 0x9, 
    0x4c, 0x4, 0x4d, 0x9, 0x4d, 0x4, 0x4e, 0x9, 0x4e, 0x4, 0x4f, 0x9, 0x4f, 
    0x4, 0x50, 0x9, 0x50, 0x4, 0x51, 0x9, 0x51, 0x4, 0x52, 0x9, 0x52, 0x4, 
    0x53, 0x9, 0x53, 0x4, 0x54, 0x9, 0x54, 0x4, 0x55, 0x9, 0x55, 0x4, 0x56, 
    0x9, 0x56, 0x4, 0x57, 0x9, 0x57, 0x4, 0x58, 0x9, 0x58, 0x4, 0x59, 0x9, 
    0x59, 0x4, 0x5a, 0x9, 0x5a, 0x4, 0x5b, 0x9, 0x5b, 0x4, 0x5c, 0x9, 0x5c, 
    0x4, 0x5d, 0x9, 0x5d, 0x4, 0x5e, 0x9, 0x5e, 0x4, 0x5f, 0x9, 0x5f, 0x4, 
    0x60, 0x9, 0x60, 0x4, 0x61, 0x9, 0x61, 0x4, 0x62, 0x9, 0x62, 0x4, 0x63, 
    0x9, 0x63, 0x3, 0x2, 0x3, 0x2, 0x5, 0x2, 0xc9, 0xa, 0x2, 0x3, 0x2, 0x3, 
    0x2, 0x3, 0x3, 0x3, 0x3, 0x3, 0x3, 0x7, 0x3, 0xd0, 0xa, 0x3, 0xc, 0x3, 
    0xe, 0x3, 0xd3, 0xb, 0x3, 0x3, 0x3, 0x3, 0x3, 0x3, 0x4, 0x3, 0x4, 0x3, 
    0x4, 0x3, 0x4, 0x5, 0x4, 0xdb, 0xa, 0x4, 0x3, 0x5, 0x3, 0x5, 0x3, 0x5, 
    0x5, 0x5, 0xe0, 0xa, 0x5, 0x3, 0x6, 0x3, 0x6, 0x3, 0x6, 0x3, 0x6, 0x3, 
    0x6, 0x3, 0x6, 0x3, 0x6, 0x3, 0x6, 0x3, 0x6, 0x5, 0x6, 0xeb, 0xa, 0x6, 
    0x3, 0x7, 0x3, 0x7, 0x7, 0x7, 0xef, 0xa, 0x7, 0xc, 0x7, 0xe, 0x7, 0xf2, 
    0xb, 0x7, 0x3, 0x8, 0x3, 0x8, 0x5, 0x8, 0xf6, 0xa, 0x8, 0x3, 0x9, 0x3, 
    0x9, 0x3, 0x9, 0x5, 0x9, 0xfb, 0xa, 0x9, 0x3, 0x9, 0x3, 0x9, 0x3, 0x9, 
    0x5, 0x9, 0x100, 0xa, 0x9, 0x5, 0x9, 0x102, 0xa, 0x9, 0x3, 0xa, 0x3, 
    0xa, 0x3, 0xa, 0x3, 0xb, 0x3, 0xb, 0x3, 0xb, 0x5, 0xb, 0x10a, 0xa, 0xb, 
    0x3, 0xc, 0x3, 0xc, 0x3, 0xc, 0x3, 0xd, 0x3, 0xd, 0x3, 0xd, 0x3, 0xe, 
    0x5, 0xe, 0x113, 0xa, 0xe, 0x3, 0xe, 0x3, 0xe, 0x5, 0xe, 0x117, 0xa, 
    0xe, 0x3, 0xe, 0x5, 0xe, 0x11a, 0xa, 0xe, 0x3, 0xe, 0x5, 0xe, 0x11d, 
    0xa, 0xe, 0x3, 0xf, 0x3, 0xf, 0x5, 0xf, 0x121, 0xa, 0xf, 0x3, 0xf, 0x3, 
    0xf, 0x7, 0xf, 0x125, 0xa, 0xf, 0xc, 0xf, 0xe, 0xf, 0x128, 0xb, 0xf, 
    0x3, 0x10, 0x3, 0x10, 0x3, 0x10, 0x5, 0x10, 0x12d, 0xa, 0x10, 0x3, 0x11, 
    0x3, 0x11, 0x5, 0x11, 0x131, 0xa, 0x11, 0x3, 0x12, 0x3, 0x12, 0x3, 0x12, 
    0x3, 0x12, 0x3, 0x12, 0x7, 0x12, 0x138, 0xa, 0x12, 0xc, 0x12, 0xe, 0x12, 
    0x13b, 0xb, 0x12, 0x3, 0x13, 0x7, 0x13, 0x13e, 0xa, 0x13, 0xc, 0x13, 
    0xe, 0x13, 0x141, 0xb, 0x13, 0x3, 0x13, 0x3, 0x13, 0x6, 0x13, 0x145, 
    0xa, 0x13, 0xd, 0x13, 0xe, 0x13, 0x146, 0x3, 0x13, 0x5, 0x13, 0x14a, 
    0xa, 0x13, 0x5, 0x13, 0x14c, 0xa, 0x13, 0x3, 0x14, 0x7, 0x14, 0x14f, 
    0xa, 0x14, 0xc, 0x14, 0xe, 0x14, 0x152, 0xb, 0x14, 0x3, 0x14, 0x3, 0x14, 
    0x7, 0x14, 0x156, 0xa, 0x14, 0xc, 0x14, 0xe, 0x14, 0x159, 0xb, 0x14, 
    0x3, 0x14, 0x6, 0x14, 0x15c, 0xa, 0x14, 0xd, 0x14, 0xe, 0x14, 0x15d, 
    0x3, 0x14, 0x3, 0x14, 0x3, 0x15, 0x5, 0x15, 0x163, 0xa, 0x15, 0x3, 0x15, 
    0x3, 0x15, 0x3, 0x15, 0x3, 0x16, 0x3, 0x16, 0x3, 0x16, 0x3, 0x16, 0x3, 
    0x16, 0x3, 0x17, 0x3, 0x17, 0x3, 0x17, 0x5, 0x17, 0x170, 0xa, 0x17, 
    0x3, 0x18, 0x3, 0x18, 0x3, 0x18, 0x3, 0x18, 0x3, 0x18, 0x5, 0x18, 0x177, 
    0xa, 0x18, 0x3, 0x19, 0x5, 0x19, 0x17a, 0xa, 0x19, 0x3, 0x19, 0x3, 0x19, 
    0x3, 0x19, 0x3, 0x1a, 0x3, 0x1a, 0x3, 0x1a, 0x3, 0x1a, 0x7, 0x1a, 0x183, 
    0xa, 0x1a, 0xc, 0x1a, 0xe, 0x1a, 0x186, 0xb, 0x1a, 0x3, 0x1b, 0x3, 0x1b, 
    0x3, 0x1b, 0x3, 0x1b, 0x5, 0x1b, 0x18c, 0xa, 0x1b, 0x3, 0x1c, 0x3, 0x1c, 
    0x3, 0x1c, 0x3, 0x1c, 0x3, 0x1c, 0x5, 0x1c, 0x193, 0xa, 0x1c, 0x3, 0x1d, 
    0x3, 0x1d, 0x5, 0x1d, 0x197, 0xa, 0x1d, 0x3, 0x1d, 0x3, 0x1d, 0x3, 0x1e, 
    0x3, 0x1e, 0x3, 0x1e, 0x7, 0x1e, 0x19e, 0xa, 0x1e, 0xc, 0x1e, 0xe, 0x1e, 
    0x1a1, 0xb, 0x1e, 0x3, 0x1e, 0x5, 0x1e, 0x1a4, 0xa, 0x1e, 0x3, 0x1f, 
    0x3, 0x1f, 0x3, 0x1f, 0x5, 0x1f, 0x1a9, 0xa, 0x1f, 0x3, 0x1f, 0x3, 0x1f, 
    0x3, 0x20, 0x3, 0x20, 0x3, 0x20, 0x7, 0x20, 0x1b0, 0xa, 0x20, 0xc, 0x20, 
    0xe, 0x20, 0x1b3, 0xb, 0x20, 0x3, 0x21, 0x3, 0x21, 0x3, 0x21, 0x3, 0x21, 
    0x3, 0x22, 0x3, 0x22, 0x3, 0x22, 0x3, 0x22, 0x7, 0x22, 0x1bd, 0xa, 0x22, 
    0xc, 0x22, 0xe, 0x22, 0x1c0, 0xb, 0x22, 0x3, 0x23, 0x3, 0x23, 0x3, 0x23, 
    0x3, 0x23, 0x3, 0x23, 0x3, 0x23, 0x3, 0x23, 0x3, 0x23, 0x3, 0x23, 0x3, 
    0x23, 0x3, 0x23, 0x5, 0x23, 0x1cd, 0xa, 0x23, 0x3, 0x24, 0x3, 0x24, 
    0x6, 0x24, 0x1d1, 0xa, 0x24, 0xd, 0x24, 0xe, 0x24, 0x1d2, 0x3, 0x25, 
    0x3, 0x25, 0x3, 0x25, 0x3, 0x26, 0x3, 0x26, 0x5, 0x26, 0x1da, 0xa, 0x26, 
    0x3, 0x27, 0x3, 0x27, 0x3, 0x27, 0x3, 0x28, 0x3, 0x28, 0x3, 0x28, 0x7, 
    0x28, 0x1e2, 0xa, 0x28, 0xc, 0x28, 0xe, 0x28, 0x1e5, 0xb, 0x28, 0x3, 
    0x29, 0x3, 0x29, 0x3, 0x29, 0x7, 0x29, 0x1ea, 0xa, 0x29, 0xc, 0x29, 
    0xe, 0x29, 0x1ed, 0xb, 0x29, 0x3, 0x2a, 0x3, 0x2a, 0x3, 0x2a, 0x7, 0x2a, 
    0x1f2, 0xa, 0x2a, 0xc, 0x2a, 0xe, 0x2a, 0x1f5, 0xb, 0x2a, 0x3, 0x2b, 
    0x3, 0x2b, 0x3, 0x2b, 0x7, 0x2b, 0x1fa, 0xa, 0x2b, 0xc, 0x2b, 0xe, 0x2b, 
    0x1fd, 0xb, 0x2b, 0x3, 0x2c, 0x7, 0x2c, 0x200, 0xa, 0x2c, 0xc, 0x2c, 
    0xe, 0x2c, 0x203, 0xb, 0x2c, 0x3, 0x2c, 0x3, 0x2c, 0x3, 0x2d, 0x3, 0x2d, 
    0x3, 0x2d, 0x3, 0x2d, 0x7, 0x2d, 0x20b, 0xa, 0x2d, 0xc, 0x2d, 0xe, 0x2d, 
    0x20e, 0xb, 0x2d, 0x3, 0x2e, 0x3, 0x2e, 0x3, 0x2e, 0x3, 0x2e, 0x5, 0x2e, 
    0x214, 0xa, 0x2e, 0x3, 0x2f, 0x3, 0x2f, 0x3, 0x2f, 0x3, 0x30, 0x3, 0x30, 
    0x3, 0x31, 0x3, 0x31, 0x3, 0x31, 0x7, 0x31, 0x21e, 0xa, 0x31, 0xc, 0x31, 
    0xe, 0x31, 0x221, 0xb, 0x31, 0x3, 0x32, 0x3, 0x32, 0x3, 0x32, 0x7, 0x32, 
    0x226, 0xa, 0x32, 0xc, 0x32, 0xe, 0x32, 0x229, 0xb, 0x32, 0x3, 0x33, 
    0x3, 0x33, 0x3, 0x33, 0x7, 0x33, 0x22e, 0xa, 0x33, 0xc, 0x33, 0xe, 0x33, 
    0x231, 0xb, 0x33, 0x3, 0x34, 0x5, 0x34, 0x234, 0xa, 0x34, 0x3, 0x34, 
    0x3, 0x34, 0x3, 0x35, 0x3, 0x35, 0x7, 0x35, 0x23a, 0xa, 0x35, 0xc, 0x35, 
    0xe, 0x35, 0x23d, 0xb, 0x35, 0x3, 0x36, 0x3, 0x36, 0x5, 0x36, 0x241, 
    0xa, 0x36, 0x3, 0x36, 0x3, 0x36, 0x5, 0x36, 0x245, 0xa, 0x36, 0x3, 0x36, 
    0x5, 0x36, 0x248, 0xa, 0x36, 0x3, 0x36, 0x3, 0x36, 0x3, 0x37, 0x3, 0x37, 
    0x3, 0x37, 0x3, 0x38, 0x3, 0x38, 0x3, 0x38, 0x3, 0x38, 0x3, 0x38, 0x5, 
    0x38, 0x254, 0xa, 0x38, 0x3, 0x39, 0x3, 0x39, 0x5, 0x39, 0x258, 0xa, 
    0x39, 0x3, 0x39, 0x3, 0x39, 0x3, 0x3a, 0x3, 0x3a, 0x5, 0x3a, 0x25e, 
    0xa, 0x3a, 0x3, 0x3b, 0x3, 0x3b, 0x3, 0x3b, 0x7, 0x3b, 0x263, 0xa, 0x3b, 
    0xc, 0x3b, 0xe, 0x3b, 0x266, 0xb, 0x3b, 0x3, 0x3c, 0x3, 0x3c, 0x3, 0x3c, 
    0x5, 0x3c, 0x26b, 0xa, 0x3c, 0x3, 0x3c, 0x3, 0x3c, 0x5, 0x3c, 0x26f, 
    0xa, 0x3c, 0x3, 0x3d, 0x3, 0x3d, 0x3, 0x3d, 0x3, 0x3d, 0x3, 0x3d, 0x3, 
    0x3e, 0x3, 0x3e, 0x3, 0x3e, 0x7, 0x3e, 0x279, 0xa, 0x3e, 0xc, 0x3e, 
    0xe, 0x3e, 0x27c, 0xb, 0x3e, 0x3, 0x3e, 0x3, 0x3e, 0x3, 0x3e, 0x3, 0x3e, 
    0x5, 0x3e, 0x282, 0xa, 0x3e, 0x5, 0x3e, 0x284, 0xa, 0x3e, 0x3, 0x3f, 
    0x3, 0x3f, 0x3, 0x3f, 0x3, 0x40, 0x3, 0x40, 0x3, 0x40, 0x3, 0x40, 0x3, 
    0x40, 0x3, 0x40, 0x3, 0x41, 0x3, 0x41, 0x3, 0x41, 0x3, 0x41, 0x3, 0x41, 
    0x3, 0x41, 0x3, 0x41, 0x3, 0x41, 0x3, 0x41, 0x3, 0x41, 0x3, 0x41, 0x3, 
    0x41, 0x3, 0x41, 0x3, 0x41, 0x3, 0x41, 0x3, 0x41, 0x3, 0x41, 0x3, 0x41, 
    0x3, 0x41, 0x3, 0x41, 0x3, 0x41, 0x3, 0x41, 0x3, 0x41, 0x3, 0x41, 0x3, 
    0x41, 0x5, 0x41, 0x2a8, 0xa, 0x41, 0x3, 0x42, 0x3, 0x42, 0x3, 0x43, 
    0x3, 0x43, 0x5, 0x43, 0x2ae, 0xa, 0x43, 0x3, 0x44, 0x3, 0x44, 0x5, 0x44, 
    0x2b2, 0xa, 0x44, 0x3, 0x44, 0x5, 0x44, 0x2b5, 0xa, 0x44, 0x3, 0x44, 
    0x5, 0x44, 0x2b8, 0xa, 0x44, 0x3, 0x44, 0x3, 0x44, 0x3, 0x45, 0x3, 0x45, 
    0x3, 0x45, 0x3, 0x45, 0x3, 0x45, 0x3, 0x45, 0x3, 0x45, 0x3, 0x45, 0x3, 
    0x45, 0x3, 0x45, 0x3, 0x45, 0x3, 0x45, 0x5, 0x45, 0x2c8, 0xa, 0x45, 
    0x3, 0x46, 0x3, 0x46, 0x3, 0x46, 0x3, 0x47, 0x3, 0x47, 0x3, 0x47, 0x5, 
    0x47, 0x2d0, 0xa, 0x47, 0x3, 0x47, 0x3, 0x47, 0x5, 0x47, 0x2d4, 0xa, 
    0x47, 0x3, 0x47, 0x3, 0x47, 0x5, 0x47, 0x2d8, 0xa, 0x47, 0x3, 0x47, 
    0x3, 0x47, 0x5, 0x47, 0x2dc, 0xa, 0x47, 0x5, 0x47, 0x2de, 0xa, 0x47, 
    0x3, 0x48, 0x3, 0x48, 0x5, 0x48, 0x2e2, 0xa, 0x48, 0x3, 0x48, 0x5, 0x48, 
    0x2e5, 0xa, 0x48, 0x3, 0x48, 0x5, 0x48, 0x2e8, 0xa, 0x48, 0x3, 0x48, 
    0x5, 0x48, 0x2eb, 0xa, 0x48, 0x3, 0x48, 0x3, 0x48, 0x3, 0x49, 0x3, 0x49, 
    0x3, 0x49, 0x3, 0x49, 0x5, 0x49, 0x2f3, 0xa, 0x49, 0x3, 0x49, 0x7, 0x49, 
    0x2f6, 0xa, 0x49, 0xc, 0x49, 0xe, 0x49, 0x2f9, 0xb, 0x49, 0x3, 0x4a, 
    0x3, 0x4a, 0x5, 0x4a, 0x2fd, 0xa, 0x4a, 0x3, 0x4a, 0x3, 0x4a, 0x3, 0x4b, 
    0x3, 0x4b, 0x3, 0x4b, 0x3, 0x4b, 0x5, 0x4b, 0x305, 0xa, 0x4b, 0x3, 0x4b, 
    0x3, 0x4b, 0x3, 0x4c, 0x3, 0x4c, 0x3, 0x4c, 0x7, 0x4c, 0x30c, 0xa, 0x4c, 
    0xc, 0x4c, 0xe, 0x4c, 0x30f, 0xb, 0x4c, 0x3, 0x4d, 0x3, 0x4d, 0x3, 0x4d, 
    0x5, 0x4d, 0x314, 0xa, 0x4d, 0x3, 0x4d, 0x5, 0x4d, 0x317, 0xa, 0x4d, 
    0x3, 0x4d, 0x3, 0x4d, 0x3, 0x4e, 0x3, 0x4e, 0x3, 0x4e, 0x3, 0x4e, 0x3, 
    0x4f, 0x3, 0x4f, 0x3, 0x4f, 0x3, 0x4f, 0x3, 0x4f, 0x3, 0x50, 0x3, 0x50, 
    0x5, 0x50, 0x326, 0xa, 0x50, 0x3, 0x50, 0x3, 0x50, 0x5, 0x50, 0x32a, 
    0xa, 0x50, 0x3, 0x50, 0x3, 0x50, 0x3, 0x50, 0x3, 0x50, 0x3, 0x51, 0x3, 
    0x51, 0x6, 0x51, 0x332, 0xa, 0x51, 0xd, 0x51, 0xe, 0x51, 0x333, 0x3, 
    0x52, 0x3, 0x52, 0x3, 0x52, 0x3, 0x52, 0x5, 0x52, 0x33a, 0xa, 0x52, 
    0x3, 0x52, 0x3, 0x52, 0x3, 0x53, 0x3, 0x53, 0x3, 0x53, 0x3, 0x53, 0x5, 
    0x53, 0x342, 0xa, 0x53, 0x3, 0x54, 0x3, 0x54, 0x3, 0x54, 0x3, 0x54, 
    0x3, 0x54, 0x3, 0x55, 0x3, 0x55, 0x3, 0x55, 0x7, 0x55, 0x34c, 0xa, 0x55, 
    0xc, 0x55, 0xe, 0x55, 0x34f, 0xb, 0x55, 0x3, 0x56, 0x3, 0x56, 0x5, 0x56, 
    0x353, 0xa, 0x56, 0x3, 0x56, 0x3, 0x56, 0x3, 0x56, 0x3, 0x56, 0x3, 0x56, 
    0x6, 0x56, 0x35a, 0xa, 0x56, 0xd, 0x56, 0xe, 0x56, 0x35b, 0x3, 0x56, 
    0x3, 0x56, 0x5, 0x56, 0x360, 0xa, 0x56, 0x3, 0x56, 0x3, 0x56, 0x3, 0x57, 
    0x3, 0x57, 0x3, 0x57, 0x5, 0x57, 0x367, 0xa, 0x57, 0x3, 0x58, 0x3, 0x58, 
    0x3, 0x58, 0x3, 0x58, 0x3, 0x58, 0x3, 0x58, 0x3, 0x58, 0x5, 0x58, 0x370, 
    0xa, 0x58, 0x3, 0x59, 0x3, 0x59, 0x5, 0x59, 0x374, 0xa, 0x59, 0x3, 0x59, 
    0x3, 0x59, 0x5, 0x59, 0x378, 0xa, 0x59, 0x5, 0x59, 0x37a, 0xa, 0x59, 
    0x3, 0x5a, 0x3, 0x5a, 0x3, 0x5b, 0x3, 0x5b, 0x3, 0x5c, 0x3, 0x5c, 0x3, 
    0x5d, 0x3, 0x5d, 0x3, 0x5e, 0x3, 0x5e, 0x5, 0x5e, 0x386, 0xa, 0x5e, 
    0x3, 0x5e, 0x3, 0x5e, 0x3, 0x5f, 0x3, 0x5f, 0x3, 0x5f, 0x3, 0x5f, 0x7, 
    0x5f, 0x38e, 0xa, 0x5f, 0xc, 0x5f, 0xe, 0x5f, 0x391, 0xb, 0x5f, 0x5, 
    0x5f, 0x393, 0xa, 0x5f, 0x3, 0x5f, 0x3, 0x5f, 0x3, 0x60, 0x3, 0x60, 
    0x3, 0x60, 0x3, 0x60, 0x3, 0x61, 0x3, 0x61, 0x5, 0x61, 0x39d, 0xa, 0x61, 
    0x3, 0x62, 0x3, 0x62, 0x3, 0x63, 0x3, 0x63, 0x3, 0x63, 0x2, 0x2, 0x64, 
    0x2, 0x4, 0x6, 0x8, 0xa, 0xc, 0xe, 0x10, 0x12, 0x14, 0x16, 0x18, 0x1a, 
    0x1c, 0x1e, 0x20, 0x22, 0x24, 0x26, 0x28, 0x2a, 0x2c, 0x2e, 0x30, 0x32, 
    0x34, 0x36, 0x38, 0x3a, 0x3c, 0x3e, 0x40, 0x42, 0x44, 0x46, 0x48, 0x4a, 
    0x4c, 0x4e, 0x50, 0x52, 0x54, 0x56, 0x58, 0x5a, 0x5c, 0x5e, 0x60, 0x62, 
    0x64, 0x66, 0x68, 0x6a, 0x6c, 0x6e, 0x70, 0x72, 0x74, 0x76, 0x78, 0x7a, 
    0x7c, 0x7e, 0x80, 0x82, 0x84, 0x86, 0x88, 0x8a, 0x8c, 0x8e, 0x90, 0x92, 
    0x94, 0x96, 0x98, 0x9a, 0x9c, 0x9e, 0xa0, 0xa2, 0xa4, 0xa6, 0xa8, 0xaa, 
    0xac, 0xae, 0xb0, 0xb2, 0xb4, 0xb6, 0xb8, 0xba, 0xbc, 0xbe, 0xc0, 0xc2, 
    0xc4, 0x2, 0xd, 0x4, 0x2, 0x27, 0x28, 0x2c, 0x2d, 0x4, 0x2, 0x2a, 0x2a, 
    0x32, 0x32, 0x3, 0x2, 0x3, 0x4, 0x4, 0x2, 0x3, 0x3, 0x5, 0x9, 0x3, 0x2, 
    0x14, 0x15, 0x4, 0x2, 0x16, 0x17, 0x19, 0x19, 0x4, 0x2, 0x5e, 0x5e, 
    0x62, 0x62, 0x3, 0x2, 0x23, 0x26, 0x3, 0x2, 0x4c, 0x4d, 0x5, 0x2, 0x20, 
    0x25, 0x58, 0x58, 0x5e, 0x5f, 0x4, 0x2, 0x26, 0x57, 0x59, 0x5d, 0x2, 
    0x3cb, 0x2, 0xc6, 0x3, 0x2, 0x2, 0x2, 0x4, 0xcc, 0x3, 0x2, 0x2, 0x2, 
    0x6, 0xda, 0x3, 0x2, 0x2, 0x2, 0x8, 0xdc, 0x3, 0x2, 0x2, 0x2, 0xa, 0xe1, 
    0x3, 0x2, 0x2, 0x2, 0xc, 0xec, 0x3, 0x2, 0x2, 0x2, 0xe, 0xf5, 0x3, 0x2, 
    0x2, 0x2, 0x10, 0xf7, 0x3, 0x2, 0x2, 0x2, 0x12, 0x103, 0x3, 0x2, 0x2, 
    0x2, 0x14, 0x106, 0x3, 0x2, 0x2, 0x2, 0x16, 0x10b, 0x3, 0x2, 0x2, 0x2, 
    0x18, 0x10e, 0x3, 0x2, 0x2, 0x2, 0x1a, 0x112, 0x3, 0x2, 0x2, 0x2, 0x1c, 
    0x120, 0x3, 0x2, 0x2, 0x2, 0x1e, 0x129, 0x3, 0x2, 0x2, 0x2, 0x20, 0x12e, 
    0x3, 0x2, 0x2, 0x2, 0x22, 0x132, 0x3, 0x2, 0x2, 0x2, 0x24, 0x13f, 0x3, 
    0x2, 0x2, 0x2, 0x26, 0x150, 0x3, 0x2, 0x2, 0x2, 0x28, 0x162, 0x3, 0x2, 
    0x2, 0x2, 0x2a, 0x167, 0x3, 0x2, 0x2, 0x2, 0x2c, 0x16f, 0x3, 0x2, 0x2, 
    0x2, 0x2e, 0x176, 0x3, 0x2, 0x2, 0x2, 0x30, 0x179, 0x3, 0x2, 0x2, 0x2, 
    0x32, 0x17e, 0x3, 0x2, 0x2, 0x2, 0x34, 0x18b, 0x3, 0x2, 0x2, 0x2, 0x36, 
    0x18d, 0x3, 0x2, 0x2, 0x2, 0x38, 0x194, 0x3, 0x2, 0x2, 0x2, 0x3a, 0x19a, 
    0x3, 0x2, 0x2, 0x2, 0x3c, 0x1a8, 0x3, 0x2, 0x2, 0x2, 0x3e, 0x1ac, 0x3, 
    0x2, 0x2, 0x2, 0x40, 0x1b4, 0x3, 0x2, 0x2, 0x2, 0x42, 0x1b8, 0x3, 0x2, 
    0x2, 0x2, 0x44, 0x1cc, 0x3, 0x2, 0x2, 0x2, 0x46, 0x1d0, 0x3, 0x2, 0x2, 
    0x2, 0x48, 0x1d4, 0x3, 0x2, 0x2, 0x2, 0x4a, 0x1d7, 0x3, 0x2, 0x2, 0x2, 
    0x4c, 0x1db, 0x3, 0x2, 0x2, 0x2, 0x4e, 0x1de, 0x3, 0x2, 0x2, 0x2, 0x50, 
    0x1e6, 0x3, 0x2, 0x2, 0x2, 0x52, 0x1ee, 0x3, 0x2, 0x2, 0x2, 0x54, 0x1f6, 
    0x3, 0x2, 0x2, 0x2, 0x56, 0x201, 0x3, 0x2, 0x2, 0x2, 0x58, 0x206, 0x3, 
    0x2, 0x2, 0x2, 0x5a, 0x20f, 0x3, 0x2, 0x2, 0x2, 0x5c, 0x215, 0x3, 0x2, 
    0x2, 0x2, 0x5e, 0x218, 0x3, 0x2, 0x2, 0x2, 0x60, 0x21a, 0x3, 0x2, 0x2, 
    0x2, 0x62, 0x222, 0x3, 0x2, 0x2, 0x2, 0x64, 0x22a, 0x3, 0x2, 0x2, 0x2, 
    0x66, 0x233, 0x3, 0x2, 0x2, 0x2, 0x68, 0x237, 0x3, 0x2, 0x2, 0x2, 0x6a, 
    0x23e, 0x3, 0x2, 0x2, 0x2, 0x6c, 0x24b, 0x3, 0x2, 0x2, 0x2, 0x6e, 0x253, 
    0x3, 0x2, 0x2, 0x2, 0x70, 0x255, 0x3, 0x2, 0x2, 0x2, 0x72, 0x25b, 0x3, 
    0x2, 0x2, 0x2, 0x74, 0x25f, 0x3, 0x2, 0x2, 0x2, 0x76, 0x26a, 0x3, 0x2, 
    0x2, 0x2, 0x78, 0x270, 0x3, 0x2, 0x2, 0x2, 0x7a, 0x283, 0x3, 0x2, 0x2, 
    0x2, 0x7c, 0x285, 0x3, 0x2, 0x2, 0x2, 0x7e, 0x288, 0x3, 0x2, 0x2, 0x2, 
    0x80, 0x2a7, 0x3, 0x2, 0x2, 0x2, 0x82, 0x2a9, 0x3, 0x2, 0x2, 0x2, 0x84, 
    0x2ad, 0x3, 0x2, 0x2, 0x2, 0x86, 0x2af, 0x3, 0x2, 0x2, 0x2, 0x88, 0x2c7, 
    0x3, 0x2, 0x2, 0x2, 0x8a, 0x2c9, 0x3, 0x2, 0x2, 0x2, 0x8c, 0x2dd, 0x3, 
    0x2, 0x2, 0x2, 0x8e, 0x2df, 0x3, 0x2, 0x2, 0x2, 0x90, 0x2ee, 0x3, 0x2, 
    0x2, 0x2, 0x92, 0x2fa, 0x3, 0x2, 0x2, 0x2, 0x94, 0x300, 0x3, 0x2, 0x2, 
    0x2, 0x96, 0x308, 0x3, 0x2, 0x2, 0x2, 0x98, 0x310, 0x3, 0x2, 0x2, 0x2, 
    0x9a, 0x31a, 0x3, 0x2, 0x2, 0x2, 0x9c, 0x31e, 0x3, 0x2, 0x2, 0x2, 0x9e, 
    0x323, 0x3, 0x2, 0x2, 0x2, 0xa0, 0x32f, 0x3, 0x2, 0x2, 0x2, 0xa2, 0x335, 
    0x3, 0x2, 0x2, 0x2, 0xa4, 0x33d, 0x3, 0x2, 0x2, 0x2, 0xa6, 0x343, 0x3, 
    0x2, 0x2, 0x2, 0xa8, 0x348, 0x3, 0x2, 0x2, 0x2, 0xaa, 0x350, 0x3, 0x2, 
    0x2, 0x2, 0xac, 0x363, 0x3, 0x2, 0x2, 0x2, 0xae, 0x36f, 0x3, 0x2, 0x2, 
    0x2, 0xb0, 0x371, 0x3, 0x2, 0x2, 0x2, 0xb2, 0x37b, 0x3, 0x2, 0x2, 0x2, 
    0xb4, 0x37d, 0x3, 0x2, 0x2, 0x2, 0xb6, 0x37f, 0x3, 0x2, 0x2, 0x2, 0xb8, 
    0x381, 0x3, 0x2, 0x2, 0x2, 0xba, 0x383, 0x3, 0x2, 0x2, 0x2, 0xbc, 0x389, 
    0x3, 0x2, 0x2, 0x2, 0xbe, 0x396, 0x3, 0x2, 0x2, 0x2, 0xc0, 0x39c, 0x3, 
    0x2, 0x2, 0x2, 0xc2, 0x39e, 0x3, 0x2, 0x2, 0x2, 0xc4, 0x3a0, 0x3, 0x2, 
    0x2, 0x2, 0xc6, 0xc8, 0x5, 0x6, 0x4, 0x2, 0xc7, 0xc9, 0x7, 0xb, 0x2, 
    0x2, 0xc8, 0xc7, 0x3, 0x2, 0x2, 0x2, 0xc8, 0xc9, 0x3, 0x2, 0x2, 0x2, 
    0xc9, 0xca, 0x3, 0x2, 0x2, 0x2, 0xca, 0xcb, 0x7, 0x2, 0x2, 0x3, 0xcb, 
    0x3, 0x3, 0x2, 0x2, 0x2, 0xcc, 0xd1, 0x5, 0x6, 0x4, 0x2, 0xcd, 0xce, 
    0x7, 0xb, 0x2, 0x2, 0xce, 0xd0, 0x5, 0x6, 0x4, 0x2, 0xcf, 0xcd, 0x3, 
    0x2, 0x2, 0x2, 0xd0, 0xd3, 0x3, 0x2, 0x2, 0x2, 0xd1, 0xcf, 0x3, 0x2, 
    0x2, 0x2, 0xd1, 0xd2, 0x3, 0x2, 0x2, 0x2, 0xd2, 0xd4, 0x3, 0x2, 0x2, 
    0x2, 0xd3, 0xd1, 0x3, 0x2, 0x2, 0x2, 0xd4, 0xd5, 0x7, 0x2, 0x2, 0x3, 
    0xd5, 0x5, 0x3, 0x2, 0x2, 0x2, 0xd6, 0xdb, 0x5, 0x8, 0x5, 0x2, 0xd7, 
    0xdb, 0x5, 0xc, 0x7, 0x2, 0xd8, 0xdb, 0x5, 0x10, 0x9, 0x2, 0xd9, 0xdb, 
    0x5, 0xa, 0x6, 0x2, 0xda, 0xd6, 0x3, 0x2, 0x2, 0x2, 0xda, 0xd7, 0x3, 
    0x2, 0x2, 0x2, 0xda, 0xd8, 0x3, 0x2, 0x2, 0x2, 0xda, 0xd9, 0x3, 0x2, 
    0x2, 0x2, 0xdb, 0x7, 0x3, 0x2, 0x2, 0x2, 0xdc, 0xdf, 0x7, 0x30, 0x2, 
    0x2, 0xdd, 0xe0, 0x5, 0xa, 0x6, 0x2, 0xde, 0xe0, 0x5, 0xc, 0x7, 0x2, 
    0xdf, 0xdd, 0x3, 0x2, 0x2, 0x2, 0xdf, 0xde, 0x3, 0x2, 0x2, 0x2, 0xe0, 
    0x9, 0x3, 0x2, 0x2, 0x2, 0xe1, 0xe2, 0x7, 0x2a, 0x2, 0x2, 0xe2, 0xe3, 
    0x7, 0x45, 0x2, 0x2, 0xe3, 0xe4, 0x7, 0x34, 0x2, 0x2, 0xe4, 0xe5, 0x7, 
    0x1b, 0x2, 0x2, 0xe5, 0xe6, 0x5, 0xc0, 0x61, 0x2, 0xe6, 0xe7, 0x7, 0xe, 
    0x2, 0x2, 0xe7, 0xe8, 0x5, 0xc0, 0x61, 0x2, 0xe8, 0xea, 0x7, 0xf, 0x2, 
    0x2, 0xe9, 0xeb, 0x7, 0x53, 0x2, 0x2, 0xea, 0xe9, 0x3, 0x2, 0x2, 0x2, 
    0xea, 0xeb, 0x3, 0x2, 0x2, 0x2, 0xeb, 0xb, 0x3, 0x2, 0x2, 0x2, 0xec, 
    0xf0, 0x5, 0xe, 0x8, 0x2, 0xed, 0xef, 0x5, 0x92, 0x4a, 0x2, 0xee, 0xed, 
    0x3, 0x2, 0x2, 0x2, 0xef, 0xf2, 0x3, 0x2, 0x2, 0x2, 0xf0, 0xee, 0x3, 
    0x2, 0x2, 0x2, 0xf0, 0xf1, 0x3, 0x2, 0x2, 0x2, 0xf1, 0xd, 0x3, 0x2, 
    0x2, 0x2, 0xf2, 0xf0, 0x3, 0x2, 0x2, 0x2, 0xf3, 0xf6, 0x5, 0x24, 0x13, 
    0x2, 0xf4, 0xf6, 0x5, 0x26, 0x14, 0x2, 0xf5, 0xf3, 0x3, 0x2, 0x2, 0x2, 
    0xf5, 0xf4, 0x3, 0x2, 0x2, 0x2, 0xf6, 0xf, 0x3, 0x2, 0x2, 0x2, 0xf7, 
    0xf8, 0x7, 0x1e, 0x2, 0x2, 0xf8, 0xfa, 0x5, 0x96, 0x4c, 0x2, 0xf9, 0xfb, 
    0x5, 0x38, 0x1d, 0x2, 0xfa, 0xf9, 0x3, 0x2, 0x2, 0x2, 0xfa, 0xfb, 0x3, 
    0x2, 0x2, 0x2, 0xfb, 0x101, 0x3, 0x2, 0x2, 0x2, 0xfc, 0xff, 0x7, 0x1f, 
    0x2, 0x2, 0xfd, 0x100, 0x7, 0x19, 0x2, 0x2, 0xfe, 0x100, 0x5, 0x3a, 
    0x1e, 0x2, 0xff, 0xfd, 0x3, 0x2, 0x2, 0x2, 0xff, 0xfe, 0x3, 0x2, 0x2, 
    0x2, 0x100, 0x102, 0x3, 0x2, 0x2, 0x2, 0x101, 0xfc, 0x3, 0x2, 0x2, 0x2, 
    0x101, 0x102, 0x3, 0x2, 0x2, 0x2, 0x102, 0x11, 0x3, 0x2, 0x2, 0x2, 0x103, 
    0x104, 0x7, 0x38, 0x2, 0x2, 0x104, 0x105, 0x5, 0x1a, 0xe, 0x2, 0x105, 
    0x13, 0x3, 0x2, 0x2, 0x2, 0x106, 0x107, 0x7, 0x3c, 0x2, 0x2, 0x107, 
    0x109, 0x5, 0x1a, 0xe, 0x2, 0x108, 0x10a, 0x5, 0x4c, 0x27, 0x2, 0x109, 
    0x108, 0x3, 0x2, 0x2, 0x2, 0x109, 0x10a, 0x3, 0x2, 0x2, 0x2, 0x10a, 
    0x15, 0x3, 0x2, 0x2, 0x2, 0x10b, 0x10c, 0x7, 0x3a, 0x2, 0x2, 0x10c, 
    0x10d, 0x5, 0x50, 0x29, 0x2, 0x10d, 0x17, 0x3, 0x2, 0x2, 0x2, 0x10e, 
    0x10f, 0x7, 0x31, 0x2, 0x2, 0x10f, 0x110, 0x5, 0x50, 0x29, 0x2, 0x110, 
    0x19, 0x3, 0x2, 0x2, 0x2, 0x111, 0x113, 0x7, 0x42, 0x2, 0x2, 0x112, 
    0x111, 0x3, 0x2, 0x2, 0x2, 0x112, 0x113, 0x3, 0x2, 0x2, 0x2, 0x113, 
    0x114, 0x3, 0x2, 0x2, 0x2, 0x114, 0x116, 0x5, 0x1c, 0xf, 0x2, 0x115, 
    0x117, 0x5, 0x22, 0x12, 0x2, 0x116, 0x115, 0x3, 0x2, 0x2, 0x2, 0x116, 
    0x117, 0x3, 0x2, 0x2, 0x2, 0x117, 0x119, 0x3, 0x2, 0x2, 0x2, 0x118, 
    0x11a, 0x5, 0x16, 0xc, 0x2, 0x119, 0x118, 0x3, 0x2, 0x2, 0x2, 0x119, 
    0x11a, 0x3, 0x2, 0x2, 0x2, 0x11a, 0x11c, 0x3, 0x2, 0x2, 0x2, 0x11b, 
    0x11d, 0x5, 0x18, 0xd, 0x2, 0x11c, 0x11b, 0x3, 0x2, 0x2, 0x2, 0x11c, 
    0x11d, 0x3, 0x2, 0x2, 0x2, 0x11d, 0x1b, 0x3, 0x2, 0x2, 0x2, 0x11e, 0x121, 
    0x7, 0x19, 0x2, 0x2, 0x11f, 0x121, 0x5, 0x1e, 0x10, 0x2, 0x120, 0x11e, 
    0x3, 0x2, 0x2, 0x2, 0x120, 0x11f, 0x3, 0x2, 0x2, 0x2, 0x121, 0x126, 
    0x3, 0x2, 0x2, 0x2, 0x122, 0x123, 0x7, 0xd, 0x2, 0x2, 0x123, 0x125, 
    0x5, 0x1e, 0x10, 0x2, 0x124, 0x122, 0x3, 0x2, 0x2, 0x2, 0x125, 0x128, 
    0x3, 0x2, 0x2, 0x2, 0x126, 0x124, 0x3, 0x2, 0x2, 0x2, 0x126, 0x127, 
    0x3, 0x2, 0x2, 0x2, 0x127, 0x1d, 0x3, 0x2, 0x2, 0x2, 0x128, 0x126, 0x3, 
    0x2, 0x2, 0x2, 0x129, 0x12c, 0x5, 0x50, 0x29, 0x2, 0x12a, 0x12b, 0x7, 
    0x40, 0x2, 0x2, 0x12b, 0x12d, 0x5, 0xc2, 0x62, 0x2, 0x12c, 0x12a, 0x3, 
    0x2, 0x2, 0x2, 0x12c, 0x12d, 0x3, 0x2, 0x2, 0x2, 0x12d, 0x1f, 0x3, 0x2, 
    0x2, 0x2, 0x12e, 0x130, 0x5, 0x50, 0x29, 0x2, 0x12f, 0x131, 0x9, 0x2, 
    0x2, 0x2, 0x130, 0x12f, 0x3, 0x2, 0x2, 0x2, 0x130, 0x131, 0x3, 0x2, 
    0x2, 0x2, 0x131, 0x21, 0x3, 0x2, 0x2, 0x2, 0x132, 0x133, 0x7, 0x36, 
    0x2, 0x2, 0x133, 0x134, 0x7, 0x29, 0x2, 0x2, 0x134, 0x139, 0x5, 0x20, 
    0x11, 0x2, 0x135, 0x136, 0x7, 0xd, 0x2, 0x2, 0x136, 0x138, 0x5, 0x20, 
    0x11, 0x2, 0x137, 0x135, 0x3, 0x2, 0x2, 0x2, 0x138, 0x13b, 0x3, 0x2, 
    0x2, 0x2, 0x139, 0x137, 0x3, 0x2, 0x2, 0x2, 0x139, 0x13a, 0x3, 0x2, 
    0x2, 0x2, 0x13a, 0x23, 0x3, 0x2, 0x2, 0x2, 0x13b, 0x139, 0x3, 0x2, 0x2, 
    0x2, 0x13c, 0x13e, 0x5, 0x2c, 0x17, 0x2, 0x13d, 0x13c, 0x3, 0x2, 0x2, 
    0x2, 0x13e, 0x141, 0x3, 0x2, 0x2, 0x2, 0x13f, 0x13d, 0x3, 0x2, 0x2, 
    0x2, 0x13f, 0x140, 0x3, 0x2, 0x2, 0x2, 0x140, 0x14b, 0x3, 0x2, 0x2, 
    0x2, 0x141, 0x13f, 0x3, 0x2, 0x2, 0x2, 0x142, 0x14c, 0x5, 0x12, 0xa, 
    0x2, 0x143, 0x145, 0x5, 0x2e, 0x18, 0x2, 0x144, 0x143, 0x3, 0x2, 0x2, 
    0x2, 0x145, 0x146, 0x3, 0x2, 0x2, 0x2, 0x146, 0x144, 0x3, 0x2, 0x2, 
    0x2, 0x146, 0x147, 0x3, 0x2, 0x2, 0x2, 0x147, 0x149, 0x3, 0x2, 0x2, 
    0x2, 0x148, 0x14a, 0x5, 0x12, 0xa, 0x2, 0x149, 0x148, 0x3, 0x2, 0x2, 
    0x2, 0x149, 0x14a, 0x3, 0x2, 0x2, 0x2, 0x14a, 0x14c, 0x3, 0x2, 0x2, 
    0x2, 0x14b, 0x142, 0x3, 0x2, 0x2, 0x2, 0x14b, 0x144, 0x3, 0x2, 0x2, 
    0x2, 0x14c, 0x25, 0x3, 0x2, 0x2, 0x2, 0x14d, 0x14f, 0x5, 0x2c, 0x17, 
    0x2, 0x14e, 0x14d, 0x3, 0x2, 0x2, 0x2, 0x14f, 0x152, 0x3, 0x2, 0x2, 
    0x2, 0x150, 0x14e, 0x3, 0x2, 0x2, 0x2, 0x150, 0x151, 0x3, 0x2, 0x2, 
    0x2, 0x151, 0x15b, 0x3, 0x2, 0x2, 0x2, 0x152, 0x150, 0x3, 0x2, 0x2, 
    0x2, 0x153, 0x156, 0x5, 0x2c, 0x17, 0x2, 0x154, 0x156, 0x5, 0x2e, 0x18, 
    0x2, 0x155, 0x153, 0x3, 0x2, 0x2, 0x2, 0x155, 0x154, 0x3, 0x2, 0x2, 
    0x2, 0x156, 0x159, 0x3, 0x2, 0x2, 0x2, 0x157, 0x155, 0x3, 0x2, 0x2, 
    0x2, 0x157, 0x158, 0x3, 0x2, 0x2, 0x2, 0x158, 0x15a, 0x3, 0x2, 0x2, 
    0x2, 0x159, 0x157, 0x3, 0x2, 0x2, 0x2, 0x15a, 0x15c, 0x5, 0x14, 0xb, 
    0x2, 0x15b, 0x157, 0x3, 0x2, 0x2, 0x2, 0x15c, 0x15d, 0x3, 0x2, 0x2, 
    0x2, 0x15d, 0x15b, 0x3, 0x2, 0x2, 0x2, 0x15d, 0x15e, 0x3, 0x2, 0x2, 
    0x2, 0x15e, 0x15f, 0x3, 0x2, 0x2, 0x2, 0x15f, 0x160, 0x5, 0x24, 0x13, 
    0x2, 0x160, 0x27, 0x3, 0x2, 0x2, 0x2, 0x161, 0x163, 0x7, 0x35, 0x2, 
    0x2, 0x162, 0x161, 0x3, 0x2, 0x2, 0x2, 0x162, 0x163, 0x3, 0x2, 0x2, 
    0x2, 0x163, 0x164, 0x3, 0x2, 0x2, 0x2, 0x164, 0x165, 0x7, 0x32, 0x2, 
    0x2, 0x165, 0x166, 0x5, 0x4a, 0x26, 0x2, 0x166, 0x29, 0x3, 0x2, 0x2, 
    0x2, 0x167, 0x168, 0x7, 0x3e, 0x2, 0x2, 0x168, 0x169, 0x5, 0x50, 0x29, 
    0x2, 0x169, 0x16a, 0x7, 0x40, 0x2, 0x2, 0x16a, 0x16b, 0x5, 0xc2, 0x62, 
    0x2, 0x16b, 0x2b, 0x3, 0x2, 0x2, 0x2, 0x16c, 0x170, 0x5, 0x28, 0x15, 
    0x2, 0x16d, 0x170, 0x5, 0x2a, 0x16, 0x2, 0x16e, 0x170, 0x5, 0x36, 0x1c, 
    0x2, 0x16f, 0x16c, 0x3, 0x2, 0x2, 0x2, 0x16f, 0x16d, 0x3, 0x2, 0x2, 
    0x2, 0x16f, 0x16e, 0x3, 0x2, 0x2, 0x2, 0x170, 0x2d, 0x3, 0x2, 0x2, 0x2, 
    0x171, 0x177, 0x5, 0x48, 0x25, 0x2, 0x172, 0x177, 0x5, 0x3e, 0x20, 0x2, 
    0x173, 0x177, 0x5, 0x30, 0x19, 0x2, 0x174, 0x177, 0x5, 0x42, 0x22, 0x2, 
    0x175, 0x177, 0x5, 0x32, 0x1a, 0x2, 0x176, 0x171, 0x3, 0x2, 0x2, 0x2, 
    0x176, 0x172, 0x3, 0x2, 0x2, 0x2, 0x176, 0x173, 0x3, 0x2, 0x2, 0x2, 
    0x176, 0x174, 0x3, 0x2, 0x2, 0x2, 0x176, 0x175, 0x3, 0x2, 0x2, 0x2, 
    0x177, 0x2f, 0x3, 0x2, 0x2, 0x2, 0x178, 0x17a, 0x7, 0x2e, 0x2, 0x2, 
    0x179, 0x178, 0x3, 0x2, 0x2, 0x2, 0x179, 0x17a, 0x3, 0x2, 0x2, 0x2, 
    0x17a, 0x17b, 0x3, 0x2, 0x2, 0x2, 0x17b, 0x17c, 0x7, 0x2b, 0x2, 0x2, 
    0x17c, 0x17d, 0x5, 0xa8, 0x55, 0x2, 0x17d, 0x31, 0x3, 0x2, 0x2, 0x2, 
    0x17e, 0x17f, 0x7, 0x37, 0x2, 0x2, 0x17f, 0x184, 0x5, 0x34, 0x1b, 0x2, 
    0x180, 0x181, 0x7, 0xd, 0x2, 0x2, 0x181, 0x183, 0x5, 0x34, 0x1b, 0x2, 
    0x182, 0x180, 0x3, 0x2, 0x2, 0x2, 0x183, 0x186, 0x3, 0x2, 0x2, 0x2, 
    0x184, 0x182, 0x3, 0x2, 0x2, 0x2, 0x184, 0x185, 0x3, 0x2, 0x2, 0x2, 
    0x185, 0x33, 0x3, 0x2, 0x2, 0x2, 0x186, 0x184, 0x3, 0x2, 0x2, 0x2, 0x187, 
    0x188, 0x5, 0xc2, 0x62, 0x2, 0x188, 0x189, 0x5, 0x46, 0x24, 0x2, 0x189, 
    0x18c, 0x3, 0x2, 0x2, 0x2, 0x18a, 0x18c, 0x5, 0x74, 0x3b, 0x2, 0x18b, 
    0x187, 0x3, 0x2, 0x2, 0x2, 0x18b, 0x18a, 0x3, 0x2, 0x2, 0x2, 0x18c, 
    0x35, 0x3, 0x2, 0x2, 0x2, 0x18d, 0x18e, 0x7, 0x1e, 0x2, 0x2, 0x18e, 
    0x18f, 0x5, 0x96, 0x4c, 0x2, 0x18f, 0x192, 0x5, 0x38, 0x1d, 0x2, 0x190, 
    0x191, 0x7, 0x1f, 0x2, 0x2, 0x191, 0x193, 0x5, 0x3a, 0x1e, 0x2, 0x192, 
    0x190, 0x3, 0x2, 0x2, 0x2, 0x192, 0x193, 0x3, 0x2, 0x2, 0x2, 0x193, 
    0x37, 0x3, 0x2, 0x2, 0x2, 0x194, 0x196, 0x7, 0xe, 0x2, 0x2, 0x195, 0x197, 
    0x5, 0xa8, 0x55, 0x2, 0x196, 0x195, 0x3, 0x2, 0x2, 0x2, 0x196, 0x197, 
    0x3, 0x2, 0x2, 0x2, 0x197, 0x198, 0x3, 0x2, 0x2, 0x2, 0x198, 0x199, 
    0x7, 0xf, 0x2, 0x2, 0x199, 0x39, 0x3, 0x2, 0x2, 0x2, 0x19a, 0x19f, 0x5, 
    0x3c, 0x1f, 0x2, 0x19b, 0x19c, 0x7, 0xd, 0x2, 0x2, 0x19c, 0x19e, 0x5, 
    0x3c, 0x1f, 0x2, 0x19d, 0x19b, 0x3, 0x2, 0x2, 0x2, 0x19e, 0x1a1, 0x3, 
    0x2, 0x2, 0x2, 0x19f, 0x19d, 0x3, 0x2, 0x2, 0x2, 0x19f, 0x1a0, 0x3, 
    0x2, 0x2, 0x2, 0x1a0, 0x1a3, 0x3, 0x2, 0x2, 0x2, 0x1a1, 0x19f, 0x3, 
    0x2, 0x2, 0x2, 0x1a2, 0x1a4, 0x5, 0x4c, 0x27, 0x2, 0x1a3, 0x1a2, 0x3, 
    0x2, 0x2, 0x2, 0x1a3, 0x1a4, 0x3, 0x2, 0x2, 0x2, 0x1a4, 0x3b, 0x3, 0x2, 
    0x2, 0x2, 0x1a5, 0x1a6, 0x5, 0xc2, 0x62, 0x2, 0x1a6, 0x1a7, 0x7, 0x40, 
    0x2, 0x2, 0x1a7, 0x1a9, 0x3, 0x2, 0x2, 0x2, 0x1a8, 0x1a5, 0x3, 0x2, 
    0x2, 0x2, 0x1a8, 0x1a9, 0x3, 0x2, 0x2, 0x2, 0x1a9, 0x1aa, 0x3, 0x2, 
    0x2, 0x2, 0x1aa, 0x1ab, 0x5, 0xc2, 0x62, 0x2, 0x1ab, 0x3d, 0x3, 0x2, 
    0x2, 0x2, 0x1ac, 0x1ad, 0x7, 0x33, 0x2, 0x2, 0x1ad, 0x1b1, 0x5, 0x76, 
    0x3c, 0x2, 0x1ae, 0x1b0, 0x5, 0x40, 0x21, 0x2, 0x1af, 0x1ae, 0x3, 0x2, 
    0x2, 0x2, 0x1b0, 0x1b3, 0x3, 0x2, 0x2, 0x2, 0x1b1, 0x1af, 0x3, 0x2, 
    0x2, 0x2, 0x1b1, 0x1b2, 0x3, 0x2, 0x2, 0x2, 0x1b2, 0x3f, 0x3, 0x2, 0x2, 
    0x2, 0x1b3, 0x1b1, 0x3, 0x2, 0x2, 0x2, 0x1b4, 0x1b5, 0x7, 0x34, 0x2, 
    0x2, 0x1b5, 0x1b6, 0x9, 0x3, 0x2, 0x2, 0x1b6, 0x1b7, 0x5, 0x42, 0x22, 
    0x2, 0x1b7, 0x41, 0x3, 0x2, 0x2, 0x2, 0x1b8, 0x1b9, 0x7, 0x39, 0x2, 
    0x2, 0x1b9, 0x1be, 0x5, 0x44, 0x23, 0x2, 0x1ba, 0x1bb, 0x7, 0xd, 0x2, 
    0x2, 0x1bb, 0x1bd, 0x5, 0x44, 0x23, 0x2, 0x1bc, 0x1ba, 0x3, 0x2, 0x2, 
    0x2, 0x1bd, 0x1c0, 0x3, 0x2, 0x2, 0x2, 0x1be, 0x1bc, 0x3, 0x2, 0x2, 
    0x2, 0x1be, 0x1bf, 0x3, 0x2, 0x2, 0x2, 0x1bf, 0x43, 0x3, 0x2, 0x2, 0x2, 
    0x1c0, 0x1be, 0x3, 0x2, 0x2, 0x2, 0x1c1, 0x1c2, 0x5, 0x74, 0x3b, 0x2, 
    0x1c2, 0x1c3, 0x7, 0x3, 0x2, 0x2, 0x1c3, 0x1c4, 0x5, 0x50, 0x29, 0x2, 
    0x1c4, 0x1cd, 0x3, 0x2, 0x2, 0x2, 0x1c5, 0x1c6, 0x5, 0xc2, 0x62, 0x2, 
    0x1c6, 0x1c7, 0x9, 0x4, 0x2, 0x2, 0x1c7, 0x1c8, 0x5, 0x50, 0x29, 0x2, 
    0x1c8, 0x1cd, 0x3, 0x2, 0x2, 0x2, 0x1c9, 0x1ca, 0x5, 0xc2, 0x62, 0x2, 
    0x1ca, 0x1cb, 0x5, 0x46, 0x24, 0x2, 0x1cb, 0x1cd, 0x3, 0x2, 0x2, 0x2, 
    0x1cc, 0x1c1, 0x3, 0x2, 0x2, 0x2, 0x1cc, 0x1c5, 0x3, 0x2, 0x2, 0x2, 
    0x1cc, 0x1c9, 0x3, 0x2, 0x2, 0x2, 0x1cd, 0x45, 0x3, 0x2, 0x2, 0x2, 0x1ce, 
    0x1cf, 0x7, 0x1b, 0x2, 0x2, 0x1cf, 0x1d1, 0x5, 0xc0, 0x61, 0x2, 0x1d0, 
    0x1ce, 0x3, 0x2, 0x2, 0x2, 0x1d1, 0x1d2, 0x3, 0x2, 0x2, 0x2, 0x1d2, 
    0x1d0, 0x3, 0x2, 0x2, 0x2, 0x1d2, 0x1d3, 0x3, 0x2, 0x2, 0x2, 0x1d3, 
    0x47, 0x3, 0x2, 0x2, 0x2, 0x1d4, 0x1d5, 0x7, 0x2a, 0x2, 0x2, 0x1d5, 
    0x1d6, 0x5, 0x4e, 0x28, 0x2, 0x1d6, 0x49, 0x3, 0x2, 0x2, 0x2, 0x1d7, 
    0x1d9, 0x5, 0x4e, 0x28, 0x2, 0x1d8, 0x1da, 0x5, 0x4c, 0x27, 0x2, 0x1d9, 
    0x1d8, 0x3, 0x2, 0x2, 0x2, 0x1d9, 0x1da, 0x3, 0x2, 0x2, 0x2, 0x1da, 
    0x4b, 0x3, 0x2, 0x2, 0x2, 0x1db, 0x1dc, 0x7, 0x3b, 0x2, 0x2, 0x1dc, 
    0x1dd, 0x5, 0x50, 0x29, 0x2, 0x1dd, 0x4d, 0x3, 0x2, 0x2, 0x2, 0x1de, 
    0x1e3, 0x5, 0x76, 0x3c, 0x2, 0x1df, 0x1e0, 0x7, 0xd, 0x2, 0x2, 0x1e0, 
    0x1e2, 0x5, 0x76, 0x3c, 0x2, 0x1e1, 0x1df, 0x3, 0x2, 0x2, 0x2, 0x1e2, 
    0x1e5, 0x3, 0x2, 0x2, 0x2, 0x1e3, 0x1e1, 0x3, 0x2, 0x2, 0x2, 0x1e3, 
    0x1e4, 0x3, 0x2, 0x2, 0x2, 0x1e4, 0x4f, 0x3, 0x2, 0x2, 0x2, 0x1e5, 0x1e3, 
    0x3, 0x2, 0x2, 0x2, 0x1e6, 0x1eb, 0x5, 0x52, 0x2a, 0x2, 0x1e7, 0x1e8, 
    0x7, 0x48, 0x2, 0x2, 0x1e8, 0x1ea, 0x5, 0x52, 0x2a, 0x2, 0x1e9, 0x1e7, 
    0x3, 0x2, 0x2, 0x2, 0x1ea, 0x1ed, 0x3, 0x2, 0x2, 0x2, 0x1eb, 0x1e9, 
    0x3, 0x2, 0x2, 0x2, 0x1eb, 0x1ec, 0x3, 0x2, 0x2, 0x2, 0x1ec, 0x51, 0x3, 
    0x2, 0x2, 0x2, 0x1ed, 0x1eb, 0x3, 0x2, 0x2, 0x2, 0x1ee, 0x1f3, 0x5, 
    0x54, 0x2b, 0x2, 0x1ef, 0x1f0, 0x7, 0x4a, 0x2, 0x2, 0x1f0, 0x1f2, 0x5, 
    0x54, 0x2b, 0x2, 0x1f1, 0x1ef, 0x3, 0x2, 0x2, 0x2, 0x1f2, 0x1f5, 0x3, 
    0x2, 0x2, 0x2, 0x1f3, 0x1f1, 0x3, 0x2, 0x2, 0x2, 0x1f3, 0x1f4, 0x3, 
    0x2, 0x2, 0x2, 0x1f4, 0x53, 0x3, 0x2, 0x2, 0x2, 0x1f5, 0x1f3, 0x3, 0x2, 
    0x2, 0x2, 0x1f6, 0x1fb, 0x5, 0x56, 0x2c, 0x2, 0x1f7, 0x1f8, 0x7, 0x3f, 
    0x2, 0x2, 0x1f8, 0x1fa, 0x5, 0x56, 0x2c, 0x2, 0x1f9, 0x1f7, 0x3, 0x2, 
    0x2, 0x2, 0x1fa, 0x1fd, 0x3, 0x2, 0x2, 0x2, 0x1fb, 0x1f9, 0x3, 0x2, 
    0x2, 0x2, 0x1fb, 0x1fc, 0x3, 0x2, 0x2, 0x2, 0x1fc, 0x55, 0x3, 0x2, 0x2, 
    0x2, 0x1fd, 0x1fb, 0x3, 0x2, 0x2, 0x2, 0x1fe, 0x200, 0x7, 0x47, 0x2, 
    0x2, 0x1ff, 0x1fe, 0x3, 0x2, 0x2, 0x2, 0x200, 0x203, 0x3, 0x2, 0x2, 
    0x2, 0x201, 0x1ff, 0x3, 0x2, 0x2, 0x2, 0x201, 0x202, 0x3, 0x2, 0x2, 
    0x2, 0x202, 0x204, 0x3, 0x2, 0x2, 0x2, 0x203, 0x201, 0x3, 0x2, 0x2, 
    0x2, 0x204, 0x205, 0x5, 0x58, 0x2d, 0x2, 0x205, 0x57, 0x3, 0x2, 0x2, 
    0x2, 0x206, 0x20c, 0x5, 0x5a, 0x2e, 0x2, 0x207, 0x208, 0x5, 0x5e, 0x30, 
    0x2, 0x208, 0x209, 0x5, 0x5a, 0x2e, 0x2, 0x209, 0x20b, 0x3, 0x2, 0x2, 
    0x2, 0x20a, 0x207, 0x3, 0x2, 0x2, 0x2, 0x20b, 0x20e, 0x3, 0x2, 0x2, 
    0x2, 0x20c, 0x20a, 0x3, 0x2, 0x2, 0x2, 0x20c, 0x20d, 0x3, 0x2, 0x2, 
    0x2, 0x20d, 0x59, 0x3, 0x2, 0x2, 0x2, 0x20e, 0x20c, 0x3, 0x2, 0x2, 0x2, 
    0x20f, 0x213, 0x5, 0x60, 0x31, 0x2, 0x210, 0x214, 0x5, 0x6c, 0x37, 0x2, 
    0x211, 0x214, 0x5, 0x5c, 0x2f, 0x2, 0x212, 0x214, 0x5, 0x70, 0x39, 0x2, 
    0x213, 0x210, 0x3, 0x2, 0x2, 0x2, 0x213, 0x211, 0x3, 0x2, 0x2, 0x2, 
    0x213, 0x212, 0x3, 0x2, 0x2, 0x2, 0x213, 0x214, 0x3, 0x2, 0x2, 0x2, 
    0x214, 0x5b, 0x3, 0x2, 0x2, 0x2, 0x215, 0x216, 0x7, 0x44, 0x2, 0x2, 
    0x216, 0x217, 0x5, 0x60, 0x31, 0x2, 0x217, 0x5d, 0x3, 0x2, 0x2, 0x2, 
    0x218, 0x219, 0x9, 0x5, 0x2, 0x2, 0x219, 0x5f, 0x3, 0x2, 0x2, 0x2, 0x21a, 
    0x21f, 0x5, 0x62, 0x32, 0x2, 0x21b, 0x21c, 0x9, 0x6, 0x2, 0x2, 0x21c, 
    0x21e, 0x5, 0x62, 0x32, 0x2, 0x21d, 0x21b, 0x3, 0x2, 0x2, 0x2, 0x21e, 
    0x221, 0x3, 0x2, 0x2, 0x2, 0x21f, 0x21d, 0x3, 0x2, 0x2, 0x2, 0x21f, 
    0x220, 0x3, 0x2, 0x2, 0x2, 0x220, 0x61, 0x3, 0x2, 0x2, 0x2, 0x221, 0x21f, 
    0x3, 0x2, 0x2, 0x2, 0x222, 0x227, 0x5, 0x64, 0x33, 0x2, 0x223, 0x224, 
    0x9, 0x7, 0x2, 0x2, 0x224, 0x226, 0x5, 0x64, 0x33, 0x2, 0x225, 0x223, 
    0x3, 0x2, 0x2, 0x2, 0x226, 0x229, 0x3, 0x2, 0x2, 0x2, 0x227, 0x225, 
    0x3, 0x2, 0x2, 0x2, 0x227, 0x228, 0x3, 0x2, 0x2, 0x2, 0x228, 0x63, 0x3, 
    0x2, 0x2, 0x2, 0x229, 0x227, 0x3, 0x2, 0x2, 0x2, 0x22a, 0x22f, 0x5, 
    0x66, 0x34, 0x2, 0x22b, 0x22c, 0x7, 0x18, 0x2, 0x2, 0x22c, 0x22e, 0x5, 
    0x66, 0x34, 0x2, 0x22d, 0x22b, 0x3, 0x2, 0x2, 0x2, 0x22e, 0x231, 0x3, 
    0x2, 0x2, 0x2, 0x22f, 0x22d, 0x3, 0x2, 0x2, 0x2, 0x22f, 0x230, 0x3, 
    0x2, 0x2, 0x2, 0x230, 0x65, 0x3, 0x2, 0x2, 0x2, 0x231, 0x22f, 0x3, 0x2, 
    0x2, 0x2, 0x232, 0x234, 0x9, 0x6, 0x2, 0x2, 0x233, 0x232, 0x3, 0x2, 
    0x2, 0x2, 0x233, 0x234, 0x3, 0x2, 0x2, 0x2, 0x234, 0x235, 0x3, 0x2, 
    0x2, 0x2, 0x235, 0x236, 0x5, 0x68, 0x35, 0x2, 0x236, 0x67, 0x3, 0x2, 
    0x2, 0x2, 0x237, 0x23b, 0x5, 0x72, 0x3a, 0x2, 0x238, 0x23a, 0x5, 0x6a, 
    0x36, 0x2, 0x239, 0x238, 0x3, 0x2, 0x2, 0x2, 0x23a, 0x23d, 0x3, 0x2, 
    0x2, 0x2, 0x23b, 0x239, 0x3, 0x2, 0x2, 0x2, 0x23b, 0x23c, 0x3, 0x2, 
    0x2, 0x2, 0x23c, 0x69, 0x3, 0x2, 0x2, 0x2, 0x23d, 0x23b, 0x3, 0x2, 0x2, 
    0x2, 0x23e, 0x247, 0x7, 0x12, 0x2, 0x2, 0x23f, 0x241, 0x5, 0x50, 0x29, 
    0x2, 0x240, 0x23f, 0x3, 0x2, 0x2, 0x2, 0x240, 0x241, 0x3, 0x2, 0x2, 
    0x2, 0x241, 0x242, 0x3, 0x2, 0x2, 0x2, 0x242, 0x244, 0x7, 0xa, 0x2, 
    0x2, 0x243, 0x245, 0x5, 0x50, 0x29, 0x2, 0x244, 0x243, 0x3, 0x2, 0x2, 
    0x2, 0x244, 0x245, 0x3, 0x2, 0x2, 0x2, 0x245, 0x248, 0x3, 0x2, 0x2, 
    0x2, 0x246, 0x248, 0x5, 0x50, 0x29, 0x2, 0x247, 0x240, 0x3, 0x2, 0x2, 
    0x2, 0x247, 0x246, 0x3, 0x2, 0x2, 0x2, 0x248, 0x249, 0x3, 0x2, 0x2, 
    0x2, 0x249, 0x24a, 0x7, 0x13, 0x2, 0x2, 0x24a, 0x6b, 0x3, 0x2, 0x2, 
    0x2, 0x24b, 0x24c, 0x5, 0x6e, 0x38, 0x2, 0x24c, 0x24d, 0x5, 0x60, 0x31, 
    0x2, 0x24d, 0x6d, 0x3, 0x2, 0x2, 0x2, 0x24e, 0x24f, 0x7, 0x49, 0x2, 
    0x2, 0x24f, 0x254, 0x7, 0x3c, 0x2, 0x2, 0x250, 0x251, 0x7, 0x43, 0x2, 
    0x2, 0x251, 0x254, 0x7, 0x3c, 0x2, 0x2, 0x252, 0x254, 0x7, 0x41, 0x2, 
    0x2, 0x253, 0x24e, 0x3, 0x2, 0x2, 0x2, 0x253, 0x250, 0x3, 0x2, 0x2, 
    0x2, 0x253, 0x252, 0x3, 0x2, 0x2, 0x2, 0x254, 0x6f, 0x3, 0x2, 0x2, 0x2, 
    0x255, 0x257, 0x7, 0x46, 0x2, 0x2, 0x256, 0x258, 0x7, 0x47, 0x2, 0x2, 
    0x257, 0x256, 0x3, 0x2, 0x2, 0x2, 0x257, 0x258, 0x3, 0x2, 0x2, 0x2, 
    0x258, 0x259, 0x3, 0x2, 0x2, 0x2, 0x259, 0x25a, 0x7, 0x4e, 0x2, 0x2, 
    0x25a, 0x71, 0x3, 0x2, 0x2, 0x2, 0x25b, 0x25d, 0x5, 0x74, 0x3b, 0x2, 
    0x25c, 0x25e, 0x5, 0x46, 0x24, 0x2, 0x25d, 0x25c, 0x3, 0x2, 0x2, 0x2, 
    0x25d, 0x25e, 0x3, 0x2, 0x2, 0x2, 0x25e, 0x73, 0x3, 0x2, 0x2, 0x2, 0x25f, 
    0x264, 0x5, 0x88, 0x45, 0x2, 0x260, 0x261, 0x7, 0xc, 0x2, 0x2, 0x261, 
    0x263, 0x5, 0xc0, 0x61, 0x2, 0x262, 0x260, 0x3, 0x2, 0x2, 0x2, 0x263, 
    0x266, 0x3, 0x2, 0x2, 0x2, 0x264, 0x262, 0x3, 0x2, 0x2, 0x2, 0x264, 
    0x265, 0x3, 0x2, 0x2, 0x2, 0x265, 0x75, 0x3, 0x2, 0x2, 0x2, 0x266, 0x264, 
    0x3, 0x2, 0x2, 0x2, 0x267, 0x268, 0x5, 0xc2, 0x62, 0x2, 0x268, 0x269, 
    0x7, 0x3, 0x2, 0x2, 0x269, 0x26b, 0x3, 0x2, 0x2, 0x2, 0x26a, 0x267, 
    0x3, 0x2, 0x2, 0x2, 0x26a, 0x26b, 0x3, 0x2, 0x2, 0x2, 0x26b, 0x26e, 
    0x3, 0x2, 0x2, 0x2, 0x26c, 0x26f, 0x5, 0x78, 0x3d, 0x2, 0x26d, 0x26f, 
    0x5, 0x7a, 0x3e, 0x2, 0x26e, 0x26c, 0x3, 0x2, 0x2, 0x2, 0x26e, 0x26d, 
    0x3, 0x2, 0x2, 0x2, 0x26f, 0x77, 0x3, 0x2, 0x2, 0x2, 0x270, 0x271, 0x7, 
    0x4b, 0x2, 0x2, 0x271, 0x272, 0x7, 0xe, 0x2, 0x2, 0x272, 0x273, 0x5, 
    0x7a, 0x3e, 0x2, 0x273, 0x274, 0x7, 0xf, 0x2, 0x2, 0x274, 0x79, 0x3, 
    0x2, 0x2, 0x2, 0x275, 0x27a, 0x5, 0x86, 0x44, 0x2, 0x276, 0x279, 0x5, 
    0x7c, 0x3f, 0x2, 0x277, 0x279, 0x5, 0x7e, 0x40, 0x2, 0x278, 0x276, 0x3, 
    0x2, 0x2, 0x2, 0x278, 0x277, 0x3, 0x2, 0x2, 0x2, 0x279, 0x27c, 0x3, 
    0x2, 0x2, 0x2, 0x27a, 0x278, 0x3, 0x2, 0x2, 0x2, 0x27a, 0x27b, 0x3, 
    0x2, 0x2, 0x2, 0x27b, 0x284, 0x3, 0x2, 0x2, 0x2, 0x27c, 0x27a, 0x3, 
    0x2, 0x2, 0x2, 0x27d, 0x27e, 0x7, 0xe, 0x2, 0x2, 0x27e, 0x27f, 0x5, 
    0x7a, 0x3e, 0x2, 0x27f, 0x281, 0x7, 0xf, 0x2, 0x2, 0x280, 0x282, 0x5, 
    0x80, 0x41, 0x2, 0x281, 0x280, 0x3, 0x2, 0x2, 0x2, 0x281, 0x282, 0x3, 
    0x2, 0x2, 0x2, 0x282, 0x284, 0x3, 0x2, 0x2, 0x2, 0x283, 0x275, 0x3, 
    0x2, 0x2, 0x2, 0x283, 0x27d, 0x3, 0x2, 0x2, 0x2, 0x284, 0x7b, 0x3, 0x2, 
    0x2, 0x2, 0x285, 0x286, 0x5, 0x8c, 0x47, 0x2, 0x286, 0x287, 0x5, 0x86, 
    0x44, 0x2, 0x287, 0x7d, 0x3, 0x2, 0x2, 0x2, 0x288, 0x289, 0x7, 0xe, 
    0x2, 0x2, 0x289, 0x28a, 0x5, 0x7a, 0x3e, 0x2, 0x28a, 0x28b, 0x7, 0xf, 
    0x2, 0x2, 0x28b, 0x28c, 0x5, 0x80, 0x41, 0x2, 0x28c, 0x28d, 0x5, 0x86, 
    0x44, 0x2, 0x28d, 0x7f, 0x3, 0x2, 0x2, 0x2, 0x28e, 0x28f, 0x7, 0x10, 
    0x2, 0x2, 0x28f, 0x290, 0x5, 0x82, 0x42, 0x2, 0x290, 0x291, 0x7, 0xd, 
    0x2, 0x2, 0x291, 0x292, 0x5, 0x82, 0x42, 0x2, 0x292, 0x293, 0x7, 0x11, 
    0x2, 0x2, 0x293, 0x2a8, 0x3, 0x2, 0x2, 0x2, 0x294, 0x295, 0x7, 0x10, 
    0x2, 0x2, 0x295, 0x296, 0x5, 0x82, 0x42, 0x2, 0x296, 0x297, 0x7, 0x11, 
    0x2, 0x2, 0x297, 0x2a8, 0x3, 0x2, 0x2, 0x2, 0x298, 0x299, 0x7, 0x10, 
    0x2, 0x2, 0x299, 0x29a, 0x5, 0x82, 0x42, 0x2, 0x29a, 0x29b, 0x7, 0xd, 
    0x2, 0x2, 0x29b, 0x29c, 0x7, 0x11, 0x2, 0x2, 0x29c, 0x2a8, 0x3, 0x2, 
    0x2, 0x2, 0x29d, 0x29e, 0x7, 0x10, 0x2, 0x2, 0x29e, 0x29f, 0x7, 0xd, 
    0x2, 0x2, 0x29f, 0x2a0, 0x5, 0x82, 0x42, 0x2, 0x2a0, 0x2a1, 0x7, 0x11, 
    0x2, 0x2, 0x2a1, 0x2a8, 0x3, 0x2, 0x2, 0x2, 0x2a2, 0x2a3, 0x7, 0x10, 
    0x2, 0x2, 0x2a3, 0x2a4, 0x7, 0xd, 0x2, 0x2, 0x2a4, 0x2a8, 0x7, 0x11, 
    0x2, 0x2, 0x2a5, 0x2a8, 0x7, 0x15, 0x2, 0x2, 0x2a6, 0x2a8, 0x7, 0x19, 
    0x2, 0x2, 0x2a7, 0x28e, 0x3, 0x2, 0x2, 0x2, 0x2a7, 0x294, 0x3, 0x2, 
    0x2, 0x2, 0x2a7, 0x298, 0x3, 0x2, 0x2, 0x2, 0x2a7, 0x29d, 0x3, 0x2, 
    0x2, 0x2, 0x2a7, 0x2a2, 0x3, 0x2, 0x2, 0x2, 0x2a7, 0x2a5, 0x3, 0x2, 
    0x2, 0x2, 0x2a7, 0x2a6, 0x3, 0x2, 0x2, 0x2, 0x2a8, 0x81, 0x3, 0x2, 0x2, 
    0x2, 0x2a9, 0x2aa, 0x9, 0x8, 0x2, 0x2, 0x2aa, 0x83, 0x3, 0x2, 0x2, 0x2, 
    0x2ab, 0x2ae, 0x5, 0xbc, 0x5f, 0x2, 0x2ac, 0x2ae, 0x5, 0xac, 0x57, 0x2, 
    0x2ad, 0x2ab, 0x3, 0x2, 0x2, 0x2, 0x2ad, 0x2ac, 0x3, 0x2, 0x2, 0x2, 
    0x2ae, 0x85, 0x3, 0x2, 0x2, 0x2, 0x2af, 0x2b1, 0x7, 0xe, 0x2, 0x2, 0x2b0, 
    0x2b2, 0x5, 0xc2, 0x62, 0x2, 0x2b1, 0x2b0, 0x3, 0x2, 0x2, 0x2, 0x2b1, 
    0x2b2, 0x3, 0x2, 0x2, 0x2, 0x2b2, 0x2b4, 0x3, 0x2, 0x2, 0x2, 0x2b3, 
    0x2b5, 0x5, 0x46, 0x24, 0x2, 0x2b4, 0x2b3, 0x3, 0x2, 0x2, 0x2, 0x2b4, 
    0x2b5, 0x3, 0x2, 0x2, 0x2, 0x2b5, 0x2b7, 0x3, 0x2, 0x2, 0x2, 0x2b6, 
    0x2b8, 0x5, 0x84, 0x43, 0x2, 0x2b7, 0x2b6, 0x3, 0x2, 0x2, 0x2, 0x2b7, 
    0x2b8, 0x3, 0x2, 0x2, 0x2, 0x2b8, 0x2b9, 0x3, 0x2, 0x2, 0x2, 0x2b9, 
    0x2ba, 0x7, 0xf, 0x2, 0x2, 0x2ba, 0x87, 0x3, 0x2, 0x2, 0x2, 0x2bb, 0x2c8, 
    0x5, 0xa2, 0x52, 0x2, 0x2bc, 0x2c8, 0x5, 0xae, 0x58, 0x2, 0x2bd, 0x2c8, 
    0x5, 0xac, 0x57, 0x2, 0x2be, 0x2c8, 0x5, 0xaa, 0x56, 0x2, 0x2bf, 0x2c8, 
    0x5, 0xa6, 0x54, 0x2, 0x2c0, 0x2c8, 0x5, 0x9e, 0x50, 0x2, 0x2c1, 0x2c8, 
    0x5, 0x9c, 0x4f, 0x2, 0x2c2, 0x2c8, 0x5, 0xa0, 0x51, 0x2, 0x2c3, 0x2c8, 
    0x5, 0x9a, 0x4e, 0x2, 0x2c4, 0x2c8, 0x5, 0x98, 0x4d, 0x2, 0x2c5, 0x2c8, 
    0x5, 0xc2, 0x62, 0x2, 0x2c6, 0x2c8, 0x5, 0x94, 0x4b, 0x2, 0x2c7, 0x2bb, 
    0x3, 0x2, 0x2, 0x2, 0x2c7, 0x2bc, 0x3, 0x2, 0x2, 0x2, 0x2c7, 0x2bd, 
    0x3, 0x2, 0x2, 0x2, 0x2c7, 0x2be, 0x3, 0x2, 0x2, 0x2, 0x2c7, 0x2bf, 
    0x3, 0x2, 0x2, 0x2, 0x2c7, 0x2c0, 0x3, 0x2, 0x2, 0x2, 0x2c7, 0x2c1, 
    0x3, 0x2, 0x2, 0x2, 0x2c7, 0x2c2, 0x3, 0x2, 0x2, 0x2, 0x2c7, 0x2c3, 
    0x3, 0x2, 0x2, 0x2, 0x2c7, 0x2c4, 0x3, 0x2, 0x2, 0x2, 0x2c7, 0x2c5, 
    0x3, 0x2, 0x2, 0x2, 0x2c7, 0x2c6, 0x3, 0x2, 0x2, 0x2, 0x2c8, 0x89, 0x3, 
    0x2, 0x2, 0x2, 0x2c9, 0x2ca, 0x5, 0xc2, 0x62, 0x2, 0x2ca, 0x2cb, 0x7, 
    0x3, 0x2, 0x2, 0x2cb, 0x8b, 0x3, 0x2, 0x2, 0x2, 0x2cc, 0x2cd, 0x7, 0x8, 
    0x2, 0x2, 0x2cd, 0x2cf, 0x7, 0x14, 0x2, 0x2, 0x2ce, 0x2d0, 0x5, 0x8e, 
    0x48, 0x2, 0x2cf, 0x2ce, 0x3, 0x2, 0x2, 0x2, 0x2cf, 0x2d0, 0x3, 0x2, 
    0x2, 0x2, 0x2d0, 0x2d1, 0x3, 0x2, 0x2, 0x2, 0x2d1, 0x2d3, 0x7, 0x14, 
    0x2, 0x2, 0x2d2, 0x2d4, 0x7, 0x7, 0x2, 0x2, 0x2d3, 0x2d2, 0x3, 0x2, 
    0x2, 0x2, 0x2d3, 0x2d4, 0x3, 0x2, 0x2, 0x2, 0x2d4, 0x2de, 0x3, 0x2, 
    0x2, 0x2, 0x2d5, 0x2d7, 0x7, 0x14, 0x2, 0x2, 0x2d6, 0x2d8, 0x5, 0x8e, 
    0x48, 0x2, 0x2d7, 0x2d6, 0x3, 0x2, 0x2, 0x2, 0x2d7, 0x2d8, 0x3, 0x2, 
    0x2, 0x2, 0x2d8, 0x2d9, 0x3, 0x2, 0x2, 0x2, 0x2d9, 0x2db, 0x7, 0x14, 
    0x2, 0x2, 0x2da, 0x2dc, 0x7, 0x7, 0x2, 0x2, 0x2db, 0x2da, 0x3, 0x2, 
    0x2, 0x2, 0x2db, 0x2dc, 0x3, 0x2, 0x2, 0x2, 0x2dc, 0x2de, 0x3, 0x2, 
    0x2, 0x2, 0x2dd, 0x2cc, 0x3, 0x2, 0x2, 0x2, 0x2dd, 0x2d5, 0x3, 0x2, 
    0x2, 0x2, 0x2de, 0x8d, 0x3, 0x2, 0x2, 0x2, 0x2df, 0x2e1, 0x7, 0x12, 
    0x2, 0x2, 0x2e0, 0x2e2, 0x5, 0xc2, 0x62, 0x2, 0x2e1, 0x2e0, 0x3, 0x2, 
    0x2, 0x2, 0x2e1, 0x2e2, 0x3, 0x2, 0x2, 0x2, 0x2e2, 0x2e4, 0x3, 0x2, 
    0x2, 0x2, 0x2e3, 0x2e5, 0x5, 0x90, 0x49, 0x2, 0x2e4, 0x2e3, 0x3, 0x2, 
    0x2, 0x2, 0x2e4, 0x2e5, 0x3, 0x2, 0x2, 0x2, 0x2e5, 0x2e7, 0x3, 0x2, 
    0x2, 0x2, 0x2e6, 0x2e8, 0x5, 0xb0, 0x59, 0x2, 0x2e7, 0x2e6, 0x3, 0x2, 
    0x2, 0x2, 0x2e7, 0x2e8, 0x3, 0x2, 0x2, 0x2, 0x2e8, 0x2ea, 0x3, 0x2, 
    0x2, 0x2, 0x2e9, 0x2eb, 0x5, 0x84, 0x43, 0x2, 0x2ea, 0x2e9, 0x3, 0x2, 
    0x2, 0x2, 0x2ea, 0x2eb, 0x3, 0x2, 0x2, 0x2, 0x2eb, 0x2ec, 0x3, 0x2, 
    0x2, 0x2, 0x2ec, 0x2ed, 0x7, 0x13, 0x2, 0x2, 0x2ed, 0x8f, 0x3, 0x2, 
    0x2, 0x2, 0x2ee, 0x2ef, 0x7, 0x1b, 0x2, 0x2, 0x2ef, 0x2f7, 0x5, 0xc0, 
    0x61, 0x2, 0x2f0, 0x2f2, 0x7, 0x1c, 0x2, 0x2, 0x2f1, 0x2f3, 0x7, 0x1b, 
    0x2, 0x2, 0x2f2, 0x2f1, 0x3, 0x2, 0x2, 0x2, 0x2f2, 0x2f3, 0x3, 0x2, 
    0x2, 0x2, 0x2f3, 0x2f4, 0x3, 0x2, 0x2, 0x2, 0x2f4, 0x2f6, 0x5, 0xc0, 
    0x61, 0x2, 0x2f5, 0x2f0, 0x3, 0x2, 0x2, 0x2, 0x2f6, 0x2f9, 0x3, 0x2, 
    0x2, 0x2, 0x2f7, 0x2f5, 0x3, 0x2, 0x2, 0x2, 0x2f7, 0x2f8, 0x3, 0x2, 
    0x2, 0x2, 0x2f8, 0x91, 0x3, 0x2, 0x2, 0x2, 0x2f9, 0x2f7, 0x3, 0x2, 0x2, 
    0x2, 0x2fa, 0x2fc, 0x7, 0x3d, 0x2, 0x2, 0x2fb, 0x2fd, 0x7, 0x26, 0x2, 
    0x2, 0x2fc, 0x2fb, 0x3, 0x2, 0x2, 0x2, 0x2fc, 0x2fd, 0x3, 0x2, 0x2, 
    0x2, 0x2fd, 0x2fe, 0x3, 0x2, 0x2, 0x2, 0x2fe, 0x2ff, 0x5, 0xe, 0x8, 
    0x2, 0x2ff, 0x93, 0x3, 0x2, 0x2, 0x2, 0x300, 0x301, 0x7, 0x2f, 0x2, 
    0x2, 0x301, 0x304, 0x7, 0x10, 0x2, 0x2, 0x302, 0x305, 0x5, 0xc, 0x7, 
    0x2, 0x303, 0x305, 0x5, 0x4a, 0x26, 0x2, 0x304, 0x302, 0x3, 0x2, 0x2, 
    0x2, 0x304, 0x303, 0x3, 0x2, 0x2, 0x2, 0x305, 0x306, 0x3, 0x2, 0x2, 
    0x2, 0x306, 0x307, 0x7, 0x11, 0x2, 0x2, 0x307, 0x95, 0x3, 0x2, 0x2, 
    0x2, 0x308, 0x30d, 0x5, 0xc2, 0x62, 0x2, 0x309, 0x30a, 0x7, 0xc, 0x2, 
    0x2, 0x30a, 0x30c, 0x5, 0xc2, 0x62, 0x2, 0x30b, 0x309, 0x3, 0x2, 0x2, 
    0x2, 0x30c, 0x30f, 0x3, 0x2, 0x2, 0x2, 0x30d, 0x30b, 0x3, 0x2, 0x2, 
    0x2, 0x30d, 0x30e, 0x3, 0x2, 0x2, 0x2, 0x30e, 0x97, 0x3, 0x2, 0x2, 0x2, 
    0x30f, 0x30d, 0x3, 0x2, 0x2, 0x2, 0x310, 0x311, 0x5, 0x96, 0x4c, 0x2, 
    0x311, 0x313, 0x7, 0xe, 0x2, 0x2, 0x312, 0x314, 0x7, 0x42, 0x2, 0x2, 
    0x313, 0x312, 0x3, 0x2, 0x2, 0x2, 0x313, 0x314, 0x3, 0x2, 0x2, 0x2, 
    0x314, 0x316, 0x3, 0x2, 0x2, 0x2, 0x315, 0x317, 0x5, 0xa8, 0x55, 0x2, 
    0x316, 0x315, 0x3, 0x2, 0x2, 0x2, 0x316, 0x317, 0x3, 0x2, 0x2, 0x2, 
    0x317, 0x318, 0x3, 0x2, 0x2, 0x2, 0x318, 0x319, 0x7, 0xf, 0x2, 0x2, 
    0x319, 0x99, 0x3, 0x2, 0x2, 0x2, 0x31a, 0x31b, 0x7, 0xe, 0x2, 0x2, 0x31b, 
    0x31c, 0x5, 0x50, 0x29, 0x2, 0x31c, 0x31d, 0x7, 0xf, 0x2, 0x2, 0x31d, 
    0x9b, 0x3, 0x2, 0x2, 0x2, 0x31e, 0x31f, 0x9, 0x9, 0x2, 0x2, 0x31f, 0x320, 
    0x7, 0xe, 0x2, 0x2, 0x320, 0x321, 0x5, 0xa4, 0x53, 0x2, 0x321, 0x322, 
    0x7, 0xf, 0x2, 0x2, 0x322, 0x9d, 0x3, 0x2, 0x2, 0x2, 0x323, 0x325, 0x7, 
    0x12, 0x2, 0x2, 0x324, 0x326, 0x5, 0x8a, 0x46, 0x2, 0x325, 0x324, 0x3, 
    0x2, 0x2, 0x2, 0x325, 0x326, 0x3, 0x2, 0x2, 0x2, 0x326, 0x327, 0x3, 
    0x2, 0x2, 0x2, 0x327, 0x329, 0x5, 0xa0, 0x51, 0x2, 0x328, 0x32a, 0x5, 
    0x4c, 0x27, 0x2, 0x329, 0x328, 0x3, 0x2, 0x2, 0x2, 0x329, 0x32a, 0x3, 
    0x2, 0x2, 0x2, 0x32a, 0x32b, 0x3, 0x2, 0x2, 0x2, 0x32b, 0x32c, 0x7, 
    0x1c, 0x2, 0x2, 0x32c, 0x32d, 0x5, 0x50, 0x29, 0x2, 0x32d, 0x32e, 0x7, 
    0x13, 0x2, 0x2, 0x32e, 0x9f, 0x3, 0x2, 0x2, 0x2, 0x32f, 0x331, 0x5, 
    0x86, 0x44, 0x2, 0x330, 0x332, 0x5, 0x7c, 0x3f, 0x2, 0x331, 0x330, 0x3, 
    0x2, 0x2, 0x2, 0x332, 0x333, 0x3, 0x2, 0x2, 0x2, 0x333, 0x331, 0x3, 
    0x2, 0x2, 0x2, 0x333, 0x334, 0x3, 0x2, 0x2, 0x2, 0x334, 0xa1, 0x3, 0x2, 
    0x2, 0x2, 0x335, 0x336, 0x7, 0x12, 0x2, 0x2, 0x336, 0x339, 0x5, 0xa4, 
    0x53, 0x2, 0x337, 0x338, 0x7, 0x1c, 0x2, 0x2, 0x338, 0x33a, 0x5, 0x50, 
    0x29, 0x2, 0x339, 0x337, 0x3, 0x2, 0x2, 0x2, 0x339, 0x33a, 0x3, 0x2, 
    0x2, 0x2, 0x33a, 0x33b, 0x3, 0x2, 0x2, 0x2, 0x33b, 0x33c, 0x7, 0x13, 
    0x2, 0x2, 0x33c, 0xa3, 0x3, 0x2, 0x2, 0x2, 0x33d, 0x33e, 0x5, 0xc2, 
    0x62, 0x2, 0x33e, 0x33f, 0x7, 0x44, 0x2, 0x2, 0x33f, 0x341, 0x5, 0x50, 
    0x29, 0x2, 0x340, 0x342, 0x5, 0x4c, 0x27, 0x2, 0x341, 0x340, 0x3, 0x2, 
    0x2, 0x2, 0x341, 0x342, 0x3, 0x2, 0x2, 0x2, 0x342, 0xa5, 0x3, 0x2, 0x2, 
    0x2, 0x343, 0x344, 0x7, 0x22, 0x2, 0x2, 0x344, 0x345, 0x7, 0xe, 0x2, 
    0x2, 0x345, 0x346, 0x7, 0x19, 0x2, 0x2, 0x346, 0x347, 0x7, 0xf, 0x2, 
    0x2, 0x347, 0xa7, 0x3, 0x2, 0x2, 0x2, 0x348, 0x34d, 0x5, 0x50, 0x29, 
    0x2, 0x349, 0x34a, 0x7, 0xd, 0x2, 0x2, 0x34a, 0x34c, 0x5, 0x50, 0x29, 
    0x2, 0x34b, 0x349, 0x3, 0x2, 0x2, 0x2, 0x34c, 0x34f, 0x3, 0x2, 0x2, 
    0x2, 0x34d, 0x34b, 0x3, 0x2, 0x2, 0x2, 0x34d, 0x34e, 0x3, 0x2, 0x2, 
    0x2, 0x34e, 0xa9, 0x3, 0x2, 0x2, 0x2, 0x34f, 0x34d, 0x3, 0x2, 0x2, 0x2, 
    0x350, 0x352, 0x7, 0x54, 0x2, 0x2, 0x351, 0x353, 0x5, 0x50, 0x29, 0x2, 
    0x352, 0x351, 0x3, 0x2, 0x2, 0x2, 0x352, 0x353, 0x3, 0x2, 0x2, 0x2, 
    0x353, 0x359, 0x3, 0x2, 0x2, 0x2, 0x354, 0x355, 0x7, 0x55, 0x2, 0x2, 
    0x355, 0x356, 0x5, 0x50, 0x29, 0x2, 0x356, 0x357, 0x7, 0x56, 0x2, 0x2, 
    0x357, 0x358, 0x5, 0x50, 0x29, 0x2, 0x358, 0x35a, 0x3, 0x2, 0x2, 0x2, 
    0x359, 0x354, 0x3, 0x2, 0x2, 0x2, 0x35a, 0x35b, 0x3, 0x2, 0x2, 0x2, 
    0x35b, 0x359, 0x3, 0x2, 0x2, 0x2, 0x35b, 0x35c, 0x3, 0x2, 0x2, 0x2, 
    0x35c, 0x35f, 0x3, 0x2, 0x2, 0x2, 0x35d, 0x35e, 0x7, 0x57, 0x2, 0x2, 
    0x35e, 0x360, 0x5, 0x50, 0x29, 0x2, 0x35f, 0x35d, 0x3, 0x2, 0x2, 0x2, 
    0x35f, 0x360, 0x3, 0x2, 0x2, 0x2, 0x360, 0x361, 0x3, 0x2, 0x2, 0x2, 
    0x361, 0x362, 0x7, 0x58, 0x2, 0x2, 0x362, 0xab, 0x3, 0x2, 0x2, 0x2, 
    0x363, 0x366, 0x7, 0x1d, 0x2, 0x2, 0x364, 0x367, 0x5, 0xc2, 0x62, 0x2, 
    0x365, 0x367, 0x5, 0xb4, 0x5b, 0x2, 0x366, 0x364, 0x3, 0x2, 0x2, 0x2, 
    0x366, 0x365, 0x3, 0x2, 0x2, 0x2, 0x367, 0xad, 0x3, 0x2, 0x2, 0x2, 0x368, 
    0x370, 0x5, 0xb2, 0x5a, 0x2, 0x369, 0x370, 0x5, 0xb4, 0x5b, 0x2, 0x36a, 
    0x370, 0x7, 0x4e, 0x2, 0x2, 0x36b, 0x370, 0x5, 0xb6, 0x5c, 0x2, 0x36c, 
    0x370, 0x5, 0xb8, 0x5d, 0x2, 0x36d, 0x370, 0x5, 0xba, 0x5e, 0x2, 0x36e, 
    0x370, 0x5, 0xbc, 0x5f, 0x2, 0x36f, 0x368, 0x3, 0x2, 0x2, 0x2, 0x36f, 
    0x369, 0x3, 0x2, 0x2, 0x2, 0x36f, 0x36a, 0x3, 0x2, 0x2, 0x2, 0x36f, 
    0x36b, 0x3, 0x2, 0x2, 0x2, 0x36f, 0x36c, 0x3, 0x2, 0x2, 0x2, 0x36f, 
    0x36d, 0x3, 0x2, 0x2, 0x2, 0x36f, 0x36e, 0x3, 0x2, 0x2, 0x2, 0x370, 
    0xaf, 0x3, 0x2, 0x2, 0x2, 0x371, 0x373, 0x7, 0x19, 0x2, 0x2, 0x372, 
    0x374, 0x5, 0xb4, 0x5b, 0x2, 0x373, 0x372, 0x3, 0x2, 0x2, 0x2, 0x373, 
    0x374, 0x3, 0x2, 0x2, 0x2, 0x374, 0x379, 0x3, 0x2, 0x2, 0x2, 0x375, 
    0x377, 0x7, 0xa, 0x2, 0x2, 0x376, 0x378, 0x5, 0xb4, 0x5b, 0x2, 0x377, 
    0x376, 0x3, 0x2, 0x2, 0x2, 0x377, 0x378, 0x3, 0x2, 0x2, 0x2, 0x378, 
    0x37a, 0x3, 0x2, 0x2, 0x2, 0x379, 0x375, 0x3, 0x2, 0x2, 0x2, 0x379, 
    0x37a, 0x3, 0x2, 0x2, 0x2, 0x37a, 0xb1, 0x3, 0x2, 0x2, 0x2, 0x37b, 0x37c, 
    0x9, 0xa, 0x2, 0x2, 0x37c, 0xb3, 0x3, 0x2, 0x2, 0x2, 0x37d, 0x37e, 0x7, 
    0x62, 0x2, 0x2, 0x37e, 0xb5, 0x3, 0x2, 0x2, 0x2, 0x37f, 0x380, 0x7, 
    0x61, 0x2, 0x2, 0x380, 0xb7, 0x3, 0x2, 0x2, 0x2, 0x381, 0x382, 0x7, 
    0x60, 0x2, 0x2, 0x382, 0xb9, 0x3, 0x2, 0x2, 0x2, 0x383, 0x385, 0x7, 
    0x12, 0x2, 0x2, 0x384, 0x386, 0x5, 0xa8, 0x55, 0x2, 0x385, 0x384, 0x3, 
    0x2, 0x2, 0x2, 0x385, 0x386, 0x3, 0x2, 0x2, 0x2, 0x386, 0x387, 0x3, 
    0x2, 0x2, 0x2, 0x387, 0x388, 0x7, 0x13, 0x2, 0x2, 0x388, 0xbb, 0x3, 
    0x2, 0x2, 0x2, 0x389, 0x392, 0x7, 0x10, 0x2, 0x2, 0x38a, 0x38f, 0x5, 
    0xbe, 0x60, 0x2, 0x38b, 0x38c, 0x7, 0xd, 0x2, 0x2, 0x38c, 0x38e, 0x5, 
    0xbe, 0x60, 0x2, 0x38d, 0x38b, 0x3, 0x2, 0x2, 0x2, 0x38e, 0x391, 0x3, 
    0x2, 0x2, 0x2, 0x38f, 0x38d, 0x3, 0x2, 0x2, 0x2, 0x38f, 0x390, 0x3, 
    0x2, 0x2, 0x2, 0x390, 0x393, 0x3, 0x2, 0x2, 0x2, 0x391, 0x38f, 0x3, 
    0x2, 0x2, 0x2, 0x392, 0x38a, 0x3, 0x2, 0x2, 0x2, 0x392, 0x393, 0x3, 
    0x2, 0x2, 0x2, 0x393, 0x394, 0x3, 0x2, 0x2, 0x2, 0x394, 0x395, 0x7, 
    0x11, 0x2, 0x2, 0x395, 0xbd, 0x3, 0x2, 0x2, 0x2, 0x396, 0x397, 0x5, 
    0xc0, 0x61, 0x2, 0x397, 0x398, 0x7, 0x1b, 0x2, 0x2, 0x398, 0x399, 0x5, 
    0x50, 0x29, 0x2, 0x399, 0xbf, 0x3, 0x2, 0x2, 0x2, 0x39a, 0x39d, 0x5, 
    0xc2, 0x62, 0x2, 0x39b, 0x39d, 0x5, 0xc4, 0x63, 0x2, 0x39c, 0x39a, 0x3, 
    0x2, 0x2, 0x2, 0x39c, 0x39b, 0x3, 0x2, 0x2, 0x2, 0x39d, 0xc1, 0x3, 0x2, 
    0x2, 0x2, 0x39e, 0x39f, 0x9, 0xb, 0x2, 0x2, 0x39f, 0xc3, 0x3, 0x2, 0x2, 
    0x2, 0x3a0, 0x3a1, 0x9, 0xc, 0x2, 0x2, 0x3a1, 0xc5, 0x3, 0x2, 0x2, 0x2, 
    0x6f, 0xc8, 0xd1, 0xda, 0xdf, 0xea, 0xf0, 0xf5, 0xfa, 0xff, 0x101, 0x109, 
    0x112, 0x116, 0x119, 0x11c, 0x120, 0x126, 0x12c, 0x130, 0x139, 0x13f, 
    0x146, 0x149, 0x14b, 0x150, 0x155, 0x157, 0x15d, 0x162, 0x16f, 0x176, 
    0x179, 0x184, 0x18b, 0x192, 0x196, 0x19f, 0x1a3, 0x1a8, 0x1b1, 0x1be, 
    0x1cc, 0x1d2, 0x1d9, 0x1e3, 0x1eb, 0x1f3, 0x1fb, 0x201, 0x20c, 0x213, 
    0x21f, 0x227, 0x22f, 0x233, 0x23b, 0x240, 0x244, 0x247, 0x253, 0x257, 
    0x25d, 0x264, 0x26a, 0x26e, 0x278, 0x27a, 0x281, 0x283, 0x2a7, 0x2ad, 
    0x2b1, 0x2b4, 0x2b7, 0x2c7, 0x2cf, 0x2d3, 0x2d7, 0x2db, 0x2dd, 0x2e1, 
    0x2e4, 0x2e7, 0x2ea, 0x2f2, 0x2f7, 0x2fc, 0x304, 0x30d, 0x313, 0x316, 
    0x325, 0x329, 0x333, 0x339, 0x341, 0x34d, 0x352, 0x35b, 0x35f, 0x366, 
    0x36f, 0x373, 0x377, 0x379, 0x385, 0x38f, 0x392, 0x39c, 
  };

  atn::ATNDeserializer deserializer;
  _atn = deserializer.deserialize(_serializedATN);

  size_t count = _atn.getNumberOfDecisions();
  _decisionToDFA.reserve(count);
  for (size_t i = 0; i < count; i++) { 
    _decisionToDFA.emplace_back(_atn.getDecisionState(i), i);
  }
}

