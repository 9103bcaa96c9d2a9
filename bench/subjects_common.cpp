// SPDX-License-Identifier: Apache-2.0
// Inputs shared by every subject.
#include "subjects.h"

#include <cstdlib>

// Change it only before the first bench_message call: the buffer is sized once, and a later
// increase would make run_large read past its end.
size_t bench_large_bytes = 1 << 20;
const char *bench_module_path = nullptr;

// FIPS-197 Appendix C's key bytes 00 01 .. 1f.
const unsigned char bench_key[32] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};

unsigned char *bench_message()
{
    static unsigned char *message = nullptr;
    if (message == nullptr) {
        message = static_cast<unsigned char *>(std::malloc(bench_large_bytes));
        if (message == nullptr)
            std::abort();
        // Bytes run 3, 10, 17 and wrap modulo 256: i = 36 gives 255, i = 37 gives 6.
        for (size_t i = 0; i < bench_large_bytes; ++i)
            message[i] = static_cast<unsigned char>(i * 7 + 3);
    }
    return message;
}
