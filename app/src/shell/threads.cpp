#include "shell/threads.h"

#include <system_error>

#include "file/read.h"
#include "json/strict.h"
#include "settings/file.h"
#include "updates/updates.h"

namespace shell {

void save_after_resizes(const States& states, state::Notices& notices,
                        state::Clock::duration quiet) {
  while (notices.wait() == state::Notices::Wait::Notice) {
    while (true) {
      // Every further notice starts the quiet spell again.
      state::Notices::Wait last;
      while ((last = notices.wait_for(quiet)) == state::Notices::Wait::Notice) {
      }
      const auto store = states.find<state::Store>();
      if (!store) return;
      auto shared = store->current.lock();
      if (!shared) return;
      // A change recorded after the quiet spell ended but before the lock
      // was taken: wait for another spell.
      if (state::Clock::now() - (*shared)->changed < quiet) {
        // The exit saves once more itself.
        if (last == state::Notices::Wait::Closed) return;
        continue;
      }
      store->write((*shared)->settings);
      break;
    }
  }
}

void scan_unless_installing(state::Modules& modules) {
  if (updates::INSTALLING.load()) return;
  auto library = modules.library.lock();
  if (!library) return;
  (void)(*library)->scan();
}

void restore_open_bibles(const std::filesystem::path& settings_path,
                         settings::Settings& settings, bool writable) {
  const std::filesystem::path side_file = settings_path.parent_path() / side_file_name;
  // Bounded like the settings file, and only a regular file: a FIFO or a
  // device in its place is no side file (and is left where it is).
  const auto text = file::read_regular(side_file, settings::max_settings_bytes,
                                       settings::settings_too_large);
  if (!text || !*text) return;

  const auto remove = [&] {
    std::error_code ignored;
    std::filesystem::remove(side_file, ignored);
  };
  // Written by another version of the program: read it leniently, the last
  // of a repeated key counting.
  const auto document = json::parse_strict(
      **text, [](const Json::json_pointer&, std::string_view) { return true; });
  if (!document || !document->is_object()) return remove();
  const auto reader = document->find("reader");
  if (reader == document->end() || !reader->is_object()) return remove();
  const auto tabs = reader->find("tabs");
  const auto key = reader->find("key");
  if (tabs == reader->end() || !tabs->is_array() || key == reader->end() ||
      !key->is_string()) {
    return remove();
  }
  settings.reader = *reader;
  if (!writable) return;
  if (settings::save(settings_path, settings)) remove();
}

}  // namespace shell
