#include "output/pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <malloc.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <sys/mman.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "file/descriptor.h"
#include "locking/locked.h"
#include "output/document.h"
#include "output/fonts.h"
#include "output/script.h"
#include "text/unicode.h"

namespace output {
namespace {

// The page, in points.
constexpr double points_per_mm = 72.0 / 25.4;
constexpr double page_width = 210 * points_per_mm;
constexpr double page_height = 297 * points_per_mm;
constexpr double margin = 18 * points_per_mm;
constexpr double text_width = page_width - 2 * margin;
constexpr double page_bottom = page_height - margin;
// The text.
constexpr double body_size = 11;
constexpr double title_size = 18;
constexpr double leading =
    0.8 * body_size;  // between a line's baseline and the next line's top
constexpr double spacing = 1.2 * body_size;  // between paragraphs
constexpr double gutter = 12;                // between the columns of a row
constexpr std::string_view families = "Noto Sans,Noto Sans Hebrew,Noto Sans Syriac";

std::mutex fault_mutex;
std::function<Result<void>()> fault;  // guarded by fault_mutex

// The sealed in-memory files of FONTS, made once and kept for the
// process's life, by the paths through which the font libraries open them.
// They never change, so whatever those libraries keep by path stays right.
using FontFiles = std::array<std::string, 3>;

// What the lock guards.
struct PdfState {
  std::optional<FontFiles> font_files;
};

locking::Locked<PdfState>& pdf_lock() {
  static locking::Locked<PdfState> lock;
  return lock;
}

Result<FontFiles> make_font_files() {
  FontFiles paths;
  for (std::size_t i = 0; i < FONTS.size(); ++i) {
    const std::string name(FONTS[i].family);
    const int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return fail(Error::from_errno(errno));
    Result<void> written = file::write_all(fd, FONTS[i].data);
    if (written &&
        ::fcntl(fd, F_ADD_SEALS,
                F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
      written = fail(Error::from_errno(errno));
    }
    if (!written) {
      ::close(fd);
      return fail(std::move(written).error());
    }
    // Kept open for the process's life: the path names the descriptor.
    paths[i] = "/proc/self/fd/" + std::to_string(fd);
  }
  return paths;
}

// The height of Noto Sans's capital letters, in em: a line's top edge.
double cap_height() {
  static const double height = [] {
    const std::string_view data = FONTS[0].data;
    hb_blob_t* blob = hb_blob_create(data.data(), static_cast<unsigned>(data.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    hb_position_t cap = 0;
    const bool found =
        hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_CAP_HEIGHT, &cap);
    const double em = hb_face_get_upem(face);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return found && em > 0 ? cap / em : 0.714;
  }();
  return height;
}

std::string nfc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  const icu::StringPiece piece(text.data(), static_cast<std::int32_t>(text.size()));
  if (normalizer->isNormalizedUTF8(piece, status) && U_SUCCESS(status))
    return std::string(text);
  std::string out;
  status = U_ZERO_ERROR;
  icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(text.size()));
  normalizer->normalizeUTF8(0, piece, sink, nullptr, status);
  return U_SUCCESS(status) ? out : std::string(text);
}

// Owners of the libraries' objects, so that an unwinding run leaves
// nothing behind.
struct GObjectFree {
  void operator()(void* object) const { g_object_unref(object); }
};
template <class T>
using GOwned = std::unique_ptr<T, GObjectFree>;
struct FcConfigFree {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct FontDescriptionFree {
  void operator()(PangoFontDescription* description) const {
    pango_font_description_free(description);
  }
};
struct FontOptionsFree {
  void operator()(cairo_font_options_t* options) const {
    cairo_font_options_destroy(options);
  }
};
struct SurfaceFree {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoFree {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct IterFree {
  void operator()(PangoLayoutIter* iter) const { pango_layout_iter_free(iter); }
};

// One line to draw: its layout (kept alive), its number there, the left
// edge of its box and its baseline on the page.
struct Placed {
  std::shared_ptr<PangoLayout> layout;
  int line = 0;
  double x = 0;
  double baseline = 0;
};

// Where the next paragraph of a flow goes: a page, the bottom of what was
// placed last (a baseline), and whether a paragraph's spacing comes first
// (not at the top of a page or of a cell).
struct Cursor {
  std::size_t page = 0;
  double y = margin;
  bool start = true;
};

bool later(const Cursor& a, const Cursor& b) {
  return a.page != b.page ? a.page > b.page : a.y > b.y;
}

// Drawing -------------------------------------------------------------------

// The character a glyph's PostScript name stands for: "uni" and four
// hexadecimal digits ("uni05B4", "uni05B4.narrow"); none otherwise.
std::optional<char32_t> name_character(hb_font_t* font, hb_codepoint_t glyph) {
  char name[64] = {};
  if (!hb_font_get_glyph_name(font, glyph, name, sizeof name)) return std::nullopt;
  const std::string_view text(name);
  if (!text.starts_with("uni") || text.size() < 7) return std::nullopt;
  std::string_view digits = text.substr(3, 4);
  if (digits.front() == '+') digits.remove_prefix(1);
  char32_t value = 0;
  for (const char c : digits) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<char32_t>(digit);
  }
  if (value >= 0xD800 && value <= 0xDFFF) return std::nullopt;
  return value;
}

// Whether the run holds a Hebrew or Syriac character, and every glyph is a
// glyph of its font (no box drawn for a character no font has).
bool needs_order(std::string_view text, const PangoGlyphItem* run) {
  for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
    const PangoGlyph glyph = run->glyphs->glyphs[i].glyph;
    if (glyph != PANGO_GLYPH_EMPTY && (glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0)
      return false;
  }
  for (const Run& piece : runs(text)) {
    if (piece.script != 0) return true;
  }
  return false;
}

// Draws a run of Hebrew or Syriac with every glyph tied to the one
// character it shows: the shaper orders a letter's marks for drawing, not
// as they stand in the text, and readers of the page's text take the glyphs
// in the order they come. Each glyph's cluster is narrowed to the character
// whose glyph it is (by the font's character map, else by its name), the
// glyphs are put in the reverse order of those characters (right to left,
// as the run reads) and each is drawn exactly where the shaper placed it.
void draw_ordered(cairo_t* cr, const char* text, const PangoGlyphItem* run, double x,
                  double baseline) {
  const PangoItem* item = run->item;
  const PangoGlyphString* glyphs = run->glyphs;
  const std::string_view piece(text + item->offset,
                               static_cast<std::size_t>(item->length));
  hb_font_t* font = pango_font_get_hb_font(item->analysis.font);
  // The start of every cluster, to find where each one ends.
  std::vector<int> starts(glyphs->log_clusters,
                          glyphs->log_clusters + glyphs->num_glyphs);
  std::sort(starts.begin(), starts.end());
  struct Record {
    cairo_glyph_t glyph;
    int start;
  };
  std::vector<Record> records;
  records.reserve(static_cast<std::size_t>(glyphs->num_glyphs));
  int pen = 0;
  for (int i = 0; i < glyphs->num_glyphs; ++i) {
    const PangoGlyphInfo& info = glyphs->glyphs[i];
    const double gx = x + static_cast<double>(pen + info.geometry.x_offset) / PANGO_SCALE;
    const double gy =
        baseline + static_cast<double>(info.geometry.y_offset) / PANGO_SCALE;
    pen += info.geometry.width;
    if (info.glyph == PANGO_GLYPH_EMPTY) continue;
    int start = glyphs->log_clusters[i];
    const auto next = std::upper_bound(starts.begin(), starts.end(), start);
    const int end = next == starts.end() ? item->length : *next;
    const std::optional<char32_t> named = name_character(font, info.glyph);
    for (int at = start; at < end;) {
      std::size_t length = 0;
      const char32_t c =
          text::decode_one(piece.substr(static_cast<std::size_t>(at)), length);
      hb_codepoint_t mapped = 0;
      if ((hb_font_get_nominal_glyph(font, c, &mapped) && mapped == info.glyph) ||
          named == c) {
        start = at;
        break;
      }
      at += static_cast<int>(length);
    }
    records.push_back({cairo_glyph_t{info.glyph, gx, gy}, start});
  }
  if (records.empty()) return;
  std::stable_sort(records.begin(), records.end(),
                   [](const Record& a, const Record& b) { return a.start > b.start; });
  // The clusters, each from its glyphs' character up to the next cluster's,
  // the last from the run's start: made from the end of the text, and
  // handed over in text order, mapping the glyphs from the end of theirs.
  std::vector<cairo_glyph_t> drawn;
  std::vector<cairo_text_cluster_t> clusters;
  int upto = item->length;
  for (std::size_t i = 0; i < records.size();) {
    std::size_t j = i;
    while (j < records.size() && records[j].start == records[i].start) {
      drawn.push_back(records[j].glyph);
      ++j;
    }
    const int from = j == records.size() ? 0 : records[i].start;
    clusters.push_back({upto - from, static_cast<int>(j - i)});
    upto = from;
    i = j;
  }
  std::reverse(clusters.begin(), clusters.end());
  cairo_set_scaled_font(
      cr, pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(item->analysis.font)));
  cairo_show_text_glyphs(cr, piece.data(), static_cast<int>(piece.size()), drawn.data(),
                         static_cast<int>(drawn.size()), clusters.data(),
                         static_cast<int>(clusters.size()),
                         CAIRO_TEXT_CLUSTER_FLAG_BACKWARD);
}

// Draws one laid-out line with the left end of its baseline at (x,
// baseline): runs of Hebrew and Syriac by draw_ordered, the others as Pango
// draws them, each with its text.
void draw_line(cairo_t* cr, PangoLayout* layout, PangoLayoutLine* line, double x,
               double baseline) {
  const char* text = pango_layout_get_text(layout);
  double pen = x;
  for (GSList* node = line->runs; node != nullptr; node = node->next) {
    auto* run = static_cast<PangoGlyphItem*>(node->data);
    const std::string_view piece(text + run->item->offset,
                                 static_cast<std::size_t>(run->item->length));
    if (needs_order(piece, run)) {
      draw_ordered(cr, text, run, pen, baseline);
    } else {
      cairo_move_to(cr, pen, baseline);
      pango_cairo_show_glyph_item(cr, text, run);
    }
    pen += static_cast<double>(pango_glyph_string_get_width(run->glyphs)) / PANGO_SCALE;
  }
}

class Typesetter {
 public:
  static Result<Typesetter> create(const FontFiles& files);
  Typesetter(Typesetter&&) = default;
  Typesetter& operator=(Typesetter&&) = delete;
  ~Typesetter() { release(); }

