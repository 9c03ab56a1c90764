/*
 * Tests URL patterns from the bottom layer up: tokens, then parsed parts with their generated
 * regular expression and normalised string, then the regular expression engine, then whole
 * UrlPattern objects. The last section replays a JSON table of conformance cases. There the
 * helpers turn JSON arguments into create and exec calls, and run_wpt_case works out the expected
 * components and groups and compares them. Loops set SCOPED_TRACE so that a failure names its
 * input, and values are asserted to exist before they are dereferenced.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "support/url.h"
#include "support/url_pattern.h"
#include "support/url_pattern_parser.h"
#include "support/url_pattern_regex.h"
#include "support/wpt_json.h"

namespace {

using tavorin::UrlPattern;
using tavorin::UrlPatternInit;
using tavorin::UrlPatternOptions;
using tavorin::UrlPatternResult;
namespace up = tavorin::url_pattern;

// ---------------------------------------------------------------------------
// Tokenizer and pattern parser (no URL parsing involved)

tavorin::Result<std::string> identity(std::string_view s) { return std::string(s); }

TEST(UrlPatternTokenizer, StrictRejectsWhatLenientMarksInvalid) {
  // Each input breaks one rule, such as a regexp group that starts with '?', a capturing group
  // inside a group, a trailing backslash, a ':' without a name, or a non-ASCII character in a
  // group. Lenient mode must still return a list, with at least one InvalidChar token in it and
  // End as its last token, so a caller can walk it without a separate bounds check.
  for (std::string_view input : {"(?foo)", "(a(b))", "foo\\", ":", "(foo", "()", "(caf\u00e9)"}) {
    SCOPED_TRACE(input);
    const std::u32string cps = tavorin::decode_utf8_lossy(input);
    EXPECT_FALSE(up::tokenize(cps, up::TokenizePolicy::Strict).has_value());
    auto lenient = up::tokenize(cps, up::TokenizePolicy::Lenient);
    ASSERT_TRUE(lenient.has_value());
    bool has_invalid = false;
    for (const auto& t : *lenient) has_invalid |= t.type == up::TokenType::InvalidChar;
    EXPECT_TRUE(has_invalid);
    EXPECT_EQ(lenient->back().type, up::TokenType::End);
  }
}

TEST(UrlPatternTokenizer, TokenIndicesAreCodePointPositions) {
  // Counted in code points, the two-byte letters take one place each: é is 0, ':' is 1, the name
  // fills 2 to 6, '(' is 7, '*' is 11 and the end is 12. Byte offsets would put '(' at 9 and the
  // end at 14. A Name token is indexed at its colon and a Regexp token at its parenthesis,
  // although neither value includes that character.
  auto tokens = up::tokenize(tavorin::decode_utf8_lossy("\u00e9:na\u00efve(a+)*"),
                             up::TokenizePolicy::Strict);
  ASSERT_TRUE(tokens.has_value());
  ASSERT_EQ(tokens->size(), 5u);
  EXPECT_EQ((*tokens)[0].type, up::TokenType::Char);
  EXPECT_EQ((*tokens)[1].type, up::TokenType::Name);
  EXPECT_EQ((*tokens)[1].value, "na\u00efve");
  EXPECT_EQ((*tokens)[1].index, 1u);
  EXPECT_EQ((*tokens)[2].type, up::TokenType::Regexp);
  EXPECT_EQ((*tokens)[2].value, "a+");
  EXPECT_EQ((*tokens)[2].index, 7u);
  EXPECT_EQ((*tokens)[3].type, up::TokenType::Asterisk);
  EXPECT_EQ((*tokens)[4].type, up::TokenType::End);
  EXPECT_EQ((*tokens)[4].index, 12u);
}

// One pattern with the two strings generated from its parsed parts. Both are compared exactly, so
// a change that yields an equivalent but differently written expression fails too.
struct GenerationCase {
  const char* pattern;
  bool pathname;  // pathname options, otherwise default options
  const char* regexp;
  const char* normalised;
};

TEST(UrlPatternParser, GeneratesRegexpAndPatternString) {
  // With pathname options a leading '/' becomes the prefix of the group after it, so a modifier
  // covers both: "/:id?" also matches an empty path. A repeated group puts suffix and prefix
  // between rounds: "{a:x(b)c}*" gives "ca" between two b's, so "abcabc" matches with "bcab"
  // captured. Default options have no delimiter, which is why a name there becomes "[^]+?". In
  // ":foo\bar" the escape ends the name, and the normalised form needs braces because ":foobar"
  // would be a different name.
  const GenerationCase cases[] = {
      {"/foo/bar", true, "^\\/foo\\/bar$", "/foo/bar"},
      {"/:id", true, "^(?:\\/([^\\/]+?))$", "/:id"},
      {"/:id?", true, "^(?:\\/([^\\/]+?))?$", "/:id?"},
      {"/:id+", true, "^(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))$", "/:id+"},
      {"/:id*", true, "^(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))?$", "/:id*"},
      {"/*", true, "^(?:\\/(.*))$", "/*"},
      {"/(\\d+)", true, "^(?:\\/(\\d+))$", "/(\\d+)"},
      {"{/foo}?", true, "^(?:\\/foo)?$", "{/foo}?"},
      {"{a:x(b)c}*", false, "^(?:a((?:b)(?:ca(?:b))*)c)?$", "{a:x(b)c}*"},
      {":a:b", false, "^([^]+?)([^]+?)$", ":a:b"},
      {"*", false, "^(.*)$", "*"},
      {"/([^\\/]+?)", true, "^(?:\\/([^\\/]+?))$", "/([^\\/]+?)"},
      {":foo\\bar", false, "^([^]+?)bar$", "{:foo}bar"},
      {"/foo{bar}", true, "^\\/foobar$", "/foobar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const up::Options options = c.pathname ? up::pathname_options() : up::default_options();
    auto parts = up::parse_pattern_string(c.pattern, options, identity);
    ASSERT_TRUE(parts.has_value()) << parts.error();
    EXPECT_EQ(up::generate_regular_expression_and_name_list(*parts, options).regexp, c.regexp);
    EXPECT_EQ(up::generate_pattern_string(*parts, options), c.normalised);
  }
}

TEST(UrlPatternParser, RejectsMalformedPatterns) {
  // In order: an unclosed brace, a name used twice, an unclosed regexp group, a closing brace
  // without an opening one, and a dangling brace after otherwise valid groups. The last one shows
  // that a good start does not let a bad tail through.
  for (const char* p : {"{foo", "/:a/:a", "(", "foo}", "/:id(\\d+)(\\w+)?{"}) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(up::parse_pattern_string(p, up::pathname_options(), identity).has_value());
  }
}

TEST(UrlPatternParser, EncodingCallbackErrorsPropagate) {
  // Stands in for a component encoder that can fail. The three patterns below show where it is
  // applied: "/a/:b" has no x and passes, "/x/:b" fails on fixed text, and "{x:b}" fails on the
  // prefix of a group.
  auto reject_x = [](std::string_view s) -> tavorin::Result<std::string> {
    if (s.find('x') != std::string_view::npos) return tavorin::fail("bad");
    return std::string(s);
  };
  EXPECT_TRUE(up::parse_pattern_string("/a/:b", up::pathname_options(), reject_x).has_value());
  EXPECT_FALSE(up::parse_pattern_string("/x/:b", up::pathname_options(), reject_x).has_value());
  EXPECT_FALSE(up::parse_pattern_string("{x:b}", up::pathname_options(), reject_x).has_value());
}

// ---------------------------------------------------------------------------
// ECMAScript regular expressions on PCRE2

struct RegexCase {
  const char* source;
  std::string_view input;
  bool matches;
  bool ignore_case = false;
};

TEST(UrlPatternRegex, FollowsEcmaScriptSemantics) {
  // Many rows are places where plain PCRE2 behaves differently or has no such syntax: '$' would
  // also match before a final newline, a back reference to an unset group would fail instead of
  // matching empty, and "--", "&&" and "\q{}" are class operations of the ECMAScript v flag. In
  // "^(a)|\1b$" with input "b", the first branch fails, group 1 is unset, "\1" matches nothing and
  // the b completes the match.
  const RegexCase cases[] = {
      {"^\\d+$", "0123", true},
      {"^\\d$", "\u0663", false},  // \d is ASCII only
      {"^\\w$", "\u00e9", false},
      {"^\\s$", "\u00a0", true},  // \s includes NBSP and BOM
      {"^\\s$", "\ufeff", true},
      {"^.$", "\n", false},
      {"^.$", "\U0001F6B2", true},  // one code point, not two
      {"^a$", "a\n", false},        // '$' is end of input only
      {"^[[a-z]--a]$", "a", false},
      {"^[[a-z]--a]$", "z", true},
      {"^[\\d&&[0-1]]$", "1", true},
      {"^[\\d&&[0-1]]$", "3", false},
      {"^[^]$", "\n", true},
      {"^[]$", "", false},
      {"^[\\q{abc|d}]$", "abc", true},
      {"^[\\q{abc|d}]$", "ab", false},
      {"^(?<x>a)\\k<x>$", "aa", true},
      {"^\\k<x>(?<x>a)$", "a", true},  // forward reference matches empty
      {"^(a)|\\1b$", "b", true},
      {"^\\u{1F6B2}\\u0041$", "\U0001F6B2A", true},
      {"^\\uD83D\\uDEB2$", "\U0001F6B2", true},
      {"^\\p{Lu}+$", "\u00c9A", true},
      {"^\\p{Script=Greek}$", "\u03b1", true},
      {"^caf\\u00e9$", "CAF\u00c9", true, true},
      {"^[a-z]$", "K", true, true},
      {"^\\x41\\cJ\\0$", std::string_view("A\n\0", 3), true},
      {"^a{2,3}?$", "aaa", true},
      {"^(?=a)a(?!b)$", "a", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto re = up::EcmaRegex::compile(c.source, c.ignore_case);
    ASSERT_TRUE(re.has_value()) << re.error();
    EXPECT_EQ(re->test(c.input), c.matches) << c.input;
  }
}

TEST(UrlPatternRegex, RejectsWhatEcmaScriptRejects) {
  // Some of these are valid to PCRE2, such as "\H", "(?R)" and "(?i)a", so passing the source
  // through unchanged would accept them. Others break the strict Unicode rules: needless escapes,
  // a back reference to a group that does not exist, set operators mixed with each other or with a
  // range, and a negated class containing a string of more than one character.
  for (const char* source : {"\\m",         "\\H",    "(?R)",     "a{2,1}",     "(?<x>a)(?<x>b)",
                             "(a)\\2",      "\\k<y>", "[a-z&&b]", "[a--b&&c]",  "[(]",
                             "[a-]",        "{",      "}",        "]",          "*a",
                             "a**",         "(?i)a",  "\\-",      "[^\\q{ab}]", "\\p{Foo=Bar}",
                             "\\u{110000}", "(a",     "a)",       "[&&a]",      "\\c1",
                             "\\01"}) {
    SCOPED_TRACE(source);
    EXPECT_FALSE(up::EcmaRegex::compile(source, false).has_value());
  }
}

TEST(UrlPatternRegex, GroupsSkipNamedInnerGroups) {
  // The pattern has four capturing groups, but x sits inside another group and is left out, so
  // three remain. On "abd" they are "ab", an unset value for the optional c, and "d". If x were
  // counted, every later value would move one place and no longer line up with the pattern's group
  // names.
  auto re = up::EcmaRegex::compile("^(a(?<x>b))(c)?(d)$", false);
  ASSERT_TRUE(re.has_value()) << re.error();
  auto groups = re->exec("abd");
  ASSERT_TRUE(groups.has_value());
  ASSERT_EQ(groups->size(), 3u);
  EXPECT_EQ((*groups)[0], "ab");
  EXPECT_EQ((*groups)[1], std::nullopt);
  EXPECT_EQ((*groups)[2], "d");
}

// ECMAScript rejects an optional loop iteration that consumes nothing, so
// its captures stay undefined; PCRE2 alone would report empty strings.
TEST(UrlPatternRegex, EmptyOptionalIterationLeavesGroupUnset) {
  struct Case {
    const char* source;
    const char* input;
    std::vector<std::optional<std::string>> groups;
  };
  // In the second case the first group takes all of "foobar", so the optional second group could
  // only match nothing; its iteration is rejected and the group is nullopt, not an empty string.
  const Case cases[] = {
      {"^(a*)?b$", "b", {std::nullopt}},
      {"^(.*)(.*)?$", "foobar", {"foobar", std::nullopt}},
      {"^(?:(x?))*y$", "y", {std::nullopt}},
      {"^(a*)+b$", "b", {""}},  // the first iteration of '+' is required
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto re = up::EcmaRegex::compile(c.source, false);
    ASSERT_TRUE(re.has_value()) << re.error();
    auto groups = re->exec(c.input);
    ASSERT_TRUE(groups.has_value());
    EXPECT_EQ(*groups, c.groups);
  }
}

TEST(UrlPatternRegex, HostileInputNeitherCrashesNorHangs) {
  // Both alternatives match the same letter, so the number of ways to split the input grows
  // exponentially with its length. The input has no b, so false is also the true answer; what
  // matters is that the call returns.
  auto re = up::EcmaRegex::compile("^((?:a|a)*)*b$", false);
  ASSERT_TRUE(re.has_value()) << re.error();
  EXPECT_FALSE(re->test(std::string(5000, 'a')));  // the match limit gives up: no match
  auto any = up::EcmaRegex::compile("^(.*)$", false);
  ASSERT_TRUE(any.has_value());
  EXPECT_FALSE(any->test("\xff\xfe"));  // ill-formed UTF-8 is no match
  // A long input that needs little backtracking must still match, so the limits cannot simply be
  // tightened until the case above gives up sooner.
  EXPECT_TRUE(any->test(std::string(100000, 'x')));
  // The parentheses are balanced, so this is refused for its nesting depth and must come back as
  // an ordinary error, not as a stack overflow.
  std::string deep(5000, '(');
  EXPECT_FALSE(up::EcmaRegex::compile(deep + std::string(5000, ')'), false).has_value());
}

// ---------------------------------------------------------------------------
// UrlPattern

TEST(UrlPattern, ConstructorStringAndMatching) {
  // Components after the last one written become wildcards, so search is "*" and "?x#y" matches.
  // The port is different: a written hostname fixes it as empty, so ":8443" is refused. Unnamed
  // groups are numbered from 0 without counting named ones, so the trailing '*' is group "0"
  // although ":name" comes before it.
  auto p = UrlPattern::create("https://:sub.example.com/api/:name/*");
  ASSERT_TRUE(p.has_value()) << p.error();
  EXPECT_EQ(p->protocol(), "https");
  EXPECT_EQ(p->hostname(), ":sub.example.com");
  EXPECT_EQ(p->port(), "");
  EXPECT_EQ(p->pathname(), "/api/:name/*");
  EXPECT_EQ(p->search(), "*");
  EXPECT_FALSE(p->has_regexp_groups());
  auto r = p->exec("https://www.example.com/api/users/1/2?x#y");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->hostname.group("sub"), "www");
  EXPECT_EQ(r->pathname.group("name"), "users");
  EXPECT_EQ(r->pathname.group("0"), "1/2");
  EXPECT_FALSE(p->test("https://www.example.com:8443/api/users/1"));
  EXPECT_FALSE(p->test("http://www.example.com/api/users/1"));
  EXPECT_FALSE(p->test("not a url"));

  // Copies share the compiled expressions and stay usable on their own.
  UrlPattern copy = *p;
  // Replacing p drops the original's hold on the shared data, so the copy below works only if it
  // owns a share itself. The path "/api/x/" gives "x" to the name and an empty string to the '*'.
  p = UrlPattern::create("data:*");
  EXPECT_TRUE(copy.test("https://a.example.com/api/x/"));
  auto parsed = tavorin::url::parse("https://a.example.com/api/x/");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_TRUE(copy.test(*parsed));
}

TEST(UrlPattern, InitCreationAndOptions) {
  UrlPatternInit init;
  init.pathname = "/Docs/:page(\\d+)";
  auto p = UrlPattern::create(init, UrlPatternOptions{.ignore_case = true});
  ASSERT_TRUE(p.has_value()) << p.error();
  EXPECT_TRUE(p->has_regexp_groups());
  EXPECT_EQ(p->protocol(), "*");
  EXPECT_TRUE(p->test("https://x.test/docs/12"));
  EXPECT_FALSE(p->test("https://x.test/docs/ab"));
  // An init used as input needs only the parts under test. The rest are matched as empty strings,
  // which the "*" of the unset pattern components accepts.
  UrlPatternInit input;
  input.pathname = "/DOCS/7";
  EXPECT_TRUE(p->test(input));

  EXPECT_FALSE(UrlPattern::create("/relative").has_value());
  EXPECT_TRUE(UrlPattern::create("/relative", "https://example.com").has_value());
}

TEST(UrlPattern, IllFormedUtf8IsReplacedNotTrusted) {
  // Each bad byte becomes one U+FFFD, which percent-encodes to "%EF%BF%BD", so two bytes give two
  // of them. Pattern and input go through the same replacement, so the raw bytes and the real
  // character both match. After a ':' the replacement character cannot start a name, so creation
  // fails.
  UrlPatternInit init;
  init.pathname = "/\xff\xc3";
  auto p = UrlPattern::create(init);
  ASSERT_TRUE(p.has_value()) << p.error();
  EXPECT_EQ(p->pathname(), "/%EF%BF%BD%EF%BF%BD");
  EXPECT_TRUE(p->test("https://x.test/\xef\xbf\xbd\xef\xbf\xbd"));
  EXPECT_TRUE(p->test("https://x.test/\xff\xc3"));
  EXPECT_FALSE(UrlPattern::create("https://x.test/:\xff").has_value());
}

TEST(UrlPattern, ConcurrentMatching) {
  auto p = UrlPattern::create("https://example.com/item/:id(\\d+)");
  ASSERT_TRUE(p.has_value()) << p.error();
  // All threads match against the same pattern object. The counters are sized before the first
  // thread starts and each thread writes only its own int, so they need no lock. The lambda copies
  // t because the loop changes it, and takes the rest by reference, which holds because the
  // threads are joined before anything is read or destroyed.
  std::vector<std::thread> threads;
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        auto r = p->exec("https://example.com/item/" + std::to_string(i));
        if (r && r->pathname.group("id") == std::to_string(i) &&
            !p->test("https://example.com/item/x"))
          ++ok[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int n : ok) EXPECT_EQ(n, 500);
}

// ---------------------------------------------------------------------------
// web-platform-tests urlpatterntestdata.json

using Json = nlohmann::ordered_json;

// Both component_of functions treat a name they don't know as "hash", so an entry misspelt here
// would silently test the wrong component.
const char* const kComponents[] = {"protocol", "username", "password", "hostname",
                                   "port",     "pathname", "search",   "hash"};

// A missing key leaves the field as nullopt, while a key with an empty string sets it to "". The
// two mean different things: unset can become a wildcard or come from the base URL, but "" matches
// only emptiness. The contains check is also required because operator[] on a const Json must not
// be given a missing key.
UrlPatternInit init_from_json(const Json& o) {
  UrlPatternInit init;
  auto get = [&](const char* key, std::optional<std::string>& dst) {
    if (o.contains(key)) dst = o[key].get<std::string>();
  };
  get("protocol", init.protocol);
  get("username", init.username);
  get("password", init.password);
  get("hostname", init.hostname);
  get("port", init.port);
  get("pathname", init.pathname);
  get("search", init.search);
  get("hash", init.hash);
  get("baseURL", init.base_url);
  return init;
}

const std::string& component_of(const UrlPattern& p, std::string_view name) {
  if (name == "protocol") return p.protocol();
  if (name == "username") return p.username();
  if (name == "password") return p.password();
  if (name == "hostname") return p.hostname();
  if (name == "port") return p.port();
  if (name == "pathname") return p.pathname();
  if (name == "search") return p.search();
  return p.hash();
}

// Returns a reference into the result, so r must outlive its use.
const tavorin::UrlPatternComponentResult& component_of(const UrlPatternResult& r,
                                                       std::string_view name) {
  if (name == "protocol") return r.protocol;
  if (name == "username") return r.username;
  if (name == "password") return r.password;
  if (name == "hostname") return r.hostname;
  if (name == "port") return r.port;
  if (name == "pathname") return r.pathname;
  if (name == "search") return r.search;
  return r.hash;
}

// What new URL(base)[component] gives, without the separators.
std::string base_component(const tavorin::url::Url& u, std::string_view name) {
  if (name == "protocol") return u.scheme;
  if (name == "hostname") return u.host.value_or("");
  if (name == "port") return u.port ? std::to_string(*u.port) : "";
  if (name == "pathname") return u.path_string();
  if (name == "search") return u.query.value_or("");
  if (name == "hash") return u.fragment.value_or("");
  return "";
}

// Creates the pattern as the JavaScript constructor overloads would;
// nullopt stands for argument lists no overload accepts.
std::optional<tavorin::Result<UrlPattern>> create_from_args(const Json& args) {
  auto options_of = [](const Json& o) {
    UrlPatternOptions options;
    if (o.contains("ignoreCase")) options.ignore_case = o["ignoreCase"].get<bool>();
    return options;
  };
  // The shapes accepted are none, (init), (init, options), (string), (string, base), (string,
  // options) and (string, base, options). An init followed by a base string is refused, since an
  // init carries its own baseURL. A refused shape gives the outer nullopt and a failed creation
  // gives an error inside; run_wpt_case accepts either where an error is expected.
  const size_t n = args.size();
  if (n == 0) return UrlPattern::create(UrlPatternInit{});
  if (args[0].is_object()) {
    if (n == 1) return UrlPattern::create(init_from_json(args[0]));
    if (n == 2 && args[1].is_object())
      return UrlPattern::create(init_from_json(args[0]), options_of(args[1]));
    return std::nullopt;
  }
  const std::string input = args[0].get<std::string>();
  if (n == 1) return UrlPattern::create(input);
  if (n == 2 && args[1].is_string()) return UrlPattern::create(input, args[1].get<std::string>());
  if (n == 2 && args[1].is_object())
    return UrlPattern::create(input, std::nullopt, options_of(args[1]));
  if (n == 3 && args[1].is_string() && args[2].is_object())
    return UrlPattern::create(input, args[1].get<std::string>(), options_of(args[2]));
  return std::nullopt;
}

// exec() with the JavaScript argument shapes; the outer nullopt stands for
// argument lists that throw.
std::optional<std::optional<UrlPatternResult>> exec_from_args(const UrlPattern& p,
                                                              const Json& inputs) {
  // No arguments means an empty init. The inner nullopt is an ordinary "no match", which must stay
  // distinct from the outer one for a refused call.
  if (inputs.empty()) return p.exec(UrlPatternInit{});
  if (inputs[0].is_object()) {
    if (inputs.size() > 1) return std::nullopt;  // an init takes no base URL
    return p.exec(init_from_json(inputs[0]));
  }
  const std::string input = inputs[0].get<std::string>();
  if (inputs.size() > 1) return p.exec(input, inputs[1].get<std::string>());
  return p.exec(input);
}

bool truthy_string(const Json& o, const char* key) {
  return o.is_object() && o.contains(key) && o[key].is_string() &&
         !o[key].get<std::string>().empty();
}

// Cases whose expectations depend on Unicode data newer than ICU 72
// (Unicode 15.0), keyed by the web-platform-tests case name.
const std::map<std::string, std::string>& needs_newer_unicode() {
  // Keys must equal the name built in UrlPatternTestData character for character. Only the key is
  // looked up, and with an empty map no case is skipped.
  static const std::map<std::string, std::string> cases = {};
  return cases;
}

// Returns void because the ASSERT macros need it. A failed one leaves only this function, so the
// remaining cases still run.
void run_wpt_case(const Json& entry) {
  const Json& pattern_args = entry["pattern"];
  auto created = create_from_args(pattern_args);
  if (entry.contains("expected_obj") && entry["expected_obj"] == "error") {
    EXPECT_TRUE(!created || !created->has_value()) << "pattern creation should fail";
    return;
  }
  ASSERT_TRUE(created.has_value()) << "argument shape not representable";
  ASSERT_TRUE(created->has_value()) << created->error();
  const UrlPattern& pattern = **created;

  const Json expected_obj = entry.contains("expected_obj") ? entry["expected_obj"] : Json::object();
  std::vector<std::string> exactly_empty;
  if (entry.contains("exactly_empty_components"))
    exactly_empty = entry["exactly_empty_components"].get<std::vector<std::string>>();
  auto is_exactly_empty = [&](const std::string& c) {
    return std::find(exactly_empty.begin(), exactly_empty.end(), c) != exactly_empty.end();
  };

  // Stays empty when there is no base or it does not parse; the expectations below then fall back
  // to "*".
  std::optional<tavorin::url::Url> base;
  if (!pattern_args.empty() && pattern_args[0].is_object() &&
      truthy_string(pattern_args[0], "baseURL")) {
    auto u = tavorin::url::parse(pattern_args[0]["baseURL"].get<std::string>());
    if (u) base = *u;
  } else if (pattern_args.size() > 1 && pattern_args[1].is_string()) {
    auto u = tavorin::url::parse(pattern_args[1].get<std::string>());
    if (u) base = *u;
  }
  // For each component, the ones that block inheritance from the base URL when the init names
  // them. Giving a pathname, for example, stops search and hash from being inherited but not the
  // hostname.
  static const std::map<std::string, std::vector<std::string>> kEarlier = {
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"username", {}},
      {"password", {}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
  };
  for (const char* component : kComponents) {
    std::string expected;
    if (expected_obj.contains(component)) {
      expected = expected_obj[component].get<std::string>();
    } else if (is_exactly_empty(component)) {
      expected = "";
    } else if (!pattern_args.empty() && truthy_string(pattern_args[0], component)) {
      expected = pattern_args[0][component].get<std::string>();
    } else if (!pattern_args.empty() && pattern_args[0].is_object() &&
               std::any_of(kEarlier.at(component).begin(), kEarlier.at(component).end(),
                           [&](const std::string& c) { return pattern_args[0].contains(c); })) {
      expected = "*";
    } else if (base && std::string_view(component) != "username" &&
               std::string_view(component) != "password") {
      expected = base_component(*base, component);
    } else {
      expected = "*";
    }
    EXPECT_EQ(component_of(pattern, component), expected) << "component " << component;
  }

  const Json inputs = entry.contains("inputs") ? entry["inputs"] : Json::array();
  // Read only after the return for creation errors, because this lookup needs the key to be
  // present.
  const Json& expected_match = entry["expected_match"];
  auto result = exec_from_args(pattern, inputs);
  if (expected_match == "error") {
    EXPECT_FALSE(result.has_value()) << "matching should fail";
    return;
  }
  ASSERT_TRUE(result.has_value()) << "input shape not representable";
  // test() takes its own path through the matcher; it must agree with exec().
  const bool tested = inputs.empty()          ? pattern.test(UrlPatternInit{})
                      : inputs[0].is_object() ? pattern.test(init_from_json(inputs[0]))
                      : inputs.size() > 1
                          ? pattern.test(inputs[0].get<std::string>(), inputs[1].get<std::string>())
                          : pattern.test(inputs[0].get<std::string>());
  // An object means a match is expected; any other value left at this point means no match.
  EXPECT_EQ(tested, expected_match.is_object()) << "test() result";
  if (!expected_match.is_object()) {
    EXPECT_FALSE(result->has_value()) << "should not match";
    return;
  }
  ASSERT_TRUE(result->has_value()) << "should match";
  const UrlPatternResult& r = **result;
  // A component absent from expected_match is expected to have empty input. If its pattern is a
  // wildcard, that still captures one group, "0" with an empty string; if it is listed as exactly
  // empty, there are no groups at all.
  for (const char* component : kComponents) {
    std::string expected_input;
    std::map<std::string, std::optional<std::string>> expected_groups;
    if (expected_match.contains(component)) {
      const Json& c = expected_match[component];
      expected_input = c["input"].get<std::string>();
      for (const auto& [k, v] : c["groups"].items()) {
        expected_groups[k] = v.is_null() ? std::nullopt : std::optional(v.get<std::string>());
      }
    } else if (!is_exactly_empty(component)) {
      expected_groups["0"] = "";
    }
    const auto& actual = component_of(r, component);
    EXPECT_EQ(actual.input, expected_input) << "input of " << component;
    // Copied into a map so that the comparison ignores the order of the groups, while an unset
    // group still differs from an empty one.
    std::map<std::string, std::optional<std::string>> actual_groups(actual.groups.begin(),
                                                                    actual.groups.end());
    EXPECT_EQ(actual_groups, expected_groups) << "groups of " << component;
  }
}

TEST(UrlPatternWpt, UrlPatternTestData) {
  const std::filesystem::path file =
      std::filesystem::path(TAVORIN_WPT_DIR) / "urlpattern" / "urlpatterntestdata.json";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no " << file;
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // The JSON parser throws on an escape for half a surrogate pair, so the replacement has to
  // happen before parsing.
  const Json data = Json::parse(replace_lone_surrogates(text.str()));
  ASSERT_TRUE(data.is_array());
  size_t run = 0, skipped = 0;
  for (const Json& entry : data) {
    // The ordered Json type keeps keys in file order, so the dumped text follows the data file. A
    // type that sorts keys would change these names and break lookups by name.
    const std::string name = "Pattern: " + entry["pattern"].dump() + " Inputs: " +
                             (entry.contains("inputs") ? entry["inputs"].dump() : "undefined");
    if (needs_newer_unicode().count(name)) {
      ++skipped;
      continue;
    }
    SCOPED_TRACE(name);
    run_wpt_case(entry);
    ++run;
  }
  std::cout << "[ urlpattern ] " << run << " cases run, " << skipped
            << " skipped as needing Unicode data newer than ICU 72\n";
}

}  // namespace
