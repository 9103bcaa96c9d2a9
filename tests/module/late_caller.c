/* SPDX-License-Identifier: Apache-2.0 */
/*
 * A library that calls the module from its own destructor. The host loads it
 * before the module and without a dependency on it, so the loader finalises
 * it after the module: its destructor runs after the module's unload hook.
 * It writes what it saw to the file named at late_caller_watch, as one line:
 * "<status> <setkey result> <status after> <encrypt result>".
 */
#include "aesmodule.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static __typeof__(&fips_setkey) setkey;
static __typeof__(&fips_encrypt) encrypt;
static __typeof__(&fips_getstatus) getstatus;
static char result_path[4096];

__attribute__((visibility("default"))) void late_caller_watch(__typeof__(&fips_setkey) s,
                                                              __typeof__(&fips_encrypt) e,
                                                              __typeof__(&fips_getstatus) g,
                                                              const char *path)
{
    setkey = s;
    encrypt = e;
    getstatus = g;
    snprintf(result_path, sizeof result_path, "%s", path);
}

__attribute__((destructor)) static void call_in_late(void)
{
    if (setkey == NULL)
        return;
    uint8_t key[32];
    for (unsigned i = 0; i < sizeof key; ++i)
        key[i] = (uint8_t)(0xA0u + i);
    uint8_t block[16];
    memset(block, 0x5A, sizeof block);
    const int32_t before = getstatus();
    const int32_t loaded = setkey(key, 256);
    const int32_t after = getstatus();
    const int32_t encrypted = encrypt(block, 16);
    char line[64];
    const int n = snprintf(line, sizeof line, "%d %d %d %d\n", (int)before, (int)loaded, (int)after,
                           (int)encrypted);
    const int fd = open(result_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (n > 0 && write(fd, line, (size_t)n) != n)
        line[0] = '\0';
    close(fd);
}
