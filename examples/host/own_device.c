/* A device of the host's own: a 720 KB disk held in memory, behind the library's device record.
 * The library calls the record's callbacks for every block it reads and writes. */
#include <stdio.h>
#include <string.h>

#include <strata/strata.h>

#define BLOCK 512
#define BLOCKS 1440

static uint8_t disk[BLOCKS * BLOCK];

static FS_ErrorCode ReadBlock(FS_Device *dev, int16_t block, uint8_t *buffer) {
    if (block < 0 || block >= dev->blockCount) return FS_ERR_NULL_ARG; /* outside the medium */
    memcpy(buffer, disk + (size_t)block * BLOCK, BLOCK);
    return FS_OK;
}
static FS_ErrorCode WriteBlock(FS_Device *dev, int16_t block, const uint8_t *data) {
    if (block < 0 || block >= dev->blockCount) return FS_ERR_NULL_ARG;
    memcpy(disk + (size_t)block * BLOCK, data, BLOCK);
    return FS_OK;
}
/* open: find the medium and set the geometry; prepare: the same before formatting. */
static FS_ErrorCode OpenDisk(FS_Device *dev) {
    dev->blockSize = BLOCK;
    dev->blockCount = BLOCKS;
    dev->headerBlock = 0; /* the volume header */
    dev->mapOffset = 2;   /* the allocation map two blocks after it */
    dev->dataStart = 3;   /* file data from block 3 on */
    return FS_OK;
}

int main(void) {
    /* code 0: the library treats the device as a disk drive; layout NULL: rewritable by block. */
    static FS_Device ramDisk = {0, 0, 0, 0, 0, WriteBlock, ReadBlock, OpenDisk, OpenDisk, NULL, 0};
    static FS_Device *table[] = {&ramDisk, NULL}; /* letter A:, then the end of the table */

    if (FS_SetDeviceTable(table) != FS_OK) return 1;
    if (FS_Init(NULL) != FS_ERR_NOT_FORMATTED) return 1; /* a blank disk has no volume yet */
    if (FS_Format("A:RAMDISK") != FS_OK) return 1;
    if (FS_Init("A:") != FS_OK) return 1;
    printf("A: %d blocks of %d bytes, %ld bytes free\n", FS_TotalBlocks(), FS_BlockSize(), (long)FS_SpaceFree());
    return 0;
}
