// Test fixtures of the reader child's PDF work: a small PDF writer for
// pages of exact sizes and contents (text lines in Helvetica, a picture on
// the page or inside nested forms, blank pages), and Cairo PDFs of a
// scanned page (prose drawn into a picture, the picture alone on the page).
#pragma once

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace document_reader::testing {

struct PdfPage {
  float width = 612;  // US Letter
  float height = 792;
  std::vector<std::string> lines;  // ASCII text, one line each
  int picture = -1;                // -1 none; 0 on the page; n inside n nested forms
};

inline std::string pdf_literal(const std::string& text) {
  std::string out = "(";
  for (const char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

// The PDF file of `pages`, with a cross-reference table.
inline std::string make_pdf(const std::vector<PdfPage>& pages) {
  std::vector<std::string> objects;  // bodies, numbered from 1
  const auto add = [&](std::string body) {
    objects.push_back(std::move(body));
    return objects.size();
  };
  const auto stream = [](const std::string& dictionary, const std::string& data) {
    return "<<" + dictionary + "/Length " + std::to_string(data.size()) + ">>\nstream\n" +
           data + "\nendstream";
  };
  add("<</Type/Catalog/Pages 2 0 R>>");
  add("");  // the page tree, filled in last
  const std::size_t font = add("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
  std::string gray;
  for (int i = 0; i < 64; ++i) gray += static_cast<char>(i * 4);
  const std::size_t image =
      add(stream("/Type/XObject/Subtype/Image/Width 8/Height 8/ColorSpace/DeviceGray"
                 "/BitsPerComponent 8",
                 gray));
  std::string kids;
  for (const PdfPage& page : pages) {
    std::string content;
    if (!page.lines.empty()) {
      content +=
          "BT /F1 12 Tf 14 TL 36 " + std::to_string(int(page.height) - 48) + " Td ";
      for (const std::string& line : page.lines) content += pdf_literal(line) + " Tj T* ";
      content += "ET\n";
    }
    std::string xobject;
    if (page.picture == 0) {
      content += "q 100 0 0 100 36 36 cm /P Do Q\n";
      xobject = "/P " + std::to_string(image) + " 0 R";
    } else if (page.picture > 0) {
      std::size_t inner = image;
      for (int depth = page.picture; depth >= 1; --depth) {
        const std::string draw =
            inner == image ? "q 100 0 0 100 36 36 cm /P Do Q" : "/P Do";
        inner = add(stream(
            "/Type/XObject/Subtype/Form/BBox[0 0 612 792]/Resources<</XObject<</P " +
                std::to_string(inner) + " 0 R>>>>",
            draw));
      }
      content += "/P Do\n";
      xobject = "/P " + std::to_string(inner) + " 0 R";
    }
    const std::size_t contents = add(stream("", content));
    char size[64];
    std::snprintf(size, sizeof size, "%.2f %.2f", page.width, page.height);
    kids += std::to_string(add(
                "<</Type/Page/Parent 2 0 R/MediaBox[0 0 " + std::string(size) +
                "]/Contents " + std::to_string(contents) + " 0 R/Resources<</Font<</F1 " +
                std::to_string(font) + " 0 R>>/XObject<<" + xobject + ">>>>>>")) +
            " 0 R ";
  }
  objects[1] =
      "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages.size()) + ">>";
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<</Size " + std::to_string(objects.size() + 1) +
         "/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// A picture of `lines` in large black serif letters on white, as a scanner
// would give a page of prose.
inline cairo_surface_t* scanned_lines(const std::vector<std::string>& lines,
                                      int width = 1275, int height = 1650) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, "serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 44);
  double y = 150;
  for (const std::string& line : lines) {
    cairo_move_to(cr, 100, y);
    cairo_show_text(cr, line.c_str());
    y += 70;
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

// A PDF of `count` Letter pages, each only a scanned picture of `lines`.
inline void write_scanned_pdf(const std::filesystem::path& path,
                              const std::vector<std::string>& lines, int count = 1) {
  cairo_surface_t* scan = scanned_lines(lines);
  cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), 612, 792);
  cairo_t* cr = cairo_create(pdf);
  for (int i = 0; i < count; ++i) {
    cairo_save(cr);
    cairo_scale(cr, 612.0 / 1275, 792.0 / 1650);
    cairo_set_source_surface(cr, scan, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(pdf);
  cairo_surface_destroy(scan);
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
}

}  // namespace document_reader::testing
