// SPDX-License-Identifier: Apache-2.0
// Reads what the CPU reports of itself (arch/cpu_report.h): the words of
// each architecture's report that a choice of code tests, nothing else.
#include "arch/cpu_report.h"

#include <sys/auxv.h>

cpu_report read_cpu_report()
{
    cpu_report cpu{};
    if constexpr (AESMODULE_ARCH_X86_64) {
        cpu.max_leaf = read_cpuid(0, 0).eax;
        if (cpu.max_leaf >= 1)
            cpu.leaf1_ecx = read_cpuid(1, 0).ecx;
        // Leaf 7's registers are another leaf's where the CPU has none.
        if (cpu.max_leaf >= 7)
            cpu.leaf7_ebx = read_cpuid(7, 0).ebx;
        // Without OSXSAVE, XGETBV faults.
        const uint32_t osxsave = 1u << 27;
        if ((cpu.leaf1_ecx & osxsave) != 0)
            cpu.xcr0 = read_xcr0();
    } else if constexpr (AESMODULE_ARCH_ARM32 || AESMODULE_ARCH_AARCH64) {
        cpu.hwcap = getauxval(AT_HWCAP);
        cpu.hwcap2 = getauxval(AT_HWCAP2);
    }
    return cpu;
}
