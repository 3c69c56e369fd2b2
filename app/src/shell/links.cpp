/*
 * Turns requests to choose paths or open a link into platform calls, and checks them first. A link
 * passes a prefix test, a scan for control characters and, for mail, a scan of its parameter names
 * before xdg-open is started. Chosen paths and the test hook's lines both go through UTF-8 repair,
 * so callers get valid text from either source.
 */
#include "shell/links.h"

#include <cctype>

#include "platform/programs.h"
#include "text/unicode.h"

namespace shell {
namespace {

bool has_control_character(std::string_view url) {
  for (std::size_t i = 0; i < url.size(); ++i) {
    // Plain char may be signed; without the cast, bytes from 0x80 up would be negative and count
    // as control characters.
    const auto byte = static_cast<unsigned char>(url[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080 to U+009F are written 0xC2 0x80 to 0xC2 0x9F.
    if (byte == 0xC2 && i + 1 < url.size()) {
      // The second byte decides: 0xC2 0x85 is U+0085 and is refused, while 0xC2 0xA0 is a no-break
      // space and passes.
      const auto next = static_cast<unsigned char>(url[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// The value 0 to 15 of a hexadecimal digit in either case, or -1 for another character.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A parameter name of a mailto: link, percent-decoded and in lower case.
std::string parameter_name(std::string_view encoded) {
  std::string name;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    // An incomplete or malformed escape stays as written. For "%61ttach" the digits give 6 * 16 +
    // 1 = 97, the letter a, and the name becomes "attach".
    if (c == '%' && i + 2 < encoded.size()) {
      const int high = hex_value(encoded[i + 1]);
      const int low = hex_value(encoded[i + 2]);
      if (high >= 0 && low >= 0) {
        c = static_cast<char>(high * 16 + low);
        i += 2;
      }
    }
    // Lowering comes after decoding, so an escaped capital is lowered too; tolower needs a value
    // in the unsigned char range.
    name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return name;
}

// Walks the parameters after the first question mark and compares names only, so "subject=attach"
// does not match.
bool asks_for_attachment(std::string_view mailto) {
  const std::size_t query = mailto.find('?');
  if (query == std::string_view::npos) return false;
  std::string_view rest = mailto.substr(query + 1);
  while (true) {
    const std::size_t end = rest.find('&');
    const std::string_view parameter = rest.substr(0, end);
    // Without an equals sign find gives npos and the whole parameter is the name, so a bare
    // "attach" counts.
    const std::string name = parameter_name(parameter.substr(0, parameter.find('=')));
    if (name == "attach" || name == "attachment") return true;
    if (end == std::string_view::npos) return false;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace

std::vector<std::string> test_pick_lines(std::string_view value) {
  // The views below point into this repaired copy, so it has to outlive the loop.
  const std::string text = text::to_valid_utf8(value);
  std::vector<std::string> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // The last line, when no line feed ends it, keeps its carriage return: "/x\r" stays as it is.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return lines;
}

Result<std::vector<std::string>> pick_with_dialog(platform::Platform& platform,
                                                  std::string_view kind) {
  platform::FileDialog dialog;
  if (kind == "files") {
    dialog.kind = platform::FileDialogKind::OpenFiles;
  } else if (kind == "folder") {
    dialog.kind = platform::FileDialogKind::Folder;
  } else {
    return fail(std::string(unknown_chooser));
  }
  const auto chosen = TRY(platform::wait_for_file_dialog(platform, std::move(dialog)));
  std::vector<std::string> paths;
  paths.reserve(chosen.size());
  for (const auto& path : chosen) paths.push_back(text::to_valid_utf8(path.native()));
  return paths;
}

bool accepted_link(std::string_view url) {
  const bool web = url.starts_with("https://") || url.starts_with("http://");
  const bool mail = url.starts_with("mailto:");
  if (!web && !mail) return false;
  if (has_control_character(url)) return false;
  return !(mail && asks_for_attachment(url));
}

Result<void> open_note_link(std::string_view url) {
  // The check comes before any process is started, so a refused link has no effect outside the
  // program.
  if (!accepted_link(url)) return fail(std::string(unsupported_link));
  return platform::start_detached("xdg-open", {std::string(url)});
}

}  // namespace shell
