// SPDX-License-Identifier: Apache-2.0
// Stack wipe depths on s390x. Included by module/stack_wipe_arch.h, guarded whole by its switch in
// arch/capability.h.
#ifndef AESMODULE_STACK_WIPE_S390X_H
#define AESMODULE_STACK_WIPE_S390X_H

#include "arch/capability.h"

#if AESMODULE_STACK_WIPE_S390X

#include <cstddef>

namespace stack_wipe::arch {
// Every frame carries a 160-byte register save area. The key expansion's
// and one block transform's frames (the transform calls the table
// touching, so it has a frame of its own), with a margin; at start-up, the
// frames of the AES known-answer test below the load hook (the only
// start-up work on a key), with a margin.
constexpr size_t key_depth = 192;
constexpr size_t block_depth = 128;
constexpr size_t start_up_depth = 896;
constexpr bool block_wipe_inline = false;  // a call: wipe_block_stack below
// One stg a store. s390x puts a frame's locals right below its caller's
// stack pointer: the area is aligned to 8 bytes only, so that no padding
// is left unwiped there.
typedef unsigned long long chunk;
} // namespace stack_wipe::arch

void wipe_block_stack();

#endif

#endif
