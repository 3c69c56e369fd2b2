/*
 * Tests the text that the document readers extract from HTML, DOCX, EPUB and saved MIME pages, and
 * the errors they return for input they refuse. HTML and saved pages are built as strings in
 * memory, while archives are written to a folder of the running test and read back by path. Most
 * cases are table rows or small builder lambdas that vary one detail and compare whole page texts,
 * line breaks included. The limits are tried on both sides where the exact bound matters. Two
 * tests also run the zip and pandoc programs through the shell, so these must be installed.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "document_reader/formats.h"
#include "file/testing_internal.h"

namespace {

namespace fs = std::filesystem;
using documents::Page;

using Members = std::vector<std::pair<std::string, std::string>>;

// A zip archive of `members`, written with libzip.
void write_zip(const fs::path& path, const Members& members) {
  // The ASSERT macros return from this helper only: after a failure here the calling test goes on,
  // with the archive absent or incomplete.
  int code = 0;
  // ZIP_TRUNCATE drops what the file held, so a test can write the same path again for its next
  // case.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, bytes] : members) {
    // The last argument, 0, leaves the buffer with the caller. libzip reads it when zip_close
    // writes the archive, so `members` must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0) << name;
  }
  ASSERT_EQ(zip_close(archive), 0);
}

// Gives the page texts for one comparison and checks on the way that no page is marked as machine
// read and that numbers run 1, 2, 3 in order. The checks are EXPECTs because a function that
// returns a value can't use ASSERT.
std::vector<std::string> texts(const std::vector<Page>& pages) {
  std::vector<std::string> out;
  for (const Page& page : pages) {
    EXPECT_FALSE(page.machine_read);
    EXPECT_EQ(page.number, out.size() + 1);
    out.push_back(page.text);
  }
  return out;
}

class Formats : public ::testing::Test {
 protected:
  void SetUp() override {
    // fs::canonical needs an existing path and resolves symbolic links, so base_ is absolute and
    // still holds after the shell commands change folder.
    base_ = fs::canonical(
        file::testing::fresh_folder("orvane-reader-formats", file::testing::test_name()));
  }
  void TearDown() override { fs::remove_all(base_); }
  fs::path base_;
};

TEST(Html, WalksTheParsedDocument) {
  struct Row {
    std::string html;
    std::string text;
  };
  for (const Row& row : {
           // Paragraphs, list items and br put a blank line between texts, while headings and the
           // title put a single line break. Table cells run together, giving "12". A td outside a
           // table is dropped by the HTML parser, so "c" is left as plain text after the heading.
           Row{"<p>a</p><p>b</p>", "a\n\nb"},
           Row{"a<br>b", "a\n\nb"},
           Row{"<div>x<script>y</script></div>", "x"},
           Row{"a&amp;b", "a&b"},
           Row{" \n\t ", ""},
           Row{"<title>T</title><p>body</p>", "T\nbody"},
           Row{"<html><head><title>T</title></head>\n<body>  two\n  lines</body></html>",
               "T\n  two\n  lines"},
           Row{"<ul><li>one<li>two</ul>", "one\n\ntwo"},
           Row{"<h4>a</h4><h3>b</h3><td>c</td>", "a\nb\nc"},
           Row{"<table><tr><td>1</td><td>2</td></tr></table>", "12"},
           Row{"<style>p{}</style><iframe>f</iframe><object>o</object><template>t</"
               "template>"
               "<!-- c -->x",
               "x"},
           // With scripting on, noscript holds text, markup characters and all.
           Row{"<noscript><p>a &amp; b</p></noscript>", "<p>a &amp; b</p>"},
           Row{"<body><NOSCRIPT>1 < 2</NoScript>after</body>", "1 < 2after"},
           // Named in a comment or a script, it is no element.
           Row{"<!-- <noscript> --><p>a &amp; b</p>", "a & b"},
           Row{"<script>w('<noscript>')</script><p>x &lt; y</p>", "x < y"},
           Row{"<noscript>unclosed <b>bold", "unclosed <b>bold"},
           Row{"<meta charset=\"windows-1252\"><p>caf\xC3\xA9</p>", "caf\xC3\xA9"},
           Row{"<svg><style>s</style><text>in svg</text></svg>", "in svg"},
       }) {
    // The markup is printed on failure, since the rows have no names.
    EXPECT_EQ(document_reader::html::text(row.html), row.text) << row.html;
  }
}

TEST(Html, NeverFailsOnHostileMarkup) {
  // Nested far beyond any browser's limit: read without recursion and
  // within the parser's limits, its text kept.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<div>";
  deep += "deep text";
  // Compared whole: the 100,000 open divs must add no line breaks or spaces of their own.
  EXPECT_EQ(document_reader::html::text(deep), "deep text");
  // Misnested formatting elements the parser would reopen without end.
  std::string misnested;
  // The b and i are never closed, so the HTML rules carry them into later content and the list to
  // reopen would grow with each of the 20,000 rounds.
  for (int i = 0; i < 20000; ++i) misnested += "<b><i><table><td>";
  misnested += "words";
  // Only the survival of the last word is checked, not the layout around it.
  EXPECT_NE(document_reader::html::text(misnested).find("words"), std::string::npos);
}

// Each w:p puts a line break before its text, and a w:br of type page starts a new page at that
// very spot. In the first row the second paragraph's line break therefore still falls on page one:
// "\none\n", then "two". Plain breaks and tabs add nothing, an unprefixed type or t is ignored,
// and a body without paragraphs is still one empty page.
TEST_F(Formats, ReadsDocxPagesAtPageBreaks) {
  const std::string w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  const auto document = [&](const std::string& body) {
    return "<?xml version=\"1.0\"?><w:document xmlns:w=\"" + w + "\"><w:body>" + body +
           "</w:body></w:document>";
  };
  struct Row {
    std::string what;
    std::string body;
    std::vector<std::string> pages;
  };
  for (const Row& row : {
           Row{"a page break",
               "<w:p><w:r><w:t>one</w:t></w:r></w:p><w:p><w:r><w:br w:type=\"page\"/>"
               "<w:t>two</w:t></w:r></w:p>",
               {"\none\n", "two"}},
           Row{"break inside a paragraph",
               "<w:p><w:r><w:t>a</w:t><w:br w:type=\"page\"/><w:t>b</w:t></w:r></w:p>",
               {"\na", "b"}},
           Row{"line break and tab",
               "<w:p><w:r><w:t>a</w:t><w:br/><w:tab/><w:t>b</w:t></w:r></w:p>",
               {"\nab"}},
           Row{"type without namespace", "<w:p><w:br type=\"page\"/></w:p>", {"\n"}},
           Row{"no paragraph", "", {""}},
           Row{"empty paragraphs", "<w:p/><w:p></w:p>", {"\n\n"}},
           Row{"t elsewhere", "<w:p><t>no</t><w:t>yes</w:t><w:t/></w:p>", {"\nyes"}},
       }) {
    SCOPED_TRACE(row.what);
    const fs::path path = base_ / "a.docx";
    // The same path is written anew for each row.
    write_zip(path, {{"[Content_Types].xml", "<Types/>"},
                     {"word/document.xml", document(row.body)}});
    const auto pages = document_reader::archive(path, "docx");
    ASSERT_TRUE(pages) << pages.error().text();
    EXPECT_EQ(texts(*pages), row.pages);
  }
}

TEST_F(Formats, ReadsEpubChaptersByTheirHrefs) {
  // Builds a book whose manifest holds one item, c1, pointing to `href`. An empty `spine` stands
  // for a single reference to c1; other values replace the spine's content, so a row can break the
  // reference without touching the manifest.
  const auto book = [&](const std::string& package_path, const std::string& href,
                        const Members& chapters, const std::string& spine = "") {
    Members members{
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml",
         "<?xml version=\"1.0\"?><container "
         "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:"
         "container\"><rootfiles><rootfile full-path=\"" +
             package_path + "\"/></rootfiles></container>"},
        {package_path,
         "<package xmlns=\"http://www.idpf.org/2007/opf\"><manifest>"
         "<item id=\"c1\" href=\"" +
             href + "\"/></manifest><spine>" +
             (spine.empty() ? "<itemref idref=\"c1\"/>" : spine) + "</spine></package>"}};
    members.insert(members.end(), chapters.begin(), chapters.end());
    write_zip(base_ / "book.epub", members);
    return document_reader::archive(base_ / "book.epub", "epub");
  };
  // The name ch1.xhtml exists both beside and below the package folder with different texts, so a
  // path resolved from the wrong folder shows up as the wrong text.
  const Members chapter{{"OEBPS/text/ch1.xhtml",
                         "<html><head><title>Title</title></head>"
                         "<body><p>Chapter</p></body></html>"},
                        {"ch1.xhtml", "<p>top</p>"},
                        {"OEBPS/a b.xhtml", "<p>spaced</p>"}};
  struct Row {
    std::string package, href;
    std::string result;  // the first page's text, or the error
    std::string spine = "";
  };
  // An href is taken from the package's folder: from OEBPS/content.opf, "../ch1.xhtml" becomes
  // "ch1.xhtml" and reads "top", while one more ".." would leave the archive and is an error.
  // Query and fragment are cut off, "%20" becomes a space, names are case-sensitive, and "%FF"
  // decodes to a byte that can't be UTF-8. In the rows with their own spine the href "x" names no
  // member, yet the spine's error is the one expected.
  for (const Row& row : {
           Row{"OEBPS/content.opf", "text/ch1.xhtml#start", "Title\nChapter"},
           Row{"OEBPS/content.opf", "text/ch1.xhtml?x=1", "Title\nChapter"},
           Row{"OEBPS/content.opf", "./text//ch1.xhtml", "Title\nChapter"},
           Row{"OEBPS/content.opf", "a%20b.xhtml", "spaced"},
           Row{"OEBPS/content.opf", "../ch1.xhtml", "top"},
           Row{"content.opf", "ch1.xhtml", "top"},
           Row{"OEBPS/content.opf", "../../ch1.xhtml", "Invalid chapter path"},
           Row{"OEBPS/content.opf", "http://example.org/ch1.xhtml",
               "External book chapter is not allowed"},
           Row{"OEBPS/content.opf", "/ch1.xhtml", "External book chapter is not allowed"},
           Row{"OEBPS/content.opf", "Text/ch1.xhtml",
               "specified file not found in archive"},
           Row{"OEBPS/content.opf", "%FF.xhtml", "Chapter path is not valid UTF-8"},
           Row{"OEBPS/missing.opf", "x", "specified file not found in archive"},
           Row{"OEBPS/content.opf", "x", "Missing chapter reference", "<itemref/>"},
           Row{"OEBPS/content.opf", "x", "Missing chapter", "<itemref idref=\"c2\"/>"},
           Row{"OEBPS/content.opf", "x", "Book has no chapters", "<!-- none -->"},
       }) {
    SCOPED_TRACE(row.href);
    Members chapters = chapter;
    if (row.package == "OEBPS/missing.opf") {
      // The container names a package that is not there.
    }
    // Called at once to choose between two archives. book() writes a member at whatever package
    // path it is given, so the absent package needs a container written by hand.
    const auto pages = [&] {
      if (row.package != "OEBPS/missing.opf")
        return book(row.package, row.href, chapters, row.spine);
      write_zip(base_ / "book.epub",
                {{"META-INF/container.xml",
                  "<container><rootfile full-path=\"OEBPS/missing.opf\"/></container>"}});
      return document_reader::archive(base_ / "book.epub", "epub");
    }();
    // One column serves both outcomes: the first page's text on success, the error's text
    // otherwise.
    EXPECT_EQ(pages ? pages->at(0).text : pages.error().text(), row.result);
  }
  // The same chapter twice is two pages.
  const auto twice = book("OEBPS/content.opf", "../ch1.xhtml", chapter,
                          "<itemref idref=\"c1\"/><itemref idref=\"c1\" linear=\"no\"/>");
  // An itemref marked linear="no" is still read as a page.
  ASSERT_TRUE(twice);
  EXPECT_EQ(texts(*twice), (std::vector<std::string>{"top", "top"}));
  // A large chapter named again and again: the text is added up as the
  // pages are made, and the reading stops as soon as it passes the limit.
  std::string large = "<p>";
  while (large.size() < (3u << 20)) large += "In the beginning was the Word. ";
  std::string spine;
  // The archive stores the chapter of about 3 MiB once, which stays below the 32 MiB limit on
  // expanded entries. Read 1000 times it would come to about 3 GB of text, so the limit on
  // extracted text is what must stop it.
  for (int i = 0; i < 1000; ++i) spine += "<itemref idref=\"c1\"/>";
  EXPECT_EQ(
      book("content.opf", "ch1.xhtml", {{"ch1.xhtml", large}}, spine).error().text(),
      "Extracted text exceeds the reading limit");
  // A container without a package.
  write_zip(base_ / "bare.epub", {{"META-INF/container.xml", "<container/>"}});
  EXPECT_EQ(document_reader::archive(base_ / "bare.epub", "epub").error().text(),
            "Missing book package");
  write_zip(base_ / "bare.epub",
            {{"META-INF/container.xml", "<container><rootfile/></container>"}});
  // A rootfile without full-path gives the same error as no rootfile at all.
  EXPECT_EQ(document_reader::archive(base_ / "bare.epub", "epub").error().text(),
            "Missing book package");
}

TEST_F(Formats, RefusesArchivesBeyondTheirLimitsBeforeExpandingAnything) {
  // Exactly 10,000 entries are read; 10,001 are refused.
  Members many{{"word/document.xml", "<document/>"}};
  // The document is the first entry, so the loop adds 9,999 empty ones to reach 10,000. Being
  // empty, they leave the size limit out of play.
  for (int i = 1; i < 10000; ++i) many.emplace_back("f" + std::to_string(i), "");
  write_zip(base_ / "many.docx", many);
  EXPECT_TRUE(document_reader::archive(base_ / "many.docx", "docx"));
  many.emplace_back("one-more", "");
  write_zip(base_ / "many.docx", many);
  EXPECT_EQ(document_reader::archive(base_ / "many.docx", "docx").error().text(),
            "Archive has too many entries");

  // Declared sizes above 32 MiB together: refused though the document itself is small.
  write_zip(base_ / "bomb.docx", {{"word/document.xml", "<document/>"},
                                  {"a", std::string(16u << 20, '\0')},
                                  {"b", std::string((16u << 20) + 1, '\0')}});
  // Neither filler passes 32 MiB alone: 16 MiB and 16 MiB plus one byte do so only when added up.
  EXPECT_EQ(document_reader::archive(base_ / "bomb.docx", "docx").error().text(),
            "Expanded document exceeds the reading limit");
  write_zip(base_ / "full.docx", {{"word/document.xml", "<document/>"},
                                  {"a", std::string((32u << 20) - 11, '\0')}});
  EXPECT_TRUE(document_reader::archive(base_ / "full.docx", "docx"));

  // An entry encrypted with a password.
  std::ofstream(base_ / "document.xml") << "<document/>";
  // write_zip makes no encrypted entries, so the zip program does it. The copy into word/ gives
  // the entry the name the reader looks for. The temporary ofstream above is already closed here,
  // so its bytes are on disk for the shell.
  ASSERT_EQ(
      std::system(("cd '" + base_.native() +
                   "' && mkdir -p word && cp document.xml word/ && zip -q -P secret "
                   "locked.docx word/document.xml")
                      .c_str()),
      0);
  EXPECT_EQ(document_reader::archive(base_ / "locked.docx", "docx").error().text(),
            "unsupported Zip archive: Password required to decrypt file");

  std::ofstream(base_ / "not.epub") << "not a zip";
  // Only the failure is checked for a file that is no archive and for a path that does not exist,
  // not the wording.
  EXPECT_FALSE(document_reader::archive(base_ / "not.epub", "epub"));
  EXPECT_FALSE(document_reader::archive(base_ / "missing.epub", "epub"));
}

TEST_F(Formats, ReadsDocumentsThatPandocWrote) {
  std::ofstream(base_ / "study.md")
      << "# Study\n\nIn the beginning.\n\n# Second\n\nJohn 3:16 "
         "says so.\n";
  // Both formats come from one source, so the same sentences can be looked for in each. A status
  // of 0 means that both pandoc runs succeeded.
  ASSERT_EQ(std::system(("cd '" + base_.native() +
                         "' && pandoc --quiet study.md -o study.epub && pandoc --quiet "
                         "study.md -o study.docx")
                            .c_str()),
            0);
  const auto epub = document_reader::archive(base_ / "study.epub", "epub");
  ASSERT_TRUE(epub) << epub.error().text();
  std::string all;
  // How the book is split into chapters is pandoc's choice, so the pages are joined before
  // searching.
  for (const Page& page : *epub) all += page.text + "\n";
  EXPECT_NE(all.find("In the beginning."), std::string::npos) << all;
  EXPECT_NE(all.find("John 3:16 says so."), std::string::npos) << all;
  const auto docx = document_reader::archive(base_ / "study.docx", "docx");
  ASSERT_TRUE(docx) << docx.error().text();
  // The source has no page breaks, so its two headings must not split the document.
  ASSERT_EQ(docx->size(), 1u);
  // The line break before the sentence comes from its own paragraph, the one after it from the
  // next paragraph.
  EXPECT_NE(docx->at(0).text.find("\nIn the beginning.\n"), std::string::npos)
      << docx->at(0).text;
}

TEST(SavedPage, CollectsTheHtmlPartsElseThePlainOnes) {
  // The headers end without a blank line, so `body` must begin with its own Content-Type header
  // and supply the blank line itself.
  const auto message = [](const std::string& body) {
    return "From: <saved@example.org>\r\nSubject: page\r\nMIME-Version: 1.0\r\n" + body;
  };
  const std::string related =
      "Content-Type: multipart/related; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/html; charset=\"utf-8\"\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
      "<p>Gr=C3=A2ce</p>\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nplain words\r\n"
      "--b\r\nContent-Type: text/html; charset=\"windows-1252\"\r\n\r\n<p>caf\xE9</p>\r\n"
      "--b--\r\n";
  const auto read = document_reader::saved_page(message(related));
  ASSERT_TRUE(read) << read.error().text();
  // The two HTML parts become two pages in their order, and "plain words" is left out because HTML
  // was found. Each part is decoded by its own headers: "=C3=A2" is UTF-8 for "â", while the
  // single byte E9 is "é" in windows-1252.
  EXPECT_EQ(texts(*read), (std::vector<std::string>{"Grâce", "café"}));

  const std::string plain_only =
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\none\r\n"
      "--b\r\n\r\ntwo, with no type\r\n"
      "--b\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: "
      "base64\r\n\r\nAAAA\r\n"
      "--b--\r\n";
  const auto plain = document_reader::saved_page(message(plain_only));
  ASSERT_TRUE(plain) << plain.error().text();
  // With no HTML part the plain ones are the pages. A part without headers counts as plain text,
  // the MIME default, and the picture is passed over. The line break before a boundary belongs to
  // the boundary, so "one" has none at its end.
  EXPECT_EQ(texts(*plain), (std::vector<std::string>{"one", "two, with no type"}));

  EXPECT_EQ(
      document_reader::saved_page(
          message(
              "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: "
              "image/png\r\n\r\nx\r\n--b--\r\n"))
          .error()
          .text(),
      "No readable saved page");

  // Parts nested 63 deep are read; 64 deep fail.
  const auto nested = [&](int depth) {
    // Opens `depth` multiparts inside one another, with boundaries b0, b1 and so on, puts a text
    // part in the innermost and closes them from the inside out. For depth 2 the ending is
    // "--b1--" and then "--b0--".
    std::string body;
    for (int i = 0; i < depth; ++i) {
      body += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) +
              "\"\r\n\r\n--b" + std::to_string(i) + "\r\n";
    }
    body += "Content-Type: text/plain\r\n\r\ndeep\r\n";
    for (int i = depth - 1; i >= 0; --i) body += "--b" + std::to_string(i) + "--\r\n";
    return document_reader::saved_page(message(body));
  };
  ASSERT_TRUE(nested(63)) << nested(63).error().text();
  // The text must come through all 63 levels as a single page.
  EXPECT_EQ(texts(*nested(63)), std::vector<std::string>{"deep"});
  EXPECT_EQ(nested(64).error().text(), "Saved page nesting exceeds the reading limit");
}

}  // namespace
