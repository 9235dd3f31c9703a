// On Windows the library reaches the real kernel unless a test installs the stand-in; elsewhere
// the stand-in is the default.
#include "drivers/floppy/floppy_state.h"
#include "drivers/floppy/kernel_table.h"
#include "floppy_rig.h"
#include "standin_kernel.h"

namespace strata::test {
namespace {

TEST(FloppyKernel, DefaultOfThisBuild) {
    floppy::ResetFloppyState();
    const floppy::KernelCalls &def = floppy::DefaultKernel();
    EXPECT_EQ(&floppy::Kernel(), &def);
#if defined(_WIN32)
    EXPECT_NE(def.createFile, emu::win32::StandInKernel().createFile);
    // The real version query answers with a platform family (wine reports the NT family).
    floppy::VersionRecord v{};
    v.size = sizeof v;
    ASSERT_NE(def.getVersionEx(&v), 0);
    EXPECT_EQ(v.platformId, floppy::kPlatformNt);
    int local = 0;
    EXPECT_EQ(def.bufferAddress(&local), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&local)));
#else
    EXPECT_EQ(def.createFile, emu::win32::StandInKernel().createFile);
#endif
    floppy::InstallKernel(&emu::win32::StandInKernel());
    EXPECT_EQ(&floppy::Kernel(), &emu::win32::StandInKernel());
    floppy::InstallKernel(nullptr);
    EXPECT_EQ(&floppy::Kernel(), &def);
}

}  // namespace
}  // namespace strata::test
