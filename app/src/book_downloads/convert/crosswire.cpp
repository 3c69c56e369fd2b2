/*
 * Runs the bundled converter as a child process over an unpacked archive and answers the single
 * file it leaves. The archive is unpacked and compared with the catalogue's record first, so no
 * process is started for a book that has changed. Two JSON files are then written, the child is
 * started in the work folder, and a loop watches it for its end, a cancel or the time limit.
 * Whichever way the loop is left, the child's owner has reaped it or does so on destruction. The
 * work folder must be fresh, because `input` and both JSON files are created and never
 * overwritten.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "book_downloads/convert/archive.h"
#include "book_downloads/convert/roads.h"
#include "file/descriptor.h"
#include "file/durable.h"
#include "json/json.h"
#include "text/unicode.h"

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace book_downloads::convert {
namespace {

// Also roughly the longest that a cancel, the limit or the child's end goes unnoticed.
constexpr auto poll_interval = std::chrono::milliseconds(50);

// Whether some line of `text`, trimmed, is exactly `expected`.
bool has_line(std::string_view text, std::string_view expected) {
  std::size_t at = 0;
  // With `<=`, a text that is empty or ends in a newline gets one last empty line looked at; `at`
  // then becomes size + 1 and the loop ends.
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    if (text::trim(text.substr(at, end - at)) == expected) return true;
    at = end + 1;
  }
  return false;
}

// Expects `mods.d` to hold exactly one entry and compares whole lines in it with the catalogue's
// record. A line such as "Version = 1" does not match "Version=1", since only the ends of a line
// are trimmed.
Result<void> check_configuration(const Book& book, const std::filesystem::path& input) {
  std::error_code code;
  std::vector<std::filesystem::path> entries;
  std::filesystem::directory_iterator listing(input / "mods.d", code);
  if (code) return fail(Error::from_errno(code.value()));
  for (const std::filesystem::directory_iterator end; listing != end;
       listing.increment(code)) {
    entries.push_back(listing->path());
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops as if the
  // listing were complete; only `code` tells the two apart.
  if (code) return fail(Error::from_errno(code.value()));
  if (entries.size() != 1) return fail("CrossWire archive has changed its configuration");
  const std::string text = TRY(read_work_text(entries[0]));
  if (!has_line(text, fmt::format("[{}]", book.source_id))) {
    return fail("CrossWire returned another book");
  }
  if (!has_line(text, fmt::format("DistributionLicense={}", book.licence))) {
    return fail("CrossWire changed this book's licence. Reload its list");
  }
  // A record without a version has nothing to compare, so any edition passes.
  if (!book.version.empty() && !has_line(text, fmt::format("Version={}", book.version))) {
    return fail("CrossWire changed this book's edition. Reload its list");
  }
  return {};
}

Result<void> write_file(const std::filesystem::path& path, const std::string& text) {
  // O_EXCL makes an existing file an error, so a leftover from an earlier run is never mixed in.
  const file::Descriptor out(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (out.get() < 0) return fail(Error::from_errno(errno));
  return file::write_all(out.get(), text);
}

// A started child process, killed and reaped unless it was seen to end.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  // The source is left with -1, so only one object ever kills and reaps the process.
  Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  Child& operator=(Child&&) = delete;
  ~Child() { stop(); }

  // Kills the child and waits for it; failures are of no use to anyone.
  void stop() {
    // The guard matters beyond saving work: to kill(), 0 means the caller's whole process group
    // and -1 every process it may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    // A signal can interrupt the wait; without the retry the killed child would stay behind as a
    // zombie.
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  // The exit status once the child ended, or none while it runs.
  Result<std::optional<int>> poll() {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done < 0) {
      // An interrupted call says nothing about the child, so it counts as still running and the
      // next poll asks again.
      if (errno == EINTR) return std::nullopt;
      return fail(Error::from_errno(errno));
    }
    if (done == 0) return std::nullopt;
    // The child is reaped now and its number may be given to another process, so the destructor
    // must not signal it.
    pid_ = -1;
    // This is the raw wait status, to be read with WIFEXITED and WEXITSTATUS, not the exit code
    // itself.
    return status;
  }

 private:
  pid_t pid_;
};

// Ties the actions to a scope, so that each return of `start` releases them.
struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

Result<Child> start(const std::filesystem::path& program,
                    const std::vector<std::string>& arguments,
                    const std::filesystem::path& folder, int errors) {
  SpawnActions spawn;
  posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY,
                                   0);
  posix_spawn_file_actions_addopen(&spawn.actions, STDOUT_FILENO, "/dev/null", O_WRONLY,
                                   0);
  // The copy made by dup2 lacks the close-on-exec flag, so it stays open in the converter while
  // the original descriptor closes.
  posix_spawn_file_actions_adddup2(&spawn.actions, errors, STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&spawn.actions, folder.c_str());
  std::vector<char*> argv;
  // The array borrows the strings' memory, which has to last only until posix_spawn returns. The
  // casts satisfy its signature; it does not write to the arguments.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The converter is this program's own bundled tool: it inherits the
  // environment.
  const int failed =
      ::posix_spawn(&pid, program.c_str(), &spawn.actions, nullptr, argv.data(), environ);
  // posix_spawn returns the error number instead of setting errno.
  if (failed != 0) {
    return fail(Error::from_errno(failed).context(
        "The packaged CrossWire converter could not start"));
  }
  return Child(pid);
}

}  // namespace

Result<std::filesystem::path> crosswire(const Job& job, const std::string& provenance) {
  const Book& book = job.book;
  const std::filesystem::path input = job.work / "input";
  const std::filesystem::path converted = job.work / "converted";
  if (::mkdir(input.c_str(), 0777) != 0) return fail(Error::from_errno(errno));
  TRY(unzip(job.download, input, job.cancel));
  TRY(check_configuration(book, input));

  Json manifest = Json::array();
  manifest.push_back(Json::object(
      {{"module", book.source_id}, {"sha256", job.digest}, {"url", book.url}}));
  TRY(write_file(job.work / "manifest.json", manifest.dump()));
  const Json provenance_file =
      Json::object({{"licence", book.licence}, {"source", provenance}});
  TRY(write_file(job.work / "provenance.json", provenance_file.dump()));

  // The converter's errors go to a file nobody reads: its exit status is
  // what counts, and its messages must not fill a pipe.
  const file::Descriptor errors(
      ::open(job.work.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  // The file has no name, so it adds nothing to the work folder and disappears with its last
  // descriptor.
  if (errors.get() < 0) return fail(Error::from_errno(errno));

  // The child starts in the work folder: a relative program path would be
  // looked for there.
  std::error_code code;
  const std::filesystem::path converter = std::filesystem::absolute(job.converter, code);
  if (code) return fail(Error::from_errno(code.value()));
  Child child =
      TRY(start(converter,
                {"convert", input.string(), "--out", converted.string(), "--id", book.id,
                 "--provenance", (job.work / "provenance.json").string()},
                job.work, errors.get()));
  // The steady clock keeps a change of the system time from shortening or stretching the limit.
  const auto started = std::chrono::steady_clock::now();
  while (true) {
    // Tested before the poll, so a converter that ends just past its limit is still reported as
    // stopped.
    if (cancelled(job.cancel) ||
        std::chrono::steady_clock::now() - started > job.converter_limit) {
      child.stop();
      return fail("Book conversion cancelled or took too long");
    }
    const std::optional<int> status = TRY(child.poll());
    if (!status) {
      std::this_thread::sleep_for(poll_interval);
      continue;
    }
    // A child killed by a signal has no exit code, so WIFEXITED must be asked first.
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
      return fail(
          "CrossWire could not convert this book; its format may not be supported");
    }
    break;
  }
  std::vector<std::filesystem::path> made;
  // A converter that exits with 0 but never made the folder fails here with the listing's own
  // error, not with the sentence below.
  TRY(files(converted, made));
  if (made.size() != 1) return fail("Converter did not produce one book");
  return made[0];
}

}  // namespace book_downloads::convert
