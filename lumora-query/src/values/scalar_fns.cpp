/*
 * Evaluates built-in functions, indexing, slicing and list quantifiers over query values.
 * call_builtin finds the function by name, answers null arguments itself for the entity, list and
 * numeric groups, and hands the rest to a helper here or to the string and temporal modules.
 * Failures travel back as a QueryError, while null is an ordinary result. range() works in two
 * stages: range_of checks the arguments and the size, and only then does range_fn build the list.
 * The clock reading and the work meter come from the caller.
 */
#include "values/scalar_fns.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "lumora_base/ascii.h"
#include "values/arith.h"
#include "values/calendar.h"
#include "values/function_table.h"
#include "values/rand.h"
#include "values/scalar_view.h"
#include "values/string_fns.h"
#include "values/temporal_arith.h"
#include "values/temporal_bridge.h"
#include "values/temporal_fns.h"

namespace lumora_query::scalar_fns {
namespace {

using Tag = PropertyValue::Tag;
using Result = std::expected<Value, QueryError>;

// The unexpected converts to an std::expected of another value type too, so range_of and the bound
// lambda in apply_slice can return it as well as functions giving a Result.
std::unexpected<QueryError> type_error(std::string message) {
  return std::unexpected(QueryError::type(std::move(message)));
}

Value int_value(std::int64_t v) { return Value(PropertyValue(v)); }
Value float_value(double v) { return Value(PropertyValue(v)); }
Value text_value(std::string v) { return Value(PropertyValue(std::move(v))); }

// A float gives none even when it is whole, so 1.0 is refused as a range() argument, a list index
// or a slice bound.
std::optional<std::int64_t> int_of(const Value& value) {
  const auto v = scalar_view(value);
  if (v && v->tag == Tag::Int) return v->i;
  return std::nullopt;
}

Value text_list(const std::vector<std::string>& names) {
  ValueList out;
  out.reserve(names.size());
  for (const auto& n : names) out.push_back(text_value(n));
  return Value(std::move(out));
}

// Needs only size() and pairs whose first part is text, so it serves both entity properties and
// ValueMap. The keys come out in the map's own iteration order.
template <class M>
Value key_list(const M& map) {
  ValueList out;
  out.reserve(map.size());
  for (const auto& [key, _] : map) out.push_back(text_value(key));
  return Value(std::move(out));
}

Value lifted_map(const lumora_graph::PropertyMap& props) {
  ValueMap out;
  for (const auto& [key, value] : props) out.emplace(key, lift(value));
  return Value(std::move(out));
}

// ---- Entities and paths ---------------------------------------------------

Result entity_fn(Builtin fn, const Value& arg) {
  // Expects a non-null argument: call_builtin answers null before coming here. An argument of the
  // wrong kind is a type error that quotes the value, not a null result.
  switch (fn) {
    case Builtin::Id:
      if (const auto* n = arg.get_if<Node>()) return int_value(static_cast<std::int64_t>(n->id));
      if (const auto* e = arg.get_if<Edge>()) return int_value(static_cast<std::int64_t>(e->id));
      return type_error(fmt::format("id() expects a node or relationship, got {}", arg));
    case Builtin::Type:
      if (const auto* e = arg.get_if<Edge>()) return text_value(e->label);
      return type_error(fmt::format("type() expects a relationship, got {}", arg));
    case Builtin::Labels:
      if (const auto* n = arg.get_if<Node>()) return text_list(n->labels);
      return type_error(fmt::format("labels() expects a node, got {}", arg));
    case Builtin::Keys:
      if (const auto* n = arg.get_if<Node>()) return key_list(n->props);
      if (const auto* e = arg.get_if<Edge>()) return key_list(e->props);
      if (const auto* m = arg.get_if<ValueMap>()) return key_list(*m);
      return type_error(fmt::format("keys() expects a node, relationship, or map, got {}", arg));
    case Builtin::Properties:
      if (const auto* n = arg.get_if<Node>()) return lifted_map(n->props);
      if (const auto* e = arg.get_if<Edge>()) return lifted_map(e->props);
      // A map's entries are query values already, so it is copied as it stands, while the stored
      // properties of nodes and edges have to be lifted first.
      if (const auto* m = arg.get_if<ValueMap>()) return Value(*m);
      return type_error(fmt::format("properties() expects a node, relationship, or map, got {}", arg));
    case Builtin::Nodes:
    case Builtin::Relationships: {
      const bool nodes = fn == Builtin::Nodes;
      const auto* path = arg.get_if<Path>();
      if (path == nullptr) {
        return type_error(fmt::format("{}() expects a path, got {}", nodes ? "nodes" : "relationships", arg));
      }
      ValueList out;
      // One pass picks out the wanted kind from the mixed sequence, so the results keep their
      // order along the path. A path of a single node gives an empty list of relationships.
      for (const PathElem& elem : *path) {
        if (nodes) {
          if (const auto* n = std::get_if<Node>(&elem)) out.emplace_back(*n);
        } else if (const auto* e = std::get_if<Edge>(&elem)) {
          out.emplace_back(*e);
        }
      }
      return Value(std::move(out));
    }
    case Builtin::Length: {
      const auto* path = arg.get_if<Path>();
      if (path == nullptr) return type_error(fmt::format("length() expects a path, got {}", arg));
      // Length counts edges, relying on nodes and edges alternating with a node at both ends: n
      // edges make 2n + 1 elements, so 5 elements give (5 - 1) / 2 = 2. The empty path needs its
      // own answer because size() is unsigned and 0 - 1 would wrap to a huge number.
      return int_value(path->empty() ? 0 : static_cast<std::int64_t>((path->size() - 1) / 2));
    }
    // call_builtin must route only the functions listed above to this helper; another one sent
    // here needs its own case first.
    default: lumora_base::unreachable();
  }
}

// ---- Lists ------------------------------------------------------------------

Result list_fn(Builtin fn, const Value& arg) {
  const auto* list = arg.get_if<ValueList>();
  if (list == nullptr) {
    const std::string_view name = fn == Builtin::Head ? "head" : fn == Builtin::Last ? "last" : "tail";
    return type_error(fmt::format("{}() expects a list, got {}", name, arg));
  }
  // Tail comes before the empty check because the tail of an empty list is an empty list, while
  // head and last of it are null. The empty test also keeps begin() + 1 from stepping past the
  // end.
  if (fn == Builtin::Tail) return Value(list->empty() ? ValueList{} : ValueList(list->begin() + 1, list->end()));
  if (list->empty()) return Value();
  return fn == Builtin::Head ? list->front() : list->back();
}

// A non-negative 128-bit count in decimal (it may exceed 64 bits).
std::string decimal(temporal::i128 n) {
  // Digits are found lowest first and each is put in front, so 120 grows as "0", "20", "120". The
  // do-while makes zero print as "0" instead of an empty string.
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  } while (n > 0);
  return digits;
}

}  // namespace

