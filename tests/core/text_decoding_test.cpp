/*
 * Fixes, byte by byte, how raw bytes become clean UTF-8 text: replacing ill-formed pieces,
 * trimming outer white space, and choosing the encoding of an HTTP body. The tables hold input and
 * exact expected bytes.
 */
#include "core/text_decoding.hpp"

#include <gtest/gtest.h>

namespace tarvel::core {
namespace {

// U+FFFD, the replacement character, in UTF-8.
constexpr const char* kFffd = "\xEF\xBF\xBD";

TEST(DecodeUtf8Lossy, EachMaximalIllFormedPieceBecomesOneReplacement) {
  const std::string r = kFffd;
  // Some literals are split because a hex escape would swallow a following hex digit: "\xFFb" is
  // one escape. Strings with a NUL inside carry their length, since they would otherwise end
  // there.
  struct Case {
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"tarvel 1.2.3", "tarvel 1.2.3"},
      {"h\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", "h\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xC3", r},  // cut short at the end
      {"\xE4\xB8"
       "x",
       r + "x"},                            // a truncated sequence counts once
      {"\xC0\xAF", r + r},                  // overlong forms are never valid
      {"\xED\xA0\x80", r + r + r},          // surrogates are not characters
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\x80\x80", r + r},                  // stray continuation bytes
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.bytes), c.expected) << testing::PrintToString(c.bytes);
}

// Multi-byte spaces count too: E3 80 80 is U+3000 and C2 A0 is U+00A0. The inner line break stays.
TEST(TrimUnicodeWhitespace, RemovesOnlyOuterWhiteSpace) {
  EXPECT_EQ(trim_unicode_whitespace(" \t\r\ntarvel 1.2.3\r\n"), "tarvel 1.2.3");
  EXPECT_EQ(trim_unicode_whitespace("\xE3\x80\x80line one\nline two\xC2\xA0"), "line one\nline two");
  EXPECT_EQ(trim_unicode_whitespace(" \n\t "), "");
  EXPECT_EQ(trim_unicode_whitespace(std::string(" ") + kFffd + " "), kFffd);
  // Ill-formed bytes at an end are not space, and a space right after them still is.
  EXPECT_EQ(trim_unicode_whitespace("a\xE3\x80"), "a\xE3\x80");
  EXPECT_EQ(trim_unicode_whitespace("a\x80 "), "a\x80");
  // E0 A0 is an unfinished sequence and stays, while the C2 A0 after it is a whole no-break space
  // and goes.
  EXPECT_EQ(trim_unicode_whitespace("\xE0\xA0\xC2\xA0"), "\xE0\xA0");
  // Only the first A0 belongs to a space; the second is a stray byte and must survive.
  EXPECT_EQ(trim_unicode_whitespace("\xC2\xA0\xA0x"), "\xA0x");
}

// A byte order mark wins over the header: FF FE is read as UTF-16LE although the header says
// iso-8859-1. Without a mark or a charset the body is read as UTF-8, with bad bytes replaced.
TEST(DecodeBodyText, ByteOrderMarkThenCharsetThenUtf8) {
  struct Case {
    std::string body;
    std::string content_type;
    std::string expected;
  } cases[] = {
      {"caf\xC3\xA9", "text/html", "caf\xC3\xA9"},
      {"caf\xE9", "text/html; charset=ISO-8859-1", "caf\xC3\xA9"},
      {"caf\xE9", "text/html; charset=\"latin1\"", "caf\xC3\xA9"},
      {std::string("\xFF\xFE"
                   "h\0i\0",
                   6),
       "text/plain; charset=iso-8859-1", "hi"},
      {std::string("\xFE\xFF\0h\0i", 6), "", "hi"},
      {"\xEF\xBB\xBFok", "text/plain; charset=iso-8859-1", "ok"},
      {std::string("h\0i\0", 4), "application/json; charset=utf-16le", "hi"},
      {"bad \xFF", "application/json", std::string("bad ") + kFffd},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_body_text(c.body, c.content_type), c.expected) << c.content_type;
}

}  // namespace
}  // namespace tarvel::core
