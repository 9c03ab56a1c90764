// Failed loads, hung pages and web processes that keep ending, on the
// headless backend: the retry schedule, the crash count, the bar, and the
// shell's own pages.
#include <gtest/gtest.h>

#include <chrono>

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

TEST(RetryDelay, FollowsTheScheduleThenEveryMinute) {
  // The attempt counts from zero, so the first retry waits one second. From index 5 on the delay
  // stays at 60 s, and 1000 checks that a large count does not run past the schedule.
  const std::vector<std::pair<size_t, std::chrono::seconds>> cases = {
      {0, 1s}, {1, 2s}, {2, 5s}, {3, 10s}, {4, 30s}, {5, 60s}, {6, 60s}, {1000, 60s}};
  for (auto [attempt, delay] : cases) EXPECT_EQ(shell::retry_delay(attempt), delay) << attempt;
}

TEST(RetriesByItself, OnlyGetsOfTheBaseOriginThatDidNotFailTheirCertificate) {
  struct Case {
    Failure failure;
    bool retried;
  };
  // Three things must hold together: the kind is not Tls, the method is GET, and scheme, host and
  // port equal those of the base URL. A different path or query is still the same origin, and a
  // URL that cannot be parsed has none to compare.
  const std::vector<Case> cases = {
      {failure(), true},
      {failure("https://app.example/bookings?day=3"), true},
      {failure(kBase, Failure::Kind::Offline), true},
      {failure(kBase, Failure::Kind::NoSuchHost), true},
      {failure(kBase, Failure::Kind::TimedOut), true},
      {failure(kBase, Failure::Kind::Other), true},
      {failure(kBase, Failure::Kind::Tls), false},
      {failure(kBase, Failure::Kind::Unreachable, "POST"), false},
      {failure(kBase, Failure::Kind::Unreachable, "PUT"), false},
      {failure("https://app.example:8443/"), false},  // another port, another origin
      {failure("http://app.example/"), false},
      {failure("https://elsewhere.example/"), false},
      {failure("not a url"), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::retries_by_itself(c.failure, kBase), c.retried)
        << c.failure.url << " " << c.failure.method << " " << int(c.failure.kind);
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
    // Compares two booleans, so it fails both when the crash page lacks its Reload link and when
    // another page has one.
    EXPECT_EQ(html.find(">Reload</a>") != std::string::npos, kind == Kind::Crashed) << heading;
    EXPECT_EQ(html.find("tries again"), std::string::npos) << heading;  // not retrying
  }
  shell::ShellPage tls;
  tls.kind = Kind::Tls;
  tls.host = "app.example";
  tls.url = kBase;
  // All four problems are set at once, and the page must give a sentence for each, not only for
  // the first.
  tls.tls_problems = {Problem::UnknownIssuer, Problem::WrongHost, Problem::NotYetValid,
                      Problem::Expired};
  const std::string html = shell::shell_page_html(tls);
  for (const char* text :
       {"issued by an authority that this computer does not trust",
        "issued for another site, not for app.example", "is not valid yet", "has expired"})
    EXPECT_NE(html.find(text), std::string::npos) << text;
}

// The main web view with its recovery, as the setup hook makes them.
class Recovery : public testing::Test {
 protected:
  // The order matters: attach() works on the web view's spec, so it has to run before the spec is
  // moved into create_window. The window is then added to the app's registry, and the tests drive
  // it through the headless types.
  void SetUp() override {
    recovery = std::make_shared<shell::LoadRecovery>(*h.app, "main", kBase);
    platform::WindowSpec window;
    window.label = "main";
    window.webview = bridge::prepare_webview(*h.app, "main", "main");
    window.webview.url = kBase;
    recovery->attach(window.webview);
    auto created = h.rt->create_window(std::move(window));
    ASSERT_TRUE(created.has_value());
    h.app->registry().add(*created);
    // win and web are bare pointers that keep nothing alive, so they hold only while the harness
    // still owns the window.
    win = h.rt->window("main").get();
    web = &win->headless_webview();
  }

  // Counts the loads that the recovery starts. The first page, a reload() and the user's
  // navigate() are not in it, which is why tests can expect 0 after a crash was reloaded.
  size_t loads() const { return web->loads().size(); }

  // Declared first and so destroyed last: the recovery is built on the harness's app and must go
  // before it.
  bridge_test::BridgeHarness h;
  std::shared_ptr<shell::LoadRecovery> recovery;
  platform::HeadlessWindow* win = nullptr;
  platform::HeadlessWebView* web = nullptr;
};