std::expected<IntRange, QueryError> range_of(std::span<const Value> args) {
  const auto too_few = [] { return std::unexpected(QueryError::semantic("range() requires at least 2 arguments")); };
  if (args.empty()) return too_few();
  std::int64_t bounds[3] = {0, 0, 1};
  static constexpr std::string_view kWords[] = {"start", "end", "step"};
  // Arguments after the third are not looked at. A missing step keeps the 1 set in `bounds`.
  for (std::size_t i = 0; i < 3 && i < args.size(); ++i) {
    const auto v = int_of(args[i]);
    if (!v) return type_error(fmt::format("range()'s {} must be an integer, got {}", kWords[i], args[i]));
    bounds[i] = *v;
    // A lone argument has its type checked before the count is refused, so range('a') is a type
    // error and range(1) reports too few arguments.
    if (i == 0 && args.size() == 1) return too_few();
  }
  const auto [start, end, step] = bounds;
  if (step == 0) return type_error("range()'s step can't be 0");
  // Counted in 128 bits: neither the count nor any value on the way can overflow.
  using temporal::i128;
  const i128 span = i128{end} - i128{start};
  // Both ends are included. range(1, 10, 3) has span 9 and 9 / 3 + 1 = 4 values: 1, 4, 7, 10.
  // range(10, 1, -4) has -9 / -4 + 1 = 3 values: 10, 6, 2. A step pointing away from the end, as
  // in range(5, 1) with the default step, gives none, and equal ends give one value whatever the
  // step.
  const i128 count = (span != 0 && (span < 0) != (step < 0)) ? 0 : span / step + 1;
  // The limit has to be tested while the count is still 128 bits wide. The full 64-bit range with
  // step 1 has 2^64 values, which would narrow to 0 and pass as an empty range.
  if (count > kMaxRangeValues) {
    return std::unexpected(QueryError::resource_limit(fmt::format(
        "range() would produce {} values, more than {}", decimal(count), kMaxRangeValues)));
  }
  return IntRange{start, step, static_cast<std::int64_t>(count)};
}

