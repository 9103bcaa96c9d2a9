// SPDX-License-Identifier: Apache-2.0
// Wall-time comparison of the module with its peers, in one process and one
// run. Every round takes one sample of every (call, implementation) pair in
// a freshly shuffled order (rows shuffled, and the implementations of a row
// shuffled and sampled back to back); a figure is the median over the rounds, and a
// ratio is the median of the per-round ratios module / peer, so that a
// noisy moment on a shared machine touches both sides of a ratio alike.
//   compare_bench [--startup | --hardware] LIBRARY BASELINE [ROUNDS]
// --startup runs the start-up rows alone (quicker, for work on the start-up).
// --hardware runs the AES rows alone, against the peers' hardware code
// (x86-64: nettle's fat build and OpenSSL's EVP on AES-NI) and the AES-NI
// floor of one out-of-line call a block.
// LIBRARY is the signed module library, BASELINE a library without a
// constructor; the start-up rows load copies of both, the baseline padded
// to the module's file size. Beside BASELINE, libstartup_baseline_default.so
// (the same library linked by default, with the C runtime's start files)
// and libstartup_module_without_hooks.so (the module's code and data without
// its load hook) are loaded as well, to show where the time goes.
#include "subjects.h"

#include "arch/cpu_report.h"
#include "cipher/cipher.h"
#include "selftest/selftest.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#if defined(__x86_64__)
extern unsigned bench_mbedtls_aesni_queries;
#endif

namespace {

double now_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "compare_bench: %s\n", what.c_str());
    std::exit(2);
}

