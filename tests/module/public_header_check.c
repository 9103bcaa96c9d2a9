/* SPDX-License-Identifier: Apache-2.0 */
/* The public header compiles as strict C; the declarations have the types
 * the library defines. */
#include "aesmodule.h"

int32_t (*const check_setkey)(const uint8_t *, int32_t) = fips_setkey;
int32_t (*const check_encrypt)(uint8_t *, int32_t) = fips_encrypt;
int32_t (*const check_decrypt)(uint8_t *, int32_t) = fips_decrypt;
int32_t (*const check_getstatus)(void) = fips_getstatus;
