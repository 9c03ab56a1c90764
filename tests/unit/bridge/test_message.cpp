// The script-message channel: message parsing, the receiver and the answer
// scripts, including the JSON.parse form of large answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "bridge/channel.h"
#include "bridge/events.h"
#include "bridge/harness.h"
#include "bridge/scripts_run.h"
#include "node.h"

using namespace tavorin;
using namespace tavorin::bridge_test;
using nlohmann::json;

namespace {

constexpr const char* kFrame = "https://app.example/bookings?id=4";

std::string with(const std::string& fields) {
  return "{\"cmd\":\"plugin:test|echo\",\"callback\":11,\"error\":22,\"payload\":{},"
         "\"__SHELL_INVOKE_KEY__\":\"k\"" +
         fields + "}";
}

TEST(ParseMessage, FillsEveryField) {
  auto parsed = bridge::parse_message(
      with(",\"options\":{\"headers\":{\"X-One\":\"1\",\"Shell-Channel-Id\":\"+3\"},"
           "\"customProtocolIpcBlocked\":true},\"extra\":1"),
      kFrame);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->cmd, "plugin:test|echo");
  EXPECT_EQ(parsed->callback, 11u);
  EXPECT_EQ(parsed->error, 22u);
  EXPECT_EQ(parsed->invoke_key, "k");
  EXPECT_EQ(std::get<json>(parsed->body), json::object());
  EXPECT_EQ(parsed->url.href(), kFrame);
  ASSERT_EQ(parsed->headers.size(), 2u);
  EXPECT_EQ(*access::find_header(parsed->headers, "x-one"), "1");
  EXPECT_EQ(*access::find_header(parsed->headers, "shell-channel-id"), "+3");
}

TEST(ParseMessage, OptionalPartsMayBeNullOrAbsent) {
  for (const char* fields : {"", ",\"options\":null", ",\"options\":{}",
                             ",\"options\":{\"headers\":null,\"customProtocolIpcBlocked\":null}"}) {
    auto parsed = bridge::parse_message(with(fields), kFrame);
    ASSERT_TRUE(parsed.has_value()) << fields << ": " << parsed.error();
    EXPECT_TRUE(parsed->headers.empty());
  }
  // A null payload is a payload (the channel fetch sends one).
  auto parsed = bridge::parse_message(
      R"({"cmd":"c","callback":0,"error":4294967295,"payload":null,"__SHELL_INVOKE_KEY__":""})",
      kFrame);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_TRUE(std::get<json>(parsed->body).is_null());
  EXPECT_EQ(parsed->error, 4294967295u);
}

TEST(ParseMessage, RefusesMalformedMessages) {
  struct Case {
    std::string text;
    const char* error;  // exact text, or nullptr: any text
  };
  const Case cases[] = {
      {R"({"callback":1,"error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k"})",
       "missing field `cmd`"},
      {R"({"cmd":"c","error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k"})",
       "missing field `callback`"},
      {R"({"cmd":"c","callback":1,"payload":{},"__SHELL_INVOKE_KEY__":"k"})",
       "missing field `error`"},
      {R"({"cmd":"c","callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k"})",
       "missing field `payload`"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{}})",
       "missing field `__SHELL_INVOKE_KEY__`"},
      {with(",\"cmd\":\"again\""), "duplicate field `cmd`"},
      {with(",\"payload\":1"), "duplicate field `payload`"},
      {with(",\"options\":{\"headers\":{},\"headers\":{}}"), "duplicate field `headers`"},
      {with(",\"options\":{},\"options\":{}"), "duplicate field `options`"},
      {with(",\"callback\":\"11\""), nullptr},
      {R"({"cmd":5,"callback":1,"error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k"})",
       "invalid field `cmd`: type must be string, but is number"},
      {R"({"cmd":"c","callback":-1,"error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k"})",
       "invalid field `callback`: value -1 is not a valid u32"},
      {R"({"cmd":"c","callback":1,"error":4294967296,"payload":{},"__SHELL_INVOKE_KEY__":"k"})",
       "invalid field `error`: value 4294967296 is not a valid u32"},
      {R"({"cmd":"c","callback":1.5,"error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k"})",
       "invalid field `callback`: value 1.5 is not a valid u32"},
      {with(",\"options\":[]"), "invalid field `options`: type must be object, but is array"},
      {with(",\"options\":{\"customProtocolIpcBlocked\":1}"), nullptr},
      {with(",\"options\":{\"headers\":{\"a\":1}}"), nullptr},
      {with(",\"options\":{\"headers\":{\"bad name\":\"x\"}}"), "invalid header `bad name` `x`"},
      {with(",\"options\":{\"headers\":{\"\":\"x\"}}"), "invalid header `` `x`"},
      {with(",\"options\":{\"headers\":{\"X-Ok\":\"line\\nbreak\"}}"),
       "invalid header `X-Ok` `line\nbreak`"},
      {"[]", nullptr},
      {"\"text\"", nullptr},
      {"{\"cmd\":", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto parsed = bridge::parse_message(c.text, kFrame);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    if (c.error) {
      EXPECT_EQ(parsed.error(), c.error) << c.text;
    } else {
      EXPECT_FALSE(parsed.error().empty()) << c.text;
    }
  }
}

