/*
 * Keeps the assistant's connection settings, keys and activity logs as files in one folder.
 * Settings and keys are replaced as a whole through a temporary file and a rename, while a log
 * just grows by one JSON line per record. Settings pass through the same strict conversion from
 * JSON whether they come from the file or from a caller who restores preferences. The preference
 * functions come in pairs: one waits for the busy lock, the other takes the guard of a caller who
 * already holds it, and the first ends in the second.
 */
#include "assistant/store.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "assistant/exchange.h"
#include "assistant/files_internal.h"
#include "file/durable.h"
#include "file/read.h"
#include "json/reading.h"
#include "json/record.h"
#include "json/strict.h"
#include "text/unicode.h"

namespace assistant {
namespace {

// Both names lie in the same folder, because a rename can replace a file in one step only within
// one file system.
constexpr std::string_view connections_file = "connections.json";
constexpr std::string_view connections_temporary = "connections.new";

constexpr json::Field<Connection> connection_fields[] = {
    {"acknowledged", json::into<&Connection::acknowledged>, json::optional},
    {"enabled", json::into<&Connection::enabled>, json::optional},
    {"mode", json::into<&Connection::mode>, json::optional},
    {"model", json::into<&Connection::model>, json::optional},
};
// A key outside the four above makes the whole connection fail instead of being dropped silently.
constexpr json::RecordForm connection_form{.type = "struct Connection",
                                           .fields = connection_fields,
                                           .array = json::Array::Leading,
                                           .other_keys = json::OtherKeys::Refused};

// Joins the parts unchecked: "openai" and ".key" give openai.key in the folder. Callers run
// check_company first, so that a name with a slash never becomes part of a path.
std::filesystem::path company_file(const std::filesystem::path& folder,
                                   std::string_view company, std::string_view suffix) {
  return folder / (std::string(company) + std::string(suffix));
}

Result<void> check_company(std::string_view company) {
  if (!known_company(company)) return fail(std::string(unknown_company));
  return {};
}

// Writes `bytes` to `temporary` (created or emptied, set to 0600), flushes
// it and renames it over `target`.
Result<void> replace_file(const std::filesystem::path& temporary,
                          const std::filesystem::path& target, std::string_view bytes) {
  // O_TRUNC also clears what an interrupted earlier write may have left under the temporary name.
  const file::Descriptor fd = TRY(files::open(temporary, O_WRONLY | O_CREAT | O_TRUNC));
  // The mode given to open counts only when the file is created, so a leftover file would keep its
  // old one. It is set before the bytes are written, so the content is never there under a wider
  // mode.
  if (::fchmod(fd.get(), 0600) != 0) return fail(Error::from_errno(errno));
  TRY(file::write_all(fd.get(), bytes));
  // The bytes must be on disk before the rename; otherwise a crash could leave the target's name
  // on an empty or partial file. When a step up to here fails, the target is still the old one.
  if (::fsync(fd.get()) != 0) return fail(Error::from_errno(errno));
  return file::rename_over(temporary, target);
}

// Whether a key holds a control character, which would end or split the
// header line it is sent in.
bool has_control_character(std::string_view key) {
  return std::ranges::any_of(key, [](char c) {
    // Where char is signed, a byte of a non-ASCII character is negative: 0xC3 would be -61, below
    // 0x20, and be taken for a control character.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// The lock is held for as long as the caller keeps the returned guard.
Result<Assistant::BusyGuard> wait_for_busy(Assistant& assistant) {
  auto guard = assistant.busy.lock();
  if (!guard) return fail(std::string(settings_unavailable));
  return std::move(*guard);
}

}  // namespace

bool known_company(std::string_view company) {
  return company == anthropic || company == openai;
}

// Accepts 1 to 120 ASCII characters. The ranges are spelled out so that the result does not depend
// on the locale, as it would with isalnum.
bool valid_model_name(std::string_view model) {
  if (model.empty() || model.size() > 120) return false;
  return std::ranges::all_of(model, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '/' || c == ':' || c == '_';
  });
}

Result<Connection> connection_from_json(const Json& value) {
  return json::read_record<connection_form>(value);
}

// The first connection that cannot be read fails the whole map. Company names are not judged here:
// settings drops unknown ones, validate_preferences refuses them.
Result<Connections> connections_from_json(const Json& value) {
  if (!value.is_object()) return fail(json::invalid_type(value, "a map"));
  Connections connections;
  for (const auto& [company, connection] : value.items()) {
    connections.insert_or_assign(company, TRY(connection_from_json(connection)));
  }
  return connections;
}

Json to_json(const Connection& connection) {
  return Json{{"acknowledged", connection.acknowledged},
              {"enabled", connection.enabled},
              {"mode", connection.mode},
              {"model", connection.model}};
}

Json to_json(const Connections& connections) {
  // Starts as an object and not as null, so that no connections become {}, which
  // connections_from_json reads back; it would refuse null.
  Json object = Json::object();
  for (const auto& [company, connection] : connections) {
    object[company] = to_json(connection);
  }
  return object;
}

Result<Connections> settings(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / connections_file;
  struct stat status {};
  // Without a settings file there are simply no connections yet. A file that exists but cannot be
  // read or parsed is an error.
  if (::stat(path.c_str(), &status) != 0) return Connections();
  const std::string text = TRY(files::read(path));
  // A company given twice: the later connection counts. Inside a
  // connection every key may stand once.
  const Json value =
      TRY(json::parse_strict(text, [](const Json::json_pointer& object,
                                      std::string_view) { return object.empty(); }));
  Connections connections = TRY(connections_from_json(value));
  // Runs after the conversion, so an unknown company is ignored only if its connection has a valid
  // form.
  std::erase_if(connections,
                [](const auto& entry) { return !known_company(entry.first); });
  return connections;
}

// The temporary name is fixed, so two saves at once would write into the same file.
// restore_preferences keeps them apart with the busy lock.
Result<void> save_settings(const std::filesystem::path& folder,
                           const Connections& connections) {
  return replace_file(folder / connections_temporary, folder / connections_file,
                      json_text(to_json(connections)));
}

// With a key it saves and returns an empty string; without one it returns the stored key. The key
// is written exactly as given; trimming and the checks happen on reading.
Result<std::string> key_store(const std::filesystem::path& folder,
                              std::string_view company,
                              std::optional<std::string_view> key) {
  TRY(check_company(company));
  const std::filesystem::path path = company_file(folder, company, ".key");
  if (key) {
    TRY(replace_file(company_file(folder, company, ".key.new"), path, *key));
    return std::string();
  }
  const auto stored = files::read(path);
  // A missing, unreadable or undecodable file gives the same answer as an empty one: no key is
  // saved.
  if (!stored || !text::is_valid_utf8(*stored)) return fail(std::string(no_key_saved));
  const std::string_view trimmed = text::trim(*stored);
  if (trimmed.empty()) return fail(std::string(no_key_saved));
  if (has_control_character(trimmed)) return fail(std::string(invalid_key));
  return std::string(trimmed);
}

// Empties and opens the file itself, without the temporary file and rename of replace_file, so the
// old content is gone at once.
Result<file::Descriptor> private_file(const std::filesystem::path& path) {
  return files::open(path, O_WRONLY | O_CREAT | O_TRUNC);
}

Result<void> record(const std::filesystem::path& folder, std::string_view company,
                    const Json& value) {
  TRY(check_company(company));
  // Line feed and value go out together, and O_APPEND puts them at the current end of the file.
  // log_text relies on these line feeds to find whole lines.
  std::string line = json_text(value);
  line += '\n';
  const file::Descriptor fd = TRY(files::open(company_file(folder, company, ".jsonl"),
                                              O_WRONLY | O_CREAT | O_APPEND));
  TRY(file::write_all(fd.get(), line));
  if (::fsync(fd.get()) != 0) return fail(Error::from_errno(errno));
  return {};
}

Result<std::string> log_text(const std::filesystem::path& folder,
                             std::string_view company) {
  TRY(check_company(company));
  const std::filesystem::path path = company_file(folder, company, ".jsonl");
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::string();
  // Opening a named pipe for reading would otherwise block until somebody writes to it. With
  // O_NONBLOCK the open returns, and the check of the file type below refuses the pipe.
  const file::Descriptor fd = TRY(files::open(path, O_RDONLY | O_NONBLOCK));
  // Asks again through the descriptor, because the path may have come to name another file since
  // the first look.
  if (::fstat(fd.get(), &status) != 0) return fail(Error::from_errno(errno));
  if (!S_ISREG(status.st_mode)) return fail(std::string(file::not_regular_file));
  const auto size = static_cast<std::uint64_t>(status.st_size);
  // The byte before the window tells whether the window begins a line.
  const std::uint64_t from = size > log_shown ? size - log_shown - 1 : 0;
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size - from));
  char buffer[65536];
  // Reads until the end of the file and not up to the size found above, so lines added meanwhile
  // are included. Short reads continue at the new offset.
  for (std::uint64_t at = from;;) {
    const ssize_t got = ::pread(fd.get(), buffer, sizeof buffer, static_cast<off_t>(at));
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    at += static_cast<std::uint64_t>(got);
  }
  std::string text;
  // The second condition matters when the log was short at first but grew past the limit while it
  // was read.
  if (from == 0 && bytes.size() <= log_shown) {
    text = std::move(bytes);
  } else {
    // Only whole lines: from just after the first line feed on.
    const std::size_t line_start = std::min(bytes.find('\n'), bytes.size() - 1) + 1;
    // With log_shown at 100 and a size of 250, reading starts at 149. A line feed at index 0 gives
    // line_start 1: the note counts 150 bytes and the full 100 follow. With the first one at index
    // 30, the note counts 180 and 70 follow. Without any line feed, line_start is the full length
    // and only the note remains.
    text = fmt::format("{} earlier bytes of this log are not shown\n", from + line_start);
    text.append(bytes, line_start);
  }
  // Checked after the cut: the window may begin inside a character, but the text after a line feed
  // cannot, as that byte is never part of a longer UTF-8 sequence.
  if (!text::is_valid_utf8(text)) {
    return fail("The activity log is not valid UTF-8 text");
  }
  return text;
}

Result<Json> preference_snapshot(Assistant& assistant) {
  const Assistant::BusyGuard held = TRY(wait_for_busy(assistant));
  return preference_snapshot(assistant, held);
}

// The unnamed guard is not used; it makes the caller show that the lock is held.
Result<Json> preference_snapshot(const Assistant& assistant,
                                 const Assistant::BusyGuard&) {
  return to_json(TRY(settings(assistant.folder)));
}

Result<void> validate_preferences(const Json& value) {
  const Connections connections = TRY(connections_from_json(value));
  for (const auto& [company, connection] : connections) {
    if (!known_company(company)) return fail(std::string(unknown_company));
    // Mode "key" is open to both companies, "subscription" to anthropic alone.
    if (!(connection.mode == "key" ||
          (connection.mode == "subscription" && company == anthropic))) {
      return fail("Invalid connection mode");
    }
    if (!valid_model_name(connection.model)) return fail("Invalid model name");
  }
  return {};
}

Result<void> restore_preferences(Assistant& assistant, const Json& value) {
  // Checked before the wait, so that a bad value fails at once. The overload below checks again
  // because it can also be called directly.
  TRY(validate_preferences(value));
  const Assistant::BusyGuard held = TRY(wait_for_busy(assistant));
  return restore_preferences(assistant, held, value);
}

Result<void> restore_preferences(const Assistant& assistant, const Assistant::BusyGuard&,
                                 const Json& value) {
  TRY(validate_preferences(value));
  // Replaces the whole file: a company missing from the value has no saved connection afterwards.
  return save_settings(assistant.folder, TRY(connections_from_json(value)));
}

}  // namespace assistant
