/*
 * Runs the reader child from its guards to its answer. run_child limits the process before it
 * touches any input, parses the request strictly, and sends it to the language list, a page
 * picture or extract. extract picks a reader from a table by the document's kind and checks the
 * size of the combined text. Output is written only once the whole answer exists, so a failed
 * reading leaves standard output empty.
 */
#include "document_reader/child.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>

#include "document_reader/formats.h"
#include "document_reader/pdf.h"
#include "document_reader/runtime.h"
#include "documents/paths.h"
#include "file/descriptor.h"
#include "json/record.h"
#include "json/strict.h"
#include "json/writing.h"

namespace document_reader {
namespace {

using documents::Page;

// Options have their own JSON reader, so this field needs a converter of its own; its error passes
// through unchanged.
Result<void> into_options(const Json& value, Request& request) {
  request.options = TRY(documents::options_from_json(value));
  return {};
}

constexpr json::Field<Request> request_fields[] = {
    {"path", json::into<&Request::path>},       {"options", into_options},
    {"scratch", json::into<&Request::scratch>}, {"cache", json::into<&Request::cache>},
    {"image", json::into<&Request::image>},
};
constexpr json::RecordForm request_form{
    .type = "struct Request", .fields = request_fields, .array = json::Array::Refused};

// Whether a README's bytes are something other than plain text: a zero
// byte, a PDF or a zip archive (an EPUB, a DOCX) under a README's name.
bool not_plain_text(std::string_view bytes) {
  // The signatures count only at the very start, so a README that mentions "%PDF-" further down is
  // still plain text.
  return bytes.find('\0') != std::string_view::npos ||
         (bytes.size() > 4 && bytes.starts_with("%PDF-")) ||
         (bytes.size() >= 4 && bytes.starts_with("PK\x03\x04"));
}

// txt and md: the file's text, not interpreted, cut at form feeds.
Result<std::vector<Page>> text_pages(const Request& request, bool readme) {
  std::string text;
  {
    // The bytes go before the pages are made: the child's memory is limited.
    const std::string bytes = TRY(read(request.path));
    if (readme && not_plain_text(bytes)) return fail(std::string(readme_not_text));
    text = decode(bytes);
  }
  return cut(text);
}

// The readers by kind. A kind that is not listed has no reader here.
struct Reader {
  std::string_view kind;
  // One signature for all readers lets the table hold plain function pointers; only text_pages
  // uses the readme flag.
  Result<std::vector<Page>> (*read)(const Request& request, bool readme);
};
// htm, html: the decoded text read as HTML, then cut at form feeds.
Result<std::vector<Page>> html_pages(const Request& request, bool) {
  std::string text = html::text(decode(TRY(read(request.path))));
  return cut(text);
}
Result<std::vector<Page>> saved_pages(const Request& request, bool) {
  return saved_page(TRY(read(request.path)));
}
Result<std::vector<Page>> archive_pages(const Request& request, bool) {
  // The kind is worked out again from the path because archive needs it to tell a DOCX from an
  // EPUB.
  return archive(request.path, documents::kind(request.path));
}
Result<std::vector<Page>> pdf_reader(const Request& request, bool) {
  return pdf_pages(request);
}
Result<std::vector<Page>> picture_reader(const Request& request, bool) {
  return picture_pages(request);
}
constexpr Reader readers[] = {
    {"txt", text_pages},     {"md", text_pages},       {"pdf", pdf_reader},
    {"png", picture_reader}, {"jpg", picture_reader},  {"jpeg", picture_reader},
    {"tif", picture_reader}, {"tiff", picture_reader}, {"bmp", picture_reader},
    {"htm", html_pages},     {"html", html_pages},     {"mht", saved_pages},
    {"mhtml", saved_pages},  {"epub", archive_pages},  {"docx", archive_pages},
};

Result<void> set_limit(int resource, std::uint64_t value) {
  // Setting the hard limit along with the soft one keeps an unprivileged process from raising it
  // again.
  const rlimit limit{value, value};
  if (::setrlimit(resource, &limit) != 0) return fail(std::string(cannot_limit));
  return {};
}

Result<void> guard() {
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return fail(std::string(cannot_guard));
  // Asked after the death signal is set: a parent that died before prctl sends no signal, but the
  // child then shows process 1 as its parent. In the other order, a death between the two calls
  // would go unnoticed.
  if (::getppid() == 1) return fail(std::string(parent_exited));
#if !defined(__SANITIZE_ADDRESS__)
  TRY(set_limit(RLIMIT_AS, max_address_space));
#endif
  TRY(set_limit(RLIMIT_FSIZE, max_written_file));
  return {};
}

// At most max_request bytes of standard input: a longer request is cut, and
// then fails to parse.
Result<std::string> read_request() {
  std::string bytes(max_request, '\0');
  std::size_t got = 0;
  // A pipe may deliver the request in parts, so reading goes on until end of input or a full
  // buffer.
  while (got < bytes.size()) {
    const ssize_t n = ::read(STDIN_FILENO, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      // A signal interrupted the read before any byte came, so it is tried again.
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

Result<std::string> languages_answer() {
  const auto folder = TRY(runtime());
  return json::write_compact(Json(installed_languages(folder)));
}

}  // namespace

Result<Request> request_from_json(const Json& value) {
  return json::read_record<request_form>(value);
}

Result<std::vector<Page>> extract(const Request& request) {
  // The README test comes before the kind, so "ReadMe.pdf" goes to the text reader and never to
  // the PDF one.
  const bool readme = documents::is_readme(request.path);
  const std::string kind = readme ? "txt" : documents::kind(request.path);
  const Reader* chosen = nullptr;
  for (const Reader& reader : readers) {
    if (reader.kind == kind) chosen = &reader;
  }
  if (!chosen) {
    if (kind.empty()) return fail(std::string(not_supported));
    return fail(std::string(not_supported) + ": " + kind);
  }
  std::vector<Page> pages = TRY(chosen->read(request, readme));
  // Counts bytes of UTF-8, not characters, over all pages together. Exactly max_total_text still
  // passes.
  std::uint64_t total = 0;
  for (const Page& page : pages) total += page.text.size();
  if (total > max_total_text) return fail(std::string(text_too_large));
  return pages;
}

std::string pages_answer(const std::vector<Page>& pages) {
  std::string out = "[";
  for (const Page& page : pages) {
    // The opening bracket alone makes the size 1, so a comma is written before every page but the
    // first. No pages at all give "[]".
    if (out.size() > 1) out += ',';
    out += page.machine_read ? "{\"machine_read\":true,\"number\":"
                             : "{\"machine_read\":false,\"number\":";
    out += std::to_string(page.number);
    out += ",\"text\":";
    json::append_string(out, page.text);
    out += '}';
  }
  out += ']';
  return out;
}

Result<void> run_child() {
  // The guards come first so that reading and parsing the request already run under the limits.
  TRY(guard());
  const Request request =
      TRY(request_from_json(TRY(json::parse_strict(TRY(read_request())))));
  if (request.options.priority == "low") {
    [[maybe_unused]] const int lowered = ::nice(10);  // a refusal changes nothing
  }

  std::string answer;
  // An empty path is tested first, so such a request gets the languages even when it also names an
  // image.
  if (request.path.empty()) {
    answer = TRY(languages_answer());
  } else if (request.image > 0) {
    answer = TRY(page_picture(request));
  } else {
    answer = pages_answer(TRY(extract(request)));
  }
  return file::write_all(STDOUT_FILENO, answer);
}

}  // namespace document_reader
