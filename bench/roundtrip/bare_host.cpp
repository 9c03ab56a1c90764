// The engine's own round trip, for comparison with the bridge: a GTK window
// through the platform layer on the benchmark page, with a custom scheme
// "bare" and a script-message handler "ipc" that do nothing but answer at
// once (the page reaches the handler through a relay in the shell's script
// world, as the bridge does). Whatever the bridge measures above these
// figures is its own cost.
//
//   bench_bare_host --url URL [--cert PEM --host HOST] [--copies N]
//
// The scheme handler answers a preflight with permissive CORS headers and a
// POST with its own body (same Content-Type). A message "<id> <json>" is
// answered with window.__bare_cb(<id>, <json>) evaluated in the page.
// The process ends when the window is closed.
//
// --copies N copies a POST body N times (each into a fresh buffer, then the
// last is answered), to price the body copies a fuller handler makes.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gtk/gtk_runtime.h"

using namespace tavorin::platform;

namespace {

std::string arg(int argc, char** argv, const char* name) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return {};
}

void add_cors(SchemeResponse& response) {
  response.headers.emplace_back("Access-Control-Allow-Origin", "*");
  response.headers.emplace_back("Access-Control-Expose-Headers", "Shell-Response");
}

int body_copies = 0;

void answer(SchemeRequest request, std::unique_ptr<SchemeReply> reply) {
  SchemeResponse response;
  response.status = 200;
  if (request.method == "OPTIONS") {
    response.headers.emplace_back("Access-Control-Allow-Headers", "*");
    response.headers.emplace_back("Access-Control-Allow-Methods", "POST");
    add_cors(response);
    reply->finish(std::move(response));
    return;
  }
  std::string type = "application/octet-stream";
  for (const auto& [name, value] : request.headers)
    if (strcasecmp(name.c_str(), "Content-Type") == 0) type = value;
  response.headers.emplace_back("Content-Type", type);
  response.headers.emplace_back("Shell-Response", "ok");
  add_cors(response);
  // All alive until the answer is made, as a chain of by-value hand-offs
  // keeps them.
  std::vector<std::vector<uint8_t>> copies;
  copies.reserve(body_copies);
  for (int i = 0; i < body_copies; ++i) copies.push_back(i ? copies.back() : request.body);
  response.body = copies.empty() ? std::move(request.body) : std::move(copies.back());
  reply->finish(std::move(response));
}

void answer_message(WebView& webview, const std::string& body) {
  const size_t space = body.find(' ');
  if (space == std::string::npos) return;
  webview.evaluate_script("window.__bare_cb(" + body.substr(0, space) + "," +
                          body.substr(space + 1) + ")");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string url = arg(argc, argv, "--url");
  if (url.empty()) {
    std::fprintf(stderr, "usage: %s --url URL [--cert PEM --host HOST] [--copies N]\n", argv[0]);
    return 2;
  }
  if (std::string n = arg(argc, argv, "--copies"); !n.empty()) body_copies = std::atoi(n.c_str());
  // Under a throwaway HOME (as the benchmark runs it) the data goes there and
  // needs no cleaning up, even when the host is ended by a signal.
  std::string dir;
  bool temporary = false;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache) {
    dir = std::string(cache) + "/tavorin-bench-bare";
  } else {
    char tmpl[] = "/tmp/tavorin-bench-bare-XXXXXX";
    temporary = mkdtemp(tmpl) != nullptr;
    dir = temporary ? tmpl : "/tmp/tavorin-bench-bare";
  }

  RuntimeOptions options;
  options.application_id = "org.tavorin.BenchBareHost";
  options.data_dir = dir + "/data";
  options.cache_dir = dir + "/cache";
  if (std::string cert = arg(argc, argv, "--cert"); !cert.empty()) {
    std::ifstream in(cert);
    std::stringstream text;
    text << in.rdbuf();
    options.trusted_cert_pem = text.str();
    options.trusted_host = arg(argc, argv, "--host");
  }
  auto runtime = create_gtk_runtime(options, 1, argv);
  Runtime& rt = *runtime;
  std::shared_ptr<Window> window;

  RuntimeEvents events;
  events.on_ready = [&] {
    WindowSpec spec;
    spec.label = "main";
    spec.title = "Tavorin";
    spec.webview.label = "main";
    spec.webview.url = url;
    spec.webview.schemes.emplace_back("bare", answer);
    // The message handler lives in the shell's script world, so the bare
    // path takes the same hop as the bridge's: the page hands its text to a
    // relay there over a DOM event, and the relay posts it.
    spec.webview.user_scripts = {
        "window.__bare_post = (t) => document.dispatchEvent("
        "new CustomEvent('bare-post', { detail: t }));"};
    spec.webview.world_scripts = {
        "document.addEventListener('bare-post', (e) => "
        "window.webkit.messageHandlers.ipc.postMessage(location.href + '\\n' + e.detail));"};
    spec.webview.on_message = [&](ScriptMessage message) {
      if (window) answer_message(window->webview(), message.body);
    };
    auto created = rt.create_window(std::move(spec));
    if (!created) {
      std::fprintf(stderr, "bench_bare_host: %s\n", created.error().c_str());
      rt.exit(1);
      return;
    }
    window = *created;
  };
  events.on_close_requested = [](const std::string&) { return false; };
  events.on_window_destroyed = [&](const std::string&) { rt.exit(0); };
  const int status = rt.run(std::move(events));
  if (temporary) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  return status;
}
