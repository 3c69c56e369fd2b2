// Reading the program's JSON records from values already parsed: a verse
// reference, a whole note record (as a backup preview or a note argument
// reads it), a search request, a study batch of fifty requests, a resource
// and a full settings record. These readers run for every IPC argument and
// every stored body, so each benchmark reports records per second as
// items_per_second.
#include <benchmark/benchmark.h>

#include <string>

#include "json/strict.h"
#include "module/resource.h"
#include "notes/item.h"
#include "reference/verse_ref.h"
#include "search/query.h"
#include "settings/settings.h"
#include "study/commands.h"

namespace {

Json parsed(std::string_view text) { return json::parse_strict(text).value(); }

template <class Read>
void run(benchmark::State& state, const Read& read) {
  for (auto _ : state) {
    auto record = read();
    if (!record) {
      state.SkipWithError(record.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(record);
  }
  state.SetItemsProcessed(state.iterations());
}

void ReadVerseRef(benchmark::State& state) {
  const Json value = parsed(R"({"book":"JHN","chapter":3,"verse":16,"part":""})");
  run(state, [&] { return reference::verse_ref_from_json(value); });
}
BENCHMARK(ReadVerseRef);

void ReadNoteRecord(benchmark::State& state) {
  notes::Item item = notes::Item::make("study");
  item.title = "Study of the Beatitudes";
  item.folder = "Sermon on the Mount";
  item.passage = reference::VerseRef::make("MAT", 5, 3);
  item.label = "key";
  for (int p = 0; p < 8; ++p) {
    item.html +=
        "<p>Blessed are the poor in spirit: <strong>for theirs</strong> is the "
        "kingdom of <em>heaven</em>.</p>";
  }
  item.document =
      parsed(R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text",)"
             R"("text":"Blessed are the poor in spirit"}]}]})");
  item.changed = 1700000000000;
  item.revision = 4;
  const Json value = notes::to_json(item);
  run(state, [&] { return notes::item_from_json(value); });
}
BENCHMARK(ReadNoteRecord);

void ReadSearchQuery(benchmark::State& state) {
  const Json value =
      parsed(R"({"text":"love -hate","kind":"all","excluded":"","exact_accents":false,)"
             R"("range":"New Testament","current":{"book":"JHN","chapter":3,"verse":16,)"
             R"("part":""},"offset":0,"limit":200})");
  run(state, [&] { return search::query_from_json(value); });
}
BENCHMARK(ReadSearchQuery);

void ReadStudyBatch(benchmark::State& state) {
  std::string text = "[";
  for (int n = 0; n < 50; ++n) {
    if (n > 0) text += ",";
    text += R"({"action":"cross_references","key":"kjv","reference":{"book":"ROM",)"
            R"("chapter":8,"verse":28,"part":""},"query":""})";
  }
  text += "]";
  const Json value = parsed(text);
  run(state, [&] { return study::study_requests_from_json(value); });
  state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(ReadStudyBatch);

void ReadResource(benchmark::State& state) {
  const std::string text =
      R"({"key":"day-1","title":"Day 1","markup":"<root>In the beginning</root>",)"
      R"("picture":null,"passages":["Gen 1","Gen 2","Matt 1"]})";
  run(state, [&] { return module::resource_from_json(text); });
}
BENCHMARK(ReadResource);

void ReadSettings(benchmark::State& state) {
  const Json value = settings::to_json(settings::Settings{}).value();
  run(state, [&] { return settings::settings_from_json(value); });
}
BENCHMARK(ReadSettings);

}  // namespace

BENCHMARK_MAIN();
