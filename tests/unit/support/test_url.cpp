// The WHATWG URL parser against the web-platform-tests data (urltestdata,
// setters_tests, toascii, IdnaTestV2), plus the behaviours other modules
// build on (state overrides, origins, "can be relative to").

#include <gtest/gtest.h>
#include <unicode/uversion.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "support/url.h"
#include "support/wpt_json.h"

namespace {

using nlohmann::json;
using tavorin::url::EncodeSet;
using tavorin::url::State;
using tavorin::url::Url;

// Cases whose expected result depends on Unicode data newer than the
// installed ICU 72 (Unicode 15.0): their domains use code points that were
// assigned, or whose IDNA mapping changed, in a later Unicode version, so ICU
// 72 answers differently. Keyed by the case's input (UTF-8). Nothing else may
// be excused: every other case must pass.
const std::map<std::string, std::string> kNeedsNewerUnicode = {
    {"=\u0338\u1899>\u0338.\u1109\u1169\u11BE-\u1874\u10A0",
     "the IDNA mapping of U+10A0 changed in UTS #46 15.1"},
    {"FA\u1E9E.DE", "the IDNA mapping of U+1E9E changed in UTS #46 15.1"},
    {"FA\u1E9E.de", "the IDNA mapping of U+1E9E changed in UTS #46 15.1"},
    {"SS.\U000102F3\u10AC\u0FB8", "the IDNA mapping of U+10AC changed in UTS #46 15.1"},
    {"SS\u3002\U000102F3\u10AC\u0FB8", "the IDNA mapping of U+10AC changed in UTS #46 15.1"},
    {"SS\uAAF6\u18A5.\u22B6\u10C1\u10B6", "the IDNA mapping of U+10C1 changed in UTS #46 15.1"},
    {"SS\uFF61\U000102F3\u10AC\u0FB8", "the IDNA mapping of U+10AC changed in UTS #46 15.1"},
    {"Ss.\U000102F3\u10AC\u0FB8", "the IDNA mapping of U+10AC changed in UTS #46 15.1"},
    {"Ss\u3002\U000102F3\u10AC\u0FB8", "the IDNA mapping of U+10AC changed in UTS #46 15.1"},
    {"Ss\uAAF6\u18A5.\u22B6\u10C1\u2D16", "the IDNA mapping of U+10C1 changed in UTS #46 15.1"},
    {"Ss\uFF61\U000102F3\u10AC\u0FB8", "the IDNA mapping of U+10AC changed in UTS #46 15.1"},
    {"look\u180Eout.net", "the IDNA mapping of U+180E changed in UTS #46 15.1"},
    {"look\u206Bout.net", "the IDNA mapping of U+206B changed in UTS #46 15.1"},
    {"\u00DF\u3002\U000102F3\u10AC\u0FB8", "the IDNA mapping of U+10AC changed in UTS #46 15.1"},
    {"\u00DF\uFF61\U000102F3\u10AC\u0FB8", "the IDNA mapping of U+10AC changed in UTS #46 15.1"},
    {"\u03A3\u10C5.\u075A", "the IDNA mapping of U+10C5 changed in UTS #46 15.1"},
    {"\u03A3\u10C5\u3002\u075A", "the IDNA mapping of U+10C5 changed in UTS #46 15.1"},
    {"\u03C2\u10C5\u3002\u075A", "the IDNA mapping of U+10C5 changed in UTS #46 15.1"},
    {"\u04C0.com", "the IDNA mapping of U+04C0 changed in UTS #46 15.1"},
    {"\u06B9.\u1873\u115F", "the IDNA mapping of U+115F changed in UTS #46 15.1"},
    {"\u06B9\uFF0E\u1873\u115F", "the IDNA mapping of U+115F changed in UTS #46 15.1"},
    {"\u08BB.\u10A3\U0001E012", "the IDNA mapping of U+10A3 changed in UTS #46 15.1"},
    {"\u10A1\u755D.<\u0338", "the IDNA mapping of U+10A1 changed in UTS #46 15.1"},
    {"\u10A1\u755D.\u226E", "the IDNA mapping of U+10A1 changed in UTS #46 15.1"},
    {"\u10B5.\u06F0<\u0338SS\u0745", "the IDNA mapping of U+10B5 changed in UTS #46 15.1"},
    {"\u10B5.\u06F0<\u0338Ss\u0745", "the IDNA mapping of U+10B5 changed in UTS #46 15.1"},
    {"\u10B5.\u06F0\u226ESS\u0745", "the IDNA mapping of U+10B5 changed in UTS #46 15.1"},
    {"\u10B5.\u06F0\u226ESs\u0745", "the IDNA mapping of U+10B5 changed in UTS #46 15.1"},
    {"\u10B5\u3002\u06F0<\u0338SS\u0745", "the IDNA mapping of U+10B5 changed in UTS #46 15.1"},
    {"\u10B5\u3002\u06F0<\u0338Ss\u0745", "the IDNA mapping of U+10B5 changed in UTS #46 15.1"},
    {"\u10B5\u3002\u06F0<\u0338\u00DF\u0745", "the IDNA mapping of U+10B5 changed in UTS #46 15.1"},
    {"\u10B5\u3002\u06F0\u226ESS\u0745", "the IDNA mapping of U+10B5 changed in UTS #46 15.1"},
    {"\u10B5\u3002\u06F0\u226ESs\u0745", "the IDNA mapping of U+10B5 changed in UTS #46 15.1"},
    {"\u10B5\u3002\u06F0\u226E\u00DF\u0745", "the IDNA mapping of U+10B5 changed in UTS #46 15.1"},
    {"\u10B6\u0366.", "the IDNA mapping of U+10B6 changed in UTS #46 15.1"},
    {"\u10BA.\u03A3", "the IDNA mapping of U+10BA changed in UTS #46 15.1"},
    {"\u10BA.\u03C2", "the IDNA mapping of U+10BA changed in UTS #46 15.1"},
    {"\u10BA.\u03C3", "the IDNA mapping of U+10BA changed in UTS #46 15.1"},
    {"\u10BA\U000102F8.5\uD7F6\u103A", "the IDNA mapping of U+10BA changed in UTS #46 15.1"},
    {"\u10BA\U000102F8\U000E0104\u30025\uD7F6\u103A",
     "the IDNA mapping of U+10BA changed in UTS #46 15.1"},
    {"\u10BA\U000102F8\U000E0104\u3002\U0001D7DD\uD7F6\u103A",
     "the IDNA mapping of U+10BA changed in UTS #46 15.1"},
    {"\u10C1\u10B16\u0318.SS\u1B03", "the IDNA mapping of U+10C1 changed in UTS #46 15.1"},
    {"\u10C1\u10B16\u0318\u3002SS\u1B03", "the IDNA mapping of U+10C1 changed in UTS #46 15.1"},
    {"\u10C1\u10B16\u0318\u3002\u00DF\u1B03", "the IDNA mapping of U+10C1 changed in UTS #46 15.1"},
    {"\u10C1\u2D116\u0318.Ss\u1B03", "the IDNA mapping of U+10C1 changed in UTS #46 15.1"},
    {"\u10C1\u2D116\u0318\u3002Ss\u1B03", "the IDNA mapping of U+10C1 changed in UTS #46 15.1"},
    {"\u17B4.\u110D\u1170\u11AE-", "the IDNA mapping of U+17B4 changed in UTS #46 15.1"},
    {"\u17B4.\uCB87-", "the IDNA mapping of U+17B4 changed in UTS #46 15.1"},
    {"\u1E9E.com", "the IDNA mapping of U+1E9E changed in UTS #46 15.1"},
    {"\u1E9E.foo.com", "the IDNA mapping of U+1E9E changed in UTS #46 15.1"},
    {"\u2132\u17D2.=\u0338", "the IDNA mapping of U+2132 changed in UTS #46 15.1"},
    {"\u2132\u17D2.\u2260", "the IDNA mapping of U+2132 changed in UTS #46 15.1"},
    {"\u2183.com", "the IDNA mapping of U+2183 changed in UTS #46 15.1"},
    {"\u2260\u1899\u226F.\uC1A3-\u1874\u10A0",
     "the IDNA mapping of U+10A0 changed in UTS #46 15.1"},
    {"\u3002\u3002\u10A3>\u0338", "the IDNA mapping of U+10A3 changed in UTS #46 15.1"},
    {"\u3002\u3002\u10A3\u226F", "the IDNA mapping of U+10A3 changed in UTS #46 15.1"},
    {"\u650C\uABED.\u1896-\u10B8", "the IDNA mapping of U+10B8 changed in UTS #46 15.1"},
    {"\uA846\u3002\u2183\u0FB5\u1102\u116A\u11C1-",
     "the IDNA mapping of U+2183 changed in UTS #46 15.1"},
    {"\uA846\u3002\u2183\u0FB5\uB1AE-", "the IDNA mapping of U+2183 changed in UTS #46 15.1"},
    {"\uA9D0\u04C0\u1BAA\u08F6.\u1102\u116F\u11BC",
     "the IDNA mapping of U+04C0 changed in UTS #46 15.1"},
    {"\uA9D0\u04C0\u1BAA\u08F6.\uB235", "the IDNA mapping of U+04C0 changed in UTS #46 15.1"},
    {"\uA9D0\u04C0\u1BAA\u08F6\uFF0E\u1102\u116F\u11BC",
     "the IDNA mapping of U+04C0 changed in UTS #46 15.1"},
    {"\uA9D0\u04C0\u1BAA\u08F6\uFF0E\uB235", "the IDNA mapping of U+04C0 changed in UTS #46 15.1"},
    {"\uF951\U0002F868\U0002F874\U0002F91F\U0002F95F\U0002F9BF",
     "the IDNA mapping of U+2F868 changed in UTS #46 15.1"},
    {"\U00010A57.\u10A9\u10B5", "the IDNA mapping of U+10A9 changed in UTS #46 15.1"},
    {"\U00010A57.\u10A9\u2D15", "the IDNA mapping of U+10A9 changed in UTS #46 15.1"},
    {"\U0001D175\u30029\U0001E008\u4B3A1.", "the IDNA mapping of U+1D175 changed in UTS #46 15.1"},
    {"\U0001E903.\u1844\u10AE", "the IDNA mapping of U+10AE changed in UTS #46 15.1"},
    {"\U0001E903\U000E016E.\u1844\u10AE", "the IDNA mapping of U+10AE changed in UTS #46 15.1"},
    {"\U0001E903\U000E016E\uFF0E\u1844\u10AE",
     "the IDNA mapping of U+10AE changed in UTS #46 15.1"},
    {"\U0001E925.\u1844\u10AE", "the IDNA mapping of U+10AE changed in UTS #46 15.1"},
    {"\U0001E925\U000E016E.\u1844\u10AE", "the IDNA mapping of U+10AE changed in UTS #46 15.1"},
    {"\U0001E925\U000E016E\uFF0E\u1844\u10AE",
     "the IDNA mapping of U+10AE changed in UTS #46 15.1"},
    {"\U0001F0B4\u10AB.<\u0338", "the IDNA mapping of U+10AB changed in UTS #46 15.1"},
    {"\U0001F0B4\u10AB.\u226E", "the IDNA mapping of U+10AB changed in UTS #46 15.1"},
    {"\U0001F57C.\u1160", "the IDNA mapping of U+1160 changed in UTS #46 15.1"},
    {"\U0001F57C\uFF0E\uFFA0", "the IDNA mapping of U+FFA0 changed in UTS #46 15.1"},
    {"\U0002F868.com", "the IDNA mapping of U+2F868 changed in UTS #46 15.1"},
    {"\U0003293120.\u97F3.\uA8661.", "U+32931 is unassigned in Unicode 15.0 (CJK Extension J)"},
    {"\U00032B9A9\uA369\u17D3.SS", "U+32B9A is unassigned in Unicode 15.0 (CJK Extension J)"},
    {"\U00032B9A9\uA369\u17D3.ss", "U+32B9A is unassigned in Unicode 15.0 (CJK Extension J)"},
};

// Counts the excused cases a test met, and prints the count.
class NewerUnicodeSkips {
 public:
  // Keeps the pointer without copying the text, so the name must outlive the object; the callers
  // pass string literals.
  explicit NewerUnicodeSkips(const char* file) : file_(file) {}
  // Printing from the destructor reports the count even when a failed ASSERT leaves the test
  // early.
  ~NewerUnicodeSkips() {
    std::cout << "[ INFO     ] " << file_ << ": " << count_
              << " case(s) not checked: they need a Unicode version newer than ICU "
              << U_ICU_VERSION << " has\n";
  }
  // Each call that returns true adds one to the count, so ask once per case.
  bool skip(const std::string& input) {
    if (!kNeedsNewerUnicode.contains(input)) return false;
    ++count_;
    return true;
  }