// Requires k from 0 to count - 1; the result then lies between start and end, so the cast loses
// nothing. The sum needs 128 bits because k * step alone can exceed 64 bits when start is very
// negative.
std::int64_t IntRange::at(std::int64_t k) const noexcept {
  return static_cast<std::int64_t>(temporal::i128{start} + temporal::i128{k} * step);
}

namespace {

Result range_fn(std::span<const Value> args, WorkMeter& meter) {
  auto range = range_of(args);
  if (!range) return std::unexpected(std::move(range.error()));
  ValueList out;
  // range_of has already held the count to kMaxRangeValues, so the arguments cannot ask for an
  // unbounded reservation.
  out.reserve(static_cast<std::size_t>(range->count));
  for (std::int64_t k = 0; k < range->count; ++k) {
    // One step is charged for each value before it is built. When the meter refuses, the partial
    // list is dropped and its error is returned.
    if (auto go_on = meter.step(); !go_on) return std::unexpected(std::move(go_on.error()));
    out.push_back(int_value(range->at(k)));
  }
  return Value(std::move(out));
}

// ---- Numbers -----------------------------------------------------------------

Result math_fn(Builtin fn, const Value& arg) {
  const auto v = scalar_view(arg);
  if (!v || !v->is_number()) {
    static constexpr std::pair<Builtin, std::string_view> kNames[] = {
        {Builtin::Abs, "abs"}, {Builtin::Sign, "sign"}, {Builtin::Ceil, "ceil"},
        {Builtin::Floor, "floor"}, {Builtin::Round, "round"}, {Builtin::Sqrt, "sqrt"}};
    // The name serves only the error text. A numeric function added to the switch below needs an
    // entry in kNames too, or its message starts with an empty name.
    std::string_view name;
    for (const auto& [f, n] : kNames) {
      if (f == fn) name = n;
    }
    return type_error(fmt::format("{}() expects a number, got {}", name, arg));
  }
  const bool is_int = v->tag == Tag::Int;
  switch (fn) {
    case Builtin::Abs:
      if (is_int) {
        // The smallest integer has no positive counterpart.
        if (v->i == std::numeric_limits<std::int64_t>::min()) return type_error("integer arithmetic overflow");
        return int_value(v->i < 0 ? -v->i : v->i);
      }
      return float_value(std::fabs(v->f));
    case Builtin::Sign:
      if (is_int) return int_value(v->i > 0 ? 1 : v->i < 0 ? -1 : 0);
      return int_value(v->f > 0 ? 1 : v->f < 0 ? -1 : 0);  // NaN and both zeros give 0
    // From here on the result is a float even for an integer argument: ceil(3) is 3.0, and
    // integers beyond 2^53 may be rounded on the way. round() takes halves away from zero, so -2.5
    // gives -3.0, and sqrt() of a negative number gives NaN, not an error.
    case Builtin::Ceil: return float_value(std::ceil(v->as_double()));
    case Builtin::Floor: return float_value(std::floor(v->as_double()));
    case Builtin::Round: return float_value(std::round(v->as_double()));
    case Builtin::Sqrt: return float_value(std::sqrt(v->as_double()));
    default: lumora_base::unreachable();
  }
}

// ---- Clock and epoch -----------------------------------------------------------

// The statement's clock reading as the kind of value `fn` names, shown in
// `zone` (UTC when the call gave none). The zone is honoured, not ignored:
// date.statement('Asia/Tokyo') is the date in Tokyo at that instant.
Result clock_fn(Builtin fn, std::span<const Value> args, const temporal::ClockSnapshot& clock) {
  lumora_graph::DateTimeZone zone = lumora_graph::ZoneOffset{0};
  if (!args.empty()) {
    // A zone given as null makes the result null, unlike a call without arguments, which uses UTC.
    if (is_null_like(args[0])) return Value();
    auto given = temporal_fns::timezone_value_to_tzid(args[0]);
    if (!given) return std::unexpected(std::move(given.error()));
    zone = std::move(*given);
  }
  // The offset is resolved for the instant of the reading, since a named zone can have different
  // offsets at different times.
  const std::int32_t offset = resolve_offset(zone, clock.epoch_seconds);
  const std::int64_t local_seconds = clock.epoch_seconds + offset;
  // Floored division and modulo keep the time of day non-negative before 1970: local second -1 is
  // day -1, second 86,399, where truncation would give day 0, second -1.
  const std::int64_t day = temporal::floor_div(local_seconds, temporal::kSecondsPerDay);
  const std::int64_t nanos_of_day = temporal::floor_mod(local_seconds, temporal::kSecondsPerDay) *
                                        temporal::kNanosPerSecond +
                                    clock.nanos_of_second;
  const auto nanos = static_cast<std::int32_t>(clock.nanos_of_second);
  switch (fn) {
    case Builtin::ClockDate: return Value(PropertyValue(lumora_graph::Date{day}));
    case Builtin::ClockTime: return Value(PropertyValue(lumora_graph::Time{nanos_of_day, offset}));
    case Builtin::ClockLocalTime: return Value(PropertyValue(lumora_graph::LocalTime{nanos_of_day}));
    case Builtin::ClockLocalDateTime:
      return Value(PropertyValue(lumora_graph::LocalDateTime{local_seconds, nanos}));
    case Builtin::ClockDateTime:
      // DateTime takes the unshifted epoch seconds together with the zone, while LocalDateTime
      // above takes the shifted ones. Passing local_seconds here would count the offset twice.
      return Value(PropertyValue(lumora_graph::DateTime{clock.epoch_seconds, nanos, std::move(zone)}));
    default: lumora_base::unreachable();
  }
}

// A null pointer marks a missing argument, which is distinct from an argument that is present and
// null. The pointer refers into `args` and is valid only as long as the caller's values are.
const Value* arg_at(std::span<const Value> args, std::size_t i) { return i < args.size() ? &args[i] : nullptr; }

Result from_epoch(std::span<const Value> args) {
  constexpr std::string_view kName = "datetime.fromepoch";
  const auto seconds = arith::require_int_arg(arg_at(args, 0), kName);
  if (!seconds) return std::unexpected(seconds.error());
  const auto nanos = arith::require_int_arg(arg_at(args, 1), kName);
  if (!nanos) return std::unexpected(nanos.error());
  // Kept whole or refused: cutting to 32 bits would store a different instant.
  if (*nanos < 0 || *nanos >= temporal::kNanosPerSecond) {
    return type_error(fmt::format("{}() expects nanoseconds between 0 and 999999999, got {}", kName, *nanos));
  }
  return Value(PropertyValue(
      lumora_graph::DateTime{*seconds, static_cast<std::int32_t>(*nanos), lumora_graph::ZoneOffset{0}}));
}

Result from_epoch_millis(std::span<const Value> args) {
  const auto millis = arith::require_int_arg(arg_at(args, 0), "datetime.fromepochmillis");
  if (!millis) return std::unexpected(millis.error());
  // Flooring keeps the nanoseconds in 0 to 999,000,000 for times before 1970 as well: -1 ms
  // becomes second -1 plus 999,000,000 ns.
  const std::int64_t seconds = temporal::floor_div(*millis, 1000);
  const auto nanos = static_cast<std::int32_t>(temporal::floor_mod(*millis, 1000) * 1'000'000);
  return Value(PropertyValue(lumora_graph::DateTime{seconds, nanos, lumora_graph::ZoneOffset{0}}));
}

Result duration_fn(Builtin fn, std::span<const Value> args) {
  switch (fn) {
    case Builtin::DurationBetween: return duration_between_builtin("duration.between", args, duration_between);
    case Builtin::DurationInMonths: return duration_between_builtin("duration.inMonths", args, duration_in_months);
    case Builtin::DurationInDays: return duration_between_builtin("duration.inDays", args, duration_in_days);
    case Builtin::DurationInSeconds:
      return duration_between_builtin("duration.inSeconds", args, duration_in_seconds);
    default: lumora_base::unreachable();
  }
}

}  // namespace

