/*
 * Checks that Z85 encoding turns every 4 bytes into 5 characters and that decoding reverses it,
 * using a known vector, the edges of the 32-bit group range, and random round trips. Bad input
 * must come back as an error whose exact text is compared, including the offending length or
 * position.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/z85.h"

namespace tavorin {
namespace {

TEST(Z85, RfcVector) {
  const std::vector<uint8_t> bytes = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  auto encoded = z85_encode(bytes);
  ASSERT_TRUE(encoded) << encoded.error();
  EXPECT_EQ(*encoded, "HelloWorld");
  auto decoded = z85_decode("HelloWorld");
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(*decoded, bytes);
}

TEST(Z85, EmptyInput) {
  EXPECT_EQ(z85_encode({}).value(), "");
  EXPECT_TRUE(z85_decode("").value().empty());
}

TEST(Z85, EncodeRejectsLengthNotMultipleOfFour) {
  for (size_t n : {1u, 2u, 3u, 5u, 17u}) {
    const std::vector<uint8_t> bytes(n, 0);
    auto r = z85_encode(bytes);
    ASSERT_FALSE(r) << n;
    EXPECT_EQ(r.error(), "z85: input length " + std::to_string(n) + " is not a multiple of 4");
  }
}

TEST(Z85, DecodeErrors) {
  // Texts with an invalid character all have a length divisible by 5, so the length error cannot
  // hide the one under test. The NUL case passes its size explicitly, or the string would end
  // after "Hel". Positions count from the start of the text, so a bad second group is reported at
  // 5.
  struct Case {
    std::string text, error;
  } cases[] = {
      {"Hell", "z85: input length 4 is not a multiple of 5"},
      {"HelloWorl", "z85: input length 9 is not a multiple of 5"},
      {"Hello Worl", "z85: invalid character at 5"},
      {"Hel\"o", "z85: invalid character at 3"},
      {"Hel,o", "z85: invalid character at 3"},
      {std::string("Hel\0o", 5), "z85: invalid character at 3"},
      {"Hell\xC3", "z85: invalid character at 4"},
      // 2^32 is the first five-character group past 32 bits; 85^5 - 1 the last.
      {"%nSc1", "z85: group at 0 exceeds 32 bits"},
      {"00000%%%%%", "z85: group at 5 exceeds 32 bits"},
  };
  for (const auto& c : cases) {
    auto r = z85_decode(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(Z85, LargestGroupDecodes) {
  EXPECT_EQ(z85_decode("%nSc0").value(), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(z85_encode(std::vector<uint8_t>(4, 0)).value(), "00000");
}

// The fixed seed makes a failure repeatable. Lengths run from 0 to 256 bytes in steps of 4, since
// other lengths are refused; 8 bytes, for example, must give 10 characters.
TEST(Z85, RoundTripRandomLengths) {
  std::mt19937 rng(20260101);
  std::uniform_int_distribution<int> groups(0, 64), byte(0, 255);
  for (int round = 0; round < 500; ++round) {
    std::vector<uint8_t> bytes(static_cast<size_t>(groups(rng)) * 4);
    for (auto& b : bytes) b = static_cast<uint8_t>(byte(rng));
    auto text = z85_encode(bytes);
    ASSERT_TRUE(text);
    ASSERT_EQ(text->size(), bytes.size() / 4 * 5);
    auto back = z85_decode(*text);
    ASSERT_TRUE(back) << back.error();
    ASSERT_EQ(*back, bytes);
  }
}

}  // namespace
}  // namespace tavorin
