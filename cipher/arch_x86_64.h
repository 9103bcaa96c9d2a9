// SPDX-License-Identifier: Apache-2.0
// The AES room's pieces for x86-64: the round tables' addressing, the key
// schedule's byte substitutions and InvMixColumns from byte registers, the
// schedule's byte order for AES-NI, and the key context wipe. Guarded whole by AESMODULE_ARCH_X86_64
// (arch/capability.h).
#ifndef AESMODULE_CIPHER_ARCH_X86_64_H
#define AESMODULE_CIPHER_ARCH_X86_64_H

#include "arch/capability.h"

#if AESMODULE_ARCH_X86_64
#include "cipher/inner.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace cipher_arch {

// Round table addressing. An address takes a constant displacement for
// free, so rotated copies 0, 1 and 3 are reached from one register, leaving
// two more to the round state. Copy 2's index comes from a high byte
// register (%ah to %dh), a zero extension GCC cannot merge with a
// displacement, so it has its own.
struct table_set {
    const uint32_t *t0, *t2;
};

[[gnu::always_inline]] inline table_set tables_of(const uint32_t (&tables)[4][256])
{
    const uint32_t *t2 = tables[2];
    // Keeps copy 2's address in a register of its own.
    __asm__("" : "+r"(t2));
    return table_set{tables[0], t2};
}

// Entry i of rotated copy n.
template <int n> [[gnu::always_inline]] inline uint32_t at(const table_set &t, uint32_t i)
{
    if constexpr (n == 2)
        return t.t2[i];
    return (t.t0 + n * 256)[i];
}

// Key schedule. The decryption words of the inner rounds are computed
// during the expansion, from the words in registers: out-of-order execution
// runs their lookups while the next S-box lookups wait for their index.
constexpr bool decrypt_words_in_expansion = true;

// GCC extracts the third and fourth bytes of a word with a copy, a shift
// and a zero extension each. Here the word's low and high byte registers
// give two bytes each, before and after one shift by 16 bits. w must be in
// %eax to %edx; the index taken from a high byte register goes to one of
// the eight registers an instruction without a REX prefix can name.

// SubWord(RotWord(w)): S(b2) << 24 | S(b1) << 16 | S(b0) << 8 | S(b3).
[[gnu::always_inline]] inline uint32_t sub_rot_word(uint32_t w)
{
    uint32_t r;
    uintptr_t lo, hi;
    __asm__("movzbl %b[w], %k[lo]\n\t"
            "movzbl %h[w], %k[hi]\n\t"
            "shrl $16, %k[w]\n\t"
            "movl (%[s],%[lo],4), %k[r]\n\t"
            "movl (%[s],%[hi],4), %k[hi]\n\t"
            "shll $8, %k[r]\n\t"
            "shll $16, %k[hi]\n\t"
            "orl %k[hi], %k[r]\n\t"
            "movzbl %b[w], %k[lo]\n\t"
            "movzbl %h[w], %k[hi]\n\t"
            "movl (%[s],%[lo],4), %k[lo]\n\t"
            "orl (%[s],%[hi],4), %k[r]\n\t"
            "shll $24, %k[lo]\n\t"
            "orl %k[lo], %k[r]"
            : [r] "=&r"(r), [lo] "=&r"(lo), [hi] "=&R"(hi), [w] "+Q"(w)
            : [s] "r"(forward_sbox), "m"(forward_sbox));
    return r;
}

// SubWord(w): S(b3) << 24 | S(b2) << 16 | S(b1) << 8 | S(b0).
[[gnu::always_inline]] inline uint32_t sub_word(uint32_t w)
{
    return std::rotr(sub_rot_word(w), 8);
}

// InvMixColumns of one round-key word: the four lookups of
// decrypt_key_tables, sets 3 to 0 for bytes 0 to 3, the sets 1 KiB apart.
[[gnu::always_inline]] inline uint32_t inv_mix_word(uint32_t w)
{
    static_assert(sizeof decrypt_key_tables[0] == 1024);
    uint32_t r;
    uintptr_t lo, hi;
    __asm__("movzbl %b[w], %k[lo]\n\t"
            "movzbl %h[w], %k[hi]\n\t"
            "shrl $16, %k[w]\n\t"
            "movl 3072(%[t],%[lo],4), %k[r]\n\t"
            "xorl 2048(%[t],%[hi],4), %k[r]\n\t"
            "movzbl %b[w], %k[lo]\n\t"
            "movzbl %h[w], %k[hi]\n\t"
            "xorl 1024(%[t],%[lo],4), %k[r]\n\t"
            "xorl (%[t],%[hi],4), %k[r]"
            : [r] "=&r"(r), [lo] "=&r"(lo), [hi] "=&R"(hi), [w] "+Q"(w)
            : [t] "r"(decrypt_key_tables), "m"(decrypt_key_tables));
    return r;
}

