// The opt-in status line of a long job: what is done of what, a percentage,
// the time taken and the time left, on standard error.
//
// It is drawn at the console's cursor, after what the program has written on
// that line, and the cursor is put back where it was; it never reaches the
// line's last column, so it never wraps or scrolls. Erasing it clears from
// the cursor to the end of the line, which leaves every character the
// program wrote in its place. The program erases it before any output of its
// own and tells it what it wrote, so that the column is known.
//
// Nothing here allocates once progressEnable has run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct ProgressLabels {
  const char* unit;     // "octets"
  const char* elapsed;  // word before the time taken
  const char* left;     // word before the time left
};

// Shown only when the environment variable is "1", standard error is a
// terminal and its terminfo entry can save and restore the cursor and clear
// to the end of a line.
void progressEnable(const char* variable);
bool progressEnabled();

// A job of `total` units starts at `nowNs` on the clock in use.
void progressBegin(const ProgressLabels& labels, uint64_t total, uint64_t nowNs);
// `done` units are done. The time left is the nominal waits still to come,
// stretched by how much longer than nominal the waits done so far took.
// Redrawn at most every kProgressRedrawNs on the clock in use.
void progressUpdate(uint64_t done, uint64_t nominalDoneNs, uint64_t nominalLeftNs, uint64_t nowNs);
// The job is over: the line is erased.
void progressEnd();

// Erases the line if it is shown. Async-signal-safe.
void progressErase();
// What the program wrote to the terminal, to keep the cursor's column.
void progressNoteOutput(const char* bytes, size_t n);
// The screen was cleared: the cursor is at the start of the first line.
void progressNoteHome();

constexpr uint64_t kProgressRedrawNs = 250000000;  // four times a second at most

// The status text, e.g. "512/1024 octets  50%  temps 1:42  reste 1:42".
// Times under 10 s with two decimals, under a minute with one, then
// M:SS and H:MM:SS, each rounded to what it shows.
void formatProgress(char* out, size_t size, const ProgressLabels& labels, uint64_t done,
                    uint64_t total, uint64_t elapsedNs, uint64_t leftNs);

}  // namespace platform
