#include "convert.h"

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "adapter.h"
#include "conf.h"
#include "files.h"
#include "json/json.h"
#include "json/strict.h"
#include "json/writing.h"
#include "module/metadata.h"
#include "module/reader.h"
#include "module/writer.h"
#include "ordered.h"

namespace orvane_sword {

namespace {

// The largest provenance file read.
constexpr std::uint64_t max_provenance_bytes = 16 * 1024 * 1024;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Only the outermost sentence of an engine failure is reported.
Error outermost(const Error& error) { return Error(error.outermost()); }

Result<void> apply_provenance(const std::filesystem::path& path,
                              ::module::Metadata& metadata) {
  auto read = files::read_bounded(path, max_provenance_bytes);
  if (!read) return fail(fmt::format("{}: {}", path.native(), read.error().text()));
  const std::string& bytes = *read;
  // A member written twice keeps its last value, as JSON readers commonly do.
  const Json value =
      TRY(json::parse_strict(bytes, [](const auto&, std::string_view) { return true; }));
  const auto member = [&](std::string_view name) -> const std::string* {
    if (!value.is_object()) return nullptr;
    const auto found = value.find(name);
    if (found == value.end() || !found->is_string()) return nullptr;
    return &found->get_ref<const std::string&>();
  };
  const std::string* source = member("source");
  if (source == nullptr) return fail("Missing source");
  const std::string* licence = member("licence");
  if (licence == nullptr) return fail("Missing licence");
  metadata.source = *source;
  metadata.licence = *licence + "\n" + metadata.licence;
  return {};
}

// Verse runs from the converting thread to the writing one, in order, at
// most `capacity` waiting at once.
class RunQueue {
 public:
  explicit RunQueue(std::size_t capacity) : capacity_(capacity) {}

  // Waits for room; fails once the writer has stopped. The runs the writer
  // gave back are freed here, on the converting thread that made them.
  Result<void> push(::module::VerseRun& run) {
    std::deque<::module::VerseRun> spent;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return runs_.size() < capacity_ || abandoned_; });
    if (abandoned_) return fail("The module writer stopped");
    runs_.push_back(std::move(run));
    spent.swap(spent_);
    changed_.notify_all();
    lock.unlock();
    return {};
  }

  // A run the writer has stored, to be freed by the converting thread.
  void give_back(::module::VerseRun&& run) {
    std::lock_guard lock(mutex_);
    spent_.push_back(std::move(run));
  }

  // The converting thread's last word: its result.
  void close(Result<void> result) {
    std::lock_guard lock(mutex_);
    end_ = std::move(result);
    changed_.notify_all();
  }

  // The next run, left empty after the last one; the converting thread's
  // failure once the runs before it are taken.
  Result<void> pop(::module::VerseRun& run) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !runs_.empty() || end_.has_value(); });
    if (!runs_.empty()) {
      run = std::move(runs_.front());
      runs_.pop_front();
      changed_.notify_all();
      return {};
    }
    return *end_;
  }

  // The writer stopped: the converting thread's next push fails.
  void abandon() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    runs_.clear();
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<::module::VerseRun> runs_;
  std::deque<::module::VerseRun> spent_;
  std::size_t capacity_;
  bool abandoned_ = false;
  std::optional<Result<void>> end_;
};

// Verses handed to the writer at a time, and runs waiting at most.
constexpr std::size_t run_length = 256;
constexpr std::size_t queued_runs = 8;

// The folders a write into `folder` would create, deepest first.
std::vector<std::filesystem::path> missing_folders(std::filesystem::path folder) {
  std::vector<std::filesystem::path> missing;
  std::error_code error;
  while (!folder.empty() && !std::filesystem::exists(folder, error) && !error) {
    missing.push_back(folder);
    if (!folder.has_relative_path() || folder.parent_path() == folder) break;
    folder = folder.parent_path();
  }
  return missing;
}

