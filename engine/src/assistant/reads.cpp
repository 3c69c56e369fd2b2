// The read operations of a question.
#include <algorithm>
#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "assistant/context.h"
#include "documents/paths.h"
#include "reference/verse_ref.h"
#include "search/index.h"
#include "search/query.h"
#include "text/ascii.h"
#include "text/unicode.h"

namespace assistant {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view settings_changed = "Library settings changed; ask again";
constexpr std::string_view search_too_long = "Search is too long";
constexpr std::string_view cannot_share = "This document cannot be shared";
constexpr std::string_view not_indexed = "Page is not indexed";
constexpr std::string_view note_deleted = "Note is deleted";
constexpr std::string_view module_unavailable =
    "Module is not available to the assistant";

// For /a/b.pdf and page 3 the label is the file name, a middle dot and the page: b.pdf · page 3.
std::string page_label(std::string_view path, std::uint32_t page) {
  const std::string name = documents::path_text(fs::path(path).filename());
  return name + " \u00b7 page " + std::to_string(page);
}

Json page_target(std::string_view path, std::uint32_t page) {
  return Json{{"kind", "document"}, {"page", page}, {"path", path}};
}

// Shapes the message of a read that quotes text. The note reads pass an empty list of
// instructions, so theirs come out as an empty array and the member is still present.
Json instructions_and(std::vector<Instruction>& brought, Json quoted) {
  Json answer = Json::object();
  answer["instructions"] = to_json(brought);
  answer["quoted_data"] = std::move(quoted);
  return answer;
}

void bring(std::vector<Instruction>& brought, std::vector<Instruction> more) {
  std::move(more.begin(), more.end(), std::back_inserter(brought));
}

Json note_target(std::string_view id) { return Json{{"id", id}, {"kind", "note"}}; }

std::string note_text(const notes::Item& note) {
  return note.label + " " + plain(note.html);
}

}  // namespace

// An unknown key and a module that is not allowed fail with the same sentence, so the caller
// cannot tell them apart. The module is returned by value, which lets the reads use it after the
// access callback has ended.
Result<library::Installed> ContextData::module_for(const library::Library& library,
                                                   std::string_view key) const {
  for (const library::Installed& module : library.catalog().modules) {
    if (module.key == key && module_allowed(module)) return module;
  }
  return fail(std::string(module_unavailable));
}

