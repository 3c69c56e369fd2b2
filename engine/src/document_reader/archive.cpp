/*
 * Turns a DOCX or an EPUB, both zip archives holding XML, into pages of text. The archive function
 * opens the file and checks its directory before expanding anything, then passes the handle to
 * docx, which walks one member, or to epub, which goes from the container to the package and from
 * there to the chapters in reading order. Both get their members through archive_member, which
 * limits the bytes that really come out, whatever size the directory declares. The handle stays
 * open until the pages are made.
 */
#include <fcntl.h>
#include <zip.h>

#include <cerrno>
#include <limits>
#include <map>
#include <memory>

#include "document_reader/child.h"
#include "document_reader/formats.h"
#include "markup/xml_tree.h"
#include "text/unicode.h"

namespace document_reader {
Result<std::string> archive_member(zip_t* archive, std::string_view name);

namespace {

using documents::Page;
using markup::XmlTree;

constexpr std::string_view wordprocessing =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

struct Close {
  // Discarding closes the archive without writing anything back.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, Close>;

// Takes the sentence before zip_error_fini, which frees the string that zip_error_strerror
// returned.
Error zip_failure(zip_error_t* error) {
  Error failure(zip_error_strerror(error));
  zip_error_fini(error);
  return failure;
}

Result<Archive> open_archive(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno));
  int code = 0;
  zip_t* archive = zip_fdopen(fd, ZIP_RDONLY, &code);
  // libzip takes over the descriptor only on success, so after a failure it is still ours to
  // close.
  if (!archive) {
    ::close(fd);
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    return fail(zip_failure(&error));
  }
  return Archive(archive);
}

// The directory: the entry count and the declared sizes, nothing expanded.
Result<void> check_directory(zip_t* archive) {
  const zip_int64_t entries = zip_get_num_entries(archive, 0);
  if (entries < 0) return fail("Could not read the archive's directory");
  if (static_cast<std::uint64_t>(entries) > max_archive_entries)
    return fail(std::string(too_many_entries));
  std::uint64_t total = 0;
  for (zip_int64_t i = 0; i < entries; ++i) {
    zip_stat_t entry;
    zip_stat_init(&entry);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &entry) != 0)
      return fail(std::string(zip_strerror(archive)));
    if ((entry.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
        entry.encryption_method != ZIP_EM_NONE)
      return fail(std::string(entry_encrypted));
    // A size the directory does not declare counts as 0 here; archive_member still applies its
    // limit when the entry is read.
    const std::uint64_t size = (entry.valid & ZIP_STAT_SIZE) ? entry.size : 0;
    // Comparing with the room left avoids the wrap-around that adding first could cause: a huge
    // declared size would then look like a small total.
    if (size > std::numeric_limits<std::uint64_t>::max() - total)
      return fail("Archive size overflow");
    total += size;
    if (total > max_member) return fail(std::string(expanded_too_large));
  }
  return {};
}

Result<XmlTree> member_xml(zip_t* archive, std::string_view name) {
  return markup::parse_document(TRY(archive_member(archive, name)));
}

// The DOCX main document's pages.
Result<std::vector<Page>> docx(zip_t* archive) {
  const XmlTree tree = TRY(member_xml(archive, "word/document.xml"));
  const auto nodes = tree.nodes();
  std::vector<Page> pages;
  std::string current;
  // Closes the current page and starts an empty one. Numbers begin at 1 because the size is taken
  // before the page is added.
  const auto finish = [&] {
    pages.push_back(
        {static_cast<std::uint32_t>(pages.size() + 1), std::move(current), false});
    current.clear();
  };
  // The nodes are a flat list in document order, so one loop sees the whole tree. A paragraph adds
  // its newline when it begins: paragraphs "One" and "Two" give "\nOne\nTwo".
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const XmlTree::Node& node = nodes[i];
    if (node.kind != XmlTree::Kind::Element) continue;
    const std::string_view name = tree.name(node);
    if (name == "t" && tree.space(node) == wordprocessing) {
      // The bound by node.end matters for an empty element: the next node then lies outside it and
      // its text must not be taken as this one's.
      if (i + 1 < node.end && nodes[i + 1].kind == XmlTree::Kind::Text)
        current += tree.text(nodes[i + 1]);
    } else if (name == "p") {
      current += '\n';
    } else if (name == "br") {
      // Only a break whose type is "page" ends a page; other breaks add nothing to the text.
      for (std::size_t a = 0; a < node.attribute_count; ++a) {
        const auto attribute = tree.attribute(node, a);
        if (attribute.name == "type" && attribute.space == wordprocessing &&
            attribute.value == "page") {
          finish();
          break;
        }
      }
    }
  }
  // The text after the last break is a page too, so a document without breaks gives exactly one,
  // even when it is empty.
  finish();
  return pages;
}

// Replaces each "%" followed by two hexadecimal digits with that byte: "a%20b" becomes "a b". A
// "%" without two digits after it stays as it is, so "50%" is unchanged.
Result<std::string> percent_decoded(std::string_view text) {
  std::string out;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && digit(text[i + 1]) >= 0 &&
        digit(text[i + 2]) >= 0) {
      out += static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  // Checked on the whole result, since one character can take several escapes: "%C3%A9" is a
  // single é.
  if (!text::is_valid_utf8(out)) return fail("Chapter path is not valid UTF-8");
  return out;
}

