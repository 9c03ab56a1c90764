// authorise_request against the built-in table and small tables of its own:
// origin, invoke key, rule matching, and which answer or dispatch follows.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "access/authorise.h"
#include "access/generated_table.h"
#include "access/origin.h"

namespace tavorin::access {
namespace {

// Requests go through authorise_request by way of the fixture's send(), which collects the answer
// from the responder while a fake dispatcher records what was dispatched; a test reads both sides
// to tell a refusal from a call that got through. The fixture starts with the built-in table, and
// use_table() swaps in a small one for the authoriser and the dispatcher together. Dispatcher
// records pile up over several sends, so tests that count calls within a loop clear them first.
// The plain tests exercise the report gate, the key splitter and the origin classifier directly,
// without the fixture.
constexpr const char* kInvokeKey = "k3y-0f-th1s-run";

// A text that does not parse is recorded as a test failure and gives an empty Url, so callers can
// use the result without checking it.
url::Url parse(std::string_view text) {
  auto u = url::parse(text);
  EXPECT_TRUE(u) << text;
  return u ? *u : url::Url{};
}

struct Dispatched {
  std::optional<std::string> family;  // unset: the application's handler
  std::string command;
  std::string window_label;
  std::string webview_label;
  size_t rule_count = 0;
  // Tells a null rule list from an empty one, since rule_count is 0 for both.
  bool has_rules = false;
};

// Registered families and the commands each recognises; records what reaches
// it, and checks the table lock: held while the window label is read, free
// while a handler runs.
class FakeDispatcher : public Dispatcher {
 public:
  // This must be the same table object the Authoriser holds, or the lock probes would ask about a
  // lock that nobody takes.
  explicit FakeDispatcher(std::shared_ptr<AccessTable> table) : table_(std::move(table)) {}

  // Covers the three results of family_command: a family missing here, such as tray, gives
  // nullopt; a listed family without the command gives false; a listed command is answered.
  std::map<std::string, std::set<std::string>> families = {
      {"window", {"title"}},
      {"webview", {"get_all_webviews"}},  // knows no `print`
      {"__SHELL_CHANNEL__", {"fetch"}},
      {"opener", {"open_url"}},
      {"x", {"run"}},
  };
  // Maps a webview label to the label of its window.
  std::map<std::string, std::string> windows = {{"main", "main"}};
  bool app_recognises = false;

  std::vector<Dispatched> calls;
  int label_reads = 0;
  // Overwritten on each read, so it tells of the latest read only.
  bool table_locked_during_label_read = false;
  // Once set it stays set, even when a test clears the calls, so one dispatch under the lock shows
  // at the end of a loop.
  bool table_locked_during_command = false;

  // The call is recorded before the verdict, so an unrecognised command still counts as having
  // arrived. On false the responder is left unused, and the "not found" answer comes from
  // authorise_request.
  bool app_command(AuthorisedRequest& request) override {
    record(std::nullopt, request);
    if (app_recognises) request.responder.ok("app");
    return app_recognises;
  }
  // Nullopt and false lead to different texts: "plugin tray not found" for an unknown family,
  // "Command print not found" for a known family without that command.
  std::optional<bool> family_command(const std::string& family,
                                     AuthorisedRequest& request) override {
    record(family, request);
    auto it = families.find(family);
    if (it == families.end()) return std::nullopt;
    if (!it->second.count(request.command)) return false;
    request.responder.ok(family + "|" + request.command);
    return true;
  }
  // An unknown webview label gives an empty window label.
  std::string window_label_of(const std::string& webview_label) override {
    ++label_reads;
    table_locked_during_label_read = table_is_locked();
    auto it = windows.find(webview_label);
    return it == windows.end() ? std::string() : it->second;
  }

