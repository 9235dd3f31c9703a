// tags dump: a sectioned tag stream as its kind, version and sections of id / type / value.
#include <cstdio>
#include <iostream>
#include <memory>

#include <nlohmann/json.hpp>
#include <strata/strata.h>

#include "commands/command_table.h"
#include "medium/device_session.h"
#include "messages/errors.h"
#include "messages/status_words.h"
#include "names/file_names.h"
#include "volume/mounted_check.h"
#include "volume/stored_files.h"

namespace strata_img {
namespace {

using json = nlohmann::ordered_json;

struct DumpArgs {
    ImageOptions image;
    std::string name;
};

const char *TypeName(uint8_t type) {
    switch (type) {
        case FS_TAG_U32: return "u32";
        case FS_TAG_U16: return "u16";
        case FS_TAG_U8: return "u8";
        case FS_TAG_REAL: return "real";
        case FS_TAG_S32: return "s32";
        case FS_TAG_S16: return "s16";
        case FS_TAG_S8: return "s8";
        default: return "?";
    }
}

// The tag's value as its type reads it.
json TagValue(const FS_Tag &t, const FS_TagInfo &info) {
    switch (info.type) {
        case FS_TAG_U32: return t.value.u32;
        case FS_TAG_U16: return t.value.u16;
        case FS_TAG_U8: return t.value.u8;
        case FS_TAG_S32: return t.value.s32;
        case FS_TAG_S16: return t.value.s16;
        case FS_TAG_S8: return t.value.s8;
        case FS_TAG_REAL: return info.scale != 0 ? static_cast<double>(t.value.u32) / info.scale : static_cast<double>(t.value.u32);
        default: return t.value.u32;
    }
}

void RunDump(const DumpArgs &a, const Output &out) {
    const StoredName name = ParseStoredName(a.name, false);
    Session s(ReadingOptions(a.image.image, a.image.kind, a.image.wait));
    RequireVolume(s);
    // The header section carries the kind and the version; the stream reader checks the
    // version against what it reads but does not tell it, so the four header tags are read first.
    int kind = -1, version = -1;
    {
        StoredReader r(s.device(), name);
        const uint16_t expected[4] = {FS_TAG_SECTION_BEGIN, FS_TAG_STREAM_KIND, FS_TAG_STREAM_VERSION, FS_TAG_SECTION_END};
        for (int i = 0; i < 4; ++i) {
            FS_Tag t{};
            const int rc = FS_ReadTag(r.handle(), &t);
            if (rc != FS_OK || t.id != expected[i]) {
                throw Failure(a.name + ": not a sectioned tag stream: its header " +
                              (rc != FS_OK ? "cannot be read: " + StatusText(rc) : "is not a stream header"));
            }
            if (i == 1) kind = t.value.u16;
            if (i == 2) version = t.value.u16;
        }
    }
    StoredReader r(s.device(), name);
    const int16_t h = r.handle();
    int rc = FS_STTAG_LoadHeader(h, kind);
    if (rc != FS_OK) throw Failure(a.name + ": the stream header is refused: " + StatusText(rc));
    json sections = json::array();
    std::string failure;
    for (;;) {
        int32_t id = 0;
        rc = FS_STTAG_ToNextSection(h, &id);
        if (rc == FS_REC_END) break;
        if (rc != FS_OK) {
            failure = "looking for the next section failed: " + StatusText(rc);
            break;
        }
        json tags = json::array();
        for (;;) {
            FS_Tag t{};
            rc = FS_STTAG_ReadTag(h, &t);
            if (rc == FS_SECTION_END) break;
            if (rc != FS_OK) {
                failure = "section " + std::to_string(id) + ": " + StatusText(rc);
                break;
            }
            FS_TagInfo info{};
            FS_GetTagInfo(t.id, &info);
            tags.push_back({{"id", t.id}, {"type", TypeName(info.type)}, {"value", TagValue(t, info)}});
        }
        sections.push_back({{"id", id}, {"tags", tags}});
        if (!failure.empty()) break;
    }
    if (out.json) {
        const json j = {{"file", a.name}, {"kind", kind}, {"version", version}, {"sections", sections}};
        std::cout << j.dump(2) << "\n";
    } else {
        std::cout << "stream kind " << kind << ", version " << version << "\n";
        for (const json &sec : sections) {
            std::cout << "section " << sec["id"].get<int>() << "\n";
            for (const json &t : sec["tags"]) {
                std::printf("  %5d  %-4s  %s\n", t["id"].get<int>(), t["type"].get<std::string>().c_str(),
                            t["value"].dump().c_str());
            }
        }
    }
    if (!failure.empty()) throw Failure(a.name + ": " + failure);
}

}  // namespace

void AddTagCommands(CommandTable &table, Output &output) {
    CLI::App *g = table.Group("tags", "sectioned tag streams");
    auto dump = std::make_shared<DumpArgs>();
    CLI::App *d = table.Add(*g, "dump", "print a stored sectioned tag stream: kind, version, and each section's tags",
                            [dump, &output] { RunDump(*dump, output); });
    CommandTable::AddImageOptions(d, dump->image);
    d->add_option("NAME.NUM", dump->name, "stored file")->required();
    d->add_flag("--json", output.json, "print JSON");
}

}  // namespace strata_img
