/*
 * Makes scratch folders for the tests and, on Windows, runs a program with its standard streams
 * tied to files. The _WIN32 switch picks one of two versions of MakeScratchFolder; RunProcess and
 * its helpers exist only in the Windows half. There the arguments are quoted into one command
 * line, the three files are opened as inheritable handles, and the call blocks until the program
 * ends.
 */
#include "tool_process.h"

#include <atomic>
#include <filesystem>
#include <stdexcept>
#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace tool_test {

#ifdef _WIN32

std::string MakeScratchFolder() {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The process id keeps parallel test processes apart and the atomic counter keeps calls
        // within one process apart.
        const std::filesystem::path p = std::filesystem::temp_directory_path() /
            ("strata-img-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
        // create_directory returns false when the folder already exists, for instance left by an
        // earlier process with the same id; the loop then tries the next number.
        if (std::filesystem::create_directory(p)) return p.generic_string();
    }
    throw std::runtime_error("cannot make a scratch folder");
}

namespace {

// One argument as the C runtime's command-line parser reads it back.
std::string Quoted(const std::string &arg) {
    // An empty argument must be quoted, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string q = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote. One backslash followed by a quote becomes 2
        // * 1 + 1 = 3 backslashes and the quote; before other characters the count is unchanged.
        q.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        q += c;
    }
    // The closing quote comes next, so trailing backslashes are doubled to keep them from escaping
    // it.
    q.append(2 * backslashes, '\\');
    return q + "\"";
}

HANDLE Inheritable(const std::string &path, bool write) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int RunProcess(const std::vector<std::string> &argv, const std::string &dir, const std::string &in,
               const std::string &out, const std::string &err) {
    std::string line;
    for (const std::string &a : argv) line += (line.empty() ? "" : " ") + Quoted(a);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = Inheritable(in, false);
    si.hStdOutput = Inheritable(out, true);
    si.hStdError = Inheritable(err, true);
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessA(argv[0].c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(),
                                        &si, &pi);
    // The child has its own inherited copies, so these are closed whether or not it started.
    for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError}) CloseHandle(h);
    if (!started) return -1;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

#else

std::string MakeScratchFolder() {
    // mkdtemp writes the chosen name over the X characters, so it needs a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "strata-img-test-XXXXXX").string();
    char *made = mkdtemp(pattern.data());
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    return made;
}

#endif

}  // namespace tool_test
