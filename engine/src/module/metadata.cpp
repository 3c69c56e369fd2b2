/*
 * Builds, checks and prints the record that describes a module, and maps module kinds to folders.
 * Metadata::make() only fills in a record and checks nothing, so its result, or one changed later,
 * has to pass through validate() to be known good. validate() leans on folder() for the kind,
 * which keeps the table of kinds the single list of what is accepted.
 */
#include "module/metadata.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <utility>

#include "text/unicode.h"

namespace module {
namespace {

// The nine kinds with their folders. Fixed data.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kinds{{
    {"bible", "bibles"},
    {"commentary", "commentaries"},
    {"dictionary", "dictionaries"},
    {"lexicon", "lexicons"},
    {"topics", "topics"},
    {"book", "books"},
    {"devotional", "devotionals"},
    {"harmony", "harmonies"},
    {"map", "maps"},
}};

// A clock set before 1970 gives a negative count, which as an unsigned number would be a huge
// time, so it becomes 0.
std::uint64_t seconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// Hyphens may stand anywhere, so "-k--jv-" passes. Bytes outside ASCII fail.
bool valid_id(std::string_view id) {
  if (id.empty()) return false;
  for (const char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

// Explicit ranges keep the answer independent of the locale and well defined for negative char
// values.
bool ascii_alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Every piece between hyphens (also an empty one at either end or between
// two hyphens) has 1 to 8 ASCII letters or digits.
bool valid_language(std::string_view language) {
  if (language.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t hyphen = language.find('-', start);
    const std::string_view piece =
        language.substr(start, hyphen == std::string_view::npos ? std::string_view::npos
                                                                : hyphen - start);
    if (piece.empty() || piece.size() > 8) return false;
    for (const char c : piece) {
      if (!ascii_alphanumeric(c)) return false;
    }
    if (hyphen == std::string_view::npos) return true;
    // After a trailing hyphen this equals the size, which substr() accepts: "en-" yields "en" and
    // then an empty piece, which is refused. "en-US" yields "en" and "US" and passes.
    start = hyphen + 1;
  }
}

}  // namespace

Metadata Metadata::make(std::string_view id, std::string_view kind,
                        std::string_view title) {
  Metadata metadata;
  metadata.id = id;
  metadata.kind = kind;
  metadata.title = title;
  metadata.short_name = title;
  metadata.language = "und";
  metadata.direction = "ltr";
  metadata.versification = "org";
  metadata.licence = default_licence;
  metadata.content_version = "1";
  metadata.imported_at = seconds_now();
  // Qualified because the plain name would mean the member of the same name inside this class.
  metadata.importer_version = module::importer_version;
  metadata.machine_read = false;
  return metadata;
}

Result<void> Metadata::validate() const {
  if (!valid_id(id)) {
    return fail("Module id must contain lowercase letters, digits and hyphens");
  }
  // Only the failure matters here; the folder found is not used.
  TRY(folder(kind));
  // Invalid UTF-8 cannot be told apart from white space safely; such a title
  // is not blank, and the writer refuses it as text anyway.
  if ((text::is_valid_utf8(title) ? text::trim(title) : std::string_view(title))
          .empty()) {
    return fail("Module title is required");
  }
  if (direction != "ltr" && direction != "rtl") return fail("Invalid module direction");
  if (!valid_language(language)) return fail("Invalid language tag");
  // Lists every string field of the record, so a new one must be added here to be limited. Sizes
  // are in bytes: 65536 passes and 65537 fails. This check comes last, so an overlong field that
  // also breaks an earlier rule is reported under that rule.
  for (const std::string* text :
       {&id, &kind, &title, &short_name, &language, &direction, &versification, &licence,
        &source, &content_version, &importer_version}) {
    if (text->size() > max_metadata_text_bytes) {
      return fail(std::string(metadata_text_too_long));
    }
  }
  return {};
}

// The view returned points into the constant table, so it stays valid for the whole run. Case
// counts: "Bible" is unknown.
Result<std::string_view> folder(std::string_view kind) {
  for (const auto& [name, folder_name] : kinds) {
    if (name == kind) return folder_name;
  }
  return fail(fmt::format("Unknown module kind: {}", kind));
}

// The order of these assignments is the order of the members in the output, which a test compares
// as text.
Json to_json(const Metadata& metadata) {
  Json out = Json::object();
  out["id"] = metadata.id;
  out["kind"] = metadata.kind;
  out["title"] = metadata.title;
  out["short_name"] = metadata.short_name;
  out["language"] = metadata.language;
  out["direction"] = metadata.direction;
  out["versification"] = metadata.versification;
  out["licence"] = metadata.licence;
  out["source"] = metadata.source;
  out["content_version"] = metadata.content_version;
  out["imported_at"] = metadata.imported_at;
  out["importer_version"] = metadata.importer_version;
  out["machine_read"] = metadata.machine_read;
  return out;
}

}  // namespace module
