// The import of e-Sword topic notes (".topx" files, SQLite databases with a
// Topics table of titles and rich-text notes) into notes of kind "topic".
#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "markup/rtf.h"
#include "markup/xml_tree.h"
#include "notes/clean_html.h"
#include "notes/imported_document.h"
#include "notes/notes.h"
#include "notes/notes_internal.h"
#include "sqlite/transaction.h"
#include "text/ascii.h"
#include "text/unicode.h"
#include "uuid/uuid.h"

namespace notes {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view wrong_extension =
    "Only verified unlocked topic notes (.topx) are supported. Study notes, journal, "
    "bookmarks and highlight schemas are not yet confirmed.";

constexpr std::string_view topics_query =
    "SELECT rowid,COALESCE(Title,''),COALESCE(Notes,'') FROM Topics ORDER BY rowid";

// Rich text is converted in memory several times over (markup, cleaned
// html, editor document), and conversion can make text several times
// longer; a topic's text beyond this is left out like any note over the
// size limits.
constexpr std::size_t max_topic_text_bytes = 64 * 1024 * 1024;

bool has_topics_extension(const fs::path& path) {
  const std::string extension = path.filename().extension().native();
  if (extension.size() != 5 || !text::is_valid_utf8(extension)) return false;
  return text::equal_ignoring_ascii_case(std::string_view(extension).substr(1), "topx");
}

// The other program marks a locked (enciphered) file with this object.
Result<bool> is_locked(sqlite::Connection& db) {
  sqlite::Statement statement =
      TRY(db.prepare("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE "
                     "lower(name)='sqliteplus_license')"));
  TRY(statement.step_row());
  return statement.boolean(0);
}

Result<std::string> canonical_text(const fs::path& path) {
  std::error_code error;
  const fs::path canonical = fs::canonical(path, error);
  if (error) return fail(Error::from_errno(error.value()));
  return text::to_valid_utf8(canonical.native());
}

// The note of one topic; nothing when it would fail the checks of a save
// (only its size can) and so is left out.
Result<std::optional<Item>> topic_note(std::string_view canonical, std::int64_t row,
                                       std::string_view title, std::string_view notes,
                                       std::uint64_t now) {
  if (notes.size() > max_topic_text_bytes) return std::nullopt;
  Item item = Item::make("topic");
  item.id = TRY(uuid::url_name_uuid(fmt::format("esword-topic:{}:{}", canonical, row)));
  item.title = title.empty() ? fmt::format("Imported topic {}", row) : std::string(title);
  item.folder = imported_topics_folder;
  const std::string converted = markup::rtf_raw(notes);
  item.html = clean_html(converted);
  const markup::XmlTree tree = TRY(markup::parse_wrapped(converted));
  item.document = imported_document::document(tree);
  item.changed = now;
  item.revision = 1;
  if (!check_record(item)) return std::nullopt;
  return item;
}

}  // namespace

Result<TopicImport> Notes::import_topics(const fs::path& path) {
  TRY(usable());
  if (!has_topics_extension(path)) return fail(std::string(wrong_extension));
  // A file from outside: opened read-only and restricted, so its schema can
  // run nothing of its own.
  sqlite::Connection source = TRY(sqlite::open_restricted(path));
  if (TRY(is_locked(source))) return fail("Locked e-Sword files are not imported");
  const std::string canonical = TRY(canonical_text(path));
  sqlite::Statement topics = TRY(source.prepare(topics_query));

  // Each topic is written as soon as it is converted, inside one
  // transaction, so the whole file never has to be held in memory; any
  // failure rolls every topic of the file back.
  sqlite::Transaction transaction =
      TRY(sqlite::Transaction::begin(*db_, sqlite::Transaction::Mode::immediate));
  TopicImport result;
  result.inserted = TRY(insert_topics(topics, canonical, result.skipped));
  TRY(transaction.commit());
  return result;
}

// The part of an import inside its transaction, which the caller commits.
Result<std::uint64_t> Notes::insert_topics(sqlite::Statement& topics,
                                           std::string_view canonical,
                                           std::uint64_t& skipped) {
  const std::uint64_t now = clock_();
  auto insert = TRY(db_->cached(insert_new_row));
  std::uint64_t inserted = 0;
  while (TRY(topics.step())) {
    const std::int64_t row = TRY(topics.int64(0));
    const std::optional<Item> note =
        TRY(topic_note(canonical, row, TRY(topics.text(1)), TRY(topics.text(2)), now));
    if (!note) {
      ++skipped;
      continue;
    }
    insert->reset();
    insert->bind(1, note->id);
    insert->bind(2, static_cast<std::int64_t>(note->revision));
    insert->bind(3, body_text(*note));
    TRY(insert->run());
    inserted += static_cast<std::uint64_t>(db_->changes());
  }
  return inserted;
}

}  // namespace notes
