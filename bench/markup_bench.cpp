// Stored markup over a whole Bible: validate() and plain() on 31,102
// generated verse texts tagged with `w` elements, against Expat reading the
// same texts with no handlers (the floor any tree reader over it stands on).
// Also the two long inputs that must convert in linear time. Each verse
// benchmark reports verses per second as items_per_second.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <random>
#include <string>
#include <vector>

#include "markup/html.h"
#include "markup/plain.h"
#include "markup/rtf.h"
#include "markup/validate.h"
#include "markup/xml_tree.h"

namespace {

constexpr std::size_t verse_count = 31102;

// Verses shaped like a tagged King James text: about 25 words, most of them
// with Strong's numbers and some with morphology, an occasional note anchor,
// red letters and italics.
const std::vector<std::string>& bible() {
  static const std::vector<std::string> verses = [] {
    static constexpr const char* words[] = {
        "And",     "God",     "said",  "Let",       "there",   "be",     "light",
        "and",     "was",     "the",   "beginning", "created", "heaven", "earth",
        "without", "form",    "void",  "darkness",  "upon",    "face",   "of",
        "deep",    "Spirit",  "moved", "waters",    "saw",     "that",   "it",
        "good",    "divided", "from",  "called",    "Day",     "Night",  "evening",
        "morning", "first"};
    std::mt19937 random(1611);
    std::vector<std::string> out;
    out.reserve(verse_count);
    for (std::size_t v = 0; v < verse_count; ++v) {
      std::string verse;
      const int length = 15 + static_cast<int>(random() % 21);
      const bool red = random() % 10 == 0;
      if (red) verse += "<red>";
      for (int i = 0; i < length; ++i) {
        const char* word = words[random() % std::size(words)];
        const unsigned kind = random() % 10;
        if (kind < 6) {
          verse += "<w strong=\"";
          verse += random() % 2 ? 'H' : 'G';
          verse += std::to_string(1 + random() % 8674);
          verse += "\">";
          verse += word;
          verse += "</w>";
        } else if (kind < 8) {
          verse += "<w strong=\"G" + std::to_string(1 + random() % 5624) +
                   "\" morph=\"V-AAI-3S\">";
          verse += word;
          verse += "</w>";
        } else if (kind == 8) {
          verse += "<i>";
          verse += word;
          verse += "</i>";
        } else {
          verse += word;
        }
        verse += i + 1 < length ? " " : ".";
      }
      if (red) verse += "</red>";
      if (random() % 8 == 0) verse += "<note marker=\"a\" kind=\"footnote\"/>";
      out.push_back(std::move(verse));
    }
    return out;
  }();
  return verses;
}

void report(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * verse_count));
  std::size_t bytes = 0;
  for (const std::string& verse : bible()) bytes += verse.size();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Expat alone: one namespace-aware parser reset for each verse, as the tree
// reader uses it, fed the wrapped text with no handlers.
void BM_BareReader(benchmark::State& state) {
  const auto& verses = bible();
  XML_Parser parser = XML_ParserCreateNS("UTF-8", '\n');
  for (auto _ : state) {
    for (const std::string& verse : verses) {
      XML_ParserReset(parser, "UTF-8");
      XML_SetHashSalt(parser, 0x5eed);
      bool ok = XML_Parse(parser, "<root>", 6, XML_FALSE) == XML_STATUS_OK &&
                XML_Parse(parser, verse.data(), static_cast<int>(verse.size()),
                          XML_FALSE) == XML_STATUS_OK &&
                XML_Parse(parser, "</root>", 7, XML_TRUE) == XML_STATUS_OK;
      benchmark::DoNotOptimize(ok);
    }
  }
  XML_ParserFree(parser);
  report(state);
}
BENCHMARK(BM_BareReader)->Unit(benchmark::kMillisecond);

// The tree alone, as validate() and plain() build it.
void BM_Tree(benchmark::State& state) {
  const auto& verses = bible();
  for (auto _ : state) {
    for (const std::string& verse : verses) {
      Result<markup::XmlTree> tree = markup::parse_wrapped(verse);
      benchmark::DoNotOptimize(tree);
    }
  }
  report(state);
}
BENCHMARK(BM_Tree)->Unit(benchmark::kMillisecond);

void BM_Validate(benchmark::State& state) {
  const auto& verses = bible();
  for (auto _ : state) {
    for (const std::string& verse : verses) {
      const Result<void> valid = markup::validate(verse);
      if (!valid) state.SkipWithError(valid.error().text().c_str());
    }
  }
  report(state);
}
BENCHMARK(BM_Validate)->Unit(benchmark::kMillisecond);

void BM_Plain(benchmark::State& state) {
  const auto& verses = bible();
  for (auto _ : state) {
    for (const std::string& verse : verses) {
      Result<std::string> plain = markup::plain(verse);
      benchmark::DoNotOptimize(plain);
    }
  }
  report(state);
}
BENCHMARK(BM_Plain)->Unit(benchmark::kMillisecond);

void BM_ValidateAndPlain(benchmark::State& state) {
  const auto& verses = bible();
  for (auto _ : state) {
    for (const std::string& verse : verses) {
      const Result<void> valid = markup::validate(verse);
      Result<std::string> plain = markup::plain(verse);
      benchmark::DoNotOptimize(valid);
      benchmark::DoNotOptimize(plain);
    }
  }
  report(state);
}
BENCHMARK(BM_ValidateAndPlain)->Unit(benchmark::kMillisecond);

// 200,000 nested tags, then as many closing tags of a kind that is not open.
void BM_HtmlNestedTags(benchmark::State& state) {
  std::string loose;
  for (int i = 0; i < 200000; ++i) loose += "<b>";
  for (int i = 0; i < 200000; ++i) loose += "</i>";
  for (auto _ : state) benchmark::DoNotOptimize(markup::html(loose));
}
BENCHMARK(BM_HtmlNestedTags)->Unit(benchmark::kMillisecond);

// One entry with 5,000 superscript Strong's numbers.
void BM_RtfStrongsNumbers(benchmark::State& state) {
  std::string entry = "{\\rtf1 ";
  for (int i = 0; i < 5000; ++i) entry += "word{\\super G" + std::to_string(i) + "} ";
  entry += "}";
  for (auto _ : state) benchmark::DoNotOptimize(markup::rtf(entry));
}
BENCHMARK(BM_RtfStrongsNumbers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
