// SPDX-License-Identifier: Apache-2.0
#include "vector_capture.h"

// 32-bit ARM with the hard-float ABI, ARMv7 or later (armhf): the CPU may
// have NEON; soft-float ARM (armel) has no capture.
#if defined(__arm__) && defined(__ARM_PCS_VFP) && __ARM_ARCH >= 7
#define VECTOR_CAPTURE_ARM32 1
#include <sys/auxv.h>
#else
// Defined on both branches, so test it by value with #if; an #ifdef would be true on each target.
#define VECTOR_CAPTURE_ARM32 0
#endif

// capture_vectors(fn, a, b, paint, out): out receives the registers.
// Callee-saved parts (d8-d15 on both ARM states) are saved and restored
// around the painting, as the caller expects them kept.
extern "C" uintptr_t capture_vectors(captured_function fn, uintptr_t a, uintptr_t b,
                                     const uint8_t *paint, uint8_t *out);

#if defined(__x86_64__)
// xmm0 to xmm15, 16 bytes each, so the stores below end at offset 240 + 16 = 256.
constexpr size_t vector_registers = 16;
// The push of rbx both frees a callee-saved register to hold out across the call and brings rsp
// back to 16-byte alignment, which the ABI wants at a call. fn moves to rax first because rdi is
// then overwritten with a. Unaligned moves are used for paint and out, so neither needs alignment.
// Nothing after the call touches rax, so fn's result is returned as is.
__asm__(".text\n"
        ".p2align 4\n"
        ".type capture_vectors, @function\n"
        "capture_vectors:\n"
        "  push %rbx\n"
        "  mov %r8, %rbx\n"
        "  movdqu (%rcx), %xmm0\n"
        "  movdqa %xmm0, %xmm1\n  movdqa %xmm0, %xmm2\n  movdqa %xmm0, %xmm3\n"
        "  movdqa %xmm0, %xmm4\n  movdqa %xmm0, %xmm5\n  movdqa %xmm0, %xmm6\n"
        "  movdqa %xmm0, %xmm7\n  movdqa %xmm0, %xmm8\n  movdqa %xmm0, %xmm9\n"
        "  movdqa %xmm0, %xmm10\n  movdqa %xmm0, %xmm11\n  movdqa %xmm0, %xmm12\n"
        "  movdqa %xmm0, %xmm13\n  movdqa %xmm0, %xmm14\n  movdqa %xmm0, %xmm15\n"
        "  mov %rdi, %rax\n  mov %rsi, %rdi\n  mov %rdx, %rsi\n"
        "  call *%rax\n"
        "  movdqu %xmm0, 0(%rbx)\n  movdqu %xmm1, 16(%rbx)\n  movdqu %xmm2, 32(%rbx)\n"
        "  movdqu %xmm3, 48(%rbx)\n  movdqu %xmm4, 64(%rbx)\n  movdqu %xmm5, 80(%rbx)\n"
        "  movdqu %xmm6, 96(%rbx)\n  movdqu %xmm7, 112(%rbx)\n  movdqu %xmm8, 128(%rbx)\n"
        "  movdqu %xmm9, 144(%rbx)\n  movdqu %xmm10, 160(%rbx)\n  movdqu %xmm11, 176(%rbx)\n"
        "  movdqu %xmm12, 192(%rbx)\n  movdqu %xmm13, 208(%rbx)\n  movdqu %xmm14, 224(%rbx)\n"
        "  movdqu %xmm15, 240(%rbx)\n"
        "  pop %rbx\n"
        "  ret\n"
        ".size capture_vectors, .-capture_vectors\n");
#elif defined(__aarch64__)
constexpr size_t vector_registers = 32;
// The 96-byte frame holds x29/x30 at 0, out at 16 and d8-d15 from 32 to 95. out goes to the stack
// because x4 may be clobbered by the call. Saving only the d halves is enough: the ABI keeps just
// the low 64 bits of v8-v15. The stores must come before d8-d15 are reloaded, or the caller's
// values would be captured instead. x0 stays untouched after the call and carries the result.
__asm__(".text\n"
        ".p2align 2\n"
        ".type capture_vectors, %function\n"
        "capture_vectors:\n"
        "  stp x29, x30, [sp, #-96]!\n"
        "  mov x29, sp\n"
        "  str x4, [sp, #16]\n"
        "  stp d8, d9, [sp, #32]\n  stp d10, d11, [sp, #48]\n"
        "  stp d12, d13, [sp, #64]\n  stp d14, d15, [sp, #80]\n"
        "  ld1 {v0.16b}, [x3]\n"
        "  mov v1.16b, v0.16b\n  mov v2.16b, v0.16b\n  mov v3.16b, v0.16b\n"
        "  mov v4.16b, v0.16b\n  mov v5.16b, v0.16b\n  mov v6.16b, v0.16b\n"
        "  mov v7.16b, v0.16b\n  mov v8.16b, v0.16b\n  mov v9.16b, v0.16b\n"
        "  mov v10.16b, v0.16b\n  mov v11.16b, v0.16b\n  mov v12.16b, v0.16b\n"
        "  mov v13.16b, v0.16b\n  mov v14.16b, v0.16b\n  mov v15.16b, v0.16b\n"
        "  mov v16.16b, v0.16b\n  mov v17.16b, v0.16b\n  mov v18.16b, v0.16b\n"
        "  mov v19.16b, v0.16b\n  mov v20.16b, v0.16b\n  mov v21.16b, v0.16b\n"
        "  mov v22.16b, v0.16b\n  mov v23.16b, v0.16b\n  mov v24.16b, v0.16b\n"
        "  mov v25.16b, v0.16b\n  mov v26.16b, v0.16b\n  mov v27.16b, v0.16b\n"
        "  mov v28.16b, v0.16b\n  mov v29.16b, v0.16b\n  mov v30.16b, v0.16b\n"
        "  mov v31.16b, v0.16b\n"
        "  mov x16, x0\n  mov x0, x1\n  mov x1, x2\n"
        "  blr x16\n"
        "  ldr x4, [sp, #16]\n"
        "  st1 {v0.16b, v1.16b, v2.16b, v3.16b}, [x4], #64\n"
        "  st1 {v4.16b, v5.16b, v6.16b, v7.16b}, [x4], #64\n"
        "  st1 {v8.16b, v9.16b, v10.16b, v11.16b}, [x4], #64\n"
        "  st1 {v12.16b, v13.16b, v14.16b, v15.16b}, [x4], #64\n"
        "  st1 {v16.16b, v17.16b, v18.16b, v19.16b}, [x4], #64\n"
        "  st1 {v20.16b, v21.16b, v22.16b, v23.16b}, [x4], #64\n"
        "  st1 {v24.16b, v25.16b, v26.16b, v27.16b}, [x4], #64\n"
        "  st1 {v28.16b, v29.16b, v30.16b, v31.16b}, [x4]\n"
        "  ldp d8, d9, [sp, #32]\n  ldp d10, d11, [sp, #48]\n"
        "  ldp d12, d13, [sp, #64]\n  ldp d14, d15, [sp, #80]\n"
        "  ldp x29, x30, [sp], #96\n"
        "  ret\n"
        ".size capture_vectors, .-capture_vectors\n");
