/* Statuses, the process-wide rules, and a medium pulled out while a file is written. Over the
 * stand-ins, lodeEmu_PullAfter pulls the card out in the middle of the write, as a user would;
 * lodeEmu_ClearFaults puts it back. */
#include <stdio.h>
#include <string.h>

#include <strata/emulator.h>
#include <strata/strata.h>

static int Fail(const char *what, int32_t status) {
    fprintf(stderr, "%s: status %ld\n", what, (long)status);
    return 1;
}

/* Writes a whole file; -1 only when FS_CloseW committed it. */
static FS_ErrorCode Store(const char *path, const void *data, uint32_t size) {
    FS_ErrorCode rc, closed;
    int16_t h = FS_OpenW(path);
    if (h < 0) return h;
    rc = FS_WriteFileEx(h, data, size);
    closed = FS_CloseW(h); /* commits, or discards the file after a failed write */
    return rc != FS_OK ? rc : closed;
}

int main(void) {
    static FS_Device *table[2];
    static uint8_t data[20000];
    int16_t first, second, rc;

    lodeEmu_Attach(LODE_EMU_MMR); /* stand-ins only */
    lodeEmu_InsertCard(LODE_EMU_MMR, 1, 4u << 20);
    table[0] = W32_MMR_GetDevicePtr(1);
    table[1] = NULL;
    FS_SetDeviceTable(table);
    if (FS_Init(NULL) == FS_ERR_NOT_FORMATTED) FS_Format("A:");
    if ((rc = FS_Init(NULL)) != FS_OK) return Fail("FS_Init", rc);
    memset(data, 0x5A, sizeof data);

    /* Statuses: -1 is success; a failing call returns its status and keeps it for GetErrno,
     * which hands it over once and goes back to -1. */
    rc = FS_OpenR("MISSING.1");
    if (rc != FS_ERR_NOT_FOUND || GetErrno() != FS_ERR_NOT_FOUND || GetErrno() != FS_OK)
        return Fail("statuses of a missing file", rc);

    /* Two open-file slots for the whole process, and one writer at a time. */
    if ((rc = Store("KEEP.1", data, 100)) != FS_OK) return Fail("Store KEEP.1", rc);
    first = FS_OpenW("NEW.1");
    second = FS_OpenW("NEW.2");
    if (first < 0 || second != FS_ERR_WRITER_OPEN) return Fail("a second writer", second);
    if ((rc = FS_Format("A:")) != FS_ERR_WRITER_OPEN) return Fail("formatting while a file is written", rc);
    FS_CloseW(first);
    first = FS_OpenR("KEEP.1");
    second = FS_OpenR("KEEP.1");
    rc = FS_OpenR("KEEP.1");
    if (first < 0 || second < 0 || rc != FS_ERR_NO_SLOT) return Fail("a third open file", rc);
    FS_CloseR(first);
    FS_CloseR(second);

    /* The card is pulled out after five more writes, in the middle of this file. */
    lodeEmu_PullAfter(LODE_EMU_MMR, 1, 5);
    rc = Store("BIG.1", data, sizeof data);
    printf("writing with the card pulled: %d\n", rc);
    if (rc == FS_OK) return Fail("a write to a pulled card succeeded", rc);

    /* The host tells the user, waits for the card, and mounts again: every file committed before
     * the pull is there; the file being written is absent or complete. */
    lodeEmu_ClearFaults(LODE_EMU_MMR, 1);
    if ((rc = FS_Init(NULL)) != FS_OK) return Fail("FS_Init after the card came back", rc);
    if ((first = FS_OpenR("KEEP.1")) < 0) return Fail("KEEP.1 lost", first);
    FS_CloseR(first);
    first = FS_OpenR("BIG.1");
    printf("BIG.1 after the pull: %s\n", first >= 0 ? "complete" : "absent");
    if (first >= 0) FS_CloseR(first);
    if ((rc = Store("BIG.1", data, sizeof data)) != FS_OK && rc != FS_ERR_EXISTS) return Fail("writing again", rc);
    return 0;
}
