// The parse entry as other layers see it: built with lumora-query's public
// include root only, so an ANTLR type in a public header fails the build.

#include <gtest/gtest.h>

#include <utility>

#include "lumora_query/parse.h"

namespace lumora_query {
namespace {

TEST(PublicParse, ResultCarriesTreeStateAndErrorsWithoutTheRuntime) {
  struct Case {
    const char* text;
    bool has_tree;
    const char* first_error;  // null: none
  };
  const Case cases[] = {
      {"MATCH (n) RETURN n", true, nullptr},
      {"RETURN 1 2", true, "line 1:9 extraneous input '2' expecting {<EOF>, ';'}"},
      {"RETURN '\xC3'", false, "line 1:8 invalid UTF-8 at byte offset 8"},
  };
  for (const Case& c : cases) {
    ParsedStatement parsed = parse_cypher(c.text);
    ParsedStatement moved = std::move(parsed);
    EXPECT_EQ(moved.has_tree(), c.has_tree) << c.text;
    EXPECT_EQ(moved.ok(), c.first_error == nullptr) << c.text;
    if (c.first_error != nullptr) {
      ASSERT_FALSE(moved.errors().empty()) << c.text;
      EXPECT_EQ(moved.errors().front().text(), c.first_error);
    }
  }
}

}  // namespace
}  // namespace lumora_query
