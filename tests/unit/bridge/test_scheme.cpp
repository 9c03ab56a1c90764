// The "ipc" scheme: request parsing, the receiver's answers and the scheme
// responder, driven through the headless web view.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/harness.h"

using namespace tavorin;
using namespace tavorin::bridge_test;
using nlohmann::json;

namespace {

// Replaces a header or, with nullopt, leaves it out. Names are compared byte for byte, so the
// caller must spell the name as the request does. A replaced header moves to the end of the list.
void set_header(platform::SchemeRequest& r, const std::string& name,
                std::optional<std::string> value) {
  // Erasing comes first so that the new value stands alone; with an older entry still ahead of it,
  // a lookup by name could read the old value and the case would test nothing.
  std::erase_if(r.headers, [&](const auto& h) { return h.first == name; });
  if (value) r.headers.emplace_back(name, *value);
}

// One header to break in an otherwise good request, with the text the parser must give for it. An
// absent header and an empty one are different cases: for Shell-Callback, nullopt gives "missing",
// while "" is present but not numeric.
struct HeaderCase {
  const char* header;
  std::optional<std::string> value;  // nullopt: removed
  const char* error;
};

// Each case starts from a fresh good request and changes one header, so the error can come from
// that header alone. The texts are compared whole, since they are what the page receives in the
// body of a 500 answer.
TEST(ParseSchemeRequest, EachHeaderStepHasItsOwnText) {
  // The values sit at the edges of the rules. Control bytes and bytes above 0x7F fail as "must be
  // a string" before the number is looked at, so "1\x7f" never gets the numeric text. 4294967296
  // is 2^32, one more than a uint32_t holds. A lone "+" has no digits, "++7" has one sign too
  // many, and neither a leading space nor a hex prefix is skipped.
  const HeaderCase cases[] = {
      {"Shell-Invoke-Key", std::nullopt, "missing Shell-Invoke-Key header"},
      {"Shell-Invoke-Key", "key\x01", "Shell invoke key header value must be a string"},
      {"Origin", std::nullopt, "missing Origin header"},
      {"Origin", "https://app.example\xC3\xA9", "Origin header value must be a string"},
      {"Origin", "app.example", "Origin header is not a valid URL"},
      {"Origin", "null", "Origin header is not a valid URL"},
      {"Shell-Callback", std::nullopt, "missing Shell-Callback header"},
      {"Shell-Callback", "1\x7f", "Shell callback header value must be a string"},
      {"Shell-Callback", "", "Shell callback header value must be a numeric string"},
      {"Shell-Callback", "+", "Shell callback header value must be a numeric string"},
      {"Shell-Callback", "-1", "Shell callback header value must be a numeric string"},
      {"Shell-Callback", "4294967296", "Shell callback header value must be a numeric string"},
      {"Shell-Callback", "++7", "Shell callback header value must be a numeric string"},
      {"Shell-Callback", " 7", "Shell callback header value must be a numeric string"},
      {"Shell-Callback", "0x10", "Shell callback header value must be a numeric string"},
      {"Shell-Error", std::nullopt, "missing Shell-Error header"},
      {"Shell-Error", "\x80", "Shell error header value must be a string"},
      {"Shell-Error", "4294967296", "Shell error header value must be a numeric string"},
      {"Shell-Error", "+", "Shell error header value must be a numeric string"},
      {"Content-Type", "not a type", "unknown content type"},
      {"Content-Type", "text/plain", "content type text/plain is not implemented"},
  };
  for (const auto& c : cases) {
    auto request = BridgeHarness::post("plugin%3Atest%7Cecho");
    set_header(request, c.header, c.value);
    auto parsed = bridge::parse_scheme_request(request);
    ASSERT_FALSE(parsed.has_value()) << c.header << " " << c.value.value_or("(none)");
    EXPECT_EQ(parsed.error(), c.error) << c.header << " " << c.value.value_or("(none)");
  }
}

// These requests have several faults at once, and the one reported shows which check comes first:
// content type, invoke key, origin, callback id, error id, then body. Reordering the parser's
// steps changes which text a page sees.
TEST(ParseSchemeRequest, StepsRunInOrder) {
  auto request = BridgeHarness::post("x");
  // The other headers are missing too, yet the content type is what gets reported.
  request.headers = {{"Content-Type", "??"}};
  EXPECT_EQ(bridge::parse_scheme_request(request).error(), "unknown content type");
  // With no headers at all the missing content type is no error, so the first complaint is about
  // the key.
  request.headers = {};
  EXPECT_EQ(bridge::parse_scheme_request(request).error(), "missing Shell-Invoke-Key header");
  // The parser is given nothing but the request, so it cannot compare the key and "k" passes this
  // step. The callback "x" is bad as well, but the missing origin is found before it.
  request.headers = {{"Shell-Invoke-Key", "k"}, {"Shell-Callback", "x"}};
  EXPECT_EQ(bridge::parse_scheme_request(request).error(), "missing Origin header");
  request.headers = {{"Shell-Invoke-Key", "k"}, {"Origin", kOrigin}, {"Shell-Error", "x"}};
  EXPECT_EQ(bridge::parse_scheme_request(request).error(), "missing Shell-Callback header");
  // The body is read last: a broken body behind a broken header shows the header.
  request = BridgeHarness::post("x", "{");
  // A "-" without digits fails the numeric check, while the body "{" would fail as JSON if it were
  // reached.
  set_header(request, "Shell-Error", "-");
  EXPECT_EQ(bridge::parse_scheme_request(request).error(),
            "Shell error header value must be a numeric string");
}

// Ids are decimal and fill a uint32_t: 4294967295 is 2^32 - 1 and still fits, also behind a plus.
// Leading zeros do not make the number octal, so "007" is 7, and 0 is an id like the others.
TEST(ParseSchemeRequest, CallbackIdsAcceptOnePlusAndTheFullRange) {
  const std::pair<const char*, uint32_t> cases[] = {{"+7", 7},
                                                    {"7", 7},
                                                    {"007", 7},
                                                    {"0", 0},
                                                    {"4294967295", 4294967295u},
                                                    {"+4294967295", 4294967295u}};
  for (const auto& [text, id] : cases) {
    auto request = BridgeHarness::post("x");
    // The same text goes into both headers, so the two ids are held to one set of rules.
    set_header(request, "Shell-Callback", text);
    set_header(request, "Shell-Error", text);
    auto parsed = bridge::parse_scheme_request(request);
    ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
    EXPECT_EQ(parsed->callback, id);
    EXPECT_EQ(parsed->error, id);
  }
}

// The ids 11 and 22 are the ones the harness puts into its requests; they differ so that a mix-up
// of callback and error would show.
TEST(ParseSchemeRequest, FillsEveryField) {
  auto request = BridgeHarness::post("plugin%3Aevent%7Clisten", R"({"a":[1,2]})");
  // A header the parser has no use for must still reach the command, which is why the whole list
  // is compared below.
  request.headers.emplace_back("X-Extra", "yes");
  auto parsed = bridge::parse_scheme_request(request);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->cmd, "plugin:event|listen");
  EXPECT_EQ(parsed->callback, 11u);
  EXPECT_EQ(parsed->error, 22u);
  EXPECT_EQ(parsed->invoke_key, kKey);
  // The origin is parsed as a URL, and writing it out again gives the root path, hence the slash
  // at the end.
  EXPECT_EQ(parsed->url.href(), "https://app.example/");
  EXPECT_EQ(std::get<json>(parsed->body), json::parse(R"({"a":[1,2]})"));
  EXPECT_EQ(parsed->headers, request.headers);  // all of them, unchanged
}

