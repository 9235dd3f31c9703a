/* A host built the way Microsoft's toolchain builds one: compiled by clang for the MSVC target,
 * linked by lld-link with /safeseh against the SDK's strata.lib, without a C runtime (only
 * kernel32's ExitProcess besides strata.dll). A RAM disk of its own is formatted, a file written
 * and read back; the exit code is the number of the first check that failed, 0 when all held. */
#include <strata/strata.h>

__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

#define BLOCK 512
#define BLOCKS 1440
static uint8_t disk[BLOCKS * BLOCK];

static void Copy(uint8_t *to, const uint8_t *from, int n) {
    int i;
    for (i = 0; i < n; ++i) to[i] = from[i];
}
static FS_ErrorCode ReadBlock(FS_Device *dev, int16_t block, uint8_t *buffer) {
    if (block < 0 || block >= dev->blockCount) return FS_ERR_NULL_ARG;
    Copy(buffer, disk + block * BLOCK, BLOCK);
    return FS_OK;
}
static FS_ErrorCode WriteBlock(FS_Device *dev, int16_t block, const uint8_t *data) {
    if (block < 0 || block >= dev->blockCount) return FS_ERR_NULL_ARG;
    Copy(disk + block * BLOCK, data, BLOCK);
    return FS_OK;
}
static FS_ErrorCode OpenDisk(FS_Device *dev) {
    dev->blockSize = BLOCK;
    dev->blockCount = BLOCKS;
    dev->headerBlock = 0;
    dev->mapOffset = 2;
    dev->dataStart = 3;
    return FS_OK;
}

static FS_Device ramDisk = {0, 0, 0, 0, 0, WriteBlock, ReadBlock, OpenDisk, OpenDisk, 0, 0};
static FS_Device *table[] = {&ramDisk, 0};

static unsigned Run(void) {
    static const char text[] = "linked by lld-link";
    char back[sizeof text];
    int16_t h;
    int i;
    if (FS_SetDeviceTable(table) != FS_OK) return 1;
    if (FS_Init(0) != FS_ERR_NOT_FORMATTED) return 2;
    if (FS_Format("A:MSVC") != FS_OK) return 3;
    if (FS_Init("A:") != FS_OK) return 4;
    if (FS_TotalBlocks() != 1437) return 5;
    if ((h = FS_OpenW("A:NOTES.1")) < 0) return 6;
    if (FS_Puts(text, h) != FS_OK || FS_CloseW(h) != FS_OK) return 7;
    if ((h = FS_OpenR("A:NOTES.1")) < 0) return 8;
    if (FS_ReadFile(h, back, (int16_t)(sizeof text - 1)) != FS_OK) return 9;
    FS_CloseR(h);
    for (i = 0; i < (int)sizeof text - 1; ++i)
        if (back[i] != text[i]) return 10;
    /* An alias export: the second media reader's descriptor under both of its names. */
    if (W32_MMR2_GetDevicePtr(1) != W32_DPS2_GetDevicePtr(1) || W32_DPS2_GetDevicePtr(1) == 0) return 11;
    return 0;
}

void Start(void) { ExitProcess(Run()); }
