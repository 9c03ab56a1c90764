// The `event` family as the page calls it, and the built-in window events
// reaching the listeners they should.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge/events.h"
#include "bridge/scripts_run.h"
#include "bridge/window_events.h"
#include "families/harness.h"

using namespace tavorin;
using nlohmann::json;

namespace {

// Exercises listen, unlisten, emit and emit_to, and the bridge that turns window changes into
// events, by reading the scripts that end up in each headless web view. A listen answers with an
// id and posts a script that records it in the page; an emit produces a delivery script naming the
// ids to call. Both may wait for the main loop, so it has to run before the scripts are read. The
// fixture points the_runtime at its own runtime before each test, because the free helper
// deliveries() needs it.
platform::HeadlessRuntime* the_runtime = nullptr;
// The web view is ignored: there is one runtime per test, and this is only valid once SetUp has
// run.
platform::HeadlessRuntime* runtime_of(platform::HeadlessWebView&) { return the_runtime; }

// One delivery script taken apart. raw is kept beside the parsed payload because parsing loses
// details the tests pin: key order, and whether a number was written 2 or 2.0.
struct Delivery {
  std::string event;
  json payload;
  std::vector<uint32_t> ids;
  std::string raw;  // the payload as written
};

// What the delivery scripts evaluated in a web view handed to the page,
// once what the pool posted to the main thread has run.
std::vector<Delivery> deliveries(platform::HeadlessWebView& web) {
  runtime_of(web)->run_until_idle();
  // Captures the event name, the payload and the id list. The pattern is anchored at the script's
  // end, so the greedy payload part gives back just enough for the closing id list, even when the
  // payload itself holds brackets and braces. Scripts of another form, such as those of listen, do
  // not match and are skipped.
  static const std::regex form(
      R"(dispatch\(\{ event: '([^']*)', payload: (.*) \}, \[([0-9,]*)\]\); \} \}\)\(\);$)");
  std::vector<Delivery> out;
  for (const auto& script : tavorin::testing::scripts_run(web)) {
    std::smatch m;
    if (!std::regex_search(script, m, form)) continue;
    Delivery d{m[1], json::parse(m[2].str()), {}, m[2].str()};
    // The captured list is bare, as in 0,1,2; the added brackets make it a JSON array, and an
    // empty list becomes [].
    for (const auto& id : json::parse("[" + m[3].str() + "]")) d.ids.push_back(id.get<uint32_t>());
    out.push_back(std::move(d));
  }
  // Reading consumes: skipped scripts are cleared as well, so the next call sees only what came
  // later. Tests that inspect listen scripts have to do so before calling this.
  web.clear_evaluated_scripts();
  return out;
}

// Without a label the field is left out altogether rather than sent as null, which is the form
// used for Any and App.
json recipient(const char* kind, const char* label = nullptr) {
  json j = {{"kind", kind}};
  if (label) j["label"] = label;
  return j;
}

class EventFamily : public ::testing::Test {
 protected:
  platform::HeadlessWebView& main_web() { return h.main_window().headless_webview(); }

  // Registers a listener as the page would and returns its id. The one label serves as both web
  // view and window of the caller. A failed call returns 0, which is also a valid first id, so the
  // failure shows up through the expectation inside and not through the result.
  uint32_t listen(const std::string& event, json target, uint32_t handler = 9,
                  const std::string& webview = "main") {
    auto a =
        h.call("event", "listen", json{{"event", event}, {"target", target}, {"handler", handler}},
               webview, webview);
    EXPECT_TRUE(a.ok()) << a.error();
    h.runtime().run_until_idle();  // the listen script, posted from the pool
    return a.ok() ? a.value().template get<uint32_t>() : 0;
  }

  // Adds a second window whose web view has the same label. Creating it in the runtime is not
  // enough: it is also entered in the app's registry here, as a separate step. The reference
  // returned belongs to the window and lasts no longer than it.
  platform::HeadlessWebView& open(const std::string& label) {
    platform::WindowSpec spec;
    spec.label = label;
    spec.webview.label = label;
    auto window = h.runtime().create_window(std::move(spec));
    EXPECT_TRUE(window);
    h.app().registry().add(*window);
    return h.runtime().window(label)->headless_webview();
  }

  void SetUp() override { the_runtime = &h.runtime(); }
  tavorin::testing::FamilyHarness h;
};

}  // namespace

