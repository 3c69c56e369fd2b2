/*
 * Reads PDF pages as text or pixels, recognises text in pictures and encodes pictures as PNG,
 * calling the PDF and recognition libraries through function pointers looked up by name. Pdf and
 * Recognizer each own a loaded library and a handle made by it; their destructors release the
 * handle before the library is unloaded. Pdf::image gives a Picture, which Recognizer::read and
 * png both take. Work on an open text page or bitmap runs in a lambda, so that an early error
 * return does not skip the release.
 */
#include "document_reader/native.h"

#include <dlfcn.h>
#include <png.h>
#include <unicode/uchar.h>

#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "document_reader/runtime.h"
#include "text/unicode.h"

namespace document_reader::native {
namespace {

// A zero-terminated copy of a path that must be Unicode text.
Result<std::string> unicode_text(const std::filesystem::path& path,
                                 std::string_view not_unicode) {
  const std::string& bytes = path.native();
  if (!text::is_valid_utf8(bytes)) return fail(std::string(not_unicode));
  if (bytes.find('\0') != std::string::npos) return fail("Text holds a zero byte");
  return bytes;
}

// Casts the address from find to the type the caller writes. Nothing checks that type, so the
// template argument has to match the library's C signature; a wrong one still compiles.
template <class Function>
Result<Function*> function(const Library& library, const char* name) {
  return reinterpret_cast<Function*>(TRY(library.find(name)));
}

// UTF-16 units as UTF-8, an unpaired surrogate as U+FFFD, CR LF as LF.
std::string from_utf16(const std::vector<unsigned short>& units, std::size_t length) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    const char32_t u = units[i];
    // The index test comes before the look at the next unit, so a high half at the very end counts
    // as unpaired. A full pair joins ten bits from each half: D83D DE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      text::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      text::append_utf8(out, 0xFFFD);
    } else if (u == '\r' && i + 1 < length && units[i + 1] == '\n') {
      // the line feed that follows stands for the pair
    } else {
      text::append_utf8(out, u);
    }
  }
  return out;
}

// Whether the object, at `depth`, is an image or a form holding one.
Result<bool> holds_picture(const Library& library, void* object, int depth) {
  // Pdf::text starts at depth 0, so an object under 63 forms is still looked at and one under 64
  // fails. This also bounds the recursion.
  if (depth > max_form_depth) return fail(std::string(nested_too_deep));
  const auto type = TRY(function<int(void*)>(library, "FPDFPageObj_GetType"));
  const int kind = type(object);
  if (kind == 3) return true;
  if (kind != 5) return false;
  const auto count = TRY(function<int(void*)>(library, "FPDFFormObj_CountObjects"));
  // A negative count becomes a huge unsigned number, -1 for example 4294967295, and is refused by
  // the limit below.
  const auto children = static_cast<std::uint32_t>(count(object));
  if (children > max_form_objects) return fail(std::string(too_many_objects));
  const auto get =
      TRY(function<void*(void*, unsigned long)>(library, "FPDFFormObj_GetObject"));
  for (std::uint32_t i = 0; i < children; ++i) {
    if (TRY(holds_picture(library, get(object, i), depth + 1))) return true;
  }
  return false;
}

// One loaded page, closed when dropped.
class LoadedPage {
 public:
  // The page keeps a reference to the library, which must outlive it. Both callers pass the Pdf's
  // own library and drop the page before they return.
  static Result<LoadedPage> load(const Library& library, void* document,
                                 std::uint32_t index) {
    const auto load = TRY(function<void*(void*, int)>(library, "FPDF_LoadPage"));
    void* page = load(document, static_cast<int>(index));
    if (!page) return fail("Could not load page");
    return LoadedPage(library, page);
  }
  LoadedPage(LoadedPage&& other) noexcept
      : library_(other.library_), page_(std::exchange(other.page_, nullptr)) {}
  ~LoadedPage() {
    if (!page_) return;
    if (const auto close = function<void(void*)>(library_, "FPDF_ClosePage"))
      (*close)(page_);
  }
  void* get() const { return page_; }

 private:
  LoadedPage(const Library& library, void* page) : library_(library), page_(page) {}
  const Library& library_;
  void* page_;
};

}  // namespace

Result<Library> Library::load(const std::filesystem::path& path) {
  void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) return fail(std::string(::dlerror()));
  return Library(handle);
}

