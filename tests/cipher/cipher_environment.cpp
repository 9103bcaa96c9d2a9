// SPDX-License-Identifier: Apache-2.0
// Builds the AES tables once for the test process, as the load hook would.
#include "cipher/cipher.h"

#include <gtest/gtest.h>

namespace {

class cipher_environment : public testing::Environment {
public:
    void SetUp() override { prepare_cipher(); }
};

[[maybe_unused]] testing::Environment *const environment =
    testing::AddGlobalTestEnvironment(new cipher_environment);

} // namespace
