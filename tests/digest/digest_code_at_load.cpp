// SPDX-License-Identifier: Apache-2.0
// Linked into the test binaries that call the digest directly: before any
// test, the compression is chosen as the load hook chooses it, so that the
// tests check the code the library runs on this CPU.
#include "digest/digest.h"

#include <gtest/gtest.h>

namespace {

class digest_code_at_load : public testing::Environment {
public:
    void SetUp() override { select_digest_code(); }
};

[[maybe_unused]] testing::Environment *const chosen =
    testing::AddGlobalTestEnvironment(new digest_code_at_load);

} // namespace
