#include "book_downloads/catalog/sefaria.h"

#include <fmt/format.h>

#include <algorithm>

#include "book_downloads/catalog/books.h"
#include "book_downloads/digest.h"
#include "import/helpers.h"
#include "json/strict.h"
#include "reference/books.h"

namespace book_downloads::catalog {
namespace {

// Sefaria's documents may repeat a key; the last value counts.
bool any_repeat(const Json::json_pointer&, std::string_view) { return true; }

Result<Json> parse(std::string_view bytes) {
  return json::parse_strict(bytes, any_repeat);
}

bool has_category(const Json& work, std::string_view category) {
  const auto found = work.find("categories");
  if (found == work.end() || !found->is_array()) return false;
  return std::ranges::any_of(*found, [&](const Json& value) {
    return value.is_string() && value.get_ref<const std::string&>() == category;
  });
}

// The label of a kept work, or none.
std::optional<std::string> label_of(const Json& work, const std::string& title) {
  const bool talmud = has_category(work, "Talmud");
  const bool midrash = has_category(work, "Midrash");
  const bool targum = has_category(work, "Targum");
  const bool commentary = title.starts_with(commentator_prefix);
  if (!canonical_title(title) && !talmud && !midrash && !targum && !commentary) {
    return std::nullopt;
  }
  if (talmud) return "Talmud";
  if (midrash) return "Midrash";
  if (commentary) return std::string(commentator_label);
  if (targum) return "Targum";
  return "Tanakh";
}

void walk(const Json& value, std::vector<Book>& books) {
  if (value.is_array()) {
    for (const Json& element : value) walk(element, books);
  }
  if (!value.is_object()) return;
  if (const auto contents = value.find("contents"); contents != value.end()) {
    walk(*contents, books);
  }
  const auto title = value.find("title");
  if (title == value.end() || !title->is_string()) return;
  const std::string& name = title->get_ref<const std::string&>();
  auto label = label_of(value, name);
  if (!label) return;
  Book book;
  book.id = "sefaria-title-" + import::slug(name);
  book.name = name;
  book.language = "Choose an edition";
  book.direction = "ltr";
  book.kind = std::move(*label);
  book.source = std::string(sefaria_source);
  book.licence = "Choose an edition to check its licence";
  book.size_note = "Size not supplied by source";
  book.source_id = name;
  books.push_back(std::move(book));
}

const std::string* string_member(const Json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

}  // namespace

std::optional<std::string> canonical_title(std::string_view title) {
  std::string name(title);
  if (name.starts_with("II ")) {
    name.replace(0, 3, "2 ");
  } else if (name.starts_with("I ")) {
    name.replace(0, 2, "1 ");
  }
  const auto code = reference::code(name);
  if (!code) return std::nullopt;
  return std::string(*code);
}

std::string path_segment(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool encode = byte <= 0x20 || byte >= 0x7F || c == '"' || c == '#' ||
                        c == '<' || c == '>' || c == '?' || c == '`' || c == '{' ||
                        c == '}' || c == '/' || c == '%' || c == '\\';
    if (encode) {
      out += fmt::format("%{:02X}", byte);
    } else {
      out += c;
    }
  }
  return out;
}

Result<std::vector<Book>> sefaria_titles(std::string_view bytes) {
  const Json index = TRY(parse(bytes));
  if (!index.is_array()) return fail("Sefaria changed its book list");
  std::vector<Book> books;
  walk(index, books);
  std::ranges::stable_sort(books, {}, &Book::id);
  const auto repeated = std::ranges::unique(books, {}, &Book::id);
  books.erase(repeated.begin(), repeated.end());
  if (books.empty()) return fail("Sefaria changed its book list");
  return books;
}

Result<std::vector<Book>> sefaria_versions(const Book& title, std::string_view bytes,
                                           std::string_view origin) {
  const Json editions = TRY(parse(bytes));
  if (!editions.is_array()) return fail("Sefaria changed its edition list");
  const bool bible = canonical_title(title.source_id).has_value();
  std::vector<Book> books;
  for (const Json& edition : editions) {
    if (!edition.is_object()) continue;  // no licence, so never free
    const std::string* license = string_member(edition, "license");
    if (!free_licence(license ? *license : std::string())) continue;
    const std::string* version = string_member(edition, "versionTitle");
    if (!version) return fail("Missing edition title");
    const std::string* language = string_member(edition, "language");
    if (!language) return fail("Missing edition language");
    const std::string* actual = string_member(edition, "actualLanguage");

    Book book = title;
    std::string slug =
        import::slug(fmt::format("{}-{}-{}", title.name, *language, *version));
    if (slug.size() > 100) slug.resize(100);
    Sha256 digest = TRY(Sha256::start());
    digest.update(fmt::format("{}|{}|{}", title.source_id, *language, *version));
    book.id = fmt::format("sefaria-{}-{}", slug, TRY(digest.finish()).substr(0, 12));
    book.name = fmt::format("{} \u2014 {}", title.name, *version);
    book.language = actual ? *actual : *language;
    book.direction = *language == "he" ? "rtl" : "ltr";
    book.licence = *license;
    book.version = *version;
    book.url = fmt::format("{}/download/version/{}", origin,
                           path_segment(fmt::format("{} - {} - {}.json", title.source_id,
                                                    *language, *version)));
    if (!bible) {
      book.links_url = fmt::format("{}/api/links/{}?with_text=0&category=Tanakh", origin,
                                   path_segment(title.source_id));
    }
    books.push_back(std::move(book));
  }
  return books;
}

}  // namespace book_downloads::catalog
