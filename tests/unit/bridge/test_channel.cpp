// Page channels: decoding, inline and queued delivery, indices, the end
// notice and the fetch command, through the headless web view.

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "bridge/harness.h"
#include "bridge/scripts_run.h"

using namespace tavorin;
using namespace tavorin::bridge_test;
using nlohmann::json;

namespace {

class Channels : public ::testing::Test {
 protected:
  BridgeHarness h;
  platform::HeadlessWebView& web = h.open();

  bridge::PageChannel channel(const std::string& text = "__CHANNEL__:9") {
    auto c = bridge::PageChannel::from_text(*h.app, text, "main", shown());
    EXPECT_TRUE(c.has_value());
    return *c;
  }
  std::optional<platform::SchemeResponse> fetch(std::optional<std::string> id) {
    auto r = BridgeHarness::post("plugin%3A__SHELL_CHANNEL__%7Cfetch", "null");
    if (id) r.headers.emplace_back("Shell-Channel-Id", *id);
    return web.send_scheme_request("ipc", r);
  }
  // The document the web view shows now, as a call from it is stamped.
  uint64_t shown() { return h.app->documents().current("main"); }
  // What the page ran once the loop has turned.
  std::vector<std::string> scripts() {
    h.rt->run_until_idle();
    return tavorin::testing::scripts_run(web);
  }
};

TEST_F(Channels, FromTextTakesThePrefixAndADecimalId) {
  const std::pair<const char*, std::optional<uint32_t>> good[] = {
      {"__CHANNEL__:0", 0u}, {"__CHANNEL__:+5", 5u}, {"__CHANNEL__:4294967295", 4294967295u}};
  for (const auto& [text, id] : good) {
    auto c = bridge::PageChannel::from_text(*h.app, text, "main", shown());
    ASSERT_TRUE(c.has_value()) << text;
    EXPECT_EQ(c->id(), *id);
    EXPECT_EQ(c->webview_label(), "main");
  }
  h.rt->run_until_idle();
  web.clear_evaluated_scripts();  // the end notices of the good ones
  const std::pair<const char*, const char*> bad[] = {
      {"5", "invalid channel string"},
      {"__channel__:5", "invalid channel string"},
      {" __CHANNEL__:5", "invalid channel string"},
      {"__CHANNEL__:", "invalid channel ID"},
      {"__CHANNEL__:+", "invalid channel ID"},
      {"__CHANNEL__:-1", "invalid channel ID"},
      {"__CHANNEL__:4294967296", "invalid channel ID"},
      {"__CHANNEL__:5x", "invalid channel ID"},
  };
  for (const auto& [text, error] : bad) {
    auto c = bridge::PageChannel::from_text(*h.app, text, "main", shown());
    ASSERT_FALSE(c.has_value()) << text;
    EXPECT_EQ(c.error(), error) << text;
  }
  // A channel that failed to decode sends no end notice.
  EXPECT_TRUE(scripts().empty());
}

TEST_F(Channels, SmallMessagesAreInlinedLargeOnesQueued) {
  {
    auto c = channel();
    c.post_bytes(access::Bytes(1023, 1));
    c.post_bytes(access::Bytes(1024, 2));
    c.post_json("\"" + std::string(8189, 'j') + "\"");  // 8191 bytes
    c.post_json("\"" + std::string(8190, 'k') + "\"");  // 8192 bytes
  }
  ASSERT_EQ(scripts().size(), 5u);
  EXPECT_TRUE(scripts()[0].starts_with(
      "window.__SHELL_INTERNALS__.runCallback(9, {message: new Uint8Array([1,1,"))
      << scripts()[0].substr(0, 90);
  EXPECT_TRUE(scripts()[0].ends_with(",1]).buffer, index: 0})"));
  EXPECT_EQ(scripts()[1],
            "window.__SHELL_INTERNALS__.invoke('plugin:__SHELL_CHANNEL__|fetch', null, {headers: "
            "{'Shell-Channel-Id': '0'}}).then(function (response) { "
            "window.__SHELL_INTERNALS__.runCallback(9, {message: response, index: 1}); "
            "}).catch(console.error)");
  EXPECT_EQ(scripts()[2], "window.__SHELL_INTERNALS__.runCallback(9, {message: \"" +
                              std::string(8189, 'j') + "\", index: 2})");
  EXPECT_NE(scripts()[3].find("{'Shell-Channel-Id': '1'}"), std::string::npos);
  EXPECT_NE(scripts()[3].find("index: 3}"), std::string::npos);
  EXPECT_EQ(scripts()[4], "window.__SHELL_INTERNALS__.runCallback(9, {end: true, index: 4})");
  EXPECT_EQ(bridge::channel_queue(*h.app).size("main"), 2u);

  // The page fetches the queued bodies, each once, in their own form.
  auto first = fetch("0");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*header_of(*first, "Shell-Response"), "ok");
  EXPECT_EQ(*header_of(*first, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(first->body, access::Bytes(1024, 2));
  auto second = fetch("+1");
  EXPECT_EQ(*header_of(*second, "Content-Type"), "application/json");
  EXPECT_EQ(text_of(second->body), "\"" + std::string(8190, 'k') + "\"");
  auto again = fetch("1");
  EXPECT_EQ(*header_of(*again, "Shell-Response"), "error");
  EXPECT_EQ(text_of(again->body), "\"data not found\"");
  EXPECT_EQ(bridge::channel_queue(*h.app).size("main"), 0u);
}

TEST_F(Channels, FetchNeedsAValidIdHeader) {
  for (std::optional<std::string> id :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("-1"), std::optional<std::string>("x"),
        std::optional<std::string>("4294967296")}) {
    auto r = fetch(id);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*header_of(*r, "Shell-Response"), "error");
    EXPECT_EQ(text_of(r->body), "\"missing channel id header\"") << id.value_or("(none)");
  }
  EXPECT_EQ(text_of(fetch("7")->body), "\"data not found\"");
}

