#include "documents/reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>

#include "documents/paths.h"
#include "file/descriptor.h"
#include "file/durable.h"
#include "json/strict.h"
#include "json/writing.h"
#include "text/number.h"
#include "text/unicode.h"

extern char** environ;

namespace documents {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How much of the child's standard error a failure looks at: its end, for
// the child's own line, and, when that line is missing, its beginning.
constexpr std::size_t error_tail = 64 * 1024;
constexpr std::size_t error_head = 8192;
constexpr std::string_view child_line = "Could not read: ";

// A child that has gone cannot take the rest of its request; the write
// must then fail with EPIPE instead of ending this process.
void ignore_broken_pipes() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// Removes the scratch folders of processes that no longer run: reader-{pid}
// or reader-{pid}-{anything}, no process {pid} in /proc.
Result<void> clear_stale(const fs::path& work) {
  DIR* stream = ::opendir(work.c_str());
  if (!stream) return fail(Error::from_errno(errno));
  constexpr std::string_view prefix = "reader-";
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name.size() < prefix.size() || !name.starts_with(prefix) ||
        !text::is_valid_utf8(name)) {
      continue;
    }
    const std::string_view rest = name.substr(prefix.size());
    const auto pid = text::parse_u32(rest.substr(0, rest.find('-')));
    if (!pid) continue;
    if (::access(("/proc/" + std::to_string(*pid)).c_str(), F_OK) == 0) continue;
    std::error_code ignored;
    fs::remove_all(work / name, ignored);
  }
  ::closedir(stream);
  return {};
}

std::string random_letters(std::size_t count) {
  static constexpr std::string_view alphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += alphabet[pick(generator)];
  return out;
}

// The scratch folder of one reading, removed with its content when it goes.
class Scratch {
 public:
  static Result<Scratch> create(const fs::path& work) {
    const std::string stem = "reader-" + std::to_string(::getpid()) + "-";
    while (true) {
      fs::path folder = work / (stem + random_letters(6));
      if (::mkdir(folder.c_str(), 0700) == 0) return Scratch(std::move(folder));
      if (errno != EEXIST) return fail(Error::from_errno(errno));
    }
  }
  Scratch(Scratch&& other) noexcept : folder_(std::move(other.folder_)) {
    other.folder_.clear();
  }
  Scratch& operator=(Scratch&&) = delete;
  ~Scratch() {
    if (folder_.empty()) return;
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  const fs::path& folder() const { return folder_; }

 private:
  explicit Scratch(fs::path folder) : folder_(std::move(folder)) {}
  fs::path folder_;
};

// A file without a name in `folder`, open for reading and writing; it goes
// when the descriptor is closed.
Result<file::Descriptor> unnamed_file(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return file::Descriptor(fd);
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return fail(Error::from_errno(errno));
  }
  // A file system without unnamed files: make one and take its name away.
  const auto made = TRY(file::create_exclusive(folder, ".reader-"));
  file::Descriptor owned(made.fd);
  if (::unlink(made.path.c_str()) != 0) return fail(Error::from_errno(errno));
  return owned;
}

// A file's modification time, or absent.
struct Modified {
  bool present = false;
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  bool operator==(const Modified&) const = default;
};

Modified modified(const fs::path& path) {
  struct stat found {};
  if (::stat(path.c_str(), &found) != 0) return {};
  return {true, found.st_mtim.tv_sec, found.st_mtim.tv_nsec};
}

// The exit status as the platform writes it: "exit status: 1",
// "signal: 9 (SIGKILL)".
std::string exit_text(int status) {
  if (WIFEXITED(status)) return "exit status: " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const int number = WTERMSIG(status);
    std::string out = "signal: " + std::to_string(number);
    if (const char* name = ::sigabbrev_np(number))
      out += std::string(" (SIG") + name + ")";
    if (WCOREDUMP(status)) out += " (core dumped)";
    return out;
  }
  return "wait status: " + std::to_string(status);
}

