// SPDX-License-Identifier: Apache-2.0
// Loading the module as a host does.
#include "support/loaded_module.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

namespace {

template <typename F> void bind(void *handle, const char *name, F &fn)
{
    fn = reinterpret_cast<F>(dlsym(handle, name));
    EXPECT_NE(fn, nullptr) << name;
}

} // namespace

loaded_module load_module(const std::string &path)
{
    loaded_module m;
    m.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(m.handle, nullptr) << dlerror();
    // Without a handle there is nothing to look up; the caller gets null function pointers and a
    // zero base.
    if (m.handle == nullptr)
        return m;
    // l_addr is the difference between the addresses in the ELF file and those in memory; adding
    // it to a symbol's value gives the symbol's address in this process.
    link_map *map = nullptr;
    EXPECT_EQ(dlinfo(m.handle, RTLD_DI_LINKMAP, &map), 0);
    if (map != nullptr)
        m.base = map->l_addr;
    bind(m.handle, "fips_setkey", m.setkey);
    bind(m.handle, "fips_encrypt", m.encrypt);
    bind(m.handle, "fips_decrypt", m.decrypt);
    bind(m.handle, "fips_getstatus", m.getstatus);
    return m;
}
