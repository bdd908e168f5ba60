/*
 * Turns a stored property value into text through its temporal form; a value without one gives no
 * text.
 */
#include "lumora_query/temporal_text.h"

#include "values/iso8601_format.h"
#include "values/temporal_bridge.h"

namespace lumora_query {

std::optional<std::string> temporal_text(const lumora_graph::PropertyValue& value) {
  const auto temporal = to_temporal_value(value);
  if (!temporal) return std::nullopt;
  return temporal::format_temporal(*temporal);
}

}  // namespace lumora_query
