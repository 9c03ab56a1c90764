#include <gtest/gtest.h>

#include <string>

#include "support/code_point.h"

namespace tavorin {
namespace {

TEST(CodePoint, EveryScalarValueRoundTrips) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string s;
    append_utf8(s, cp);
    const Utf8Step step = decode_utf8_at(s, 0);
    ASSERT_TRUE(step.valid) << std::hex << static_cast<uint32_t>(cp);
    ASSERT_EQ(static_cast<uint32_t>(step.code_point), static_cast<uint32_t>(cp));
    ASSERT_EQ(step.length, s.size());
  }
}

TEST(CodePoint, IllFormedSequencesYieldTheirFirstByte) {
  const char* const cases[] = {
      "\x80",              // continuation without a lead
      "\xC0\x80",          // overlong NUL
      "\xC1\xBF",          // overlong
      "\xE0\x80\x80",      // overlong
      "\xE0\x9F\xBF",      // overlong
      "\xED\xA0\x80",      // surrogate U+D800
      "\xF0\x80\x80\x80",  // overlong
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF5\x80\x80\x80",  // no such lead
      "\xFF",
      "\xE2\x82",      // cut short
      "\xE2\x82(",     // broken by ASCII
      "\xF0\x9F\x98",  // cut short
  };
  for (const char* text : cases) {
    const Utf8Step step = decode_utf8_at(text, 0);
    EXPECT_FALSE(step.valid) << text;
    EXPECT_EQ(step.length, 1);
    EXPECT_EQ(static_cast<uint32_t>(step.code_point), static_cast<unsigned char>(text[0]));
  }
}

TEST(CodePoint, DecodesAtAnOffset) {
  const std::string s = "a\xE2\x82\xAC";
  const Utf8Step step = decode_utf8_at(s, 1);
  EXPECT_TRUE(step.valid);
  EXPECT_EQ(static_cast<uint32_t>(step.code_point), 0x20ACu);
  EXPECT_EQ(step.length, 3);
}

}  // namespace
}  // namespace tavorin

TEST(CodePoint, LossyDecodeReplacesEachMaximalSubpart) {
  struct Case {
    std::string in;
    std::u32string out;
  } cases[] = {
      {"a\xE2\x82(", U"a\uFFFD("},              // truncated three-byte sequence: one U+FFFD
      {"\xF0\x9F\x98\x80", U"\U0001F600"},      // well-formed four bytes
      {"\xC0\xAF", U"\uFFFD\uFFFD"},            // overlong: each byte on its own
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // a surrogate is not a scalar value
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE2\x82", U"\uFFFD"},                            // truncated at the end
      {"", U""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tavorin::decode_utf8_lossy(c.in), c.out) << testing::PrintToString(c.in);
    if (c.out.find(U'\uFFFD') == std::u32string::npos) {
      EXPECT_EQ(tavorin::encode_utf8(c.out), c.in);
    }
  }
}
