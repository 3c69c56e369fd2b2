// Gzip-compressed tar archives for tests, written byte by byte so that an
// entry may be of any type and claim any size.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace book_downloads::catalog::testing {

struct TarEntry {
  std::string name;
  std::string data;
  char type = '0';                  // '0' file, '5' folder, '2' symbolic link
  // UINT64_MAX stands for "not given", so a claim of 0 can still be made on purpose.
  std::uint64_t size = UINT64_MAX;  // the size claimed; the data's when not given
};

inline std::string tar_bytes(const std::vector<TarEntry>& entries) {
  std::string out;
  for (const TarEntry& entry : entries) {
    char header[512] = {};
    std::snprintf(header, 100, "%s", entry.name.c_str());
    std::snprintf(header + 100, 8, "%07o", entry.type == '5' ? 0755u : 0644u);
    std::snprintf(header + 108, 8, "%07o", 0u);
    std::snprintf(header + 116, 8, "%07o", 0u);
    // This is the number written into the header; it may differ from the length of the data that
    // follows.
    const std::uint64_t size = entry.size == UINT64_MAX ? entry.data.size() : entry.size;
    std::snprintf(header + 124, 12, "%011llo", static_cast<unsigned long long>(size));
    std::snprintf(header + 136, 12, "%011o", 0u);
    header[156] = entry.type;
    if (entry.type == '2') std::snprintf(header + 157, 100, "%s", "target");
    std::memcpy(header + 257,
                "ustar\0"
                "00",
                8);
    // The checksum is summed with its own field read as eight spaces, so the spaces must be in
    // place before the sum and the digits go in after it.
    std::memset(header + 148, ' ', 8);
    unsigned sum = 0;
    for (const char c : header) sum += static_cast<unsigned char>(c);
    std::snprintf(header + 148, 8, "%06o", sum);
    header[155] = ' ';
    out.append(header, 512);
    // The data the header claims, padded to whole blocks.
    std::string data = entry.data;
    // A file's data is cut or filled to its claim: "abc" claiming 10 becomes "abcxxxxxxx". Other
    // types keep their data when the claim differs, so a folder can claim a huge size without the
    // memory being spent.
    if (entry.type == '0' || size == entry.data.size()) data.resize(size, 'x');
    out += data;
    // 513 bytes get 511 of padding; 512 bytes, or none, get no padding because of the outer
    // remainder.
    out.append((512 - data.size() % 512) % 512, '\0');
  }
  // Two zero blocks mark the end of a tar archive.
  out.append(1024, '\0');
  return out;
}

inline std::string gzip(const std::string& data) {
  z_stream stream{};
  // Window bits of 31 are the largest window, 15, plus 16, which asks zlib for a gzip header and
  // trailer.
  deflateInit2(&stream, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  // The bound depends on the settings above, so it comes after the initialisation. With this much
  // room a single Z_FINISH call can write everything.
  std::string out(deflateBound(&stream, data.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

inline std::string tar_gz(const std::vector<TarEntry>& entries) {
  return gzip(tar_bytes(entries));
}

}  // namespace book_downloads::catalog::testing