TEST_F(Channels, FetchWorksOverTheMessageChannelToo) {
  channel().post_bytes(access::Bytes(6000, 5));
  h.rt->run_until_idle();
  web.clear_evaluated_scripts();
  web.post_message(BridgeHarness::message("plugin:__SHELL_CHANNEL__|fetch", nullptr,
                                          {{"headers", {{"Shell-Channel-Id", "0"}}}}));
  ASSERT_EQ(scripts().size(), 1u);
  EXPECT_TRUE(scripts()[0].starts_with(
      "window.__SHELL_INTERNALS__.runCallback(11, window.__SHELL_BUILTINS__.parse('[5,5,"));
}

TEST_F(Channels, OtherCommandsOfTheFamilyNeedARule) {
  auto r =
      web.send_scheme_request("ipc", BridgeHarness::post("plugin%3A__SHELL_CHANNEL__%7Cother"));
  EXPECT_EQ(text_of(r->body), "\"Command plugin:__SHELL_CHANNEL__|other not allowed by ACL\"");
}

TEST_F(Channels, CopiesShareOneChannelAndOneEnd) {
  auto a = channel("__CHANNEL__:3");
  {
    auto b = a;
    b.post(json{{"n", 0}});
    a.post(json{{"n", 1}});
    a.post(json{{"n", 2}});
  }
  EXPECT_EQ(scripts().size(), 3u);  // b went, a still holds the channel
  EXPECT_EQ(a.sent(), 3u);
  a = channel("__CHANNEL__:4");  // the last handle to 3 goes
  ASSERT_EQ(scripts().size(), 4u);
  EXPECT_EQ(scripts()[0],
            "window.__SHELL_INTERNALS__.runCallback(3, {message: {\"n\":0}, index: 0})");
  EXPECT_EQ(scripts()[2],
            "window.__SHELL_INTERNALS__.runCallback(3, {message: {\"n\":2}, index: 2})");
  EXPECT_EQ(scripts()[3], "window.__SHELL_INTERNALS__.runCallback(3, {end: true, index: 3})");
}

TEST_F(Channels, LargeMessagesForAGoneWebViewAreDropped) {
  auto c = channel();
  h.app->registry().remove_window("main");
  c.post_bytes(access::Bytes(4096, 1));
  EXPECT_EQ(bridge::channel_queue(*h.app).size("main"), 0u);
  EXPECT_EQ(c.sent(), 1u);  // the index was still taken
}

