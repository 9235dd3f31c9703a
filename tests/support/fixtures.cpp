/*
 * Builds simulated devices and the table that exposes them to the library, then registers,
 * initialises and formats through paths led by a device letter.
 */
#include "support/fixtures.h"

namespace strata::test {

Rig::Rig(std::vector<emu::Medium> media) {
    for (emu::Medium m : media) sims_.push_back(std::make_unique<emu::SimDevice>(m));
    for (auto &s : sims_) table_.push_back(s->Device());
    table_.push_back(nullptr);
}

FS_ErrorCode Rig::Init(const char *path) {
    // EXPECT rather than ASSERT, since ASSERT needs a void function; FS_Init runs even if
    // registration fails.
    EXPECT_EQ(FS_SetDeviceTable(Table()), FS_OK);
    return FS_Init(path);
}

void Rig::Format(size_t i, const std::string &label) {
    const FS_ErrorCode init = Init();
    // A device without a volume is acceptable here, because the next step formats it.
    ASSERT_TRUE(init == FS_OK || init == FS_ERR_NOT_FORMATTED) << init;
    ASSERT_EQ(FS_Format(OnDevice(i, label).c_str()), FS_OK);
    ASSERT_EQ(DoCd(OnDevice(i, "").c_str()), FS_OK);
}

std::vector<emu::Medium> AllMedia() {
    using emu::Medium;
    return {Medium::Floppy1440, Medium::Floppy720, Medium::Flash1M,   Medium::Flash2M,
            Medium::Flash3M,    Medium::Flash4M,   Medium::Card1M,    Medium::Card16M,
            Medium::Perom1F5B,  Medium::Perom1FA4, Medium::Perom1FD5, Medium::Perom1FDA};
}

std::string OnDevice(size_t i, const std::string &rest) {
    // Index 2 with "X" gives "C:X"; letters run out after 25.
    return std::string(1, static_cast<char>('A' + i)) + ":" + rest;
}

}  // namespace strata::test
