#pragma once
// What every built-in command family shares: how a command's value becomes
// the answer, the shared error texts, label resolution, resource-table
// look-ups and the rule that window work is read on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

#include "access/request.h"
#include "bridge/app.h"
#include "bridge/args.h"
#include "bridge/registry.h"
#include "bridge/resources.h"
#include "support/result.h"

namespace tavorin::families {

// Shared error texts.
std::string invalid_resource(uint32_t rid);  // "The resource id {rid} is invalid."
using platform::kWindowNotFound;
inline constexpr std::string_view kWebviewNotFound = "webview not found";
std::string invalid_utf8_path(const std::string& path);  // "path is not valid UTF-8: {path}"
std::string runtime_error(const std::string& text);      // "runtime error: {text}"

// A path the page gets back must be UTF-8 text.
Result<std::string> utf8_path(std::string path);

// What a command answers: a JSON value, or raw bytes.
using Value = std::variant<access::AnswerJson, access::Bytes>;
using Outcome = Result<Value>;
inline Outcome null_value() { return Value{access::AnswerJson(nullptr)}; }
inline Outcome json_value(access::AnswerJson j) { return Value{std::move(j)}; }
// A Result<void> as null or its error; a Result<void> from the platform keeps
// its own text.
Outcome done(const Result<void>& r);

// Sends the outcome through the request's responder.
void answer(const access::AuthorisedRequest& request, Outcome outcome);

using Command = std::function<Outcome(bridge::App&, const access::AuthorisedRequest&)>;

enum class Run {
  Now,   // on the thread that delivered the request
  Pool,  // as a task on the asynchronous worker pool
};

struct CommandSpec {
  Command run;
  Run where = Run::Now;
};

using CommandTable = std::unordered_map<std::string, CommandSpec>;

// A family handler that recognises exactly the commands of the table (exact,
// case-sensitive names) and answers every other command as not recognised.
std::function<bool(bridge::App&, access::AuthorisedRequest&)> table_handler(CommandTable table);

// Propagates the error of a Result into an Outcome.
#define TAVORIN_TRY(var, expr)                                     \
  auto var##_result = (expr);                                      \
  if (!var##_result) return ::tavorin::fail(var##_result.error()); \
  auto var = std::move(*var##_result)

// Label resolution: a missing, null or empty label names the caller.
Result<std::shared_ptr<bridge::WindowRecord>> find_window(bridge::App& app,
                                                          const access::AuthorisedRequest& request,
                                                          const std::optional<std::string>& label);
Result<bridge::WebViewRef> find_webview(bridge::App& app, const access::AuthorisedRequest& request,
                                        const std::optional<std::string>& label);
// The same, reading the optional argument under key first.
Result<std::shared_ptr<bridge::WindowRecord>> window_arg(bridge::App& app,
                                                         const access::AuthorisedRequest& request,
                                                         std::string_view key = "label");
Result<bridge::WebViewRef> webview_arg(bridge::App& app, const access::AuthorisedRequest& request,
                                       std::string_view key = "label");

// The resource tables of the caller.
std::shared_ptr<bridge::ResourceTable> webview_table(bridge::App& app,
                                                     const access::AuthorisedRequest& request);
std::shared_ptr<bridge::ResourceTable> window_table(bridge::App& app,
                                                    const access::AuthorisedRequest& request);

// A resource of type T in the calling web view's table only.
template <class T>
Result<std::shared_ptr<T>> webview_resource(bridge::App& app,
                                            const access::AuthorisedRequest& request,
                                            uint32_t rid) {
  if (auto r = webview_table(app, request)->get_as<T>(rid)) return r;
  return fail(invalid_resource(rid));
}

// Removes the resource from the first table that holds it: the calling web
// view's, its window's, then the application's.
Result<std::shared_ptr<bridge::Resource>> take_resource(bridge::App& app,
                                                        const access::AuthorisedRequest& request,
                                                        uint32_t rid);

// Runs fn on the main thread (directly when already there) and waits.
template <class F>
auto on_main(bridge::App& app, F&& fn) {
  return app.runtime().call(std::forward<F>(fn));
}

}  // namespace tavorin::families