Result call_builtin(std::string_view name, std::span<const Value> args, const temporal::ClockSnapshot& clock,
                    WorkMeter* meter) {
  const FunctionSignature* signature = find_function(name);
  // Table entries marked None are reported just like names that are not in the table. This check
  // is also why the None case at the end of the switch cannot be reached.
  if (signature == nullptr || signature->builtin == Builtin::None) {
    return std::unexpected(QueryError::semantic(fmt::format("unknown function: {}", lumora_base::ascii_lower(name))));
  }
  const Builtin fn = signature->builtin;
  const Value* first = arg_at(args, 0);
  switch (fn) {
    case Builtin::Id:
    case Builtin::Type:
    case Builtin::Labels:
    case Builtin::Keys:
    case Builtin::Properties:
    case Builtin::Nodes:
    case Builtin::Relationships:
    case Builtin::Length:
      // A missing argument counts as null here, so id() without arguments gives null, not an
      // error.
      if (first == nullptr || first->is_null()) return Value();
      return entity_fn(fn, *first);
    case Builtin::Exists: return Value(Literal(Literal::Bool{first != nullptr && !first->is_null()}));
    case Builtin::Coalesce:
      // The arguments arrive as finished values, so stopping at the first non-null one saves no
      // evaluation. With nothing but nulls, or no arguments, the result is null.
      for (const Value& a : args) {
        if (!a.is_null()) return a;
      }
      return Value();
    case Builtin::Head:
    case Builtin::Last:
    case Builtin::Tail:
      if (first == nullptr || first->is_null()) return Value();
      return list_fn(fn, *first);
    case Builtin::Range: {
      // A null meter means unmetered work; the size limit in range_of still applies.
      UnlimitedMeter unlimited;
      return range_fn(args, meter != nullptr ? *meter : unlimited);
    }
    case Builtin::Abs:
    case Builtin::Sign:
    case Builtin::Ceil:
    case Builtin::Floor:
    case Builtin::Round:
    case Builtin::Sqrt:
      if (first == nullptr || is_null_like(*first)) return Value();
      return math_fn(fn, *first);
    case Builtin::Rand: return float_value(rand_f64());
    case Builtin::ToBoolean: return string_fns::to_boolean(args);
    case Builtin::ToInteger: return string_fns::to_integer(args);
    case Builtin::ToFloat: return string_fns::to_float(args);
    case Builtin::ToString: return string_fns::to_string_value(args);
    case Builtin::ToUpper: return string_fns::string_transform(string_fns::Transform::Upper, args);
    case Builtin::ToLower: return string_fns::string_transform(string_fns::Transform::Lower, args);
    case Builtin::Trim: return string_fns::string_transform(string_fns::Transform::Trim, args);
    case Builtin::LTrim: return string_fns::string_transform(string_fns::Transform::LTrim, args);
    case Builtin::RTrim: return string_fns::string_transform(string_fns::Transform::RTrim, args);
    case Builtin::Split: return string_fns::split_builtin(args);
    case Builtin::Replace: return string_fns::replace_builtin(args);
    case Builtin::Reverse: return string_fns::reverse_builtin(args);
    case Builtin::Left: return string_fns::left_right_builtin(true, args);
    case Builtin::Right: return string_fns::left_right_builtin(false, args);
    case Builtin::Substring: return string_fns::substring_builtin(args);
    case Builtin::Size: return string_fns::size_builtin(args);
    case Builtin::Date: return temporal_fns::date_builtin(args, clock);
    case Builtin::Time: return temporal_fns::time_builtin(args, clock);
    case Builtin::LocalTime: return temporal_fns::local_time_builtin(args, clock);
    case Builtin::LocalDateTime: return temporal_fns::local_date_time_builtin(args, clock);
    case Builtin::DateTime: return temporal_fns::date_time_builtin(args, clock);
    case Builtin::Duration: return temporal_fns::duration_builtin(args);
    case Builtin::TruncateDate: return temporal_fns::date_truncate_builtin(args);
    case Builtin::TruncateTime: return temporal_fns::time_truncate_builtin(args);
    case Builtin::TruncateLocalTime: return temporal_fns::local_time_truncate_builtin(args);
    case Builtin::TruncateLocalDateTime: return temporal_fns::local_date_time_truncate_builtin(args);
    case Builtin::TruncateDateTime: return temporal_fns::date_time_truncate_builtin(args);
    // The clock is passed in, not read here, so calls given the same snapshot agree on the
    // instant.
    case Builtin::ClockDate:
    case Builtin::ClockTime:
    case Builtin::ClockLocalTime:
    case Builtin::ClockLocalDateTime:
    case Builtin::ClockDateTime: return clock_fn(fn, args, clock);
    case Builtin::FromEpoch: return from_epoch(args);
    case Builtin::FromEpochMillis: return from_epoch_millis(args);
    case Builtin::DurationBetween:
    case Builtin::DurationInMonths:
    case Builtin::DurationInDays:
    case Builtin::DurationInSeconds: return duration_fn(fn, args);
    case Builtin::None: break;
  }
  // The switch has no default, so a compiler with switch warnings enabled can point out a Builtin
  // that lacks a case.
  lumora_base::unreachable();
}