// InvMixColumns of w into *inv, and SubWord(RotWord(w)), from one extraction
// of w's bytes: w is both the last word of a round and the word the next
// iteration substitutes.
[[gnu::always_inline]] inline uint32_t inv_mix_sub_rot_asm(uint32_t *inv, uint32_t w)
{
    uint32_t r, m;
    uintptr_t lo, hi;
    __asm__("movzbl %b[w], %k[lo]\n\t"
            "movzbl %h[w], %k[hi]\n\t"
            "shrl $16, %k[w]\n\t"
            "movl 3072(%[t],%[lo],4), %k[m]\n\t"
            "xorl 2048(%[t],%[hi],4), %k[m]\n\t"
            "movl (%[s],%[lo],4), %k[r]\n\t"
            "movl (%[s],%[hi],4), %k[hi]\n\t"
            "shll $8, %k[r]\n\t"
            "shll $16, %k[hi]\n\t"
            "orl %k[hi], %k[r]\n\t"
            "movzbl %b[w], %k[lo]\n\t"
            "movzbl %h[w], %k[hi]\n\t"
            "xorl 1024(%[t],%[lo],4), %k[m]\n\t"
            "xorl (%[t],%[hi],4), %k[m]\n\t"
            "movl (%[s],%[lo],4), %k[lo]\n\t"
            "orl (%[s],%[hi],4), %k[r]\n\t"
            "shll $24, %k[lo]\n\t"
            "orl %k[lo], %k[r]"
            : [r] "=&r"(r), [m] "=&r"(m), [lo] "=&r"(lo), [hi] "=&R"(hi), [w] "+Q"(w)
            : [s] "r"(forward_sbox), [t] "r"(decrypt_key_tables), "m"(forward_sbox),
              "m"(decrypt_key_tables));
    *inv = m;
    return r;
}

// SubWord(RotWord(w)) for the next iteration, and the decryption word of w,
// the last word of a round, into *p: one extraction of w's bytes serves both.
[[gnu::always_inline]] inline uint32_t inv_mix_sub_rot(uint32_t *p, uint32_t w)
{
    return inv_mix_sub_rot_asm(p, w);
}

// The same with SubWord(w), for the fifth word of an iteration of 8.
[[gnu::always_inline]] inline uint32_t inv_mix_sub(uint32_t *p, uint32_t w)
{
    return std::rotr(inv_mix_sub_rot_asm(p, w), 8);
}
// Sets len bytes at p (16-byte aligned, len a multiple of 16) to zero with
// stores the compiler must keep. The library's memset (32-byte stores) is
// faster here than inline 16-byte SSE2 stores. The empty asm statement takes
// p and may read any memory, so the stores must be complete before it and
// cannot be dropped as dead.
template <size_t len> [[gnu::always_inline]] inline void wipe_secret(void *p)
{
    static_assert(len % 16 == 0);
    // The length hidden from the compiler, which would otherwise expand the
    // call inline (a string instruction, slower here than the library's).
    size_t n = len;
    __asm__("" : "+r"(n));
    std::memset(p, 0, n);
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

// Where AES-NI was chosen at load: both schedules, 32 vectors of four
// words, each word's bytes reversed with one PSHUFB (SSSE3, which every CPU
// with AES-NI has) a vector, from native integers to FIPS-197 byte order.
// Four times faster than a word at a time. The key words pass through xmm0
// alone, zeroed afterwards (xmm1 holds the shuffle's constant).
[[gnu::always_inline]] inline void put_schedule_in_byte_order(cipher_key *ctx)
{
    alignas(16) static const uint8_t reverse_each_word[16] = {3, 2, 1, 0, 7, 6, 5, 4,
                                                              11, 10, 9, 8, 15, 14, 13, 12};
    static_assert(offsetof(cipher_key, decrypt_keys) == sizeof ctx->encrypt_keys);
    static_assert(alignof(cipher_key) >= 16);
    uint32_t *words = ctx->encrypt_keys;
    uint32_t *const end = words + 128;
    __asm__ volatile("movdqa\t%[mask], %%xmm1\n"
                     "1:\n\t"
                     "movdqa\t(%[at]), %%xmm0\n\t"
                     "pshufb\t%%xmm1, %%xmm0\n\t"
                     "movdqa\t%%xmm0, (%[at])\n\t"
                     "movdqa\t16(%[at]), %%xmm0\n\t"
                     "pshufb\t%%xmm1, %%xmm0\n\t"
                     "movdqa\t%%xmm0, 16(%[at])\n\t"
                     "add\t$32, %[at]\n\t"
                     "cmp\t%[end], %[at]\n\t"
                     "jne\t1b\n\t"
                     "pxor\t%%xmm0, %%xmm0\n\t"
                     "pxor\t%%xmm1, %%xmm1"
                     : [at] "+r"(words)
                     : [end] "r"(end), [mask] "m"(reverse_each_word)
                     : "xmm0", "xmm1", "cc", "memory");
}

} // namespace cipher_arch
#endif

#endif
