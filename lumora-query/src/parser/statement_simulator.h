#pragma once

// Adaptive prediction as statement parses use it: the runtime's own, plus
//  - steps aside for other parses between two predictions (ParseLock);
//  - in the first stage (SLL), a record of the decisions where the cached
//    prediction met a conflict and took its lowest alternative without the
//    full context;
//  - in the second stage (full context), a bound on the work of full-context
//    prediction, so that a statement with a syntax error is refused in time
//    close to linear in its length.
//
// Why the bound keeps the messages: the second stage differs from the first
// only at those conflicts. At a conflict, the alternative the first stage took
// parsed every token up to the point where its parse failed, so a
// full-context prediction that settles before that point cannot choose
// another alternative. Only a prediction that looks past the failure can
// choose differently (or fail where the first stage did not); the decisions
// whose rule was still open at the failure, or ended just before it, are the
// ones that may. The outermost of them leads: it gets the larger share of the
// work (nested ones would repeat its lookahead at every level, which is what
// made such parses quadratic). Every other full-context prediction shares a
// small allowance, which ordinary statements never exhaust. A decision whose
// allowance runs out takes the first stage's alternative.

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "antlr4-runtime.h"
#include "parser/generated/CypherParser.h"
#include "parser/parse_lock.h"

namespace lumora_query {

// What the first stage learnt about its conflicts: which (decision, start
// token) pairs lead, in the sense above.
class FirstStageConflicts {
 public:
  void record(std::size_t decision, std::size_t start_index, antlr4::ParserRuleContext* context);
  // After a parse that failed with the parser at token `failed_at`, before
  // the contexts it recorded are freed: picks the leading decisions. Near the
  // failure are the rules still being parsed (the bail strategy marks every
  // context on the stack with the exception) and those that ended at most
  // kNearFailure tokens before it; a decision near the failure leads unless
  // an earlier one near it was made in its rule or an enclosing one.
  void classify(std::size_t failed_at);

  static constexpr std::size_t kNearFailure = 16;

  bool leads(std::size_t decision, std::size_t start_index) const;

 private:
  static std::uint64_t key(std::size_t decision, std::size_t start_index) noexcept {
    return (std::uint64_t{decision} << 40) ^ std::uint64_t{start_index};
  }

  struct Recorded {
    std::uint64_t key;
    antlr4::ParserRuleContext* context;
  };
  std::vector<Recorded> pending_;  // until classify(), in parse order
  std::unordered_set<std::uint64_t> leading_;
};

// Work limits of the second stage, in configurations stepped over by
// full-context prediction (a few microseconds each at most). Ordinary
// statements need a few thousand in all.
struct FullContextBudget {
  // For the leading decisions: a base plus an allowance per code point.
  std::uint64_t leading = 32768;
  std::uint64_t leading_per_code_point = 8;
  // For every other full-context prediction.
  std::uint64_t rest = 4096;
};

class StatementSimulator final : public antlr4::atn::ParserATNSimulator {
 public:
  // Replaces `parser`'s simulator by one over the same shared caches; the
  // parser owns it. `lock` (may be null) is the lock the caller holds.
  static StatementSimulator& install(CypherParser& parser, ParseLock* lock);

  // First stage: record the conflicts into `conflicts`.
  void record_conflicts(FirstStageConflicts* conflicts) noexcept { recording_ = conflicts; }
  // Second stage: bound full-context work by `budget` for a text of
  // `code_points`, using what the first stage learnt (may be null).
  void bound_full_context(const FullContextBudget& budget, std::size_t code_points,
                          const FirstStageConflicts* conflicts) noexcept;

  std::size_t adaptivePredict(antlr4::TokenStream* input, std::size_t decision,
                              antlr4::ParserRuleContext* outer_context) override;

 protected:
  antlr4::dfa::DFAState* getExistingTargetState(antlr4::dfa::DFAState* previous, std::size_t t) override;
  antlr4::dfa::DFAState* computeTargetState(antlr4::dfa::DFA& dfa, antlr4::dfa::DFAState* previous,
                                            std::size_t t) override;
  std::unique_ptr<antlr4::atn::ATNConfigSet> computeStartState(antlr4::atn::ATNState* p, antlr4::RuleContext* ctx,
                                                               bool full_context) override;
  std::size_t execATNWithFullContext(antlr4::dfa::DFA& dfa, antlr4::dfa::DFAState* d,
                                     antlr4::atn::ATNConfigSet* s0, antlr4::TokenStream* input,
                                     std::size_t start_index, antlr4::ParserRuleContext* outer_context) override;
  std::unique_ptr<antlr4::atn::ATNConfigSet> computeReachSet(antlr4::atn::ATNConfigSet* closure, std::size_t t,
                                                             bool full_context) override;

 private:
  StatementSimulator(CypherParser& parser, antlr4::atn::ParserATNSimulator& shared);

  antlr4::dfa::DFAState* note_conflict(antlr4::dfa::DFAState* state) noexcept;
  // The budget the current decision draws on.
  std::uint64_t& budget_of(std::size_t decision, std::size_t start_index) noexcept;

  ParseLock* lock_ = nullptr;
  FirstStageConflicts* recording_ = nullptr;
  bool conflict_seen_ = false;  // by the prediction running now

  bool bounded_ = false;
  const FirstStageConflicts* conflicts_ = nullptr;
  std::uint64_t leading_left_ = 0;
  std::uint64_t rest_left_ = 0;
  std::uint64_t* drawing_ = nullptr;  // the budget of the full-context prediction running now
  bool skipped_ = false;              // that prediction was not run
  bool exhausted_ = false;            // it ran out of work
};

}  // namespace lumora_query