// The message is read with a reader of its own; a text that is not JSON
// gets the JSON reader's own words, as json::parse gives them.
TEST(ParseMessage, MalformedJsonGetsTheReadersOwnText) {
  for (const std::string text : {"", "{\"cmd\":", "[1,]", "{} x", "{\"a\":tru}", "{\"a\" 1}",
                                 "\"\\u12\"", "{\"cmd\":\"a\",}"}) {
    std::string expected;
    try {
      auto ignored = json::parse(text);
      (void)ignored;
    } catch (const json::exception& e) {
      expected = bridge::args_detail::reader_message(e);
    }
    ASSERT_FALSE(expected.empty()) << text;
    auto parsed = bridge::parse_message(text, kFrame);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error(), expected) << text;
  }
}

TEST(ParseMessage, RepeatsOutsideTheMessageFieldsAreNotChecked) {
  // Fields the message does not know, and keys inside the payload, are not
  // the parser's business.
  auto parsed = bridge::parse_message(with(",\"x\":1,\"x\":2,\"z\":{\"cmd\":1,\"cmd\":2}"), kFrame);
  EXPECT_TRUE(parsed.has_value()) << parsed.error();
  parsed = bridge::parse_message(
      R"({"cmd":"c","callback":1,"error":2,"payload":{"cmd":1,"cmd":2,"options":[{"headers":1}]},"__SHELL_INVOKE_KEY__":"k"})",
      kFrame);
  EXPECT_TRUE(parsed.has_value()) << parsed.error();
}

