#include "shell/commands.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include "documents/documents.h"
#include "library/catalog.h"
#include "library/mapped.h"
#include "module/module.h"
#include "preferences/folders.h"
#include "reference/passage.h"
#include "settings/file.h"
#include "settings/merge.h"
#include "shell/application.h"
#include "shell/links.h"
#include "shell/state.h"

namespace shell {
namespace {

using Rows = std::vector<Command>;

// The failure whose only sentence is `error`'s outermost one.
std::unexpected<Error> outermost(const Error& error) { return fail(error.outermost()); }

Json texts_json(const std::vector<std::string>& texts) {
  Json answer = Json::array();
  for (const std::string& text : texts) answer.push_back(text);
  return answer;
}

// The module folders of the library, before the built-in books: the data
// folder's `modules`, then the settings' extra folders in their order.
std::vector<std::filesystem::path> module_roots(const std::filesystem::path& data_folder,
                                                const settings::Settings& settings) {
  std::vector<std::filesystem::path> roots{data_folder / "modules"};
  roots.insert(roots.end(), settings.extra_folders.begin(), settings.extra_folders.end());
  return roots;
}

// Settings -----------------------------------------------------------------

Result<Json> load_settings(Invocation& call) {
  const auto store = TRY(call.state<Store>("store"));
  settings::Settings copy;
  {
    const auto shared = TRY(store->current.lock());
    copy = shared->settings;
  }
  return settings::to_json(copy);
}

Result<Json> save_settings(Invocation& call) {
  const Json& incoming = call.args.json("settings");
  const Json& base = call.args.json("base");
  const auto modules = TRY(call.state<Modules>("modules"));
  const auto documents = TRY(call.state<documents::Documents>("documents"));
  const auto store = TRY(call.state<Store>("store"));
  if (!store->writable) return fail(std::string(settings_file_not_writable));
  auto shared = TRY(store->current.lock());
  settings::Settings merged = TRY(settings::merge(shared->settings, incoming, base));
  TRY(settings::save(store->settings_path, merged));
  if (merged.extra_folders != shared->settings.extra_folders) {
    auto library = TRY(modules->library.lock());
    library->set_roots(module_roots(documents->data_folder, merged));
  }
  shared->settings = std::move(merged);
  return Json();
}

Result<Json> set_builtin_visibility(Invocation& call) {
  const std::string& id = call.args.text("id");
  const bool visible = call.args.boolean("visible");
  const auto store = TRY(call.state<Store>("store"));
  const auto modules = TRY(call.state<Modules>("modules"));
  if (!store->writable) return fail(std::string(settings_not_writable));
  auto shared = TRY(store->current.lock());
  settings::Settings copy = shared->settings;
  std::erase(copy.hidden_books, id);
  if (!visible) copy.hidden_books.push_back(id);
  TRY(settings::save(store->settings_path, copy));
  {
    auto library = TRY(modules->library.lock());
    library->set_hidden(copy.hidden_books);
  }
  shared->settings = std::move(copy);
  (void)call.platform().emit(std::nullopt, books_changed_event, Json());
  return Json();
}

// The module library ---------------------------------------------------------

Result<Json> rescan_modules(Invocation& call) {
  const auto modules = TRY(call.state<Modules>("modules"));
  auto library = TRY(modules->library.lock());
  (void)library->scan();
  return Json();
}

Result<Json> module_catalog(Invocation& call) {
  const auto modules = TRY(call.state<Modules>("modules"));
  const auto library = TRY(modules->library.lock());
  return library::to_json(library->catalog());
}

Result<Json> read_chapter(Invocation& call) {
  const auto modules = TRY(call.state<Modules>("modules"));
  auto library = TRY(modules->library.lock());
  // The whole chain: the reason a module was just refused, with its causes.
  const auto verses = TRY(library->chapter(call.args.text("key"), call.args.text("book"),
                                           call.args.u32("chapter")));
  return module::to_json(std::span<const module::Verse>(verses));
}

Result<Json> map_reference(Invocation& call) {
  const auto modules = TRY(call.state<Modules>("modules"));
  auto library = TRY(modules->library.lock());
  const auto mapped = library->map(call.args.text("from"), call.args.text("to"),
                                   call.args.verse_ref("reference"));
  if (!mapped) return outermost(mapped.error());
  return library::to_json(*mapped);
}

Result<Json> strong_entry(Invocation& call) {
  const auto modules = TRY(call.state<Modules>("modules"));
  auto library = TRY(modules->library.lock());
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
  const auto started = TRY(call.state<Started>("started"));
  const auto elapsed = Clock::now() - started->instant;
  return Json(static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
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
  const auto store = TRY(call.state<Store>("store"));
  TRY(preferences::set_downloads_folder(*store, folder));
  return Json();
}

Result<Json> preferences_info(Invocation& call) {
  const auto store = TRY(call.state<Store>("store"));
  const auto documents = TRY(call.state<documents::Documents>("documents"));
  return preferences::preferences_info(*store, *documents);
}

Result<Json> choose_preferences_folder(Invocation& call) {
  const auto store = TRY(call.state<Store>("store"));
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
  add("load_settings", Kind::Sync, {}, load_settings);
  add("rescan_modules", Kind::Sync, {}, rescan_modules);
  add("save_settings", Kind::Sync, {{"settings", Any}, {"base", Any, true}},
      save_settings);
  add("module_catalog", Kind::Sync, {}, module_catalog);
  add("set_builtin_visibility", Kind::Sync, {{"id", Text}, {"visible", Boolean}},
      set_builtin_visibility);
  add("read_chapter", Kind::Sync, {{"key", Text}, {"book", Text}, {"chapter", U32}},
      read_chapter);
  add("map_reference", Kind::Sync,
      {{"from", Text}, {"to", Text}, {"reference", VerseRef}}, map_reference);
  add("parse_reference", Kind::Sync, {{"text", Text}}, parse_reference);
  add("strong_entry", Kind::Sync, {{"number", Text}}, strong_entry);
  add("startup_elapsed", Kind::Sync, {}, startup_elapsed);
  add("choose_preferences_folder", Kind::Blocking, {}, choose_preferences_folder);
  add("set_downloads_folder", Kind::Sync, {{"folder", Text, true}}, set_downloads_folder);
  add("preferences_info", Kind::Sync, {}, preferences_info);
  return rows;
}

}  // namespace shell
