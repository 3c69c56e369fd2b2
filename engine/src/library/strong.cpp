#include "library/strong.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>

#include "library/library.h"
#include "markup/escape.h"
#include "markup/validate.h"
#include "sqlite/database.h"
#include "strong/number.h"
#include "text/unicode.h"

namespace library {
namespace {

bool has_normal_form(std::string_view word, std::string_view normal) {
  const std::optional<std::string> form = strong::normal_form(word);
  return form && *form == normal;
}

// Whether one of the white-space separated words of `list` has the normal
// form `normal`.
bool lists(std::string_view list, std::string_view normal) {
  for (std::size_t at = text::skip_white_space(list, 0); at < list.size();) {
    const std::size_t end = text::find_white_space(list, at);
    if (has_normal_form(list.substr(at, end - at), normal)) return true;
    at = text::skip_white_space(list, end);
  }
  return false;
}

struct Match {
  std::string sort_key;
  std::string key;
  std::string markup;
};

// One part of an article: the entries of one module.
struct Section {
  bool designated = false;  // from the designated Hebrew lexicon
  std::string title;        // the module's title
  std::vector<std::string> markups;
};

bool is_designated(const module::Metadata& metadata) {
  return metadata.id == designated_lexicon_id ||
         metadata.title.find(designated_lexicon_name) != std::string::npos;
}

std::string article(std::vector<Section> sections) {
  // The one ordinary lexicon comes first, then the designated lexicons in
  // key order.
  std::ranges::stable_sort(sections, {}, &Section::designated);
  if (sections.size() == 1 && !sections.front().designated) {
    return std::move(sections.front().markups.front());
  }
  std::string text;
  for (const Section& section : sections) {
    text += "<h>";
    text += markup::escape(section.title);
    text += "</h>";
    if (section.designated) {
      for (const std::string& markup : section.markups) text += markup;
    } else {
      text += section.markups.front();
    }
  }
  return text;
}

}  // namespace

Result<std::vector<std::string>> entries_about(module::ModuleReader& reader,
                                               std::string_view normal) {
  // Keys and Strong's lists are compared in their normal form, which SQL
  // cannot give, so every entry's key and list is looked at here; only the
  // markup of a match is read.
  sqlite::Statement rows =
      TRY(reader.connection().prepare("SELECT key,sort_key,strong,markup FROM entries"));
  std::vector<Match> matches;
  while (TRY(rows.step())) {
    const std::string_view key = TRY(rows.text(0));
    const std::string_view list = TRY(rows.text(2));
    if (!has_normal_form(key, normal) && !lists(list, normal)) continue;
    matches.push_back(Match{TRY(rows.string(1)), std::string(key), TRY(rows.string(3))});
  }
  std::ranges::sort(matches, {},
                    [](const Match& m) { return std::tie(m.sort_key, m.key); });
  std::vector<std::string> markups;
  markups.reserve(matches.size());
  for (Match& match : matches) {
    TRY(markup::validate(match.markup));
    markups.push_back(std::move(match.markup));
  }
  return markups;
}

Result<std::string> Library::strong(std::string_view number) {
  if (!strong::is_number(number)) return fail("Invalid Strong’s number");
  const std::string normal = *strong::normal_form(number);

  std::vector<Section> sections;
  bool ordinary_found = false;
  for (auto& [key, open] : open_) {
    const module::Metadata& metadata = open.reader.metadata();
    if (metadata.kind != "dictionary" && metadata.kind != "lexicon") continue;
    std::vector<std::string> markups = TRY(entries_about(open.reader, normal));
    if (markups.empty()) continue;
    if (is_designated(metadata)) {
      sections.push_back(Section{true, metadata.title, std::move(markups)});
    } else if (!ordinary_found) {
      // Only the first ordinary lexicon in key order speaks.
      ordinary_found = true;
      sections.push_back(Section{false, metadata.title, std::move(markups)});
    }
  }
  if (sections.empty()) {
    return fmt::format(
        "Strong’s {} lexicon supplies word meanings. Show it again in Library → Built-in "
        "books if hidden. No entry {} is available.",
        number.front() == 'H' ? "Hebrew" : "Greek", number);
  }
  return article(std::move(sections));
}

}  // namespace library
