/*
 * Turns byte vectors into files and files back into vectors, so that a test can compare what a
 * writer stored or feed a loader any stream. Create keeps the new name in writing_ and Finish
 * reopens that name, so the handle given to Finish must come from the latest Create.
 */
#include "record_files.h"

#include <cstdio>

#include "frame/state.h"

namespace strata::test {

void RecordFiles::SetUp() { rig_.Format(0); }

std::string RecordFiles::NextName() { return "REC." + std::to_string(++files_); }

int16_t RecordFiles::Create() {
    writing_ = NextName();
    const int16_t h = FS_OpenW(writing_.c_str());
    EXPECT_TRUE(h == 0 || h == 1) << "FS_OpenW " << h;
    return h;
}

Bytes RecordFiles::Finish(int16_t handle) {
    GetErrno();  // a failure a test provoked on purpose must not discard the file
    EXPECT_EQ(FS_CloseW(handle), FS_OK);
    const int16_t r = FS_OpenR(writing_.c_str());
    EXPECT_TRUE(r == 0 || r == 1) << "FS_OpenR " << r;
    Bytes bytes = Rest(r);
    FS_CloseR(r);
    return bytes;
}

int16_t RecordFiles::Open(const Bytes &bytes) {
    const int16_t w = Create();
    for (uint8_t b : bytes) EXPECT_EQ(FS_Putc(b, w), FS_OK);
    EXPECT_EQ(FS_CloseW(w), FS_OK);
    const int16_t r = FS_OpenR(writing_.c_str());
    EXPECT_TRUE(r == 0 || r == 1) << "FS_OpenR " << r;
    return r;
}

Bytes RecordFiles::Rest(int16_t handle) {
    Bytes bytes;
    // FS_Getc's -1 does not tell the end of the file from a failed read, so the error code is
    // checked afterwards.
    for (int c = FS_Getc(handle); c != -1; c = FS_Getc(handle)) bytes.push_back(static_cast<uint8_t>(c));
    EXPECT_EQ(GetErrno(), FS_ERR_EOF);
    return bytes;
}

void RecordFiles::VersionedStream(int16_t version) {
    g.stream.recordEndByte = 255;
    g.stream.loadFileVersion = version;
}

std::string Hex(const Bytes &bytes) {
    std::string s;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X ", v);
        s += b;
    }
    return s;
}

}  // namespace strata::test
