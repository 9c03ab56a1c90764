#pragma once
// A window that the page describes (`create`, `create_webview_window`): the
// fields of a declared window of the configuration that this shell carries
// out, and the creation itself.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "bridge/app.h"
#include "support/result.h"

namespace tavorin::families {

struct WindowOptions {
  std::string label;
  std::optional<std::string> url;  // resolved against the hosted application's base URL
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
  bool center = true;
};

void read_window_options(const nlohmann::json& j, WindowOptions& out);

// Creates the window with its bridge-prepared web view (same label) and
// registers it. Runs the platform part on the main thread.
Result<void> create_window(bridge::App& app, const WindowOptions& options);

}  // namespace tavorin::families

namespace nlohmann {
template <>
struct adl_serializer<tavorin::families::WindowOptions> {
  static void from_json(const json& j, tavorin::families::WindowOptions& out) {
    tavorin::families::read_window_options(j, out);
  }
};
}  // namespace nlohmann
