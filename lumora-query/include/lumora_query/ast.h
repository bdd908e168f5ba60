#pragma once

// The statement tree: what parse_antlr returns for one statement, and what the
// checker, the planner, the executor and the binding read.
//
// Every node owns its children; nothing is shared (but a substituted
// parameter's value, which is never changed) and there are no back
// references. Copies are deep; == is structural (floats by IEEE equality, so a
// NaN literal is unequal to itself). Sum types hold their alternative in
// `node` (a std::variant of the nested structs, in the documented order) and
// convert implicitly from any alternative.
//
// Depth: the builder refuses expression trees deeper than kMaxTreeDepth, so
// the recursive walks over a tree (copy, ==, debug text, destruction, and the
// later stages' walks) stay within a bounded stack.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "lumora_base/debug_format.h"
#include "lumora_graph/property_value.h"

namespace lumora_query::ast {

// Longest chain of nested expression nodes a built tree may have.
inline constexpr std::size_t kMaxTreeDepth = 1000;

// An owned child held behind its own allocation; behaves like a plain T field.
// A moved-from Box may only be destroyed or assigned to.
template <class T>
class Box {
 public:
  Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit, like a plain field
  // From anything a T converts from, e.g. a ReturnExpr alternative.
  template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Box> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
             std::is_convertible_v<U &&, T>)
  Box(U&& value) : ptr_(std::make_unique<T>(std::forward<U>(value))) {}  // NOLINT
  Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    ptr_ = std::make_unique<T>(*other.ptr_);  // copies before releasing: `other` may live inside *this
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;

  T& operator*() { return *ptr_; }
  const T& operator*() const { return *ptr_; }
  T* operator->() { return ptr_.get(); }
  const T* operator->() const { return ptr_.get(); }

  friend bool operator==(const Box& a, const Box& b) { return *a.ptr_ == *b.ptr_; }

 private:
  std::unique_ptr<T> ptr_;
};

template <class T, class Variant>
struct IsAlternative : std::false_type {};
template <class T, class... Alts>
struct IsAlternative<T, std::variant<Alts...>> : std::bool_constant<(std::is_same_v<T, Alts> || ...)> {};

// The members every sum type of the tree shares. `Self` is the enclosing type.
#define LUMORA_AST_SUM_TYPE(Self)                                                             \
  Node node;                                                                                  \
  template <class A>                                                                          \
    requires IsAlternative<std::remove_cvref_t<A>, Node>::value                               \
  Self(A&& alternative) : node(std::forward<A>(alternative)) {}                               \
  template <class A>                                                                          \
  bool is() const noexcept {                                                                  \
    return std::holds_alternative<A>(node);                                                   \
  }                                                                                           \
  template <class A>                                                                          \
  const A* as() const noexcept {                                                              \
    return std::get_if<A>(&node);                                                             \
  }                                                                                           \
  template <class A>                                                                          \
  A* as() noexcept {                                                                          \
    return std::get_if<A>(&node);                                                             \
  }                                                                                           \
  friend bool operator==(const Self&, const Self&) = default

enum class SortDir : std::uint8_t { Asc, Desc };
enum class RelDirection : std::uint8_t { Right, Left, Either };
enum class CompareOp : std::uint8_t { Eq, Ne, Lt, Le, Gt, Ge, StartsWith, EndsWith, Contains };
enum class ArithOp : std::uint8_t { Add, Sub, Mul, Div, Mod, Pow };
enum class QuantifierKind : std::uint8_t { All, Any, None, Single };

struct ReturnExpr;
struct Expr;
struct Statement;

// A literal value of the text, or a parameter to be substituted.
struct Literal {
  struct Int {
    std::int64_t value;
    bool operator==(const Int&) const = default;
  };
  struct Float {
    double value;
    bool operator==(const Float&) const = default;  // IEEE: NaN != NaN, 0.0 == -0.0
  };
  struct String {
    std::string value;
    bool operator==(const String&) const = default;
  };
  struct Bool {
    bool value;
    bool operator==(const Bool&) const = default;
  };
  struct Null {
    bool operator==(const Null&) const = default;
  };
  struct Param {
    std::string name;  // without the `$`
    bool operator==(const Param&) const = default;
  };
  using Node = std::variant<Int, Float, String, Bool, Null, Param>;
  LUMORA_AST_SUM_TYPE(Literal);
};

// A property of a variable: var.prop.
struct PropAccess {
  std::string var;
  std::string prop;
  bool operator==(const PropAccess&) const = default;
};

using PropertyList = std::vector<std::pair<std::string, ReturnExpr>>;
using OrderBy = std::vector<std::pair<ReturnExpr, SortDir>>;

