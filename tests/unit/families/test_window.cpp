/*
 * Drives the window and webview command families through a headless harness, the way a page would:
 * a command name and a JSON body go in, and the tests check the JSON answer, the exact error text
 * or the state left in the runtime. Many tests set something through one path and read it back
 * through the other, so the wire format and the window behind it are held together. Most calls go
 * through the fixtures' helpers, but one test dispatches a request by hand to see on which thread
 * the work happens. The last test needs no harness and only searches the scripts that the families
 * supply for pages.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "families/harness.h"
#include "families/image.h"

namespace tavorin::families {
namespace {

using nlohmann::json;

// GoogleTest builds a new fixture for each test, so titles, monitors and extra windows set up in
// one test are gone in the next, and the tests may run in any order.
class WindowFamily : public ::testing::Test {
 protected:
  testing::FamilyHarness h;
  // A braced body such as {{"label", "main"}} becomes a JSON object, because nlohmann reads a list
  // made up of string-first pairs that way. The default is an empty object rather than null, so a
  // call without arguments still sends a body with no keys.
  testing::Answer window(const std::string& command, json body = json::object()) {
    return h.call("window", command, std::move(body));
  }
};

TEST_F(WindowFamily, TitleByLabel) {
  EXPECT_EQ(window("title").value(), "Tavorin");
  EXPECT_EQ(window("title", {{"label", ""}}).value(), "Tavorin");
  // A null label behaves like a missing one and reaches the main window. Only a label that names
  // no window, or one of the wrong type, is an error.
  EXPECT_EQ(window("title", {{"label", nullptr}}).value(), "Tavorin");
  EXPECT_EQ(window("title", {{"label", "main"}}).value(), "Tavorin");
  EXPECT_EQ(window("title", {{"label", "nope"}}).error(), "window not found");
  auto bad = window("title", {{"label", 3}});
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // reason that follows the prefix is left free.
  EXPECT_EQ(bad.error().rfind("invalid args `label` for command `title`: ", 0), 0u) << bad.error();
}

TEST_F(WindowFamily, GeometryOnTheWire) {
  // The extra parentheses around the JSON value are needed: braces do not protect commas from the
  // preprocessor, which would otherwise split the value into several macro arguments.
  EXPECT_EQ(window("inner_size").value(), (json{{"width", 1280}, {"height", 800}}));
  EXPECT_EQ(window("scale_factor").value(), 1.0);
  auto outer = window("outer_size").value();
  // The frame may add nothing to the inner size, so equality is allowed.
  EXPECT_GE(outer["width"].get<uint32_t>(), 1280u);
  auto pos = window("inner_position").value();
  // The number's kind is tested on its own because nlohmann compares 1 and 1.0 as equal, so a
  // comparison of values would not notice an integer sent as a float.
  EXPECT_TRUE(pos["x"].is_number_integer() && pos["y"].is_number_integer()) << pos;
  auto cursor = window("cursor_position").value();
  EXPECT_TRUE(cursor["x"].is_number_float() && cursor["y"].is_number_float()) << cursor;
  EXPECT_EQ(window("theme").value(), "light");
}

// A window system that tells no screen positions: an error, never a made-up place.
TEST_F(WindowFamily, PositionsTheWindowSystemDoesNotTell) {
  h.runtime().set_positions_unknown("no positions here");
  for (const char* command : {"inner_position", "outer_position", "cursor_position"})
    EXPECT_EQ(window(command).error(), "runtime error: no positions here") << command;
  // Only positions are unknown; the size must still be answered as before.
  EXPECT_EQ(window("inner_size").value(), (json{{"width", 1280}, {"height", 800}}));
  h.runtime().set_positions_unknown(std::nullopt);
  EXPECT_TRUE(window("outer_position").value()["x"].is_number_integer());
}

TEST_F(WindowFamily, ScaleFactorTwo) {
  // The monitor is copied out, so changing the scale has no effect until set_monitor hands the
  // copy back.
  auto m = *h.runtime().primary_monitor();
  m.scale_factor = 2;
  h.runtime().set_monitor(m);
  // Sizes are answered in physical pixels: the window keeps its logical 1280 by 800, and at scale
  // 2 that gives 2560 by 1600.
  EXPECT_EQ(window("inner_size").value(), (json{{"width", 2560}, {"height", 1600}}));
  EXPECT_EQ(window("scale_factor").value(), 2.0);
}

TEST_F(WindowFamily, Monitors) {
  json monitor = window("current_monitor").value();
  EXPECT_EQ(
      monitor,
      (json{{"name", "Headless"},
            {"size", {{"width", 1920}, {"height", 1080}}},
            {"position", {{"x", 0}, {"y", 0}}},
            {"workArea",
             {{"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 1920}, {"height", 1080}}}}},
            {"scaleFactor", 1.0}}));
  // On the wire the members keep the documented order.
  EXPECT_EQ(window("current_monitor").text(),
            R"({"name":"Headless","size":{"width":1920,"height":1080},"position":{"x":0,"y":0},)"
            R"("workArea":{"position":{"x":0,"y":0},"size":{"width":1920,"height":1080}},)"
            R"("scaleFactor":1.0})");
  // Compared as text because a json object sorts its keys, so equality of parsed values says
  // nothing about the order on the wire.
  EXPECT_EQ(window("available_monitors").text(), "[" + window("current_monitor").text() + "]");
  EXPECT_EQ(window("primary_monitor").value(), monitor);
  EXPECT_EQ(window("available_monitors").value(), json::array({monitor}));
  EXPECT_EQ(window("monitor_from_point", {{"x", 10.0}, {"y", 10.0}}).value(), monitor);
  // A point outside the monitor is a valid question with the answer null, not an error. The
  // monitor spans x from 0 to 1920, so -5000 lies to its left.
  EXPECT_EQ(window("monitor_from_point", {{"x", -5000.0}, {"y", 10.0}}).value(), nullptr);
  EXPECT_EQ(window("monitor_from_point", {{"x", 1.0}}).error(),
            "invalid args `y` for command `monitor_from_point`: command monitor_from_point "
            "missing required key y");
}

TEST_F(WindowFamily, StateQueriesAgreeWithTheWindow) {
  auto& w = h.main_window();
  std::vector<std::pair<const char*, bool>> expected{
      {"is_fullscreen", w.is_fullscreen()},   {"is_minimized", w.is_minimized()},
      {"is_maximized", w.is_maximized()},     {"is_focused", w.is_focused()},
      {"is_decorated", w.is_decorated()},     {"is_resizable", w.is_resizable()},
      {"is_maximizable", w.is_maximizable()}, {"is_minimizable", w.is_minimizable()},
      {"is_closable", w.is_closable()},       {"is_visible", w.is_visible()},
      {"is_enabled", w.is_enabled()},         {"is_always_on_top", w.is_always_on_top()},
  };
  for (auto [command, value] : expected) EXPECT_EQ(window(command).value(), value) << command;
  // The table above holds values copied before this change, so a fresh query is needed to show
  // that the answer follows the window.
  ASSERT_TRUE(w.set_fullscreen(true));
  EXPECT_EQ(window("is_fullscreen").value(), true);
}

TEST_F(WindowFamily, GetAllWindows) {
  EXPECT_EQ(window("get_all_windows").value(), json::array({"main"}));
  // It takes no label: one that names nothing is not looked at.
  EXPECT_EQ(window("get_all_windows", {{"label", "nope"}}).value(), json::array({"main"}));
}

TEST_F(WindowFamily, ToggleMaximizeTwiceRestores) {
  EXPECT_FALSE(h.main_window().is_maximized());
  EXPECT_EQ(window("internal_toggle_maximize").value(), nullptr);
  EXPECT_TRUE(h.main_window().is_maximized());
  EXPECT_EQ(window("internal_toggle_maximize").value(), nullptr);
  EXPECT_FALSE(h.main_window().is_maximized());
}

TEST_F(WindowFamily, ToggleMaximizeRespectsTheWindowsAbilities) {
  ASSERT_TRUE(h.main_window().set_maximizable(false));
  // A window that may not be maximized makes the toggle do nothing, and the command still succeeds
  // with null.
  EXPECT_EQ(window("internal_toggle_maximize").value(), nullptr);
  EXPECT_FALSE(h.main_window().is_maximized());

  ASSERT_TRUE(h.main_window().set_maximizable(true));
  // The window has to be maximized while it is still resizable. Fixing its size afterwards sets up
  // the opposite case, where the toggle would have to restore it.
  ASSERT_TRUE(h.main_window().maximize());
  ASSERT_TRUE(h.main_window().set_resizable(false));
  EXPECT_EQ(window("internal_toggle_maximize").value(), nullptr);
  EXPECT_TRUE(h.main_window().is_maximized());  // fixed size: unchanged
  EXPECT_EQ(window("internal_toggle_maximize", {{"label", "nope"}}).error(), "window not found");
}

TEST_F(WindowFamily, Setters) {
  EXPECT_EQ(window("set_title", {{"value", "Other"}}).value(), nullptr);
  EXPECT_EQ(window("title").value(), "Other");
  // The value is an object whose single key names the unit. At scale 1 the logical 640 by 480
  // reads back as the same number of physical pixels.
  EXPECT_EQ(
      window("set_size", {{"value", {{"Logical", {{"width", 640.0}, {"height", 480.0}}}}}}).value(),
      nullptr);
  EXPECT_EQ(window("inner_size").value(), (json{{"width", 640}, {"height", 480}}));
  EXPECT_EQ(
      window("set_size", {{"value", {{"Physical", {{"width", 700}, {"height", 500}}}}}}).value(),
      nullptr);
  EXPECT_EQ(window("inner_size").value(), (json{{"width", 700}, {"height", 500}}));
  EXPECT_EQ(window("set_min_size", {{"value", nullptr}}).value(), nullptr);
  EXPECT_EQ(window("set_resizable", {{"value", false}}).value(), nullptr);
  EXPECT_EQ(window("is_resizable").value(), false);
  EXPECT_EQ(window("set_theme", {{"value", "dark"}}).value(), nullptr);
  EXPECT_EQ(window("theme").value(), "dark");
  EXPECT_EQ(window("start_dragging").value(), nullptr);
  // Starting a drag leaves no state to query, so the headless window's counter is the evidence
  // that the call arrived.
  EXPECT_EQ(h.main_window().drags(), 1);
  // The window was made non-resizable above and is maximized all the same: unlike
  // internal_toggle_maximize, this command does not respect the fixed size.
  EXPECT_EQ(window("toggle_maximize").value(), nullptr);
  EXPECT_EQ(window("is_maximized").value(), true);
}

TEST_F(WindowFamily, SetIconTakesAnImageOfTheCaller) {
  // The image goes into the main webview's own resource table, where the command looks up the id.
  // Its 16 bytes are 2 by 2 pixels of four bytes each.
  auto rid = h.app().resources().webview("main")->add(
      std::make_shared<ImageResource>(std::vector<uint8_t>(16, 255), 2, 2));
  EXPECT_EQ(window("set_icon", {{"value", rid}}).value(), nullptr);
  EXPECT_EQ(window("set_icon", {{"value", rid + 1}}).error(),
            "The resource id " + std::to_string(rid + 1) + " is invalid.");
}

TEST_F(WindowFamily, ValueForms) {
  struct Case {
    const char* command;
    json value;
  };
  // Each value breaks one form: both units at once, a negative or fractional physical size, a
  // missing side, an unknown or absent unit, a wrong JSON type, an unknown name, or a colour with
  // too few channels or five hex digits.
  for (const auto& c : std::vector<Case>{
           {"set_size", json{{"Physical", {{"width", 1}, {"height", 1}}}, {"Logical", {}}}},
           {"set_size", json{{"Physical", {{"width", -1}, {"height", 1}}}}},
           {"set_size", json{{"Physical", {{"width", 1.5}, {"height", 1}}}}},
           {"set_size", json{{"Logical", {{"width", 1}}}}},
           {"set_size", json{{"Device", {{"width", 1}, {"height", 1}}}}},
           {"set_size", json{{"width", 1}, {"height", 1}}},
           {"set_position", json{{"Physical", {{"x", 1.5}, {"y", 1}}}}},
           {"set_position", json::array({1, 2})},
           {"set_title", json(5)},
           {"set_resizable", json("yes")},
           {"set_theme", json("sepia")},
           {"start_resize_dragging", json("Up")},
           {"set_background_color", json::array({1, 2})},
           {"set_background_color", json("#12345")},
       }) {
    auto answer = window(c.command, {{"value", c.value}});
    std::string prefix = std::string("invalid args `value` for command `") + c.command + "`: ";
    EXPECT_EQ(answer.error().rfind(prefix, 0), 0u)
        << c.command << " " << c.value << ": " << answer.error();
    // The prefix alone is not enough; some reason must follow it.
    EXPECT_GT(answer.error().size(), prefix.size()) << c.command;
  }
  EXPECT_EQ(window("set_size").error(),
            "invalid args `value` for command `set_size`: command set_size missing required key "
            "value");
  // The label is read before the value.
  EXPECT_EQ(window("set_size", {{"label", "nope"}}).error(), "window not found");
}

TEST_F(WindowFamily, UnavailableCommandsSaySo) {
  auto a = window("set_progress_bar", {{"value", {{"progress", 5}}}});
  EXPECT_EQ(a.error(), "runtime error: a progress bar is not available on this platform");
  EXPECT_FALSE(window("set_badge_count", {{"value", 3}}).ok());
}

TEST_F(WindowFamily, CreateMakesAPreparedWindow) {
  json options{{"label", "second"}, {"title", "Second"}, {"url", "help/"},
               {"width", 400},      {"height", 300},     {"visible", false}};
  // Fatal on failure, because the lines below look up the window `second` and dereference it.
  ASSERT_EQ(window("create", {{"options", options}}).value(), nullptr);
  EXPECT_EQ(window("get_all_windows").value().size(), 2u);
  EXPECT_EQ(window("title", {{"label", "second"}}).value(), "Second");
  EXPECT_EQ(window("inner_size", {{"label", "second"}}).value(),
            (json{{"width", 400}, {"height", 300}}));
  EXPECT_EQ(window("is_visible", {{"label", "second"}}).value(), false);
  auto& web = h.runtime().window("second")->headless_webview();
  // A relative url is appended to the configured base url.
  EXPECT_EQ(web.url(), config::build_settings().base_url + "help/");
  EXPECT_FALSE(web.user_scripts().empty());  // the bridge's scripts are in
  EXPECT_EQ(h.call("webview", "get_all_webviews").value().size(), 2u);

  // The options are well formed here, so the refusal is a runtime error; the refusals below blame
  // the `options` argument instead.
  EXPECT_EQ(window("create", {{"options", options}}).error(),
            "runtime error: a window with label `second` already exists");
  auto no_label = window("create", {{"options", json{{"title", "x"}}}});
  EXPECT_EQ(no_label.error(), "invalid args `options` for command `create`: missing field `label`");
  auto bad_label = window("create", {{"options", json{{"label", "a b"}}}});
  EXPECT_EQ(bad_label.error().rfind("invalid args `options` for command `create`: ", 0), 0u);
  auto bad_width = window("create", {{"options", json{{"label", "x"}, {"width", "wide"}}}});
  EXPECT_EQ(bad_width.error(),
            "invalid args `options` for command `create`: invalid field `width`: type must be "
            "number, but is string");
  // None of the refused calls left a window behind: still `main` and `second`.
  EXPECT_EQ(window("get_all_windows").value().size(), 2u);
}

TEST_F(WindowFamily, GrantedButUnimplementedCommandsAreNotRecognised) {
  // Not recognised is a different outcome from an error: the family does not claim the command at
  // all.
  EXPECT_FALSE(h.call("window", "activity_name").recognised);
  EXPECT_FALSE(h.call("window", "scene_identifier").recognised);
}

TEST_F(WindowFamily, QueriesRunOnThePoolAndReadOnTheMainThread) {
  // Had the query read the window where it was delivered, the answer would
  // be there before the loop ran; here it waits for the loop.
  auto slot = std::make_shared<std::optional<access::BridgeResponse>>();
  // The responder holds its own shares of the slot and the mutex, so both stay valid even if an
  // assertion ends the test before the answer arrives.
  auto mutex = std::make_shared<std::mutex>();
  access::AuthorisedRequest request;
  request.webview_label = "main";
  request.window_label = "main";
  request.command = "title";
  request.family = "window";
  request.responder = access::Responder([slot, mutex](access::BridgeResponse r) {
    std::lock_guard lock(*mutex);
    *slot = std::move(r);
  });
  ASSERT_EQ(h.app().dispatch("window", request), true);
  // Relies on run_until stopping once the pool has queued work for the main thread and before that
  // work runs, which the empty slot below confirms.
  ASSERT_TRUE(h.runtime().run_until([&] { return h.runtime().pending() > 0; }));
  {
    // The inner block releases the lock before the loop runs again. Held any longer, it would
    // block the responder, and the predicate below would lock a mutex its own thread already
    // holds.
    std::lock_guard lock(*mutex);
    EXPECT_FALSE(slot->has_value());
  }
  // The result is not checked here; if the wait gives up, the assertion on the slot fails instead.
  h.runtime().run_until([&] {
    std::lock_guard lock(*mutex);
    return slot->has_value();
  });
  std::lock_guard lock(*mutex);
  ASSERT_TRUE(slot->has_value());
  EXPECT_EQ((*slot)->json_text(), "\"Tavorin\"");
}

class WebViewFamily : public ::testing::Test {
 protected:
  testing::FamilyHarness h;
  testing::Answer webview(const std::string& command, json body = json::object()) {
    return h.call("webview", command, std::move(body));
  }
};

TEST_F(WebViewFamily, Queries) {
  EXPECT_EQ(webview("get_all_webviews").value(),
            json::array({{{"window_label", "main"}, {"label", "main"}}}));
  EXPECT_EQ(webview("webview_position").value(), (json{{"x", 0}, {"y", 0}}));
  // The webview fills its window, so its size equals the window's inner size.
  EXPECT_EQ(webview("webview_size").value(), (json{{"width", 1280}, {"height", 800}}));
  EXPECT_EQ(webview("webview_size", {{"label", "nope"}}).error(), "webview not found");
}

TEST_F(WebViewFamily, PrintOpensThePanel) {
  EXPECT_EQ(webview("print").value(), nullptr);
  EXPECT_EQ(h.main_window().headless_webview().prints(), 1);
}

TEST_F(WebViewFamily, Setters) {
  EXPECT_EQ(webview("set_webview_zoom", {{"value", 1.5}}).value(), nullptr);
  EXPECT_EQ(h.main_window().headless_webview().zoom(), 1.5);
  EXPECT_EQ(webview("webview_hide").value(), nullptr);
  EXPECT_FALSE(h.main_window().headless_webview().visible());
  // Three channels mean fully opaque: 1, 2, 3 is packed as red, green, blue and an alpha of ff,
  // giving 0x010203ff. The eight-digit string below brings its own alpha, 0d.
  EXPECT_EQ(webview("set_webview_background_color", {{"value", {1, 2, 3}}}).value(), nullptr);
  EXPECT_EQ(h.main_window().headless_webview().background_color(), 0x010203ffu);
  EXPECT_EQ(webview("set_webview_background_color", {{"value", "#0a0b0c0d"}}).value(), nullptr);
  EXPECT_EQ(h.main_window().headless_webview().background_color(), 0x0a0b0c0du);
  EXPECT_EQ(webview("reparent", {{"window", "main"}}).value(), nullptr);
  EXPECT_EQ(webview("reparent", {{"window", "nope"}}).error(), "window not found");
  // The value has the form that set_size accepts, yet the webview command must refuse it.
  EXPECT_FALSE(
      webview("set_webview_size", {{"value", {{"Physical", {{"width", 1}, {"height", 1}}}}}}).ok());
}

TEST_F(WebViewFamily, DevtoolsToggleIsNotRecognised) {
  EXPECT_FALSE(h.call("webview", "internal_toggle_devtools").recognised);
}

TEST(FamilyScripts, EachFamilyBringsItsOwn) {
  auto path = path_family().page_script;
  ASSERT_TRUE(path);
  EXPECT_NE(path->find("Object.defineProperty"), std::string::npos);
  EXPECT_NE(path->find("sep: '/'"), std::string::npos);
  EXPECT_NE(path->find("delimiter: ':'"), std::string::npos);
  auto window = window_family().page_script;
  ASSERT_TRUE(window);
  // The scripts call commands by name from within a string, so renaming one in the family would
  // not fail to compile; these searches catch it.
  EXPECT_NE(window->find("plugin:window|start_dragging"), std::string::npos);
  EXPECT_NE(window->find("plugin:window|internal_toggle_maximize"), std::string::npos);
  EXPECT_NE(window->find("data-shell-drag-region"), std::string::npos);
  auto webview = webview_family().page_script;
  ASSERT_TRUE(webview);
  EXPECT_NE(webview->find("window.print = "), std::string::npos);
  EXPECT_NE(webview->find("plugin:webview|print"), std::string::npos);
  // A family without a script leaves page_script empty.
  EXPECT_FALSE(app_family().page_script);
  EXPECT_FALSE(image_family().page_script);
  EXPECT_FALSE(resources_family().page_script);
}

}  // namespace
}  // namespace tavorin::families
