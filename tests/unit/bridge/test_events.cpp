// Events: whom an event reaches, the name rule, listener ids, native
// handlers that emit from inside a handler, and delivery into web views.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge/events.h"
#include "bridge/harness.h"
#include "bridge/scripts_run.h"

using namespace tavorin;
using bridge::EventRecipient;
using Kind = EventRecipient::Kind;
using nlohmann::json;

namespace {

// The label stays empty for `Any` and `App`, the two kinds that carry none.
EventRecipient r(Kind kind, std::string label = "") {
  return EventRecipient::labelled(kind, std::move(label));
}

// The payload is JSON text, not a parsed value. The result is dereferenced unchecked, so the name
// given must be a valid one.
bridge::EmittedEvent emitted(const char* name, const char* payload = "null") {
  return *bridge::EmittedEvent::make(name, std::string(payload));
}

}  // namespace

TEST(EventRecipients, ReachTheListenersOfTheTable) {
  // One listener of each kind for "main", then two for another label. Their positions in
  // `listeners` are the numbers used in the rows below, so a new one belongs at the end.
  const auto any = r(Kind::Any), app = r(Kind::App);
  const auto any_label = r(Kind::AnyLabel, "main"), window = r(Kind::Window, "main");
  const auto webview = r(Kind::Webview, "main"), webview_window = r(Kind::WebviewWindow, "main");
  const auto other = r(Kind::Window, "other"), other_any = r(Kind::AnyLabel, "other");
  const std::vector<EventRecipient> listeners = {
      any, app, any_label, window, webview, webview_window, other, other_any};
  struct Row {
    EventRecipient to;
    std::set<size_t> reached;  // indexes into listeners
  };
  // Sending to window "main" reaches 0 (`Any`), 2 (`AnyLabel` of "main") and 3 (the window
  // itself), but not 4 or 5, which share the label under another kind. `AnyLabel` reaches every
  // kind with its label yet not `App`, and `App` reaches no labelled listener.
  const Row rows[] = {
      {any, {0, 1, 2, 3, 4, 5, 6, 7}},
      {any_label, {0, 2, 3, 4, 5}},
      {app, {0, 1}},
      {window, {0, 2, 3}},
      {webview, {0, 2, 4}},
      {webview_window, {0, 2, 5}},
      {r(Kind::Window, "other"), {0, 6, 7}},
  };
  for (const auto& row : rows) {
    for (size_t i = 0; i < listeners.size(); ++i)
      EXPECT_EQ(bridge::reaches(row.to, listeners[i]), row.reached.count(i) == 1)
          << "to " << row.to.to_json().dump() << ", listener " << listeners[i].to_json().dump();
  }
  // The built-in window events: "Window" and "WebviewWindow" of the label.
  auto test = bridge::window_listeners("main");
  EXPECT_TRUE(test(window));
  EXPECT_TRUE(test(webview_window));
  // This is narrower than sending to the window: the row above for `Window` does reach `AnyLabel`,
  // while this test turns it down.
  EXPECT_FALSE(test(any_label));
  EXPECT_FALSE(test(webview));
  EXPECT_FALSE(test(other));
}

TEST(EventRecipients, JsonFormHasKindFirstAndLabelOnlyWhenLabelled) {
  EXPECT_EQ(r(Kind::AnyLabel, "main").to_json().dump(), R"({"kind":"AnyLabel","label":"main"})");
  EXPECT_EQ(r(Kind::App).to_json().dump(), R"({"kind":"App"})");
  EXPECT_EQ(r(Kind::Any).to_json().dump(), R"({"kind":"Any"})");

  // Parses first, so the cases below are valid JSON and fail only on their shape.
  auto read = [](const char* text) { return EventRecipient::from_json(json::parse(text)); };
  // The order of keys does not matter when reading, and a label given with `App` is discarded, so
  // the result equals one made without it.
  EXPECT_EQ(*read(R"({"label":"x","kind":"WebviewWindow"})"), r(Kind::WebviewWindow, "x"));
  EXPECT_EQ(*read(R"({"kind":"App","label":"ignored"})"), r(Kind::App));
  // An empty object reports `kind`, not `label`, so the kind is looked at first. Kinds are
  // case-sensitive, which makes `window` unknown. An unknown string is shown in backticks, a value
  // of another type as bare JSON.
  struct Bad {
    const char* text;
    const char* error;
  } bad[] = {
      {R"("Any")", "expected a recipient object, but is string"},
      {R"({})", "missing field `kind`"},
      {R"({"kind":"Window"})", "missing field `label`"},
      {R"({"kind":"Window","label":3})",
       "invalid field `label`: type must be string, but is number"},
      {R"({"kind":"window","label":"main"})",
       "unknown variant `window`, expected one of `Any`, `AnyLabel`, `App`, `Window`, "
       "`Webview`, `WebviewWindow`"},
      {R"({"kind":1})",
       "unknown variant 1, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
       "`WebviewWindow`"},
  };
  for (const auto& b : bad) {
    auto got = read(b.text);
    ASSERT_FALSE(got.has_value()) << b.text;
    EXPECT_EQ(got.error(), b.error) << b.text;
  }
}

