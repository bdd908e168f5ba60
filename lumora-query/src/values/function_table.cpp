#include "values/function_table.h"

#include <array>

#include <fmt/format.h>

#include "lumora_base/ascii.h"

namespace lumora_query {
namespace {

using R = FunctionResult;
constexpr std::uint32_t kAny = kNoMaxArgs;

constexpr std::array kFunctions = std::to_array<FunctionSpec>({
    {"id", 1, 1, R::Scalar},
    {"exists", 1, 1, R::Scalar},
    {"labels", 1, 1, R::ScalarList},
    {"keys", 1, 1, R::ScalarList},
    {"properties", 1, 1, R::Map},
    {"type", 1, 1, R::TypeOf},
    {"nodes", 1, 1, R::Nodes},
    {"relationships", 1, 1, R::Relationships},
    {"length", 1, 1, R::Length},
    {"size", 1, 1, R::Size},
    {"head", 1, 1, R::Element},
    {"last", 1, 1, R::Element},
    {"tail", 1, 1, R::SameList},
    {"reverse", 1, 1, R::SameKind},
    {"startnode", 1, 1, R::Endpoint},
    {"endnode", 1, 1, R::Endpoint},
    {"coalesce", 1, kAny, R::Common},
    {"range", 2, 3, R::ScalarList},
    {"split", 2, 2, R::ScalarList},
    {"upper", 1, 1, R::Scalar},
    {"toupper", 1, 1, R::Scalar},
    {"lower", 1, 1, R::Scalar},
    {"tolower", 1, 1, R::Scalar},
    {"trim", 1, 1, R::Scalar},
    {"ltrim", 1, 1, R::Scalar},
    {"rtrim", 1, 1, R::Scalar},
    {"tostring", 1, 1, R::Scalar},
    {"tointeger", 1, 1, R::Scalar},
    {"tofloat", 1, 1, R::Scalar},
    {"toboolean", 1, 1, R::Scalar},
    {"abs", 1, 1, R::Scalar},
    {"ceil", 1, 1, R::Scalar},
    {"floor", 1, 1, R::Scalar},
    {"round", 1, 1, R::Scalar},
    {"sqrt", 1, 1, R::Scalar},
    {"sign", 1, 1, R::Scalar},
    {"duration", 1, 1, R::Scalar},
    {"datetime.fromepochmillis", 1, 1, R::Scalar},
    {"left", 2, 2, R::Scalar},
    {"right", 2, 2, R::Scalar},
    {"datetime.fromepoch", 2, 2, R::Scalar},
    {"duration.between", 2, 2, R::Scalar},
    {"duration.inmonths", 2, 2, R::Scalar},
    {"duration.indays", 2, 2, R::Scalar},
    {"duration.inseconds", 2, 2, R::Scalar},
    {"replace", 3, 3, R::Scalar},
    {"substring", 2, 3, R::Scalar},
    {"rand", 0, 0, R::Scalar},
    {"date", 0, 1, R::Scalar},
    {"time", 0, 1, R::Scalar},
    {"localtime", 0, 1, R::Scalar},
    {"localdatetime", 0, 1, R::Scalar},
    {"datetime", 0, 1, R::Scalar},
    {"date.realtime", 0, 1, R::Scalar},
    {"time.realtime", 0, 1, R::Scalar},
    {"localtime.realtime", 0, 1, R::Scalar},
    {"localdatetime.realtime", 0, 1, R::Scalar},
    {"datetime.realtime", 0, 1, R::Scalar},
    {"date.statement", 0, 1, R::Scalar},
    {"time.statement", 0, 1, R::Scalar},
    {"localtime.statement", 0, 1, R::Scalar},
    {"localdatetime.statement", 0, 1, R::Scalar},
    {"datetime.statement", 0, 1, R::Scalar},
    {"date.transaction", 0, 1, R::Scalar},
    {"time.transaction", 0, 1, R::Scalar},
    {"localtime.transaction", 0, 1, R::Scalar},
    {"localdatetime.transaction", 0, 1, R::Scalar},
    {"datetime.transaction", 0, 1, R::Scalar},
    {"date.truncate", 2, 3, R::Scalar},
    {"time.truncate", 2, 3, R::Scalar},
    {"localtime.truncate", 2, 3, R::Scalar},
    {"localdatetime.truncate", 2, 3, R::Scalar},
    {"datetime.truncate", 2, 3, R::Scalar},
    {"count", 1, 1, R::Aggregate},
    {"sum", 1, 1, R::Aggregate},
    {"avg", 1, 1, R::Aggregate},
    {"min", 1, 1, R::Aggregate},
    {"max", 1, 1, R::Aggregate},
    {"collect", 1, 1, R::Aggregate},
    {"percentilecont", 2, 2, R::Aggregate},
    {"percentiledisc", 2, 2, R::Aggregate},
});

std::string_view plural(std::uint32_t count) { return count == 1 ? "argument" : "arguments"; }

}  // namespace

const FunctionSpec* find_function(std::string_view name) {
  const std::string folded = lumora_base::ascii_lower(name);
  for (const FunctionSpec& spec : kFunctions) {
    if (spec.name == folded) return &spec;
  }
  return nullptr;
}

std::string arity_message(std::string_view name, const FunctionSpec& spec, std::size_t given) {
  std::string expected;
  if (spec.min_args == spec.max_args) {
    expected = fmt::format("exactly {} {}", spec.min_args, plural(spec.min_args));
  } else if (spec.max_args == kNoMaxArgs) {
    expected = fmt::format("at least {} {}", spec.min_args, plural(spec.min_args));
  } else {
    expected = fmt::format("{} to {} arguments", spec.min_args, spec.max_args);
  }
  return fmt::format("{}() expects {}, got {}", name, expected, given);
}

}  // namespace lumora_query
