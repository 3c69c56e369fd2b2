// A stand-in for PDFium's libpdfium.so over poppler-glib and Cairo: the 22
// functions the reader child calls, with PDFium's names and calling
// conventions and the results the child relies on (a document handle or
// null, page and object counts, page text in UTF-16 with its length, object
// types 3 (image) and 5 (form), page sizes in points, a BGRA bitmap filled
// by rendering). Poppler draws through Cairo; its forms come flattened, so
// every page object here is one drawn image and none is a form.
//
// Each handle is a heap object of this file; a null handle given back is
// ignored, as PDFium does.
#include <cairo.h>
#include <glib.h>
#include <poppler.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Document {
  PopplerDocument* poppler = nullptr;
};

struct Page {
  PopplerPage* poppler = nullptr;
  int images = -1;  // counted on first use
};

struct TextPage {
  std::u16string units;
};

struct Bitmap {
  cairo_surface_t* surface = nullptr;
};

// Every page object is an image: one shared object stands for all of them.
struct Object {
  int type;
};
Object image_object{3};

std::u16string utf16(const char* utf8) {
  std::u16string out;
  if (!utf8) return out;
  glong written = 0;
  gunichar2* units = g_utf8_to_utf16(utf8, -1, nullptr, &written, nullptr);
  if (!units) return out;
  out.assign(reinterpret_cast<const char16_t*>(units), static_cast<std::size_t>(written));
  g_free(units);
  return out;
}

int count_images(Page* page) {
  if (page->images < 0) {
    GList* mapping = poppler_page_get_image_mapping(page->poppler);
    page->images = static_cast<int>(g_list_length(mapping));
    poppler_page_free_image_mapping(mapping);
  }
  return page->images;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void FPDF_InitLibrary() {}
__attribute__((visibility("default"))) void FPDF_DestroyLibrary() {}

// Poppler opens documents by URI and fails on a relative path: the path is
// made absolute first.
__attribute__((visibility("default"))) void* FPDF_LoadDocument(const char* path,
                                                               const char* password) {
  if (!path) return nullptr;
  gchar* absolute = g_canonicalize_filename(path, nullptr);
  gchar* uri = g_filename_to_uri(absolute, nullptr, nullptr);
  g_free(absolute);
  if (!uri) return nullptr;
  PopplerDocument* poppler = poppler_document_new_from_file(uri, password, nullptr);
  g_free(uri);
  if (!poppler) return nullptr;
  return new Document{poppler};
}

__attribute__((visibility("default"))) void FPDF_CloseDocument(void* document) {
  auto* held = static_cast<Document*>(document);
  if (!held) return;
  g_object_unref(held->poppler);
  delete held;
}

__attribute__((visibility("default"))) int FPDF_GetPageCount(void* document) {
  auto* held = static_cast<Document*>(document);
  if (!held) return 0;
  return poppler_document_get_n_pages(held->poppler);
}

__attribute__((visibility("default"))) void* FPDF_LoadPage(void* document, int index) {
  auto* held = static_cast<Document*>(document);
  if (!held || index < 0) return nullptr;
  PopplerPage* poppler = poppler_document_get_page(held->poppler, index);
  if (!poppler) return nullptr;
  return new Page{poppler};
}

__attribute__((visibility("default"))) void FPDF_ClosePage(void* page) {
  auto* held = static_cast<Page*>(page);
  if (!held) return;
  g_object_unref(held->poppler);
  delete held;
}

__attribute__((visibility("default"))) float FPDF_GetPageWidthF(void* page) {
  double width = 0, height = 0;
  poppler_page_get_size(static_cast<Page*>(page)->poppler, &width, &height);
  return static_cast<float>(width);
}

__attribute__((visibility("default"))) float FPDF_GetPageHeightF(void* page) {
  double width = 0, height = 0;
  poppler_page_get_size(static_cast<Page*>(page)->poppler, &width, &height);
  return static_cast<float>(height);
}

__attribute__((visibility("default"))) void* FPDFText_LoadPage(void* page) {
  auto* held = static_cast<Page*>(page);
  if (!held) return nullptr;
  gchar* text = poppler_page_get_text(held->poppler);
  auto* loaded = new TextPage{utf16(text)};
  g_free(text);
  return loaded;
}

__attribute__((visibility("default"))) void FPDFText_ClosePage(void* text_page) {
  delete static_cast<TextPage*>(text_page);
}

// Characters are counted in UTF-16 units, which is what GetText writes.
__attribute__((visibility("default"))) int FPDFText_CountChars(void* text_page) {
  auto* held = static_cast<TextPage*>(text_page);
  if (!held) return -1;
  return static_cast<int>(held->units.size());
}

// Writes `count` units from `start` and a terminating zero; answers the
// units written, the zero included.
__attribute__((visibility("default"))) int FPDFText_GetText(void* text_page, int start,
                                                            int count,
                                                            unsigned short* result) {
  auto* held = static_cast<TextPage*>(text_page);
  if (!held || !result || start < 0 || count < 0) return 0;
  const std::size_t size = held->units.size();
  const std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(start), size);
  const std::size_t n =
      std::min<std::size_t>(static_cast<std::size_t>(count), size - from);
  for (std::size_t i = 0; i < n; ++i) result[i] = held->units[from + i];
  result[n] = 0;
  return static_cast<int>(n + 1);
}

