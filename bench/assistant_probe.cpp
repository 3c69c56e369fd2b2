// The figures of bench/assistant.sh:
//   assistant_probe chat PORT CERTIFICATES SCENARIO
//       serves a chat reply on the stand-in the script started (its
//       scenario file SCENARIO) and times body plus key_call with a
//       conversation of about 200 KB, each call on a new TLS connection
//       (31 runs); prints the conversation's bytes, the median and the
//       fastest time in ms
//   assistant_probe run BIN WORK
//       times one turn of the stand-in claude program linked in BIN
//       (run with the turn's command line, working in WORK; 31 runs);
//       prints the median and the fastest time in ms
//   assistant_probe write
//       times the writing of a conversation of 240,000 bytes (the most a
//       model call may send) with json_text (201 runs); prints its bytes,
//       the median and the fastest time in ms
//   assistant_probe context WORK
//       builds, in WORK, a library folder of 10,000 folders holding 200
//       READMEs and times ContextData::make over it, warm (21 runs);
//       prints the instructions found, the median and the fastest time
//   assistant_probe notes WORK
//       stores 10,000 notes of 5 KB in WORK and times search_notes (21
//       runs); prints the sources, the median and the fastest time
//   assistant_probe question WORK KJV
//       a question of three rounds (catalog, read_passage of John 3:16 in
//       the module file KJV, an answer citing it) with a model that answers
//       at once, over 1,000 folders holding 20 READMEs (11 questions);
//       prints the median and the fastest time per round in ms
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assistant/context.h"
#include "assistant/exchange.h"
#include "assistant/runner.h"
#include "assistant/transport.h"
#include "documents/index.h"
#include "http/endpoints.h"
#include "json/json.h"
#include "library/library.h"
#include "notes/notes.h"
#include "timing.h"

namespace {

namespace fs = std::filesystem;
using probe::Clock;
using probe::median;
using probe::milliseconds_since;

template <class Step>
std::vector<double> times(int runs, Step step) {
  std::vector<double> answer;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    if (!step()) std::exit(1);
    answer.push_back(milliseconds_since(start));
  }
  return answer;
}

// A conversation as a question builds it: the opening messages, then
// replies and read results of twenty sources each, until it holds at
// least `bytes` bytes.
Json conversation(std::size_t bytes) {
  Json messages = Json::array(
      {{{"deeper_readmes_deferred", false}, {"readme_instructions", Json::array()}},
       {{"question", "What does the Bible say about love?"}}});
  int number = 1;
  while (assistant::json_text(messages).size() < bytes) {
    messages.push_back(
        {{"assistant", R"({"op":"search_module","key":"k","text":"love"})"}});
    Json sources = Json::array();
    for (int i = 0; i < 20; ++i, ++number) {
      sources.push_back(assistant::to_json(assistant::Source{
          .id = std::to_string(number),
          .label = fmt::format("King James Version John 3:{}", number),
          .target =
              {{"key", "/data/modules/bibles/kjv.bible"},
               {"kind", "verse"},
               {"reference",
                {{"book", "JHN"}, {"chapter", 3}, {"verse", number}, {"part", ""}}}},
          .text = "For God so loved the world, that he gave his only begotten Son, "
                  "that whosoever believeth in him should not perish, but have "
                  "everlasting life. \"Love\" \u00e9\n",
      }));
    }
    messages.push_back({{"instructions", Json::array()}, {"quoted_data", sources}});
  }
  return messages;
}

// A conversation of exactly `bytes` bytes: the last source's text padded.
Json conversation_of(std::size_t bytes) {
  Json messages = conversation(bytes - 5000);
  std::string& text =
      messages.back()["quoted_data"].back()["text"].get_ref<std::string&>();
  text.append(bytes - assistant::json_text(messages).size(), 'x');
  return messages;
}

