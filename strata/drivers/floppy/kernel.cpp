/*
 * Chooses the kernel table for the floppy driver's calls: an installed one first, otherwise the
 * build's default.
 */
#include "drivers/floppy/kernel_table.h"

#include "drivers/floppy/floppy_state.h"

namespace strata::floppy {

#if defined(_WIN32)
const KernelCalls &RealKernel();  // kernel_windows.cpp
const KernelCalls &DefaultKernel() { return RealKernel(); }
#else
const KernelCalls &DefaultKernel() { return *strata_win32_standin_kernel(); }
#endif

// Looked up on every call, so an install or reset takes effect at once.
const KernelCalls &Kernel() { return floppyState.kernel ? *floppyState.kernel : DefaultKernel(); }

void InstallKernel(const KernelCalls *calls) { floppyState.kernel = calls; }

}  // namespace strata::floppy
