// Library: every module the program can show, found in its module folders
// (the data folder's `modules`, the user's extra folders and, last, the
// built-in books folder of the program's resources), each opened once and
// kept open; the built-in books with their hidden flags; and the files that
// cannot be used, each with the reason.
//
// A module is named everywhere by its key: the module file's whole path as
// text (the file system's bytes read as UTF-8, invalid sequences replaced by
// U+FFFD). Modules are listed in byte order of their keys.
//
// Thread safety: a Library has no lock of its own. Its owner keeps it
// behind one mutex and runs every operation, and every use of a reader it
// hands out, with that mutex held.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.h"
#include "library/catalog.h"
#include "library/mapped.h"
#include "module/module.h"
#include "module/reader.h"
#include "reference/verse_ref.h"

namespace library {

// The sentence for a key that names no listed module.
inline constexpr std::string_view not_installed = "This module is no longer installed";

// What a scan compares to tell that a file changed: its length and, when the
// file system reports it, its modification time to the nanosecond.
struct FileStamp {
  std::uint64_t length = 0;
  std::optional<std::pair<std::int64_t, std::int64_t>> modified;  // seconds, nanoseconds

  bool operator==(const FileStamp&) const = default;
};

class Library {
 public:
  // A library over `roots`, scanned in this order, with no hidden ids, no
  // built-in books folder and nothing open. Nothing is scanned yet.
  explicit Library(std::vector<std::filesystem::path> roots);

  Library(Library&&) = default;
  Library& operator=(Library&&) = default;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // This library with `folder` appended to its roots and recorded as the
  // built-in books folder, and `hidden` as the ids of the built-in books the
  // user has hidden. Nothing is scanned.
  [[nodiscard]] Library with_built_in(std::filesystem::path folder,
                                      std::vector<std::string> hidden) &&;

  // Replaces the roots (the built-in books folder, when there is one, is
  // appended last) and rescans; the catalogue is not wanted.
  void set_roots(std::vector<std::filesystem::path> roots);

  // Replaces the hidden built-in ids and rescans; the catalogue is not
  // wanted.
  void set_hidden(std::vector<std::string> hidden);

  // Brings the library up to date with its folders and answers the
  // catalogue. Every kind folder of every root but "notes" is listed; each
  // file named (id).(one of the nine kinds), not starting with ".", is a
  // module. An unchanged file costs one metadata call: it is not reopened.
  // A new or changed file is opened and checked by the module reader. A
  // built-in module that is hidden, or whose kind and id equal those of a
  // module found earlier, stays open but is not listed. Never fails:
  // every problem becomes a refusal (a folder that cannot be listed, a
  // file that cannot be read or opened, a file that failed while being
  // read and has not changed since).
  Catalog scan();

  // The catalogue as of the last scan: the built-in books, the listed
  // modules in key order and the refusals of the last scan plus those made
  // since by chapter(). Changes nothing.
  Catalog catalog() const;

  // A number that changes whenever catalog() may answer something else: a
  // scan that opened, listed, withheld or dropped a module or changed the
  // built-in books or the refusals, and a chapter() that refused a module.
  // Numbers are never reused in this process, not even by another Library,
  // so a caller that keeps the catalogue and its revision can ask whether
  // it is still current without receiving it again.
  std::uint64_t revision() const { return revision_; }

  // The open reader of the listed module `key`, or not_installed (hidden
  // and withheld built-in modules are not reachable). The pointer stays
  // valid until the next scan, set_roots, set_hidden or a chapter() that
  // fails for this module; use it only under the library's lock.
  [[nodiscard]] Result<module::ModuleReader*> reader(std::string_view key);

  // The verse rows of one chapter of the listed module `key`, in verse and
  // part order, each checked again; empty when the chapter has none. An
  // unknown key fails with not_installed. When reading fails the module
  // is closed and leaves the catalogue, it is refused with the error's
  // whole text (and refused again at every scan, without reopening, until
  // its file changes), and the reader's error is answered unchanged.
  [[nodiscard]] Result<std::vector<module::Verse>> chapter(std::string_view key,
                                                           std::string_view book,
                                                           std::uint32_t chapter);

  // Where `reference`, a verse in the numbering of the Bible `from`, is in
  // the Bible `to`: the places the numberings relate it to (the same
  // reference when both Bibles are one, or share a known numbering), kept
  // only where `to` has text. When a numbering is not one the program knows
  // the same printed reference is tried, with unknown_correspondence as
  // message; when none of the places exists in `to`, no references and
  // passage_missing. Fails with not_installed for an unknown key (`from`
  // first) or with the target reader's error.
  [[nodiscard]] Result<Mapped> map(std::string_view from, std::string_view to,
                                   reference::VerseRef reference);

  // `reference`, a verse in the numbering of module `source`, carried into
  // the numbering of module `target`, without asking `target` whether it
  // has the verses: the reference itself (part kept) when both modules'
  // numbering names are equal or either is not a numbering the program
  // knows, else the places the numberings relate it to (maybe none). Fails
  // with not_installed for an unknown key (`source` first).
  [[nodiscard]] Result<std::vector<reference::VerseRef>> study_references(
      std::string_view source, std::string_view target,
      const reference::VerseRef& reference);

  // The lexicon article for the Strong's number `number` ("H430", "G0026"):
  // stored markup assembled from the entries about the number in the listed
  // dictionary and lexicon modules, numbers compared in their normal form
  // (so "H430" finds an entry stored as "H0430" and the reverse). The first
  // ordinary lexicon in key order that has the number gives its first
  // entry; every module recognised as the designated Hebrew lexicon gives
  // all of its entries, under its title. When nothing has the number, the
  // article is a sentence saying so. Fails with "Invalid Strong’s number"
  // for a text that is not "G" or "H" followed by ASCII digits, or with a
  // reader's error.
  [[nodiscard]] Result<std::string> strong(std::string_view number);

  const std::vector<std::filesystem::path>& roots() const { return roots_; }
  const std::vector<std::string>& hidden() const { return hidden_; }

 private:
  // One open module.
  struct Open {
    Installed installed;  // as listed in the catalogue
    module::ModuleReader reader;
    FileStamp stamp;  // of the file when it was opened
  };
  // What one scan has found so far.
  struct ScanState;

  void scan_folder(const std::filesystem::path& folder, bool built_in, ScanState& state);
  void scan_file(const std::filesystem::path& path, bool built_in, ScanState& state);
  // Closes any open module `key` and adds its refusal.
  void refuse(const std::string& key, std::string message, ScanState& state);
  Open* find_open(std::string_view key);

  std::vector<std::filesystem::path> roots_;  // the built-in books folder, when set, last
  std::vector<std::string> hidden_;           // ids of hidden built-in modules
  std::vector<BuiltIn> built_in_;  // found in the built-in folder at the last scan
  std::vector<Refusal> refused_;   // of the last scan, then those of chapter()
  std::optional<std::filesystem::path> built_in_root_;
  std::map<std::string, Open, std::less<>> open_;      // listed, by key
  std::map<std::string, Open, std::less<>> withheld_;  // open but not listed
  // Modules that failed while being read, with their file's stamp then and
  // the message; refused without reopening until the stamp changes.
  std::map<std::string, std::pair<FileStamp, std::string>, std::less<>> remembered_;
  std::uint64_t revision_;
};

}  // namespace library
