/*
 * Adds conflict recording and work limits to ANTLR's adaptive prediction, for two parses of the
 * same statement. While recording, the target-state overrides flag a conflict, adaptivePredict
 * stores the decision with its start token, and classify() reduces these to the leading ones.
 * While bounded, computeStartState, execATNWithFullContext and computeReachSet cooperate through
 * shared flags: work is charged to one of two budgets, and an empty budget makes the prediction
 * fall back to the cached choice. The pair of decision and start token links the two parses, so
 * both must number the tokens alike.
 */
#include "parser/statement_simulator.h"

#include <utility>

#include "lumora_query/internal_error.h"

namespace lumora_query {

// ---- FirstStageConflicts ----

void FirstStageConflicts::record(std::size_t decision, std::size_t start_index, antlr4::ParserRuleContext* context) {
  // The key packs both numbers: decision 3 at token 5 becomes 3 * 2^40 + 5, unique while token
  // indexes stay below 2^40. The context stays a bare pointer that classify() will follow.
  pending_.push_back(Recorded{key(decision, start_index), context});
}

void FirstStageConflicts::classify(std::size_t failed_at) {
  const auto near = [failed_at](const antlr4::ParserRuleContext* context) {
    if (context->exception != nullptr || context->stop == nullptr) return true;
    // A rule that stopped at token 83 is near a failure at 100, since 83 + 1 + 16 = 100; one that
    // stopped at 82 is not. Adding on this side avoids an unsigned subtraction that would wrap for
    // a failure close to the start.
    return context->stop->getTokenIndex() + 1 + kNearFailure >= failed_at;
  };
  // Contexts in which a decision near the failure was made, in parse order:
  // every decision made in them, or in rules they enclose, follows.
  std::unordered_set<const antlr4::RuleContext*> claimed;
  for (const Recorded& recorded : pending_) {
    if (!near(recorded.context)) continue;
    bool enclosed = false;
    // The walk begins at the context itself, so a second decision in the same rule counts as
    // enclosed and does not lead.
    for (const antlr4::RuleContext* context = recorded.context; context != nullptr && !enclosed;
         context = dynamic_cast<const antlr4::RuleContext*>(context->parent)) {
      enclosed = claimed.contains(context);
    }
    claimed.insert(recorded.context);
    if (!enclosed) leading_.insert(recorded.key);
  }
  // Drops the context pointers while they are still valid; leading_ holds plain integers and can
  // be used after the parse tree is gone.
  pending_.clear();
}

bool FirstStageConflicts::leads(std::size_t decision, std::size_t start_index) const {
  return leading_.contains(key(decision, start_index));
}

// ---- StatementSimulator ----

StatementSimulator::StatementSimulator(CypherParser& parser, antlr4::atn::ParserATNSimulator& shared)
    : ParserATNSimulator(&parser, parser.getATN(), shared.decisionToDFA, shared.getSharedContextCache()) {}

StatementSimulator& StatementSimulator::install(CypherParser& parser, ParseLock* lock) {
  auto* shared = parser.getInterpreter<antlr4::atn::ParserATNSimulator>();
  if (shared == nullptr) throw InternalError("the query parser has no prediction simulator");
  // Must come before setInterpreter: the constructor reads the caches through *shared, which that
  // call deletes.
  auto* simulator = new StatementSimulator(parser, *shared);
  simulator->lock_ = lock;
  parser.setInterpreter(simulator);  // deletes the one the parser made
  return *simulator;
}

void StatementSimulator::bound_full_context(const FullContextBudget& budget, std::size_t code_points,
                                            const FirstStageConflicts* conflicts) noexcept {
  bounded_ = true;
  conflicts_ = conflicts;
  // With the default budget, 1000 code points give 32768 + 8 * 1000 = 40768. Both amounts are
  // totals for the parse, not per prediction.
  leading_left_ = budget.leading + budget.leading_per_code_point * code_points;
  rest_left_ = budget.rest;
}

std::size_t StatementSimulator::adaptivePredict(antlr4::TokenStream* input, std::size_t decision,
                                               antlr4::ParserRuleContext* outer_context) {
  // Between two predictions nothing refers into the shared caches.
  if (lock_ != nullptr) lock_->let_waiters_in();
  conflict_seen_ = false;
  const std::size_t start_index = input->index();
  const std::size_t alternative = ParserATNSimulator::adaptivePredict(input, decision, outer_context);
  // Not reached when the prediction throws, so only decisions that returned an alternative are
  // recorded.
  if (recording_ != nullptr && conflict_seen_) recording_->record(decision, start_index, outer_context);
  return alternative;
}

antlr4::dfa::DFAState* StatementSimulator::note_conflict(antlr4::dfa::DFAState* state) noexcept {
  if (state != nullptr && state != ERROR.get() && state->requiresFullContext) conflict_seen_ = true;
  return state;
}

// Covers edges already in the shared DFA, while computeTargetState covers those built now. With
// only one of them checked, the conflicts recorded would depend on what earlier parses had cached.
antlr4::dfa::DFAState* StatementSimulator::getExistingTargetState(antlr4::dfa::DFAState* previous, std::size_t t) {
  return note_conflict(ParserATNSimulator::getExistingTargetState(previous, t));
}

antlr4::dfa::DFAState* StatementSimulator::computeTargetState(antlr4::dfa::DFA& dfa, antlr4::dfa::DFAState* previous,
                                                              std::size_t t) {
  return note_conflict(ParserATNSimulator::computeTargetState(dfa, previous, t));
}

// Returns a reference so that computeReachSet can draw the budget down in place. Without
// first-stage conflicts everything draws on the smaller allowance.
std::uint64_t& StatementSimulator::budget_of(std::size_t decision, std::size_t start_index) noexcept {
  if (conflicts_ != nullptr && conflicts_->leads(decision, start_index)) return leading_left_;
  return rest_left_;
}

std::unique_ptr<antlr4::atn::ATNConfigSet> StatementSimulator::computeStartState(antlr4::atn::ATNState* p,
                                                                                 antlr4::RuleContext* ctx,
                                                                                 bool full_context) {
  // A full-context start state is computed only for the prediction that
  // follows; when that prediction will not run, its start state is not needed.
  skipped_ = false;
  if (full_context && bounded_ && _dfa != nullptr && budget_of(_dfa->decision, _startIndex) == 0) {
    skipped_ = true;
    // An empty placeholder: execATNWithFullContext sees skipped_ and returns before using it.
    return std::make_unique<antlr4::atn::ATNConfigSet>(true);
  }
  return ParserATNSimulator::computeStartState(p, ctx, full_context);
}

std::size_t StatementSimulator::execATNWithFullContext(antlr4::dfa::DFA& dfa, antlr4::dfa::DFAState* d,
                                                       antlr4::atn::ATNConfigSet* s0, antlr4::TokenStream* input,
                                                       std::size_t start_index,
                                                       antlr4::ParserRuleContext* outer_context) {
  if (!bounded_) return ParserATNSimulator::execATNWithFullContext(dfa, d, s0, input, start_index, outer_context);
  // What the cached prediction alone chooses: its lowest conflicting alternative.
  const std::size_t first_stage_choice = d->prediction;
  // Clears the flag as it reads it, so one skip cannot carry over to a later prediction.
  if (std::exchange(skipped_, false)) return first_stage_choice;
  drawing_ = &budget_of(dfa.decision, start_index);
  exhausted_ = false;
  // Resets drawing_ on return and on a throw alike, so computeReachSet charges nothing outside
  // this call.
  struct StopDrawing {
    std::uint64_t*& drawing;
    ~StopDrawing() { drawing = nullptr; }
  } stop{drawing_};
  try {
    const std::size_t alternative =
        ParserATNSimulator::execATNWithFullContext(dfa, d, s0, input, start_index, outer_context);
    return exhausted_ ? first_stage_choice : alternative;
  } catch (const antlr4::NoViableAltException&) {
    // With work left, the exception is a genuine syntax failure and must reach the parser;
    // otherwise it only reflects the null reach set that computeReachSet returned.
    if (!exhausted_) throw;
    return first_stage_choice;
  }
}

std::unique_ptr<antlr4::atn::ATNConfigSet> StatementSimulator::computeReachSet(antlr4::atn::ATNConfigSet* closure,
                                                                               std::size_t t, bool full_context) {
  if (full_context && drawing_ != nullptr) {
    const std::uint64_t work = closure->size();
    // Compared before subtracting because the budget is unsigned. With 100 left, a closure of 100
    // configurations still runs and leaves 0, while one of 120 ends the prediction.
    if (work > *drawing_) {
      // Out of work: no reachable configuration ends the prediction, which
      // execATNWithFullContext then replaces by the first stage's choice.
      *drawing_ = 0;
      exhausted_ = true;
      return nullptr;
    }
    *drawing_ -= work;
  }
  return ParserATNSimulator::computeReachSet(closure, t, full_context);
}

}  // namespace lumora_query
