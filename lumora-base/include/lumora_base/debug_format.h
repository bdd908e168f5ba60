#pragma once

// Debug text forms shared by every message that shows values the way a
// debugger would: Some(8) / None for optionals, quoted and escaped strings.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace lumora_base {

// `text` in double quotes; `"` and `\` are escaped, \t \r \n by name, and
// U+0000-U+001F, U+007F and U+0080-U+009F as \u{hex} in lower case.
// Everything else, including invalid UTF-8, is copied as it stands.
std::string debug_quote(std::string_view text);

// A float as the shortest decimal text that reads back to the same value:
// "1.0", "0.5", "-0.0"; exponential from 1e16 up and below 1e-4 ("1e16",
// "1.5e-5"); "NaN", "inf", "-inf".
std::string debug_float(double value);

template <class T>
struct DebugOption {
  const std::optional<T>& value;
};

// Formats as "Some(<value>)" or "None"; strings inside are quoted.
template <class T>
DebugOption<T> debug_option(const std::optional<T>& value) {
  return DebugOption<T>{value};
}

// Structured debug forms, written into one string. A type takes part by an
// overload `void debug_put(std::string& out, const T&)` that ADL finds; the
// forms below cover texts, numbers, bools, optionals, lists and pairs.
//   debug_tuple(out, "Var", name)                      Var("n")
//   debug_tuple(out, "Null")                           Null
//   debug_record(out, "Call", debug_field("name", n))  Call { name: "f" }
void debug_put(std::string& out, std::string_view text);  // quoted
inline void debug_put(std::string& out, const std::string& text) { debug_put(out, std::string_view(text)); }
inline void debug_put(std::string& out, const char* text) { debug_put(out, std::string_view(text)); }
inline void debug_put(std::string& out, bool value) { out += value ? "true" : "false"; }
inline void debug_put(std::string& out, double value) { out += debug_float(value); }
template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>)
void debug_put(std::string& out, T value) {
  fmt::format_to(std::back_inserter(out), "{}", value);
}
template <class T>
void debug_put(std::string& out, const std::optional<T>& value);
template <class T>
void debug_put(std::string& out, const std::vector<T>& items);
template <class A, class B>
void debug_put(std::string& out, const std::pair<A, B>& pair);

template <class T>
struct DebugField {
  std::string_view name;
  const T& value;
};

template <class T>
DebugField<T> debug_field(std::string_view name, const T& value) {
  return DebugField<T>{name, value};
}

template <class... Fields>
void debug_tuple(std::string& out, std::string_view name, const Fields&... fields) {
  out += name;
  if constexpr (sizeof...(Fields) > 0) {
    out += '(';
    bool first = true;
    ((out += first ? "" : ", ", first = false, debug_put(out, fields)), ...);
    out += ')';
  }
}

template <class... T>
void debug_record(std::string& out, std::string_view name, const DebugField<T>&... fields) {
  out += name;
  if constexpr (sizeof...(T) > 0) {
    out += " { ";
    bool first = true;
    ((out += first ? "" : ", ", first = false, out += fields.name, out += ": ", debug_put(out, fields.value)), ...);
    out += " }";
  }
}

template <class T>
void debug_put(std::string& out, const std::optional<T>& value) {
  if (!value) {
    out += "None";
    return;
  }
  out += "Some(";
  debug_put(out, *value);
  out += ')';
}

template <class T>
void debug_put(std::string& out, const std::vector<T>& items) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    debug_put(out, items[i]);
  }
  out += ']';
}

template <class A, class B>
void debug_put(std::string& out, const std::pair<A, B>& pair) {
  out += '(';
  debug_put(out, pair.first);
  out += ", ";
  debug_put(out, pair.second);
  out += ')';
}

// The debug form of any value that debug_put knows.
template <class T>
std::string debug_string(const T& value) {
  std::string out;
  debug_put(out, value);
  return out;
}

}  // namespace lumora_base

template <class T>
struct fmt::formatter<lumora_base::DebugOption<T>> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const lumora_base::DebugOption<T>& option, Ctx& ctx) const {
    if (!option.value) return fmt::format_to(ctx.out(), "None");
    if constexpr (std::convertible_to<const T&, std::string_view>) {
      return fmt::format_to(ctx.out(), "Some({})", lumora_base::debug_quote(*option.value));
    } else {
      return fmt::format_to(ctx.out(), "Some({})", *option.value);
    }
  }
};
