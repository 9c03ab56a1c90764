/*
 * Builds the command family that reports on the application and acts on all its windows at once.
 * Each command is a handler stored in a table under its name, and the finished table becomes the
 * family's handler. Identity and build facts are answered directly from fixed values, while window
 * changes go through the main thread.
 */
#include <memory>

#include "families/common.h"
#include "families/families.h"
#include "families/geometry.h"
#include "families/image.h"

namespace tavorin::families {

namespace {

// Every window, shown or hidden, on the main thread; the first failure is
// the answer.
Outcome each_window(bridge::App& app, Result<void> (platform::Window::*action)()) {
  return done(on_main(app, [&]() -> Result<void> {
    // Nothing is rolled back: if the second of three windows fails, the first keeps its change and
    // the third is not asked. With no windows the command succeeds.
    for (const auto& label : app.registry().window_labels()) {
      auto record = app.registry().window(label);
      if (!record) continue;
      // The outer parentheses are needed because a call binds tighter than the member-pointer
      // operator.
      if (auto r = ((*record->window).*action)(); !r) return fail(runtime_error(r.error()));
    }
    return {};
  }));
}

}  // namespace

bridge::CommandFamily app_family() {
  CommandTable t;
  t["version"] = {[](bridge::App& app, const access::AuthorisedRequest&) -> Outcome {
    return json_value(app.context().identity.version.to_string());
  }};
  t["name"] = {[](bridge::App& app, const access::AuthorisedRequest&) -> Outcome {
    return json_value(app.context().identity.name);
  }};
  t["identifier"] = {[](bridge::App& app, const access::AuthorisedRequest&) -> Outcome {
    return json_value(app.context().config.identifier);
  }};
  t["shell_version"] = {[](bridge::App&, const access::AuthorisedRequest&) -> Outcome {
    return json_value(config::build_settings().shell_version);
  }};
  t["bundle_type"] = {[](bridge::App&, const access::AuthorisedRequest&) -> Outcome {
    const auto& type = config::build_settings().bundle_type;
    // Both branches are spelled as json so the conditional has one type; an unset bundle type
    // answers null, not an error.
    return json_value(type ? nlohmann::json(*type) : nlohmann::json(nullptr));
  }};
  t["supports_multiple_windows"] = {
      [](bridge::App&, const access::AuthorisedRequest&) -> Outcome { return json_value(true); }};
  t["default_window_icon"] = {[](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
    const auto& icon = app.context().default_window_icon;
    if (!icon) return null_value();
    // The page receives only an id into its web view's table, and each call adds a new image
    // resource instead of reusing an earlier one.
    auto rid = webview_table(app, r)->add(
        std::make_shared<ImageResource>(icon->rgba, icon->width, icon->height));
    return json_value(rid);
  }};
  t["app_show"] = {[](bridge::App& app, const access::AuthorisedRequest&) -> Outcome {
    return each_window(app, &platform::Window::show);
  }};
  t["app_hide"] = {[](bridge::App& app, const access::AuthorisedRequest&) -> Outcome {
    return each_window(app, &platform::Window::hide);
  }};
  t["exit"] = {[](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
    // Read first, so a missing or unreadable code ends the command before any exit is requested.
    TAVORIN_TRY(code, bridge::arg<int32_t>(r, "code"));
    app.request_exit(code);
    return null_value();
  }};
  t["set_app_theme"] = {[](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
                          // Read before the switch to the main thread, so a bad theme changes no
                          // window.
                          TAVORIN_TRY(wanted, bridge::optional_arg<platform::Theme>(r, "theme"));
                          // The application's theme is every window's theme.
                          return done(on_main(app, [&]() -> Result<void> {
                            for (const auto& label : app.registry().window_labels())
                              if (auto record = app.registry().window(label))
                                if (auto s = record->window->set_theme(wanted); !s)
                                  return fail(runtime_error(s.error()));
                            return {};
                          }));
                        },
                        Run::Pool};
  t["set_dock_visibility"] = {[](bridge::App&, const access::AuthorisedRequest& r) -> Outcome {
                                // The value goes unused, but reading it lets a bad argument be
                                // reported as such, ahead of the platform's own answer.
                                TAVORIN_TRY(visible, bridge::arg<bool>(r, "visible"));
                                (void)visible;
                                return fail(runtime_error("this platform has no dock"));
                              },
                              Run::Pool};
  // The web views use the one default data store, which has no identifier.
  t["fetch_data_store_identifiers"] = {
      [](bridge::App&, const access::AuthorisedRequest&) -> Outcome {
        return json_value(nlohmann::json::array());
      },
      Run::Pool};
  t["remove_data_store"] = {
      [](bridge::App&, const access::AuthorisedRequest& r) -> Outcome {
        TAVORIN_TRY(uuid, bridge::arg<std::string>(r, "uuid"));
        // Matches the empty list above: any string that reads as an argument gets this error, with
        // its text repeated.
        return fail(runtime_error("no data store has the identifier " + uuid));
      },
      Run::Pool};

  bridge::CommandFamily family;
  family.name = "app";
  // The table is moved away here, so every command must be entered before this line.
  family.handler = table_handler(std::move(t));
  return family;
}

}  // namespace tavorin::families
