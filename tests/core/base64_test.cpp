/*
 * Checks the Base64 encoder and decoder against fixed pairs, then feeds the decoder near-misses
 * that must give no value, so that a second spelling of the same bytes is refused.
 */
#include "platform/base64.hpp"

#include <gtest/gtest.h>

namespace tarvel::platform {
namespace {

using namespace std::string_view_literals;

std::vector<unsigned char> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  const struct {
    std::string_view bytes;
    std::string_view text;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"},
               {"\xff\xfe\x00?>"sv, "//4APz4="}};
  // The last case carries a zero byte; its sv suffix keeps the length at five, where a plain
  // literal would end at the zero.
  for (const auto& c : cases) {
    const auto bytes = bytes_of(c.bytes);
    EXPECT_EQ(to_base64(bytes), c.text);
    EXPECT_EQ(from_base64(c.text), bytes) << c.text;
  }
}

// "Zh==" would give the same byte as "Zg==": h is 100001, and its last four bits, which belong to
// no byte, are not zero.
TEST(Base64, RefusesAnythingButCanonicalPaddedText) {
  for (const std::string_view text : {
           "Zg",         // no padding
           "Zg=",        // short group
           "Z===",       // too much padding
           "====",       // padding only
           "Zh==",       // bits left under the padding
           "Zm8=Zm8=",   // padding inside
           "Zm9v\n",     // line break
           "Zm-v",       // URL-safe alphabet
           "Zm9v YmFy",  // blank
       }) {
    EXPECT_FALSE(from_base64(text).has_value()) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace tarvel::platform