Library::~Library() {
  if (handle_) ::dlclose(handle_);
}

// The first dlerror call discards any older message, so the one read after a null result belongs
// to this lookup. A symbol can be null without an error; then the text is made here.
Result<void*> Library::find(const char* name) const {
  ::dlerror();
  void* found = ::dlsym(handle_, name);
  if (!found) {
    const char* error = ::dlerror();
    return fail(error ? std::string(error)
                      : std::string("Missing library function ") + name);
  }
  return found;
}

Result<Pdf> Pdf::open(const std::filesystem::path& path) {
  return open(path, TRY(runtime()));
}

Result<Pdf> Pdf::open(const std::filesystem::path& path,
                      const std::filesystem::path& runtime) {
  Library library = TRY(Library::load(runtime / "libpdfium.so"));
  TRY(function<void()>(library, "FPDF_InitLibrary"))();
  const std::string name = TRY(unicode_text(path, "Document path is not Unicode"));
  const auto load =
      TRY(function<void*(const char*, const char*)>(library, "FPDF_LoadDocument"));
  void* document = load(name.c_str(), nullptr);
  if (!document) {
    if (const auto destroy = function<void()>(library, "FPDF_DestroyLibrary"))
      (*destroy)();
    return fail(std::string(invalid_document));
  }
  return Pdf(std::move(library), document);
}

// A moved-from Pdf has a null document and leaves both calls to the new owner. The document is
// closed before the library is shut down, and library_, being a member, is unloaded after this
// body.
Pdf::~Pdf() {
  if (!document_) return;
  if (const auto close = function<void(void*)>(library_, "FPDF_CloseDocument"))
    (*close)(document_);
  if (const auto destroy = function<void()>(library_, "FPDF_DestroyLibrary"))
    (*destroy)();
}

// Asks the library at each call and is the bound check of text and image, so a missing function
// puts each index outside the document.
std::uint32_t Pdf::count() const {
  const auto count = function<int(void*)>(library_, "FPDF_GetPageCount");
  if (!count) return 0;
  const int pages = (*count)(document_);
  return pages < 1 ? 0 : static_cast<std::uint32_t>(pages);
}

// Copies the page's text, then walks its objects for pictures. A text error is held back until the
// walk is done, so when both fail the walk's error is reported.
Result<Pdf::Text> Pdf::text(std::uint32_t index) const {
  if (index >= count()) return fail(std::string(outside_document));
  const LoadedPage page = TRY(LoadedPage::load(library_, document_, index));

  const auto load_text = TRY(function<void*(void*)>(library_, "FPDFText_LoadPage"));
  void* text_page = load_text(page.get());
  if (!text_page) return fail("Could not read page text");
  Result<std::string> text = [&]() -> Result<std::string> {
    const auto count = TRY(function<int(void*)>(library_, "FPDFText_CountChars"));
    const auto n = static_cast<std::uint32_t>(count(text_page));
    if (n > max_page_text) return fail(std::string(page_text_too_long));
    // One unit more than the text, for the terminating zero that the library writes and counts.
    // With n = 5 a result of 6 gives 5 units and 0 gives empty text, while 7 or a negative result
    // is refused.
    std::vector<unsigned short> units(std::size_t{n} + 1, 0);
    const auto get = TRY(
        function<int(void*, int, int, unsigned short*)>(library_, "FPDFText_GetText"));
    const int written = get(text_page, 0, static_cast<int>(n), units.data());
    if (written < 0 || static_cast<std::uint64_t>(written) > std::uint64_t{n} + 1)
      return fail("Invalid page text length");
    return from_utf16(units, written == 0 ? 0 : static_cast<std::size_t>(written) - 1);
  }();
  if (const auto close = function<void(void*)>(library_, "FPDFText_ClosePage"))
    (*close)(text_page);

  const auto count = TRY(function<int(void*)>(library_, "FPDFPage_CountObjects"));
  const auto get = TRY(function<void*(void*, int)>(library_, "FPDFPage_GetObject"));
  const int objects = count(page.get());
  bool picture = false;
  // Goes on after a picture is found, so the later top-level objects are still held to the limits.
  // Inside a form the search stops at the first picture.
  for (int i = 0; i < objects; ++i) {
    if (TRY(holds_picture(library_, get(page.get(), i), 0))) picture = true;
  }
  if (!text) return fail(std::move(text).error());
  return Text{std::move(*text), picture};
}

