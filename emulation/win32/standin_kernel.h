// The stand-in kernel as the floppy driver's table of calls. Tests install it with
// strata::floppy::InstallKernel(&StandInKernel()); on hosts without the real kernel the library
// reaches it by default through strata_win32_standin_kernel().
#pragma once

#include "kernel/kernel_calls.h"

namespace strata::emu::win32 {

const floppy::KernelCalls &StandInKernel();

}  // namespace strata::emu::win32
