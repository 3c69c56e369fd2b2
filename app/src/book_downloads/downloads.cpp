/*
 * Carries out one named book action at a time and answers with JSON. The entry function claims a
 * shared busy flag, resets the progress and the cancel flag, lets `run` pick the action, and then
 * records the outcome. Lists and editions put their books into a cache keyed by id, and the other
 * actions take a book only from there, so a list must be loaded first; a Sefaria title also needs
 * its editions loaded before details or install. Cache locks are held only for short copies, not
 * during network work.
 */
#include "book_downloads/downloads.h"

#include <fmt/format.h>

#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "book_downloads/catalog/books.h"
#include "book_downloads/catalog/crosswire.h"
#include "book_downloads/catalog/ebible.h"
#include "book_downloads/catalog/orvane_library.h"
#include "book_downloads/catalog/sefaria.h"
#include "book_downloads/install.h"
#include "book_downloads/transfer.h"
#include "module/reader.h"
#include "reference/verse_ref.h"

namespace book_downloads {
namespace {

// A source's list: where it is fetched and how it is read.
struct Source {
  std::string_view name;
  // A pointer to a member, so the table can be constant while the address comes from the endpoints
  // of the Downloads in use.
  std::string http::Endpoints::*origin;
  std::string_view path;
  // Reads the fetched bytes.
  Result<std::vector<Book>> (*parse)(std::string_view bytes,
                                     const http::Endpoints& endpoints);
  std::string_view context;  // put before a parser's reason
};

// The catalogue parsers take different arguments; this and the next three wrappers give them the
// one signature the table can hold.
Result<std::vector<Book>> parse_orvane_library(std::string_view bytes,
                                               const http::Endpoints& endpoints) {
  return catalog::orvane_library(bytes, catalog::library_base(endpoints.books));
}

Result<std::vector<Book>> parse_ebible(std::string_view bytes,
                                       const http::Endpoints& endpoints) {
  return catalog::ebible(bytes, endpoints.ebible);
}

Result<std::vector<Book>> parse_crosswire(std::string_view bytes,
                                          const http::Endpoints& endpoints) {
  return catalog::crosswire(bytes, endpoints.crosswire);
}

// Titles take no address from the endpoints; the links to fetch come later, from `editions`.
Result<std::vector<Book>> parse_sefaria(std::string_view bytes, const http::Endpoints&) {
  return catalog::sefaria_titles(bytes);
}

// The four sources. Never changes.
constexpr Source sources[] = {
    {orvane_library_source, &http::Endpoints::books, "/library/catalogue.json",
     parse_orvane_library, "Our library changed its book list. Please try again later"},
    {crosswire_source, &http::Endpoints::crosswire,
     "/ftpmirror/pub/sword/raw/mods.d.tar.gz", parse_crosswire,
     "CrossWire changed its book list. Please try again later"},
    {ebible_source, &http::Endpoints::ebible, "/Scriptures/translations.csv",
     parse_ebible, "eBible changed its translation list. Please try again later"},
    {sefaria_source, &http::Endpoints::sefaria, "/api/index", parse_sefaria,
     "Sefaria changed its book list. Please try again later"},
};

// Everything one action works with.
struct Action {
  // Holds references only, so it must not outlive the `run` call that makes it.
  Downloads& downloads;
  const ShellHooks& shell;
  http::Client& client;
  const CancelFlag& cancel;
  SharedProgress& progress;
};

// A copy of the cached book `id`, or none.
Result<std::optional<Book>> cached(Downloads& downloads, std::string_view id) {
  // Returning a copy lets the lock go at once, so the caller can spend a long time on the network
  // without blocking others. An unknown id is no error here; each caller has its own sentence for
  // it.
  const auto cache = TRY(downloads.cache().lock());
  const auto found = cache->find(std::string(id));
  if (found == cache->end()) return std::nullopt;
  return found->second;
}

// The common end of "list" and "editions".
Result<Json> answer_list(Action& action, std::vector<Book> books) {
  // Checked before the cache is touched, so a list cancelled by now leaves no books behind.
  TRY(check_cancel(action.cancel));
  books = catalog::unique(std::move(books));
  {
    // The block frees the lock before the JSON is made. Books are added or replaced by id and
    // others stay, so an earlier source's books can still be chosen; loading a list again also
    // overwrites a size that `details` had stored.
    auto cache = TRY(action.downloads.cache().lock());
    for (const Book& book : books) (*cache)[book.id] = book;
  }
  return to_json(std::span<const Book>(books));
}

Result<Json> list(Action& action, std::string_view id) {
  const Source* source = nullptr;
  for (const Source& candidate : sources) {
    if (candidate.name == id) source = &candidate;
  }
  // An unknown source is refused before any request is sent.
  if (source == nullptr) return fail("Unknown book source");
  const http::Endpoints& endpoints = action.downloads.endpoints();
  std::optional<std::string> bytes =
      TRY(fetch(action.client, endpoints.*(source->origin) + std::string(source->path),
                action.cancel, action.progress));
  // The parser sees only a view of the bytes, which are freed on the next line, so the books it
  // returns must own their text.
  auto books = source->parse(*bytes, endpoints);
  bytes.reset();  // the list's bytes are not kept while the answer is made
  if (!books) return fail(std::move(books.error()).context(std::string(source->context)));
  return answer_list(action, std::move(*books));
}

Result<Json> editions(Action& action, std::string_view id) {
  const auto book = TRY(cached(action.downloads, id));
  if (!book) return fail("Choose a book again");
  // An empty url marks a title whose edition is still to be chosen. A book with a url is already
  // an edition and has no further editions to list.
  if (book->source != sefaria_source || !book->url.empty()) {
    return fail("Choose a Sefaria title");
  }
  const std::string& origin = action.downloads.endpoints().sefaria;
  std::optional<std::string> bytes =
      TRY(fetch(action.client,
                fmt::format("{}/api/texts/versions/{}", origin,
                            catalog::path_segment(book->source_id)),
                action.cancel, action.progress));
  auto books = catalog::sefaria_versions(*book, *bytes, origin);
  bytes.reset();
  if (!books) {
    return fail(std::move(books.error())
                    .context("Sefaria changed its edition list. Please try again later"));
  }
  return answer_list(action, std::move(*books));
}

Result<Json> details(Action& action, std::string_view id) {
  auto book = TRY(cached(action.downloads, id));
  if (!book) return fail("Choose a book again");
  if (book->url.empty()) return fail("Choose an edition first");
  // The size is a courtesy: when the source does not tell it, the book keeps the size and note it
  // had, and the action still succeeds.
  if (const auto size = probe_size(action.client, book->url)) {
    book->size = *size;
    book->size_note = "Download size";
  }
  TRY(check_cancel(action.cancel));
  {
    // The lock is taken anew, since `cached` released it before the size was asked for. Storing
    // the book lets a later action see the size.
    auto cache = TRY(action.downloads.cache().lock());
    (*cache)[std::string(id)] = *book;
  }
  return to_json(*book);
}

Result<Json> install_book(Action& action, std::string_view id) {
  const auto book = TRY(cached(action.downloads, id));
  if (!book) return fail("Load the book list and choose a book again");
  if (book->url.empty()) return fail("Choose an edition first");
  // The folder is asked for before anything is downloaded, so a failure there costs no transfer.
  const Folders folders{TRY(action.shell.downloads_folder()),
                        action.downloads.modules_folder(), action.downloads.converter()};
  const std::filesystem::path installed =
      TRY(install(*book, folders, action.client, action.cancel, action.progress));
  auto reader = TRY(module::ModuleReader::open(installed));
  const auto first = TRY(reader.first_reference());
  Json answer = Json::object();
  answer["id"] = book->id;
  answer["path"] = installed.string();
  // A module without a first reference gives null here, so whoever reads the answer must allow for
  // it.
  answer["reference"] = first ? reference::to_json(*first) : Json();
  return answer;
}

// The action itself, between the start and the end of the operation.
Result<Json> run(Downloads& downloads, std::string_view name, std::string_view id,
                 const ShellHooks& shell) {
  http::Client client = TRY(book_downloads::client(downloads.endpoints()));
  Action action{downloads, shell, client, *downloads.cancel_flag(),
                *downloads.progress()};
  if (name == "list") return list(action, id);
  if (name == "editions") return editions(action, id);
  if (name == "details") return details(action, id);
  if (name == "install") return install_book(action, id);
  return fail("Unknown book action");
}

}  // namespace

Downloads::Downloads(std::filesystem::path modules_folder,
                     std::filesystem::path converter, http::Endpoints endpoints)
    : modules_folder_(std::move(modules_folder)),
      converter_(std::move(converter)),
      endpoints_(std::move(endpoints)) {}

// Can be called while an action runs, because the action releases this lock before its work begins
// and takes it again at the end.
Result<Json> Downloads::progress_json() const {
  const auto progress = TRY(progress_->lock());
  return to_json(*progress);
}

// Returns only when the action has ended, so the caller is blocked for the whole download. The
// result is given twice: as the return value, and as the progress message for those who poll.
Result<Json> book_download_action(Downloads& downloads, std::string_view action,
                                  std::string_view id, const ShellHooks& shell) {
  SharedProgress& progress = *downloads.progress();
  {
    // The test and the start under one hold: of two calls at once, exactly
    // one starts.
    auto shared = TRY(progress.lock());
    // Refused before anything is changed, so the running operation keeps its message, its counts
    // and its cancel flag.
    if (shared->busy) return fail(std::string(another_operation));
    shared->message = "Contacting the source…";
    shared->received = 0;
    shared->total.reset();
    shared->busy = true;
    // Cleared as part of the start, so a cancel meant for an earlier operation cannot stop this
    // one, while one that arrives from here on counts.
    downloads.cancel_flag()->store(false, std::memory_order_relaxed);
  }
  // The lambda turns every way out, early returns and exceptions included, into one value, so
  // control always reaches the closing block.
  Result<Json> answer = [&]() -> Result<Json> {
    // Whatever happens inside, the operation ends below, or busy would
    // stay set for the rest of the program.
    try {
      return run(downloads, action, id, shell);
    } catch (const std::exception& failure) {
      return fail(fmt::format("The book operation failed inside: {}", failure.what()));
    } catch (...) {
      return fail("The book operation failed inside");
    }
  }();
  {
    auto shared = TRY(progress.lock());
    shared->busy = false;
    shared->message = answer ? std::string("Finished") : answer.error().text();
    // Under the lock, so that a poll that sees "Finished" may count on the
    // event having gone; announcing never waits.
    if (answer) shell.announce();
  }
  return answer;
}

}  // namespace book_downloads
