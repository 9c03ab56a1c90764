// Parsing speed of the WHATWG URL parser over the inputs (with their bases)
// of the web-platform-tests urltestdata.json.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/url.h"

namespace {

struct Case {
  std::string input;
  // Empty when the test gives no base as a string; the input is then parsed with a null base.
  std::optional<tavorin::url::Url> base;
};

// The cases, or nothing when the data file is absent.
std::optional<std::vector<Case>> load_cases() {
  std::ifstream in(std::filesystem::path(TAVORIN_WPT_DIR) / "url" / "urltestdata.json");
  if (!in) return std::nullopt;
  // With exceptions turned off, malformed JSON comes back as a discarded value, which ends up as
  // the same empty result as an absent file.
  auto data = nlohmann::json::parse(in, nullptr, false);
  if (data.is_discarded()) return std::nullopt;
  std::vector<Case> cases;
  for (const auto& test : data) {
    // Entries of the array that are not objects carry no input to parse.
    if (!test.is_object()) continue;
    Case c{test["input"].get<std::string>(), std::nullopt};
    if (test["base"].is_string()) {
      auto base = tavorin::url::parse(test["base"].get<std::string>());
      if (!base) continue;  // a base that fails is not a parse of the input
      c.base = std::move(*base);
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

void BM_ParseUrlTestData(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count; the file is read and its bases parsed only once.
  static const auto cases = load_cases();
  if (!cases || cases->empty()) {
    state.SkipWithError("WPT urltestdata.json not found");
    return;
  }
  for (auto _ : state) {
    for (const auto& c : *cases) {
      // Inputs that the parser rejects stay in the set, so the average covers failing parses too.
      auto url = tavorin::url::parse(c.input, c.base ? &*c.base : nullptr);
      benchmark::DoNotOptimize(url);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(cases->size()));
  // The rate is URLs per second and the inversion makes it seconds per URL: 1000 passes over 800
  // cases in 0.2 s give 4,000,000 per second, hence 0.00000025 s, or 250 ns.
  state.counters["ns_per_url"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(cases->size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseUrlTestData)->Unit(benchmark::kMicrosecond);

void BM_SerialiseHref(benchmark::State& state) {
  auto url = tavorin::url::parse("https://user:pw@example.com:8443/a/b/c?query=1#frag");
  for (auto _ : state) benchmark::DoNotOptimize(url->href());
}
BENCHMARK(BM_SerialiseHref);

}  // namespace

BENCHMARK_MAIN();