  // Lays the document out and draws its pages into `cr`.
  Result<void> set(const Document& document, cairo_t* cr);

  // Drops the layouts, contexts and font map, the map's caches emptied;
  // called once the pages are written, and by the destructor.
  void release();

 private:
  Typesetter() = default;

  std::shared_ptr<PangoLayout> layout(std::string_view text, bool rtl, double size,
                                      double width);
  // Places the lines of one paragraph in a flow.
  void paragraph(Cursor& cursor, std::string_view text, bool rtl, double size, double x,
                 double width);
  // Draws and ends every page before `page`.
  Result<void> emit_before(std::size_t page, cairo_t* cr);

  std::unique_ptr<FcConfig, FcConfigFree> config_;
  GOwned<PangoFontMap> map_;
  GOwned<PangoContext> ltr_;
  GOwned<PangoContext> rtl_;
  std::unique_ptr<PangoFontDescription, FontDescriptionFree> body_;
  std::unique_ptr<PangoFontDescription, FontDescriptionFree> title_;
  double cap_ = 0.714;
  std::map<std::size_t, std::vector<Placed>> pages_;  // placed, not yet drawn
  std::size_t emitted_ = 0;                           // pages drawn and ended
};

Result<Typesetter> Typesetter::create(const FontFiles& files) {
  const auto unloadable = [](std::string reason) {
    return fail(Error(std::move(reason)).context(std::string(could_not_lay_out)));
  };
  Typesetter setter;
  setter.cap_ = cap_height();
  // A configuration of its own: no system font, no rule, only ours.
  setter.config_.reset(FcConfigCreate());
  if (!setter.config_) return unloadable("The font configuration could not be made");
  for (const std::string& path : files) {
    if (!FcConfigAppFontAddFile(setter.config_.get(),
                                reinterpret_cast<const FcChar8*>(path.c_str()))) {
      return unloadable("The embedded fonts could not be loaded");
    }
  }
  setter.map_.reset(pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT));
  if (!setter.map_ || !PANGO_IS_FC_FONT_MAP(setter.map_.get())) {
    return unloadable("No font map for the embedded fonts");
  }
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(setter.map_.get()),
                               setter.config_.get());
  std::unique_ptr<cairo_font_options_t, FontOptionsFree> options(
      cairo_font_options_create());
  // Outlines as designed, at positions as laid out: no hinting, no rounding.
  cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  for (auto [context, direction] : {std::pair{&setter.ltr_, PANGO_DIRECTION_LTR},
                                    std::pair{&setter.rtl_, PANGO_DIRECTION_RTL}}) {
    context->reset(pango_font_map_create_context(setter.map_.get()));
    PangoContext* made = context->get();
    pango_cairo_context_set_resolution(made, 72);  // a point is a unit of the page
    pango_cairo_context_set_font_options(made, options.get());
    pango_context_set_round_glyph_positions(made, FALSE);
    pango_context_set_language(made, pango_language_from_string("en"));
    pango_context_set_base_dir(made, direction);
  }
  for (auto [description, size] :
       {std::pair{&setter.body_, body_size}, std::pair{&setter.title_, title_size}}) {
    description->reset(pango_font_description_new());
    pango_font_description_set_family(description->get(), std::string(families).c_str());
    pango_font_description_set_absolute_size(description->get(), size * PANGO_SCALE);
  }
  // The first family must be ours: the configuration holds no other font,
  // so anything else means the fonts did not load.
  GOwned<PangoFont> font(pango_context_load_font(setter.ltr_.get(), setter.body_.get()));
  if (!font) return unloadable("The embedded fonts could not be loaded");
  std::unique_ptr<PangoFontDescription, FontDescriptionFree> described(
      pango_font_describe(font.get()));
  if (std::string_view(pango_font_description_get_family(described.get())) !=
      "Noto Sans") {
    return unloadable("The embedded fonts could not be loaded");
  }
  return setter;
}

std::shared_ptr<PangoLayout> Typesetter::layout(std::string_view text, bool rtl,
                                                double size, double width) {
  std::shared_ptr<PangoLayout> made(pango_layout_new(rtl ? rtl_.get() : ltr_.get()),
                                    g_object_unref);
  PangoLayout* layout = made.get();
  pango_layout_set_font_description(layout,
                                    size == title_size ? title_.get() : body_.get());
  pango_layout_set_auto_dir(layout, FALSE);
  pango_layout_set_alignment(layout, rtl ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);
  pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  return made;
}

void Typesetter::paragraph(Cursor& cursor, std::string_view text, bool rtl, double size,
                           double x, double width) {
  if (text.empty()) return;  // an empty line takes no room
  const std::shared_ptr<PangoLayout> laid = layout(text, rtl, size, width);
  const double cap = cap_ * size;
  std::unique_ptr<PangoLayoutIter, IterFree> iter(pango_layout_get_iter(laid.get()));
  double top = cursor.start ? cursor.y : cursor.y + spacing;
  int line = 0;
  do {
    if (top + cap > page_bottom && top > margin) {
      ++cursor.page;
      top = margin;
    }
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter.get(), nullptr, &logical);
    const double baseline = top + cap;
    pages_[cursor.page].push_back(
        Placed{laid, line, x + static_cast<double>(logical.x) / PANGO_SCALE, baseline});
    top = baseline + leading;
    cursor.y = baseline;
    ++line;
  } while (pango_layout_iter_next_line(iter.get()));
  cursor.start = false;
}

