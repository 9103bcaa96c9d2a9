// SPDX-License-Identifier: Apache-2.0
// Block transforms for tests/cipher/table_lines_test.py to trace under
// valgrind's lackey. Builds the tables, prints where they and a marker word
// lie and the cache line size the transforms touch by, then runs each case
// (a direction, a key, a block) with a read of the marker before and after
// its transform, so that the trace's loads between two marker reads are one
// transform's (the key is loaded before the first read). With --chosen it
// first chooses the block functions as the load hook does (the CPU's AES
// instructions where it reports them) and prints which it chose; without
// it the table code runs.
//   table_lines_probe [--chosen] e|d:KEYHEX:BLOCKHEX ...
#include "arch/cpu_report.h"
#include "cipher/inner.h"
#include "cipher/table_touch.h"
#include "hex.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

volatile uint32_t marker;

void print_range(const char *name, const void *p, size_t len)
{
    std::printf("%s %zx %zu\n", name, reinterpret_cast<size_t>(p), len);
}

struct probe_case {
    bool encrypt;
    std::vector<uint8_t> key, block;
};

bool parse_case(const std::string &arg, probe_case &c)
{
    if (arg.size() < 3 || (arg[0] != 'e' && arg[0] != 'd') || arg[1] != ':')
        return false;
    const size_t colon = arg.find(':', 2);
    if (colon == std::string::npos)
        return false;
    const std::string key = arg.substr(2, colon - 2), block = arg.substr(colon + 1);
    if (block.size() != 32 || hex_invalid_at(key) != key.size() || hex_invalid_at(block) != 32 ||
        (key.size() != 32 && key.size() != 48 && key.size() != 64))
        return false;
    c = {arg[0] == 'e', from_hex(key), from_hex(block)};
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const bool chosen = argc > 1 && std::strcmp(argv[1], "--chosen") == 0;
    const int first = chosen ? 2 : 1;
    std::vector<probe_case> cases(static_cast<size_t>(argc > first ? argc - first : 0));
    for (int i = first; i < argc; ++i)
        if (!parse_case(argv[i], cases[static_cast<size_t>(i - first)])) {
            std::fprintf(stderr, "usage: table_lines_probe [--chosen] e|d:KEYHEX:BLOCKHEX ...\n");
            return 2;
        }
    prepare_cipher();
    if (chosen)
        std::printf("code %s\n", select_cipher_code(read_cpu_report()) == 1 ? "instructions" : "tables");
    print_range("marker", const_cast<uint32_t *>(&marker), sizeof marker);
    print_range("forward_tables", forward_tables, sizeof forward_tables);
    print_range("forward_sbox", forward_sbox, sizeof forward_sbox);
    print_range("reverse_tables", reverse_tables, sizeof reverse_tables);
    print_range("reverse_sbox", reverse_sbox, sizeof reverse_sbox);
    std::printf("line %zu\n", table_touch_line);
    for (probe_case &c : cases) {
        set_cipher_key(c.key.data(), static_cast<int32_t>(c.key.size() * 8));
        (void)marker;
        if (c.encrypt)
            encrypt_block(c.block.data());
        else
            decrypt_block(c.block.data());
        (void)marker;
        std::printf("result %s\n", to_hex(c.block).c_str());
    }
    return 0;
}