// Reads back the single-quoted literal of a JSON.parse form as the page's
// engine would.
std::string unescape_literal(std::string_view literal) {
  std::string out;
  for (size_t i = 0; i < literal.size(); ++i) {
    char c = literal[i];
    if (c == '\'') ADD_FAILURE() << "unescaped quote at " << i;
    if (c == '\n' || c == '\r') ADD_FAILURE() << "line break in the literal at " << i;
    if (c != '\\') {
      out += c;
      continue;
    }
    char next = literal[++i];
    out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return out;
}

std::string parse_form_argument(const std::string& script) {
  const std::string head =
      "window.__SHELL_INTERNALS__.runCallback(5, window.__SHELL_BUILTINS__.parse('";
  EXPECT_TRUE(script.starts_with(head)) << script.substr(0, 80);
  EXPECT_TRUE(script.ends_with("'))"));
  return unescape_literal(
      std::string_view(script).substr(head.size(), script.size() - head.size() - 3));
}

std::string sized_array(size_t size, const std::string& filler) {
  // ["<filler...>"] of exactly `size` bytes.
  std::string text = "[\"";
  while (text.size() + filler.size() + 2 <= size) text += filler;
  while (text.size() + 2 < size) text += 'a';
  return text + "\"]";
}

TEST(CallbackScript, LargeArraysAndObjectsGoThroughJsonParse) {
  const std::string exact = sized_array(10240, "a");
  ASSERT_EQ(exact.size(), 10240u);
  EXPECT_EQ(bridge::run_callback_script(5, exact),
            "window.__SHELL_INTERNALS__.runCallback(5, " + exact + ")");

  const std::string over = sized_array(10241, "a");
  ASSERT_EQ(over.size(), 10241u);
  EXPECT_EQ(parse_form_argument(bridge::run_callback_script(5, over)), over);

  // A large string is written as a literal whatever its size.
  const std::string quoted = "\"" + std::string(10239, 'x') + "\"";
  ASSERT_EQ(quoted.size(), 10241u);
  EXPECT_EQ(bridge::run_callback_script(5, quoted),
            "window.__SHELL_INTERNALS__.runCallback(5, " + quoted + ")");
}

TEST(CallbackScript, AnEscapedTextAtTheLiteralLimitIsWrittenAsItIs) {
  const std::string text = "[\"" + std::string(10300, '\'') + "\"]";
  const size_t escaped = text.size() + 10300;  // one backslash per quote
  const std::string literal = "window.__SHELL_INTERNALS__.runCallback(5, " + text + ")";
  EXPECT_EQ(bridge::run_callback_script(5, text, escaped), literal);
  EXPECT_EQ(bridge::run_callback_script(5, text, escaped - 1), literal);
  EXPECT_EQ(parse_form_argument(bridge::run_callback_script(5, text, escaped + 1)), text);
}

TEST(CallbackScript, QuotesBackslashesAndLineBreaksSurviveTheParseForm) {
  json value = json::object();
  value["text"] = std::string(6000, '\'') + "\\\"\\\\" + std::string(6000, '\\');
  value["list"] = {"it's", "a\\b", "\u2028"};
  // Line breaks may stand between the tokens of a JSON text.
  const std::string text = "{\n  \"v\": " + value.dump() + "\r\n}";
  ASSERT_GT(text.size(), 10240u);
  const std::string back = parse_form_argument(bridge::run_callback_script(5, text));
  EXPECT_EQ(back, text);
  EXPECT_EQ(json::parse(back)["v"], value);
}

// Run in Node.js with JSON.parse as the start-up built-in: what the page
// gets from each expression, written out again by JSON.stringify.
std::vector<std::string> page_values(const std::vector<std::string>& expressions) {
  std::string program = "const window = { __SHELL_BUILTINS__: { parse: JSON.parse } };\n";
  for (const auto& e : expressions) program += "console.log(JSON.stringify(" + e + "));\n";
  std::vector<std::string> lines;
  std::string line;
  for (char c : tavorin::testing::run_node(program).output) {
    if (c != '\n') {
      line += c;
    } else {
      lines.push_back(std::move(line));
      line.clear();
    }
  }
  return lines;
}

// An object literal takes a "__proto__" key, however it is escaped, for the
// object's prototype: such a value still reaches the page as the key of its
// own that JSON makes it, as an answer, an event's payload and a channel's
// message alike.
TEST(CallbackScript, AProtoKeyReachesThePageAsAKeyOfItsOwn) {
  if (!tavorin::testing::node_available()) GTEST_SKIP() << "node is not installed";
  const std::vector<std::string> texts = {
      R"({"__proto__":{"admin":true}})",
      R"([1,{"a":{"\u005f_proto__":[2]}}])",
      R"({"it's":"a\\b","__proto__":null})",
      R"("__proto__")",
      R"({"plain":[1,"x"]})",
  };
  std::vector<std::string> expressions;
  for (const auto& t : texts) {
    expressions.push_back(bridge::json_expression(t));
    const std::string run = bridge::run_callback_script(5, t);
    const std::string call = "window.__SHELL_INTERNALS__.runCallback(5, ";
    ASSERT_TRUE(run.starts_with(call) && run.ends_with(")"));
    expressions.push_back(run.substr(call.size(), run.size() - call.size() - 1));
  }
  std::vector<std::string> expected;
  for (const auto& t : texts) {
    const std::string same = nlohmann::ordered_json::parse(t).dump();
    expected.insert(expected.end(), {same, same});
  }
  EXPECT_EQ(page_values(expressions), expected);
  // Only what may spell the key pays for the parse.
  EXPECT_EQ(bridge::json_expression(texts[4]), texts[4]);
  EXPECT_EQ(bridge::json_expression(texts[3]), texts[3]);

  const auto event = *bridge::EmittedEvent::make("ev", texts[0]);
  EXPECT_NE(bridge::delivery_script(event, {1}).find("payload: window.__SHELL_BUILTINS__.parse('"),
            std::string::npos);
  EXPECT_NE(bridge::channel_inline_json_script(3, texts[0], 0)
                .find("{message: window.__SHELL_BUILTINS__.parse('"),
            std::string::npos);
}

TEST(CallbackScript, AnswerKinds) {
  using access::BridgeResponse;
  EXPECT_EQ(bridge::callback_script(BridgeResponse::json("{\"a\":1}"), 1, 2),
            "window.__SHELL_INTERNALS__.runCallback(1, {\"a\":1})");
  EXPECT_EQ(bridge::callback_script(BridgeResponse::raw({1, 2, 255}), 1, 2),
            "window.__SHELL_INTERNALS__.runCallback(1, [1,2,255])");
  EXPECT_EQ(bridge::callback_script(BridgeResponse::raw({}), 1, 2),
            "window.__SHELL_INTERNALS__.runCallback(1, [])");
  EXPECT_EQ(bridge::callback_script(BridgeResponse::error("it's \"bad\""), 1, 2),
            "window.__SHELL_INTERNALS__.runCallback(2, \"it's \\\"bad\\\"\")");
  EXPECT_EQ(bridge::callback_script(BridgeResponse::error(json{{"code", 3}}), 1, 2),
            "window.__SHELL_INTERNALS__.runCallback(2, {\"code\":3})");

  // Invalid JSON text runs the error callback with the reader's text.
  const std::string bad = bridge::callback_script(BridgeResponse::json("{\"a\":"), 1, 2);
  const std::string head = "window.__SHELL_INTERNALS__.runCallback(2, ";
  ASSERT_TRUE(bad.starts_with(head)) << bad;
  auto why = json::parse(bad.substr(head.size(), bad.size() - head.size() - 1));
  ASSERT_TRUE(why.is_string());
  EXPECT_NE(why.get<std::string>().find("parse error"), std::string::npos) << why;
  // Script injection through an answer is not possible.
  const std::string evil = bridge::callback_script(BridgeResponse::json("1);alert(1"), 1, 2);
  EXPECT_TRUE(evil.starts_with(head)) << evil;

  // A large raw answer is an array too.
  const std::string large =
      bridge::callback_script(BridgeResponse::raw(access::Bytes(6000, 7)), 1, 2);
  EXPECT_TRUE(large.starts_with(
      "window.__SHELL_INTERNALS__.runCallback(1, window.__SHELL_BUILTINS__.parse('[7,7,"));
}

class MessageReceiver : public ::testing::Test {
 protected:
  BridgeHarness h;
  platform::HeadlessWebView& web = h.open();
};

TEST_F(MessageReceiver, AnswersRunTheCallbacks) {
  web.post_message(BridgeHarness::message("plugin:test|echo", {{"n", 1}}));
  web.post_message(BridgeHarness::message("plugin:test|fail", json::object()));
  web.post_message(BridgeHarness::message("plugin:test|echo", {1, 2, 3}));
  ASSERT_EQ(web.evaluated_scripts().size(), 3u);
  EXPECT_EQ(web.evaluated_scripts()[0], "window.__SHELL_INTERNALS__.runCallback(11, {\"n\":1})");
  EXPECT_EQ(web.evaluated_scripts()[1], "window.__SHELL_INTERNALS__.runCallback(22, \"boom\")");
  // Raw payloads arrive on this channel as JSON arrays of numbers.
  EXPECT_EQ(web.evaluated_scripts()[2], "window.__SHELL_INTERNALS__.runCallback(11, [1,2,3])");
}

TEST_F(MessageReceiver, ArgumentFailuresNameTheCommandWithoutItsFamily) {
  web.post_message(BridgeHarness::message("plugin:test|needs_value", {{"value", 4294967296}}));
  web.post_message(BridgeHarness::message("plugin:test|needs_value", json::object()));
  ASSERT_EQ(web.evaluated_scripts().size(), 2u);
  EXPECT_EQ(web.evaluated_scripts()[0],
            "window.__SHELL_INTERNALS__.runCallback(22, \"invalid args `value` for command "
            "`needs_value`: value 4294967296 is not a valid u32\")");
  EXPECT_EQ(web.evaluated_scripts()[1],
            "window.__SHELL_INTERNALS__.runCallback(22, \"invalid args `value` for command "
            "`needs_value`: command needs_value missing required key value\")");
}

TEST_F(MessageReceiver, BadMessagesAreReportedOnTheConsole) {
  web.post_message("{\"cmd\":1}");
  web.post_message(with(",\"options\":{\"headers\":{\"a b\":\"\\\"\"}}"));
  ASSERT_EQ(web.evaluated_scripts().size(), 2u);
  EXPECT_EQ(web.evaluated_scripts()[0],
            "console.error(\"invalid field `cmd`: type must be string, but is number\")");
  EXPECT_EQ(web.evaluated_scripts()[1], "console.error(\"invalid header `a b` `\\\"`\")");
}

TEST_F(MessageReceiver, IgnoresWhatCannotFormARequest) {
  web.post_message(BridgeHarness::message("plugin:test|echo", 1), "not a url");
  web.post_message(BridgeHarness::message("plugin:test|echo", 1), "/relative");
  EXPECT_TRUE(web.evaluated_scripts().empty());

  // A wrong key: no answer at all.
  auto m = json::parse(BridgeHarness::message("plugin:test|echo", 1));
  m["__SHELL_INVOKE_KEY__"] = "wrong";
  web.post_message(m.dump());
  EXPECT_TRUE(web.evaluated_scripts().empty());

  // The web view is gone: nothing, not even a console line.
  h.app->registry().remove_window("main");
  web.post_message("{");
  EXPECT_TRUE(web.evaluated_scripts().empty());
}

TEST_F(MessageReceiver, AFrameOfAnotherOriginIsJudgedByItsOwnUrl) {
  // Frames get no bridge script; a message that still comes from one is
  // checked against that frame's URL, which is remote here.
  web.post_message(BridgeHarness::message("plugin:test|echo", 1), "https://other.example/frame");
  web.post_message(BridgeHarness::message("plugin:test|echo", 2), "https://app.example/frame");
  ASSERT_EQ(web.evaluated_scripts().size(), 2u);
  EXPECT_EQ(web.evaluated_scripts()[0],
            "window.__SHELL_INTERNALS__.runCallback(22, \"Command plugin:test|echo not allowed by "
            "ACL\")");
  EXPECT_EQ(web.evaluated_scripts()[1], "window.__SHELL_INTERNALS__.runCallback(11, 2)");
}

// A text beyond the bound never reaches the parser: the page is told on its
// console, standard error gets one short line a second, and the next call is
// answered as ever. A text of exactly the bound is read.
TEST_F(MessageReceiver, TextOverTheBoundIsRefusedAndTheNextCallAnswers) {
  std::string at_bound = BridgeHarness::message("plugin:test|echo", 7);
  at_bound.insert(at_bound.size() - 1, platform::kMaxRequestBody - at_bound.size(), ' ');
  std::string over = at_bound;
  over.insert(over.size() - 1, 1, ' ');

  ::testing::internal::CaptureStderr();
  web.post_message(over);
  web.post_message(over);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "message refused: message too large: the limit is 67108864 bytes\n");
  const std::string refused = "console.error(\"message too large: the limit is 67108864 bytes\")";
  EXPECT_EQ(web.evaluated_scripts(), (std::vector<std::string>{refused, refused}));

  web.post_message(BridgeHarness::message("plugin:test|echo", 8));
  web.post_message(at_bound);
  // Parsing 64 MiB on the pool queues nothing meanwhile, and under the
  // thread sanitizer on a loaded machine it has taken longer than the
  // default wait for a quiet queue.
  ASSERT_TRUE(h.rt->run_until([&] { return web.evaluated_scripts().size() == 4; },
                              std::chrono::minutes(2)));
  EXPECT_EQ(web.evaluated_scripts()[2], "window.__SHELL_INTERNALS__.runCallback(11, 8)");
  EXPECT_EQ(web.evaluated_scripts()[3], "window.__SHELL_INTERNALS__.runCallback(11, 7)");
}

