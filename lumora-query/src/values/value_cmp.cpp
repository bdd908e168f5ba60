/*
 * Answers comparisons between values in two families: three-valued operators, where null means
 * unknown, and total orders for sorting. Operands are mostly reduced to scalar views, so stored
 * values and literals share one set of rules, while lists and maps are walked recursively and
 * nodes, relationships and paths are compared by id. Numbers are handled ahead of other kinds
 * because integers and floats carry different tags yet compare with each other. NaN separates the
 * families: operators treat it as unordered, sorting places it after the other numbers. The entry
 * points for stored properties add shortcuts for common pairs before falling back to the general
 * view comparison.
 */
#include "values/value_cmp.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include <fmt/format.h>

#include "values/numeric.h"
#include "values/scalar_view.h"

namespace lumora_query::value_cmp {
namespace {

using Tag = PropertyValue::Tag;
using numeric::i128;
using std::weak_ordering;

// Uses operator< alone and reports a pair that is less in neither direction as equivalent. That
// suits booleans, integers, pairs and tuples; a NaN would come out equal to every number, so
// doubles go through the numeric helpers.
template <class T>
weak_ordering order_of(const T& a, const T& b) {
  if (a < b) return weak_ordering::less;
  if (b < a) return weak_ordering::greater;
  return weak_ordering::equivalent;
}

// The UTC time of day of a time of day and its offset, in nanoseconds; not
// wrapped into one day.
i128 utc_time_of_day(std::int64_t nanos_of_day, std::int32_t offset_seconds) {
  // Widened before the multiplication, since an offset of 3600 times a billion overflows a 32-bit
  // int. 01:00 at +02:00 gives 3600 - 7200 = -3600 seconds' worth of nanoseconds, a negative value
  // that sorts before 00:00 UTC.
  return static_cast<i128>(nanos_of_day) - static_cast<i128>(offset_seconds) * 1'000'000'000;
}

i128 utc_time_of_day(const lumora_graph::Time& t) { return utc_time_of_day(t.nanos_of_day, t.offset_seconds); }

// Seconds come first in the pair, so its lexicographic comparison is chronological. Other fields
// of the value do not take part.
template <class T>
std::pair<std::int64_t, std::int32_t> instant(const T& v) {
  return {v.epoch_seconds, v.nanos};
}

// The exact order of two numbers: none when either is NaN.
std::partial_ordering number_cmp(const ScalarView& a, const ScalarView& b) {
  // Both views must be numbers; the last line takes for granted that what is not Int is Float.
  // Mixed pairs avoid a cast to double, which would round 9007199254740993 to 9007199254740992 and
  // make the two look equal.
  if (a.tag == Tag::Int && b.tag == Tag::Int) return a.i <=> b.i;
  if (a.tag == Tag::Int) return numeric::compare_int_float(a.i, b.f);
  if (b.tag == Tag::Int) return numeric::compare_float_int(a.f, b.i);
  return a.f <=> b.f;
}

// The order of two numbers for sorting: NaN after every other number.
weak_ordering number_order(const ScalarView& a, const ScalarView& b) {
  if (a.tag == Tag::Int && b.tag == Tag::Int) return a.i <=> b.i;
  if (a.tag == Tag::Int) return numeric::total_int_float_order(a.i, b.f);
  // The helper takes the integer first, so the operands are swapped and the answer turned round:
  // for 2.5 against 2 it orders 2 before 2.5, and the reversal gives greater.
  if (b.tag == Tag::Int) return numeric::reverse(numeric::total_int_float_order(b.i, a.f));
  return numeric::total_float_order(a.f, b.f);
}

// Byte order, not alphabetical order: "Zebra" sorts before "apple" because Z is 0x5A and a is
// 0x61. A text sorts after its own proper prefix.
weak_ordering text_order(std::string_view a, std::string_view b) {
  return a.compare(b) <=> 0;  // char_traits<char> compares as unsigned bytes
}

// The same-kind order of two scalars, or none when their kinds have none.
std::optional<weak_ordering> same_kind_order(const ScalarView& a, const ScalarView& b) {
  // Must precede the tag test, which would reject an Int against a Float.
  if (a.is_number() && b.is_number()) return number_order(a, b);
  if (a.tag != b.tag) return std::nullopt;
  switch (a.tag) {
    case Tag::Bool:
      return order_of(a.b, b.b);
    case Tag::String:
      return text_order(a.s, b.s);
    // Temporal values from the parts their views carry (see ScalarView).
    case Tag::Date:
    case Tag::LocalTime:
      return a.i <=> b.i;
    case Tag::Time:
      // Times are ordered by UTC, so 12:00 at +02:00 and 10:00 at +00:00 are equivalent, in
      // agreement with stored_eq.
      return order_of(utc_time_of_day(a.i, a.n), utc_time_of_day(b.i, b.n));
    case Tag::LocalDateTime:
    case Tag::DateTime:
      return order_of(std::pair(a.i, a.n), std::pair(b.i, b.n));
    default:
      // Nulls, durations, stored lists and stored maps end here; scalar_order gives them an order
      // for sorting only.
      return std::nullopt;
  }
}

// Ranks of the sort order. The public type ranks, with the kinds that have
// none placed after date-times and before nulls, so that the sort order is a
// strict weak order over every value.
enum SortRank : int {
  // type_rank returns the values 0 to 12 unchanged as public ranks, so inserting or moving an
  // entry up to kDateTime changes its results.
  kMap = 0,
  kNode,
  kEdge,
  kList,
  kPath,
  kText,
  kBool,
  kNumber,
  kDate,
  kLocalTime,
  kTime,
  kLocalDateTime,
  kDateTime,
  kDuration,
  kStoredList,
  kStoredMap,
  kNull,
};

// Int and Float share one rank; with separate ranks, sorting would put all integers apart from all
// floats instead of mixing them by value.
int scalar_sort_rank(const ScalarView& v) {
  switch (v.tag) {
    case Tag::Null: return kNull;
    case Tag::Bool: return kBool;
    case Tag::Int:
    case Tag::Float: return kNumber;
    case Tag::String: return kText;
    case Tag::Date: return kDate;
    case Tag::Duration: return kDuration;
    case Tag::LocalTime: return kLocalTime;
    case Tag::Time: return kTime;
    case Tag::LocalDateTime: return kLocalDateTime;
    case Tag::DateTime: return kDateTime;
    case Tag::List: return kStoredList;
    case Tag::Map: return kStoredMap;
  }
  lumora_base::unreachable();
}

// REQUIRES: `view` is present for a Property or Literal, as it is dereferenced unchecked there.
// For the other kinds it is not read and may be empty.
int sort_rank(const Value& v, const std::optional<ScalarView>& view) {
  switch (v.kind()) {
    case Value::Kind::Map: return kMap;
    case Value::Kind::Node: return kNode;
    case Value::Kind::Edge: return kEdge;
    case Value::Kind::List: return kList;
    case Value::Kind::Path: return kPath;
    case Value::Kind::Null: return kNull;
    case Value::Kind::Property:
    case Value::Kind::Literal: return scalar_sort_rank(*view);
  }
  lumora_base::unreachable();
}

// Declared ahead because scalar_order calls it for the elements of stored lists and maps, and it
// calls scalar_order in turn.
weak_ordering stored_order(const PropertyValue& a, const PropertyValue& b);

// The sort order of two scalars: by rank, then within the rank.
weak_ordering scalar_order(const ScalarView& a, const ScalarView& b) {
  // Ranks decide first, so past this point both views have the same rank and the switch can read
  // both sides as one type.
  const int ra = scalar_sort_rank(a), rb = scalar_sort_rank(b);
  if (ra != rb) return ra <=> rb;
  if (auto same = same_kind_order(a, b)) return *same;
  switch (ra) {
    case kDuration: {
      const auto& x = a.get<lumora_graph::Duration>();
      const auto& y = b.get<lumora_graph::Duration>();
      // Compared field by field without converting units: one month sorts after forty days, since
      // (1, 0, 0, 0) is greater than (0, 40, 0, 0).
      return order_of(std::tuple(x.months, x.days, x.seconds, x.nanos), std::tuple(y.months, y.days, y.seconds, y.nanos));
    }
    case kStoredList: {
      const auto& x = a.get<lumora_graph::PropertyList>();
      const auto& y = b.get<lumora_graph::PropertyList>();
      // The first differing element decides, and only then the length: [1, 3] sorts after [1, 2,
      // 0], but [1, 2] before it.
      const std::size_t n = std::min(x.size(), y.size());
      for (std::size_t k = 0; k < n; ++k) {
        if (auto c = stored_order(x[k], y[k]); c != 0) return c;
      }
      return x.size() <=> y.size();
    }
    case kStoredMap: {
      const auto& x = a.get<lumora_graph::PropertyMap>();
      const auto& y = b.get<lumora_graph::PropertyMap>();
      // Entries are paired by iteration order, key before value. {a: 9} sorts before {b: 1}
      // because the keys already differ; the sizes matter only when one map runs out first.
      auto ix = x.begin(), iy = y.begin();
      for (; ix != x.end() && iy != y.end(); ++ix, ++iy) {
        if (auto c = text_order(ix->first, iy->first); c != 0) return c;
        if (auto c = stored_order(ix->second, iy->second); c != 0) return c;
      }
      return x.size() <=> y.size();
    }
    default:
      return weak_ordering::equivalent;  // nulls
  }
}

weak_ordering stored_order(const PropertyValue& a, const PropertyValue& b) {
  return scalar_order(view_of(a), view_of(b));
}

bool text_op(CompareOp op, std::string_view l, std::string_view r) {
  switch (op) {
    case CompareOp::StartsWith: return l.starts_with(r);
    case CompareOp::EndsWith: return l.ends_with(r);
    case CompareOp::Contains: return l.find(r) != std::string_view::npos;
    default: lumora_base::unreachable();
  }
}

// Callers use this to choose between text_op and holds, each of which treats the other's operators
// as unreachable.
bool is_text_op(CompareOp op) {
  return op == CompareOp::StartsWith || op == CompareOp::EndsWith || op == CompareOp::Contains;
}

// An ordering operator applied to a (possibly absent) order.
bool holds(CompareOp op, std::partial_ordering o) {
  // Takes a partial order so that weak orders convert to it. An unordered pair gives a definite
  // answer, not null: NaN < 1 is false and NaN <> 1 is true.
  switch (op) {
    case CompareOp::Eq: return o == 0;
    case CompareOp::Ne: return o != 0;  // true for unordered
    case CompareOp::Lt: return o < 0;
    case CompareOp::Le: return o <= 0;
    case CompareOp::Gt: return o > 0;
    case CompareOp::Ge: return o >= 0;
    default: lumora_base::unreachable();
  }
}

// The three-valued fold of element answers: a false decides, else any null
// gives null, else true.
struct EqFold {
  bool any_null = false;
  // False when the fold is decided (false).
  bool add(Bool3 answer) {
    // Tests for an absent answer, not for a false one. The return value says whether to go on:
    // true, null, true runs to the end and folds to null, while null, false stops at the second
    // answer.
    if (!answer) {
      any_null = true;
      return true;
    }
    return *answer;
  }
  // Meaningful only when no add returned false; the callers return false themselves in that case.
  Bool3 result() const { return any_null ? Bool3{} : Bool3{true}; }
};

// Two stored values equal for value_eq: Times by their UTC time of day,
// DateTimes by their instant, the rest structurally.
bool stored_eq(const PropertyValue& a, const PropertyValue& b) {
  if (const auto* x = a.get_if<lumora_graph::Time>()) {
    const auto* y = b.get_if<lumora_graph::Time>();
    return y != nullptr && utc_time_of_day(*x) == utc_time_of_day(*y);
  }
  if (const auto* x = a.get_if<lumora_graph::DateTime>()) {
    const auto* y = b.get_if<lumora_graph::DateTime>();
    return y != nullptr && instant(*x) == instant(*y);
  }
  return a == b;
}

// Two scalars equal for value_eq, from their views: two stored values as
// stored_eq; a literal as its stored form would be, without making that
// form (same kind, then IEEE for doubles).
bool scalar_eq(const ScalarView& a, const ScalarView& b) {
  // Past this line at least one side is a literal, so equal tags can only be the five kinds a
  // literal has. An Int and a Float then differ by tag; callers that want 1 = 1.0 compare numbers
  // before coming here.
  if (a.stored != nullptr && b.stored != nullptr) return stored_eq(*a.stored, *b.stored);
  if (a.tag != b.tag) return false;
  switch (a.tag) {
    case Tag::Int: return a.i == b.i;
    case Tag::Float: return a.f == b.f;
    case Tag::String: return a.s == b.s;
    case Tag::Bool: return a.b == b.b;
    default: return true;  // both null
  }
}

bool stored_eq_literal(const PropertyValue& stored, const Literal& literal) {
  return scalar_eq(view_of(stored), view_of_literal(literal));
}

// The cast gives std::visit one return type for both alternatives. A node and a relationship may
// share an id, so compare the variant index as well.
std::uint64_t path_elem_id(const PathElem& e) {
  return std::visit([](const auto& x) { return static_cast<std::uint64_t>(x.id); }, e);
}

}  // namespace

// A parameter literal leaves before any view is taken, because view_of_literal does not return for
// one.
std::optional<int> type_rank(const Value& value) {
  if (const auto* literal = value.get_if<Literal>(); literal && literal->is<Literal::Param>()) return std::nullopt;
  const auto view = scalar_view(value);
  const int r = sort_rank(value, view);
  if (r == kDuration || r == kStoredList || r == kStoredMap) return std::nullopt;
  // The internal null rank is 16, after the three kinds just turned away; the public rank closes
  // that gap and is 13.
  if (r == kNull) return 13;
  return r;
}

// The text operators are answered first because holds cannot take them.
bool cmp_ord(CompareOp op, std::string_view lhs, std::string_view rhs) {
  if (is_text_op(op)) return false;
  return holds(op, text_order(lhs, rhs));
}

bool compare_texts(std::string_view lhs, CompareOp op, std::string_view rhs) {
  // Equality needs no order: texts of two sizes differ without a look at their bytes.
  if (op == CompareOp::Eq) return lhs == rhs;
  if (op == CompareOp::Ne) return lhs != rhs;
  return is_text_op(op) ? text_op(op, lhs, rhs) : holds(op, text_order(lhs, rhs));
}

Bool3 compare_values(const Value& lhs, CompareOp op, const Value& rhs) {
  // Null operands are settled for every operator here, before the switch, so the text operators
  // also give null for them.
  if (is_null_like(lhs) || is_null_like(rhs)) return std::nullopt;
  switch (op) {
    case CompareOp::Eq:
      return value_equal_ternary(lhs, rhs);
    case CompareOp::Ne: {
      // Negates the three-valued answer, keeping null as null: [1, null] <> [1, 2] is unknown,
      // while [1, null] <> [2, null] is true because the first elements already differ.
      const auto eq = value_equal_ternary(lhs, rhs);
      if (!eq) return std::nullopt;
      return !*eq;
    }
    case CompareOp::Lt:
    case CompareOp::Le:
    case CompareOp::Gt:
    case CompareOp::Ge: {
      const auto a = scalar_view(lhs);
      const auto b = scalar_view(rhs);
      // Numbers bypass value_partial_cmp, which uses the sorting order and would make NaN > 1
      // true; number_cmp leaves the pair unordered and the answer false.
      if (a && b && a->is_number() && b->is_number()) return holds(op, number_cmp(*a, *b));
      const auto order = value_partial_cmp(lhs, rhs);
      if (!order) return std::nullopt;
      return holds(op, *order);
    }
    case CompareOp::StartsWith:
    case CompareOp::EndsWith:
    case CompareOp::Contains: {
      const auto a = scalar_view(lhs);
      const auto b = scalar_view(rhs);
      // A non-text operand makes the answer unknown, not false and not an error.
      if (!a || !b || !a->is_text() || !b->is_text()) return std::nullopt;
      return text_op(op, a->s, b->s);
    }
  }
  lumora_base::unreachable();
}

Bool3 value_equal_ternary(const Value& lhs, const Value& rhs) {
  if (is_null_like(lhs) || is_null_like(rhs)) return std::nullopt;
  if (const auto* a = lhs.get_if<ValueList>()) {
    if (const auto* b = rhs.get_if<ValueList>()) {
      // Sizes are decisive before any element is looked at, so [null] = [1, 2] is false, not null.
      if (a->size() != b->size()) return false;
      EqFold fold;
      for (std::size_t k = 0; k < a->size(); ++k) {
        // A false element wins over an earlier null: [null, 1] = [null, 2] is false, whereas [1,
        // null] = [1, 2] is null.
        if (!fold.add(value_equal_ternary((*a)[k], (*b)[k]))) return false;
      }
      return fold.result();
    }
  }
  if (const auto* a = lhs.get_if<ValueMap>()) {
    if (const auto* b = rhs.get_if<ValueMap>()) {
      if (a->size() != b->size()) return false;
      // All keys are checked before any value, so differing keys give false even where a value is
      // null. Equal sizes, checked above, keep the three-iterator std::equal within b, and
      // matching keys let the loop below walk both maps in step.
      if (!std::equal(a->begin(), a->end(), b->begin(), [](const auto& x, const auto& y) { return x.first == y.first; })) {
        return false;
      }
      EqFold fold;
      for (auto ia = a->begin(), ib = b->begin(); ia != a->end(); ++ia, ++ib) {
        if (!fold.add(value_equal_ternary(ia->second, ib->second))) return false;
      }
      return fold.result();
    }
  }
  const auto a = scalar_view(lhs);
  const auto b = scalar_view(rhs);
  if (a && b) {
    // Two scalars: value_eq's rule from the views already taken.
    if (a->is_number() && b->is_number()) return number_cmp(*a, *b) == 0;
    return scalar_eq(*a, *b);
  }
  // Left over are nodes, relationships, paths and operands of different kinds; value_eq compares
  // the first three by id and finds the last unequal.
  return value_eq(lhs, rhs);
}

bool value_eq(const Value& lhs, const Value& rhs) {
  // Two nulls are equal here, unlike in value_equal_ternary. This also leaves no null for the
  // switch, whose Null case is therefore unreachable.
  if (is_null_like(lhs) || is_null_like(rhs)) return is_null_like(lhs) && is_null_like(rhs);
  switch (lhs.kind()) {
    case Value::Kind::Node: {
      const auto* b = rhs.get_if<Node>();
      return b != nullptr && lhs.get_if<Node>()->id == b->id;
    }
    case Value::Kind::Edge: {
      const auto* b = rhs.get_if<Edge>();
      return b != nullptr && lhs.get_if<Edge>()->id == b->id;
    }
    case Value::Kind::Property: {
      if (const auto* b = rhs.stored()) return stored_eq(*lhs.stored(), *b);
      if (const auto* b = rhs.get_if<Literal>()) return stored_eq_literal(*lhs.stored(), *b);
      return false;
    }
    case Value::Kind::Literal: {
      if (const auto* b = rhs.stored()) return stored_eq_literal(*b, *lhs.get_if<Literal>());
      if (const auto* b = rhs.get_if<Literal>()) return *lhs.get_if<Literal>() == *b;
      return false;
    }
    case Value::Kind::List: {
      const auto* a = lhs.get_if<ValueList>();
      const auto* b = rhs.get_if<ValueList>();
      // The size test must come first, as std::equal is given no end for b.
      return b != nullptr && a->size() == b->size() &&
             std::equal(a->begin(), a->end(), b->begin(), [](const Value& x, const Value& y) { return value_eq(x, y); });
    }
    case Value::Kind::Path: {
      const auto* a = lhs.get_if<Path>();
      const auto* b = rhs.get_if<Path>();
      return b != nullptr && a->size() == b->size() &&
             std::equal(a->begin(), a->end(), b->begin(), [](const PathElem& x, const PathElem& y) {
               return x.index() == y.index() && path_elem_id(x) == path_elem_id(y);
             });
    }
    case Value::Kind::Map: {
      // Maps are equal when their entries are (same keys, equal values).
      const auto* a = lhs.get_if<ValueMap>();
      const auto* b = rhs.get_if<ValueMap>();
      return b != nullptr && a->size() == b->size() &&
             std::equal(a->begin(), a->end(), b->begin(), [](const auto& x, const auto& y) {
               return x.first == y.first && value_eq(x.second, y.second);
             });
    }
    case Value::Kind::Null:
      break;
  }
  lumora_base::unreachable();
}

// Here a true decides, the reverse of EqFold's rule, so only its null flag is used. 1 IN [null, 1]
// is true, 1 IN [null, 2] is null and 1 IN [2] is false. An empty list gives false even for a null
// value, as the loop does not run.
std::expected<Bool3, QueryError> list_membership_ternary(const Value& value, const Value& list) {
  if (const auto* items = list.get_if<ValueList>()) {
    EqFold fold;
    for (const Value& item : *items) {
      const Bool3 eq = value_equal_ternary(value, item);
      if (eq && *eq) return Bool3{true};
      if (!eq) fold.any_null = true;
    }
    return fold.any_null ? Bool3{} : Bool3{false};
  }
  if (is_null_like(list)) return Bool3{};
  return std::unexpected(
      QueryError::type(fmt::format("IN requires a list on the right-hand side, got {}", list.debug_text())));
}

Bool3 equal_to_literal(const Value& value, const Literal& literal) {
  // Answers null before the literal's view is taken, so the comparisons below meet no null on
  // either side.
  if (literal_is_null(literal) || is_null_like(value)) return std::nullopt;
  const auto a = scalar_view(value);
  if (!a) return false;  // a list, map, path or entity is no scalar
  const ScalarView b = view_of_literal(literal);
  if (a->is_number() && b.is_number()) return number_cmp(*a, b) == 0;
  return scalar_eq(*a, b);
}

// Nothing is coerced: a number or text used as a condition is an error, not true or false.
std::expected<Bool3, QueryError> value_to_bool3(const Value& value) {
  if (is_null_like(value)) return Bool3{};
  if (const auto view = scalar_view(value); view && view->is_bool()) return Bool3{view->b};
  return std::unexpected(QueryError::type(fmt::format("expected a boolean, got {}", value.debug_text())));
}

std::optional<weak_ordering> value_partial_cmp(const Value& lhs, const Value& rhs) {
  if (is_null_like(lhs) || is_null_like(rhs)) return std::nullopt;
  const auto* a = lhs.get_if<ValueList>();
  const auto* b = rhs.get_if<ValueList>();
  if (a && b) {
    const std::size_t n = std::min(a->size(), b->size());
    for (std::size_t k = 0; k < n; ++k) {
      const auto c = value_partial_cmp((*a)[k], (*b)[k]);
      // An incomparable or null pair ends the comparison only if no earlier pair differed: [1,
      // null] against [2, 0] is less, [1, null] against [1, 2] has no order.
      if (!c) return std::nullopt;
      if (*c != 0) return c;
    }
    return a->size() <=> b->size();
  }
  const auto va = scalar_view(lhs);
  const auto vb = scalar_view(rhs);
  if (va && vb) return same_kind_order(*va, *vb);
  return std::nullopt;
}

std::optional<weak_ordering> comparable_ordering(const Value& lhs, const Value& rhs) {
  // Two lists always get an order, through the sorting order, even when they hold nulls or mixed
  // kinds.
  if (lhs.is<ValueList>() && rhs.is<ValueList>()) return list_cmp_asc(lhs, rhs);
  const auto va = scalar_view(lhs);
  const auto vb = scalar_view(rhs);
  // Scalars of different kinds, such as 1 and a text, return none here and do not reach the rank
  // test below, which decides pairs like a node (1) against a list (3).
  if (va && vb) return same_kind_order(*va, *vb);
  const auto ra = type_rank(lhs);
  const auto rb = type_rank(rhs);
  if (ra && rb && *ra != *rb) return *ra <=> *rb;
  return std::nullopt;
}

// Nulls are accepted despite the name and sort last, having the highest rank. Lists go element by
// element, then by length, so [1] comes before [1, null].
weak_ordering compare_non_null(const Value& lhs, const Value& rhs) {
  const auto* a = lhs.get_if<ValueList>();
  const auto* b = rhs.get_if<ValueList>();
  if (a && b) {
    const std::size_t n = std::min(a->size(), b->size());
    for (std::size_t k = 0; k < n; ++k) {
      if (auto c = compare_non_null((*a)[k], (*b)[k]); c != 0) return c;
    }
    return a->size() <=> b->size();
  }
  const auto va = scalar_view(lhs);
  const auto vb = scalar_view(rhs);
  if (va && vb) return scalar_order(*va, *vb);
  const int ra = sort_rank(lhs, va), rb = sort_rank(rhs, vb);
  return ra <=> rb;  // same rank: two nodes, maps, paths or nulls are equivalent
}

// Ends in the same scalar_order as compare_non_null, so a sort may mix the two without
// contradiction.
weak_ordering compare_non_null_views(const ScalarView& lhs, const ScalarView& rhs) { return scalar_order(lhs, rhs); }

weak_ordering list_cmp_asc(const Value& lhs, const Value& rhs) {
  // Nulls (of every form) sort last here as they do in compare_non_null, so
  // the two orders agree.
  return compare_non_null(lhs, rhs);
}

// Views of nulls get no special treatment, so callers that want unknown for a null must answer it
// beforehand, as compare and compare_property_pair_opt do.
Bool3 compare_scalars(const ScalarView& a, CompareOp op, const ScalarView& b) {
  const bool text = is_text_op(op);
  if (a.is_number() && b.is_number()) {
    if (text) return false;
    return holds(op, number_cmp(a, b));
  }
  if (a.tag == b.tag) {
    switch (a.tag) {
      case Tag::String:
        return compare_texts(a.s, op, b.s);
      case Tag::Bool:
      case Tag::Date:
      case Tag::LocalTime:
      case Tag::Time:
      case Tag::LocalDateTime:
      case Tag::DateTime:
        if (text) return false;
        // Dereferenced unchecked: each tag listed above must have an order in same_kind_order.
        return holds(op, *same_kind_order(a, b));
      case Tag::Duration:
        // Only a stored value is a duration.
        if (op == CompareOp::Eq) return *a.stored == *b.stored;
        if (op == CompareOp::Ne) return !(*a.stored == *b.stored);
        // Durations support equality only; the field order in scalar_order serves sorting and is
        // not offered to filters.
        return std::nullopt;
      default:
        break;
    }
  }
  // Operands of different kinds are definitely unequal but have no order: 1 = 'a' is false, 1 <>
  // 'a' is true and 1 < 'a' is null.
  if (op == CompareOp::Eq) return false;
  if (op == CompareOp::Ne) return true;
  return std::nullopt;
}

Bool3 compare_property_pair(const PropertyValue& lhs, CompareOp op, const PropertyValue& rhs) {
  return compare_scalars(view_of(lhs), op, view_of(rhs));
}

Bool3 compare_property_pair_opt(const PropertyValue* lhs, CompareOp op, const PropertyValue* rhs) {
  // Two integers, the most common pair a filter compares per row: no views.
  const auto* x = lhs != nullptr ? lhs->get_if<std::int64_t>() : nullptr;
  const auto* y = rhs != nullptr ? rhs->get_if<std::int64_t>() : nullptr;
  if (x != nullptr && y != nullptr) return compare_ints(*x, op, *y);
  // A missing property and a stored null are the same unknown, so an absent pointer is no error.
  if (lhs == nullptr || rhs == nullptr || lhs->is<lumora_graph::Null>() || rhs->is<lumora_graph::Null>()) {
    return std::nullopt;
  }
  return compare_property_pair(*lhs, op, *rhs);
}

Bool3 compare(const PropertyValue* stored, CompareOp op, const Literal& literal) {
  // Tested before the literal's view is built, which spares that work for rows without the
  // property.
  if (stored == nullptr || stored->is<lumora_graph::Null>()) return std::nullopt;
  return compare(stored, op, view_of_literal(literal));
}

Bool3 compare(const PropertyValue* stored, CompareOp op, const ScalarView& constant) {
  if (stored == nullptr || stored->is<lumora_graph::Null>() || constant.is_null()) return std::nullopt;
  // An integer or a text against one of its kind, the common tests, without the stored value's view.
  if (constant.tag == Tag::Int) {
    if (const auto* i = stored->get_if<std::int64_t>()) return compare_ints(*i, op, constant.i);
  } else if (constant.tag == Tag::String) {
    if (const auto* s = stored->get_if<std::string>()) return compare_texts(*s, op, constant.s);
  }
  // Takes the remaining pairs, among them an Int constant against a Float property, which
  // compare_scalars handles as numbers.
  return compare_scalars(view_of(*stored), op, constant);
}

}  // namespace lumora_query::value_cmp
