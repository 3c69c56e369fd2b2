/*
 * Turns a saved page, held as a MIME message, into pages of text. saved_page parses the bytes and
 * walks the tree of parts for HTML, and walks it again for plain text when the first pass found no
 * page. The walk recurses through multiparts and embedded messages, adding one page for each
 * matching part to a shared vector.
 */
#include <gmime/gmime.h>

#include <memory>

#include "document_reader/formats.h"
#include "text/ascii.h"

namespace document_reader {
namespace {

using documents::Page;

// GMime objects are reference counted, so the owning pointers drop a reference instead of
// deleting.
template <class T>
struct Unref {
  void operator()(T* object) const {
    if (object) g_object_unref(object);
  }
};

void start_gmime() {
  // A static's initialiser runs once, even when several threads arrive together; the comma gives
  // it a value to store.
  static const bool once = (g_mime_init(), true);
  (void)once;
}

// Lower case lets the result be compared directly with "text/html"; a part without a type counts
// as "text/plain".
std::string media_type(GMimeObject* part) {
  GMimeContentType* type = g_mime_object_get_content_type(part);
  if (!type) return "text/plain";
  gchar* text = g_mime_content_type_get_mime_type(type);
  std::string out = text ? text::ascii_lower(text) : "text/plain";
  g_free(text);
  return out;
}

}  // namespace

namespace saved {

Result<void> collect(GMimeObject* part, std::string_view wanted, std::vector<Page>& pages,
                     int depth) {
  // The top part has depth 0, so a part at exactly max_saved_depth is still read.
  if (depth > max_saved_depth) return fail(std::string(saved_too_deep));
  if (!part) return {};
  if (GMIME_IS_TEXT_PART(part) && media_type(part) == wanted) {
    char* body = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
    if (!body) return fail("Saved page part could not be decoded");
    std::string text(body);
    g_free(body);
    // Numbers follow the vector's size: with two pages already collected, this one becomes page 3.
    pages.push_back({static_cast<std::uint32_t>(pages.size() + 1),
                     wanted == "text/html" ? html::text(text) : std::move(text), false});
  }
  if (GMIME_IS_MULTIPART(part)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(part);
    const int count = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < count; ++i) {
      TRY(collect(g_mime_multipart_get_part(multipart, i), wanted, pages, depth + 1));
    }
  } else if (GMIME_IS_MESSAGE_PART(part)) {
    GMimeMessage* message = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
    if (message)
      TRY(collect(g_mime_message_get_mime_part(message), wanted, pages, depth + 1));
  }
  return {};
}

}  // namespace saved

Result<std::vector<Page>> saved_page(std::string_view bytes) {
  start_gmime();
  std::unique_ptr<GMimeStream, Unref<GMimeStream>> stream(
      g_mime_stream_mem_new_with_buffer(reinterpret_cast<const char*>(bytes.data()),
                                        bytes.size()));
  std::unique_ptr<GMimeParser, Unref<GMimeParser>> parser(
      g_mime_parser_new_with_stream(stream.get()));
  std::unique_ptr<GMimeMessage, Unref<GMimeMessage>> message(
      g_mime_parser_construct_message(parser.get(), nullptr));
  if (!message) return fail("Saved page is not a MIME message");
  // This part still belongs to the message, which must outlive both walks.
  GMimeObject* top = g_mime_message_get_mime_part(message.get());
  std::vector<Page> pages;
  TRY(saved::collect(top, "text/html", pages, 0));
  if (pages.empty()) TRY(saved::collect(top, "text/plain", pages, 0));
  if (pages.empty()) return fail("No readable saved page");
  return pages;
}

}  // namespace document_reader
