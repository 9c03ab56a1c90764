// The native side of events: one emit to 1, 10 and 100 page listeners of a
// web view (collecting ids under the locks and writing the delivery
// script), beside the native half of one invoke round trip (the access
// check, the family, the answer; alone, and through either receiver). Headless backend: the script
// is recorded, not run; the page's side is measured by bench/events/run_bench.py.

#include <benchmark/benchmark.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "bridge/dispatcher.h"
#include "bridge/events.h"
#include "bridge/webview_spec.h"
#include "config/shell_context.h"
#include "families/families.h"
#include "platform/headless/headless.h"
#include "support/url.h"

namespace {

using namespace tavorin;

struct Host {
  Host() {
    auto runtime = platform::create_headless_runtime();
    rt = runtime.get();
    auto context = config::build_shell_context();
    app = std::make_unique<bridge::App>(
        std::make_shared<const config::ShellContext>(std::move(*context)), std::move(runtime),
        "bench-invoke-key-0123");
    app->register_family(families::path_family());
    app->register_family(families::event_family());
    (void)app->setup_families();
    platform::WindowSpec spec;
    spec.label = "main";
    spec.webview = bridge::prepare_webview(*app, "main", "main");
    app->registry().add(*rt->create_window(std::move(spec)));
    web = &rt->window("main")->headless_webview();
  }
  platform::HeadlessRuntime* rt;
  std::unique_ptr<bridge::App> app;
  platform::HeadlessWebView* web;
};

void BM_EmitToPageListeners(benchmark::State& state) {
  Host h;
  const int listeners = static_cast<int>(state.range(0));
  for (int i = 0; i < listeners; ++i)
    h.app->events().add_page_listener("main", "booking-changed", bridge::EventRecipient::any(),
                                      h.app->events().next_id());
  const std::string payload = R"({"id":4711,"status":"confirmed"})";
  for (auto _ : state) {
    (void)bridge::emit_event(*h.app, "booking-changed", payload);
    h.web->clear_evaluated_scripts();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmitToPageListeners)->Arg(1)->Arg(10)->Arg(100);

// The native half of a page call: the access check and a command that
// answers at once, through a responder.
void BM_InvokeRoundTrip(benchmark::State& state) {
  Host h;
  const auto page = *url::parse(h.app->context().config.frontend_url);
  int64_t answers = 0;
  for (auto _ : state) {
    access::BridgeRequest request;
    request.cmd = "plugin:path|is_absolute";
    request.url = page;
    request.body = nlohmann::json{{"path", "/tmp"}};
    request.invoke_key = h.app->invoke_key();
    bridge::authorise(*h.app, "main", std::move(request),
                      access::Responder([&answers](access::BridgeResponse r) {
                        answers += r.kind() == access::BridgeResponse::Kind::Json;
                      }));
  }
  if (answers != static_cast<int64_t>(state.iterations()))
    state.SkipWithError("the call was not answered with a value");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InvokeRoundTrip);

// The same call the whole way through each receiver, as the web view layer
// hands it over: parsing, the check, the command and the answer (the scheme
// response, or the callback script the message transport evaluates). Under
// `valgrind --tool=callgrind` these give the instruction counts per stage of
// bench/README.md.
constexpr const char* kCommand = "plugin:path|is_absolute";

void BM_SchemeCall(benchmark::State& state) {
  Host h;
  platform::SchemeRequest request;
  request.method = "POST";
  request.url = "ipc://localhost/plugin%3Apath%7Cis_absolute";
  request.headers = {{"Content-Type", "application/json"},
                     {"Origin", h.app->context().config.frontend_url},
                     {"Shell-Callback", "1234567"},
                     {"Shell-Error", "7654321"},
                     {"Shell-Invoke-Key", h.app->invoke_key()}};
  const std::string body = R"({"path":"/tmp"})";
  request.body.assign(body.begin(), body.end());
  int64_t answered = 0;
  for (auto _ : state) {
    // The web view layer hands over a request of its own each time.
    auto response = h.web->send_scheme_request("ipc", request);
    answered += response && response->body.size() == 4;  // "true"
  }
  if (answered != static_cast<int64_t>(state.iterations()))
    state.SkipWithError("the call was not answered true");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SchemeCall);

void BM_MessageCall(benchmark::State& state) {
  Host h;
  const std::string text = std::string(R"({"cmd":")") + kCommand +
                           R"(","callback":1234567,"error":7654321,"payload":{"path":"/tmp"},)"
                           R"("options":{},"__SHELL_INVOKE_KEY__":")" +
                           h.app->invoke_key() + "\"}";
  const std::string frame = h.app->context().config.frontend_url + "bookings/42";
  int64_t answered = 0;
  for (auto _ : state) {
    h.web->post_message(text, frame);
    answered += h.web->evaluated_scripts().size() == 1;
    h.web->clear_evaluated_scripts();
  }
  if (answered != static_cast<int64_t>(state.iterations()))
    state.SkipWithError("the call was not answered");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MessageCall);

}  // namespace

BENCHMARK_MAIN();
