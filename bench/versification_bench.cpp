// Time to build all six built-in verse numberings from their embedded texts.
// Each is built once per process on its first request, so the measurement
// is one iteration: the first load, as a program start pays it.
#include <benchmark/benchmark.h>

#include "versification/scheme.h"

namespace {

void LoadAllSixBuiltInSchemes(benchmark::State& state) {
  for (auto _ : state) {
    for (const char* name : {"org", "eng", "lxx", "vul", "rsc", "rso"}) {
      const auto scheme = versification::Scheme::standard(name);
      if (!scheme) state.SkipWithError(scheme.error().text().c_str());
      benchmark::DoNotOptimize(scheme);
    }
  }
}
BENCHMARK(LoadAllSixBuiltInSchemes)->Iterations(1)->Unit(benchmark::kMillisecond);

void MapVerseEngToLxx(benchmark::State& state) {
  const auto eng = *versification::Scheme::standard("eng");
  const auto lxx = *versification::Scheme::standard("lxx");
  const auto ref = reference::VerseRef::make("PSA", 51, 1);
  for (auto _ : state) benchmark::DoNotOptimize(eng->map_to(ref, *lxx));
}
BENCHMARK(MapVerseEngToLxx);

}  // namespace

BENCHMARK_MAIN();
