// A host of the shared library: the record calls reached by their exported names, the area
// data names included, which are the line data functions under a second name.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <strata/strata.h>

#include "sim_device.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// The address the library exports under name, looked up at run time like a host that loads it.
void *Exported(const char *name) {
#if defined(_WIN32)
    HMODULE lib = GetModuleHandleA("strata.dll");
    return lib ? reinterpret_cast<void *>(GetProcAddress(lib, name)) : nullptr;
#else
    void *lib = dlopen("libstrata.so.0", RTLD_NOW | RTLD_NOLOAD);
    return lib ? dlsym(lib, name) : nullptr;
#endif
}

TEST(RecordExports, AreaDataNamesAreTheLineDataFunctions) {
    const char *pairs[][2] = {{"FS_InitLineData", "FS_InitAreaData"},
                              {"FS_SaveLineData", "FS_SaveAreaData"},
                              {"FS_LoadLineData", "FS_LoadAreaData"}};
    for (auto &p : pairs) {
        void *line = Exported(p[0]);
        ASSERT_NE(line, nullptr) << p[0];
        EXPECT_EQ(Exported(p[1]), line) << p[1];
    }
}

class RecordHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(FS_SetDeviceTable(table_), FS_OK);
        FS_Init(nullptr);
        ASSERT_EQ(FS_Format("A:HOST"), FS_OK);
        ASSERT_EQ(DoCd("A:"), FS_OK);
    }
    Bytes ReadAll(const char *name) {
        const int16_t r = FS_OpenR(name);
        Bytes out;
        for (int c = FS_Getc(r); c != -1; c = FS_Getc(r)) out.push_back(static_cast<uint8_t>(c));
        FS_CloseR(r);
        return out;
    }
    strata::emu::SimDevice sim_{strata::emu::Medium::Floppy720};
    FS_Device *table_[2] = {sim_.Device(), nullptr};
};

TEST_F(RecordHost, EachNameOfTheDataCallsWorks) {
    FS_LineData d{5, 6};
    FS_InitAreaData(&d);
    EXPECT_EQ(d.first, 0);
    EXPECT_EQ(d.second, 0);
    d = {7, 8};
    FS_InitLineData(&d);
    EXPECT_EQ(d.first + d.second, 0);

    const int16_t w = FS_OpenW("DATA.1");
    ASSERT_GE(w, 0);
    const FS_LineData a{1000, -1}, b{-2, 70000};
    EXPECT_EQ(FS_SaveLineData(w, &a), FS_OK);
    EXPECT_EQ(FS_SaveAreaData(w, &b), FS_OK);
    EXPECT_EQ(FS_SaveAreaData(w, nullptr), FS_ERR_NULL_ARG);
    ASSERT_EQ(FS_CloseW(w), FS_OK);
    EXPECT_EQ(ReadAll("DATA.1"), (Bytes{0x04, 0xE8, 0x03, 0x00, 0x00, 0x00, 0xFF, 0x04, 0xFE, 0xFF, 0xFF, 0xFF,
                                        0x04, 0x70, 0x11, 0x01, 0x00, 0xFF}));

    // A host sees the data as written only after a load start has set the versioned stream
    // state; without one, the absent second field of the first record ends it early.
    const int16_t r = FS_OpenR("DATA.1");
    FS_LineData x{9, 9};
    EXPECT_EQ(FS_LoadAreaData(r, &x), FS_OK);
    EXPECT_EQ(x.first, 1000);
    EXPECT_EQ(x.second, 0);
    EXPECT_EQ(FS_Getc(r), 0xFF);  // not consumed in the initial state
    EXPECT_EQ(FS_LoadLineData(r, &x), FS_OK);
    EXPECT_EQ(x.first, -2);
    EXPECT_EQ(x.second, 70000);
    EXPECT_EQ(FS_LoadAreaData(r, nullptr), FS_ERR_NULL_ARG);
    FS_CloseR(r);
}

