#include "notes/command.h"

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "reference/verse_ref.h"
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

struct Action {
  std::string_view name;
  Result<ActionAnswer> (*run)(Notes&, const Json&);
};

// Every action by name; a new action is one more row.
constexpr std::array<Action, 5> actions{{
    {"get", get},
    {"list", list},
    {"save", save},
    {"matching", matching},
    {"mapped", mapped},
}};

}  // namespace

Result<ActionAnswer> notes_action(Notes& notes, std::string_view action,
                                  const Json& args) {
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
