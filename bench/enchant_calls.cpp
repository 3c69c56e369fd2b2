// A preloaded library for bench/spelling.sh that counts the words the
// program's spelling library is asked to check: it stands in front of
// enchant_dict_check and appends one line per call, "START_MS LENGTH_MS"
// (the monotonic clock in milliseconds, and the call's own time), to the
// file ENCHANT_CALLS_LOG names with ".PID" after it, so that each process
// writes its own. Without ENCHANT_CALLS_LOG it only passes calls on.
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

struct str_enchant_dict;

namespace {

using Check = int (*)(str_enchant_dict*, const char*, ssize_t);

double now_ms() {
  timespec at{};
  clock_gettime(CLOCK_MONOTONIC, &at);
  return static_cast<double>(at.tv_sec) * 1e3 + static_cast<double>(at.tv_nsec) / 1e6;
}

std::FILE* log_file() {
  static std::FILE* file = [] {
    const char* path = std::getenv("ENCHANT_CALLS_LOG");
    if (!path || !*path) return static_cast<std::FILE*>(nullptr);
    const std::string name = std::string(path) + "." + std::to_string(getpid());
    return std::fopen(name.c_str(), "w");
  }();
  return file;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int enchant_dict_check(
    str_enchant_dict* dict, const char* word, ssize_t length) {
  static const auto check =
      reinterpret_cast<Check>(dlsym(RTLD_NEXT, "enchant_dict_check"));
  if (!check) return -1;
  std::FILE* file = log_file();
  if (!file) return check(dict, word, length);
  const double start = now_ms();
  const int answer = check(dict, word, length);
  // Buffered: the file is written out as the buffer fills and at exit.
  std::fprintf(file, "%.3f %.4f\n", start, now_ms() - start);
  return answer;
}
