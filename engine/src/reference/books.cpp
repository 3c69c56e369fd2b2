/*
 * Maps whatever a user writes for a book to its three-character code, and a code to its position,
 * English name and group. One ordered table feeds everything: the written-form map is built from
 * it and from the abbreviations, while names and groups are found through a position in it. Free
 * text therefore has to go through the written-form lookup first, because the other lookups accept
 * exact codes only.
 */
#include "reference/books.h"

#include <string>
#include <unordered_map>

#include "text/ascii.h"
#include "text/unicode.h"

namespace reference {
namespace {

// The order carries meaning: group() works from positions, with GEN at 0, REV at 65 and JUB at 91.
// Inserting or moving a book shifts the positions after it, so the limits in group() must change
// along with it.
constexpr std::array<Book, book_count> book_table{{
    {"GEN", "Genesis"},
    {"EXO", "Exodus"},
    {"LEV", "Leviticus"},
    {"NUM", "Numbers"},
    {"DEU", "Deuteronomy"},
    {"JOS", "Joshua"},
    {"JDG", "Judges"},
    {"RUT", "Ruth"},
    {"1SA", "1 Samuel"},
    {"2SA", "2 Samuel"},
    {"1KI", "1 Kings"},
    {"2KI", "2 Kings"},
    {"1CH", "1 Chronicles"},
    {"2CH", "2 Chronicles"},
    {"EZR", "Ezra"},
    {"NEH", "Nehemiah"},
    {"EST", "Esther"},
    {"JOB", "Job"},
    {"PSA", "Psalms"},
    {"PRO", "Proverbs"},
    {"ECC", "Ecclesiastes"},
    {"SNG", "Song of Solomon"},
    {"ISA", "Isaiah"},
    {"JER", "Jeremiah"},
    {"LAM", "Lamentations"},
    {"EZK", "Ezekiel"},
    {"DAN", "Daniel"},
    {"HOS", "Hosea"},
    {"JOL", "Joel"},
    {"AMO", "Amos"},
    {"OBA", "Obadiah"},
    {"JON", "Jonah"},
    {"MIC", "Micah"},
    {"NAM", "Nahum"},
    {"HAB", "Habakkuk"},
    {"ZEP", "Zephaniah"},
    {"HAG", "Haggai"},
    {"ZEC", "Zechariah"},
    {"MAL", "Malachi"},
    {"MAT", "Matthew"},
    {"MRK", "Mark"},
    {"LUK", "Luke"},
    {"JHN", "John"},
    {"ACT", "Acts"},
    {"ROM", "Romans"},
    {"1CO", "1 Corinthians"},
    {"2CO", "2 Corinthians"},
    {"GAL", "Galatians"},
    {"EPH", "Ephesians"},
    {"PHP", "Philippians"},
    {"COL", "Colossians"},
    {"1TH", "1 Thessalonians"},
    {"2TH", "2 Thessalonians"},
    {"1TI", "1 Timothy"},
    {"2TI", "2 Timothy"},
    {"TIT", "Titus"},
    {"PHM", "Philemon"},
    {"HEB", "Hebrews"},
    {"JAS", "James"},
    {"1PE", "1 Peter"},
    {"2PE", "2 Peter"},
    {"1JN", "1 John"},
    {"2JN", "2 John"},
    {"3JN", "3 John"},
    {"JUD", "Jude"},
    {"REV", "Revelation"},
    {"TOB", "Tobit"},
    {"JDT", "Judith"},
    {"WIS", "Wisdom of Solomon"},
    {"SIR", "Sirach"},
    {"BAR", "Baruch"},
    {"1MA", "1 Maccabees"},
    {"2MA", "2 Maccabees"},
    {"1ES", "1 Esdras"},
    {"2ES", "2 Esdras"},
    {"3MA", "3 Maccabees"},
    {"4MA", "4 Maccabees"},
    {"MAN", "Prayer of Manasseh"},
    {"ESG", "Greek Esther"},
    {"DAG", "Greek Daniel"},
    {"S3Y", "Song of the Three"},
    {"SUS", "Susanna"},
    {"BEL", "Bel and the Dragon"},
    {"LJE", "Letter of Jeremiah"},
    {"PS2", "Psalm 151"},
    {"ODA", "Odes"},
    {"PSS", "Psalms of Solomon"},
    {"EZA", "Ezra Apocalypse"},
    {"5EZ", "5 Ezra"},
    {"6EZ", "6 Ezra"},
    {"ENO", "Enoch"},
    {"JUB", "Jubilees"},
}};

// Fixed abbreviations, in the normalised form that `code` compares
// (lower case, no spaces, full stops or underscores).
struct Alias {
  std::string_view alias;
  std::string_view code;
};
// The lookup strips and lowers its input but not these keys, so an alias with a capital, a space,
// a full stop or an underscore would never match. The code beside it must be spelt exactly as in
// the book table, or name() and group() will not recognise what the lookup returns.
constexpr Alias alias_table[] = {
    {"ge", "GEN"},     {"ex", "EXO"},    {"exod", "EXO"},        {"le", "LEV"},
    {"nu", "NUM"},     {"de", "DEU"},    {"deut", "DEU"},        {"josh", "JOS"},
    {"judg", "JDG"},   {"ru", "RUT"},    {"1sam", "1SA"},        {"2sam", "2SA"},
    {"1ki", "1KI"},    {"1kgs", "1KI"},  {"2ki", "2KI"},         {"2kgs", "2KI"},
    {"1chr", "1CH"},   {"2chr", "2CH"},  {"ne", "NEH"},          {"es", "EST"},
    {"esth", "EST"},   {"ps", "PSA"},    {"psalm", "PSA"},       {"pr", "PRO"},
    {"ec", "ECC"},     {"eccl", "ECC"},  {"ca", "SNG"},          {"so", "SNG"},
    {"sos", "SNG"},    {"song", "SNG"},  {"songofsongs", "SNG"}, {"is", "ISA"},
    {"je", "JER"},     {"la", "LAM"},    {"eze", "EZK"},         {"ezek", "EZK"},
    {"da", "DAN"},     {"ho", "HOS"},    {"joe", "JOL"},         {"am", "AMO"},
    {"ob", "OBA"},     {"obad", "OBA"},  {"na", "NAM"},          {"hab", "HAB"},
    {"zep", "ZEP"},    {"zeph", "ZEP"},  {"hag", "HAG"},         {"zec", "ZEC"},
    {"zech", "ZEC"},   {"mal", "MAL"},   {"mt", "MAT"},          {"matt", "MAT"},
    {"mr", "MRK"},     {"lu", "LUK"},    {"jn", "JHN"},          {"joh", "JHN"},
    {"ac", "ACT"},     {"ro", "ROM"},    {"1co", "1CO"},         {"1cor", "1CO"},
    {"2co", "2CO"},    {"2cor", "2CO"},  {"ga", "GAL"},          {"eph", "EPH"},
    {"phil", "PHP"},   {"1th", "1TH"},   {"1thess", "1TH"},      {"2th", "2TH"},
    {"2thess", "2TH"}, {"1ti", "1TI"},   {"1tim", "1TI"},        {"2ti", "2TI"},
    {"2tim", "2TI"},   {"tit", "TIT"},   {"phlm", "PHM"},        {"philem", "PHM"},
    {"heb", "HEB"},    {"jas", "JAS"},   {"1pe", "1PE"},         {"1pet", "1PE"},
    {"2pe", "2PE"},    {"2pet", "2PE"},  {"1jo", "1JN"},         {"1john", "1JN"},
    {"2jo", "2JN"},    {"2john", "2JN"}, {"3jo", "3JN"},         {"3john", "3JN"},
    {"re", "REV"},
};

// Every normalised written form of a book to its code. Aliases come first;
// then, walking the table in order, each code and each name without spaces;
// an earlier entry is never replaced, so the first match of the lookup order
// wins. Built once, never changed.
const std::unordered_map<std::string, std::string_view>& written_forms() {
  // The language runs this initialiser once even when several threads arrive together. The map is
  // deliberately never deleted, so it stays usable while other static objects are destroyed at
  // exit.
  static const auto* forms = [] {
    auto* map = new std::unordered_map<std::string, std::string_view>();
    for (const Alias& a : alias_table) map->emplace(std::string(a.alias), a.code);
    for (const Book& book : book_table) {
      // emplace leaves an existing key alone. For Job the code and the name both give "job", and
      // the second insertion simply does nothing.
      map->emplace(text::ascii_lower(book.code), book.code);
      std::string name;
      for (const char c : book.name) {
        // Dropping spaces is enough for the present names, none of which holds a full stop or an
        // underscore. A name with either would need it removed here as well, since code() removes
        // it from the input.
        if (c != ' ') name += c;
      }
      map->emplace(text::ascii_lower(name), book.code);
    }
    return map;
  }();
  return *forms;
}

}  // namespace

const std::array<Book, book_count>& books() { return book_table; }

// A linear scan over 92 entries. Case counts, so "gen" has no position although code() accepts it.
std::optional<std::size_t> position(std::string_view code) {
  for (std::size_t i = 0; i < book_table.size(); ++i) {
    if (book_table[i].code == code) return i;
  }
  return std::nullopt;
}

std::optional<std::string_view> code(std::string_view text) {
  const std::string lowered = text::to_lower(text);
  std::string normalised;
  normalised.reserve(lowered.size());
  for (const char c : lowered) {
    // "1 Kgs." becomes "1kgs" and finds 1KI. Other white space stays in, so a tab between "1" and
    // "John" prevents a match, and input made only of dropped characters becomes an empty string,
    // which is no key.
    if (c != ' ' && c != '.' && c != '_') normalised += c;
  }
  const auto& forms = written_forms();
  const auto it = forms.find(normalised);
  if (it == forms.end()) return std::nullopt;
  // The view refers to the constant tables, not to `text` or the local strings, so it outlives
  // both.
  return it->second;
}

std::string_view name(std::string_view code) {
  const auto at = position(code);
  // For an unknown code the caller gets its own view back, valid only as long as the text behind
  // it.
  return at ? book_table[*at].name : code;
}

std::pair<std::string_view, std::string_view> group(std::string_view code) {
  constexpr std::string_view tanakh = "Tanakh";
  constexpr std::string_view apostolic = "Apostolic Writings";
  constexpr std::string_view pre_canonical = "Pre-Canonical Scriptures";
  const auto at = position(code);
  if (!at) return {pre_canonical, pre_canonical};
  const std::size_t p = *at;
  // The limits are the last position of each group and rely on the tests running in ascending
  // order: EST at 16 fails the first test and passes the second, giving History. Each lower bound
  // is implied by the test before it.
  if (p <= 4) return {tanakh, "Torah"};
  if (p <= 16) return {tanakh, "History"};
  if (p <= 21) return {tanakh, "Wisdom"};
  if (p <= 26) return {tanakh, "Major Prophets"};
  if (p <= 38) return {tanakh, "Minor Prophets"};
  if (p <= 42) return {apostolic, "Gospels"};
  // Acts is a group of its own with a single book, between JHN at 42 and ROM at 44.
  if (p == 43) return {apostolic, "Acts"};
  if (p <= 56) return {apostolic, "Paul's Letters"};
  if (p <= 64) return {apostolic, "General Letters"};
  if (p == 65) return {apostolic, "Foretelling"};
  // Positions 66 to 91, TOB to JUB, end up here and share the answer given for unknown codes.
  return {pre_canonical, pre_canonical};
}

}  // namespace reference
