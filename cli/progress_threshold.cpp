// SPDX-License-Identifier: Apache-2.0
// The input size after which encrypt and decrypt show their progress: some
// seconds of work on a slow board, nothing on a fast desk.
#include "progress.h"

namespace cli {

const uint64_t progress_after_bytes = 16 * 1024 * 1024;

} // namespace cli
