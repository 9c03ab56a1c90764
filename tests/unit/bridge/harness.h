#pragma once
// A headless application for bridge tests: the real transports, access check
// and channel family, a small access table, and a "test" family whose
// commands answer in the ways the tests need.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "access/table.h"
#include "bridge/app.h"
#include "bridge/args.h"
#include "bridge/channel.h"
#include "bridge/script_queue.h"
#include "bridge/transport.h"
#include "bridge/webview_spec.h"
#include "config/shell_context.h"
#include "platform/headless/headless.h"

namespace tavorin::bridge_test {

inline constexpr const char* kKey = "rV4$eX9+qL2@zT7!mN0#";
inline constexpr const char* kPage = "https://app.example/bookings";
// The scheme and host of kPage, which the configured frontend URL also uses. Change the three
// together.
inline constexpr const char* kOrigin = "https://app.example";

inline std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }
inline std::string text_of(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

inline const std::string* header_of(const platform::SchemeResponse& r, std::string_view name) {
  return access::find_header(r.headers, name);
}

class BridgeHarness {
 public:
  // The "test" commands are granted to the frontend's pages in the "main"
  // window, and to remote pages that match one of `remote_grants` (URL
  // patterns) there as well.
  explicit BridgeHarness(const std::vector<std::string>& remote_grants = {}) {
    auto runtime = platform::create_headless_runtime();
    rt = runtime.get();
    auto ctx = std::make_shared<config::ShellContext>();
    ctx->config.frontend_url = "https://app.example/";
    access::TableSource spec;
    for (const char* key :
         {"plugin:test|echo", "plugin:test|fail", "plugin:test|keep", "plugin:test|needs_value",
          "plugin:test|stream", "plugin:test|document"}) {
      std::vector<access::RuleSource> rules(1 + remote_grants.size());
      for (size_t i = 0; i < rules.size(); ++i) {
        rules[i].windows = {"main"};
        if (i > 0) rules[i].remote = remote_grants[i - 1];
      }
      spec.allow.push_back({key, std::move(rules)});
    }
    auto table = access::build_table(std::move(spec));
    EXPECT_TRUE(table.has_value());
    if (table) ctx->access_table = *table;
    app = std::make_unique<bridge::App>(ctx, std::move(runtime), kKey);
    app->register_family(test_family());
    app->register_family(bridge::channel_family());
  }

  // Creates a window with its web view, prepared by the bridge, and
  // registers it.
  platform::HeadlessWebView& open(const std::string& label = "main",
                                  const std::string& url = kPage) {
    platform::WindowSpec window;
    window.label = label;
    window.webview = bridge::prepare_webview(*app, label, label);
    // Must follow prepare_webview, whose result replaces the whole web view part and would
    // overwrite a URL set earlier.
    window.webview.url = url;
    auto created = rt->create_window(std::move(window));
    EXPECT_TRUE(created.has_value());
    app->registry().add(*created);
    return rt->window(label)->headless_webview();
  }

  // A well-formed POST to the "ipc" scheme.
  static platform::SchemeRequest post(const std::string& encoded_cmd, std::string body = "{}",
                                      std::string content_type = "application/json") {
    platform::SchemeRequest r;
    r.method = "POST";
    // The command is appended unchanged, so the caller must already have escaped characters such
    // as "|".
    r.url = "ipc://localhost/" + encoded_cmd;
    r.headers = {{"Content-Type", content_type},
                 {"Origin", kOrigin},
                 {"Shell-Callback", "11"},
                 {"Shell-Error", "22"},
                 {"Shell-Invoke-Key", kKey}};
    r.body = bytes_of(body);
    return r;
  }

  // Carries in the JSON body what post() puts in headers.
  static std::string message(const std::string& cmd, const nlohmann::json& payload,
                             const nlohmann::json& options = nullptr) {
    nlohmann::json m = {{"cmd", cmd},
                        {"callback", 11},
                        {"error", 22},
                        {"payload", payload},
                        {"__SHELL_INVOKE_KEY__", kKey}};
    // Null options leave the key out entirely instead of sending a null.
    if (!options.is_null()) m["options"] = options;
    return m.dump();
  }

  platform::HeadlessRuntime* rt = nullptr;
  std::unique_ptr<bridge::App> app;
  // Responders the "keep" command held back, to answer later.
  std::vector<access::Responder> kept;

 private:
  bridge::CommandFamily test_family() {
    bridge::CommandFamily f;
    f.name = "test";
    // Captures the harness by address, so it must not be moved after construction.
    f.handler = [this](bridge::App&, access::AuthorisedRequest& r) {
      if (r.command == "echo") {
        // Raw bytes go back as raw bytes and JSON as JSON, so a test can tell which form arrived.
        if (auto* b = std::get_if<access::Bytes>(&r.body))
          r.responder.answer(access::BridgeResponse::raw(*b));
        else
          r.responder.ok(std::get<nlohmann::json>(r.body));
      } else if (r.command == "fail") {
        r.responder.error("boom");
      } else if (r.command == "document") {
        r.responder.ok(r.document);  // the document the call was stamped with
      } else if (r.command == "keep") {
        // The call counts as handled but stays unanswered until a test uses the stored responder.
        kept.push_back(r.responder);
      } else if (r.command == "needs_value") {
        // A missing or unsuitable "value" comes back as an error text, which is passed on to the
        // caller.
        auto v = bridge::arg<uint32_t>(r, "value");
        if (!v)
          r.responder.error(v.error());
        else
          r.responder.ok(*v);
      } else {
        // Reports the command as not handled and sends no answer here. A granted command without a
        // branch, such as "stream", ends this way.
        return false;
      }
      return true;
    };
    return f;
  }
};

}  // namespace tavorin::bridge_test
