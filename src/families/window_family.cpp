/*
 * Builds the table of window commands and packs it, with its page script, into a CommandFamily.
 * Each entry maps a command name to a handler marked Run::Pool. Apart from create and
 * get_all_windows, a handler resolves a window label first, and the window itself is read or
 * changed inside on_main. Most entries are one lambda given to a template of window_commands.h,
 * which reads the arguments, changes thread and converts errors; the few written out take other
 * arguments or need the request itself.
 */
#include <string_view>

#include "families/families.h"
#include "families/image.h"
#include "families/window_commands.h"
#include "families/window_create.h"

namespace tavorin::families::scripts {
// A const at namespace scope is private to its source file unless declared extern, so without the
// word this would not link to the script's definition.
extern const std::string_view window;
}

namespace tavorin::families {

using nlohmann::json;
using platform::Window;

namespace {

void add_queries(CommandTable& t) {
  using A = bridge::App&;
  using W = Window&;
  t["title"] = window_query([](A, W w) { return json(w.title()); });
  t["theme"] = window_query([](A, W w) { return json(theme_name(w.theme())); });
  t["scale_factor"] = window_query([](A, W w) { return json(w.scale_factor()); });
  // The window system may not know a position: json_of passes that failure on, and window_query
  // turns it into the runtime error the page sees. The sizes below are plain values and need no
  // such step.
  t["inner_position"] =
      window_query([](A, W w) { return json_of(w.inner_position(), position_json); });
  t["outer_position"] =
      window_query([](A, W w) { return json_of(w.outer_position(), position_json); });
  t["inner_size"] = window_query([](A, W w) { return size_json(w.inner_size()); });
  t["outer_size"] = window_query([](A, W w) { return size_json(w.outer_size()); });
  t["is_fullscreen"] = window_query([](A, W w) { return json(w.is_fullscreen()); });
  t["is_minimized"] = window_query([](A, W w) { return json(w.is_minimized()); });
  t["is_maximized"] = window_query([](A, W w) { return json(w.is_maximized()); });
  t["is_focused"] = window_query([](A, W w) { return json(w.is_focused()); });
  t["is_decorated"] = window_query([](A, W w) { return json(w.is_decorated()); });
  t["is_resizable"] = window_query([](A, W w) { return json(w.is_resizable()); });
  t["is_maximizable"] = window_query([](A, W w) { return json(w.is_maximizable()); });
  t["is_minimizable"] = window_query([](A, W w) { return json(w.is_minimizable()); });
  t["is_closable"] = window_query([](A, W w) { return json(w.is_closable()); });
  t["is_visible"] = window_query([](A, W w) { return json(w.is_visible()); });
  t["is_enabled"] = window_query([](A, W w) { return json(w.is_enabled()); });
  t["is_always_on_top"] = window_query([](A, W w) { return json(w.is_always_on_top()); });
  t["current_monitor"] = window_query([](A, W w) { return monitor_json(w.current_monitor()); });
  // The window goes unused here, in available_monitors and in cursor_position, yet window_query
  // still resolves the label, so a call whose label does not resolve fails although the answer
  // would not depend on it.
  t["primary_monitor"] =
      window_query([](A app, W) { return monitor_json(app.runtime().primary_monitor()); });
  t["available_monitors"] = window_query([](A app, W) {
    // Starts as an array because a default JSON value is null: with no monitors the page gets an
    // empty array.
    access::AnswerJson all = access::AnswerJson::array();
    for (const auto& m : app.runtime().monitors()) all.push_back(monitor_json(m));
    return all;
  });
  t["cursor_position"] =
      window_query([](A app, W) { return json_of(app.runtime().cursor_position(), cursor_json); });
  t["monitor_from_point"] = {[](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
                               TAVORIN_TRY(record, window_arg(app, r));
                               (void)record;
                               // The point comes as two numbers, which window_query has no place
                               // for. They are read on the pool thread, so a bad one is answered
                               // without waiting for the main thread.
                               TAVORIN_TRY(x, bridge::arg<double>(r, "x"));
                               TAVORIN_TRY(y, bridge::arg<double>(r, "y"));
                               return json_value(on_main(app, [&] {
                                 return monitor_json(app.runtime().monitor_from_point(x, y));
                               }));
                             },
                             Run::Pool};
  t["get_all_windows"] = {[](bridge::App& app, const access::AuthorisedRequest&) -> Outcome {
                            return json_value(json(app.registry().window_labels()));
                          },
                          Run::Pool};
  // The double-click of a drag region: restore a maximised window, maximise
  // another one if it may be; a window of fixed size stays as it is.
  t["internal_toggle_maximize"] = window_action([](W w) -> Result<void> {
    // Doing nothing counts as success here. The order decides the cases: a window of fixed size
    // stays maximised if it is, and since restoring comes before is_maximizable, a maximised
    // window that may no longer be maximised can still be restored.
    if (!w.is_resizable()) return {};
    if (w.is_maximized()) return w.unmaximize();
    if (w.is_maximizable()) return w.maximize();
    return {};
  });
}

void add_actions(CommandTable& t) {
  using W = Window&;
  // No window is looked up, as it does not exist yet; its label is a field of `options`. The
  // adl_serializer of WindowOptions does the conversion, and create_window makes its own hop to
  // the main thread.
  t["create"] = {[](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
                   TAVORIN_TRY(options, bridge::arg<WindowOptions>(r, "options"));
                   return done(create_window(app, options));
                 },
                 Run::Pool};
  t["center"] = window_action([](W w) { return w.center(); });
  t["request_user_attention"] = window_optional_setter<platform::UserAttention>(
      [](W w, const auto& v) { return w.request_user_attention(v); });
  t["set_resizable"] = window_setter<bool>([](W w, bool v) { return w.set_resizable(v); });
  t["set_maximizable"] = window_setter<bool>([](W w, bool v) { return w.set_maximizable(v); });
  t["set_minimizable"] = window_setter<bool>([](W w, bool v) { return w.set_minimizable(v); });
  t["set_closable"] = window_setter<bool>([](W w, bool v) { return w.set_closable(v); });
  t["set_title"] =
      window_setter<std::string>([](W w, const std::string& v) { return w.set_title(v); });
  t["maximize"] = window_action([](W w) { return w.maximize(); });
  t["unmaximize"] = window_action([](W w) { return w.unmaximize(); });
  // State and action share one main-thread task, so no other task there can come between them.
  // Unlike internal_toggle_maximize, this asks neither is_resizable nor is_maximizable first.
  t["toggle_maximize"] =
      window_action([](W w) { return w.is_maximized() ? w.unmaximize() : w.maximize(); });
  t["minimize"] = window_action([](W w) { return w.minimize(); });
  t["unminimize"] = window_action([](W w) { return w.unminimize(); });
  t["show"] = window_action([](W w) { return w.show(); });
  t["hide"] = window_action([](W w) { return w.hide(); });
  t["close"] = window_action([](W w) { return w.close(); });
  t["destroy"] = window_action([](W w) { return w.destroy(); });
  t["set_decorations"] = window_setter<bool>([](W w, bool v) { return w.set_decorations(v); });
  t["set_shadow"] = window_setter<bool>([](W w, bool v) { return w.set_shadow(v); });
  // The type parameter only decides which values count as malformed; a missing one is accepted.
  // The phrase then starts the error text, here "window effects is not available on this
  // platform", so it has to read as the beginning of that sentence.
  t["set_effects"] = window_unavailable<json>("window effects");
  t["set_always_on_top"] = window_setter<bool>([](W w, bool v) { return w.set_always_on_top(v); });
  t["set_always_on_bottom"] =
      window_setter<bool>([](W w, bool v) { return w.set_always_on_bottom(v); });
  t["set_content_protected"] = window_unavailable<bool>("content protection");
  t["set_size"] =
      window_setter<platform::SizeValue>([](W w, const auto& v) { return w.set_size(v); });
  t["set_min_size"] = window_optional_setter<platform::SizeValue>(
      [](W w, const auto& v) { return w.set_min_size(v); });
  t["set_max_size"] = window_optional_setter<platform::SizeValue>(
      [](W w, const auto& v) { return w.set_max_size(v); });
  t["set_size_constraints"] = window_unavailable<json>("size constraints");
  t["set_position"] =
      window_setter<platform::PositionValue>([](W w, const auto& v) { return w.set_position(v); });
  // Shares its setter with set_simple_fullscreen, so either command can end what the other began,
  // and is_fullscreen does not tell them apart.
  t["set_fullscreen"] = window_setter<bool>([](W w, bool v) { return w.set_fullscreen(v); });
  // Without a separate "simple" mode, full screen is the nearest form.
  t["set_simple_fullscreen"] = window_setter<bool>([](W w, bool v) { return w.set_fullscreen(v); });
  t["set_fullscreen_on_monitor"] = window_unavailable<json>("full screen on a chosen monitor");
  t["set_focus"] = window_action([](W w) { return w.set_focus(); });
  t["set_focusable"] = window_setter<bool>([](W w, bool v) { return w.set_focusable(v); });
  t["set_enabled"] = window_setter<bool>([](W w, bool v) { return w.set_enabled(v); });
  t["set_skip_taskbar"] = window_setter<bool>([](W w, bool v) { return w.set_skip_taskbar(v); });
  t["set_cursor_grab"] = window_setter<bool>([](W w, bool v) { return w.set_cursor_grab(v); });
  t["set_cursor_visible"] =
      window_setter<bool>([](W w, bool v) { return w.set_cursor_visible(v); });
  t["set_cursor_icon"] =
      window_setter<std::string>([](W w, const std::string& v) { return w.set_cursor_icon(v); });
  t["set_cursor_position"] = window_setter<platform::PositionValue>(
      [](W w, const auto& v) { return w.set_cursor_position(v); });
  t["set_ignore_cursor_events"] =
      window_setter<bool>([](W w, bool v) { return w.set_ignore_cursor_events(v); });
  t["start_dragging"] = window_action([](W w) { return w.start_dragging(); });
  t["start_resize_dragging"] = window_setter<platform::ResizeDirection>(
      [](W w, const auto& v) { return w.start_resize_dragging(v); });
  t["set_progress_bar"] = window_unavailable<json>("a progress bar");
  t["set_badge_count"] = window_unavailable<int64_t>("a badge count");
  t["set_badge_label"] = window_unavailable<std::string>("a badge label");
  t["set_icon"] = {[](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
                     TAVORIN_TRY(record, window_arg(app, r));
                     // The value is the id of an image resource, not the pixels. window_setter
                     // does not fit, since its lambda sees only the window and the value, while
                     // the lookup also needs the app and the request.
                     TAVORIN_TRY(rid, bridge::arg<uint32_t>(r, "value"));
                     TAVORIN_TRY(image, webview_resource<ImageResource>(app, r, rid));
                     return done(on_main(app, [&] {
                       return platform_result(record->window->set_icon(
                           image->width(), image->height(), image->rgba()));
                     }));
                   },
                   Run::Pool};
  t["set_title_bar_style"] = window_unavailable<std::string>("a title bar style");
  t["set_visible_on_all_workspaces"] =
      window_setter<bool>([](W w, bool v) { return w.set_visible_on_all_workspaces(v); });
  t["set_theme"] =
      window_optional_setter<platform::Theme>([](W w, const auto& v) { return w.set_theme(v); });
  t["set_background_color"] = window_optional_setter<Color>([](W w, const auto& v) {
    // Tests whether a colour was given, not what it is: an rgba of 0 still arrives as an optional
    // holding 0, distinct from null, which becomes nullopt.
    return w.set_background_color(v ? std::optional<uint32_t>(v->rgba) : std::nullopt);
  });
}

}  // namespace

bridge::CommandFamily window_family() {
  CommandTable t;
  add_queries(t);
  add_actions(t);
  bridge::CommandFamily family;
  family.name = "window";
  // Moves the table away, so every entry has to be added before this point.
  family.handler = table_handler(std::move(t));
  family.page_script = std::string(families::scripts::window);
  return family;
}

}  // namespace tavorin::families
