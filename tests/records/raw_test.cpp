// Raw headers and the raw block behind them.
#include <cstring>

#include <gtest/gtest.h>

#include "frame/state.h"
#include "record_files.h"

using strata::test::Bytes;
using strata::test::Hex;
using strata::test::RecordFiles;

namespace {

FS_RawHeader Raw(int32_t selector, int32_t value32, int16_t value16) { return {selector, value32, value16}; }
FS_RawHeader Initial() {
    FS_RawHeader h;
    // Filling with 0x55 first makes a field that FS_InitRawHeader leaves untouched show up as
    // 0x55555555 or 0x5555 instead of holding the expected value by luck.
    std::memset(&h, 0x55, sizeof h);
    FS_InitRawHeader(&h);
    return h;
}

class RawHeaders : public RecordFiles {};

TEST_F(RawHeaders, HeaderBytes) {
    // A field is a length byte followed by its value, low byte first, in the order mark, value16,
    // selector, value32, then the end byte 0xFF. Length 0 stands for an absent field, which is how
    // -1 is stored. Only selector 1 stores its own value16; the others store 1. The selector is
    // cut to 16 bits: 70000 is 0x11170 and gives 0x70, 0x11, while 0x1FFFF gives 0xFFFF, which
    // counts as -1 and is left out.
    struct Case { const char *what; FS_RawHeader header; Bytes bytes; } cases[] = {
        {"initial", Initial(), {0x02, 0x06, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00, 0xFF}},
        {"selector 1", Raw(1, 1000, 7),
         {0x02, 0x06, 0x00, 0x02, 0x07, 0x00, 0x02, 0x01, 0x00, 0x04, 0xE8, 0x03, 0x00, 0x00, 0xFF}},
        {"selector 2", Raw(2, -1, 7), {0x02, 0x06, 0x00, 0x02, 0x01, 0x00, 0x02, 0x02, 0x00, 0x00, 0xFF}},
        {"selector 70000", Raw(70000, -1, 7), {0x02, 0x06, 0x00, 0x02, 0x01, 0x00, 0x02, 0x70, 0x11, 0x00, 0xFF}},
        {"selector 1, value16 -1", Raw(1, -1, -1), {0x02, 0x06, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0xFF}},
        {"selector 0x1FFFF", Raw(0x1FFFF, 0, 1), {0x02, 0x06, 0x00, 0x02, 0x01, 0x00, 0x00, 0x04, 0, 0, 0, 0, 0xFF}},
    };
    for (const Case &c : cases) {
        const Bytes bytes = Written([&](int16_t h) { EXPECT_EQ(FS_RawWriteHeader(h, &c.header), FS_OK); });
        EXPECT_EQ(bytes, c.bytes) << c.what << ": " << Hex(bytes);
    }
    EXPECT_EQ(Written([](int16_t h) { EXPECT_EQ(FS_RawWriteHeader(h, nullptr), FS_ERR_NULL_ARG); }), Bytes{});
    const FS_RawHeader h = Initial();
    // Nothing is open on handle 1 here, so the write is refused.
    EXPECT_EQ(FS_RawWriteHeader(1, &h), FS_ERR_NOT_OPEN);
}

TEST_F(RawHeaders, ReadBackInAVersionedStream) {
    VersionedStream();
    // The 16 stored selector bits come back sign-extended: 40000 - 65536 = -25536, and 70000 -
    // 65536 = 4464.
    struct Case { const char *what; FS_RawHeader saved; FS_RawHeader loaded; } cases[] = {
        {"initial", Initial(), Raw(-1, -1, 1)},
        {"selector 1", Raw(1, 1000, 7), Raw(1, 1000, 7)},
        {"selector 2", Raw(2, 5, 7), Raw(2, 5, 1)},  // value16 is not stored
        {"selector 40000", Raw(40000, 0, 7), Raw(-25536, 0, 1)},
        {"selector 70000", Raw(70000, 0, 7), Raw(4464, 0, 1)},
    };
    for (const Case &c : cases) {
        const Bytes bytes = Written([&](int16_t h) { EXPECT_EQ(FS_RawWriteHeader(h, &c.saved), FS_OK); });
        Bytes stream = bytes;
        // The extra byte behind the header must be all that Rest finds, which proves that the
        // reader takes the end byte and nothing after it.
        stream.push_back(0x42);
        const int16_t r = Open(stream);
        FS_RawHeader back = Initial();
        EXPECT_EQ(FS_RawReadHeader(r, &back), FS_OK) << c.what;
        EXPECT_EQ(back.selector, c.loaded.selector) << c.what;
        EXPECT_EQ(back.value32, c.loaded.value32) << c.what;
        EXPECT_EQ(back.value16, c.loaded.value16) << c.what;
        EXPECT_EQ(Rest(r), Bytes{0x42}) << c.what;
        FS_CloseR(r);
    }
}

TEST_F(RawHeaders, AbsentFieldsKeepTheCallersValues) {
    VersionedStream();
    // After the mark come three fields of length 0, so the loader has nothing to store.
    const int16_t r = Open({0x02, 0x06, 0x00, 0x00, 0x00, 0x00, 0xFF});
    FS_RawHeader h = Raw(70000, 12, 33);
    EXPECT_EQ(FS_RawReadHeader(r, &h), FS_OK);
    EXPECT_EQ(h.selector, 70000);  // all 32 bits kept, not only the stored 16
    EXPECT_EQ(h.value32, 12);
    EXPECT_EQ(h.value16, 33);
}

TEST_F(RawHeaders, AnyMarkIsAccepted) {
    VersionedStream();
    // The mark holds 9 here where the writer puts 6.
    const int16_t r = Open({0x02, 0x09, 0x00, 0x02, 0x05, 0x00, 0x02, 0x01, 0x00, 0x00, 0xFF});
    FS_RawHeader h = Initial();
    EXPECT_EQ(FS_RawReadHeader(r, &h), FS_OK);
    EXPECT_EQ(h.value16, 5);
    EXPECT_EQ(h.selector, 1);
}

TEST_F(RawHeaders, MalformedHeaders) {
    // Fields are stored as they are read, so the last column shows how far each load got. A
    // selector of length 4 fails after value16 has become 9, while selector and value32 keep their
    // initial -1. Even a header that lacks just its end byte has delivered all three fields.
    struct Case { const char *what; bool versioned; Bytes stream; FS_ErrorCode expected; FS_RawHeader after; } cases[] = {
        {"mark of length 3", true, {0x03, 1, 2, 3, 0xFF}, FS_REC_BAD_FIELD, Raw(-1, -1, 1)},
        {"selector of length 4", true, {0x02, 6, 0, 0x02, 9, 0, 0x04, 1, 0, 0, 0, 0xFF}, FS_REC_BAD_FIELD, Raw(-1, -1, 9)},
        {"value32 of length 2", true, {0x02, 6, 0, 0x02, 9, 0, 0x02, 4, 0, 0x02, 1, 0, 0xFF}, FS_REC_BAD_FIELD, Raw(4, -1, 9)},
        {"end byte in place of a field", true, {0x02, 6, 0, 0xFF, 0x02}, FS_REC_BAD_FIELD, Raw(-1, -1, 1)},
        {"length 9 over the limit", true, {0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9}, FS_REC_BAD_FIELD, Raw(-1, -1, 1)},
        {"no end byte", true, {0x02, 6, 0, 0x02, 9, 0, 0x02, 4, 0, 0x04, 1, 0, 0, 0}, FS_REC_END, Raw(4, 1, 9)},
        {"file ends in a field", true, {0x02, 6, 0, 0x02, 9}, FS_ERR_EOF, Raw(-1, -1, 1)},
        {"file ends between fields", true, {0x02, 6, 0, 0x02, 9, 0}, FS_ERR_EOF, Raw(-1, -1, 9)},
        {"empty file", false, {}, FS_ERR_EOF, Raw(-1, -1, 1)},
        // With no load start, the end byte is the length of a 255-byte field that runs past the end.
        {"initial state", false, {0x02, 6, 0, 0x02, 1, 0, 0x00, 0x00, 0xFF, 1, 2}, FS_REC_END, Raw(-1, -1, 1)},
        {"initial state, zero ends", false, {0x02, 6, 0, 0x02, 3, 0, 0x00, 0x00, 0x01, 7, 0x00}, FS_OK, Raw(-1, -1, 3)},
    };
    for (const Case &c : cases) {
        // The state is global and outlives a case, so both members are set each time. With end
        // byte 0, further fields are skipped until a length of 0: in the last row the one-byte
        // field holding 7 is passed over before 0x00 ends the header.
        strata::g.stream.recordEndByte = c.versioned ? 255 : 0;
        strata::g.stream.loadFileVersion = c.versioned ? 1 : 0;
        const int16_t r = Open(c.stream);
        FS_RawHeader h = Initial();
        EXPECT_EQ(FS_RawReadHeader(r, &h), c.expected) << c.what;
        EXPECT_EQ(h.selector, c.after.selector) << c.what;
        EXPECT_EQ(h.value32, c.after.value32) << c.what;
        EXPECT_EQ(h.value16, c.after.value16) << c.what;
        FS_CloseR(r);
    }
    EXPECT_EQ(FS_RawReadHeader(0, nullptr), FS_ERR_NULL_ARG);
    FS_RawHeader h = Initial();
    EXPECT_EQ(FS_RawReadHeader(1, &h), FS_ERR_EOF);  // not open: reads answer -1 with no error
}

TEST_F(RawHeaders, RawBlocks) {
    uint8_t data[3000];
    // The values wrap at 256, so data[37] is 259 - 256 = 3. Neighbouring bytes differ, which makes
    // a shifted or repeated byte visible.
    for (size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<uint8_t>(i * 7);
    const Bytes bytes = Written([&](int16_t h) {
        // The refused write and the empty one must add nothing, since the file is later compared
        // with exactly the 3000 bytes of data.
        EXPECT_EQ(FS_RawWrite(h, nullptr, 5), FS_ERR_NULL_ARG);
        EXPECT_EQ(FS_RawWrite(h, data, 0), FS_OK);
        EXPECT_EQ(FS_RawWrite(h, data, sizeof data), FS_OK);
    });
    ASSERT_EQ(bytes, Bytes(data, data + sizeof data));
    const int16_t r = Open(bytes);
    // One byte larger than the data, so that the read that asks for too much (2000 + 1001) still
    // has room.
    uint8_t back[3001] = {};
    EXPECT_EQ(FS_RawRead(r, nullptr, 5), FS_ERR_NULL_ARG);
    EXPECT_EQ(FS_RawRead(r, back, 0), FS_OK);
    EXPECT_EQ(FS_RawRead(r, back, 2000), FS_OK);
    EXPECT_EQ(FS_RawRead(r, back + 2000, 1001), FS_ERR_EOF);  // one byte more than is left
    // The 1000 bytes that were left are delivered although the call reported the end of the file.
    EXPECT_EQ(std::memcmp(back, data, sizeof data), 0);
    EXPECT_EQ(FS_RawWrite(1, data, 1), FS_ERR_NOT_OPEN);
    EXPECT_EQ(FS_RawRead(1, back, 1), FS_ERR_NOT_OPEN);
}

TEST(RawInit, InitialValues) {
    const FS_RawHeader h = Initial();
    EXPECT_EQ(h.selector, -1);
    EXPECT_EQ(h.value32, -1);
    EXPECT_EQ(h.value16, 1);
    // Passes when the call returns without touching memory.
    FS_InitRawHeader(nullptr);
}

}  // namespace