Result<void> Typesetter::emit_before(std::size_t page, cairo_t* cr) {
  for (; emitted_ < page; ++emitted_) {
    const auto found = pages_.find(emitted_);
    if (found != pages_.end()) {
      for (const Placed& placed : found->second) {
        draw_line(cr, placed.layout.get(),
                  pango_layout_get_line_readonly(placed.layout.get(), placed.line),
                  placed.x, placed.baseline);
      }
      pages_.erase(found);
    }
    cairo_show_page(cr);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
      return fail(Error(cairo_status_to_string(cairo_status(cr)))
                      .context(std::string(could_not_create)));
    }
  }
  return {};
}

Result<void> Typesetter::set(const Document& document, cairo_t* cr) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  Cursor cursor;
  // The title, as typed, left to right as the document's language runs.
  paragraph(cursor, document.title, false, title_size, margin, text_width);
  for (const auto& row : document.rows) {
    if (row.size() == 1) {
      for (const std::string_view line : lines(row.front())) {
        paragraph(cursor, nfc(line), right_to_left(line), body_size, margin, text_width);
        TRY(emit_before(cursor.page, cr));
      }
      continue;
    }
    // A row of columns: each column goes on by itself from where the row
    // starts, after a paragraph's spacing; the next row starts below the
    // longest.
    const double columns = static_cast<double>(row.size());
    const double width = (text_width - gutter * (columns - 1)) / columns;
    Cursor start = cursor;
    if (!start.start) {
      start.y += spacing;
      start.start = true;
    }
    Cursor end = cursor;
    for (std::size_t c = 0; c < row.size(); ++c) {
      Cursor column = start;
      const double x = margin + static_cast<double>(c) * (width + gutter);
      for (const std::string_view line : lines(row[c])) {
        paragraph(column, nfc(line), right_to_left(line), body_size, x, width);
      }
      if (!column.start && later(column, end)) end = column;
    }
    cursor = end;
    TRY(emit_before(cursor.page, cr));
  }
  return emit_before(cursor.page + 1, cr);
}

