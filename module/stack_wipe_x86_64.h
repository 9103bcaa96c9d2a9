// SPDX-License-Identifier: Apache-2.0
// Stack wipe depths on x86-64. Included by module/stack_wipe_arch.h, guarded whole by its switch in
// arch/capability.h.
#ifndef AESMODULE_STACK_WIPE_X86_64_H
#define AESMODULE_STACK_WIPE_X86_64_H

#include "arch/capability.h"

#if AESMODULE_STACK_WIPE_X86_64

#include <cstddef>

namespace stack_wipe::arch {
// The frames of the key expansion (set_cipher_key and the wipe_secret it
// calls) and of one block transform (with the table touching it calls),
// with a margin; at start-up, the frames of the AES known-answer test below
// the load hook (the only start-up work on a key), with a margin.
constexpr size_t key_depth = 160;
constexpr size_t block_depth = 96;
constexpr size_t start_up_depth = 320;
constexpr bool block_wipe_inline = false;  // a call: wipe_block_stack below
// Sixteen bytes a store with SSE2. Aligned to 8 bytes only, so that no
// padding is left unwiped between the area and the top of the frame.
typedef unsigned int chunk __attribute__((vector_size(16), aligned(8)));
} // namespace stack_wipe::arch

void wipe_block_stack();

#endif

#endif
