// Writing study documents: plain text, HTML, ODT and DOCX of the largest
// document the program accepts (20,000 rows of one to six cells, 4,000,000
// bytes of text, a tenth of it pointed Hebrew; the target is under 1 s each)
// and of Psalm 119 in six columns as the Parallel Bibles pane sends it (177
// rows; under 100 ms each); the PDF of Psalm 119 (under 1.5 s) and of the
// largest document (under 20 s). Each figure is one whole rendering, checks
// included, as the save command runs it.
//
// LargestPdfMemory makes the largest PDF twice and prints the process's
// peak resident memory during the two runs and its resident memory after
// each (the target: after the second within 10 % of after the first).
#include <benchmark/benchmark.h>

#include <fstream>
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

// A figure of /proc/self/status in MiB ("VmRSS", "VmHWM").
double status_mib(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key + ":")) return std::stod(line.substr(key.size() + 1)) / 1024;
  }
  return 0;
}

void LargestPdfMemory(benchmark::State& state) {
  const output::Document& document = largest();
  double after_first = 0;
  double after_second = 0;
  double peak = 0;
  for (auto _ : state) {
    // The peak from here on ("5" resets it).
    std::ofstream("/proc/self/clear_refs") << "5";
    for (double* after : {&after_first, &after_second}) {
      const auto file = document.pdf();
      if (!file) {
        state.SkipWithError(file.error().text().c_str());
        return;
      }
      benchmark::DoNotOptimize(file);
      *after = status_mib("VmRSS");
    }
    peak = status_mib("VmHWM");
  }
  state.counters["peak_MiB"] = peak;
  state.counters["after_first_MiB"] = after_first;
  state.counters["after_second_MiB"] = after_second;
  state.counters["growth_percent"] = 100 * (after_second - after_first) / after_first;
}

}  // namespace

// The memory figures first, before other runs raised the process's peak.
BENCHMARK(LargestPdfMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(Largest, txt, "txt")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Largest, html, "html")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Largest, odt, "odt")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Largest, docx, "docx")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Largest, pdf, "pdf")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Psalm119, txt, "txt")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Psalm119, html, "html")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Psalm119, odt, "odt")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Psalm119, docx, "docx")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Psalm119, pdf, "pdf")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
