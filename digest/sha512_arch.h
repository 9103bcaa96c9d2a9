// SPDX-License-Identifier: Apache-2.0
// SHA-512 compressions for particular CPUs, and what this build has of
// them. Internal to digest/: the rest of the module reaches them only
// through digest_start, digest_update and digest_finish.
#ifndef AESMODULE_DIGEST_SHA512_ARCH_H
#define AESMODULE_DIGEST_SHA512_ARCH_H

#include "arch/capability.h"

#include <cstddef>
#include <cstdint>

// SHA-384 and SHA-512 constants K0..K79, FIPS 180-2 4.2.3, 16-byte aligned
// so that vector code loads them two at a time.
alignas(16) extern const uint64_t sha512_k[80];

#if AESMODULE_SHA512_NEON
// FIPS 180-2 6.3.2 for one 128-byte block at any alignment, with NEON;
// updates hash_value in place, exactly as the portable compression does.
// Only for a CPU whose report has NEON (reports_neon, arch/cpu_report.h).
void digest_compress_neon(uint64_t hash_value[8], const uint8_t *block);
#else
// Not built here: never chosen, never called.
inline void digest_compress_neon(uint64_t *, const uint8_t *) {}
#endif

#if AESMODULE_SHA512_AVX2
// FIPS 180-2 6.3.2 for count consecutive 128-byte blocks at any alignment,
// with AVX2; updates hash_value in place, exactly as count calls of
// the SSE2 compression do. Only for a CPU that select_digest_code found
// fit for it.
void digest_compress_avx2(uint64_t hash_value[8], const uint8_t *blocks, size_t count);
#else
// Not built here: never chosen, never called.
inline void digest_compress_avx2(uint64_t *, const uint8_t *, size_t) {}
#endif

#endif
