// The converter's markup conversion: one record carrying 10,000 Strong's
// annotations (each attached to the word before it, which must not mean a
// rescan of the text so far), and every record of Debian's KJV
// (sword-text-kjv) converted and validated as the convert command does.
#include <benchmark/benchmark.h>

#include <string>

#include "markup/validate.h"
#include "reader.h"
#include "rich.h"

namespace {

void ConvertTenThousandAnnotations(benchmark::State& state) {
  std::string record;
  for (int i = 0; i < 10'000; ++i) {
    record += "word<WH" + std::to_string(i + 1) + "><WTN-NSM> ";
  }
  for (auto _ : state) benchmark::DoNotOptimize(orvane_sword::rich::convert(record));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * record.size()));
}
BENCHMARK(ConvertTenThousandAnnotations)->Unit(benchmark::kMillisecond);

void ConvertAndValidateKjvRecords(benchmark::State& state) {
  auto module = orvane_sword::load("/usr/share/sword/mods.d/engKJV2006eb.conf",
                                   orvane_sword::Analysis::Variants);
  if (!module) {
    state.SkipWithError(module.error().text().c_str());
    return;
  }
  std::int64_t bytes = 0;
  for (const auto& entry : module->entries)
    bytes += static_cast<std::int64_t>(entry.raw_markup.size());
  for (auto _ : state) {
    for (const auto& entry : module->entries) {
      const auto converted = orvane_sword::rich::convert(entry.raw_markup);
      if (!markup::validate(converted.markup)) state.SkipWithError("invalid markup");
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(ConvertAndValidateKjvRecords)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