// Escapes are decoded to bytes first and the bytes are then read as UTF-8. 0xFF can never occur in
// UTF-8 and becomes U+FFFD, which is EF BF BD. In "%E2%82z" the first two bytes begin a three-byte
// character that "z" cannot finish, so they give one U+FFFD and the "z" is kept. A decoded slash
// stays part of the key, and an empty path is an empty command, not an error.
TEST(ParseSchemeRequest, CommandKeyIsPercentDecodedWithReplacement) {
  const std::pair<const char*, const char*> cases[] = {
      {"plugin%3Aevent%7Clisten", "plugin:event|listen"},
      {"plugin:window|title", "plugin:window|title"},
      {"a%2Fb", "a/b"},
      {"%FFz", "\xEF\xBF\xBDz"},
      // A truncated sequence is one replacement, not one per byte.
      {"%E2%82z", "\xEF\xBF\xBDz"},
      {"%C3%A9", "\xC3\xA9"},
      {"", ""},
  };
  for (const auto& [path, cmd] : cases) {
    auto parsed = bridge::parse_scheme_request(BridgeHarness::post(path));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->cmd, cmd) << path;
  }
}

// Recent URLs are remembered: many distinct command URLs and origins, each
// seen again after the others, are still read as their own.
TEST(ParseSchemeRequest, RememberedUrlsGiveEachRequestItsOwnKeyAndOrigin) {
  // The first round meets the URLs as new, the later ones meet them again after the others have
  // passed through.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 20; ++i) {
      auto request = BridgeHarness::post("plugin%3Ax%7Cc" + std::to_string(i));
      // Twenty commands share eleven origins, so the pairs do not line up: commands 0 and 11 both
      // come from app0. An entry remembered for one part must not bring along the other part of an
      // earlier request.
      set_header(request, "Origin", "https://app" + std::to_string(i % 11) + ".example");
      auto parsed = bridge::parse_scheme_request(request);
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      EXPECT_EQ(parsed->cmd, "plugin:x|c" + std::to_string(i));
      EXPECT_EQ(parsed->url.href(), "https://app" + std::to_string(i % 11) + ".example/");
    }
    // The command URL is one already seen, but that must not let a bad origin through. Repeating
    // it in each round checks that the failure is also reported the second and third time.
    auto bad = BridgeHarness::post("plugin%3Ax%7Cc0");
    set_header(bad, "Origin", "not a url");
    EXPECT_EQ(bridge::parse_scheme_request(bad).error(), "Origin header is not a valid URL");
  }
}

