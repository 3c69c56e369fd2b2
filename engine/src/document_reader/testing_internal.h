// Helpers of the reader child's tests: this test program run as a child
// with a given standard input, and the processes it has started.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace document_reader::testing {

struct Run {
  int status = -1;  // as waitpid gives it
  std::string out;
  std::string err;
};

inline std::string whole(std::FILE* file) {
  std::rewind(file);
  std::string bytes;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  return bytes;
}

// Runs `program` with `arguments` after its name, `input` on its standard
// input, and waits for it.
inline Run run_program(const std::string& program,
                       const std::vector<std::string>& arguments,
                       const std::string& input) {
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  std::fflush(in);
  std::rewind(in);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fileno(in), 0);
  posix_spawn_file_actions_adddup2(&actions, fileno(out), 1);
  posix_spawn_file_actions_adddup2(&actions, fileno(err), 2);
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  Run run;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    waitpid(pid, &run.status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = whole(out);
  run.err = whole(err);
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  return run;
}

// Runs this test program as run_program does.
inline Run run_self(const std::vector<std::string>& arguments, const std::string& input) {
  return run_program("/proc/self/exe", arguments, input);
}

// The children of this process that run as reader children.
inline std::vector<pid_t> reader_children() {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  while (const dirent* entry = readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat("/proc/" + name + "/stat");
    std::string line;
    std::getline(stat, line);
    // pid (command) state ppid ...
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    if (parent != getpid()) continue;
    std::ifstream command("/proc/" + name + "/cmdline");
    const std::string words{std::istreambuf_iterator<char>(command), {}};
    if (words.find("--document-reader") != std::string::npos)
      found.push_back(std::stoi(name));
  }
  closedir(proc);
  return found;
}

}  // namespace document_reader::testing
