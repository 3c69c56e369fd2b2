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
//   downloads_probe lists
//       the median times (21 runs, ms) of parsing 3,000 CrossWire
//       configurations, 2,000 eBible rows and an 8 MB Sefaria index
//   downloads_probe unpack WORK MEGABYTES
//       writes WORK/book.zip (USFM-like files of about MEGABYTES MB in all,
//       with a signature.txt.asc naming each) and WORK/sums; prints the
//       median time (3 runs, ms) of unpacking and verifying it
//   downloads_probe edition WORK
//       converts a 20 MB Sefaria edition with 50,000 verse links; prints
//       the edition's bytes and the median time (3 runs, ms)
//   downloads_probe crosswire PORT CERTIFICATES WORK SCENARIO CONVERTER
//       serves Debian's KJV SWORD module as CrossWire's, lists it and
//       installs it three times with CONVERTER; prints the median install
//       time in ms
#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "book_downloads/catalog/crosswire.h"
#include "book_downloads/catalog/ebible.h"
#include "book_downloads/catalog/orvane_library.h"
#include "book_downloads/catalog/sefaria.h"
#include "book_downloads/catalog/testing_internal.h"
#include "book_downloads/convert/archive.h"
#include "book_downloads/convert/convert.h"
#include "book_downloads/convert/testing_internal.h"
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

// Both host names are mapped to the same port, so one local server answers for the books library
// and for CrossWire; it tells them apart by the "host" of each route given to serve(). The names
// here must therefore match the ones in those routes. The port has to fit 16 bits.
http::Endpoints endpoints(int port, const fs::path& certificates) {
  http::Endpoints answer;
  answer.books = "https://books.test";
  answer.trust = certificates / "root.pem";
  answer.crosswire = "https://crosswire.test";
  answer.loopback["books.test"] = static_cast<std::uint16_t>(port);
  answer.loopback["crosswire.test"] = static_cast<std::uint16_t>(port);
  return answer;
}

// Replaces the server's whole scenario: routes from an earlier call are gone afterwards, so a mode
// passes all the routes it needs in one call.
void serve(const fs::path& scenario, const Json& routes) {
  const fs::path written = scenario.string() + ".new";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the rename. Since the new file lies beside the old one, the rename swaps it in as
  // a whole, and a request arriving meanwhile reads either the old routes or the new ones, not
  // half a file.
  std::ofstream(written) << Json{{"routes", routes}}.dump();
  fs::rename(written, scenario);
}

// Reads the whole file into memory byte for byte. A file that cannot be opened gives an empty
// string, not an error, so a caller that needs to know must check for itself.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Builds the catalogue text once, outside the timing, then parses that same text 21 times. The ids
// differ from book to book, and every seventh book is Hebrew: of ten books, numbers 0 and 7.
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
    // The time is taken while `parsed` is still alive, so freeing the parsed list is not counted,
    // unlike in median_of_runs().
    times.push_back(milliseconds_since(start));
    // The count is compared as well as the success, because a parser that dropped books would look
    // faster than it is.
    if (!parsed || parsed->size() != static_cast<std::size_t>(books)) {
      std::fprintf(stderr, "the catalogue did not parse\n");
      return 1;
    }
  }
  std::printf("%zu %.2f %.2f\n", text.size(), median(times),
              *std::min_element(times.begin(), times.end()));
  return 0;
}

// Puts all verses in Genesis, 150 to a chapter, with no regard to the real book's length. For 10
// MB that is 20,000 verses: i = 149 is 1:150, i = 150 is 2:1, and the last, i = 19,999, is 134:50.
// No reference occurs twice.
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
    // The verse's own number i is in the text, so no two verses read the same. For i = 150 the
    // three numbers are 150, 50 (1050 % 1000) and 53 (150 % 97).
    v.markup = fmt::format(
        "And it came to pass in the {} day that the words of the book were written, "
        "every "
        "one of them, line {} after line {}, until the measure of the book was full.",
        i, i * 7 % 1000, i % 97);
    m.verses.push_back(std::move(v));
  }
  return m;
}