TEST(EventNames, KeepToLettersDigitsAndFourMarks) {
  // The empty name is allowed, and letters and digits are not limited to ASCII: the list has an
  // accented letter and an Arabic digit in UTF-8.
  for (const char* ok : {"", "\xC3\xA9", "shell://x", "a-b_c/d:e", "Z9", "\xD9\xA3",
                         "\xE2\x85\xA2" /* U+2162 ROMAN NUMERAL THREE */})
    EXPECT_TRUE(bridge::is_valid_event_name(ok)) << ok;
  // The listen and delivery scripts put the name between single quotes, where a quote, a backslash
  // or a line break would end or change the literal. A byte that is not UTF-8 is refused as well.
  for (const char* bad : {"a b", "a.b", "a'b", "a\\b", "a\nb", "\xFF", "a\xE2\x80\xA8"})
    EXPECT_FALSE(bridge::is_valid_event_name(bad)) << bad;

  auto e = bridge::EmittedEvent::make("a.b");
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error(), "only alphanumeric, '-', '/', ':', '_' permitted for event names: a.b");
  // Without a payload the event carries the JSON text `null`, so the delivery script still gets a
  // value to place after `payload:`.
  auto absent = bridge::EmittedEvent::make("x");
  ASSERT_TRUE(absent.has_value());
  EXPECT_EQ(absent->payload, "null");
}

TEST(EventRegistry, IdsCountFromZeroAndConcurrentTakersGetDistinctOnes) {
  bridge::EventRegistry events;
  // `next_id` and `listen_native` draw from one counter, so the three calls here give 0, 1 and 2,
  // and the threads start at 3.
  EXPECT_EQ(events.next_id(), 0u);
  EXPECT_EQ(events.listen_native("a", r(Kind::Any), [](uint32_t, const std::string&) {}), 1u);
  EXPECT_EQ(events.next_id(), 2u);

  // Each thread writes to its own vector, which needs no lock. The outer vector has its full size
  // before the first thread starts, so the references stay valid.
  std::vector<std::vector<uint32_t>> taken(8);
  std::vector<std::thread> threads;
  for (auto& mine : taken)
    threads.emplace_back([&events, &mine] {
      for (int i = 0; i < 500; ++i) mine.push_back(events.next_id());
    });
  for (auto& t : threads) t.join();
  std::set<uint32_t> all;
  for (const auto& mine : taken) all.insert(mine.begin(), mine.end());
  // Eight threads taking 500 ids each make 4000. A duplicate would shrink the set, and with 3 as
  // the lowest and 4002 as the highest there is no room for a gap.
  EXPECT_EQ(all.size(), 4000u);
  EXPECT_EQ(*all.begin(), 3u);
  EXPECT_EQ(*all.rbegin(), 4002u);
}

