// SPDX-License-Identifier: Apache-2.0
// Stack wipe depths on an architecture whose frames were never measured:
// conservative, several times what any measured target needs, so that a
// new target starts safe and the stack-depth test tells what it needs. The
// start-up wipe stays within what a thread of the smallest stack
// (PTHREAD_STACK_MIN, often 16 KiB) leaves below the loader's frames.
// Included by module/stack_wipe_arch.h, guarded whole by its switch in
// arch/capability.h.
#ifndef AESMODULE_STACK_WIPE_GENERIC_H
#define AESMODULE_STACK_WIPE_GENERIC_H

#include "arch/capability.h"

#if AESMODULE_STACK_WIPE_GENERIC

#include <cstddef>

namespace stack_wipe::arch {
constexpr size_t key_depth = 4096;
constexpr size_t block_depth = 4096;
constexpr size_t start_up_depth = 4096;
constexpr bool block_wipe_inline = false;  // a call: wipe_block_stack below
typedef unsigned long long chunk;
} // namespace stack_wipe::arch

void wipe_block_stack();

#endif

#endif
