// SPDX-License-Identifier: Apache-2.0
// SHA-512 compressions for particular CPUs, and what this build has of
// them. Internal to digest/: the rest of the module reaches them only
// through digest_start, digest_update and digest_finish.
#ifndef AESMODULE_DIGEST_SHA512_ARCH_H
#define AESMODULE_DIGEST_SHA512_ARCH_H

#include "arch/capability.h"

#include <cstddef>
#include <cstdint>

#if AESMODULE_SHA512_NEON
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

// SHA-384 and SHA-512 constants K0..K79, FIPS 180-2 4.2.3, 16-byte aligned
// so that vector code loads them two at a time.
alignas(16) extern const uint64_t sha512_k[80];

#if AESMODULE_SHA512_NEON
// FIPS 180-2 6.3.2 for one 128-byte block at any alignment, with NEON;
// updates hash_value in place, exactly as the portable compression does.
// Only for a CPU whose AT_HWCAP has HWCAP_NEON.
void digest_compress_neon(uint64_t hash_value[8], const uint8_t *block);

// Whether the CPU reports NEON to the process.
inline bool neon_usable()
{
    return (getauxval(AT_HWCAP) & HWCAP_NEON) != 0;
}
#else
// Not built here: never chosen, never called.
inline void digest_compress_neon(uint64_t *, const uint8_t *) {}
inline bool neon_usable() { return false; }
#endif

#if AESMODULE_SHA512_AVX2
// FIPS 180-2 6.3.2 for count consecutive 128-byte blocks at any alignment,
// with AVX2; updates hash_value in place, exactly as count calls of
// the SSE2 compression do. Only for a CPU that select_digest_code found
// fit for it.
void digest_compress_avx2(uint64_t hash_value[8], const uint8_t *blocks, size_t count);

// What the CPU reports of itself (Intel SDM vol. 2A, CPUID and XGETBV), in
// a file of their own, built without the AVX2 flags: cpuid of leaf and
// subleaf gives eax, ebx, ecx and edx; read_xcr0 gives the extended control
// register XCR0 and may run only when cpuid leaf 1 reports OSXSAVE. Plain
// names, so that a test binary can link them wrapped and act as another CPU.
struct cpuid_registers {
    uint32_t eax, ebx, ecx, edx;
};
extern "C" cpuid_registers read_cpuid(uint32_t leaf, uint32_t subleaf);
extern "C" uint64_t read_xcr0();

// AVX2 needs the instructions (cpuid leaf 7 EBX bit 5) and an operating
// system that saves the
// YMM registers: cpuid leaf 1 ECX bit 27 (OSXSAVE, without which XGETBV
// faults), then XCR0 bits 1 and 2 (SSE and AVX state). Intel SDM vol. 1,
// 14.3 and 14.7.1.
inline bool avx2_usable()
{
    if (read_cpuid(0, 0).eax < 7)
        return false;
    const uint32_t osxsave = 1u << 27, avx = 1u << 28;
    if ((read_cpuid(1, 0).ecx & (osxsave | avx)) != (osxsave | avx))
        return false;
    const uint64_t sse_and_avx_state = 0x6;
    if ((read_xcr0() & sse_and_avx_state) != sse_and_avx_state)
        return false;
    const uint32_t avx2 = 1u << 5;
    return (read_cpuid(7, 0).ebx & avx2) != 0;
}
#else
// Not built here: never chosen, never called.
inline void digest_compress_avx2(uint64_t *, const uint8_t *, size_t) {}
inline bool avx2_usable() { return false; }
#endif

#endif