// Large texts are parsed on the pool. Calls behind one, on either transport,
// wait for it, so the access check sees them in the order the page sent them.
TEST_F(MessageReceiver, LargeTextsAreParsedOffTheLoopAndCallsKeepTheirOrder) {
  std::string large = BridgeHarness::message("plugin:test|echo", {1});
  large.insert(large.size() - 1, 400 * 1024, ' ');
  const std::string broken = "{" + std::string(400 * 1024, ' ');

  web.post_message(large);
  web.post_message(broken);
  auto scheme = web.start_scheme_request("ipc", BridgeHarness::post("plugin%3Atest%7Cecho"));
  web.post_message(BridgeHarness::message("plugin:test|echo", 3));
  // All wait behind the first, however soon the pool is done with it.
  ASSERT_TRUE(h.rt->run_until([&] { return tavorin::testing::scripts_run(web).size() == 3; }));
  EXPECT_TRUE(scheme->finished());
  const auto ran = tavorin::testing::scripts_run(web);
  EXPECT_EQ(ran[0], "window.__SHELL_INTERNALS__.runCallback(11, [1])");
  EXPECT_EQ(ran[1].rfind("console.error(", 0), 0u);
  EXPECT_EQ(ran[2], "window.__SHELL_INTERNALS__.runCallback(11, 3)");
}