TEST_F(EventFamily, ListenHandsOutIdsFromZeroAndRecordsTheListenerInThePage) {
  auto& other = open("other");
  // Ids come from one counter shared by all event names and web views, so the listener in "other"
  // takes 1 and the next one in "main" takes 2.
  EXPECT_EQ(listen("a", recipient("Any"), 41), 0u);
  EXPECT_EQ(listen("b", recipient("App"), 42, "other"), 1u);
  EXPECT_EQ(listen("a", recipient("Window", "main"), 43), 2u);

  // Each listen script went to the calling web view only.
  ASSERT_EQ(main_web().evaluated_scripts().size(), 2u);
  // The page files the listener under its id, here '2', together with its target and the handler
  // number 43 that came with the call. The line break is part of the expected text, so the
  // script's layout is pinned as well.
  EXPECT_NE(main_web().evaluated_scripts()[1].find(
                R"('2', {)"
                "\n"
                R"(    value: { target: {"kind":"Window","label":"main"}, handlerId: 43 },)"),
            std::string::npos)
      << main_web().evaluated_scripts()[1];
  ASSERT_EQ(other.evaluated_scripts().size(), 1u);
  EXPECT_NE(other.evaluated_scripts()[0].find("['b']"), std::string::npos);

  // Unlisten of an id never handed out, or under another name: null.
  for (json body : {json{{"event", "a"}, {"eventId", 77}}, json{{"event", "b"}, {"eventId", 0}}}) {
    auto a = h.call("event", "unlisten", body);
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_EQ(a.value(), nullptr);
  }
  EXPECT_EQ(h.app().events().page_listener_count("main"), 2u);
}

TEST_F(EventFamily, BadArgumentsFailWithTheirTextsAndChangeNothing) {
  const std::string rule =
      "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
  const json any = recipient("Any");
  // The body is raw JSON so that it can have wrong types and missing fields. Each expected text
  // names the argument and the command, then the reason. The numbers sit just outside the u32
  // range: -1 below it and 4294967296, which is 2^32, one above its maximum.
  struct Case {
    const char* command;
    json body;
    std::string error;
  } cases[] = {
      {"listen",
       {{"event", "a.b"}, {"target", any}, {"handler", 1}},
       "invalid args `event` for command `listen`: " + rule},
      {"unlisten",
       {{"event", "a b"}, {"eventId", 1}},
       "invalid args `event` for command `unlisten`: " + rule},
      {"emit", {{"event", "a.b"}}, "invalid args `event` for command `emit`: " + rule},
      {"emit_to",
       {{"target", any}, {"event", "x y"}},
       "invalid args `event` for command `emit_to`: " + rule},
      {"listen",
       {{"event", 5}, {"target", any}, {"handler", 1}},
       "invalid args `event` for command `listen`: type must be string, but is number"},
      {"listen",
       {{"event", "a"}, {"target", {{"kind", "Window"}}}, {"handler", 1}},
       "invalid args `target` for command `listen`: missing field `label`"},
      {"listen",
       {{"event", "a"}, {"target", any}, {"handler", -1}},
       "invalid args `handler` for command `listen`: value -1 is not a valid u32"},
      {"listen",
       {{"event", "a"}, {"target", any}},
       "invalid args `handler` for command `listen`: command listen missing required key handler"},
      {"unlisten",
       {{"event", "a"}, {"eventId", 4294967296}},
       "invalid args `eventId` for command `unlisten`: value 4294967296 is not a valid u32"},
      {"emit_to",
       {{"target", recipient("Nobody")}, {"event", "a"}},
       "invalid args `target` for command `emit_to`: unknown variant `Nobody`, expected one of "
       "`Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"},
  };
  for (const auto& c : cases) {
    auto a = h.call("event", c.command, c.body);
    // A known command with bad arguments is still recognised; only an unknown name, such as
    // listen_all below, is not.
    ASSERT_TRUE(a.recognised) << c.command;
    EXPECT_EQ(a.error(), c.error) << c.body.dump();
  }
  EXPECT_EQ(h.app().events().page_listener_count("main"), 0u);
  EXPECT_EQ(h.app().events().next_id(), 0u);  // no failed listen took an id
  EXPECT_FALSE(h.call("event", "listen_all").recognised);
}

