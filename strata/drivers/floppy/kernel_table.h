// The table of kernel calls the floppy driver calls through. On a Windows build the default is the
// real kernel; elsewhere there is no such kernel and the default is the software stand-in that the
// platform library provides. Tests may install a table of their own.
#pragma once

#include "kernel/kernel_calls.h"

namespace strata::floppy {

// The table the driver calls through now.
const KernelCalls &Kernel();
// Installs calls (kept by pointer; must outlive its use); null brings back the default.
void InstallKernel(const KernelCalls *calls);
// The default of this build: the real kernel on Windows, the platform stand-in elsewhere.
const KernelCalls &DefaultKernel();

}  // namespace strata::floppy
