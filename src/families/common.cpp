/*
 * Turns a table of named commands into one handler and carries each command's outcome back to the
 * caller. The command name in a request picks a table entry, which runs at once or as a spawned
 * task, and the outcome leaves through the request's responder as an error, raw bytes or JSON. The
 * other functions serve the commands on the way: they resolve a window or web view from an
 * optional label, reach the caller's resource tables and word the shared errors. Failures travel
 * as Result values until they are answered.
 */
#include "families/common.h"

#include "support/code_point.h"

namespace tavorin::families {

std::string invalid_resource(uint32_t rid) {
  return "The resource id " + std::to_string(rid) + " is invalid.";
}

std::string invalid_utf8_path(const std::string& path) {
  // The text travels as a JSON string, which must itself be UTF-8: each
  // stray byte is shown as U+FFFD.
  std::string shown;
  // Progress depends on step.length being at least 1 even for an invalid step, since a zero would
  // loop forever.
  for (size_t i = 0; i < path.size();) {
    auto step = decode_utf8_at(path, i);
    if (step.valid)
      shown.append(path, i, step.length);
    else
      append_utf8(shown, 0xFFFD);
    i += step.length;
  }
  return "path is not valid UTF-8: " + shown;
}

std::string runtime_error(const std::string& text) { return "runtime error: " + text; }

Result<std::string> utf8_path(std::string path) {
  // Stops at the first invalid sequence and reports the whole path; a valid or empty path comes
  // back unchanged.
  for (size_t i = 0; i < path.size();) {
    auto step = decode_utf8_at(path, i);
    if (!step.valid) return fail(invalid_utf8_path(path));
    i += step.length;
  }
  return path;
}

Outcome done(const Result<void>& r) {
  if (!r) return fail(r.error());
  return null_value();
}

void answer(const access::AuthorisedRequest& request, Outcome outcome) {
  // The error test comes first because the outcome may only be dereferenced on success. Each
  // branch returns, so one call sends one answer.
  if (!outcome) return request.responder.error(std::move(outcome).error());
  if (auto* bytes = std::get_if<access::Bytes>(&*outcome))
    return request.responder.answer(access::BridgeResponse::raw(std::move(*bytes)));
  request.responder.ok(std::get<access::AnswerJson>(*outcome));
}

std::function<bool(bridge::App&, access::AuthorisedRequest&)> table_handler(CommandTable table) {
  // Copies of the returned handler, and the tasks it spawns, share this one table. It is const, so
  // references to its entries stay valid.
  auto shared = std::make_shared<const CommandTable>(std::move(table));
  return [shared](bridge::App& app, access::AuthorisedRequest& request) {
    auto it = shared->find(request.command);
    // Nothing has been moved out of the request yet, so a caller that gets false still holds it
    // whole.
    if (it == shared->end()) return false;
    const CommandSpec& spec = it->second;
    if (spec.where == Run::Now) {
      answer(request, spec.run(app, request));
      // True means recognised, not successful: a failed command has already sent its error.
      return true;
    }
    // The task takes the request over (a copy would copy the page's body,
    // once a level for nested JSON, on this thread): once a handler has
    // recognised its command, nothing else reads the request. The responder
    // is shared, so the answer still reaches the transport that the call came
    // by; `shared` keeps the command alive for the task.
    app.spawn([&app, shared, &spec, request = std::move(request)] {
      // The application is captured by reference, so it must outlive this task.
      answer(request, spec.run(app, request));
    });
    return true;
  };
}

Result<std::shared_ptr<bridge::WindowRecord>> find_window(bridge::App& app,
                                                          const access::AuthorisedRequest& request,
                                                          const std::optional<std::string>& label) {
  const std::string& name = label && !label->empty() ? *label : request.window_label;
  // A label that names no window is an error; it does not fall back to the caller's own window.
  if (auto w = app.registry().window(name)) return w;
  return platform::window_not_found();
}

Result<bridge::WebViewRef> find_webview(bridge::App& app, const access::AuthorisedRequest& request,
                                        const std::optional<std::string>& label) {
  const std::string& name = label && !label->empty() ? *label : request.webview_label;
  if (auto w = app.registry().webview(name)) return *w;
  return fail(std::string(kWebviewNotFound));
}

Result<std::shared_ptr<bridge::WindowRecord>> window_arg(bridge::App& app,
                                                         const access::AuthorisedRequest& request,
                                                         std::string_view key) {
  // There are two layers here: the Result fails when the argument cannot be read, while the
  // optional inside it is empty when no label was given.
  auto label = bridge::optional_arg<std::string>(request, key);
  if (!label) return fail(label.error());
  return find_window(app, request, *label);
}

Result<bridge::WebViewRef> webview_arg(bridge::App& app, const access::AuthorisedRequest& request,
                                       std::string_view key) {
  auto label = bridge::optional_arg<std::string>(request, key);
  if (!label) return fail(label.error());
  return find_webview(app, request, *label);
}

std::shared_ptr<bridge::ResourceTable> webview_table(bridge::App& app,
                                                     const access::AuthorisedRequest& request) {
  return app.resources().webview(request.webview_label);
}

std::shared_ptr<bridge::ResourceTable> window_table(bridge::App& app,
                                                    const access::AuthorisedRequest& request) {
  return app.resources().window(request.window_label);
}

Result<std::shared_ptr<bridge::Resource>> take_resource(bridge::App& app,
                                                        const access::AuthorisedRequest& request,
                                                        uint32_t rid) {
  // Each later table is tried only when the one before gave nothing, so at most one entry is
  // removed.
  if (auto r = webview_table(app, request)->take(rid)) return r;
  if (auto r = window_table(app, request)->take(rid)) return r;
  if (auto r = app.resources().app().take(rid)) return r;
  return fail(invalid_resource(rid));
}

}  // namespace tavorin::families
