#pragma once

// The constant subtrees of one expression, each evaluated once per execution.
// A subtree is constant when nothing in it depends on the row: literals,
// parameters and the operators and deterministic functions over them
// (`date('2015-01-01')`, `2020 - 5`, `[2019, 2020]`). Its first evaluation
// that succeeds is kept and handed out for every later row, with the steps it
// counted counted again, so that limits and interrupts see the same work. A
// failure is never kept: the next row evaluates the subtree again and fails
// at its own place, as it would have.
//
// It also notes the patterns the expression runs per row (EXISTS, pattern
// predicates, comprehensions), so that each finds the plan the statement
// keeps for it by its address rather than by comparing trees: the trees
// outlive this object, so no other pattern can take that address meanwhile.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "lumora_query/ast.h"
#include "lumora_query/value.h"

namespace lumora_query::exec {

class HeldConstants {
 public:
  struct Slot {
    const ast::ReturnExpr* expr;  // borrowed from the expression's owner
    std::optional<Value> value;   // none until an evaluation succeeds
    std::uint64_t steps = 0;      // the steps that evaluation counted
  };

  // A pattern run per row and the kept plan it used last: the entry of
  // the plans of statement `statement` (0: none yet) of the executor.
  struct Site {
    const ast::Pattern* pattern;  // borrowed from the expression's owner
    std::uint64_t statement = 0;
    std::size_t entry = 0;
  };

  HeldConstants() = default;
  // The largest constant subtrees of `root` (of every general expression in
  // a WHERE predicate) that are more than a literal. REQUIRES: the trees
  // outlive this object and stay unchanged.
  explicit HeldConstants(const ast::ReturnExpr& root);
  explicit HeldConstants(const ast::Expr& predicate);

  bool empty() const noexcept { return slots_.empty() && sites_.empty(); }
  bool has_sites() const noexcept { return !sites_.empty(); }

  // The slot of `expr` when it is one of the held subtrees; null otherwise.
  Slot* find(const ast::ReturnExpr& expr) noexcept {
    for (Slot& slot : slots_) {
      if (slot.expr == &expr) return &slot;
    }
    return nullptr;
  }
  // The site of `pattern` when the expression runs it per row; null otherwise.
  Site* site(const ast::Pattern& pattern) noexcept {
    for (Site& site : sites_) {
      if (site.pattern == &pattern) return &site;
    }
    return nullptr;
  }

 private:
  bool collect(const ast::ReturnExpr& expr);
  void collect(const ast::Expr& predicate);

  std::vector<Slot> slots_;  // few: a linear search beats a hash
  std::vector<Site> sites_;  // likewise
};

}  // namespace lumora_query::exec
