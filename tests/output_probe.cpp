// output_probe: writes a study document in one format, as the save command
// renders it, for the tests and benchmarks that look at the files.
//
//   output_probe <format> <document.json> <out-file>
//
// The document is read with the strict JSON reader; the file is written
// only when the rendering succeeded. A failure prints its sentence and
// exits with status 1; wrong arguments exit with status 2.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "json/strict.h"
#include "output/document.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: output_probe <format> <document.json> <out-file>\n", stderr);
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "output_probe: cannot read %s\n", argv[2]);
    return 2;
  }
  const std::string text{std::istreambuf_iterator<char>(in),
                         std::istreambuf_iterator<char>()};
  const auto value = json::parse_strict(text);
  if (!value) {
    std::fprintf(stderr, "output_probe: %s\n", value.error().text().c_str());
    return 1;
  }
  const auto document = output::document_from_json(*value);
  if (!document) {
    std::fprintf(stderr, "output_probe: %s\n", document.error().text().c_str());
    return 1;
  }
  const auto bytes = document->render(argv[1]);
  if (!bytes) {
    std::fprintf(stderr, "output_probe: %s\n", bytes.error().text().c_str());
    return 1;
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "output_probe: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
