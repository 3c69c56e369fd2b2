#include "study/word_index.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "file/durable.h"
#include "markup/validate.h"
#include "markup/xml_tree.h"
#include "module/reader.h"
#include "search/path_hash.h"
#include "sqlite/transaction.h"
#include "strong/number.h"
#include "text/unicode.h"

namespace study {
namespace {

using markup::XmlTree;

// The stamp stored in `index`, if it can be read at all.
std::optional<std::string> stored_stamp(sqlite::Connection& index) {
  auto statement = index.prepare("SELECT stamp FROM source");
  if (!statement) return std::nullopt;
  const auto row = statement->step();
  if (!row || !*row) return std::nullopt;
  auto stamp = statement->string(0);
  if (!stamp) return std::nullopt;
  return std::move(*stamp);
}

// What the index keeps of one verse row of the Bible.
struct VerseRow {
  std::string book;
  std::int64_t chapter = 0;
  std::int64_t verse = 0;
  std::string part;
};

// Adds the rows of every tagged word of one verse's markup.
Result<void> index_verse(const VerseRow& row, std::string_view markup,
                         sqlite::Statement& insert) {
  TRY(markup::validate(markup));
  const XmlTree tree = TRY(markup::parse_wrapped(markup));
  const auto nodes = tree.nodes();
  std::string form;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const XmlTree::Node& node = nodes[i];
    if (node.kind != XmlTree::Kind::Element || tree.name(node) != "w") continue;
    const std::vector<std::string_view> numbers = text::split_white_space(
        tree.attribute(node, "strong").value_or(std::string_view()));
    if (numbers.empty()) continue;
    form.clear();
    for (std::size_t j = i + 1; j < node.end; ++j) {
      if (nodes[j].kind == XmlTree::Kind::Text) form += tree.text(nodes[j]);
    }
    const std::string_view lemma = tree.attribute(node, "lemma").value_or("");
    for (const std::string_view number : numbers) {
      // Numbers are stored in their normal form, so that "H0430" and "H430"
      // are one word, as search and the lexicon articles treat them. Checked
      // markup only holds numbers that have one.
      const std::optional<std::string> normal = strong::normal_form(number);
      insert.bind(1, normal ? std::string_view(*normal) : number);
      insert.bind(2, row.book);
      insert.bind(3, row.chapter);
      insert.bind(4, row.verse);
      insert.bind(5, row.part);
      insert.bind(6, form);
      insert.bind(7, lemma);
      TRY(insert.run());
      insert.reset();
    }
  }
  return {};
}

// Writes the whole index of `bible` into the new database `index`.
Result<void> fill_index(sqlite::Connection& index, module::ModuleReader& bible,
                        std::string_view stamp) {
  sqlite::Transaction transaction = TRY(sqlite::Transaction::begin(index));
  TRY(index.execute(word_index_tables));
  {
    sqlite::Statement source = TRY(index.prepare("INSERT INTO source VALUES(?)"));
    source.bind(1, stamp);
    TRY(source.run());
  }
  sqlite::Statement insert =
      TRY(index.prepare("INSERT INTO words VALUES(?,?,?,?,?,?,?)"));
  sqlite::Statement verses = TRY(
      bible.connection().prepare("SELECT book,chapter,verse,part,markup FROM verses"));
  VerseRow row;
  while (TRY(verses.step())) {
    row.book = TRY(verses.string(0));
    row.chapter = TRY(verses.u32(1));
    row.verse = TRY(verses.u32(2));
    row.part = TRY(verses.string(3));
    TRY(index_verse(row, TRY(verses.text(4)), insert));
  }
  TRY(index.execute(word_index_number_index));
  return transaction.commit();
}

Result<sqlite::Connection> rebuild(const std::filesystem::path& bible,
                                   const std::filesystem::path& target,
                                   const std::filesystem::path& cache,
                                   std::string_view stamp) {
  module::ModuleReader reader = TRY(module::ModuleReader::open(bible));
  // Removed again on every failure below; the connection to it closes
  // first (rolling back and removing its journal).
  file::TemporaryFile temporary = TRY(file::TemporaryFile::create(cache, ".tmp"));
  {
    sqlite::Connection index =
        TRY(sqlite::Connection::open_read_write(temporary.path(), true));
    TRY(fill_index(index, reader, stamp));
    TRY(index.close());
  }
  TRY(file::rename_over(temporary.path(), target));
  temporary.keep();
  return sqlite::Connection::open_read_write(target, true);
}

}  // namespace

std::string word_index_name(const std::filesystem::path& bible) {
  return fmt::format("strong-{}.sqlite",
                     search::path_hash_hex(text::to_valid_utf8(bible.native())));
}

Result<std::string> word_index_stamp(const std::filesystem::path& bible) {
  struct stat status {};
  if (::stat(bible.c_str(), &status) != 0) return fail(Error::from_errno(errno));
  return fmt::format("{}:{}:SystemTime {{ tv_sec: {}, tv_nsec: {} }}:{}",
                     text::to_valid_utf8(bible.native()), status.st_size,
                     static_cast<std::int64_t>(status.st_mtim.tv_sec),
                     static_cast<std::int64_t>(status.st_mtim.tv_nsec),
                     word_index_version);
}

Result<sqlite::Connection> strong_index(const std::filesystem::path& bible,
                                        const std::filesystem::path& cache) {
  TRY(file::create_folders(cache));
  const std::string stamp = TRY(word_index_stamp(bible));
  const std::filesystem::path target = cache / word_index_name(bible);

  // Any trouble reading the existing file (none there, not a database, no
  // stamp, another stamp) only means it must be built again.
  if (auto index = sqlite::Connection::open_read_write(target, true)) {
    if (stored_stamp(*index) == stamp) return std::move(*index);
  }
  return rebuild(bible, target, cache, stamp);
}

}  // namespace study
