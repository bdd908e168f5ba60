/*
 * Maps a built-in function's name to its argument range, result kind and builtin. The data is one
 * constant table, searched from the top by a lookup that first lowers the ASCII letters of the
 * name asked for. The lookup hands out a pointer to the entry it finds, and the text for a wrong
 * argument count is built from such an entry plus the name as the caller passes it. Nothing here
 * compares a call's argument count with the range; that is left to the caller.
 */
#include "values/function_table.h"

#include <array>

#include <fmt/format.h>

#include "lumora_base/ascii.h"

namespace lumora_query {
namespace {

using R = FunctionResult;
using B = Builtin;
// Must stay the same value as kNoMaxArgs, because arity_message tests for that value to choose the
// "at least" wording.
constexpr std::uint32_t kAny = kNoMaxArgs;

// Names must be lower case here, since only the name asked for is folded and an entry with a
// capital could never match. Both argument bounds are inclusive: substring with 2, 3 takes two or
// three. Names must also be unique, as the search stops at the first match. The array size is
// deduced, so a new row needs no count changed.
constexpr std::array kFunctions = std::to_array<FunctionSignature>({
    {"id", 1, 1, R::Scalar, B::Id},
    {"exists", 1, 1, R::Scalar, B::Exists},
    {"labels", 1, 1, R::ScalarList, B::Labels},
    {"keys", 1, 1, R::ScalarList, B::Keys},
    {"properties", 1, 1, R::Map, B::Properties},
    {"type", 1, 1, R::TypeOf, B::Type},
    {"nodes", 1, 1, R::Nodes, B::Nodes},
    {"relationships", 1, 1, R::Relationships, B::Relationships},
    {"length", 1, 1, R::Length, B::Length},
    {"size", 1, 1, R::Size, B::Size},
    {"head", 1, 1, R::Element, B::Head},
    {"last", 1, 1, R::Element, B::Last},
    {"tail", 1, 1, R::SameList, B::Tail},
    {"reverse", 1, 1, R::SameKind, B::Reverse},
    {"startnode", 1, 1, R::Endpoint, B::None},
    {"endnode", 1, 1, R::Endpoint, B::None},
    {"coalesce", 1, kAny, R::Common, B::Coalesce},
    {"range", 2, 3, R::ScalarList, B::Range},
    {"split", 2, 2, R::ScalarList, B::Split},
    {"upper", 1, 1, R::Scalar, B::ToUpper},
    {"toupper", 1, 1, R::Scalar, B::ToUpper},
    {"lower", 1, 1, R::Scalar, B::ToLower},
    {"tolower", 1, 1, R::Scalar, B::ToLower},
    {"trim", 1, 1, R::Scalar, B::Trim},
    {"ltrim", 1, 1, R::Scalar, B::LTrim},
    {"rtrim", 1, 1, R::Scalar, B::RTrim},
    {"tostring", 1, 1, R::Scalar, B::ToString},
    {"tointeger", 1, 1, R::Scalar, B::ToInteger},
    {"tofloat", 1, 1, R::Scalar, B::ToFloat},
    {"toboolean", 1, 1, R::Scalar, B::ToBoolean},
    {"abs", 1, 1, R::Scalar, B::Abs},
    {"ceil", 1, 1, R::Scalar, B::Ceil},
    {"floor", 1, 1, R::Scalar, B::Floor},
    {"round", 1, 1, R::Scalar, B::Round},
    {"sqrt", 1, 1, R::Scalar, B::Sqrt},
    {"sign", 1, 1, R::Scalar, B::Sign},
    {"duration", 1, 1, R::Scalar, B::Duration},
    {"datetime.fromepochmillis", 1, 1, R::Scalar, B::FromEpochMillis},
    {"left", 2, 2, R::Scalar, B::Left},
    {"right", 2, 2, R::Scalar, B::Right},
    {"datetime.fromepoch", 2, 2, R::Scalar, B::FromEpoch},
    {"duration.between", 2, 2, R::Scalar, B::DurationBetween},
    {"duration.inmonths", 2, 2, R::Scalar, B::DurationInMonths},
    {"duration.indays", 2, 2, R::Scalar, B::DurationInDays},
    {"duration.inseconds", 2, 2, R::Scalar, B::DurationInSeconds},
    {"replace", 3, 3, R::Scalar, B::Replace},
    {"substring", 2, 3, R::Scalar, B::Substring},
    {"rand", 0, 0, R::Scalar, B::Rand},
    {"date", 0, 1, R::Scalar, B::Date},
    {"time", 0, 1, R::Scalar, B::Time},
    {"localtime", 0, 1, R::Scalar, B::LocalTime},
    {"localdatetime", 0, 1, R::Scalar, B::LocalDateTime},
    {"datetime", 0, 1, R::Scalar, B::DateTime},
    {"date.realtime", 0, 1, R::Scalar, B::ClockDate},
    {"time.realtime", 0, 1, R::Scalar, B::ClockTime},
    {"localtime.realtime", 0, 1, R::Scalar, B::ClockLocalTime},
    {"localdatetime.realtime", 0, 1, R::Scalar, B::ClockLocalDateTime},
    {"datetime.realtime", 0, 1, R::Scalar, B::ClockDateTime},
    {"date.statement", 0, 1, R::Scalar, B::ClockDate},
    {"time.statement", 0, 1, R::Scalar, B::ClockTime},
    {"localtime.statement", 0, 1, R::Scalar, B::ClockLocalTime},
    {"localdatetime.statement", 0, 1, R::Scalar, B::ClockLocalDateTime},
    {"datetime.statement", 0, 1, R::Scalar, B::ClockDateTime},
    {"date.transaction", 0, 1, R::Scalar, B::ClockDate},
    {"time.transaction", 0, 1, R::Scalar, B::ClockTime},
    {"localtime.transaction", 0, 1, R::Scalar, B::ClockLocalTime},
    {"localdatetime.transaction", 0, 1, R::Scalar, B::ClockLocalDateTime},
    {"datetime.transaction", 0, 1, R::Scalar, B::ClockDateTime},
    {"date.truncate", 2, 3, R::Scalar, B::TruncateDate},
    {"time.truncate", 2, 3, R::Scalar, B::TruncateTime},
    {"localtime.truncate", 2, 3, R::Scalar, B::TruncateLocalTime},
    {"localdatetime.truncate", 2, 3, R::Scalar, B::TruncateLocalDateTime},
    {"datetime.truncate", 2, 3, R::Scalar, B::TruncateDateTime},
    {"count", 1, 1, R::Aggregate, B::None},
    {"sum", 1, 1, R::Aggregate, B::None},
    {"avg", 1, 1, R::Aggregate, B::None},
    {"min", 1, 1, R::Aggregate, B::None},
    {"max", 1, 1, R::Aggregate, B::None},
    {"collect", 1, 1, R::Aggregate, B::None},
    {"percentilecont", 2, 2, R::Aggregate, B::None},
    {"percentiledisc", 2, 2, R::Aggregate, B::None},
});

// Zero takes the plural, so rand reads "exactly 0 arguments".
std::string_view plural(std::uint32_t count) { return count == 1 ? "argument" : "arguments"; }

}  // namespace

// The pointer refers to static storage, so it stays valid for the whole run and must not be freed.
// Null means the name is not in the table.
const FunctionSignature* find_function(std::string_view name) {
  const std::string folded = lumora_base::ascii_lower(name);
  for (const FunctionSignature& signature : kFunctions) {
    // The whole name is compared, dots included: "datetime.truncate" is one key and does not match
    // the entry for "datetime".
    if (signature.name == folded) return &signature;
  }
  return nullptr;
}

// Assumes the caller has already found `given` to be out of range; it would word a matching count
// as an error just the same.
std::string arity_message(std::string_view name, const FunctionSignature& signature, std::size_t given) {
  std::string expected;
  // One of three wordings is chosen from the bounds: 1 and 1 give "exactly 1 argument", coalesce
  // gives "at least 1 argument", and range gives "2 to 3 arguments". The unlimited case must come
  // before the last one, which would print the sentinel as a number.
  if (signature.min_args == signature.max_args) {
    expected = fmt::format("exactly {} {}", signature.min_args, plural(signature.min_args));
  } else if (signature.max_args == kNoMaxArgs) {
    expected = fmt::format("at least {} {}", signature.min_args, plural(signature.min_args));
  } else {
    expected = fmt::format("{} to {} arguments", signature.min_args, signature.max_args);
  }
  return fmt::format("{}() expects {}, got {}", name, expected, given);
}

}  // namespace lumora_query