struct NodePattern {
  std::optional<std::string> var;
  std::vector<std::string> labels;
  PropertyList props;
  bool has_explicit_props = false;  // a properties part was written, even {}
  bool operator==(const NodePattern&) const = default;
};

// Minimum hops and optional maximum (none: unbounded).
using HopRange = std::pair<std::uint32_t, std::optional<std::uint32_t>>;

struct RelPattern {
  std::optional<std::string> var;
  std::vector<std::string> rel_types;  // alternatives of :A|B
  PropertyList props;
  RelDirection direction = RelDirection::Either;
  std::optional<HopRange> hop_range;  // only for variable length
  bool capture_path_segment = false;  // set by the executor for named paths
  std::optional<std::string> rel_list_var;  // set by the planner
  bool operator==(const RelPattern&) const = default;
};

// A linear pattern: a start node and the (relationship, node) hops from it.
struct Pattern {
  NodePattern start;
  std::vector<std::pair<RelPattern, NodePattern>> hops;
  bool operator==(const Pattern&) const = default;
};

// The general expression.
struct ReturnExpr {
  using E = Box<ReturnExpr>;
  struct Var {
    std::string name;
    bool operator==(const Var&) const = default;
  };
  struct Prop {
    PropAccess access;
    bool operator==(const Prop&) const = default;
  };
  struct PropOf {
    E target;
    std::string prop;
    bool operator==(const PropOf&) const = default;
  };
  struct Lit {
    Literal value;
    bool operator==(const Lit&) const = default;
  };
  struct Call {
    std::string name;
    std::vector<ReturnExpr> args;
    bool distinct = false;
    bool operator==(const Call&) const = default;
  };
  struct CountStar {
    bool operator==(const CountStar&) const = default;
  };
  struct Case {
    std::optional<E> test;
    std::vector<std::pair<ReturnExpr, ReturnExpr>> whens;  // (when, then)
    std::optional<E> else_;
    bool operator==(const Case&) const = default;
  };
  struct Arith {
    E lhs;
    ArithOp op;
    E rhs;
    bool operator==(const Arith&) const = default;
  };
  struct Neg {
    E operand;
    bool operator==(const Neg&) const = default;
  };
  struct ListLit {
    std::vector<ReturnExpr> items;
    bool operator==(const ListLit&) const = default;
  };
  struct Index {
    E base;
    E index;
    bool operator==(const Index&) const = default;
  };
  struct Slice {
    E base;
    std::optional<E> from;
    std::optional<E> to;
    bool operator==(const Slice&) const = default;
  };
  struct ListComp {
    std::string var;
    E source;
    std::optional<E> where_clause;
    std::optional<E> project;
    bool operator==(const ListComp&) const = default;
  };
  struct Quantifier {
    QuantifierKind kind;
    std::string var;
    E source;
    std::optional<E> where_clause;
    bool operator==(const Quantifier&) const = default;
  };
  struct MapLit {
    PropertyList entries;  // keys may repeat
    bool operator==(const MapLit&) const = default;
  };
  struct And {
    E lhs;
    E rhs;
    bool operator==(const And&) const = default;
  };
  struct Or {
    E lhs;
    E rhs;
    bool operator==(const Or&) const = default;
  };
  struct Xor {
    E lhs;
    E rhs;
    bool operator==(const Xor&) const = default;
  };
  struct Not {
    E operand;
    bool operator==(const Not&) const = default;
  };
  struct Compare {
    E lhs;
    CompareOp op;
    E rhs;
    bool operator==(const Compare&) const = default;
  };
  struct IsNull {
    E operand;  // IS NOT NULL is Not(IsNull)
    bool operator==(const IsNull&) const = default;
  };
  struct In {
    E element;
    E list;
    bool operator==(const In&) const = default;
  };
  struct HasLabel {
    std::string var;
    std::vector<std::string> labels;
    bool operator==(const HasLabel&) const = default;
  };
  struct PatternPredicate {
    ast::Pattern pattern;
    bool operator==(const PatternPredicate&) const = default;
  };
  struct PatternComprehension {
    std::optional<std::string> path_var;
    Box<ast::Pattern> pattern;
    std::optional<Box<Expr>> where_clause;
    E projection;
    bool operator==(const PatternComprehension&) const = default;
  };
  struct ExistsPattern {
    Box<ast::Pattern> pattern;
    std::optional<Box<Expr>> where_clause;
    bool operator==(const ExistsPattern&) const = default;
  };
  struct ExistsSubquery {
    Box<Statement> statement;
    bool operator==(const ExistsSubquery&) const = default;
  };
  // A substituted parameter's value, standing for the literal it would be
  // written as (a list or map literal, a scalar literal, a temporal
  // constructor call). The value is never changed, so copies of the tree
  // share it: a batch of rows is held once, however often it is copied.
  struct ParamValue {
    std::shared_ptr<const lumora_graph::PropertyValue> value;
    bool operator==(const ParamValue& other) const { return *value == *other.value; }
  };
  using Node = std::variant<Var, Prop, PropOf, Lit, Call, CountStar, Case, Arith, Neg, ListLit, Index, Slice,
                            ListComp, Quantifier, MapLit, And, Or, Xor, Not, Compare, IsNull, In, HasLabel,
                            PatternPredicate, PatternComprehension, ExistsPattern, ExistsSubquery, ParamValue>;
  LUMORA_AST_SUM_TYPE(ReturnExpr);
};