Result apply_index(const Value& container, const Value& index) {
  // Null is settled before any type check, so indexing null with a key and indexing a list with
  // null both give null.
  if (is_null_like(container) || is_null_like(index)) return Value();
  // The result is a view of the index's text, not a copy. It is called only by the branches that
  // need a key, because lists want an integer.
  const auto text = [&]() -> std::optional<std::string_view> {
    const auto v = scalar_view(index);
    if (v && v->is_text()) return v->s;
    return std::nullopt;
  };
  // Property values take this path too, so what a number or a text gives for a key is decided by
  // property_of_value and not by the type error at the end.
  if (container.is<Node>() || container.is<Edge>() || container.is<PropertyValue>()) {
    const auto key = text();
    if (!key) return type_error(fmt::format("a property index must be a string, got {}", index));
    return property_of_value(container, *key);
  }
  if (const auto* list = container.get_if<ValueList>()) {
    const auto i = int_of(index);
    if (!i) return type_error(fmt::format("a list index must be an integer, got {}", index));
    const auto size = static_cast<std::int64_t>(list->size());
    // Negative indexes count from the end: in a list of 3, -1 becomes 2 and -3 becomes 0, while -4
    // becomes -1 and gives null like any other position outside the list.
    const std::int64_t at = *i < 0 ? *i + size : *i;  // no overflow: size is far below 2^63
    if (at < 0 || at >= size) return Value();
    return (*list)[static_cast<std::size_t>(at)];
  }
  if (const auto* map = container.get_if<ValueMap>()) {
    const auto key = text();
    if (!key) return type_error(fmt::format("a map index must be a string, got {}", index));
    const auto it = map->find(*key);
    // A missing key gives null, so the caller cannot tell it from a key whose value is null.
    return it == map->end() ? Value() : it->second;
  }
  return type_error(fmt::format("[] indexing needs a list or map, got {}", container));
}

