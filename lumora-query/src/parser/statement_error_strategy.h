#pragma once

#include "antlr4-runtime.h"

namespace lumora_query {

// ANTLR's default error strategy, except that "no viable alternative at input
// '{}'" quotes the tokens (hidden ones included) exactly as written; the
// runtime would escape line feeds, carriage returns and tabs. The other
// messages keep the runtime's token display, which does escape them.
class StatementErrorStrategy final : public antlr4::DefaultErrorStrategy {
 protected:
  void reportNoViableAlternative(antlr4::Parser* recognizer, const antlr4::NoViableAltException& e) override;
};

}  // namespace lumora_query