// The WHERE-level predicate: narrow shapes singled out, the rest general.
struct Expr {
  using P = Box<Expr>;
  struct And {
    P lhs;
    P rhs;
    bool operator==(const And&) const = default;
  };
  struct Or {
    P lhs;
    P rhs;
    bool operator==(const Or&) const = default;
  };
  struct Not {
    P operand;
    bool operator==(const Not&) const = default;
  };
  struct Compare {  // a property compared with a literal or parameter
    PropAccess lhs;
    CompareOp op;
    Literal rhs;
    bool operator==(const Compare&) const = default;
  };
  struct PropCompare {
    PropAccess lhs;
    CompareOp op;
    PropAccess rhs;
    bool operator==(const PropCompare&) const = default;
  };
  struct IsNull {
    PropAccess prop;
    bool operator==(const IsNull&) const = default;
  };
  struct HasLabel {
    std::string var;
    std::string label;
    bool operator==(const HasLabel&) const = default;
  };
  struct VarEq {  // the same node or relationship
    std::string lhs;
    std::string rhs;
    bool operator==(const VarEq&) const = default;
  };
  struct GeneralCompare {
    ReturnExpr lhs;
    CompareOp op;
    ReturnExpr rhs;
    bool operator==(const GeneralCompare&) const = default;
  };
  struct GeneralIsNull {
    ReturnExpr operand;
    bool operator==(const GeneralIsNull&) const = default;
  };
  struct GeneralBare {  // any other expression, used for its truth value
    ReturnExpr expr;
    bool operator==(const GeneralBare&) const = default;
  };
  struct Pattern {
    ast::Pattern pattern;
    bool operator==(const Pattern&) const = default;
  };
  struct Exists {
    Box<ast::Pattern> pattern;
    std::optional<P> where_clause;
    bool operator==(const Exists&) const = default;
  };
  struct ExistsSubquery {
    Box<Statement> statement;
    bool operator==(const ExistsSubquery&) const = default;
  };
  struct EdgeNotInSet {  // made only by the planner
    std::string edge_var;
    std::string edge_set_var;
    bool operator==(const EdgeNotInSet&) const = default;
  };
  using Node = std::variant<And, Or, Not, Compare, PropCompare, IsNull, HasLabel, VarEq, GeneralCompare, GeneralIsNull,
                            GeneralBare, Pattern, Exists, ExistsSubquery, EdgeNotInSet>;
  LUMORA_AST_SUM_TYPE(Expr);
};

// The predicate form of WITH.
struct WithExpr {
  using W = Box<WithExpr>;
  struct And {
    W lhs;
    W rhs;
    bool operator==(const And&) const = default;
  };
  struct Or {
    W lhs;
    W rhs;
    bool operator==(const Or&) const = default;
  };
  struct Not {
    W operand;
    bool operator==(const Not&) const = default;
  };
  struct Compare {
    ReturnExpr lhs;
    CompareOp op;
    ReturnExpr rhs;
    bool operator==(const Compare&) const = default;
  };
  struct IsNull {
    ReturnExpr operand;
    bool operator==(const IsNull&) const = default;
  };
  struct Bare {
    ReturnExpr expr;
    bool operator==(const Bare&) const = default;
  };
  using Node = std::variant<And, Or, Not, Compare, IsNull, Bare>;
  LUMORA_AST_SUM_TYPE(WithExpr);
};

// One projection item of RETURN or WITH.
struct ReturnItem {
  ReturnExpr expr;
  std::optional<std::string> alias;  // the name after AS
  bool operator==(const ReturnItem&) const = default;
};