// The reader's text quotes the message it could not read: it is for the
// page that sent it, never for one that has replaced it meanwhile.
TEST_F(MessageReceiver, AReportOnABadMessageStaysWithItsDocument) {
  ASSERT_TRUE(web.navigate(kPage));
  web.post_message("{\"secret\": \"s3cr3t\" " + std::string(400 * 1024, ' ') + "x");
  ASSERT_TRUE(web.navigate(kPage));  // a new document, while the pool reads it
  // The page of the moment is still told of its own, behind the other.
  web.post_message("{\"mine\": 1 x");
  ASSERT_TRUE(h.rt->run_until([&] { return !tavorin::testing::scripts_run(web).empty(); }));
  h.rt->run_until_idle();
  const auto ran = tavorin::testing::scripts_run(web);
  ASSERT_EQ(ran.size(), 1u) << ran[0].substr(0, 120);
  EXPECT_EQ(ran[0].rfind("console.error(", 0), 0u);
  EXPECT_NE(ran[0].find("last read: '1 x'"), std::string::npos) << ran[0];
}

TEST_F(MessageReceiver, LateAnswersFromWorkersArePostedToTheMainThread) {
  web.post_message(BridgeHarness::message("plugin:test|keep", 1));
  ASSERT_EQ(h.kept.size(), 1u);
  std::thread([&] { h.kept[0].error("late"); }).join();
  EXPECT_TRUE(web.evaluated_scripts().empty());
  h.rt->run_until_idle();
  ASSERT_EQ(web.evaluated_scripts().size(), 1u);
  EXPECT_EQ(web.evaluated_scripts()[0], "window.__SHELL_INTERNALS__.runCallback(22, \"late\")");
}

