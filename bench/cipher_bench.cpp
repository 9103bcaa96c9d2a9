// SPDX-License-Identifier: Apache-2.0
// Speed of the AES engine and of the exported calls around it: key
// expansion, one block each way, and fips_encrypt with its lock and gating.
#include "aesmodule.h"

#include "cipher/cipher.h"
#include "module/module.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

const uint8_t key[32] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a,
                         0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
                         0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};

// Tables built once, as the load hook does; the module made operational
// directly, since no self-tests run in a benchmark binary.
struct prepared {
    prepared()
    {
        std::FILE *saved = stdout;
        stdout = std::fopen("/dev/null", "w");
        prepare_cipher();
        std::fclose(stdout);
        stdout = saved;
        set_module_state(STATE_OPERATIONAL);
    }
};
const prepared once;

void BM_set_cipher_key(benchmark::State &state)
{
    const auto bits = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(set_cipher_key(key, bits));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_set_cipher_key)->Arg(128)->Arg(192)->Arg(256);

template <void (*transform)(uint8_t *)> void BM_block(benchmark::State &state)
{
    set_cipher_key(key, static_cast<int32_t>(state.range(0)));
    uint8_t block[16] = {};
    for (auto _ : state) {
        transform(block);
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 16);
}
BENCHMARK(BM_block<encrypt_block>)->Name("BM_encrypt_block")->Arg(128)->Arg(192)->Arg(256);
BENCHMARK(BM_block<decrypt_block>)->Name("BM_decrypt_block")->Arg(128)->Arg(192)->Arg(256);

void BM_fips_encrypt(benchmark::State &state)
{
    fips_setkey(key, 256);
    uint8_t block[16] = {};
    for (auto _ : state) {
        benchmark::DoNotOptimize(fips_encrypt(block, 16));
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 16);
}
BENCHMARK(BM_fips_encrypt);

// The exported calls with everything around the work: the lock, the status
// test and the wipe of the stack the work used.
void BM_fips_decrypt(benchmark::State &state)
{
    fips_setkey(key, static_cast<int32_t>(state.range(0)));
    uint8_t block[16] = {};
    for (auto _ : state) {
        benchmark::DoNotOptimize(fips_decrypt(block, 16));
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 16);
}
BENCHMARK(BM_fips_decrypt)->Arg(128)->Arg(256);

void BM_fips_setkey(benchmark::State &state)
{
    const auto bits = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(fips_setkey(key, bits));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_fips_setkey)->Arg(128)->Arg(256);

} // namespace
