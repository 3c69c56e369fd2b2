// The two outside libraries the reader child loads at run time from the
// run-time folder (runtime.h), never linked: libpdfium.so, through which
// Pdf reads a PDF document's pages, and libtesseract.so, through which
// Recognizer reads text in pictures. Every library function is looked up by
// name each time it is called; a missing one fails the call with the
// loader's text (except in Pdf::count, which gives 0, and in the closing
// steps, which are skipped).
//
// Both belong to the child's single thread; both may be alive at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "documents/options.h"
#include "error/error.h"

namespace document_reader::native {

inline constexpr std::uint32_t max_page_text = 1u << 24;
inline constexpr std::uint32_t max_form_objects = 1'000'000;
inline constexpr int max_form_depth = 63;
inline constexpr int rendered_side = 1800;
inline constexpr int max_picture_side = 20000;
inline constexpr int recognition_resolution = 150;

inline constexpr std::string_view invalid_document =
    "Invalid or password-protected document";
inline constexpr std::string_view outside_document = "Page is outside the document";
inline constexpr std::string_view page_text_too_long =
    "Page text exceeds the reading limit";
inline constexpr std::string_view too_many_objects =
    "Page object count exceeds the reading limit";
inline constexpr std::string_view nested_too_deep =
    "Page object nesting exceeds the reading limit";
inline constexpr std::string_view recognition_off =
    "Text recognition is turned off for page pictures";
inline constexpr std::string_view choose_bundled =
    "Choose bundled text recognition languages";
inline constexpr std::string_view picture_too_large =
    "Picture dimensions exceed the reading limit";

// An 8-bit RGBA raster, rows from the top.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width × height × 4
};

// A loaded library; unloaded when dropped.
class Library {
 public:
  [[nodiscard]] static Result<Library> load(const std::filesystem::path& path);
  Library(Library&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Library& operator=(Library&&) = delete;
  ~Library();

  // The function named `name`, or the loader's error.
  [[nodiscard]] Result<void*> find(const char* name) const;

 private:
  explicit Library(void* handle) : handle_(handle) {}
  void* handle_;
};

class Pdf {
 public:
  // Loads runtime()/libpdfium.so and opens the document at `path`, which
  // must be Unicode text without a zero byte. Fails with invalid_document
  // when the library gives no document (damaged, not a PDF, encrypted).
  [[nodiscard]] static Result<Pdf> open(const std::filesystem::path& path);
  // The same with the library of another run-time folder (tests).
  [[nodiscard]] static Result<Pdf> open(const std::filesystem::path& path,
                                        const std::filesystem::path& runtime);
  Pdf(Pdf&& other) noexcept
      : library_(std::move(other.library_)),
        document_(std::exchange(other.document_, nullptr)) {}
  Pdf& operator=(Pdf&&) = delete;
  ~Pdf();

  // The number of pages; 0 when the library reports none or fails.
  std::uint32_t count() const;

  struct Text {
    std::string text;      // UTF-8, CR LF pairs as LF
    bool picture = false;  // the page draws an image, also inside forms
  };
  // The 0-based page's text and whether it holds a picture.
  [[nodiscard]] Result<Text> text(std::uint32_t index) const;

  // The 0-based page drawn on white, 1800 pixels on its longer side.
  [[nodiscard]] Result<Picture> image(std::uint32_t index) const;

 private:
  Pdf(Library library, void* document)
      : library_(std::move(library)), document_(document) {}
  Library library_;
  void* document_;
};

class Recognizer {
 public:
  // From the options' recognition and languages: recognition_off when it is
  // turned off, choose_bundled for a language outside the list (an empty
  // piece too), then the run-time folder's libtesseract.so initialised for
  // the languages with its tessdata.
  [[nodiscard]] static Result<Recognizer> create(const documents::Options& options);
  [[nodiscard]] static Result<Recognizer> create(const documents::Options& options,
                                                 const std::filesystem::path& runtime);
  Recognizer(Recognizer&& other) noexcept
      : library_(std::move(other.library_)),
        handle_(std::exchange(other.handle_, nullptr)) {}
  Recognizer& operator=(Recognizer&&) = delete;
  ~Recognizer();

  // The text recognised in `picture` (its alpha dropped), invalid UTF-8
  // replaced. Sides outside 1..20000 fail with picture_too_large.
  [[nodiscard]] Result<std::string> read(const Picture& picture);

 private:
  Recognizer(Library library, void* handle)
      : library_(std::move(library)), handle_(handle) {}
  Library library_;
  void* handle_;
};

// The rendered size of a page of `width` × `height` points: the longer side
// 1800 pixels, the shorter at least 1, computed in single precision.
struct Size {
  int width;
  int height;
  bool operator==(const Size&) const = default;
};
Size rendered_size(float width, float height);

// The picture's 8-bit RGBA PNG file.
[[nodiscard]] Result<std::string> png(const Picture& picture);

}  // namespace document_reader::native