// Standard output goes to /dev/null while the module loads or runs its
// self-tests, as a host that discards the start-up lines would have it.
struct quiet_stdout {
    int saved;
    quiet_stdout()
    {
        std::fflush(stdout);
        saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~quiet_stdout()
    {
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
};

// One implementation of one row, and its samples (time per operation).
struct entry {
    const char *impl;
    void (*run)(size_t n);
    // Run before each sample, untimed: the module has one key for the
    // process, so every sample loads its own first.
    void (*prepare)(int bits);
    int bits;
    std::vector<double> samples;
};

struct row {
    std::string label;
    bool quiet = false;      // samples run with standard output discarded
    double bytes = 0;        // per operation, for the throughput column
    size_t n = 1;            // operations per sample
    std::vector<entry> entries;  // entries[0] is the module's
};

const char *kind_label(bench_kind kind)
{
    switch (kind) {
    case KIND_ENCRYPT: return "fips_encrypt";
    case KIND_DECRYPT: return "fips_decrypt";
    case KIND_SETKEY: return "fips_setkey";
    case KIND_DIGEST_PIECES: return "SHA-512, 128-byte pieces";
    case KIND_DIGEST_LARGE: return "SHA-512, 1 MiB";
    case KIND_STATUS: return "fips_getstatus (the call and the lock alone)";
    }
    return "?";
}

// Start-up: the module, the two baselines and the module without its hooks,
// copied so that each dlopen loads (and each dlclose unloads) a file no
// other handle holds.
std::string module_copy, baseline_copy, default_copy, without_hooks_copy;

void load_and_unload(const std::string &path)
{
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        fail(dlerror());
    dlclose(handle);
    std::fflush(stdout);
}

// Loads and unloads the library copied to *path n times.
template <const std::string *path> void run_startup(size_t n)
{
    for (size_t i = 0; i < n; ++i)
        load_and_unload(*path);
}

// The parts of the module's start-up, run from the module's compiled code
// linked into this binary.
void run_table_build(size_t n)
{
    for (size_t i = 0; i < n; ++i)
        prepare_cipher();
    std::fflush(stdout);
}

void run_file_hash(size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (verify_library_file(module_copy.c_str()) != 1)
            fail("the integrity check of the module copy failed");
    std::fflush(stdout);
}

void run_known_answer_tests(size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (test_digest_vector() != 1 || test_cipher_vector() != 1)
            fail("a known-answer test failed");
    std::fflush(stdout);
}

void copy_file(const std::string &from, const std::string &to, off_t size)
{
    const int in = open(from.c_str(), O_RDONLY);
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
    if (in < 0 || out < 0)
        fail("cannot copy " + from + " to " + to);
    char buffer[1 << 16];
    ssize_t got;
    while ((got = read(in, buffer, sizeof buffer)) > 0)
        if (write(out, buffer, static_cast<size_t>(got)) != got)
            fail("cannot write " + to);
    if (size >= 0 && ftruncate(out, size) != 0)
        fail("cannot extend " + to);
    close(in);
    close(out);
}

off_t file_size(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        fail("cannot stat " + path);
    return st.st_size;
}

void prepare_startup(const std::string &library, const std::string &baseline)
{
    char dir[] = "/tmp/aesmodule-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        fail("mkdtemp");
    module_copy = std::string(dir) + "/libaesmodule.so";
    baseline_copy = std::string(dir) + "/libbaseline.so";
    default_copy = std::string(dir) + "/libbaseline_default.so";
    without_hooks_copy = std::string(dir) + "/libwithout_hooks.so";
    const std::string baseline_dir = baseline.substr(0, baseline.find_last_of('/') + 1);
    const std::string default_baseline = baseline_dir + "libstartup_baseline_default.so";
    const off_t size = file_size(library);
    if (file_size(baseline) > size || file_size(default_baseline) > size)
        fail("the baseline library is larger than the module");
    copy_file(library, module_copy, -1);
    copy_file(library + ".sha512", module_copy + ".sha512", -1);
    // The padding lies past every segment: the loader maps what it mapped
    // before, and the file has the module's size.
    copy_file(baseline, baseline_copy, size);
    copy_file(default_baseline, default_copy, size);
    copy_file(baseline_dir + "libstartup_module_without_hooks.so", without_hooks_copy, -1);

    // Each load must run the constructor: check that dlclose unloads.
    quiet_stdout quiet;
    prepare_cipher();  // the tables and the key context the parts below use
    select_cipher_code(read_cpu_report());  // and the block functions, as at load
    load_and_unload(module_copy);
    if (dlopen(module_copy.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr)
        fail("dlclose does not unload the module; start-up cannot be measured");
}

void calibrate(row &r, double target_ns)
{
    entry &e = r.entries[0];
    if (e.prepare != nullptr)
        e.prepare(e.bits);
    size_t n = 1;
    for (;;) {
        const double t0 = now_ns();
        e.run(n);
        const double t = now_ns() - t0;
        if (t >= target_ns || n >= (size_t{1} << 30))
            break;
        n *= 2;
    }
    r.n = n;
}

void print_rows(const std::vector<row> &rows, bool throughput, const std::vector<const char *> &peers)
{
    std::printf("| Call | aesmodule |");
    for (const char *p : peers)
        std::printf(" %s | ratio |", p);
    std::printf("\n|---|---:|");
    for (size_t i = 0; i < peers.size(); ++i)
        std::printf("---:|---:|");
    std::printf("\n");
    for (const row &r : rows) {
        auto figure = [&](const entry &e) {
            const double t = median(e.samples);
            char text[64];
            if (throughput)
                std::snprintf(text, sizeof text, "%.0f MB/s", r.bytes / t * 1e3);
            else
                std::snprintf(text, sizeof text, "%.1f ns", t);
            return std::string(text);
        };
        std::printf("| %s | %s |", r.label.c_str(), figure(r.entries[0]).c_str());
        for (const char *p : peers) {
            const entry *peer = nullptr;
            for (const entry &e : r.entries)
                if (std::strcmp(e.impl, p) == 0)
                    peer = &e;
            if (peer == nullptr) {
                std::printf(" – | – |");
                continue;
            }
            std::vector<double> ratios;
            for (size_t k = 0; k < peer->samples.size(); ++k)
                ratios.push_back(r.entries[0].samples[k] / peer->samples[k]);
            std::printf(" %s | %.2f× |", figure(*peer).c_str(), median(ratios));
        }
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char **argv)
{
    const bool startup_only = argc > 1 && std::strcmp(argv[1], "--startup") == 0;
    const bool hardware = argc > 1 && std::strcmp(argv[1], "--hardware") == 0;
    if (startup_only || hardware) {
        --argc;
        ++argv;
    }
    if (argc < 3 || argc > 4)
        fail("usage: compare_bench [--startup | --hardware] LIBRARY BASELINE [ROUNDS]");
    const std::string library = argv[1];
    const std::string baseline = argv[2];
    const int rounds = argc == 4 ? std::atoi(argv[3]) : 151;
    bench_module_path = library.c_str();
    bench_message();

    // The rows: every call of the subjects, grouped by (kind, bits).
    std::vector<const bench_subject *> lists = {aesmodule_subjects, nettle_subjects, mbedtls_subjects,
                                                openssl_subjects};
    std::vector<const char *> peers = {"nettle", "mbedTLS", "OpenSSL"};
    if (hardware) {
        lists = {aesmodule_subjects, nettle_hw_subjects, openssl_evp_subjects, aes_ni_floor_subjects};
        peers = {"nettle", "OpenSSL EVP", "AES-NI floor"};
    }
    std::vector<row> call_rows, digest_rows;
    if (!startup_only) {
        quiet_stdout quiet;  // the module prints its start-up lines on load
        for (const bench_subject *s = aesmodule_subjects; s->impl != nullptr; ++s) {
            if (hardware && s->kind != KIND_ENCRYPT && s->kind != KIND_DECRYPT && s->kind != KIND_SETKEY)
                continue;
            row r;
            r.label = kind_label(s->kind);
            if (s->bits != 0)
                r.label += " AES-" + std::to_string(s->bits);
            if (s->kind == KIND_DIGEST_PIECES)
                r.bytes = 128;
            if (s->kind == KIND_DIGEST_LARGE)
                r.bytes = static_cast<double>(bench_large_bytes);
            for (const bench_subject *list : lists) {
                for (const bench_subject *p = list; p->impl != nullptr; ++p) {
                    if (p->kind == s->kind && p->bits == s->bits) {
                        p->prepare(p->bits);
                        r.entries.push_back({p->impl, p->run, p->prepare, p->bits, {}});
                    }
                }
            }
            (r.bytes != 0 ? digest_rows : call_rows).push_back(r);
        }
    }
#if defined(__x86_64__)
    if (!startup_only && !hardware && bench_mbedtls_aesni_queries == 0)
        fail("mbedTLS never asked for AES-NI: its software path is not forced");
#endif

    std::vector<row> startup_rows;
    if (!hardware) {
        prepare_startup(library, baseline);
        row startup;
        startup.label = "start-up";
        startup.quiet = true;
        startup.entries = {{"aesmodule", run_startup<&module_copy>, nullptr, 0, {}},
                           {"baseline", run_startup<&baseline_copy>, nullptr, 0, {}},
                           {"default baseline", run_startup<&default_copy>, nullptr, 0, {}},
                           {"without hooks", run_startup<&without_hooks_copy>, nullptr, 0, {}},
                           {"tables", run_table_build, nullptr, 0, {}},
                           {"file hash", run_file_hash, nullptr, 0, {}},
                           {"known-answer tests", run_known_answer_tests, nullptr, 0, {}}};
        startup_rows.push_back(startup);
    }

    {
        quiet_stdout quiet;
        for (row &r : call_rows)
            calibrate(r, 200e3);
        for (row &r : digest_rows)
            calibrate(r, 200e3);
        if (!hardware)
            calibrate(startup_rows[0], 400e3);
    }

    // Every round visits the rows in a fresh shuffled order and, within a
    // row, samples its implementations back to back in a fresh shuffled
    // order, so that the samples a per-round ratio divides are taken close
    // together in time. The first round warms up and is not kept.
    std::vector<row *> all_rows;
    for (auto *group : {&call_rows, &digest_rows, &startup_rows})
        for (row &r : *group)
            all_rows.push_back(&r);
    std::mt19937 shuffle_rng(20261222);
    for (int round = -1; round < rounds; ++round) {
        std::shuffle(all_rows.begin(), all_rows.end(), shuffle_rng);
        for (row *r : all_rows) {
            std::vector<entry *> order;
            for (entry &e : r->entries)
                order.push_back(&e);
            std::shuffle(order.begin(), order.end(), shuffle_rng);
            for (entry *e : order) {
                if (e->prepare != nullptr)
                    e->prepare(e->bits);
                double t;
                if (r->quiet) {
                    quiet_stdout quiet;
                    const double t0 = now_ns();
                    e->run(r->n);
                    t = now_ns() - t0;
                } else {
                    const double t0 = now_ns();
                    e->run(r->n);
                    t = now_ns() - t0;
                }
                if (round >= 0)
                    e->samples.push_back(t / static_cast<double>(r->n));
            }
        }
    }

    std::printf("x86-64 wall time: medians of %d shuffled rounds; ratio = median of the "
                "per-round ratios aesmodule / peer (below 1 the module is faster)\n",
                rounds);
    if (!startup_only) {
        std::printf("\n");
        print_rows(call_rows, false, peers);
    }
    if (hardware)
        return 0;
    if (!startup_only) {
        std::printf("\n");
        print_rows(digest_rows, true, peers);
    }

    const row &startup = startup_rows[0];
    const double module_t = median(startup.entries[0].samples);
    auto ratio_to = [&](size_t k) {
        std::vector<double> ratios;
        for (size_t i = 0; i < startup.entries[0].samples.size(); ++i)
            ratios.push_back(startup.entries[0].samples[i] / startup.entries[k].samples[i]);
        return median(ratios);
    };
    const double base_t = median(startup.entries[1].samples);
    const double default_t = median(startup.entries[2].samples);
    const double without_hooks_t = median(startup.entries[3].samples);
    const double tables = median(startup.entries[4].samples);
    const double hash = median(startup.entries[5].samples);
    const double kats = median(startup.entries[6].samples);
    auto share = [&](const char *what, double t) {
        std::printf("| %s | %.1f µs | %.0f %% |\n", what, t / 1e3, 100 * t / module_t);
    };
    std::printf("\n| Start-up (dlopen + dlclose, lines to /dev/null) | time | share |\n"
                "|---|---:|---:|\n");
    std::printf("| aesmodule, %ld bytes | %.1f µs | %.2f× the baseline |\n",
                static_cast<long>(file_size(library)), module_t / 1e3, ratio_to(1));
    std::printf("| baseline: same size, no constructor (nor the C runtime's start files) | %.1f µs | |\n",
                base_t / 1e3);
    std::printf("| a same-size library linked by default (start files: their constructor, "
                "finalizer and weak imports) | %.1f µs | module %.2f× this |\n",
                default_t / 1e3, ratio_to(2));
    share("of the module's time: loader (the baseline)", base_t);
    share("the module's own loading, no hook run (its imports, the tables' zero pages mapped)",
          without_hooks_t - base_t);
    share("table build", tables);
    share("file hash (the integrity check)", hash);
    share("known-answer tests", kats);
    share("the rest (first writes to the table pages, lock, dladdr, lines, wipes)",
          module_t - without_hooks_t - tables - hash - kats);
    return 0;
}
