#pragma once

// Unicode white space (the White_Space property, as ICU defines it), for
// every reader that trims or splits user text.

#include <string_view>
#include <vector>

namespace lumora_base {

// True for the code points with Unicode's White_Space property.
bool is_white_space(char32_t c) noexcept;

// `text` without leading and trailing white space. Reads UTF-8; an invalid
// sequence counts as a non-space character. The view points into `text`.
std::string_view trim_white_space(std::string_view text) noexcept;

// `text` without trailing white space.
std::string_view trim_white_space_end(std::string_view text) noexcept;

// The words of `text`: maximal runs of non-white-space, in order. The views
// point into `text`.
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace lumora_base
