// orvane-sword: turns one SWORD module into one module file of the
// program's own format, or prints it as JSON.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argv;
  if (argc < 2) {
    std::fputs("orvane-sword: Expected dump or convert\n", stderr);
    return 1;
  }
  std::fputs(
      "orvane-sword: Usage:\n"
      "- dump: orvane-sword dump <module> [--ref <reference>]\n"
      "- convert: orvane-sword convert <module> --out <modules-folder> [--id <id>]\n",
      stderr);
  return 1;
}