 private:
  // Asked from another thread, so the answer does not depend on who holds it.
  bool table_is_locked() const {
    bool locked = false;
    // The temporary lock is gone at the end of the statement, so a successful probe leaves the
    // table free again. Joining at once keeps the captured reference valid and makes the result
    // ready to return.
    std::thread([&] { locked = !table_->lock(std::try_to_lock).owns_lock(); }).join();
    return locked;
  }
  void record(std::optional<std::string> family, const AuthorisedRequest& request) {
    if (table_is_locked()) table_locked_during_command = true;
    // The family passed as an argument and the one stored in the request must agree; this is
    // compared before the next statement moves the argument away.
    EXPECT_EQ(request.family, family);
    calls.push_back({std::move(family), request.command, request.window_label,
                     request.webview_label, request.rules ? request.rules->size() : 0,
                     request.rules != nullptr});
  }
  std::shared_ptr<AccessTable> table_;
};

// What came back through the responder, if anything.
struct Outcome {
  std::optional<BridgeResponse> answer;
  bool answered() const { return answer.has_value(); }
  // The placeholder stands for both silence and a successful answer, so a test that expects a
  // refusal fails with readable text, and a test can compare with it to show that no error came.
  std::string error() const {
    if (!answer || answer->kind() != BridgeResponse::Kind::Error) return "<no error answer>";
    return answer->error_value().get<std::string>();
  }
};

class Authorise : public ::testing::Test {
 protected:
  void SetUp() override {
    auto table = build_access_table();
    // A fatal failure in SetUp makes the framework skip the test body, so tests never run without
    // a table.
    ASSERT_TRUE(table) << table.error();
    use_table(*table);
  }
  // Resets the key and the content base too, and builds a new dispatcher, which drops recorded
  // calls and altered window labels. Call it before changing any of these, and do not keep a
  // reference from dispatcher() across it.
  void use_table(std::shared_ptr<AccessTable> table) {
    auth_.table = table;
    auth_.invoke_key = kInvokeKey;
    auth_.content_base_url = parse(builtin_base_url());
    dispatcher_.emplace(table);
  }
  FakeDispatcher& dispatcher() { return *dispatcher_; }

  Outcome send(const std::string& cmd, std::string_view page_url,
               std::string invoke_key = kInvokeKey, const std::string& webview = "main") {
    BridgeRequest request;
    request.cmd = cmd;
    request.url = parse(page_url);
    request.invoke_key = std::move(invoke_key);
    // The responder writes here by reference, so the answer has to arrive before send() returns.
    // The fake dispatcher answers within the call, which keeps this so.
    Outcome out;
    authorise_request(auth_, *dispatcher_, webview, std::move(request),
                      Responder([&out](BridgeResponse r) { out.answer.emplace(std::move(r)); }));
    return out;
  }
  std::string base(std::string_view path = "") const {
    std::string b(builtin_base_url());
    if (!path.empty() && path.front() == '/') b.pop_back();
    return b + std::string(path);
  }

