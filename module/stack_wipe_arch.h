// SPDX-License-Identifier: Apache-2.0
// The one choice of the stack wipes' architecture header. Each defines, in
// namespace stack_wipe::arch, key_depth, block_depth and start_up_depth
// (bytes below the caller's stack pointer),
// block_wipe_inline and the store type chunk, and declares or defines
// wipe_block_stack. An architecture whose frames were never measured gets
// conservative depths, never another architecture's.
#ifndef AESMODULE_STACK_WIPE_ARCH_H
#define AESMODULE_STACK_WIPE_ARCH_H

#if defined(__x86_64__)
#include "module/stack_wipe_x86_64.h"
#elif defined(__aarch64__)
#include "module/stack_wipe_aarch64.h"
#elif defined(__arm__)
#include "module/stack_wipe_arm.h"
#elif defined(__s390x__)
#include "module/stack_wipe_s390x.h"
#else
#include "module/stack_wipe_generic.h"
#endif

#endif
