// Counted fields: the writers' bytes, ReadField and SkipToRecordEnd on stored files, and the
// byte helpers.
#include <cstring>

#include <gtest/gtest.h>

#include "frame/state.h"
#include "record_files.h"
#include "records/fields.h"

using strata::test::Bytes;
using strata::test::Hex;
using strata::test::RecordFiles;

namespace {

// Exercises the field layer in both directions: bytes produced by the Put functions are compared
// with literals, and hand-made streams go through ReadField and SkipToRecordEnd, with Rest showing
// exactly how much was consumed. A field is a length byte and that many value bytes, and -1 is
// stored as a lone length 0. The meaning of 00 and FF as a length depends on the stream state:
// initially 00 ends a record, while after VersionedStream FF does and 00 is an empty field.
class Fields : public RecordFiles {};

TEST_F(Fields, WritersStoreLengthAndLittleEndianValue) {
    struct Case { const char *what; Bytes bytes; } cases[] = {
        {"word 9000", Written([](int16_t h) { strata::PutWordField(h, 9000); })},
        {"word -1", Written([](int16_t h) { strata::PutWordField(h, -1); })},
        {"word 0", Written([](int16_t h) { strata::PutWordField(h, 0); })},
        {"long 1000", Written([](int16_t h) { strata::PutLongField(h, 1000); })},
        {"long -1", Written([](int16_t h) { strata::PutLongField(h, -1); })},
        {"long -2", Written([](int16_t h) { strata::PutLongField(h, -2); })},
        {"byte 255", Written([](int16_t h) { strata::PutByteField(h, 255); })},
        {"byte -1", Written([](int16_t h) { strata::PutByteField(h, -1); })},
    };
    // Paired with cases by index, so a row added to one array needs its partner at the same place
    // in the other. 9000 is 0x2328 and is stored as 02 28 23; a byte of 255 gives 01 FF while -1
    // gives 00, so the two stay distinct.
    const Bytes expected[] = {{0x02, 0x28, 0x23}, {0x00}, {0x02, 0x00, 0x00}, {0x04, 0xE8, 0x03, 0x00, 0x00},
                              {0x00}, {0x04, 0xFE, 0xFF, 0xFF, 0xFF}, {0x01, 0xFF}, {0x00}};
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].bytes, expected[i]) << cases[i].what << ": " << Hex(cases[i].bytes);
}

TEST_F(Fields, WritersReportTheFailingWrite) {
    EXPECT_EQ(strata::PutWordField(1, 5), FS_ERR_NOT_OPEN);
    EXPECT_EQ(strata::PutLongField(1, -1), FS_ERR_NOT_OPEN);
    EXPECT_EQ(strata::PutByteField(1, 7), FS_ERR_NOT_OPEN);
}

TEST_F(Fields, ReadFieldTruncatesToMaxLengthAndConsumesTheWholeField) {
    // The length is 9 and the limit 5: "abcde" is kept, the other four bytes are read and dropped,
    // and 0x42 is next. The buffer needs one byte more than the limit for the terminator.
    const int16_t h = Open({9, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0x42});
    uint8_t buffer[6];
    std::memset(buffer, 0x55, sizeof buffer);
    EXPECT_EQ(strata::ReadField(h, buffer, 5), 5);
    EXPECT_EQ(std::memcmp(buffer, "abcde", 6), 0);  // five bytes and the terminator
    EXPECT_EQ(GetErrno(), FS_OK);
    EXPECT_EQ(Rest(h), Bytes{0x42});
}

TEST_F(Fields, ReadFieldStopsAtTheRecordEndByte) {
    VersionedStream();
    const int16_t h = Open({0xFF, 0x01, 0x02});
    uint8_t buffer[31] = {0x55};
    EXPECT_EQ(strata::ReadField(h, buffer, 30), 255);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(Rest(h), (Bytes{0x01, 0x02}));
}

TEST_F(Fields, ReadFieldInTheInitialStateTakesFFAsALength) {
    Bytes stream = {0xFF};
    for (int i = 0; i < 255; ++i) stream.push_back(static_cast<uint8_t>(i));
    stream.push_back(0x00);
    const int16_t h = Open(stream);
    uint8_t buffer[31];
    // FF counts 255 bytes here: 30 are stored, the other 225 are consumed, and the next read
    // starts at the closing 00.
    EXPECT_EQ(strata::ReadField(h, buffer, 30), 30);
    EXPECT_EQ(buffer[29], 29);
    EXPECT_EQ(buffer[30], 0);
    EXPECT_EQ(strata::ReadField(h, buffer, 30), 0);  // the length byte 0 ends the record
    EXPECT_EQ(Rest(h), Bytes{});
}