TEST(ParseSchemeRequest, BodyIsReadByContentType) {
  // An empty JSON body is an empty object.
  auto parsed = bridge::parse_scheme_request(BridgeHarness::post("x", ""));
  // Commands can thus count on a JSON value even when the page sent nothing.
  EXPECT_EQ(std::get<json>(parsed->body), json::object());

  // Raw bytes stay as they are, also without any Content-Type or with one
  // that is not text.
  const std::string raw("\x00\x01\xFF{", 4);
  // The length of the raw text is given because it begins with a zero byte, which would otherwise
  // end it. It is not valid JSON, so a wrong turn into the JSON branch would fail. The type with
  // the byte 0x80 cannot be read as text and counts as absent, unlike "not a type" above, which is
  // readable and therefore an error.
  for (std::optional<std::string> type :
       {std::optional<std::string>("application/octet-stream"), std::optional<std::string>(),
        std::optional<std::string>("application/json\x80")}) {
    auto request = BridgeHarness::post("x", raw);
    set_header(request, "Content-Type", type);
    auto p = bridge::parse_scheme_request(request);
    ASSERT_TRUE(p.has_value()) << p.error();
    EXPECT_EQ(std::get<access::Bytes>(p->body), bytes_of(raw));
  }

  // Parameters do not change the type.
  parsed = bridge::parse_scheme_request(
      BridgeHarness::post("x", "[1]", "application/json; charset=utf-8"));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(std::get<json>(parsed->body), json::parse("[1]"));

  auto broken = bridge::parse_scheme_request(BridgeHarness::post("x", "{\"a\":"));
  ASSERT_FALSE(broken.has_value());
  // The page gets the JSON library's explanation, but without the bracketed exception name and
  // number that the library puts in front of it.
  EXPECT_NE(broken.error().find("parse error"), std::string::npos) << broken.error();
  EXPECT_EQ(broken.error().find("[json.exception"), std::string::npos) << broken.error();
}

// A new harness and web view for each test, so windows, kept responders and waiting calls do not
// carry over. The order of the members matters: `web` refers to a view opened through `h`, so `h`
// must be built first.
class SchemeReceiver : public ::testing::Test {
 protected:
  BridgeHarness h;
  platform::HeadlessWebView& web = h.open();
};

// Checked on refusals and failures as well as on good answers: without these headers a browser
// would hide the response from a page of another origin, and without the second one the page could
// not read Shell-Response. A failed ASSERT here leaves this helper, not the test that called it.
void expect_cors(const platform::SchemeResponse& r) {
  ASSERT_NE(header_of(r, "Access-Control-Allow-Origin"), nullptr);
  EXPECT_EQ(*header_of(r, "Access-Control-Allow-Origin"), "*");
  ASSERT_NE(header_of(r, "Access-Control-Expose-Headers"), nullptr);
  EXPECT_EQ(*header_of(r, "Access-Control-Expose-Headers"), "Shell-Response");
}

