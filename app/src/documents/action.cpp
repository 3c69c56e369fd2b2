/*
 * Turns a named action with JSON arguments into calls on the documents index, and their results
 * into JSON. library_action opens the index, run picks the work by name, and the answer's keys are
 * sorted at the end. text_arg, bool_arg and page_arg fall back to a default, while required and
 * the parsers fed by it can fail. TRY hands the first failure to the caller, and steps already
 * done stay done.
 */
#include "documents/action.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "documents/index.h"
#include "documents/paths.h"
#include "json/reading.h"
#include "json/value.h"
#include "reference/verse_ref.h"
#include "search/query.h"

namespace documents {
namespace {

namespace fs = std::filesystem;

// The value under `key`, or nothing when `args` is no object or lacks it.
const Json* find(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  const auto found = args.find(key);
  // The pointer leads into args, so it must not outlive it.
  return found == args.end() ? nullptr : &*found;
}

std::string text_arg(const Json& args, std::string_view key,
                     std::string_view fallback = {}) {
  const Json* value = find(args, key);
  if (value == nullptr || !value->is_string()) return std::string(fallback);
  return value->get<std::string>();
}

// Other kinds are not converted: "no" for `visible` gives the fallback, true, and so shows the
// document.
bool bool_arg(const Json& args, std::string_view key, bool fallback) {
  const Json* value = find(args, key);
  if (value == nullptr || !value->is_boolean()) return fallback;
  return value->get<bool>();
}

// A non-negative whole number cut to its low 32 bits; 1 otherwise.
std::uint32_t page_arg(const Json& args) {
  const Json* value = find(args, "page");
  if (value == nullptr) return 1;
  // The cast keeps the low 32 bits: 4294967298 is 2^32 + 2 and gives page 2.
  if (value->is_number_unsigned())
    return static_cast<std::uint32_t>(value->get<std::uint64_t>());
  if (value->is_number_integer()) {
    const std::int64_t number = value->get<std::int64_t>();
    return number < 0 ? 1 : static_cast<std::uint32_t>(number);
  }
  if (value->is_number_float()) {
    const double number = value->get<double>();
    // The bound is 2^64. Converting a double outside the target's range is undefined, so the range
    // is tested before the cast; NaN fails the first comparison. 2.0 gives 2, while 2.5 gives 1.
    if (number >= 0 && number < 18446744073709551616.0 && std::trunc(number) == number) {
      return static_cast<std::uint32_t>(static_cast<std::uint64_t>(number));
    }
  }
  return 1;
}

// Fails only for a missing key. A null stored under the key is returned, and judging it is left to
// the caller.
Result<const Json*> required(const Json& args, std::string_view key) {
  const Json* value = find(args, key);
  if (value == nullptr) return fail(json::missing_field(key));
  return value;
}

template <class T, class Write>
Json array_of(const std::vector<T>& items, Write write) {
  // A default-made Json is null; starting from an array makes an empty list answer [].
  Json array = Json::array();
  for (const T& item : items) array.push_back(write(item));
  return array;
}

Json hits_value(const std::vector<Hit>& hits) {
  return array_of(hits, [](const Hit& hit) { return to_value(hit); });
}

Result<std::vector<fs::path>> paths_arg(const Json& args) {
  const Json& value = *TRY(required(args, "paths"));
  if (!value.is_array()) return fail(json::invalid_type(value, "a sequence"));
  std::vector<fs::path> paths;
  paths.reserve(value.size());
  // The first element that is no string fails the whole call, before bring_in has copied anything.
  for (const Json& path : value) paths.emplace_back(TRY(json::string(path)));
  return paths;
}

Result<Json> list(Index& index, const ActionContext& context) {
  Json answer = Json::object();
  answer["built_in"] =
      array_of(TRY(index.builtins()), [](const Json& entry) { return entry; });
  answer["options"] = to_value(TRY(index.options()));
  answer["copies"] =
      array_of(index.copied(), [](const CopiedEntry& entry) { return to_value(entry); });
  answer["documents"] = array_of(
      TRY(index.list()), [](const Document& document) { return to_json(document); });
  std::string status;
  if (auto held = context.status->lock()) status = **held;
  answer["status"] = std::move(status);
  return answer;
}

Result<Json> search(Index& index, const Json& args) {
  // A `query` that is an object decides the matter: if it is faulty the call fails, even with a
  // usable `text` beside it. A `query` of another kind is passed over.
  if (const Json* query = find(args, "query"); query != nullptr && query->is_object()) {
    return hits_value(TRY(index.search_query(TRY(search::query_from_json(*query)))));
  }
  return hits_value(TRY(index.search(text_arg(args, "text"))));
}

Result<Json> convert(Index& index, const ActionContext& context, const std::string& path,
                     const Json& args) {
  const std::string kind = text_arg(args, "kind");
  const std::string title = text_arg(args, "title");
  const std::string scheme = text_arg(args, "scheme", "eng");
  // The rows are parsed before the index looks at the kind, so a malformed row is the failure
  // reported even when the kind is missing too.
  const std::vector<Draft> rows = TRY(drafts_from_json(*TRY(required(args, "rows"))));
  const fs::path written = TRY(index.convert(path, kind, title, scheme, rows));
  {
    // The module file is already written, and the block frees the lock before the answer is made.
    // The scan's result is dropped, so it does not alter the answer.
    auto library = context.library.lock();
    if (!library) return fail(std::string(catalog_unavailable));
    (void)(*library)->scan();
  }
  return path_text(written);
}

Result<Json> run(Index& index, const ActionContext& context, std::string_view action,
                 const Json& args) {
  const std::string path = text_arg(args, "path");
  if (action == "list") return list(index, context);
  if (action == "pages") {
    return array_of(TRY(index.pages(path)),
                    [](const Page& page) { return to_value(page); });
  }
  if (action == "image") return Json(TRY(index.image(path, page_arg(args))));
  if (action == "draft") {
    return array_of(TRY(index.draft(path)),
                    [](const Draft& row) { return to_json(row); });
  }
  if (action == "search") return search(index, args);
  if (action == "convert") return convert(index, context, path, args);
  if (action == "bring-in") return to_value(TRY(index.bring_in(TRY(paths_arg(args)))));
  if (action == "mentions") {
    const auto verse =
        TRY(reference::verse_ref_from_json(*TRY(required(args, "reference"))));
    return to_value(TRY(index.mapped_mentions(verse, text_arg(args, "scheme", "eng"))));
  }
  if (action == "configure") {
    // Parsed in full before configure runs, so malformed options change nothing.
    Options options = TRY(options_from_json(*TRY(required(args, "options"))));
    TRY(index.configure(std::move(options), bool_arg(args, "rebuild", false)));
    return Json();
  }
  if (action == "languages") {
    return array_of(TRY(index.languages()),
                    [](const std::string& name) { return Json(name); });
  }
  if (action == "remove-copied") {
    TRY(index.remove_copied(path));
    return Json();
  }
  if (action == "builtin-visible") {
    // The event is sent only once the change has succeeded. It carries the path that show_builtin
    // returned, not the id, and a failure to send it does not fail the action.
    const std::string stored =
        TRY(index.show_builtin(text_arg(args, "id"), bool_arg(args, "visible", true)));
    Json payload = Json::object();
    payload["path"] = stored;
    (void)context.platform.emit(std::nullopt, books_changed_event, payload);
    return Json();
  }
  if (action == "page-references") {
    return array_of(
        TRY(index.page_references(path, page_arg(args))),
        [](const reference::VerseRef& verse) { return reference::to_json(verse); });
  }
  // Names are compared exactly, so "List" and "remove_copied" end here.
  return fail(std::string(unknown_action));
}

}  // namespace

Result<Json> library_action(const ActionContext& context, std::string_view action,
                            const Json& args) {
  Index index = TRY(Index::open(context.data_folder));
  Json answer = TRY(run(index, context, action, args));
  // One sort serves every action, so the functions above may add keys in any order: list adds
  // `options` before `copies`, yet the answer has them the other way round.
  json::sort_keys(answer);
  return answer;
}

}  // namespace documents
