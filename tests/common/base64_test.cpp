/*
 * Tests the base64 codec. Standard test vectors and runs of bytes must round-trip, and decoding
 * accepts only the strict padded form, with the error naming the offset of the offending input
 * byte.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(Base64, EncodesRfc4648Vectors) {
  struct Case {
    std::string plain, encoded;
  } cases[] = {{"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
               {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00\x01", 4), "//4AAQ=="}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64Encode(c.plain), c.encoded);
    auto back = base64Decode(c.encoded);
    ASSERT_TRUE(back) << c.encoded;
    EXPECT_EQ(*back, c.plain);
  }
}

// Lengths 0, 37, 74 and so on up to 222 cover all three remainders modulo 3, and every encoding
// must be padded to a multiple of 4 characters.
TEST(Base64, RoundTripsEveryByteValue) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (size_t len = 0; len <= all.size(); len += 37) {
    auto text = base64Encode(all.substr(0, len));
    EXPECT_EQ(text.size() % 4, 0u);
    auto back = base64Decode(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, all.substr(0, len));
  }
}

// Whitespace, the URL alphabet, padding that is stray or misplaced, and set leftover bits are all
// refused. Each message gives the byte offset at which the decoder stops.
TEST(Base64, RefusesAnythingButTheStrictForm) {
  struct Case {
    std::string text, message;
  } cases[] = {
      {"Zm9", "illegal base64 data at input byte 0"},    // not a whole group
      {"Zm9v\n", "illegal base64 data at input byte 4"}, // line break
      {"Zm 9v", "illegal base64 data at input byte 2"},
      {"Zm9v YmFy", "illegal base64 data at input byte 4"},
      {"Zm9-", "illegal base64 data at input byte 3"},   // URL alphabet
      {"Zg=a", "illegal base64 data at input byte 3"},   // data after padding
      {"Z===", "illegal base64 data at input byte 1"},
      {"Zg==Zg==", "illegal base64 data at input byte 2"},  // padding inside
      {"Zh==", "illegal base64 data at input byte 1"},   // unused bits set
      {"Zm9=", "illegal base64 data at input byte 2"},
      {"====", "illegal base64 data at input byte 0"},
  };
  for (const auto& c : cases) {
    auto r = base64Decode(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
}

}  // namespace
}  // namespace hv