TEST_F(EventFamily, EmitsReachExactlyTheListenersOfTheTable) {
  // ids 0..5, in this order
  const char* kinds[] = {"Any", "AnyLabel", "Window", "WebviewWindow", "Webview", "App"};
  // Any and App carry no label; the other four are all tied to "main", so that only the kind tells
  // them apart.
  for (const char* kind : kinds)
    listen("e", std::string(kind) == "Any" || std::string(kind) == "App" ? recipient(kind)
                                                                         : recipient(kind, "main"));
  listen("e", recipient("Window", "other"));  // 6
  listen("f", recipient("Any"));              // 7: another name
  main_web().clear_evaluated_scripts();

  // Any listeners hear every target, and an Any target reaches every listener of the name, even
  // number 6, which is tied to "other". AnyLabel "main" matches the four kinds labelled main plus
  // Any, but not App. A specific kind reaches its own kind, AnyLabel with that label, and Any: for
  // Window "main" that is 2, 1 and 0.
  struct Case {
    json target;
    std::set<uint32_t> ids;
  } cases[] = {
      {recipient("Window", "main"), {0, 1, 2}},  {recipient("App"), {0, 5}},
      {recipient("Any"), {0, 1, 2, 3, 4, 5, 6}}, {recipient("AnyLabel", "main"), {0, 1, 2, 3, 4}},
      {recipient("Webview", "main"), {0, 1, 4}}, {recipient("WebviewWindow", "main"), {0, 1, 3}},
  };
  for (const auto& c : cases) {
    auto a =
        h.call("event", "emit_to", json{{"target", c.target}, {"event", "e"}, {"payload", {1, 2}}});
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_EQ(a.value(), nullptr);
    auto got = deliveries(main_web());
    // All matching listeners of a web view share one script that lists their ids, however many
    // there are.
    ASSERT_EQ(got.size(), 1u) << c.target.dump();
    EXPECT_EQ(got[0].event, "e");
    EXPECT_EQ(got[0].payload, json({1, 2}));
    // Compared as sets, so the order of ids within a script is left open.
    EXPECT_EQ(std::set<uint32_t>(got[0].ids.begin(), got[0].ids.end()), c.ids) << c.target.dump();
  }

  // emit reaches every listener of the name; no payload is null.
  ASSERT_TRUE(h.call("event", "emit", json{{"event", "f"}}).ok());
  auto got = deliveries(main_web());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].payload, nullptr);
  EXPECT_EQ(got[0].ids, std::vector<uint32_t>{7});

  // After unlisten the id is no longer sent; with no listener left, nothing.
  ASSERT_TRUE(h.call("event", "unlisten", json{{"event", "f"}, {"eventId", 7}}).ok());
  ASSERT_TRUE(h.call("event", "emit", json{{"event", "f"}, {"payload", "x"}}).ok());
  EXPECT_TRUE(deliveries(main_web()).empty());
}

TEST_F(EventFamily, ConcurrentListensOnThePoolGetDistinctIds) {
  constexpr int kCalls = 64;
  std::mutex mutex;
  std::vector<uint32_t> ids;
  for (int i = 0; i < kCalls; ++i) {
    // Built by hand and dispatched without waiting, so that many listens are in flight at once;
    // h.call returns each answer before the next call could start.
    access::AuthorisedRequest r;
    r.webview_label = r.window_label = "main";
    r.family = "event";
    r.command = "listen";
    r.body =
        json{{"event", "e" + std::to_string(i % 4)}, {"target", recipient("Any")}, {"handler", i}};
    // Runs wherever the answer is given, possibly on several pool threads at once, hence the lock.
    // It captures locals by reference, so the test must not end before all the answers are in.
    r.responder = access::Responder([&](access::BridgeResponse response) {
      std::lock_guard lock(mutex);
      ids.push_back(json::parse(response.json_text()).get<uint32_t>());
    });
    ASSERT_TRUE(h.app().dispatch("event", r).value_or(false));
  }
  // Keeps the main loop turning until the last answer has arrived. The predicate takes the same
  // lock because responders may still be appending.
  ASSERT_TRUE(h.runtime().run_until([&] {
    std::lock_guard lock(mutex);
    return ids.size() == kCalls;
  }));
  // An answer can arrive before the script that belongs to it has run on the main thread; without
  // this the script count at the end could fall short.
  h.runtime().run_until_idle();
  std::set<uint32_t> distinct(ids.begin(), ids.end());
  EXPECT_EQ(distinct.size(), size_t(kCalls));
  // 64 distinct ids with 63 as the largest can only be 0 to 63, so none was skipped or given out
  // twice.
  EXPECT_EQ(*distinct.rbegin(), uint32_t(kCalls - 1));
  EXPECT_EQ(h.app().events().page_listener_count("main"), size_t(kCalls));
  EXPECT_EQ(tavorin::testing::scripts_run(main_web()).size(), size_t(kCalls));
}

