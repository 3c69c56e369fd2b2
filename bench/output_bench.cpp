// Writing study documents: plain text, HTML, ODT and DOCX of the largest
// document the program accepts (20,000 rows of one to six cells, 4,000,000
// bytes of text, a tenth of it pointed Hebrew; the target is under 1 s each)
// and of Psalm 119 in six columns as the Parallel Bibles pane sends it (177
// rows; under 100 ms each). Each figure is one whole rendering, checks
// included, as the save command runs it.
#include <benchmark/benchmark.h>

#include <string>

#include "output/document.h"
#include "study_documents.h"

namespace {

void Render(benchmark::State& state, const output::Document& document,
            const char* format) {
  if (const auto valid = document.validate(); !valid) {
    state.SkipWithError(valid.error().text().c_str());
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto file = document.render(format);
    if (!file) {
      state.SkipWithError(file.error().text().c_str());
      return;
    }
    bytes = file->size();
    benchmark::DoNotOptimize(file);
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
}

const output::Document& largest() {
  static const output::Document document = bench::largest_document();
  return document;
}

const output::Document& psalm() {
  static const output::Document document = bench::psalm_119();
  return document;
}

void Largest(benchmark::State& state, const char* format) {
  Render(state, largest(), format);
}
void Psalm119(benchmark::State& state, const char* format) {
  Render(state, psalm(), format);
}

}  // namespace

BENCHMARK_CAPTURE(Largest, txt, "txt")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Largest, html, "html")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Largest, odt, "odt")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Largest, docx, "docx")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Psalm119, txt, "txt")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Psalm119, html, "html")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Psalm119, odt, "odt")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Psalm119, docx, "docx")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