// Takes the items from `from` up to but not including `to`. A null pointer is an omitted bound and
// means that end of the list; a bound whose value is null makes the whole result null.
Result apply_slice(const Value& list, const Value* from, const Value* to) {
  if (is_null_like(list)) return Value();
  const auto* items = list.get_if<ValueList>();
  if (items == nullptr) return type_error(fmt::format("[..] slicing needs a list, got {}", list));
  const auto size = static_cast<std::int64_t>(items->size());
  // A null bound is noted here instead of returned at once, so the other bound still gets its type
  // check: slicing from null to 'a' is a type error, not null.
  bool null_bound = false;
  // A bound as a position in 0..size; none after an error.
  const auto bound = [&](const Value* b, std::int64_t absent) -> std::expected<std::int64_t, QueryError> {
    if (b == nullptr) return absent;
    if (is_null_like(*b)) {
      null_bound = true;
      return 0;
    }
    const auto i = int_of(*b);
    if (!i) return type_error(fmt::format("a slice bound must be an integer, got {}", *b));
    const std::int64_t at = *i < 0 ? *i + size : *i;
    // Out-of-range bounds are pulled in, not refused. With 3 items, 10 becomes 3, and -5 becomes
    // -2 and then 0.
    return std::clamp<std::int64_t>(at, 0, size);
  };
  const auto lo = bound(from, 0);
  if (!lo) return std::unexpected(lo.error());
  const auto hi = bound(to, size);
  if (!hi) return std::unexpected(hi.error());
  if (null_bound) return Value();
  // Bounds that meet or cross, such as 3 and 1, give an empty list. This must come before the copy
  // below, which needs its first iterator not to lie after its second.
  if (*lo >= *hi) return Value(ValueList{});
  return Value(ValueList(items->begin() + *lo, items->begin() + *hi));
}

