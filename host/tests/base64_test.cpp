/*
 * Checks that Base64 text decodes to the bytes it was made from and that malformed text gives no
 * value.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base64.h"

namespace vantrel {
namespace {

TEST(Base64, RoundTripsAndRejectsMalformedText) {
  // Lengths 0 to 6 cover each remainder of three, and the explicit length 3 keeps the leading zero
  // byte.
  for (const std::string& text :
       std::vector<std::string>{"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\0\xff\x10", 3)}) {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes) << text;
  }
  EXPECT_EQ(base64_encode({'f', 'o', 'o', 'b'}), "Zm9vYg==");
  // Padding may be left out when decoding.
  EXPECT_EQ(base64_decode("Zm9vYg"), (std::vector<std::uint8_t>{'f', 'o', 'o', 'b'}));
  EXPECT_EQ(base64_decode("Zm9v!"), std::nullopt);
  EXPECT_EQ(base64_decode("Z"), std::nullopt);
}

}  // namespace
}  // namespace vantrel
