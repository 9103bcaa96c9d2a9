// SPDX-License-Identifier: Apache-2.0
// The progress line of long work, for cli/encrypt_decrypt.cpp: on standard error
// while it is a terminal, as dd status=progress and pv show theirs.
#ifndef AESMODULE_CLI_PROGRESS_H
#define AESMODULE_CLI_PROGRESS_H

#include <chrono>
#include <cstdint>

namespace cli {

// The input size after which the line is shown (cli/progress_threshold.cpp;
// the tests build the program a second time with a smaller one).
extern const uint64_t progress_after_bytes;

// One line, redrawn in place with a carriage return, of how far work on an
// input has come; ended by finish() or when it goes out of scope, and
// before any message of the program's own. Shown only if enabled: standard
// error is a terminal, the program is not quiet, and the results do not go
// to standard error themselves (see progress_wanted).
class progress_meter {
public:
    // what names the work ("encrypt"); total is the input's size in bytes,
    // 0 if not known.
    progress_meter(const char *what, uint64_t total, bool enabled);
    progress_meter(const progress_meter &) = delete;
    progress_meter &operator=(const progress_meter &) = delete;
    ~progress_meter();

    // done: the bytes of input consumed so far. Cheap between redraws.
    void update(uint64_t done)
    {
        if (enabled_ && done >= next_check_)
            check(done);
    }

    // The last figures, and the end of the line.
    void finish(uint64_t done);

private:
    void check(uint64_t done);
    void draw(uint64_t done);

    const char *what_;
    uint64_t total_;
    bool enabled_;
    bool shown_ = false;
    uint64_t next_check_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
};

// Whether a progress line may be shown: standard error is a terminal, the
// program is not quiet, and the results do not go to standard error.
bool progress_wanted(bool output_to_standard_error);

} // namespace cli

#endif
