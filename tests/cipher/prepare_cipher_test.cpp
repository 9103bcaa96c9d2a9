// SPDX-License-Identifier: Apache-2.0
// prepare_cipher in a process that has not built the tables yet: what it
// prints and what it sets up. (The table contents are checked elsewhere.)
#include "cipher/inner.h"

#include "support/child.h"

#include <gtest/gtest.h>

namespace {

bool all_zero(const uint32_t *words, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (words[i] != 0)
            return false;
    return true;
}

TEST(PrepareCipher, PrintsTwoLinesAndSetsActiveKey)
{
    const child_result r = run_in_child([] {
        EXPECT_EQ(active_key, nullptr);
        EXPECT_TRUE(all_zero(forward_sbox, 256));
        EXPECT_TRUE(all_zero(&reverse_tables[0][0], 4 * 256));
        prepare_cipher();
        EXPECT_EQ(active_key, &module_key);
    });
    EXPECT_CHILD_PASSED(r);
    EXPECT_EQ(r.out, "Initializing...\nInitialization done!\n");
    EXPECT_EQ(r.err, "");
}

} // namespace
