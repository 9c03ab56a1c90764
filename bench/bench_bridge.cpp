// The native hot paths of one bridge call: parsing a scheme request and a
// script message, and rendering answers for the message channel (small,
// and large enough for the JSON.parse form).

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "bridge/channel.h"
#include "bridge/transport.h"

namespace {

using nlohmann::json;

json payload_of(size_t bytes) {
  json payload = json::object();
  payload["text"] = std::string(bytes, 'a');
  return payload;
}

// Answers longer than this take the JSON.parse form (kParseThreshold in
// bridge/transport.cpp).
constexpr int64_t kParseThreshold = 10240;

void BM_ParseSchemeRequest(benchmark::State& state) {
  tavorin::platform::SchemeRequest r;
  r.method = "POST";
  r.url = "ipc://localhost/plugin%3Awindow%7Ctitle";
  r.headers = {{"Content-Type", "application/json"},
               {"Origin", "https://app.example"},
               {"Shell-Callback", "1234567"},
               {"Shell-Error", "7654321"},
               {"Shell-Invoke-Key", "rV4$eX9+qL2@zT7!mN0#"}};
  const std::string body = payload_of(static_cast<size_t>(state.range(0))).dump();
  r.body.assign(body.begin(), body.end());
  // The product moves its request in; here each call copies `r`, body
  // included, so the figure carries that one copy.
  for (auto _ : state) benchmark::DoNotOptimize(tavorin::bridge::parse_scheme_request(r));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(r.body.size()));
}
BENCHMARK(BM_ParseSchemeRequest)->Arg(16)->Arg(4096)->Arg(1 << 20);

void BM_ParseMessage(benchmark::State& state) {
  json m = {{"cmd", "plugin:window|title"},
            {"callback", 1234567},
            {"error", 7654321},
            {"payload", payload_of(static_cast<size_t>(state.range(0)))},
            {"options", {{"headers", {{"X-A", "1"}}}}},
            {"__SHELL_INVOKE_KEY__", "rV4$eX9+qL2@zT7!mN0#"}};
  const std::string text = m.dump();
  for (auto _ : state)
    benchmark::DoNotOptimize(tavorin::bridge::parse_message(text, "https://app.example/"));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseMessage)->Arg(16)->Arg(4096)->Arg(1 << 20);

void BM_CallbackScript(benchmark::State& state) {
  // An array with quotes and backslashes, which the JSON.parse form escapes.
  json value = json::array();
  const json item = "it's \\ \"x\"";
  const size_t item_size = item.dump().size() + 1;  // with its comma
  for (size_t size = 2; size < static_cast<size_t>(state.range(0)); size += item_size)
    value.push_back(item);
  const auto answer = tavorin::access::BridgeResponse::json(value.dump());
  for (auto _ : state) benchmark::DoNotOptimize(tavorin::bridge::callback_script(answer, 1, 2));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(answer.json_text().size()));
}
// Each answer is grown to at least its argument: below the threshold, just
// past it, ten times the shortest answer past it, and 4 MiB.
BENCHMARK(BM_CallbackScript)
    ->Arg(1024)
    ->Arg(kParseThreshold)
    ->Arg(10 * (kParseThreshold + 1))
    ->Arg(1 << 22);

void BM_ChannelBytesScript(benchmark::State& state) {
  tavorin::access::Bytes bytes(static_cast<size_t>(state.range(0)), 200);
  for (auto _ : state)
    benchmark::DoNotOptimize(tavorin::bridge::channel_inline_bytes_script(1, bytes, 0));
}
BENCHMARK(BM_ChannelBytesScript)->Arg(16)->Arg(1023);

}  // namespace

BENCHMARK_MAIN();