TEST_F(Fields, ReadFieldAtTheEndOfTheFile) {
    const int16_t h = Open({0x03, 'x'});
    uint8_t buffer[31];
    // The return value is the stored length, 3, though only one byte was there, so a caller must
    // look at GetErrno to notice the cut. Once even the length byte is missing, the result is -1.
    EXPECT_EQ(strata::ReadField(h, buffer, 30), 3);
    EXPECT_EQ(GetErrno(), FS_ERR_EOF);  // the field was cut short
    EXPECT_EQ(strata::ReadField(h, buffer, 30), -1);
    EXPECT_EQ(GetErrno(), FS_ERR_EOF);
}

TEST_F(Fields, SkipToRecordEndConsumesTheRecord) {
    VersionedStream();
    // The 00 after BB is an empty field in this state and is stepped over, as is the field of four
    // bytes; FF ends the record and 0x17 is left.
    const int16_t h = Open({0x02, 0xAA, 0xBB, 0x00, 0x04, 0x01, 0x02, 0x03, 0x04, 0xFF, 0x17});
    EXPECT_EQ(strata::SkipToRecordEnd(h), 255);
    EXPECT_EQ(Rest(h), Bytes{0x17});
}

TEST_F(Fields, SkipToRecordEndEndsWithTheFile) {
    VersionedStream();
    // The last field claims more bytes than the file holds.
    const int16_t h = Open({0x02, 0xAA, 0xBB, 0x30, 0x01});
    // The last length is 0x30, 48 bytes, with one byte left in the file.
    EXPECT_EQ(strata::SkipToRecordEnd(h), -1);
    EXPECT_EQ(GetErrno(), FS_ERR_EOF);
    EXPECT_EQ(strata::SkipToRecordEnd(h), -1);
}

TEST_F(Fields, SkipToRecordEndInTheInitialStateStopsAtZero) {
    const int16_t h = Open({0x01, 0x00, 0x00, 0x05});
    EXPECT_EQ(strata::SkipToRecordEnd(h), 0);  // 01 00 is a field, the next 00 ends the record
    EXPECT_EQ(Rest(h), Bytes{0x05});
}

TEST_F(Fields, ReadersOnAHandleThatIsNotOpen) {
    uint8_t buffer[31];
    EXPECT_EQ(strata::ReadField(1, buffer, 30), -1);
    EXPECT_EQ(strata::SkipToRecordEnd(1), -1);
    EXPECT_EQ(strata::ReadField(-3, buffer, 30), -1);
}

TEST(FieldBytes, LittleEndianValues) {
    const uint8_t bytes[] = {0x78, 0x56, 0x34, 0x12, 0xFF};
    EXPECT_EQ(strata::GetLE16(bytes), 0x5678);
    EXPECT_EQ(strata::GetLE32(bytes), 0x12345678u);
    EXPECT_EQ(strata::GetLE32(bytes + 1), 0xFF123456u);
    // The bytes 12 FF give 0xFF12 as a positive number, so the result is not sign-extended.
    EXPECT_EQ(strata::GetLE16(bytes + 3), 0xFF12);
}

TEST(FieldBytes, ControlCharacters) {
    // The count decides how much is looked at, not a terminator: the NUL within "ab" and 3 is a
    // control character, and a count of 0 or less finds none. 0x7F counts as a control character,
    // 0x80 and above do not.
    struct Case { const char *bytes; int16_t n; int16_t expected; } cases[] = {
        {"NAME\tX", 6, 1}, {"Name 12 ab", 10, 0}, {"\xE9", 1, 0}, {"ab\x7F", 3, 1}, {"\x1F", 1, 1},
        {"ab\x00", 3, 1},  {"\x01", 0, 0},        {"\x01", -4, 0}, {"\x80\xFF ", 3, 0}, {" ~", 2, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(strata::HasControlChars(reinterpret_cast<const uint8_t *>(c.bytes), c.n), c.expected)
            << Hex(Bytes(c.bytes, c.bytes + (c.n > 0 ? c.n : 0)));
}

}  // namespace