  Authoriser auth_;
  // Optional because the dispatcher has no default constructor and can be built only once there is
  // a table.
  std::optional<FakeDispatcher> dispatcher_;
};

TEST_F(Authorise, WrongInvokeKeyIsDroppedWithOneLineOnStandardError) {
  std::string wrong = kInvokeKey;
  // Only the last character differs, so a comparison of length or of a prefix would wrongly accept
  // this key.
  wrong.back() = 'X';
  // With a zero interval every report passes; otherwise the second command in the loop could print
  // nothing and fail the check for output.
  auth_.key_reports = std::make_shared<ReportGate>(std::chrono::seconds(0));
  for (const char* cmd : {"plugin:window|title", "plugin:__SHELL_CHANNEL__|fetch", "hello"}) {
    testing::internal::CaptureStderr();
    Outcome out = send(cmd, base("/"), wrong);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(out.answered()) << cmd;
    EXPECT_TRUE(dispatcher().calls.empty()) << cmd;
    // The key is checked before the table or the labels come into play, so not even the window
    // label is looked up.
    EXPECT_EQ(dispatcher().label_reads, 0) << cmd;
    // Needed before the next check: on an empty string both find() and size() - 1 give npos, and
    // the comparison would pass.
    ASSERT_FALSE(err.empty());
    // The first line break being the last character proves that there is exactly one complete
    // line.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_NE(err.find("__SHELL_INVOKE_KEY__"), std::string::npos) << err;
    EXPECT_NE(err.find(wrong), std::string::npos) << err;
    // The line may show the received key but must not give away the expected one.
    EXPECT_EQ(err.find(kInvokeKey), std::string::npos) << err;
  }
}

TEST_F(Authorise, WrongKeyLinesShowAShortPrefixAtMostOnceASecond) {
  // Both sends fall within the hour, so the second wrong key is refused without a line.
  auth_.key_reports = std::make_shared<ReportGate>(std::chrono::hours(1));
  // The tail after the shown prefix is 1 << 20 = 1048576 bytes, the count that the expected line
  // reports in its place.
  const std::string huge = std::string(kReportedKeyPrefix, 'k') + std::string(1 << 20, 'z');
  testing::internal::CaptureStderr();
  Outcome first = send("plugin:window|title", base("/"), huge);
  Outcome second = send("plugin:window|title", base("/"), "another wrong key");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(first.answered());
  EXPECT_FALSE(second.answered());
  EXPECT_EQ(err, "request refused: its key does not match __SHELL_INVOKE_KEY__ (received \"" +
                     std::string(kReportedKeyPrefix, 'k') + "\" ... 1048576 more bytes)\n");
}

TEST(ReportGate, LetsOneThroughPerInterval) {
  using namespace std::chrono_literals;
  // Times are passed in by hand, so the test needs no sleeping.
  ReportGate gate(1s);
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  EXPECT_TRUE(gate.pass(t0));
  EXPECT_FALSE(gate.pass(t0 + 999ms));
  // Exactly one interval is enough. The refused call at 999 ms did not restart the wait, or this
  // one would be refused as well.
  EXPECT_TRUE(gate.pass(t0 + 1s));
  // The wait now counts from the pass at 1 s, so nothing gets through before 2 s.
  EXPECT_FALSE(gate.pass(t0 + 1500ms));
  EXPECT_TRUE(gate.pass(t0 + 5s));
}

TEST_F(Authorise, ReceivedKeyWithLineBreaksStaysOnOneLine) {
  testing::internal::CaptureStderr();
  Outcome out = send("plugin:window|title", base("/"), "evil\nsecond line\r");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(out.answered());
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  EXPECT_EQ(err.find('\r'), std::string::npos) << err;
  // Each control character appears as a backslash, an x and two hex digits, so the text stays
  // readable on its single line.
  EXPECT_NE(err.find("evil\\x0asecond line\\x0d"), std::string::npos) << err;
}

TEST_F(Authorise, LocalPageOnTheBaseUrlIsDispatchedWhateverItsPath) {
  for (const char* path : {"", "/", "/bookings/42/edit", "/a?b=c#d", "/%E2%9C%93"}) {
    dispatcher().calls.clear();
    Outcome out = send("plugin:window|title", base(path));
    // Stops the test before calls[0] is read from an empty list.
    ASSERT_EQ(dispatcher().calls.size(), 1u) << path;
    const Dispatched& d = dispatcher().calls[0];
    EXPECT_EQ(d.family, "window");
    EXPECT_EQ(d.command, "title");
    EXPECT_EQ(d.window_label, "main");
    EXPECT_EQ(d.webview_label, "main");
    EXPECT_EQ(d.rule_count, 1u);
    ASSERT_TRUE(out.answered()) << path;
    EXPECT_EQ(out.answer->json_text(), "\"window|title\"");
  }
  // The label is read under the lock, but the lock is released before dispatch; a handler that
  // needed the table would otherwise have to wait for its own caller.
  EXPECT_TRUE(dispatcher().table_locked_during_label_read);
  EXPECT_FALSE(dispatcher().table_locked_during_command);
}

// The text shows how far a request came. "not allowed by ACL" quotes the whole key and comes from
// the rule check, before any dispatch; the two "not found" texts come after a dispatch and name
// only the family or the command.
TEST_F(Authorise, RefusalsAndTheirTexts) {
  struct Case {
    std::string cmd;
    std::string page;
    std::string error;
  };
  const std::string local = base("/page");
  const std::vector<Case> cases = {
      {"plugin:opener|open_url", local, "Command plugin:opener|open_url not allowed by ACL"},
      {"plugin:window|set_title", local, "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:tray|get_by_id", local, "plugin tray not found"},
      {"plugin:webview|print", local, "Command print not found"},
      // No `|`: looked up as the whole key, which has no rule.
      {"plugin:window", local, "Command plugin:window not allowed by ACL"},
      // A second `|` stays part of the key.
      {"plugin:window|title|x", local, "Command plugin:window|title|x not allowed by ACL"},
      {"plugin:window|title|", local, "Command plugin:window|title| not allowed by ACL"},
      // Letter case is not folded.
      {"plugin:Window|title", local, "Command plugin:Window|title not allowed by ACL"},
      {"plugin:window|Title", local, "Command plugin:window|Title not allowed by ACL"},
      {"PLUGIN:window|title", local, "Command PLUGIN:window|title not found"},
      // Application commands: let through locally, refused from elsewhere.
      {"hello", local, "Command hello not found"},
      {"", local, "Command  not found"},
      {"hello", "https://elsewhere.example/", "Command hello not allowed by ACL"},
      // The channel family's other keys need a rule like any other.
      {"plugin:__SHELL_CHANNEL__|fetch2", local,
       "Command plugin:__SHELL_CHANNEL__|fetch2 not allowed by ACL"},
      {"plugin:__SHELL_CHANNEL__|fetch|x", local,
       "Command plugin:__SHELL_CHANNEL__|fetch|x not allowed by ACL"},
  };
  for (const Case& c : cases) {
    Outcome out = send(c.cmd, c.page);
    EXPECT_EQ(out.error(), c.error) << c.cmd << " from " << c.page;
  }
}

TEST_F(Authorise, OnlyCommandsWithARuleReachTheirFamily) {
  send("plugin:opener|open_url", base("/"));
  send("plugin:window|title|x", base("/"));
  send("plugin:window|set_title", base("/"));
  EXPECT_TRUE(dispatcher().calls.empty());
  // This key has a rule but no registered family, so it reaches the dispatcher, which then reports
  // the family as unknown.
  send("plugin:tray|get_by_id", base("/"));
  ASSERT_EQ(dispatcher().calls.size(), 1u);
  EXPECT_EQ(dispatcher().calls[0].family, "tray");
  EXPECT_EQ(dispatcher().calls[0].command, "get_by_id");
}

TEST_F(Authorise, ApplicationCommandsGoToTheApplicationHandler) {
  dispatcher().app_recognises = true;
  // Without the "plugin:" prefix a bar has no meaning, and the whole text is the command name.
  Outcome out = send("hello|world", base("/"));
  ASSERT_EQ(dispatcher().calls.size(), 1u);
  EXPECT_FALSE(dispatcher().calls[0].family);
  EXPECT_EQ(dispatcher().calls[0].command, "hello|world");
  EXPECT_FALSE(dispatcher().calls[0].has_rules);
  ASSERT_TRUE(out.answered());
  EXPECT_EQ(out.answer->kind(), BridgeResponse::Kind::Json);

  dispatcher().calls.clear();
  // The handler would still recognise the command, so the empty call list shows that the remote
  // origin alone stopped it.
  out = send("hello", "https://elsewhere.example/");
  EXPECT_TRUE(dispatcher().calls.empty());
}

TEST_F(Authorise, OtherPortOrPlainHttpIsRemote) {
  auto base_url = parse(builtin_base_url());
  // A base URL without a port counts as 443, so the other port is then 444.
  std::string other_port = "https://" + base_url.hostname() + ":" +
                           std::to_string(base_url.port.value_or(443) + 1) + "/";
  std::string plain_http = "http://" + base_url.host_with_port() + "/";
  for (const std::string& page : {other_port, plain_http}) {
    // Confirms the classification first, so that the refusals below can be put down to the origin.
    EXPECT_TRUE(classify_origin(parse(page), auth_.content_base_url, {}).is_remote()) << page;
    EXPECT_EQ(send("plugin:window|title", page).error(),
              "Command plugin:window|title not allowed by ACL")
        << page;
    // The remote print rule names the base URL, which neither page is on.
    EXPECT_EQ(send("plugin:webview|print", page).error(),
              "Command plugin:webview|print not allowed by ACL")
        << page;
  }
  EXPECT_TRUE(dispatcher().calls.empty());
}

TEST_F(Authorise, RemotePageOnTheHostedPatternMayPrintOnly) {
  // With the built-in content origin as the content base, the hosted pages
  // are remote and only the remote print rule applies to them.
  auth_.content_base_url = parse(kBuiltinContentOrigin);
  // The rest of the test means something only if these pages really count as remote.
  ASSERT_TRUE(classify_origin(parse(base("/x")), auth_.content_base_url, {}).is_remote());
  EXPECT_EQ(send("plugin:window|title", base("/x")).error(),
            "Command plugin:window|title not allowed by ACL");
  // This text is proof of passing the rule check: the fake webview family knows no print, so the
  // refusal comes from the dispatch.
  EXPECT_EQ(send("plugin:webview|print", base("/x")).error(), "Command print not found");
  ASSERT_EQ(dispatcher().calls.size(), 1u);
  EXPECT_EQ(dispatcher().calls[0].command, "print");
  EXPECT_EQ(dispatcher().calls[0].rule_count, 1u);  // the remote rule alone
}

TEST_F(Authorise, AnotherWindowMatchesNoRule) {
  // Webview "side" lies in window "settings"; neither label fits the rule for the main window.
  dispatcher().windows["side"] = "settings";
  EXPECT_EQ(send("plugin:window|title", base("/"), kInvokeKey, "side").error(),
            "Command plugin:window|title not allowed by ACL");
  EXPECT_TRUE(dispatcher().calls.empty());
}

TEST_F(Authorise, ChannelFetchPassesWithoutARule) {
  // Establishes that no rule exists, so the passes below come from the exemption for this one key.
  // The invoke key is still required, as the wrong-key test shows.
  ASSERT_EQ(auth_.table->allow_rules(kChannelFetchKey), nullptr);
  for (const char* page : {"https://elsewhere.example/", "shell://localhost/"}) {
    dispatcher().calls.clear();
    Outcome out = send(std::string(kChannelFetchKey), page);
    ASSERT_EQ(dispatcher().calls.size(), 1u) << page;
    EXPECT_EQ(dispatcher().calls[0].family, "__SHELL_CHANNEL__");
    EXPECT_EQ(dispatcher().calls[0].command, "fetch");
    EXPECT_FALSE(dispatcher().calls[0].has_rules);
    EXPECT_TRUE(out.answered());
  }
}

// Small tables of their own, for the rules the built-in table has none of.
std::shared_ptr<AccessTable> small_table(
    std::vector<std::pair<std::string, std::vector<RuleSource>>> allow,
    std::vector<std::pair<std::string, std::vector<RuleSource>>> deny) {
  TableSource source;
  source.allow = std::move(allow);
  source.deny = std::move(deny);
  // A table that does not build is recorded as a failure with its error text and comes back as
  // null.
  auto table = build_table(std::move(source));
  EXPECT_TRUE(table) << table.error();
  return table ? *table : nullptr;
}

// The fields are scope id, window patterns, webview patterns and remote URL pattern. With the last
// one unset, the rule applies to local pages only.
const RuleSource kLocalMain{std::nullopt, {"main"}, {}, std::nullopt};

TEST_F(Authorise, DenyRuleWithAMatchingOriginWins) {
  use_table(small_table(
      {{"plugin:x|run", {kLocalMain}}, {"plugin:x|other", {kLocalMain}}},
      {// Its labels name some other window: they play no part in denying.
       {"plugin:x|run", {RuleSource{std::nullopt, {"elsewhere"}, {"nowhere"}, std::nullopt}}},
       // A remote deny rule does not touch local pages.
       {"plugin:x|other", {RuleSource{std::nullopt, {"main"}, {}, "https://*"}}}}));
  // The allow rule for this key matches the page, so only the deny rule can explain the refusal.
  EXPECT_EQ(send("plugin:x|run", base("/")).error(), "Command plugin:x|run not allowed by ACL");
  Outcome out = send("plugin:x|other", base("/"));
  EXPECT_TRUE(out.answered());
  ASSERT_EQ(dispatcher().calls.size(), 1u);
  EXPECT_EQ(dispatcher().calls[0].command, "other");
  // Family x knows only run, so this error comes from the dispatcher and shows that the request
  // got past the deny rule.
  EXPECT_EQ(out.error(), "Command other not found");
}

TEST_F(Authorise, RemoteDenyRuleRefusesPagesItsPatternAccepts) {
  // The pattern takes in both hosts used below, so the narrower deny rule decides between them.
  // That rule lists no labels and still denies.
  const RuleSource remote_any{std::nullopt, {"main"}, {}, "https://*.example/*"};
  use_table(
      small_table({{"plugin:x|run", {remote_any}}},
                  {{"plugin:x|run", {RuleSource{std::nullopt, {}, {}, "https://bad.example/*"}}}}));
  // The placeholder means that no error came back, so the page was let through.
  EXPECT_EQ(send("plugin:x|run", "https://good.example/p").error(), "<no error answer>");
  EXPECT_EQ(send("plugin:x|run", "https://bad.example/p").error(),
            "Command plugin:x|run not allowed by ACL");
}

TEST_F(Authorise, WebViewPatternAllowsWhereTheWindowPatternDoesNot) {
  use_table(small_table(
      {{"plugin:x|run", {RuleSource{std::nullopt, {"other-window"}, {"ma?n"}, std::nullopt}}},
       {"plugin:x|other", {RuleSource{std::nullopt, {"other-window"}, {"side*"}, std::nullopt}}}},
      {}));
  // Both labels are "main" here. "ma?n" matches the webview although "other-window" misses the
  // window, so one fitting label list is enough; for the other key neither list fits.
  Outcome out = send("plugin:x|run", base("/"));
  EXPECT_TRUE(out.answered());
  EXPECT_EQ(out.answer->kind(), BridgeResponse::Kind::Json);
  EXPECT_EQ(send("plugin:x|other", base("/")).error(), "Command plugin:x|other not allowed by ACL");
}

TEST_F(Authorise, KeptRulesAreTheMatchingOnesInTableOrder) {
  const RuleSource other{std::nullopt, {"other"}, {}, std::nullopt};
  const RuleSource main_scoped{uint64_t{7}, {"m*"}, {}, std::nullopt};
  const RuleSource remote{std::nullopt, {"main"}, {}, "https://*"};
  use_table(small_table({{"plugin:x|run", {kLocalMain, other, remote, main_scoped}}}, {}));
  // The table is called directly here, without authorise_request, so the test takes the lock
  // itself.
  auto lock = auth_.table->lock();
  auto rules = auth_.table->match_rules("plugin:x|run", "main", "main", RequestOrigin::local());
  ASSERT_TRUE(rules);
  // Of the four rules, other fails on its label and remote fails on the origin. That leaves
  // kLocalMain without a scope, then main_scoped with 7, in the order they were given.
  ASSERT_EQ(rules->size(), 2u);
  EXPECT_FALSE((*rules)[0].scope_id);
  EXPECT_EQ((*rules)[1].scope_id, uint64_t{7});
  // A pattern without wildcards must fit the whole label, so "other" does not take "other2". No
  // match gives nullopt, not an empty list.
  EXPECT_FALSE(auth_.table->match_rules("plugin:x|run", "other2", "v", RequestOrigin::local()));
}

// The shared lists that every call gets agree with a fresh match, whether
// all, some or none of a key's local rules pass the labels, for local and
// remote pages and denied keys.
TEST_F(Authorise, SharedRuleListsAgreeWithAFreshMatch) {
  const RuleSource other{std::nullopt, {"other"}, {}, std::nullopt};
  const RuleSource main_scoped{uint64_t{7}, {"m*"}, {}, std::nullopt};
  const RuleSource remote{uint64_t{9}, {"main"}, {}, "https://*.example/*"};
  // The keys cover a mix of rules, local rules only, a remote rule only, an allowed key that is
  // also denied, and a denied key with no allow rule. "plugin:x|none" below is in neither list.
  use_table(small_table({{"plugin:x|run", {kLocalMain, other, remote, main_scoped}},
                         {"plugin:x|all", {kLocalMain, main_scoped}},
                         {"plugin:x|remote", {remote}},
                         {"plugin:x|denied", {kLocalMain}}},
                        {{"plugin:x|denied", {other}}, {"plugin:x|gone", {kLocalMain}}}));
  // One local page, one remote page that the remote pattern accepts, and one that it does not.
  const std::vector<RequestOrigin> origins = {RequestOrigin::local(),
                                              RequestOrigin::remote(parse("https://a.example/p")),
                                              RequestOrigin::remote(parse("https://a.test/p"))};
  // Reduces a list to its scope ids in order, so that lists compare by content. Null and empty
  // both come out empty, which is why presence is compared separately.
  const auto scopes = [](const RuleList* rules) {
    std::vector<std::optional<uint64_t>> out;
    if (rules)
      for (const CommandRule& r : *rules) out.push_back(r.scope_id);
    return out;
  };
  auto lock = auth_.table->lock();
  for (const char* key : {"plugin:x|run", "plugin:x|all", "plugin:x|remote", "plugin:x|denied",
                          "plugin:x|gone", "plugin:x|none"}) {
    // For a local page and "plugin:x|run", main keeps two rules, other keeps one, mx keeps only
    // the "m*" rule, and v keeps none.
    for (const auto& [window, webview] : std::vector<std::pair<std::string, std::string>>{
             {"main", "main"}, {"other", "v"}, {"mx", "v"}, {"v", "v"}}) {
      for (size_t o = 0; o < origins.size(); ++o) {
        auto fresh = auth_.table->match_rules(key, window, webview, origins[o]);
        auto shared = auth_.table->matched_rules(key, window, webview, origins[o]);
        // Names the combination in any failure message, since all of them run through the same two
        // checks.
        SCOPED_TRACE(std::string(key) + " " + window + " origin " + std::to_string(o));
        EXPECT_EQ(fresh.has_value(), shared != nullptr);
        EXPECT_EQ(scopes(fresh ? &*fresh : nullptr), scopes(shared.get()));
      }
    }
  }
}

TEST_F(Authorise, SecondBarEndsTheCommandPartOfAnAllowedKey) {
  use_table(small_table({{"plugin:x|run|extra", {kLocalMain}}, {"plugin:|run", {kLocalMain}}}, {}));
  // The rule is looked up by the whole key, but the dispatch takes only the parts around the first
  // bar, so family x receives "run" although this table has no rule for "plugin:x|run".
  Outcome out = send("plugin:x|run|extra", base("/"));
  ASSERT_EQ(dispatcher().calls.size(), 1u);
  EXPECT_EQ(dispatcher().calls[0].family, "x");
  EXPECT_EQ(dispatcher().calls[0].command, "run");
  EXPECT_EQ(out.answer->kind(), BridgeResponse::Kind::Json);
  // The family name is empty, hence the two spaces in the text.
  EXPECT_EQ(send("plugin:|run", base("/")).error(), "plugin  not found");
}

TEST(CommandKey, Splits) {
  struct Case {
    const char* key;
    bool is_family;
    const char* family;
    const char* command;
  };
  // The prefix must be exactly "plugin:" in lower case. The command ends at a second bar, and a
  // missing part comes out empty. Without the prefix both parts stay empty, so the key itself is
  // the only name left.
  const Case cases[] = {
      {"plugin:window|title", true, "window", "title"},
      {"plugin:window", true, "window", ""},
      {"plugin:window|", true, "window", ""},
      {"plugin:window|title|more|x", true, "window", "title"},
      {"plugin:|x", true, "", "x"},
      {"plugin:", true, "", ""},
      {"plugin", false, "", ""},
      {"Plugin:window|title", false, "", ""},
      {"title", false, "", ""},
  };
  for (const Case& c : cases) {
    CommandKey k = split_command_key(c.key);
    EXPECT_EQ(k.is_family, c.is_family) << c.key;
    EXPECT_EQ(k.family, c.family) << c.key;
    EXPECT_EQ(k.command, c.command) << c.key;
  }
}

TEST(ClassifyOrigin, FirstMatchingTestDecides) {
  struct Case {
    const char* page;
    const char* content_base;
    bool local;
  };
  // User info is ignored, the host's letter case is folded, and an explicit 443 equals the https
  // default; another port, scheme or subdomain makes the page remote.
  const Case cases[] = {
      // The built-in content origin, whatever the content base.
      {"shell://localhost/", "https://app.example/", true},
      {"shell://localhost/any/path?q#h", "https://app.example/", true},
      {"shell://other/", "https://app.example/", false},
      {"shellx://localhost/", "https://app.example/", false},
      // Relative to the content base: scheme, host and port.
      {"https://app.example/", "https://app.example/", true},
      {"https://app.example/deep/path?q=1#f", "https://app.example/", true},
      {"https://user:pw@app.example/x", "https://app.example/", true},
      {"https://APP.example:443/x", "https://app.example/", true},
      {"https://app.example:444/", "https://app.example/", false},
      {"http://app.example/", "https://app.example/", false},
      {"https://sub.app.example/", "https://app.example/", false},
      {"https://app.example/", "shell://localhost", false},
      // A base with an opaque path takes nothing relative to it.
      {"mailto:a@b", "mailto:c@d", false},
  };
  for (const Case& c : cases) {
    RequestOrigin o = classify_origin(parse(c.page), parse(c.content_base), {});
    EXPECT_EQ(o.is_local(), c.local) << c.page << " against " << c.content_base;
    if (!c.local) {
      // A remote origin keeps the page's URL, which remote rule patterns are matched against; the
      // assertion stops the test before a null one is used.
      ASSERT_NE(o.url(), nullptr);
      EXPECT_EQ(o.url()->href(), parse(c.page).href());
    }
  }
}

TEST(ClassifyOrigin, RegisteredSchemesAreLocalByExactText) {
  const url::Url content_base = parse("https://app.example/");
  EXPECT_TRUE(classify_origin(parse("myapp://x/y"), content_base, {"other", "myapp"}).is_local());
  // Neither a shorter nor a longer scheme name counts, so "myap" and "myapp2" leave a myapp page
  // remote.
  EXPECT_FALSE(classify_origin(parse("myapp://x/y"), content_base, {"myap", "myapp2"}).is_local());
  EXPECT_FALSE(classify_origin(parse("myapp://x/y"), content_base, {}).is_local());
}

}  // namespace
}  // namespace tavorin::access
