/*
 * Flattens stored values and statement literals into one tagged view, so that callers switch on a
 * single tag instead of two variants. view_of fills the fields for a stored value, scalar_view
 * chooses between the stored and the literal route, and is_null_like answers the null question
 * without building a view.
 */
#include "values/scalar_view.h"

#include <type_traits>

namespace lumora_query {

ScalarView view_of(const PropertyValue& stored) noexcept {
  ScalarView v;
  v.tag = stored.tag();
  v.stored = &stored;
  // Alternatives with no branch here, such as null, durations, lists and maps, leave the scalar
  // fields at their defaults; for those only the tag and the stored pointer carry meaning, so
  // check the tag before reading a field.
  std::visit(
      [&v](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, bool>) {
          v.b = x;
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          v.i = x;
        } else if constexpr (std::is_same_v<T, double>) {
          v.f = x;
        } else if constexpr (std::is_same_v<T, std::string>) {
          v.s = x;
        } else if constexpr (std::is_same_v<T, lumora_graph::Date>) {
          v.i = x.days;
        } else if constexpr (std::is_same_v<T, lumora_graph::LocalTime>) {
          v.i = x.nanos;
        } else if constexpr (std::is_same_v<T, lumora_graph::Time>) {
          v.i = x.nanos_of_day;
          v.n = x.offset_seconds;
        } else if constexpr (std::is_same_v<T, lumora_graph::LocalDateTime> ||
                             std::is_same_v<T, lumora_graph::DateTime>) {
          v.i = x.epoch_seconds;
          v.n = x.nanos;
        }
      },
      stored.variant());
  return v;
}

std::optional<ScalarView> scalar_view(const Value& value) {
  if (const auto* stored = value.stored()) return view_of(*stored);
  const auto* literal = value.get_if<Literal>();
  if (literal == nullptr) return std::nullopt;
  return view_of_literal(*literal);
}

bool is_null_like(const Value& value) noexcept {
  switch (value.kind()) {
    case Value::Kind::Null:
      return true;
    case Value::Kind::Property:
      return value.stored()->is<lumora_graph::Null>();
    case Value::Kind::Literal:
      return literal_is_null(*value.get_if<Literal>());
    default:
      return false;
  }
}

}  // namespace lumora_query
