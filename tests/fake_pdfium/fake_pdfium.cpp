// A fake libpdfium.so for the reader's tests: documents whose object trees
// and texts no real PDF library gives, chosen by the document's file name:
//   nest-{n}.pdf     one page whose only object is a form holding a form …,
//                    the picture at depth n
//   count-{n}.pdf    one page whose only object is a form of n text objects
//   crlf.pdf         one page of the text "a\r\nb\rc\r\n"
//   huge.pdf         one page whose character count is -1
//   overlong.pdf     one page whose text call claims more than it was given
// Any other name fails to open. Pages are 612 × 792 points.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Object {
  int type;  // 1 text, 3 image, 5 form
  std::vector<Object*> children;
  std::uint32_t repeated = 0;  // a form of this many copies of children[0]
};

struct Document {
  std::string kind;
  std::vector<Object*> owned;
  Object* top = nullptr;
  ~Document() {
    for (Object* object : owned) delete object;
  }
  Object* make(int type) {
    owned.push_back(new Object{type, {}, 0});
    return owned.back();
  }
};

struct TextPage {
  const Document* document;
};

std::u16string page_text(const Document& document) {
  if (document.kind == "crlf") return u"a\r\nb\rc\r\n";
  return u"text";
}

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT void FPDF_InitLibrary() {}
EXPORT void FPDF_DestroyLibrary() {}

EXPORT void* FPDF_LoadDocument(const char* path, const char*) {
  std::string name = path;
  name = name.substr(name.rfind('/') + 1);
  if (name.size() < 5 || name.substr(name.size() - 4) != ".pdf") return nullptr;
  name.resize(name.size() - 4);
  auto* document = new Document;
  if (name.starts_with("nest-")) {
    const int depth = std::atoi(name.c_str() + 5);
    document->kind = "nest";
    Object* image = document->make(3);
    Object* inner = image;
    for (int d = depth - 1; d >= 0; --d) {
      Object* form = document->make(5);
      form->children.push_back(inner);
      inner = form;
    }
    document->top = inner;
  } else if (name.starts_with("count-")) {
    document->kind = "count";
    Object* form = document->make(5);
    form->children.push_back(document->make(1));
    form->repeated =
        static_cast<std::uint32_t>(std::strtoul(name.c_str() + 6, nullptr, 10));
    document->top = form;
  } else if (name == "crlf" || name == "huge" || name == "overlong") {
    document->kind = name;
    document->top = document->make(1);
  } else {
    delete document;
    return nullptr;
  }
  return document;
}

EXPORT void FPDF_CloseDocument(void* document) {
  delete static_cast<Document*>(document);
}
EXPORT int FPDF_GetPageCount(void*) { return 1; }
EXPORT void* FPDF_LoadPage(void* document, int index) {
  return index == 0 ? document : nullptr;
}
EXPORT void FPDF_ClosePage(void*) {}
EXPORT float FPDF_GetPageWidthF(void*) { return 612; }
EXPORT float FPDF_GetPageHeightF(void*) { return 792; }

EXPORT void* FPDFText_LoadPage(void* page) {
  return new TextPage{static_cast<Document*>(page)};
}
EXPORT void FPDFText_ClosePage(void* text) { delete static_cast<TextPage*>(text); }
EXPORT int FPDFText_CountChars(void* text) {
  const Document& document = *static_cast<TextPage*>(text)->document;
  if (document.kind == "huge") return -1;
  return static_cast<int>(page_text(document).size());
}
EXPORT int FPDFText_GetText(void* text, int start, int count, unsigned short* out) {
  const Document& document = *static_cast<TextPage*>(text)->document;
  const std::u16string units = page_text(document);
  int n = 0;
  for (; n < count && start + n < static_cast<int>(units.size()); ++n)
    out[n] = units[start + n];
  out[n] = 0;
  return document.kind == "overlong" ? count + 2 : n + 1;
}

EXPORT int FPDFPage_CountObjects(void*) { return 1; }
EXPORT void* FPDFPage_GetObject(void* page, int index) {
  return index == 0 ? static_cast<Document*>(page)->top : nullptr;
}
EXPORT int FPDFPageObj_GetType(void* object) {
  return static_cast<Object*>(object)->type;
}
EXPORT int FPDFFormObj_CountObjects(void* object) {
  const auto* form = static_cast<Object*>(object);
  return form->repeated ? static_cast<int>(form->repeated)
                        : static_cast<int>(form->children.size());
}
EXPORT void* FPDFFormObj_GetObject(void* object, unsigned long index) {
  auto* form = static_cast<Object*>(object);
  if (form->repeated) return index < form->repeated ? form->children[0] : nullptr;
  return index < form->children.size() ? form->children[index] : nullptr;
}

EXPORT void* FPDFBitmap_CreateEx(int, int, int, void*, int) { return nullptr; }
EXPORT void FPDFBitmap_Destroy(void*) {}
EXPORT int FPDFBitmap_FillRect(void*, int, int, int, int, std::uint32_t) { return 0; }
EXPORT void FPDF_RenderPageBitmap(void*, void*, int, int, int, int, int, int) {}