// The member an item's href names, from the package's folder.
Result<std::string> chapter_member(std::string_view folder, std::string_view href) {
  if (href.find(':') != std::string_view::npos || href.starts_with("/"))
    return fail("External book chapter is not allowed");
  // The query and fragment are cut off before decoding, so an escaped "%23" stays a "#" in the
  // member's name.
  const std::string decoded =
      TRY(percent_decoded(href.substr(0, href.find_first_of("?#"))));
  const std::string joined = std::string(folder) + "/" + decoded;
  std::vector<std::string_view> segments;
  std::string_view rest = joined;
  // Resolves the path one segment at a time, dropping empty and "." segments. Folder "OEBPS/pkg"
  // with href "../text/c1.xhtml" pushes OEBPS and pkg, pops pkg, and ends as
  // "OEBPS/text/c1.xhtml". An empty folder leaves a leading slash, whose empty segment is dropped
  // as well.
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment == "..") {
      // A path that climbs above the archive's root is refused, not clamped to the root.
      if (segments.empty()) return fail("Invalid chapter path");
      segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string out;
  for (const std::string_view segment : segments) {
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

Result<std::vector<Page>> epub(zip_t* archive) {
  std::string package;
  {
    // The first rootfile names the package. Its path is copied out because the container's tree
    // ends with this block.
    const XmlTree container = TRY(member_xml(archive, "META-INF/container.xml"));
    bool found = false;
    for (const XmlTree::Node& node : container.nodes()) {
      if (node.kind == XmlTree::Kind::Element && container.name(node) == "rootfile") {
        const auto path = container.attribute(node, "full-path");
        if (!path) return fail("Missing book package");
        package = std::string(*path);
        found = true;
        break;
      }
    }
    if (!found) return fail("Missing book package");
  }
  const XmlTree tree = TRY(member_xml(archive, package));
  // Hrefs are relative to the package's folder: "OEBPS/content.opf" gives "OEBPS", and a package
  // at the root gives an empty folder.
  const std::size_t last_slash = package.rfind('/');
  const std::string folder =
      last_slash == std::string::npos ? std::string() : package.substr(0, last_slash);
  // The first item of each id.
  std::map<std::string_view, const XmlTree::Node*> items;
  for (const XmlTree::Node& node : tree.nodes()) {
    if (node.kind != XmlTree::Kind::Element || tree.name(node) != "item") continue;
    // The keys and node pointers refer into tree, which must outlive the map. With a repeated id,
    // emplace keeps the earlier item.
    if (const auto id = tree.attribute(node, "id")) items.emplace(*id, &node);
  }
  std::vector<Page> pages;
  std::uint64_t total = 0;
  // The itemref elements, not the items, set the order of the pages. A chapter named twice is read
  // and added twice, and a reference that leads to no item fails the whole book.
  for (const XmlTree::Node& node : tree.nodes()) {
    if (node.kind != XmlTree::Kind::Element || tree.name(node) != "itemref") continue;
    const auto idref = tree.attribute(node, "idref");
    if (!idref) return fail("Missing chapter reference");
    const auto item = items.find(*idref);
    if (item == items.end()) return fail("Missing chapter");
    const auto href = tree.attribute(*item->second, "href");
    if (!href) return fail("Missing chapter");
    const std::string member = TRY(chapter_member(folder, *href));
    std::string text = html::text(TRY(archive_member(archive, member)));
    // A reading order may name one large chapter many times: the total is
    // held to the child's limit as the pages are made.
    total += text.size();
    if (total > max_total_text) return fail(std::string(text_too_large));
    pages.push_back(
        {static_cast<std::uint32_t>(pages.size() + 1), std::move(text), false});
  }
  if (pages.empty()) return fail("Book has no chapters");
  return pages;
}

}  // namespace

Result<std::string> archive_member(zip_t* archive, std::string_view name) {
  // The name goes to libzip as a C string, so a zero byte would cut it short and could match a
  // different member.
  if (name.find('\0') != std::string_view::npos) return fail(std::string(member_missing));
  const std::string wanted(name);
  const zip_int64_t index = zip_name_locate(archive, wanted.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return fail(std::string(member_missing));
  zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
  if (!file) return fail(std::string(zip_strerror(archive)));
  std::string bytes;
  char buffer[65536];
  Result<void> read = {};
  // Reads up to one byte past max_member. That extra byte tells a member that is too large from
  // one of exactly the limit, without expanding the rest.
  while (bytes.size() <= max_member) {
    const std::size_t room =
        std::min<std::size_t>(sizeof buffer, max_member + 1 - bytes.size());
    const zip_int64_t n = zip_fread(file, buffer, room);
    if (n < 0) {
      // The failure is kept and returned after the loop, so the file is closed on this path too;
      // its message has to be read before the close.
      read = fail(std::string(zip_file_strerror(file)));
      break;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  zip_fclose(file);
  TRY(read);
  if (bytes.size() > max_member) return fail(std::string(expanded_too_large));
  return decode(bytes);
}

Result<std::vector<Page>> archive(const std::filesystem::path& path,
                                  std::string_view kind) {
  const Archive opened = TRY(open_archive(path));
  TRY(check_directory(opened.get()));
  // Every kind other than "docx" is read as an EPUB, so callers must pass only these two.
  if (kind == "docx") return docx(opened.get());
  return epub(opened.get());
}

}  // namespace document_reader