TEST(EventRegistry, PageListenersAreFoundRemovedAndDroppedByLabel) {
  bridge::EventRegistry events;
  // The first argument is the web view the listener lives in, the recipient is what it listens as.
  // The two can differ: listener 2 lives in "other" but listens as window "main".
  events.add_page_listener("main", "e", r(Kind::Any), 0);
  events.add_page_listener("main", "e", r(Kind::Webview, "main"), 1);
  events.add_page_listener("other", "e", r(Kind::Window, "main"), 2);
  events.add_page_listener("main", "f", r(Kind::WebviewWindow, "main"), 3);
  // Of documents 7, 6, 7.
  events.add_page_listener("main", "g", r(Kind::Any), 4, 7, nullptr);
  events.add_page_listener("main", "g", r(Kind::Any), 5, 6, nullptr);
  events.add_page_listener("main", "g", r(Kind::Any), 6, 7, nullptr);
  {
    // The lock covers the id lookups only; the block ends it before the registry is called again
    // below.
    std::lock_guard lock(events.page_lock());
    using Group = bridge::EventRegistry::DocumentListeners;
    // A null test lets every listener through. Listeners added without a document number are
    // grouped under 0.
    EXPECT_EQ(events.page_listener_ids("main", "e", nullptr), (std::vector<Group>{{0, {0, 1}}}));
    // "Any" passes whatever the test says.
    auto none = [](const EventRecipient&) { return false; };
    // The test refuses everything, so listener 1 drops out and only listener 0, registered as
    // `Any`, is left.
    EXPECT_EQ(events.page_listener_ids("main", "e", none), (std::vector<Group>{{0, {0}}}));
    // Grouped by their document, in the order of each one's first listener.
    EXPECT_EQ(events.page_listener_ids("main", "g", nullptr),
              (std::vector<Group>{{7, {4, 6}}, {6, {5}}}));
    EXPECT_TRUE(events.page_listener_ids("nowhere", "e", nullptr).empty());
  }
  // Window or WebviewWindow of that label, in any web view, for that name.
  EXPECT_TRUE(events.has_page_listener("main", "e"));
  EXPECT_TRUE(events.has_page_listener("main", "f"));
  // Listener 2 lives in "other", but what counts is the label it listens as, and that is "main".
  EXPECT_FALSE(events.has_page_listener("other", "e"));

  // Removal goes by name and id, with no web view label. Listener 2 was the only one for "e" of
  // kind `Window` with that label; 0 and 1 are of kinds that this query does not count.
  events.remove_page_listener("e", 2);
  EXPECT_FALSE(events.has_page_listener("main", "e"));
  events.remove_page_listener("e", 99);  // never handed out: nothing changes
  events.remove_page_listener("zzz", 0);
  // Listeners 0, 1, 3, 4, 5 and 6 remain in "main". Listener 0 is still there because an id is
  // removed only under its own event name.
  EXPECT_EQ(events.page_listener_count("main"), 6u);
  events.drop_webview("main");
  EXPECT_EQ(events.page_listener_count("main"), 0u);
}

TEST(EventRegistry, HandlersThatEmitListenOrUnlistenRunAfterTheCurrentOnes) {
  bridge::EventRegistry events;
  // The log records the order in which handlers run, which is what this test is about. `late` is
  // filled in while the first handler runs and read by the handler of "b".
  std::vector<std::string> log;
  uint32_t late = 0;
  // The id arrives as an argument, so a handler need not know it beforehand. Here it is 0, the
  // first one handed out.
  events.listen_native("a", r(Kind::Any), [&](uint32_t id, const std::string& payload) {
    log.push_back("a1 " + std::to_string(id) + " " + payload);
    // Queued in this order: the new handler is in place when "b" runs.
    late = events.listen_native(
        "b", r(Kind::Any), [&](uint32_t, const std::string& p) { log.push_back("late b " + p); });
    // Called from inside a handler, this only queues the event. The second handler of "a"
    // therefore logs before anything of "b" does.
    events.run_native(emitted("b", "2"), nullptr);
  });
  const uint32_t a2 = events.listen_native(
      "a", r(Kind::App), [&](uint32_t, const std::string&) { log.push_back("a2"); });
  const uint32_t b =
      events.listen_native("b", r(Kind::Webview, "main"), [&](uint32_t, const std::string& p) {
        log.push_back("b " + p);
        // This removal is queued too, so the late handler still hears the "b" being delivered and
        // is gone for the next one. When "b" runs again below, the id no longer exists and nothing
        // changes.
        events.unlisten_native("b", late);
      });
  (void)b;
  events.run_native(emitted("a", "1"), nullptr);
  // The handlers of "a" finish first. Then the queue is worked off in order: the late handler is
  // added, "b" is delivered to both of its handlers, and the late one is removed.
  EXPECT_EQ(log, (std::vector<std::string>{"a1 0 1", "a2", "b 2", "late b 2"}));

  // The test filters handlers as it filters page listeners; "late" is gone.
  log.clear();
  events.unlisten_native("a", a2);
  auto webviews_only = [](const EventRecipient& x) { return x.kind == Kind::Webview; };
  events.run_native(emitted("b", "3"), webviews_only);
  EXPECT_EQ(log, (std::vector<std::string>{"b 3"}));
  // The remaining handler of "b" was registered for web view "main", so dropping that web view
  // leaves nobody to hear the next event.
  events.drop_webview("main");
  log.clear();
  events.run_native(emitted("b", "4"), nullptr);
  EXPECT_TRUE(log.empty());
}