 private:
  const char* file_;
  int count_ = 0;
};

// Gives nullopt when the file cannot be opened, which callers turn into a skipped test. Malformed
// JSON is different: json::parse throws, and the test fails.
std::optional<json> load(const char* name) {
  std::ifstream in(std::filesystem::path(TAVORIN_WPT_DIR) / "url" / name);
  if (!in) return std::nullopt;
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return json::parse(replace_lone_surrogates(text));
}

// A macro because GTEST_SKIP returns from the function it is written in; inside a helper it would
// leave only the helper and the test would carry on. It expands to a declaration and an if, so it
// cannot be the body of an unbraced statement, and `var` is an optional that the caller
// dereferences.
#define LOAD_OR_SKIP(var, name) \
  auto var = load(name);        \
  if (!var) GTEST_SKIP() << "WPT data not found: " << TAVORIN_WPT_DIR << "/url/" << name

// The URL API's getter named by a WPT field.
std::string getter(const Url& url, const std::string& field) {
  if (field == "href") return url.href();
  if (field == "origin") return url.origin();
  if (field == "protocol") return url.protocol();
  if (field == "username") return url.username;
  if (field == "password") return url.password;
  // `host` includes a port that is not the scheme's default, while `hostname` never does:
  // `example.com:99` against `example.com`.
  if (field == "host") return url.host_with_port();
  if (field == "hostname") return url.hostname();
  if (field == "port") return url.port_string();
  if (field == "pathname") return url.pathname();
  if (field == "search") return url.search();
  if (field == "hash") return url.hash();
  // An unknown name fails the test without stopping it, so a field added to the data cannot go
  // unchecked unnoticed.
  ADD_FAILURE() << "unknown field " << field;
  return {};
}

// The API URL parser: a base that does not parse makes the whole parse fail.
tavorin::Result<Url> api_parse(const std::string& input, const json& base) {
  // A JSON null means the case has no base, which differs from a base that fails to parse.
  if (base.is_null()) return tavorin::url::parse(input);
  auto parsed_base = tavorin::url::parse(base.get<std::string>());
  if (!parsed_base) return tavorin::fail(parsed_base.error());
  // The pointer refers to a local result, so it is valid only until this function returns.
  return tavorin::url::parse(input, &*parsed_base);
}

// Each case either must fail or must match every field it lists. Most mismatches are recorded and
// the loop moves on, so one run shows many broken cases.
TEST(UrlWpt, UrlTestData) {
  LOAD_OR_SKIP(data, "urltestdata.json");
  NewerUnicodeSkips skips("urltestdata.json");
  int checked = 0;
  for (const auto& test : *data) {
    if (!test.is_object()) continue;  // comments
    const std::string input = test["input"];
    // Placed before the counter so that excused cases do not help to reach the minimum checked at
    // the end.
    if (skips.skip(input)) continue;
    ++checked;
    // Indexing a const json object requires the key to exist, so each case must carry `base`, even
    // if null.
    auto url = api_parse(input, test["base"]);
    std::string label = "input " + json(input).dump() + " base " + test["base"].dump();
    // The key is absent from cases that should parse, so the default of false selects the
    // comparison below.
    if (test.value("failure", false)) {
      // The streamed text is evaluated only if the expectation fails, that is, when a URL exists
      // and can be dereferenced.
      EXPECT_FALSE(url.has_value()) << label << " parsed as " << url->href();
      continue;
    }
    if (!url) {
      ADD_FAILURE() << label << " failed: " << url.error();
      continue;
    }
    for (const char* field : {"href", "origin", "protocol", "username", "password", "host",
                              "hostname", "port", "pathname", "search", "hash"}) {
      // A case need not list every field, and what it leaves out is not compared.
      if (!test.contains(field)) continue;
      EXPECT_EQ(getter(*url, field), test[field].get<std::string>()) << label << " " << field;
    }
    // The serialisation parses back to itself.
    auto again = tavorin::url::parse(url->href());
    // Unlike the checks above, this ends the whole test, since the next line dereferences the
    // result.
    ASSERT_TRUE(again.has_value()) << label;
    EXPECT_EQ(again->href(), url->href()) << label;
  }
  // Without a floor, an empty or badly truncated data file would pass with nothing compared.
  EXPECT_GT(checked, 800);
}

// The data maps each attribute name to a list of cases. A case gives a starting href, a value to
// assign, and the fields to read back afterwards.
TEST(UrlWpt, SettersTests) {
  LOAD_OR_SKIP(data, "setters_tests.json");
  for (const auto& [attribute, cases] : data->items()) {
    // This entry names no setter, so its items cannot be run as cases.
    if (attribute == "comment") continue;
    for (const auto& test : cases) {
      // Parsed anew for each case so that one assignment cannot influence the next.
      auto url = tavorin::url::parse(test["href"].get<std::string>());
      ASSERT_TRUE(url.has_value()) << test["href"];
      const std::string value = test["new_value"];
      // The result of set_href is discarded; as with the other setters, the outcome is judged only
      // by the fields the case lists.
      if (attribute == "href") {
        (void)url->set_href(value);
      } else if (attribute == "protocol") {
        url->set_protocol(value);
      } else if (attribute == "username") {
        url->set_username(value);
      } else if (attribute == "password") {
        url->set_password(value);
      } else if (attribute == "host") {
        url->set_host(value);
      } else if (attribute == "hostname") {
        url->set_hostname(value);
      } else if (attribute == "port") {
        url->set_port(value);
      } else if (attribute == "pathname") {
        url->set_pathname(value);
      } else if (attribute == "search") {
        url->set_search(value);
      } else if (attribute == "hash") {
        url->set_hash(value);
      } else {
        ADD_FAILURE() << "unknown setter " << attribute;
        // Continues with the next case, because comparing fields after no assignment would only
        // add misleading failures.
        continue;
      }
      // Goes through the same getter() as the parsing test, so a field name means the same thing
      // in both.
      for (const auto& [field, expected] : test["expected"].items()) {
        EXPECT_EQ(getter(*url, field), expected.get<std::string>())
            << attribute << " = " << json(value).dump() << " on " << test["href"] << ": " << field;
      }
    }
  }
}

// toascii.json and IdnaTestV2.json run through `new URL("https://" + input + "/x")`.
void check_host_case(const json& test, NewerUnicodeSkips& skips, bool with_setters) {
  const std::string input = test["input"];
  if (input.empty() || skips.skip(input)) return;
  // Three outcomes are encoded here: a null output means the host is rejected, a string is the
  // expected host, and a missing key means the input should come back unchanged.
  const json& output = test.contains("output") ? test["output"] : test["input"];
  const std::string label = "input " + json(input).dump();
  auto url = tavorin::url::parse("https://" + input + "/x");
  if (output.is_null()) {
    EXPECT_FALSE(url.has_value()) << label << " parsed as " << url->href();
  } else if (!url) {
    ADD_FAILURE() << label << " failed: " << url.error();
  } else {
    const std::string expected = output;
    // The input carries no port, so both getters must agree. The path and href checks then show
    // that the host ended where `/x` began.
    EXPECT_EQ(url->host_with_port(), expected) << label;
    EXPECT_EQ(url->hostname(), expected) << label;
    EXPECT_EQ(url->pathname(), "/x") << label;
    EXPECT_EQ(url->href(), "https://" + expected + "/x") << label;
  }
  // The parser checks above run for every case; the setter checks only when the caller asks for
  // them.
  if (!with_setters) return;
  for (bool hostname : {false, true}) {
    // A fresh URL per setter, with the known host `x` to fall back on: a rejected value must leave
    // it in place.
    auto target = tavorin::url::parse("https://x/x");
    // An ASSERT in a helper returns from the helper only, so the caller's loop still goes on to
    // the next case.
    ASSERT_TRUE(target.has_value());
    if (hostname) {
      target->set_hostname(input);
    } else {
      target->set_host(input);
    }
    // Each setter is read back through its matching getter, so a port wrongly picked up by
    // set_host would show.
    std::string got = hostname ? target->hostname() : target->host_with_port();
    EXPECT_EQ(got, output.is_null() ? std::string("x") : output.get<std::string>())
        << label << (hostname ? " via hostname" : " via host");
  }
}

TEST(UrlWpt, ToAscii) {
  LOAD_OR_SKIP(data, "toascii.json");
  NewerUnicodeSkips skips("toascii.json");
  for (const auto& test : *data) {
    // Entries that are not objects hold no case and are passed over. Cases here are also run
    // through the host and hostname setters.
    if (test.is_object()) check_host_case(test, skips, true);
  }
}

TEST(UrlWpt, IdnaTestV2ToAscii) {
  LOAD_OR_SKIP(data, "IdnaTestV2.json");
  NewerUnicodeSkips skips("IdnaTestV2.json");
  for (const auto& test : *data) {
    // Passes false, so these cases exercise the parser alone.
    if (test.is_object()) check_host_case(test, skips, false);
  }
}

// --- State overrides as URL Pattern canonicalisation drives them ----------

TEST(UrlOverride, HostnameStateRejectsAPortButHostStateTakesIt) {
  auto url = tavorin::url::parse("https://example.net:8080/path");
  ASSERT_TRUE(url.has_value());
  // The colon makes the Hostname state fail instead of cutting the value short at `example.com`.
  // The href check that follows shows that nothing was written, which lets the same object be
  // reused for the Host state.
  EXPECT_FALSE(tavorin::url::parse_with_override("example.com:99", *url, State::Hostname));
  EXPECT_EQ(url->href(), "https://example.net:8080/path");
  // The Host state reads on past the colon into the port, so 8080 is replaced by 99 in the same
  // call.
  EXPECT_TRUE(tavorin::url::parse_with_override("example.com:99", *url, State::Host));
  EXPECT_EQ(url->href(), "https://example.com:99/path");
}

TEST(UrlOverride, FailuresAndPlainReturnsAreTold) {
  struct Case {
    const char* href;
    const char* input;
    State state;
    bool ok;
    const char* after;
  };
  const Case cases[] = {
      // Scheme: a special URL cannot become non-special; that is a plain return.
      {"http://a/", "foo:", State::SchemeStart, true, "http://a/"},
      {"http://a/", "wss:", State::SchemeStart, true, "wss://a/"},
      {"http://a:443/", "https:", State::SchemeStart, true, "https://a/"},
      {"http://a/", "1http:", State::SchemeStart, false, "http://a/"},
      {"http://a/", "ht tp:", State::SchemeStart, false, "http://a/"},
      // Port: digits then anything stops; no digits fails.
      {"http://a/", "8080stuff", State::Port, true, "http://a:8080/"},
      {"http://a/", "x", State::Port, false, "http://a/"},
      {"http://a/", "65536", State::Port, false, "http://a/"},
      {"http://a/", "80", State::Port, true, "http://a/"},
      // Hosts.
      {"http://a/", "b.example", State::Hostname, true, "http://b.example/"},
      {"http://a/", "exa mple", State::Hostname, false, "http://a/"},
      {"http://a/", "[::1]", State::Hostname, true, "http://[::1]/"},
      {"http://u@a/", "", State::Hostname, false, "http://u@a/"},
      {"foo://a/", "", State::Hostname, true, "foo:///"},
      // Path start: the path is rebuilt from the value.
      {"http://a/b/c", "/x/../y z", State::PathStart, true, "http://a/y%20z"},
      // States that need a base fail without one.
      {"http://a/", "/x", State::Relative, false, "http://a/"},
      {"http://a/", "x", State::RelativeSlash, false, "http://a/"},
      {"http://a/", "x", State::NoScheme, false, "http://a/"},
      // Query and fragment keep "#" in the value when overridden.
      {"http://a/", "q=1#x", State::Query, true, "http://a/?q=1%23x"},
      {"http://a/", "f g", State::Fragment, true, "http://a/#f%20g"},
  };
  for (const auto& c : cases) {
    auto url = tavorin::url::parse(c.href);
    ASSERT_TRUE(url.has_value()) << c.href;
    // The path states append segments, so the old ones have to go first. From an empty path,
    // `/x/../y z` adds `x`, removes it at `..`, then adds `y%20z`; with `b` and `c` left in place
    // the result would be `/b/c/y%20z`.
    if (c.state == State::PathStart) url->path.clear();
    // The query and fragment states add to a string that must already be present, so the caller
    // starts an empty one, as the standard's setters do.
    if (c.state == State::Query) url->query = "";
    if (c.state == State::Fragment) url->fragment = "";
    auto result = tavorin::url::parse_with_override(c.input, *url, c.state);
    EXPECT_EQ(result.has_value(), c.ok) << c.href << " <- " << c.input;
    // Compared whether or not the call succeeded, which is what catches a failed call that wrote
    // part of its value.
    EXPECT_EQ(url->href(), c.after) << c.href << " <- " << c.input;
  }
}

TEST(UrlOverride, OpaquePathStateOnAFreshUrl) {
  Url url;
  // Giving the URL an opaque path makes it hold one string instead of a list of segments.
  url.opaque_path = "";
  // The space stays, the control byte becomes `%01`, and `?` ends the path and opens a query that
  // has nothing in it.
  EXPECT_TRUE(tavorin::url::parse_with_override("a b\x01?", url, State::OpaquePath));
  EXPECT_EQ(url.path_string(), "a b%01");
  EXPECT_EQ(url.query, "");
}

// --- Origins and "can be expressed relative to" ---------------------------

TEST(UrlOrigin, TupleAndOpaqueOrigins) {
  // Hosts come out in lower case and default ports vanish. A blob URL takes the origin of the URL
  // inside it when that one is https, but an inner ftp URL gives `null`, as do file, data and the
  // non-special `shell` scheme.
  const std::pair<const char*, const char*> cases[] = {
      {"https://Example.COM:8443/a?b#c", "https://example.com:8443"},
      {"https://example.com:443/", "https://example.com"},
      {"ws://[::1]:81/", "ws://[::1]:81"},
      {"blob:https://a.example:1/uuid", "https://a.example:1"},
      {"blob:ftp://a.example/", "null"},
      {"file:///etc/hosts", "null"},
      {"data:text/plain,x", "null"},
      {"shell://localhost/index.html", "null"},
  };
  for (const auto& [input, origin] : cases) {
    auto url = tavorin::url::parse(input);
    ASSERT_TRUE(url.has_value()) << input;
    EXPECT_EQ(url->origin(), origin) << input;
  }
}

TEST(UrlOrigin, CanBeRelativeTo) {
  auto base = *tavorin::url::parse("https://localhost:8443/");
  // Dereferences the parse result unchecked, so each page passed in must be a valid URL.
  auto check = [&](const char* page, const Url& against) {
    return tavorin::url::parse(page)->can_be_relative_to(against);
  };
  // Path, query and fragment play no part in the answer.
  EXPECT_TRUE(check("https://localhost:8443/deep/page?q#f", base));
  // Neither do credentials, and the host matches because parsing has already put it in lower case.
  EXPECT_TRUE(check("https://user:pw@LOCALHOST:8443/", base));
  // Without a port the page is on https's default 443, which is not 8443.
  EXPECT_FALSE(check("https://localhost/", base));
  EXPECT_FALSE(check("http://localhost:8443/", base));
  // A trailing dot makes a different host, even though DNS might resolve both names alike.
  EXPECT_FALSE(check("https://localhost.:8443/", base));
  auto opaque = *tavorin::url::parse("mailto:x@localhost");
  // The two URLs are identical, so the refusal comes from the opaque path and not from a mismatch.
  EXPECT_FALSE(check("mailto:x@localhost", opaque));
  auto nonspecial = *tavorin::url::parse("shell://localhost");
  // This scheme has the opaque origin `null`, as the origin test shows, so an opaque origin alone
  // does not rule out a relative form.
  EXPECT_TRUE(check("shell://localhost/index.html", nonspecial));
}

// --- Bytes that are not UTF-8, and sizes ----------------------------------

TEST(UrlInput, InvalidUtf8IsReadAsReplacementCharacters) {
  // Each maximal invalid subsequence becomes one U+FFFD (EF BF BD).
  auto url =
      tavorin::url::parse(std::string("https://a/\xF0\x9F\x92x\xC0\xAF\xED\xA0\x80?\xFF#\x80"));
  ASSERT_TRUE(url.has_value());
  // F0 9F 92 is the start of a four-byte sequence cut short by `x`, so it counts as one error. C0
  // and AF are an error each, and so are the three bytes ED A0 80, which would encode a surrogate.
  // That gives one replacement before `x` and five after it.
  EXPECT_EQ(url->pathname(), "/%EF%BF%BDx%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  EXPECT_EQ(url->search(), "?%EF%BF%BD");
  EXPECT_EQ(url->hash(), "#%EF%BF%BD");
  // In a domain U+FFFD is not allowed.
  EXPECT_FALSE(tavorin::url::parse(std::string("https://a\xFF.example/")).has_value());
  // An opaque host keeps it, percent-encoded.
  auto opaque = tavorin::url::parse(std::string("foo://a\xFF/"));
  ASSERT_TRUE(opaque.has_value());
  EXPECT_EQ(opaque->hostname(), "a%EF%BF%BD");
}

TEST(UrlInput, LongAndNumericInputs) {
  // Far beyond the 63-byte limit for a DNS label, which the parser does not enforce here.
  std::string long_host = "https://" + std::string(100000, 'a') + "/";
  auto url = tavorin::url::parse(long_host);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->hostname().size(), 100000u);
  // An IPv4 part with many digits neither overflows nor wraps.
  EXPECT_FALSE(tavorin::url::parse("http://" + std::string(40, '9') + "/").has_value());
  // Thirty hex digits make a 120-bit value, while an IPv4 address has room for 32 bits.
  EXPECT_FALSE(tavorin::url::parse("http://0x" + std::string(30, 'f') + "/").has_value());
  // Only the value counts, not the number of digits: thirty zeros and a 1 are still 1, which fills
  // the address from the right as 0.0.0.1.
  EXPECT_EQ(tavorin::url::parse("http://0x" + std::string(30, '0') + "1/")->hostname(), "0.0.0.1");
  // The same holds for ports. Leading zeros are skipped over, so this one fails because 99999
  // exceeds 65535, and the next one is simply 8.
  EXPECT_FALSE(tavorin::url::parse("http://a:" + std::string(30, '0') + "99999/").has_value());
  EXPECT_EQ(tavorin::url::parse("http://a:" + std::string(30, '0') + "8/")->port, 8);
}

// --- Percent-encoding and domains -----------------------------------------

TEST(UrlEncoding, PercentEncodeSets) {
  // Holds the space and each ASCII punctuation character once, so every row shows in full what its
  // set leaves alone.
  const std::string all = " \"#$%&'+,/:;<=>?@[\\]^`{|}~!()*-._";
  // Query and SpecialQuery differ only in the apostrophe, which becomes `%27` in the latter. Apart
  // from Component and FormUrlencoded, the sets leave `%` as it is, so text that is already
  // escaped is not escaped twice. FormUrlencoded is alone in writing a space as `+`.
  const std::pair<EncodeSet, const char*> cases[] = {
      {EncodeSet::C0Control, " \"#$%&'+,/:;<=>?@[\\]^`{|}~!()*-._"},
      {EncodeSet::Fragment, "%20%22#$%&'+,/:;%3C=%3E?@[\\]^%60{|}~!()*-._"},
      {EncodeSet::Query, "%20%22%23$%&'+,/:;%3C=%3E?@[\\]^`{|}~!()*-._"},
      {EncodeSet::SpecialQuery, "%20%22%23$%&%27+,/:;%3C=%3E?@[\\]^`{|}~!()*-._"},
      {EncodeSet::Path, "%20%22%23$%&'+,/:;%3C=%3E%3F@[\\]%5E%60%7B|%7D~!()*-._"},
      {EncodeSet::Userinfo,
       "%20%22%23$%&'+,%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D~!()*-._"},
      {EncodeSet::Component,
       "%20%22%23%24%25%26'%2B%2C%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D~!()*-._"},
      {EncodeSet::FormUrlencoded,
       "+%22%23%24%25%26%27%2B%2C%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D%7E%21%28%29*-._"},
  };
  for (const auto& [set, expected] : cases) {
    // The set is printed as its enumerator's number, which tells the rows apart when one fails.
    EXPECT_EQ(tavorin::url::utf8_percent_encode(all, set), expected) << static_cast<int>(set);
  }
  // Even the smallest set covers 0x7F and all non-ASCII bytes; the two UTF-8 bytes of U+00E9 are
  // escaped one by one.
  EXPECT_EQ(tavorin::url::utf8_percent_encode("\x7F\xC3\xA9\x01", EncodeSet::C0Control),
            "%7F%C3%A9%01");
  // Only `%` followed by two hex digits is decoded, so `%s` and `%1G` pass through as they are.
  // The last escape yields the single byte E9, showing that the result is raw bytes and need not
  // be UTF-8.
  EXPECT_EQ(tavorin::url::percent_decode("%25%s%1G%41%e9"), "%%s%1GA\xE9");
}

TEST(UrlDomain, DomainToAsciiAndNumbers) {
  // The literal is split because a hex escape takes as many hex digits as follow it, and the `c`
  // of `cher` would be read as part of `\xBC`.
  EXPECT_EQ(tavorin::url::domain_to_ascii("B\xC3\xBC"
                                          "cher.DE")
                .value_or("?"),
            "xn--bcher-kva.de");
  EXPECT_EQ(tavorin::url::domain_to_ascii("XN--A").value_or("?"), "xn--a");  // ASCII: lowercased
  // The same label passed on its own above. Here the non-ASCII second label brings full IDNA
  // processing, in which `xn--a` is checked and found to be invalid Punycode.
  EXPECT_FALSE(tavorin::url::domain_to_ascii("xn--a.\xC3\x9F").has_value());
  EXPECT_FALSE(tavorin::url::domain_to_ascii("a%b").has_value());
  EXPECT_FALSE(tavorin::url::domain_to_ascii("\xC2\xAD").has_value());  // maps to empty
  // The second argument asks for strict processing, which refuses a label ending in a hyphen; the
  // next line accepts the same name without it.
  EXPECT_FALSE(tavorin::url::domain_to_ascii("a-.example", true).has_value());
  EXPECT_TRUE(tavorin::url::domain_to_ascii("a-.example", false).has_value());
  // The last label alone decides. When it is a number the host has to be a valid IPv4 address,
  // with no falling back to a domain name.
  EXPECT_TRUE(tavorin::url::ends_in_a_number("a.1"));
  // One trailing dot is ignored, and `0x` without digits still counts as a number.
  EXPECT_TRUE(tavorin::url::ends_in_a_number("a.0x."));
  EXPECT_FALSE(tavorin::url::ends_in_a_number("1.a"));
  EXPECT_FALSE(tavorin::url::ends_in_a_number("a.0xg"));
  // The last part fills all the bytes that remain: 0x7F gives 127 and the 1 spreads over three
  // bytes as 0.0.1.
  EXPECT_EQ(tavorin::url::parse_host("0x7F.1", false).value_or("?"), "127.0.0.1");
  // A leading zero means octal, so 0300 is 192 and 0250 is 168; the final 1 covers two bytes.
  EXPECT_EQ(tavorin::url::parse_host("0300.0250.1", false).value_or("?"), "192.168.0.1");
  // A single part covers the whole address. This is 2^32 - 1, the largest that fits, and the next
  // line is one more.
  EXPECT_EQ(tavorin::url::parse_host("4294967295", false).value_or("?"), "255.255.255.255");
  EXPECT_FALSE(tavorin::url::parse_host("4294967296", false).has_value());
  // The run of five zeros shrinks to `::`, and an IPv4-mapped address stays in hex instead of
  // gaining a dotted tail.
  EXPECT_EQ(tavorin::url::parse_host("[0:0:0:0:0:ffff:7f00:1]", false).value_or("?"),
            "[::ffff:7f00:1]");
  // Of two zero runs the longer is compressed: the pair after 1 is written out and the three
  // before 3 become `::`.
  EXPECT_EQ(tavorin::url::parse_host("[1:0:0:2:0:0:0:3]", true).value_or("?"), "[1:0:0:2::3]");
  // With true, a host without brackets is opaque: its case is kept and `%41` is not decoded to
  // `A`.
  EXPECT_EQ(tavorin::url::parse_host("EX%41mple", true).value_or("?"), "EX%41mple");
}

}  // namespace
