// Runs strata-img as a user would, in a scratch folder of its own, and reads what it printed.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tool_test {

struct Result {
    int status = -1;  // exit status
    std::string out;  // standard output
    std::string err;  // standard error
};

// A scratch folder, removed with everything in it at the end of the test.
class Scratch {
 public:
    Scratch();
    ~Scratch();
    std::string Path(const std::string &name) const { return dir_ + "/" + name; }
    const std::string &dir() const { return dir_; }

 private:
    std::string dir_;
};

// Runs the tool with args in dir, standard input from input.
Result RunTool(const std::vector<std::string> &args, const std::string &dir, const std::string &input = "");

// Standard output parsed as JSON (the test fails when it is not).
nlohmann::json Json(const Result &r);

std::vector<uint8_t> ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::vector<uint8_t> &data);
void WriteText(const std::string &path, const std::string &text);
std::string ReadText(const std::string &path);
// Overwrites bytes of a file in place.
void Poke(const std::string &path, size_t offset, const std::vector<uint8_t> &bytes);
std::vector<uint8_t> Pattern(size_t n, uint32_t seed);
// Whether text holds part (a message or an output line).
inline bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

#ifndef _WIN32
// Sets environment variables for the tools started while it lives.
class ScopedEnv {
 public:
    void Set(const std::string &name, const std::string &value) {
        const char *old = std::getenv(name.c_str());
        saved_.emplace(name, old ? std::make_optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }
    // Preloads library into the tools, past a sanitizer runtime's check of its link order.
    void Preload(const std::string &library) {
        Set("LD_PRELOAD", library);
        const char *asan = std::getenv("ASAN_OPTIONS");
        Set("ASAN_OPTIONS", std::string(asan ? asan : "") + (asan ? ":" : "") + "verify_asan_link_order=0");
    }
    ~ScopedEnv() {
        for (const auto &[name, old] : saved_) {
            if (old) setenv(name.c_str(), old->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

 private:
    std::map<std::string, std::optional<std::string>> saved_;
};
#endif

}  // namespace tool_test
