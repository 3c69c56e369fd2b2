#include "notes/command.h"

#include <array>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "error/report.h"
#include "reference/verse_ref.h"
#include "text/unicode.h"
#include "versification/scheme.h"

namespace notes {
namespace {

// The value of `key` in `args`, or null when absent or `args` is no object.
const Json& argument(const Json& args, std::string_view key) {
  static const Json absent;  // null, never changed
  if (!args.is_object()) return absent;
  const auto found = args.find(key);
  return found == args.end() ? absent : *found;
}

// A text argument: its string, else "".
std::string text_argument(const Json& args, std::string_view key) {
  const Json& value = argument(args, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

Json to_json_array(std::vector<Item> items) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(items.size());
  for (Item& item : items) out.push_back(to_json(std::move(item)));
  return out;
}

Result<ActionAnswer> get(Notes& notes, const Json& args) {
  return ActionAnswer{to_json(TRY(notes.get(text_argument(args, "id"))))};
}

Result<ActionAnswer> list(Notes& notes, const Json&) {
  return ActionAnswer{to_json_array(TRY(notes.summaries()))};
}

Result<ActionAnswer> save(Notes& notes, const Json& args) {
  Item item = TRY(item_from_json(argument(args, "item")));
  return ActionAnswer{to_json(TRY(notes.save(std::move(item)))), true};
}

Result<ActionAnswer> matching(Notes& notes, const Json& args) {
  const reference::VerseRef passage =
      TRY(reference::verse_ref_from_json(argument(args, "passage")));
  const std::string scheme = text_argument(args, "scheme");
  const std::string kind = text_argument(args, "kind");
  Json out = Json::array();
  for (const Item& summary : TRY(notes.summaries())) {
    if (summary.deleted || summary.kind != kind || !summary.matches(scheme, passage)) {
      continue;
    }
    out.push_back(to_json(TRY(notes.get(summary.id))));
  }
  return ActionAnswer{std::move(out)};
}

Json mapped_entry(const Item& note, const reference::VerseRef& verse) {
  Json entry = Json::object();
  entry["id"] = note.id;
  entry["kind"] = note.kind;
  entry["label"] = note.label;
  entry["color"] = note.color;
  entry["passage"] = reference::to_json(verse);
  return entry;
}

Result<ActionAnswer> mapped(Notes& notes, const Json& args) {
  const std::string scheme = text_argument(args, "scheme");
  // Looked up once for the whole list; an unknown name maps nothing.
  const auto target = versification::Scheme::standard(scheme);
  Json out = Json::array();
  for (const Item& note : TRY(notes.summaries())) {
    if (note.deleted || !note.passage) continue;
    if (note.scheme == scheme) {
      out.push_back(mapped_entry(note, *note.passage));
      continue;
    }
    if (!target) continue;
    const auto own = versification::Scheme::standard(note.scheme);
    if (!own) continue;
    for (const reference::VerseRef& verse : (*own)->map_to(*note.passage, **target)) {
      out.push_back(mapped_entry(note, verse));
    }
  }
  return ActionAnswer{std::move(out)};
}

// A path as the interface receives it: its text, with bytes that are not
// UTF-8 as U+FFFD.
Json path_json(const std::filesystem::path& path) {
  return text::to_valid_utf8(path.native());
}

Result<ActionAnswer> daily(Notes& notes, const Json&) {
  TRY(notes.daily());
  return ActionAnswer{nullptr};
}

Result<ActionAnswer> backup(Notes& notes, const Json&) {
  return ActionAnswer{path_json(TRY(notes.backup(manual_backup)))};
}

Result<ActionAnswer> backups(Notes& notes, const Json&) {
  Json out = Json::array();
  for (const std::filesystem::path& path : TRY(notes.backups())) {
    out.push_back(path_json(path));
  }
  return ActionAnswer{std::move(out)};
}

Result<ActionAnswer> backup_location(Notes& notes, const Json&) {
  return ActionAnswer{path_json(TRY(notes.backup_folder()))};
}

Result<ActionAnswer> backup_folder(Notes& notes, const Json& args) {
  TRY(notes.set_backup_folder(text_argument(args, "folder")));
  return ActionAnswer{nullptr};
}

Result<ActionAnswer> preview(Notes& notes, const Json& args) {
  return ActionAnswer{to_json_array(TRY(notes.preview(text_argument(args, "path"))))};
}

Result<ActionAnswer> restore(Notes& notes, const Json& args) {
  return ActionAnswer{path_json(TRY(notes.restore(text_argument(args, "path")))), true};
}

Result<ActionAnswer> import(Notes& notes, const Json& args) {
  const TopicImport done = TRY(notes.import_topics(text_argument(args, "path")));
  if (done.skipped > 0) {
    // The answer is the number written; the interface has no place for the
    // rest, so the topics left out are at least told on standard error.
    report_failure("Topic import left out {} topics larger than a note may be",
                   done.skipped);
  }
  return ActionAnswer{done.inserted, true};
}

struct Action {
  std::string_view name;
  Result<ActionAnswer> (*run)(Notes&, const Json&);
};

// Every action by name; a new action is one more row.
constexpr std::array<Action, 13> actions{{
    {"get", get},
    {"list", list},
    {"save", save},
    {"matching", matching},
    {"mapped", mapped},
    {"daily", daily},
    {"backup", backup},
    {"backups", backups},
    {"backup-location", backup_location},
    {"backup-folder", backup_folder},
    {"preview", preview},
    {"restore", restore},
    {"import", import},
}};

}  // namespace

Result<ActionAnswer> notes_action(Notes& notes, std::string_view action,
                                  const Json& args) {
  // Without a store every action answers why, before its arguments are read.
  if (const auto usable = notes.usable(); !usable)
    return fail(usable.error().outermost());
  for (const Action& row : actions) {
    if (row.name != action) continue;
    Result<ActionAnswer> answer = row.run(notes, args);
    // The interface shows one sentence: the outermost, without its causes.
    if (!answer) return fail(answer.error().outermost());
    return answer;
  }
  return fail("Unknown notes action");
}

}  // namespace notes