__attribute__((visibility("default"))) int FPDFPage_CountObjects(void* page) {
  auto* held = static_cast<Page*>(page);
  if (!held) return -1;
  return count_images(held);
}

__attribute__((visibility("default"))) void* FPDFPage_GetObject(void* page, int index) {
  auto* held = static_cast<Page*>(page);
  if (!held || index < 0 || index >= count_images(held)) return nullptr;
  return &image_object;
}

__attribute__((visibility("default"))) int FPDFPageObj_GetType(void* object) {
  auto* held = static_cast<Object*>(object);
  return held ? held->type : 0;
}

__attribute__((visibility("default"))) int FPDFFormObj_CountObjects(void*) { return -1; }

__attribute__((visibility("default"))) void* FPDFFormObj_GetObject(void*, unsigned long) {
  return nullptr;
}

// Format 4 is BGRA: Cairo's ARGB32 on a little-endian machine, over the
// caller's buffer.
__attribute__((visibility("default"))) void* FPDFBitmap_CreateEx(int width, int height,
                                                                 int format, void* buffer,
                                                                 int stride) {
  if (format != 4 || !buffer || width <= 0 || height <= 0) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      static_cast<unsigned char*>(buffer), CAIRO_FORMAT_ARGB32, width, height, stride);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return new Bitmap{surface};
}

__attribute__((visibility("default"))) void FPDFBitmap_Destroy(void* bitmap) {
  auto* held = static_cast<Bitmap*>(bitmap);
  if (!held) return;
  cairo_surface_destroy(held->surface);
  delete held;
}

__attribute__((visibility("default"))) int FPDFBitmap_FillRect(void* bitmap, int left,
                                                               int top, int width,
                                                               int height,
                                                               std::uint32_t color) {
  auto* held = static_cast<Bitmap*>(bitmap);
  if (!held) return 0;
  cairo_t* cr = cairo_create(held->surface);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                        (color & 0xFF) / 255.0, ((color >> 24) & 0xFF) / 255.0);
  cairo_rectangle(cr, left, top, width, height);
  cairo_fill(cr);
  cairo_destroy(cr);
  return 1;
}

// Draws the page scaled into the rectangle; rotation and flags are not
// offered (the reader passes none).
__attribute__((visibility("default"))) void FPDF_RenderPageBitmap(void* bitmap,
                                                                  void* page, int start_x,
                                                                  int start_y, int size_x,
                                                                  int size_y, int, int) {
  auto* target = static_cast<Bitmap*>(bitmap);
  auto* held = static_cast<Page*>(page);
  if (!target || !held) return;
  double width = 0, height = 0;
  poppler_page_get_size(held->poppler, &width, &height);
  if (width <= 0 || height <= 0) return;
  cairo_t* cr = cairo_create(target->surface);
  cairo_translate(cr, start_x, start_y);
  cairo_scale(cr, size_x / width, size_y / height);
  poppler_page_render(held->poppler, cr);
  cairo_destroy(cr);
  cairo_surface_flush(target->surface);
}

}  // extern "C"
