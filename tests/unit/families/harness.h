#pragma once
// An application on the headless backend with one window "main" (web view
// "main"), the built-in families registered, and a way to call a command as
// that page does and wait for its answer.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "access/request.h"
#include "bridge/app.h"
#include "bridge/dispatcher.h"
#include "config/shell_context.h"
#include "families/families.h"
#include "platform/headless/headless.h"
#include "support/url.h"

namespace tavorin::testing {

struct Answer {
  bool recognised = false;
  std::optional<access::BridgeResponse> response;

  bool ok() const { return response && response->kind() != access::BridgeResponse::Kind::Error; }
  nlohmann::json value() const {
    if (!response || response->kind() != access::BridgeResponse::Kind::Json) return "<no json>";
    return nlohmann::json::parse(response->json_text());
  }
  // The answer as it travels, members in the order they were written.
  std::string text() const {
    if (!response || response->kind() != access::BridgeResponse::Kind::Json) return "<no json>";
    return response->json_text();
  }
  std::string error() const {
    if (!response || response->kind() != access::BridgeResponse::Kind::Error) return "<no error>";
    return response->error_value().get<std::string>();
  }
};

class FamilyHarness {
 public:
  // `adjust` changes the built configuration first (a family's settings).
  explicit FamilyHarness(const std::function<void(config::ShellContext&)>& adjust = {}) {
    auto context = config::build_shell_context();
    EXPECT_TRUE(context) << (context ? "" : context.error());
    if (context && adjust) adjust(*context);
    auto runtime = platform::create_headless_runtime();
    runtime_ = runtime.get();
    app_ = std::make_unique<bridge::App>(
        std::make_shared<const config::ShellContext>(std::move(*context)), std::move(runtime),
        "invoke-key");
    platform::WindowSpec spec;
    spec.label = "main";
    spec.title = "Tavorin";
    spec.inner_size = {1280, 800};
    spec.webview.label = "main";
    auto window = runtime_->create_window(std::move(spec));
    EXPECT_TRUE(window);
    app_->registry().add(*window);
    for (auto make : {families::path_family, families::event_family, families::window_family,
                      families::webview_family, families::app_family, families::resources_family,
                      families::image_family})
      app_->register_family(make());
    EXPECT_TRUE(app_->setup_families());
  }

  bridge::App& app() { return *app_; }
  platform::HeadlessRuntime& runtime() { return *runtime_; }
  platform::HeadlessWindow& main_window() { return *runtime_->window("main"); }

  // Sends the command key from the main page through the access check, as
  // the transports do, and waits for the answer.
  Answer invoke(const std::string& cmd, nlohmann::json body = nlohmann::json::object()) {
    auto slot = std::make_shared<Slot>();
    access::BridgeRequest request;
    request.cmd = cmd;
    request.url = *url::parse(config::build_settings().base_url);
    request.body = std::move(body);
    request.invoke_key = app_->invoke_key();
    bridge::authorise(*app_, "main", std::move(request), fill(slot));
    Answer answer;
    answer.response = wait(*slot);
    answer.recognised = answer.response.has_value();
    return answer;
  }

  // Calls plugin:<family>|<command> from the page of `webview`, then runs the
  // event loop until the answer is in.
  Answer call(const std::string& family, const std::string& command,
              access::Body body = nlohmann::json::object(), const std::string& webview = "main",
              const std::string& window = "main") {
    // Stamped as the transports stamp it: with the document shown now.
    return call_from(app_->documents().current(webview), family, command, std::move(body), webview,
                     window);
  }
  // The same for a call that came in while `document` was shown: one that
  // the loop hands on after the next document committed.
  Answer call_from(uint64_t document, const std::string& family, const std::string& command,
                   access::Body body = nlohmann::json::object(),
                   const std::string& webview = "main", const std::string& window = "main") {
    auto slot = std::make_shared<Slot>();
    access::AuthorisedRequest request;
    request.webview_label = webview;
    request.window_label = window;
    request.command = command;
    request.family = family;
    request.body = std::move(body);
    request.document = document;
    request.responder = fill(slot);
    Answer answer;
    auto handled = app_->dispatch(family, request);
    answer.recognised = handled.value_or(false);
    if (answer.recognised) answer.response = wait(*slot);
    return answer;
  }

 private:
  struct Slot {
    std::mutex mutex;
    std::optional<access::BridgeResponse> response;
  };
  // The answer may come from a pool thread, hence the lock.
  static access::Responder fill(std::shared_ptr<Slot> slot) {
    return access::Responder([slot](access::BridgeResponse r) {
      std::lock_guard lock(slot->mutex);
      slot->response = std::move(r);
    });
  }
  // Runs the event loop until the answer is in.
  std::optional<access::BridgeResponse> wait(Slot& slot) {
    runtime_->run_until([&] {
      std::lock_guard lock(slot.mutex);
      return slot.response.has_value();
    });
    std::lock_guard lock(slot.mutex);
    return slot.response;
  }
  platform::HeadlessRuntime* runtime_ = nullptr;
  std::unique_ptr<bridge::App> app_;
};

}  // namespace tavorin::testing