// The request has no invoke key, origin or callback id and is still allowed, so the method must be
// looked at before any header is parsed. A browser sends a preflight without the values of the
// custom headers.
TEST_F(SchemeReceiver, PreflightIsAllowed) {
  platform::SchemeRequest r;
  r.method = "OPTIONS";
  r.url = "ipc://localhost/plugin%3Atest%7Cecho";
  auto response = web.send_scheme_request("ipc", r);
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 200);
  EXPECT_TRUE(response->body.empty());
  ASSERT_NE(header_of(*response, "Access-Control-Allow-Headers"), nullptr);
  EXPECT_EQ(*header_of(*response, "Access-Control-Allow-Headers"), "*");
  expect_cors(*response);
}

TEST_F(SchemeReceiver, OtherMethodsAreRefused) {
  // The requests are good apart from the method. Methods are compared with their case, so "post"
  // is refused like GET.
  for (const char* method : {"GET", "PUT", "post"}) {
    auto r = BridgeHarness::post("plugin%3Atest%7Cecho");
    r.method = method;
    auto response = web.send_scheme_request("ipc", r);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 405);
    EXPECT_EQ(*header_of(*response, "Content-Type"), "text/plain");
    EXPECT_EQ(text_of(response->body), "only POST and OPTIONS are allowed");
    expect_cors(*response);
  }
}

// The parser's text goes out unchanged as the body, with status 500 because no command was
// reached.
TEST_F(SchemeReceiver, ParseFailureIs500WithItsText) {
  auto r = BridgeHarness::post("plugin%3Atest%7Cecho");
  set_header(r, "Shell-Callback", "+");
  auto response = web.send_scheme_request("ipc", r);
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 500);
  EXPECT_EQ(*header_of(*response, "Content-Type"), "text/plain");
  EXPECT_EQ(text_of(response->body), "Shell callback header value must be a numeric string");
  expect_cors(*response);
}

TEST_F(SchemeReceiver, GoneWebViewIs500) {
  // The entry leaves the registry while the test keeps sending through `web`, so the receiver does
  // get the request but finds no web view to run it for.
  h.app->registry().remove_window("main");
  auto response = web.send_scheme_request("ipc", BridgeHarness::post("plugin%3Atest%7Cecho"));
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 500);
  EXPECT_EQ(text_of(response->body), "failed to acquire webview reference");
  expect_cors(*response);
}

