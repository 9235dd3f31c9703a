/* Transfer files: MER records and track points saved to a file of a memory card and loaded
 * back. Over the stand-ins, the first lines plug in a media reader holding a card. */
#include <stdio.h>
#include <string.h>

#include <strata/emulator.h>
#include <strata/strata.h>

static int Fail(const char *what, int32_t status) {
    fprintf(stderr, "%s: status %ld\n", what, (long)status);
    return 1;
}

int main(void) {
    static FS_Device *table[2];
    HeaderFileStructure header;
    MERStructure mer, loaded;
    TrackStructure point;
    int16_t h, rc, code1, code2, points = 0;

    lodeEmu_Attach(LODE_EMU_MMR); /* stand-ins only */
    lodeEmu_InsertCard(LODE_EMU_MMR, 1, 4u << 20);

    table[0] = W32_MMR_GetDevicePtr(1);
    table[1] = NULL;
    FS_SetDeviceTable(table);
    rc = FS_Init(NULL);
    if (rc == FS_ERR_NOT_FORMATTED) rc = FS_Format("A:TRIP");
    if (rc != FS_OK) return Fail("mounting the card", rc);

    /* Save: the file's header, then records. Members left at their defaults are stored empty. */
    h = FS_OpenW("WAYPTS.1");
    if (h < 0) return Fail("FS_OpenW", h);
    P2C_InitHeaderFileStructure(&header);
    rc = P2C_Do_Save_Start(h, &header);
    P2C_InitMERStructure(&mer);
    mer.coord1 = 612345678;
    mer.coord2 = -14523456;
    strcpy(mer.text1, "HARBOUR");
    strcpy(mer.text2, "North pier, gate 2");
    if (rc == FS_OK) rc = P2C_MER_File_Add_Data(h, &mer);
    if (rc == FS_OK) rc = P2C_Create_File_Add_Break(h);
    if (rc == FS_OK) rc = P2C_MER_File_Add_Data(h, &mer);
    FS_CloseW(h); /* discards the file if a write failed */
    if (rc != FS_OK) return Fail("saving MER records", rc);

    /* Load: the load start reads the header; the loader then gives -1 per record, 512 for a
     * break and 128 at the end. */
    h = FS_OpenR("WAYPTS.1");
    if (h < 0) return Fail("FS_OpenR", h);
    rc = C2P_Do_Load_Start(h, 1, &code1, &code2);
    while (rc == FS_OK || rc == C2P_BREAK_READ) {
        rc = C2P_LoadFileOfMER(h, &loaded);
        if (rc == FS_OK) printf("MER %s (%s) at %ld %ld\n", loaded.text1, loaded.text2, (long)loaded.coord1, (long)loaded.coord2);
        if (rc == C2P_BREAK_READ) printf("break\n");
    }
    FS_CloseR(h);
    if (rc != C2P_NO_RECORD) return Fail("loading MER records", rc);

    /* Track points: a record with byte2 0 is a break between runs of points. */
    h = FS_OpenW("TRACK.1");
    if (h < 0) return Fail("FS_OpenW", h);
    rc = P2C_Do_Save_Start(h, &header);
    P2C_InitTrackStructure(&point);
    for (point.coord1 = 1000; rc == FS_OK && point.coord1 < 1005; ++point.coord1) {
        point.coord2 = 2 * point.coord1;
        rc = P2C_Track_File_Add_Data(h, &point);
    }
    FS_CloseW(h);
    if (rc != FS_OK) return Fail("saving track points", rc);

    h = FS_OpenR("TRACK.1");
    if (h < 0) return Fail("FS_OpenR", h);
    rc = C2P_Do_Load_Start(h, 3, &code1, &code2);
    while (rc == FS_OK && (rc = C2P_LoadFileOfTrack(h, &point)) == FS_OK) ++points;
    FS_CloseR(h);
    if (rc != C2P_NO_RECORD || points != 5) return Fail("loading track points", rc);
    printf("%d track points\n", points);
    return 0;
}
