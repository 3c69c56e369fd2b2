/*
 * Turns two kinds of Sefaria JSON into Book records: the library index into headings, and one
 * title's edition list into downloadable books. The index is streamed through IndexWalk, which
 * holds a stack of the open arrays and objects and passes found works up to the enclosing one;
 * sefaria_titles then sorts them and drops repeated ids. sefaria_versions builds its smaller
 * document as a tree and copies the given title for each free edition, filling in what differs.
 * The title's source_id links the two steps, as urls and digests are made from it.
 */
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

// Serves the editions document. The index does not pass through here; IndexWalk applies the same
// rule for repeated keys through member_replaced.
Result<Json> parse(std::string_view bytes) {
  return json::parse_strict(bytes, any_repeat);
}

// Compares whole names with case, so "talmud" or "Talmud Commentary" does not count as "Talmud".
bool has(const std::vector<std::string>& categories, std::string_view category) {
  return std::ranges::find(categories, category) != categories.end();
}

// The label of a kept work, or none.
std::optional<std::string> label_of(const std::vector<std::string>& categories,
                                    const std::string& title) {
  const bool talmud = has(categories, "Talmud");
  const bool midrash = has(categories, "Midrash");
  const bool targum = has(categories, "Targum");
  const bool commentary = title.starts_with(commentator_prefix);
  // The book-name lookup is the dearest test: it runs only when the others
  // keep nothing.
  if (!talmud && !midrash && !targum && !commentary && !canonical_title(title)) {
    return std::nullopt;
  }
  // The order settles works that match several tests: categories Talmud and Midrash give "Talmud",
  // and a title with the commentator's prefix filed under Targum gets the commentator's label.
  // "Tanakh" is what remains when just the book-name lookup matched; a category of that name is
  // not consulted.
  if (talmud) return "Talmud";
  if (midrash) return "Midrash";
  if (commentary) return std::string(commentator_label);
  if (targum) return "Targum";
  return "Tanakh";
}

// The id comes from the slug, so titles that differ in punctuation alone can share one, and
// sefaria_titles then keeps the first. source_id holds the exact title, which the later edition
// urls need. The url stays unset because a heading cannot be downloaded.
Book title_book(const std::string& name, std::string label) {
  Book book;
  book.id = "sefaria-title-" + import::slug(name);
  book.name = name;
  book.language = "Choose an edition";
  book.direction = "ltr";
  book.kind = std::move(label);
  book.source = std::string(sefaria_source);
  book.licence = "Choose an edition to check its licence";
  book.size_note = "Size not supplied by source";
  book.source_id = name;
  return book;
}

