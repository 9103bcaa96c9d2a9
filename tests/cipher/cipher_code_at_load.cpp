// SPDX-License-Identifier: Apache-2.0
// Linked into the test binaries that call the cipher directly: before any
// test, the block functions are chosen as the load hook chooses them (or
// the tables, for the test command's run on the table code), so that the
// tests check the code the library runs.
#include "cipher_code.h"

#include <gtest/gtest.h>

namespace {

class cipher_code_at_load : public testing::Environment {
public:
    void SetUp() override { choose_cipher_code_of_run(); }
};

[[maybe_unused]] testing::Environment *const chosen =
    testing::AddGlobalTestEnvironment(new cipher_code_at_load);

} // namespace
