// SPDX-License-Identifier: Apache-2.0
// Wiping of the stack that the key schedule, the block transforms and the
// self-test sequence used. The compiler keeps round-key words in registers
// and spills some of them to the stack; those copies would stay there after
// the call returns, below the caller's frame, until something else happens
// to overwrite them.
#ifndef AESMODULE_STACK_WIPE_H
#define AESMODULE_STACK_WIPE_H

// How deep each wipe reaches, and its store, per target.
#include "module/stack_wipe_depths.h"

// The block wipe where it is inline (AESMODULE_INLINE_BLOCK_WIPE).
#include "module/arch_arm32.h"

// Zero the stack below the caller's frame as deep as the work just called
// from that same frame reaches, so that no round-key word the compiler
// spilled there outlives the call: after set_cipher_key with a key, after
// encrypt_with_key or decrypt_with_key, and after the self-test sequence
// (as deep as its work on a key, the AES known-answer test, reaches: the
// integrity check before it reads and hashes public bytes, deeper).
// Caller holds module_lock. Where the block wipe is inline
// (AESMODULE_INLINE_BLOCK_WIPE), module/arch_arm32.h defines it.
void wipe_key_stack();
#if !AESMODULE_INLINE_BLOCK_WIPE
void wipe_block_stack();
#endif
void wipe_start_up_stack();

#endif
