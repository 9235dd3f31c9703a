// Runs strata-img as a user would, in a scratch folder of its own, and reads what it printed.
#pragma once

#include <cstdint>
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

}  // namespace tool_test
