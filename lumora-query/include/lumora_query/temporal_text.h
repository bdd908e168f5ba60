#pragma once

// The ISO-8601 text of a stored temporal value, as toString() gives it; the
// form in which the Python module hands temporal values out.

#include <optional>
#include <string>

#include "lumora_graph/property_value.h"

namespace lumora_query {

// The text of a Date, Duration, LocalTime, Time, LocalDateTime or DateTime;
// nothing for any other variant.
std::optional<std::string> temporal_text(const lumora_graph::PropertyValue& value);

}  // namespace lumora_query
