// The figures of bench/downloads.sh, against a stand-in server the script
// started (tests/stand-in/serve.py, which reads its scenario file again for
// every request):
//   downloads_probe catalogue BOOKS
//       the catalogue's size in bytes, and the median and shortest time of
//       parsing a catalogue of BOOKS books (21 runs), in ms
//   downloads_probe install PORT CERTIFICATES WORK SCENARIO MEGABYTES
//       writes a Bible module of about MEGABYTES MB with the program's
//       writer, serves it as the own library's only book, lists it and
//       installs it three times; prints the file's size in bytes and the
//       median install time in ms
//   downloads_probe transfer PORT CERTIFICATES WORK SCENARIO FILE
//       serves FILE and transfers it into WORK; prints the time in ms
#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "book_downloads/catalog/orvane_library.h"
#include "book_downloads/digest.h"
#include "book_downloads/downloads.h"
#include "book_downloads/transfer.h"
#include "file/descriptor.h"
#include "json/json.h"
#include "module/module.h"
#include "module/writer.h"
#include "timing.h"

namespace {

namespace fs = std::filesystem;
using probe::Clock;
using probe::median;
using probe::milliseconds_since;

http::Endpoints endpoints(int port, const fs::path& certificates) {
  http::Endpoints answer;
  answer.books = "https://books.test";
  answer.trust = certificates / "root.pem";
  answer.loopback["books.test"] = static_cast<std::uint16_t>(port);
  return answer;
}

void serve(const fs::path& scenario, const Json& routes) {
  const fs::path written = scenario.string() + ".new";
  std::ofstream(written) << Json{{"routes", routes}}.dump();
  fs::rename(written, scenario);
}

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

int catalogue(int books) {
  Json modules = Json::array();
  for (int i = 0; i < books; ++i) {
    const std::string id = fmt::format("book-{}", i);
    modules.push_back(
        {{"id", id},
         {"kind", "bible"},
         {"file", "bibles/" + id + ".bible"},
         {"sha256", std::string(64, 'a')},
         {"name", fmt::format("The Holy Bible, edition {}", i)},
         {"language", i % 7 ? "en" : "he"},
         {"licence_label", "Public domain"},
         {"licence", "Public domain in the United States"},
         {"verification", "Checked against the printed edition of 1769."},
         {"section", "Bibles"},
         {"warnings", {"Verse 3 John 1:15 joined to 1:14", "Two notes dropped"}},
         {"bytes", 4500000 + i}});
  }
  const std::string text = Json{
      {"format_version", 1},
      {"converter_revision", "r12"},
      {"modules", modules}}.dump();
  std::vector<double> times;
  for (int run = 0; run < 21; ++run) {
    const auto start = Clock::now();
    const auto parsed =
        book_downloads::catalog::orvane_library(text, "https://books.test/library");
    times.push_back(milliseconds_since(start));
    if (!parsed || parsed->size() != static_cast<std::size_t>(books)) {
      std::fprintf(stderr, "the catalogue did not parse\n");
      return 1;
    }
  }
  std::printf("%zu %.2f %.2f\n", text.size(), median(times),
              *std::min_element(times.begin(), times.end()));
  return 0;
}

module::Module big_bible(int megabytes) {
  module::Module m;
  m.metadata = module::Metadata::make("big", "bible", "A Big Bible");
  m.metadata.source = "bench/downloads_probe";
  m.metadata.licence = "Public domain";
  m.add_book("GEN", "Genesis");
  // About 500 bytes per verse on disk with its search index.
  const int verses = megabytes * 2000;
  for (int i = 0; i < verses; ++i) {
    module::Verse v;
    v.reference = reference::VerseRef::make("GEN", 1 + i / 150, 1 + i % 150);
    v.end_verse = v.reference.verse;
    v.markup = fmt::format(
        "And it came to pass in the {} day that the words of the book were written, "
        "every "
        "one of them, line {} after line {}, until the measure of the book was full.",
        i, i * 7 % 1000, i % 97);
    m.verses.push_back(std::move(v));
  }
  return m;
}

int install(int port, const fs::path& certificates, const fs::path& work,
            const fs::path& scenario, int megabytes) {
  const auto written = module::write(work / "library", big_bible(megabytes));
  if (!written) {
    std::fprintf(stderr, "%s\n", written.error().text().c_str());
    return 1;
  }
  book_downloads::Sha256 digest = book_downloads::Sha256::start().value();
  digest.update(contents(*written));
  const std::string sha256 = digest.finish().value();
  const std::uint64_t bytes = fs::file_size(*written);
  const Json listed = {{"id", "big"},
                       {"kind", "bible"},
                       {"file", "bibles/big.bible"},
                       {"sha256", sha256},
                       {"name", "A Big Bible"},
                       {"language", "en"},
                       {"licence", "Public domain"},
                       {"bytes", bytes}};
  serve(scenario, {{{"host", "books.test"},
                    {"path", "/library/catalogue.json"},
                    {"body", Json{{"format_version", 1}, {"modules", {listed}}}.dump()}},
                   {{"host", "books.test"},
                    {"path", "/library/SHA256SUMS.txt"},
                    {"body", sha256 + "  bibles/big.bible\n"}},
                   {{"host", "books.test"},
                    {"path", "/library/bibles/big.bible"},
                    {"body_file", written->string()}}});

  book_downloads::Downloads downloads(work / "modules", work / "converter",
                                      endpoints(port, certificates));
  const book_downloads::ShellHooks hooks{
      .downloads_folder = [&work]() -> Result<fs::path> { return work / "Downloads"; },
      .announce = [] {},
  };
  if (const auto listed_books =
          book_download_action(downloads, "list", "Tavrell Orvane library", hooks);
      !listed_books) {
    std::fprintf(stderr, "%s\n", listed_books.error().text().c_str());
    return 1;
  }
  std::vector<double> times;
  for (int run = 0; run < 3; ++run) {
    fs::remove_all(work / "modules");
    fs::remove_all(work / "Downloads");
    const auto start = Clock::now();
    const auto installed = book_download_action(downloads, "install", "big", hooks);
    times.push_back(milliseconds_since(start));
    if (!installed) {
      std::fprintf(stderr, "%s\n", installed.error().text().c_str());
      return 1;
    }
  }
  std::printf("%llu %.1f\n", static_cast<unsigned long long>(bytes), median(times));
  return 0;
}

int transfer(int port, const fs::path& certificates, const fs::path& work,
             const fs::path& scenario, const fs::path& file) {
  serve(scenario,
        {{{"host", "books.test"}, {"path", "/big"}, {"body_file", file.string()}}});
  auto client = book_downloads::client(endpoints(port, certificates)).value();
  book_downloads::SharedProgress progress;
  const book_downloads::CancelFlag cancel = false;
  const fs::path out = work / "transferred";
  const file::Descriptor fd(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
  const auto start = Clock::now();
  const auto digest = book_downloads::transfer(client, "https://books.test/big",
                                               book_downloads::Destination{out, fd.get()},
                                               cancel, progress, UINT64_MAX);
  const double elapsed = milliseconds_since(start);
  if (!digest) {
    std::fprintf(stderr, "%s\n", digest.error().text().c_str());
    return 1;
  }
  std::printf("%.1f\n", elapsed);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "catalogue") return catalogue(std::stoi(args[1]));
  if (args.size() == 6 && args[0] == "install") {
    return install(std::stoi(args[1]), args[2], args[3], args[4], std::stoi(args[5]));
  }
  if (args.size() == 6 && args[0] == "transfer") {
    return transfer(std::stoi(args[1]), args[2], args[3], args[4], args[5]);
  }
  std::fprintf(stderr,
               "usage: downloads_probe catalogue BOOKS | install PORT CERTIFICATES WORK "
               "SCENARIO MEGABYTES | transfer PORT CERTIFICATES WORK SCENARIO FILE\n");
  return 2;
}