int chat(int port, const fs::path& certificates, const fs::path& scenario) {
  http::Endpoints endpoints;
  endpoints.anthropic = "https://api.anthropic.test";
  endpoints.trust = certificates / "root.pem";
  endpoints.loopback["api.anthropic.test"] = static_cast<std::uint16_t>(port);
  const Json route = {{"host", "api.anthropic.test"},
                      {"path", "/v1/messages"},
                      {"method", "POST"},
                      {"api",
                       {{"company", "anthropic"},
                        {"key", "sk-bench"},
                        {"reply", "{\"op\":\"catalog\"}"}}}};
  {
    const fs::path written = scenario.string() + ".new";
    std::ofstream(written) << Json{{"routes", Json::array({route})}}.dump();
    fs::rename(written, scenario);
  }
  const std::string text = assistant::json_text(conversation(200'000));
  const auto call = [&] {
    const auto reply =
        assistant::key_call(endpoints, "anthropic", "sk-bench",
                            assistant::body("anthropic", "claude-sonnet-4-6", text));
    if (!reply) std::fprintf(stderr, "key_call: %s\n", reply.error().text().c_str());
    return reply.has_value();
  };
  call();  // the stand-in's first answer warms its interpreter
  const auto measured = times(31, call);
  fmt::print("{} {:.2f} {:.2f}\n", text.size(), median(measured),
             *std::min_element(measured.begin(), measured.end()));
  return 0;
}

int run(const fs::path& bin, const fs::path& work) {
  const assistant::Command command =
      assistant::claude_command(bin / "claude", work, "sonnet");
  const std::string input = R"([{"question":"Who?"}])";
  const auto turn = [&] {
    const auto output = assistant::run(command, input);
    if (!output) std::fprintf(stderr, "run: %s\n", output.error().text().c_str());
    return output.has_value();
  };
  turn();
  const auto measured = times(31, turn);
  fmt::print("{:.2f} {:.2f}\n", median(measured),
             *std::min_element(measured.begin(), measured.end()));
  return 0;
}

int write() {
  const Json messages = conversation_of(240'000);
  std::size_t size = 0;
  const auto measured = times(201, [&] {
    size = assistant::json_text(messages).size();
    return true;
  });
  fmt::print("{} {:.3f} {:.3f}\n", size, median(measured),
             *std::min_element(measured.begin(), measured.end()));
  return 0;
}

void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A library folder of 1 + parents * (children + 1) folders, `readmes` of
// the children holding a README, shared through the documents index in
// WORK/data.
documents::Index shared_library(const fs::path& work, int parents, int children,
                                int readmes) {
  const fs::path library = work / "library";
  const int every = parents * children / readmes;
  for (int p = 0, n = 0; p < parents; ++p) {
    for (int c = 0; c < children; ++c, ++n) {
      const fs::path folder = library / fmt::format("part {}", p) / fmt::format("{}", c);
      fs::create_directories(folder);
      if (n % every == 0 && n / every < readmes) {
        write_file(folder / "README.md", fmt::format("Folder {}: quote exactly.", n));
      }
    }
  }
  auto index = documents::Index::open(work / "data");
  if (!index) std::exit(1);
  documents::Options options;
  options.folders = {library};
  options.paused = true;
  if (!index->configure(options, false)) std::exit(1);
  return std::move(*index);
}

int context(const fs::path& work) {
  documents::Index index = shared_library(work, 99, 100, 200);
  std::size_t found = 0;
  const auto measured = times(21, [&] {
    auto made = assistant::ContextData::make(index);
    if (!made) std::fprintf(stderr, "context: %s\n", made.error().text().c_str());
    if (made) found = made->instructions.size();
    return made.has_value();
  });
  fmt::print("{} {:.1f} {:.1f}\n", found, median(measured),
             *std::min_element(measured.begin(), measured.end()));
  return 0;
}

int search_notes(const fs::path& work) {
  documents::Index index = shared_library(work, 1, 8, 1);
  auto store = notes::Notes::open(work / "data");
  if (!store) return 1;
  for (int i = 0; i < 10'000; ++i) {
    notes::Item note = notes::Item::make("study");
    note.title = fmt::format("Note {}", i);
    note.html = "<p>" + std::string(5000, 'w') + (i % 500 == 0 ? " grace" : "") + "</p>";
    if (!store->save(note)) return 1;
  }
  library::Library library({});
  auto made = assistant::ContextData::make(index);
  if (!made) return 1;
  const assistant::Access access = [&](const assistant::Step& step) {
    return step(library, *store);
  };
  std::size_t supplied = 0;
  const auto measured = times(21, [&] {
    const auto read = made->read(assistant::request::SearchNotes{"GRACE"}, index, access,
                                 work / "search");
    if (read) supplied = (*read)["quoted_data"].size();
    return read.has_value();
  });
  fmt::print("{} {:.1f} {:.1f}\n", supplied, median(measured),
             *std::min_element(measured.begin(), measured.end()));
  return 0;
}

int question(const fs::path& work, const fs::path& kjv) {
  documents::Index index = shared_library(work, 27, 36, 20);
  auto store = notes::Notes::open(work / "data");
  if (!store) return 1;
  library::Library library({kjv.parent_path().parent_path()});
  library.scan();
  const assistant::Access access = [&](const assistant::Step& step) {
    return step(library, *store);
  };
  const std::string replies[] = {
      R"({"op":"catalog"})",
      assistant::json_text(Json{{"op", "read_passage"},
                                {"key", kjv.string()},
                                {"book", "JHN"},
                                {"chapter", 3},
                                {"verse", 16}}),
      R"({"op":"answer","text":"He loved the world.","citations":["1"]})"};
  const auto measured = times(11, [&] {
    auto made = assistant::ContextData::make(index);
    if (!made) return false;
    std::size_t round = 0;
    const assistant::Turn turn = [&](const std::string&) -> Result<std::string> {
      return replies[round++];
    };
    const assistant::Read read = [&](assistant::ContextData& context,
                                     const assistant::Request& request) {
      return context.read(request, index, access, work / "search");
    };
    const auto answer = made->converse("Who loved the world?", index, turn, read);
    if (!answer || answer->sources.size() != 1) {
      std::fprintf(stderr, "question: %s\n",
                   answer ? "no source cited" : answer.error().text().c_str());
      return false;
    }
    return true;
  });
  std::vector<double> per_round;
  for (const double total : measured) per_round.push_back(total / 3);
  fmt::print("{:.1f} {:.1f}\n", median(per_round),
             *std::min_element(per_round.begin(), per_round.end()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "chat")
    return chat(std::stoi(args[1]), args[2], args[3]);
  if (args.size() == 3 && args[0] == "run") return run(args[1], args[2]);
  if (args.size() == 1 && args[0] == "write") return write();
  if (args.size() == 2 && args[0] == "context") return context(args[1]);
  if (args.size() == 2 && args[0] == "notes") return search_notes(args[1]);
  if (args.size() == 3 && args[0] == "question") return question(args[1], args[2]);
  std::fprintf(stderr,
               "usage: assistant_probe chat PORT CERTIFICATES SCENARIO | run BIN WORK | "
               "write | context WORK | notes WORK | question WORK KJV\n");
  return 2;
}
