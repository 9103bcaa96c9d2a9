// SPDX-License-Identifier: Apache-2.0
// The AES room's own declarations: the key context, the lookup tables and
// their generator, for cipher/*.cpp and the tests. Other rooms use
// cipher/cipher.h.
#ifndef AESMODULE_CIPHER_INNER_H
#define AESMODULE_CIPHER_INNER_H

#include "cipher/cipher.h"

#include <cstddef>
#include <cstdint>

// The key context's region: one 4 KiB-aligned page in a section of its own,
// that no other data shares on 4 KiB pages (cipher/key_pages.cpp; on larger
// pages, the page that holds it holds neighbouring data too).
constexpr size_t key_page_size = 4096;

// The module's one key context, all zero (no key) at load, at the start of
// its region; active_key points at it once prepare_cipher has run. It is the
// only module buffer that holds key words outside a call (the stack that a
// call uses is wiped before it returns).
alignas(key_page_size) [[gnu::visibility("hidden")]] extern cipher_key module_key;

// The tables, built once by generate_tables and read-only afterwards.
// Hidden, like the key context, so that the rounds reach them PC-relative,
// with no load from the global offset table.
#pragma GCC visibility push(hidden)
extern uint32_t round_constants[10];        // Rcon[i+1] in the top byte
extern uint32_t forward_sbox[256];          // S(i) in bits 7..0
extern uint32_t reverse_sbox[256];          // InvS(i) in bits 7..0
extern uint32_t forward_tables[4][256];     // SubBytes+MixColumns, 4 rotations
extern uint32_t reverse_tables[4][256];     // InvSubBytes+InvMixColumns
extern uint32_t decrypt_key_tables[4][256]; // InvMixColumns of a byte
#pragma GCC visibility pop

// Fills every table above. Called by prepare_cipher only.
void generate_tables();

#endif
