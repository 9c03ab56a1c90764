/*
 * Turns a page's JSON description into a live window. read_window_options fills a WindowOptions
 * and throws at the first bad field; create_window then resolves the URL and hands a platform spec
 * to the runtime. URL errors are answered before the main thread is involved. The label check, the
 * creation and the registration share one main-thread task, since a label must be unique among
 * windows and web views alike.
 */
#include "families/window_create.h"

#include <cctype>
#include <memory>

#include "bridge/args.h"
#include "bridge/webview_spec.h"
#include "bridge/window_events.h"
#include "families/common.h"
#include "support/url.h"

namespace tavorin::families {

using nlohmann::json;

namespace {

[[noreturn]] void reject(const json& j, const std::string& message) {
  throw json::other_error::create(501, message, &j);
}

// A missing or null key leaves `out` as it was, so the defaults of WindowOptions stand.
template <class T>
void field(const json& object, const char* key, T& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return;
  auto v = bridge::args_detail::convert<T>(*it);
  if (!v) reject(object, std::string("invalid field `") + key + "`: " + v.error());
  out = std::move(*v);
}

template <class T>
void field(const json& object, const char* key, std::optional<T>& out) {
  // Null has to be caught here: the inner call would return on it without writing, and `out` would
  // then hold T{}, turning `minWidth: null` into a minimum of 0 instead of none.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return;
  T value{};
  field(object, key, value);
  out = std::move(value);
}

// Labels name windows in commands and events: keep them to a plain alphabet.
bool valid_label(const std::string& label) {
  if (label.empty()) return false;
  for (unsigned char c : label)
    if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  return true;
}

}  // namespace

void read_window_options(const json& j, WindowOptions& out) {
  if (!j.is_object()) reject(j, "expected a window description as an object");
  if (!j.contains("label")) reject(j, "missing field `label`");
  // A null label passes the contains test but leaves the default empty string, which valid_label
  // then refuses.
  field(j, "label", out.label);
  if (!valid_label(out.label))
    reject(j, "window labels must be alphanumeric characters, `-`, `/`, `:` or `_`, got `" +
                  out.label + "`");
  field(j, "url", out.url);
  field(j, "title", out.title);
  field(j, "width", out.width);
  field(j, "height", out.height);
  field(j, "minWidth", out.min_width);
  field(j, "minHeight", out.min_height);
  field(j, "maxWidth", out.max_width);
  field(j, "maxHeight", out.max_height);
  field(j, "resizable", out.resizable);
  field(j, "visible", out.visible);
  field(j, "focus", out.focus);
  field(j, "center", out.center);
}

Result<void> create_window(bridge::App& app, const WindowOptions& o) {
  // The page's URL is relative to the hosted application unless absolute.
  const std::string& base_text = app.context().config.frontend_url;
  auto base = url::parse(base_text);
  if (!base) return fail(runtime_error("invalid base URL `" + base_text + "`"));
  auto target = url::parse(o.url.value_or(""), &*base);
  if (!target) return fail(runtime_error("invalid window URL `" + *o.url + "`: " + target.error()));

  return on_main(app, [&]() -> Result<void> {
    if (app.registry().window(o.label) || app.registry().webview(o.label))
      return fail(runtime_error("a window with label `" + o.label + "` already exists"));
    platform::WindowSpec spec;
    spec.label = o.label;
    spec.title = o.title;
    spec.inner_size = {o.width, o.height};
    // Presence counts, not value. minWidth 400 alone gives a minimum of 400 by 0, and maxWidth
    // 1200 alone a maximum of 1200 by 1e9, so the side not given stays practically free.
    if (o.min_width || o.min_height)
      spec.min_inner_size =
          platform::LogicalSize{o.min_width.value_or(0), o.min_height.value_or(0)};
    if (o.max_width || o.max_height)
      spec.max_inner_size =
          platform::LogicalSize{o.max_width.value_or(1e9), o.max_height.value_or(1e9)};
    spec.resizable = o.resizable;
    spec.visible = o.visible;
    spec.focused = o.focus;
    spec.center = o.center;
    // Assigns the whole web view spec, so url and focused must be set after it or they would be
    // overwritten.
    spec.webview = prepare_webview(app, o.label, o.label);
    spec.webview.url = target->href();
    spec.webview.focused = o.focus;
    auto window = app.runtime().create_window(std::move(spec));
    if (!window) return fail(runtime_error(window.error()));
    // A failed creation has returned by now and registers nothing.
    app.registry().add(*window);
    window_created(app, o.label, o.label);
    return {};
  });
}

}  // namespace tavorin::families
