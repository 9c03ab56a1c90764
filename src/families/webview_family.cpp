#include <string_view>

#include "families/families.h"
#include "families/window_commands.h"
#include "families/window_create.h"

namespace tavorin::families::scripts {
extern const std::string_view webview;
}

namespace tavorin::families {

using nlohmann::json;
using platform::WebView;

namespace {

template <class F>
CommandSpec webview_query(F read) {
  return {[read](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
            TAVORIN_TRY(ref, webview_arg(app, r));
            return json_value(on_main(app, [&]() -> json { return read(ref.webview()); }));
          },
          Run::Pool};
}

template <class T, class F>
CommandSpec webview_setter(F act) {
  return {[act](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
            TAVORIN_TRY(ref, webview_arg(app, r));
            TAVORIN_TRY(value, bridge::arg<T>(r, "value"));
            return done(on_main(app, [&] { return platform_result(act(ref.webview(), value)); }));
          },
          Run::Pool};
}

template <class F>
CommandSpec webview_action(F act) {
  return {[act](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
            TAVORIN_TRY(ref, webview_arg(app, r));
            return done(on_main(app, [&] { return platform_result(act(ref.webview())); }));
          },
          Run::Pool};
}

template <class T>
CommandSpec webview_unavailable(std::string what) {
  return {[what](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
            TAVORIN_TRY(ref, webview_arg(app, r));
            (void)ref;
            TAVORIN_TRY(value, bridge::optional_arg<T>(r, "value"));
            (void)value;
            return fail(runtime_error(what + " is not available on this platform"));
          },
          Run::Pool};
}

}  // namespace

bridge::CommandFamily webview_family() {
  using V = WebView&;
  CommandTable t;
  t["get_all_webviews"] = {
      [](bridge::App& app, const access::AuthorisedRequest&) -> Outcome {
        access::AnswerJson all = access::AnswerJson::array();
        for (const auto& ref : app.registry().webviews())
          all.push_back({{"window_label", ref.window_label}, {"label", ref.label}});
        return json_value(std::move(all));
      },
      Run::Pool};
  t["webview_position"] = webview_query([](V v) { return position_json(v.position()); });
  t["webview_size"] = webview_query([](V v) { return size_json(v.size()); });
  t["print"] = webview_action([](V v) { return v.print(); });

  // Each window holds exactly one web view that fills it: a page may make a
  // new window with its web view, but no web view inside a window it has.
  t["create_webview"] = {[](bridge::App&, const access::AuthorisedRequest& r) -> Outcome {
                           TAVORIN_TRY(options, bridge::arg<json>(r, "options"));
                           (void)options;
                           return fail(runtime_error(
                               "a second web view in a window is not available on this platform"));
                         },
                         Run::Pool};
  t["create_webview_window"] = {
      [](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
        TAVORIN_TRY(options, bridge::arg<WindowOptions>(r, "options"));
        return done(create_window(app, options));
      },
      Run::Pool};
  // For the same reason, moving a web view to another window, closing one
  // apart from its window and placing or sizing one inside it are not
  // available either.
  t["reparent"] = {[](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
                     TAVORIN_TRY(ref, webview_arg(app, r));
                     TAVORIN_TRY(target, window_arg(app, r, "window"));
                     if (target->label == ref.window_label) return null_value();
                     return fail(
                         runtime_error("moving a web view to another window is not available on "
                                       "this platform"));
                   },
                   Run::Pool};
  t["clear_all_browsing_data"] = webview_action([](V v) { return v.clear_browsing_data(); });
  t["webview_show"] = webview_action([](V v) { return v.set_visible(true); });
  t["webview_hide"] = webview_action([](V v) { return v.set_visible(false); });
  t["webview_close"] = webview_unavailable<json>("closing a web view apart from its window");
  t["set_webview_size"] = webview_unavailable<platform::SizeValue>("sizing a web view");
  t["set_webview_position"] = webview_unavailable<platform::PositionValue>("placing a web view");
  t["set_webview_focus"] = webview_action([](V v) { return v.set_focus(); });
  t["set_webview_zoom"] = webview_setter<double>([](V v, double z) { return v.set_zoom(z); });
  t["set_webview_background_color"] = {
      [](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
        TAVORIN_TRY(ref, webview_arg(app, r));
        TAVORIN_TRY(color, bridge::optional_arg<Color>(r, "value"));
        return done(on_main(app, [&] {
          return platform_result(ref.webview().set_background_color(
              color ? std::optional<uint32_t>(color->rgba) : std::nullopt));
        }));
      },
      Run::Pool};
  // The web view always follows its window's size.
  t["set_webview_auto_resize"] = webview_setter<bool>([](V, bool on) -> Result<void> {
    if (on) return {};
    return fail("a web view that does not follow its window's size is not available");
  });

  bridge::CommandFamily family;
  family.name = "webview";
  family.handler = table_handler(std::move(t));
  family.page_script = std::string(families::scripts::webview);
  return family;
}

}  // namespace tavorin::families
