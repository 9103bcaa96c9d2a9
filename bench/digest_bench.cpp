// SPDX-License-Identifier: Apache-2.0
// Throughput of digest_update: in 128-byte pieces, the way the library-file
// check feeds it, and over one large buffer.
#include "digest/digest.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<uint8_t> bench_message(size_t len)
{
    std::vector<uint8_t> message(len);
    for (size_t i = 0; i < len; ++i)
        message[i] = static_cast<uint8_t>(i * 7 + 3);
    return message;
}

// One 128-byte piece per iteration into a context with nothing waiting:
// each piece is compressed straight from the buffer.
void BM_digest_update_128_byte_pieces(benchmark::State &bench)
{
    const auto piece = bench_message(128);
    digest_state state;
    digest_start(&state);
    for (auto _ : bench) {
        digest_update(&state, piece.data(), 128);
        benchmark::DoNotOptimize(state.hash_value);
    }
    bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations()) * 128);
}
BENCHMARK(BM_digest_update_128_byte_pieces);

// One update of the whole buffer per iteration.
void BM_digest_update_large_buffer(benchmark::State &bench)
{
    const auto len = static_cast<size_t>(bench.range(0));
    const auto message = bench_message(len);
    digest_state state;
    digest_start(&state);
    for (auto _ : bench) {
        digest_update(&state, message.data(), static_cast<uint32_t>(len));
        benchmark::DoNotOptimize(state.hash_value);
    }
    bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations()) * static_cast<int64_t>(len));
}
BENCHMARK(BM_digest_update_large_buffer)->Arg(64 << 10)->Arg(1 << 20);

} // namespace