TEST_F(EventFamily, WindowEventsGoToWindowAndWebviewWindowListenersDragsToAnyLabel) {
  // Routes the runtime's callbacks to the bridge, so that a change to the headless window takes
  // the whole way to the page. The hooks take effect only once set_events has been called.
  platform::RuntimeEvents events;
  events.on_resized = [&](const std::string& l, platform::PhysicalSize s) {
    bridge::window_resized(h.app(), l, s);
  };
  events.on_drag = [&](const std::string& l, const platform::DragEvent& d) {
    bridge::window_drag(h.app(), l, d);
  };
  h.runtime().set_events(events);
  const uint32_t any = listen("shell://resize", recipient("Any"));
  // Its id is not kept because it is expected to stay silent: the window's own events leave out
  // AnyLabel and Webview listeners, although an emit_to aimed at Window "main" does reach
  // AnyLabel.
  listen("shell://resize", recipient("AnyLabel", "main"));
  const uint32_t window = listen("shell://resize", recipient("Window", "main"));
  const uint32_t webview_window = listen("shell://resize", recipient("WebviewWindow", "main"));
  listen("shell://resize", recipient("Webview", "main"));
  const uint32_t drop_webview = listen("shell://drag-drop", recipient("Webview", "main"));
  const uint32_t drop_other = listen("shell://drag-drop", recipient("Webview", "other"));
  (void)drop_other;
  main_web().clear_evaluated_scripts();

  ASSERT_TRUE(h.main_window().set_size({false, 1000, 700}));
  auto got = deliveries(main_web());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].event, "shell://resize");
  // Compared as text to pin the order of the keys and the whole numbers, neither of which the
  // parsed value would show.
  EXPECT_EQ(got[0].raw, R"({"width":1000,"height":700})");
  EXPECT_EQ(std::set<uint32_t>(got[0].ids.begin(), got[0].ids.end()),
            (std::set<uint32_t>{any, window, webview_window}));

  platform::DragEvent drop;
  drop.kind = platform::DragEvent::Kind::Drop;
  drop.paths = {"/tmp/a file.txt", "/tmp/b"};
  drop.position = {10.5, 20};
  h.main_window().drag(drop);
  got = deliveries(main_web());
  ASSERT_EQ(got.size(), 1u);
  // Positions are doubles and keep a fraction even when whole: 20 is written as 20.0.
  EXPECT_EQ(got[0].raw, R"({"paths":["/tmp/a file.txt","/tmp/b"],"position":{"x":10.5,"y":20.0}})");
  // The Webview listener for "main" hears the drop, unlike with resize, and the one registered for
  // "other" does not.
  EXPECT_EQ(got[0].ids, std::vector<uint32_t>{drop_webview});
}

TEST_F(EventFamily, ScaleAndThemeChangesCarryTheirPayloads) {
  platform::RuntimeEvents events;
  events.on_scale_changed = [&](const std::string& l, double s, platform::PhysicalSize size) {
    bridge::window_scale_changed(h.app(), l, s, size);
  };
  events.on_theme_changed = [&](const std::string& l, platform::Theme t) {
    bridge::window_theme_changed(h.app(), l, t);
  };
  h.runtime().set_events(events);
  // Focus and blur are listened to although neither is expected: a stray one would add a third
  // entry to seen and fail the comparison.
  for (const char* name :
       {"shell://scale-change", "shell://theme-changed", "shell://focus", "shell://blur"})
    listen(name, recipient("WebviewWindow", "main"));
  main_web().clear_evaluated_scripts();

  // A copy of the current monitor with only the scale changed; nothing happens until set_monitor
  // hands it back.
  platform::Monitor m = *h.runtime().primary_monitor();
  m.scale_factor = 2;
  h.runtime().set_monitor(m);
  h.runtime().set_system_theme(platform::Theme::Dark);
  auto got = deliveries(main_web());
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& d : got) seen.emplace_back(d.event, d.raw);
  // An ordered list, so the scale change must come before the theme change. The size sent is in
  // physical pixels, 2560 by 1600, which is 1280 by 800 at a scale of 1. The theme payload is a
  // bare JSON string, quotes included.
  EXPECT_EQ(
      seen,
      (std::vector<std::pair<std::string, std::string>>{
          {"shell://scale-change", R"({"scaleFactor":2.0,"size":{"width":2560,"height":1600}})"},
          {"shell://theme-changed", R"("dark")"},
      }));
}

