// Helpers for tests of the book downloads: the program's own library as the
// stand-in serves it, made of module files written by the program's own
// writer.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "book_downloads/digest.h"
#include "json/json.h"
#include "module/module.h"
#include "module/writer.h"

namespace book_downloads::testing {

inline std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline std::string sha256_of(const std::filesystem::path& path) {
  Sha256 digest = Sha256::start().value();
  digest.update(contents(path));
  return digest.finish().value();
}

// A small Bible: GEN 1:1-2 and JHN 3:16, or none when `verses` is false.
inline module::Module small_bible(std::string_view id, bool verses = true) {
  module::Module m;
  m.metadata = module::Metadata::make(id, "bible", "A Test Bible");
  m.metadata.imported_at = 1700000000;
  m.metadata.source = "Written by the tests";
  m.metadata.licence = "Public domain";
  m.add_book("GEN", "Genesis");
  m.add_book("JHN", "John");
  if (!verses) return m;
  const auto verse = [&](std::string_view book, std::uint32_t chapter,
                         std::uint32_t number, std::string markup) {
    module::Verse v;
    v.reference = reference::VerseRef::make(book, chapter, number);
    v.end_verse = number;
    v.markup = std::move(markup);
    m.verses.push_back(std::move(v));
  };
  verse("GEN", 1, 1, "In the beginning");
  verse("GEN", 1, 2, "And the earth");
  verse("JHN", 3, 16, "For God so loved the world");
  return m;
}

// A module file of the own library: where it lies on this machine and
// what the catalogue says of it.
struct Published {
  std::string id;
  std::string kind;
  std::filesystem::path path;  // the file the stand-in serves
  std::string file;            // its path in the library ("bibles/abc.bible")
  std::string sha256;
  std::uint64_t bytes = 0;
};

// Writes `module` under `folder` with the program's writer.
inline Published publish(const std::filesystem::path& folder,
                         const module::Module& module) {
  const auto written = module::write(folder, module);
  EXPECT_TRUE(written) << written.error().text();
  Published book;
  book.id = module.metadata.id;
  book.kind = module.metadata.kind;
  book.path = written.value_or(std::filesystem::path());
  book.file =
      book.path.parent_path().filename().string() + "/" + book.path.filename().string();
  book.sha256 = sha256_of(book.path);
  book.bytes = std::filesystem::file_size(book.path);
  return book;
}

// A file that is not what its name says, served as `file` of the library.
inline Published impostor(const std::filesystem::path& path, std::string id,
                          std::string kind, std::string file) {
  return Published{std::move(id),   std::move(kind), path,
                   std::move(file), sha256_of(path), std::filesystem::file_size(path)};
}

// The catalogue's module object of a published file.
inline Json listed(const Published& book) {
  return {{"id", book.id},
          {"kind", book.kind},
          {"file", book.file},
          {"sha256", book.sha256},
          {"name", "The book " + book.id},
          {"language", "en"},
          {"licence_label", "CC0"},
          {"bytes", book.bytes}};
}

inline std::string catalogue(const std::vector<Published>& books,
                             std::string revision = "r1") {
  Json modules = Json::array();
  for (const Published& book : books) modules.push_back(listed(book));
  return Json{
      {"format_version", 1}, {"converter_revision", revision}, {"modules", modules}}
      .dump();
}

inline std::string checksum_list(const std::vector<Published>& books) {
  std::string list;
  for (const Published& book : books) list += book.sha256 + "  " + book.file + "\n";
  return list;
}

// The library's routes on books.test: the catalogue, the checksum list and
// each module file.
inline Json library_routes(const std::vector<Published>& books,
                           const std::string& catalogue_text,
                           const std::string& sums_text) {
  Json routes = Json::array();
  routes.push_back({{"host", "books.test"},
                    {"path", "/library/catalogue.json"},
                    {"body", catalogue_text}});
  routes.push_back(
      {{"host", "books.test"}, {"path", "/library/SHA256SUMS.txt"}, {"body", sums_text}});
  for (const Published& book : books) {
    routes.push_back({{"host", "books.test"},
                      {"path", "/library/" + book.file},
                      {"body_file", book.path.string()}});
  }
  return routes;
}

inline Json library_routes(const std::vector<Published>& books) {
  return library_routes(books, catalogue(books), checksum_list(books));
}

}  // namespace book_downloads::testing
