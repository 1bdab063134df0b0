// Standard Base64 decoding of imported images and paint overlays.
#include <gtest/gtest.h>

#include "studio/base64.h"
#include "studio_fixtures.h"

// Checks which texts decodeBase64 accepts and which bytes it returns, first with handwritten texts
// and then by encoding generated data and decoding it again. Line breaks are skipped, but spaces,
// missing padding and data after padding are refused.
TEST(Base64, DecodesAndRefuses) {
  struct Case {
    const char* text;
    bool ok;
    const char* want;
  };
  for (Case c : {Case{"", true, ""}, {"TWFu", true, "Man"}, {"TWE=", true, "Ma"}, {"TQ==", true, "M"},
                 {"TW\r\nFu", true, "Man"}, {"TWF", false, ""}, {"TQ=", false, ""}, {"TQ=a", false, ""},
                 {"T===", false, ""}, {"====", false, ""}, {"TQ==TWFu", false, ""}, {"TW-u", false, ""},
                 {"TW u", false, ""}, {"TR==", true, "M"} /* unused bits need not be zero */}) {
    auto got = decodeBase64(c.text, 100);
    EXPECT_EQ(got.has_value(), c.ok) << c.text;
    if (got && c.ok) {
      EXPECT_EQ(*got, c.want) << c.text;
    }
  }
}

TEST(Base64, RoundTripAndSizeLimit) {
  std::string data;
  // 37 is odd, so the sequence visits all 256 byte values, zero included, before it repeats.
  for (int i = 0; i < 1000; ++i) data += static_cast<char>(i * 37 % 256);
  // These lengths cover each remainder modulo 3, and so each form of padding.
  for (std::size_t n : {0u, 1u, 2u, 3u, 998u, 999u, 1000u}) {
    auto got = decodeBase64(fixtures::base64(data.substr(0, n)), 1000);
    ASSERT_TRUE(got) << n;
    EXPECT_EQ(*got, data.substr(0, n));
  }
  // The limit counts decoded bytes: 1000 bytes take 1336 characters and still pass.
  EXPECT_TRUE(decodeBase64(fixtures::base64(data), 1000));
  EXPECT_FALSE(decodeBase64(fixtures::base64(data), 999));
}
