// Statement level: the four statement forms, EXPLAIN, CREATE INDEX, UNION,
// and the assembly of single- and multi-part queries.

#include <algorithm>

#include <fmt/format.h>

#include "ast/ast_builder.h"
#include "ast/builder_support.h"

namespace lumora_query::ast {

// Builds a Statement from the root of the parse tree. Regular queries pass through
// build_regular_query to build_single_query, which checks the clause count and then hands over to
// build_single_part_q or build_multi_part_q; the latter builds the leading clauses itself and puts
// them in front of what build_single_part_q returns for the closing part. The running count
// clauses_ belongs to the builder, not to one query, so the order in which it is saved, raised and
// reset matters. An error ends the build and is returned through Built.
Built<Statement> AstBuilder::build_query(P::QueryContext* query) {
  if (P::ExplainStContext* explain = query->explainSt()) return build_explain(explain);
  if (P::RegularQueryContext* regular = query->regularQuery()) return build_regular_query(regular);
  if (P::StandaloneCallContext* call = query->standaloneCall()) return build_standalone_call(call);
  if (P::CreateIndexStContext* create_index = query->createIndexSt()) return build_create_index_st(create_index);
  broken("query always has one of its 4 alternatives");
}

Built<Statement> AstBuilder::build_explain(P::ExplainStContext* explain) {
  if (P::CreateIndexStContext* create_index = explain->createIndexSt()) {
    return Statement::Explain{build_create_index_st(create_index)};
  }
  AST_TRY(inner, build_regular_query(
                     need(explain->regularQuery(), "explainSt always has a createIndexSt or regularQuery")));
  return Statement::Explain{std::move(inner)};
}

Statement AstBuilder::build_create_index_st(P::CreateIndexStContext* create_index) {
  // The two names are told apart only by position, label first and property second. The size tests
  // give need a null to report instead of reading past the end.
  const auto names = create_index->name();
  std::string label = name_text(need(names.size() > 0 ? names[0] : nullptr, "createIndexSt always has a label name"));
  std::string prop = name_text(need(names.size() > 1 ? names[1] : nullptr, "createIndexSt always has a property name"));
  return Statement::CreateIndex{std::move(label), std::move(prop), create_index->UNIQUE() != nullptr};
}

// Adds this query's reading statements, other than CALL, and its WITH clauses to clauses_;
// updating clauses aren't counted. MATCH, UNWIND, WITH, RETURN adds 3. The total is added to, not
// replaced, so that a subquery counts on top of the query around it, and a total equal to
// kMaxStreamedClauses still passes.
Built<void> AstBuilder::count_clauses(P::SingleQueryContext* single) {
  const auto streamed = [](const std::vector<P::ReadingStatementContext*>& reading) {
    return static_cast<std::size_t>(
        std::ranges::count_if(reading, [](P::ReadingStatementContext* r) { return r->queryCallSt() == nullptr; }));
  };
  if (P::SinglePartQContext* single_part = single->singlePartQ()) {
    clauses_ += streamed(single_part->readingStatement());
  } else if (P::MultiPartQContext* multi_part = single->multiPartQ()) {
    clauses_ += streamed(multi_part->readingStatement()) + multi_part->withSt().size() +
                streamed(need(multi_part->singlePartQ(), "multiPartQ always ends with a singlePartQ")->readingStatement());
  }
  if (clauses_ <= kMaxStreamedClauses) return {};
  const antlr4::Token* start = single->getStart();
  return std::unexpected(QueryError::syntax(
      fmt::format("line {}:{} query too long: more than {} MATCH, UNWIND and WITH clauses", start->getLine(),
                  start->getCharPositionInLine(), kMaxStreamedClauses)));
}

Built<Statement> AstBuilder::build_single_query(P::SingleQueryContext* single) {
  // Counted before any clause is built.
  AST_TRY_VOID(count_clauses(single));
  // By now clauses_ covers this whole query, so a subquery built within one of its clauses starts
  // from that total.
  if (P::SinglePartQContext* single_part = single->singlePartQ()) return build_single_part_q(single_part);
  if (P::MultiPartQContext* multi_part = single->multiPartQ()) return build_multi_part_q(multi_part);
  broken("singleQuery is singlePartQ | multiPartQ");
}

Built<Statement> AstBuilder::build_regular_query(P::RegularQueryContext* regular) {
  // The parts of a UNION run one after another, each from its own clause
  // count; those of a subquery's UNION count towards the query around it.
  const bool subquery = dynamic_cast<P::SubqueryExistContext*>(regular->parent) != nullptr;
  // Saved before the first part raises it. For a top-level UNION whose parts have 3 and 4 clauses,
  // the checks see 3 and then 4; in a subquery the second check sees 7 plus the count from
  // outside.
  const std::size_t outer_clauses = clauses_;
  AST_TRY(first, build_single_query(need(regular->singleQuery(), "regularQuery always has a singleQuery")));
  const auto unions = regular->unionSt();
  // Without a UNION the statement is returned as it is, not as a Union of one part.
  if (unions.empty()) return first;
  std::vector<Statement> parts;
  parts.push_back(std::move(first));
  std::optional<bool> all;
  for (P::UnionStContext* union_st : unions) {
    // The kind is checked before the part behind it is built.
    const bool this_all = union_st->ALL() != nullptr;
    // The first UNION fixes the kind that later ones must match. The list isn't empty here, so all
    // holds a value when it is read after the loop.
    if (!all) all = this_all;
    if (*all != this_all) {
      return std::unexpected(QueryError::syntax("can't mix UNION and UNION ALL in the same statement"));
    }
    if (!subquery) clauses_ = outer_clauses;
    AST_TRY(part, build_single_query(need(union_st->singleQuery(), "unionSt always has a singleQuery")));
    parts.push_back(std::move(part));
  }
  return Statement::Union{std::move(parts), *all};
}

namespace {

// The mutating tail of a single-part query from its last updating statement.
Built<Tail> build_mutating_tail(AstBuilder& builder, CypherParser::UpdatingStatementContext* updating,
                                std::optional<ReturnTail> returns) {
  if (auto* create = updating->createSt()) {
    AST_TRY(patterns, builder.build_create(create));
    return Tail::Create{std::move(patterns), std::move(returns)};
  }
  if (auto* del = updating->deleteSt()) {
    AST_TRY(parsed, builder.build_delete(del));
    // The DETACH flag of ParsedDelete turns into a choice between two tail types here, while the
    // clause form keeps it as a flag.
    if (parsed.detach) return Tail::DetachDelete{std::move(parsed.items), std::move(returns)};
    return Tail::Delete{std::move(parsed.items), std::move(returns)};
  }
  if (auto* set = updating->setSt()) {
    AST_TRY(items, builder.build_set(set));
    return Tail::Set{std::move(items), std::move(returns)};
  }
  if (auto* remove = updating->removeSt()) {
    AST_TRY(items, builder.build_remove(remove));
    return Tail::Remove{std::move(items), std::move(returns)};
  }
  broken("build_mutating_tail's caller already excluded mergeSt");
}


}  // namespace

// Collects the reading statements and every updating statement but the last as clauses; the last
// one becomes the tail and carries any RETURN. MATCH (n) SET n.a = 1 DELETE n gives the clauses
// Match and Set and a Delete tail. MERGE is the exception, as it stays a clause even when last.
Built<Statement> AstBuilder::build_single_part_q(P::SinglePartQContext* single_part) {
  Statement::Match out;
  for (P::ReadingStatementContext* reading : single_part->readingStatement()) {
    AST_TRY_VOID(append_reading_statement(reading, out.clauses));
  }
  const auto updating = single_part->updatingStatement();
  P::ReturnStContext* ret = single_part->returnSt();

  // A single CREATE with nothing before or after it has its own statement form. With a RETURN it
  // goes on below and becomes a Match statement with a Create tail.
  if (out.clauses.empty() && ret == nullptr && updating.size() == 1 && updating[0]->createSt() != nullptr) {
    AST_TRY(patterns, build_create(updating[0]->createSt()));
    return Statement::Create{std::move(patterns)};
  }

  // Written as i + 1 < size() because size() - 1 would wrap round to a huge value when there are
  // no updating statements.
  for (std::size_t i = 0; i + 1 < updating.size(); ++i) {
    AST_TRY(clause, build_updating_statement_as_clause(updating[i]));
    out.clauses.push_back(std::move(clause));
  }

  // Ordering and paging are stored on the statement, not in the tail, so each branch that builds a
  // RETURN has to call this as well as set its tail.
  const auto place_order_skip_limit = [&](ParsedReturnClause& parsed) {
    out.order_by = std::move(parsed.order_by);
    out.skip = boxed(std::move(parsed.skip));
    out.limit = boxed(std::move(parsed.limit));
  };

  if (!updating.empty()) {
    P::UpdatingStatementContext* last = updating.back();
    // There is no Merge tail, so a RETURN fills the tail instead. Without one the tail stays
    // empty, which the check at the end accepts because of this clause.
    if (last->mergeSt() != nullptr) {
      AST_TRY(clause, build_updating_statement_as_clause(last));
      out.clauses.push_back(std::move(clause));
      if (ret != nullptr) {
        AST_TRY(parsed, build_return(ret));
        out.tail = std::move(parsed.tail);
        place_order_skip_limit(parsed);
      }
    } else {
      std::optional<ReturnTail> returns;
      if (ret != nullptr) {
        AST_TRY(parsed, build_return(ret));
        // A ReturnTail needs an explicit item list, so a RETURN that was built into another kind
        // of tail is refused.
        auto* items = parsed.tail.as<Tail::Return>();
        if (items == nullptr) {
          return std::unexpected(
              QueryError::syntax("RETURN * isn't supported as a mutating clause's own trailing RETURN"));
        }
        returns = ReturnTail{std::move(items->items), items->distinct};
        place_order_skip_limit(parsed);
      }
      AST_TRY(tail, build_mutating_tail(*this, last, std::move(returns)));
      out.tail = std::move(tail);
    }
  } else if (ret != nullptr) {
    AST_TRY(parsed, build_return(ret));
    out.tail = std::move(parsed.tail);
    place_order_skip_limit(parsed);
  }

  if (!out.tail) {
    // Searches only this part's own clauses; build_multi_part_q adds the earlier ones after this
    // method has returned.
    const bool has_merge = std::ranges::any_of(out.clauses, [](const QueryClause& c) { return c.is<QueryClause::Merge>(); });
    if (!has_merge) {
      return std::unexpected(QueryError::syntax(
          "a query needs a RETURN/DELETE/SET tail, unless it has a MERGE clause with nothing after it"));
    }
  }
  return out;
}

namespace {

// Stores `with` in the clause a WITH written directly after it belongs to.
void attach_with(QueryClause& target, WithClause with) {
  if (auto* match = target.as<QueryClause::Match>()) {
    match->part.with = std::move(with);
  } else if (auto* unwind = target.as<QueryClause::Unwind>()) {
    unwind->clause.with = std::move(with);
  } else if (auto* merge = target.as<QueryClause::Merge>()) {
    merge->clause.with = std::move(with);
  } else if (auto* call = target.as<QueryClause::Call>()) {
    call->clause.with = std::move(with);
  } else {
    broken(
        "internal error: entered unreachable code: attach_target is only ever set right after pushing a "
        "Match/Unwind/Merge/Call clause");
  }
}

}  // namespace

Built<Statement> AstBuilder::build_multi_part_q(P::MultiPartQContext* multi_part) {
  // The three kinds of children in written order, by their first token.
  std::vector<antlr4::ParserRuleContext*> children;
  for (auto* c : multi_part->readingStatement()) children.push_back(c);
  for (auto* c : multi_part->updatingStatement()) children.push_back(c);
  for (auto* c : multi_part->withSt()) children.push_back(c);
  // The accessors group the children by kind, so MATCH, WITH, MATCH arrives as MATCH, MATCH, WITH
  // until this sort. Token indexes are distinct here, as no two children begin at the same token.
  std::ranges::sort(children, {}, [](antlr4::ParserRuleContext* c) { return c->getStart()->getTokenIndex(); });

  std::vector<QueryClause> clauses;
  // Where a WITH coming next would be stored, or nothing if it must stand alone. It is an index
  // because push_back can move the clauses and leave a pointer dangling.
  std::optional<std::size_t> attach_target;
  for (antlr4::ParserRuleContext* child : children) {
    if (auto* reading = dynamic_cast<P::ReadingStatementContext*>(child)) {
      AST_TRY_VOID(append_reading_statement(reading, clauses));
      attach_target = clauses.size() - 1;
    } else if (auto* updating = dynamic_cast<P::UpdatingStatementContext*>(child)) {
      AST_TRY(clause, build_updating_statement_as_clause(updating));
      clauses.push_back(std::move(clause));
      // Clearing the target after the other updating clauses keeps a later WITH from being
      // attached to a clause written before them. After MATCH, SET, WITH, the WITH becomes a
      // clause of its own behind Set.
      attach_target = clauses.back().is<QueryClause::Merge>() ? std::optional(clauses.size() - 1) : std::nullopt;
    } else {
      AST_TRY(with, build_with(static_cast<P::WithStContext*>(child)));
      if (attach_target) {
        attach_with(clauses[*attach_target], std::move(with));
      } else {
        clauses.push_back(QueryClause::With{std::move(with)});
      }
      // A clause takes one WITH at most. In MATCH, WITH, WITH the first is stored in the Match and
      // the second becomes a separate With clause.
      attach_target.reset();
    }
  }

  AST_TRY(last, build_single_part_q(need(multi_part->singlePartQ(), "multiPartQ always ends in a singlePartQ")));
  if (auto* match = last.as<Statement::Match>()) {
    // The closing part's clauses go behind the earlier ones, and the combined list then replaces
    // its own. Its tail, ordering and paging stay as built.
    for (QueryClause& clause : match->clauses) clauses.push_back(std::move(clause));
    match->clauses = std::move(clauses);
    return last;
  }
  // A closing part that is just a CREATE comes back in the form with no clause list. It is rebuilt
  // as a Match statement, so MATCH (a) WITH a CREATE (b) keeps its MATCH and gets a Create tail.
  if (auto* create = last.as<Statement::Create>()) {
    Statement::Match out;
    out.clauses = std::move(clauses);
    out.tail = Tail::Create{std::move(create->patterns), std::nullopt};
    return out;
  }
  broken(fmt::format(
      "internal error: entered unreachable code: build_single_part_q only ever returns Statement::Match or "
      "Statement::Create, got {}",
      debug_text(last)));
}

}  // namespace lumora_query::ast