TEST_F(Recovery, AFailedLoadShowsTheShellsPageKeepingItsUrlAndRetriesOnSchedule) {
  // True means that the failure was taken over and a page of the shell's own is shown in place of
  // the backend's.
  EXPECT_TRUE(web->fail_load(failure()));
  ASSERT_EQ(web->own_pages().size(), 1u);
  EXPECT_EQ(web->own_pages()[0].url, kBase);
  EXPECT_NE(web->own_pages()[0].html.find("The server cannot be reached"), std::string::npos);
  EXPECT_TRUE(web->showing_own_page());
  EXPECT_EQ(web->url(), kBase);

  // 1, 2, 5, 10, 30 s, then every minute: each wait counted from the
  // failure of the retry before.
  for (int wait : {1, 2, 5, 10, 30, 60, 60}) {
    const size_t before = loads();
    // Stops one millisecond short and then steps over the edge. For the 5 s wait, nothing may load
    // at 4.999 s and exactly one load must come at 5 s.
    h.rt->advance(std::chrono::seconds(wait) - 1ms);
    EXPECT_EQ(loads(), before) << wait;
    h.rt->advance(1ms);
    ASSERT_EQ(loads(), before + 1) << wait;
    EXPECT_EQ(web->loads().back(), kBase);
    // Ends the retry as failed, which starts the next wait. After the last round a 60 s timer is
    // left running, and the advance below the loop uses it up.
    web->fail_load(failure());
  }
  // The server answers: the application is back, and nothing more is tried.
  h.rt->advance(60s);
  ASSERT_TRUE(web->finish_load());
  EXPECT_FALSE(web->showing_own_page());
  const size_t done = loads();
  h.rt->advance(10min);
  recovery->focus_changed(true);
  recovery->network_changed(true);
  EXPECT_EQ(loads(), done);
  // Success must leave no timer behind; a forgotten one would load the page again under the user.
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

TEST_F(Recovery, TheNetworkComingBackAndTheWindowsFocusRetryAtOnce) {
  web->fail_load(failure());
  // Losing the network is no reason to try; only its return is.
  recovery->network_changed(false);
  EXPECT_EQ(loads(), 0u);
  recovery->network_changed(true);
  EXPECT_EQ(loads(), 1u);
  // One retry at a time: while it has not ended, nothing starts another.
  recovery->focus_changed(true);
  // Longer than the one-second wait that was pending when the network came back, so that timer
  // must not fire a second retry.
  h.rt->advance(5s);
  EXPECT_EQ(loads(), 1u);
  // The retry has now ended, so the next event may start another. Losing the focus does not,
  // gaining it does.
  web->fail_load(failure());
  recovery->focus_changed(false);
  EXPECT_EQ(loads(), 1u);
  recovery->focus_changed(true);
  EXPECT_EQ(loads(), 2u);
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
  // The ends come at 0, 5 and 10 s. The first two are answered with a reload, the third with the
  // crash page, since another reload would most likely end the same way.
  web->crash_web_process();
  h.rt->advance(5s);
  web->crash_web_process();
  EXPECT_EQ(web->reloads(), 2);
  EXPECT_TRUE(web->own_pages().empty());
  h.rt->advance(5s);
  web->crash_web_process();
  EXPECT_EQ(web->reloads(), 2);  // no third reload
  ASSERT_EQ(web->own_pages().size(), 1u);
  EXPECT_NE(web->own_pages()[0].html.find("The page stopped unexpectedly"), std::string::npos);
  EXPECT_EQ(web->own_pages()[0].url, kBase);
  // Its own process ending again shows it again, and still reloads nothing.
  web->crash_web_process();
  EXPECT_EQ(web->reloads(), 2);
  EXPECT_EQ(web->own_pages().size(), 2u);
  EXPECT_EQ(loads(), 0u);

  // The user's Reload: the page loads, and the count starts afresh.
  EXPECT_TRUE(web->navigate(kBase));
  web->crash_web_process();
  web->crash_web_process();
  EXPECT_EQ(web->reloads(), 4);
  EXPECT_EQ(web->own_pages().size(), 2u);
}

TEST_F(Recovery, EndsSpreadOutAreReloadedEveryTime) {
  for (int i = 0; i < 6; ++i) {
    web->crash_web_process();
    // 31 s keeps the third-last end outside the minute, so the count never reaches three.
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
  EXPECT_EQ(win->notice()->buttons, (std::vector<std::string>{"Wait", "Reload"}));
  // It answers again: the bar goes.
  web->set_responsive(true);
  EXPECT_FALSE(win->notice());
  // Goes well past five seconds to show that no timer from the hang is left to bring the bar back.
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
  // Wait takes the bar down and starts a new five-second period, as the page is still hung.
  ASSERT_TRUE(win->press_notice_button("Wait"));
  EXPECT_FALSE(win->notice());
  h.rt->advance(5s);
  ASSERT_TRUE(win->notice());

  // Reload, three times within the minute: each one reloads, none is a crash.
  for (int i = 1; i <= 3; ++i) {
    // In the first round the bar is already up from the wait before; later rounds have to hang the
    // page again to get it.
    if (i > 1) {
      web->set_responsive(false);
      h.rt->advance(5s);
    }
    ASSERT_TRUE(win->press_notice_button("Reload")) << i;
    // Reload ends the hung process on purpose and then reloads. Three such ends within seconds
    // would bring the crash page if they were counted, so the empty own_pages() below proves that
    // they are not.
    EXPECT_EQ(web->terminations(), i);
    EXPECT_EQ(web->reloads(), i);
    EXPECT_FALSE(win->notice());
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

}  // namespace
