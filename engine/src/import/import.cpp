#include "import/import.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "import/formats.h"
#include "import/helpers.h"
#include "import/recognition_internal.h"
#include "import/source.h"
#include "markup/html.h"
#include "markup/plain.h"
#include "text/ascii.h"
#include "text/unicode.h"
#include "versification/scheme.h"

namespace import {
namespace {

namespace fs = std::filesystem;

// What a file importer is given.
struct FileSource {
  const fs::path& path;
  const Head& head;
  bool as_bible;
};

using FileImporter = Result<void> (*)(const FileSource&, module::Module&);

Result<void> read_text(const FileSource& source, module::Module& module);

// The importer of each format.
constexpr struct {
  Format format;
  FileImporter read;
} importers[] = {
    {Format::TheWord,
     [](const FileSource& source, module::Module& module) {
       return theword::read(source.path, module);
     }},
    {Format::LockedTheWord,
     [](const FileSource&, module::Module&) -> Result<void> {
       return fail(std::string(locked_source));
     }},
    {Format::MySword,
     [](const FileSource& source, module::Module& module) {
       return mysword::read(source.path, module);
     }},
    {Format::ESword,
     [](const FileSource& source, module::Module& module) {
       return esword(source.path, module, source.as_bible);
     }},
    {Format::Zefania,
     [](const FileSource& source, module::Module& module) {
       return zefania::read(source.path, module);
     }},
    {Format::Unbound,
     [](const FileSource& source, module::Module& module) {
       return unbound::read(source.path, module);
     }},
    {Format::Text, read_text},
};

// The parts of a path's last component that naming depends on.
struct Name {
  std::string component;                 // the last component's bytes
  std::string stem;                      // without the last extension
  std::optional<std::string> extension;  // after the last dot, if any
};

// The last component of `path`, as a file or folder name: a trailing "/" or
// "." stands for the folder before it; the root, "." and ".." name nothing.
std::optional<Name> name_of(const fs::path& path) {
  std::optional<std::string> last;
  for (const fs::path& element : path) {
    const std::string& text = element.native();
    if (text.empty() || text == ".") continue;
    last = text;
  }
  if (!last || *last == ".." || *last == "/") return std::nullopt;
  Name name;
  name.component = *last;
  const std::size_t dot = last->rfind('.');
  if (dot == std::string::npos || dot == 0) {
    name.stem = *last;
  } else {
    name.stem = last->substr(0, dot);
    name.extension = last->substr(dot + 1);
  }
  return name;
}

// The extension of a folder entry's name, in ASCII lower case; empty when
// it has none.
std::string lower_extension(const fs::path& entry) {
  const auto name = name_of(entry);
  if (!name || !name->extension) return {};
  return text::ascii_lower(*name->extension);
}

// Whether the entry is a regular file, symbolic links followed; an entry
// whose status cannot be read is not.
bool is_regular(const fs::directory_entry& entry) {
  std::error_code error;
  return entry.is_regular_file(error) && !error;
}

bool is_regular(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// A failed file-system call as the system's own sentence.
std::unexpected<Error> system_failure(const std::error_code& error) {
  if (error.category() == std::generic_category() ||
      error.category() == std::system_category()) {
    return fail(Error::from_errno(error.value()));
  }
  return fail(error.message());
}

// The folder's entries in the byte order of their names. With `strict`, an
// entry that cannot be read fails the listing; otherwise it is skipped.
Result<std::vector<fs::directory_entry>> list_folder(const fs::path& folder,
                                                     bool strict) {
  std::vector<fs::directory_entry> entries;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return system_failure(error);
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    entries.push_back(*it);
  }
  if (error && strict) return system_failure(error);
  std::ranges::sort(entries,
                    [](const fs::directory_entry& a, const fs::directory_entry& b) {
                      return a.path().native() < b.path().native();
                    });
  return entries;
}

std::string file_name(const fs::path& path) {
  return text::to_valid_utf8(path.filename().native());
}

// A folder file's text, checked to be Unicode.
Result<std::string> read_folder_text(const fs::path& path, std::uint64_t limit) {
  std::string text = TRY(read_whole(path, limit));
  TRY(check_unicode(text));
  return text;
}

// The book files of a USFM folder, in name order, into one module.
Result<void> read_folder(const fs::path& folder, module::Module& module) {
  const auto entries = TRY(list_folder(folder, true));
  std::uint64_t read = 0;
  for (const fs::directory_entry& entry : entries) {
    const std::string extension = lower_extension(entry.path());
    if ((extension != "usfm" && extension != "sfm") || !is_regular(entry)) continue;
    const std::string context =
        fmt::format("Could not import {}", file_name(entry.path()));
    const std::string text =
        TRY_CONTEXT(read_folder_text(entry.path(), max_source_bytes - read), context);
    read += text.size();
    TRY_CONTEXT(usfm(text, module), context);
  }
  if (module.verses.empty()) return fail(std::string(no_folder_verses));
  return {};
}

// The folder's rights text and verse numbering, after its books were read.
Result<void> read_folder_extras(const fs::path& folder, module::Module& module) {
  module.metadata.source += " (Unified Standard Format Markers)";

  const fs::path rights = folder / "copr.htm";
  if (is_regular(rights)) {
    const std::string html = TRY_CONTEXT(read_folder_text(rights, max_source_bytes),
                                         "Could not read copr.htm");
    module.metadata.licence = TRY(markup::plain(markup::html(html)));
  }

  const auto entries = TRY(list_folder(folder, false));
  std::vector<fs::path> numberings;
  for (const fs::directory_entry& entry : entries) {
    if (lower_extension(entry.path()) == "vrs" && is_regular(entry))
      numberings.push_back(entry.path());
  }
  if (numberings.size() > 1) return fail(std::string(several_numberings));
  if (numberings.size() == 1) {
    const std::string context =
        fmt::format("Could not read {}", file_name(numberings[0]));
    const std::string numbering =
        TRY_CONTEXT(read_folder_text(numberings[0], max_source_bytes), context);
    TRY(versification::Scheme::from_data("download", numbering));
    module.metadata.versification = "vrs:" + numbering;
  }
  return {};
}

// U+FEFF characters, then white space, from the front of `text`.
std::string_view trimmed_front(std::string_view text) {
  constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
  while (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
  return text.substr(text::skip_white_space(text, 0));
}

// A text source: OSIS XML when its first character is "<", else USFM when
// it holds "\id ".
Result<void> read_text(const FileSource& source, module::Module& module) {
  std::string text = source.head.complete
                         ? source.head.bytes
                         : TRY(read_whole(source.path, max_source_bytes));
  TRY(check_unicode(text));
  if (trimmed_front(text).starts_with('<')) return osis(text, module);
  if (text.find("\\id ") != std::string::npos) return usfm(text, module);
  return fail(std::string(unsupported_source));
}

Result<void> read_file(const fs::path& path, const Name& name, bool as_bible,
                       module::Module& module) {
  // The head is read and the file closed before any importer opens it
  // again: a database reader's locks would go with any descriptor of the
  // same file that this process closes.
  const Head head = TRY(read_head(path));
  const Format format = recognise(name.extension, head.bytes);
  if (format != Format::LockedTheWord && !is_sqlite(head.bytes) &&
      head.size > max_source_bytes)
    return fail(std::string(source_too_large));
  for (const auto& importer : importers) {
    if (importer.format == format) return importer.read({path, head, as_bible}, module);
  }
  return fail(std::string(unsupported_source));
}

bool holds_content(const module::Module& module) {
  return !module.verses.empty() || !module.entries.empty() ||
         !module.commentary.empty() || !module.resources.empty();
}

// Fails when two verses have the same reference: the module file keeps one
// row per verse.
Result<void> check_verses_unique(std::span<const module::Verse> verses) {
  std::vector<std::size_t> order(verses.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
    return verses[a].reference < verses[b].reference;
  });
  for (std::size_t i = 1; i < order.size(); ++i) {
    const reference::VerseRef& ref = verses[order[i]].reference;
    if (ref == verses[order[i - 1]].reference) {
      return fail(fmt::format("verse {} {}:{}{} appears more than once", ref.book,
                              ref.chapter, ref.verse, ref.part));
    }
  }
  return {};
}

}  // namespace

Result<module::Module> read(const fs::path& path, std::optional<std::string_view> id,
                            bool as_bible) {
  const auto name = name_of(path);
  if (!name || !text::is_valid_utf8(name->stem))
    return fail(std::string(invalid_source_name));

  module::Module module;
  const std::string module_id = id ? std::string(*id) : slug(name->stem);
  module.metadata = module::Metadata::make(module_id, "bible", name->stem);
  module.metadata.source = text::to_valid_utf8(name->component);
  module.metadata.versification = "source:" + module_id;

  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return fail(Error::from_errno(errno));
  if (S_ISDIR(status.st_mode)) {
    TRY(read_folder(path, module));
    TRY(read_folder_extras(path, module));
  } else if (S_ISREG(status.st_mode)) {
    TRY(read_file(path, *name, as_bible, module));
    if (!holds_content(module)) return fail(std::string(no_source_content));
  } else {
    return fail(std::string(not_file_or_folder));
  }
  TRY(check_verses_unique(module.verses));
  return module;
}

}  // namespace import
