// SPDX-License-Identifier: Apache-2.0
// The progress line of long work on standard error.
#include "progress.h"
#include "cli.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace cli {
namespace {

using clock_type = std::chrono::steady_clock;

// How often the clock is read, in bytes, and the line redrawn.
constexpr uint64_t check_every_bytes = 64 * 1024;
constexpr auto redraw_every = std::chrono::milliseconds(250);

double mebibytes(uint64_t bytes)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

} // namespace

bool progress_wanted(bool output_to_standard_error)
{
    return !quiet() && !output_to_standard_error && isatty(STDERR_FILENO) == 1;
}

// Checking starts at progress_after_bytes, so a smaller input never reads the clock again or shows
// a line. last_draw_ copies start_, which works because the class declares start_ first.
progress_meter::progress_meter(const char *what, uint64_t total, bool enabled)
    : what_(what), total_(total), enabled_(enabled), next_check_(progress_after_bytes),
      start_(clock_type::now()), last_draw_(start_)
{
}

progress_meter::~progress_meter()
{
    if (shown_)
        end_progress_line();
}

void progress_meter::check(uint64_t done)
{
    // Moved on even when the redraw below is skipped, so the clock is read at most once per 64 KiB
    // of input. The first line is drawn without waiting for the interval, since shown_ is still
    // false.
    next_check_ = done + check_every_bytes;
    const auto now = clock_type::now();
    if (shown_ && now - last_draw_ < redraw_every)
        return;
    last_draw_ = now;
    draw(done);
}

void progress_meter::draw(uint64_t done)
{
    // Time since construction, so the rate is an average over the whole run.
    const double seconds = std::chrono::duration<double>(clock_type::now() - start_).count();
    char line[160];
    int n;
    // A total of 0 gets no percentage, which also avoids dividing by it. With 24 MiB of 32 MiB
    // done, 100 * done / total_ gives 75.
    if (total_ != 0)
        n = std::snprintf(line, sizeof line, "\raesmodule-cli: %s: %.1f MiB of %.1f MiB (%d%%)", what_,
                          mebibytes(done), mebibytes(total_),
                          static_cast<int>(done >= total_ ? 100 : 100 * done / total_));
    else
        n = std::snprintf(line, sizeof line, "\raesmodule-cli: %s: %.1f MiB", what_, mebibytes(done));
    // snprintf returns the length it wanted, which can exceed the buffer; without this test the
    // remaining size would wrap round.
    if (n > 0 && seconds > 0 && static_cast<size_t>(n) < sizeof line)
        n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), ", %.1f MiB/s",
                           mebibytes(done) / seconds);
    // Spaces over what a longer line before left.
    if (n > 0 && static_cast<size_t>(n) < sizeof line - 4)
        n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "   ");
    if (n > 0) {
        std::fwrite(line, 1, std::strlen(line), stderr);
        std::fflush(stderr);
        shown_ = true;
        set_progress_line_open(true);
    }
}

// Draws whatever the redraw interval says, so the last figures stand. Clearing shown_ keeps the
// destructor from ending the line twice.
void progress_meter::finish(uint64_t done)
{
    if (!shown_)
        return;
    draw(done);
    end_progress_line();
    shown_ = false;
}

} // namespace cli
