// Runs strata-img's commands in this process over images of every kind with arbitrary damage
// (img_tool.h: patches over a formatted image holding a few files, the file cut short or padded):
// ls, info, df and check (text and JSON), get of every file into a folder and of each listed
// name by itself, then put and rm on a copy. A finding is a crash, a hang, a sanitizer report,
// or one of:
//  - an exit status other than 0, 1 and 2, or JSON output that does not parse;
//  - a byte of output or of a message that is neither printable ASCII nor a line end (a name
//    or label of the image printed raw);
//  - a reading command that changed the image file;
//  - get writing anywhere but the folder (or file) it was given, or anything but plain files;
//  - a name ls lists that get does not find;
//  - put saying it stored a file that then does not read back as it was;
//  - a command leaving a file descriptor open (strata-mount runs the same code for its life).
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "img_tool.h"

namespace {

using namespace img_fuzz;

// Where text first holds a byte that could drive a terminal, or -1: anything but printable
// ASCII and line ends; in messages (utf8) also well-formed UTF-8 of a printable character from
// U+00A0 on, which is how they show a local file name made from a stored name.
long Unprintable(const std::string &text, bool utf8) {
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || (c >= 0x20 && c < 0x7f)) continue;
        const size_t n = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
        if (!utf8 || n == 0 || c >= 0xf5 || i + n > text.size()) return static_cast<long>(i);
        unsigned long cp = c & (0x7f >> n);
        for (size_t k = 1; k < n; ++k) {
            const unsigned char t = static_cast<unsigned char>(text[i + k]);
            if ((t & 0xc0) != 0x80) return static_cast<long>(i);
            cp = cp << 6 | (t & 0x3f);
        }
        const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < 0xa0 || cp < least[n] || (cp >= 0xd800 && cp < 0xe000) || cp > 0x10ffff) return static_cast<long>(i);
        i += n - 1;
    }
    return -1;
}

struct Trial {
    Decoded d;
    fs::path work;   // holds the image and get's folder, three levels below the run's root
    fs::path image;
    std::vector<std::string> kindArgs;

    Ran Do(std::vector<std::string> args) const {
        args.insert(args.end(), kindArgs.begin(), kindArgs.end());
        return Check(args, Run(args));
    }

    static Ran Check(const std::vector<std::string> &args, const Ran &r) {
        std::string line;
        for (const std::string &a : args) line += " " + a;
        if (r.rc < 0 || r.rc > 2) Fail("exit status " + std::to_string(r.rc) + " of" + line);
        const long at = std::max(Unprintable(r.out, false), Unprintable(r.err, true));
        if (at >= 0) Fail("unescaped byte at " + std::to_string(at) + " in the output of" + line + ":\n" + r.out + r.err);
        return r;
    }

    void ExpectImageUnchanged(const char *after) const {
        const std::string now = ReadText(image);
        if (now.size() != d.image.size() || std::memcmp(now.data(), d.image.data(), now.size()) != 0) {
            Fail(std::string("the image changed under ") + after);
        }
    }
};

const fs::path &LocalDir() {
    static const fs::path dir = [] {
        fs::path p = Scratch() / "local";
        fs::create_directories(p);
        MakeLocalFiles(p);
        return p;
    }();
    return dir;
}

// Everything under root must be one of allowed, or a plain file directly inside folder.
void ExpectOnly(const fs::path &root, const std::set<fs::path> &allowed, const fs::path &folder, const char *after) {
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path &p = it->path();
        if (allowed.count(p) != 0) continue;
        if (p.parent_path() == folder && it->symlink_status().type() == fs::file_type::regular) continue;
        Fail(std::string(after) + " wrote " + p.string());
    }
}

