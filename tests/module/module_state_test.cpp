// SPDX-License-Identifier: Apache-2.0
// set_module_state's update rule and the status code derived from it.
#include "module/module.h"

#include "cipher/cipher.h"
#include "support/child.h"

#include <gtest/gtest.h>

namespace {

// Current state down, value across: failures are final, and nothing returns
// the module to untested.
const int32_t update_rule[4][4] = {
    {0, 1, 2, 3},
    {1, 1, 1, 1},
    {2, 2, 2, 2},
    {3, 1, 2, 3},
};

// Each case starts from a fresh module, which is untested: the first row is
// the state as loaded, the others one update away from it.
TEST(ModuleState, UpdateRuleTable)
{
    for (int32_t current = 0; current < 4; ++current) {
        for (int32_t value = 0; value < 4; ++value) {
            const child_result r = run_in_child([&] {
                if (current != STATE_UNTESTED)
                    set_module_state(current);
                ASSERT_EQ(get_module_state(), current);
                set_module_state(value);
                EXPECT_EQ(get_module_state(), update_rule[current][value])
                    << "from " << current << " with " << value;
            });
            EXPECT_CHILD_PASSED(r);
        }
    }
}

TEST(ModuleState, StatusFollowsStateAndKey)
{
    struct row {
        int32_t state;
        bool key_loaded;
        int32_t status;
    };
    const row rows[] = {
        {STATE_UNTESTED, false, -2},      {STATE_UNTESTED, true, -2},
        {STATE_DIGEST_FAILED, false, -1}, {STATE_DIGEST_FAILED, true, -1},
        {STATE_CIPHER_FAILED, false, -1}, {STATE_CIPHER_FAILED, true, -1},
        {STATE_OPERATIONAL, false, 0},    {STATE_OPERATIONAL, true, 1},
    };
    for (const row &c : rows) {
        const child_result r = run_in_child([&] {
            testing::internal::CaptureStdout();
            prepare_cipher();
            testing::internal::GetCapturedStdout();
            if (c.key_loaded) {
                const uint8_t key[16] = {};
                ASSERT_EQ(set_cipher_key(key, 128), 1);
            }
            set_module_state(c.state);
            EXPECT_EQ(module_status(), c.status) << "state " << c.state << ", key " << c.key_loaded;
        });
        EXPECT_CHILD_PASSED(r);
    }
}

} // namespace
