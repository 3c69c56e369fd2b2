/*
 * Checks the stored interface files against the folder the interface build wrote, and the
 * application context against literal values. ORVANE_UI_DIST must name that folder. Some tests
 * hold two sources together that could drift apart: the policy tag in the page and
 * content_security_policy, the colours in the style sheet and the background constants. The tests
 * change nothing they share, so they can run in any order.
 */
#include "context/interface_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "context/context.h"

namespace context {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string and no error, so a caller notices it only as
// differing bytes.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file the interface build wrote is stored, under its path, and
// decodes to exactly the built bytes; nothing else is stored.
TEST(InterfaceFiles, EveryStoredFileDecodesToTheBuiltFile) {
  const fs::path dist = ORVANE_UI_DIST;
  std::set<std::string> built;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    // The iterator visits folders too, but the table holds files alone. generic_string writes "/"
    // between the parts, so fonts/a.ttf becomes "/fonts/a.ttf", the form of a stored path.
    if (entry.is_regular_file())
      built.insert("/" + fs::relative(entry.path(), dist).generic_string());
  }
  std::set<std::string> stored;
  for (const StoredFile& file : stored_files()) {
    SCOPED_TRACE(file.path);
    stored.insert(std::string(file.path));
    const auto bytes = get(file.path);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), file.size);
    // relative_path drops the leading "/"; joined with it, the absolute path would replace dist.
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole files.
    EXPECT_TRUE(*bytes == read_file(dist / fs::path(file.path).relative_path()));
    EXPECT_LT(file.stored.size(), file.size + 64);  // a brotli stream, not a copy
  }
  // Comparing both sets finds a built file missing from the table as well as a stored file that
  // the build did not write.
  EXPECT_EQ(stored, built);
  EXPECT_TRUE(stored.contains("/index.html"));
  EXPECT_TRUE(stored.contains("/fonts/BaRPaleo2.0-Regular.ttf"));
}

