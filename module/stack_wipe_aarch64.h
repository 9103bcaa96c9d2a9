// SPDX-License-Identifier: Apache-2.0
// Stack wipe depths on 64-bit ARM. Included by module/stack_wipe_arch.h, guarded whole by its switch in
// arch/capability.h.
#ifndef AESMODULE_STACK_WIPE_AARCH64_H
#define AESMODULE_STACK_WIPE_AARCH64_H

#include "arch/capability.h"

#if AESMODULE_STACK_WIPE_AARCH64

#include <cstddef>

namespace stack_wipe::arch {
// The key expansion's and one block transform's frames, with a margin; at
// start-up, the frames of the AES known-answer test below the load hook
// (the only start-up work on a key), with a margin.
constexpr size_t key_depth = 64;
constexpr size_t block_depth = 64;
constexpr size_t start_up_depth = 384;
constexpr bool block_wipe_inline = false;  // a call: wipe_block_stack below
// One str of a 64-bit register a store (stp pairs them).
typedef unsigned long long chunk;
} // namespace stack_wipe::arch

void wipe_block_stack();

#endif

#endif
