/*
 * Drives the headless runtime, its windows and its web views by hand, without a display. The
 * thread that builds the runtime counts as the main thread, and posted work waits in a queue until
 * the test lets it run, by draining the queue, advancing the clock or calling run(). The handle
 * from create_window stands for what an application does, while rt.window(label) gives the test's
 * own view, used to press the close button, drop a file or act as the page. Callbacks append to
 * local vectors that are compared whole, so a missing, extra or misplaced event fails the test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/headless/headless.h"

using namespace tavorin::platform;

namespace {

// Each call builds a fresh spec, so a test can change the label or add handlers without affecting
// another window. The 800x600 minimum is what the geometry test runs into, and PageDrivers reads
// the two scripts back in this order.
WindowSpec main_spec() {
  WindowSpec spec;
  spec.label = "main";
  spec.title = "Tavorin";
  spec.inner_size = {1280, 800};
  spec.min_inner_size = LogicalSize{800, 600};
  spec.webview.label = "main";
  spec.webview.url = "https://app.example/";
  spec.webview.user_scripts = {"one()", "two()"};
  return spec;
}

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(HeadlessRuntime, PostedTasksRunOnTheMainThreadInOrder) {
  HeadlessRuntime rt;
  std::vector<int> seen;
  std::atomic<bool> all_main{true};
  std::thread worker([&] {
    EXPECT_FALSE(rt.is_main_thread());
    // i is captured by value because the loop variable is gone when the task runs. The other
    // captures are references to locals of the test, which are still alive during the drain.
    for (int i = 0; i < 3; ++i)
      rt.post([&, i] {
        all_main = all_main && rt.is_main_thread();
        seen.push_back(i);
      });
  });
  // Joining first means that all three posts are complete, so the checks on the queue below are
  // exact and do not race with the worker.
  worker.join();
  EXPECT_TRUE(seen.empty());  // nothing runs until the queue is drained
  EXPECT_EQ(rt.pending(), 3u);
  EXPECT_EQ(rt.run_until_idle(), 3u);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(all_main);
}

TEST(HeadlessRuntime, TasksPostedByTasksRunInTheSameDrain) {
  HeadlessRuntime rt;
  int depth = 0;
  // Each task posts the next one while the drain is under way, so the first run_until_idle counts
  // 1 + 1 + 1 = 3 and the second finds nothing left.
  rt.post([&] { rt.post([&] { rt.post([&] { depth = 3; }); }); });
  EXPECT_EQ(rt.run_until_idle(), 3u);
  EXPECT_EQ(depth, 3);
  EXPECT_EQ(rt.run_until_idle(), 0u);
}

TEST(HeadlessRuntime, TimersRunInTheOrderTheyFallDueOnTheTestsClock) {
  using namespace std::chrono_literals;
  HeadlessRuntime rt;
  std::vector<std::string> ran;
  const auto start = rt.now();
  // The division gives a whole number of seconds, so the text reads "3s at 3" only if the clock
  // already stands at the due time while the callback runs; a clock still at 2.999 s would give 2.
  rt.start_timer(3s, [&] { ran.push_back("3s at " + std::to_string((rt.now() - start) / 1s)); });
  const auto cancelled = rt.start_timer(2s, [&] { ran.push_back("cancelled"); });
  rt.start_timer(1s, [&] {
    ran.push_back("1s");
    // A timer started by a timer runs on the same advance when it falls due.
    rt.start_timer(1s, [&] { ran.push_back("1s+1s"); });
    rt.post([&] { ran.push_back("posted"); });
  });
  rt.start_timer(3s, [&] { ran.push_back("3s second"); });
  EXPECT_EQ(rt.timers(), 4u);
  rt.cancel_timer(cancelled);
  rt.cancel_timer(cancelled);  // twice is harmless
  // This stops 1 ms short of 3 s. The timer at 1 s fires, the task it posted runs before any later
  // timer, and the nested timer falls due at 1 + 1 = 2 s. The two 3 s timers wait for the last
  // millisecond and then run in the order they were started.
  rt.advance(2999ms);
  EXPECT_EQ(ran, (std::vector<std::string>{"1s", "posted", "1s+1s"}));
  rt.advance(1ms);
  EXPECT_EQ(ran, (std::vector<std::string>{"1s", "posted", "1s+1s", "3s at 3", "3s second"}));
  EXPECT_EQ(rt.now() - start, 3s);
  EXPECT_EQ(rt.timers(), 0u);
}

TEST(HeadlessRuntime, CallOnTheMainThreadRunsDirectly) {
  HeadlessRuntime rt;
  EXPECT_EQ(rt.call([] { return 41 + 1; }), 42);
  EXPECT_EQ(rt.pending(), 0u);
}

TEST(HeadlessRuntime, CallFromAWorkerWaitsForTheMainThread) {
  HeadlessRuntime rt;
  std::atomic<int> answer{0};
  // call() blocks the worker until the main thread has run the closure, so the main thread must
  // work through its queue before it joins; joining first would deadlock. Zero means "no answer
  // yet", which is why both possible results, 7 and -1, differ from it.
  std::thread worker([&] { answer = rt.call([&] { return rt.is_main_thread() ? 7 : -1; }); });
  ASSERT_TRUE(rt.run_until([&] { return answer.load() != 0; }));
  worker.join();
  EXPECT_EQ(answer, 7);
}

TEST(HeadlessRuntime, RunFiresReadyFirstAndAnswersTheExitStatus) {
  HeadlessRuntime rt;
  std::vector<std::string> order;
  // Queued before run() starts, yet it comes second, because on_ready fires ahead of the waiting
  // tasks. The exit posted from on_ready lands behind this task, which gives ready, task, exit.
  rt.post([&] { order.push_back("task"); });
  RuntimeEvents events;
  events.on_ready = [&] {
    order.push_back("ready");
    ASSERT_TRUE(rt.create_window(main_spec()).has_value());
    rt.post([&] { rt.exit(3); });
  };
  events.on_exit = [&] { order.push_back("exit"); };
  EXPECT_EQ(rt.run(std::move(events)), 3);
  EXPECT_EQ(order, (std::vector<std::string>{"ready", "task", "exit"}));
}

TEST(HeadlessRuntime, RunEndsWhenTheLastWindowIsDestroyed) {
  HeadlessRuntime rt;
  std::vector<std::string> destroyed;
  RuntimeEvents events;
  events.on_ready = [&] {
    auto w = rt.create_window(main_spec());
    ASSERT_TRUE(w.has_value());
    // Posted so that the window goes away from the loop, after on_ready has returned. Nothing
    // calls exit(), so the loop has to end by itself, with status 0.
    rt.post([w = *w] { (void)w->destroy(); });
  };
  events.on_window_destroyed = [&](const std::string& label) { destroyed.push_back(label); };
  EXPECT_EQ(rt.run(std::move(events)), 0);
  EXPECT_EQ(destroyed, (std::vector<std::string>{"main"}));
}

TEST(HeadlessRuntime, DuplicateLabelsAndInjectedFailuresAreErrors) {
  HeadlessRuntime rt;
  ASSERT_TRUE(rt.create_window(main_spec()).has_value());
  EXPECT_FALSE(rt.create_window(main_spec()).has_value());
  // The injected failure is used up by one creation. The same spec succeeds on the second try,
  // which also shows that the failed attempt did not leave the label "other" taken.
  rt.fail_next_window("no display");
  auto spec = main_spec();
  spec.label = "other";
  auto failed = rt.create_window(spec);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "no display");
  EXPECT_TRUE(rt.create_window(spec).has_value());
}

TEST(HeadlessWindow, CloseAsksTheApplicationFromTheQueue) {
  HeadlessRuntime rt;
  bool keep = true;
  std::vector<std::string> asked, destroyed;
  RuntimeEvents events;
  // Returning true keeps the window open. keep is read through a reference, so this one handler
  // refuses the first request and agrees to the second, even though the events were handed over
  // earlier.
  events.on_close_requested = [&](const std::string& label) {
    asked.push_back(label);
    return keep;
  };
  events.on_window_destroyed = [&](const std::string& label) { destroyed.push_back(label); };
  rt.set_events(events);
  auto window = rt.create_window(main_spec()).value();

  ASSERT_TRUE(window->close().has_value());
  EXPECT_TRUE(asked.empty());  // not inside the caller's own call
  rt.run_until_idle();
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_TRUE(destroyed.empty());
  EXPECT_NE(rt.window("main"), nullptr);

  keep = false;
  // Unlike close(), this needs no drain afterwards: by the time it returns, the handler has been
  // asked and the window is destroyed.
  rt.window("main")->press_close_button();
  EXPECT_EQ(destroyed, (std::vector<std::string>{"main"}));
  // The runtime has forgotten the label, but the handle held by the test can still be called; it
  // answers with an error.
  EXPECT_EQ(rt.window("main"), nullptr);
  EXPECT_FALSE(window->destroy().has_value());  // already gone
}

TEST(HeadlessWindow, GeometryFollowsLimitsAndScale) {
  HeadlessRuntime rt;
  auto window = rt.create_window(main_spec()).value();
  EXPECT_EQ(window->inner_size().width, 1280u);
  EXPECT_EQ(window->inner_size().height, 800u);
  EXPECT_EQ(window->title(), "Tavorin");

  // The leading true marks logical units. At the initial scale of 1 these equal pixels, so 400x300
  // is raised to the 800x600 minimum from the spec.
  ASSERT_TRUE(window->set_size({true, 400, 300}).has_value());
  EXPECT_EQ(window->inner_size().width, 800u);  // the minimum holds
  EXPECT_EQ(window->inner_size().height, 600u);
  ASSERT_TRUE(window->set_size({true, 5000, 4000}).has_value());
  EXPECT_EQ(window->inner_size().width, 5000u);  // no maximum

  Monitor hidpi = *rt.primary_monitor();
  hidpi.scale_factor = 2;
  rt.set_monitor(hidpi);
  // At scale 2 the minimum of 800x600 logical units is 1600x1200 pixels, so this size passes. It
  // must come back as given: read as logical units it would have become 5120x3200.
  ASSERT_TRUE(window->set_size({false, 2560, 1600}).has_value());  // physical pixels
  EXPECT_DOUBLE_EQ(window->scale_factor(), 2);
  EXPECT_EQ(window->inner_size().width, 2560u);
  EXPECT_EQ(window->inner_size().height, 1600u);
  EXPECT_EQ(window->webview().size().width, 2560u);
}

TEST(HeadlessWindow, ChangesAreReportedOnceEach) {
  HeadlessRuntime rt;
  std::vector<std::string> seen;
  RuntimeEvents events;
  events.on_resized = [&](const std::string& l, PhysicalSize s) {
    seen.push_back(l + " resized " + std::to_string(s.width) + "x" + std::to_string(s.height));
  };
  events.on_moved = [&](const std::string& l, PhysicalPosition p) {
    seen.push_back(l + " moved " + std::to_string(p.x) + "," + std::to_string(p.y));
  };
  events.on_focus_changed = [&](const std::string& l, bool f) {
    seen.push_back(l + (f ? " focus" : " blur"));
  };
  events.on_scale_changed = [&](const std::string& l, double scale, PhysicalSize s) {
    seen.push_back(l + " scale " + std::to_string(int(scale)) + " " + std::to_string(s.width));
  };
  events.on_theme_changed = [&](const std::string& l, Theme t) {
    seen.push_back(l + (t == Theme::Dark ? " dark" : " light"));
  };
  events.on_drag = [&](const std::string& l, const DragEvent& e) {
    seen.push_back(l + " drop " + (e.paths.empty() ? "" : e.paths[0]));
  };
  rt.set_events(events);
  auto main = rt.create_window(main_spec()).value();
  EXPECT_TRUE(seen.empty());  // creation itself reports nothing

  ASSERT_TRUE(main->set_size({true, 1000, 700}).has_value());
  ASSERT_TRUE(main->set_size({true, 1000, 700}).has_value());  // no change, no event
  ASSERT_TRUE(main->set_position({false, 10, 20}).has_value());
  auto spec = main_spec();
  spec.label = "second";
  // The new window taking the focus shows up as "main blur" alone. There is no "second focus",
  // since a window reports nothing about its own creation.
  rt.create_window(spec).value();  // takes the focus
  ASSERT_TRUE(main->set_theme(Theme::Dark).has_value());
  rt.set_system_theme(Theme::Dark);  // main keeps its own theme: only "second" hears
  Monitor hidpi = *rt.primary_monitor();
  hidpi.scale_factor = 2;
  // The sizes in these events are physical: 1000 logical units become 2000 for main, and 1280
  // become 2560 for second. No separate resize event goes with the change of scale.
  rt.set_monitor(hidpi);
  rt.window("main")->drag({DragEvent::Kind::Drop, {"/tmp/a.txt"}, {5, 6}});

  EXPECT_EQ(seen,
            (std::vector<std::string>{"main resized 1000x700", "main moved 10,20", "main blur",
                                      "main dark", "second dark", "main scale 2 2000",
                                      "second scale 2 2560", "main drop /tmp/a.txt"}));
}

TEST(HeadlessWindow, MonitorAndCursor) {
  HeadlessRuntime rt;
  auto monitors = rt.monitors();
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].name, "Headless");
  EXPECT_EQ(monitors[0].size.width, 1920u);
  // The right edge is exclusive: a width of 1920 covers x from 0 to 1919, so both 1920 and -1 lie
  // on no monitor.
  EXPECT_TRUE(rt.monitor_from_point(1919, 1079).has_value());
  EXPECT_FALSE(rt.monitor_from_point(1920, 0).has_value());
  EXPECT_FALSE(rt.monitor_from_point(-1, 5).has_value());
  rt.set_cursor_position({12.5, 40});
  EXPECT_DOUBLE_EQ(rt.cursor_position()->x, 12.5);
}

TEST(HeadlessWebView, SchemeRequestsAnswerWhenFinished) {
  HeadlessRuntime rt;
  auto spec = main_spec();
  // Keeps one reply alive after the handler has returned. Without it the reply would be destroyed
  // there and the request would count as dropped, not pending.
  std::shared_ptr<SchemeReply> held;
  spec.webview.schemes.emplace_back(
      "ipc", [&](SchemeRequest req, std::unique_ptr<SchemeReply> reply) {
        std::string body(req.body.begin(), req.body.end());
        if (body == "now") {
          reply->finish({200, {{"Content-Type", "text/plain"}}, bytes("sync")});
        } else if (body == "later") {
          // The reply is moved into a shared_ptr because both nested lambdas capture a copy, which
          // a unique_ptr does not allow. The thread is joined at once, so the task is already
          // queued when the handler returns, but the answer is given only when the main thread
          // runs that task.
          std::shared_ptr<SchemeReply> r = std::move(reply);
          std::thread([&rt, r] { rt.post([r] { r->finish({201, {}, bytes("async")}); }); }).join();
        } else if (body == "twice") {
          reply->finish({200, {}, bytes("first")});
          reply->finish({500, {}, bytes("second")});
        } else if (body == "hold") {
          held = std::move(reply);
        }  // anything else: dropped unanswered
      });
  auto window = rt.create_window(spec).value();
  auto& web = rt.window("main")->headless_webview();

  auto now = web.send_scheme_request("ipc", {"POST", "ipc://localhost/x", {}, bytes("now")});
  ASSERT_TRUE(now.has_value());
  EXPECT_EQ(std::string(now->body.begin(), now->body.end()), "sync");

  // The answer sits in the queue, so send_scheme_request has to let queued work run before it can
  // return the 201. start_scheme_request, used below, instead hands back an object that shows the
  // state of the request.
  auto later = web.send_scheme_request("ipc", {"POST", "ipc://localhost/x", {}, bytes("later")});
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->status, 201);

  auto twice = web.start_scheme_request("ipc", {"POST", "ipc://localhost/x", {}, bytes("twice")});
  EXPECT_EQ(twice->finish_calls(), 2);
  EXPECT_EQ(twice->response()->status, 200);  // the first answer stands

  // The body "x" matches no branch, so the reply is destroyed unfinished as the handler returns.
  // That must be distinguishable from a reply that is merely still open, as in the "hold" case
  // that follows.
  auto dropped = web.start_scheme_request("ipc", {"POST", "ipc://localhost/x", {}, bytes("x")});
  EXPECT_FALSE(dropped->finished());
  EXPECT_TRUE(dropped->dropped());

  auto pending = web.start_scheme_request("ipc", {"GET", "ipc://localhost/x", {}, bytes("hold")});
  EXPECT_FALSE(pending->finished());
  EXPECT_FALSE(pending->dropped());
  held->finish({204, {}, {}});
  EXPECT_EQ(pending->response()->status, 204);

  // No handler is registered for "shell", so the request fails at once with an error where it
  // could otherwise wait for ever.
  EXPECT_FALSE(web.send_scheme_request("shell", {"GET", "shell://x", {}, {}}).has_value());
}

TEST(HeadlessWebView, PageDrivers) {
  HeadlessRuntime rt;
  auto spec = main_spec();
  std::vector<std::pair<std::string, std::string>> messages;
  std::vector<std::string> asked;
  spec.webview.on_message = [&](ScriptMessage m) {
    messages.emplace_back(std::move(m.body), std::move(m.frame_url));
  };
  spec.webview.on_new_window = [&](const std::string& url, const WindowFeatures&) {
    asked.push_back(url);
    return NewWindowDecision::Deny;
  };
  auto window = rt.create_window(spec).value();
  auto& web = rt.window("main")->headless_webview();

  EXPECT_EQ(web.user_scripts(), (std::vector<std::string>{"one()", "two()"}));
  // Without a second argument a message carries the address of the page at that moment: the spec's
  // own for the first, the one given to set_url for the third. The frame address passed with the
  // second applies to that message alone.
  web.post_message("{}");
  web.set_url("https://elsewhere.example/page");
  web.post_message("[]", "https://frame.example/");
  web.post_message("x");
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].second, "https://app.example/");
  EXPECT_EQ(messages[1].second, "https://frame.example/");
  EXPECT_EQ(messages[2].second, "https://elsewhere.example/page");
  EXPECT_EQ(window->webview().url(), "https://elsewhere.example/page");

  window->webview().evaluate_script("a()");
  window->webview().evaluate_script("b()");
  EXPECT_EQ(web.evaluated_scripts(), (std::vector<std::string>{"a()", "b()"}));

  EXPECT_EQ(web.request_new_window("https://x.example/"), NewWindowDecision::Deny);
  EXPECT_EQ(asked, (std::vector<std::string>{"https://x.example/"}));

  // A crash is answered with a reload, which has already been counted when this returns.
  web.crash_web_process();
  EXPECT_EQ(web.reloads(), 1);
  // Asked to end, it is not reloaded by itself.
  web.terminate_web_process();
  EXPECT_EQ(web.reloads(), 1);
  EXPECT_EQ(web.terminations(), 1);

  // This spec has no on_new_window handler, and the answer is then Deny.
  auto bare = main_spec();
  bare.label = "bare";
  rt.create_window(bare).value();
  EXPECT_EQ(rt.window("bare")->headless_webview().request_new_window("https://y.example/"),
            NewWindowDecision::Deny);
}

}  // namespace
