#include "bridge/window_events.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "bridge/app.h"
#include "bridge/events.h"

namespace tavorin::bridge {

namespace {

using nlohmann::ordered_json;

ordered_json label_json(const std::string& label) {
  ordered_json j;
  j["label"] = label;
  return j;
}

ordered_json size_json(platform::PhysicalSize s) {
  ordered_json j;
  j["width"] = s.width;
  j["height"] = s.height;
  return j;
}

// Families receive the name and label but not the payload, so a hook that needs the size or
// position must get it another way.
void tell_families(App& app, std::string_view name, const std::string& label) {
  app.dispatch_event({RunEvent::Kind::Window, std::string(name), label});
}

// The result of the emit is dropped, so the families are told even when it fails.
void to_window(App& app, const std::string& label, std::string_view name,
               std::optional<std::string> payload = {}) {
  (void)emit_event_filtered(app, name, std::move(payload), window_listeners(label));
  tell_families(app, name, label);
}

}  // namespace

void window_created(App& app, const std::string& window_label, const std::string& webview_label) {
  (void)emit_event(app, "shell://window-created", payload_text(label_json(window_label)));
  tell_families(app, "shell://window-created", window_label);
  (void)emit_event(app, "shell://webview-created", payload_text(label_json(webview_label)));
  tell_families(app, "shell://webview-created", webview_label);
}

void window_resized(App& app, const std::string& label, platform::PhysicalSize size) {
  to_window(app, label, "shell://resize", payload_text(size_json(size)));
}

void window_moved(App& app, const std::string& label, platform::PhysicalPosition position) {
  ordered_json j;
  j["x"] = position.x;
  j["y"] = position.y;
  to_window(app, label, "shell://move", payload_text(j));
}

void window_focus_changed(App& app, const std::string& label, bool focused) {
  to_window(app, label, focused ? "shell://focus" : "shell://blur");
}

void window_scale_changed(App& app, const std::string& label, double scale,
                          platform::PhysicalSize size) {
  ordered_json j;
  j["scaleFactor"] = scale;
  // The size nests as its own object, as in
  // {"scaleFactor":1.5,"size":{"width":1200,"height":900}}.
  j["size"] = size_json(size);
  to_window(app, label, "shell://scale-change", payload_text(j));
}

void window_theme_changed(App& app, const std::string& label, platform::Theme theme) {
  const char* name = theme == platform::Theme::Dark ? "dark" : "light";
  // Wrapping the name in ordered_json makes the payload a JSON string with its quotes, not bare
  // text.
  to_window(app, label, "shell://theme-changed", payload_text(ordered_json(name)));
}

bool window_close_requested(App& app, const std::string& label) {
  // Read before the event goes out, so the answer reflects the listeners that were there when the
  // close was requested.
  const bool keep = has_page_listener(app, label, "shell://close-requested");
  to_window(app, label, "shell://close-requested");
  return keep;
}

void window_destroyed(App& app, const std::string& label) {
  // The event must go out first: once the listeners are dropped, the window's own native handlers
  // could no longer hear it.
  to_window(app, label, "shell://destroyed");
  drop_window_listeners(app, label);
}

void window_drag(App& app, const std::string& label, const platform::DragEvent& drag) {
  using Kind = platform::DragEvent::Kind;
  ordered_json position;
  position["x"] = drag.position.x;
  position["y"] = drag.position.y;
  ordered_json j;
  std::string_view name;
  switch (drag.kind) {
    case Kind::Enter:
    case Kind::Drop:
      name = drag.kind == Kind::Enter ? "shell://drag-enter" : "shell://drag-drop";
      j["paths"] = drag.paths;
      j["position"] = position;
      break;
    case Kind::Over:
      name = "shell://drag-over";
      j["position"] = position;
      break;
    // j stays null here, and the emit below then passes no payload at all instead of the text
    // "null".
    case Kind::Leave:
      name = "shell://drag-leave";
      break;
  }
  const auto target = EventRecipient::labelled(EventRecipient::Kind::AnyLabel, label);
  (void)emit_event_to(
      app, target, name,
      drag.kind == Kind::Leave ? std::nullopt : std::optional<std::string>(payload_text(j)));
  tell_families(app, name, label);
}

}  // namespace tavorin::bridge