TEST(EventRegistry, AWebViewDroppedWhileHandlersRunLosesItsHandlersAfterThem) {
  bridge::EventRegistry events;
  const std::string label(40, 'x');  // too long to live inside the string itself
  int heard = 0;
  events.listen_native("e", r(Kind::Webview, label),
                       [&](uint32_t, const std::string&) { ++heard; });
  events.listen_native("d", r(Kind::Any), [&](uint32_t, const std::string&) {
    // The temporary string dies at the end of this statement, while the drop waits until the
    // running handlers are done. The registry must keep its own copy of the label; a view of it
    // would dangle.
    events.drop_webview(std::string(label));  // gone before the drop is carried out
  });
  events.run_native(emitted("d", "1"), nullptr);
  events.run_native(emitted("e", "2"), nullptr);
  // The drop was carried out before the first `run_native` returned, so the second event finds no
  // handler.
  EXPECT_EQ(heard, 0);
}

TEST(EventRegistry, AHandlerThatThrowsLeavesTheHandlersUsable) {
  bridge::EventRegistry events;
  int calls = 0;
  bool fail = true;
  events.listen_native("e", r(Kind::Any), [&](uint32_t, const std::string&) {
    ++calls;
    if (fail) throw std::runtime_error("handler failed");
  });
  // The exception passes through `run_native` to its caller. The registry must also leave its
  // running state on that path, or the next event would only be queued and `calls` would stay at
  // 1.
  EXPECT_THROW(events.run_native(*bridge::EmittedEvent::make("e"), nullptr), std::runtime_error);
  fail = false;
  events.run_native(*bridge::EmittedEvent::make("e"), nullptr);
  EXPECT_EQ(calls, 2);

  // What was queued behind the handler that threw is carried out all the same.
  bool heard = false;
  events.listen_native("t", r(Kind::Any), [&](uint32_t, const std::string&) {
    // Registered while a handler runs, so it is queued, and the throw on the next line comes
    // before it could be put in place.
    events.listen_native("late", r(Kind::Any), [&](uint32_t, const std::string&) { heard = true; });
    throw std::runtime_error("handler failed");
  });
  EXPECT_THROW(events.run_native(*bridge::EmittedEvent::make("t"), nullptr), std::runtime_error);
  events.run_native(*bridge::EmittedEvent::make("late"), nullptr);
  EXPECT_TRUE(heard);
}

TEST(EventRegistry, WindowsDropTheirWindowAndWebviewWindowHandlers) {
  bridge::EventRegistry events;
  std::vector<std::string> log;
  // The returned handler outlives this call, so it copies `what`; the log is shared by reference
  // and must outlive the registry's use of it.
  auto note = [&](std::string what) {
    return [&log, what](uint32_t, const std::string&) { log.push_back(what); };
  };
  events.listen_native("e", r(Kind::Window, "main"), note("window"));
  events.listen_native("e", r(Kind::WebviewWindow, "main"), note("webview-window"));
  events.listen_native("e", r(Kind::Webview, "main"), note("webview"));
  events.listen_native("e", r(Kind::Window, "other"), note("other"));
  // Dropping a window leaves the `Webview` handler of the same label alone, since that kind goes
  // with `drop_webview`. The survivors run in the order they were registered.
  events.drop_window("main");
  events.run_native(*bridge::EmittedEvent::make("e"), nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"webview", "other"}));
}

