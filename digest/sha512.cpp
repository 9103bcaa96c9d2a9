// SPDX-License-Identifier: Apache-2.0
// SHA-512 message digest, FIPS 180-2 6.3, fed incrementally.
#include "digest/digest.h"
#include "arch/cpu_report.h"
#include "digest/sha512_arch.h"

#include "digest/arch_arm32.h"
#include "digest/arch_portable.h"
#include "digest/arch_x86_64.h"

#include <bit>
#include <cstring>

// SHA-384 and SHA-512 constants K0..K79, FIPS 180-2 4.2.3. Aligned for the
// vector schedules, which add them two at a time.
alignas(16) const uint64_t sha512_k[80] = {
    0x428A2F98D728AE22, 0x7137449123EF65CD, 0xB5C0FBCFEC4D3B2F, 0xE9B5DBA58189DBBC,
    0x3956C25BF348B538, 0x59F111F1B605D019, 0x923F82A4AF194F9B, 0xAB1C5ED5DA6D8118,
    0xD807AA98A3030242, 0x12835B0145706FBE, 0x243185BE4EE4B28C, 0x550C7DC3D5FFB4E2,
    0x72BE5D74F27B896F, 0x80DEB1FE3B1696B1, 0x9BDC06A725C71235, 0xC19BF174CF692694,
    0xE49B69C19EF14AD2, 0xEFBE4786384F25E3, 0x0FC19DC68B8CD5B5, 0x240CA1CC77AC9C65,
    0x2DE92C6F592B0275, 0x4A7484AA6EA6E483, 0x5CB0A9DCBD41FBD4, 0x76F988DA831153B5,
    0x983E5152EE66DFAB, 0xA831C66D2DB43210, 0xB00327C898FB213F, 0xBF597FC7BEEF0EE4,
    0xC6E00BF33DA88FC2, 0xD5A79147930AA725, 0x06CA6351E003826F, 0x142929670A0E6E70,
    0x27B70A8546D22FFC, 0x2E1B21385C26C926, 0x4D2C6DFC5AC42AED, 0x53380D139D95B3DF,
    0x650A73548BAF63DE, 0x766A0ABB3C77B2A8, 0x81C2C92E47EDAEE6, 0x92722C851482353B,
    0xA2BFE8A14CF10364, 0xA81A664BBC423001, 0xC24B8B70D0F89791, 0xC76C51A30654BE30,
    0xD192E819D6EF5218, 0xD69906245565A910, 0xF40E35855771202A, 0x106AA07032BBD1B8,
    0x19A4C116B8D2D0C8, 0x1E376C085141AB53, 0x2748774CDF8EEB99, 0x34B0BCB5E19B48A8,
    0x391C0CB3C5C95A63, 0x4ED8AA4AE3418ACB, 0x5B9CCA4F7763E373, 0x682E6FF3D6B2B8A3,
    0x748F82EE5DEFB2FC, 0x78A5636F43172F60, 0x84C87814A1F0AB72, 0x8CC702081A6439EC,
    0x90BEFFFA23631E28, 0xA4506CEBDE82BDE9, 0xBEF9A3F7B2C67915, 0xC67178F2E372532B,
    0xCA273ECEEA26619C, 0xD186B8C721C0C207, 0xEADA7DD6CDE0EB1E, 0xF57D4F7FEE6ED178,
    0x06F067AA72176FBA, 0x0A637DC5A2C898A6, 0x113F9804BEF90DAE, 0x1B710B35131C471B,
    0x28DB77F523047D84, 0x32CAAB7B40C72493, 0x3C9EBE0A15C9BEBC, 0x431D67C49C100D4C,
    0x4CC5D4BECB3E42B6, 0x597F299CFC657E2A, 0x5FCB6FAB3AD6FAEC, 0x6C44198C4A475817,
};

// SHA-512 initial hash value H(0), FIPS 180-2 5.3.4.
static const uint64_t sha512_initial_hash[8] = {
    0x6A09E667F3BCC908, 0xBB67AE8584CAA73B, 0x3C6EF372FE94F82B, 0xA54FF53A5F1D36F1,
    0x510E527FADE682D1, 0x9B05688C2B3E6C1F, 0x1F83D9ABFB41BD6B, 0x5BE0CD19137E2179,
};

