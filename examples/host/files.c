/* The drivers' devices in a table, a medium formatted, a file written, listed, read back,
 * renamed and deleted. Over the stand-ins, the first lines plug in a USB cartridge reader with
 * a 1 MiB flash cartridge and a media reader with a memory card; with real hardware the host
 * starts at "The device table". */
#include <stdio.h>
#include <string.h>

#include <strata/emulator.h>
#include <strata/strata.h>

static int Fail(const char *what, int32_t status) {
    fprintf(stderr, "%s: status %ld\n", what, (long)status);
    return 1;
}

int main(void) {
    static FS_Device *table[4];
    static const char text[] = "Harbour, north pier, gate 2\n";
    char back[sizeof text];
    FS_Dir dir;
    FS_DirEntry entry;
    char name[16];
    int16_t h, rc;

    /* Stand-ins only: the hardware a user would plug in. */
    lodeEmu_Attach(LODE_EMU_USB);
    lodeEmu_InsertFlash(LODE_EMU_USB, 0, 1);
    lodeEmu_Attach(LODE_EMU_MMR);
    lodeEmu_InsertCard(LODE_EMU_MMR, 1, 4u << 20);

    /* The device table: A: the cartridge reader's slot 0, B: the media reader's first card slot. */
    W32_Set_USER_DeviceType(1); /* the USB cartridge reader */
    table[0] = W32_USER_GetDevicePtr(0);
    table[1] = W32_MMR_GetDevicePtr(1);
    table[2] = NULL;
    if ((rc = FS_SetDeviceTable(table)) != FS_OK) return Fail("FS_SetDeviceTable", rc);

    /* Mount A:. A new cartridge has no volume: format it (every file on it is lost). */
    rc = FS_Init("A:");
    if (rc == FS_ERR_NOT_FORMATTED) rc = FS_Format("A:TRIP");
    if (rc != FS_OK) return Fail("mounting A:", rc);

    /* Write: nothing reaches the directory before FS_CloseW. */
    h = FS_OpenW("A:NOTES.1");
    if (h < 0) return Fail("FS_OpenW", h);
    rc = FS_Puts(text, h);
    if (rc != FS_OK) {
        FS_CloseW(h); /* after a failed write this discards the file */
        return Fail("FS_Puts", rc);
    }
    if ((rc = FS_CloseW(h)) != FS_OK) return Fail("FS_CloseW", rc);

    /* List: entry 0 is the volume header, free entries have number 0. */
    if ((rc = FS_OpenDir(table[0], &dir)) != FS_OK) return Fail("FS_OpenDir", rc);
    while (FS_ReadDir(&dir) == FS_OK) {
        if (FS_GetDirEntry(&dir, &entry) == FS_OK && entry.number != 0) {
            BuildFileName(name, entry.name, entry.number);
            printf("%-12s %d block(s)\n", name, entry.blockCount);
        }
    }
    FS_CloseDir(&dir);

    /* Read back: FS_ReadFile stops with -57 when the file ends first. */
    h = FS_OpenR("A:NOTES.1");
    if (h < 0) return Fail("FS_OpenR", h);
    rc = FS_ReadFile(h, back, (int16_t)(sizeof text - 1));
    FS_CloseR(h);
    if (rc != FS_OK || memcmp(back, text, sizeof text - 1) != 0) return Fail("FS_ReadFile", rc);

    if ((rc = FS_Rename("A:NOTES.1", "A:HARBOUR.2")) != FS_OK) return Fail("FS_Rename", rc);
    if ((rc = FS_Delete("A:HARBOUR.2")) != FS_OK) return Fail("FS_Delete", rc);
    if ((rc = FS_OpenR("A:HARBOUR.2")) != FS_ERR_NOT_FOUND) return Fail("FS_OpenR after FS_Delete", rc);

    /* The card in B: the same calls, with B: in the paths. */
    rc = FS_Init("B:");
    if (rc == FS_ERR_NOT_FORMATTED) rc = FS_Format("B:CARD");
    if (rc != FS_OK) return Fail("mounting B:", rc);
    printf("B: %ld bytes free\n", (long)FS_SpaceFree());
    return 0;
}