// Places a Bible's records into `tail`, handing its verses over in runs
// (adapter::build_streamed over some source of records).
using BuildStreamed = std::function<Result<void>(
    ::module::Module& tail,
    const std::function<Result<void>(::module::VerseRun&)>& emit)>;

// Writes the Bible `head` while it is converted: the records converted and
// placed on another thread by `build`, each run of verses stored as soon as
// it is made. Any failure leaves nothing of this attempt behind (neither the
// temporary file nor a folder it made) and is not reported: the caller
// converts the module again the plain way, which fails with the very
// sentence a conversion before any write gives. An exception on the
// converting thread reaches the caller here.
Result<std::filesystem::path> write_while_converting(const BuildStreamed& build,
                                                     const ::module::Module& head,
                                                     const std::filesystem::path& out) {
  const std::vector<std::filesystem::path> missing =
      missing_folders(out / std::string(TRY(::module::folder(head.metadata.kind))));
  ::module::Module tail;
  RunQueue queue(queued_runs);
  std::exception_ptr thrown;
  Result<std::filesystem::path> written;
  {
    std::jthread converting([&] {
      try {
        queue.close(
            build(tail, [&](::module::VerseRun& run) { return queue.push(run); }));
      } catch (...) {
        thrown = std::current_exception();
        queue.close(fail("The conversion stopped"));
      }
    });
    // However this block is left (an exception from the writer too), a
    // converting thread waiting for room is let go before it is joined.
    struct Abandon {
      RunQueue& queue;
      ~Abandon() { queue.abandon(); }
    } const abandon{queue};
    written = ::module::write_streamed(
        out, head, [&](::module::VerseRun& run) { return queue.pop(run); }, tail,
        [&](::module::VerseRun&& run) { queue.give_back(std::move(run)); });
  }  // the converting thread ends here
  if (thrown) std::rethrow_exception(thrown);
  if (!written) {
    for (const std::filesystem::path& folder : missing) {
      std::error_code ignored;
      std::filesystem::remove(folder, ignored);  // only ever an empty folder
    }
  }
  return written;
}

// Records read ahead of the converting threads, in runs: room for the runs
// the conversion works on ahead of placing, and some.
constexpr std::size_t feed_runs = 96;

// The verse-keyed Bible of configuration `conf_path` converted and written
// while it is still being read: its records read on a thread of their own
// and handed to the converting threads as they come, so neither waits for
// the whole module. Nothing, and nothing left behind, when the module is not
// such a Bible or when anything fails; the caller then reads the module
// whole and converts it, which reports the failure with its own sentence.
std::optional<std::filesystem::path> write_while_reading(
    const std::filesystem::path& conf_path, const std::filesystem::path& out,
    const std::optional<std::string>& id, const std::optional<std::string>& provenance) {
  const auto config = conf::Config::load(conf_path);
  if (!config) return std::nullopt;
  const auto listed = verse_references(*config);
  if (!listed || !*listed || (*listed)->empty()) return std::nullopt;
  const std::vector<std::string>& references = **listed;
  auto head = [&] {
    const std::vector<std::string_view> keys(references.begin(), references.end());
    return adapter::stream_head(*config, keys, id);
  }();
  if (!head || !*head) return std::nullopt;
  if (provenance && !apply_provenance(*provenance, (*head)->metadata))
    return std::nullopt;

  ordered::Feed<Entry> feed(adapter::records_per_run, feed_runs);
  std::exception_ptr thrown;
  Result<std::filesystem::path> written;
  {
    std::jthread reading([&] {
      try {
        feed.close(load_verses(*config, Analysis::None,
                               [&](Entry entry) { return feed.push(std::move(entry)); }));
      } catch (...) {
        thrown = std::current_exception();
        feed.close(fail("The reading stopped"));
      }
    });
    // However this block is left, a reading thread waiting for room is let
    // go before it is joined.
    struct Abandon {
      ordered::Feed<Entry>& feed;
      ~Abandon() { feed.abandon(); }
    } const abandon{feed};
    const adapter::RecordSource source{
        references.size(), [&](std::size_t r) { return feed.run(r); },
        [&](std::size_t r) { feed.release(r); }, [&] { feed.abandon(); }};
    written = write_while_converting(
        [&](::module::Module& tail,
            const std::function<Result<void>(::module::VerseRun&)>& emit)
            -> Result<void> {
          TRY(adapter::build_streamed(*config, source, **head, tail, run_length, emit));
          // Every record read, and no more than listed, before the last run
          // is taken.
          return feed.finish(references.size());
        },
        **head, out);
  }  // the reading thread ends here
  if (thrown) std::rethrow_exception(thrown);
  if (!written) return std::nullopt;
  return std::move(*written);
}