namespace {

// The message schedule and the iteration, the architecture's
// (digest/arch_*.h).
using digest_arch::message_schedule;
using digest_arch::schedule_alignment;
using digest_arch::sha512_iteration;

// Big-endian on any CPU, at any alignment: one byte swap and one store
// where the CPU has them, not eight shifted byte stores.
inline void store_be64(uint8_t *p, uint64_t w)
{
    if constexpr (std::endian::native == std::endian::little)
        w = __builtin_bswap64(w);
    std::memcpy(p, &w, sizeof w);
}

// FIPS 180-2 6.3.2 for one 128-byte block; touches only the chaining value.
void digest_compress(uint64_t hash_value[8], const uint8_t *block)
{
    // Step 1: the whole message schedule, before any iteration.
    alignas(schedule_alignment) uint64_t w[80];
    message_schedule(w, block);

    // Step 2: the working variables start from the chaining value.
    uint64_t a = hash_value[0], b = hash_value[1], c = hash_value[2], d = hash_value[3];
    uint64_t e = hash_value[4], f = hash_value[5], g = hash_value[6], h = hash_value[7];

    // Step 3: ten passes of eight iterations; after eight rotations every
    // variable is back in its own role.
    uint64_t b_xor_c = b ^ c;
    for (unsigned t = 0; t < 80; t += 8) {
        sha512_iteration(a, b, d, e, f, g, h, w, t + 0, b_xor_c);
        sha512_iteration(h, a, c, d, e, f, g, w, t + 1, b_xor_c);
        sha512_iteration(g, h, b, c, d, e, f, w, t + 2, b_xor_c);
        sha512_iteration(f, g, a, b, c, d, e, w, t + 3, b_xor_c);
        sha512_iteration(e, f, h, a, b, c, d, w, t + 4, b_xor_c);
        sha512_iteration(d, e, g, h, a, b, c, w, t + 5, b_xor_c);
        sha512_iteration(c, d, f, g, h, a, b, w, t + 6, b_xor_c);
        sha512_iteration(b, c, e, f, g, h, a, w, t + 7, b_xor_c);
    }

    // Step 4: the intermediate hash value H(i).
    hash_value[0] += a;
    hash_value[1] += b;
    hash_value[2] += c;
    hash_value[3] += d;
    hash_value[4] += e;
    hash_value[5] += f;
    hash_value[6] += g;
    hash_value[7] += h;
}

// Set once at load by select_digest_code, read-only afterwards. Flags
// rather than a function pointer: whatever they hold, only one of the
// compressions can run. Where a variant is not built (arch/capability.h),
// its test folds away.
bool compress_with_neon;
bool compress_with_avx2;

// count consecutive blocks, one after the other. Out of line: the update's
// whole blocks, its buffered block and the final blocks all come here, so the
// file holds one copy of the choice.
[[gnu::noinline]] void compress_blocks(uint64_t hash_value[8], const uint8_t *blocks, uint32_t count)
{
    if constexpr (AESMODULE_SHA512_AVX2) {
        if (compress_with_avx2) {
            digest_compress_avx2(hash_value, blocks, count);
            return;
        }
    }
    if constexpr (AESMODULE_SHA512_NEON) {
        if (compress_with_neon) {
            for (uint32_t i = 0; i < count; ++i)
                digest_compress_neon(hash_value, blocks + 128 * i);
            return;
        }
    }
    for (uint32_t i = 0; i < count; ++i)
        digest_compress(hash_value, blocks + 128 * i);
}

}  // namespace

int select_digest_code(const cpu_report &cpu)
{
    compress_with_neon = AESMODULE_SHA512_NEON && reports_neon(cpu);
    compress_with_avx2 = AESMODULE_SHA512_AVX2 && reports_avx2(cpu);
    return compress_with_neon || compress_with_avx2 ? 1 : 0;
}

int select_digest_code()
{
    return select_digest_code(read_cpu_report());
}

int digest_start(digest_state *state)
{
    state->bit_count = 0;
    state->fill = 0;
    for (unsigned i = 0; i < 8; ++i)
        state->hash_value[i] = sha512_initial_hash[i];
    return 1;
}

int digest_update(digest_state *state, const uint8_t *bytes, uint32_t len)
{
    // Checked once, before anything else: fill 128 (a whole block waiting)
    // is still a usable context, anything above it is not.
    if (state->fill > 128)
        return 0;

    while (len != 0) {
        if (state->fill == 0 && len >= 128) {
            // Nothing waiting: compress every whole block from the caller's
            // memory, no copy.
            const uint32_t count = len / 128;
            compress_blocks(state->hash_value, bytes, count);
            state->bit_count += 1024 * static_cast<uint64_t>(count);
            bytes += 128 * count;
            len -= 128 * count;
        } else {
            // With fill 128 this copies nothing and compresses the waiting
            // block before the new bytes are taken.
            uint32_t n = 128 - state->fill;
            if (len < n)
                n = len;
            for (uint32_t i = 0; i < n; ++i)
                state->block[state->fill + i] = bytes[i];
            state->fill += n;
            bytes += n;
            len -= n;
            if (state->fill == 128) {
                compress_blocks(state->hash_value, state->block, 1);
                state->bit_count += 1024;
                state->fill = 0;
            }
        }
    }
    return 1;
}

int digest_finish(digest_state *state, uint8_t *out)
{
    // Room is needed for the 0x80 byte.
    if (state->fill > 127)
        return 0;

    // Padding, FIPS 180-2 5.1.2: the bit 1, zeros, and the 128-bit length.
    state->bit_count += 8 * static_cast<uint64_t>(state->fill);
    state->block[state->fill++] = 0x80;

    // 112 or more bytes were waiting: no room left for the length field, so
    // this block is finished with zeros and a second one follows.
    if (state->fill > 112) {
        while (state->fill < 128)
            state->block[state->fill++] = 0;
        compress_blocks(state->hash_value, state->block, 1);
        state->fill = 0;
    }
    while (state->fill < 120)
        state->block[state->fill++] = 0;

    // Positions 112..119, the upper half of the length, are zero: the count
    // is 64 bits wide. fill stays at 120.
    store_be64(state->block + 120, state->bit_count);
    compress_blocks(state->hash_value, state->block, 1);

    for (unsigned i = 0; i < 8; ++i)
        store_be64(out + 8 * i, state->hash_value[i]);
    return 1;
}
