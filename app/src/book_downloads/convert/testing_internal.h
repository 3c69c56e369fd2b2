// Zip archives for tests, written byte by byte so that a test can give an
// entry any name, size claim and attributes, including ones no well-behaved
// zip writer would produce.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace book_downloads::convert::testing {

// A name and data alone give an ordinary stored Unix file. Nothing is checked here, so a test can
// pass a name with "..", or a mode such as 0120777 for a symbolic link.
struct ZipEntry {
  ZipEntry(std::string name_, std::string data_, bool deflate_ = false,
           std::optional<std::uint32_t> declared_ = std::nullopt,
           std::uint8_t system_ = 3, std::uint32_t attributes_ = 0100644u << 16)
      : name(std::move(name_)),
        data(std::move(data_)),
        deflate(deflate_),
        declared(declared_),
        system(system_),
        attributes(attributes_) {}
  std::string name;
  std::string data;
  bool deflate = false;
  // Replaces only the uncompressed size in both headers; the compressed size and the checksum
  // still describe the real data.
  std::optional<std::uint32_t> declared;  // the size claimed, when not the data's
  std::uint8_t system = 3;                // 3 Unix, 0 DOS
  // Zip keeps the Unix mode in the upper 16 bits, hence the shift; 0100644 is a regular file with
  // rw-r--r--.
  std::uint32_t attributes = 0100644u << 16;
};

// Zip numbers are little-endian, so the low byte goes first whatever the machine's own order. Bits
// above the sixteenth are dropped.
inline void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}
// The low half goes first: 0x04034b50 becomes the bytes 50 4b 03 04, which begin with "PK".
inline void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

inline std::string raw_deflate(const std::string& data) {
  z_stream stream{};
  // Negative window bits make zlib leave out its own header and checksum, which is the bare stream
  // that zip method 8 expects.
  deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the largest possible result, so one deflate call with Z_FINISH can complete
  // the stream. The string is cut to the real length afterwards.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Builds the archive in one pass: local headers and data go to `out`, while the central directory
// grows separately and is appended after the last file. Sizes and offsets must fit 32 bits, and
// the number of entries 16.
inline std::string zip_bytes(const std::vector<ZipEntry>& entries) {
  std::string out, directory;
  for (const ZipEntry& entry : entries) {
    // The checksum is taken over the data before compression, as zip requires for either method.
    const std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
              static_cast<uInt>(entry.data.size())));
    const std::string stored = entry.deflate ? raw_deflate(entry.data) : entry.data;
    const std::uint32_t size =
        entry.declared.value_or(static_cast<std::uint32_t>(entry.data.size()));
    // Must be read before the local header is written, since the directory entry points at that
    // header's first byte; the first entry gets 0.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    // These 26 bytes are the same in the local header and the directory record, so one writer
    // keeps the two in agreement, false size claims included.
    const auto common = [&](std::string& to) {
      put16(to, 20);                     // version needed
      put16(to, 0);                      // flags
      put16(to, entry.deflate ? 8 : 0);  // method
      put16(to, 0);                      // time
      // The date packs years since 1980 from bit 9, the month from bit 5 and the day below: 0 + (1
      // << 5) + 1 = 0x21.
      put16(to, 0x21);                   // date: 1980-01-01
      put32(to, crc);
      put32(to, static_cast<std::uint32_t>(stored.size()));
      put32(to, size);
      put16(to, static_cast<std::uint32_t>(entry.name.size()));
      put16(to, 0);  // extra
    };
    put32(out, 0x04034b50);
    common(out);
    out += entry.name;
    out += stored;
    put32(directory, 0x02014b50);
    // The high byte names the system, which tells a reader how to take the attributes; Unix gives
    // 0x0314.
    put16(directory, (static_cast<std::uint32_t>(entry.system) << 8) | 20);
    common(directory);
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, entry.attributes);
    put32(directory, offset);
    directory += entry.name;
  }
  // The directory's offset for the end record, so it is taken before the directory is appended.
  const std::uint32_t start = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, start);
  put16(out, 0);
  return out;
}

inline void write_zip(const std::filesystem::path& path,
                      const std::vector<ZipEntry>& entries) {
  std::ofstream(path, std::ios::binary) << zip_bytes(entries);
}

}  // namespace book_downloads::convert::testing

namespace book_downloads::convert::testing {

// The installed SWORD modules of Debian's packages.
inline const std::filesystem::path sword_root = "/usr/share/sword";

inline std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A CrossWire-style archive of the installed module whose configuration is
// `conf` ("engKJV2006eb.conf"): the configuration in mods.d, its data files
// under the DataPath it names. `text`, when given, replaces the
// configuration's text.
inline std::vector<ZipEntry> sword_entries(const std::string& conf,
                                           std::optional<std::string> text = {}) {
  // The installed text is read even when `text` replaces it, because the data files are found
  // through its DataPath.
  const std::string original = read_whole(sword_root / "mods.d" / conf);
  std::vector<ZipEntry> entries;
  entries.emplace_back("mods.d/" + conf, text.value_or(original), true);
  const std::size_t at = original.find("DataPath=./");
  // 11 is the length of "DataPath=./", so "DataPath=./modules/texts/x/" yields "modules/texts/x/".
  // The configuration must contain such a line.
  std::string data_path = original.substr(at + 11, original.find('\n', at) - at - 11);
  // Without a final slash the last part is a file name prefix and not a folder, so
  // "modules/lexdict/x/x" is cut to "modules/lexdict/x/".
  if (!data_path.ends_with('/'))
    data_path = data_path.substr(0, data_path.rfind('/') + 1);
  for (const auto& entry : std::filesystem::directory_iterator(sword_root / data_path)) {
    entries.emplace_back(data_path + entry.path().filename().string(),
                         read_whole(entry.path()), true);
  }
  return entries;
}

}  // namespace book_downloads::convert::testing
