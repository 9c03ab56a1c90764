#pragma once
// Building blocks of the window and web view families: every command runs as
// a pool task that resolves its label first and then touches the platform
// object on the main thread.

#include <string>
#include <utility>

#include "families/common.h"
#include "families/geometry.h"

namespace tavorin::families {

// A platform failure as the page sees it.
inline Result<void> platform_result(Result<void> r) {
  if (!r) return fail(runtime_error(r.error()));
  return {};
}

// A window query: label, then read(app, window) -> json, or Result<json> for
// a value the window system may not know, on the main thread.
template <class F>
CommandSpec window_query(F read) {
  return {[read](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
            TAVORIN_TRY(record, window_arg(app, r));
            Result<access::AnswerJson> value = on_main(
                app, [&]() -> Result<access::AnswerJson> { return read(app, *record->window); });
            if (!value) return fail(runtime_error(value.error()));
            return json_value(std::move(*value));
          },
          Run::Pool};
}

// A platform answer that may be missing, as JSON.
template <class T, class F>
Result<access::AnswerJson> json_of(const Result<T>& value, F to_json) {
  if (!value) return fail(value.error());
  return to_json(*value);
}

// A window action without a value: act(window) -> Result<void>.
template <class F>
CommandSpec window_action(F act) {
  return {[act](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
            TAVORIN_TRY(record, window_arg(app, r));
            return done(on_main(
                app, [&]() -> Result<void> { return platform_result(act(*record->window)); }));
          },
          Run::Pool};
}

// A window setter: label, then `value` of type T (optional: missing or null
// is absent), then act(window, value).
template <class T, class F>
CommandSpec window_setter(F act) {
  return {[act](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
            TAVORIN_TRY(record, window_arg(app, r));
            TAVORIN_TRY(value, bridge::arg<T>(r, "value"));
            return done(on_main(app, [&]() -> Result<void> {
              return platform_result(act(*record->window, value));
            }));
          },
          Run::Pool};
}
template <class T, class F>
CommandSpec window_optional_setter(F act) {
  return {[act](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
            TAVORIN_TRY(record, window_arg(app, r));
            TAVORIN_TRY(value, bridge::optional_arg<T>(r, "value"));
            return done(on_main(app, [&]() -> Result<void> {
              return platform_result(act(*record->window, value));
            }));
          },
          Run::Pool};
}

// A command this platform cannot carry out: its arguments are still read (so
// a malformed call is told so), then it fails saying what is missing.
template <class T>
CommandSpec window_unavailable(std::string what, bool reads_value = true) {
  return {[what, reads_value](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
            TAVORIN_TRY(record, window_arg(app, r));
            (void)record;
            if (reads_value) {
              TAVORIN_TRY(value, bridge::optional_arg<T>(r, "value"));
              (void)value;
            }
            return fail(runtime_error(what + " is not available on this platform"));
          },
          Run::Pool};
}

}  // namespace tavorin::families
