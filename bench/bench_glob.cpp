// Glob matching cost: a typical scope pattern, and the star-heavy pattern
// that makes backtracking matchers exponential.

#include <benchmark/benchmark.h>

#include <string>

#include "support/glob.h"

namespace {

void BM_GlobPathScope(benchmark::State& state) {
  // Compiled outside the loop, so the figure covers matching alone.
  const auto glob =
      tavorin::Glob::compile("/home/*/Documents/**/*.[tT][xX][tT]", tavorin::GlobOptions::paths())
          .value();
  const std::string text = "/home/user/Documents/projects/2026/notes/meeting-minutes.txt";
  for (auto _ : state) benchmark::DoNotOptimize(glob.matches(text));
}
BENCHMARK(BM_GlobPathScope);

void BM_GlobStarRun(benchmark::State& state) {
  // Sixteen "a*" groups and a "b" against a text of nothing but "a": the last literal can never
  // match, so a backtracking matcher would try every way of sharing the letters among the stars
  // before it fails.
  std::string pattern;
  for (int i = 0; i < 16; ++i) pattern += "a*";
  pattern += "b";
  const auto glob = tavorin::Glob::compile(pattern, tavorin::GlobOptions::labels()).value();
  const std::string text(static_cast<size_t>(state.range(0)), 'a');
  for (auto _ : state) benchmark::DoNotOptimize(glob.matches(text));
  // The text length is the N against which Complexity() fits the times.
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_GlobStarRun)->Range(64, 16384)->Complexity();

}  // namespace

BENCHMARK_MAIN();
