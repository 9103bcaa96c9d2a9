// SPDX-License-Identifier: Apache-2.0
// The AES block functions that use the CPU's AES instructions.
#ifndef AESMODULE_CIPHER_AES_HW_H
#define AESMODULE_CIPHER_AES_HW_H

#include "cipher/cipher.h"

void encrypt_with_hw(uint8_t *block, const cipher_key &ctx);
void decrypt_with_hw(uint8_t *block, const cipher_key &ctx);

#endif
