/*
 * Answers the commands of the "app" family. Each table entry pairs a command name with a lambda
 * that yields a value or an error, and table_handler turns the table into the family's handler.
 * Commands that read fixed facts take them from the App's context or the build settings, while
 * those that act on windows go through on_main. Entries marked Run::Pool run as worker-pool tasks;
 * the others run on the thread that delivered the request.
 */
#include <memory>

#include "families/common.h"
#include "families/families.h"
#include "families/geometry.h"
#include "families/image.h"

namespace tavorin::bridge {

using namespace families;

namespace {

// Every window, shown or hidden, on the main thread; the first failure is
// the answer.
Outcome each_window(App& app, Result<void> (platform::Window::*action)()) {
  // on_main waits for the lambda to finish, so its by-reference captures of app and action stay
  // valid.
  return done(on_main(app, [&]() -> Result<void> {
    for (const auto& label : app.registry().window_labels()) {
      auto record = app.registry().window(label);
      // A listed label may no longer resolve to a window; it is skipped, not reported as a
      // failure.
      if (!record) continue;
      // Windows handled before the failing one keep their new state; nothing is rolled back.
      if (auto r = ((*record->window).*action)(); !r) return fail(runtime_error(r.error()));
    }
    return {};
  }));
}

}  // namespace

CommandFamily app_family() {
  CommandTable t;
  t["version"] = {[](App& app, const access::AuthorisedRequest&) -> Outcome {
    return json_value(app.context().identity.version.to_string());
  }};
  t["name"] = {[](App& app, const access::AuthorisedRequest&) -> Outcome {
    return json_value(app.context().identity.name);
  }};
  t["identifier"] = {[](App& app, const access::AuthorisedRequest&) -> Outcome {
    return json_value(app.context().config.identifier);
  }};
  t["shell_version"] = {[](App&, const access::AuthorisedRequest&) -> Outcome {
    return json_value(config::build_settings().shell_version);
  }};
  t["bundle_type"] = {[](App&, const access::AuthorisedRequest&) -> Outcome {
    const auto& type = config::build_settings().bundle_type;
    // Both branches build a json value because the conditional needs one common type; a missing
    // bundle type is answered as null.
    return json_value(type ? nlohmann::json(*type) : nlohmann::json(nullptr));
  }};
  t["supports_multiple_windows"] = {
      [](App&, const access::AuthorisedRequest&) -> Outcome { return json_value(true); }};
  t["default_window_icon"] = {[](App& app, const access::AuthorisedRequest& r) -> Outcome {
    const auto& icon = app.context().default_window_icon;
    if (!icon) return null_value();
    // The icon goes into the calling web view's table and the page gets only its id. Each call
    // adds another ImageResource.
    auto rid = webview_table(app, r)->add(
        std::make_shared<ImageResource>(icon->rgba, icon->width, icon->height));
    return json_value(rid);
  }};
  t["app_show"] = {[](App& app, const access::AuthorisedRequest&) -> Outcome {
    return each_window(app, &platform::Window::show);
  }};
  t["app_hide"] = {[](App& app, const access::AuthorisedRequest&) -> Outcome {
    return each_window(app, &platform::Window::hide);
  }};
  t["exit"] = {[](App& app, const access::AuthorisedRequest& r) -> Outcome {
    // If the code cannot be read, TAVORIN_TRY returns the error here and no exit is requested.
    TAVORIN_TRY(code, arg<int32_t>(r, "code"));
    app.request_exit(code);
    return null_value();
  }};
  // As a pool task, this command makes a worker wait for the main thread, not the thread that
  // delivered the request.
  t["set_app_theme"] = {[](App& app, const access::AuthorisedRequest& r) -> Outcome {
                          // The theme may be absent; the empty optional is then handed to
                          // set_theme as it is.
                          TAVORIN_TRY(wanted, optional_arg<platform::Theme>(r, "theme"));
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
  t["set_dock_visibility"] = {[](App&, const access::AuthorisedRequest& r) -> Outcome {
                                // Read before the platform error is returned, so a call whose
                                // argument cannot be read gets the argument's error.
                                TAVORIN_TRY(visible, arg<bool>(r, "visible"));
                                (void)visible;
                                return fail(runtime_error("this platform has no dock"));
                              },
                              Run::Pool};
  // The web views use the one default data store, which has no identifier.
  t["fetch_data_store_identifiers"] = {[](App&, const access::AuthorisedRequest&) -> Outcome {
                                         return json_value(nlohmann::json::array());
                                       },
                                       Run::Pool};
  t["remove_data_store"] = {
      [](App&, const access::AuthorisedRequest& r) -> Outcome {
        TAVORIN_TRY(uuid, arg<std::string>(r, "uuid"));
        // Agrees with the empty list that fetch_data_store_identifiers answers: no identifier can
        // match, so the uuid serves only the error text.
        return fail(runtime_error("no data store has the identifier " + uuid));
      },
      Run::Pool};

  CommandFamily family;
  family.name = "app";
  family.handler = table_handler(std::move(t));
  return family;
}

}  // namespace tavorin::bridge