TEST(EventScripts, ListenAndDeliveryScriptsNameTheirParts) {
  const std::string listen =
      bridge::listen_script("shell://resize", 4, r(Kind::Window, "main"), 77);
  EXPECT_NE(listen.find("window['__internal_unstable_listeners_object_id__']['shell://resize']"),
            std::string::npos);
  // The listener's id becomes the quoted key of its entry, and the page's callback number is
  // stored inside as `handlerId`. Here these are 4 and 77.
  EXPECT_NE(listen.find("'4', {"), std::string::npos);
  EXPECT_NE(listen.find(R"(target: {"kind":"Window","label":"main"}, handlerId: 77)"),
            std::string::npos);
  // In JavaScript a property defined without this flag cannot be deleted again, and a listener has
  // to be removable.
  EXPECT_NE(listen.find("configurable: true"), std::string::npos);

  auto event = *bridge::EmittedEvent::make("e", std::string(R"({"a":[1,"x"]})"));
  // The payload text is placed in the script as it is, without quotes, and the ids keep the order
  // given: 3 before 1. On a page that lacks the dispatch function the script does nothing.
  EXPECT_EQ(
      bridge::delivery_script(event, {3, 1}),
      "(function () { const dispatch = window['__internal_unstable_listeners_function_id__'];"
      " if (dispatch) { dispatch({ event: 'e', payload: {\"a\":[1,\"x\"]} }, [3,1]); } })();");
}

TEST(EventDelivery, EvaluatesOnlyWhereListenersAreInEmitOrder) {
  bridge_test::BridgeHarness h;
  auto& main = h.open("main");
  auto& other = h.open("other");
  auto& quiet = h.open("quiet");
  auto& events = h.app->events();
  events.add_page_listener("main", "e", r(Kind::Window, "main"), 0);
  events.add_page_listener("main", "e", r(Kind::Webview, "main"), 1);
  events.add_page_listener("other", "e", r(Kind::Any), 2);
  events.add_page_listener("quiet", "f", r(Kind::Any), 3);
  // Opening a window may already have run scripts, so the counts below start from an empty list.
  for (auto* w : {&main, &other, &quiet}) w->clear_evaluated_scripts();

  // In "main" only listener 0 is reached, as 1 listens as a `Webview`. Listener 2 in "other" hears
  // it too because it is registered as `Any`. "quiet" listens for another name and gets no script
  // at all.
  ASSERT_TRUE(bridge::emit_event_to(*h.app, r(Kind::Window, "main"), "e", std::string("5")));
  h.rt->run_until_idle();
  ASSERT_EQ(main.evaluated_scripts().size(), 1u);
  EXPECT_NE(main.evaluated_scripts()[0].find("payload: 5 }, [0]);"), std::string::npos);
  ASSERT_EQ(other.evaluated_scripts().size(), 1u);
  EXPECT_NE(other.evaluated_scripts()[0].find("[2]"), std::string::npos);
  EXPECT_TRUE(quiet.evaluated_scripts().empty());

  // From a worker: for the main thread, in emit order.
  main.clear_evaluated_scripts();
  // The join makes sure both events are emitted before the checks, so the empty list after it
  // shows that they wait for the loop and not for the thread.
  std::thread([&] {
    (void)bridge::emit_event(*h.app, "e", std::string("1"));
    (void)bridge::emit_event(*h.app, "e", std::string("2"));
  }).join();
  EXPECT_TRUE(main.evaluated_scripts().empty());
  h.rt->run_until_idle();
  // Scripts that waited together can be evaluated as one joined batch, so they are split up before
  // counting. An event without a target reaches both listeners of "main".
  const auto ran = tavorin::testing::scripts_run(main);
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_NE(ran[0].find("payload: 1 }, [0,1]"), std::string::npos);
  EXPECT_NE(ran[1].find("payload: 2 }"), std::string::npos);

  // The name is checked before any listener is looked up: nobody listens for this one, yet the
  // caller gets the error.
  auto bad = bridge::emit_event_to(*h.app, r(Kind::App), "a b");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "only alphanumeric, '-', '/', ':', '_' permitted for event names: a b");
}