TEST_F(EventFamily, CloseRequestsStayOpenOnlyForListenersAsThatWindow) {
  platform::RuntimeEvents events;
  // The returned value decides the close: true keeps the window open, false lets it go.
  events.on_close_requested = [&](const std::string& l) {
    return bridge::window_close_requested(h.app(), l);
  };
  h.runtime().set_events(events);
  // "Any" and "AnyLabel" listeners hear it, and the window goes.
  const uint32_t any = listen("shell://close-requested", recipient("Any"));
  listen("shell://close-requested", recipient("AnyLabel", "main"));
  main_web().clear_evaluated_scripts();
  auto& first = open("first");
  (void)first;
  // Two listeners for the event exist, yet neither is tied to the window "main" as such, so this
  // does not count them.
  EXPECT_FALSE(bridge::has_page_listener(h.app(), "main", "shell://close-requested"));
  // Asks the bridge directly, so the event is sent and the decision returned without the window
  // being closed; main is still needed below.
  EXPECT_FALSE(bridge::window_close_requested(h.app(), "main"));
  auto got = deliveries(main_web());
  ASSERT_EQ(got.size(), 1u);
  // Only the Any listener's id is in the script. The AnyLabel one is absent, just as it is for
  // resize.
  EXPECT_EQ(got[0].ids, std::vector<uint32_t>{any});
  EXPECT_EQ(got[0].payload, nullptr);

  // "Window" main (from any web view) keeps it; the listener still runs.
  const uint32_t keeper =
      listen("shell://close-requested", recipient("Window", "main"), 5, "first");
  main_web().clear_evaluated_scripts();
  h.main_window().press_close_button();
  EXPECT_FALSE(h.main_window().destroyed());
  auto& first_web = h.runtime().window("first")->headless_webview();
  // The delivery goes to the web view where the listener was registered, not to the one being
  // closed.
  auto heard = deliveries(first_web);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].ids, std::vector<uint32_t>{keeper});

  // Once that listener is gone, the close goes through.
  ASSERT_TRUE(
      h.call("event", "unlisten", json{{"event", "shell://close-requested"}, {"eventId", keeper}})
          .ok());
  // Held from before the close, so that destroyed() is asked of the same object afterwards and not
  // of a new lookup by label.
  auto main = h.runtime().window("main");
  main->press_close_button();
  EXPECT_TRUE(main->destroyed());
}

TEST_F(EventFamily, ANewDocumentOrAClosedWebviewLeavesNoPageListeners) {
  auto& other = open("other");
  (void)other;
  listen("a", recipient("Any"));
  listen("a", recipient("Any"), 9, "other");
  h.app().page_loaded("main", "https://app.example/");  // a reload or navigation committed
  EXPECT_EQ(h.app().events().page_listener_count("main"), 0u);
  // Only the web view that loaded a new document loses its listeners.
  EXPECT_EQ(h.app().events().page_listener_count("other"), 1u);
  // Ids go on from where they were.
  EXPECT_EQ(listen("a", recipient("Any")), 2u);

  bridge::drop_webview_listeners(h.app(), "other");
  EXPECT_EQ(h.app().events().page_listener_count("other"), 0u);

  // A listen from a web view that is no longer there stores nothing.
  auto a =
      h.call("event", "listen", json{{"event", "a"}, {"target", recipient("Any")}, {"handler", 1}},
             "gone", "gone");
  EXPECT_EQ(a.error(), "webview not found");
  EXPECT_EQ(h.app().events().page_listener_count("gone"), 0u);
}

