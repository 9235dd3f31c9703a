/* A host of its own: RAM devices behind the public descriptor, formatted and measured through
 * the exports only. Exits non-zero on the first figure that differs. */
#include <stdio.h>
#include <string.h>

#include <strata/strata.h>

/* Plays the part of an application that supplies its own devices: two static arrays act as a
   floppy and a 1 MiB flash, reached through callbacks in the FS_Device descriptors. The callbacks
   choose the array by the descriptor's code, and main registers both devices, formats them and
   checks the results. Failed checks add to one counter, which decides the exit code at the end. */
static uint8_t floppy[2880 * 512];
static uint8_t flash[2048 * 512];
static int failures = 0;

/* A failed check is only counted and the run goes on, so later messages may just follow from the
   first one. */
#define CHECK(cond)                                                        \
    do {                                                                   \
        if (!(cond)) {                                                     \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                    \
        }                                                                  \
    } while (0)

static uint8_t *MediumOf(FS_Device *dev) { return dev->code == 0 ? floppy : flash; }

static FS_ErrorCode WriteBlock(FS_Device *dev, int16_t block, const uint8_t *data) {
    uint8_t *p = MediumOf(dev) + (size_t)block * 512;
    int i;
    /* A device with a layout behaves like flash: writing can clear bits but not set them. 0xFF &
       0x5A stores 0x5A, while 0x0F & 0x5A stores 0x0A, so writing over a block that was not erased
       leaves wrong bytes. */
    for (i = 0; i < 512; ++i) p[i] = dev->layout ? (uint8_t)(p[i] & data[i]) : data[i];
    return FS_OK;
}
static FS_ErrorCode ReadBlock(FS_Device *dev, int16_t block, uint8_t *buffer) {
    memcpy(buffer, MediumOf(dev) + (size_t)block * 512, 512);
    return FS_OK;
}
static FS_ErrorCode ReadBytes(FS_Device *dev, uint32_t address, int16_t length, uint8_t *buffer) {
    memcpy(buffer, MediumOf(dev) + address, (size_t)length);
    return FS_OK;
}
static FS_ErrorCode EraseSector(FS_Device *dev, int16_t index) {
    memset(MediumOf(dev) + (size_t)index * 65536, 0xFF, 65536);
    return FS_OK;
}
/* 16 sectors of 65536 bytes match the 2048 * 512 bytes of the array. A group of 17 blocks is the
   16 before the map plus one map block. */
static FS_ChipLayout flashLayout = {65536, 16, 2, 17, NULL, ReadBytes, EraseSector, NULL};
static FS_ErrorCode OpenFloppy(FS_Device *dev) {
    dev->blockSize = 512; dev->blockCount = 2880; dev->headerBlock = 0; dev->mapOffset = 2; dev->dataStart = 3;
    return FS_OK;
}
static FS_ErrorCode PrepareFlash(FS_Device *dev) {
    dev->blockSize = 512; dev->blockCount = 2048; dev->headerBlock = 0; dev->mapOffset = 16; dev->dataStart = 256;
    dev->layout = &flashLayout;
    /* Erases the whole array, so new contents can be written over an old volume. */
    memset(flash, 0xFF, sizeof flash);
    return FS_OK;
}
/* Sets the same geometry as PrepareFlash but keeps the contents; the two must stay in step. */
static FS_ErrorCode OpenFlash(FS_Device *dev) {
    dev->blockSize = 512; dev->blockCount = 2048; dev->headerBlock = 0; dev->mapOffset = 16; dev->dataStart = 256;
    dev->layout = &flashLayout;
    return FS_OK;
}

int main(void) {
    /* The floppy can be overwritten freely, so one function fills both slots. */
    FS_Device floppyDev = {0, 0, 0, 0, 0, WriteBlock, ReadBlock, OpenFloppy, OpenFloppy, NULL, 0};
    FS_Device flashDev = {0, 0, 0, 0, 0, WriteBlock, ReadBlock, PrepareFlash, OpenFlash, NULL, 10};
    FS_Device *table[3];
    static const uint8_t header[16] = {'K', 'D', 'O', 'S', 'D', 'A', 'T', 'A', ' ', ' ', ' ', ' ', 0x40, 0x0B, 0x01, 0x5A};
    table[0] = &floppyDev;
    table[1] = &flashDev;
    table[2] = NULL;
    /* Static storage starts as zeros, and ANDed writes could never turn those into data. */
    memset(flash, 0xFF, sizeof flash);

    CHECK(FS_SetDeviceTable(table) == FS_OK);
    CHECK(FS_GetDevicesNum() == 2);
    CHECK(FS_Init(NULL) == FS_ERR_NOT_FORMATTED);
    CHECK(FS_Format("A:DATA") == FS_OK);
    CHECK(memcmp(floppy, header, 16) == 0);
    CHECK(floppy[1024] == 0x07);
    CHECK(FS_Init(NULL) == FS_OK);
    CHECK(FS_TotalBlocks() == 2877);
    CHECK(FS_BlocksUsed() == 3);
    CHECK(FS_BlocksFree() == 2874);
    CHECK(FS_SpaceFree() == 1471488);
    CHECK(FS_DeviceSize() == 1440);
    CHECK(FS_GetDeviceType() == 2);

    CHECK(FS_Format("B:") == FS_OK);
    CHECK(DoCd("B:") == FS_OK);
    /* 2048 blocks less 256 reserved and a spare sector of 128 leave 1664. */
    CHECK(FS_TotalBlocks() == 1664);
    CHECK(FS_BlocksUsed() == 0);
    CHECK(FS_BlocksFree() == 1664);
    CHECK(FS_GetDeviceType() == 1);
    /* With no label after the drive, the name field holds eight spaces. */
    CHECK(memcmp(flash + 4, "        ", 8) == 0);

    if (failures == 0) printf("host: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
