/*
 * Tests of the text helpers. lowerUnicode lowers letters across scripts and keeps invalid bytes.
 * isValidUtf8 checks UTF-8, and toValidUtf8 replaces each invalid byte with U+FFFD.
 */
#include <gtest/gtest.h>

#include "common/text.h"

namespace hv {
namespace {

TEST(LowerUnicode, MapsEveryLetterToItsLowerCase) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"LINK", "link"},
      {"Link", "link"},
      {"--BACKGROUND", "--background"},
      {"LIN\u212A", "link"},       // Kelvin sign lowers to an ASCII k
      {"\u0130", "i"},             // dotted capital I, simple mapping
      {"\u00C5R\u00C9", "\u00E5r\u00E9"},
      {"\u0391\u0392\u0393", "\u03B1\u03B2\u03B3"},
      {"\u0100\u0102", "\u0101\u0103"},  // alternating ranges
      {"already lower 123", "already lower 123"},
      {"", ""},
  };
  // The input is streamed into the failure message so that a broken case names itself.
  for (const auto& c : cases) EXPECT_EQ(lowerUnicode(c.in), c.want) << c.in;
}

// The stray 0xFF byte passes through unchanged while the letters on either side of it are still
// lowered.
TEST(LowerUnicode, KeepsInvalidBytes) { EXPECT_EQ(lowerUnicode("A\xff" "B"), "a\xff" "b"); }

TEST(ValidUtf8, ReplacesEveryInvalidByte) {
  EXPECT_TRUE(isValidUtf8("h\u00e9llo \U0001F600"));
  EXPECT_FALSE(isValidUtf8("\xc3"));
  EXPECT_EQ(toValidUtf8("ok"), "ok");
  // One bad byte gives one replacement character, and the valid neighbours stay as they are.
  EXPECT_EQ(toValidUtf8("a\xff" "b"), "a\uFFFD" "b");
  EXPECT_EQ(toValidUtf8("\xc3"), "\uFFFD");
  EXPECT_EQ(toValidUtf8("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
  EXPECT_EQ(toValidUtf8("\xc0\xaf"), "\uFFFD\uFFFD");            // overlong slash
  // An embedded NUL is valid UTF-8 and survives; the length-3 constructor keeps it in the string.
  EXPECT_EQ(toValidUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

}  // namespace
}  // namespace hv