// Carries out one operation and gives the JSON that goes back to the model. The branches that
// quote text share a pattern: check limits or permission, fetch the data, bring in README
// instructions where a path is involved, then pass the text through source(). The calls to
// source() come after the last check or TRY of their branch, so a read that fails there has not
// called it.
Result<Json> ContextData::read(const Request& request, documents::Index& index,
                               const Access& access, const fs::path& search_folder) {
  // The sharing tests below go by the stored options, so these must still equal the index's
  // present ones; otherwise a file could be shared under settings that no longer hold.
  const documents::Options now = TRY(index.options());
  if (!(now == options)) return fail(std::string(settings_changed));
  // README paths count as sent only when the read that brings them in
  // reaches the model: a failed read gives them back.
  const std::set<std::string> sent_before = sent;
  std::vector<Instruction> brought;
  // A return or a TRY inside this lambda leaves the lambda and not the method, so failures in the
  // branches still reach the restoring of the sent paths at the end.
  Result<Json> answer = std::visit(
      [&](const auto& operation) -> Result<Json> {
        using Operation = std::decay_t<decltype(operation)>;
        if constexpr (std::is_same_v<Operation, request::Catalog>) {
          Json entries = Json::array();
          // access lends the library and the notes to the callback; results leave it through
          // variables captured by reference.
          TRY(access([&](library::Library& library, notes::Notes&) -> Result<void> {
            for (const library::Installed& module : library.catalog().modules) {
              if (!module_allowed(module)) continue;
              Json books = Json::array();
              for (const library::Available& book : module.books) {
                books.push_back(library::to_json(book));
              }
              entries.push_back(Json{{"books", std::move(books)},
                                     {"key", module.key},
                                     {"kind", module.metadata.kind},
                                     {"title", module.metadata.title}});
            }
            return {};
          }));
          return Json{{"quoted_data", std::move(entries)}};
        } else if constexpr (std::is_same_v<Operation, request::SearchLibrary>) {
          if (operation.text.size() > search_text_limit) {
            return fail(std::string(search_too_long));
          }
          const std::vector<documents::Hit> hits = TRY(index.search(operation.text));
          Json quoted = Json::array();
          std::size_t kept = 0;
          for (const documents::Hit& hit : hits) {
            // Counts the hits that pass the sharing test, so hits that may not be shared do not
            // use up places in the answer.
            if (kept == sources_per_search) break;
            if (!shareable(hit.path, options) || refused(hit.path)) continue;
            ++kept;
            bring(brought, for_path(hit.path));
            quoted.push_back(source(page_label(hit.path, hit.page),
                                    page_target(hit.path, hit.page), hit.text));
          }
          return instructions_and(brought, std::move(quoted));
        } else if constexpr (std::is_same_v<Operation, request::ReadPage>) {
          // The path comes from the model, so it is tested before the index is asked for its
          // pages.
          if (!shareable(operation.path, options) || refused(operation.path)) {
            return fail(std::string(cannot_share));
          }
          const std::vector<documents::Page> pages = TRY(index.pages(operation.path));
          // Pages are matched by their number and not by their position in the list; a number that
          // no indexed page carries fails as not indexed.
          const auto page = std::find_if(pages.begin(), pages.end(), [&](const auto& p) {
            return p.number == operation.page;
          });
          if (page == pages.end()) return fail(std::string(not_indexed));
          bring(brought, for_path(operation.path));
          Json quoted = Json::array(
              {source(page_label(operation.path, operation.page),
                      page_target(operation.path, operation.page), page->text)});
          return instructions_and(brought, std::move(quoted));
        } else if constexpr (std::is_same_v<Operation, request::SearchNotes>) {
          if (operation.text.size() > search_text_limit) {
            return fail(std::string(search_too_long));
          }
          // Lower-cased once for all notes. An empty text is accepted and matches every live note,
          // because find gives 0 for an empty string.
          const std::string query = text::to_lower(operation.text);
          // A live note matches when its title, html, label and folder,
          // joined by spaces and lower-cased, hold the query. One buffer
          // serves every note; text that is all ASCII is lower-cased in it.
          std::string haystack;
          const auto matches = [&](const notes::NoteText& note) {
            if (note.deleted) return false;
            // The joining spaces let a query run over the edge of two neighbouring fields: a label
            // Paul and a folder Letters together hold "paul letters".
            const std::string_view parts[] = {note.title, " ", note.html,  " ",
                                              note.label, " ", note.folder};
            bool ascii = true;
            for (const std::string_view part : parts)
              ascii = ascii && text::is_ascii(part);
            if (ascii) {
              haystack.clear();
              for (const std::string_view part : parts)
                text::append_ascii_lower(haystack, part);
            } else {
              // Lower-casing is not always letter by letter (a final sigma
              // depends on its neighbours), so other text is lowered whole.
              haystack.clear();
              for (const std::string_view part : parts) haystack.append(part);
              haystack = text::to_lower(haystack);
            }
            return haystack.find(query) != std::string::npos;
          };
          std::vector<notes::Item> found;
          TRY(access([&](library::Library&, notes::Notes& notes) -> Result<void> {
            found = TRY(notes.find(matches, sources_per_search));
            return {};
          }));
          Json quoted = Json::array();
          for (const notes::Item& note : found) {
            quoted.push_back(source(note.title, note_target(note.id), note_text(note)));
          }
          return instructions_and(brought, std::move(quoted));
        } else if constexpr (std::is_same_v<Operation, request::ReadNote>) {
          notes::Item note;
          TRY(access([&](library::Library&, notes::Notes& notes) -> Result<void> {
            note = TRY(notes.get(operation.id));
            return {};
          }));
          // notes.get can give back a deleted note, so this test keeps one from being read by its
          // id; the search leaves them out in its own matching.
          if (note.deleted) return fail(std::string(note_deleted));
          Json quoted = Json::array(
              {source(note.title, note_target(operation.id), note_text(note))});
          return instructions_and(brought, std::move(quoted));
        } else if constexpr (std::is_same_v<Operation, request::SearchModule>) {
          if (operation.text.size() > search_text_limit) {
            return fail(std::string(search_too_long));
          }
          library::Installed module;
          TRY(access([&](library::Library& library, notes::Notes&) -> Result<void> {
            module = TRY(module_for(library, operation.key));
            return {};
          }));
          // The index is built or reused with no lock held: a first build
          // of a whole Bible would otherwise stop every chapter read.
          const std::atomic<bool> never{false};
          sqlite::Connection search_index =
              TRY(search::index(module.key, search_folder, never, {}));
          search::Query query;
          query.text = operation.text;
          query.limit = sources_per_search;
          const search::Results results =
              TRY(search::search(search_index, query, never, {}));
          // The module's source path decides which README instructions go along, as the document's
          // path does in the page reads.
          bring(brought, for_path(fs::path(module.metadata.source)));
          Json quoted = Json::array();
          for (const search::Hit& hit : results.hits) {
            quoted.push_back(
                source(module.metadata.title + " " + hit.label,
                       Json{{"key", module.key},
                            {"kind", "verse"},
                            {"reference", reference::to_json(hit.reference)}},
                       hit.text));
          }
          return instructions_and(brought, std::move(quoted));
        } else if constexpr (std::is_same_v<Operation, request::ReadPassage>) {
          library::Installed module;
          std::vector<module::Verse> verses;
          TRY(access([&](library::Library& library, notes::Notes&) -> Result<void> {
            // Comes first in the callback: a module that is not allowed fails before its chapter
            // is read, and both steps see the library within one access.
            module = TRY(module_for(library, operation.key));
            verses =
                TRY(library.chapter(operation.key, operation.book, operation.chapter));
            return {};
          }));
          bring(brought, for_path(fs::path(module.metadata.source)));
          // The label names the verse asked for, while the target below carries the entry's own
          // reference; for verse 4 in an entry covering 3 to 5 the two differ.
          const std::string label = module.metadata.title + " " + operation.book + " " +
                                    std::to_string(operation.chapter) + ":" +
                                    std::to_string(operation.verse);
          Json quoted = Json::array();
          for (const module::Verse& verse : verses) {
            // An entry may cover several verses, from reference.verse to end_verse. One covering 3
            // to 5 is kept when verse 4 is asked for, since 3 > 4 and 5 < 4 are both false, and
            // skipped for verse 6, since 5 < 6. When nothing covers the verse, the quoted list is
            // empty and the read still succeeds.
            if (verse.reference.verse > operation.verse ||
                verse.end_verse < operation.verse) {
              continue;
            }
            quoted.push_back(
                source(label,
                       Json{{"key", module.key},
                            {"kind", "verse"},
                            {"reference", reference::to_json(verse.reference)}},
                       plain(verse.markup)));
          }
          return instructions_and(brought, std::move(quoted));
        } else {
          // The visitor has to compile for every alternative of Request, so answers need a branch
          // too. The conversation loop handles an answer itself and does not ask for a read with
          // one.
          return fail("Answer is not a read operation");
        }
      },
      request);
  if (!answer) sent = sent_before;
  return answer;
}

}  // namespace assistant