TEST_F(Channels, DroppingAWebViewDropsItsQueue) {
  auto c = channel();
  c.post_bytes(access::Bytes(4096, 1));
  c.post_bytes(access::Bytes(4096, 2));
  EXPECT_EQ(bridge::channel_queue(*h.app).size("main"), 2u);
  bridge::channel_queue(*h.app).drop_webview("main");
  EXPECT_EQ(bridge::channel_queue(*h.app).size("main"), 0u);
  // Ids start again from 0 for a fresh table.
  c.post_bytes(access::Bytes(4096, 3));
  EXPECT_NE(scripts().back().find("{'Shell-Channel-Id': '0'}"), std::string::npos);
}

// A channel is for the document that opened it. Once the next one commits,
// nothing of it reaches the new page: not what waited in the script queue
// across the commit, not the queued bodies (whose ids the new page's
// channels take again), not later messages, not its end notice.
TEST_F(Channels, ANewDocumentGetsNothingOfTheChannelsOfTheOneBefore) {
  ASSERT_TRUE(web.navigate(kPage));
  auto old = channel("__CHANNEL__:3");
  old.post(json("seen"));
  old.post_bytes(access::Bytes(4096, 1));
  ASSERT_EQ(scripts().size(), 2u);
  web.clear_evaluated_scripts();
  // Sent from a worker: it waits in the script queue for the loop, and the
  // next document commits before the loop turns.
  std::thread([old] { old.post(json("late")); }).join();
  ASSERT_TRUE(web.navigate(kPage));
  EXPECT_EQ(bridge::channel_queue(*h.app).size("main"), 0u);
  EXPECT_EQ(*header_of(*fetch("0"), "Shell-Response"), "error");
  old.post(json("after"));
  old.post_bytes(access::Bytes(4096, 2));
  EXPECT_EQ(bridge::channel_queue(*h.app).size("main"), 0u);
  {
    auto fresh = channel("__CHANNEL__:4");
    fresh.post_bytes(access::Bytes(4096, 3));
    old = fresh;  // the old channel's last handle goes
  }
  EXPECT_EQ(scripts(), (std::vector<std::string>{bridge::channel_fetch_script(4, 0, 0)}));
  auto body = fetch("0");
  EXPECT_EQ(body->body, access::Bytes(4096, 3));
}

TEST_F(Channels, ConcurrentSendersGetDistinctIndices) {
  {
    auto c = channel();
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
      workers.emplace_back([c] {
        for (int i = 0; i < 50; ++i) c.post(json(i));
      });
    for (auto& w : workers) w.join();
  }
  // The sends waited for the main thread, and the end notice, made there
  // when the last handle went, waited behind them. The page orders by index.
  const auto ran = scripts();
  ASSERT_EQ(ran.size(), 201u);
  EXPECT_EQ(ran.back(), "window.__SHELL_INTERNALS__.runCallback(9, {end: true, index: 200})");
  std::set<std::string> indices;
  for (size_t i = 0; i + 1 < ran.size(); ++i)
    indices.insert(ran[i].substr(ran[i].rfind("index: ")));
  EXPECT_EQ(indices.size(), 200u);
}

TEST(ChannelDataQueue, SkipsIdsStillInUse) {
  BridgeHarness h;
  h.open();
  auto& queue = bridge::channel_queue(*h.app);
  auto put = [&] {
    return queue.store(h.app->registry(), h.app->documents(), "main", 0,
                       bridge::ChannelBody{std::string("1")});
  };
  EXPECT_EQ(put(), 0u);
  EXPECT_EQ(put(), 1u);
  EXPECT_EQ(put(), 2u);
  EXPECT_TRUE(queue.take("main", 1).has_value());
  EXPECT_EQ(put(), 3u);
  EXPECT_FALSE(queue.take("main", 1).has_value());
  EXPECT_FALSE(queue.take("other", 0).has_value());
  EXPECT_FALSE(queue.store(h.app->registry(), h.app->documents(), "other", 0,
                           bridge::ChannelBody{std::string("1")}));
}

}  // namespace