// The library's message without its "[json.exception.parse_error.101] "
// prefix, as the strict reader words it.
std::string library_sentence(const std::exception& ex) {
  std::string_view what = ex.what();
  if (what.starts_with('[')) {
    // The cut falls after the first "] ", two characters past `end`; a message without that mark
    // is kept whole.
    const auto end = what.find("] ");
    if (end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

// Walks the index as it is read, without building it: the works of each
// array's elements in order, then those of an object's "contents", then the
// object itself. The index is read under the strict reader's rules (depth
// 128, nothing after the value); a repeated key's last value counts.
class IndexWalk final : public nlohmann::json_sax<Json> {
 public:
  // Values that are not text still go through scalar, because a repeated key with such a value
  // must cancel the earlier one. Returning true lets the parser go on; false stops it.
  bool null() override { return scalar(false, {}); }
  bool boolean(bool) override { return scalar(false, {}); }
  bool number_integer(number_integer_t) override { return scalar(false, {}); }
  bool number_unsigned(number_unsigned_t) override { return scalar(false, {}); }
  bool number_float(number_float_t, const string_t&) override {
    return scalar(false, {});
  }
  bool string(string_t& value) override { return scalar(true, value); }
  bool binary(binary_t&) override { return scalar(false, {}); }
  bool start_object(std::size_t) override { return open(false); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    frames_.back().key = std::move(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    // The first error is kept. A stop asked for by open sets error_ itself and returns false.
    if (!error_) error_ = Error(library_sentence(ex));
    return false;
  }

  std::optional<Error> error_;
  bool top_array_ = false;
  std::vector<Book> books_;

 private:
  // Walked containers can hold works, Categories is the array whose strings belong to the object
  // around it, and Other is read for its syntax but adds no works.
  enum class Role { Walked, Categories, Other };
  struct Frame {
    bool array = false;
    Role role = Role::Other;
    std::string key;          // objects: the member being read
    std::vector<Book> found;  // arrays: the elements' works; objects: the contents'
    std::optional<std::string> title;
    std::vector<std::string> categories;
  };

  // A value other than an array or object, at its place.
  bool scalar(bool is_string, std::string_view value) {
    // A lone value at the top leaves top_array_ false, and sefaria_titles refuses it after the
    // read.
    if (frames_.empty()) return true;
    Frame& parent = frames_.back();
    if (parent.array) {
      if (parent.role == Role::Categories && is_string) {
        // The frame below is the object that owns this array: open gives the Categories role just
        // to an array that is a member of an object, so there are at least two frames. Elements
        // that are not text are skipped, so ["Targum", 7] gives one category.
        frames_[frames_.size() - 2].categories.emplace_back(value);
      }
      return true;
    }
    // Clearing must come before storing. With "title" given as "Ruth" and then as 5, the title
    // ends up absent, since the last value counts even when it is unusable.
    member_replaced(parent);
    if (parent.key == "title" && is_string) parent.title = std::string(value);
    return true;
  }

  // The object's member `key` gets a new value: its earlier one no longer
  // counts.
  static void member_replaced(Frame& object) {
    if (object.key == "title") {
      object.title.reset();
    } else if (object.key == "categories") {
      object.categories.clear();
    } else if (object.key == "contents") {
      object.found.clear();
    }
  }

  bool open(bool array) {
    // Counts the containers already open, so the one that would exceed json::max_depth is refused
    // before its frame is pushed.
    if (frames_.size() >= json::max_depth) {
      error_ = Error("recursion limit exceeded");
      return false;
    }
    Frame frame;
    frame.array = array;
    if (frames_.empty()) {
      top_array_ = array;
      frame.role = Role::Walked;
    } else {
      Frame& parent = frames_.back();
      if (parent.array) {
        // Arrays directly inside walked arrays are walked too, so a work in [[{...}]] is found.
        if (parent.role == Role::Walked) frame.role = Role::Walked;
      } else {
        // Runs before the new value's frame exists, so a second "contents" discards the works of
        // the first and then gathers its own.
        member_replaced(parent);
        // "contents" is the one member that leads on to further works, and it may be a single
        // object as well as an array. Objects under other keys get the role Other, so a title
        // inside them is not taken for a work.
        if (parent.role == Role::Walked && parent.key == "contents") {
          frame.role = Role::Walked;
        } else if (parent.key == "categories" && array) {
          frame.role = Role::Categories;
        }
      }
    }
    // The push may move the stack in memory, so the reference to the parent must not be used after
    // it.
    frames_.push_back(std::move(frame));
    return true;
  }

  bool close() {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    if (frame.role != Role::Walked) return true;
    std::vector<Book> found = std::move(frame.found);
    if (!frame.array && frame.title) {
      if (auto label = label_of(frame.categories, *frame.title)) {
        // The object's own work goes in after those of its contents. If both have the same id, the
        // inner one comes first and is the one kept.
        found.push_back(title_book(*frame.title, std::move(*label)));
      }
    }
    // Chosen after the pop, when the back of the stack is the parent. A walked container's parent
    // is itself walked, so works climb level by level until the outermost one closes into books_.
    std::vector<Book>& into = frames_.empty() ? books_ : frames_.back().found;
    for (Book& book : found) into.push_back(std::move(book));
    return true;
  }

  std::vector<Frame> frames_;
};

// Null covers both a missing key and a value of another type. The pointer refers into `object` and
// lives no longer than it.
const std::string* string_member(const Json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

}  // namespace

std::optional<std::string> canonical_title(std::string_view title) {
  std::string name(title);
  // The space is part of each test: "II Kings" does not begin with "I ", and "III John" matches
  // neither and goes to the lookup unchanged.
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
    // char may be signed, and bytes from 0x80 up would then be negative and escape the range test.
    // As unsigned values, the UTF-8 bytes D7 90 become "%D7%90".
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
  // The library's parser skips this mark without complaint, so it has to be refused here.
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    return fail("a byte-order mark is not allowed before JSON text");
  }
  IndexWalk walk;
  bool read = false;
  try {
    read = Json::sax_parse(bytes.begin(), bytes.end(), &walk, Json::input_format_t::json,
                           /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception& ex) {
    return fail(library_sentence(ex));  // only allocation throws
  }
  if (!read) {
    // Set by a syntax error or by the depth limit; the sentence below covers a stop that left no
    // error.
    if (walk.error_) return fail(std::move(*walk.error_));
    return fail("the JSON text could not be read");
  }
  if (!walk.top_array_) return fail("Sefaria changed its book list");
  std::vector<Book>& walked = walk.books_;
  // Sorted through their positions: a book is too large to move about.
  std::vector<std::size_t> order(walked.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Stability keeps equal ids in the order they were walked, which decides which of two works
  // survives below.
  std::ranges::stable_sort(
      order, {}, [&](std::size_t i) -> std::string_view { return walked[i].id; });
  std::vector<Book> books;
  books.reserve(order.size());
  for (const std::size_t i : order) {
    // Equal ids are neighbours after the sort, so comparing with the last kept book is enough.
    // Each position occurs once, so no book is read after it was moved away.
    if (!books.empty() && books.back().id == walked[i].id) continue;
    books.push_back(std::move(walked[i]));
  }
  if (books.empty()) return fail("Sefaria changed its book list");
  return books;
}

Result<std::vector<Book>> sefaria_versions(const Book& title, std::string_view bytes,
                                           std::string_view origin) {
  const Json editions = TRY(parse(bytes));
  if (!editions.is_array()) return fail("Sefaria changed its edition list");
  // Looked up once from the exact title; it decides whether the editions get a links_url.
  const bool bible = canonical_title(title.source_id).has_value();
  std::vector<Book> books;
  for (const Json& edition : editions) {
    if (!edition.is_object()) continue;  // no licence, so never free
    const std::string* license = string_member(edition, "license");
    // The licence is tested before the other members, so an edition that is not free may lack a
    // title or language without failing the whole document.
    if (!free_licence(license ? *license : std::string())) continue;
    const std::string* version = string_member(edition, "versionTitle");
    if (!version) return fail("Missing edition title");
    const std::string* language = string_member(edition, "language");
    if (!language) return fail("Missing edition language");
    const std::string* actual = string_member(edition, "actualLanguage");

    // The copy carries over kind, source, size note and source_id from the heading; the lines
    // below replace the rest.
    Book book = title;
    std::string slug =
        import::slug(fmt::format("{}-{}-{}", title.name, *language, *version));
    if (slug.size() > 100) slug.resize(100);
    // The digest takes the uncut, unslugged texts, so editions whose slugs agree or were cut at
    // 100 bytes still get different ids. Its first 12 digits go into the id.
    Sha256 digest = TRY(Sha256::start());
    digest.update(fmt::format("{}|{}|{}", title.source_id, *language, *version));
    book.id = fmt::format("sefaria-{}-{}", slug, TRY(digest.finish()).substr(0, 12));
    book.name = fmt::format("{} \u2014 {}", title.name, *version);
    book.language = actual ? *actual : *language;
    // Direction follows "language", while the language shown prefers "actualLanguage": "he" with
    // "yi" shows "yi" and runs right to left, "en" with "he" shows "he" and runs left to right.
    book.direction = *language == "he" ? "rtl" : "ltr";
    book.licence = *license;
    book.version = *version;
    // The whole file name is encoded as one segment, so a slash in an edition's title does not
    // split the path.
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