TEST(InterfaceFiles, LookupIgnoresTheQueryAndMatchesExactly) {
  const auto page = get("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(get("/index.html?pane=notes"), page);
  EXPECT_EQ(get("/index.html#top"), page);
  // Near misses of a stored path: no leading slash, another case, a trailing or doubled slash, a
  // shortened name, and folders, which have no entry of their own.
  for (const char* missing : {"index.html", "/Index.html", "/index.html/", "//index.html",
                              "/index.htm", "/", "", "/fonts/"}) {
    SCOPED_TRACE(missing);
    EXPECT_FALSE(get(missing).has_value());
  }
}

TEST(InterfaceFiles, ContentTypeFollowsTheExtension) {
  // The font's name holds two dots, and the last one decides. The final two rows part the two
  // fallbacks: a name without a dot is plain text, a name with an unlisted extension is a plain
  // byte stream.
  const struct {
    const char* path;
    const char* type;
  } rows[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/index.html?pane=bible", "text/html; charset=utf-8"},
      {"/assets/index-x.js", "text/javascript; charset=utf-8"},
      {"/assets/index-x.css", "text/css; charset=utf-8"},
      {"/logo.svg", "image/svg+xml"},
      {"/fonts/BaRPaleo2.0-Regular.ttf", "font/ttf"},
      {"/fonts/NOTICES-script-fonts.txt", "text/plain; charset=utf-8"},
      {"/fonts/SOURCES.md", "text/markdown; charset=utf-8"},
      {"/fonts/LICENSE", "text/plain; charset=utf-8"},
      {"/data.bin", "application/octet-stream"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(content_type(row.path), row.type);
  }
}

TEST(InterfaceFiles, PageCarriesThePolicyAndTheBridgeIsStored) {
  const auto page = get("/index.html");
  ASSERT_TRUE(page.has_value());
  const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                           content_security_policy() + "\" />";
  EXPECT_NE(page->find(meta), std::string::npos) << *page;
  EXPECT_NE(page->find("<div id=\"app\"></div>"), std::string::npos);
  EXPECT_NE(page->find("<title>Tavrell Orvane</title>"), std::string::npos);
  // The bridge is built beside the interface's folder, not in it. ORVANE_UI_DIST must not end in a
  // slash, or parent_path would give the folder itself.
  EXPECT_EQ(bridge_script(),
            read_file(std::filesystem::path(ORVANE_UI_DIST).parent_path() /
                      "dist-bridge" / "bridge.js"));
}

TEST(Context, PolicyAndMainWindow) {
  EXPECT_EQ(
      content_security_policy(),
      "default-src 'self'; connect-src ipc:; font-src 'self'; img-src 'self' data:; "
      "style-src 'self' 'unsafe-inline'; script-src 'self'; object-src 'none'; "
      "frame-src 'none'; base-uri 'none'; form-action 'none'");
  const std::string_view digests[] = {"'sha256-abc='", "'sha256-def='"};
  // The semicolon in the wanted text shows that the directive ends right after the second digest.
  EXPECT_NE(content_security_policy(digests).find(
                "script-src 'self' 'sha256-abc=' 'sha256-def=';"),
            std::string::npos);

  const auto window = main_window();
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.page, "index.html");
  EXPECT_EQ(window.title, "Tavrell Orvane");
  EXPECT_EQ(window.inner_size, (platform::LogicalSize{1280, 850}));
  EXPECT_EQ(window.min_inner_size, (platform::LogicalSize{640, 480}));
  EXPECT_FALSE(window.visible);
}

// The colour a window shows before its page paints is the page colour of
// its theme in the stored style sheet.
TEST(Context, AWindowStartsInItsSavedTheme) {
  std::string sheet;
  for (const StoredFile& file : stored_files()) {
    // The middle of the style sheet's name is not fixed, so prefix and suffix find it. If no file
    // matches, sheet stays empty and the colour checks below fail.
    if (file.path.starts_with("/assets/index-") && file.path.ends_with(".css"))
      sheet = *get(file.path);
  }
  // Without spaces and line ends, "--bg: #edf0eb" and "--bg:#edf0eb" read the same.
  std::erase_if(sheet, [](char c) { return c == ' ' || c == '\n'; });
  for (const std::string_view colour : {light_background, dark_background}) {
    EXPECT_NE(sheet.find("--bg:" + std::string(colour)), std::string::npos) << colour;
  }

  const struct {
    const char* theme;
    const char* script;
    std::string_view background;
  } rows[] = {
      {"dark", "document.documentElement.dataset.theme = 'dark';", dark_background},
      {"light", "document.documentElement.dataset.theme = 'light';", light_background},
      {"system",
       "document.documentElement.dataset.theme = "
       "matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';",
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.theme);
    auto window = main_window();
    show_theme_first(window, row.theme);
    EXPECT_EQ(window.start_script, row.script);
    EXPECT_EQ(window.background, row.background);
  }
}

TEST(Context, PermissionList) {
  using platform::ShellCommand;
  const auto list = permissions();
  const struct {
    ShellCommand command;
    const char* label;
    bool allowed;
  } rows[] = {
      {ShellCommand::Emit, "main", true},
      {ShellCommand::Emit, "pane-notes", false},
      {ShellCommand::Listen, "main", true},
      {ShellCommand::Listen, "pane-notes", true},
      {ShellCommand::Listen, "pane-", true},
      {ShellCommand::Listen, "panel", false},
      {ShellCommand::Unlisten, "pane-bible", true},
      {ShellCommand::Unlisten, "other", false},
      {ShellCommand::Emit, "Main", false},
  };
  // The star may stand for nothing, so "pane-" is allowed, while "panel" lacks the hyphen and
  // "Main" differs in case.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(platform::allowed(list, row.command, row.label), row.allowed);
  }
}

}  // namespace
}  // namespace context
