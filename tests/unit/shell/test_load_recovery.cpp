// Failed loads, hung pages and web processes that keep ending, on the
// headless backend: the retry schedule, the crash count, the bar, and the
// shell's own pages.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>

#include "bridge/harness.h"
#include "shell/load_recovery.h"
#include "shell/shell_pages.h"

using namespace tavorin;
using namespace std::chrono_literals;
using Failure = platform::LoadFailure;
using Problem = platform::LoadFailure::TlsProblem;

namespace {

constexpr const char* kBase = "https://app.example/";

// The defaults describe a failure that is retried: a GET of the base page on an unreachable
// server. Each test changes just the part it is about. A Tls failure also gets a certificate
// problem, so that its page has a reason to show.
Failure failure(std::string url = kBase, Failure::Kind kind = Failure::Kind::Unreachable,
                std::string method = "GET") {
  Failure f;
  f.kind = kind;
  f.url = std::move(url);
  f.method = std::move(method);
  if (kind == Failure::Kind::Tls) f.tls_problems = {Problem::WrongHost};
  return f;
}

TEST(RetryDelay, GrowsToFiveMinutesAndIsSpreadByAFifthEitherWay) {
  const std::vector<std::pair<size_t, std::chrono::milliseconds>> cases = {
      {0, 1s},   {1, 2s},   {2, 5s},   {3, 10s},   {4, 30s},     {5, 60s},          {6, 120s},
      {7, 240s}, {8, 300s}, {9, 300s}, {64, 300s}, {1000, 300s}, {size_t(-1), 300s}};
  for (auto [attempt, wait] : cases) {
    EXPECT_EQ(shell::retry_wait(attempt), wait) << attempt;
    EXPECT_EQ(shell::retry_delay(attempt, 0), wait) << attempt;
    EXPECT_EQ(shell::retry_delay(attempt, -1), wait * 4 / 5) << attempt;
    EXPECT_EQ(shell::retry_delay(attempt, 1), wait * 6 / 5) << attempt;
    EXPECT_EQ(shell::retry_delay(attempt, 7), wait * 6 / 5) << attempt;  // held to the bound
  }
  for (int i = 0; i < 1000; ++i) {
    const double spread = shell::random_spread();
    ASSERT_GE(spread, -1);
    ASSERT_LE(spread, 1);
  }
}

TEST(RetriesByItself, OnlyGetsOfTheBaseOriginThatDidNotFailTheirCertificate) {
  struct Case {
    Failure failure;
    bool retried;
  };
  const std::vector<Case> cases = {
      {failure(), true},
      {failure("https://app.example/bookings?day=3"), true},
      {failure(kBase, Failure::Kind::NoSuchHost), true},
      {failure(kBase, Failure::Kind::Handshake), true},
      {failure(kBase, Failure::Kind::TimedOut), true},
      {failure(kBase, Failure::Kind::Other), true},
      {failure(kBase, Failure::Kind::Tls), false},
      {failure(kBase, Failure::Kind::Unreachable, "POST"), false},
      {failure(kBase, Failure::Kind::Unreachable, "PUT"), false},
      {failure(kBase, Failure::Kind::Unreachable, ""), false},  // a method not known
      {failure("https://app.example:8443/"), false},            // another port, another origin
      {failure("http://app.example/"), false},
      {failure("https://elsewhere.example/"), false},
      {failure("not a url"), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::retries_by_itself(c.failure, kBase), c.retried)
        << c.failure.url << " " << c.failure.method << " " << int(c.failure.kind);
}

TEST(PageKind, OfflineOnlyForWhatAMissingNetworkCauses) {
  using K = shell::ShellPage::Kind;
  struct Case {
    Failure::Kind failure;
    bool network;
    K page;
  };
  const std::vector<Case> cases = {
      {Failure::Kind::NoSuchHost, false, K::Offline},
      {Failure::Kind::Unreachable, false, K::Offline},
      {Failure::Kind::NoSuchHost, true, K::NoSuchHost},
      {Failure::Kind::Unreachable, true, K::Unreachable},
      // The monitor's "no network" does not make these a missing network.
      {Failure::Kind::TimedOut, false, K::TimedOut},
      {Failure::Kind::Tls, false, K::Tls},
      {Failure::Kind::Handshake, false, K::Handshake},
      {Failure::Kind::Other, false, K::Other},
  };
  for (const auto& c : cases) {
    Failure f = failure(kBase, c.failure);
    f.network_available = c.network;
    EXPECT_EQ(shell::page_kind(f), c.page) << int(c.failure) << " " << c.network;
  }
}

TEST(CrashRecord, TheThirdEndWithinAMinuteIsOneTooMany) {
  // Times are passed in by the caller, so the test needs no real clock and no waiting.
  const auto t0 = std::chrono::steady_clock::time_point(10h);
  shell::CrashRecord record;
  EXPECT_FALSE(record.count(t0));
  EXPECT_FALSE(record.count(t0 + 30s));
  EXPECT_TRUE(record.count(t0 + 59s));

  // Spread out, they never add up: the window slides.
  shell::CrashRecord spread;
  // At 31 s apart a minute holds two ends at most: when the one at 62 s is counted, the one at 0 s
  // is already out of the window.
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(spread.count(t0 + i * 31s)) << i;

  // Without clear() the next end, at 60 s, would join those at 30 s and 59 s and be the third
  // within a minute.
  record.clear();
  EXPECT_FALSE(record.count(t0 + 60s));
}

TEST(ShellPages, EscapeWhatComesFromOutsideAndLoadNothing) {
  shell::ShellPage page;
  page.kind = shell::ShellPage::Kind::Unreachable;
  page.app_name = "Tavorin";
  page.host = "<b>host</b>";
  // Holds the characters that matter in HTML text and in quoted attributes. The `">` at the start
  // of the query would end the href and open a tag if it were copied unescaped.
  page.url = "https://app.example/?q=\"><script>alert(1)</script>&x='y'";
  page.retrying = true;
  const std::string html = shell::shell_page_html(page);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_NE(html.find("&lt;b&gt;host&lt;/b&gt;"), std::string::npos);
  EXPECT_NE(html.find("href=\"https://app.example/?q=&quot;&gt;&lt;script&gt;alert(1)&lt;/"
                      "script&gt;&amp;x=&#39;y&#39;\""),
            std::string::npos);
  // With `default-src 'none'` the page may fetch nothing and run no script; the inline style is
  // the one exception.
  EXPECT_NE(html.find("content=\"default-src 'none'; style-src 'unsafe-inline'; form-action "
                      "'none'; base-uri 'none'\""),
            std::string::npos);
  EXPECT_NE(html.find("prefers-color-scheme: dark"), std::string::npos);
  EXPECT_NE(html.find("<h1>The server cannot be reached</h1>"), std::string::npos);
  EXPECT_NE(html.find(">Try Again</a>"), std::string::npos);
  EXPECT_NE(html.find("tries again by itself"), std::string::npos);
  // Nothing to fetch: the only URL in it is the link back.
  EXPECT_EQ(html.find("src="), std::string::npos);
  EXPECT_EQ(html.find("url("), std::string::npos);
}

TEST(ShellPages, SayWhatHappened) {
  using Kind = shell::ShellPage::Kind;
  const std::vector<std::pair<Kind, std::string>> cases = {
      {Kind::Offline, "You are offline"},
      {Kind::NoSuchHost, "The server cannot be found"},
      {Kind::Unreachable, "The server cannot be reached"},
      {Kind::TimedOut, "The server took too long to answer"},
      {Kind::Tls, "The connection is not secure"},
      {Kind::Handshake, "The secure connection failed"},
      {Kind::Crashed, "The page stopped unexpectedly"},
      {Kind::Other, "The page could not be loaded"},
  };
  for (const auto& [kind, heading] : cases) {
    shell::ShellPage page;
    page.kind = kind;
    page.host = "app.example";
    page.url = kBase;
    const std::string html = shell::shell_page_html(page);
    EXPECT_NE(html.find("<h1>" + heading + "</h1>"), std::string::npos) << heading;
    EXPECT_EQ(html.find(">Reload</a>") != std::string::npos, kind == Kind::Crashed) << heading;
    EXPECT_EQ(html.find("tries again"), std::string::npos) << heading;  // not retrying
    // Only a refused certificate is called untrusted, and only then is it
    // sure that nothing was sent.
    EXPECT_EQ(html.find("cannot be trusted") != std::string::npos, kind == Kind::Tls) << heading;
    EXPECT_EQ(html.find("Nothing was sent") != std::string::npos, kind == Kind::Tls) << heading;
  }
  shell::ShellPage tls;
  tls.kind = Kind::Tls;
  tls.host = "app.example";
  tls.url = kBase;
  tls.tls_problems = {Problem::UnknownIssuer, Problem::WrongHost, Problem::NotYetValid,
                      Problem::Expired, Problem::Other};
  const std::string html = shell::shell_page_html(tls);
  for (const char* text : {"issued by an authority that this computer does not trust",
                           "issued for another site, not for app.example", "is not valid yet",
                           "has expired", "failed a check that the system does not name"})
    EXPECT_NE(html.find(text), std::string::npos) << text;
  EXPECT_EQ(html.find("secure connection could not be set up"), std::string::npos);
}

// The main web view with its recovery, as the setup hook makes them.
class Recovery : public testing::Test {
 protected:
  void SetUp() override {
    recovery = std::make_shared<shell::LoadRecovery>(*h.app, "main", kBase,
                                                     [this] { return spread ? spread() : 0.0; });
    platform::WindowSpec window;
    window.label = "main";
    window.webview = bridge::prepare_webview(*h.app, "main", "main");
    window.webview.url = kBase;
    recovery->attach(window.webview);
    auto created = h.rt->create_window(std::move(window));
    ASSERT_TRUE(created.has_value());
    h.app->registry().add(*created);
    win = h.rt->window("main").get();
    web = &win->headless_webview();
  }

  size_t loads() const { return web->loads().size(); }
  // The document the web view reloaded after its process ended commits.
  void reloaded() { ASSERT_TRUE(web->navigate(web->url())); }
  // The bridge's answer to a call from the page shown.
  int bridge_status() {
    auto answer =
        web->send_scheme_request("ipc", bridge_test::BridgeHarness::post("plugin%3Atest%7Cecho"));
    return answer ? answer->status : 0;
  }
  // Web processes the shell has had the engine start: each reload and each
  // page asked for needs one once the last has ended.
  size_t asked() const { return size_t(web->reloads()) + loads() + web->own_pages().size(); }

  std::function<double()> spread;  // the retries' spread; none: 0, the plain waits
  bridge_test::BridgeHarness h;
  std::shared_ptr<shell::LoadRecovery> recovery;
  platform::HeadlessWindow* win = nullptr;
  platform::HeadlessWebView* web = nullptr;
};

TEST_F(Recovery, AFailedLoadShowsTheShellsPageKeepingItsUrlAndRetriesOnSchedule) {
  EXPECT_TRUE(web->fail_load(failure()));
  ASSERT_EQ(web->own_pages().size(), 1u);
  EXPECT_EQ(web->own_pages()[0].url, kBase);
  EXPECT_NE(web->own_pages()[0].html.find("The server cannot be reached"), std::string::npos);
  EXPECT_TRUE(web->showing_own_page());
  EXPECT_EQ(web->url(), kBase);

  // 1, 2, 5, 10, 30 s, then doubling to five minutes (with no spread here):
  // each wait counted from the failure of the retry before.
  for (int wait : {1, 2, 5, 10, 30, 60, 120, 240, 300, 300}) {
    const size_t before = loads();
    h.rt->advance(std::chrono::seconds(wait) - 1ms);
    EXPECT_EQ(loads(), before) << wait;
    h.rt->advance(1ms);
    ASSERT_EQ(loads(), before + 1) << wait;
    EXPECT_EQ(web->loads().back(), kBase);
    web->fail_load(failure());
  }
  // The server answers: the application is back, and nothing more is tried.
  h.rt->advance(300s);
  ASSERT_TRUE(web->finish_load());
  EXPECT_FALSE(web->showing_own_page());
  const size_t done = loads();
  h.rt->advance(10min);
  recovery->focus_changed(true);
  recovery->network_changed(true);
  EXPECT_EQ(loads(), done);
  EXPECT_EQ(h.rt->timers(), 0u);

  // A failure after success starts the schedule again from one second.
  web->fail_load(failure());
  h.rt->advance(1s);
  EXPECT_EQ(loads(), done + 1);
}

TEST_F(Recovery, CertificatesPostsAndOtherSitesAreNeverRetriedByThemselves) {
  // One failure for each reason not to retry: the certificate, the method, the origin. Neither
  // time, focus nor the network may start a load, so the count stays 0 through all rounds.
  for (const Failure& f :
       {failure(kBase, Failure::Kind::Tls), failure(kBase, Failure::Kind::Unreachable, "POST"),
        failure("https://elsewhere.example/page")}) {
    EXPECT_TRUE(web->fail_load(f)) << f.url;
    EXPECT_EQ(web->own_pages().back().url, f.url);
    h.rt->advance(10min);
    recovery->focus_changed(true);
    recovery->network_changed(true);
    EXPECT_EQ(loads(), 0u) << f.url << " " << f.method;
    EXPECT_EQ(web->own_pages().back().html.find("tries again"), std::string::npos);
  }
  // Index 0 is the page of the first round, the Tls failure, whose problem was set to WrongHost by
  // failure().
  EXPECT_NE(web->own_pages()[0].html.find("issued for another site, not for app.example"),
            std::string::npos);
}

TEST_F(Recovery, OnlyWebPagesGetTheShellsPage) {
  // False leaves the failure to the backend: no page of the shell's is made for schemes that are
  // not of the web.
  EXPECT_FALSE(web->fail_load(failure("file:///etc/hosts")));
  EXPECT_FALSE(web->fail_load(failure("ipc://localhost/x")));
  EXPECT_TRUE(web->own_pages().empty());
}

TEST_F(Recovery, TheNetworkComingBackAndTheWindowsFocusRetryAtOnceButAtMostOnceInTenSeconds) {
  web->fail_load(failure());
  recovery->network_changed(false);
  EXPECT_EQ(loads(), 0u);
  recovery->network_changed(true);
  EXPECT_EQ(loads(), 1u);
  // One retry at a time: while it has not ended, nothing starts another.
  h.rt->advance(10s);
  recovery->focus_changed(true);
  EXPECT_EQ(loads(), 1u);
  web->fail_load(failure());
  // A long outage: the schedule is out to five minutes.
  for (int wait : {1, 2, 5, 10, 30, 60, 120, 240}) {
    h.rt->advance(std::chrono::seconds(wait));
    web->fail_load(failure());
  }
  const size_t before = loads();
  // Ten focus changes in five seconds start one retry; the network coming
  // back within the ten seconds starts none either.
  for (int i = 0; i < 10; ++i) {
    recovery->focus_changed(false);
    recovery->focus_changed(true);
    if (i == 0) {
      EXPECT_EQ(loads(), before + 1);
      web->fail_load(failure());
    }
    h.rt->advance(500ms);
  }
  recovery->network_changed(true);
  EXPECT_EQ(loads(), before + 1);
  h.rt->advance(5s);  // ten seconds after that one
  recovery->focus_changed(true);
  EXPECT_EQ(loads(), before + 2);
}

TEST_F(Recovery, ARetryThatWaitsForTheUserComesOnceTheTenSecondsAreOver) {
  web->fail_load(failure());
  recovery->focus_changed(true);
  ASSERT_EQ(loads(), 1u);
  web->fail_load(failure());
  ASSERT_TRUE(win->hide().has_value());
  h.rt->advance(2s);  // its time came while nobody was looking
  ASSERT_TRUE(win->show().has_value());
  recovery->focus_changed(true);  // too soon after the last
  EXPECT_EQ(loads(), 1u);
  h.rt->advance(8s - 1ms);
  EXPECT_EQ(loads(), 1u);
  h.rt->advance(1ms);
  EXPECT_EQ(loads(), 2u);
}

TEST_F(Recovery, EachWaitIsSpreadByUpToAFifthEitherWay) {
  spread = shell::random_spread;
  web->fail_load(failure());
  std::set<int64_t> offsets;
  for (size_t attempt = 0; attempt < 11; ++attempt) {
    const auto wait = shell::retry_wait(attempt);
    const size_t before = loads();
    auto waited = wait * 4 / 5 - 1ms;
    h.rt->advance(waited);
    ASSERT_EQ(loads(), before) << attempt;
    while (loads() == before && waited <= wait * 6 / 5) {
      h.rt->advance(10ms);
      waited += 10ms;
    }
    ASSERT_EQ(loads(), before + 1) << attempt;
    EXPECT_LE(waited, wait * 6 / 5 + 10ms) << attempt;
    offsets.insert((waited - wait).count() * 1000 / wait.count());
    web->fail_load(failure());
  }
  EXPECT_GT(offsets.size(), 1u);  // not one offset for every wait
}

TEST_F(Recovery, HoweverARetrysLoadEndsTheNextComesOrTheRetriesStop) {
  struct Case {
    const char* how;
    std::function<void()> end;
    bool again;
  };
  const std::vector<Case> cases = {
      {"failed", [&] { web->fail_load(failure()); }, true},
      {"turned into a download", [&] { web->drop_load(kBase); }, true},
      {"cancelled, no URL", [&] { web->drop_load(""); }, true},
      {"its process ended, and the reload ended too",
       [&] {
         web->crash_web_process();
         web->drop_load(kBase);
       },
       true},
      {"committed", [&] { web->finish_load(); }, false},
  };
  web->fail_load(failure());
  for (const auto& c : cases) {
    h.rt->advance(6min);  // the retry is due, whatever the step
    const size_t before = loads();
    ASSERT_GE(before, 1u) << c.how;
    h.rt->advance(6min);  // and while it is in flight, nothing else
    ASSERT_EQ(loads(), before) << c.how;
    c.end();
    h.rt->advance(6min);
    EXPECT_EQ(loads(), c.again ? before + 1 : before) << c.how;
    if (c.again) web->fail_load(failure());
  }
  EXPECT_EQ(h.rt->timers(), 0u);
}

TEST_F(Recovery, TheUsersOwnTryOfWhatFailedIsTheOneInFlight) {
  web->fail_load(failure());
  // The shell's page's link, or F5: asked for, and the server is slow.
  ASSERT_TRUE(web->spec().on_navigation(kBase));
  const size_t before = loads();
  h.rt->advance(1min);
  EXPECT_EQ(loads(), before);  // no retry on top of it
  EXPECT_EQ(h.rt->timers(), 0u);
  // It fails as well: the schedule goes on from there.
  web->fail_load(failure());
  h.rt->advance(1s);
  EXPECT_EQ(loads(), before + 1);

  // The retry is on its way (past the policy, as the engine asks it) when
  // the user reloads: the retry's load is dropped for the user's, which is
  // the one in flight now.
  ASSERT_TRUE(web->spec().on_navigation(kBase));
  ASSERT_TRUE(web->spec().on_navigation(kBase));
  web->drop_load(kBase);
  h.rt->advance(1min);
  EXPECT_EQ(loads(), before + 1);
  web->drop_load(kBase);  // the user's ends without a page: the retries go on
  h.rt->advance(2s);
  EXPECT_EQ(loads(), before + 2);
}

TEST_F(Recovery, AHiddenWindowWaitsForTheUserToComeBack) {
  web->fail_load(failure());
  // The timer of the first retry is already running here, yet it must not load anything while the
  // window is hidden.
  ASSERT_TRUE(win->hide().has_value());
  h.rt->advance(10min);
  EXPECT_EQ(loads(), 0u);
  ASSERT_TRUE(win->show().has_value());
  recovery->focus_changed(true);
  EXPECT_EQ(loads(), 1u);
}

TEST_F(Recovery, NavigatingElsewhereStopsTheRetries) {
  web->fail_load(failure());
  h.rt->advance(1s);
  ASSERT_EQ(loads(), 1u);
  // This second failure leaves a two-second wait pending, and it is that wait which the navigation
  // has to cancel.
  web->fail_load(failure());
  // The user follows a link (here, a page that cannot load either).
  EXPECT_TRUE(web->navigate("https://app.example/other"));
  h.rt->advance(10min);
  recovery->focus_changed(true);
  EXPECT_EQ(loads(), 1u);
}

TEST_F(Recovery, ThreeEndsOfTheWebProcessWithinAMinuteStopTheReloads) {
  web->crash_web_process();
  reloaded();
  h.rt->advance(5s);
  web->crash_web_process();
  reloaded();
  EXPECT_EQ(web->reloads(), 2);
  EXPECT_TRUE(web->own_pages().empty());
  h.rt->advance(5s);
  web->crash_web_process();
  EXPECT_EQ(web->reloads(), 2);  // no third reload
  ASSERT_EQ(web->own_pages().size(), 1u);
  EXPECT_NE(web->own_pages()[0].html.find("The page stopped unexpectedly"), std::string::npos);
  EXPECT_EQ(web->own_pages()[0].url, kBase);
  EXPECT_FALSE(win->stand_in());

  // The user's Reload: the page loads, and the count starts afresh.
  EXPECT_TRUE(web->navigate(kBase));
  web->crash_web_process();
  reloaded();
  web->crash_web_process();
  reloaded();
  EXPECT_EQ(web->reloads(), 4);
  EXPECT_EQ(web->own_pages().size(), 1u);
}

TEST_F(Recovery, WhenTheCrashPagesOwnProcessEndsNothingMoreIsAskedOfTheEngine) {
  for (int i = 0; i < 2; ++i) {
    web->crash_web_process();
    reloaded();
  }
  web->crash_web_process();
  ASSERT_TRUE(web->showing_own_page());
  const size_t before = asked();
  web->crash_web_process();
  EXPECT_EQ(asked(), before);  // no page, no reload
  ASSERT_TRUE(win->stand_in());
  EXPECT_EQ(win->stand_in()->message,
            "The page cannot be shown because the process that shows it keeps ending.");
  EXPECT_EQ(win->stand_in()->buttons, std::vector<std::string>{"Try Again"});
  h.rt->advance(10min);
  recovery->focus_changed(true);
  recovery->network_changed(true);
  EXPECT_EQ(asked(), before);

  // Try Again: the page is asked for once more, and loads.
  ASSERT_TRUE(win->press_stand_in_button("Try Again"));
  EXPECT_FALSE(win->stand_in());
  ASSERT_EQ(asked(), before + 1);
  EXPECT_EQ(web->loads().back(), kBase);
  ASSERT_TRUE(web->finish_load());
  // A fresh count: the next end is reloaded.
  web->crash_web_process();
  EXPECT_EQ(asked(), before + 2);
  EXPECT_FALSE(win->stand_in());
}

// Under the message, the window's reload and history keys still reach the
// web view: a page they load takes the message away.
TEST_F(Recovery, APageLoadedUnderTheKeepsEndingMessageTakesItAway) {
  for (int i = 0; i < 2; ++i) {
    web->crash_web_process();
    reloaded();
  }
  web->crash_web_process();
  web->crash_web_process();  // the crash page's own
  ASSERT_TRUE(win->stand_in());
  const size_t before = asked();
  ASSERT_TRUE(web->navigate(kBase));  // as F5 or Alt+Left would
  EXPECT_FALSE(win->stand_in());
  EXPECT_FALSE(web->showing_own_page());
  // Its next end is recovered as any other.
  web->crash_web_process();
  EXPECT_EQ(asked(), before + 1);
  EXPECT_FALSE(win->stand_in());

  // So is a reload under the message that fails: the shell's page for the
  // failure shows in its place.
  for (int i = 0; i < 2; ++i) {
    reloaded();
    web->crash_web_process();
  }
  web->crash_web_process();  // the crash page's own
  ASSERT_TRUE(win->stand_in());
  web->fail_load(failure());
  EXPECT_TRUE(web->showing_own_page());
  EXPECT_FALSE(win->stand_in());
}

TEST_F(Recovery, WebProcessesThatDieAsTheyStartAreNotReplacedForEver) {
  // Every process the engine starts for the shell ends before it shows
  // anything, for a minute.
  size_t seen = asked();
  web->crash_web_process();  // the first one
  for (int step = 0; step < 600; ++step) {
    if (asked() > seen) {
      seen = asked();
      web->crash_web_process();
    }
    h.rt->advance(100ms);
  }
  EXPECT_LE(asked(), 5u);
  EXPECT_EQ(web->reloads(), 1);  // one replacement, then no more
  ASSERT_TRUE(win->stand_in());
  EXPECT_EQ(h.rt->timers(), 0u);

  // Try Again while they still die: one process for the press, and the
  // message is back.
  ASSERT_TRUE(win->press_stand_in_button("Try Again"));
  EXPECT_EQ(asked(), seen + 1);
  web->crash_web_process();
  EXPECT_EQ(asked(), seen + 1);
  ASSERT_TRUE(win->stand_in());
  // Once they live, Try Again gives the page.
  ASSERT_TRUE(win->press_stand_in_button("Try Again"));
  ASSERT_TRUE(web->finish_load());
  EXPECT_FALSE(win->stand_in());
  EXPECT_FALSE(web->showing_own_page());
  EXPECT_EQ(bridge_status(), 200);
}

// The server is down, and each web process ends once the shell's page
// saying so has shown: the reloads stop as for any other ends.
TEST_F(Recovery, EndsUnderTheShellsPageForAFailedLoadStopTheReloadsToo) {
  web->fail_load(failure());
  for (int i = 0; i < 6; ++i) {
    const int before = web->reloads();
    web->crash_web_process();
    if (web->reloads() == before) break;
    web->fail_load(failure());  // the reload fails as the load did
  }
  EXPECT_EQ(web->reloads(), 2);
  ASSERT_TRUE(web->showing_own_page());
  EXPECT_NE(web->own_pages().back().html.find("The page stopped unexpectedly"), std::string::npos);

  // The user leaves the page of repeated ends for a load that fails: the
  // count starts afresh under the page of that failure.
  web->fail_load(failure("https://app.example/other"));
  EXPECT_NE(web->own_pages().back().html.find("The server cannot be reached"), std::string::npos);
  web->crash_web_process();
  EXPECT_EQ(web->reloads(), 3);
  EXPECT_FALSE(win->stand_in());
}

TEST_F(Recovery, EndsSpreadOutAreReloadedEveryTime) {
  for (int i = 0; i < 6; ++i) {
    web->crash_web_process();
    reloaded();
    h.rt->advance(31s);
  }
  EXPECT_EQ(web->reloads(), 6);
  EXPECT_TRUE(web->own_pages().empty());
}

TEST_F(Recovery, APageThatDoesNotAnswerForFiveSecondsGetsTheBar) {
  web->set_responsive(false);
  h.rt->advance(5s - 1ms);
  EXPECT_FALSE(win->notice());
  h.rt->advance(1ms);
  ASSERT_TRUE(win->notice());
  EXPECT_EQ(win->notice()->message, "The page is not responding.");
  EXPECT_EQ(win->notice()->buttons, (std::vector<std::string>{"Wait", "Stop and Reload"}));
  // It answers again: the bar goes.
  web->set_responsive(true);
  EXPECT_FALSE(win->notice());
  h.rt->advance(1min);
  EXPECT_FALSE(win->notice());

  // A short hang never shows it.
  web->set_responsive(false);
  h.rt->advance(3s);
  web->set_responsive(true);
  h.rt->advance(1min);
  EXPECT_FALSE(win->notice());
}

TEST_F(Recovery, WaitAsksAgainLaterAndReloadEndsTheProcessWithoutCountingACrash) {
  web->set_responsive(false);
  h.rt->advance(5s);
  ASSERT_TRUE(win->press_notice_button("Wait"));
  EXPECT_FALSE(win->notice());
  h.rt->advance(5s);
  ASSERT_TRUE(win->notice());

  // Stop and Reload, three times within the minute: each one reloads, none
  // is a crash.
  for (int i = 1; i <= 3; ++i) {
    if (i > 1) {
      web->set_responsive(false);
      h.rt->advance(5s);
    }
    ASSERT_TRUE(win->press_notice_button("Stop and Reload")) << i;
    EXPECT_EQ(web->terminations(), i);
    EXPECT_EQ(web->reloads(), i);
    EXPECT_FALSE(win->notice());
    reloaded();
  }
  EXPECT_TRUE(web->own_pages().empty());
  // A page that ends by itself while the bar is up takes the bar with it.
  web->set_responsive(false);
  h.rt->advance(5s);
  web->crash_web_process();
  EXPECT_FALSE(win->notice());
  h.rt->advance(1min);
  EXPECT_FALSE(win->notice());
}

TEST_F(Recovery, TheShellsPagesGetNoBridge) {
  // The same request is sent before and after the failure, so the change from 200 to 403 comes
  // from the shell's page alone.
  auto answer =
      web->send_scheme_request("ipc", bridge_test::BridgeHarness::post("plugin%3Atest%7Cecho"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  web->fail_load(failure());
  answer =
      web->send_scheme_request("ipc", bridge_test::BridgeHarness::post("plugin%3Atest%7Cecho"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 403);
  // Drops what earlier steps evaluated, so the check below sees only a reply to the next message.
  web->clear_evaluated_scripts();
  // The message names the application's own URL, which the shell's page keeps. The URL alone must
  // therefore not be enough to get an answer.
  web->post_message(bridge_test::BridgeHarness::message("plugin:test|echo", {{"a", 1}}), kBase);
  EXPECT_TRUE(web->evaluated_scripts().empty());
  // The application again: the bridge is back.
  h.rt->advance(1s);
  web->finish_load();
  web->post_message(bridge_test::BridgeHarness::message("plugin:test|echo", {{"a", 1}}), kBase);
  EXPECT_FALSE(web->evaluated_scripts().empty());
}

// After a failed load the old document still runs, and its navigation may
// commit before or after the shell's page: each commit is judged by the
// document that came, never by which load was asked for last.
TEST_F(Recovery, TheShellsPageIsKnownByItsDocumentWhicheverCommitsFirst) {
  for (bool own_first : {true, false}) {
    SCOPED_TRACE(own_first ? "the shell's page first" : "the page's navigation first");
    web->navigate(kBase);
    web->hold_own_pages(true);
    web->fail_load(failure("https://app.example/slow"));
    // Asked for, not yet there: the page shown is still the page's.
    EXPECT_FALSE(web->showing_own_page());
    EXPECT_EQ(bridge_status(), 200);
    if (own_first) {
      ASSERT_TRUE(web->commit_own_page());
      EXPECT_TRUE(web->showing_own_page());
      EXPECT_EQ(bridge_status(), 403);
      // Its commit is no document of the page's: the retries go on.
      h.rt->advance(1s);
      EXPECT_EQ(web->loads().back(), "https://app.example/slow");
      web->fail_load(failure("https://app.example/slow"));
      ASSERT_TRUE(web->commit_own_page());
    }
    ASSERT_TRUE(web->navigate("https://app.example/next"));
    EXPECT_FALSE(web->showing_own_page());
    EXPECT_EQ(bridge_status(), 200);
    if (!own_first) {
      // The shell's page, late, after the page's own document.
      ASSERT_TRUE(web->commit_own_page());
      EXPECT_TRUE(web->showing_own_page());
      EXPECT_EQ(bridge_status(), 403);
    }
    web->hold_own_pages(false);
  }
}

// Whether a failed load was a GET, and so may be sent again by itself, is
// known from the main frame's own request only.
TEST_F(Recovery, OnlyTheMainFramesRequestTellsWhetherAFailedLoadWasAGet) {
  struct Request {
    std::string url, method;
    bool main_frame;
  };
  struct Case {
    const char* what;
    std::vector<Request> requests;
    bool retried;
  };
  const std::string form = "https://app.example/book";
  std::vector<Request> busy_frames;
  for (int i = 0; i < 20; ++i) busy_frames.push_back({form, "GET", false});
  std::vector<Request> form_then_frames = {{form, "POST", true}};
  form_then_frames.insert(form_then_frames.end(), busy_frames.begin(), busy_frames.end());
  const std::vector<Case> cases = {
      {"a GET", {{form, "GET", true}}, true},
      {"a form's POST, then busy frames", form_then_frames, false},
      {"a frame's GET of the URL only", busy_frames, false},
      {"a GET of another URL", {{"https://app.example/other", "GET", true}}, false},
      {"a GET redirected to a POST", {{form, "GET", true}, {form, "POST", true}}, false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(web->navigate(kBase));  // a fresh start: no retries
    web->send_request(kBase, "GET", true);
    for (const auto& r : c.requests) web->send_request(r.url, r.method, r.main_frame);
    ASSERT_TRUE(web->fail_main_load(Failure::Kind::Unreachable, form)) << c.what;
    const bool retrying = web->own_pages().back().html.find("tries again") != std::string::npos;
    EXPECT_EQ(retrying, c.retried) << c.what;
    const size_t before = loads();
    h.rt->advance(1s);
    EXPECT_EQ(loads(), before + (c.retried ? 1 : 0)) << c.what;
  }
}

}  // namespace
