/* SPDX-License-Identifier: Apache-2.0 */
/* The start-up benchmark's baseline: a library with the module's four
 * exported names and no constructor, loaded with the same dlopen. */
#include <stdint.h>

__attribute__((visibility("default"))) int32_t fips_setkey(const uint8_t *key, int32_t bits)
{
    return key != 0 && bits != 0 ? -1 : 0;
}
__attribute__((visibility("default"))) int32_t fips_encrypt(uint8_t *block, int32_t len)
{
    return block != 0 && len == 16 ? -1 : -1;
}
__attribute__((visibility("default"))) int32_t fips_decrypt(uint8_t *block, int32_t len)
{
    return block != 0 && len == 16 ? -1 : -1;
}
__attribute__((visibility("default"))) int32_t fips_getstatus(void)
{
    return -2;
}