// The test command returns its body in the form it was read, so this covers both ways out: JSON as
// application/json and bytes as application/octet-stream. The JSON is compared after parsing,
// which leaves its spacing and member order free.
TEST_F(SchemeReceiver, AnswersJsonRawAndErrors) {
  auto ok = web.send_scheme_request("ipc",
                                    BridgeHarness::post("plugin%3Atest%7Cecho", R"({"q":"\"\\"})"));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(*header_of(*ok, "Shell-Response"), "ok");
  EXPECT_EQ(*header_of(*ok, "Content-Type"), "application/json");
  EXPECT_EQ(json::parse(text_of(ok->body)), json::parse(R"({"q":"\"\\"})"));
  expect_cors(*ok);

  // Zero bytes and a byte that is not UTF-8 would not survive a detour through text or JSON.
  const std::string raw("\x00\x01\x02\xFF", 4);
  auto bytes = web.send_scheme_request(
      "ipc", BridgeHarness::post("plugin%3Atest%7Cecho", raw, "application/octet-stream"));
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*header_of(*bytes, "Shell-Response"), "ok");
  EXPECT_EQ(*header_of(*bytes, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(bytes->body, bytes_of(raw));
  expect_cors(*bytes);

  auto error = web.send_scheme_request("ipc", BridgeHarness::post("plugin%3Atest%7Cfail"));
  ASSERT_TRUE(error.has_value());
  // A command that fails is still status 200; Shell-Response tells the page to treat the body as
  // an error. Status 500 is for calls that broke down before a command could answer.
  EXPECT_EQ(error->status, 200);
  EXPECT_EQ(*header_of(*error, "Shell-Response"), "error");
  EXPECT_EQ(*header_of(*error, "Content-Type"), "application/json");
  EXPECT_EQ(text_of(error->body), "\"boom\"");
  expect_cors(*error);
}

TEST(BridgeAnswer, NativeTextThatIsNotUtf8ShowsReplacementCharacters) {
  // A folder name in another encoding, say: the answer still goes out.
  auto answer = access::BridgeResponse::ok(access::AnswerJson("/home/r\xE9sum\xE9"));
  // 0xE9 would begin a three-byte character, but "s" follows the first one and the text ends after
  // the second, so each becomes one U+FFFD. By default the JSON library throws on such text when
  // writing it out.
  EXPECT_EQ(answer.json_text(), "\"/home/r\xEF\xBF\xBDsum\xEF\xBF\xBD\"");
}

TEST_F(SchemeReceiver, RefusalsOfTheAccessCheckArriveAsErrors) {
  auto response = web.send_scheme_request("ipc", BridgeHarness::post("plugin%3Atest%7Cunlisted"));
  ASSERT_TRUE(response.has_value());
  // A refusal takes the same road as an error returned by the command itself, so the page needs no
  // separate handling for it.
  EXPECT_EQ(*header_of(*response, "Shell-Response"), "error");
  EXPECT_EQ(json::parse(text_of(response->body)),
            json("Command plugin:test|unlisted not allowed by ACL"));
}

// Whatever the body: one that would not even parse, small or large, is never
// read, so it gets no parse error either.
TEST_F(SchemeReceiver, WrongInvokeKeyNeverSettles) {
  for (const std::string& body :
       {std::string("{}"), std::string("{\"a\":"), std::string(400 * 1024, '[')}) {
    auto r = BridgeHarness::post("plugin%3Atest%7Cecho", body);
    set_header(r, "Shell-Invoke-Key", "not the key");
    // Started rather than sent, because there will be no response to return.
    auto pending = web.start_scheme_request("ipc", r);
    h.rt->run_until_idle();
    EXPECT_FALSE(pending->finished()) << body.substr(0, 8);
    // The responder was destroyed without an answer. Together with the check above, this tells a
    // call that was let go from one that is merely still waiting.
    EXPECT_TRUE(pending->dropped());
  }
  // The call after them answers at once.
  auto next = web.send_scheme_request("ipc", BridgeHarness::post("plugin%3Atest%7Cecho"));
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(text_of(next->body), "{}");
}

// A body beyond the web view layer's bound reaches the receiver unread and
// is refused with its own text; the next call is answered as ever.
TEST_F(SchemeReceiver, BodyOverTheBoundIsRefusedAndTheNextCallAnswers) {
  auto big = BridgeHarness::post("plugin%3Atest%7Cecho");
  set_header(big, "Content-Type", "application/octet-stream");
  // One byte past the bound of 64 MiB, 64 * 1024 * 1024 = 67108864. The content does not matter,
  // as the size alone decides.
  big.body.assign(platform::kMaxRequestBody + 1, 0x20);
  auto refused = web.send_scheme_request("ipc", std::move(big));
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->status, 500);
  EXPECT_EQ(text_of(refused->body), "request body too large: the limit is 67108864 bytes");
  EXPECT_EQ(bridge::body_too_large_text(), "request body too large: the limit is 67108864 bytes");
  expect_cors(*refused);

  auto at_bound = BridgeHarness::post("plugin%3Atest%7Cecho");
  set_header(at_bound, "Content-Type", "application/octet-stream");
  // Exactly at the bound the body is accepted, so the limit is inclusive.
  at_bound.body.assign(platform::kMaxRequestBody, 0x20);
  auto answered = web.start_scheme_request("ipc", std::move(at_bound));
  ASSERT_TRUE(h.rt->run_until([&] { return answered->finished(); }));
  EXPECT_EQ(*header_of(*answered->response(), "Shell-Response"), "ok");
}