// A listen that the pool finishes after its document was replaced: the
// listener is not kept, the new document's page gets no script for it, and
// the close it would have held goes through.
TEST_F(EventFamily, AListenFinishedAfterItsDocumentWasReplacedIsNotKept) {
  platform::RuntimeEvents events;
  events.on_close_requested = [&](const std::string& l) {
    return bridge::window_close_requested(h.app(), l);
  };
  h.runtime().set_events(events);
  // Gives "main" a document first, so that the request below has one to belong to.
  h.app().page_loaded("main", "https://app.example/");
  // Made by hand because the test has to choose which document the request carries.
  access::AuthorisedRequest r;
  r.webview_label = r.window_label = "main";
  r.family = "event";
  r.command = "listen";
  r.body = json{{"event", "shell://close-requested"},
                {"target", recipient("Window", "main")},
                {"handler", 7}};
  // Taken before the next page load and dispatched after it. Fixing the order this way makes the
  // late finish certain, instead of hoping for a race on the pool.
  r.document = h.app().documents().current("main");  // when it came in
  std::optional<access::BridgeResponse> answer;
  std::mutex mutex;
  r.responder = access::Responder([&](access::BridgeResponse response) {
    std::lock_guard lock(mutex);
    answer = std::move(response);
  });
  // The address is the same as before: what counts is that a new document was committed, not that
  // the page differs.
  h.app().page_loaded("main", "https://app.example/");  // the next document commits first
  main_web().clear_evaluated_scripts();
  ASSERT_TRUE(h.app().dispatch("event", r).value_or(false));
  ASSERT_TRUE(h.runtime().run_until([&] {
    // The responder may write the answer from a pool thread, so it is read under the lock until it
    // is known to be there.
    std::lock_guard lock(mutex);
    return answer.has_value();
  }));
  h.runtime().run_until_idle();
  ASSERT_EQ(answer->kind(), access::BridgeResponse::Kind::Error);
  EXPECT_EQ(answer->error_value(), "the document that asked to listen has been replaced");
  EXPECT_EQ(h.app().events().page_listener_count("main"), 0u);
  // The refusal has to cover the page as well as the app's table: a script run now would record
  // the listener in a document that never asked for it.
  EXPECT_TRUE(tavorin::testing::scripts_run(main_web()).empty());
  EXPECT_FALSE(bridge::has_page_listener(h.app(), "main", "shell://close-requested"));
  // The same listen from the document shown now is kept, and holds the close.
  const uint32_t kept = listen("shell://close-requested", recipient("Window", "main"));
  h.main_window().press_close_button();
  EXPECT_FALSE(h.main_window().destroyed());
  ASSERT_TRUE(
      h.call("event", "unlisten", json{{"event", "shell://close-requested"}, {"eventId", kept}})
          .ok());
  // Without it, the stale one held nothing: the close goes through.
  auto main = h.runtime().window("main");
  main->press_close_button();
  EXPECT_TRUE(main->destroyed());
}

// An event sent from a worker waits in the script queue for the loop; a
// document that commits before the loop turns, of whatever origin, does not
// get the deliveries meant for the listeners of the one before it.
TEST_F(EventFamily, AQueuedDeliveryGoesToItsListenersDocumentOnly) {
  h.app().page_loaded("main", "https://app.example/");
  listen("session", recipient("Any"));
  main_web().clear_evaluated_scripts();
  // Sending from another thread puts the script in the queue instead of running it at once. The
  // join makes sure it is queued before the next document commits, while the loop has not yet
  // turned. The payload is JSON text, hence the inner quotes around a string.
  std::thread([&] {
    (void)bridge::emit_event(h.app(), "session", std::string("\"secret\""));
  }).join();
  // The queued script must be dropped here, not merely find no listener: this page has another
  // origin and must not see the payload.
  h.app().page_loaded("main", "https://other.example/");
  EXPECT_TRUE(deliveries(main_web()).empty());
  // The new document's own listener hears the next one.
  const uint32_t id = listen("session", recipient("Any"));
  ASSERT_TRUE(bridge::emit_event(h.app(), "session", std::string("1")));
  const auto got = deliveries(main_web());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].ids, std::vector<uint32_t>{id});
}

// A page's payload or recipient nested a million levels deep is refused, on
// the thread that receives it and on the pool, without a stack overflow.
TEST_F(EventFamily, DeeplyNestedArgumentsAreRefused) {
  // A million opening and as many closing brackets, far past the limit of 256, so code that
  // recursed once per level would run out of stack.
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
  const std::string too_deep = "nested more than 256 levels deep";
  auto emitted =
      h.invoke("plugin:event|emit", json::parse(R"({"event":"x","payload":)" + deep + "}"));
  EXPECT_EQ(emitted.error(), "invalid args `payload` for command `emit`: " + too_deep);
  // The nesting sits inside the target's kind, which ought to be a string. The expected text is
  // about depth, so the depth check has to come before the kind is read.
  auto sent = h.invoke("plugin:event|emit_to",
                       json::parse(R"({"event":"x","target":{"kind":)" + deep + "}}"));
  EXPECT_EQ(sent.error(), "invalid args `target` for command `emit_to`: " + too_deep);
}
