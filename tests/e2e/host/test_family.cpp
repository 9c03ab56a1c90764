#include "test_family.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "access/table.h"
#include "bridge/args.h"
#include "bridge/channel.h"
#include "bridge/dispatcher.h"

namespace tavorin::tests {

namespace {

using nlohmann::json;

constexpr const char* kCommands[] = {"echo",  "answer_size", "stream", "later",
                                     "delay", "fail",        "headers"};

// The scope id of the link opener's grants below; the product's table
// carries no command scopes at all.
constexpr uint64_t kOpenerScope = 0xE2E;

// The link opener's three commands for the main window: the open commands
// with the URL entries of the catalogue's "allow-default-urls" and the files
// directly inside $HOME/files.
Result<void> add_opener_grants(const access::AccessTable::Contents& product,
                               access::TableSource& extra) {
  auto catalogue = product.catalogue.find("opener");
  if (catalogue == product.catalogue.end()) return fail("no opener catalogue");
  auto urls = catalogue->second.entries.find("allow-default-urls");
  if (urls == catalogue->second.entries.end() || !urls->second.scope_allow)
    return fail("no allow-default-urls in the opener catalogue");
  access::ScopeValues scope;
  scope.allow = *urls->second.scope_allow;
  scope.allow.push_back(access::ScopeValue{{"path", "$HOME/files/*"}});
  extra.command_scopes[kOpenerScope] = std::move(scope);
  access::RuleSource scoped, plain;
  scoped.windows = plain.windows = {"main"};
  scoped.scope_id = kOpenerScope;
  extra.allow.push_back({"plugin:opener|open_url", {scoped}});
  extra.allow.push_back({"plugin:opener|open_path", {scoped}});
  extra.allow.push_back({"plugin:opener|reveal_item_in_dir", {plain}});
  return {};
}

// The product's table plus one local rule for the main window per test
// command and the link opener's grants, handed to the access check through
// the state store before the first request makes the run's own.
Result<void> allow_test_commands(bridge::App& app) {
  const auto& product = app.context().access_table;
  access::AccessTable::Contents contents;
  if (product) contents = product->contents();
  access::TableSource extra;
  auto allow = [&extra](std::string key) {
    access::RuleSource rule;
    rule.windows = {"main"};
    extra.allow.push_back({std::move(key), {rule}});
  };
  for (const char* command : kCommands) allow(std::string("plugin:test|") + command);
  // Window commands that the product refuses the page, so that the tests can
  // see what each window system makes of them.
  for (const char* command : {"center", "set_position", "set_cursor_position", "set_always_on_top",
                              "set_always_on_bottom", "set_skip_taskbar",
                              "set_visible_on_all_workspaces", "request_user_attention"})
    allow(std::string("plugin:window|") + command);
  // The application's own theme, which the appearance tests set and reset.
  allow("plugin:app|set_app_theme");
  if (auto r = add_opener_grants(contents, extra); !r) return r;
  auto compiled = access::build_table(std::move(extra));
  if (!compiled) return fail(compiled.error());

  for (const auto& [key, rules] : (*compiled)->allow_map()) contents.allow[key] = rules;
  for (const auto& [id, values] : (*compiled)->command_scopes())
    contents.command_scopes[id] = values;

  auto auth = std::make_shared<access::Authoriser>(bridge::authoriser_inputs(app));
  auth->table = std::make_shared<access::AccessTable>(std::move(contents));
  if (!app.state().put(auth)) return fail("the access check was made before the test family");
  return {};
}

// `size` bytes of JSON ("string": a JSON string, "array": an array with one
// string); nullopt when too small for the kind.
std::optional<std::string> sized_json(size_t size, const std::string& kind) {
  const std::string open = kind == "array" ? "[\"" : "\"";
  const std::string close = kind == "array" ? "\"]" : "\"";
  if (size < open.size() + close.size()) return std::nullopt;
  // Each piece is valid inside a JSON string: a quote, a backslash and a
  // single quote, the characters that escaping could get wrong.
  static const std::string pieces[] = {"\\\"", "\\\\", "'", "a"};
  std::string text = open;
  size_t i = 0;
  while (true) {
    const std::string& piece = pieces[i++ % 4];
    if (text.size() + piece.size() + close.size() > size) break;
    text += piece;
  }
  while (text.size() + close.size() < size) text += 'a';
  return text + close;
}

Result<void> stream(bridge::App& app, const access::AuthorisedRequest& r) {
  auto channel = bridge::channel_arg(app, r, "channel");
  if (!channel) return fail(channel.error());
  auto count = bridge::arg<uint32_t>(r, "count");
  if (!count) return fail(count.error());
  auto size = bridge::arg<uint32_t>(r, "size");
  if (!size) return fail(size.error());
  auto raw = bridge::optional_arg<bool>(r, "raw");
  if (!raw) return fail(raw.error());
  const bool as_bytes = raw->value_or(false);
  const uint32_t n = *count, bytes = *size;
  auto responder = r.responder;
  // Sent from a worker, as a real family's background work would.
  app.spawn([channel = std::move(*channel), n, bytes, as_bytes, responder]() mutable {
    for (uint32_t i = 0; i < n; ++i) {
      if (as_bytes) {
        access::Bytes body(bytes);
        for (uint32_t k = 0; k < bytes; ++k) body[k] = static_cast<uint8_t>((i + k) % 256);
        channel.post_bytes(std::move(body));
      } else {
        auto text = sized_json(bytes, "string");
        channel.post_json(text ? *text : "null");
      }
    }
    // The last handle goes here: the page gets the end notice.
    { auto last = std::move(channel); }
    responder.ok(nullptr);
  });
  return {};
}

}  // namespace

bridge::CommandFamily test_echo_family() {
  bridge::CommandFamily family;
  family.name = "test";
  family.setup = [](bridge::App& app, const json&) { return allow_test_commands(app); };
  // The ready and exit events, as a test sees them on standard output.
  family.on_event = [](bridge::App&, const bridge::RunEvent& e) {
    if (e.kind == bridge::RunEvent::Kind::Window) return;
    std::printf("test family: %s event\n",
                e.kind == bridge::RunEvent::Kind::Ready ? "ready" : "exit");
    std::fflush(stdout);
  };
  family.handler = [](bridge::App& app, access::AuthorisedRequest& r) {
    const std::string& c = r.command;
    if (c == "echo") {
      if (auto* bytes = std::get_if<access::Bytes>(&r.body))
        r.responder.answer(access::BridgeResponse::raw(std::move(*bytes)));
      else
        r.responder.ok(std::get<json>(r.body));
    } else if (c == "answer_size") {
      auto size = bridge::arg<uint32_t>(r, "size");
      auto kind = bridge::arg<std::string>(r, "kind");
      if (!size) return r.responder.error(size.error()), true;
      if (!kind) return r.responder.error(kind.error()), true;
      auto text = sized_json(*size, *kind);
      if (!text) return r.responder.error("size too small"), true;
      r.responder.answer(access::BridgeResponse::json(std::move(*text)));
    } else if (c == "stream") {
      if (auto s = stream(app, r); !s) r.responder.error(s.error());
    } else if (c == "later") {
      auto responder = r.responder;
      app.spawn([responder] { responder.ok(json{{"late", true}}); });
    } else if (c == "delay") {
      auto ms = bridge::arg<uint32_t>(r, "ms");
      if (!ms) return r.responder.error(ms.error()), true;
      // `pad` characters more in the answer, so that a large one can be late.
      auto pad = bridge::optional_arg<uint32_t>(r, "pad");
      if (!pad) return r.responder.error(pad.error()), true;
      auto responder = r.responder;
      std::thread([responder, ms = *ms, pad = pad->value_or(0)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        json answer{{"delayed", true}};
        if (pad) answer["pad"] = "late:" + std::string(pad, 'x');
        responder.ok(std::move(answer));
      }).detach();
    } else if (c == "fail") {
      r.responder.error("test failure");
    } else if (c == "headers") {
      json headers = json::object();
      for (const auto& [name, value] : r.headers) headers[name] = value;
      r.responder.ok(headers);
    } else {
      return false;
    }
    return true;
  };
  return family;
}

}  // namespace tavorin::tests
