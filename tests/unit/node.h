#pragma once
// The page-script tests run the scripts in Node.js; without it they skip.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tavorin::testing {

inline bool node_available() { return std::system("node --version > /dev/null 2>&1") == 0; }

struct NodeRun {
  int status = -1;  // as pclose answers it; -1 when node could not be started
  std::string output;
};

// Runs `program` in Node.js from a file of its own (no shell quoting to get
// wrong) and answers what it wrote to standard output.
inline NodeRun run_node(const std::string& program) {
  static std::atomic<int> counter{0};
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("tavorin-node-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".js");
  std::ofstream(file) << program;
  NodeRun run;
  if (FILE* out = ::popen(("node '" + file.string() + "'").c_str(), "r")) {
    char buffer[256];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
      run.output.append(buffer, n);
    run.status = ::pclose(out);
  }
  std::filesystem::remove(file);
  return run;
}

}  // namespace tavorin::testing
