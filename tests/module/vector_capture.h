// SPDX-License-Identifier: Apache-2.0
// The vector registers as a call leaves them: every one set to a paint
// pattern, the call made, every one stored, in a few instructions of
// assembly on each side of the call, so that nothing the compiler emits can
// overwrite or spill them in between.
#ifndef AESMODULE_TESTS_VECTOR_CAPTURE_H
#define AESMODULE_TESTS_VECTOR_CAPTURE_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Whether this target has the capture (x86-64: xmm0-15; aarch64: v0-v31;
// 32-bit ARM with NEON and 32 double registers: q0-q15).
bool vector_capture_available();

using captured_function = uintptr_t (*)(uintptr_t, uintptr_t);

struct vector_capture {
    uintptr_t result = 0;
    std::vector<uint8_t> registers;  // 16 bytes a register, lowest number first
};

// Calls fn(a, b) with every vector register holding the 16 bytes at paint,
// and returns what it returned and every vector register after it.
vector_capture call_capturing_vectors(captured_function fn, uintptr_t a, uintptr_t b,
                                      const uint8_t (&paint)[16]);

#endif
