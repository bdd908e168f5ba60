#pragma once

// Debug text forms shared by every message that shows values the way a
// debugger would: Some(8) / None for optionals, quoted and escaped strings.

#include <concepts>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace lumora_base {

// `text` in double quotes; `"` and `\` are escaped, \t \r \n by name, and
// U+0000-U+001F, U+007F and U+0080-U+009F as \u{hex} in lower case.
// Everything else, including invalid UTF-8, is copied as it stands.
std::string debug_quote(std::string_view text);

template <class T>
struct DebugOption {
  const std::optional<T>& value;
};

// Formats as "Some(<value>)" or "None"; strings inside are quoted.
template <class T>
DebugOption<T> debug_option(const std::optional<T>& value) {
  return DebugOption<T>{value};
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