struct WithClause {
  std::vector<ReturnItem> items;
  bool star = false;  // the items began with *
  bool distinct = false;
  std::optional<WithExpr> where_clause;
  std::optional<OrderBy> order_by;
  std::optional<ReturnExpr> skip;
  std::optional<ReturnExpr> limit;
  bool operator==(const WithClause&) const = default;
};

struct UnwindSource {
  ReturnExpr expr;
  bool operator==(const UnwindSource&) const = default;
};

struct UnwindClause {
  UnwindSource source;
  std::string var;
  std::optional<WithExpr> where_clause;  // never set by the builder
  std::optional<WithClause> with;
  bool operator==(const UnwindClause&) const = default;
};

struct SetItem {
  struct Prop {  // SET x.p = value
    PropAccess target;
    ReturnExpr value;
    bool operator==(const Prop&) const = default;
  };
  struct Labels {  // SET x:A:B
    std::string var;
    std::vector<std::string> labels;
    bool operator==(const Labels&) const = default;
  };
  struct MapAssign {  // SET x = value (merge false), SET x += value (merge true)
    std::string var;
    ReturnExpr value;
    bool merge = false;
    bool operator==(const MapAssign&) const = default;
  };
  using Node = std::variant<Prop, Labels, MapAssign>;
  LUMORA_AST_SUM_TYPE(SetItem);
};

struct RemoveItem {
  struct Prop {
    PropAccess target;
    bool operator==(const Prop&) const = default;
  };
  struct Labels {
    std::string var;
    std::vector<std::string> labels;
    bool operator==(const Labels&) const = default;
  };
  using Node = std::variant<Prop, Labels>;
  LUMORA_AST_SUM_TYPE(RemoveItem);
};

struct MergeClause {
  Pattern pattern;  // at most one hop
  std::optional<std::string> path_var;
  std::vector<SetItem> on_create;
  std::vector<SetItem> on_match;
  std::optional<WithClause> with;
  bool operator==(const MergeClause&) const = default;
};

struct CallYield {
  struct Items {
    std::vector<std::pair<std::string, std::optional<std::string>>> columns;  // (output column, alias)
    std::optional<Box<Expr>> where_clause;
    bool operator==(const Items&) const = default;
  };
  struct Star {
    bool operator==(const Star&) const = default;
  };
  using Node = std::variant<Items, Star>;
  LUMORA_AST_SUM_TYPE(CallYield);
};

struct CallClause {
  std::string name;  // dotted procedure name
  std::optional<std::vector<ReturnExpr>> args;  // none: a standalone CALL without parentheses
  std::optional<WithClause> with;
  std::optional<CallYield> yield_items;
  bool operator==(const CallClause&) const = default;
};

// One linear pattern of a MATCH.
struct QueryPart {
  bool optional = false;
  std::optional<std::string> path_var;  // first part only
  bool shortest_path = false;           // first part only
  Pattern pattern;
  std::optional<Expr> where_clause;  // last part only
  std::optional<WithClause> with;
  bool continues_clause = false;  // a further part of the same MATCH
  bool operator==(const QueryPart&) const = default;
};

struct QueryClause {
  struct Match {
    QueryPart part;
    bool operator==(const Match&) const = default;
  };
  struct Unwind {
    UnwindClause clause;
    bool operator==(const Unwind&) const = default;
  };
  struct Merge {
    MergeClause clause;
    bool operator==(const Merge&) const = default;
  };
  struct With {
    WithClause clause;
    bool operator==(const With&) const = default;
  };
  struct Set {
    std::vector<SetItem> items;
    bool operator==(const Set&) const = default;
  };
  struct Delete {
    std::vector<ReturnExpr> items;
    bool detach = false;
    bool operator==(const Delete&) const = default;
  };
  struct Remove {
    std::vector<RemoveItem> items;
    bool operator==(const Remove&) const = default;
  };
  struct Create {
    std::vector<Pattern> patterns;
    bool operator==(const Create&) const = default;
  };
  struct Call {
    CallClause clause;
    bool operator==(const Call&) const = default;
  };
  using Node = std::variant<Match, Unwind, Merge, With, Set, Delete, Remove, Create, Call>;
  LUMORA_AST_SUM_TYPE(QueryClause);
};

// The RETURN written after a final mutating clause; it has no star form.
struct ReturnTail {
  std::vector<ReturnItem> items;
  bool distinct = false;
  bool operator==(const ReturnTail&) const = default;
};

