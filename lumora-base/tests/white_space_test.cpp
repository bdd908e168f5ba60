#include <gtest/gtest.h>

#include "lumora_base/white_space.h"

namespace lumora_base {
namespace {

TEST(WhiteSpace, FollowsTheUnicodeProperty) {
  for (char32_t c : {U' ', U'\t', U'\n', U'\v', U'\f', U'\r', U'\u0085', U'\u00A0', U'\u1680', U'\u2000',
                     U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(is_white_space(c)) << static_cast<std::uint32_t>(c);
  }
  // Zero-width space, the byte-order mark and the information separators are not.
  for (char32_t c : {U'a', U'\u200B', U'\uFEFF', U'\u001C', U'\u0000', U'\u180E'}) {
    EXPECT_FALSE(is_white_space(c)) << static_cast<std::uint32_t>(c);
  }
}

TEST(WhiteSpace, TrimsAndSplitsUtf8Text) {
  EXPECT_EQ(trim_white_space("  Begin  ;  "), "Begin  ;");
  EXPECT_EQ(trim_white_space("\xE3\x80\x80x y\xC2\xA0\n"), "x y");  // U+3000 ... U+00A0
  EXPECT_EQ(trim_white_space(" \t "), "");
  EXPECT_EQ(trim_white_space(""), "");
  EXPECT_EQ(trim_white_space_end("a \xE2\x80\xA8"), "a");  // U+2028
  EXPECT_EQ(trim_white_space("\xFF "), "\xFF");  // an invalid byte is not space
  EXPECT_EQ(trim_white_space(" \x80\x85"), "\x80\x85");  // a stray continuation is not U+0085
  const auto words = split_white_space(" begin\xE2\x80\x83transaction  x ");
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0], "begin");
  EXPECT_EQ(words[1], "transaction");
  EXPECT_EQ(words[2], "x");
  EXPECT_TRUE(split_white_space(" \n ").empty());
}

}  // namespace
}  // namespace lumora_base