void Typesetter::release() {
  pages_.clear();
  ltr_.reset();
  rtl_.reset();
  if (map_) {
    // Empties the map's caches and hands back its hold on the font
    // configuration: a map shut down instead keeps that hold, and with it
    // the configuration and its fonts' descriptions, for ever.
    pango_fc_font_map_cache_clear(PANGO_FC_FONT_MAP(map_.get()));
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map_.get()), nullptr);
  }
  map_.reset();
  config_.reset();
}

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  try {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data),
                                               length);
    return CAIRO_STATUS_SUCCESS;
  } catch (...) {
    return CAIRO_STATUS_NO_MEMORY;
  }
}

// One run under the lock.
Result<std::string> run(const Document& document, PdfState& state) {
  if (!state.font_files) {
    state.font_files = TRY_CONTEXT(make_font_files(), std::string(could_not_lay_out));
  }
  Typesetter setter = TRY(Typesetter::create(*state.font_files));
  std::string bytes;
  Result<void> made;
  {
    std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
        cairo_pdf_surface_create_for_stream(append, &bytes, page_width, page_height));
    std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(surface.get()));
    made = setter.set(document, cr.get());
    if (made) {
      std::function<Result<void>()> hook;
      {
        const std::lock_guard held(fault_mutex);
        hook = fault;
      }
      if (hook) {
        made = hook();
        if (!made) made.error().context(std::string(could_not_create));
      }
    }
    cr.reset();
    cairo_surface_finish(surface.get());
    if (made && cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
      made = fail(Error(cairo_status_to_string(cairo_surface_status(surface.get())))
                      .context(std::string(could_not_create)));
    }
  }
  setter.release();
  TRY(std::move(made));
  return bytes;
}

}  // namespace

namespace testing {
void set_pdf_fault(std::function<Result<void>()> hook) {
  const std::lock_guard held(fault_mutex);
  fault = std::move(hook);
}
}  // namespace testing

Result<std::string> Document::pdf() const {
  auto held = pdf_lock().lock();
  if (!held) return fail(std::string(output_unavailable));
  Result<std::string> made = fail(std::string(output_unavailable));
  try {
    made = run(*this, **held);
  } catch (const std::exception& failure) {
    pdf_lock().poison();
    made = fail(Error(failure.what()).context(std::string(could_not_create)));
  } catch (...) {
    pdf_lock().poison();
    made = fail(Error("an unknown failure").context(std::string(could_not_create)));
  }
  // Nothing of this document stays: what the run freed goes back to the
  // system before the next.
  malloc_trim(0);
  return made;
}

}  // namespace output