#elif VECTOR_CAPTURE_ARM32
// Counted as q registers, q0-q15, which overlay d0-d31. In the code below out is the fifth
// argument and so on the stack: the pushes take 16 + 64 = 80 bytes, hence the load from sp + 80.
// Changing either push changes that offset. Pushing four core registers keeps sp 8-byte aligned
// for the call, and blx lets fn be ARM or Thumb code.
constexpr size_t vector_registers = 16;
// In ARM state with its own .fpu, restored afterwards to what the rest of
// the file is built for.
__asm__(".text\n"
        ".syntax unified\n"
        ".fpu neon\n"
        ".arm\n"
        ".p2align 2\n"
        ".type capture_vectors, %function\n"
        "capture_vectors:\n"
        "  push {r4, r5, r6, lr}\n"
        "  vpush {d8-d15}\n"
        "  ldr r6, [sp, #80]\n"
        "  mov r4, r0\n"
        "  vld1.8 {d0-d1}, [r3]\n"
        "  vmov q1, q0\n  vmov q2, q0\n  vmov q3, q0\n  vmov q4, q0\n  vmov q5, q0\n"
        "  vmov q6, q0\n  vmov q7, q0\n  vmov q8, q0\n  vmov q9, q0\n  vmov q10, q0\n"
        "  vmov q11, q0\n  vmov q12, q0\n  vmov q13, q0\n  vmov q14, q0\n  vmov q15, q0\n"
        "  mov r0, r1\n  mov r1, r2\n"
        "  blx r4\n"
        "  vst1.8 {d0-d3}, [r6]!\n  vst1.8 {d4-d7}, [r6]!\n"
        "  vst1.8 {d8-d11}, [r6]!\n  vst1.8 {d12-d15}, [r6]!\n"
        "  vst1.8 {d16-d19}, [r6]!\n  vst1.8 {d20-d23}, [r6]!\n"
        "  vst1.8 {d24-d27}, [r6]!\n  vst1.8 {d28-d31}, [r6]\n"
        "  vpop {d8-d15}\n"
        "  pop {r4, r5, r6, pc}\n"
        ".size capture_vectors, .-capture_vectors\n"
#if defined(__thumb__)
        ".thumb\n"
#endif
#if defined(__ARM_NEON)
        ".fpu neon\n"
#else
        ".fpu vfpv3-d16\n"
#endif
);
#else
// Zero makes the capture buffer empty.
constexpr size_t vector_registers = 0;
#endif

bool vector_capture_available()
{
#if defined(__x86_64__) || defined(__aarch64__)
    // The vector registers used here belong to the baseline of both architectures, so no runtime
    // check is needed.
    return true;
#elif VECTOR_CAPTURE_ARM32
    // HWCAP_NEON and HWCAP_VFPD32.
    const unsigned long hwcap = getauxval(AT_HWCAP);
    // Both bits are required because the capture uses NEON instructions and also d16-d31. A value
    // of 0x81000 passes; 0x1000 alone, NEON without the upper registers, does not.
    return (hwcap & (1ul << 12)) != 0 && (hwcap & (1ul << 19)) != 0;
#else
    return false;
#endif
}

// Does not check the CPU itself: on 32-bit ARM, call it only once vector_capture_available() has
// returned true, or the NEON instructions may fault. The array reference fixes paint at the 16
// bytes the assembly loads.
vector_capture call_capturing_vectors(captured_function fn, uintptr_t a, uintptr_t b,
                                      const uint8_t (&paint)[16])
{
    vector_capture c;
    // Sized before data() is taken, since the assembly writes the full block with no bounds check:
    // 256 bytes for 16 registers, 512 for 32.
    c.registers.resize(16 * vector_registers);
#if defined(__x86_64__) || defined(__aarch64__) || VECTOR_CAPTURE_ARM32
    c.result = capture_vectors(fn, a, b, paint, c.registers.data());
#else
    (void)paint;
    // fn still runs and its result is kept; only registers stays empty.
    c.result = fn(a, b);
#endif
    return c;
}
