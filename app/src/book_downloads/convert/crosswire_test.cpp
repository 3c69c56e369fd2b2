/*
 * Drives the CrossWire conversion from a zip archive to its module file, once with the real
 * converter and otherwise with small shell scripts in its place. Each test zips the entries of an
 * installed SWORD module, sometimes with an altered configuration, makes the book from the
 * catalogue's reading of the same configuration, and compares the outcome or the exact error
 * sentence. The work folder must be emptied between two runs in one test, because the conversion
 * creates its files there and refuses existing ones.
 */
#include "book_downloads/catalog/crosswire.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "book_downloads/convert/convert.h"
#include "book_downloads/convert/testing_internal.h"
#include "book_downloads/testing_internal.h"
#include "file/durable.h"
#include "module/reader.h"

namespace {

namespace fs = std::filesystem;
using namespace book_downloads;
using convert::testing::read_whole;
using convert::testing::sword_entries;
using convert::testing::sword_root;
using convert::testing::write_zip;

// The archive and the script lie beside the work folder, not in it, so clearing `work_` between
// runs leaves them in place.
class CrosswireRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.emplace(
        file::TemporaryFolder::create(fs::temp_directory_path(), "crosswire-").value());
    archive_ = folder_->path() / "book.zip";
    work_ = folder_->path() / "work";
    // The conversion makes `input` inside this folder but not the folder itself.
    fs::create_directory(work_);
  }
  // The book the catalogue makes of the installed configuration `conf`.
  Book book_of(const std::string& conf) {
    return catalog::crosswire_book(
               catalog::read_configuration(read_whole(sword_root / "mods.d" / conf)),
               "https://crosswire.test")
        .value();
  }
  Result<fs::path> run(const Book& book, const fs::path& converter,
                       std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    // The job only refers to the book, the digest and the cancel flag; all three outlive the call.
    convert::Job job{book, archive_, work_, converter, digest_, cancel_};
    job.converter_limit = limit;
    return convert::convert(job);
  }
  // A stand-in converter: a shell script doing `body`.
  fs::path script(const std::string& body) {
    const fs::path path = folder_->path() / "fake-converter";
    // The stream is a temporary that closes at the end of this statement. That writes the text
    // out, and Linux refuses to execute a file still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  // Optional because the folder is made in SetUp, after the fixture is constructed.
  std::optional<file::TemporaryFolder> folder_;
  fs::path archive_, work_;
  CancelFlag cancel_{false};
  // Has the length of a SHA-256 in hexadecimal; the manifest is expected to repeat it unchanged.
  const std::string digest_ = std::string(64, 'a');
};

