#include "base/text.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(Text, LossyDecodingReplacesEachMaximalInvalidSubpart) {
  const std::string R = "\uFFFD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain \u00e9\u20ac\U0001F600", "plain \u00e9\u20ac\U0001F600"},
      {"\xF0\x9F\x98", R},                          // truncated 4-byte sequence: one subpart
      {"a\xE2\x82z", "a" + R + "z"},                // truncated 3-byte sequence mid-text
      {"\xF1\x80\x80", R},                          // truncated at the end
      {"\xC0\xAF", R + R},                          // overlong 2-byte: C0 never valid
      {"\xE0\x80\xAF", R + R + R},                  // overlong 3-byte
      {"\xF0\x80\x80\x80", R + R + R + R},          // overlong 4-byte
      {"\xED\xA0\x80", R + R + R},                  // surrogate U+D800
      {"\xF4\x90\x80\x80", R + R + R + R},          // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", R + R + R + R + R},  // 5-byte lead
      {"\x80\xBF", R + R},                          // lone continuation bytes
      {"\xE2\x82\xE2\x82\xAC", R + "\u20ac"},
      {"sixteen bytes ok\xE2\x82 then", "sixteen bytes ok" + R + " then"},  // past whole words of ASCII
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << testing::PrintToString(c.in);
  }
}

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim("\u3000\u00a0\t x  y\u2029\u0085\u202f"), "x  y");
  EXPECT_EQ(trim_start("\u1680\u2000a "), "a ");
  EXPECT_EQ(trim_end(" a\u205f\r\n"), " a");
  // Zero-width space and BOM are not White_Space.
  EXPECT_EQ(trim("\u200b a \ufeff"), "\u200b a \ufeff");
  EXPECT_EQ(trim("\u2028 \u3000"), "");
  // ASCII white space after a wider one, an invalid byte, and nothing but spaces.
  EXPECT_EQ(trim_end("x\u3000 \n"), "x");
  EXPECT_EQ(trim_end("\u00e9 "), "\u00e9");
  EXPECT_EQ(trim_end("a\xff "), "a\xff");
  EXPECT_EQ(trim_end("   "), "");
}

TEST(Text, CountsAndCutsByScalarValues) {
  EXPECT_EQ(char_count("a\u00e9\u20ac\U0001F600"), 4u);
  EXPECT_EQ(take_chars("a\u00e9\u20ac\U0001F600", 3), "a\u00e9\u20ac");
  EXPECT_EQ(take_chars("ab", 5), "ab");
}

TEST(Text, ClipText) {
  const std::string forty = "abcdefghij klmnopqrs tuvwxyz0123456789ABC";  // 41 chars, space at 10, 20
  ASSERT_EQ(char_count(forty), 41u);
  struct Case {
    std::string in;
    std::size_t max;
    std::string out;
  } cases[] = {
      {"  a\n b  ", 10, "a b"},
      {"one\t\ttwo\u3000three", 40, "one two three"},
      {std::string(26, 'x'), 26, std::string(26, 'x')},
      {std::string(40, 'x'), 26, std::string(25, 'x') + "\u2026"},
      // The cut lands after a blank: the blank goes before the ellipsis.
      {forty, 12, "abcdefghij\u2026"},
      {"\u00e9\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u2026"},
      {"   ", 5, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clip_text(c.in, c.max), c.out) << c.in << " / " << c.max;
}

}  // namespace
TEST(Text, SplitLines) {
  using Lines = std::vector<std::string_view>;
  const std::pair<std::string_view, Lines> cases[] = {
      {"a\r\nb\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\nb\r", {"a", "b"}},  // a last line without its line feed, cut after the "\r"
      {"\n", {""}},
      {"", {}},
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(split_lines(text), lines) << text;
}

TEST(ShellQuote, PlainWordsStayAndOthersAreQuoted) {
  const std::pair<const char*, const char*> cases[] = {
      {"--port", "--port"},         {"3000", "3000"},       {"a/b.c=d:e@f%g+h,i_j", "a/b.c=d:e@f%g+h,i_j"},
      {"two words", "'two words'"}, {"it's", "'it'\\''s'"}, {"", "''"},
      {"$HOME", "'$HOME'"},
  };
  for (const auto& [word, quoted] : cases) EXPECT_EQ(shell_quote(word), quoted) << word;
}

}  // namespace korvane
