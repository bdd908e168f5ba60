#include "plan/seek_keys.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "lumora_base/ascii.h"
#include "lumora_graph/index_keys.h"
#include "lumora_query/value.h"
#include "values/scalar_fns.h"

namespace lumora_query::planner {

using lumora_graph::PropertyValue;

std::optional<std::vector<PropertyValue>> equal_keys(const PropertyValue& value) {
  std::vector<PropertyValue> keys;
  if (!append_equal_keys(value, keys)) return std::nullopt;
  return keys;
}

namespace {

// At most this many keys for one list: each number in it may be stored as
// either type, so its keys double with every number that has a twin. Ten
// such numbers are all sought; past that, a seek would miss lists that
// hold some of the rest as the other type.
constexpr std::size_t kMostListKeys = 1024;

// append_equal_keys of a list: every combination of its members' keys, the
// members' own keys' combination first; none when a member has none (a null
// or NaN at any depth: `[1, null] = [1, null]` is null), even past the cap.
bool append_list_keys(const lumora_graph::PropertyList& list, std::vector<PropertyValue>& out) {
  std::vector<lumora_graph::PropertyList> forms(1);
  std::vector<PropertyValue> member_keys;
  bool cut = false;
  for (const PropertyValue& member : list) {
    member_keys.clear();
    if (!append_equal_keys(member, member_keys)) {  // a list within past the cap
      cut = true;
      continue;
    }
    if (member_keys.empty()) return true;
    // Past the cap, the rest are only looked through for a member without keys.
    if (cut) continue;
    if (forms.size() * member_keys.size() > kMostListKeys) {
      cut = true;
      forms.clear();
      continue;
    }
    std::vector<lumora_graph::PropertyList> grown;
    grown.reserve(forms.size() * member_keys.size());
    for (const lumora_graph::PropertyList& form : forms) {
      for (const PropertyValue& key : member_keys) {
        grown.push_back(form);
        grown.back().push_back(key);
      }
    }
    forms = std::move(grown);
  }
  if (cut) return false;
  for (lumora_graph::PropertyList& form : forms) out.emplace_back(std::move(form));
  return true;
}

}  // namespace

bool append_equal_keys(PropertyValue value, std::vector<PropertyValue>& out) {
  if (value.is<lumora_graph::Null>()) return true;
  if (const auto* f = value.get_if<double>(); f != nullptr && std::isnan(*f)) return true;
  // A map is never stored: its own key, which finds nothing, will do.
  if (const auto* list = value.get_if<lumora_graph::PropertyList>()) return append_list_keys(*list, out);
  auto twin = lumora_graph::index::numeric_twin(value);  // the equal number of the other type
  out.push_back(std::move(value));
  if (twin) out.push_back(std::move(*twin));
  return true;
}

std::optional<std::vector<PropertyValue>> in_list_keys(const lumora_graph::PropertyList& list) {
  std::vector<PropertyValue> keys;
  std::vector<PropertyValue> member_keys;
  // Keys are told apart by their index bytes: equal bytes are one index entry.
  std::unordered_set<std::string> seen;
  for (const PropertyValue& member : list) {
    member_keys.clear();
    if (!append_equal_keys(member, member_keys)) return std::nullopt;
    for (PropertyValue& key : member_keys) {
      auto bytes = lumora_graph::index::encode_index_value(key);
      if (!bytes) continue;  // a map (or too deep a list) is never stored
      if (!seen.emplace(reinterpret_cast<const char*>(bytes->data()), bytes->size()).second) continue;
      keys.push_back(std::move(key));
    }
  }
  return keys;
}

namespace {

// A temporal constructor applied to one text literal, run as the statement would run it.
std::optional<PropertyValue> known_temporal(const ast::ReturnExpr::Call& call) {
  static constexpr std::array<std::string_view, 5> kConstructors = {"date", "localtime", "time", "localdatetime",
                                                                    "datetime"};
  if (call.distinct || call.args.size() != 1) return std::nullopt;
  const auto* text = call.args.front().as<ast::ReturnExpr::Lit>();
  if (text == nullptr || !text->value.is<ast::Literal::String>()) return std::nullopt;
  if (std::ranges::find(kConstructors, lumora_base::ascii_lower(call.name)) == kConstructors.end()) return std::nullopt;
  // The clock is read only by a constructor without arguments.
  const Value arg(PropertyValue(text->value.as<ast::Literal::String>()->value));
  auto value = scalar_fns::call_builtin(call.name, std::span(&arg, 1), temporal::ClockSnapshot{});
  if (!value || value->stored() == nullptr) return std::nullopt;
  return *value->stored();
}

}  // namespace

std::optional<PropertyValue> known_value(const ast::ReturnExpr& expr) {
  if (const auto* lit = expr.as<ast::ReturnExpr::Lit>()) {
    if (lit->value.is<ast::Literal::Param>()) return std::nullopt;
    return literal_to_value(lit->value);
  }
  if (const auto* param = expr.as<ast::ReturnExpr::ParamValue>()) return *param->value;
  if (const auto* list = expr.as<ast::ReturnExpr::ListLit>()) {
    lumora_graph::PropertyList values;
    values.reserve(list->items.size());
    for (const auto& item : list->items) {
      auto value = known_value(item);
      if (!value) return std::nullopt;
      values.push_back(std::move(*value));
    }
    return PropertyValue(std::move(values));
  }
  if (const auto* map = expr.as<ast::ReturnExpr::MapLit>()) {
    lumora_graph::PropertyMap values;
    for (const auto& [key, item] : map->entries) {
      auto value = known_value(item);
      if (!value) return std::nullopt;
      values.insert_or_assign(key, std::move(*value));  // a repeated key keeps the later value
    }
    return PropertyValue(std::move(values));
  }
  if (const auto* call = expr.as<ast::ReturnExpr::Call>()) return known_temporal(*call);
  return std::nullopt;
}

bool range_orderable(const PropertyValue& bound) {
  using Tag = PropertyValue::Tag;
  switch (bound.tag()) {
    case Tag::Float:
      return !std::isnan(*bound.get_if<double>());
    case Tag::Int:
    case Tag::Bool:
    case Tag::String:
    case Tag::Date:
    case Tag::LocalTime:
    case Tag::Time:
    case Tag::LocalDateTime:
    case Tag::DateTime:
      return true;
    default:
      return false;
  }
}

bool same_order(const PropertyValue& a, const PropertyValue& b) {
  const auto number = [](const PropertyValue& v) { return v.is<std::int64_t>() || v.is<double>(); };
  return a.tag() == b.tag() || (number(a) && number(b));
}

std::optional<std::vector<PropertyValue>> seek_keys_of(const ast::Literal& literal) {
  if (literal.is<ast::Literal::Param>()) return std::nullopt;
  auto keys = equal_keys(literal_to_value(literal));
  if (!keys || keys->empty()) return std::nullopt;
  return keys;
}

}  // namespace lumora_query::planner
