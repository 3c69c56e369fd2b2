#include "shell/commands.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>

#include "assistant/state.h"
#include "assistant/work.h"
#include "book_downloads/downloads.h"
#include "context/context.h"
#include "documents/action.h"
#include "documents/documents.h"
#include "error/report.h"
#include "import/command.h"
#include "json/record.h"
#include "library/catalog.h"
#include "library/mapped.h"
#include "module/module.h"
#include "notes/command.h"
#include "output/commands.h"
#include "output/document.h"
#include "platform/spelling.h"
#include "platform_paths/user_folders.h"
#include "preferences/folders.h"
#include "preferences/settings_file.h"
#include "reference/passage.h"
#include "search/commands.h"
#include "search/query.h"
#include "settings/downloads.h"
#include "settings/file.h"
#include "settings/merge.h"
#include "shell/application.h"
#include "shell/closing.h"
#include "shell/links.h"
#include "shell/panes.h"
#include "state/state.h"
#include "study/commands.h"
#include "updates/download.h"
#include "updates/install.h"
#include "updates/updates.h"

namespace shell {
namespace {

using Rows = std::vector<Command>;

// The program's own folder in the user's cache folder: search indexes and
// Strong's word indexes live there.
Result<std::filesystem::path> application_cache() {
  const auto cache_home = platform_paths::cache_home();
  if (!cache_home) return fail("Could not find the user's cache folder");
  return *cache_home / context::identifier;
}

// The failure whose only sentence is `error`'s outermost one.
std::unexpected<Error> outermost(const Error& error) { return fail(error.outermost()); }

Json texts_json(const std::vector<std::string>& texts) {
  Json answer = Json::array();
  for (const std::string& text : texts) answer.push_back(text);
  return answer;
}

// Settings -----------------------------------------------------------------

Result<Json> load_settings(Invocation& call) {
  const auto store = TRY(call.state<state::Store>("store"));
  settings::Settings copy;
  {
    const auto shared = TRY(store->current.lock());
    copy = shared->settings;
  }
  return settings::to_json(copy);
}

// The library changes waiting in `modules` made, under its lock `library`.
// Answers whether the hidden built-in books changed.
bool apply_pending(state::Modules& modules, library::Library& library) {
  state::LibraryChanges changes;
  if (auto pending = modules.pending.lock()) std::swap(changes, **pending);
  if (changes.roots) library.set_roots(std::move(*changes.roots));
  if (changes.hidden) library.set_hidden(std::move(*changes.hidden));
  return changes.hidden.has_value();
}

// Makes `change` to the library (its folders, its hidden built-in books):
// at once when its lock comes as Invocation::library would take it, else
// on the library queue after the calls waiting there, so that the window
// thread never waits for a scan. Whoever makes it makes every change
// waiting by then, the latest of each kind, and sends "books-changed" to
// every window when the hidden books changed.
Result<void> change_library(Invocation& call,
                            const std::shared_ptr<state::Modules>& modules,
                            state::LibraryChanges change) {
  {
    auto pending = TRY(modules->pending.lock());
    if (change.roots) pending->roots = std::move(change.roots);
    if (change.hidden) pending->hidden = std::move(change.hidden);
  }
  platform::Platform& platform = call.platform();
  if (auto held = TRY(call.library_if_free(*modules))) {
    const bool hidden_changed = apply_pending(*modules, **held);
    held.reset();
    if (hidden_changed) (void)platform.emit(std::nullopt, books_changed_event, Json());
    return {};
  }
  call.app.runtime().library_queue().push([modules, &platform] {
    bool hidden_changed = false;
    {
      auto library = modules->library.lock();
      if (!library) {
        report_failure("Could not change the module library: {}", library.error().text());
        return;
      }
      hidden_changed = apply_pending(*modules, **library);
    }
    if (hidden_changed) (void)platform.emit(std::nullopt, books_changed_event, Json());
  });
  return {};
}

Result<Json> save_settings(Invocation& call) {
  const Json& incoming = call.args.json("settings");
  const Json& base = call.args.json("base");
  const auto modules = TRY(call.state<state::Modules>("modules"));
  const auto documents = TRY(call.state<documents::Documents>("documents"));
  const auto store = TRY(call.state<state::Store>("store"));
  if (!store->writable) return fail(std::string(settings_file_not_writable));
  auto shared = TRY(store->current.lock());
  settings::Settings merged = TRY(settings::merge(shared->settings, incoming, base));
  TRY(settings::save(store->settings_path, merged));
  if (merged.extra_folders != shared->settings.extra_folders) {
    state::LibraryChanges change;
    change.roots = preferences::module_roots(documents->data_folder, merged);
    TRY(change_library(call, modules, std::move(change)));
  }
  shared->settings = std::move(merged);
  return Json();
}

Result<Json> set_builtin_visibility(Invocation& call) {
  const std::string& id = call.args.text("id");
  const bool visible = call.args.boolean("visible");
  const auto store = TRY(call.state<state::Store>("store"));
  const auto modules = TRY(call.state<state::Modules>("modules"));
  if (!store->writable) return fail(std::string(settings_not_writable));
  auto shared = TRY(store->current.lock());
  settings::Settings copy = shared->settings;
  std::erase(copy.hidden_books, id);
  if (!visible) copy.hidden_books.push_back(id);
  TRY(settings::save(store->settings_path, copy));
  // "books-changed" goes out once the library shows the change.
  state::LibraryChanges change;
  change.hidden = copy.hidden_books;
  TRY(change_library(call, modules, std::move(change)));
  shared->settings = std::move(copy);
  return Json();
}

// The module library ---------------------------------------------------------
//
// Each takes the library through Invocation::library: on the window thread
// a call that would wait for it is deferred to the library queue and
// answered from there, so nothing before that call may have effects.

Result<Json> rescan_modules(Invocation& call) {
  const auto modules = TRY(call.state<state::Modules>("modules"));
  auto library = TRY(call.library(*modules));
  (void)library->scan();
  return Json();
}

// The catalogue with its revision. A caller that gives the revision it
// holds as `known` is answered null while that is still current: the
// interface asks on every tick, and the catalogue of a large library is
// several hundred kilobytes of JSON to build, send and read.
Result<Json> module_catalog(Invocation& call) {
  const auto modules = TRY(call.state<state::Modules>("modules"));
  const auto library = TRY(call.library(*modules));
  const std::uint64_t revision = library->revision();
  if (call.args.has("known") && call.args.u32("known") == revision) return Json();
  Json answer = library::to_json(library->catalog());
  answer["revision"] = revision;
  return answer;
}

Result<Json> read_chapter(Invocation& call) {
  const auto modules = TRY(call.state<state::Modules>("modules"));
  auto library = TRY(call.library(*modules));
  // The whole chain: the reason a module was just refused, with its causes.
  const auto verses = TRY(library->chapter(call.args.text("key"), call.args.text("book"),
                                           call.args.u32("chapter")));
  return module::to_json(std::span<const module::Verse>(verses));
}

Result<Json> map_reference(Invocation& call) {
  const auto modules = TRY(call.state<state::Modules>("modules"));
  auto library = TRY(call.library(*modules));
  const auto mapped = library->map(call.args.text("from"), call.args.text("to"),
                                   call.args.verse_ref("reference"));
  if (!mapped) return outermost(mapped.error());
  return library::to_json(*mapped);
}

Result<Json> strong_entry(Invocation& call) {
  const auto modules = TRY(call.state<state::Modules>("modules"));
  auto library = TRY(call.library(*modules));
  const auto article = library->strong(call.args.text("number"));
  if (!article) return outermost(article.error());
  return Json(*article);
}

Result<Json> parse_reference(Invocation& call) {
  const auto passage = reference::parse(call.args.text("text"));
  if (!passage) return fail(std::string(not_a_reference));
  return reference::to_json(*passage);
}

Result<Json> startup_elapsed(Invocation& call) {
  const auto started = TRY(call.state<state::Started>("started"));
  const auto elapsed = state::Clock::now() - started->instant;
  return Json(static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
}

// The calling window's screen width in logical pixels, from which the
// interface chooses its automatic zoom: the monitor's physical width over its
// scale; 1920 when the window is on no monitor.
Result<Json> screen_width(Invocation& call) {
  const auto monitor = TRY(call.platform().current_monitor(call.window()));
  if (!monitor) return Json(1920.0);
  return Json(static_cast<double>(monitor->size.width) / monitor->scale);
}

// Files, folders and links ---------------------------------------------------

Result<Json> pick_paths(Invocation& call) {
  const std::string& kind = call.args.text("kind");
  if (const auto lines = call.app.environment()(test_pick_variable)) {
    return texts_json(test_pick_lines(*lines));
  }
  return texts_json(TRY(pick_with_dialog(call.platform(), kind)));
}

Result<Json> open_link(Invocation& call) {
  TRY(open_note_link(call.args.text("url")));
  return Json();
}

Result<Json> set_downloads_folder(Invocation& call) {
  const auto folder = call.args.optional_text("folder");
  const auto store = TRY(call.state<state::Store>("store"));
  TRY(preferences::set_downloads_folder(*store, folder));
  return Json();
}

Result<Json> preferences_info(Invocation& call) {
  const auto store = TRY(call.state<state::Store>("store"));
  const auto documents = TRY(call.state<documents::Documents>("documents"));
  return preferences::preferences_info(*store, *documents);
}

Result<Json> choose_preferences_folder(Invocation& call) {
  const auto store = TRY(call.state<state::Store>("store"));
  const auto start = TRY(preferences::picker_start(*store));
  platform::FileDialog dialog;
  dialog.kind = platform::FileDialogKind::Folder;
  dialog.title = std::string(preferences::choose_folder_title);
  dialog.folder = start;
  const auto chosen =
      TRY(platform::wait_for_file_dialog(call.platform(), std::move(dialog)));
  if (chosen.empty()) return Json();
  return Json(TRY(preferences::path_text(chosen.front())));
}

// Runs on the blocking pool: it waits for the file dialogs and the locks.
Result<Json> settings_file(Invocation& call) {
  const std::string& action = call.args.text("action");
  const auto store = TRY(call.state<state::Store>("store"));
  const auto modules = TRY(call.state<state::Modules>("modules"));
  const auto personal = TRY(call.state<state::Personal>("state"));
  const auto helper = TRY(call.state<assistant::Assistant>("assistant"));
  const auto update_state = TRY(call.state<updates::Updates>("updates"));
  const auto documents = TRY(call.state<documents::Documents>("documents"));
  const preferences::SettingsServices services{
      call.platform(),       *store, *modules, *personal, *helper, *update_state,
      documents->data_folder};
  return preferences::settings_file(services, action);
}

// Search -----------------------------------------------------------------

Result<std::any> read_query(const Json& value) {
  auto query = TRY(search::query_from_json(value));
  return std::any(std::move(query));
}

Result<Json> search_module(Invocation& call) {
  const std::string& key = call.args.text("key");
  const auto& query = call.args.record<search::Query>("query");
  const platform::Channel& progress = call.args.channel("progress");
  const auto modules = TRY(call.state<state::Modules>("modules"));
  const auto searches = TRY(call.state<search::Searches>("jobs"));
  library::Catalog catalog;
  {
    // A snapshot: the index build and the search run without the lock.
    const auto library = TRY(modules->library.lock());
    catalog = library->catalog();
  }
  const Result<std::filesystem::path> cache = application_cache();
  return search::search_module(
      key, query, [&progress](Json message) { progress.send(std::move(message)); },
      call.window(), catalog, cache, *searches);
}

Result<Json> cancel_search(Invocation& call) {
  const auto searches = TRY(call.state<search::Searches>("jobs"));
  return search::cancel_search(call.window(), *searches);
}

Result<Json> export_search(Invocation& call) {
  const std::string& text = call.args.text("text");
  const bool tab_separated = call.args.boolean("tabSeparated");
  const auto store = TRY(call.state<state::Store>("store"));
  settings::Settings copy;
  {
    const auto shared = TRY(store->current.lock());
    copy = shared->settings;
  }
  return search::export_search(text, tab_separated, copy);
}

// Notes --------------------------------------------------------------------

// Runs on the blocking pool: a backup, a restore or an import holds the
// notes lock for as long as it copies or converts, and must not keep a task
// worker from the commands that only compute. The lock is taken before the
// action is looked at, and "notes-changed" goes out once it is released.
Result<Json> notes_action(Invocation& call) {
  const std::string& action = call.args.text("action");
  const Json& args = call.args.json("args");
  const auto personal = TRY(call.state<state::Personal>("state"));
  Result<notes::ActionAnswer> answer = [&]() -> Result<notes::ActionAnswer> {
    auto notes = TRY(personal->notes.lock());
    return notes::notes_action(*notes, action, args);
  }();
  if (!answer) return fail(std::move(answer).error());
  if (answer->notes_changed) {
    (void)call.platform().emit(std::nullopt, notes::notes_changed_event, Json());
  }
  return std::move(answer->value);
}

// Import -------------------------------------------------------------------

// Runs on the blocking pool: reading and writing a whole Bible takes a
// while. It holds no lock; the module scan lists the new file.
Result<Json> import_source(Invocation& call) {
  return import::import_source(call.app.paths().data_folder, call.args.text("path"));
}

// The documents library --------------------------------------------------------

// Runs on the blocking pool: an action reads or writes the documents index,
// copies files or writes a module. The module library is locked only for
// the rescan after a conversion.
Result<Json> library_action(Invocation& call) {
  const auto documents = TRY(call.state<documents::Documents>("documents"));
  const auto modules = TRY(call.state<state::Modules>("modules"));
  const documents::ActionContext context{call.platform(), documents->data_folder,
                                         documents->status, modules->library};
  return documents::library_action(context, call.args.text("action"),
                                   call.args.json("args"));
}

// Study documents ------------------------------------------------------------

Result<std::any> read_document(const Json& value) {
  auto document = TRY(output::document_from_json(value));
  return std::any(std::move(document));
}

// Runs on the blocking pool: it waits for the save dialog, and the PDF of
// a long document takes seconds. The settings store is held only to read
// the downloads folder.
Result<Json> save_output(Invocation& call) {
  const auto& document = call.args.record<output::Document>("document");
  const auto store = TRY(call.state<state::Store>("store"));
  return output::save_output(call.platform(), *store, document, call.args.text("format"),
                             call.args.text("filename"));
}

Result<Json> print_output(Invocation& call) {
  return output::print_output(call.platform(), call.window());
}

// Study --------------------------------------------------------------------

Result<std::any> read_study_requests(const Json& value) {
  auto requests = TRY(study::study_requests_from_json(value));
  return std::any(std::move(requests));
}

Result<Json> study_query(Invocation& call) {
  const study::StudyRequest request{call.args.text("action"), call.args.text("key"),
                                    call.args.verse_ref("reference"),
                                    call.args.text("query")};
  const auto modules = TRY(call.state<state::Modules>("modules"));
  // The command already runs on the blocking pool: its word study runs here.
  const study::OnBlockingPool on_blocking_pool =
      [](const std::function<void()>& work) -> Result<void> {
    try {
      work();
    } catch (const std::exception& failure) {
      return fail(failure.what());
    } catch (...) {
      return fail("The word study failed inside");
    }
    return {};
  };
  return study::study_query(request, application_cache(), modules->library,
                            on_blocking_pool);
}

Result<Json> study_batch(Invocation& call) {
  const auto& requests = call.args.record<std::vector<study::StudyRequest>>("requests");
  const auto modules = TRY(call.state<state::Modules>("modules"));
  return study::study_batch(requests, application_cache(), modules->library);
}

// Book downloads -------------------------------------------------------------

// Runs on the blocking pool: an action waits on the network for as long as
// a download takes.
Result<Json> book_download_action(Invocation& call) {
  const std::string& action = call.args.text("action");
  const std::string& id = call.args.text("id");
  const auto downloads = TRY(call.state<book_downloads::Downloads>("downloads"));
  const auto store = TRY(call.state<state::Store>("store"));
  platform::Platform& platform = call.platform();
  const book_downloads::ShellHooks hooks{
      .downloads_folder = [&store]() -> Result<std::filesystem::path> {
        const auto shared = TRY(store->current.lock());
        return settings::downloads_folder(shared->settings);
      },
      .announce =
          [&platform] {
            (void)platform.emit(std::nullopt,
                                book_downloads::book_downloads_changed_event, Json());
          },
  };
  return book_downloads::book_download_action(*downloads, action, id, hooks);
}

Result<Json> book_download_progress(Invocation& call) {
  const auto downloads = TRY(call.state<book_downloads::Downloads>("downloads"));
  return downloads->progress_json();
}

Result<Json> cancel_book_download(Invocation& call) {
  const auto downloads = TRY(call.state<book_downloads::Downloads>("downloads"));
  downloads->cancel();
  return Json();
}

// Self-update ------------------------------------------------------------------

// Runs on the blocking pool: a check waits on the update server.
Result<Json> check_update(Invocation& call) {
  const bool automatic = call.args.boolean("automatic");
  const auto state = TRY(call.state<updates::Updates>("updates"));
  return updates::check_update(*state, automatic);
}

Result<Json> update_info(Invocation& call) {
  const auto state = TRY(call.state<updates::Updates>("updates"));
  return updates::update_info(*state);
}

Result<Json> update_automatic(Invocation& call) {
  const bool enabled = call.args.boolean("enabled");
  const auto state = TRY(call.state<updates::Updates>("updates"));
  return updates::update_automatic(*state, enabled);
}

Result<Json> update_download_page(Invocation& call) {
  const auto state = TRY(call.state<updates::Updates>("updates"));
  return updates::update_download_page(*state);
}

Result<Json> cancel_update(Invocation& call) {
  const auto state = TRY(call.state<updates::Updates>("updates"));
  return updates::cancel_update(*state);
}

// Runs on the blocking pool for as long as the download and the
// installation take.
Result<Json> install_update(Invocation& call) {
  const platform::Channel& progress = call.args.channel("progress");
  const auto state = TRY(call.state<updates::Updates>("updates"));
  // The page draws at most one message per 50 ms; more would only queue
  // up on the window thread.
  return updates::install_update(
      *state, updates::at_most_every(std::chrono::milliseconds(50),
                                     [&progress](const updates::Progress& message) {
                                       progress.send(updates::to_json(message));
                                     }));
}

// Once the new program can be started, the program closes as its close
// button closes it (every window saves its work first); the exit path then
// starts the new program.
Result<Json> restart_update(Invocation& call) {
  const auto state = TRY(call.state<updates::Updates>("updates"));
  Json answer = TRY(updates::restart_update(*state));
  Application& app = call.app;
  call.platform().post([&app] { close_application(app); });
  return answer;
}

// Study assistant ------------------------------------------------------------

// Runs on the blocking pool: an action waits on a company or the Claude
// program, a question for up to six model calls. Only the outermost
// sentence of a failure is answered; an action that ends abnormally
// answers one fixed sentence (and leaves the busy lock poisoned).
Result<Json> assistant_action(Invocation& call) {
  const std::string& action = call.args.text("action");
  const std::string& company = call.args.text("company");
  const Json& args = call.args.json("args");
  const auto assistant = TRY(call.state<assistant::Assistant>("assistant"));
  const auto documents = TRY(call.state<documents::Documents>("documents"));
  const auto modules = TRY(call.state<state::Modules>("modules"));
  const auto personal = TRY(call.state<state::Personal>("personal"));
  const assistant::Shared shared{*assistant, *documents, *modules, *personal};
  try {
    Result<Json> answer = assistant::work(shared, action, company, args);
    if (!answer) return outermost(answer.error());
    return answer;
  } catch (...) {
    return fail(std::string(assistant::worker_failed));
  }
}

// The note editor's spelling, asked at its pauses.
Result<std::any> read_words(const Json& value) {
  auto words = TRY(json::as<std::vector<std::string>>(value));
  return std::any(std::move(words));
}

Result<Json> check_spelling(Invocation& call) {
  const auto& words = call.args.record<std::vector<std::string>>("words");
  const auto speller = TRY(call.state<platform::Speller>("speller"));
  const std::vector<bool> right = TRY(speller->check(words));
  Json answer = Json::array();
  for (const bool known : right) answer.push_back(known);
  return answer;
}

Result<Json> spelling_suggestions(Invocation& call) {
  const auto speller = TRY(call.state<platform::Speller>("speller"));
  Json answer = Json::array();
  for (std::string& suggestion : speller->suggest(call.args.text("word")))
    answer.push_back(std::move(suggestion));
  return answer;
}

Result<Json> learn_spelling(Invocation& call) {
  const auto speller = TRY(call.state<platform::Speller>("speller"));
  TRY(speller->learn(call.args.text("word")));
  return Json(nullptr);
}

Result<Json> ignore_spelling(Invocation& call) {
  const auto speller = TRY(call.state<platform::Speller>("speller"));
  TRY(speller->ignore(call.args.text("word")));
  return Json(nullptr);
}

Result<Json> spelling_languages(Invocation& call) {
  const auto speller = TRY(call.state<platform::Speller>("speller"));
  Json answer = Json::array();
  for (std::string& language : speller->languages())
    answer.push_back(std::move(language));
  return answer;
}

}  // namespace

std::vector<Command> command_table() {
  using enum ArgType;
  Rows rows;
  const auto add = [&rows](std::string name, Kind kind, std::vector<ArgSpec> args,
                           Handler run) {
    rows.push_back(Command{std::move(name), kind, std::move(args), std::move(run)});
  };
  add("pick_paths", Kind::Blocking, {{"kind", Text}}, pick_paths);
  add("open_note_link", Kind::Sync, {{"url", Text}}, open_link);
  add("notes_action", Kind::Blocking, {{"action", Text}, {"args", Any}}, notes_action);
  add("load_settings", Kind::Sync, {}, load_settings);
  add("rescan_modules", Kind::Sync, {}, rescan_modules);
  add("screen_width", Kind::Sync, {}, screen_width);
  add("save_settings", Kind::Sync, {{"settings", Any}, {"base", Any, true}},
      save_settings);
  add("module_catalog", Kind::Sync, {{"known", U32, true}}, module_catalog);
  add("set_builtin_visibility", Kind::Sync, {{"id", Text}, {"visible", Boolean}},
      set_builtin_visibility);
  add("read_chapter", Kind::Sync, {{"key", Text}, {"book", Text}, {"chapter", U32}},
      read_chapter);
  add("map_reference", Kind::Sync,
      {{"from", Text}, {"to", Text}, {"reference", VerseRef}}, map_reference);
  add("parse_reference", Kind::Sync, {{"text", Text}}, parse_reference);
  add("strong_entry", Kind::Sync, {{"number", Text}}, strong_entry);
  add("import_source", Kind::Blocking, {{"path", Text}}, import_source);
  add("library_action", Kind::Blocking, {{"action", Text}, {"args", Any}},
      library_action);
  add("study_query", Kind::Blocking,
      {{"action", Text}, {"key", Text}, {"reference", VerseRef}, {"query", Text}},
      study_query);
  add("search_module", Kind::Blocking,
      {{"key", Text}, {"query", Record, false, read_query}, {"progress", Channel}},
      search_module);
  add("cancel_search", Kind::Sync, {}, cancel_search);
  add("export_search", Kind::Blocking, {{"text", Text}, {"tabSeparated", Boolean}},
      export_search);
  add("study_batch", Kind::Async, {{"requests", Record, false, read_study_requests}},
      study_batch);
  add("startup_elapsed", Kind::Sync, {}, startup_elapsed);
  add("choose_preferences_folder", Kind::Blocking, {}, choose_preferences_folder);
  add("set_downloads_folder", Kind::Sync, {{"folder", Text, true}}, set_downloads_folder);
  add("preferences_info", Kind::Sync, {}, preferences_info);
  add("settings_file", Kind::Blocking, {{"action", Text}}, settings_file);
  add("book_download_action", Kind::Blocking, {{"action", Text}, {"id", Text}},
      book_download_action);
  add("book_download_progress", Kind::Sync, {}, book_download_progress);
  add("cancel_book_download", Kind::Sync, {}, cancel_book_download);
  add("check_update", Kind::Blocking, {{"automatic", Boolean}}, check_update);
  add("update_info", Kind::Sync, {}, update_info);
  add("update_automatic", Kind::Sync, {{"enabled", Boolean}}, update_automatic);
  add("update_download_page", Kind::Sync, {}, update_download_page);
  add("cancel_update", Kind::Sync, {}, cancel_update);
  add("install_update", Kind::Blocking, {{"progress", Channel}}, install_update);
  add("restart_update", Kind::Sync, {}, restart_update);
  add("save_output", Kind::Blocking,
      {{"document", Record, false, read_document}, {"format", Text}, {"filename", Text}},
      save_output);
  add("print_output", Kind::Sync, {}, print_output);
  add("assistant_action", Kind::Blocking,
      {{"action", Text}, {"company", Text}, {"args", Any}}, assistant_action);
  add("check_spelling", Kind::Async, {{"words", Record, false, read_words}},
      check_spelling);
  add("spelling_suggestions", Kind::Async, {{"word", Text}}, spelling_suggestions);
  // The personal word list is a file: written on the blocking pool.
  add("learn_spelling", Kind::Blocking, {{"word", Text}}, learn_spelling);
  add("ignore_spelling", Kind::Async, {{"word", Text}}, ignore_spelling);
  add("spelling_languages", Kind::Async, {}, spelling_languages);
  // The close handshake and the pane windows.
  for (std::vector<Command> more : {closing_commands(), pane_commands()})
    std::move(more.begin(), more.end(), std::back_inserter(rows));
  return rows;
}

}  // namespace shell
