/* A host of the shared library that backs drives A: and B: with the stand-in kernel, through the
 * public headers only: blank disks in memory and in an image file on both platform families,
 * formatted, measured, written and read back. The argument is a scratch image path. Exits
 * non-zero on the first figure that differs. */
#include <stdio.h>
#include <string.h>

#include <strata/emulator.h>
#include <strata/strata.h>

static int failures = 0;

#define CHECK(cond)                                                                   \
    do {                                                                              \
        if (!(cond)) {                                                                \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                               \
        }                                                                             \
    } while (0)

static uint8_t blank[EMU_WIN32_DISK_1440];

static void CheckHeader(int drive, const char *label, unsigned blocks) {
    uint8_t h[16];
    uint8_t map[1];
    CHECK(emu_win32_peek(drive, 0, h, sizeof h) == 0);
    CHECK(memcmp(h, "KDOS", 4) == 0);
    CHECK(memcmp(h + 4, label, 8) == 0);
    CHECK((unsigned)(h[12] | h[13] << 8) == blocks);
    CHECK(h[14] == 1);
    CHECK(h[15] == (uint8_t)(blocks * 512 >> 14));
    CHECK(emu_win32_peek(drive, 2 * 512, map, 1) == 0);
    CHECK(map[0] == 0x07);
}

static void StoreAndLoad(const char *path, const char *text) {
    char back[64];
    int16_t h = FS_OpenW(path);
    CHECK(h >= 0);
    CHECK(FS_Puts(text, h) == FS_OK);
    CHECK(FS_CloseW(h) == FS_OK);
    h = FS_OpenR(path);
    CHECK(h >= 0);
    memset(back, 0, sizeof back);
    CHECK(FS_ReadFile(h, back, (int16_t)strlen(text)) == FS_OK);
    CHECK(strcmp(back, text) == 0);
    CHECK(FS_CloseR(h) == FS_OK);
}

static void RunFamily(uint32_t platform, const char *imagePath) {
    FS_Device *table[3];
    FILE *f;
    size_t n;
    EmuWin32Counters c;

    emu_win32_reset();
    emu_win32_set_platform(platform);
    CHECK(emu_win32_insert_memory(EMU_WIN32_DRIVE_A, blank, EMU_WIN32_DISK_1440) == 0);
    f = fopen(imagePath, "wb");
    CHECK(f != NULL);
    if (f == NULL) return;
    n = fwrite(blank, 1, EMU_WIN32_DISK_720, f);
    CHECK(n == EMU_WIN32_DISK_720);
    fclose(f);
    CHECK(emu_win32_insert_file(EMU_WIN32_DRIVE_B, imagePath, 0) == 0);

    table[0] = W32_DISK_GetDevicePtr(0);
    table[1] = W32_DISK_GetDevicePtr(1);
    table[2] = NULL;
    CHECK(W32_DISK_GetDevicePtr(2) == NULL);
    CHECK(FS_SetDeviceTable(table) == FS_OK);
    CHECK(FS_Init(NULL) == FS_ERR_NOT_FORMATTED);
    CHECK(FS_GetCurrDeviceLetter() == 0);
    CHECK(FS_Format("A:HOST") == FS_OK);
    CheckHeader(0, "HOST    ", 2880);
    CHECK(DoCd("A:") == FS_OK);
    CHECK(FS_TotalBlocks() == 2877);
    CHECK(FS_BlocksUsed() == 3);
    CHECK(FS_SpaceFree() == 1471488);
    CHECK(FS_DeviceSize() == 1440);
    StoreAndLoad("A:NOTE.1", "held in memory");

    CHECK(DoCd("B:") == FS_ERR_NOT_FORMATTED);
    CHECK(FS_Test("B:IMAGE") == FS_OK);
    CheckHeader(1, "IMAGE   ", 1440);
    CHECK(DoCd("B:") == FS_OK);
    CHECK(FS_DeviceSize() == 720);
    StoreAndLoad("B:NOTE.2", "held in an image file");

    /* A write-protected disk refuses the new file. */
    emu_win32_set_write_protected(EMU_WIN32_DRIVE_A, 1);
    {
        const int16_t h = FS_OpenW("A:LOCKED"); /* nothing is written before the close */
        CHECK(h >= 0);
        CHECK(FS_CloseW(h) == FS_ERR_WRITE_PROTECTED);
    }
    emu_win32_get_counters(&c);
    CHECK(c.sectorsWritten[0] > 0 && c.sectorsWritten[1] > 0);
    CHECK(c.handlesOpen == 1);

    /* The image file holds the formatted volume after the disk is taken out. */
    emu_win32_remove(EMU_WIN32_DRIVE_B);
    f = fopen(imagePath, "rb");
    CHECK(f != NULL);
    if (f != NULL) {
        uint8_t head[16];
        CHECK(fread(head, 1, sizeof head, f) == sizeof head);
        CHECK(memcmp(head, "KDOSIMAGE   ", 12) == 0);
        fclose(f);
    }
    CHECK(DoCd("B:") == FS_ERR_NO_DEVICE);
}

int main(int argc, char **argv) {
    const char *image = argc > 1 ? argv[1] : "floppy_host.img";
    RunFamily(EMU_WIN32_PLATFORM_9X, image);
    RunFamily(EMU_WIN32_PLATFORM_NT, image);
    remove(image);
    if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
    return failures ? 1 : 0;
}