// A quiet web view gets a script at once; what follows before the loop has
// handled what was waiting goes in one evaluation, in order, and a web view
// stays in batches while they hold more than one. A script that could be a
// syntax error in another's company goes alone. A stream of messages does
// not keep a batch waiting for ever.
TEST_F(MessageReceiver, RunScriptJoinsWhatComesBeforeTheLoopIsFree) {
  const auto evaluated = [&] { return web.evaluated_scripts(); };
  const std::string proto = "x({\"__proto__\": 1, \"__proto__\": 2})";
  const std::string escaped = "x({\"\\u005f_proto__\": 1})";
  bridge::run_script(*h.app, "main", "a()");
  EXPECT_EQ(evaluated(), (std::vector<std::string>{"a()"}));
  for (const std::string& script :
       {std::string("b({\"n\": 1})"), std::string("c()"), proto, std::string("d()"), escaped})
    bridge::run_script(*h.app, "main", script);
  bridge::run_script(*h.app, "main", "e()");
  // A message the loop handles first joins the batch.
  h.rt->post([&] { bridge::run_script(*h.app, "main", "f()"); });
  EXPECT_EQ(evaluated().size(), 1u);
  h.rt->run_until_idle();
  ASSERT_EQ(evaluated().size(), 6u);
  EXPECT_TRUE(evaluated()[1].starts_with("(function () {")) << evaluated()[1];
  EXPECT_EQ(evaluated()[2], proto);
  EXPECT_EQ(evaluated()[3], "d()");  // a batch of one is the script itself
  EXPECT_EQ(evaluated()[4], escaped);
  EXPECT_TRUE(evaluated()[5].starts_with("(function () {")) << evaluated()[5];
  EXPECT_EQ(tavorin::testing::scripts_run(web),
            (std::vector<std::string>{"a()", "b({\"n\": 1})", "c()", proto, "d()", escaped, "e()",
                                      "f()"}));

  // After a burst the next script waits for the loop; after a batch of one
  // the web view is quiet again.
  bridge::run_script(*h.app, "main", "g()");
  EXPECT_EQ(evaluated().size(), 6u);
  h.rt->run_until_idle();
  EXPECT_EQ(evaluated().back(), "g()");
  bridge::run_script(*h.app, "main", "h()");
  EXPECT_EQ(evaluated().back(), "h()");
  h.rt->run_until_idle();

  // Each message answered at once, one after another with no pause: the
  // batch goes after at most 256 of them instead of after the last.
  web.clear_evaluated_scripts();
  std::function<void(int)> message = [&](int n) {
    bridge::run_script(*h.app, "main", "m(" + std::to_string(n) + ")");
    if (n < 999) h.rt->post([&, n] { message(n + 1); });
  };
  h.rt->post([&] { message(0); });
  h.rt->run_until_idle();
  ASSERT_GE(evaluated().size(), 4u);
  size_t total = 0;
  for (const auto& script : evaluated()) {
    const size_t in_it = std::count(script.begin(), script.end(), 'm');
    EXPECT_LE(in_it, 256u);
    total += in_it;
  }
  EXPECT_EQ(total, 1000u);
  const auto first = tavorin::testing::scripts_run(web);
  ASSERT_EQ(first.size(), 1000u);
  EXPECT_EQ(first.back(), "m(999)");
}

