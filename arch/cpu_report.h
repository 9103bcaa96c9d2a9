// SPDX-License-Identifier: Apache-2.0
// What the CPU reports of itself, read once by each load-time choice of
// code (the SHA-512 compression, the AES block functions) through one
// reader: CPUID and XGETBV on x86-64 (Intel SDM vol. 2A), the auxiliary
// vector's AT_HWCAP and AT_HWCAP2 on ARM (Linux's asm/hwcap.h). The
// choices take the report as a value, so that a test can hand them the
// report of another CPU.
#ifndef AESMODULE_ARCH_CPU_REPORT_H
#define AESMODULE_ARCH_CPU_REPORT_H

#include "arch/capability.h"

#include <cstdint>

// Fields of another architecture stay zero.
struct cpu_report {
    uint32_t max_leaf;   // x86-64: cpuid leaf 0, EAX
    uint32_t leaf1_ecx;  // x86-64: cpuid leaf 1, ECX (AES-NI, OSXSAVE, AVX)
    uint32_t leaf7_ebx;  // x86-64: cpuid leaf 7, EBX (AVX2); 0 without leaf 7
    uint64_t xcr0;       // x86-64: XCR0; 0 unless leaf 1 reports OSXSAVE
    unsigned long hwcap;   // ARM: getauxval(AT_HWCAP)
    unsigned long hwcap2;  // ARM: getauxval(AT_HWCAP2)
};

// Reads this CPU's report (arch/cpu_report.cpp). Built with the baseline
// flags: it runs on every CPU, before any choice.
cpu_report read_cpu_report();

// x86-64: CPUID of leaf and subleaf, and the extended control register
// XCR0, which may be read only once cpuid leaf 1 reports OSXSAVE
// (arch/cpuid_x86_64.cpp). Plain names, in a file of their own, so that a
// test binary can link them wrapped and act as another CPU.
struct cpuid_registers {
    uint32_t eax, ebx, ecx, edx;
};
extern "C" cpuid_registers read_cpuid(uint32_t leaf, uint32_t subleaf);
extern "C" uint64_t read_xcr0();

// AVX2 needs the instructions (cpuid leaf 7 EBX bit 5) and an operating
// system that saves the YMM registers: cpuid leaf 1 ECX bit 27 (OSXSAVE),
// then XCR0 bits 1 and 2 (SSE and AVX state), and ECX bit 28 (AVX). Intel
// SDM vol. 1, 14.3 and 14.7.1.
inline bool reports_avx2(const cpu_report &cpu)
{
    const uint32_t osxsave = 1u << 27, avx = 1u << 28, avx2 = 1u << 5;
    const uint64_t sse_and_avx_state = 0x6;
    return AESMODULE_ARCH_X86_64 && cpu.max_leaf >= 7 && (cpu.leaf1_ecx & (osxsave | avx)) == (osxsave | avx) &&
           (cpu.xcr0 & sse_and_avx_state) == sse_and_avx_state && (cpu.leaf7_ebx & avx2) != 0;
}

// AES-NI: cpuid leaf 1 ECX bit 25 (AESENC, AESDEC and their last-round
// forms; SSE state, which the x86-64 ABI's SSE2 baseline has the system
// save in any case).
inline bool reports_aes_ni(const cpu_report &cpu)
{
    const uint32_t aes = 1u << 25;
    return AESMODULE_ARCH_X86_64 && (cpu.leaf1_ecx & aes) != 0;
}

// NEON on 32-bit ARM: HWCAP_NEON, AT_HWCAP bit 12.
inline bool reports_neon(const cpu_report &cpu)
{
    const unsigned long neon = 1ul << 12;
    return AESMODULE_ARCH_ARM32 && (cpu.hwcap & neon) != 0;
}

// The ARMv8 Crypto Extensions' AES instructions (AESE, AESD, AESMC,
// AESIMC): on 64-bit ARM HWCAP_AES, AT_HWCAP bit 3; on 32-bit ARM
// HWCAP2_AES, AT_HWCAP2 bit 0 (AT_HWCAP bit 3 is another feature there).
inline bool reports_armv8_aes(const cpu_report &cpu)
{
    if constexpr (AESMODULE_ARCH_AARCH64)
        return (cpu.hwcap & (1ul << 3)) != 0;
    else if constexpr (AESMODULE_ARCH_ARM32)
        return (cpu.hwcap2 & 1ul) != 0;
    else
        return false;
}

#endif
