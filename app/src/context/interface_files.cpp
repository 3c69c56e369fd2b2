#include "context/interface_files.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

#include "context/stored_file_table.h"

namespace context {

std::span<const StoredFile> stored_files() { return stored_file_table(); }

std::optional<std::string> get(std::string_view path) {
  path = path.substr(0, path.find_first_of("?#"));
  const auto files = stored_files();
  const auto found = std::lower_bound(
      files.begin(), files.end(), path,
      [](const StoredFile& file, std::string_view wanted) { return file.path < wanted; });
  if (found == files.end() || found->path != path) return std::nullopt;

  std::string bytes(found->size, '\0');
  std::size_t decoded = bytes.size();
  const BrotliDecoderResult result =
      BrotliDecoderDecompress(found->stored.size(), found->stored.data(), &decoded,
                              reinterpret_cast<std::uint8_t*>(bytes.data()));
  // The table is made by the build from these very streams; a stream that
  // does not decode to its recorded size is a broken build, served as absent.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != found->size)
    return std::nullopt;
  return bytes;
}

std::string_view content_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> types{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".md", "text/markdown; charset=utf-8"},
  }};
  path = path.substr(0, path.find_first_of("?#"));
  const std::size_t slash = path.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view extension = name.substr(dot);
    for (const auto& [known, type] : types) {
      if (extension == known) return type;
    }
  }
  // LICENSE and the like: the fonts' licence texts have no extension.
  if (dot == std::string_view::npos && !name.empty()) return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace context
