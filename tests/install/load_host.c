/* SPDX-License-Identifier: Apache-2.0 */
/* A host of the installed library, in one of two forms:
 *   load_host_linked          linked with -laesmodule: the loader finds the
 *                             library by its SONAME before main runs;
 *   load_host_dlopen [--stack BYTES] NAME
 *                             loads it with dlopen(NAME): the SONAME, the
 *                             development link or a path; with --stack, on a
 *                             thread whose stack is BYTES long (the smallest
 *                             a host may give a thread is PTHREAD_STACK_MIN),
 *                             which then makes every call too.
 * Prints the file name the loader reports for the library ("loaded NAME"),
 * the module's status, then encrypts and decrypts the FIPS-197 Appendix C.1
 * and C.3 examples. Exits 0 when the status is 0 and every block comes out
 * as published, 1 otherwise, 2 when the library cannot be loaded (or the
 * thread cannot be made). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "aesmodule.h"

struct module_api {
    __typeof__(&fips_setkey) setkey;
    __typeof__(&fips_encrypt) encrypt;
    __typeof__(&fips_decrypt) decrypt;
    __typeof__(&fips_getstatus) getstatus;
};

/* FIPS-197 Appendix C.1 (AES-128) and C.3 (AES-256). */
static const uint8_t plaintext[16] = {
    0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
    0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
static const struct example {
    const char *name;
    int32_t bits;
    uint8_t ciphertext[16];
} examples[] = {
    {"C.1 AES-128", 128, {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                          0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a}},
    {"C.3 AES-256", 256, {0x8e, 0xa2, 0xb7, 0xca, 0x51, 0x67, 0x45, 0xbf,
                          0xea, 0xfc, 0x49, 0x90, 0x4b, 0x49, 0x60, 0x89}},
};

static int round_trips(const struct module_api *api)
{
    int failures = 0;
    for (size_t i = 0; i < sizeof examples / sizeof examples[0]; ++i) {
        const struct example *e = &examples[i];
        uint8_t key[32];
        for (unsigned k = 0; k < sizeof key; ++k)
            key[k] = (uint8_t)k; /* 000102...1f, the appendix's keys */
        uint8_t block[16];
        memcpy(block, plaintext, sizeof block);
        const int32_t loaded = api->setkey(key, e->bits);
        const int32_t enc = api->encrypt(block, 16);
        const int enc_ok = enc == 1 && memcmp(block, e->ciphertext, 16) == 0;
        memcpy(block, e->ciphertext, sizeof block);
        const int32_t dec = api->decrypt(block, 16);
        const int dec_ok = dec == 1 && memcmp(block, plaintext, 16) == 0;
        const int32_t wiped = api->setkey(NULL, 0);
        const int ok = loaded == 1 && enc_ok && dec_ok && wiped == 0;
        printf("%s: setkey %d, encrypt %d %s, decrypt %d %s: %s\n", e->name, (int)loaded,
               (int)enc, enc_ok ? "as published" : "WRONG", (int)dec,
               dec_ok ? "as published" : "WRONG", ok ? "OK" : "FAIL");
        failures += !ok;
    }
    return failures;
}

#ifndef AESMODULE_LINKED
/* Loads the library by name into api. 0, or 2 with the reason on standard
 * error. */
static int load(const char *name, struct module_api *api)
{
    void *handle = dlopen(name, RTLD_NOW);
    if (handle == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", name, dlerror());
        return 2;
    }
    *(void **)&api->setkey = dlsym(handle, "fips_setkey");
    *(void **)&api->encrypt = dlsym(handle, "fips_encrypt");
    *(void **)&api->decrypt = dlsym(handle, "fips_decrypt");
    *(void **)&api->getstatus = dlsym(handle, "fips_getstatus");
    if (!api->setkey || !api->encrypt || !api->decrypt || !api->getstatus) {
        fprintf(stderr, "%s lacks an exported function\n", name);
        return 2;
    }
    return 0;
}
#endif

/* Loads the library (unless linked), names it, checks its status and runs
 * the examples: the exit status of the program. */
static int run(const char *name)
{
    struct module_api api;
    void *symbol;
#ifdef AESMODULE_LINKED
    (void)name;
    api.setkey = fips_setkey;
    api.encrypt = fips_encrypt;
    api.decrypt = fips_decrypt;
    api.getstatus = fips_getstatus;
#else
    const int loaded = load(name, &api);
    if (loaded != 0)
        return loaded;
#endif
    fflush(stdout);
    Dl_info info;
    memcpy(&symbol, &api.getstatus, sizeof symbol);
    if (dladdr(symbol, &info) == 0 || info.dli_fname == NULL) {
        fprintf(stderr, "dladdr cannot name the library\n");
        return 2;
    }
    printf("loaded %s\n", info.dli_fname);
    const int32_t status = api.getstatus();
    printf("status %d\n", (int)status);
    if (status != 0)
        return 1;
    return round_trips(&api) == 0 ? 0 : 1;
}

#ifndef AESMODULE_LINKED
struct thread_job {
    const char *name;
    int result;
};

static void *run_on_thread(void *arg)
{
    struct thread_job *job = arg;
    job->result = run(job->name);
    return NULL;
}

/* run(name) on a new thread with a stack of stack_size bytes. */
static int run_on_small_stack(const char *name, size_t stack_size)
{
    pthread_attr_t attr;
    pthread_t thread;
    struct thread_job job = {name, 2};
    int error = pthread_attr_init(&attr);
    if (error == 0)
        error = pthread_attr_setstacksize(&attr, stack_size);
    if (error == 0)
        error = pthread_create(&thread, &attr, run_on_thread, &job);
    if (error != 0) {
        fprintf(stderr, "no thread with a stack of %zu bytes: %s\n", stack_size, strerror(error));
        return 2;
    }
    pthread_join(thread, NULL);
    pthread_attr_destroy(&attr);
    printf("thread stack %zu bytes\n", stack_size);
    return job.result;
}
#endif

int main(int argc, char **argv)
{
#ifdef AESMODULE_LINKED
    (void)argc;
    (void)argv;
    return run(NULL);
#else
    if (argc == 4 && strcmp(argv[1], "--stack") == 0) {
        char *end;
        const unsigned long stack_size = strtoul(argv[2], &end, 10);
        if (*end == '\0' && stack_size > 0)
            return run_on_small_stack(argv[3], stack_size);
    }
    if (argc != 2) {
        fprintf(stderr, "usage: load_host_dlopen [--stack BYTES] NAME\n");
        return 2;
    }
    return run(argv[1]);
#endif
}
