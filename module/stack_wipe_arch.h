// SPDX-License-Identifier: Apache-2.0
// The stack wipes' architecture headers. Each defines, in
// namespace stack_wipe::arch, key_depth, block_depth and start_up_depth
// (bytes below the caller's stack pointer),
// block_wipe_inline and the store type chunk, and declares or defines
// wipe_block_stack. An architecture whose frames were never measured gets
// conservative depths, never another architecture's.
#ifndef AESMODULE_STACK_WIPE_ARCH_H
#define AESMODULE_STACK_WIPE_ARCH_H

// Each is guarded whole by its switch in arch/capability.h: exactly one
// has content.
#include "module/stack_wipe_aarch64.h"
#include "module/stack_wipe_arm.h"
#include "module/stack_wipe_generic.h"
#include "module/stack_wipe_s390x.h"
#include "module/stack_wipe_x86_64.h"

#endif
