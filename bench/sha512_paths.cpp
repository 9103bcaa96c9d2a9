// SPDX-License-Identifier: Apache-2.0
// x86-64 SHA-512: the SSE2 and the AVX2 compression of the module against
// nettle, in one process, interleaved round by round. In memory (1 MiB in
// one update) and through the integrity check of a file against nettle
// hashing the same file read in 64 KiB pieces.
//   sha512_paths FILE [ROUNDS]
// FILE needs FILE.sha512 with its digest in hexadecimal. A figure is the
// median over the rounds; a ratio (the module's time over nettle's) is the
// median of the per-round ratios. The binary links read_cpuid wrapped, so
// that the module can be made to choose as on a CPU without AVX2.
#include "digest/digest.h"
#include "arch/cpu_report.h"
#include "digest/sha512_arch.h"
#include "selftest/selftest.h"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {
bool hide_avx2 = false;
}

extern "C" cpuid_registers __real_read_cpuid(uint32_t leaf, uint32_t subleaf);
extern "C" cpuid_registers __wrap_read_cpuid(uint32_t leaf, uint32_t subleaf)
{
    cpuid_registers r = __real_read_cpuid(leaf, subleaf);
    if (hide_avx2 && leaf == 7)
        r.ebx &= ~(1u << 5);
    return r;
}

namespace {

double now_s()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

enum subject { module_sse2, module_avx2, nettle, subjects };
const char *const names[subjects] = {"module, SSE2", "module, AVX2", "nettle"};

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [ROUNDS]\n", argv[0]);
        return 2;
    }
    const char *const path = argv[1];
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 101;

    const size_t memory_size = 1 << 20;
    std::vector<uint8_t> message(memory_size);
    for (size_t i = 0; i < memory_size; ++i)
        message[i] = static_cast<uint8_t>(i * 7 + 3);
    const int probe = open(path, O_RDONLY);
    if (probe < 0) {
        std::perror(path);
        return 2;
    }
    const auto file_size = static_cast<double>(lseek(probe, 0, SEEK_END));
    close(probe);

    // The integrity check prints its verdict on standard output.
    std::fflush(stdout);
    const int console = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);

    static uint8_t piece[65536];
    std::vector<double> memory_time[subjects], file_time[subjects];
    for (int r = 0; r < rounds; ++r) {
        for (int s = 0; s < subjects; ++s) {
            if (s != nettle) {
                hide_avx2 = s == module_sse2;
                if (select_digest_code() != (s == module_avx2 ? 1 : 0)) {
                    std::fprintf(stderr, "sha512_paths: the AVX2 code is not available here\n");
                    return 2;
                }
            }
            uint8_t out[64];
            double start = now_s();
            if (s != nettle) {
                digest_state state;
                digest_start(&state);
                digest_update(&state, message.data(), static_cast<uint32_t>(memory_size));
                digest_finish(&state, out);
            } else {
                sha512_ctx ctx;
                sha512_init(&ctx);
                sha512_update(&ctx, memory_size, message.data());
                sha512_digest(&ctx, sizeof out, out);
            }
            memory_time[s].push_back(now_s() - start);

            start = now_s();
            if (s != nettle) {
                if (verify_library_file(path) != 1) {
                    std::fprintf(stderr, "sha512_paths: %s does not match %s.sha512\n", path, path);
                    return 2;
                }
            } else {
                const int fd = open(path, O_RDONLY);
                sha512_ctx ctx;
                sha512_init(&ctx);
                ssize_t got;
                while ((got = read(fd, piece, sizeof piece)) > 0)
                    sha512_update(&ctx, static_cast<size_t>(got), piece);
                sha512_digest(&ctx, sizeof out, out);
                close(fd);
            }
            file_time[s].push_back(now_s() - start);
        }
    }
    std::fflush(stdout);
    dup2(console, 1);

    std::printf("%d rounds; memory: 1 MiB in one update; file: %s, %.0f bytes\n", rounds, path, file_size);
    for (int s = 0; s < subjects; ++s) {
        std::vector<double> memory_ratio, file_ratio;
        for (int r = 0; r < rounds; ++r) {
            memory_ratio.push_back(memory_time[s][r] / memory_time[nettle][r]);
            file_ratio.push_back(file_time[s][r] / file_time[nettle][r]);
        }
        std::printf("%-14s memory %6.1f MB/s %5.2fx   file %6.1f MB/s %5.2fx\n", names[s],
                    static_cast<double>(memory_size) / median(memory_time[s]) / 1e6, median(memory_ratio),
                    file_size / median(file_time[s]) / 1e6, median(file_ratio));
    }
    return 0;
}
