#pragma once

// The one failure type of the query engine. Every stage (parse, checks,
// planning, execution, values and functions) returns its result or a
// QueryError; the Python binding chooses the exception class by kind() and
// uses message() as the exception text.

#include <any>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace lumora_query {

// The kinds in their fixed order: category() is the 1-based position that
// the execution observer reports (0 meaning success).
enum class QueryErrorKind : std::uint8_t {
  Syntax = 1,
  Semantic,
  Type,
  Graph,
  UnboundVariable,
  MissingParam,
  Cancelled,
  Timeout,
  ResourceLimit,
};

// A graph-store failure as QueryError carries it: anything with message().
template <class G>
concept GraphFailure = requires(const G& g) {
  { g.message() } -> std::convertible_to<std::string>;
};

class QueryError {
 public:
  // The payload is the bare message: the kind's prefix is added by message().
  static QueryError syntax(std::string message) { return {QueryErrorKind::Syntax, std::move(message)}; }
  static QueryError semantic(std::string message) { return {QueryErrorKind::Semantic, std::move(message)}; }
  static QueryError type(std::string message) { return {QueryErrorKind::Type, std::move(message)}; }
  // `name` is the variable as written.
  static QueryError unbound_variable(std::string name) { return {QueryErrorKind::UnboundVariable, std::move(name)}; }
  // `name` is the parameter without its `$`.
  static QueryError missing_param(std::string name) { return {QueryErrorKind::MissingParam, std::move(name)}; }
  static QueryError cancelled() { return {QueryErrorKind::Cancelled, {}}; }
  static QueryError timeout() { return {QueryErrorKind::Timeout, {}}; }
  // `what` names the limit that was exceeded.
  static QueryError resource_limit(std::string what) { return {QueryErrorKind::ResourceLimit, std::move(what)}; }

  // Wraps a graph-store failure unchanged; graph_error<G>() gives it back.
  template <GraphFailure G>
  static QueryError graph(G failure) {
    QueryError e{QueryErrorKind::Graph, std::string(failure.message())};
    e.graph_ = std::move(failure);
    return e;
  }

  QueryErrorKind kind() const noexcept { return kind_; }
  // 1 for Syntax up to 9 for ResourceLimit.
  int category() const noexcept { return static_cast<int>(kind_); }

  // The bare payload text: the message, the variable or parameter name, the
  // limit, or the graph failure's own text; empty for Cancelled and Timeout.
  const std::string& payload() const noexcept { return payload_; }

  // The wrapped graph failure when it is a G, else null. Valid while this
  // error lives.
  template <class G>
  const G* graph_error() const noexcept {
    return std::any_cast<G>(&graph_);
  }

  // The user-facing text, e.g. "syntax error: line 1:0 ...".
  std::string message() const;

  // The debug form: Syntax("..."), Cancelled, MissingParam("x").
  std::string debug_text() const;

  // Same kind and same payload text.
  friend bool operator==(const QueryError& a, const QueryError& b) {
    return a.kind_ == b.kind_ && a.payload_ == b.payload_;
  }

 private:
  QueryError(QueryErrorKind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}

  QueryErrorKind kind_;
  std::string payload_;
  std::any graph_;  // the GraphError of a Graph kind
};

// The name of a kind as it appears in debug text ("Syntax", "MissingParam").
std::string_view kind_name(QueryErrorKind kind) noexcept;

}  // namespace lumora_query

template <>
struct fmt::formatter<lumora_query::QueryError> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const lumora_query::QueryError& error, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(error.message(), ctx);
  }
};
