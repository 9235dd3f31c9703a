/*
 * Runs the image tool as a separate process and gives the tests its exit status and output.
 * RunTool puts the input in a file, starts the tool in the given folder with its three streams
 * bound to files, waits, then reads the results and deletes those files. Json parses what came
 * out, and the file helpers let tests prepare, damage and compare images byte for byte. A tool
 * that cannot start and output that is not JSON are recorded as test failures.
 */
#include "tool_runner.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>
extern char **environ;
#endif

#include <gtest/gtest.h>

#include "tool_process.h"

namespace tool_test {

Scratch::Scratch() {
    dir_ = MakeScratchFolder();
}

Scratch::~Scratch() {
    std::error_code ec;
    // With an error code passed in, a folder that cannot be removed does not throw out of the
    // destructor.
    std::filesystem::remove_all(dir_, ec);
}

Result RunTool(const std::vector<std::string> &args, const std::string &dir, const std::string &input) {
    // Named by process, so that runs from several processes at once keep apart.
    const std::string tag = "/.run-" + std::to_string(getpid());
    const std::string in = dir + tag + ".in", out = dir + tag + ".out", err = dir + tag + ".err";
    WriteText(in, input);
    std::vector<std::string> argv{STRATA_IMG};
    argv.insert(argv.end(), args.begin(), args.end());
    Result r;
#ifdef _WIN32
    r.status = RunProcess(argv, dir, in, out, err);
    if (r.status < 0) ADD_FAILURE() << "cannot start " << argv[0];
#else
    std::vector<char *> cargv;
    // The pointers refer to the strings inside argv, so argv must stay unchanged until the spawn.
    // The list has to end with a null pointer.
    for (std::string &a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order added: the streams are opened first, and only then does the
    // child change folder.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid;
    if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, cargv.data(), environ) != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return r;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    // A tool killed by a signal gives 128 plus its number, for example 139 for signal 11, so a
    // crash cannot pass for one of the statuses 0, 1 or 2 the tests expect.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
    r.out = ReadText(out);
    r.err = ReadText(err);
    for (const std::string &f : {in, out, err}) std::remove(f.c_str());
    return r;
}

nlohmann::json Json(const Result &r) {
    try {
        return nlohmann::json::parse(r.out);
    } catch (const std::exception &e) {
        ADD_FAILURE() << "not JSON: " << e.what() << "\n" << r.out << r.err;
        // The null value lets the calling test go on after the failure is recorded.
        return nullptr;
    }
}

// A file that cannot be opened reads as empty, with no error of its own.
std::vector<uint8_t> ReadFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string &path, const std::vector<uint8_t> &data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
}

void WriteText(const std::string &path, const std::string &text) { WriteFile(path, {text.begin(), text.end()}); }

std::string ReadText(const std::string &path) {
    const std::vector<uint8_t> d = ReadFile(path);
    return {d.begin(), d.end()};
}

void Poke(const std::string &path, size_t offset, const std::vector<uint8_t> &bytes) {
    // Opening for both reading and writing keeps the existing content; output mode alone would
    // empty the image.
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The same length and seed give the same bytes, so a test can recompute what it stored instead of
// keeping it. The multiplication spreads neighbouring seeds such as 1 and 2 far apart.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> d(n);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t &b : d) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return d;
}

}  // namespace tool_test