// Needs finite, positive sides, which Pdf::image checks first. A 612 × 792 page has the scale 1800
// / 792 = 2.2727, so 612 becomes 1390.9 and rounds to 1391. Small pages are enlarged.
Size rendered_size(float width, float height) {
  const float scale = 1800.0f / std::max(width, height);
  // The lower bound keeps a thin page drawable: 1 × 10000 gives a width of 0.18, which rounds to 0
  // and is raised to 1.
  const auto side = [](float value) {
    return static_cast<int>(std::clamp(std::round(value), 1.0f, 1800.0f));
  };
  return {side(width * scale), side(height * scale)};
}

Result<Picture> Pdf::image(std::uint32_t index) const {
  if (index >= count()) return fail(std::string(outside_document));
  const LoadedPage page = TRY(LoadedPage::load(library_, document_, index));
  const float width =
      TRY(function<float(void*)>(library_, "FPDF_GetPageWidthF"))(page.get());
  const float height =
      TRY(function<float(void*)>(library_, "FPDF_GetPageHeightF"))(page.get());
  if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0)
    return fail("Invalid page dimensions");
  const Size size = rendered_size(width, height);
  // At most 1800 × 1800 × 4 = 12,960,000 bytes. The library draws straight into this vector, so it
  // must not be resized until the bitmap is destroyed.
  Picture picture{
      size.width, size.height,
      std::vector<std::uint8_t>(std::size_t(size.width) * size.height * 4, 255)};

  const auto create =
      TRY(function<void*(int, int, int, void*, int)>(library_, "FPDFBitmap_CreateEx"));
  void* bitmap = create(size.width, size.height, 4, picture.rgba.data(), size.width * 4);
  if (!bitmap) return fail("Could not allocate page image");
  const Result<void> drawn = [&]() -> Result<void> {
    const auto fill = TRY(function<int(void*, int, int, int, int, std::uint32_t)>(
        library_, "FPDFBitmap_FillRect"));
    fill(bitmap, 0, 0, size.width, size.height, 0xFFFFFFFF);
    const auto render = TRY(function<void(void*, void*, int, int, int, int, int, int)>(
        library_, "FPDF_RenderPageBitmap"));
    render(bitmap, page.get(), 0, 0, size.width, size.height, 0, 0);
    return {};
  }();
  const auto destroy = function<void(void*)>(library_, "FPDFBitmap_Destroy");
  if (!destroy) return fail(std::move(destroy).error());
  (*destroy)(bitmap);
  TRY(drawn);
  // The bitmap stores blue first and Picture red first, so the outer colour bytes change places:
  // 10 20 30 255 becomes 30 20 10 255.
  for (std::size_t at = 0; at < picture.rgba.size(); at += 4) {
    std::swap(picture.rgba[at], picture.rgba[at + 2]);
  }
  return picture;
}

namespace {

// The options' recognition turned on, with languages of the list only.
Result<void> check_recognition(const documents::Options& options) {
  if (!options.recognition) return fail(std::string(recognition_off));
  // Each round takes one piece and removes it with its plus sign. "eng+" gives "eng" and an empty
  // piece, which is not in the list and is refused; an empty list fails the same way.
  std::string_view rest = options.languages;
  while (true) {
    const std::size_t plus = rest.find('+');
    const std::string_view piece = rest.substr(0, plus);
    if (std::find(documents::recognition_languages.begin(),
                  documents::recognition_languages.end(),
                  piece) == documents::recognition_languages.end())
      return fail(std::string(choose_bundled));
    if (plus == std::string_view::npos) break;
    rest.remove_prefix(plus + 1);
  }
  return {};
}

}  // namespace

// Checks the options before asking for the run-time folder, so a wrong setting is reported even
// where that folder is missing.
Result<Recognizer> Recognizer::create(const documents::Options& options) {
  TRY(check_recognition(options));
  return create(options, TRY(runtime()));
}

