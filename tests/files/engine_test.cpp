// The engine's own contracts, through internal access: name comparison, slot order, and a
// commit that carries only the current entry's change into its directory block.
#include "file_rig.h"
#include "frame/state.h"
#include "fs/engine.h"

namespace strata::test {
namespace {

TEST(Engine, NameEqualsIgnoresCaseOnly) {
    struct Case {
        const char *a, *b;
        int n, expected;
    };
    const Case cases[] = {
        {"REPORT  ", "report  ", 8, 0}, {"Ab1_    ", "aB1_    ", 8, 0}, {"ABC     ", "ABD     ", 8, 1},
        {"AB      ", "AB\0     ", 8, 1}, {"AB      ", "ABX", 2, 0},     {"[@      ", "{`      ", 8, 1},
    };
    for (const Case &c : cases) EXPECT_EQ(NameEquals(c.a, c.b, c.n), c.expected) << c.a << "/" << c.b;
}

TEST(Engine, SlotsAreTakenInOrderAndReleased) {
    FileRig rig(emu::Medium::Floppy1440);
    EXPECT_EQ(TakeSlot(), 0);
    g.slots[0].device = rig.Dev();
    g.slots[0].inSection = 1;
    g.slots[0].sectionId = 9;
    EXPECT_EQ(TakeSlot(), 1);
    g.slots[1].device = rig.Dev();
    g.lastError = FS_OK;
    EXPECT_EQ(TakeSlot(), FS_ERR_NO_SLOT);
    EXPECT_EQ(g.lastError, FS_ERR_NO_SLOT);
    ReleaseSlot(0);
    EXPECT_EQ(g.slots[0].device, nullptr);
    EXPECT_EQ(g.slots[0].inSection, 0);
    EXPECT_EQ(g.slots[0].sectionId, 0);
    ReleaseSlot(7);  // ignored
    EXPECT_EQ(TakeSlot(), 0);
}

// The writer's iterator holds a copy of its directory block from FS_OpenW; a commit writes only
// its own entry and takes every other entry of the block as the medium holds it.
TEST(Engine, CommitChangesOnlyTheCurrentEntry) {
    for (emu::Medium m : {emu::Medium::Floppy1440, emu::Medium::Flash1M}) {
        ResetLibraryState();
        FileRig rig(m);
        ASSERT_EQ(rig.Store("FIRST", {1}), FS_OK);
        const int16_t h = FS_OpenW("SECOND");
        ASSERT_GE(h, 0);
        MediumView view = rig.View();
        view.Block(view.Header())[16 + 4] = 'G';  // FIRST becomes GIRST on the medium meanwhile
        ASSERT_EQ(FS_Putc(2, h), FS_OK);
        ASSERT_EQ(FS_CloseW(h), FS_OK);
        MediumView after = rig.View();
        EXPECT_TRUE(after.FindFile(Name8("GIRST"), 999, nullptr)) << emu::NameOf(m);
        EXPECT_TRUE(after.FindFile(Name8("SECOND"), 999, nullptr)) << emu::NameOf(m);
        EXPECT_EQ(after.Check(true), "");
    }
}

TEST(Engine, LoadBlockChecksWhatItFollows) {
    FileRig rig(emu::Medium::Floppy1440);
    ASSERT_EQ(rig.Store("F", Pattern(600)), FS_OK);  // blocks 3 and 4
    FS_OpenFile &slot = g.slots[0];
    slot.device = rig.Dev();
    EXPECT_EQ(LoadBlock(&slot, static_cast<int16_t>(0x8005)), FS_ERR_EOF);
    EXPECT_EQ(LoadBlock(&slot, 2), FS_ERR_DAMAGED) << "the map block is no data block";
    EXPECT_EQ(LoadBlock(&slot, 2880), FS_ERR_DAMAGED);
    ASSERT_EQ(LoadBlock(&slot, 3), FS_OK);
    EXPECT_EQ(slot.pos, 2);
    EXPECT_EQ(slot.end, 512);
    EXPECT_EQ(LinkOf(&slot), 4);
    ASSERT_EQ(LoadBlock(&slot, 4), FS_OK);
    EXPECT_EQ(slot.end, 600 - 510 + 2);
    rig.Sim().Faults().FailNth(emu::Op::Read, 1, FS_ERR_DEVICE_IO);
    EXPECT_EQ(LoadBlock(&slot, 3), FS_ERR_DEVICE_IO);
    EXPECT_EQ(LinkOf(&slot), 0x8000 | (600 - 510 + 2)) << "a failed read keeps the link word";
    ReleaseSlot(0);
}

}  // namespace
}  // namespace strata::test
