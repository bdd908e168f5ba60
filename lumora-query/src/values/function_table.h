#pragma once

// The one table of built-in function names with their argument counts and
// the kind of result the semantic checker gives them. Names are lower case;
// lookups fold A-Z only. The aggregates and startNode/endNode are listed too
// (the checker counts their arguments) although the executor evaluates them
// itself rather than through the scalar dispatcher.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace lumora_query {

// How the checker derives a call's result kind (and which argument rule it
// applies to the first argument).
enum class FunctionResult : std::uint8_t {
  Scalar,         // a scalar
  ScalarList,     // a list of scalars
  Map,            // a map
  TypeOf,         // scalar; the argument must be a relationship (or unknown)
  Nodes,          // list of nodes; the argument must be a path (or unknown)
  Relationships,  // list of relationships; the argument must be a path (or unknown)
  Length,         // scalar; the argument must be a path (or unknown)
  Size,           // scalar; the argument must not be a path
  Element,        // head/last: the element kind of a list argument
  SameList,       // tail: a list argument's kind
  SameKind,       // reverse: the argument's kind
  Endpoint,       // startNode/endNode: a node; the argument must be a relationship
  Common,         // coalesce: the common kind of all arguments
  Aggregate,      // an aggregate function
};

// What the scalar dispatcher runs for a name; None for the names the
// executor evaluates itself (aggregates, startNode, endNode). Names that are
// one function under two spellings (upper, toupper) or three clock suffixes
// share an entry.
enum class Builtin : std::uint8_t {
  None,
  Id, Type, Labels, Keys, Properties, Nodes, Relationships, Length, Exists, Coalesce, Head, Last, Tail, Range,
  Abs, Sign, Ceil, Floor, Round, Sqrt, Rand,
  ToBoolean, ToInteger, ToFloat, ToString, ToUpper, ToLower, Trim, LTrim, RTrim, Split, Replace, Reverse, Left,
  Right, Substring, Size,
  Date, Time, LocalTime, LocalDateTime, DateTime, Duration,
  TruncateDate, TruncateTime, TruncateLocalTime, TruncateLocalDateTime, TruncateDateTime,
  ClockDate, ClockTime, ClockLocalTime, ClockLocalDateTime, ClockDateTime,
  FromEpoch, FromEpochMillis,
  DurationBetween, DurationInMonths, DurationInDays, DurationInSeconds,
};

struct FunctionSignature {
  std::string_view name;  // lower case
  std::uint32_t min_args;
  std::uint32_t max_args;  // kNoMaxArgs for "at least min_args"
  FunctionResult result;
  Builtin builtin;
};

inline constexpr std::uint32_t kNoMaxArgs = std::numeric_limits<std::uint32_t>::max();

// The entry of a function name in any ASCII letter case, or null.
const FunctionSignature* find_function(std::string_view name);

// The arity mismatch text for a call of `name` (as written) with `given`
// arguments, e.g. "toUpper() expects exactly 1 argument, got 2".
std::string arity_message(std::string_view name, const FunctionSignature& signature, std::size_t given);

}  // namespace lumora_query
