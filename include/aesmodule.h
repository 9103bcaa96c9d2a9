/* SPDX-License-Identifier: Apache-2.0 */
/*
 * aesmodule: AES single-block encryption under one process-wide key,
 * usable only after its power-up self-tests have passed.
 *
 * The library runs its self-tests while it is being loaded (a SHA-512
 * known-answer test, a SHA-512 check of its own file against the file
 * "<library path>.sha512", an AES-256 known-answer test) and prints their
 * progress on standard output. If any of them fails, every function below
 * refuses to work for as long as the library stays loaded.
 *
 * All four functions are thread-safe: calls are serialised by one internal
 * lock. None of them prints anything or sets errno.
 *
 * fork(): the library holds its lock across fork(), so a child forked while
 * another thread is inside a call finds the lock free. The child gets a copy
 * of the module as it was between two calls: the same status and, if one
 * was loaded, the same key, which the child should wipe with
 * fips_setkey(NULL, 0) if it does not need it. Do not fork from a signal
 * handler that may interrupt a call of this library on the same thread, nor
 * while another thread is inside dlopen() of this library: such a child
 * starts with the lock held, and its first call never returns.
 *
 * Key memory: the key schedule lives in a page of the library's own that
 * is excluded from core dumps and, where RLIMIT_MEMLOCK allows, locked into
 * memory so that it is never swapped out (a forked child keeps the
 * exclusion, not the lock). On a kernel whose page is larger than 4 KiB,
 * that page also holds other writable data of the library next to the key
 * (such as its AES tables, its lock and its status), which core dumps then
 * leave out as well, and which is locked with it.
 *
 * Stack: start-up runs on the thread that loads the library, beneath the
 * dynamic loader's own frames, and needs at most 4 KiB of that thread's
 * stack; each of the four functions needs at most 1 KiB beneath its
 * caller's frame. A thread with the smallest stack a thread can have
 * (PTHREAD_STACK_MIN: 16 KiB on x86-64 and 32-bit ARM, 128 KiB on aarch64)
 * may load the library and call it.
 *
 * Unloading: when the library is unloaded (its last dlclose(), or the
 * process's exit), it wipes the key. A call that comes later, from a
 * library that the loader finalises after this one, is still answered:
 * fips_setkey refuses with -1 and loads nothing, fips_getstatus gives 0
 * (or -1 after a failed self-test), and no key is ever loaded again until
 * the library is loaded afresh.
 *
 * Limits, stated honestly:
 *  - On x86-64 CPUs that report AES-NI (CPUID leaf 1, ECX bit 25), and on
 *    64-bit and hard-float 32-bit ARM CPUs that report the ARMv8 AES
 *    instructions (HWCAP_AES in AT_HWCAP; HWCAP2_AES in AT_HWCAP2 on
 *    32-bit ARM), the library encrypts and decrypts with the CPU's AES
 *    instructions, chosen once at load before the AES self-test: they read
 *    no table, so no memory address a block call touches depends on the
 *    key or the data.
 *    Every other CPU, and every build with AESMODULE_HW_AES off, runs the
 *    table code below.
 *  - The table code is NOT constant-time: which table words its rounds
 *    read depends on the key and the data. Each block call first reads one
 *    word of every cache line of its tables (unless built with
 *    AESMODULE_TOUCH_TABLES off), so every call fetches the same lines;
 *    that does not stop code sharing the CPU that evicts lines during the
 *    call from learning, through cache timing, which lines the rounds read.
 *    The tables are built per process in anonymous memory: no other
 *    process shares their pages.
 *  - It transforms single 16-byte blocks (ECB); chaining modes, padding and
 *    authentication are the caller's business.
 *  - There is one key per process, shared by every caller.
 *
 * This header compiles as C (C99 and later) and as C++.
 */
#ifndef AESMODULE_H
#define AESMODULE_H

#include <stddef.h> /* NULL: fips_setkey(NULL, 0) wipes the key */
#include <stdint.h>

/*
 * The version of this header and of the library it belongs to (the library
 * file is libaesmodule.so.MAJOR.MINOR.PATCH, its SONAME libaesmodule.so.MAJOR).
 * The library exports no version function: a host that needs the running
 * library's version reads it from the loaded file's name.
 */
#define AESMODULE_VERSION_MAJOR 1
#define AESMODULE_VERSION_MINOR 0
#define AESMODULE_VERSION_PATCH 0

#if defined(__GNUC__)
#define AESMODULE_API __attribute__((visibility("default")))
#else
#define AESMODULE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Loads or wipes the process-wide AES key.
 *   key   address of bits/8 key bytes (16, 24 or 32); read during the call
 *         only, never retained. Not read for any other length, and may then
 *         be NULL.
 *   bits  128, 192 or 256 to load a key; 0 to wipe the key.
 * Results:
 *    1  the key is loaded (it replaces any key loaded before);
 *    0  bits was 0: the key is wiped;
 *   -1  refused: the module is not operational (nothing changes), or bits is
 *       not 0, 128, 192 or 256 (the key is wiped), or key is NULL with a
 *       length of 128, 192 or 256 (the key is wiped), or the library has
 *       already been unloaded (nothing is loaded; see Unloading above).
 */
AESMODULE_API int32_t fips_setkey(const uint8_t *key, int32_t bits);

/*
 * Encrypts one 16-byte block in place with the loaded key (FIPS-197).
 *   block  address of 16 bytes, any alignment.
 *   len    must be 16.
 * Results:
 *    1  the block now holds its encryption;
 *   -1  refused: no key loaded, module not operational, len is not 16, or
 *       block is NULL. The block is left as it was.
 */
AESMODULE_API int32_t fips_encrypt(uint8_t *block, int32_t len);

/*
 * Decrypts one 16-byte block in place with the loaded key (FIPS-197).
 * Arguments and results as for fips_encrypt.
 */
AESMODULE_API int32_t fips_decrypt(uint8_t *block, int32_t len);

/*
 * Reports whether the module can be used.
 * Results:
 *   -2  the self-tests have not run (only seen by a call made before the
 *       library's load-time start-up has begun);
 *   -1  a self-test failed: the module refuses all work until unloaded;
 *    0  operational, no key loaded;
 *    1  operational, a key is loaded.
 */
AESMODULE_API int32_t fips_getstatus(void);

#ifdef __cplusplus
}
#endif

#endif /* AESMODULE_H */
