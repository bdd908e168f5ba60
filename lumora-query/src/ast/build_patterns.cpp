// Node, relationship and linear patterns, and the joining of a MATCH's
// comma-separated parts into chains.

#include <limits>

#include <fmt/format.h>

#include "ast/ast_builder.h"
#include "ast/builder_support.h"

namespace lumora_query::ast {
namespace {

// A hop count: ASCII digits with an optional single leading "+", 0 to 2^32-1.
std::optional<std::uint32_t> parse_count(std::string_view text) {
  // One sign at most is dropped: +5 reads as 5, while ++5 fails in the loop on the second sign. A
  // lone + leaves nothing and fails on the next line.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value can't wrap however long the text is.
    // 4294967295 passes, and 4294967296 is refused at its last digit.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

// Reads a range, with or without its leading star, into a minimum and an optional maximum, where
// nullopt means no upper bound. A bare star gives 1 with no bound, *3 gives 3 to 3, *2..5 gives 2
// to 5, *..4 gives 1 to 4 and *2.. gives 2 with no bound.
Built<HopRange> parse_rel_range(std::string_view text) {
  if (!text.empty() && text.front() == '*') text.remove_prefix(1);
  if (text.empty()) return HopRange{1, std::nullopt};
  const std::size_t dots = text.find("..");
  if (dots == std::string_view::npos) {
    const auto count = parse_count(text);
    if (!count) return std::unexpected(QueryError::syntax("invalid variable-length hop count"));
    return HopRange{*count, *count};
  }
  std::uint32_t min = 1;
  if (dots > 0) {
    const auto count = parse_count(text.substr(0, dots));
    if (!count) return std::unexpected(QueryError::syntax("invalid variable-length min hop count"));
    min = *count;
  }
  // Steps over the two dots: in 2..5 dots is 1, so rest starts at index 3. When the text ends with
  // the dots the offset equals its size, which substr accepts and answers with an empty view.
  const std::string_view rest = text.substr(dots + 2);
  if (rest.empty()) return HopRange{min, std::nullopt};
  const auto max = parse_count(rest);
  if (!max) return std::unexpected(QueryError::syntax("invalid variable-length max hop count"));
  return HopRange{min, *max};
}

// Joins a part to the group before it when that group ends on the variable the part starts with,
// so (a)-->(b), (b)-->(c) becomes one chain of two hops. Only the latest group is compared: in
// (a), (b), (a) the third part stays on its own. Groups keep the written order, and an empty input
// is an error.
Built<std::vector<Pattern>> group_into_linear_patterns(std::vector<Pattern> parts) {
  if (parts.empty()) return std::unexpected(QueryError::syntax("MATCH requires a pattern"));
  std::vector<Pattern> groups;
  for (Pattern& part : parts) {
    if (!groups.empty()) {
      Pattern& group = groups.back();
      // The group's last node, which is its start while it has no hops. The reference may point
      // into group.hops, so labels and properties must be added through it before the loop below
      // grows that vector.
      NodePattern& tail = group.hops.empty() ? group.start : group.hops.back().second;
      // Both nodes need a variable; two anonymous nodes are never taken for the same one.
      if (tail.var && part.start.var && *tail.var == *part.start.var) {
        // The joined node is written twice but kept once, so it gathers both sets: (a)-->(b:X),
        // (b:Y)-->(c) leaves b with X and then Y.
        for (std::string& label : part.start.labels) tail.labels.push_back(std::move(label));
        for (auto& prop : part.start.props) tail.props.push_back(std::move(prop));
        for (auto& hop : part.hops) group.hops.push_back(std::move(hop));
        continue;
      }
    }
    groups.push_back(std::move(part));
  }
  return groups;
}

// Adds up the size over all patterns and fails above kMaxPatternSize; a total equal to the limit
// passes. For (a:X {p: 1})-[:R]->(b) the sum is 3 for a, 1 for the relationship and 1 for b, so 5;
// relationship types add nothing. The context passed in only supplies the position for the error
// message.
Built<void> check_pattern_size(std::span<const Pattern> patterns, antlr4::ParserRuleContext* at) {
  const auto node_size = [](const NodePattern& node) { return 1 + node.labels.size() + node.props.size(); };
  std::size_t size = 0;
  for (const Pattern& pattern : patterns) {
    size += node_size(pattern.start);
    for (const auto& [rel, node] : pattern.hops) size += 1 + rel.props.size() + node_size(node);
  }
  if (size <= kMaxPatternSize) return {};
  const antlr4::Token* start = at->getStart();
  return std::unexpected(QueryError::syntax(
      fmt::format("line {}:{} pattern too long: more than {} nodes, relationships, labels and properties",
                  start->getLine(), start->getCharPositionInLine(), kMaxPatternSize)));
}

Built<PropertyList> AstBuilder::build_properties(P::PropertiesContext* properties) {
  if (properties == nullptr) return PropertyList{};
  if (P::MapLitContext* map = properties->mapLit()) {
    AST_TRY(built, build_map_lit(map));
    // build_map_lit returns a general expression, so the entries are taken back out of its MapLit
    // form.
    auto* entries = built.as<ReturnExpr::MapLit>();
    if (entries == nullptr) broken("internal error: entered unreachable code: mapLit always builds a ReturnExpr::MapLit");
    return std::move(entries->entries);
  }
  return std::unexpected(QueryError::syntax("a parameter can't be used as a pattern's whole properties map"));
}

Built<NodePattern> AstBuilder::build_node_pattern(P::NodePatternContext* node) {
  NodePattern out;
  if (P::SymbolContext* symbol = node->symbol()) out.var = symbol_text(symbol);
  if (P::NodeLabelsContext* labels = node->nodeLabels()) {
    for (P::NameContext* name : labels->name()) out.labels.push_back(name_text(name));
  }
  AST_TRY(props, build_properties(node->properties()));
  out.props = std::move(props);
  // (a) and (a {}) both end up with empty props, so whether a map was written is recorded apart
  // from them.
  out.has_explicit_props = node->properties() != nullptr;
  return out;
}

Built<RelPattern> AstBuilder::build_relation_detail(P::RelationDetailContext* detail) {
  RelPattern out;
  if (P::SymbolContext* symbol = detail->symbol()) out.var = symbol_text(symbol);
  if (P::RelationshipTypesContext* types = detail->relationshipTypes()) {
    for (P::NameContext* name : types->name()) out.rel_types.push_back(name_text(name));
  }
  AST_TRY(props, build_properties(detail->properties()));
  out.props = std::move(props);
  if (P::RangeLitContext* range = detail->rangeLit()) {
    AST_TRY(hops, parse_rel_range(range->getText()));
    out.hop_range = hops;
  }
  // Provisional: the arrowheads belong to the enclosing relationship pattern, and
  // build_relationship_pattern sets the real direction.
  out.direction = RelDirection::Either;
  return out;
}

Built<RelPattern> AstBuilder::build_relationship_pattern(P::RelationshipPatternContext* rel) {
  RelPattern out;
  if (P::RelationDetailContext* detail = rel->relationDetail()) {
    AST_TRY(built, build_relation_detail(detail));
    out = std::move(built);
  }
  const bool left = rel->LT() != nullptr;
  const bool right = rel->GT() != nullptr;
  // Set after the detail has been moved in, since that move replaces the whole of out. No
  // arrowhead and two arrowheads both mean Either; a single one decides between Left and Right.
  out.direction = left == right ? RelDirection::Either : left ? RelDirection::Left : RelDirection::Right;
  return out;
}

namespace {

// Shared by both kinds of pattern chain. Each link adds one hop, made of a relationship and the
// node at its far end, so (a)-->(b)<--(c) gives start a and the hops (Right, b) and (Left, c). A
// lone node gives no hops.
Built<Pattern> build_chain(AstBuilder& builder, CypherParser::NodePatternContext* start,
                           const std::vector<CypherParser::PatternElemChainContext*>& chain) {
  AST_TRY(first, builder.build_node_pattern(start));
  Pattern pattern{std::move(first), {}};
  for (CypherParser::PatternElemChainContext* link : chain) {
    AST_TRY(rel, builder.build_relationship_pattern(
                     need(link->relationshipPattern(), "patternElemChain always has a relationshipPattern")));
    AST_TRY(node, builder.build_node_pattern(need(link->nodePattern(), "patternElemChain always has a nodePattern")));
    pattern.hops.emplace_back(std::move(rel), std::move(node));
  }
  return pattern;
}

}  // namespace

Built<Pattern> AstBuilder::build_pattern_elem(P::PatternElemContext* elem) {
  // Must come before the call below, which requires a nodePattern that only the plain alternative
  // is sure to have.
  if (elem->LPAREN() != nullptr || !elem->qppElemChain().empty()) {
    return std::unexpected(QueryError::syntax("quantified path patterns aren't supported yet"));
  }
  return build_chain(*this,
                     need(elem->nodePattern(), "patternElem always starts with a nodePattern in the non-QPP alternative"),
                     elem->patternElemChain());
}

Built<Pattern> AstBuilder::build_relationships_chain_pattern(P::RelationshipsChainPatternContext* chain) {
  return build_chain(*this, need(chain->nodePattern(), "relationshipsChainPattern always has a nodePattern"),
                     chain->patternElemChain());
}

}  // namespace lumora_query::ast