// Goes through the same "list" and "install" actions for a module made on the spot. The order
// matters: the module has to be written before its digest and size can be taken, those go into the
// catalogue, and the catalogue must be served before anything is listed.
int install(int port, const fs::path& certificates, const fs::path& work,
            const fs::path& scenario, int megabytes) {
  const auto written = module::write(work / "library", big_bible(megabytes));
  if (!written) {
    std::fprintf(stderr, "%s\n", written.error().text().c_str());
    return 1;
  }
  book_downloads::Sha256 digest = book_downloads::Sha256::start().value();
  // The digest is taken from the finished file as it lies on disk, the same bytes the server will
  // send. It then goes into both the catalogue entry and the checksum list, which have to agree.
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
  // The catalogue and the checksum list are small and stand in the scenario itself, while the
  // module is named by its path, which keeps its megabytes out of a file that is read for each
  // request. The module's route is "/library/" followed by the "file" value of the catalogue
  // entry; change one and the other must follow.
  serve(scenario, {{{"host", "books.test"},
                    {"path", "/library/catalogue.json"},
                    {"body", Json{{"format_version", 1}, {"modules", {listed}}}.dump()}},
                   {{"host", "books.test"},
                    {"path", "/library/SHA256SUMS.txt"},
                    {"body", sha256 + "  bibles/big.bible\n"}},
                   {{"host", "books.test"},
                    {"path", "/library/bibles/big.bible"},
                    {"body_file", written->string()}}});

  // Installs go to work / "modules", apart from the work / "library" folder the served module was
  // written to, so clearing the installed modules between runs leaves the server its source.
  book_downloads::Downloads downloads(work / "modules", work / "converter",
                                      endpoints(port, certificates));
  // The hook keeps a reference to `work`, which is sound because the hooks are used only inside
  // this function, while the parameter lives.
  const book_downloads::ShellHooks hooks{
      .downloads_folder = [&work]() -> Result<fs::path> { return work / "Downloads"; },
      .announce = [] {},
  };
  // The install below names its book by id alone, so the source is listed first on the same
  // Downloads object. This is done once and is not part of the measured time.
  if (const auto listed_books =
          book_download_action(downloads, "list", "Tavrell Orvane library", hooks);
      !listed_books) {
    std::fprintf(stderr, "%s\n", listed_books.error().text().c_str());
    return 1;
  }
  std::vector<double> times;
  for (int run = 0; run < 3; ++run) {
    // Both folders are removed before the clock starts, so each run installs afresh and the
    // clearing is not counted.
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

// Times a single transfer with no install around it. The routes, the client and the output file
// are made ready before the clock starts, so their cost stays out of the figure.
int transfer(int port, const fs::path& certificates, const fs::path& work,
             const fs::path& scenario, const fs::path& file) {
  serve(scenario,
        {{{"host", "books.test"}, {"path", "/big"}, {"body_file", file.string()}}});
  auto client = book_downloads::client(endpoints(port, certificates)).value();
  book_downloads::SharedProgress progress;
  const book_downloads::CancelFlag cancel = false;
  const fs::path out = work / "transferred";
  // O_TRUNC empties a file left by an earlier run; without it a shorter transfer would leave the
  // old file's tail behind the new bytes.
  const file::Descriptor fd(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
  const auto start = Clock::now();
  const auto digest = book_downloads::transfer(client, "https://books.test/big",
                                               book_downloads::Destination{out, fd.get()},
                                               cancel, progress, UINT64_MAX);
  // Read before the result is looked at, so that neither the check nor the printing is counted.
  const double elapsed = milliseconds_since(start);
  if (!digest) {
    std::fprintf(stderr, "%s\n", digest.error().text().c_str());
    return 1;
  }
  std::printf("%.1f\n", elapsed);
  return 0;
}

// Calls `parse` 21 times and gives the median in ms; `parse` returns whether it succeeded. The
// callers' lambdas drop their result before returning, so these times include freeing the parsed
// list.
template <class Parse>
double median_of_runs(Parse parse) {
  std::vector<double> times;
  for (int run = 0; run < 21; ++run) {
    const auto start = Clock::now();
    if (!parse()) {
      std::fprintf(stderr, "a list did not parse\n");
      // The return value is a plain time with no room for an error, so a failed parse ends the
      // program here with the same status 1 the other modes return.
      std::exit(1);
    }
    times.push_back(milliseconds_since(start));
  }
  return median(times);
}

// Makes each list in full before timing its parser. The line printed holds four figures: CrossWire
// ms, eBible ms, the Sefaria index's size in bytes, Sefaria ms.
int lists() {
  std::vector<book_downloads::catalog::testing::TarEntry> confs;
  for (int i = 0; i < 3000; ++i) {
    confs.push_back(
        {fmt::format("mods.d/m{}.conf", i),
         fmt::format(
             "[Module{}]\nDataPath=./modules/texts/ztext/m{}/\nModDrv=zText\n"
             "Encoding=UTF-8\nLang=en\nVersion=1.{}\nDescription=A module of the "
             "list, number {}\nAbout=A longer text about the module, its sources and "
             "its history.\\par Another paragraph.\nDistributionLicense=Public "
             "Domain\nInstallSize={}\nFeature=StrongsNumbers\n",
             i, i, i, i, 100000 + i)});
  }
  // The parser is handed the packed archive, so unpacking it is part of the CrossWire time.
  const std::string tar = book_downloads::catalog::testing::tar_gz(confs);
  const double crosswire_ms = median_of_runs(
      [&] { return book_downloads::catalog::crosswire(tar, "https://c").has_value(); });

  std::string csv =
      "languageCode,translationId,title,description,Copyright,downloadable,"
      "Redistributable,"
      "textDirection,UpdateDate\n";
  // Title and description hold commas and are therefore quoted; unquoted, a row would split into
  // 11 fields against the header's 9. The day is 1 + i % 28, so it runs from 01 to 28 and is a
  // valid date throughout.
  for (int i = 0; i < 2000; ++i) {
    csv += fmt::format(
        "en,eng_{},\"The Bible, edition {}\",\"A translation, with notes\",\"Public "
        "domain\","
        "True,True,ltr,2024-01-{:02}\n",
        i, i, 1 + i % 28);
  }
  const double ebible_ms = median_of_runs(
      [&] { return book_downloads::catalog::ebible(csv, "https://e").has_value(); });

  Json index = Json::array();
  std::size_t works = 0;
  // The size is measured by writing out the whole index after each category of 1,000 works, so the
  // text ends past 8 MB by less than one category. This is slow, but nothing is being timed yet.
  while (index.dump().size() < 8'000'000) {
    Json category = {{"category", fmt::format("Category {}", works)},
                     {"heCategory", "\u05e7\u05d8\u05d2\u05d5\u05e8\u05d9\u05d4"},
                     {"contents", Json::array()}};
    // `works` runs on across categories, so the categories are named 0, 1000, 2000 and so on. The
    // first work of each has works % 1000 == 0 and is called "Genesis", a title that thus comes
    // back in every category; works 3, 13, 23 and so on get the Midrash categories.
    for (int i = 0; i < 1000; ++i, ++works) {
      category["contents"].push_back(
          {{"title",
            works % 1000 ? fmt::format("Work {}", works) : std::string("Genesis")},
           {"heTitle", "\u05d1\u05e8\u05d0\u05e9\u05d9\u05ea"},
           // About one work in ten is of a kind the list keeps, as in
           // Sefaria's own index.
           {"categories", works % 10 == 3 ? Json{"Midrash", "Aggadah"}
                                          : Json{"Halakhah", "Commentary"}},
           {"order", works},
           {"enShortDesc", "A short description of the work and its author."}});
    }
    index.push_back(std::move(category));
  }
  const std::string index_text = index.dump();
  const double sefaria_ms = median_of_runs(
      [&] { return book_downloads::catalog::sefaria_titles(index_text).has_value(); });
  std::printf("%.2f %.2f %zu %.2f\n", crosswire_ms, ebible_ms, index_text.size(),
              sefaria_ms);
  return 0;
}

int unpack(const fs::path& work, int megabytes) {
  using book_downloads::convert::testing::ZipEntry;
  std::vector<ZipEntry> entries;
  std::string sums, plain_sums;
  std::uint64_t total = 0;
  // The cast comes before the multiplication, since 3,000 MB is already 3,000,000,000 bytes, more
  // than a 32-bit int holds. Each book stops at the first line that takes it to 500,000 bytes, so
  // 10 MB makes 20 books, B00 to B19.
  for (int book = 0; total < static_cast<std::uint64_t>(megabytes) * 1'000'000; ++book) {
    std::string text = fmt::format("\\id B{:02}\n", book);
    for (int verse = 0; text.size() < 500'000; ++verse) {
      text += fmt::format("\\v {} In the beginning {} the words of verse {} were {}.\n",
                          verse, book * verse % 977, verse, verse * 31 % 1013);
    }
    total += text.size();
    const std::string name = fmt::format("B{:02}.usfm", book);
    book_downloads::Sha256 digest = book_downloads::Sha256::start().value();
    // The digest and the size must be taken before the text is moved into `entries` below, which
    // leaves `text` without its contents.
    digest.update(text);
    const std::string sum = digest.finish().value();
    sums += sum + "  " + name + "\n";
    entries.emplace_back(name, std::move(text), true);
  }
  plain_sums = sums;
  // The archive's list is the same digest lines as in `sums`, set between the two PGP marker lines
  // with the blank line that ends the header. It is added after the loop because it has to name
  // every book.
  entries.emplace_back("signature.txt.asc", "-----BEGIN PGP SIGNED MESSAGE-----\n\n" +
                                                sums + "-----BEGIN PGP SIGNATURE-----\n");
  book_downloads::convert::testing::write_zip(work / "book.zip", entries);
  std::ofstream(work / "sums") << plain_sums;
  std::vector<double> times;
  const book_downloads::CancelFlag cancel = false;
  for (int run = 0; run < 3; ++run) {
    const fs::path out = work / "ours";
    fs::remove_all(out);
    fs::create_directory(out);
    const auto start = Clock::now();
    std::vector<fs::path> listed;
    // Three steps are timed as one. Each runs only if the one before succeeded, so `done` keeps
    // the first error for the message below. `listed` is filled by the second step and read by the
    // third, and is new in each run so that names do not pile up.
    auto done = book_downloads::convert::unzip(work / "book.zip", out, cancel);
    if (done) done = book_downloads::convert::files(out, listed);
    if (done) done = book_downloads::convert::verify_checksums(out, listed);
    times.push_back(milliseconds_since(start));
    if (!done) {
      std::fprintf(stderr, "%s\n", done.error().text().c_str());
      return 1;
    }
  }
  // Only the unpacked copy goes; book.zip and sums stay in the work folder after the run.
  fs::remove_all(work / "ours");
  std::printf("%.1f\n", median(times));
  return 0;
}

// Writes an edition and its links to the work folder, then converts them three times into an
// emptied folder. The size printed is that of the JSON text, which is above the 20 MB counted in
// the loop: that count covers the verse lines alone, without JSON's quotes, commas and escapes.
int edition(const fs::path& work) {
  Json text = Json::array();
  std::size_t bytes = 0;
  int chapters = 0;
  while (bytes < 20'000'000) {
    Json chapter = Json::array();
    for (int verse = 1; verse <= 25; ++verse) {
      // A verse's place in the nested arrays is its number, and the label repeats it counting from
      // 1. The Genesis chapter wraps after 50: with chapters = 50, the label is 51 and the link
      // goes to chapter 1.
      std::string line = fmt::format(
          "<b>Mishnah {}:{}</b> The sages taught that the words of this teaching were "
          "given <i>in order</i>, each after the other, and that a student should learn "
          "them one by one; see <a class=\"refLink\" data-ref=\"Genesis {}:{}\">Genesis "
          "{}:{}</a> and what follows it there, at length, for the rest of the day.",
          chapters + 1, verse, 1 + chapters % 50, verse, 1 + chapters % 50, verse);
      bytes += line.size();
      chapter.push_back(std::move(line));
    }
    text.push_back(std::move(chapter));
    ++chapters;
  }
  const Json document = {{"title", "Work"},
                         {"versionTitle", "V"},
                         {"language", "en"},
                         {"license", "CC0"},
                         {"text", text}};
  const std::string edition_text = document.dump();
  std::ofstream(work / "edition.json") << edition_text;
  Json links = Json::array();
  for (int i = 0; i < 50'000; ++i) {
    // Each anchor names a place that exists: the chapter stays within 1 to `chapters`, the verse
    // within 1 to 25. Every fiftieth link, 1,000 in all, names a whole chapter instead of a verse.
    // For i = 51 the link joins Work 52:2 to Exodus 12:12.
    const int chapter = 1 + i % chapters;
    links.push_back({{"anchorRef", i % 50 ? fmt::format("Work {}:{}", chapter, 1 + i % 25)
                                          : fmt::format("Work {}", chapter)},
                     {"ref", fmt::format("Exodus {}:{}", 1 + i % 40, 1 + i % 20)},
                     {"type", "commentary"}});
  }
  std::ofstream(work / "edition.links.json") << links.dump();
  // The name, language, licence and version repeat what the edition's JSON says, and "Work" is
  // also the title the links' anchors begin with, so these values have to be changed together.
  book_downloads::Book book;
  book.id = "sefaria-work";
  book.name = "Work";
  book.source_id = "Work";
  book.language = "en";
  book.direction = "ltr";
  book.kind = "Midrash";
  book.source = "Sefaria";
  book.licence = "CC0";
  book.version = "V";
  book.url = "https://sefaria.test/download/version/Work.json";
  book.links_url = "https://sefaria.test/api/links/Work";
  const std::string digest(64, 'a');
  const book_downloads::CancelFlag cancel = false;
  std::vector<double> times;
  for (int run = 0; run < 3; ++run) {
    const fs::path folder = work / "convert";
    fs::remove_all(folder);
    fs::create_directory(folder);
    const auto start = Clock::now();
    const auto made = book_downloads::convert::convert(
        {book, work / "edition.json", folder, "", digest, cancel});
    times.push_back(milliseconds_since(start));
    if (!made) {
      std::fprintf(stderr, "%s\n", made.error().text().c_str());
      return 1;
    }
  }
  std::printf("%zu %.1f\n", edition_text.size(), median(times));
  return 0;
}

// Needs the KJV module installed under /usr/share/sword. Both archives are packed from it before
// they are served: the configuration alone for the list, the module for the install.
int crosswire(int port, const fs::path& certificates, const fs::path& work,
              const fs::path& scenario, const fs::path& converter) {
  const fs::path conf = "/usr/share/sword/mods.d/engKJV2006eb.conf";
  const std::string list = book_downloads::catalog::testing::tar_gz(
      {{"mods.d/engKJV2006eb.conf", contents(conf)}});
  std::ofstream(work / "mods.d.tar.gz", std::ios::binary) << list;
  book_downloads::convert::testing::write_zip(
      work / "kjv.zip",
      book_downloads::convert::testing::sword_entries("engKJV2006eb.conf"));
  // Here both bodies are files, as they are binary archives. The zip's name in the route is the
  // configuration's name without ".conf".
  serve(scenario, {{{"host", "crosswire.test"},
                    {"path", "/ftpmirror/pub/sword/raw/mods.d.tar.gz"},
                    {"body_file", (work / "mods.d.tar.gz").string()}},
                   {{"host", "crosswire.test"},
                    {"path", "/ftpmirror/pub/sword/packages/rawzip/engKJV2006eb.zip"},
                    {"body_file", (work / "kjv.zip").string()}}});
  book_downloads::Downloads downloads(work / "modules", converter,
                                      endpoints(port, certificates));
  const book_downloads::ShellHooks hooks{
      .downloads_folder = [&work]() -> Result<fs::path> { return work / "Downloads"; },
      .announce = [] {},
  };
  if (const auto listed = book_download_action(downloads, "list", "CrossWire", hooks);
      !listed) {
    std::fprintf(stderr, "%s\n", listed.error().text().c_str());
    return 1;
  }
  std::vector<double> times;
  for (int run = 0; run < 3; ++run) {
    fs::remove_all(work / "modules");
    fs::remove_all(work / "Downloads");
    const auto start = Clock::now();
    const auto installed =
        book_download_action(downloads, "install", "crosswire-engkjv2006eb", hooks);
    times.push_back(milliseconds_since(start));
    if (!installed) {
      std::fprintf(stderr, "%s\n", installed.error().text().c_str());
      return 1;
    }
  }
  std::printf("%.1f\n", median(times));
  return 0;
}

}  // namespace

// A mode is chosen by its name together with its exact number of arguments, so a known name with
// one too many or too few ends in the usage text and status 2. Status 1 means a run failed. The
// numbers must be decimal: std::stoi throws on other text, and nothing here catches it.
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "catalogue") return catalogue(std::stoi(args[1]));
  if (args.size() == 6 && args[0] == "install") {
    return install(std::stoi(args[1]), args[2], args[3], args[4], std::stoi(args[5]));
  }
  if (args.size() == 6 && args[0] == "transfer") {
    return transfer(std::stoi(args[1]), args[2], args[3], args[4], args[5]);
  }
  if (args.size() == 1 && args[0] == "lists") return lists();
  if (args.size() == 3 && args[0] == "unpack") return unpack(args[1], std::stoi(args[2]));
  if (args.size() == 2 && args[0] == "edition") return edition(args[1]);
  if (args.size() == 6 && args[0] == "crosswire") {
    return crosswire(std::stoi(args[1]), args[2], args[3], args[4], args[5]);
  }
  std::fprintf(
      stderr,
      "usage: downloads_probe catalogue BOOKS | install PORT CERTIFICATES WORK "
      "SCENARIO MEGABYTES | transfer PORT CERTIFICATES WORK SCENARIO FILE | lists | "
      "unpack WORK MEGABYTES | edition WORK | crosswire PORT CERTIFICATES WORK "
      "SCENARIO CONVERTER\n");
  return 2;
}
