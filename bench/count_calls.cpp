// SPDX-License-Identifier: Apache-2.0
// Runs one measured call of one implementation a given number of times, and
// nothing else, so that the difference between the instruction counts of
// two runs (under qemu-user, which logs every executed instruction) is the
// cost of the extra calls:
//   count_calls LIBRARY CALL BITS N
// CALL is encrypt, decrypt, setkey, status, pieces or large; BITS the key size (0 for
// SHA-512). Runs that are compared must be given arguments of equal length.
#include "subjects.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef BENCH_SUBJECTS
#error "BENCH_SUBJECTS names the subject list this binary runs"
#endif

namespace {

// Bytes of one "large" update here: the instruction count per byte is the
// same for any length, and the emulator logs every instruction.
constexpr size_t large_bytes = 16 << 10;

bool parse_kind(const char *name, bench_kind &kind)
{
    static const struct {
        const char *name;
        bench_kind kind;
    } kinds[] = {{"encrypt", KIND_ENCRYPT}, {"decrypt", KIND_DECRYPT}, {"setkey", KIND_SETKEY},
                 {"pieces", KIND_DIGEST_PIECES}, {"large", KIND_DIGEST_LARGE},
                 {"status", KIND_STATUS}};
    for (const auto &k : kinds) {
        if (std::strcmp(name, k.name) == 0) {
            kind = k.kind;
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    bench_kind kind;
    if (argc != 5 || !parse_kind(argv[2], kind)) {
        std::fprintf(stderr, "usage: %s LIBRARY encrypt|decrypt|setkey|status|pieces|large BITS N\n",
                     argv[0]);
        return 2;
    }
    bench_module_path = argv[1];
    bench_large_bytes = large_bytes;
    const int bits = std::atoi(argv[3]);
    const size_t n = std::strtoul(argv[4], nullptr, 10);
    for (const bench_subject *s = BENCH_SUBJECTS; s->impl != nullptr; ++s) {
        if (s->kind == kind && s->bits == bits) {
            bench_message();
            s->prepare(bits);
            s->run(n);
            return 0;
        }
    }
    std::fprintf(stderr, "%s: no such call: %s %d\n", argv[0], argv[2], bits);
    return 2;
}
