// Device table, initialisation, device letters, paths, names and stored byte order.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "frame/naming.h"
#include "frame/state.h"
#include "support/fixtures.h"

using strata::emu::Medium;
using strata::test::Rig;

// Checks how the frame library finds its devices and names. A null-ended table gives the devices
// their letters, FS_Init and DoCd make one of them current, and ParsePath and BuildFileName turn
// text into a padded name and number and back. A Rig supplies simulated devices for many of the
// tests. The table, the current device and the last error outlast a single call, so the order of
// calls matters, and reading the error with GetErrno clears it.
TEST(DeviceTable, CountsEntriesAndRefusesNull) {
    EXPECT_EQ(FS_GetDevicesNum(), 0);
    EXPECT_EQ(FS_SetDeviceTable(nullptr), FS_ERR_NO_TABLE);
    EXPECT_EQ(GetErrno(), FS_ERR_NO_TABLE);
    EXPECT_EQ(FS_Init(nullptr), FS_ERR_NO_TABLE);

    // Only the terminator: the table is accepted, but FS_Init treats it like having none.
    FS_Device *empty[] = {nullptr};
    EXPECT_EQ(FS_SetDeviceTable(empty), FS_OK);
    EXPECT_EQ(FS_GetDevicesNum(), 0);
    EXPECT_EQ(FS_Init(nullptr), FS_ERR_NO_TABLE);

    Rig rig({Medium::Floppy1440, Medium::Flash1M});
    rig.Init();
    EXPECT_EQ(FS_GetDevicesNum(), 2);
    EXPECT_EQ(NameToDevice("A:x"), rig.Dev(0));
    EXPECT_EQ(NameToDevice("b:x"), rig.Dev(1));
    EXPECT_EQ(NameToDevice("C:x"), nullptr);
    EXPECT_EQ(GetErrno(), FS_ERR_NO_DEVICE);
}

TEST(DeviceTable, DeviceTypeFollowsCode) {
    struct Case { int16_t code; int16_t type; } cases[] = {
        {0, 2}, {1, 2}, {10, 1}, {12, 1}, {14, 1}, {15, 3}, {16, 3}, {17, 0}, {22, 0}, {5, 0}};
    EXPECT_EQ(FS_GetDeviceType(), 0);  // no current device
    for (const Case &c : cases) {
        strata::emu::SimDevice sim(Medium::Floppy1440, c.code);
        FS_Device *table[] = {sim.Device(), nullptr};
        FS_SetDeviceTable(table);
        // The result does not matter here: an unformatted device becomes current all the same,
        // which is enough for FS_GetDeviceType.
        FS_Init(nullptr);
        EXPECT_EQ(FS_GetDeviceType(), c.type) << "code " << c.code;
        // sim ends with this pass; the library would otherwise hold a pointer to a destroyed
        // device.
        strata::g.current = nullptr;
    }
}

TEST(Init, UnformattedDeviceStaysCurrentForFormatting) {
    Rig rig({Medium::Floppy1440});
    EXPECT_EQ(rig.Init(), FS_ERR_NOT_FORMATTED);
    EXPECT_EQ(FS_GetCurrDeviceLetter(), 0);
    EXPECT_EQ(FS_Format("DATA"), FS_OK);
    EXPECT_EQ(DoCd("A:"), FS_OK);
}

TEST(Init, OpenFailureOtherThanUnformattedLeavesNoCurrentDevice) {
    Rig rig({Medium::Floppy1440});
    rig.Sim(0).SetOpenResult(-100);
    EXPECT_EQ(rig.Init(), -100);
    EXPECT_EQ(FS_GetCurrDeviceLetter(), FS_ERR_NO_DEVICE);
    EXPECT_EQ(GetErrno(), FS_ERR_NO_DEVICE);
}

TEST(Init, UnopenedDeviceIsNeverReadWithItsZeroGeometry) {
    Rig rig({Medium::Floppy1440});
    // The table holds only A, so the request fails, yet A is current with its geometry still 0.
    EXPECT_EQ(rig.Init("B:"), FS_ERR_NO_DEVICE);
    EXPECT_EQ(FS_GetCurrDeviceLetter(), 0);  // current although never opened
    FS_Dir dir;
    std::memset(&dir, 0, sizeof dir);
    EXPECT_EQ(FS_OpenDir(nullptr, &dir), FS_ERR_NO_DEVICE);
    EXPECT_EQ(FS_FilesPresent(&dir), FS_ERR_NO_DEVICE);
    EXPECT_EQ(FS_BlocksUsed(), FS_ERR_NO_DEVICE);
    EXPECT_EQ(FS_TotalBlocks(), FS_ERR_NO_DEVICE);
    EXPECT_EQ(FS_DeviceSize(), FS_ERR_NO_DEVICE);
    // The calls above have to refuse before they read anything with that geometry.
    EXPECT_EQ(rig.Sim(0).ReadCalls(), 0);
}

TEST(Init, DoCdSwitchesOnlyToMountableDevices) {
    Rig rig({Medium::Floppy1440, Medium::Flash1M, Medium::Floppy720});
    rig.Format(0, "ONE");
    EXPECT_EQ(DoCd("B:"), FS_ERR_NOT_FORMATTED);  // unformatted: still becomes current
    EXPECT_EQ(FS_GetCurrDeviceLetter(), rig.Dev(1)->code);
    rig.Sim(2).SetOpenResult(-100);
    EXPECT_EQ(DoCd("C:anything"), -100);
    EXPECT_EQ(FS_GetCurrDeviceLetter(), rig.Dev(1)->code);
    EXPECT_EQ(DoCd("D:"), FS_ERR_NO_DEVICE);
}