TEST_F(RecordHost, TagsAndSectionsAcrossTheBoundary) {
    const int16_t w = FS_OpenW("TAGS.1");
    ASSERT_GE(w, 0);
    FS_Tag t;
    FS_InitTag(&t);
    t.id = 64;
    t.value.s16 = -100;
    EXPECT_EQ(FS_STTAG_SaveHeader(w, 1), FS_OK);
    EXPECT_EQ(FS_STTAG_SectionBegin(w, 7), FS_OK);
    EXPECT_EQ(FS_STTAG_WriteTag(w, &t), FS_OK);
    EXPECT_EQ(FS_STTAG_SectionEnd(w), FS_OK);
    EXPECT_EQ(FS_SaveEndTag(w), FS_OK);
    ASSERT_EQ(FS_CloseW(w), FS_OK);

    const int16_t r = FS_OpenR("TAGS.1");
    EXPECT_EQ(FS_STTAG_LoadHeader(r, 1), FS_OK);
    int32_t id = 0;
    EXPECT_EQ(FS_STTAG_ToNextSection(r, &id), FS_OK);
    EXPECT_EQ(id, 7);
    FS_Tag back;
    EXPECT_EQ(FS_STTAG_ReadTag(r, &back), FS_OK);
    EXPECT_EQ(back.value.s16, -100);
    EXPECT_EQ(FS_STTAG_ReadTag(r, &back), FS_SECTION_END);
    EXPECT_EQ(FS_STTAG_ToNextSection(r, &id), FS_REC_END);
    FS_CloseR(r);

    FS_TagInfo info;
    EXPECT_EQ(FS_GetTagInfo(28, &info), FS_OK);
    EXPECT_EQ(info.type, FS_TAG_REAL);
    EXPECT_EQ(info.scale, 10);
    EXPECT_EQ(FS_CheckTagRange(60, 0xFFFFFFFFu), 1);
}

TEST_F(RecordHost, HeadersAndRawBlocksAcrossTheBoundary) {
    FS_LineHeader line;
    FS_InitLineHeader(&line);
    std::strcpy(line.name, "AB");
    line.value16 = 5;
    line.value8 = 3;
    FS_AreaHeader area;
    FS_InitAreaHeader(&area);
    std::strcpy(area.name, "Lake");  // an empty name would end the record in the initial state
    area.value16 = 2;
    area.areaBlock[15] = 77;
    FS_RawHeader raw;
    FS_InitRawHeader(&raw);
    const uint8_t block[3] = {9, 8, 7};
    const int16_t w = FS_OpenW("OBJ.1");
    EXPECT_EQ(FS_SaveLineHeader(w, &line), FS_OK);
    EXPECT_EQ(FS_SaveAreaHeader(w, &area), FS_OK);
    EXPECT_EQ(FS_RawWriteHeader(w, &raw), FS_OK);
    EXPECT_EQ(FS_RawWrite(w, block, 3), FS_OK);
    ASSERT_EQ(FS_CloseW(w), FS_OK);
    const Bytes bytes = ReadAll("OBJ.1");
    ASSERT_EQ(bytes.size(), 32u + 94u + 12u);  // line, area, raw header and block
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 9), (Bytes{2, 'A', 'B', 2, 5, 0, 1, 3, 4}));
    EXPECT_EQ(Bytes(bytes.end() - 12, bytes.end()), (Bytes{2, 6, 0, 2, 1, 0, 0, 0, 0xFF, 9, 8, 7}));

    // Without a load start every member here is present, so the headers load; their end bytes
    // are left for the caller, and the raw header's end byte reads as a length that runs past
    // the end of the file.
    const int16_t r = FS_OpenR("OBJ.1");
    FS_LineHeader l2;
    FS_AreaHeader a2;
    FS_RawHeader r2;
    FS_InitRawHeader(&r2);
    EXPECT_EQ(FS_LoadLineHeader(r, &l2), FS_OK);
    EXPECT_STREQ(l2.name, "AB");
    EXPECT_EQ(l2.value8, 3);
    EXPECT_EQ(FS_Getc(r), 0xFF);
    EXPECT_EQ(FS_LoadAreaHeader(r, &a2), FS_OK);
    EXPECT_EQ(a2.value16, 2);
    EXPECT_EQ(a2.areaBlock[15], 77);
    EXPECT_EQ(FS_Getc(r), 0xFF);
    EXPECT_EQ(FS_RawReadHeader(r, &r2), FS_REC_END);
    EXPECT_EQ(r2.selector, -1);
    EXPECT_EQ(r2.value16, 1);
    FS_CloseR(r);
}

}  // namespace
