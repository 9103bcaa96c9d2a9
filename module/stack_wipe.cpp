// SPDX-License-Identifier: Apache-2.0
// The stack wipes that are calls (module/stack_wipe.h; the depths and the
// store are the target's, module/stack_wipe_depths.h).
#include "module/stack_wipe.h"

#include <cstddef>

namespace {

using stack_wipe::chunk;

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
// canary would only add to the cost of every call. No AddressSanitizer: its
// red zones around the area would be left unwiped, right where the work's
// frames lay; no ThreadSanitizer, whose runtime calls would run below it.
__attribute__((noinline, no_stack_protector, no_sanitize_address, no_sanitize_thread)) void wipe_key_stack()
{
    zero_own_frame<stack_wipe::key_wipe_depth>();
}

#if !AESMODULE_INLINE_BLOCK_WIPE
__attribute__((noinline, no_stack_protector, no_sanitize_address, no_sanitize_thread)) void wipe_block_stack()
{
    zero_own_frame<stack_wipe::block_wipe_depth>();
}
#endif

__attribute__((noinline, no_stack_protector, no_sanitize_address, no_sanitize_thread)) void wipe_start_up_stack()
{
    zero_own_frame<stack_wipe::start_up_wipe_depth>();
}