// A scheme answer never overtakes the scripts run for the web view before it
// (a listener's table entry, say), even while they wait for a batch.
TEST_F(MessageReceiver, SchemeAnswersGoAfterTheScriptsBeforeThem) {
  bridge::run_script(*h.app, "main", "a()");  // at once; opens a batch
  bridge::run_script(*h.app, "main", "b()");  // waits in it
  auto scheme = web.start_scheme_request("ipc", BridgeHarness::post("plugin%3Atest%7Cecho"));
  ASSERT_TRUE(scheme->finished());
  EXPECT_EQ(web.evaluated_scripts(), (std::vector<std::string>{"a()", "b()"}));
}

TEST_F(MessageReceiver, RunScriptSkipsAWebViewThatIsGone) {
  std::thread([&] { bridge::run_script(*h.app, "main", "one()"); }).join();
  h.app->registry().remove_window("main");
  h.rt->run_until_idle();
  EXPECT_TRUE(web.evaluated_scripts().empty());
  bridge::run_script(*h.app, "nobody", "two()");  // no crash, nothing to do
  h.rt->run_until_idle();
  EXPECT_EQ(h.app->scripts().tracked(), 0u);
}

// Scripts that keep coming for a web view that has gone leave nothing behind
// for it, even while it was in bursts.
TEST_F(MessageReceiver, NothingStaysQueuedForAWebViewThatIsGone) {
  for (const char* script : {"a()", "b()", "c()"}) bridge::run_script(*h.app, "main", script);
  h.rt->run_until_idle();  // a batch of two: the web view is in bursts
  EXPECT_EQ(h.app->scripts().tracked(), 1u);
  h.app->registry().remove_window("main");
  for (const char* script : {"d()", "e()"}) bridge::run_script(*h.app, "main", script);
  h.rt->run_until_idle();
  EXPECT_EQ(h.app->scripts().tracked(), 0u);
  EXPECT_EQ(tavorin::testing::scripts_run(web), (std::vector<std::string>{"a()", "b()", "c()"}));
}

}  // namespace