TEST(Init, MountRefusesNewerFormatVersion) {
    Rig rig({Medium::Floppy1440});
    rig.Format(0, "V");
    // Byte 14 of the medium carries the format version: 2 is too new, while 0 still mounts.
    rig.Sim(0).Raw()[14] = 2;
    EXPECT_EQ(FS_Init(nullptr), FS_ERR_VERSION);
    rig.Sim(0).Raw()[14] = 0;
    EXPECT_EQ(FS_Init(nullptr), FS_OK);
}

TEST(Init, CartridgeSignatureOfAnotherKindIsRefused) {
    struct Case { uint8_t head[4]; FS_ErrorCode expected; } cases[] = {
        {{0xFF, 0x12, 0xFF, 0x12}, FS_ERR_REFUSED}, {{0xFF, 0xFF, 0xFF, 0xFF}, FS_ERR_NOT_FORMATTED}};
    for (const Case &c : cases) {
        Rig rig({Medium::Perom1F5B});  // a cartridge-class device (code 10)
        std::memcpy(rig.Sim(0).Raw(), c.head, 4);
        EXPECT_EQ(rig.Init(), c.expected);
        // Refusal covers formatting too, so a foreign cartridge is not overwritten; four bytes of
        // 0xFF count as unformatted and may be formatted.
        EXPECT_EQ(FS_Format("A:X"), c.expected == FS_ERR_REFUSED ? FS_ERR_REFUSED : FS_OK);
    }
}

TEST(GetErrno, ReturnsFailureOnceThenSuccess) {
    FS_SetDeviceTable(nullptr);
    EXPECT_EQ(GetErrno(), FS_ERR_NO_TABLE);
    EXPECT_EQ(GetErrno(), FS_OK);
}

TEST(ParsePath, SplitsDeviceNameAndNumber) {
    Rig rig({Medium::Floppy1440, Medium::Floppy720});
    rig.Init();
    // 999 stands for a number that is absent, negative or above 999; a dot with nothing after it
    // gives 0. The last dot splits, so x.y.5 is name x.y and number 5, and digits end at the first
    // other character: 42z is 42.
    struct Case { const char *path; size_t device; const char *name; int16_t number; } cases[] = {
        {"a:report.7", 0, "report  ", 7},       {"notes", 0, "notes   ", 999},
        {"x.1000", 0, "x       ", 999},         {"x.-3", 0, "x       ", 999},
        {"x.y.5", 0, "x.y     ", 5},            {"verylongname.5", 0, "verylong", 5},
        {"B:DATA.12", 1, "DATA    ", 12},       {"x. 42z", 0, "x       ", 42},
        {"x.", 0, "x       ", 0},               {"x.70000", 0, "x       ", 999},
        {"1:X", 0, "X       ", 999},
    };
    for (const Case &c : cases) {
        char name[8];
        int16_t number = -2;
        FS_Device *dev = nullptr;
        ASSERT_EQ(strata::ParsePath(c.path, name, &number, &dev), FS_OK) << c.path;
        EXPECT_EQ(std::string(name, 8), c.name) << c.path;
        EXPECT_EQ(number, c.number) << c.path;
        EXPECT_EQ(dev, rig.Dev(c.device)) << c.path;
    }
}

TEST(ParsePath, NoDeviceGives55) {
    char name[8];
    // Relies on no device being current; with neither that nor a letter there is nothing to
    // resolve the path to.
    EXPECT_EQ(strata::ParsePath("X.1", name, nullptr, nullptr), FS_ERR_NO_PATH_DEVICE);
    Rig rig({Medium::Floppy1440});
    rig.Init();
    EXPECT_EQ(strata::ParsePath("C:X.1", name, nullptr, nullptr), FS_ERR_NO_PATH_DEVICE);
    EXPECT_EQ(GetErrno(), FS_ERR_NO_PATH_DEVICE);
    EXPECT_EQ(strata::ParsePath(nullptr, name, nullptr, nullptr), FS_ERR_NO_PATH_DEVICE);
}

TEST(BuildFileName, TrimsNameAndPadsNumber) {
    // Padding counts digits and not the sign, so -5 becomes -005, and 1234 is not cut. Whitespace
    // goes only from the end: the tab inside A\tB stays.
    struct Case { const char *name; int16_t number; const char *expected; } cases[] = {
        {"NAME    ", 7, "NAME.007"}, {"        ", 999, ".999"},  {"AB      ", 12, "AB.012"},
        {"ABCDEFGH", 0, "ABCDEFGH.000"}, {"X       ", 1234, "X.1234"}, {"X       ", -5, "X.-005"},
        {"A\tB \t\r\n ", 1, "A\tB.001"}};
    for (const Case &c : cases) {
        // Room for the longest result: eight characters, the dot, -32768 and the terminator make 8
        // + 1 + 6 + 1 = 16.
        char out[16];
        BuildFileName(out, c.name, c.number);
        EXPECT_STREQ(out, c.expected);
    }
}

TEST(ByteOrder, ConversionsAreLittleEndianIdentity) {
    EXPECT_EQ(EncDecINT(0x1234), 0x1234);
    EXPECT_EQ(EncDecINT(-1), -1);
    EXPECT_EQ(EncDecDWORD(65536), 65536);
    EXPECT_EQ(EncDecDWORD(-2), -2);
    // Low byte first: 0x34, 0x12 is 0x1234. Both calls return that value and leave the block
    // unchanged.
    uint8_t block[8] = {0x34, 0x12, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(EncodeFileBuffer(block), 0x1234);
    EXPECT_EQ(DecodeFileBuffer(block), 0x1234);
    const uint8_t expected[8] = {0x34, 0x12, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(std::memcmp(block, expected, 8), 0);
}
