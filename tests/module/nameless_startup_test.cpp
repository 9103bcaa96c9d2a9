// SPDX-License-Identifier: Apache-2.0
// Start-up when the loader cannot name the library's file. This binary
// exports its own dladdr, which the library binds to instead of libc's
// (the executable comes first in symbol lookup), so the test chooses what
// the "loader" answers.
#include "aesmodule.h"

#include "startup_lines.h"
#include "support/child.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>

namespace {

enum class answer { fail, no_name, empty_name };
answer loader_answer = answer::fail;

} // namespace

extern "C" int dladdr(const void *, Dl_info *info)
{
    *info = Dl_info{};
    switch (loader_answer) {
    case answer::fail: return 0;
    case answer::no_name: return 1;
    case answer::empty_name: info->dli_fname = ""; return 1;
    }
    return 0;
}

namespace {

TEST(NamelessStartup, ChecksumFailsInsteadOfCrashing)
{
    for (answer a : {answer::fail, answer::no_name, answer::empty_name}) {
        loader_answer = a;
        const child_result r = run_in_child([] {
            void *handle = dlopen(AESMODULE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(handle, nullptr) << dlerror();
            auto getstatus = reinterpret_cast<decltype(&fips_getstatus)>(dlsym(handle, "fips_getstatus"));
            ASSERT_NE(getstatus, nullptr);
            EXPECT_EQ(getstatus(), -1);
        });
        EXPECT_CHILD_PASSED(r) << "answer " << static_cast<int>(a);
        EXPECT_EQ(r.out, startup_prefix(5) +
                         "Unable to find signature file (library path unknown)\n"
                         "Verification of library checksum FAIL\n")
            << "answer " << static_cast<int>(a);
    }
}

} // namespace