// A large body is parsed on the pool; the calls behind it wait for it, so the
// access check still sees them in the order the page sent them.
TEST_F(SchemeReceiver, LargeBodiesAreParsedOffTheLoopAndCallsKeepTheirOrder) {
  auto large = BridgeHarness::post("plugin%3Atest%7Cecho");
  // The 409600 spaces make the body large without making the value large: it parses to [1].
  std::string text = "[" + std::string(400 * 1024, ' ') + "1]";
  large.body.assign(text.begin(), text.end());
  auto bad = BridgeHarness::post("plugin%3Atest%7Cecho");
  // Equally large but never closed, so its failure is also found on the pool.
  std::string broken = "{" + std::string(400 * 1024, ' ');
  bad.body.assign(broken.begin(), broken.end());

  auto first = web.start_scheme_request("ipc", std::move(large));
  auto second = web.start_scheme_request("ipc", std::move(bad));
  auto third = web.start_scheme_request("ipc", BridgeHarness::post("plugin%3Atest%7Cecho"));
  // The loop has not run yet, so a large call cannot have been answered.
  EXPECT_FALSE(first->finished());
  EXPECT_FALSE(third->finished());  // waits behind the first two
  std::vector<int> order;
  ASSERT_TRUE(h.rt->run_until([&] {
    // The condition is evaluated repeatedly while the loop runs, so the search through `order`
    // keeps a call from being noted twice.
    for (auto [i, p] : {std::pair{1, &first}, std::pair{2, &second}, std::pair{3, &third}})
      if ((*p)->finished() && std::find(order.begin(), order.end(), i) == order.end())
        order.push_back(i);
    return order.size() == 3;
  }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(json::parse(text_of(first->response()->body)), json::array({1}));
  // The broken call fails in its own turn and does not hold up the one behind it.
  EXPECT_EQ(second->response()->status, 500);
  EXPECT_EQ(text_of(third->response()->body), "{}");
}

// A page that sends large calls faster than they are read has the rest
// refused, with their own text; those that wait are handed on, and once
// they are, there is room again.
TEST_F(SchemeReceiver, LargeCallsWaitingAreBoundedInAll) {
  // Raw bytes need no parsing, so what these calls use up is room in the queue.
  auto large = [](size_t size) {
    auto r = BridgeHarness::post("plugin%3Atest%7Cunlisted");  // a cheap refusal
    set_header(r, "Content-Type", "application/octet-stream");
    r.body.assign(size, 0x20);
    return r;
  };
  const std::string refusal = "Command plugin:test|unlisted not allowed by ACL";
  // Twice 67108864 is exactly the limit of 134217728, so these two fit and fill it.
  auto first = web.start_scheme_request("ipc", large(platform::kMaxRequestBody));
  auto second = web.start_scheme_request("ipc", large(platform::kMaxRequestBody));
  auto third = web.start_scheme_request("ipc", large(300 * 1024));  // one byte too many
  // The refusal is there before the loop runs: a call over the limit is answered on arrival and
  // does not join the queue.
  ASSERT_TRUE(third->finished());
  EXPECT_EQ(third->response()->status, 500);
  EXPECT_EQ(text_of(third->response()->body),
            "call refused: the large calls waiting would pass the limit of 134217728 bytes");
  ASSERT_TRUE(h.rt->run_until([&] { return first->finished() && second->finished(); }));
  EXPECT_EQ(json::parse(text_of(second->response()->body)), json(refusal));
  // A full-size call fits again only if the bytes of the first two were given back when they were
  // handed on.
  auto fourth = web.start_scheme_request("ipc", large(platform::kMaxRequestBody));
  ASSERT_TRUE(h.rt->run_until([&] { return fourth->finished(); }));
  EXPECT_EQ(json::parse(text_of(fourth->response()->body)), json(refusal));
}

// A call carries the document its web view showed when it came in, also
// one that waits behind a large call while the next document commits.
TEST_F(SchemeReceiver, CallsCarryTheDocumentTheyCameFrom) {
  // A first commit gives the view a document whose id can be compared with the next one.
  ASSERT_TRUE(web.navigate(kPage));
  const uint64_t old_document = h.app->documents().current("main");
  auto large = BridgeHarness::post("plugin%3Atest%7Cdocument");
  std::string text = "{\"pad\":\"" + std::string(400 * 1024, ' ') + "\"}";
  large.body.assign(text.begin(), text.end());
  auto first = web.start_scheme_request("ipc", std::move(large));
  // This small call has nothing to parse on the pool, but it must wait behind the large one and so
  // is also handed on after the page has changed.
  auto second = web.start_scheme_request("ipc", BridgeHarness::post("plugin%3Atest%7Cdocument"));
  ASSERT_TRUE(web.navigate(kPage));  // before the loop hands either on
  const uint64_t new_document = h.app->documents().current("main");
  // If both commits had the same id, the comparisons at the end could not tell an old call from a
  // new one.
  EXPECT_NE(new_document, old_document);
  auto third = web.start_scheme_request("ipc", BridgeHarness::post("plugin%3Atest%7Cdocument"));
  // Waiting for the last call is enough, because calls are answered in the order they came in.
  ASSERT_TRUE(h.rt->run_until([&] { return third->finished(); }));
  ASSERT_TRUE(first->finished() && second->finished());
  // The id is taken on arrival. Looking it up when the call is handed on would give the new
  // document here, and a call from the old page would count as one from the new.
  EXPECT_EQ(text_of(first->response()->body), std::to_string(old_document));
  EXPECT_EQ(text_of(second->response()->body), std::to_string(old_document));
  EXPECT_EQ(text_of(third->response()->body), std::to_string(new_document));
}

TEST_F(SchemeReceiver, AnswersFromWorkerThreadsAreFinishedOnTheMainThreadOnce) {
  auto pending = web.start_scheme_request("ipc", BridgeHarness::post("plugin%3Atest%7Ckeep"));
  // The command has already run and put its responder into `kept` instead of answering, so the
  // worker has something to answer with.
  ASSERT_EQ(h.kept.size(), 1u);
  std::thread worker([&] {
    h.kept[0].ok(json{{"late", true}});
    h.kept[0].ok(json{{"again", true}});  // a second answer is ignored
  });
  worker.join();
  // The worker is done by now, so it is the hand-over to the main thread that is outstanding, not
  // the answer itself.
  EXPECT_FALSE(pending->finished());  // waits for the main thread
  h.rt->run_until_idle();
  ASSERT_TRUE(pending->finished());
  // One finish for two answers, and the body below shows that the first one won.
  EXPECT_EQ(pending->finish_calls(), 1);
  EXPECT_EQ(json::parse(text_of(pending->response()->body)), json({{"late", true}}));
  expect_cors(*pending->response());
}

TEST_F(SchemeReceiver, ResponderDroppedOnAWorkerLeavesTheRequestPending) {
  auto pending = web.start_scheme_request("ipc", BridgeHarness::post("plugin%3Atest%7Ckeep"));
  // The vector moves into the thread's closure, so clearing it destroys the last holder of the
  // responder on the worker, not on the main thread. The lambda is mutable because it changes what
  // it captured.
  std::thread worker([kept = std::move(h.kept)]() mutable { kept.clear(); });
  worker.join();
  h.rt->run_until_idle();
  // Dropping a responder does not invent an answer or an error for the page; the request is just
  // marked as dropped.
  EXPECT_FALSE(pending->finished());
  EXPECT_TRUE(pending->dropped());
}

// An empty path stands for index.html, and the path is percent-decoded before the lookup, as
// "app%20main.js" shows. A missing asset is status 500 with the decoded name in its text.
TEST_F(SchemeReceiver, ContentSchemeHasNoAssets) {
  const std::pair<const char*, const char*> cases[] = {
      {"shell://localhost/", "asset not found: index.html"},
      {"shell://localhost/app%20main.js", "asset not found: app main.js"},
  };
  for (const auto& [url, text] : cases) {
    platform::SchemeRequest r;
    r.method = "GET";
    r.url = url;
    auto response = web.send_scheme_request("shell", r);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 500);
    EXPECT_EQ(*header_of(*response, "Content-Type"), "text/plain");
    EXPECT_EQ(text_of(response->body), text);
    // Unlike the answers of the ipc scheme, which allow "*", this one names the origin of the page
    // the web view was opened with.
    EXPECT_EQ(*header_of(*response, "Access-Control-Allow-Origin"), "https://app.example");
  }
  // The second view has a port, a path and a query. The allowed origin keeps the port, which is
  // part of an origin, and drops the rest. It also shows that the value belongs to the web view
  // asking, not to the application.
  auto& other = h.open("second", "https://app.example:8443/x?y");
  platform::SchemeRequest r;
  r.method = "GET";
  r.url = "shell://localhost/index.html";
  auto response = other.send_scheme_request("shell", r);
  EXPECT_EQ(*header_of(*response, "Access-Control-Allow-Origin"), "https://app.example:8443");
}

}  // namespace
