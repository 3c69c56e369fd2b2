// Unbound Bible tables: "#" lines (the "#columns" line names the columns,
// "#name" gives the title) and one tab-separated row per verse, keyed by
// the table's own book index, chapter, verse and subverse columns.
//
// The file is read line by line through a small buffer; only the module
// grows with it.
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "file/descriptor.h"
#include "import/formats.h"
#include "import/helpers.h"
#include "import/import.h"
#include "markup/escape.h"
#include "reference/books.h"
#include "text/number.h"
#include "text/unicode.h"

namespace import::unbound {
namespace {

constexpr std::size_t read_buffer_bytes = 8192;

// The deuterocanonical and other books of the "A" group, numbered from 67.
constexpr std::array<std::string_view, 20> apocrypha = {
    "TOB", "JDT", "ESG", "WIS", "SIR", "BAR", "LJE", "S3Y", "SUS", "BEL",
    "1MA", "2MA", "3MA", "4MA", "1ES", "2ES", "MAN", "PS2", "PSS", "ODA"};

// The book code of a three-character book index: two digits ("+" and one
// digit also reads) and the group letter: O 01 to 39, N 01 to 27 or 40 to
// 66, A 67 to 86.
Result<std::string_view> book_code(std::string_view index) {
  if (index.size() != 3 || std::ranges::any_of(index, [](char c) {
        return static_cast<unsigned char>(c) > 0x7F;
      }))
    return fail(fmt::format("Invalid Unbound book: {}", index));
  const std::uint32_t number = TRY(text::parse_u32(index.substr(0, 2)));
  const auto& books = reference::books();
  switch (index[2]) {
    case 'O':
      if (number >= 1 && number <= 39) return books[number - 1].code;
      break;
    case 'N':
      // The Unbound Bible's own files go on counting from the Old
      // Testament (40N is Matthew); 01N to 27N name the same books.
      if (number >= 1 && number <= 27) return books[39 + number - 1].code;
      if (number >= 40 && number <= 66) return books[number - 1].code;
      break;
    case 'A':
      if (number >= 67 && number <= 86) return apocrypha[number - 67];
      break;
  }
  return fail(fmt::format("Unknown Unbound book: {}", index));
}

// Where each needed column stands in the rows.
struct Columns {
  std::vector<std::string> names;

  Result<std::size_t> at(std::string_view name) const {
    const auto found = std::ranges::find(names, name);
    if (found == names.end())
      return fail(fmt::format("Missing Unbound column: {}", name));
    return static_cast<std::size_t>(found - names.begin());
  }
  std::optional<std::size_t> find(std::string_view name) const {
    const auto found = std::ranges::find(names, name);
    if (found == names.end()) return std::nullopt;
    return static_cast<std::size_t>(found - names.begin());
  }
};

std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> fields;
  while (true) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

// The columns' names: the rest of a "#columns" line split at tabs and
// spaces.
std::vector<std::string> column_names(std::string_view rest) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < rest.size()) {
    const std::size_t start = rest.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    std::size_t end = rest.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = rest.size();
    names.emplace_back(rest.substr(start, end - start));
    at = end;
  }
  return names;
}

class Reader {
 public:
  explicit Reader(module::Module& module) : module_(module) {}

  Result<void> line(std::string_view line, std::uint64_t number) {
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    while (line.starts_with(byte_order_mark)) line.remove_prefix(byte_order_mark.size());
    if (line.empty()) return {};
    if (line.starts_with("#columns")) {
      columns_.names = column_names(line.substr(8));
      return {};
    }
    if (line.starts_with("#name\t")) {
      // A blank name says nothing: the title from the file name stays.
      const std::string_view name = line.substr(6);
      if (!text::trim(name).empty()) module_.metadata.title = std::string(name);
      return {};
    }
    if (line.starts_with('#')) return {};
    return row(line, number);
  }

 private:
  Result<void> row(std::string_view line, std::uint64_t number) {
    const std::vector<std::string_view> fields = split_tabs(line);
    if (columns_.names.empty() || fields.size() != columns_.names.size())
      return fail(fmt::format("Invalid Unbound columns on line {}", number));

    const std::string_view code =
        TRY(book_code(fields[TRY(columns_.at("orig_book_index"))]));
    VerseNumber verse = TRY(verse_number(fields[TRY(columns_.at("orig_verse"))]));
    if (const auto subverse = columns_.find("orig_subverse"))
      verse.part += fields[*subverse];
    const std::uint32_t chapter =
        TRY(text::parse_u32(fields[TRY(columns_.at("orig_chapter"))]));
    if (verse.end < verse.start || chapter == 0)
      return fail(fmt::format("Invalid Unbound reference on line {}", number));
    const std::string_view text = fields[TRY(columns_.at("text"))];

    reference::VerseRef ref{std::string(code), chapter, verse.start, verse.part};
    // The module file keeps one row per verse: a repeated row is named with
    // its line here, where the user can find it.
    if (!seen_.insert(ref).second) {
      return fail(fmt::format("verse {} {}:{}{} appears more than once, on line {}",
                              ref.book, ref.chapter, ref.verse, ref.part, number));
    }
    module_.add_book(code, reference::name(code));
    module::Verse& added = module_.verses.emplace_back();
    added.reference = std::move(ref);
    added.end_verse = verse.end;
    added.markup = markup::escape(text);
    return {};
  }

  module::Module& module_;
  Columns columns_;
  std::set<reference::VerseRef> seen_;
};

Result<void> check_line(std::string_view line, std::uint64_t number) {
  if (text::is_valid_utf8(line)) return {};
  return fail(Error(fmt::format("invalid UTF-8 on line {}", number))
                  .context(std::string(not_unicode)));
}

}  // namespace

Result<void> read(const std::filesystem::path& path, module::Module& module) {
  const file::Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return fail(Error::from_errno(errno));

  Reader reader(module);
  std::string pending;  // the line read so far
  std::array<char, read_buffer_bytes> buffer;
  std::uint64_t number = 0;
  std::uint64_t total = 0;
  const auto take = [&](std::string_view line) -> Result<void> {
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    TRY(check_line(line, number));
    return reader.line(line, number);
  };
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > max_source_bytes) return fail(std::string(source_too_large));
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
    while (true) {
      const std::size_t end = chunk.find('\n');
      if (end == std::string_view::npos) {
        pending.append(chunk);
        break;
      }
      if (pending.empty()) {
        TRY(take(chunk.substr(0, end)));
      } else {
        pending.append(chunk.substr(0, end));
        TRY(take(pending));
        pending.clear();
      }
      chunk.remove_prefix(end + 1);
    }
  }
  if (!pending.empty()) TRY(take(pending));

  if (module.verses.empty()) return fail("No verses in Unbound table");
  module.metadata.source += " (Unbound Bible)";
  return {};
}

}  // namespace import::unbound
