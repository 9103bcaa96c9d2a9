// SPDX-License-Identifier: Apache-2.0
// The tests' progress threshold: 64 KiB, so that a small input shows the
// progress line (see cli/progress_threshold.cpp for the program's).
#include "progress.h"

namespace cli {

const uint64_t progress_after_bytes = 64 * 1024;

} // namespace cli
