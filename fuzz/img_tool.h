// The strata-img harness's pieces: the tool's commands run in this process (as main() runs them,
// with standard output and the messages captured), a scratch folder, and for each image kind a
// formatted image holding a few files, made by the tool itself. The input of the harness is laid
// over such an image (see Decode).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands/command_table.h"
#include "medium/image_kind.h"
#include "messages/errors.h"

namespace img_fuzz {

namespace fs = std::filesystem;

[[noreturn]] inline void Fail(const std::string &what) {
    std::fprintf(stderr, "img_fuzz: %s\n", what.c_str());
    std::abort();
}

// One command's outcome: the exit status main() would give, standard output, the messages.
struct Ran {
    int rc = 0;
    std::string out;
    std::string err;
};

// A private scratch folder for the life of the process.
inline const fs::path &Scratch() {
    static const fs::path root = [] {
        std::string t = (fs::temp_directory_path() / "strata-img-fuzz-XXXXXX").string();
        if (::mkdtemp(t.data()) == nullptr) Fail("cannot make a scratch folder");
        // Removed at exit, after the statics are gone (hence a copy of its own); left behind on
        // a finding (abort), for a look at what the commands wrote.
        static const std::string *const kept = new std::string(t);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(*kept, ignored);
        });
        return fs::path(t);
    }();
    return root;
}

inline std::string ReadText(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const fs::path &p, const uint8_t *data, size_t n) {
    std::ofstream o(p, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(n));
    if (!o) Fail("cannot write " + p.string());
}

// Runs strata-img with args (the command first) in this process, as main() does: the command
// table, the parse, the command, and the exception to exit status mapping.
inline Ran Run(const std::vector<std::string> &args) {
    using namespace strata_img;
    CLI::App app{"strata-img", "strata-img"};
    app.allow_windows_style_options(false);
    app.require_subcommand(1);
    Output output;
    app.add_flag("-q,--quiet", output.quiet, "no confirmation messages");
    CommandTable table(app);
    table.BuildOnly(args.empty() ? "" : args.front());
    for (void (*add)(CommandTable &, Output &) :
         {AddVolumeCommands, AddFileCommands, AddCheckCommands, AddRecordCommands, AddTagCommands}) {
        add(table, output);
    }
    table.Finish(output);

    std::vector<std::string> words{"strata-img"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());

    // Standard output (iostreams and stdio alike) goes to a file; the messages to a string.
    const fs::path outFile = Scratch() / "stdout";
    std::fflush(stdout);
    std::cout.flush();
    const int saved = ::dup(1);
    const int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (saved < 0 || fd < 0 || ::dup2(fd, 1) < 0) Fail(std::string("cannot capture standard output: ") + std::strerror(errno));
    ::close(fd);
    std::ostringstream err;
    std::streambuf *oldErr = std::cerr.rdbuf(err.rdbuf());

    Ran r;
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
        table.RunChosen();
    } catch (const CLI::ParseError &e) {
        r.rc = e.get_exit_code() == 0 ? 0 : 2;
        err << "strata-img: " << e.what() << "\n";
    } catch (const UsageError &e) {
        r.rc = 2;
        err << "strata-img: " << e.what() << "\n";
    } catch (const std::exception &e) {  // Failure and anything else: main() exits 1
        r.rc = 1;
        err << "strata-img: " << e.what() << "\n";
    }

    std::fflush(stdout);
    std::cout.flush();
    std::cerr.rdbuf(oldErr);
    ::dup2(saved, 1);
    ::close(saved);
    r.out = ReadText(outFile);
    r.err = err.str();
    return r;
}

// The image file name a kind's images get: a memory card's own name for cards.
inline std::string ImageName(const strata_img::ImageKind &k) {
    return k.medium == strata_img::Medium::Card ? "USERIMG.BIN" : "image.img";
}

// The local files the base images hold, and put's input.
struct LocalFile {
    const char *local;
    const char *stored;
    size_t bytes;
};
inline const std::vector<LocalFile> &BaseFiles() {
    static const std::vector<LocalFile> files{
        {"notes.txt", "NOTES.1", 120}, {"big.bin", "BIG.2", 3000}, {"empty", "EMPTY.3", 0}, {"new.txt", "", 700}};
    return files;
}

inline void MakeLocalFiles(const fs::path &dir) {
    for (const LocalFile &f : BaseFiles()) {
        std::string bytes(f.bytes, '\0');
        for (size_t i = 0; i < f.bytes; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + f.bytes) % 26);
        WriteBytes(dir / f.local, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    }
}

// The bytes of a formatted image of kind holding BaseFiles() but the last, made by the tool.
inline std::vector<uint8_t> MakeBaseImage(const strata_img::ImageKind &k) {
    const fs::path dir = Scratch() / (std::string("base-") + k.name);
    fs::create_directories(dir);
    MakeLocalFiles(dir);
    const std::string image = (dir / ImageName(k)).string();
    const Ran f = Run({"format", image, "--kind", k.name, "--label", "FUZZ", "-q"});
    if (f.rc != 0) Fail(std::string("cannot format a ") + k.name + " image: " + f.err);
    for (const LocalFile &lf : BaseFiles()) {
        if (*lf.stored == '\0') continue;
        const Ran p = Run({"put", image, (dir / lf.local).string(), lf.stored, "-q"});
        if (p.rc != 0) Fail(std::string("cannot fill a ") + k.name + " image: " + p.err);
    }
    const std::string bytes = ReadText(image);
    fs::remove_all(dir);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

inline const std::vector<uint8_t> &BaseImage(size_t kind) {
    static std::vector<std::vector<uint8_t>> images(strata_img::AllKinds().size());
    if (images[kind].empty()) images[kind] = MakeBaseImage(strata_img::AllKinds()[kind]);
    return images[kind];
}

// The input: a byte choosing the kind; a byte of flags (bit 0: --kind is given; bits 1-2: the
// file is as it is, cut to size * data[2] / 256, short of its last (data[2] + 1) * 512 bytes,
// or padded with (data[2] + 1) * 64 zero bytes); a size byte; then patches to the end: two
// bytes (little-endian) naming a block, then up to one block of bytes for it.
struct Decoded {
    const strata_img::ImageKind *kind = nullptr;
    bool giveKind = false;
    std::vector<uint8_t> image;
};

inline bool Decode(const uint8_t *data, size_t size, Decoded *d) {
    if (size < 3) return false;
    const auto &kinds = strata_img::AllKinds();
    const size_t kind = data[0] % kinds.size();
    d->kind = &kinds[kind];
    d->giveKind = (data[1] & 1) != 0;
    d->image = BaseImage(kind);
    const size_t bs = static_cast<size_t>(d->kind->geometry.blockSize);
    const size_t blocks = d->image.size() / bs;
    for (size_t at = 3; at + 2 <= size;) {
        const size_t block = (data[at] | data[at + 1] << 8) % blocks;
        at += 2;
        const size_t n = std::min(size - at, bs);
        std::memcpy(d->image.data() + block * bs, data + at, n);
        at += n;
    }
    const size_t full = d->image.size();
    switch ((data[1] >> 1) & 3) {
        case 1: d->image.resize(full * data[2] / 256); break;
        case 2: d->image.resize(full - std::min<size_t>(full, (data[2] + 1u) * 512u)); break;
        case 3: d->image.resize(full + (data[2] + 1u) * 64u, 0); break;
        default: break;
    }
    return true;
}

}  // namespace img_fuzz
