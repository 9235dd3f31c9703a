/* The card-reader library as the shared library binds it: when a driver first asks for a reader.
 *
 *   reader_library absent    run where the card-reader library cannot be found: every callback of
 *                            every reader device answers a failure (open: -100, no reader), none
 *                            crashes, and a device of the host's own works in the same process
 *   reader_library present   run with LODE_EMU_SETUP="usb,0,flash,1,FILE;mmr": the library is
 *                            found and bound by the shared library itself (this program does not
 *                            link it), the attached readers answer and the others do not
 *
 * Exits non-zero on the first check that fails. */
#include <stdio.h>
#include <string.h>

#include <strata/strata.h>

static int failures = 0;
#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

static uint8_t disk[1440 * 512];
static FS_ErrorCode ReadDisk(FS_Device *dev, int16_t block, uint8_t *buffer) {
    (void)dev;
    memcpy(buffer, disk + (size_t)block * 512, 512);
    return FS_OK;
}
static FS_ErrorCode WriteDisk(FS_Device *dev, int16_t block, const uint8_t *data) {
    (void)dev;
    memcpy(disk + (size_t)block * 512, data, 512);
    return FS_OK;
}
static FS_ErrorCode OpenDisk(FS_Device *dev) {
    dev->blockSize = 512; dev->blockCount = 1440; dev->headerBlock = 0; dev->mapOffset = 2; dev->dataStart = 3;
    return FS_OK;
}

/* Every reader device the drivers hand out: the cartridge reader's slots under both reader
 * types, and the three slots of each media reader. */
static FS_Device *ReaderDevice(int i, const char **name) {
    static const char *names[] = {"ppi:0", "ppi:1", "usb:0", "usb:1", "mmr:0", "mmr:1", "mmr:3", "dps:0", "dps:1", "dps:3"};
    *name = names[i];
    if (i < 4) {
        W32_Set_USER_DeviceType((int16_t)(i < 2 ? 0 : 1));
        return W32_USER_GetDevicePtr((int16_t)(i % 2));
    }
    return i < 7 ? W32_MMR_GetDevicePtr((int16_t)(i - 4)) : W32_DPS2_GetDevicePtr((int16_t)(i - 7));
}

static void Absent(void) {
    static uint8_t block[1024];
    static FS_Device ownDisk = {0, 0, 0, 0, 0, WriteDisk, ReadDisk, OpenDisk, OpenDisk, NULL, 0};
    static FS_Device *table[3];
    const char *name;
    int i;
    for (i = 0; i < 10; ++i) {
        FS_Device *d = ReaderDevice(i, &name);
        FS_ErrorCode rc = d->open(d);
        if (rc != FS_ERR_DEVICE_IO) fprintf(stderr, "%s: open answered %d, want -100 (no reader)\n", name, rc);
        CHECK(rc == FS_ERR_DEVICE_IO);
        /* Nothing can succeed without the library; it must only not crash. */
        memset(block, 0xFF, sizeof block);
        CHECK(d->prepare(d) != FS_OK || d->blockCount == 0);
        d->readBlock(d, 0, block);
        d->writeBlock(d, 0, block);
        if (d->layout != NULL) {
            d->layout->readBytes(d, 0, 16, block);
            d->layout->eraseSector(d, 0);
        }
    }
    /* The library itself works: a device of the host's own beside a reader that is not there. */
    table[0] = &ownDisk;
    table[1] = W32_USER_GetDevicePtr(0);
    table[2] = NULL;
    CHECK(FS_SetDeviceTable(table) == FS_OK);
    CHECK(FS_Init("B:") == FS_ERR_DEVICE_IO);
    CHECK(FS_Init("A:") == FS_ERR_NOT_FORMATTED);
    CHECK(FS_Format("A:OWN") == FS_OK);
    CHECK(FS_Init("A:") == FS_OK);
    {
        int16_t h = FS_OpenW("A:NOTES.1");
        CHECK(h >= 0);
        CHECK(FS_Puts("kept without a card reader", h) == FS_OK);
        CHECK(FS_CloseW(h) == FS_OK);
        h = FS_OpenR("A:NOTES.1");
        CHECK(h >= 0 && FS_ReadFile(h, block, 26) == FS_OK && memcmp(block, "kept without a card reader", 26) == 0);
        FS_CloseR(h);
    }
}

static void Present(void) {
    /* usb:0 holds a 1 MiB flash cartridge, usb:1 is empty; the media reader's slots are empty;
     * no parallel-port reader and no second media reader. The first open, under the
     * parallel-port type, falls back to the USB reader; once connected, that type stays without
     * a reader. */
    static const FS_ErrorCode want[10] = {FS_OK, FS_ERR_DEVICE_IO, FS_OK, FS_ERR_NO_DEVICE, FS_ERR_NO_DEVICE,
                                          FS_ERR_NO_DEVICE, FS_ERR_NO_DEVICE, FS_ERR_DEVICE_IO, FS_ERR_DEVICE_IO,
                                          FS_ERR_DEVICE_IO};
    const char *name;
    int i;
    for (i = 0; i < 10; ++i) {
        FS_Device *d = ReaderDevice(i, &name);
        FS_ErrorCode rc = d->open(d);
        if (rc != want[i]) fprintf(stderr, "%s: open answered %d, want %d\n", name, rc, want[i]);
        CHECK(rc == want[i]);
        if (i == 2) CHECK(d->blockSize == 512 && d->blockCount == 2048 && d->layout != NULL);
    }
}

int main(int argc, char **argv) {
    if (argc != 2 || (strcmp(argv[1], "absent") != 0 && strcmp(argv[1], "present") != 0)) {
        fprintf(stderr, "usage: reader_library absent|present\n");
        return 2;
    }
    if (strcmp(argv[1], "absent") == 0) Absent();
    else Present();
    if (failures == 0) printf("reader_library %s: all checks passed\n", argv[1]);
    return failures == 0 ? 0 : 1;
}