// Combines one predicate outcome per element, where none stands for unknown. With no elements All
// and None are true, and Any and Single are false.
std::optional<bool> eval_quantifier(ast::QuantifierKind kind, std::span<const std::optional<bool>> results) {
  std::size_t trues = 0, falses = 0, nulls = 0;
  for (const auto& r : results) {
    if (!r) {
      ++nulls;
    } else if (*r) {
      ++trues;
    } else {
      ++falses;
    }
  }
  switch (kind) {
    case ast::QuantifierKind::All:
      // An outcome that settles the question is tested before the unknowns: true, null, false
      // gives false, since no value for the null could change that, while true, null stays
      // unknown.
      if (falses > 0) return false;
      if (nulls > 0) return std::nullopt;
      return true;
    case ast::QuantifierKind::Any:
      if (trues > 0) return true;
      if (nulls > 0) return std::nullopt;
      return false;
    case ast::QuantifierKind::None:
      if (trues > 0) return false;
      if (nulls > 0) return std::nullopt;
      return true;
    case ast::QuantifierKind::Single:
      // Two trues rule out Single whatever the unknowns are. With one true and one null the null
      // might be a second true, so the answer is unknown.
      if (trues >= 2) return false;
      if (nulls > 0) return std::nullopt;
      return trues == 1;
  }
  lumora_base::unreachable();
}

}  // namespace lumora_query::scalar_fns
