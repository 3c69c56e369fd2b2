/*
 * Walks the stored notes in id order and returns those the caller's test accepts, up to a limit; a
 * note that cannot be read is reported and skipped, while a failing step ends the search.
 */
#include <string>
#include <utility>

#include "error/report.h"
#include "notes/notes.h"
#include "text/unicode.h"

namespace notes {

Result<std::vector<Item>> Notes::find(const std::function<bool(const NoteText&)>& accepts,
                                      std::size_t limit) {
  TRY(usable());
  std::vector<Item> items;
  if (limit == 0) return items;
  auto statement = TRY(db_->cached("SELECT id,body FROM items ORDER BY id"));
  NoteTextScanner scanner;
  while (TRY(statement->step())) {
    auto item = [&]() -> Result<std::optional<Item>> {
      const std::string_view body = TRY(statement->text(1));
      // The scan can only rule a note out. If it yields nothing, or its text is accepted, the full
      // item is read and tested again.
      if (const std::optional<NoteText> text = scanner.scan(body);
          text && !accepts(*text))
        return std::nullopt;
      Item full = TRY(item_from_text(body));
      if (!accepts(note_text_of(full))) return std::nullopt;
      return full;
    }();
    if (item) {
      if (!*item) continue;
      items.push_back(std::move(**item));
      if (items.size() == limit) break;
      continue;
    }
    // Left out and left alone, as list does.
    const auto id = statement->text(0);
    report_failure("Note {} could not be read and was left out: {}",
                   id ? text::to_valid_utf8(*id) : std::string("without a readable id"),
                   item.error().text());
  }
  return items;
}

}  // namespace notes
