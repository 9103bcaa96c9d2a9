// SPDX-License-Identifier: Apache-2.0
// The module: its exported functions, reached through the signed library
// loaded with dlopen (lock and status gating included), and its SHA-512,
// which is internal and so comes from the module's own compiled code.
#include "subjects.h"

#include "aesmodule.h"
#include "digest/digest.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

decltype(&fips_setkey) setkey;
decltype(&fips_encrypt) encrypt;
decltype(&fips_decrypt) decrypt;
decltype(&fips_getstatus) getstatus;

uint8_t block[16];
int key_bits;
digest_state digest;

template <typename F> void resolve(void *library, const char *name, F &fn)
{
    fn = reinterpret_cast<F>(dlsym(library, name));
    if (fn == nullptr) {
        std::fprintf(stderr, "bench: %s not found in %s\n", name, bench_module_path);
        std::exit(2);
    }
}

// Loaded once for the process and never closed: the start-up benchmark
// loads and unloads its own copy.
void load_library()
{
    if (setkey != nullptr)
        return;
    void *library = dlopen(bench_module_path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "bench: %s\n", dlerror());
        std::exit(2);
    }
    resolve(library, "fips_setkey", setkey);
    resolve(library, "fips_encrypt", encrypt);
    resolve(library, "fips_decrypt", decrypt);
    resolve(library, "fips_getstatus", getstatus);
    if (getstatus() != 0) {
        std::fprintf(stderr, "bench: the module is not operational (status %d)\n",
                     static_cast<int>(getstatus()));
        std::exit(2);
    }
}

void check(int32_t result, const char *what)
{
    if (result != 1) {
        std::fprintf(stderr, "bench: %s returned %d\n", what, static_cast<int>(result));
        std::exit(2);
    }
}

void prepare_block(int bits)
{
    load_library();
    check(setkey(bench_key, bits), "fips_setkey");
}

void run_encrypt(size_t n)
{
    for (size_t i = 0; i < n; ++i)
        encrypt(block, 16);
}

void run_decrypt(size_t n)
{
    for (size_t i = 0; i < n; ++i)
        decrypt(block, 16);
}

void prepare_setkey(int bits)
{
    load_library();
    key_bits = bits;
}

void run_setkey(size_t n)
{
    for (size_t i = 0; i < n; ++i)
        setkey(bench_key, key_bits);
}

void prepare_status(int)
{
    load_library();
}

void run_status(size_t n)
{
    for (size_t i = 0; i < n; ++i)
        getstatus();
}

// The compression is chosen as the load hook chooses it; without the call
// the portable one runs, whatever the CPU has.
void prepare_digest(int)
{
    select_digest_code();
    digest_start(&digest);
}

void run_pieces(size_t n)
{
    const uint8_t *piece = bench_message();
    for (size_t i = 0; i < n; ++i)
        digest_update(&digest, piece, 128);
}

void run_large(size_t n)
{
    const uint8_t *message = bench_message();
    for (size_t i = 0; i < n; ++i)
        digest_update(&digest, message, static_cast<uint32_t>(bench_large_bytes));
}

} // namespace

const bench_subject aesmodule_subjects[] = {
    {"aesmodule", KIND_ENCRYPT, 128, prepare_block, run_encrypt},
    {"aesmodule", KIND_ENCRYPT, 192, prepare_block, run_encrypt},
    {"aesmodule", KIND_ENCRYPT, 256, prepare_block, run_encrypt},
    {"aesmodule", KIND_DECRYPT, 128, prepare_block, run_decrypt},
    {"aesmodule", KIND_DECRYPT, 192, prepare_block, run_decrypt},
    {"aesmodule", KIND_DECRYPT, 256, prepare_block, run_decrypt},
    {"aesmodule", KIND_SETKEY, 128, prepare_setkey, run_setkey},
    {"aesmodule", KIND_SETKEY, 192, prepare_setkey, run_setkey},
    {"aesmodule", KIND_SETKEY, 256, prepare_setkey, run_setkey},
    {"aesmodule", KIND_STATUS, 0, prepare_status, run_status},
    {"aesmodule", KIND_DIGEST_PIECES, 0, prepare_digest, run_pieces},
    {"aesmodule", KIND_DIGEST_LARGE, 0, prepare_digest, run_large},
    {nullptr, KIND_ENCRYPT, 0, nullptr, nullptr},
};
