// The status line of the bench tools' long loops (ROMTOOLS_PROGRESS=1 with
// standard error on a terminal): bytes done of all, and the time left from
// the nominal waits of each byte.
#pragma once

#include <cstdint>
#include <string>

#include "romtools/common/adapter.h"

namespace romtools {

constexpr const char* kProgressVariable = "ROMTOOLS_PROGRESS";

// A loop of `total` units of `unitNs` nominal waits each starts now.
void beginJobProgress(Adapter& adapter, uint64_t total, uint64_t unitNs);
// `done` units are done.
void showJobProgress(Adapter& adapter, uint64_t done);
void endJobProgress();

// The number of value tokens of a ROM image text file, at least 1 (the value
// loop always reads once); 0 when the file cannot be read. Only counts: a
// token that is not a number still stops the tool in the loop itself.
uint64_t countValueTokens(const std::string& path);

}  // namespace romtools
