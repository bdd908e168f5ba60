/*
 * Turns property values into the expression nodes that stand for them. A value is tried first as a
 * scalar, then as a temporal value, and last as a list or map, whose members go through the same
 * steps again. A value that fits none of these is treated as unreachable.
 */
#include "ast/value_expr.h"

#include <utility>
#include <vector>

#include "lumora_base/internal_error.h"
#include "lumora_query/temporal_text.h"

namespace lumora_query {
namespace {

using namespace ast;
namespace lg = lumora_graph;
using Tag = lg::PropertyValue::Tag;

// The function that builds a temporal value of `tag` from its text; none
// for other values.
std::optional<std::string_view> temporal_constructor(Tag tag) {
  // A tag named here must also have a text from temporal_text, because
  // property_value_to_return_expr treats a missing text as unreachable.
  switch (tag) {
    case Tag::Date: return "date";
    case Tag::LocalTime: return "localtime";
    case Tag::Time: return "time";
    case Tag::LocalDateTime: return "localdatetime";
    case Tag::DateTime: return "datetime";
    case Tag::Duration: return "duration";
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<Literal> scalar_literal(const lg::PropertyValue& value) {
  switch (value.tag()) {
    case Tag::Null: return Literal(Literal::Null{});
    case Tag::Bool: return Literal(Literal::Bool{*value.get_if<bool>()});
    case Tag::Int: return Literal(Literal::Int{*value.get_if<std::int64_t>()});
    case Tag::Float: return Literal(Literal::Float{*value.get_if<double>()});
    case Tag::String: return Literal(Literal::String{*value.get_if<std::string>()});
    // Not an error: the empty result tells property_value_to_return_expr to go on to the temporal
    // and container forms.
    default: return std::nullopt;
  }
}

ReturnExpr temporal_call(std::string_view function, std::string text) {
  std::vector<ReturnExpr> args;
  args.emplace_back(ReturnExpr::Lit{Literal(Literal::String{std::move(text)})});
  return ReturnExpr(ReturnExpr::Call{std::string(function), std::move(args), false});
}

ReturnExpr property_value_to_return_expr(std::string_view name, const lg::PropertyValue& value) {
  if (auto lit = scalar_literal(value)) return ReturnExpr(ReturnExpr::Lit{std::move(*lit)});
  if (const auto function = temporal_constructor(value.tag())) {
    auto text = temporal_text(value);
    if (!text) lumora_base::unreachable();
    return temporal_call(*function, std::move(*text));
  }
  // Scalars and temporal values have returned by now. Nesting is kept and a null member becomes a
  // null literal: [1, [null]] gives a ListLit holding the literal 1 and another ListLit with one
  // null literal.
  switch (value.tag()) {
    case Tag::List: {
      ReturnExpr::ListLit list;
      for (const auto& item : *value.get_if<lg::PropertyList>()) {
        list.items.push_back(property_value_to_return_expr(name, item));
      }
      return ReturnExpr(std::move(list));
    }
    case Tag::Map: {
      ReturnExpr::MapLit map;
      for (const auto& [key, item] : *value.get_if<lg::PropertyMap>()) {
        map.entries.emplace_back(key, property_value_to_return_expr(name, item));
      }
      return ReturnExpr(std::move(map));
    }
    default: lumora_base::unreachable();
  }
}

}  // namespace lumora_query