Result<Recognizer> Recognizer::create(const documents::Options& options,
                                      const std::filesystem::path& runtime) {
  TRY(check_recognition(options));
  // The recognizer keeps to the child's one thread.
  ::setenv("OMP_THREAD_LIMIT", "1", 1);
  // The thread limit is set before loading because an OpenMP runtime reads its environment when it
  // starts.
  Library library = TRY(Library::load(runtime / "libtesseract.so"));
  void* handle = TRY(function<void*()>(library, "TessBaseAPICreate"))();
  if (!handle) return fail("Could not create text recognizer");
  // Takes ownership at once, so each failure below deletes the handle through the destructor.
  Recognizer recognizer(std::move(library), handle);
  const std::string data =
      TRY(unicode_text(runtime / "tessdata", "Language path is not Unicode"));
  if (options.languages.find('\0') != std::string::npos)
    return fail("Text holds a zero byte");
  const auto init = TRY(function<int(void*, const char*, const char*)>(
      recognizer.library_, "TessBaseAPIInit3"));
  if (init(handle, data.c_str(), options.languages.c_str()) != 0)
    return fail("Could not load bundled text recognition data");
  return recognizer;
}

Recognizer::~Recognizer() {
  if (!handle_) return;
  if (const auto destroy = function<void(void*)>(library_, "TessBaseAPIDelete"))
    (*destroy)(handle_);
}

// Only the sides are checked; rgba is taken to hold width × height × 4 bytes. One Recognizer can
// read many pictures in turn, since each call sets a new image and clears it at the end.
Result<std::string> Recognizer::read(const Picture& picture) {
  if (picture.width < 1 || picture.width > max_picture_side || picture.height < 1 ||
      picture.height > max_picture_side)
    return fail(std::string(picture_too_large));
  std::vector<std::uint8_t> rgb(std::size_t(picture.width) * picture.height * 3);
  for (std::size_t from = 0, to = 0; to < rgb.size(); from += 4, to += 3) {
    rgb[to] = picture.rgba[from];
    rgb[to + 1] = picture.rgba[from + 1];
    rgb[to + 2] = picture.rgba[from + 2];
  }
  TRY(function<void(void*, const unsigned char*, int, int, int, int)>(
      library_, "TessBaseAPISetImage"))
  (handle_, rgb.data(), picture.width, picture.height, 3, picture.width * 3);
  TRY(function<void(void*, int)>(library_, "TessBaseAPISetSourceResolution"))
  (handle_, recognition_resolution);
  char* text = TRY(function<char*(void*)>(library_, "TessBaseAPIGetUTF8Text"))(handle_);
  if (!text) return fail("Text recognition failed");
  // The text belongs to the library and goes back through the library's own function, so it is
  // copied first.
  std::string copied = text::to_valid_utf8(text);
  const auto release = function<void(char*)>(library_, "TessDeleteText");
  if (!release) return fail(std::move(release).error());
  (*release)(text);
  // Drops the image and the results but keeps the loaded languages for the next picture.
  TRY(function<void(void*)>(library_, "TessBaseAPIClear"))(handle_);
  return copied;
}

namespace {

void append_png(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))
      ->append(reinterpret_cast<const char*>(data), length);
}
// A string needs no flushing, but with a null pointer here libpng would fall back to flushing a
// FILE.
void flush_png(png_structp) {}
// libpng requires an error handler that does not return; this one jumps to the setjmp in png().
[[noreturn]] void png_failed(png_structp png, png_const_charp) {
  std::longjmp(png_jmpbuf(png), 1);
}

}  // namespace

Result<std::string> png(const Picture& picture) {
  std::string out;
  png_structp writer =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, nullptr);
  if (!writer) return fail("Could not encode page image");
  png_infop info = png_create_info_struct(writer);
  // Built before setjmp, because a longjmp must not skip destructors of objects made after it. The
  // pointers lead into the picture itself, row y at byte y × width × 4.
  std::vector<png_bytep> rows(static_cast<std::size_t>(picture.height));
  for (int y = 0; y < picture.height; ++y) {
    rows[static_cast<std::size_t>(y)] =
        const_cast<png_bytep>(picture.rgba.data() + std::size_t(y) * picture.width * 4);
  }
  // setjmp gives 0 on the way in and 1 after an error in a later libpng call, which then frees
  // both structs here. A null info takes this branch before a jump target is set.
  if (!info || setjmp(png_jmpbuf(writer))) {
    png_destroy_write_struct(&writer, &info);
    return fail("Could not encode page image");
  }
  png_set_write_fn(writer, &out, append_png, flush_png);
  png_set_IHDR(writer, info, static_cast<png_uint_32>(picture.width),
               static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(writer, 6);
  png_set_rows(writer, info, rows.data());
  png_write_png(writer, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&writer, &info);
  return out;
}

}  // namespace document_reader::native
