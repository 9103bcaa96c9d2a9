// SPDX-License-Identifier: Apache-2.0
// CPUID and XGETBV (Intel SDM vol. 2A), for arch/cpu_report.cpp. Built on
// x86-64 only, with the baseline flags, in a file of its own (see
// arch/cpu_report.h).
#include "arch/cpu_report.h"

extern "C" cpuid_registers read_cpuid(uint32_t leaf, uint32_t subleaf)
{
    cpuid_registers r;
    __asm__ volatile("cpuid"
                     : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx)
                     : "a"(leaf), "c"(subleaf));
    return r;
}

extern "C" uint64_t read_xcr0()
{
    uint32_t low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return static_cast<uint64_t>(high) << 32 | low;
}