void Exercise(const Trial &t) {
    const fs::path root = t.work.parent_path().parent_path().parent_path();
    const fs::path out = t.work / "out";
    const std::string img = t.image.string();

    bool listed = false;
    nlohmann::json list;
    for (std::vector<std::string> args : {std::vector<std::string>{"ls", img}, {"ls", img, "--json"}, {"info", img},
                                          {"info", img, "--json"}, {"df", img}, {"check", img}, {"check", img, "--json"}}) {
        const bool json = args.back() == "--json";
        const Ran r = t.Do(args);
        if (json && r.rc == 0) {
            nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
            if (j.is_discarded()) Fail(args[0] + " --json printed no JSON:\n" + r.out);
            if (args[0] == "ls") {
                list = j;
                listed = true;
            }
        }
    }
    t.ExpectImageUnchanged("ls, info, df and check");

    fs::create_directory(out);
    t.Do({"get", img, "--all", out.string(), "-q"});
    t.ExpectImageUnchanged("get --all");
    const std::set<fs::path> layout{root / "a", root / "a" / "b", t.work, t.image, out};
    ExpectOnly(root, layout, out, "get --all");
    fs::remove_all(out);

    // Every name ls shows reaches its file: get by that name writes exactly the file asked for.
    if (listed && list.contains("files") && list["files"].is_array()) {
        const fs::path one = t.work / "one";
        for (const auto &f : list["files"]) {
            if (!f.contains("file") || !f["file"].is_string()) Fail("ls --json lists a file without its name");
            const std::string name = f["file"].get<std::string>();
            const Ran r = t.Do({"get", img, name, one.string(), "-q"});
            if (r.rc == 2 || r.err.find("not found") != std::string::npos ||
                r.err.find("no stored file matches") != std::string::npos) {
                Fail("get does not find " + name + ", which ls lists:\n" + r.err);
            }
            ExpectOnly(root, {root / "a", root / "a" / "b", t.work, t.image, one}, fs::path(), "get of one file");
            fs::remove(one);
        }
        t.ExpectImageUnchanged("get of each file");
    }

    // put and rm on a copy (of the same file name, which decides the 1 MiB kinds).
    const fs::path copyDir = t.work / "copy";
    fs::create_directory(copyDir);
    const std::string copy = (copyDir / t.image.filename()).string();
    WriteBytes(copy, t.d.image.data(), t.d.image.size());
    const fs::path local = LocalDir() / "new.txt";
    const Ran put = t.Do({"put", copy, local.string(), "NEW.9", "-q"});
    if (put.rc == 0) {
        const fs::path back = t.work / "back";
        const Ran get = t.Do({"get", copy, "NEW.9", back.string(), "-q"});
        if (get.rc != 0 || ReadText(back) != ReadText(local)) {
            Fail("put said it stored NEW.009, which does not read back:\n" + get.err);
        }
    }
    t.Do({"rm", copy, "NEW.9", "-q"});
    t.Do({"rm", copy, "NOTES.1", "-q"});
}

// Descriptors open on files of the scratch folder (the fuzzer's own come and go on other files).
std::vector<std::string> OpenScratchFiles() {
    std::vector<std::string> open;
    std::error_code e;
    for (auto it = fs::directory_iterator("/proc/self/fd", e); !e && it != fs::directory_iterator(); it.increment(e)) {
        const std::string target = fs::read_symlink(it->path(), e).string();
        if (!e && target.rfind(Scratch().string(), 0) == 0) open.push_back(target);
        e.clear();
    }
    return open;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Trial t;
    if (!Decode(data, size, &t.d)) return 0;
    const fs::path root = Scratch() / "run";
    fs::remove_all(root);
    t.work = root / "a" / "b" / "work";
    fs::create_directories(t.work);
    t.image = t.work / ImageName(*t.d.kind);
    WriteBytes(t.image, t.d.image.data(), t.d.image.size());
    if (t.d.giveKind) t.kindArgs = {"--kind", t.d.kind->name};
    Exercise(t);
    const std::vector<std::string> open = OpenScratchFiles();
    if (!open.empty()) Fail("the commands left " + std::to_string(open.size()) + " descriptor(s) open, on " + open[0]);
    return 0;
}
