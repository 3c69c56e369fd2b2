/*
 * Turns books and progress into JSON and holds the small helpers that touch the shared cancel flag
 * and progress message. The array form calls the single-book form for each entry, so both give a
 * book the same shape.
 */
#include "book_downloads/records.h"

#include <utility>

namespace book_downloads {
namespace {

Json optional_json(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json();
}

}  // namespace

Json to_json(const Book& book) {
  Json answer = Json::object();
  // The order of these assignments is the order of the keys in the output, which the tests compare
  // as text.
  answer["id"] = book.id;
  answer["name"] = book.name;
  answer["language"] = book.language;
  answer["direction"] = book.direction;
  answer["kind"] = book.kind;
  answer["source"] = book.source;
  answer["licence"] = book.licence;
  answer["url"] = book.url;
  // Tests whether a size is present, not its value, so a known size of 0 is written as 0 and not
  // null.
  answer["size"] = book.size ? Json(*book.size) : Json();
  answer["size_note"] = book.size_note;
  answer["checksum"] = optional_json(book.checksum);
  answer["source_id"] = book.source_id;
  answer["version"] = book.version;
  answer["links_url"] = optional_json(book.links_url);
  answer["checksums_url"] = book.checksums_url;
  answer["file"] = book.file;
  answer["notes"] = book.notes;
  return answer;
}

Json to_json(std::span<const Book> books) {
  // Starting from an array makes an empty span come out as [] and not null.
  Json answer = Json::array();
  for (const Book& book : books) answer.push_back(to_json(book));
  return answer;
}

Json to_json(const Progress& progress) {
  Json answer = Json::object();
  answer["busy"] = progress.busy;
  answer["received"] = progress.received;
  answer["total"] = progress.total ? Json(*progress.total) : Json();
  answer["message"] = progress.message;
  return answer;
}

Result<void> check_cancel(const CancelFlag& flag) {
  if (cancelled(flag)) return fail(std::string(download_cancelled));
  return {};
}

Result<void> set_message(SharedProgress& progress, std::string message) {
  auto shared = TRY(progress.lock());
  shared->message = std::move(message);
  return {};
}

}  // namespace book_downloads
