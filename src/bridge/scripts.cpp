/*
 * Builds the ordered scripts that a web view starts with by filling named slots in script
 * templates. Labels, the pattern and the invoke key are first turned into quoted JavaScript
 * literals, then put in place in one pass over each template. The invoke script is the same for
 * every web view and is kept in the state store, while the scripts holding labels are rendered for
 * each call.
 */
#include "bridge/scripts.h"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "bridge/app.h"

namespace tavorin::bridge {

namespace {

struct RenderedInvokeScript {
  std::string text;
};

}  // namespace

std::string render_template(std::string_view text, std::initializer_list<TemplateValue> values) {
  constexpr std::string_view prefix = "__TEMPLATE_";
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t found = text.find(prefix, pos);
    if (found == std::string_view::npos) break;
    out.append(text, pos, found - pos);
    const TemplateValue* match = nullptr;
    for (const auto& v : values) {
      std::string_view rest = text.substr(found + prefix.size());
      // The closing "__" must follow the name directly, so a value named "window" does not match
      // the slot "window_label".
      if (rest.starts_with(v.name) && rest.substr(v.name.size()).starts_with("__")) {
        match = &v;
        break;
      }
    }
    if (match) {
      out.append(match->value);
      // Skips prefix, name and closing "__". With x = "1", "a__TEMPLATE_x__b" matches at 1, pos
      // becomes 1 + 11 + 1 + 2 = 15, and the result is "a1b".
      pos = found + prefix.size() + match->name.size() + 2;
    } else {
      // An unknown name stays in the output as it stands; the search goes on just after the
      // prefix.
      out.append(prefix);
      pos = found + prefix.size();
    }
  }
  out.append(text.substr(std::min(pos, text.size())));
  return out;
}

std::string js_string(std::string_view text) {
  // The replace handler matters: by default dump throws on invalid UTF-8. The result includes its
  // own quotes.
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const std::string& invoke_script(App& app) {
  // The reference points into the stored object, so it is valid only as long as that object lives.
  return app.state()
      .get_or_put<RenderedInvokeScript>([&app] {
        auto fresh = std::make_shared<RenderedInvokeScript>();
        fresh->text =
            render_template(scripts::invoke, {{"invoke_key", js_string(app.invoke_key())}});
        return fresh;
      })
      ->text;
}

std::vector<std::string> script_list(App& app, const std::string& webview_label,
                                     const std::string& window_label,
                                     const WebViewScriptOptions& options) {
  const auto& config = app.context().config;
  std::vector<std::string> list;
  list.push_back(std::string(scripts::builtins) + "\n" + std::string(scripts::ipc_shim));
  list.emplace_back(scripts::bridge_object);
  list.push_back(invoke_script(app));

  // TemplateValue holds only views, so these strings must outlive the rendering.
  const std::string window_json = js_string(window_label);
  const std::string webview_json = js_string(webview_label);
  list.push_back(render_template(scripts::metadata,
                                 {{"window_label", window_json}, {"webview_label", webview_json}}));

  const std::string pattern_json = js_string(config.pattern);
  auto dispatcher = app.state().try_get<EventDispatcherScript>();
  list.push_back(render_template(
      scripts::core,
      {{"freeze_prototype", config.freeze_prototype ? "Object.freeze(Object.prototype);" : ""},
       {"pattern", pattern_json},
       {"event_dispatcher", dispatcher ? std::string_view(dispatcher->text) : ""}}));

  // The function wrapper keeps a family script's own declarations out of the page's global scope.
  for (const auto& script : app.family_scripts())
    list.push_back("(function () { " + script + " })();");

  for (const auto& script : options.scripts) list.push_back(script);
  if (options.zoom_hotkeys) list.emplace_back(scripts::zoom_hotkeys);
  return list;
}

std::vector<std::string> world_script_list() { return {std::string(scripts::relay)}; }

}  // namespace tavorin::bridge
