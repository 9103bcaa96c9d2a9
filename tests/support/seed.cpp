// SPDX-License-Identifier: Apache-2.0
#include "support/seed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

// Draws a random seed, then lets the environment replace it.
uint64_t test_seed()
{
    uint64_t seed = std::random_device{}();
    // Base 0 accepts decimal, hexadecimal and octal text, so 0x10 gives 16.
    if (const char *s = std::getenv("AESMODULE_TEST_SEED"))
        seed = std::strtoull(s, nullptr, 0);
    std::cout << "AESMODULE_TEST_SEED=" << seed << std::endl;
    testing::Test::RecordProperty("seed", std::to_string(seed));
    return seed;
}
