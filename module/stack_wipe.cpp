// SPDX-License-Identifier: Apache-2.0
// Wiping of the stack that the key schedule and the block transforms used.
// The compiler keeps round-key words in registers and spills some of them to
// the stack; those copies would stay there after the call returns, below the
// caller's frame, until something else happens to overwrite them.
#include "module/module.h"

#include <cstddef>

namespace {

// How far below its caller's frame each piece of work reaches, with a
// margin: the frame chain of the key expansion (set_cipher_key and the
// wipe_secret it calls on x86-64; 112 bytes there, 56 on 32-bit ARM, 184 on
// s390x, all built at -O2), of one block transform (72 and 176 bytes on x86-64
// and s390x; 32-bit ARM wipes after a block inline, in module/module.h), and
// of the whole self-test sequence. s390x frames carry a 160-byte register
// save area each; AddressSanitizer adds red zones around every local. The
// stack-scan test checks these on every target.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AESMODULE_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(AESMODULE_ADDRESS_SANITIZER)
constexpr size_t depth_scale = 4;
#else
constexpr size_t depth_scale = 1;
#endif
#if defined(__s390x__)
constexpr size_t key_depth = 256 * depth_scale;
constexpr size_t block_depth = 256 * depth_scale;
#elif defined(__arm__)
// Exactly the frames measured: every store less is an instruction less in
// each call on the small cores this module targets.
constexpr size_t key_depth = 64 * depth_scale;
#else
constexpr size_t key_depth = 128 * depth_scale;
constexpr size_t block_depth = 96 * depth_scale;
#endif
constexpr size_t start_up_depth = 1024 * depth_scale;

// The widest store the baseline of each machine has: sixteen bytes with
// SSE2 on x86-64, eight elsewhere (one strd on 32-bit ARM, one stg on
// s390x). Aligned to 8 bytes only, so that no padding between the area and
// the top of the frame is left unwiped where the work's frame had data
// (s390x puts a frame's locals right below its caller's stack pointer).
#if defined(__x86_64__)
typedef unsigned int chunk __attribute__((vector_size(16), aligned(8)));
#else
typedef unsigned long long chunk;
#endif

// Zeroes depth bytes of the calling frame; always inlined into the wipe
// functions below, which are never inlined themselves, so that the area is
// a local of a frame of their own and lies where the frames of the work just
// called from the same caller lay. Volatile stores cannot be removed; they
// also keep the compiler from turning the loop into a call of memset or a
// string instruction, which cost more than the stores for so few bytes.
template <size_t depth> [[gnu::always_inline]] inline void zero_own_frame()
{
    static_assert(depth % sizeof(chunk) == 0);
    volatile chunk area[depth / sizeof(chunk)];
    for (size_t i = 0; i < depth / sizeof(chunk); ++i)
        area[i] = chunk{};
    __asm__ __volatile__("" : : "r"(area) : "memory");
}

} // namespace

// No stack protector: the area holds no data that could overflow, and the
// canary would only add to the cost of every call.
__attribute__((noinline, no_stack_protector)) void wipe_key_stack()
{
    zero_own_frame<key_depth>();
}

#if !defined(__arm__)
// (32-bit ARM: inline, in module/module.h.)
__attribute__((noinline, no_stack_protector)) void wipe_block_stack()
{
    zero_own_frame<block_depth>();
}
#endif

__attribute__((noinline, no_stack_protector)) void wipe_start_up_stack()
{
    zero_own_frame<start_up_depth>();
}
