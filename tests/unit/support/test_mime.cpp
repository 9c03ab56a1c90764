#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "support/mime.h"

namespace tavorin {
namespace {

// web-platform-tests mimesniff data: an array of section titles (strings)
// and cases {input, output}, where a null output means parsing fails.
void run_wpt_file(const char* name) {
  const std::filesystem::path path = std::filesystem::path(TAVORIN_WPT_DIR) / "mimesniff" / name;
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent";
  std::ifstream in(path);
  const nlohmann::json cases = nlohmann::json::parse(in);
  int ran = 0;
  for (const auto& c : cases) {
    if (c.is_string()) continue;
    const std::string input = c.at("input").get<std::string>();
    auto parsed = parse_mime_type(input);
    ++ran;
    if (c.at("output").is_null()) {
      EXPECT_FALSE(parsed) << "input: " << nlohmann::json(input).dump() << " gave "
                           << parsed->serialize();
      continue;
    }
    const std::string output = c.at("output").get<std::string>();
    ASSERT_TRUE(parsed) << "input: " << nlohmann::json(input).dump() << ": " << parsed.error();
    EXPECT_EQ(parsed->serialize(), output) << "input: " << nlohmann::json(input).dump();
    // The serialisation is itself a MIME type that serialises to itself.
    auto again = parse_mime_type(output);
    ASSERT_TRUE(again) << output;
    EXPECT_EQ(again->serialize(), output);
  }
  EXPECT_GT(ran, 0);
}

TEST(MimeWpt, MimeTypes) { run_wpt_file("mime-types.json"); }
TEST(MimeWpt, GeneratedMimeTypes) { run_wpt_file("generated-mime-types.json"); }

TEST(Mime, Parts) {
  auto m = parse_mime_type(" Application/JSON ; Charset=\"UTF-8\" ;q=1;charset=x ");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->type, "application");
  EXPECT_EQ(m->subtype, "json");
  EXPECT_EQ(m->essence(), "application/json");
  ASSERT_EQ(m->parameters.size(), 2u);
  ASSERT_NE(m->parameter("charset"), nullptr);
  EXPECT_EQ(*m->parameter("charset"), "UTF-8");
  EXPECT_EQ(*m->parameter("q"), "1");
  EXPECT_EQ(m->parameter("Charset"), nullptr);
  EXPECT_EQ(m->serialize(), "application/json;charset=UTF-8;q=1");
}

TEST(Mime, FailureText) {
  auto m = parse_mime_type("text");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), "invalid MIME type `text`");
}

TEST(Mime, QuotingInSerialisation) {
  const struct {
    const char* input;
    const char* output;
  } cases[] = {
      {"a/b;x=\"\"", "a/b;x=\"\""},
      {"a/b;x=\"a\\\"b\\\\c\"", "a/b;x=\"a\\\"b\\\\c\""},
      {"a/b;x=\"unterminated", "a/b;x=unterminated"},
      {"a/b;x=\"trailing\\", "a/b;x=\"trailing\\\\\""},
      {"a/b;x=\"q\"junk;y=1", "a/b;x=q;y=1"},
  };
  for (const auto& c : cases) {
    auto m = parse_mime_type(c.input);
    ASSERT_TRUE(m) << c.input;
    EXPECT_EQ(m->serialize(), c.output) << c.input;
  }
}

TEST(Mime, BytesOutsideUtf8ReadAsLatin1) {
  // A lone 0xB5 is U+00B5, a quoted-string token code point, kept as UTF-8;
  // a well-formed U+0100 is outside that range, so the parameter is dropped.
  auto m = parse_mime_type("a/b;x=\xB5;y=\xC4\x80;z=1");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->serialize(), "a/b;x=\"\xC2\xB5\";z=1");
  EXPECT_FALSE(parse_mime_type("a\xB5/b"));
  // An escape cannot glue two stray bytes into a code point past U+00FF.
  auto glued = parse_mime_type("a/b;x=\"\xC4\\\x80\"");
  ASSERT_TRUE(glued);
  EXPECT_EQ(glued->serialize(), "a/b;x=\"\xC3\x84\xC2\x80\"");
  EXPECT_EQ(parse_mime_type(glued->serialize())->serialize(), glued->serialize());
}

}  // namespace
}  // namespace tavorin
