/*
 * Lets an end-to-end test compare a query's outcome with a short list of strings. lines_of renders
 * a result row by row, and render picks a form for each cell, calling itself for the items of
 * lists and maps and passing nodes to node_text and stored or literal values to render_stored. A
 * failed query becomes a single line, whereas parse throws when the text is not a statement.
 */
#pragma once

// Statement results rendered compactly for end-to-end tables: nodes by name
// (or id), relationships by type, stored values as literals, one "a | b" line
// per row, or "error: <message>".

#include <expected>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lumora_query/executor.h"
#include "lumora_query/parse_antlr.h"

namespace lumora_query::exec_rows {

inline std::string render(const Value& value);

// One decimal keeps 2.0 apart from the integer 2, but 0.12 and 0.14 both print as 0.1. Quotes
// inside a string are not escaped.
inline std::string render_stored(const PropertyValue& v) {
  if (v.is<lumora_graph::Null>()) return "null";
  if (const auto* b = v.get_if<bool>()) return *b ? "true" : "false";
  if (const auto* i = v.get_if<std::int64_t>()) return fmt::format("{}", *i);
  if (const auto* f = v.get_if<double>()) return fmt::format("{:.1f}", *f);
  if (const auto* s = v.get_if<std::string>()) return fmt::format("'{}'", *s);
  return debug_text(v);
}

// A name that is not a string counts as no name, so the node falls back to its id.
inline std::string node_text(const lumora_graph::Node& n) {
  const auto name = n.props.find("name");
  if (name != n.props.end()) {
    if (const auto* s = name->second.get_if<std::string>()) return fmt::format("({})", *s);
  }
  return fmt::format("(#{})", n.id);
}

// The kinds are tried in turn and whatever remains is dereferenced as a Path, so a new kind of
// Value needs its own branch before that point.
inline std::string render(const Value& value) {
  if (value.is_null()) return "null";
  if (const auto* n = value.get_if<lumora_graph::Node>()) return node_text(*n);
  if (const auto* e = value.get_if<lumora_graph::Edge>()) return fmt::format("[{}]", e->label);
  if (const auto* s = value.stored()) return render_stored(*s);
  if (const auto* l = value.get_if<Literal>()) return render_stored(literal_to_value(*l));
  if (const auto* list = value.get_if<ValueList>()) {
    std::vector<std::string> parts;
    for (const auto& item : *list) parts.push_back(render(item));
    return fmt::format("[{}]", fmt::join(parts, ", "));
  }
  if (const auto* map = value.get_if<ValueMap>()) {
    std::vector<std::string> parts;
    for (const auto& [k, v] : *map) parts.push_back(k + ": " + render(v));
    return fmt::format("{{{}}}", fmt::join(parts, ", "));
  }
  const auto& path = *value.get_if<Path>();
  std::string out = "<";
  lumora_graph::NodeId last = 0;
  for (const auto& element : path) {
    if (const auto* n = std::get_if<lumora_graph::Node>(&element)) {
      out += node_text(*n);
      last = n->id;
    } else {
      const auto& e = std::get<lumora_graph::Edge>(element);
      // The arrow follows the stored direction relative to the node just printed: an edge from 1
      // to 2 gives -[T]-> after node 1 and <-[T]- after node 2. A self-loop points right.
      out += e.src == last ? fmt::format("-[{}]->", e.label) : fmt::format("<-[{}]-", e.label);
    }
  }
  return out + ">";
}

inline ast::Statement parse(const std::string& text) {
  auto statement = parse_antlr(text);
  if (!statement) throw std::runtime_error(statement.error().message());
  return std::move(*statement);
}

// The rows as "a | b" lines, or "error: <message>".
inline std::vector<std::string> lines_of(const std::expected<QueryResult, QueryError>& result) {
  // Rows carry no column names here, and a result without rows gives an empty vector.
  if (!result) return {"error: " + result.error().message()};
  std::vector<std::string> out;
  for (const auto& row : result->rows) {
    std::vector<std::string> cells;
    for (const auto& v : row) cells.push_back(render(v));
    out.push_back(fmt::format("{}", fmt::join(cells, " | ")));
  }
  return out;
}

}  // namespace lumora_query::exec_rows