// The check of the written file `path` and the report; `start` when the
// mapping began.
Result<ConvertReport> check_written(const std::filesystem::path& path,
                                    std::chrono::steady_clock::time_point start) {
  auto reader = ::module::ModuleReader::open(path);
  if (!reader) return fail(outermost(reader.error()));
  ConvertReport report;
  report.path = path.native();
  report.write_seconds = seconds_since(start);

  auto books = reader->books();
  if (!books) return fail(outermost(books.error()));
  const std::string book = books->empty() ? "GEN" : books->front().code;
  const auto read_start = std::chrono::steady_clock::now();
  auto rows = reader->chapter(book, 1);
  report.chapter_read_seconds = seconds_since(read_start);
  if (!rows) return fail(outermost(rows.error()));
  report.chapter_rows = rows->size();
  return report;
}

}  // namespace

Result<ConvertReport> convert_module(Module module, const std::filesystem::path& out,
                                     const std::optional<std::string>& id,
                                     const std::optional<std::string>& provenance) {
  const auto start = std::chrono::steady_clock::now();
  // A Bible is written while it is converted; should that fail, or the
  // provenance file be refused, the module is converted whole first and
  // then written, which reports the failure as it comes first there.
  std::optional<Result<std::filesystem::path>> path;
  if (auto head = TRY(adapter::stream_head(module, id))) {
    if (!provenance || apply_provenance(*provenance, head->metadata)) {
      auto streamed = write_while_converting(
          [&](::module::Module& tail,
              const std::function<Result<void>(::module::VerseRun&)>& emit) {
            return adapter::build_streamed(module, *head, tail, run_length, emit);
          },
          *head, out);
      if (streamed) path = std::move(streamed);
    }
  }
  if (!path) {
    adapter::Built built = TRY(adapter::build_produced(module, id));
    module = Module{};  // what was read is not needed any more
    ::module::Module& mapped = built.module;
    // Every verse text the conversion makes is stored markup, with its plain
    // line made in the same pass, so the writer stores the verses without
    // reading them again. Should a write fail all the same, the converter's
    // own check names a refused verse before anything else.
    if (provenance) {
      if (auto applied = apply_provenance(*provenance, mapped.metadata); !applied) {
        TRY(adapter::check_verses(mapped));
        return fail(std::move(applied.error()));
      }
    }
    path = ::module::write_produced(out, mapped, built.produced);
    if (!*path) {
      TRY(adapter::check_verses(mapped));
      return fail(outermost(path->error()));
    }
  }
  module = Module{};
  return check_written(**path, start);
}

Result<ConvertReport> convert_file(const std::filesystem::path& conf_path,
                                   const std::filesystem::path& out,
                                   const std::optional<std::string>& id,
                                   const std::optional<std::string>& provenance) {
  const auto start = std::chrono::steady_clock::now();
  if (auto path = write_while_reading(conf_path, out, id, provenance))
    return check_written(*path, start);
  return convert_module(TRY(load(conf_path, Analysis::None)), out, id, provenance);
}

std::string report_json(const ConvertReport& report) {
  Json out = Json::object();
  out["chapter_read_seconds"] = report.chapter_read_seconds;
  out["chapter_rows"] = report.chapter_rows;
  out["path"] = report.path;
  out["write_seconds"] = report.write_seconds;
  return json::write_compact(out);
}

}  // namespace orvane_sword
