// The operating-system side of tool_runner: a scratch folder, and on Windows a process run with
// its standard streams from and to files.
#pragma once

#include <string>
#include <vector>

namespace tool_test {

// A new, empty folder under the system's temporary folder.
std::string MakeScratchFolder();

#ifdef _WIN32
// Runs argv[0] with the arguments in dir, standard input from the file in, output and error
// into the files out and err; its exit code, or -1 when it cannot be started.
int RunProcess(const std::vector<std::string> &argv, const std::string &dir, const std::string &in,
               const std::string &out, const std::string &err);
#endif

}  // namespace tool_test
