// Argument decoding, the one helper every family reads its arguments with.

#include <gtest/gtest.h>

#include "bridge/harness.h"

using namespace tavorin;
using namespace tavorin::bridge;
using nlohmann::json;
using tavorin::bridge_test::BridgeHarness;

namespace {

// Builds the request by hand, so no transport or access check runs before the decoders. The
// command defaults to `listen`, which the expected texts below spell out.
access::AuthorisedRequest request(access::Body body, std::string command = "listen") {
  access::AuthorisedRequest r;
  r.webview_label = "main";
  r.window_label = "main";
  r.command = std::move(command);
  r.family = "event";
  r.body = std::move(body);
  return r;
}

// The error text, or a marker when the value converted after all.
template <class R>
std::string detail_of(const R& result) {
  // A result that holds a value has no error to read, so the marker stands in and a failed
  // comparison prints something readable.
  return result.has_value() ? std::string("(converted)") : result.error();
}

// Fits only requests made with the default command, since `listen` is written into the text rather
// than taken from the request.
std::string prefix(const char* key) {
  return std::string("invalid args `") + key + "` for command `listen`: ";
}

TEST(Args, BytesBodiesHaveNoKeys) {
  auto r = request(access::Bytes{1, 2});
  const std::string text = prefix("event") +
                           "command listen expected a value for key event but the IPC call used "
                           "a bytes payload";
  EXPECT_EQ(arg<std::string>(r, "event").error(), text);
  // Optional does not soften this case: a body that cannot hold keys is an error, not an absent
  // argument.
  EXPECT_EQ(optional_arg<std::string>(r, "event").error(), text);
}

TEST(Args, MissingKeysFailRequiredAndLeaveOptionalAbsent) {
  // Only the last body is an object with entries. Arrays, strings and null count as lacking the
  // key, so they give the missing-key text and not a type error.
  for (const json& body :
       {json::object(), json::array({1}), json("text"), json(nullptr), json{{"other", 1}}}) {
    auto r = request(body);
    EXPECT_EQ(arg<uint32_t>(r, "target").error(),
              prefix("target") + "command listen missing required key target")
        << body;
    // There are two layers here: the outer result says whether decoding worked, the inner optional
    // whether the argument was there.
    auto optional = optional_arg<uint32_t>(r, "target");
    ASSERT_TRUE(optional.has_value()) << body;
    EXPECT_FALSE(optional->has_value());
  }
  // Null leaves an optional argument absent; a required one must convert.
  auto r = request(json{{"target", nullptr}});
  EXPECT_FALSE(optional_arg<uint32_t>(r, "target")->has_value());
  // The key exists, so a required null reaches the conversion and gets its type error instead of
  // the missing-key text. Reading it as `json` succeeds, because null is itself a JSON value.
  EXPECT_EQ(arg<uint32_t>(r, "target").error(),
            prefix("target") + "type must be number, but is null");
  EXPECT_TRUE(arg<json>(r, "target")->is_null());
}

// Copying or writing a value recurses once a level: a page's deeply nested
// argument must be refused before anything reads it whole.
TEST(Args, ValuesNestedPastTheBoundAreRefusedUnread) {
  using args_detail::kMaxArgumentDepth;
  using args_detail::nests_deeper_than;
  // Two levels give `[[]]`. The results below are handed on as temporaries; a copy of the deepest
  // one would recurse a million levels inside the test itself.
  auto nested = [](size_t levels) {
    return json::parse(std::string(levels, '[') + std::string(levels, ']'));
  };
  // A scalar has depth 0 and an empty array already has depth 1. The object in the last two checks
  // holds an array that holds an array, which makes three levels: within a bound of 3, past a
  // bound of 2.
  EXPECT_FALSE(nests_deeper_than(json(5), 0));
  EXPECT_TRUE(nests_deeper_than(json::array(), 0));
  EXPECT_FALSE(nests_deeper_than(json{{"a", {1, {2}}}}, 3));
  EXPECT_TRUE(nests_deeper_than(json{{"a", {1, {2}}}}, 2));

  const std::string too_deep =
      "nested more than " + std::to_string(kMaxArgumentDepth) + " levels deep";
  // The bound is inclusive and counts from the argument's own value; the request object around it
  // adds no level.
  auto at_bound = request(json{{"payload", nested(kMaxArgumentDepth)}});
  EXPECT_TRUE(arg<json>(at_bound, "payload").has_value());
  auto past = request(json{{"payload", nested(kMaxArgumentDepth + 1)}});
  EXPECT_EQ(detail_of(optional_arg<json>(past, "payload")), prefix("payload") + too_deep);
  // A million levels: refused without a stack overflow.
  auto huge = request(json{{"target", nested(1000000)}});
  EXPECT_EQ(detail_of(arg<json>(huge, "target")), prefix("target") + too_deep);
  // The depth is judged before the type. Otherwise reading an array as a string would give the
  // type error here.
  EXPECT_EQ(detail_of(arg<std::string>(huge, "target")), prefix("target") + too_deep);
}

TEST(Args, ConversionFailuresCarryTheReadersText) {
  // `read` is a plain function pointer, so the readers below must stay lambdas without captures.
  // Each one fixes the C++ type and returns only the error text.
  struct Case {
    json value;
    std::string (*read)(const access::AuthorisedRequest&);
    const char* detail;
  };
  auto u32 = [](const access::AuthorisedRequest& r) { return detail_of(arg<uint32_t>(r, "v")); };
  auto i32 = [](const access::AuthorisedRequest& r) { return detail_of(arg<int32_t>(r, "v")); };
  auto u16 = [](const access::AuthorisedRequest& r) { return detail_of(arg<uint16_t>(r, "v")); };
  auto f64 = [](const access::AuthorisedRequest& r) { return detail_of(arg<double>(r, "v")); };
  auto flag = [](const access::AuthorisedRequest& r) { return detail_of(arg<bool>(r, "v")); };
  auto text = [](const access::AuthorisedRequest& r) {
    return detail_of(arg<std::string>(r, "v"));
  };
  auto bytes = [](const access::AuthorisedRequest& r) {
    return detail_of(arg<std::vector<uint8_t>>(r, "v"));
  };
  auto texts = [](const access::AuthorisedRequest& r) {
    return detail_of(optional_arg<std::vector<std::string>>(r, "v"));
  };
  // The numbers sit just outside their ranges: 4294967296 is one above the largest u32,
  // -2147483649 one below the smallest i32. A number of the wrong range or with a fraction is
  // named with its value, while a wrong JSON type names both types. Booleans and numbers do not
  // stand in for each other, and a list fails with the text of its bad element.
  const Case cases[] = {
      {"7", u32, "type must be number, but is string"},
      {-1, u32, "value -1 is not a valid u32"},
      {4294967296, u32, "value 4294967296 is not a valid u32"},
      {1.5, u32, "value 1.5 is not a valid u32"},
      {2147483648, i32, "value 2147483648 is not a valid i32"},
      {-2147483649, i32, "value -2147483649 is not a valid i32"},
      {65536, u16, "value 65536 is not a valid u16"},
      {true, f64, "type must be number, but is boolean"},
      {1, flag, "type must be boolean, but is number"},
      {5, text, "type must be string, but is number"},
      {json::object(), text, "type must be string, but is object"},
      {json::array({1, 256}), bytes, "value 256 is not a valid u8"},
      {"abc", bytes, "type must be array, but is string"},
      {json::array({"a", 1}), texts, "type must be string, but is number"},
  };
  // Every reader asks for the key "v", so the value under test must be stored there.
  for (const auto& c : cases) {
    auto r = request(json{{"v", c.value}});
    EXPECT_EQ(c.read(r), prefix("v") + c.detail) << c.value;
  }
}

TEST(Args, ValuesThatConvert) {
  // Takes the edges that must still pass: the largest u32, the smallest i32, and both ends of a
  // byte. The integer 1 is read as a double, which needs no fraction in the JSON.
  auto r = request(json{{"u", 4294967295u},
                        {"i", -2147483648},
                        {"f", 1},
                        {"b", false},
                        {"s", "é"},
                        {"bytes", {0, 255}},
                        {"list", {"a", "b"}},
                        {"any", {{"x", {1, nullptr}}}}});
  EXPECT_EQ(*arg<uint32_t>(r, "u"), 4294967295u);
  EXPECT_EQ(*arg<int32_t>(r, "i"), -2147483648);
  EXPECT_EQ(*arg<double>(r, "f"), 1.0);
  EXPECT_EQ(*arg<bool>(r, "b"), false);
  EXPECT_EQ(*arg<std::string>(r, "s"), "é");
  EXPECT_EQ(*arg<std::vector<uint8_t>>(r, "bytes"), (std::vector<uint8_t>{0, 255}));
  EXPECT_EQ(*arg<std::vector<std::string>>(r, "list"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(*arg<json>(r, "any"), json::parse(R"({"x":[1,null]})"));
  // The first dereference opens the result, the second the optional inside it.
  EXPECT_EQ(**optional_arg<std::string>(r, "s"), "é");
}

TEST(Args, ChannelArguments) {
  // No window is opened on this harness: a channel decodes from the request's text and label
  // without a live web view.
  BridgeHarness h;
  auto r =
      request(json{{"handler", "__CHANNEL__:+12"}, {"bad", "12"}, {"num", 12}, {"none", nullptr}});
  // The id may carry a plus sign, so `+12` decodes to 12.
  auto channel = channel_arg(*h.app, r, "handler");
  ASSERT_TRUE(channel.has_value()) << channel.error();
  EXPECT_EQ(channel->id(), 12u);
  EXPECT_EQ(channel->webview_label(), "main");
  EXPECT_EQ(channel_arg(*h.app, r, "bad").error(),
            prefix("bad") +
                "invalid channel value `12`, expected a string in the `__CHANNEL__:ID` format");
  // The string "12" and the number 12 give the same text, because the message shows a string
  // without its quotes.
  EXPECT_EQ(channel_arg(*h.app, r, "num").error(),
            prefix("num") +
                "invalid channel value `12`, expected a string in the `__CHANNEL__:ID` format");
  EXPECT_EQ(channel_arg(*h.app, r, "gone").error(),
            prefix("gone") + "command listen missing required key gone");
  // Null and a missing key both mean no channel, without an error.
  EXPECT_FALSE(optional_channel_arg(*h.app, r, "none")->has_value());
  EXPECT_FALSE(optional_channel_arg(*h.app, r, "gone")->has_value());
}

}  // namespace