// The final part of a Match statement.
struct Tail {
  struct Return {
    std::vector<ReturnItem> items;
    bool distinct = false;
    bool operator==(const Return&) const = default;
  };
  struct ReturnStar {
    bool distinct = false;
    bool operator==(const ReturnStar&) const = default;
  };
  struct Delete {
    std::vector<ReturnExpr> items;
    std::optional<ReturnTail> returns;
    bool operator==(const Delete&) const = default;
  };
  struct DetachDelete {
    std::vector<ReturnExpr> items;
    std::optional<ReturnTail> returns;
    bool operator==(const DetachDelete&) const = default;
  };
  struct Set {
    std::vector<SetItem> items;
    std::optional<ReturnTail> returns;
    bool operator==(const Set&) const = default;
  };
  struct Remove {
    std::vector<RemoveItem> items;
    std::optional<ReturnTail> returns;
    bool operator==(const Remove&) const = default;
  };
  struct Create {
    std::vector<Pattern> patterns;
    std::optional<ReturnTail> returns;
    bool operator==(const Create&) const = default;
  };
  using Node = std::variant<Return, ReturnStar, Delete, DetachDelete, Set, Remove, Create>;
  LUMORA_AST_SUM_TYPE(Tail);
};

// The root.
struct Statement {
  struct Begin {
    bool operator==(const Begin&) const = default;
  };
  struct Commit {
    bool operator==(const Commit&) const = default;
  };
  struct Rollback {
    bool operator==(const Rollback&) const = default;
  };
  struct Create {  // a statement that is one CREATE clause
    std::vector<Pattern> patterns;
    bool operator==(const Create&) const = default;
  };
  struct CreateIndex {
    std::string label;
    std::string prop;
    bool unique = false;
    bool operator==(const CreateIndex&) const = default;
  };
  struct Explain {  // exactly one level: the inner statement is never Explain
    Box<Statement> inner;
    bool operator==(const Explain&) const = default;
  };
  struct Match {
    std::vector<QueryClause> clauses;
    std::optional<ast::Tail> tail;
    std::optional<OrderBy> order_by;
    std::optional<Box<ReturnExpr>> skip;
    std::optional<Box<ReturnExpr>> limit;
    bool operator==(const Match&) const = default;
  };
  struct Union {
    std::vector<Statement> parts;  // each a Match or a Create
    bool all = false;
    bool operator==(const Union&) const = default;
  };
  struct StandaloneCall {
    CallClause call;
    bool operator==(const StandaloneCall&) const = default;
  };
  using Node = std::variant<Begin, Commit, Rollback, Create, CreateIndex, Explain, Match, Union, StandaloneCall>;
  LUMORA_AST_SUM_TYPE(Statement);
};

#undef LUMORA_AST_SUM_TYPE

using lumora_base::debug_put;

// Debug forms (Var("m"), Call { name: "count", args: [Var("n")], distinct: false }),
// as users see them inside messages. lumora_base's debug_put templates find
// these by ADL, so tree values can be embedded in other debug forms.
void debug_put(std::string& out, SortDir value);
void debug_put(std::string& out, RelDirection value);
void debug_put(std::string& out, CompareOp value);
void debug_put(std::string& out, ArithOp value);
void debug_put(std::string& out, QuantifierKind value);
void debug_put(std::string& out, const Literal& value);
void debug_put(std::string& out, const PropAccess& value);
void debug_put(std::string& out, const NodePattern& value);
void debug_put(std::string& out, const RelPattern& value);
void debug_put(std::string& out, const Pattern& value);
void debug_put(std::string& out, const ReturnExpr& value);
void debug_put(std::string& out, const Expr& value);
void debug_put(std::string& out, const WithExpr& value);
void debug_put(std::string& out, const ReturnItem& value);
void debug_put(std::string& out, const WithClause& value);
void debug_put(std::string& out, const UnwindSource& value);
void debug_put(std::string& out, const UnwindClause& value);
void debug_put(std::string& out, const SetItem& value);
void debug_put(std::string& out, const RemoveItem& value);
void debug_put(std::string& out, const MergeClause& value);
void debug_put(std::string& out, const CallYield& value);
void debug_put(std::string& out, const CallClause& value);
void debug_put(std::string& out, const QueryPart& value);
void debug_put(std::string& out, const QueryClause& value);
void debug_put(std::string& out, const ReturnTail& value);
void debug_put(std::string& out, const Tail& value);
void debug_put(std::string& out, const Statement& value);

template <class T>
void debug_put(std::string& out, const Box<T>& value) {
  debug_put(out, *value);
}

// The debug form of any tree value.
template <class T>
std::string debug_text(const T& value) {
  std::string out;
  debug_put(out, value);
  return out;
}

}  // namespace lumora_query::ast
