// SPDX-License-Identifier: Apache-2.0
// The seed of a randomised test.
#ifndef AESMODULE_TESTS_SEED_H
#define AESMODULE_TESTS_SEED_H

#include <cstdint>

// The seed for the running test: AESMODULE_TEST_SEED when it is set (to
// repeat a run), a random one otherwise. Prints it as
// "AESMODULE_TEST_SEED=<seed>" and records it as the test's property "seed",
// so that a failed run tells how to repeat it.
uint64_t test_seed();

#endif