Result<std::string> read_at(int fd, std::uint64_t offset, std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n =
        ::pread(fd, bytes.data() + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

Result<std::uint64_t> file_size(int fd) {
  struct stat found {};
  if (::fstat(fd, &found) != 0) return fail(Error::from_errno(errno));
  return static_cast<std::uint64_t>(found.st_size);
}

// What the failed child said: its last "Could not read: " line, looked for
// in the last 64 KiB of its standard error, else the first 8192 bytes of it;
// invalid UTF-8 repaired, white space trimmed. Libraries the child loads may
// write to standard error too; their noise neither hides the child's own
// line nor fails the reading.
Result<std::string> child_error(int fd) {
  const std::uint64_t size = TRY(file_size(fd));
  const std::uint64_t from = size > error_tail ? size - error_tail : 0;
  const std::string tail = text::to_valid_utf8(TRY(read_at(fd, from, error_tail)));
  std::size_t end = tail.size();
  while (end > 0) {
    const std::size_t start = tail.rfind('\n', end - 1);
    const std::size_t line = start == std::string::npos ? 0 : start + 1;
    if (std::string_view(tail).substr(line, end - line).starts_with(child_line)) {
      return std::string(text::trim(std::string_view(tail).substr(line, end - line)));
    }
    if (start == std::string::npos) break;
    end = start;
  }
  const std::string head = text::to_valid_utf8(TRY(read_at(fd, 0, error_head)));
  return std::string(text::trim(head));
}

// Kills the child and waits for it; failures are of no further use.
void kill_and_wait(pid_t pid) {
  (void)::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

Result<pid_t> spawn_child(int input, int output, int error) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (int failed = ::posix_spawn_file_actions_init(&actions); failed != 0) {
    return fail(Error::from_errno(failed).context(std::string(reader_not_started)));
  }
  if (int failed = ::posix_spawnattr_init(&attributes); failed != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return fail(Error::from_errno(failed).context(std::string(reader_not_started)));
  }
  ::posix_spawn_file_actions_adddup2(&actions, input, 0);
  ::posix_spawn_file_actions_adddup2(&actions, output, 1);
  ::posix_spawn_file_actions_adddup2(&actions, error, 2);
  // Nothing else of this process (windows' sockets, open modules, other
  // readings' files) reaches the child.
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // A broken pipe ends the child as usual, and no signal this thread blocks
  // stays blocked there.
  sigset_t defaults;
  ::sigemptyset(&defaults);
  ::sigaddset(&defaults, SIGPIPE);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  ::sigemptyset(&none);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::string program = "/proc/self/exe";
  std::string argument(reader_switch);
  char* arguments[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int failed =
      ::posix_spawn(&pid, program.c_str(), &actions, &attributes, arguments, environ);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    return fail(Error::from_errno(failed).context(std::string(reader_not_started)));
  }
  return pid;
}

}  // namespace

Result<Json> reader(std::string_view path, const Options& options, const fs::path& data,
                    std::uint32_t image, const ReaderLimits& limits) {
  // The request names folders of the data folder as JSON strings, which hold
  // only text: a path that is not would reach the child as another path.
  if (!text::is_valid_utf8(data.native())) return fail(std::string(data_folder_not_text));
  ignore_broken_pipes();

  const fs::path work = data / work_folder;
  TRY(file::create_folders(work));
  TRY(clear_stale(work));
  const Scratch scratch = TRY(Scratch::create(work));
  const file::Descriptor output = TRY(unnamed_file(scratch.folder()));
  const file::Descriptor errors = TRY(unnamed_file(scratch.folder()));

  Json request = Json::object();
  request["cache"] = (data / cache_folder).native();
  request["image"] = image;
  request["options"] = to_value(options);
  request["path"] = std::string(path);
  request["scratch"] = scratch.folder().native();
  const std::string request_text = json::write_compact(request);

  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
    return fail(Error::from_errno(errno).context(std::string(reader_input_unavailable)));
  }
  file::Descriptor input_read(pipe_ends[0]);
  file::Descriptor input_write(pipe_ends[1]);
  const pid_t child = TRY(spawn_child(input_read.get(), output.get(), errors.get()));
  { const file::Descriptor closed = std::move(input_read); }

  if (auto written = file::write_all(input_write.get(), request_text); !written) {
    kill_and_wait(child);
    return fail(written.error());
  }
  { const file::Descriptor closed = std::move(input_write); }

  // Watch the child: it may take as long as it needs while it keeps making
  // progress.
  const fs::path progress = scratch.folder() / "progress";
  auto since = Clock::now();
  Modified seen;
  int status = 0;
  while (true) {
    const pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended == child) break;
    if (ended < 0) {
      if (errno == EINTR) continue;
      const Error error = Error::from_errno(errno);
      kill_and_wait(child);
      return fail(error);
    }
    if (const auto now = modified(progress); now != seen) {
      seen = now;
      since = Clock::now();
    }
    if (Clock::now() - since > limits.stall) {
      kill_and_wait(child);
      return fail(std::string(reader_stalled));
    }
    std::this_thread::sleep_for(limits.poll);
  }

  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const std::string said = TRY(child_error(errors.get()));
    return fail("Reader failed (" + exit_text(status) + "): " + said);
  }
  const std::uint64_t size = TRY(file_size(output.get()));
  if (size > max_reader_output) return fail(std::string(reader_output_too_large));
  const std::string answer =
      TRY(read_at(output.get(), 0, static_cast<std::size_t>(size)));
  return json::parse_strict(answer);
}

}  // namespace documents
