// authorise_request against the built-in table: one request from the hosted
// application's page, allowed (dispatched) and refused (answered by the ACL).

#include <benchmark/benchmark.h>

#include "access/authorise.h"
#include "access/generated_table.h"

namespace {

using namespace tavorin;
using namespace tavorin::access;

class Dispatch : public Dispatcher {
 public:
  bool app_command(AuthorisedRequest&) override { return false; }
  // Answers before it returns, so an allowed call counts its answer inside the timed call and
  // leaves nothing pending for the next pass.
  std::optional<bool> family_command(const std::string&, AuthorisedRequest& request) override {
    request.responder.ok(nullptr);
    return true;
  }
  std::string window_label_of(const std::string&) override { return "main"; }
};

void run(benchmark::State& state, const std::string& cmd) {
  auto table = build_access_table();
  if (!table) {
    state.SkipWithError(table.error().c_str());
    return;
  }
  // The key here must equal the one set on each request below; with a mismatch the call would end
  // unanswered at the key check and the figure would show only that early exit.
  Authoriser auth{*table, "bench-key", *url::parse(builtin_base_url()), {}};
  const url::Url page = *url::parse(std::string(builtin_base_url()) + "bookings/42");
  Dispatch dispatch;
  size_t answers = 0;
  const Responder::Fn count = [&answers](BridgeResponse) { ++answers; };
  for (auto _ : state) {
    // Built afresh on each pass because the call takes it by move, so the time also includes
    // copying the command, the parsed page URL and the key.
    BridgeRequest request;
    request.cmd = cmd;
    request.url = page;
    request.invoke_key = "bench-key";
    authorise_request(auth, dispatch, "main", std::move(request), Responder(count));
  }
  benchmark::DoNotOptimize(answers);
  state.SetItemsProcessed(state.iterations());
}

void BM_AuthoriseAllowed(benchmark::State& state) { run(state, "plugin:window|title"); }
void BM_AuthoriseRefused(benchmark::State& state) { run(state, "plugin:opener|open_url"); }

}  // namespace

BENCHMARK(BM_AuthoriseAllowed);
BENCHMARK(BM_AuthoriseRefused);
BENCHMARK_MAIN();
