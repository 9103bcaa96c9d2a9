// SPDX-License-Identifier: Apache-2.0
// The module as a host reaches it: the shared library loaded with dlopen,
// which runs its start-up, and its four exported functions.
#ifndef AESMODULE_TESTS_LOADED_MODULE_H
#define AESMODULE_TESTS_LOADED_MODULE_H

#include "aesmodule.h"

#include <cstdint>
#include <string>

// The pointer types come from the public header, so that a changed
// signature fails to compile in the tests.
struct loaded_module {
    void *handle = nullptr;
    uintptr_t base = 0; // the address the library's file offsets are relative to
    decltype(&fips_setkey) setkey = nullptr;
    decltype(&fips_encrypt) encrypt = nullptr;
    decltype(&fips_decrypt) decrypt = nullptr;
    decltype(&fips_getstatus) getstatus = nullptr;
};

// Loads the library at path (RTLD_NOW | RTLD_LOCAL) and binds the four
// functions. A step that fails is recorded as a test failure (non-fatal:
// check testing::Test::HasFailure() before calling through the result).
loaded_module load_module(const std::string &path);

#endif
