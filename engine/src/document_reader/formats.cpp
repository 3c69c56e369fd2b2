/*
 * Turns a text file into pages in three independent steps: read loads the bytes under a size
 * limit, decode makes them UTF-8, and cut splits the result at form feeds. Failures of the system
 * or the limit come only from read; decode and cut accept any input, replacing what is malformed
 * or passing it on.
 */
#include "document_reader/formats.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file/descriptor.h"
#include "markup/code_page.h"
#include "text/unicode.h"

namespace document_reader {
namespace {

std::string utf16(std::string_view bytes, bool little_endian) {
  // Needs two bytes from `at` on; callers check at + 1 against the size first.
  const auto unit = [&](std::size_t at) -> char32_t {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    return little_endian ? (second << 8 | first) : (first << 8 | second);
  };
  const auto high = [](char32_t u) { return u >= 0xD800 && u <= 0xDBFF; };
  const auto low = [](char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  std::size_t at = 0;
  while (at + 1 < bytes.size()) {
    const char32_t u = unit(at);
    at += 2;
    // A pair is joined only when a low surrogate follows directly. D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = U+1F600.
    if (high(u) && at + 1 < bytes.size() && low(unit(at))) {
      text::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(at) - 0xDC00));
      at += 2;
    } else if (high(u) || low(u)) {
      // Only the lone unit is used up, so the one after it is still decoded on its own.
      text::append_utf8(out, 0xFFFD);
    } else {
      text::append_utf8(out, u);
    }
  }
  if (at < bytes.size()) text::append_utf8(out, 0xFFFD);  // a last odd byte
  return out;
}

std::string windows_1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char byte : bytes) {
    text::append_utf8(out, markup::windows_1252(static_cast<std::uint8_t>(byte)));
  }
  return out;
}

}  // namespace

Result<std::string> read(const std::filesystem::path& path) {
  // c_str() would end at the null character and name a different file.
  if (path.native().find('\0') != std::string::npos)
    return fail(Error::from_errno(ENOENT));
  struct stat found {};
  if (::stat(path.c_str(), &found) != 0) return fail(Error::from_errno(errno));
  if (static_cast<std::uint64_t>(found.st_size) > max_text_file) {
    return fail(std::string(text_file_too_large));
  }
  const file::Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return fail(Error::from_errno(errno));
  std::string bytes;
  // The reported size is only a first guess: the minimum leaves room for files that report 0 yet
  // have content.
  bytes.resize(std::max<std::uint64_t>(static_cast<std::uint64_t>(found.st_size), 4096));
  std::size_t got = 0;
  while (true) {
    if (got == bytes.size()) {
      // A file of exactly the limit fills the buffer, which then grows by one byte so that the
      // next read can report the end. If that byte is filled too, the file is too large.
      if (bytes.size() > max_text_file) break;
      bytes.resize(std::min<std::uint64_t>(bytes.size() * 2, max_text_file + 1));
    }
    const ssize_t n = ::read(file.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > max_text_file) return fail(std::string(text_file_too_large));
  bytes.resize(got);
  return bytes;
}

std::string decode(std::string_view bytes) {
  // The marks are tested before plain validity because a UTF-8 mark is itself valid UTF-8 and
  // would otherwise stay in the text.
  if (bytes.starts_with("\xEF\xBB\xBF")) return text::to_valid_utf8(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return utf16(bytes.substr(2), true);
  if (bytes.starts_with("\xFE\xFF")) return utf16(bytes.substr(2), false);
  if (text::is_valid_utf8(bytes)) return std::string(bytes);
  return windows_1252(bytes);
}

std::vector<documents::Page> cut(std::string_view text) {
  std::vector<documents::Page> pages;
  std::size_t from = 0;
  while (true) {
    // For "one\ftwo\f" the feeds are at 3 and 7; the last search starts at 8, the text's end,
    // finds none and adds the empty third page.
    const std::size_t feed = text.find('\f', from);
    documents::Page page;
    page.number = static_cast<std::uint32_t>(pages.size() + 1);
    page.text = std::string(text.substr(
        from, feed == std::string_view::npos ? std::string_view::npos : feed - from));
    pages.push_back(std::move(page));
    if (feed == std::string_view::npos) return pages;
    from = feed + 1;
  }
}

}  // namespace document_reader
