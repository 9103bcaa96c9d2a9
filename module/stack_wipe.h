// SPDX-License-Identifier: Apache-2.0
// Wiping of the stack that the key schedule, the block transforms and the
// self-test sequence used. The compiler keeps round-key words in registers
// and spills some of them to the stack; those copies would stay there after
// the call returns, below the caller's frame, until something else happens
// to overwrite them.
#ifndef AESMODULE_STACK_WIPE_H
#define AESMODULE_STACK_WIPE_H

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AESMODULE_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(AESMODULE_ADDRESS_SANITIZER)
#define AESMODULE_ADDRESS_SANITIZER 1
#endif
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define AESMODULE_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) && !defined(AESMODULE_THREAD_SANITIZER)
#define AESMODULE_THREAD_SANITIZER 1
#endif

// Per architecture: how deep each piece of work reaches, the store the
// wipes use, and the block wipe when it is inline.
#include "module/stack_wipe_arch.h"

namespace stack_wipe {
// The bytes below the caller's stack pointer that each wipe zeroes; the
// stack-depth test measures the work's frames against these. Built with
// AddressSanitizer (a test build only), every local sits between red zones
// and unoptimised code keeps each value in its own slot: the frames reach
// kilobytes deep whatever the architecture. With ThreadSanitizer (a test
// build too) every function calls into its runtime on entry, exit and each
// memory access, whose frames lie below the work's.
#if defined(AESMODULE_ADDRESS_SANITIZER)
constexpr size_t key_wipe_depth = 4096;
constexpr size_t block_wipe_depth = arch::block_wipe_inline ? arch::block_depth : 8192;
constexpr size_t start_up_wipe_depth = 8192;
#elif defined(AESMODULE_THREAD_SANITIZER)
constexpr size_t key_wipe_depth = 1024;
constexpr size_t block_wipe_depth = arch::block_wipe_inline ? arch::block_depth : 1024;
constexpr size_t start_up_wipe_depth = 16384;
#else
constexpr size_t key_wipe_depth = arch::key_depth;
constexpr size_t block_wipe_depth = arch::block_depth;
constexpr size_t start_up_wipe_depth = arch::start_up_depth;
#endif
} // namespace stack_wipe

// Zero the stack below the caller's frame as deep as the work just called
// from that same frame reaches, so that no round-key word the compiler
// spilled there outlives the call: after set_cipher_key with a key, after
// encrypt_with_key or decrypt_with_key, and after the self-test sequence
// (as deep as its work on a key, the AES known-answer test, reaches: the
// integrity check before it reads and hashes public bytes, deeper).
// Caller holds module_lock. wipe_block_stack is declared (or, where it is
// inline, defined) by the architecture's header.
void wipe_key_stack();
void wipe_start_up_stack();

#endif