TEST_F(CrosswireRoad, ConvertsWithTheRealConverter) {
  write_zip(archive_, sword_entries("engKJV2006eb.conf"));
  const Book book = book_of("engKJV2006eb.conf");
  const auto made = run(book, ORVANE_SWORD_PROGRAM);
  ASSERT_TRUE(made) << made.error().text();
  // The module lies one level down, in the folder of its kind, hence two steps up to `converted`.
  EXPECT_EQ(made->parent_path().parent_path(), work_ / "converted");
  EXPECT_EQ(
      read_whole(work_ / "manifest.json"),
      R"([{"module":"engKJV2006eb","sha256":")" + std::string(64, 'a') +
          R"(","url":"https://crosswire.test/ftpmirror/pub/sword/packages/rawzip/engKJV2006eb.zip"}])");
  // Only the beginning is compared, since the provenance goes on to the time of the download.
  EXPECT_TRUE(
      read_whole(work_ / "provenance.json")
          .starts_with(R"({"licence":"Public Domain","source":"CrossWire; https://)"));
  const auto reader = module::ModuleReader::open(*made);
  ASSERT_TRUE(reader) << reader.error().text();
  EXPECT_EQ(reader->metadata().id, "crosswire-engkjv2006eb");
  EXPECT_EQ(reader->metadata().kind, "bible");
  EXPECT_TRUE(reader->metadata().licence.starts_with("Public Domain\n"));
  EXPECT_TRUE(
      reader->metadata().source.starts_with("CrossWire; https://crosswire.test/"));
}

TEST_F(CrosswireRoad, ChecksTheConfigurationAgainstTheList) {
  const std::string conf = read_whole(sword_root / "mods.d/engKJV2006eb.conf");
  const auto replaced = [&](std::string from, std::string to) {
    std::string text = conf;
    // `from` must occur in the configuration: otherwise find() gives npos and replace() throws.
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // The second case changes nothing but the spaces around the equals sign, which shows that lines
  // are compared literally inside and not parsed as key and value.
  const std::pair<std::string, std::string> cases[] = {
      {replaced("[engKJV2006eb]", "[other]"), "CrossWire returned another book"},
      {replaced("DistributionLicense=Public Domain",
                "DistributionLicense = Public Domain"),
       "CrossWire changed this book's licence. Reload its list"},
      {replaced("Version=14.3", "Version=14.4"),
       "CrossWire changed this book's edition. Reload its list"},
  };
  // A converter that would fail with a sentence of its own, so an error from the checks cannot be
  // confused with one from the run.
  const fs::path converter = script("exit 3");
  for (const auto& [text, sentence] : cases) {
    fs::remove_all(work_);
    fs::create_directory(work_);
    write_zip(archive_, sword_entries("engKJV2006eb.conf", text));
    const auto made = run(book_of("engKJV2006eb.conf"), converter);
    ASSERT_FALSE(made) << sentence;
    EXPECT_EQ(made.error().text(), sentence);
  }
  // Spaces around a whole line do not matter; an empty version is not
  // tested.
  fs::remove_all(work_);
  fs::create_directory(work_);
  write_zip(archive_, sword_entries("engKJV2006eb.conf",
                                    replaced("DistributionLicense=Public Domain",
                                             "  DistributionLicense=Public Domain \t")));
  Book book = book_of("engKJV2006eb.conf");
  book.version.clear();
  // Getting as far as the converter's failure proves that the configuration passed every check.
  const auto ran = run(book, converter);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().text(),
            "CrossWire could not convert this book; its format may not be supported");

  fs::remove_all(work_);
  fs::create_directory(work_);
  auto two = sword_entries("engKJV2006eb.conf");
  // One more file in `mods.d` is enough for a refusal, whatever it says.
  two.emplace_back("mods.d/second.conf", "[x]\n");
  write_zip(archive_, two);
  const auto confused = run(book_of("engKJV2006eb.conf"), converter);
  ASSERT_FALSE(confused);
  EXPECT_EQ(confused.error().text(), "CrossWire archive has changed its configuration");
}

// Covers what is judged after the child has ended: its status first, then the number of files it
// left.
TEST_F(CrosswireRoad, AnswersWhatTheConverterLeft) {
  write_zip(archive_, sword_entries("engKJV2006eb.conf"));
  const Book book = book_of("engKJV2006eb.conf");
  // In these scripts $4 is the folder after `--out`, as the arguments begin "convert", the input
  // folder, "--out". An empty sentence stands for success. With "exit 0" the folder is never made,
  // so listing it fails before any counting. The last script writes to its error output and then
  // kills itself, which gives a wait status without an exit code.
  const std::pair<std::string, std::string> cases[] = {
      {"mkdir -p \"$4/a/b\" && echo x > \"$4/a/b/one.bible\"", ""},
      {"mkdir -p \"$4\" && echo x > \"$4/one\" && echo y > \"$4/two\"",
       "Converter did not produce one book"},
      {"exit 0", "No such file or directory (os error 2)"},
      {"echo noise >&2; kill -9 $$",
       "CrossWire could not convert this book; its format may not be supported"},
  };
  for (const auto& [body, sentence] : cases) {
    fs::remove_all(work_);
    fs::create_directory(work_);
    const auto made = run(book, script(body));
    if (sentence.empty()) {
      ASSERT_TRUE(made) << made.error().text();
      // The file is found at any depth and under any name; only being alone counts.
      EXPECT_EQ(*made, work_ / "converted/a/b/one.bible");
    } else {
      ASSERT_FALSE(made) << body;
      EXPECT_EQ(made.error().text(), sentence) << body;
    }
  }
  // A converter named relative to the current folder is found, though the
  // child starts in the work folder.
  fs::remove_all(work_);
  fs::create_directory(work_);
  EXPECT_TRUE(run(book, fs::relative(script("mkdir -p \"$4\" && echo x > \"$4/one\""))));

  fs::remove_all(work_);
  fs::create_directory(work_);
  // The failed start is reported by posix_spawn's own result, so the message carries the system's
  // reason and not the sentence for a failed conversion.
  const auto missing = run(book, folder_->path() / "no-such-converter");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(),
            "The packaged CrossWire converter could not start: No such file or directory "
            "(os error 2)");
}

TEST_F(CrosswireRoad, StopsAConverterPastItsLimit) {
  write_zip(archive_, sword_entries("engKJV2006eb.conf"));
  const fs::path pid_file = folder_->path() / "pid";
  const auto made = run(book_of("engKJV2006eb.conf"),
                        script("echo $$ > " + pid_file.string() + "; exec sleep 600"),
                        std::chrono::milliseconds(300));
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().text(), "Book conversion cancelled or took too long");
  // The script may not have written its number before it was stopped.
  if (fs::exists(pid_file)) {
    const pid_t pid = std::stoi(read_whole(pid_file));
    // Signal 0 delivers nothing and only asks whether the process exists. A killed but unreaped
    // child would still be found, so ESRCH shows that it was waited for as well.
    EXPECT_NE(::kill(pid, 0), 0);
    EXPECT_EQ(errno, ESRCH);
  }
}

}  // namespace
